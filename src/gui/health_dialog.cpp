/*
 * Shows each source's fetch health in a modal dialog. read_health produces the rows, which the
 * constructor hands to HealthModel. HealthModel exposes them as table columns and also gives sort
 * keys under SORT_ROLE and bar values under CHART_ROLE. A sort proxy orders the rows by SORT_ROLE,
 * and ChartDelegate draws the chart column as bars from CHART_ROLE. The table starts sorted by
 * state, ascending, which the severity ranking turns into most urgent first.
 */
#include "health_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "store_wait.h"
#include "style.h"
#include "text/japan_time.h"
#include "text_convert.h"

namespace norta::gui {

using services::HealthState;
using services::SourceHealth;

namespace {

// Most urgent first, so an ascending sort by state puts the sources to look at on top.
int severity(HealthState state) {
  switch (state) {
    case HealthState::failing:
      return 0;
    case HealthState::layout_changed:
      return 1;
    case HealthState::stale:
      return 2;
    case HealthState::ok:
      return 3;
    case HealthState::disabled:
      return 4;
  }
  // Reached only for a value outside the listed states, which then sorts with ok.
  return 3;
}

// "2026-12-17T09:30:00" → "2026-12-17 09:30"; empty → "—".
QString when(const std::string& iso) {
  if (iso.empty()) return QStringLiteral("—");
  // Keeps the first 16 characters, which are the date, the hours and the minutes, and turns the
  // "T" at index 10 into a space. A date alone, like "2026-12-17", has a size of 10 and stays as
  // it is.
  std::string out = iso.substr(0, 16);
  if (out.size() > 10) out[10] = ' ';
  return to_qstring(out);
}

QString detail_text(const SourceHealth& h) {
  QStringList lines;
  if (!h.sentence.empty()) lines << to_qstring(h.sentence);
  if (!h.action.empty()) lines << QStringLiteral("対応：") + to_qstring(h.action);
  if (!h.gap_warning.empty()) lines << to_qstring(h.gap_warning);
  if (h.last_run_unchanged) lines << QStringLiteral("前回の取得：変更なし");
  // When every part is empty, the cell shows a dash, the same as the other empty cells.
  if (lines.isEmpty()) return QStringLiteral("—");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

HealthModel::HealthModel(std::vector<SourceHealth> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

int HealthModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HealthModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString HealthModel::state_text(HealthState state) {
  switch (state) {
    case HealthState::ok:
      return QStringLiteral("正常");
    case HealthState::failing:
      return QStringLiteral("取得失敗");
    case HealthState::layout_changed:
      return QStringLiteral("構成変更？");
    case HealthState::stale:
      return QStringLiteral("更新停止？");
    case HealthState::disabled:
      return QStringLiteral("OFF");
  }
  return {};
}

QColor HealthModel::state_color(HealthState state) {
  switch (state) {
    case HealthState::ok:
      return QColor(0x2e, 0x7d, 0x32);
    case HealthState::failing:
      return QColor(0xc6, 0x28, 0x28);
    case HealthState::layout_changed:
      return QColor(0xe6, 0x51, 0x00);
    case HealthState::stale:
      return QColor(0xa1, 0x88, 0x00);
    case HealthState::disabled:
      return QColor(0x75, 0x75, 0x75);
  }
  return {};
}

QVariant HealthModel::data(const QModelIndex& index, int role) const {
  // A row past the end returns an empty value before rows_ is indexed.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SourceHealth& h = rows_[static_cast<std::size_t>(index.row())];
  // A missing count shows a dash instead of 0, so a source that was never counted can be told
  // apart from one that found nothing.
  const auto optional_int = [](const std::optional<int>& n) {
    return n ? QVariant(*n) : QVariant(QStringLiteral("—"));
  };
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case STATE:
        return QStringLiteral("● ") + state_text(h.state);
      case SOURCE:
        return to_qstring(h.source_name);
      case LAST_SUCCESS:
        return when(h.last_success);
      case NEWEST_ITEM:
        return h.newest_item_date.empty() ? QStringLiteral("—") : to_qstring(h.newest_item_date);
      case ENTRIES:
        return optional_int(h.entries_last_run);
      case FAILURES:
        return h.consecutive_failures;
      case DETAIL:
        return detail_text(h);
      default:
        return {};
    }
  }
  // SORT_ROLE gives numbers wherever text would sort wrongly: the severity for state, -1 for a
  // missing count so it sorts below 0, and the newest chart value for the chart. Other columns
  // sort by the text they show.
  if (role == SORT_ROLE) {
    switch (index.column()) {
      case STATE:
        return severity(h.state);
      case ENTRIES:
        return h.entries_last_run.value_or(-1);
      case FAILURES:
        return h.consecutive_failures;
      case CHART:
        return h.chart.empty() ? -1 : h.chart.back();
      default:
        return data(index, Qt::DisplayRole);
    }
  }
  // The chart column has no display text. Its values go to ChartDelegate as a list, oldest first.
  if (role == CHART_ROLE && index.column() == CHART) {
    QVariantList values;
    for (const int v : h.chart) values << v;
    return values;
  }
  if (role == Qt::ForegroundRole && index.column() == STATE) return state_color(h.state);
  // The tooltip is shown only on the detail column, and only when an error was recorded.
  if (role == Qt::ToolTipRole && index.column() == DETAIL && !h.last_error.empty()) {
    return QStringLiteral("最後のエラー：") + to_qstring(h.last_error);
  }
  if (role == Qt::TextAlignmentRole && (index.column() == ENTRIES || index.column() == FAILURES)) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant HealthModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const QStringList titles = {QStringLiteral("状態"),       QStringLiteral("ソース"),
                                     QStringLiteral("最終成功"),   QStringLiteral("最新の掲載日"),
                                     QStringLiteral("前回の件数"), QStringLiteral("連続失敗"),
                                     QStringLiteral("内容と対応"), QStringLiteral("件数の推移")};
  // Sections beyond the titles get no header text.
  return section < titles.size() ? titles[section] : QVariant();
}

void ChartDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  // An invalid index keeps the base class from drawing any text or icon, so the bars are painted
  // onto a bare cell.
  QStyledItemDelegate::paint(painter, option, QModelIndex());  // background and selection only
  const QVariantList values = index.data(HealthModel::CHART_ROLE).toList();
  if (values.isEmpty()) return;
  // The scale starts at 1, so a chart of all zeros never divides by zero. The largest value fills
  // the full height.
  int top = 1;
  for (const QVariant& v : values) top = std::max(top, v.toInt());
  const QRect area = option.rect.adjusted(4, 6, -4, -6);
  // Slots are sized for CHART_RUNS values whatever the count, so a short history leaves the left
  // side empty. At the hinted width the area is CHART_RUNS*4 wide, so each step is 4 pixels: a bar
  // of 3 with a gap of 1.
  const double step = static_cast<double>(area.width()) / services::CHART_RUNS;
  const double bar = std::max(1.0, step - 1.0);
  painter->save();
  painter->setPen(Qt::NoPen);
  // The bars end at the right edge: the newest run is always in the same place.
  const double left = area.right() - step * static_cast<double>(values.size());
  for (int i = 0; i < values.size(); ++i) {
    const int v = values[i].toInt();
    // A zero still gets a 1-pixel stub, painted red below, and any positive count gets at least 2
    // pixels. At the hinted height the area is 42 high, so with a top of 50 a count of 5 is 4.2
    // pixels tall.
    const double height = std::max(v > 0 ? 2.0 : 1.0, area.height() * v / double(top));
    painter->setBrush(v == 0 ? QColor(0xc6, 0x28, 0x28) : QColor(0x1e, 0x5a, 0x9c));
    painter->drawRect(QRectF(left + step * i, area.bottom() - height, bar, height));
  }
  painter->restore();
}

QSize ChartDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Three lines of the detail column's text fit beside it.
  return {services::CHART_RUNS * 4 + 8, 54};
}

