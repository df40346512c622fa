/*
 * Feeds web, file, script, mail and incomplete addresses to OpenSiteUrl and records which ones
 * reach the replaceable opener.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "terminal/shell/ngOpenSite.h"

namespace {

TEST(OpenSite, OnlyWebAddressesReachTheOpener) {
  std::vector<std::string> opened;
  OpenSiteOpener() = [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
  const std::pair<std::string, bool> cases[] = {
      {"https://news.quellbar.test/item?id=1", true},
      {"HTTP://news.quellbar.test/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"https://", false},
      {"/etc/passwd", false},
      {"mailto:someone@quellbar.test", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(OpenSiteUrl(url), ok) << url;
  EXPECT_EQ(opened, (std::vector<std::string>{"https://news.quellbar.test/item?id=1", "http://news.quellbar.test/"}));
  // The opener outlives this test while its lambda refers to the local list, so it is reset here.
  OpenSiteOpener() = nullptr;
}

} // namespace
