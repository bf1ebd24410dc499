#include "url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace norta::gui {

bool is_openable_url(const QString& url) {
  if (url.isEmpty()) return false;
  const QUrl parsed(url, QUrl::TolerantMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme();
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void open_url(const QString& url) {
  if (!is_openable_url(url)) return;
  QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

}  // namespace norta::gui