HealthDialog::HealthDialog(QWidget* parent, std::vector<SourceHealth> rows) : QDialog(parent) {
  setObjectName(QStringLiteral("health_dialog"));
  setWindowTitle(QStringLiteral("取得状況"));
  // Application-modal and deleted when closed, so the dialog frees itself once the user closes it.
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(this);
  auto* lead = new QLabel(QStringLiteral(
      "ソースごとの取得の状態です。件数の推移は直近30回の取得で見つかった件数（右端が最新）。"
      "件数が急に減ったソースは、公式サイトで直接ご確認ください。"));
  lead->setWordWrap(true);
  lead->setFont(ui_font(10));
  column->addWidget(lead);

  model_ = new HealthModel(std::move(rows), this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  // The proxy compares SORT_ROLE values, so a header click sorts severities and counts as numbers.
  sorted_->setSortRole(HealthModel::SORT_ROLE);
  view_ = new QTreeView;
  view_->setObjectName(QStringLiteral("health_view"));
  view_->setRootIsDecorated(false);
  view_->setAlternatingRowColors(true);
  view_->setWordWrap(true);
  view_->setUniformRowHeights(false);
  view_->setFont(ui_font(10));
  view_->setModel(sorted_);
  // The delegate is parented to the view, so the view deletes it.
  view_->setItemDelegateForColumn(HealthModel::CHART, new ChartDelegate(view_));
  view_->setSortingEnabled(true);
  // Severity ascending: failing first, then layout changes, stale, ok and disabled.
  view_->sortByColumn(HealthModel::STATE, Qt::AscendingOrder);
  QHeaderView* header = view_->header();
  // The detail column is set to stretch below, so it takes all the spare width while the chart
  // keeps its own width.
  header->setStretchLastSection(false);
  // One width per column, in column order. The 0 is never applied, because the detail column
  // stretches instead.
  static constexpr int WIDTHS[] = {96, 140, 118, 96, 72, 64, 0, 128};
  for (int c = 0; c < HealthModel::COLUMN_COUNT; ++c) {
    if (c == HealthModel::DETAIL) {
      header->setSectionResizeMode(c, QHeaderView::Stretch);
    } else {
      view_->setColumnWidth(c, WIDTHS[c]);
    }
  }
  column->addWidget(view_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  // Fits the smallest screen the program supports, 1280×780, with the window's frame.
  resize(1200, 730);
}

std::vector<SourceHealth> HealthDialog::read_health(const db::Store& store) {
  // Today is the first ten characters, the date part, of the ISO string from text::japan_iso. The
  // day therefore changes by that string, not by the machine's own zone.
  const std::string today = text::japan_iso(std::chrono::system_clock::now()).substr(0, 10);
  // The lambda holds its own copies of the store and the date, and call_store runs it. The date
  // assess_sources sees is fixed before the call begins.
  return call_store(store, [store, today] { return services::assess_sources(store, today); });
}

}  // namespace norta::gui
