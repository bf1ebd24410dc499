/*
 * Drives the keyword editor dialog through its widgets, found by object name, against a store
 * reseeded with seven keywords before every test function, and checks the window title, the count
 * label, row order, filtering, adding, deleting and the bulk presets. Prompts are scripted through
 * the harness: yes/no answers are queued before the click that asks, and the recorded calls show
 * which boxes appeared. Edits live in the dialog's own keyword list until the save button writes
 * them, so cancel and a refused write both leave the store as seeded. The sizing and placement
 * helpers are called as static functions with table-driven rows.
 */
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "db/database.h"
#include "keyword_editor.h"
#include "keyword_list_model.h"
#include "support/temp_dir.h"
#include "support_dialog.h"
#include "support_prompts.h"

using norta::db::Keyword;
using norta::gui::KeywordEditorDialog;
using norta::gui::KeywordListModel;

using norta::testing::button;

namespace {

// The keywords every case starts from; ids follow the store's own numbering.
std::vector<Keyword> fixture_keywords() {
  // The last field is the on/off flag: four entries are on and three off, which is where the "4 /
  // 3 / 7" of the title checks comes from.
  return {
      {0, "FIT", "再エネ・電力", 0},
      {0, "fip", "キーワード", 1},  // a primary word only after case folding
      {0, "会社法", "法令名", 0},
      {0, "下請法", "法令名", 1},
      {0, "インボイス制度", "税務・会計", 1},
      {0, "電子帳簿保存法", "税務・会計", 0},
      {0, "社内独自の語", "旧分類", 1},  // a category the editor does not offer
  };
}

}  // namespace

// The harness supplies dialog_, main_, store_ and prompts_ along with set_up, tear_down and open;
// dialog_ can be tested with isNull, so it tracks deletion of the dialog.
class KeywordEditorTest : public QObject, norta::testing::DialogHarness<KeywordEditorDialog> {
  Q_OBJECT

