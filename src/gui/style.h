#pragma once
#include <QFont>
#include <QString>
#include <span>
#include <string_view>

class QLabel;
class QPushButton;

// The program's flat look: one colour table per window, one font family with Japanese
// fall-backs, and one application-wide style sheet shared by the main window and the dialogs.
namespace norta::gui {

struct ColorEntry {
  std::string_view key;
  std::string_view value;
};

// A window's colours by key: a constexpr array of entries, viewed whole.
using ColorTable = std::span<const ColorEntry>;

// The colour of `key` in a window's table, or an empty text for a key the table lacks.
constexpr std::string_view find_color(ColorTable table, std::string_view key) {
  for (const auto& entry : table) {
    if (entry.key == key) return entry.value;
  }
  return {};
}

inline QString color_text(ColorTable table, std::string_view key) {
  const auto value = find_color(table, key);
  return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

inline constexpr const char* FONT_FAMILY = "Yu Gothic UI";
inline constexpr const char* FONT_FALLBACK = "Noto Sans CJK JP";

// A font of the program's family at `point_size`; Windows has Yu Gothic UI, elsewhere the
// Noto CJK face stands in.
QFont ui_font(double point_size, bool bold = false, bool italic = false, bool underline = false);

// The window's label: plain text (never markup), a font and a text colour over its parent's
// background. A new QLabel unless `label` (of a QLabel subclass) is given; returns the label.
QLabel* styled_label(const QString& text, const QFont& font, const QString& color,
                     QLabel* label = nullptr);

// A flat button with the program's look; `accent` gives the blue accent style.
QPushButton* make_button(const QString& text, const char* object_name = nullptr,
                         bool accent = false);

// Sets the application font, the flat widget style and the application-wide style sheet built
// from `colors` (keys bg, text, accent, accent_fg, subheader, header_fg, row_even, row_sel,
// border). The program calls it once, at start, before any window is built.
void apply_application_style(ColorTable colors);

// The style sheet alone, for inspection.
QString application_style_sheet(ColorTable colors);

// Marks a check box drawn as the filter bar draws it: a box in the bar's own colour with a
// light outline and check mark.
inline constexpr const char* BAR_CHECK_PROPERTY = "norta_bar_check";

}  // namespace norta::gui
