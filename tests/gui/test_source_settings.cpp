#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "db/database.h"
#include "services/fetcher.h"
#include "source_settings_dialog.h"
#include "support/temp_dir.h"
#include "support_dialog.h"
#include "support_prompts.h"
#include "wheel_router.h"

using norta::gui::SourceSettingsDialog;
using norta::gui::WheelRouter;

using norta::testing::button;

namespace {

// Turns the wheel at `pos` of `widget`'s window, the way the window system delivers it.
void turn_wheel(QWidget* widget, QPoint pos, int delta) {
  QWidget* top = widget->window();
  const QPoint in_window = widget->mapTo(top, pos);
  QWheelEvent event(in_window, top->mapToGlobal(in_window), QPoint(), QPoint(0, delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(top->windowHandle(), &event);
}

}  // namespace

class SourceSettingsTest : public QObject, norta::testing::DialogHarness<SourceSettingsDialog> {
  Q_OBJECT

 private:
  std::string state(const std::string& key) { return norta::db::get_app_state(store_, key); }
  void set_state(const std::string& key, const std::string& value) {
    norta::db::set_app_state(store_, key, value);
  }
  QCheckBox* check(const char* id) {
    return dialog_->findChild<QCheckBox*>(QStringLiteral("source_%1").arg(id));
  }
  QStringList on_ids() {
    QStringList ids;
    for (const auto& s : norta::services::SOURCES) {
      if (dialog_->source_on(s.id)) ids << QString::fromStdString(s.id);
    }
    return ids;
  }
  static QStringList default_on_ids() {
    return {"egov_pubcomment", "fsa", "digital", "mhlw", "ppc", "jftc", "caa", "nta", "moj"};
  }
  // Records every key written to app_state, in order.
  void log_writes() {
    auto conn = norta::db::get_connection(store_);
    conn.exec("CREATE TABLE write_log (key TEXT)");
    conn.exec(
        "CREATE TRIGGER log_write AFTER INSERT ON app_state BEGIN "
        "INSERT INTO write_log (key) VALUES (new.key); END");
  }
  QStringList written_keys() {
    auto conn = norta::db::get_connection(store_);
    auto stmt = conn.prepare("SELECT key FROM write_log ORDER BY rowid");
    QStringList keys;
    while (stmt.step()) keys << QString::fromStdString(stmt.get_text("key"));
    return keys;
  }

 private slots:
  void init() {
    set_up();
    main_->show();
  }

  void cleanup() { tear_down(); }

  void a_fresh_store_shows_the_defaults() {
    open();
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("取得設定"));
    QCOMPARE(dialog_->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog_->size(), QSize(820, 600));
    QCOMPARE(dialog_->minimumSize(), QSize(700, 480));
    // One per source, and the start with the computer.
    QCOMPARE(dialog_->findChildren<QCheckBox*>().size(), 13);
    QCOMPARE(on_ids(), default_on_ids());
    QCOMPARE(dialog_->limit_mode(), std::string("standard"));
    auto* standard = dialog_->findChild<QRadioButton*>(QStringLiteral("limit_standard"));
    QVERIFY(standard->isChecked());
    QCOMPARE(standard->text(), QStringLiteral("標準（各ソース 30件）"));
  }

  void stored_values_are_read_exactly_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown_on");
    QTest::newRow("false turns a default-on source off") << "fsa"
                                                         << "false" << false;
    QTest::newRow("true turns a default-off source on") << "meti"
                                                        << "true" << true;
    QTest::newRow("True is no switch value: default on") << "jftc"
                                                         << "True" << true;
    QTest::newRow("True is no switch value: default off") << "sme"
                                                          << "True" << false;
    QTest::newRow("empty value: default off") << "enecho"
                                              << "" << false;
    QTest::newRow("other value: default on") << "moj"
                                             << "0" << true;
  }

  void stored_values_are_read_exactly() {
    QFETCH(QString, id);
    QFETCH(QString, stored);
    QFETCH(bool, shown_on);
    set_state("source_enabled." + id.toStdString(), stored.toStdString());
    open();
    QCOMPARE(dialog_->source_on(id.toStdString()), shown_on);
  }

