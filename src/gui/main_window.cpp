#include "main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "article_list_model.h"
#include "detail_pane.h"
#include "link_label.h"
#include "prompts.h"
#include "resources.h"
#include "services/settings.h"
#include "style.h"
#include "text/utf8.h"
#include "url_opener.h"

namespace norta::gui {

const char* const MainWindow::QUORVIX_SERIES_URL = NORTA_SERIES_URL;
const char* const MainWindow::BRAND_NAME = NORTA_BRAND_NAME;

namespace {

constexpr const char* FILTER_BAR_COLOR = "#3B4E73";
constexpr const char* LIGHT_BLUE = "#93C5FD";  // version, last check, progress and count texts
constexpr const char* AMBER = "#FCD34D";       // edition and run status texts
constexpr const char* SCOPE_NOTE_COLOR = "#64748B";
constexpr const char* ICON_RESOURCE = ":/assets/Quorvix_Norta.ico";

struct Product {
  const char* name;
  const char* description;
};
// The maker's series, in its fixed order; this program comes last.
constexpr std::array<Product, 3> SERIES_PRODUCTS = {{
    {"Quorvix シルベ", "契約書の期限・更新の管理補助"},
    {"Quorvix トモリ", "社内法務相談の受付・記録補助"},
    {"Quorvix ノルタ", "法令改正・省庁情報の確認補助 ← 本ソフト"},
}};

QString u8(const char* text) {
  return QString::fromUtf8(text);
}

QPushButton* make_button(const char* text, bool accent = false) {
  auto* button = new QPushButton(u8(text));
  if (accent) button->setProperty("accent", true);
  button->setCursor(Qt::ArrowCursor);
  return button;
}

QComboBox* make_choice(const auto& options, int width_chars) {
  auto* combo = new QComboBox;
  combo->setEditable(false);
  for (const char* option : options) combo->addItem(u8(option));
  combo->setMinimumContentsLength(width_chars);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

}  // namespace

MainWindow::MainWindow(MainWindowDeps deps, QWidget* parent)
    : QMainWindow(parent),
      _articles(std::make_shared<std::vector<db::Article>>()),
      _store(std::move(deps.store)),
      _program_dir(std::move(deps.program_dir)),
      _prompts(deps.prompts),
      _sites(std::move(deps.sites)),
      _adapters(std::move(deps.adapters)),
      _http_client_factory(std::move(deps.http_client_factory)) {
  setWindowTitle(u8(WINDOW_TITLE));
  resize(1280, 780);
  setMinimumSize(900, 600);
  _apply_window_icon();
  _apply_style();
  db::initialize_db(_store);
  _build_ui();
  _build_update_timers();
  _load_articles();
  QTimer::singleShot(80, this, &MainWindow::_set_initial_sash);
  // The idle timer, so a run started within the first 100 ms is not overwritten by it.
  _restore_idle_timer->start(100);
}

MainWindow::~MainWindow() {
  _stop_worker();
}

void MainWindow::_apply_window_icon() {
  ensure_resources();  // the embedded copy lives in the resources of the GUI library
  const QString beside =
      QString::fromStdString(text::path_to_utf8(_program_dir / "assets" / "Quorvix_Norta.ico"));
  for (const QString& candidate : {QString::fromLatin1(ICON_RESOURCE), beside}) {
    if (!QFile::exists(candidate)) continue;
    const QIcon icon(candidate);
    if (icon.isNull() || icon.pixmap(QSize(32, 32)).isNull()) continue;
    setWindowIcon(icon);
    return;
  }
}

void MainWindow::_apply_style() {
  apply_application_style(COLORS);
  // The window's own bars, by object name; the application-wide sheet covers the rest.
  setStyleSheet(QStringLiteral("QMainWindow, QWidget#central { background-color: %1; }"
                               "QFrame#header { background-color: %2; }"
                               "QFrame#toolbar { background-color: %3; }"
                               "QFrame#filter_bar { background-color: %4; }"
                               "QFrame#left_pane { background-color: %5; }"
                               "QFrame#right_pane { background-color: %1; }"
                               "QFrame#promo { background-color: %6; border: 1px solid %6; }"
                               "QFrame#footer { background-color: %7; }"
                               "QCheckBox#hide_low { color: %8; background: transparent; "
                               "spacing: 6px; }"
                               "QCheckBox#hide_low:hover { color: %8; }")
                    .arg(color("bg"), color("header"), color("subheader"),
                         QLatin1String(FILTER_BAR_COLOR), color("panel"), color("promo"),
                         color("disclaimer"), color("header_fg")));
}

void MainWindow::_build_ui() {
  auto* central = new QWidget;
  central->setObjectName(QStringLiteral("central"));
  central->setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);

