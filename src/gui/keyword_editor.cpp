/*
 * A modal editor for the keyword list. The constructor reads every keyword from the store once
 * into keywords_, and the filters, the list and the check toggles work on that copy. refresh_list
 * runs the search and category filters through filtered_keywords, sorts the result by category
 * then text, and hands rows to KeywordListModel. It also recounts the totals shown in the count
 * label and the window title. A left click on the check column is caught by an event filter on the
 * list's viewport and flips that keyword's enabled flag in keywords_. The add/delete row, the
 * presets and the save button call methods that work alongside these.
 */
#include "keyword_editor.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "dialog_parts.h"
#include "keyword_list_model.h"
#include "prompts.h"
#include "store_wait.h"
#include "style.h"
#include "text/utf8.h"

namespace norta::gui {

// clang-format off
const std::array<const char*, 18> KeywordEditorDialog::CATEGORIES = {
    "企業法務", "契約実務", "取引規制", "消費者法・広告", "個人情報・情報管理",
    "IT・サイバー・AI", "労務・コンプライアンス", "税務・会計", "金融・決済",
    "貿易・経済安全保障", "環境・不動産", "製造・品質・製品安全", "医療・ヘルスケア",
    "建設・物流", "再エネ・電力", "省庁・機関", "キーワード", "法令名"};
// clang-format on

const QStringList KeywordEditorDialog::FILTER_CATEGORY_OPTIONS = [] {
  // FILTER_ALL comes first, so index 0 means no category filter. clear_filters relies on this when
  // it sets index 0.
  QStringList options{QString::fromUtf8(db::FILTER_ALL)};
  for (const char* c : CATEGORIES) options << QString::fromUtf8(c);
  return options;
}();

const QString KeywordEditorDialog::EXPLANATION = QStringLiteral(
    "確認対象にしたキーワード・法令名に関連する情報だけが一覧に表示されます。"
    "チェックを外すと、その語に一致する情報は表示対象外になります。"
    "検索欄やカテゴリで絞り込みできます。");

namespace {

// Used for the header and as the fixed start of the window title that refresh_list rewrites.
constexpr const char* TITLE = "キーワード・確認対象 編集";

// A column's starting width and the smallest width the sectionResized handler allows it.
struct ColumnWidth {
  int width;
  int minimum;
};
// Entry c belongs to model column c.
constexpr std::array<ColumnWidth, KeywordListModel::COLUMN_COUNT> COLUMN_WIDTHS = {
    ColumnWidth{120, 110}, ColumnWidth{220, 140}, ColumnWidth{620, 300}};

// The width of `chars` digit zeros in the widget's font. At 8 px per '0', 26 characters gives 208
// px.
int char_width(const QWidget* widget, int chars) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

// The search query is trimmed and then folded with nfkc_lower. filtered_keywords applies the same
// folding to each keyword, so both sides compare in the same form.
std::string normalised(const std::string& text) {
  return text::nfkc_lower(text::trim(text));
}

}  // namespace

KeywordEditorDialog::KeywordEditorDialog(QWidget* parent, db::Store store, Prompts* prompts)
    : QDialog(parent), store_(std::move(store)), prompts_(prompts) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("KeywordEditorDialog"));
  setWindowTitle(QString::fromUtf8(TITLE));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  setFont(ui_font(10));
  setStyleSheet(QStringLiteral("QDialog#KeywordEditorDialog { background: %1; }").arg(color("bg")));
  // The size is set before center_on_parent, because the centring works from size().
  set_initial_size();
  setMinimumSize(MINIMUM_SIZE);
  setWindowModality(Qt::ApplicationModal);
  center_on_parent();

  // The lambda captures a copy of store_. The keywords are read only here, and toggles change only
  // this in-memory list.
  keywords_ = call_store(store_, [store = store_] { return db::fetch_keywords(store); });
  build_ui();
  // refresh_list needs the search box, category box, model and count label, so it runs after
  // build_ui creates them.
  refresh_list();
}

