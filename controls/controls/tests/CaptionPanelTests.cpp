// The caption panel: header batching, tool tips, window states, the title's mouse rules, hit codes,
// flashing, close actions, dragging and its pixels.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <climits>
#include <filesystem>

#include "TestHelpers.h"
#include "controls/controls/CaptionPanel.h"
#include "controls/controls/ControlTexts.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Qt reports the second press of a double click as MouseButtonDblClick, so a plain second press
// would not do. The releases name the left button as the cause but no button as still held.
void DoubleClick(QWidget* w, QPoint p) {
  SendMouse(w, QEvent::MouseButtonPress, p);
  SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  SendMouse(w, QEvent::MouseButtonDblClick, p);
  SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// Gives the tests a 200 x 120 panel at (20, 20) in a shown 400 x 300 host. The host owns the panel
// as its child, and the QPointer turns null once the panel is deleted, which is how the closing
// tests see that it is gone.
class CaptionTest : public ::testing::Test {
protected:
  // Runs once for the suite. The caption font and the fake timers are static and so shared by the
  // panels; with faked timers the flashing test can give the ticks itself.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    PinFont(TCustomCaptionPanel::CaptionFont());
    TCustomCaptionPanel::SetFakeTimers(true);
  }
  void SetUp() override {
    host.setGeometry(0, 0, 400, 300);
    panel = new TCaptionPanel(&host);
    panel->SetBounds(20, 20, 200, 120);
    host.show();
  }
  // Theme services and immediate dragging are global switches that outlive the fixture, so a test
  // that turned one off must not pass that on to the next. Pump then lets pending deletions run
  // while the host still exists.
  void TearDown() override {
    SetThemeServicesEnabled(true);
    TCustomCaptionPanel::SetDragImmediate(true);
    Pump();
  }
  QWidget host;
  QPointer<TCaptionPanel> panel;
};

TEST(PanelHeader, ChangesAreBatched) {
  InitOffscreenApplication();
  TPanelHeader h;
  int changes = 0;
  h.OnChange = [&](TPanelHeader*) { ++changes; };
  // Three setters run between Freeze and Unlock, yet OnChange fires once, at Unlock. The second
  // pair below shows that Unlock fires for a recorded change and not merely for being called.
  h.Freeze();
  h.SetButtons(hbAll);
  h.SetTinySize(true);
  h.SetPosition(hpLeft);
  EXPECT_EQ(changes, 0);
  h.Unlock();
  EXPECT_EQ(changes, 1);
  h.Freeze();
  h.Unlock(); // nothing changed: nothing fired
  EXPECT_EQ(changes, 1);
  h.SetVisible(false);
  EXPECT_EQ(changes, 2);
  // The new button set is stored although a hidden header reports nothing; the count goes up again
  // when the header is shown.
  h.SetButtons(HeaderButton(hbClose)); // invisible: nothing
  EXPECT_EQ(changes, 2);
  h.SetVisible(true);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(h.HeaderSize(), 5);
  h.SetTinySize(false);
  EXPECT_EQ(h.HeaderSize(), GetSystemMetrics(SM_CYSMCAPTION));

  TPanelHeader other;
  int otherChanges = 0;
  other.OnChange = [&](TPanelHeader*) { ++otherChanges; };
  h.SetColor(clRed);
  // Position and the other copied properties arrive as one change, so Assign must batch its
  // setters like a Freeze and Unlock pair.
  other.Assign(h);
  EXPECT_EQ(otherChanges, 1);
  EXPECT_EQ(other.Position(), hpLeft);
  EXPECT_EQ(other.Color(), clDefault); // colour is not copied
}