 private:
  // The widgets are found by object name and the results are used unchecked, so these names must
  // match the ones the dialog sets.
  QTreeView* tree() { return dialog_->findChild<QTreeView*>(QStringLiteral("keywordList")); }
  QLineEdit* search() { return dialog_->findChild<QLineEdit*>(QStringLiteral("search")); }
  QComboBox* category_filter() {
    return dialog_->findChild<QComboBox*>(QStringLiteral("categoryFilter"));
  }
  QLineEdit* add_text() { return dialog_->findChild<QLineEdit*>(QStringLiteral("addText")); }
  QComboBox* add_category() {
    return dialog_->findChild<QComboBox*>(QStringLiteral("addCategory"));
  }
  // Reads the model the view actually shows, so filtered-out rows are absent and the order is
  // display order rather than load order.
  QStringList shown_texts() {
    QStringList texts;
    auto* model = tree()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      texts << model->index(r, KeywordListModel::TEXT).data().toString();
    }
    return texts;
  }
  // Gives -1 when the text is not shown; the index built from it is then invalid, so check_cell
  // yields an empty string and click_cell fails its check.
  int row_of(const QString& text) { return static_cast<int>(shown_texts().indexOf(text)); }
  QString check_cell(const QString& text) {
    return tree()->model()->index(row_of(text), KeywordListModel::CHECK).data().toString();
  }
  // Clicks the centre of the cell's rectangle in viewport coordinates; passing Qt::ControlModifier
  // extends the selection instead of replacing it.
  void click_cell(const QString& text, int column, Qt::KeyboardModifiers mods = {}) {
    const QModelIndex index = tree()->model()->index(row_of(text), column);
    QVERIFY(index.isValid());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, mods, tree()->visualRect(index).center());
  }
  // Returns -1 for a missing text so that absence can be told apart from the flag values 0 and 1.
  int enabled_of(const std::vector<Keyword>& list, const std::string& text) {
    for (const auto& k : list) {
      if (k.text == text) return k.enabled;
    }
    return -1;
  }

 private slots:
  // Runs before each test function, so edits made by one case never reach the next; the main
  // window is shown so the dialog has a visible parent.
  void init() {
    set_up();
    norta::db::save_keywords(store_, fixture_keywords());
    main_->show();
  }

  void cleanup() { tear_down(); }

  // The dialog is built without open() and never shown, so the title, count label and modality
  // must already be set by the constructor.
  void title_and_counts_are_there_before_the_dialog_is_shown() {
    dialog_ = new KeywordEditorDialog(main_.get(), store_, &prompts_);
    QCOMPARE(dialog_->windowTitle(),
             QStringLiteral("キーワード・確認対象 編集 — 対象 4 / 対象外 3 / 合計 7"));
    auto* count = dialog_->findChild<QLabel*>(QStringLiteral("countText"));
    QCOMPARE(count->text(), QStringLiteral("表示 7件 / 全7件（確認対象 4件）"));
    QCOMPARE(dialog_->windowModality(), Qt::ApplicationModal);
  }

  void empty_table_counts_zero_and_first_added_keyword_gets_id_one() {
    norta::db::save_keywords(store_, {});
    open();
    QCOMPARE(dialog_->windowTitle(),
             QStringLiteral("キーワード・確認対象 編集 — 対象 0 / 対象外 0 / 合計 0"));
    add_text()->setText(QStringLiteral("新語"));
    QTest::keyClick(add_text(), Qt::Key_Return);
    QCOMPARE(dialog_->keywords().size(), std::size_t{1});
    QCOMPARE(dialog_->keywords()[0].id, std::int64_t{1});
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(!dialog_->isVisible());
    const auto stored = norta::db::fetch_keywords(store_);
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(stored[0].text), QStringLiteral("新語"));
  }

  void search_and_category_filter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("expected");  // in display order: category, then text
    QTest::newRow("category name is searched too")
        << QStringLiteral("税務") << QStringLiteral("すべて")
        << QStringList{QStringLiteral("インボイス制度"), QStringLiteral("電子帳簿保存法")};
    QTest::newRow("full-width letters") << QStringLiteral("ＦＩＴ") << QStringLiteral("すべて")
                                        << QStringList{QStringLiteral("FIT")};
    QTest::newRow("lower case") << QStringLiteral("fit") << QStringLiteral("すべて")
                                << QStringList{QStringLiteral("FIT")};
    QTest::newRow("surrounding blanks, ideographic too")
        << QStringLiteral(" \u3000fit\u3000 ") << QStringLiteral("すべて")
        << QStringList{QStringLiteral("FIT")};
    // An empty query means no text filter, leaving only the category to narrow the list.
    QTest::newRow("category filter alone")
        << QString() << QStringLiteral("法令名")
        << QStringList{QStringLiteral("下請法"), QStringLiteral("会社法")};
    QTest::newRow("search inside a category") << QStringLiteral("会社") << QStringLiteral("法令名")
                                              << QStringList{QStringLiteral("会社法")};
    QTest::newRow("no hit") << QStringLiteral("存在しない語") << QStringLiteral("すべて")
                            << QStringList{};
    // The fixture's 旧分類 is not one of the filter choices, so its word can only be reached through
    // the search under すべて.
    QTest::newRow("unknown category only under すべて")
        << QStringLiteral("旧分類") << QStringLiteral("すべて")
        << QStringList{QStringLiteral("社内独自の語")};
  }

  // Filtering never changes the flags, so the label's total of 7 and on-count of 4 stay fixed;
  // only the shown count follows the expected rows.
  void search_and_category_filter() {
    QFETCH(QString, query);
    QFETCH(QString, category);
    QFETCH(QStringList, expected);
    open();
    search()->setText(query);
    category_filter()->setCurrentText(category);
    QCOMPARE(shown_texts(), expected);
    auto* count = dialog_->findChild<QLabel*>(QStringLiteral("countText"));
    QCOMPARE(count->text(),
             QStringLiteral("表示 %1件 / 全7件（確認対象 4件）").arg(expected.size()));
  }

  // Within 法令名, 下請法 comes before 会社法 because 下 (U+4E0B) is below 会 (U+4F1A); row 0 has no
  // background and row 1 has one, and column 2's colour differs between an off row (FIT) and an on
  // row (fip).
  void rows_are_sorted_by_category_then_text_and_tinted_alternately() {
    open();
    const QStringList all = shown_texts();
    QCOMPARE(all.size(), 7);
    // "キーワード" < "再エネ・電力" < "旧分類" < "法令名" < "税務・会計" by code point.
    QCOMPARE(all, (QStringList{"fip", "FIT", "社内独自の語", "下請法", "会社法", "インボイス制度",
                               "電子帳簿保存法"}));
    auto* model = tree()->model();
    QVERIFY(!model->index(0, 0).data(Qt::BackgroundRole).isValid());
    QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#F0F4FF"));
    QCOMPARE(model->index(row_of("FIT"), 2).data(Qt::ForegroundRole).value<QColor>(),
             QColor("#64748B"));
    QCOMPARE(model->index(row_of("fip"), 2).data(Qt::ForegroundRole).value<QColor>(),
             QColor("#1E293B"));
  }

  // A click on the check column flips the flag and updates the title to 5 on, 2 off, yet selects
  // nothing; a click on the text column selects one row without flipping it.
  void check_cell_flips_without_selecting_other_cells_select() {
    open();
    QCOMPARE(check_cell("FIT"), QStringLiteral("☐ 対象外"));
    click_cell("FIT", KeywordListModel::CHECK);
    QCOMPARE(check_cell("FIT"), QStringLiteral("☑ 対象"));
    QVERIFY(tree()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(dialog_->windowTitle().endsWith(QStringLiteral("対象 5 / 対象外 2 / 合計 7")));

    click_cell("会社法", KeywordListModel::TEXT);
    QCOMPARE(tree()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(check_cell("会社法"), QStringLiteral("☐ 対象外"));
  }

  // The flag is held in the dialog's list, not in the view, so it survives rows being filtered out
  // and back; the clear button resets the search and the category to すべて.
  void a_switch_survives_filters_and_cancel_stores_nothing() {
    open();
    click_cell("電子帳簿保存法", KeywordListModel::CHECK);
    search()->setText(QStringLiteral("下請"));
    category_filter()->setCurrentText(QStringLiteral("法令名"));
    QCOMPARE(shown_texts(), QStringList{QStringLiteral("下請法")});
    button(dialog_, QStringLiteral("クリア"))->click();
    QCOMPARE(search()->text(), QString());
    QCOMPARE(category_filter()->currentText(), QStringLiteral("すべて"));
    QCOMPARE(check_cell("電子帳簿保存法"), QStringLiteral("☑ 対象"));

    // Cancel closes without writing and without asking, so the stored flag is still the fixture's
    // 0.
    button(dialog_, QStringLiteral("キャンセル"))->click();
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(enabled_of(norta::db::fetch_keywords(store_), "電子帳簿保存法"), 0);
    QVERIFY(prompts_.calls.empty());
  }

  // Duplicates are caught after trimming and across categories: "  会社法 " matches the 法令名 entry
  // even though 企業法務 is chosen. The warning keeps the typed text for correction.
  void adding_refuses_exact_duplicates_only() {
    open();
    button(dialog_, QStringLiteral("＋ キーワード追加 / 削除"))->click();
    QVERIFY(add_text()->isVisible());

    add_category()->setCurrentText(QStringLiteral("企業法務"));
    add_text()->setText(QStringLiteral("  会社法 "));  // exists under 法令名
    button(dialog_, QStringLiteral("追加"))->click();
    QCOMPARE(prompts_.calls.size(), std::size_t{1});
    QCOMPARE(prompts_.calls[0].kind, QStringLiteral("warning"));
    QCOMPARE(prompts_.calls[0].title, QStringLiteral("重複"));
    QCOMPARE(prompts_.calls[0].text, QStringLiteral("「会社法」はすでに登録されています。"));
    QCOMPARE(add_text()->text(), QStringLiteral("  会社法 "));
    QCOMPARE(dialog_->keywords().size(), std::size_t{7});

    // The duplicate test compares the trimmed text without the width folding the search uses, so
    // the full-width form is accepted as a ninth-style new entry and the field is cleared.
    add_text()->setText(QStringLiteral("ＦＩＴ"));  // differs from FIT before normalisation
    button(dialog_, QStringLiteral("追加"))->click();
    QCOMPARE(dialog_->keywords().size(), std::size_t{8});
    QCOMPARE(add_text()->text(), QString());

    // Text that is blank after trimming is dropped silently: no entry and no new prompt, so the
    // call count stays at 1.
    add_text()->setText(QStringLiteral(" \u3000 "));  // blank after trimming: ignored
    button(dialog_, QStringLiteral("追加"))->click();
    QCOMPARE(dialog_->keywords().size(), std::size_t{8});
    QCOMPARE(prompts_.calls.size(), std::size_t{1});

    // The same button toggles the add row, so a second press hides it again.
    button(dialog_, QStringLiteral("＋ キーワード追加 / 削除"))->click();
    QVERIFY(!add_text()->isVisible());
  }

  // A new word is added switched on, with id one above the largest loaded id, and the keypad Enter
  // key adds as Return does. The 法令名 filter hides it, yet the label counts it: 2 shown, 7 + 1 = 8
  // in all, 4 + 1 = 5 on.
  void a_new_keyword_is_on_in_its_category_and_hidden_by_filters_yet_counted() {
    open();
    category_filter()->setCurrentText(QStringLiteral("法令名"));
    add_category()->setCurrentText(QStringLiteral("契約実務"));
    add_text()->setText(QStringLiteral("電子契約"));
    std::int64_t largest_loaded = 0;
    for (const Keyword& k : dialog_->keywords()) largest_loaded = std::max(largest_loaded, k.id);
    QTest::keyClick(add_text(), Qt::Key_Enter);
    const Keyword& added = dialog_->keywords().back();
    QCOMPARE(QString::fromStdString(added.text), QStringLiteral("電子契約"));
    QCOMPARE(QString::fromStdString(added.category), QStringLiteral("契約実務"));
    QCOMPARE(added.enabled, 1);
    QCOMPARE(added.id, largest_loaded + 1);
    QVERIFY(!shown_texts().contains(QStringLiteral("電子契約")));
    QCOMPARE(dialog_->findChild<QLabel*>(QStringLiteral("countText"))->text(),
             QStringLiteral("表示 2件 / 全8件（確認対象 5件）"));

    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    const auto stored = norta::db::fetch_keywords(store_);
    QCOMPARE(stored.size(), std::size_t{8});
    QCOMPARE(enabled_of(stored, "電子契約"), 1);
  }

  // With no selection the delete button does nothing and asks nothing. A plain click then a
  // Ctrl+click on another column select two rows; answering no keeps all 7, answering yes removes
  // both, leaving 5 and an empty selection.
  void deleting_asks_and_removes_only_the_selected_rows() {
    open();
    button(dialog_, QStringLiteral("選択削除"))->click();  // nothing selected: nothing asked
    QVERIFY(prompts_.calls.empty());

    click_cell("会社法", KeywordListModel::TEXT);
    click_cell("FIT", KeywordListModel::CATEGORY, Qt::ControlModifier);
    prompts_.yes_no_answers = {false};
    button(dialog_, QStringLiteral("選択削除"))->click();
    QCOMPARE(prompts_.last()->title, QStringLiteral("削除確認"));
    QCOMPARE(prompts_.last()->text,
             QStringLiteral("選択した 2 件のキーワードを削除します。よろしいですか？"));
    QCOMPARE(dialog_->keywords().size(), std::size_t{7});

    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("選択削除"))->click();
    QCOMPARE(dialog_->keywords().size(), std::size_t{5});
    QVERIFY(!shown_texts().contains(QStringLiteral("会社法")));
    QVERIFY(!shown_texts().contains(QStringLiteral("FIT")));
    QVERIFY(tree()->selectionModel()->selectedRows().isEmpty());
  }

  // The preset is applied to every row, not only the two shown under 法令名. A word is switched on
  // only on an exact match, so FIT goes on while fip, which would match only after case folding,
  // goes off.
  void primary_preset_uses_exact_membership_on_every_row() {
    open();
    category_filter()->setCurrentText(QStringLiteral("法令名"));  // presets ignore the filter
    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("主要法令のみ対象に戻す"))->click();
    QCOMPARE(prompts_.last()->title, QStringLiteral("確認"));
    QVERIFY(prompts_.last()->text.startsWith(
        QStringLiteral("主要な法令・実務上の重要語のみを「確認対象」にし")));
    const auto& list = dialog_->keywords();
    QCOMPARE(enabled_of(list, "FIT"), 1);
    QCOMPARE(enabled_of(list, "fip"), 0);  // FIP only after case folding
    QCOMPARE(enabled_of(list, "会社法"), 1);
    QCOMPARE(enabled_of(list, "電子帳簿保存法"), 1);
    QCOMPARE(enabled_of(list, "インボイス制度"), 0);
    QCOMPARE(enabled_of(list, "社内独自の語"), 0);
  }

  // Answers are consumed one per question, in order; two noes leave the 4 / 3 counts untouched,
  // and only the switch-all-off question carries the warning that nothing would be added. Each yes
  // then flips all seven rows.
  void whole_list_presets_answered_no_change_nothing_yes_switches_all() {
    open();
    prompts_.yes_no_answers = {false, false};
    button(dialog_, QStringLiteral("全件を対象にする"))->click();
    button(dialog_, QStringLiteral("全件を対象外にする"))->click();
    QCOMPARE(prompts_.calls.size(), std::size_t{2});
    QVERIFY(prompts_.calls[1].text.contains(
        QStringLiteral("この状態では、更新確認しても一覧には何も追加されなくなります。")));
    QVERIFY(dialog_->windowTitle().endsWith(QStringLiteral("対象 4 / 対象外 3 / 合計 7")));

    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("全件を対象外にする"))->click();
    QVERIFY(dialog_->windowTitle().endsWith(QStringLiteral("対象 0 / 対象外 7 / 合計 7")));
    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("全件を対象にする"))->click();
    QVERIFY(dialog_->windowTitle().endsWith(QStringLiteral("対象 7 / 対象外 0 / 合計 7")));
  }

  // Under 法令名 only the two law names are shown, so only they go off, while fip, インボイス制度 and 社内独自の語
  // keep their fixture value 1. The search 税務 then shows インボイス制度 and 電子帳簿保存法, so only those go on
  // and FIT stays 0.
  void visible_presets_touch_only_the_rows_shown() {
    open();
    category_filter()->setCurrentText(QStringLiteral("法令名"));
    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("表示中を対象外にする"))->click();
    QCOMPARE(prompts_.last()->text,
             QStringLiteral("現在表示中の 2 件を「対象外」に切り替えます。\n\n"
                            "（表示されていない項目は変更されません）\nよろしいですか？"));
    const auto& list = dialog_->keywords();
    QCOMPARE(enabled_of(list, "下請法"), 0);
    QCOMPARE(enabled_of(list, "会社法"), 0);
    QCOMPARE(enabled_of(list, "fip"), 1);
    QCOMPARE(enabled_of(list, "インボイス制度"), 1);
    QCOMPARE(enabled_of(list, "社内独自の語"), 1);

    search()->setText(QStringLiteral("税務"));
    category_filter()->setCurrentText(QStringLiteral("すべて"));
    prompts_.yes_no_answers = {true};
    button(dialog_, QStringLiteral("表示中を対象にする"))->click();
    QVERIFY(prompts_.last()->text.startsWith(QStringLiteral("現在表示中の 2 件を「確認対象」に")));
    QCOMPARE(enabled_of(list, "電子帳簿保存法"), 1);
    QCOMPARE(enabled_of(list, "FIT"), 0);
  }

  // With no visible rows each visible-only preset shows a single info box instead of a yes/no
  // question; unscripted_questions staying 0 confirms no question was asked.
  void visible_preset_with_no_rows_only_informs() {
    open();
    search()->setText(QStringLiteral("存在しない語"));
    for (const char* caption : {"表示中を対象にする", "表示中を対象外にする"}) {
      prompts_.calls.clear();
      button(dialog_, QString::fromUtf8(caption))->click();
      QCOMPARE(prompts_.calls.size(), std::size_t{1});
      QCOMPARE(prompts_.calls[0].kind, QStringLiteral("info"));
      QCOMPARE(prompts_.calls[0].title, QStringLiteral("表示中の項目なし"));
      QCOMPARE(prompts_.calls[0].text,
               QStringLiteral("現在の絞り込み条件では、対象となる行がありません。"));
    }
    QCOMPARE(prompts_.unscripted_questions, 0);
    QVERIFY(dialog_->windowTitle().endsWith(QStringLiteral("対象 4 / 対象外 3 / 合計 7")));
  }

  // The flipped FIT and the added word must both reach the store switched on, with the same number
  // of rows as the dialog held.
  void save_stores_loaded_records_then_added_ones_with_fresh_ids() {
    open();
    click_cell("FIT", KeywordListModel::CHECK);
    add_text()->setText(QStringLiteral("ＡＩ規制"));
    QTest::keyClick(add_text(), Qt::Key_Return);
    const std::vector<Keyword> expected = dialog_->keywords();
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    // Flushes deferred deletions so the dialog, deleted once closed, is gone and dialog_ reads
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog_.isNull());  // deleted once closed

    // The store hands keywords back by category then text; compare as sets of fields.
    auto stored = norta::db::fetch_keywords(store_);
    // The store returns rows in its own order, so rows are matched by text rather than by
    // position.
    QCOMPARE(stored.size(), expected.size());
    for (const Keyword& k : expected) {
      QCOMPARE(enabled_of(stored, k.text), k.enabled);
    }
    QCOMPARE(enabled_of(stored, "FIT"), 1);
    QCOMPARE(enabled_of(stored, "ＡＩ規制"), 1);
  }

  // An insert trigger that aborts makes the save fail; the dialog stays open with the FIT edit,
  // asks nothing, and the store still holds all 7 rows with FIT off, so the failed write leaves no
  // partial list.
  void a_failed_save_keeps_the_dialog_open_with_every_edit() {
    open();
    click_cell("FIT", KeywordListModel::CHECK);
    {
      // The connection lives only inside this block, so it is gone before the dialog saves.
      auto conn = norta::db::get_connection(store_);
      conn.exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON keywords BEGIN SELECT RAISE(ABORT, 'refused'); "
          "END");
    }
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QVERIFY(dialog_->isVisible());
    QVERIFY(prompts_.calls.empty());
    QCOMPARE(enabled_of(dialog_->keywords(), "FIT"), 1);
    const auto stored = norta::db::fetch_keywords(store_);
    QCOMPARE(stored.size(), std::size_t{7});  // the old list, whole
    QCOMPARE(enabled_of(stored, "FIT"), 0);
  }

  // The size is capped at 1240 x 880 and floored at 1040 x 700: a 1366 x 768 screen keeps the full
  // width but floors the height at 700, a 1024-wide screen still gets 1040, and an unreadable
  // screen gets the cap.
  void initial_size_follows_the_screen_with_a_floor_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1240, 880);
    QTest::newRow("1366x768") << QSize(1366, 768) << QSize(1240, 700);
    QTest::newRow("1024x768") << QSize(1024, 768) << QSize(1040, 700);
    QTest::newRow("unreadable") << QSize() << QSize(1240, 880);
  }

  void initial_size_follows_the_screen_with_a_floor() {
    QFETCH(QSize, screen);
    QFETCH(QSize, expected);
    std::optional<QSize> s;
    if (screen.isValid()) s = screen;
    QCOMPARE(KeywordEditorDialog::initial_size_for(s), expected);
  }

  // The dialog is centred on the parent with integer halves, then clamped into the 1920 x 1080
  // screen. Right-edge row: x = 1500 + (400 - 1240) / 2 = 1080 is clamped to 1920 - 1240 = 680,
  // and y = 600 - 290 = 310 to 1080 - 880 = 200. Without a parent: ((1920 - 1240) / 2, (1080 -
  // 880) / 2) = (340, 100). A dialog larger than the screen gives -40 and is pinned to 0.
  void centring_on_the_parent_stays_on_screen_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1080);
    QTest::newRow("centred on parent")
        << QSize(1240, 880) << QRect(100, 50, 1280, 780) << QPoint(120, 0);
    // Halves round down: (1280 - 1241) / 2 = 19 and (781 - 700) / 2 = 40.
    QTest::newRow("odd difference rounds down")
        << QSize(1241, 700) << QRect(0, 0, 1280, 781) << QPoint(19, 40);
    QTest::newRow("parent near right edge is clamped")
        << QSize(1240, 880) << QRect(1500, 600, 400, 300) << QPoint(680, 200);
    QTest::newRow("parent smaller than dialog, left of screen")
        << QSize(1040, 700) << QRect(-300, 10, 200, 200) << QPoint(0, 0);
    QTest::newRow("no parent: screen centre") << QSize(1240, 880) << QRect() << QPoint(340, 100);
    QTest::newRow("larger than the screen") << QSize(2000, 1200) << QRect() << QPoint(0, 0);
    Q_UNUSED(screen);
  }

  void centring_on_the_parent_stays_on_screen() {
    QFETCH(QSize, size);
    QFETCH(QRect, parent);
    QFETCH(QPoint, expected);
    std::optional<QRect> p;
    // QRect() is invalid, so the "no parent" rows pass an empty optional.
    if (parent.isValid()) p = parent;
    QCOMPARE(KeywordEditorDialog::centred_position(size, p, QRect(0, 0, 1920, 1080)), expected);
  }

  // Columns start at 120 and 220 pixels and refuse to shrink below 110 and 140; rows are 30 pixels
  // high, and the opened dialog is at least the 1040 x 700 floor of initial_size_for.
  void list_geometry_and_layout() {
    open();
    QHeaderView* header = tree()->header();
    QCOMPARE(header->sectionSize(0), 120);
    QCOMPARE(header->sectionSize(1), 220);
    header->resizeSection(1, 50);
    QCOMPARE(header->sectionSize(1), 140);  // a column keeps its minimum width
    header->resizeSection(0, 100);
    QCOMPARE(header->sectionSize(0), 110);
    QCOMPARE(tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(tree()->visualRect(tree()->model()->index(0, 0)).height(), 30);
    QCOMPARE(dialog_->minimumSize(), QSize(960, 660));
    QVERIFY(dialog_->width() >= 1040 && dialog_->height() >= 700);
  }
};

QTEST_MAIN(KeywordEditorTest)
#include "test_keyword_editor.moc"