  _build_header();
  _build_toolbar();
  _build_main();
  _build_footer();
  column->addWidget(_header);
  column->addWidget(_toolbar);
  column->addWidget(_filter_bar);
  auto* split_box = new QWidget;
  auto* split_layout = new QVBoxLayout(split_box);
  split_layout->setContentsMargins(8, 6, 8, 6);
  split_layout->addWidget(_paned);
  column->addWidget(split_box, 1);
  column->addWidget(_footer);
}

void MainWindow::_build_header() {
  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("header"));
  header->setFixedHeight(56);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  row->addSpacing(20);
  row->addWidget(
      styled_label(QStringLiteral("⚖  Quorvix ノルタ"), ui_font(16, true), color("header_fg")));
  row->addSpacing(20);
  row->addWidget(styled_label(u8(VERSION), ui_font(9), QLatin1String(LIGHT_BLUE)));
  row->addSpacing(8);
  row->addWidget(styled_label(u8(EDITION), ui_font(9), QLatin1String(AMBER)));
  row->addStretch(1);

  const std::string last_checked = db::get_app_state(_store, services::LAST_CHECKED_KEY);
  _last_check_var =
      styled_label(QStringLiteral("最終確認：") + QString::fromStdString(last_checked), ui_font(9),
                   QLatin1String(LIGHT_BLUE));
  _last_check_var->setObjectName(QStringLiteral("last_check"));
  row->addWidget(_last_check_var);
  row->addSpacing(20);
  _header = header;
}

void MainWindow::_build_toolbar() {
  auto* toolbar = new QFrame;
  toolbar->setObjectName(QStringLiteral("toolbar"));
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);
  _toolbar_layout = row;

  _update_btn = make_button("  更新確認  ", true);
  _update_btn->setObjectName(QStringLiteral("update_button"));
  connect(_update_btn, &QPushButton::clicked, this, &MainWindow::_check_update);
  auto* keywords = make_button("キーワード編集");
  keywords->setObjectName(QStringLiteral("keyword_button"));
  connect(keywords, &QPushButton::clicked, this, &MainWindow::_open_keyword_editor);
  auto* sources = make_button("取得設定");
  sources->setObjectName(QStringLiteral("source_settings_button"));
  connect(sources, &QPushButton::clicked, this, &MainWindow::_open_source_settings);
  auto* csv = make_button("CSV出力");
  csv->setObjectName(QStringLiteral("csv_button"));
  connect(csv, &QPushButton::clicked, this, &MainWindow::_export_csv);

  _fetch_status_var =
      styled_label(QStringLiteral("待機中"), ui_font(10, true), QLatin1String(AMBER));
  _fetch_status_var->setObjectName(QStringLiteral("fetch_status"));
  // Status and count texts may be cut at the minimum width rather than widen the window.
  _fetch_status_var->setMinimumWidth(1);

  _progress_bar = new QProgressBar;
  _progress_bar->setRange(0, 100);
  _progress_bar->setValue(0);
  _progress_bar->setTextVisible(false);
  _progress_bar->setFixedWidth(180);
  _progress_lbl_widget = styled_label(QString(), ui_font(9), QLatin1String(LIGHT_BLUE));
  _progress_box = new QWidget;
  auto* progress_row = new QHBoxLayout(_progress_box);
  progress_row->setContentsMargins(8, 0, 0, 0);
  progress_row->setSpacing(8);
  progress_row->addWidget(_progress_bar);
  progress_row->addWidget(_progress_lbl_widget);
  _progress_box->hide();

  _count_var =
      styled_label(QStringLiteral("表示 0件 / 全0件"), ui_font(9), QLatin1String(LIGHT_BLUE));
  _count_var->setObjectName(QStringLiteral("count"));
  _count_var->setMinimumWidth(1);
  auto* data = make_button("データ管理");
  data->setObjectName(QStringLiteral("data_management_button"));
  connect(data, &QPushButton::clicked, this, &MainWindow::_open_data_management);
  auto* help = make_button("ヘルプ");
  help->setObjectName(QStringLiteral("help_button"));
  connect(help, &QPushButton::clicked, this, &MainWindow::_open_help);

  row->addSpacing(10);
  row->addWidget(_update_btn);
  row->addSpacing(10 + 4);
  row->addWidget(keywords);
  row->addSpacing(4 + 4);
  row->addWidget(sources);
  row->addSpacing(4 + 4);
  row->addWidget(csv);
  row->addSpacing(4 + 18);
  row->addWidget(_fetch_status_var, 1);
  row->addWidget(_progress_box);
  row->addSpacing(12);
  row->addWidget(_count_var);
  row->addSpacing(12 + 4);
  row->addWidget(data);
  row->addSpacing(4 + 4);
  row->addWidget(help);
  row->addSpacing(10);
  _toolbar = toolbar;

  _build_filter_bar();
}