TEST_F(CaptionTest, ToolTipsFromTheTranslatorInOrder) {
  EXPECT_EQ(TCaptionButton::HintTexts(),
            (std::array<std::string, 5>{"Close", "Maximize", "Minimize", "Restore Down", "Restore Up"}));
  std::vector<std::string> asked;
  SetControlTextSource([&](std::string_view section, std::string_view ident, std::string_view def) {
    asked.push_back(std::string(section) + "." + std::string(ident));
    return "[" + std::string(def) + "]";
  });
  // Drops the kept texts so that they are fetched again through the source just installed. The
  // source is removed right after the panel is built, so the bracketed hints checked further down
  // must come from kept texts.
  TCaptionButton::ResetHintTexts();
  TCaptionPanel p(&host);
  SetControlTextSource({});
  EXPECT_EQ(asked,
            (std::vector<std::string>{"CaptionPanel.Close", "CaptionPanel.Maximize", "CaptionPanel.Minimize",
                                      "CaptionPanel.RestoreDown", "CaptionPanel.RestoreUp"}));
  p.Header().SetButtons(hbAll);
  EXPECT_EQ(p.Button(hbMaximize)->HintText(), "[Maximize]");
  p.SetBounds(0, 0, 200, 100);
  // The maximize button's hint follows the state, while the minimize button keeps its own until
  // the panel is minimized.
  p.Maximize();
  EXPECT_EQ(p.Button(hbMaximize)->HintText(), "[Restore Down]");
  EXPECT_EQ(p.Button(hbMinimize)->HintText(), "[Minimize]");
  p.Minimize();
  EXPECT_EQ(p.Button(hbMinimize)->HintText(), "[Restore Up]");
  EXPECT_EQ(p.Button(hbClose)->HintText(), "[Close]");
  // The texts are shared by the buttons, so the bracketed ones must be dropped or later tests
  // would see them.
  TCaptionButton::ResetHintTexts();
}

TEST_F(CaptionTest, LayoutAndMinimumSize) {
  panel->Header().SetButtons(hbAll);
  int hs = GetSystemMetrics(SM_CYSMCAPTION), bs = GetSystemMetrics(SM_CYSMSIZE);
  EXPECT_EQ(panel->NonClientWidth(), GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(panel->HeaderRect(), Rect(0, 0, 192, hs));
  EXPECT_EQ(panel->ChildsRect(), Rect(0, hs, 192, 112));
  // HeaderRect and ChildsRect count from inside the frame, button geometry from the panel's
  // corner, hence the added 4. A button 15 wide starts at 4 + 192 - 15 = 181.
  EXPECT_EQ(panel->Button(hbClose)->geometry(), QRect(4 + 192 - bs, 4, bs, bs));
  // QRect::right() is the last column inside the rectangle, so equal values mean that the two
  // buttons share one pixel column.
  EXPECT_EQ(panel->Button(hbMaximize)->geometry().right(),
            panel->Button(hbClose)->geometry().left()); // overlap 1
  // The width holds both frame edges (2 * 4), three buttons and one more header size; the height
  // holds the edges and the title alone.
  EXPECT_EQ(panel->MinWinSize(), (TSize{8 + 3 * bs + hs, 8 + hs}));
  panel->SetOptions(PanelOption(poMoveable));
  EXPECT_EQ(panel->NonClientWidth(), GetSystemMetrics(SM_CXDLGFRAME));
}

// A panel touching the parent's bottom collapses downwards. With a 17-pixel title the collapsed
// height is 25, so the top moves from 180 to 275. NormalRect keeps the full height from that top,
// 275 to 395, past the parent's 300, and Restore brings the panel back up to 180.
TEST_F(CaptionTest, MinimizeAtTheBottomStaysDocked) {
  panel->SetBounds(20, 180, 200, 120); // bottom on the parent's bottom
  panel->Minimize();
  int collapsed = 8 + GetSystemMetrics(SM_CYSMCAPTION);
  EXPECT_EQ(panel->BoundsRect(), Bounds(20, 300 - collapsed, 200, collapsed));
  EXPECT_EQ(panel->NormalRect(), Rect(20, 300 - collapsed, 220, 300 - collapsed + 120));
  panel->Restore();
  EXPECT_EQ(panel->BoundsRect(), Bounds(20, 180, 200, 120));
}

TEST_F(CaptionTest, StatesGiveTheBoundsBack) {
  panel->Maximize();
  EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 400, 300));
  EXPECT_EQ(panel->NormalRect(), Bounds(20, 20, 200, 120));
  // Minimizing from the maximized state collapses at the normal position (20, 20), not at the
  // maximized (0, 0).
  panel->Minimize();
  EXPECT_EQ(panel->BoundsRect(), Bounds(20, 20, 200, 8 + GetSystemMetrics(SM_CYSMCAPTION)));
  panel->Restore();
  EXPECT_EQ(panel->BoundsRect(), Bounds(20, 20, 200, 120));
  panel->Minimize();
  // Restore takes the width from the panel as it is now and the height from before: 260 wide, and
  // 120 - 8 = 112 inside the frame.
  panel->SetBounds(20, 20, 260, panel->height()); // wider meanwhile
  panel->Restore();
  EXPECT_EQ(panel->ClientHeight(), 112);
  EXPECT_EQ(panel->width(), 260);
}

