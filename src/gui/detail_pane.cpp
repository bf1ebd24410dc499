#include "detail_pane.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "calendar_export.h"
#include "db/search_index.h"
#include "db/team_store.h"
#include "highlight_label.h"
#include "link_label.h"
#include "prompts.h"
#include "services/deadline.h"
#include "services/matcher.h"
#include "services/team_text.h"
#include "store_wait.h"
#include "text/time.h"
#include "text/utf8.h"
#include "text_convert.h"
#include "url_opener.h"
#include "wheel_router.h"

namespace norta::gui {

namespace {

constexpr std::size_t URL_SHOWN_WHOLE = 60;
constexpr std::size_t URL_KEPT = 57;

QString optional_text(const std::optional<std::string>& value) {
  return value ? to_qstring(*value) : QString();
}

template <std::size_t N>
const char* lookup(const std::array<std::pair<int, const char*>, N>& table, std::int64_t key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return nullptr;
}

}  // namespace

QString shorten_url(std::string_view url) {
  if (text::cp_length(url) <= URL_SHOWN_WHOLE) return to_qstring(url);
  return to_qstring(text::cp_substr(url, 0, URL_KEPT)) + QStringLiteral("…");
}

QString importance_text(std::int64_t importance) {
  QString text;
  for (std::int64_t i = 0; i < importance; ++i) text += QStringLiteral("★");
  text += QLatin1Char(' ');
  if (const char* word = lookup(DetailPane::IMPORTANCE_LABEL, importance)) {
    text += QString::fromUtf8(word);
  }
  return text;
}

DetailPane::DetailPane(db::Store store, Prompts* prompts, WheelRouter* wheel, QWidget* parent)
    : QFrame(parent), store_(std::move(store)), prompts_(prompts) {
  build();
  show_empty();
  if (wheel != nullptr) wheel->route(this, scroll_area_);
}

void DetailPane::show_article(const db::Article& article) {
  // Another article starts at its title, not where the last one was scrolled to.
  const bool another = !article_ || article_->id != article.id;
  article_ = article;
  const db::Article& a = *article_;
  if (another) scroll_area_->verticalScrollBar()->setValue(0);
  title_label_->setText(to_qstring(a.title));

  const std::int64_t importance = a.importance.value_or(2);
  importance_label_->setText(importance_text(importance));
  const char* color_key = lookup(IMPORTANCE_COLOR, importance);
  importance_label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                       .arg(color(color_key != nullptr ? color_key : "muted")));
  if (a.importance_reason && !a.importance_reason->empty()) {
    importance_reason_label_->setText(QString::fromUtf8(REASON_PREFIX) +
                                      to_qstring(*a.importance_reason));
    importance_reason_label_->show();
  } else {
    importance_reason_label_->clear();
    importance_reason_label_->hide();
  }

  category_label_->setText(optional_text(a.category));
  source_label_->setText(optional_text(a.source));
  date_label_->setText(optional_text(a.published_date));
  show_deadline(a.deadline, a.previous_deadline);
  url_link_->setText(a.url ? shorten_url(*a.url) : QString());
  show_link_state(a.url && is_openable_url(to_qstring(*a.url)));
  summary_box_->setPlainText(optional_text(a.summary));
  hit_reason_label_->setText(optional_text(a.hit_reason));
  mark_hits(a.hit_keywords.value_or(""));
  expected_box_->setPlainText(optional_text(a.expected_checks));
  show_status_line();

  const auto unsaved = unsaved_memos_.find(a.id);
  memo_box_->setPlainText(unsaved != unsaved_memos_.end() ? unsaved->second
                                                          : optional_text(a.user_memo));
}

std::optional<std::int64_t> DetailPane::current_id() const {
  if (!article_) return std::nullopt;
  return article_->id;
}