// A missing or non-positive screen size gives PREFERRED_SIZE. Otherwise each side is the preferred
// size capped to a share of the screen, but never below FLOOR_SIZE, so on a small screen the
// dialog can be larger than the cap. For example, a screen width of 1000 gives a width cap of 920
// (truncated).
QSize KeywordEditorDialog::initial_size_for(std::optional<QSize> screen) {
  if (!screen || screen->width() <= 0 || screen->height() <= 0) return PREFERRED_SIZE;
  const int width_cap = static_cast<int>(screen->width() * 0.92);
  const int height_cap = static_cast<int>(screen->height() * 0.9);
  return {std::max(FLOOR_SIZE.width(), std::min(PREFERRED_SIZE.width(), width_cap)),
          std::max(FLOOR_SIZE.height(), std::min(PREFERRED_SIZE.height(), height_cap))};
}

// The dialog is centred over the parent's rectangle, or over the screen when there is no parent.
// For example, a parent at x 100 and 800 wide with a 600-wide dialog gives x = 100 + 100 = 200.
QPoint KeywordEditorDialog::centred_position(QSize size, std::optional<QRect> parent,
                                             QRect screen) {
  int x = 0;
  int y = 0;
  if (parent) {
    x = parent->left() + floor_div(parent->width() - size.width(), 2);
    y = parent->top() + floor_div(parent->height() - size.height(), 2);
  } else {
    x = screen.left() + floor_div(screen.width() - size.width(), 2);
    y = screen.top() + floor_div(screen.height() - size.height(), 2);
  }
  // Kept on the screen; a dialog larger than the screen goes to its top-left corner.
  x = std::max(screen.left(), std::min(x, screen.left() + screen.width() - size.width()));
  // min runs before max, so when the dialog is larger than the screen the max wins and the top or
  // left edge is used. For a 1280-wide screen at 0 and a 1400-wide dialog, min gives -120 and max
  // gives 0.
  y = std::max(screen.top(), std::min(y, screen.top() + screen.height() - size.height()));
  return {x, y};
}

void KeywordEditorDialog::set_initial_size() {
  const QWidget* anchor = parentWidget();
  // The parent's screen is used, or the primary screen without a parent. With no screen,
  // screen_size stays empty and initial_size_for returns PREFERRED_SIZE.
  QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  std::optional<QSize> screen_size;
  if (screen != nullptr) screen_size = screen->geometry().size();
  resize(initial_size_for(screen_size));
}

void KeywordEditorDialog::center_on_parent() {
  const QWidget* anchor = parentWidget();
  QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;  // the window manager's placement stays
  std::optional<QRect> parent_rect;
  if (anchor != nullptr) {
    // The parent's rectangle is taken in global coordinates, the coordinates that move() uses for
    // this top-level dialog.
    parent_rect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  }
  move(centred_position(size(), parent_rect, screen->geometry()));
}

void KeywordEditorDialog::build_ui() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  root->addWidget(make_dialog_header(this, {QString::fromUtf8(TITLE), 52, 14, 18}));

  auto* explanation = make_dialog_label(EXPLANATION, this, color("text"), 10);
  explanation->setWordWrap(true);
  // The extra 28 equals the 14-pixel margins on both sides.
  explanation->setMaximumWidth(1140 + 28);
  explanation->setContentsMargins(14, 8, 14, 8);
  explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  root->addWidget(explanation);

  // The build calls add their rows to root in this order, top to bottom. Only build_list adds its
  // part with stretch, so the list takes the spare height.
  build_filter_bar(root);
  build_add_delete_section(root);
  build_list(root);
  build_presets(root);
  build_bottom_buttons(root);
}

