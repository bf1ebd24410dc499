// How the list reads its rows: the listed columns of a page of articles, converted for the view
// once. The local store is read at once; the team store's pages are read on a thread of their
// own, so that a slow or vanished server never holds up the painting.
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "article_list_model.h"
#include "log/logging.h"
#include "main_window_constants.h"
#include "services/deadline.h"
#include "store_wait.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

namespace C = main_window;

QString optional_cell(const std::optional<std::string>& value) {
  return value ? to_qstring(*value) : QString();
}

}  // namespace

ArticleListModel::Shown ArticleListModel::to_shown(const db::ListRow& row) {
  Shown shown;
  const std::int64_t value = row.importance.value_or(2);
  const char* mark = C::importance_mark(value);
  shown.cells[importance] = to_qstring(mark != nullptr ? mark : C::importance_mark(2));
  shown.cells[date] = optional_cell(row.published_date);
  // Counted when the page is read; every load reads the rows again.
  const services::Countdown countdown =
      services::deadline_countdown(row.deadline.value_or(""), std::chrono::system_clock::now());
  shown.cells[deadline] = to_qstring(countdown.text);
  shown.deadline_tone = static_cast<int>(countdown.tone);
  shown.cells[category] = optional_cell(row.category);
  shown.cells[source] = optional_cell(row.source);
  shown.cells[title] = to_qstring(row.title);
  shown.cells[keywords] = optional_cell(row.hit_keywords);
  shown.cells[status] = row.status ? to_qstring(*row.status) : to_qstring(db::STATUS_UNREAD);
  shown.importance_class = value == 3 ? 2 : value == 2 ? 1 : 0;
  shown.unread = row.status && *row.status == db::STATUS_UNREAD;
  return shown;
}

void ArticleListModel::read_page_around(int row) const {
  const int first = row - row % PAGE_ROWS;
  const int last = std::min<int>(first + PAGE_ROWS, static_cast<int>(rows_.size()));
  std::vector<std::int64_t> wanted;
  wanted.reserve(PAGE_ROWS);
  for (int r = first; r < last; ++r) {
    if (!read_.count(rows_[r].id)) wanted.push_back(rows_[r].id);
  }
  if (wanted.empty()) return;
  if (read_.size() + wanted.size() > KEPT_ROWS) read_.clear();
  std::vector<db::ListRow> page;
  try {
    page = db::fetch_list_rows(store_, wanted);
  } catch (const std::exception&) {
    return;  // the rows show empty until the view asks again
  }
  for (const db::ListRow& r : page) read_[r.id] = to_shown(r);
}

void ArticleListModel::keep_rows(const std::vector<db::ListRow>& rows) const {
  if (read_.size() + rows.size() > KEPT_ROWS) read_.clear();
  for (const db::ListRow& r : rows) read_[r.id] = to_shown(r);
}

const ArticleListModel::Shown* ArticleListModel::shown_row(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  const std::int64_t id = rows_[row].id;
  auto it = read_.find(id);
  if (it == read_.end()) {
    if (store_.team) {
      ask_for_page(row);
      return nullptr;
    }
    read_page_around(row);
    it = read_.find(id);
    if (it == read_.end()) return nullptr;
  }
  return it->second.gone ? nullptr : &it->second;
}

void ArticleListModel::ask_for_page(int row) const {
  if (page_reads_paused_) return;
  const int first = row - row % PAGE_ROWS;
  if (page_reading_ && reading_first_ == first && reading_generation_ == generation_) return;
  const auto waiting = std::find(waiting_pages_.begin(), waiting_pages_.end(), first);
  if (waiting != waiting_pages_.end()) return;
  waiting_pages_.push_back(first);
  if (waiting_pages_.size() > WAITING_PAGES) waiting_pages_.erase(waiting_pages_.begin());
  if (!page_reading_) start_page_read();
}

void ArticleListModel::start_page_read() const {
  while (!waiting_pages_.empty() && !page_reads_paused_) {
    const int first = waiting_pages_.back();
    waiting_pages_.pop_back();
    const int last = std::min<int>(first + PAGE_ROWS, static_cast<int>(rows_.size()));
    std::vector<std::int64_t> wanted;
    for (int r = first; r < last; ++r) {
      if (!read_.count(rows_[r].id)) wanted.push_back(rows_[r].id);
    }
    if (wanted.empty()) continue;
    page_reading_ = true;
    reading_first_ = first;
    reading_generation_ = generation_;
    // The thread owns what it uses; it reaches the model only through the mailbox, and only
    // by a call queued to the model's thread.
    auto work = [store = store_, mailbox = mailbox_, generation = generation_, first, last,
                 wanted = std::move(wanted)] {
      std::vector<db::ListRow> rows;
      std::string error;
      try {
        rows = db::fetch_list_rows(store, wanted);
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "unknown failure";
      }
      const std::lock_guard<std::mutex> lock(mailbox->mutex);
      ArticleListModel* model = mailbox->model;
      if (model == nullptr) return;
      QMetaObject::invokeMethod(
          model,
          [model, generation, first, last, wanted, rows = std::move(rows), error]() mutable {
            model->page_read(generation, first, last, wanted, std::move(rows), error);
          },
          Qt::QueuedConnection);
    };
    try {
      // Not joined: a server that does not answer must not hold up the window's close.
      std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
      // The rows stay empty until they are painted again.
      page_reading_ = false;
      waiting_pages_.clear();
      log::get_logger("main")->warn("一覧の行を読み込めませんでした: {}", e.what());
    }
    return;
  }
}

void ArticleListModel::page_read(std::uint64_t generation, int first, int last,
                                 const std::vector<std::int64_t>& wanted,
                                 std::vector<db::ListRow> rows, const std::string& error) {
  page_reading_ = false;
  if (generation == generation_ && last <= static_cast<int>(rows_.size())) {
    if (!error.empty()) {
      // The rows stay empty; the pages shown are asked for again after a pause.
      if (!failure_logged_) {
        log::get_logger("main")->warn("一覧の行を読み込めませんでした: {}", error);
        failure_logged_ = true;
      }
      page_reads_paused_ = true;
      waiting_pages_.clear();
      QTimer::singleShot(PAGE_RETRY_MS, this, [this] {
        page_reads_paused_ = false;
        if (!rows_.empty()) {
          emit dataChanged(index(0, 0),
                           index(static_cast<int>(rows_.size()) - 1, column_count - 1));
        }
      });
      return;
    }
    failure_logged_ = false;
    keep_rows(rows);
    // An article deleted since the load is not asked for again at every paint.
    for (const std::int64_t id : wanted) {
      if (!read_.count(id)) read_[id].gone = true;
    }
    if (first < last) emit dataChanged(index(first, 0), index(last - 1, column_count - 1));
  }
  start_page_read();
}

void ArticleListModel::drop_page_reads() {
  ++generation_;
  waiting_pages_.clear();
}

}  // namespace norta::gui
