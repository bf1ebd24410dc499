// The list as one member's view of a team store: what other members change shows in place.
#include <QScrollBar>
#include <QTreeView>
#include <exception>

#include "article_list.h"
#include "article_list_model.h"

namespace norta::gui {

void ArticleList::show_teammate_change(std::int64_t id, const std::optional<db::Article>& article) {
  if (article) {
    db::ListRow row;
    row.id = id;
    row.importance = article->importance;
    row.published_date = article->published_date;
    row.category = article->category;
    row.source = article->source;
    row.title = article->title;
    row.hit_keywords = article->hit_keywords;
    row.status = article->status;
    row.deadline = article->deadline;
    if (model_->update_row(row)) {
      try {
        refresh_counts();
      } catch (const std::exception&) {
        // The counts catch up at the next reload.
      }
      return;
    }
  }
  reload_keeping_place();
}

void ArticleList::reload_keeping_place() {
  const std::vector<std::int64_t> selected = selected_ids();
  const int scrolled = view_->verticalScrollBar()->value();
  reload();
  reselecting_ = true;  // the same articles: the pane stays as it is
  select_ids(selected);
  reselecting_ = false;
  view_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace norta::gui
