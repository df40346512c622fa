// scripts/screenshots run as a user runs it: a picture of every window kind, each one showing a
// window, not a blank or a single colour.
#include <gtest/gtest.h>

#include <QColor>
#include <QHash>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>

#include "streaming/tests/Peers.h"

namespace {

// The script's own output and its exit code.
int RunScript(const std::string& Out, std::string& Output) {
  const std::string cmd = "QUELLBAR_BUILD_DIR='" + std::string(QUELLBAR_BINARY_DIR) + "' bash '" +
                          std::string(QUELLBAR_SOURCE_DIR) + "/scripts/screenshots' --no-build --out '" + Out + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) Output.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The share of the picture its commonest colour covers, and how many colours it has.
struct TVariety {
  double Commonest = 1;
  int Colours = 0;
};

TVariety Variety(const QImage& Image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) ++counts[Image.pixel(x, y)];
  int top = 0;
  for (int c : counts) top = std::max(top, c);
  const double all = double(Image.width()) * Image.height();
  return {all > 0 ? top / all : 1.0, int(counts.size())};
}

TEST(E2EScreenshots, ScriptTakesEveryWindowKind) {
  ClearProxyEnvironment();
  TTempDir dir;
  const std::string out = dir.Path() + "/shots";
  std::string output;
  ASSERT_EQ(RunScript(out, output), 0) << output;
  for (const char* name : {"turnover", "securities", "all-trades", "trades-by-security", "listing", "order-book", "history-by-date",
                           "history-by-period", "news", "chart", "information-service-explorer", "store-explorer"}) {
    const std::string path = out + "/" + name + ".png";
    ASSERT_TRUE(std::filesystem::exists(path)) << name << "\n" << output;
    QImage shot;
    ASSERT_TRUE(shot.load(QString::fromStdString(path), "PNG")) << path;
    EXPECT_GE(shot.width(), 400) << name;
    EXPECT_GE(shot.height(), 300) << name;
    // a window with a caption, a grid and text: many colours, no colour over nearly all of it (the
    // script grabs a window only once it shows rows, and fails otherwise)
    const TVariety v = Variety(shot);
    std::printf("%s: %dx%d, %d colours, the commonest on %.2f\n", name, shot.width(), shot.height(), v.Colours,
                v.Commonest);
    EXPECT_GE(v.Colours, 16) << name;
    EXPECT_LT(v.Commonest, 0.95) << name << ": one colour covers " << v.Commonest;
  }
}

} // namespace
