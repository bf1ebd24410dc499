#pragma once
#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>

class QTabWidget;

namespace norta::gui {

// The modal help window: the usage guide, the version page and the three documents that ship
// with the program. A copy of a document beside the executable is shown in preference to the
// one embedded in it; a document that cannot be found or read shows a short built-in text.
//
// Open it with `(new HelpDialog(main_window, program_dir))->show();` — it is application-modal,
// deletes itself when closed and does not block the opener.
class HelpDialog final : public QDialog {
  Q_OBJECT

 public:
  static const QString USAGE_TEXT;
  static constexpr const char* EDITION_LABEL = "Free Edition（無料版）";

  struct Document {
    const char* file_name;
    const char* tab;
    const char* fallback;
  };
  static const std::array<Document, 3> DOCUMENTS;

  // `program_dir` is the folder of the executable; `embedded_dir` the resource folder holding
  // the copies compiled into it (empty: none).
  HelpDialog(QWidget* parent, std::filesystem::path program_dir,
             QString embedded_dir = QStringLiteral(":/docs"));

  QTabWidget* tabs() const { return tabs_; }

  // The path of the document, or empty text when neither copy exists.
  QString resolve_doc_path(const QString& filename) const;
  // The document's text with LF line ends, or `fallback` when it cannot be found or read.
  QString read_doc(const QString& filename, const QString& fallback) const;

 private:
  QWidget* make_text_tab(QWidget* parent, const QString& content);
  QWidget* make_version_tab(QWidget* parent);

  std::filesystem::path program_dir_;
  QString embedded_dir_;
  QTabWidget* tabs_ = nullptr;
};

}  // namespace norta::gui
