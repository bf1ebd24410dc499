// The real message boxes: plain text always, the warning icon on the delete question.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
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
  QStringList buttons;     // the texts of the buttons, in the order of StandardButton
  QString default_button;  // the text of the button Enter presses
};

void answer_next_box(BoxSeen& seen, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {box->icon(), box->textFormat(), box->text(), true, {}, {}};
    for (const auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No}) {
      if (QAbstractButton* shown = box->button(b)) seen.buttons << shown->text();
    }
    if (box->defaultButton() != nullptr) seen.default_button = box->defaultButton()->text();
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
    // Japanese buttons; a question that deletes starts on いいえ.
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("はい"), QStringLiteral("いいえ")}));
    QCOMPARE(seen.default_button, QStringLiteral("いいえ"));

    answer_next_box(seen, QMessageBox::No);
    QVERIFY(!prompts.ask_yes_no(nullptr, QStringLiteral("確認"), markup));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("はい"), QStringLiteral("いいえ")}));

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
      QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    }
  }

  // The save dialog speaks Japanese, starts on the suggested file and adds its extension to a
  // name typed without one.
  void save_dialog_is_japanese_and_adds_the_extension() {
    const QString suggested = QDir(QDir::tempPath()).filePath(QStringLiteral("一覧.csv"));
    QString accept, reject, suffix, selected;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      accept = dialog->labelText(QFileDialog::Accept);
      reject = dialog->labelText(QFileDialog::Reject);
      suffix = dialog->defaultSuffix();
      selected = dialog->selectedFiles().value(0);
      dialog->reject();
    });
    norta::gui::QtPrompts prompts;
    QVERIFY(prompts
                .save_file(nullptr, QStringLiteral("CSV出力"), suggested,
                           {QStringLiteral("CSV ファイル (*.csv)")})
                .isEmpty());
    QCOMPARE(accept, QStringLiteral("保存"));
    QCOMPARE(reject, QStringLiteral("キャンセル"));
    QCOMPARE(suffix, QStringLiteral("csv"));
    QCOMPARE(selected, suggested);
  }
};

QTEST_MAIN(PromptsTest)
#include "test_prompts.moc"