void DetailPane::show_status(std::int64_t article_id, const QString& status) {
  if (!article_ || article_->id != article_id) return;
  article_->status = to_utf8(status);
  if (store_.team) {
    // This member's change, as the store recorded it.
    article_->status_by = store_.team->member();
    article_->status_at =
        text::local_time_text(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S");
  }
  show_status_line();
}

void DetailPane::show_status_line() {
  const std::string status = article_ && article_->status ? *article_->status : db::STATUS_UNREAD;
  status_label_->setText(article_ ? to_qstring(services::status_with_member(
                                        status, article_->status_by, article_->status_at))
                                  : to_qstring(status));
}

void DetailPane::refresh_article(const db::Article& article) {
  if (!article_ || article_->id != article.id) return;
  // What the user is typing stays in the box: a teammate's memo meets it at the save.
  const bool typing = memo_changed();
  const std::string memo_read = article_->user_memo.value_or("");
  const QString typed = memo_box_->toPlainText();
  show_article(article);
  if (typing) {
    article_->user_memo = memo_read;
    memo_box_->setPlainText(typed);
  }
}

void DetailPane::forget(std::int64_t article_id) {
  if (article_ && article_->id == article_id) show_empty();
}

void DetailPane::show_empty() {
  article_.reset();
  title_label_->setText(QString::fromUtf8(EMPTY_TITLE));
  importance_label_->clear();
  importance_reason_label_->clear();
  importance_reason_label_->hide();
  category_label_->clear();
  source_label_->clear();
  date_label_->clear();
  show_deadline(std::nullopt, std::nullopt);
  url_link_->clear();
  show_link_state(false);
  hit_reason_label_->clear();
  summary_box_->clear();
  expected_box_->clear();
  memo_box_->clear();
  status_label_->setText(to_qstring(db::STATUS_UNREAD));
}

void DetailPane::mark_hits(std::string_view hit_keywords) {
  // Set after the texts: replacing a text drops its marks.
  QTextCharFormat hit;
  hit.setBackground(QColor(color("hit")));
  std::vector<std::string> keywords = services::split_hit_keywords(hit_keywords);
  keywords.insert(keywords.end(), search_words_.begin(), search_words_.end());
  mark_keywords(*title_label_->document(), keywords, hit);
  mark_keywords(*summary_box_->document(), keywords, hit);
  title_label_->update();
}

void DetailPane::set_search_text(const QString& text) {
  search_words_ = db::search_words(to_utf8(text));
  if (!article_) return;
  // New texts drop the old marks; the memo box and everything else stay as they are.
  title_label_->setText(to_qstring(article_->title));
  summary_box_->setPlainText(optional_text(article_->summary));
  mark_hits(article_->hit_keywords.value_or(""));
}

bool DetailPane::save_memo() {
  if (!article_) return true;
  // On a team store only a changed memo is written, and only over the memo as it was read: a
  // save of the text as read would write over a teammate's change made since. This computer's
  // own store has one writer and keeps its memo's time stamp renewed at every save.
  const bool team = static_cast<bool>(store_.team);
  if (team && !memo_changed()) return true;
  const std::int64_t id = article_->id;
  const QString typed = memo_box_->toPlainText();
  const std::string memo = text::trim(to_utf8(typed));
  const std::string read = article_->user_memo.value_or("");
  db::MemoSave saved;
  try {
    saved = call_store(store_, [store = store_, team, id, read, memo] {
      if (team) return db::save_article_memo(store, id, read, memo);
      db::MemoSave local;
      if (!db::update_article_memo(store, id, memo)) local.outcome = db::MemoSave::Outcome::gone;
      return local;
    });
  } catch (const StoreWaitGivenUp&) {
    unsaved_memos_[id] = typed;  // the window is closing: not saved, and nothing to ask
    return false;
  } catch (const std::exception&) {
    // The typed text must not vanish: keep it for this article and tell the user.
    unsaved_memos_[id] = typed;
    warn_memo_not_saved();
    return false;
  }
  switch (saved.outcome) {
    case db::MemoSave::Outcome::gone:
      tell_article_gone(memo);
      return false;
    case db::MemoSave::Outcome::conflict:
      unsaved_memos_[id] = typed;
      ask_which_memo(id, saved, memo);
      return false;
    case db::MemoSave::Outcome::saved:
      break;
  }
  if (article_ && article_->id == id) {
    article_->user_memo = memo;
    if (store_.team) {
      article_->memo_by = store_.team->member();
      article_->memo_at =
          text::local_time_text(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S");
    }
  }
  unsaved_memos_.erase(id);
  return true;
}

void DetailPane::ask_which_memo(std::int64_t id, const db::MemoSave& stored,
                                const std::string& mine) {
  // Posted, as the other boxes of a save: it often runs inside a focus change.
  QTimer::singleShot(0, this, [this, id, stored, mine] {
    if (!article_ || article_->id != id) return;
    // The box shows the teammate's memo while the question is open.
    article_->user_memo = stored.stored;
    memo_box_->setPlainText(to_qstring(stored.stored));
    QString who = to_qstring(stored.stored_by.value_or("他の利用者"));
    if (stored.stored_at) {
      who +=
          QStringLiteral("（%1）").arg(to_qstring(services::member_time_text(*stored.stored_at)));
    }
    const QString text = QStringLiteral(
                             "このメモは、読み込んだ後に %1 が変更しています。\n\n"
                             "%1 のメモ：\n%2\n\nあなたのメモ：\n%3\n\n"
                             "あなたのメモで置き換えますか？\n"
                             "「いいえ」を選ぶと %1 のメモを残します。")
                             .arg(who, to_qstring(stored.stored), to_qstring(mine));
    const bool replace =
        prompts_ != nullptr &&
        prompts_->ask_yes_no(window(), QStringLiteral("メモが他の利用者により変更されています"),
                             text);
    if (!replace) {
      unsaved_memos_.erase(id);
      return;
    }
    memo_box_->setPlainText(to_qstring(mine));
    save_memo();  // against the teammate's memo, which is now the one read
  });
}

bool DetailPane::memo_changed() const {
  if (!article_) return false;
  return text::trim(to_utf8(memo_box_->toPlainText())) != article_->user_memo.value_or("");
}

bool DetailPane::save_changed_memo() {
  return !memo_changed() || save_memo();
}

void DetailPane::tell_article_gone(const std::string& memo) {
  // The article went from elsewhere (a clear, another program): nothing is left to show or to
  // write to, and the memo typed for it is handed back in the box rather than lost unseen.
  unsaved_memos_.erase(article_->id);
  show_empty();
  if (prompts_ == nullptr) return;
  QString text = QStringLiteral("この情報はすでに削除されているため、メモを保存できませんでした。");
  if (!memo.empty()) {
    text += QStringLiteral("\n\n入力したメモ：\n") + to_qstring(memo);
  }
  // Posted: the save often runs inside a focus change (see warn_memo_not_saved).
  QTimer::singleShot(0, this, [this, text] {
    prompts_->warning(window(), QStringLiteral("メモを保存できませんでした"), text);
  });
}

void DetailPane::warn_memo_not_saved() {
  // Posted, not shown at once: the save often runs inside a focus change, where a modal box
  // would fight the click that moved the focus. One box covers the focus loss and the button.
  if (memo_warning_posted_ || prompts_ == nullptr) return;
  memo_warning_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    memo_warning_posted_ = false;
    prompts_->warning(window(), QStringLiteral("メモを保存できませんでした"),
                      QStringLiteral("メモをデータベースに保存できませんでした。\n"
                                     "入力した内容は、この記事のメモ欄に残してあります。\n\n"
                                     "しばらく時間をおいてから「メモを保存」を押して、"
                                     "もう一度お試しください。"));
  });
}