void MainWindow::_build_filter_bar() {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("filter_bar"));
  bar->setFixedHeight(36);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(0);

  _filter_status = make_choice(STATUS_OPTIONS, 10);
  _filter_importance = make_choice(IMPORTANCE_OPTIONS, 6);
  _filter_source_type = make_choice(SOURCE_TYPE_OPTIONS, 10);
  _source_combo = make_choice(std::array<const char*, 1>{db::FILTER_ALL}, 20);
  _filter_status->setObjectName(QStringLiteral("filter_status"));
  _filter_importance->setObjectName(QStringLiteral("filter_importance"));
  _filter_source_type->setObjectName(QStringLiteral("filter_source_type"));
  _source_combo->setObjectName(QStringLiteral("filter_source"));

  const std::array<std::pair<const char*, QComboBox*>, 4> pairs = {{
      {"ステータス:", _filter_status},
      {"重要度:", _filter_importance},
      {"種別:", _filter_source_type},
      {"発信元:", _source_combo},
  }};
  for (const auto& [caption, combo] : pairs) {
    row->addSpacing(10);
    row->addWidget(styled_label(u8(caption), ui_font(9), color("header_fg")));
    row->addSpacing(3);
    row->addWidget(combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { _load_articles(); });
  }

  _hide_low = new QCheckBox(QStringLiteral("低重要度を隠す"));
  _hide_low->setObjectName(QStringLiteral("hide_low"));
  _hide_low->setFont(ui_font(9));
  _hide_low->setProperty(BAR_CHECK_PROPERTY, QLatin1String(FILTER_BAR_COLOR));
  connect(_hide_low, &QCheckBox::toggled, this, [this] { _load_articles(); });
  row->addSpacing(14);
  row->addWidget(_hide_low);
  row->addSpacing(8);
  row->addStretch(1);
  _filter_bar = bar;
}