  void stored_mode_is_read_with_fallback_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    QTest::newRow("small") << "small"
                           << "small";
    QTest::newRow("large") << "large"
                           << "large";
    QTest::newRow("unknown mode") << "huge"
                                  << "standard";
    QTest::newRow("case matters") << "Large"
                                  << "standard";
    QTest::newRow("empty") << ""
                           << "standard";
  }

  void stored_mode_is_read_with_fallback() {
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    set_state("fetch_limit_mode", stored.toStdString());
    open();
    QCOMPARE(QString::fromStdString(dialog_->limit_mode()), selected);
    QVERIFY(dialog_->findChild<QRadioButton*>("limit_" + selected)->isChecked());
  }

  void all_off_asks_and_no_changes_nothing() {
    open();
    prompts_.yes_no_answers = {false};
    button(dialog_, QStringLiteral("すべてOFF"))->click();
    QCOMPARE(prompts_.calls.size(), std::size_t{1});
    QCOMPARE(prompts_.calls[0].title, QStringLiteral("確認"));
    QCOMPARE(
        prompts_.calls[0].text,
        QStringLiteral("すべての取得ソースをOFFにします。\n\n"
                       "この状態では、更新確認しても新しい情報は取得されません。よろしいですか？"));
    QCOMPARE(on_ids(), default_on_ids());

    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("すべてOFF"))->click();
    QVERIFY(on_ids().isEmpty());

    button(dialog_, QStringLiteral("すべてON"))->click();  // no question
    QCOMPARE(on_ids().size(), 12);
    QCOMPARE(prompts_.calls.size(), std::size_t{2});
  }

  void reset_defaults_then_cancel_stores_nothing() {
    set_state("source_enabled.fsa", "false");
    set_state("source_enabled.sme", "true");
    set_state("fetch_limit_mode", "large");
    open();
    button(dialog_, QStringLiteral("標準に戻す"))->click();
    QCOMPARE(on_ids(), default_on_ids());
    QCOMPARE(dialog_->limit_mode(), std::string("standard"));
    QVERIFY(prompts_.calls.empty());

    button(dialog_, QStringLiteral("キャンセル"))->click();
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(state("source_enabled.fsa"), std::string("false"));
    QCOMPARE(state("source_enabled.sme"), std::string("true"));
    QCOMPARE(state("fetch_limit_mode"), std::string("large"));
    QCOMPARE(state("source_enabled.moj"), std::string());
  }

  void save_writes_every_switch_then_the_mode() {
    log_writes();
    open();
    check("meti")->click();
    check("fsa")->click();
    dialog_->findChild<QRadioButton*>(QStringLiteral("limit_small"))->click();
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(!dialog_->isVisible());

    QStringList expected;
    for (const auto& s : norta::services::SOURCES) {
      expected << QStringLiteral("source_enabled.%1").arg(QString::fromStdString(s.id));
    }
    expected << QStringLiteral("fetch_limit_mode") << QStringLiteral("proxy_mode")
             << QStringLiteral("auto_check_mode") << QStringLiteral("auto_check_hours");
    // Twelve switch keys in table order, then the mode, the proxy (no address: not manual) and
    // the automatic checks.
    QCOMPARE(written_keys(), expected);
    QCOMPARE(state("source_enabled.meti"), std::string("true"));
    QCOMPARE(state("source_enabled.fsa"), std::string("false"));
    QCOMPARE(state("source_enabled.sme"), std::string("false"));  // the default, made explicit
    QCOMPARE(state("source_enabled.moj"), std::string("true"));
    QCOMPARE(state("fetch_limit_mode"), std::string("small"));
  }

  void the_proxy_setting_is_checked_and_stored_without_credentials() {
    open();
    auto radio = [this](const char* mode) {
      return dialog_->findChild<QRadioButton*>(QStringLiteral("proxy_%1").arg(mode));
    };
    auto* url = dialog_->findChild<QLineEdit*>(QStringLiteral("proxy_url"));
    QVERIFY(radio("system")->isChecked());  // nothing stored: the system's setting
    QVERIFY(!url->isEnabled());
    QVERIFY(dialog_->findChild<QLabel*>(QStringLiteral("proxy_help"))
                ->text()
                .contains(QStringLiteral("ユーザー名とパスワードは保存しない")));

    radio("manual")->click();
    QVERIFY(url->isEnabled());
    // An address that cannot be used, or that carries a password, stores nothing at all.
    for (const char* bad : {"", "http://user:secret@proxy.example:8080", "socks5://proxy:1080",
                            "proxy.example:99999"}) {
      const std::size_t boxes = prompts_.calls.size();
      url->setText(QString::fromUtf8(bad));
      button(dialog_, QStringLiteral("保存して閉じる"))->click();
      QVERIFY2(dialog_->isVisible(), bad);
      QCOMPARE(prompts_.calls.size(), boxes + 1);
      QCOMPARE(prompts_.last()->kind, QStringLiteral("warning"));
      QCOMPARE(state("proxy_mode"), std::string());
      QCOMPARE(state("fetch_limit_mode"), std::string());
    }
    // Without a port it is refused with its own reason, not sent to a guessed port.
    url->setText(QStringLiteral("proxy.example.co.jp"));
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(dialog_->isVisible());
    QVERIFY(prompts_.last()->text.startsWith(
        QStringLiteral("プロキシのポート番号が入力されていません。")));
    QCOMPARE(state("proxy_mode"), std::string());
    url->setText(QStringLiteral(" Proxy.Example.co.jp:8080 "));
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(state("proxy_mode"), std::string("manual"));
    QCOMPARE(state("proxy_url"), std::string("http://proxy.example.co.jp:8080"));

    // Opened again it shows the address; "使わない" keeps the address for a later change back.
    open();
    QVERIFY(radio("manual")->isChecked());
    QCOMPARE(dialog_->findChild<QLineEdit*>(QStringLiteral("proxy_url"))->text(),
             QStringLiteral("http://proxy.example.co.jp:8080"));
    radio("none")->click();
    QVERIFY(!dialog_->findChild<QLineEdit*>(QStringLiteral("proxy_url"))->isEnabled());
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QCOMPARE(state("proxy_mode"), std::string("none"));
    QCOMPARE(state("proxy_url"), std::string("http://proxy.example.co.jp:8080"));
  }

  void a_failed_save_keeps_earlier_keys_and_the_dialog() {
    {
      auto conn = norta::db::get_connection(store_);
      conn.exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON app_state WHEN new.key = 'source_enabled.caa' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    open();
    button(dialog_, QStringLiteral("すべてON"))->click();
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(dialog_->isVisible());
    QVERIFY(prompts_.calls.empty());
    QCOMPARE(state("source_enabled.jftc"), std::string("true"));  // before caa
    QCOMPARE(state("source_enabled.enecho"), std::string("true"));
    QCOMPARE(state("source_enabled.nta"), std::string());  // after caa
    QCOMPARE(state("fetch_limit_mode"), std::string());
    QVERIFY(dialog_->source_on("sme"));
  }

  // Every source in view at 1280 × 780, the proxy block folded to one line there; at
  // 1920 × 1080 the block stays open as well.
  void every_source_is_in_view_on_a_small_and_a_large_screen() {
    const struct {
      QSize screen;
      bool folded;
    } cases[] = {{{1280, 780}, true}, {{1920, 1080}, false}};
    for (const auto& c : cases) {
      open();
      dialog_->fit_into(QRect(QPoint(0, 0), c.screen));
      QTest::qWait(0);
      QVERIFY(dialog_->height() <= c.screen.height() - 40);
      QCOMPARE(dialog_->proxy_folded(), c.folded);
      QCOMPARE(dialog_->findChild<QLineEdit*>(QStringLiteral("proxy_url"))->isVisible(), !c.folded);
      QWidget* viewport = dialog_->source_list()->viewport();
      const auto rows = dialog_->findChildren<QFrame*>(QStringLiteral("sourceRow"));
      QCOMPARE(rows.size(), 12);
      for (QFrame* row : rows) {
        const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
        QVERIFY2(viewport->rect().contains(at),
                 qPrintable(QStringLiteral("%1x%2: a row at %3 of %4")
                                .arg(c.screen.width())
                                .arg(c.screen.height())
                                .arg(at.bottom())
                                .arg(viewport->height())));
      }
      // Unfolding brings the proxy block back; the list then scrolls if it must.
      dialog_->findChild<QWidget*>(QStringLiteral("proxy_toggle"))->setProperty("checked", false);
      QVERIFY(dialog_->findChild<QLineEdit*>(QStringLiteral("proxy_url"))->isVisible());
      delete dialog_.data();
    }
  }

  void only_the_check_button_switches_a_source() {
    open();
    QLabel* name = nullptr;
    for (auto* label : dialog_->findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("国税庁")) name = label;
    }
    QVERIFY(name != nullptr);
    dialog_->source_list()->ensureWidgetVisible(name);
    QTest::mouseClick(name, Qt::LeftButton);
    QVERIFY(dialog_->source_on("nta"));
    QTest::mouseClick(check("nta"), Qt::LeftButton, {}, check("nta")->rect().center());
    QVERIFY(!dialog_->source_on("nta"));
  }

  void rows_alternate_their_background() {
    open();
    const auto rows = dialog_->findChildren<QFrame*>(QStringLiteral("sourceRow"));
    QCOMPARE(rows.size(), 12);
    for (int i = 0; i < 2; ++i) {
      const QImage image = rows[i]->grab().toImage();
      QCOMPARE(image.pixelColor(image.width() - 3, 2), QColor(i % 2 == 0 ? "#FFFFFF" : "#F0F4FF"));
    }
  }

  void the_wheel_over_the_dialog_scrolls_only_its_list() {
    // The opener's own scrollable area stays where it is.
    auto* outside = new QScrollArea(main_.get());
    auto* tall = new QWidget();
    tall->setMinimumHeight(3000);
    outside->setWidget(tall);
    outside->resize(300, 300);
    outside->show();

    WheelRouter router;
    dialog_ = new SourceSettingsDialog(main_.get(), store_, &prompts_, &router);
    dialog_->show();
    QTest::qWait(0);
    QScrollBar* bar = dialog_->source_list()->verticalScrollBar();
    QVERIFY(bar->maximum() > 3 * bar->singleStep());
    const int step = bar->singleStep();

    // Away from the list (over the header), one notch toward the user: one unit down.
    auto* header = dialog_->findChild<QWidget*>(QStringLiteral("dialogHeader"));
    turn_wheel(header, QPoint(20, 20), -120);
    QCOMPARE(bar->value(), step);
    // Over the list itself it moves one unit a notch, not once more by its own handling.
    turn_wheel(dialog_->source_list()->viewport(), QPoint(50, 50), -240);
    QCOMPARE(bar->value(), 3 * step);
    // Half a notch is truncated to nothing; a notch away from the user scrolls up.
    turn_wheel(header, QPoint(20, 20), -60);
    QCOMPARE(bar->value(), 3 * step);
    turn_wheel(header, QPoint(20, 20), 120);
    QCOMPARE(bar->value(), 2 * step);
    QCOMPARE(outside->verticalScrollBar()->value(), 0);
    button(dialog_, QStringLiteral("キャンセル"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void units_for_delta_truncate_toward_zero_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("units");
    QTest::newRow("one notch away") << 120 << -1;
    QTest::newRow("one notch toward") << -120 << 1;
    QTest::newRow("half notch") << 60 << 0;
    QTest::newRow("one and a half toward") << -180 << 1;
    QTest::newRow("three notches") << 360 << -3;
  }

  void units_for_delta_truncate_toward_zero() {
    QFETCH(int, delta);
    QFETCH(int, units);
    QCOMPARE(WheelRouter::units_for_delta(delta), units);
  }
};

QTEST_MAIN(SourceSettingsTest)
#include "test_source_settings.moc"
