/*
 * Opens web addresses in the default browser, but only addresses that parse and use http or https.
 * When no browser can be started, the user gets a warning box that holds the address.
 */
#include "url_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include "prompts.h"

namespace norta::gui {

bool is_openable_url(const QString& url) {
  if (url.isEmpty()) return false;
  const QUrl parsed(url, QUrl::TolerantMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme();
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool open_url(const QString& url) {
  // An address that cannot be opened returns true, so open_url_or_tell shows no box for it.
  if (!is_openable_url(url)) return true;
  return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void open_url_or_tell(Prompts& prompts, QWidget* parent, const QString& url) {
  if (open_url(url)) return;
  prompts.warning(parent, QStringLiteral("ブラウザーを開けませんでした"),
                  QStringLiteral("既定のブラウザーを起動できませんでした。\n"
                                 "次のアドレスをブラウザーに貼り付けて開いてください。\n\n%1")
                      .arg(url));
}

}  // namespace norta::gui