// OnAdjust may change the bounds before they are applied. Maximizing asks for (0, 0, 400, 300);
// the handler moves the left edge to 10 and the right edge stays, so the panel ends up 390 wide.
// Two entries in seen mean one call for SetBounds and one for Maximize.
TEST_F(CaptionTest, OneGeometrySetterAdjustsEveryMove) {
  std::vector<TRect> seen;
  panel->OnAdjust = [&](TCustomCaptionPanel*, TRect& b) {
    seen.push_back(b);
    b.Left = std::max(b.Left, 10); // keeps off the left edge
  };
  panel->SetBounds(0, 0, 100, 80);
  EXPECT_EQ(panel->x(), 10);
  panel->Maximize();
  EXPECT_EQ(panel->BoundsRect(), Rect(10, 0, 400, 300));
  EXPECT_TRUE(panel->Resizing() == false);
  EXPECT_EQ(seen.size(), 2u);
}

// A double click maximizes when the panel is sizeable, the header has a maximize button and the
// point lies in the title. The steps take away one condition at a time, and a second double click
// on the maximized panel restores it.
TEST_F(CaptionTest, TitleDoubleClickRules) {
  int y = 4 + 5; // inside the title
  panel->SetOptions(PanelOption(poMoveable));
  panel->Header().SetButtons(hbAll);
  DoubleClick(panel, QPoint(60, y));
  EXPECT_EQ(panel->Status(), wsNormal); // not sizeable: nothing
  panel->SetOptions(PanelOption(poMoveable) | PanelOption(poSizeable));
  panel->Header().SetButtons(HeaderButton(hbClose));
  DoubleClick(panel, QPoint(60, y));
  EXPECT_EQ(panel->Status(), wsNormal); // no maximize button
  panel->Header().SetButtons(hbAll);
  DoubleClick(panel, QPoint(60, y));
  EXPECT_EQ(panel->Status(), wsMaximized);
  DoubleClick(panel, QPoint(60, y));
  EXPECT_EQ(panel->Status(), wsNormal);
  DoubleClick(panel, QPoint(60, 60)); // below the title
  EXPECT_EQ(panel->Status(), wsNormal);
}

TEST_F(CaptionTest, IconDoubleClickClosesWithoutIconHandler) {
  TImageList images(16, 16);
  TBitmap strip(16, 16);
  strip.Canvas().Brush().SetColor(clNavy);
  strip.Canvas().FillRect(Rect(0, 0, 16, 16));
  images.AddMasked(strip, clNone);
  panel->SetImages(&images);
  panel->SetImageIndex(0);
  // The click point is derived from this rectangle; if it were empty, the double click would land
  // on the plain title and test something else.
  ASSERT_FALSE(panel->IconBounds().IsEmpty());
  TRect ib = panel->IconBounds();
  // IconBounds counts from inside the frame, mouse points from the panel's corner, so the frame's
  // 4 pixels are added.
  QPoint icon(4 + ib.Left + 3, 4 + ib.Top + 3);
  int clicks = 0;
  panel->OnIconClick = [&](TCustomCaptionPanel*) { ++clicks; };
  DoubleClick(panel, icon);
  Pump();
  ASSERT_FALSE(panel.isNull());
  // With a handler set, the double click must leave the panel alive. The exact number of calls is
  // left open, since one double click holds two presses and two releases.
  EXPECT_GE(clicks, 1);
  panel->OnIconClick = nullptr;
  // The deletion is deferred, so the final release of this double click still finds a living
  // panel; it is gone after Pump.
  DoubleClick(panel, icon);
  Pump();
  EXPECT_TRUE(panel.isNull());
}

