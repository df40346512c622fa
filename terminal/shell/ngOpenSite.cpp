/*
 * Parses a link strictly after trimming it, refuses what fails and passes the rest to the opener.
 */
#include "terminal/shell/ngOpenSite.h"

#include <QDesktopServices>
#include <QUrl>

#include "terminal/foundation/wdLogging.h"

TUrlOpener& OpenSiteOpener() {
  static TUrlOpener opener;
  return opener;
}

bool OpenSiteUrl(const std::string& Url) {
  const QUrl url(QString::fromStdString(Url).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // "example.com/a" has no scheme and is refused; an empty link is refused too, but without a
  // warning.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    if (!Url.empty()) Logger().Send(LOG_LEVEL_WARNING, "Open Site: not an http or https address: " + Url);
    return false;
  }
  if (OpenSiteOpener())
    OpenSiteOpener()(url);
  else
    QDesktopServices::openUrl(url);
  return true;
}
