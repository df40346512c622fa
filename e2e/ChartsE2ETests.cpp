// The candle chart and its "Charts" toolbar in the real terminal on an X server with a window manager
// (Xvfb at 1920x1080 and openbox, started by the test): the toolbar that shows by itself with the first
// chart floats in a frame of its own on the main window's screen, clear of the title and menu bars,
// and comes back so after a restart.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QRect>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "e2e/E2EFixture.h"
#include "e2e/E2EXDisplay.h"

namespace {

// A shell command's output (its standard output only).
std::string ShellOutput(const std::string& Line) {
  std::string out;
  if (FILE* p = ::popen(Line.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

QRect RectOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

std::string Show(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class E2ECharts : public E2EFixture {
protected:
  // The terminal on the X display, logged on anonymously; every board choice answered OK.
  std::unique_ptr<TE2ETerminal> StartOnX() {
    const QJsonArray rules{QJsonObject{{"match", "dlgSelectBoards"}, {"result", 1}}};
    return std::make_unique<TE2ETerminal>(
        Home, *Sim, std::vector<std::string>{"-nocheckupdate", "/LOGON", "ANONYMOUS"},
        std::vector<std::string>{"QT_QPA_PLATFORM=xcb",
                                 "QUELLBAR_TEST_ANSWERS=" +
                                     QJsonDocument(rules).toJson(QJsonDocument::Compact).toStdString()});
  }
  // The Charts toolbar as the driver reports it, with the main window's rectangles.
  struct TPlaces {
    bool Visible = false, Floating = false;
    QRect Frame, Client, Main, MenuBar, Desktop;
  };
  static TPlaces Places(TE2ETerminal& T) {
    const QJsonObject o = T.Command("toolbars");
    TPlaces p;
    p.Main = RectOf(o.value("main"));
    p.MenuBar = RectOf(o.value("menubar"));
    p.Desktop = RectOf(o.value("desktop"));
    for (const QJsonValue v : o.value("toolbars").toArray())
      if (v.toObject().value("name").toString() == "ChartsToolbar") {
        p.Visible = v.toObject().value("visible").toBool();
        p.Floating = v.toObject().value("floating").toBool();
        p.Frame = RectOf(v.toObject().value("frame"));
        p.Client = RectOf(v.toObject().value("client"));
      }
    return p;
  }
  // The toolbar's places once the window manager framed it, and the screen as it then looks.
  static TPlaces Settled(TE2ETerminal& T, const std::string& Shot) {
    for (int i = 0; i < 100; ++i) {
      const TPlaces p = Places(T);
      if (p.Visible && p.Floating && p.Client.top() > p.Frame.top()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    T.Command("grab screen " + Shot);
    return Places(T);
  }
  // Where a floating toolbar must be: on the screen, in a frame of its own, off the title, menu and tool
  // bars.
  static void ExpectWellPlaced(const TPlaces& p, const char* when) {
    SCOPED_TRACE(when);
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_TRUE(p.Visible);
    ASSERT_TRUE(p.Floating);
    EXPECT_TRUE(screen.contains(p.Frame)) << Show(p.Frame);
    EXPECT_GT(p.Client.top(), p.Frame.top())
        << "a title bar to drag it by: frame " << Show(p.Frame) << ", client " << Show(p.Client);
    const QRect bars(p.Main.left(), p.Main.top(), p.Main.width(), p.Desktop.top() - p.Main.top());
    EXPECT_FALSE(p.Frame.intersects(bars))
        << "the toolbar " << Show(p.Frame) << " covers the bars " << Show(bars);
    EXPECT_GE(p.Frame.top(), p.MenuBar.bottom()) << Show(p.Frame) << " menu bar " << Show(p.MenuBar);
  }
};

TEST_F(E2ECharts, TheChartsToolbarFloatsOnTheScreenBelowTheMenuBar) {
  TXDisplay x;
  ASSERT_TRUE(x.Managed()) << "Xvfb and openbox on " << x.Name();
  const std::string shots = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  std::filesystem::create_directories(shots);
  {
    auto t = StartOnX();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    // the main window near the top left of the screen: a toolbar above the chart would go up and out
    ASSERT_TRUE(t->Command("place main 0 0 1500 950").value("ok").toBool());
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    const int secs = t->WaitForWindow("TfrBrowseTable", 10);
    ASSERT_GE(secs, 0) << t->Output();
    ASSERT_TRUE(t->Command("focus " + std::to_string(secs)).value("ok").toBool());
    ASSERT_TRUE(t->Fire("Chart"));
    const int chart = t->WaitForWindow("TfrBaseHLOCChart", 10);
    ASSERT_GE(chart, 0) << Text(t->Command("windows"));
    // a narrow chart at the desktop's top left corner
    ASSERT_TRUE(t->Command("place " + std::to_string(chart) + " 0 0 220 300").value("ok").toBool());
    ASSERT_TRUE(t->Command("focus " + std::to_string(chart)).value("ok").toBool());
    // the toolbar shows by itself with the first chart and settles once the window manager framed it
    const TPlaces p = Settled(*t, shots + "/ChartsToolbarFloating.png");
    ExpectWellPlaced(p, "shown with the first chart");
    // as X sees it: a utility window that belongs to the main window (it goes with it and stays under
    // other programs' windows), never one kept above all
    const std::string props =
        ShellOutput("xprop -id $(xwininfo -root -tree | awk '/\"Charts\"/ {print $1; exit}') "
                    "WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_WM_STATE 2>&1");
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    // the toolbar's interval items: the fewer hourly candles stand at the right edge of the plot
    ASSERT_TRUE(t->Command("place " + std::to_string(chart) + " 0 120 1000 520").value("ok").toBool());
    for (const char* step : {"H1", "H4"}) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(t->Fire(step)) << Text(t->Command("actions"));
      const QJsonObject shown = t->WaitFor("windows", [&](const QJsonObject& o) {
        const QJsonObject w = o.value("windows").toArray().at(chart).toObject();
        return w.value("caption").toString().contains(QString("[") + step + "] ") &&
               w.value("candles").toInt() > 0;
      });
      ASSERT_FALSE(shown.isEmpty()) << Text(t->Command("windows"));
      std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the fade-in
      const std::string path = shots + "/ChartWindow" + step + ".png";
      ASSERT_TRUE(t->Command("grab " + std::to_string(chart) + " " + path).value("ok").toBool());
      QImage img;
      ASSERT_TRUE(img.load(QString::fromStdString(path)));
      // candle colours (the "Rise" and "Fall" entries) by column: none in the left third, some on the right
      auto candle = [](QRgb p) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        return (std::abs(r - 168) < 24 && std::abs(g - 216) < 24 && std::abs(b - 48) < 24) ||
               (std::abs(r - 240) < 24 && std::abs(g - 48) < 24 && std::abs(b - 48) < 24);
      };
      int left = 0, right = 0;
      for (int y = img.height() / 6; y < img.height() * 2 / 3; ++y)
        for (int x = 0; x < img.width(); ++x)
          if (candle(img.pixel(x, y))) {
            if (x < img.width() / 3)
              ++left;
            else if (x > img.width() * 2 / 3)
              ++right;
          }
      EXPECT_EQ(left, 0) << "the left third of the plot stays empty";
      EXPECT_GT(right, 20) << "the newest candles at the right edge";
    }
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  // the desktop saved the floating toolbar's place; put it left of the screen over the title and menu
  // bars, as a desktop saved with the main window elsewhere or on another screen has it
  int moved = 0;
  for (const auto& [path, text] : FilesBelow(Home)) {
    if (text.find("Name=\"ChartsToolbar\"") == std::string::npos) continue;
    std::string out =
        std::regex_replace(text, std::regex("<FloatLeft>-?[0-9]+</FloatLeft>"), "<FloatLeft>-80</FloatLeft>");
    out = std::regex_replace(out, std::regex("<FloatTop>-?[0-9]+</FloatTop>"), "<FloatTop>4</FloatTop>");
    if (out == text) continue;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    ++moved;
  }
  ASSERT_GT(moved, 0) << "the floating toolbar's place is saved with the desktop";
  {
    auto t = StartOnX();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    const TPlaces p = Settled(*t, shots + "/ChartsToolbarRestored.png");
    ExpectWellPlaced(p, "after a restart");
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
}

} // namespace