TEST_F(CaptionTest, HitCodes) {
  panel->SetBounds(0, 0, 200, 100);
  panel->Header().SetButtons(hbAll);
  // With a 4-pixel frame and a 17-pixel title the title ends at y 21. On the left edge y 10 is
  // therefore beside it and y 22 just below it, while y 50 is far enough down for the plain side
  // code. The title itself answers HTCLIENT.
  struct Case {
    TPoint P;
    int Code;
  } cases[] = {
      {{0, 50}, HTLEFT},          {{199, 50}, HTRIGHT},       {{100, 0}, HTTOP},      {{100, 99}, HTBOTTOM},
      {{0, 0}, HTTOPLEFT},        {{199, 99}, HTBOTTOMRIGHT}, {{199, 0}, HTTOPRIGHT}, {{100, 50}, HTCLIENT},
      {{60, 10}, HTCLIENT},       {{0, 10}, HTTOPLEFT}, // beside the title: a top code
      {{0, 22}, HTBOTTOMLEFT},                          // below the title the top codes turn into bottom ones
      {{199, 22}, HTBOTTOMRIGHT}, {{-1, 5}, HTNOWHERE},
  };
  for (auto& c : cases)
    EXPECT_EQ(panel->HitTest(c.P), c.Code) << c.P.X << "," << c.P.Y;
  QRect close = panel->Button(hbClose)->geometry();
  EXPECT_EQ(panel->HitTest({close.center().x(), close.center().y()}), HTCLIENT); // a button keeps its code
  panel->Minimize();
  EXPECT_EQ(panel->HitTest({0, 5}), HTCLIENT); // no resizing from the title
  panel->Restore();
  panel->Header().SetPosition(hpLeft);
  // With the title on the left it covers x 4 to 21, so the rule turns with it: along the top edge
  // x 10 is beside the title and x 22 just past it.
  EXPECT_EQ(panel->HitTest({10, 0}), HTTOPLEFT);
  EXPECT_EQ(panel->HitTest({22, 0}), HTTOPRIGHT); // right of the title the left codes turn
  panel->SetOptions(PanelOption(poMoveable));
  // Without poSizeable an edge gives the border code, which names no direction to size in.
  EXPECT_EQ(panel->HitTest({0, 50}), HTBORDER);
}

