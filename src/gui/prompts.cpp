#include "prompts.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace norta::gui {

namespace {

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  const std::unique_ptr<QMessageBox> box = make_message_box(icon, parent, title, text, buttons);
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

  // A long text (a report with a line per source) scrolls inside the box rather than pushing
  // the box past the screen.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (label == nullptr || grid == nullptr || screen == nullptr) return box;
  const int max_height = screen->availableGeometry().height() * 3 / 5;
  if (label->sizeHint().height() <= max_height) return box;
  const int index = grid->indexOf(label);
  int row = 0, column = 0, row_span = 1, column_span = 1;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  grid->removeWidget(label);
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("message_scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setWidget(label);
  area->setMinimumWidth(label->sizeHint().width() + area->verticalScrollBar()->sizeHint().width());
  area->setFixedHeight(max_height);
  grid->addWidget(area, row, column, row_span, column_span);
  return box;
}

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