void KeywordEditorDialog::build_filter_bar(QVBoxLayout* root) {
  const QString text_color = color("text");
  auto* filter_bar = new QHBoxLayout();
  filter_bar->setContentsMargins(14, 0, 14, 4);
  filter_bar->setSpacing(0);
  filter_bar->addWidget(make_dialog_label(QStringLiteral("検索:"), this, text_color, 10));
  filter_bar->addSpacing(4);
  search_box_ = new QLineEdit(this);
  search_box_->setObjectName(QStringLiteral("search"));
  search_box_->setFont(ui_font(10));
  // A fixed width of 26 digit-widths, so typing never resizes the bar.
  search_box_->setFixedWidth(char_width(search_box_, 26));
  filter_bar->addWidget(search_box_);
  filter_bar->addSpacing(6);
  auto* clear = make_dialog_button(QStringLiteral("クリア"), this);
  filter_bar->addWidget(clear);
  filter_bar->addSpacing(16);
  filter_bar->addWidget(make_dialog_label(QStringLiteral("カテゴリ:"), this, text_color, 10));
  filter_bar->addSpacing(4);
  category_filter_box_ = new QComboBox(this);
  category_filter_box_->setObjectName(QStringLiteral("categoryFilter"));
  category_filter_box_->setFont(ui_font(10));
  category_filter_box_->addItems(FILTER_CATEGORY_OPTIONS);
  category_filter_box_->setMinimumContentsLength(22);
  category_filter_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  filter_bar->addWidget(category_filter_box_);
  filter_bar->addStretch(1);
  count_label_ = make_dialog_label(QString(), this, color("muted"), 10);
  count_label_->setObjectName(QStringLiteral("countText"));
  filter_bar->addWidget(count_label_);
  root->addLayout(filter_bar);

  // Any edit to the search text, or any change of category, rebuilds the list at once.
  connect(search_box_, &QLineEdit::textChanged, this, [this] { refresh_list(); });
  connect(category_filter_box_, &QComboBox::currentIndexChanged, this, [this] { refresh_list(); });
  connect(clear, &QPushButton::clicked, this, &KeywordEditorDialog::clear_filters);
}

// The toggle and the add/delete row it shows, hidden until asked for.
void KeywordEditorDialog::build_add_delete_section(QVBoxLayout* root) {
  const QString text_color = color("text");
  auto* toggle_bar = new QHBoxLayout();
  toggle_bar->setContentsMargins(14, 0, 14, 4);
  auto* toggle = make_dialog_button(QStringLiteral("＋ キーワード追加 / 削除"), this);
  toggle_bar->addWidget(toggle);
  toggle_bar->addStretch(1);
  root->addLayout(toggle_bar);

  detail_frame_ = new QWidget(this);
  detail_frame_->setObjectName(QStringLiteral("addDeleteSection"));
  auto* detail = new QHBoxLayout(detail_frame_);
  detail->setContentsMargins(14, 0, 14, 4);
  detail->setSpacing(0);
  detail->addWidget(make_dialog_label(QStringLiteral("カテゴリ:"), detail_frame_, text_color, 10));
  detail->addSpacing(4);
  category_box_ = new QComboBox(detail_frame_);
  category_box_->setObjectName(QStringLiteral("addCategory"));
  for (const char* c : CATEGORIES) category_box_->addItem(QString::fromUtf8(c));
  // This box has no FILTER_ALL entry, so a new keyword is always given a real category from
  // CATEGORIES.
  category_box_->setCurrentIndex(0);
  category_box_->setMinimumContentsLength(18);
  category_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  detail->addWidget(category_box_);
  detail->addSpacing(10);
  detail->addWidget(make_dialog_label(QStringLiteral("テキスト:"), detail_frame_, text_color, 10));
  detail->addSpacing(4);
  new_text_box_ = new QLineEdit(detail_frame_);
  new_text_box_->setObjectName(QStringLiteral("addText"));
  new_text_box_->setFont(ui_font(10));
  new_text_box_->setFixedWidth(char_width(new_text_box_, 24));
  detail->addWidget(new_text_box_);
  detail->addSpacing(6);
  auto* add = make_dialog_button(QStringLiteral("追加"), detail_frame_);
  detail->addWidget(add);
  detail->addSpacing(6);
  auto* remove = make_dialog_button(QStringLiteral("選択削除"), detail_frame_);
  detail->addWidget(remove);
  detail->addSpacing(8);
  detail->addStretch(1);
  // The row starts hidden; toggle_detail flips detail_shown_ and shows or hides it to match.
  detail_frame_->setVisible(false);
  root->addWidget(detail_frame_);

  connect(toggle, &QPushButton::clicked, this, &KeywordEditorDialog::toggle_detail);
  connect(add, &QPushButton::clicked, this, &KeywordEditorDialog::add_keyword);
  // Pressing Enter in the text box adds the keyword, just like the add button.
  connect(new_text_box_, &QLineEdit::returnPressed, this, &KeywordEditorDialog::add_keyword);
  connect(remove, &QPushButton::clicked, this, &KeywordEditorDialog::delete_selected);
}

