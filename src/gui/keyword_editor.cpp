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
  QStringList options{QString::fromUtf8(db::FILTER_ALL)};
  for (const char* c : CATEGORIES) options << QString::fromUtf8(c);
  return options;
}();

const QString KeywordEditorDialog::EXPLANATION = QStringLiteral(
    "確認対象にしたキーワード・法令名に関連する情報だけが一覧に表示されます。"
    "チェックを外すと、その語に一致する情報は表示対象外になります。"
    "検索欄やカテゴリで絞り込みできます。");

const QHash<QString, QString> KeywordEditorDialog::COLORS = {
    {QStringLiteral("bg"), QStringLiteral("#F4F6FA")},
    {QStringLiteral("header"), QStringLiteral("#1E2D4A")},
    {QStringLiteral("header_fg"), QStringLiteral("#FFFFFF")},
    {QStringLiteral("text"), QStringLiteral("#1E293B")},
    {QStringLiteral("muted"), QStringLiteral("#64748B")},
    {QStringLiteral("row_alt"), QStringLiteral("#F0F4FF")},
};

namespace {

constexpr const char* TITLE = "キーワード・確認対象 編集";

struct ColumnWidth {
  int width;
  int minimum;
};
constexpr std::array<ColumnWidth, KeywordListModel::COLUMN_COUNT> COLUMN_WIDTHS = {
    ColumnWidth{120, 110}, ColumnWidth{220, 140}, ColumnWidth{620, 300}};

QPushButton* make_button(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // Enter in the add field means "追加"; no button may take it as the dialog's default.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLabel* make_caption(const QString& text, QWidget* parent, const QString& color, int points) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  style_label(label, color, points);
  return label;
}

int char_width(const QWidget* widget, int chars) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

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
  setFont(dialog_font(10));
  setStyleSheet(QStringLiteral("QDialog#KeywordEditorDialog { background: %1; }")
                    .arg(COLORS.value(QStringLiteral("bg"))));
  _set_initial_size();
  setMinimumSize(MINIMUM_SIZE);
  setWindowModality(Qt::ApplicationModal);
  _center_on_parent();

  _keywords = db::fetch_keywords(store_);
  _build_ui();
  _refresh_list();
}

QSize KeywordEditorDialog::initial_size_for(std::optional<QSize> screen) {
  if (!screen || screen->width() <= 0 || screen->height() <= 0) return PREFERRED_SIZE;
  const int width_cap = static_cast<int>(screen->width() * 0.92);
  const int height_cap = static_cast<int>(screen->height() * 0.9);
  return {std::max(FLOOR_SIZE.width(), std::min(PREFERRED_SIZE.width(), width_cap)),
          std::max(FLOOR_SIZE.height(), std::min(PREFERRED_SIZE.height(), height_cap))};
}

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
  y = std::max(screen.top(), std::min(y, screen.top() + screen.height() - size.height()));
  return {x, y};
}

void KeywordEditorDialog::_set_initial_size() {
  const QWidget* anchor = parentWidget();
  QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  std::optional<QSize> screen_size;
  if (screen != nullptr) screen_size = screen->geometry().size();
  resize(initial_size_for(screen_size));
}

void KeywordEditorDialog::_center_on_parent() {
  const QWidget* anchor = parentWidget();
  QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;  // the window manager's placement stays
  std::optional<QRect> parent_rect;
  if (anchor != nullptr) {
    parent_rect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  }
  move(centred_position(size(), parent_rect, screen->geometry()));
}

