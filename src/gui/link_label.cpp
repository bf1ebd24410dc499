/*
 * A label that emits clicked only for a left press and release inside it with no drag in between.
 * The press records where it began, a move marks a drag once the pointer has gone far enough, and
 * the release decides. When the label is selectable, each mouse event is also passed to QLabel so
 * a drag selects text.
 */
#include "link_label.h"

#include <QApplication>
#include <QMouseEvent>

namespace norta::gui {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Plain text is set before the text, so markup is never interpreted.
  setTextFormat(Qt::PlainText);
  setText(text);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::set_selectable(bool selectable) {
  setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
  // Selecting would otherwise turn the cursor into a text beam.
  setCursor(Qt::PointingHandCursor);
}

bool LinkLabel::selectable() const {
  return textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // Only a left press arms a click; every press clears an earlier drag.
  pressed_ = event->button() == Qt::LeftButton;
  dragged_ = false;
  press_position_ = event->position().toPoint();
  if (selectable()) QLabel::mousePressEvent(event);
  // The press is always accepted, so it does not reach the parent widget.
  event->accept();
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
  // Manhattan distance: with a drag distance of 10, moving 6 right and 4 down (6 + 4 = 10) counts
  // as a drag.
  if (pressed_ && (event->position().toPoint() - press_position_).manhattanLength() >=
                      QApplication::startDragDistance()) {
    dragged_ = true;
  }
  if (selectable()) QLabel::mouseMoveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the label's rectangle cancels the click.
  const bool click = pressed_ && !dragged_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  if (selectable()) QLabel::mouseReleaseEvent(event);
  event->accept();
  // Emitted last, once the press state is cleared and the event handled.
  if (click) emit clicked();
}

}  // namespace norta::gui