void KeywordEditorDialog::build_list(QVBoxLayout* root) {
  // The model gets the text, muted and alternate-row colours, in that order.
  model_ = new KeywordListModel(
      {QColor(color("text")), QColor(color("muted")), QColor(color("row_alt"))}, this);
  tree_view_ = new QTreeView(this);
  tree_view_->setObjectName(QStringLiteral("keywordList"));
  tree_view_->setModel(model_);
  tree_view_->setRootIsDecorated(false);
  tree_view_->setItemsExpandable(false);
  tree_view_->setUniformRowHeights(true);
  tree_view_->setAllColumnsShowFocus(true);
  // Several rows can be selected at once for delete_selected.
  tree_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // No in-place editing; the enabled state changes only through the viewport event filter.
  tree_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree_view_->setFont(ui_font(10));
  QHeaderView* header = tree_view_->header();
  header->setFont(ui_font(10, true));
  header->setSectionsMovable(false);
  header->setStretchLastSection(true);
  header->setDefaultAlignment(Qt::AlignCenter);
  for (int c = 0; c < KeywordListModel::COLUMN_COUNT; ++c) {
    header->resizeSection(c, COLUMN_WIDTHS[static_cast<std::size_t>(c)].width);
  }
  // A column dragged below its minimum is set back to that minimum. The resize this triggers
  // arrives at exactly the minimum, so it does not repeat.
  connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
    if (section < 0 || section >= KeywordListModel::COLUMN_COUNT) return;
    const int minimum = COLUMN_WIDTHS[static_cast<std::size_t>(section)].minimum;
    if (size < minimum) header->resizeSection(section, minimum);
  });
  // Mouse clicks reach the viewport, not the view itself, so the filter is installed there.
  tree_view_->viewport()->installEventFilter(this);
  auto* list_box = new QVBoxLayout();
  list_box->setContentsMargins(14, 2, 14, 6);
  list_box->addWidget(tree_view_);
  root->addLayout(list_box, 1);

  auto* note = make_dialog_label(
      QStringLiteral("※「確認対象」列をクリックすると、確認対象 / 対象外を切り替えられます。"),
      this, color("muted"), 9);
  note->setContentsMargins(14, 0, 0, 4);
  root->addWidget(note);
}

// The whole-list group, a wider gap, the visible-rows group.
void KeywordEditorDialog::build_presets(QVBoxLayout* root) {
  auto* presets = new QHBoxLayout();
  presets->setContentsMargins(14, 4, 14, 2);
  presets->setSpacing(0);
  // Each button calls a member function through a pointer. Index 3 starts the visible-rows group,
  // which is why the gap before it is 22 instead of 12.
  const std::array<std::pair<const char*, void (KeywordEditorDialog::*)()>, 5> preset_buttons = {{
      {"主要法令のみ対象に戻す", &KeywordEditorDialog::preset_primary},
      {"全件を対象にする", &KeywordEditorDialog::preset_all_on},
      {"全件を対象外にする", &KeywordEditorDialog::preset_all_off},
      {"表示中を対象にする", &KeywordEditorDialog::preset_visible_on},
      {"表示中を対象外にする", &KeywordEditorDialog::preset_visible_off},
  }};
  for (std::size_t i = 0; i < preset_buttons.size(); ++i) {
    if (i > 0) presets->addSpacing(i == 3 ? 22 : 12);
    auto* button = make_dialog_button(QString::fromUtf8(preset_buttons[i].first), this);
    connect(button, &QPushButton::clicked, this, preset_buttons[i].second);
    presets->addWidget(button);
  }
  presets->addStretch(1);
  root->addLayout(presets);
}