void KeywordEditorDialog::_build_ui() {
  const QString text_color = COLORS.value(QStringLiteral("text"));
  const QString muted = COLORS.value(QStringLiteral("muted"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  root->addWidget(make_dialog_header(this, {QString::fromUtf8(TITLE), 52, 14, 18}));

  auto* explanation = make_caption(EXPLANATION, this, text_color, 10);
  explanation->setWordWrap(true);
  explanation->setMaximumWidth(1140 + 28);
  explanation->setContentsMargins(14, 8, 14, 8);
  explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  root->addWidget(explanation);

  // Filter bar.
  auto* filter_bar = new QHBoxLayout();
  filter_bar->setContentsMargins(14, 0, 14, 4);
  filter_bar->setSpacing(0);
  filter_bar->addWidget(make_caption(QStringLiteral("検索:"), this, text_color, 10));
  filter_bar->addSpacing(4);
  _search_var = new QLineEdit(this);
  _search_var->setObjectName(QStringLiteral("search"));
  _search_var->setFont(dialog_font(10));
  _search_var->setFixedWidth(char_width(_search_var, 26));
  filter_bar->addWidget(_search_var);
  filter_bar->addSpacing(6);
  auto* clear = make_button(QStringLiteral("クリア"), this);
  filter_bar->addWidget(clear);
  filter_bar->addSpacing(16);
  filter_bar->addWidget(make_caption(QStringLiteral("カテゴリ:"), this, text_color, 10));
  filter_bar->addSpacing(4);
  _cat_filter_var = new QComboBox(this);
  _cat_filter_var->setObjectName(QStringLiteral("categoryFilter"));
  _cat_filter_var->setFont(dialog_font(10));
  _cat_filter_var->addItems(FILTER_CATEGORY_OPTIONS);
  _cat_filter_var->setMinimumContentsLength(22);
  _cat_filter_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  filter_bar->addWidget(_cat_filter_var);
  filter_bar->addStretch(1);
  _count_label = make_caption(QString(), this, muted, 10);
  _count_label->setObjectName(QStringLiteral("countText"));
  filter_bar->addWidget(_count_label);
  root->addLayout(filter_bar);

  // Toggle bar.
  auto* toggle_bar = new QHBoxLayout();
  toggle_bar->setContentsMargins(14, 0, 14, 4);
  auto* toggle = make_button(QStringLiteral("＋ キーワード追加 / 削除"), this);
  toggle_bar->addWidget(toggle);
  toggle_bar->addStretch(1);
  root->addLayout(toggle_bar);

  // Add/delete section, hidden until the toggle asks for it.
  _detail_frame = new QWidget(this);
  _detail_frame->setObjectName(QStringLiteral("addDeleteSection"));
  auto* detail = new QHBoxLayout(_detail_frame);
  detail->setContentsMargins(14, 0, 14, 4);
  detail->setSpacing(0);
  detail->addWidget(make_caption(QStringLiteral("カテゴリ:"), _detail_frame, text_color, 10));
  detail->addSpacing(4);
  _cat_var = new QComboBox(_detail_frame);
  _cat_var->setObjectName(QStringLiteral("addCategory"));
  for (const char* c : CATEGORIES) _cat_var->addItem(QString::fromUtf8(c));
  _cat_var->setCurrentIndex(0);
  _cat_var->setMinimumContentsLength(18);
  _cat_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  detail->addWidget(_cat_var);
  detail->addSpacing(10);
  detail->addWidget(make_caption(QStringLiteral("テキスト:"), _detail_frame, text_color, 10));
  detail->addSpacing(4);
  _new_text = new QLineEdit(_detail_frame);
  _new_text->setObjectName(QStringLiteral("addText"));
  _new_text->setFont(dialog_font(10));
  _new_text->setFixedWidth(char_width(_new_text, 24));
  detail->addWidget(_new_text);
  detail->addSpacing(6);
  auto* add = make_button(QStringLiteral("追加"), _detail_frame);
  detail->addWidget(add);
  detail->addSpacing(6);
  auto* remove = make_button(QStringLiteral("選択削除"), _detail_frame);
  detail->addWidget(remove);
  detail->addSpacing(8);
  detail->addStretch(1);
  _detail_frame->setVisible(false);
  root->addWidget(_detail_frame);

  // The list.
  _model = new KeywordListModel(this);
  _tree = new QTreeView(this);
  _tree->setObjectName(QStringLiteral("keywordList"));
  _tree->setModel(_model);
  _tree->setRootIsDecorated(false);
  _tree->setItemsExpandable(false);
  _tree->setUniformRowHeights(true);
  _tree->setAllColumnsShowFocus(true);
  _tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  _tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _tree->setFont(dialog_font(10));
  QHeaderView* header = _tree->header();
  header->setFont(dialog_font(10, true));
  header->setSectionsMovable(false);
  header->setStretchLastSection(true);
  header->setDefaultAlignment(Qt::AlignCenter);
  for (int c = 0; c < KeywordListModel::COLUMN_COUNT; ++c) {
    header->resizeSection(c, COLUMN_WIDTHS[static_cast<std::size_t>(c)].width);
  }
  connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
    if (section < 0 || section >= KeywordListModel::COLUMN_COUNT) return;
    const int minimum = COLUMN_WIDTHS[static_cast<std::size_t>(section)].minimum;
    if (size < minimum) header->resizeSection(section, minimum);
  });
  _tree->viewport()->installEventFilter(this);
  auto* list_box = new QVBoxLayout();
  list_box->setContentsMargins(14, 2, 14, 6);
  list_box->addWidget(_tree);
  root->addLayout(list_box, 1);

  auto* note = make_caption(
      QStringLiteral("※「確認対象」列をクリックすると、確認対象 / 対象外を切り替えられます。"),
      this, muted, 9);
  note->setContentsMargins(14, 0, 0, 4);
  root->addWidget(note);

  // Presets: the whole-list group, a wider gap, the visible-rows group.
  auto* presets = new QHBoxLayout();
  presets->setContentsMargins(14, 4, 14, 2);
  presets->setSpacing(0);
  const std::array<std::pair<const char*, void (KeywordEditorDialog::*)()>, 5> preset_buttons = {{
      {"主要法令のみ対象に戻す", &KeywordEditorDialog::_preset_primary},
      {"全件を対象にする", &KeywordEditorDialog::_preset_all_on},
      {"全件を対象外にする", &KeywordEditorDialog::_preset_all_off},
      {"表示中を対象にする", &KeywordEditorDialog::_preset_visible_on},
      {"表示中を対象外にする", &KeywordEditorDialog::_preset_visible_off},
  }};
  for (std::size_t i = 0; i < preset_buttons.size(); ++i) {
    if (i > 0) presets->addSpacing(i == 3 ? 22 : 12);
    auto* button = make_button(QString::fromUtf8(preset_buttons[i].first), this);
    connect(button, &QPushButton::clicked, this, preset_buttons[i].second);
    presets->addWidget(button);
  }
  presets->addStretch(1);
  root->addLayout(presets);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(14, 2, 14, 10);
  bottom->setSpacing(0);
  bottom->addStretch(1);
  auto* cancel = make_button(QStringLiteral("キャンセル"), this);
  bottom->addWidget(cancel);
  bottom->addSpacing(12);
  auto* save = make_button(QStringLiteral("保存して閉じる"), this);
  bottom->addWidget(save);
  root->addLayout(bottom);

  connect(_search_var, &QLineEdit::textChanged, this, [this] { _refresh_list(); });
  connect(_cat_filter_var, &QComboBox::currentIndexChanged, this, [this] { _refresh_list(); });
  connect(clear, &QPushButton::clicked, this, &KeywordEditorDialog::_clear_filters);
  connect(toggle, &QPushButton::clicked, this, &KeywordEditorDialog::_toggle_detail);
  connect(add, &QPushButton::clicked, this, &KeywordEditorDialog::_add_keyword);
  connect(_new_text, &QLineEdit::returnPressed, this, &KeywordEditorDialog::_add_keyword);
  connect(remove, &QPushButton::clicked, this, &KeywordEditorDialog::_delete_selected);
  connect(save, &QPushButton::clicked, this, &KeywordEditorDialog::_save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

std::vector<std::size_t> KeywordEditorDialog::_filtered_keywords() const {
  const std::string query = normalised(_search_var->text().toStdString());
  const std::string category = _cat_filter_var->currentText().toStdString();
  const bool any_category = category == db::FILTER_ALL;
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < _keywords.size(); ++i) {
    const db::Keyword& k = _keywords[i];
    if (!any_category && k.category != category) continue;
    if (!query.empty() &&
        text::nfkc_lower(k.text + " " + k.category).find(query) == std::string::npos) {
      continue;
    }
    visible.push_back(i);
  }
  return visible;
}

void KeywordEditorDialog::_refresh_list() {
  std::vector<const db::Keyword*> visible;
  for (std::size_t i : _filtered_keywords()) visible.push_back(&_keywords[i]);
  // UTF-8 compares byte by byte in code point order, which is the order wanted here.
  std::stable_sort(visible.begin(), visible.end(), [](const db::Keyword* a, const db::Keyword* b) {
    if (a->category != b->category) return a->category < b->category;
    return a->text < b->text;
  });
  std::vector<KeywordListModel::Row> rows;
  rows.reserve(visible.size());
  for (const db::Keyword* k : visible) {
    rows.push_back({k->id, k->enabled != 0, QString::fromStdString(k->category),
                    QString::fromStdString(k->text)});
  }
  _model->set_rows(std::move(rows));

  const auto total = static_cast<qsizetype>(_keywords.size());
  const auto on = static_cast<qsizetype>(std::count_if(
      _keywords.begin(), _keywords.end(), [](const db::Keyword& k) { return k.enabled != 0; }));
  _count_label->setText(QStringLiteral("表示 %1件 / 全%2件（確認対象 %3件）")
                            .arg(static_cast<qsizetype>(visible.size()))
                            .arg(total)
                            .arg(on));
  setWindowTitle(QStringLiteral("%1 — 対象 %2 / 対象外 %3 / 合計 %4")
                     .arg(QString::fromUtf8(TITLE))
                     .arg(on)
                     .arg(total - on)
                     .arg(total));
}

void KeywordEditorDialog::_clear_filters() {
  const QSignalBlocker block_search(_search_var);
  const QSignalBlocker block_category(_cat_filter_var);
  _search_var->clear();
  _cat_filter_var->setCurrentIndex(0);
  _refresh_list();
}

void KeywordEditorDialog::_toggle_detail() {
  _show_detail = !_show_detail;
  _detail_frame->setVisible(_show_detail);
}

bool KeywordEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (_tree != nullptr && watched == _tree->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && _on_tree_click(mouse->position().toPoint())) {
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool KeywordEditorDialog::_on_tree_click(const QPoint& viewport_pos) {
  const QModelIndex index = _tree->indexAt(viewport_pos);
  if (!index.isValid() || index.column() != KeywordListModel::CHECK) return false;
  const auto id = index.data(KeywordListModel::ID_ROLE).toLongLong();
  for (db::Keyword& k : _keywords) {
    if (k.id == id) {
      k.enabled = k.enabled != 0 ? 0 : 1;
      break;
    }
  }
  _refresh_list();
  return true;  // consumed: a switch does not select the row
}

std::int64_t KeywordEditorDialog::_next_id() const {
  std::int64_t top = 0;
  for (const db::Keyword& k : _keywords) top = std::max(top, k.id);
  return top + 1;
}

void KeywordEditorDialog::_add_keyword() {
  const std::string text = text::trim(_new_text->text().toStdString());
  if (text.empty()) return;
  const bool taken = std::any_of(_keywords.begin(), _keywords.end(),
                                 [&text](const db::Keyword& k) { return k.text == text; });
  if (taken) {
    prompts_->warning(
        this, QStringLiteral("重複"),
        QStringLiteral("「%1」はすでに登録されています。").arg(QString::fromStdString(text)));
    return;
  }
  _keywords.push_back(db::Keyword{_next_id(), text, _cat_var->currentText().toStdString(), 1});
  _new_text->clear();
  _refresh_list();
}

void KeywordEditorDialog::_delete_selected() {
  const QModelIndexList selected = _tree->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  std::set<std::int64_t> ids;
  for (const QModelIndex& index : selected) {
    ids.insert(index.data(KeywordListModel::ID_ROLE).toLongLong());
  }
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("削除確認"),
          QStringLiteral("選択した %1 件のキーワードを削除します。よろしいですか？")
              .arg(selected.size()))) {
    return;
  }
  std::erase_if(_keywords, [&ids](const db::Keyword& k) { return ids.count(k.id) > 0; });
  _refresh_list();
}

