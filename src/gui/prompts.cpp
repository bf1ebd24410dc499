#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace norta::gui {

void QtPrompts::info(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text);
}

void QtPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text);
}

void QtPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

bool QtPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool QtPrompts::ask_yes_no_warning(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                             const QStringList& filters) {
  return QFileDialog::getSaveFileName(parent, title, suggested_name, filters.join(";;"));
}

}  // namespace norta::gui