void KeywordEditorDialog::build_bottom_buttons(QVBoxLayout* root) {
  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(14, 2, 14, 10);
  bottom->setSpacing(0);
  bottom->addStretch(1);
  auto* cancel = make_dialog_button(QStringLiteral("キャンセル"), this);
  bottom->addWidget(cancel);
  bottom->addSpacing(12);
  auto* save = make_dialog_button(QStringLiteral("保存して閉じる"), this);
  bottom->addWidget(save);
  root->addLayout(bottom);

  connect(save, &QPushButton::clicked, this, &KeywordEditorDialog::save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

// Returns indexes into keywords_, in keywords_ order. The category must match exactly unless it is
// FILTER_ALL. The folded query must appear in the folded "text category" string, so typing a
// category's name also shows all the keywords in that category.
std::vector<std::size_t> KeywordEditorDialog::filtered_keywords() const {
  const std::string query = normalised(search_box_->text().toStdString());
  const std::string category = category_filter_box_->currentText().toStdString();
  const bool any_category = category == db::FILTER_ALL;
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < keywords_.size(); ++i) {
    const db::Keyword& k = keywords_[i];
    if (!any_category && k.category != category) continue;
    if (!query.empty() &&
        text::nfkc_lower(k.text + " " + k.category).find(query) == std::string::npos) {
      continue;
    }
    visible.push_back(i);
  }
  return visible;
}

void KeywordEditorDialog::refresh_list() {
  std::vector<const db::Keyword*> visible;
  // The pointers are used right away, before keywords_ can change.
  for (std::size_t i : filtered_keywords()) visible.push_back(&keywords_[i]);
  // UTF-8 compares byte by byte in code point order, which is the order wanted here.
  std::stable_sort(visible.begin(), visible.end(), [](const db::Keyword* a, const db::Keyword* b) {
    if (a->category != b->category) return a->category < b->category;
    return a->text < b->text;
  });
  std::vector<KeywordListModel::Row> rows;
  rows.reserve(visible.size());
  for (const db::Keyword* k : visible) {
    // enabled is an integer; any non-zero value shows as on.
    rows.push_back({k->id, k->enabled != 0, QString::fromStdString(k->category),
                    QString::fromStdString(k->text)});
  }
  model_->set_rows(std::move(rows));

  // The totals count all keywords, not just the visible ones. For example, 3 shown of 10 with 7 on
  // gives "表示 3件 / 全10件（確認対象 7件）" and a title ending "対象 7 / 対象外 3 / 合計 10".
  const auto total = static_cast<qsizetype>(keywords_.size());
  const auto on = static_cast<qsizetype>(std::count_if(
      keywords_.begin(), keywords_.end(), [](const db::Keyword& k) { return k.enabled != 0; }));
  count_label_->setText(QStringLiteral("表示 %1件 / 全%2件（確認対象 %3件）")
                            .arg(static_cast<qsizetype>(visible.size()))
                            .arg(total)
                            .arg(on));
  setWindowTitle(QStringLiteral("%1 — 対象 %2 / 対象外 %3 / 合計 %4")
                     .arg(QString::fromUtf8(TITLE))
                     .arg(on)
                     .arg(total - on)
                     .arg(total));
}

void KeywordEditorDialog::clear_filters() {
  // The blockers stop each reset from triggering its own refresh, so the list is rebuilt once
  // below. The signals are unblocked when the blockers go out of scope.
  const QSignalBlocker block_search(search_box_);
  const QSignalBlocker block_category(category_filter_box_);
  search_box_->clear();
  category_filter_box_->setCurrentIndex(0);
  refresh_list();
}

void KeywordEditorDialog::toggle_detail() {
  detail_shown_ = !detail_shown_;
  detail_frame_->setVisible(detail_shown_);
}

// Double-click events are caught too, so the second click of a quick pair still reaches
// on_tree_click and not the view.
bool KeywordEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (tree_view_ != nullptr && watched == tree_view_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Returning true stops the view from handling the click, so the row selection stays as it was.
    if (mouse->button() == Qt::LeftButton && on_tree_click(mouse->position().toPoint())) {
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool KeywordEditorDialog::on_tree_click(const QPoint& viewport_pos) {
  const QModelIndex index = tree_view_->indexAt(viewport_pos);
  // Clicks outside the check column return false and reach the view as usual.
  if (!index.isValid() || index.column() != KeywordListModel::CHECK) return false;
  // The id is matched against keywords_, because model rows are a sorted, filtered subset and
  // their row numbers do not match keywords_ indexes.
  const auto id = index.data(KeywordListModel::ID_ROLE).toLongLong();
  for (db::Keyword& k : keywords_) {
    if (k.id == id) {
      // Any non-zero value becomes 0, and 0 becomes 1.
      k.enabled = k.enabled != 0 ? 0 : 1;
      break;
    }
  }
  // A full rebuild, so the check mark, the counts and the title all show the new state.
  refresh_list();
  return true;  // consumed: a switch does not select the row
}

}  // namespace norta::gui
