#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

// Every message box and the file dialogs go through this interface: the program answers
// with QMessageBox and QFileDialog, tests with scripted replies.
namespace norta::gui {

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  // A yes/no question; true for yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
  // The same question with a warning icon, for answers that delete or switch off something; the
  // real box starts on いいえ.
  virtual bool ask_yes_no_warning(QWidget* parent, const QString& title, const QString& text) {
    return ask_yes_no(parent, title, text);
  }
  // A report box (information, warning or critical) with a second button beside OK; true when
  // the user chose that button. Unless overridden, the plain box, answered with OK.
  virtual bool report_with_button(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                  const QString& text, const QString& button);
  // The chosen file, or empty when the user cancelled.
  virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                            const QStringList& filters) = 0;
  // An existing file the user picks, or empty when cancelled. Unless overridden, a cancel.
  virtual QString open_file(QWidget* parent, const QString& title, const QStringList& filters);
};

// The box the real dialogs show: plain text, and a text taller than most of the screen scrolls
// inside the box.
std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons);

// The real dialogs.
class QtPrompts final : public Prompts {
 public:
  void info(QWidget* parent, const QString& title, const QString& text) override;
  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no_warning(QWidget* parent, const QString& title, const QString& text) override;
  bool report_with_button(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                          const QString& text, const QString& button) override;
  QString save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                    const QStringList& filters) override;
  QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override;
};

}  // namespace norta::gui
