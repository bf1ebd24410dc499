#include "prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <utility>

namespace norta::gui {

namespace {

// Boxes show their text as plain text: it may quote a keyword, a file name or another text
// from outside, which QMessageBox would otherwise render as markup when it looks like some.
// The buttons speak Japanese whether or not Qt's own translations are installed. A question
// that deletes or switches off something starts on いいえ, so Enter never confirms it by chance.
QMessageBox::StandardButton show_box(
    QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
      {QMessageBox::Yes, "はい"},
      {QMessageBox::No, "いいえ"},
      {QMessageBox::Ok, "OK"},
      {QMessageBox::Cancel, "キャンセル"}};
  for (const auto& [button, label] : texts) {
    if (QAbstractButton* shown = box.button(button)) shown->setText(QString::fromUtf8(label));
  }
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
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
  return show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::No) == QMessageBox::Yes;
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                             const QStringList& filters) {
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  // A name typed without an extension gets the suggested one, and the dialog asks before
  // replacing a file under that full name.
  dialog.setDefaultSuffix(QFileInfo(suggested_name).suffix());
  dialog.selectFile(suggested_name);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存先："));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名："));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類："));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

}  // namespace norta::gui
