// The floating Charts toolbar's keeper: where a floating bar goes, and the bar a dock floated without a
// frame (as a restored layout or the first showing floats it) framed, moved on the screen and below the
// main window's bars, and docked at the top by a double click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdChartsHost.h"

namespace {

TEST(ChartsToolbarKeeper, FloatingPlace) {
  const QRect work(0, 0, 1920, 1040);  // the screen less a panel at the bottom
  const QRect bars(100, 50, 1200, 90); // title, menu and tool bars of the main window: y 50..139
  struct Case {
    const char* name;
    QRect wanted;
    QPoint want;
  };
  const Case cases[] = {
      {"on the desktop: kept", {400, 300, 300, 30}, {400, 300}},
      {"left of the screen", {-120, 300, 300, 30}, {0, 300}},
      {"over the menu bar: below the bars", {400, 100, 300, 30}, {400, 140}},
      {"over the menu bar's top edge", {400, 40, 300, 30}, {400, 140}},
      {"off the top, above the main window", {400, -20, 300, 30}, {400, 0}},
      {"beside the main window, above its bars' height: kept", {1400, 60, 300, 30}, {1400, 60}},
      {"past the right and bottom edges", {1800, 1030, 300, 30}, {1620, 1010}},
      {"wider than the screen: its left edge shows", {-50, 300, 2000, 30}, {0, 300}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TChartsToolbarKeeper::FloatingPlace(c.wanted, work, bars), c.want) << c.name;
}

struct ChartsToolbarKeeperWindow : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  QMainWindow main;
  QToolBar* bar = new QToolBar("Charts", &main);
  void SetUp() override {
    main.menuBar()->addMenu("File");
    main.setCentralWidget(new QWidget(&main));
    bar->addAction("Candles");
    bar->addAction("Bars");
    main.addToolBar(Qt::TopToolBarArea, bar);
    new TChartsToolbarKeeper(&main, bar);
    main.setGeometry(40, 30, 700, 500);
    main.show();
    QApplication::processEvents();
  }
  // Floated as the dock floats it: a frameless tool window at At.
  void FloatAt(QPoint At) {
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    bar->move(At);
    bar->show();
  }
  bool Framed() const {
    return bar->isWindow() && !(bar->windowFlags() & Qt::FramelessWindowHint) &&
           (bar->windowFlags() & Qt::WindowTitleHint);
  }
};

TEST_F(ChartsToolbarKeeperWindow, AFloatedBarIsFramedAndPlacedBelowTheBars) {
  FloatAt(QPoint(-60, main.geometry().top() + 2)); // left of the screen, over the menu bar
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed() && bar->frameGeometry().left() >= 0; }, 3000))
      << bar->frameGeometry().x() << "," << bar->frameGeometry().y();
  QTest::qWait(400);
  EXPECT_TRUE(bar->isVisible());
  // the dock gave its room back: the desktop begins right below the menu bar
  const int desktopTop = main.centralWidget()->mapToGlobal(QPoint(0, 0)).y();
  EXPECT_EQ(bar->frameGeometry().topLeft(), QPoint(0, desktopTop));
  // a place on the desktop is kept
  const QPoint free(10, desktopTop + 100);
  FloatAt(free);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(); }, 3000));
  QTest::qWait(400);
  EXPECT_LE((bar->frameGeometry().topLeft() - free).manhattanLength(), 4) << "within the frame's margin";
  // a double click on the floating bar docks it at the top
  QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isWindow(); }, 3000));
  EXPECT_EQ(main.toolBarArea(bar), Qt::TopToolBarArea);
  EXPECT_TRUE(bar->isVisible());
}

} // namespace
