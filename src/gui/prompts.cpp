#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace norta::gui {

namespace {

// Boxes show their text as plain text: it may quote a keyword, a file name or another text
// from outside, which QMessageBox would otherwise render as markup when it looks like some.
QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtPrompts::info(QWidget* parent, const QString& title, const QString& text) {
  show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

void QtPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

void QtPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  show_box(QMessageBox::Critical, parent, title, text, QMessageBox::Ok);
}

bool QtPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return show_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool QtPrompts::ask_yes_no_warning(QWidget* parent, const QString& title, const QString& text) {
  return show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                             const QStringList& filters) {
  return QFileDialog::getSaveFileName(parent, title, suggested_name, filters.join(";;"));
}

}  // namespace norta::gui
