#pragma once
#include <QDialog>
#include <QString>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "services/auto_check.h"
#include "services/fetcher.h"
#include "style.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QRect;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace norta::gui {

class Prompts;
class WheelRouter;

// The modal window in which the user picks the sources an update run visits and how many
// items each may yield. The choices are stored only by "保存して閉じる", each key explicitly.
//
// Open it with `(new SourceSettingsDialog(main_window, store, prompts))->show();` — it is
// application-modal, deletes itself when closed and does not block the opener. With a wheel
// router, the mouse wheel anywhere over the dialog scrolls its source list.
class SourceSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  struct LimitOption {
    const char* mode;
    const char* label;
  };
  static const std::array<LimitOption, 3> LIMIT_OPTIONS;
  static const QString EXPLANATION;
  static constexpr std::array<ColorEntry, 7> COLORS = {{
      {"bg", "#F4F6FA"},
      {"header", "#1E2D4A"},
      {"header_fg", "#FFFFFF"},
      {"row", "#FFFFFF"},
      {"row_alt", "#F0F4FF"},
      {"text", "#1E293B"},
      {"muted", "#64748B"},
  }};
  static QString color(std::string_view key) { return color_text(COLORS, key); }
  struct ProxyOption {
    const char* mode;
    const char* label;
  };
  static const std::array<ProxyOption, 3> PROXY_OPTIONS;
  static const QString PROXY_HELP;
  struct AutoModeOption {
    services::AutoCheckMode mode;
    const char* label;
  };
  static const std::array<AutoModeOption, 3> AUTO_MODE_OPTIONS;
  // Shown where the desktop has no tray.
  static const QString NO_TRAY_NOTE;

  SourceSettingsDialog(QWidget* parent, db::Store store, Prompts* prompts,
                       WheelRouter* wheel = nullptr);

  // Whether the source `id` is switched on in the dialog now (false when it is not shown).
  bool source_on(const std::string& id) const;
  // The selected fetch limit mode key.
  std::string limit_mode() const;
  // The selected proxy mode key ("system", "none", "manual").
  std::string proxy_mode() const;
  // The automatic checks as chosen in the dialog now.
  services::AutoCheckSettings auto_check() const;
  // Without a tray the dialog says that automatic checks run only while the window is open.
  void set_tray_available(bool available);
  bool tray_note_shown() const;
  QScrollArea* source_list() const { return source_scroll_; }

  // Sizes the dialog for a screen's available area: tall enough for every source when the
  // area allows, the proxy block folded to one line when that gains the room.
  void fit_into(const QRect& available);
  bool proxy_folded() const;
  void set_proxy_folded(bool folded);

  void load_settings();
  void all_on();
  void all_off();
  void reset_defaults();
  void save();

 private:
  void build_ui();
  QWidget* make_source_row(const services::SourceEntry& source, int position, QWidget* parent);
  void set_limit_mode(const std::string& mode);
  // A bold group box in the dialog's text colour.
  static QGroupBox* make_group(const QString& title, QWidget* parent);
  void build_proxy_group(QLayout* root);
  void build_auto_check_controls();
  // The automatic-check controls at the right of a line.
  void add_auto_check_line(QBoxLayout* line);
  void load_auto_check();
  // Sets or removes the start with the computer as checked; false (after saying why) when that
  // failed.
  bool save_autostart();
  void set_proxy_mode(const std::string& mode);
  void label_proxy_toggle();
  // The dialog's height with every source row in view, at this width.
  int height_for_every_source(int width) const;

  static constexpr int START_WIDTH = 820;
  static constexpr int WINDOW_FRAME_ALLOWANCE = 40;

  db::Store store_;
  Prompts* prompts_;
  std::vector<const services::SourceEntry*> sources_to_show_;
  std::map<std::string, QCheckBox*> source_checks_;
  QButtonGroup* limit_group_ = nullptr;
  std::map<std::string, QRadioButton*> limit_buttons_;
  QScrollArea* source_scroll_ = nullptr;
  std::map<std::string, QRadioButton*> proxy_buttons_;
  QLineEdit* proxy_url_ = nullptr;
  QToolButton* proxy_toggle_ = nullptr;
  QWidget* proxy_box_ = nullptr;
  QLabel* auto_label_ = nullptr;
  QComboBox* auto_mode_ = nullptr;
  QSpinBox* auto_hours_ = nullptr;
  QCheckBox* autostart_check_ = nullptr;
  QLabel* no_tray_note_ = nullptr;
};

}  // namespace norta::gui
