/*
 * Implements the message boxes and file dialogs behind Prompts. The base class's two non-pure
 * defaults fall back to simpler calls, and QtPrompts shows real Qt dialogs. Every QtPrompts box is
 * built by make_message_box, which sets plain text and Japanese button labels and moves a text too
 * tall for the screen into a scroll area. show_box adds the default button and runs the box
 * modally. The file methods build a QFileDialog on the stack with Japanese labels and return the
 * first selected path, or an empty string when cancelled.
 */
#include "prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <utility>

namespace norta::gui {

namespace {

// A question that deletes or switches off something starts on いいえ, so Enter never confirms it
// by chance.
QMessageBox::StandardButton show_box(
    QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
  // The box is owned here and destroyed when the call returns; exec() returns the standard button
  // chosen, which the callers compare against Yes.
  const std::unique_ptr<QMessageBox> box = make_message_box(icon, parent, title, text, buttons);
  if (default_button != QMessageBox::NoButton) box->setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
  // Boxes show their text as plain text: it may quote a keyword, a file name or another text
  // from outside, which QMessageBox would otherwise render as markup when it looks like some.
  auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
  box->setTextFormat(Qt::PlainText);
  // The buttons speak Japanese whether or not Qt's own translations are installed.
  const std::pair<QMessageBox::StandardButton, const char*> labels[] = {
      {QMessageBox::Yes, "はい"},
      {QMessageBox::No, "いいえ"},
      {QMessageBox::Ok, "OK"},
      {QMessageBox::Cancel, "キャンセル"}};
  // button() gives null for a standard button the box was not built with, so only the buttons
  // present are relabelled; an Ok-only box keeps just OK.
  for (const auto& [button, label] : labels) {
    if (QAbstractButton* shown = box->button(button)) shown->setText(QString::fromUtf8(label));
  }

  // A long text (a report with a line per source) scrolls inside the box rather than pushing
  // the box past the screen.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  // Without a parent the primary screen sets the height limit; if no screen, label or grid layout
  // can be found, the box is returned unchanged.
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (label == nullptr || grid == nullptr || screen == nullptr) return box;
  // The limit is three fifths of the screen's available height: on an area 1040 pixels tall, a
  // label up to 624 pixels tall stays as it is.
  const int max_height = screen->availableGeometry().height() * 3 / 5;
  if (label->sizeHint().height() <= max_height) return box;
  // The label's grid cell and span are read before it is taken out, so the scroll area goes back
  // into exactly the same place.
  const int index = grid->indexOf(label);
  int row = 0, column = 0, row_span = 1, column_span = 1;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  grid->removeWidget(label);
  // The area has no parent until addWidget puts it in the box's layout, and setWidget makes the
  // area the label's new owner.
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("message_scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setWidget(label);
  // Horizontal scrolling is off, so the area is made as wide as the label plus a vertical scroll
  // bar; the text is not squeezed when the bar appears.
  area->setMinimumWidth(label->sizeHint().width() + area->verticalScrollBar()->sizeHint().width());
  area->setFixedHeight(max_height);
  grid->addWidget(area, row, column, row_span, column_span);
  return box;
}

void QtPrompts::info(QWidget* parent, const QString& title, const QString& text) {
  show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

// The button text is ignored here: the report shows as a plain box with the same icon, and the
// result is always false.
bool Prompts::report_with_button(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, const QString&) {
  if (icon == QMessageBox::Critical) {
    error(parent, title, text);
  } else if (icon == QMessageBox::Warning) {
    warning(parent, title, text);
  } else {
    info(parent, title, text);
  }
  return false;
}

bool QtPrompts::report_with_button(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                   const QString& text, const QString& button) {
  const std::unique_ptr<QMessageBox> box =
      make_message_box(icon, parent, title, text, QMessageBox::Ok);
  // Only a click on the extra button returns true; OK, Escape or closing the window all return
  // false.
  QPushButton* extra = box->addButton(button, QMessageBox::ActionRole);
  box->exec();
  return box->clickedButton() == extra;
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

// Unlike ask_yes_no, this passes No as the default button.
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
  // A cancelled dialog and an accepted one with no selected file both give an empty string.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

// The base class has no dialog, so every call reads as a cancel.
QString Prompts::open_file(QWidget*, const QString&, const QStringList&) {
  return {};
}

QString QtPrompts::open_file(QWidget* parent, const QString& title, const QStringList& filters) {
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile accepts only a file that already exists, so the returned path names a file that
  // was present when the dialog closed.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所："));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名："));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類："));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("開く"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

}  // namespace norta::gui
