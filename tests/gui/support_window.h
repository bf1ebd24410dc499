#pragma once
#include <QDesktopServices>
#include <QLatin1String>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "detail_pane.h"
#include "main_window.h"
#include "support/temp_dir.h"
#include "support_prompts.h"

namespace norta::testing {

// The widget of a window with this object name; a missing one ends the test program, since
// every later step would read it.
template <typename T = QWidget>
T* find(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(QLatin1String(name));
  if (found == nullptr) qFatal("no widget named %s", name);
  return found;
}

// A record for upsert_articles with the fields the list shows.
inline db::NewArticle make_article(const std::string& url, const std::string& title, int importance,
                                   const std::string& date, const std::string& source = "消費者庁",
                                   const std::string& source_type = "省庁RSS") {
  db::NewArticle a;
  a.url = url;
  a.title = title;
  a.importance = importance;
  a.published_date = date;
  a.source = source;
  a.source_type = source_type;
  a.category = "お知らせ";
  a.summary = title + "の概要";
  a.hit_keywords = "景品表示法";
  a.hit_reason = "監視キーワード「景品表示法」に合致";
  return a;
}

// A main window over a store in a fresh folder, answering its boxes from a script.
struct WindowFixture {
  TempDir dir;
  db::Store store{dir.path(), std::nullopt};
  ScriptedPrompts prompts;
  std::unique_ptr<gui::MainWindow> window;

  // Fills the store first, so the window's first load shows the articles.
  explicit WindowFixture(const std::vector<db::NewArticle>& articles = {}) {
    db::initialize_db(store);
    if (!articles.empty()) db::upsert_articles(store, articles);
  }
  gui::MainWindow& open() {
    window = std::make_unique<gui::MainWindow>(gui::MainWindowDeps{store, dir.path(), &prompts});
    return *window;
  }
};

inline gui::DetailPane& pane_of(const gui::MainWindow& w) {
  return *find<gui::DetailPane>(w, "detail_pane");
}

// The id of the article the detail pane shows, 0 for none.
inline std::int64_t shown_in_pane(const gui::MainWindow& w) {
  return pane_of(w).current_id().value_or(0);
}

// Takes the place of the browser for http and https while it lives.
class UrlRecorder final : public QObject {
  Q_OBJECT

 public:
  UrlRecorder() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "record");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "record");
  }
  ~UrlRecorder() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  QStringList opened;

 public slots:
  void record(const QUrl& url) { opened << url.toString(); }
};

}  // namespace norta::testing