void DetailPane::show_link_state(bool openable) {
  // Only a web address looks like a link and can be opened; anything else is plain text.
  open_button_->setEnabled(openable);
  url_link_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color(openable ? "url" : "muted")));
  url_link_->setFont(ui_font(9, false, false, openable));
  url_link_->setCursor(openable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DetailPane::copy_text(const QString& text) {
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void DetailPane::show_deadline(const std::optional<std::string>& stored,
                               const std::optional<std::string>& previous) {
  const auto now = std::chrono::system_clock::now();
  const std::string deadline = stored.value_or("");
  std::string line = services::deadline_line(deadline, now);
  // A call whose deadline line could not be read is stored with an empty deadline: the row says
  // so in full, in place of the caption, and offers no calendar file.
  const bool unreadable = stored && stored->empty();
  if (unreadable) line = services::DEADLINE_UNREADABLE_TEXT;
  deadline_caption_cell_->setVisible(!line.empty() && !unreadable);
  deadline_value_cell_->setVisible(!line.empty());
  deadline_label_->setText(to_qstring(line));
  const std::string change = unreadable || line.empty()
                                 ? std::string()
                                 : services::deadline_change_line(previous.value_or(""));
  deadline_change_label_->setText(to_qstring(change));
  deadline_change_label_->setVisible(!change.empty());
  const services::DeadlineTone tone = services::deadline_countdown(deadline, now).tone;
  // A closed call has nothing left to remind of, nor has one whose deadline could not be read.
  calendar_button_->setVisible(!unreadable && tone != services::DeadlineTone::closed);
  const char* key = tone == services::DeadlineTone::closed   ? "deadline_closed"
                    : tone == services::DeadlineTone::urgent ? "deadline_urgent"
                    : tone == services::DeadlineTone::soon   ? "deadline_soon"
                                                             : "text";
  deadline_label_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color(key)));
}

void DetailPane::add_to_calendar() {
  if (article_ && prompts_ != nullptr) export_deadline_calendar(*prompts_, window(), *article_);
}

void DetailPane::open_link() {
  const QString url = article_ && article_->url ? to_qstring(*article_->url) : QString();
  if (prompts_ != nullptr) {
    open_url_or_tell(*prompts_, window(), url);
  } else {
    open_url(url);
  }
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo_box_ && event->type() == QEvent::FocusOut) save_memo();
  return QFrame::eventFilter(watched, event);
}

}  // namespace norta::gui
