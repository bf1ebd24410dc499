/*
 * Builds the filter row above the article list and turns what it shows into the filters a load
 * uses. Every choice box and check box emits changed() as soon as it changes. Typing in the search
 * box only restarts a single-shot timer, and the timer's timeout emits changed(), so a burst of
 * keys reloads the list once. restore() and clear() set the widgets under signal blockers, so they
 * emit nothing themselves. refresh_source_choices() refills the publisher choices from the store
 * and keeps the current pick when the store still offers it.
 */
#include "filter_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <array>
#include <utility>

#include "article_list.h"
#include "main_window_constants.h"
#include "store_wait.h"
#include "style.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

namespace C = main_window;

// The search waits this long after the last key before the list reloads.
constexpr int SEARCH_DELAY_MS = 150;

// Takes any range of C strings, so both the option arrays and a one-element std::array can be
// passed. The width in characters sets the size the box keeps, whatever the length of its longest
// entry.
QComboBox* make_choice(const auto& options, int width_chars, const char* name) {
  auto* combo = new QComboBox;
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(false);
  for (const char* option : options) combo->addItem(to_qstring(option));
  combo->setMinimumContentsLength(width_chars);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

// Selects the entry with exactly this text without emitting currentIndexChanged. A text that no
// entry has leaves the current choice as it was.
void set_quietly(QComboBox* combo, const QString& text) {
  const QSignalBlocker blocker(combo);
  const int index = combo->findText(text);
  if (index >= 0) combo->setCurrentIndex(index);
}

void set_quietly(QCheckBox* check, bool on) {
  const QSignalBlocker blocker(check);
  check->setChecked(on);
}

}  // namespace

FilterBar::FilterBar(db::Store store, QObject* parent) : QObject(parent), store_(std::move(store)) {
  bar_ = new QFrame;
  bar_->setObjectName(QStringLiteral("filter_bar"));
  bar_->setFixedHeight(36);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(0);

  // Narrow enough that the search box keeps its room beside the three check boxes at 1280.
  status_choice_ = make_choice(C::STATUS_OPTIONS, 9, "filter_status");
  importance_choice_ = make_choice(C::IMPORTANCE_OPTIONS, 6, "filter_importance");
  source_type_choice_ = make_choice(C::SOURCE_TYPE_OPTIONS, 9, "filter_source_type");
  // The publisher box starts with only FILTER_ALL. The publishers themselves are added later by
  // refresh_source_choices.
  source_choice_ = make_choice(std::array<const char*, 1>{db::FILTER_ALL}, 15, "filter_source");
  const std::array<std::pair<const char*, QComboBox*>, 4> pairs = {{
      {"ステータス:", status_choice_},
      {"重要度:", importance_choice_},
      {"種別:", source_type_choice_},
      {"発信元:", source_choice_},
  }};
  for (const auto& [caption, combo] : pairs) {
    row->addSpacing(10);
    row->addWidget(styled_label(to_qstring(caption), ui_font(9), C::color("header_fg")));
    row->addSpacing(3);
    row->addWidget(combo);
    // The reload hangs on the index signal, so picking the entry that is already chosen does not
    // reload.
    connect(combo, &QComboBox::currentIndexChanged, this, &FilterBar::changed);
  }
  build_search_field();
  row->addSpacing(10);
  // Most of the extra width goes to the search box, up to its maximum; the rest to the end.
  row->addWidget(search_field_, 3);

  hide_low_check_ = add_check("低重要度を隠す", "hide_low");
  row->addSpacing(10);
  row->addWidget(hide_low_check_);
  row->addSpacing(8);

  open_only_check_ = add_check("募集中のみ", "open_only");
  open_only_check_->setToolTip(
      QStringLiteral("締切が過ぎていないパブリックコメントだけを表示します"));
  row->addWidget(open_only_check_);
  row->addSpacing(6);

  show_out_of_scope_check_ = add_check("対象外も表示", "show_out_of_scope");
  show_out_of_scope_check_->setToolTip(
      QStringLiteral("チェックを外したキーワード・削除したキーワードにだけ一致していた情報も"
                     "表示します"));
  row->addWidget(show_out_of_scope_check_);
  row->addSpacing(4);
  // The trailing stretch takes the rest of the spare width, along with whatever the search box
  // cannot use past its 260 maximum. This keeps the check boxes right beside the search box
  // instead of pushing them to the far end.
  row->addStretch(1);
}

QCheckBox* FilterBar::add_check(const char* text, const char* name) {
  auto* check = new QCheckBox(QString::fromUtf8(text));
  check->setObjectName(QLatin1String(name));
  check->setFont(ui_font(9));
  // Tags the box with the filter bar's colour under BAR_CHECK_PROPERTY, for the styling that reads
  // that property.
  check->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  // toggled also fires when the code changes the box. For that reason restore and clear set the
  // boxes under blockers, while show_out_of_scope relies on it to reload.
  connect(check, &QCheckBox::toggled, this, &FilterBar::changed);
  return check;
}