TEST_F(CaptionTest, EdgeSizing) {
  panel->SetBounds(20, 20, 200, 120);
  SendMouse(panel, QEvent::MouseButtonPress, QPoint(199, 60));
  // The right edge follows the 30 pixels across, from 200 to 230; the 10 pixels down are ignored
  // because a side edge sizes in one direction.
  SendMouse(panel, QEvent::MouseMove, QPoint(229, 70));
  SendMouse(panel, QEvent::MouseButtonRelease, QPoint(229, 70), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(panel->BoundsRect(), Bounds(20, 20, 230, 120));
  SendMouse(panel, QEvent::MouseButtonPress, QPoint(0, 60));
  // Pulling the left edge far past the right one stops at the minimum width. The right edge stays
  // where it was, at 20 + 230 = 250, so the panel must not be pushed along.
  SendMouse(panel, QEvent::MouseMove, QPoint(500, 60)); // not below the minimum width
  SendMouse(panel, QEvent::MouseButtonRelease, QPoint(500, 60), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(panel->width(), panel->MinWinSize().cx);
  EXPECT_EQ(panel->BoundsRect().Right, 250);
}

// The tick count depends on the activity so that the last look matches the real state. An active
// title takes six ticks and ends at true, an inactive one five and ends at false.
TEST_F(CaptionTest, FlashingTicks) {
  Activate(host);
  panel->setFocus();
  Pump();
  ASSERT_EQ(panel->Activity(), acComplete);
  panel->Flash(true);
  EXPECT_EQ(panel->FlashCount(), 6);
  EXPECT_TRUE(panel->FlashTimerActive());
  Pump(); // the first tick comes at once
  std::vector<bool> looks{panel->TitleActive()};
  // With timers faked, the remaining ticks are given by hand until the panel stops its own timer.
  // The look after the first tick is already in the list, so five passes make six entries.
  while (panel->FlashTimerActive()) {
    panel->TimerTick(2);
    looks.push_back(panel->TitleActive());
  }
  // active: the inverted title three times
  EXPECT_EQ(looks, (std::vector<bool>{false, true, false, true, false, true}));
  host.setFocus();
  Pump();
  ASSERT_EQ(panel->Activity(), acInactive);
  panel->Flash(true);
  EXPECT_EQ(panel->FlashCount(), 5);
  Pump();
  looks = {panel->TitleActive()};
  while (panel->FlashTimerActive()) {
    panel->TimerTick(2);
    looks.push_back(panel->TitleActive());
  }
  EXPECT_EQ(looks, (std::vector<bool>{false, true, false, true, false})); // inverted twice
  // Flash(false) drops the ticks still to come at once, without waiting for the sequence to end.
  panel->Flash(true);
  panel->Flash(false);
  EXPECT_EQ(panel->FlashCount(), 0);
  EXPECT_FALSE(panel->FlashTimerActive());
}

TEST_F(CaptionTest, CloseActions) {
  TCloseAction answer = caNone;
  // The handler receives caFree as the proposed action and may replace it. The answers run from
  // harmless to final, as the same panel has to survive until caFree.
  panel->OnClose = [&](TCustomCaptionPanel*, TCloseAction& a) {
    EXPECT_EQ(a, caFree);
    a = answer;
  };
  panel->Close();
  Pump();
  EXPECT_TRUE(panel->isVisible());
  answer = caMinimize;
  panel->Close();
  EXPECT_EQ(panel->Status(), wsMinimized);
  answer = caHide;
  panel->Close();
  EXPECT_FALSE(panel->isVisible());
  answer = caFree;
  panel->Close();
  EXPECT_FALSE(panel.isNull()); // released later
  Pump();
  EXPECT_TRUE(panel.isNull());
}

TEST_F(CaptionTest, CloseButtonCloses) {
  panel->Header().SetButtons(hbAll);
  QTest::mouseClick(panel->Button(hbMinimize), Qt::LeftButton);
  EXPECT_EQ(panel->Status(), wsMinimized);
  // The same button works both ways: a click on a minimized panel restores it.
  QTest::mouseClick(panel->Button(hbMinimize), Qt::LeftButton);
  EXPECT_EQ(panel->Status(), wsNormal);
  panel->Header().SetEnabled(false);
  QTest::mouseClick(panel->Button(hbMaximize), Qt::LeftButton);
  EXPECT_EQ(panel->Status(), wsNormal); // a disabled header does not react
  panel->Header().SetEnabled(true);
  // The click comes from a child of the panel being closed, so the panel is looked at after Pump,
  // when the deferred deletion has run.
  QTest::mouseClick(panel->Button(hbClose), Qt::LeftButton);
  Pump();
  EXPECT_TRUE(panel.isNull());
}

TEST_F(CaptionTest, DraggingStaysInsideTheParent) {
  SendMouse(panel, QEvent::MouseButtonPress, QPoint(60, 10));
  // The panel keeps the grabbed point under the pointer: from (60, 10) to (80, 30) is 20 each way,
  // which takes it from (20, 20) to (40, 40).
  SendMouse(panel, QEvent::MouseMove, QPoint(80, 30));
  EXPECT_EQ(panel->pos(), QPoint(40, 40));
  // In the host this is x 40 - 60 = -20, outside it, so the move is dropped as a whole. Following
  // the pointer would have put the panel at x 40 - 120 = -80.
  SendMouse(panel, QEvent::MouseMove, QPoint(-60, 30)); // the pointer is left of the parent
  EXPECT_EQ(panel->pos(), QPoint(40, 40));
  SendMouse(panel, QEvent::MouseButtonRelease, QPoint(60, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(panel->IsDragging());
  SendMouse(panel, QEvent::MouseMove, QPoint(90, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(panel->pos(), QPoint(40, 40));

  TCustomCaptionPanel::SetDragImmediate(false);
  SendMouse(panel, QEvent::MouseButtonPress, QPoint(60, 10));
  SendMouse(panel, QEvent::MouseMove, QPoint(62, 12)); // within the drag threshold
  EXPECT_EQ(panel->pos(), QPoint(40, 40));
  // Once past the threshold the panel moves by the full distance from the press, 70 - 60 = 10, and
  // not by the part beyond the threshold.
  SendMouse(panel, QEvent::MouseMove, QPoint(70, 10));
  EXPECT_EQ(panel->pos(), QPoint(50, 40));
  SendMouse(panel, QEvent::MouseButtonRelease, QPoint(60, 10), Qt::LeftButton, Qt::NoButton);
  panel->Maximize();
  SendMouse(panel, QEvent::MouseButtonPress, QPoint(60, 10));
  SendMouse(panel, QEvent::MouseMove, QPoint(90, 30));
  EXPECT_EQ(panel->pos(), QPoint(0, 0)); // a maximized panel does not move
}

TEST_F(CaptionTest, TinyButtonsPixels) {
  panel->Header().SetTinySize(true);
  panel->Header().SetButtons(hbAll);
  int bs = GetSystemMetrics(SM_CYSMSIZE);
  ASSERT_EQ(panel->Button(hbClose)->size(), QSize(bs, 5));
  // button coordinates: fill (2, 0, bs - 2, 5), centre (bs / 2, 2)
  int cx = bs / 2;
  // Probes of the three faces. The close cross touches the corners and the centre but leaves (cx -
  // 1, 2) red; the maximize box is hollow at the centre; the minimize bar fills rows 3 and 4. The
  // probes at cx + 3 check that the drawing ends at cx + 2.
  struct Probe {
    THeaderButton Kind;
    int X, Y;
    TColor Color;
  } probes[] = {
      {hbClose, 3, 0, clRed},        {hbClose, cx - 2, 0, clWhite},    {hbClose, cx + 2, 4, clWhite},
      {hbClose, cx + 2, 0, clWhite}, {hbClose, cx, 2, clWhite},        {hbClose, cx + 3, 0, clRed},
      {hbClose, cx - 1, 2, clRed},   {hbMaximize, cx, 2, clGreen},     {hbMaximize, cx - 2, 2, clWhite},
      {hbMaximize, cx, 1, clWhite},  {hbMaximize, cx + 3, 2, clGreen}, {hbMinimize, cx, 1, clBlue},
      {hbMinimize, cx, 3, clWhite},  {hbMinimize, cx, 4, clWhite},     {hbMinimize, cx + 3, 4, clBlue},
  };
  for (auto& p : probes) {
    QImage img = panel->Button(p.Kind)->grab().toImage();
    EXPECT_EQ(PixelAt(img, p.X, p.Y), p.Color) << p.Kind << " at " << p.X << "," << p.Y;
  }
  panel->Maximize(); // the restore face
  QImage img = panel->Button(hbMaximize)->grab().toImage();
  EXPECT_EQ(PixelAt(img, cx - 2, 1), clWhite); // rectangle (cx-2, cy-1, cx+2, cy+3)
  EXPECT_EQ(PixelAt(img, cx + 2, 0), clWhite); // line (cx-1, cy-2) to (cx+2, cy-2) and down
  EXPECT_EQ(PixelAt(img, cx + 2, 3), clWhite);
  EXPECT_EQ(PixelAt(img, cx + 2, 4), clGreen); // end point left out
}

// The frame is 4 pixels wide and the red ring takes its two inner pixels, 2 and 3, leaving 1 and 4
// alone. Mirrored, that is 199 - 2 = 197 on the right and 119 - 2 = 117 at the bottom. Both
// drawing modes must agree.
TEST_F(CaptionTest, RedFrameRings) {
  panel->SetRedFrame(true);
  std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
  for (bool themed : {false, true}) {
    SetThemeServicesEnabled(themed);
    QImage img = panel->grab().toImage();
    img.save(QString(QUELLBAR_BINARY_DIR "/test-artifacts/captionRedFrame%1.png").arg(themed));
    EXPECT_EQ(PixelAt(img, 2, 60), clRed) << themed;
    EXPECT_EQ(PixelAt(img, 3, 60), clRed);
    EXPECT_NE(PixelAt(img, 1, 60), clRed);
    EXPECT_EQ(PixelAt(img, 197, 60), clRed);
    EXPECT_EQ(PixelAt(img, 100, 117), clRed);
    EXPECT_NE(PixelAt(img, 4, 60), clRed);
  }
}

// The bounding box of pixels other than the background.
TRect InkBox(const QImage& img, TColor background, const TRect& area) {
  // Starts inside out, so the first differing pixel sets all four sides. Right and Bottom are
  // exclusive: a single pixel at (5, 7) gives (5, 7, 6, 8). Without ink Left stays above Right,
  // which callers must check before they use Width or Height.
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      if (PixelAt(img, x, y) != background) {
        box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

TEST_F(CaptionTest, LeftTitleIsRotated) {
  // InkBox takes whatever differs from one background colour as ink, so the title band has to be
  // drawn in a flat colour.
  SetThemeServicesEnabled(false);
  panel->SetCaption("Sheet");
  TColor band = ColorToRGB(clInactiveCaption);
  QImage top = panel->grab().toImage();
  TRect t = InkBox(top, band, Rect(4, 4, 196 - 15, 21)); // less the close button
  ASSERT_LT(t.Left, t.Right);
  EXPECT_GT(t.Width(), t.Height()); // reads across
  panel->Header().SetPosition(hpLeft);
  ASSERT_EQ(panel->HeaderRect(), Rect(0, 0, 17, 112));
  QImage left = panel->grab().toImage();
  std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
  left.save(QUELLBAR_BINARY_DIR "/test-artifacts/captionLeftTitle.png");
  EXPECT_EQ(PixelAt(left, 6, 60), band);
  // On the left the close button sits at the top of the band, so the 15 pixels are left out there
  // rather than at the right end.
  TRect l = InkBox(left, band, Rect(4, 4 + 15, 21, 116));
  ASSERT_LT(l.Left, l.Right);
  EXPECT_GT(l.Height(), l.Width()); // reads upwards
  // A quarter turn swaps the sides of the ink box exactly; text drawn with other metrics or scaled
  // to fit would not match.
  EXPECT_EQ(l.Height(), t.Width()); // the same text turned a quarter
  EXPECT_EQ(l.Width(), t.Height());
}

} // namespace

namespace {

// The pressed look and the click follow different rules: leaving the button drops the look for
// good, while the click depends on where the button is released.
TEST_F(CaptionTest, ButtonPressTracking) {
  panel->Header().SetButtons(hbAll);
  TCaptionButton* b = panel->Button(hbMaximize);
  int clicks = 0;
  auto old = b->OnClick;
  b->OnClick = [&](TCaptionButton*) { ++clicks; };
  QPoint in(5, 5), out(40, 5);
  SendMouse(b, QEvent::MouseButtonPress, in);
  EXPECT_TRUE(b->IsPressed());
  SendMouse(b, QEvent::MouseMove, out);
  EXPECT_FALSE(b->IsPressed());
  SendMouse(b, QEvent::MouseMove, in); // back in: not pressed again
  EXPECT_FALSE(b->IsPressed());
  SendMouse(b, QEvent::MouseButtonRelease, in, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1); // released inside: the platform clicks
  SendMouse(b, QEvent::MouseButtonPress, in);
  SendMouse(b, QEvent::MouseButtonRelease, out, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b->IsPressed());
  b->setEnabled(false);
  QImage disabled = b->grab().toImage();
  b->setEnabled(true);
  EXPECT_NE(disabled, b->grab().toImage()); // the disabled face differs
  // The counting handler refers to a local of this test, and the button lives on until the fixture
  // is destroyed.
  b->OnClick = old;
}

} // namespace
