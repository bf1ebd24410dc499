// The real message boxes: plain text always, the warning icon on the delete question.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "prompts.h"

namespace {

// Answers the next modal box with `button` once it is up, and reports what it showed.
struct BoxSeen {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  bool seen = false;
};

void answer_next_box(BoxSeen& seen, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {box->icon(), box->textFormat(), box->text(), true};
    box->done(button);
  });
}

}  // namespace

class PromptsTest final : public QObject {
  Q_OBJECT

 private slots:
  void boxes_show_plain_text_with_their_icons() {
    norta::gui::QtPrompts prompts;
    const QString markup = QStringLiteral("<b>太字</b><img src=x>");
    BoxSeen seen;

    answer_next_box(seen, QMessageBox::Yes);
    QVERIFY(prompts.ask_yes_no_warning(nullptr, QStringLiteral("情報の削除"), markup));
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.text, markup);

    answer_next_box(seen, QMessageBox::No);
    QVERIFY(!prompts.ask_yes_no(nullptr, QStringLiteral("確認"), markup));
    QCOMPARE(seen.icon, QMessageBox::Question);

    const QList<QPair<std::function<void()>, QMessageBox::Icon>> boxes = {
        {[&] { prompts.info(nullptr, QStringLiteral("t"), markup); }, QMessageBox::Information},
        {[&] { prompts.warning(nullptr, QStringLiteral("t"), markup); }, QMessageBox::Warning},
        {[&] { prompts.error(nullptr, QStringLiteral("t"), markup); }, QMessageBox::Critical},
    };
    for (const auto& [show, icon] : boxes) {
      seen = {};
      answer_next_box(seen, QMessageBox::Ok);
      show();
      QVERIFY(seen.seen);
      QCOMPARE(seen.icon, icon);
      QCOMPARE(seen.format, Qt::PlainText);
    }
  }
};

QTEST_MAIN(PromptsTest)
#include "test_prompts.moc"
