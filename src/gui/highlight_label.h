#pragma once
#include <QColor>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <string>
#include <vector>

class QTextCharFormat;

namespace norta::gui {

// Marks every occurrence of the keywords in a document holding plain text, compared as the
// matcher compares (so "ＮＤＡ" is marked for the keyword NDA), by merging `format` into the
// characters. The text itself is never turned into markup.
void mark_keywords(QTextDocument& document, const std::vector<std::string>& keywords,
                   const QTextCharFormat& format);

// A read-only text that wraps at word boundaries like a label and takes character formats: the
// pane's title, whose hit keywords are marked. Its text is always plain, and can be selected with
// the mouse and copied with the copy key, as in a label.
class HighlightLabel final : public QWidget {
  Q_OBJECT

 public:
  explicit HighlightLabel(QWidget* parent = nullptr);

  // Replaces the text; earlier marks go with it. Named as QLabel's, which it stands in for.
  void setText(const QString& text);  // NOLINT(readability-identifier-naming)
  QString text() const { return document_.toPlainText(); }
  void clear() { setText(QString()); }
  void set_text_color(const QColor& color);
  // The widest the text is laid out before it wraps.
  void set_wrap_width(int width);

  // The selected part of the text, empty when nothing is selected.
  QString selected_text() const;
  // Puts the selected part on the clipboard; does nothing when nothing is selected.
  void copy_selection() const;

  QTextDocument* document() { return &document_; }
  const QTextDocument* document() const { return &document_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void relayout();
  // The document position under a point of the widget.
  int position_at(const QPoint& point) const;

  // Laid out for the width asked for by heightForWidth, and again for the widget's own width
  // when painted.
  mutable QTextDocument document_;
  QColor color_;
  QTextCursor selection_;
  int wrap_width_ = QWIDGETSIZE_MAX;
};

}  // namespace norta::gui
