#pragma once
// Opening a news item's link: only http and https addresses, through the desktop's URL opener (never a
// shell). Tests replace the opener.
#include <functional>
#include <string>

class QUrl;

using TUrlOpener = std::function<void(const QUrl&)>;
// The opener in use; unset: QDesktopServices::openUrl.
TUrlOpener& OpenSiteOpener();
// True when Url is an absolute http or https address with a host and was handed to the opener.
bool OpenSiteUrl(const std::string& Url);