void KeywordEditorDialog::_preset_primary() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral(
              "主要な法令・実務上の重要語のみを「確認対象」にし、それ以外を「対象外」に"
              "切り替えます。\n\n個別のチェック状態が上書きされます。よろしいですか？"))) {
    return;
  }
  for (db::Keyword& k : _keywords) k.enabled = db::is_primary_keyword(k.text) ? 1 : 0;
  _refresh_list();
}

void KeywordEditorDialog::_preset_all_on() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral("すべてのキーワードを「確認対象」に切り替えます。\n\n"
                         "情報量が大幅に増える可能性があります。よろしいですか？"))) {
    return;
  }
  for (db::Keyword& k : _keywords) k.enabled = 1;
  _refresh_list();
}

void KeywordEditorDialog::_preset_all_off() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral("すべてのキーワードを「対象外」に切り替えます。\n\n"
                         "この状態では、更新確認しても一覧には何も追加されなくなります。"
                         "よろしいですか？"))) {
    return;
  }
  for (db::Keyword& k : _keywords) k.enabled = 0;
  _refresh_list();
}

void KeywordEditorDialog::_preset_visible_on() {
  _set_visible_enabled(true);
}

void KeywordEditorDialog::_preset_visible_off() {
  _set_visible_enabled(false);
}

void KeywordEditorDialog::_set_visible_enabled(bool on) {
  const std::vector<std::size_t> visible = _filtered_keywords();
  if (visible.empty()) {
    prompts_->info(this, QStringLiteral("表示中の項目なし"),
                   QStringLiteral("現在の絞り込み条件では、対象となる行がありません。"));
    return;
  }
  const QString question = QStringLiteral(
                               "現在表示中の %1 件を「%2」に切り替えます。\n\n"
                               "（表示されていない項目は変更されません）\nよろしいですか？")
                               .arg(static_cast<qsizetype>(visible.size()))
                               .arg(on ? QStringLiteral("確認対象") : QStringLiteral("対象外"));
  if (!prompts_->ask_yes_no(this, QStringLiteral("確認"), question)) return;
  for (std::size_t i : visible) _keywords[i].enabled = on ? 1 : 0;
  _refresh_list();
}

void KeywordEditorDialog::_save() {
  try {
    db::save_keywords(store_, _keywords);
  } catch (const std::exception&) {
    // The replacement is one transaction: the store keeps its old list, and the dialog stays
    // open with every edit so nothing typed is lost.
    return;
  }
  close();
}

}  // namespace norta::gui