void FilterBar::build_search_field() {
  search_field_ = new QLineEdit;
  search_field_->setObjectName(QStringLiteral("search"));
  search_field_->setPlaceholderText(QStringLiteral("タイトル・概要・メモを検索"));
  search_field_->setClearButtonEnabled(true);
  search_field_->setFont(ui_font(9));
  // The one part of the bar that gives way when the window narrows, down to a usable width.
  search_field_->setMinimumWidth(120);
  search_field_->setMaximumWidth(260);
  search_field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  search_timer_ = new QTimer(this);
  search_timer_->setSingleShot(true);
  search_timer_->setInterval(SEARCH_DELAY_MS);
  connect(search_timer_, &QTimer::timeout, this, &FilterBar::changed);
  // Each change of the text restarts the single-shot timer. Typing "abc" quickly therefore emits
  // changed() once, 150 ms after the "c".
  connect(search_field_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));

  auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_field_);
  // Escape clears the box only while the search box has focus, and is left to other widgets
  // everywhere else.
  clear->setContext(Qt::WidgetShortcut);
  connect(clear, &QShortcut::activated, this, [this] {
    search_field_->clear();
    // clear() emits textChanged, which starts the timer. Without this stop, the list would load
    // once now and once more after the delay.
    search_timer_->stop();
    emit changed();
  });
  // Down, Return and Enter reach eventFilter before the line edit can act on them.
  search_field_->installEventFilter(this);
  auto* find = new QShortcut(QKeySequence::Find, bar_);
  // The Find key works anywhere in the window that holds the bar. Selecting all makes the next
  // typing replace the old search.
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    search_field_->setFocus(Qt::ShortcutFocusReason);
    search_field_->selectAll();
  });
}

bool FilterBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out, so keypad Enter counts like Return. Any other modifier, as in
    // Shift+Down, lets the key pass through.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    if (mods == Qt::NoModifier &&
        (k == Qt::Key_Down || k == Qt::Key_Return || k == Qt::Key_Enter)) {
      emit first_result_wanted();
      // Returning true consumes the key, so the line edit never handles it.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

db::ArticleFilters FilterBar::filters() const {
  // The first six fields are given in the struct's declared order, and the search is trimmed, so "
  // tax " becomes "tax". hide_out_of_scope is the inverse of the box, because the box shows what
  // the filter hides.
  db::ArticleFilters filters{to_utf8(status_choice_->currentText()),
                             to_utf8(importance_choice_->currentText()),
                             to_utf8(source_type_choice_->currentText()),
                             to_utf8(source_choice_->currentText()),
                             hide_low_check_->isChecked(),
                             to_utf8(search_field_->text().trimmed())};
  filters.open_only = open_only_check_->isChecked();
  filters.hide_out_of_scope = !show_out_of_scope_check_->isChecked();
  return filters;
}

QString FilterBar::status() const {
  return status_choice_->currentText();
}

// The search text is not saved, so restore leaves the search as it finds it.
void FilterBar::save_to(ListState& state) const {
  state.status = status_choice_->currentText();
  state.importance = importance_choice_->currentText();
  state.source_type = source_type_choice_->currentText();
  state.source = source_choice_->currentText();
  state.hide_low = hide_low_check_->isChecked();
  state.open_only = open_only_check_->isChecked();
  state.show_out_of_scope = show_out_of_scope_check_->isChecked();
}

void FilterBar::restore(const ListState& state) {
  set_quietly(status_choice_, state.status);
  set_quietly(importance_choice_, state.importance);
  set_quietly(source_type_choice_, state.source_type);
  // The publisher box must be refilled before the saved publisher is chosen, because until then it
  // may offer nothing but FILTER_ALL.
  try {
    refresh_source_choices();
  } catch (const std::exception&) {
    // The publisher stays at すべて; the reload reports a store that cannot be read.
  }
  // If the saved publisher is not among the choices, set_quietly leaves the entry that the refresh
  // chose.
  set_quietly(source_choice_, state.source);
  set_quietly(hide_low_check_, state.hide_low);
  set_quietly(open_only_check_, state.open_only);
  set_quietly(show_out_of_scope_check_, state.show_out_of_scope);
}

// Each choice goes back to its first entry, and the out-of-scope box is left untouched. Nothing
// here emits changed().
void FilterBar::clear() {
  for (QComboBox* combo :
       {status_choice_, importance_choice_, source_type_choice_, source_choice_}) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(0);
  }
  set_quietly(hide_low_check_, false);
  set_quietly(open_only_check_, false);
  {
    const QSignalBlocker blocker(search_field_);
    search_field_->clear();
  }
  // The field was cleared under a blocker, but a timer started by earlier typing could still run
  // out. Stopping it keeps clear() from causing a reload.
  search_timer_->stop();
}

void FilterBar::show_out_of_scope() {
  // Not blocked, so toggled fires and changed() reloads the list. If the box is already ticked,
  // nothing is emitted.
  show_out_of_scope_check_->setChecked(true);
}

bool FilterBar::flush_search() {
  // When the timer is idle, nothing is emitted. The return value tells the caller whether
  // changed() fired just now.
  if (!search_timer_->isActive()) return false;
  search_timer_->stop();
  emit changed();
  return true;
}

bool FilterBar::refresh_source_choices() {
  const QString current = source_choice_->currentText();
  QStringList choices{to_qstring(db::FILTER_ALL)};
  // The lambda runs on its own copy of the store handle. A failed read leaves this method as an
  // exception, which restore catches.
  const std::vector<std::string> sources =
      call_store(store_, [store = store_] { return db::fetch_distinct_sources(store); });
  for (const std::string& source : sources) {
    choices << to_qstring(source);
  }
  QStringList shown;
  for (int i = 0; i < source_choice_->count(); ++i) shown << source_choice_->itemText(i);
  // Refilling the choices must not trigger another load from inside this one; unchanged
  // choices are left alone, so a pick in the open list is not disturbed by its own reload.
  const QSignalBlocker blocker(source_choice_);
  // Shown entries [all, A, B] against fetched [all, A, B] skip the refill. Fetched [all, A, C]
  // replaces all the entries.
  if (shown != choices) {
    source_choice_->clear();
    source_choice_->addItems(choices);
  }
  // current was read before any refill. If publisher B no longer exists, the index is -1, so entry
  // 0 (FILTER_ALL) is chosen and true reports the fallback.
  const int index = choices.indexOf(current);
  source_choice_->setCurrentIndex(index >= 0 ? index : 0);
  return index < 0;
}

}  // namespace norta::gui