void MainWindow::_build_main() {
  _paned = new QSplitter(Qt::Horizontal);
  _paned->setObjectName(QStringLiteral("paned"));
  _paned->setChildrenCollapsible(false);

  auto* left = new QFrame;
  left->setObjectName(QStringLiteral("left_pane"));
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  _model = new ArticleListModel(this);
  _tree = new QTreeView;
  _tree->setObjectName(QStringLiteral("article_list"));
  _tree->setModel(_model);
  _tree->setRootIsDecorated(false);
  _tree->setItemsExpandable(false);
  _tree->setUniformRowHeights(true);
  _tree->setSelectionMode(QAbstractItemView::SingleSelection);
  _tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  _tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _tree->setAllColumnsShowFocus(true);
  _tree->setSortingEnabled(false);
  _tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* heading = _tree->header();
  heading->setSectionsClickable(true);
  heading->setSortIndicatorShown(false);
  heading->setHighlightSections(false);
  heading->setMinimumSectionSize(40);
  heading->setDefaultAlignment(Qt::AlignCenter);
  heading->setStretchLastSection(true);
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    heading->resizeSection(c, ArticleListModel::COLUMNS[c].width);
  }
  left_layout->addWidget(_tree);

  auto* right = new QFrame;
  right->setObjectName(QStringLiteral("right_pane"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(0);
  _detail = new DetailPane(_store, _prompts, right);
  right_layout->addWidget(_detail, 1);
  right_layout->addSpacing(6);
  _build_promo(right);
  _build_context_menu();

  _paned->addWidget(left);
  _paned->addWidget(right);
  _paned->setStretchFactor(0, 68);
  _paned->setStretchFactor(1, 32);
  _paned->setSizes({760, 460});
}

void MainWindow::_build_promo(QWidget* right_pane) {
  auto* promo = new QFrame;
  promo->setObjectName(QStringLiteral("promo"));
  auto* lines = new QVBoxLayout(promo);
  lines->setContentsMargins(10, 6, 10, 6);
  lines->setSpacing(0);

  const QString promo_text = color("promo_text");
  const QString muted = color("muted");
  lines->addWidget(styled_label(QStringLiteral("Quorvix シリーズ"), ui_font(9, true), promo_text));
  lines->addSpacing(2);
  for (const Product& product : SERIES_PRODUCTS) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 1, 0, 1);
    line->setSpacing(0);
    line->addWidget(
        styled_label(QStringLiteral("・") + u8(product.name), ui_font(9, true), promo_text));
    line->addWidget(
        styled_label(QStringLiteral("  ") + u8(product.description), ui_font(8), muted));
    line->addStretch(1);
    lines->addLayout(line);
  }
  lines->addSpacing(2);
  lines->addWidget(styled_label(QStringLiteral("企業法務・一人法務の業務効率化を支援します"),
                                ui_font(8), muted));
  lines->addSpacing(2);
  auto* link =
      new LinkLabel(QStringLiteral("▶ ") + u8(BRAND_NAME) + QStringLiteral("トップページを見る"));
  link->setObjectName(QStringLiteral("series_link"));
  link->setFont(ui_font(9, false, false, true));
  link->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color("accent")));
  connect(link, &LinkLabel::clicked, this, [] { open_url(u8(QUORVIX_SERIES_URL)); });
  lines->addWidget(link);
  right_pane->layout()->addWidget(promo);
}

void MainWindow::_build_footer() {
  auto* footer = new QFrame;
  footer->setObjectName(QStringLiteral("footer"));
  auto* blocks = new QVBoxLayout(footer);
  blocks->setContentsMargins(12, 4, 12, 5);
  blocks->setSpacing(2);
  const std::array<std::pair<const char*, QString>, 2> texts = {{
      {SCOPE_NOTE, QLatin1String(SCOPE_NOTE_COLOR)},
      {DISCLAIMER, color("disc_text")},
  }};
  for (const auto& [text, text_color] : texts) {
    auto* block = styled_label(u8(text), ui_font(8), text_color);
    block->setWordWrap(true);
    block->setMaximumWidth(1240);
    blocks->addWidget(block);
  }
  _footer = footer;
}

void MainWindow::_set_initial_sash() {
  // Cosmetic: whatever goes wrong, the split keeps its first layout.
  try {
    if (QLayout* layout = centralWidget()->layout()) layout->activate();
    const int window_width = width();
    if (window_width <= 200) return;
    const int position = window_width * 68 / 100;
    const int available = _paned->width() - _paned->handleWidth();
    if (available <= position) return;
    _paned->setSizes({position, available - position});
  } catch (...) {
  }
}

QString MainWindow::_filter_source() const {
  return _source_combo != nullptr ? _source_combo->currentText() : u8(db::FILTER_ALL);
}

}  // namespace norta::gui
