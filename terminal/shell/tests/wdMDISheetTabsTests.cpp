/*
 * Checks what the toolbar tabs, the Window menu and the preview thumbnails show for the sheets and
 * windows of a board, and what clicks on them do. The fixture swaps the manager's preview option
 * and its clock for functions of the test, so time passes only when the test moves its own
 * counter. Menus are filled and events sent directly, and the outcome is read from the board, the
 * tabs or the pixels of a bitmap.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QToolBar>

#include "controls/forms/ModalAnswer.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/shell/tests/DesktopFixture.h"
#include "terminal/shell/wdMDIWindowListDialog.h"

namespace {

class SheetTabs : public TDesktopTest {
protected:
  void SetUp() override {
    TDesktopTest::SetUp();
    m->ShowPreviews = [] { return true; };
    // Reads the member through this at each call, so adding to now takes effect at once.
    m->TickCount = [this] { return now; };
  }
  // Names each sheet after its own board index: with sheet 0 and Default there, Count() is 2 and
  // the first one added is "S2".
  void AddSheets(int n) {
    for (int i = 0; i < n; ++i) Board()->Append("S" + std::to_string(Board()->Count()), 0);
  }
  // Text and shortcut joined by a bar; a tab without a shortcut ends in the bar, as in "S10|".
  std::vector<std::string> TabTexts() {
    std::vector<std::string> out;
    for (QAction* t : m->Tabs()) out.push_back(t->text().toStdString() + "|" + t->shortcut().toString().toStdString());
    return out;
  }
  // The fake clock in milliseconds.
  uint64_t now = 1000;
};

TEST_F(SheetTabs, TabsFollowTheSheetsAndAltDigitsAreRenumbered) {
  AddSheets(10); // Default, S2 .. S11
  std::vector<QAction*> tabs = m->Tabs();
  // Ten sheets and Default; the layer above all sheets gets no tab.
  ASSERT_EQ(tabs.size(), 11u);
  EXPECT_EQ(TabTexts()[0], "Default|Alt+1");
  EXPECT_EQ(TabTexts()[8], "S9|Alt+9");
  EXPECT_EQ(TabTexts()[9], "S10|"); // sheet 10 has no Alt shortcut
  EXPECT_EQ(TabTexts()[10], "S11|");
  // the tabs start at the host's start index, in sheet order, after the toolbar's own items
  EXPECT_EQ(host->Toolbar->actions().indexOf(tabs[0]), 1);
  EXPECT_EQ(host->Toolbar->actions().indexOf(tabs[10]), 11);

  Board()->Delete(3); // S3
  // The sheets behind the deleted one move up, and S10, which had no shortcut, takes over Alt+9.
  // The tabs are fetched anew because the copy in tabs still lists the one of S3.
  EXPECT_EQ(TabTexts()[2], "S4|Alt+3");
  EXPECT_EQ(TabTexts()[8], "S10|Alt+9");
  EXPECT_EQ(TabTexts().size(), 10u);

  Board()->SetActive(4);
  EXPECT_TRUE(m->TabOf(Board()->Items(4))->isChecked());
  EXPECT_FALSE(m->TabOf(Board()->Items(1))->isChecked());
  Board()->Items(4)->SetCaption("Deals");
  EXPECT_EQ(m->TabOf(Board()->Items(4))->text().toStdString(), "Deals");

  // a click on a tab activates its sheet
  m->TabOf(Board()->Items(2))->trigger();
  EXPECT_EQ(Board()->Active(), 2);
}

// A right click on a tab opens the tab's own menu without switching sheets; a double click (and the
// menu's "Edit Sheet...") edits that tab's sheet, the tab showing its new name.
TEST_F(SheetTabs, RightClickAndDoubleClickWorkOnTheTabsSheet) {
  AddSheets(2); // Default, S2, S3
  // Makes a sheet other than the clicked one active, so that an unwanted switch would show.
  Board()->SetActive(1);
  QAction* tab = m->TabOf(Board()->Items(3));
  QWidget* button = host->Toolbar->widgetForAction(tab);
  ASSERT_TRUE(button);
  std::vector<std::string> asked;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    asked.push_back(q.ObjectName);
    // The name counts the questions so far, this one included, which tells the menu's edit
    // ("Renamed 1") from that of the double click ("Renamed 2").
    if (auto* e = q.Form ? q.Form->findChild<QLineEdit*>("leSheetName") : nullptr) e->setText("Renamed " + QString::number(asked.size()));
    return int(mrOk);
  });
  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(button, &right);
  // The menu has to open without waiting for a choice, or sendEvent would not have returned while
  // it is still up.
  auto* menu = host->Toolbar->findChild<QMenu*>("SheetTabMenu");
  ASSERT_TRUE(menu) << "no menu of the tab";
  EXPECT_EQ(Board()->Active(), 1) << "a right click switched the sheet";
  QAction* edit = menu->findChild<QAction*>("EditSheet");
  ASSERT_TRUE(edit);
  edit->trigger();
  menu->close();
  EXPECT_EQ(asked, std::vector<std::string>{"dlgLayerEdit"});
  EXPECT_EQ(Board()->Items(3)->Caption(), "Renamed 1");
  EXPECT_EQ(tab->text().toStdString(), "Renamed 1");

  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &dbl);
  // Lets queued work run before the count is checked, so the dialog may also be opened after the
  // double click has been handled.
  QApplication::processEvents();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Board()->Items(3)->Caption(), "Renamed 2");
  SetModalAnswerHook(old);
}

TEST_F(SheetTabs, ChooseLayerByDirection) {
  AddSheets(3); // sheets 1..4
  struct TCase {
    int From, Direction, To;
    bool Can;
  };
  // Direction 0 goes to the next sheet, 1 to the previous, 2 to the first and 3 to the last.
  // Nothing wraps round: from sheet 4, directions 0 and 3 report false, and choosing them anyway
  // leaves the sheet as it is.
  for (TCase c : {TCase{1, 0, 2, true}, TCase{4, 0, 4, false}, TCase{1, 1, 1, false}, TCase{3, 1, 2, true},
                  TCase{3, 2, 1, true}, TCase{2, 3, 4, true}, TCase{4, 3, 4, false}}) {
    Board()->SetActive(c.From);
    EXPECT_EQ(m->CanChooseLayer(c.Direction), c.Can) << c.From << " " << c.Direction;
    m->ChooseLayer(c.Direction);
    EXPECT_EQ(Board()->Active(), c.To) << c.From << " " << c.Direction;
  }
  // Direction 4 returns to the sheet that was active before, so two switches are needed to give it
  // a known target.
  Board()->SetActive(1);
  Board()->SetActive(3);
  ASSERT_TRUE(m->CanChooseLayer(4));
  m->ChooseLayer(4);
  EXPECT_EQ(Board()->Active(), 1);
}

TEST_F(SheetTabs, WindowListOfTenAndOfEleven) {
  struct TCase {
    int OnTop, OnSheet;
    std::vector<std::string> Items;
  };
  // The menu numbers at most ten windows, the tenth with 0, those above all sheets first. With 1 +
  // 10 windows A9 no longer fits and the last item offers the other windows; with exactly ten all
  // fit and it reads "Go to Window...".
  std::vector<TCase> cases = {
      {1, 10, {"&1. Window CodeT0", "&2. Window CodeA0", "&3. Window CodeA1", "&4. Window CodeA2", "&5. Window CodeA3",
               "&6. Window CodeA4", "&7. Window CodeA5", "&8. Window CodeA6", "&9. Window CodeA7", "&0. Window CodeA8",
               "&Other Windows..."}},
      {0, 10, {"&1. Window CodeA0", "&2. Window CodeA1", "&3. Window CodeA2", "&4. Window CodeA3", "&5. Window CodeA4",
               "&6. Window CodeA5", "&7. Window CodeA6", "&8. Window CodeA7", "&9. Window CodeA8", "&0. Window CodeA9",
               "Go to Window..."}},
  };
  for (const TCase& c : cases) {
    // Each case needs an empty desktop, since windows of the case before would appear in the list.
    // The framework's own TearDown then clears up after the last case.
    TearDown();
    SetUp();
    // A window opens on the active sheet and is then moved to the layer above all sheets.
    for (int i = 0; i < c.OnTop; ++i)
      host->Open("T" + std::to_string(i))->Frame()->SetLayer(Board()->Items(0));
    for (int i = 0; i < c.OnSheet; ++i) host->Open("A" + std::to_string(i));
    QApplication::setActiveWindow(nullptr);
    host->setFocus();
    QMenu menu;
    m->PopulateLayerFramesMenu(&menu);
    std::vector<std::string> items;
    for (QAction* a : menu.actions()) items.push_back(a->text().toStdString());
    EXPECT_EQ(items, c.Items);
    // sheet 0's windows are marked for the hot-light colour; with no active window the go-to item is marked
    if (c.OnTop) {
      EXPECT_TRUE(menu.actions()[0]->property("hotLight").toBool());
    }
    if (!c.OnTop) {
      EXPECT_TRUE(menu.actions().back()->isChecked());
    }
  }
}

TEST_F(SheetTabs, WindowListStripsTheRecordCountAndSelects) {
  TTestChild* a = host->Open("A");
  // The count, its no-break space and the dash are dropped while the leading star stays: the menu
  // shows "*Trades".
  a->SetCaption("*12\u00A0345 - Trades");
  TTestChild* b = host->Open("B");
  QMenu menu;
  m->PopulateLayerFramesMenu(&menu);
  // Two windows and the closing item.
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "&1. *Trades");
  // Puts the focus on B first, so that choosing A is a real change.
  b->Frame()->setFocus();
  menu.actions()[0]->trigger();
  EXPECT_EQ(m->GetActiveFrame(false), a->Frame());
}

TEST_F(SheetTabs, ThumbnailTiming) {
  AddSheets(2);
  std::vector<QAction*> tabs = m->Tabs();
  ASSERT_EQ(tabs.size(), 3u);
  // first rest on a tab: after the 500 ms timer
  m->ItemSelect(tabs[0], true);
  EXPECT_TRUE(m->PreviewPending());
  EXPECT_FALSE(m->Preview());
  // Delivers the timer's message by hand, 100 being the timer's id, so the test does not wait 500
  // ms of real time.
  SendMessage(m->WindowHandle(), WM_TIMER, 100, 0);
  ASSERT_TRUE(m->Preview());
  auto* shown = static_cast<TPreviewHintWindow*>(m->Preview());
  EXPECT_EQ(shown->Layer(), Board()->Items(1));
  // work area 800 x 600 offscreen: base 100 over the larger panel side 800
  EXPECT_DOUBLE_EQ(shown->ScaleBy(), 100.0 / 800);
  // The panel of 800 x 600 times 0.125.
  EXPECT_EQ(shown->size(), QSize(100, 75));
  ASSERT_TRUE(shown->Bitmap());
  // moving to the next tab within 100 ms of the hide: at once
  m->ItemSelect(tabs[0], false);
  EXPECT_FALSE(m->Preview());
  now += 60;
  m->ItemSelect(tabs[1], true);
  ASSERT_TRUE(m->Preview());
  EXPECT_EQ(static_cast<TPreviewHintWindow*>(m->Preview())->Layer(), Board()->Items(2));
  // later than 100 ms: the timer again
  m->ItemSelect(tabs[1], false);
  now += 150;
  m->ItemSelect(tabs[2], true);
  EXPECT_FALSE(m->Preview());
  EXPECT_TRUE(m->PreviewPending());
  // a click hides it and keeps it away until the pointer leaves and returns
  m->SelectLayerClick(tabs[2]);
  EXPECT_FALSE(m->PreviewPending());
  // Selecting the tab again without leaving it must not start the timer.
  m->ItemSelect(tabs[2], true);
  EXPECT_FALSE(m->PreviewPending());
  EXPECT_FALSE(m->Preview());
  m->ItemSelect(tabs[2], false);
  // Well past the 100 ms, so the preview is expected to wait for the timer and not to appear at
  // once.
  now += 1000;
  m->ItemSelect(tabs[2], true);
  EXPECT_TRUE(m->PreviewPending());
  // the option off: nothing
  m->ShowPreviews = [] { return false; };
  m->ItemSelect(tabs[0], true);
  EXPECT_FALSE(m->PreviewPending());
  EXPECT_FALSE(m->Preview());
}

// A window whose preview takes 400 ms by the fake clock.
class TSlowChild : public TTestChild, public IMDIChildPreview {
public:
  using TTestChild::TTestChild;
  static const TChildClass& Class() {
    static const TChildClass cls("TSlowChild", &TTestChild::Class(), [](QWidget* o) { return new TSlowChild(o); }, {});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
  // Paints nothing; it only counts the call and moves the clock on, so Clock must be set before
  // the first preview is drawn.
  void DrawPreview(TCanvas&, const TRect&, const TRect&) override {
    ++Draws;
    *Clock += 400;
  }
  // Static, because the manager creates the windows through the factory and the test shares one
  // counter and one clock among them. The values outlive a test, so they are set again at its
  // start.
  static inline int Draws = 0;
  static inline uint64_t* Clock = nullptr;
};

TEST_F(SheetTabs, APreviewThatDrawsSlowlyStopsAfterASecond) {
  TSlowChild::Clock = &now;
  TSlowChild::Draws = 0;
  for (int i = 0; i < 5; ++i) {
    IRef<IInterface> ctx(new TTestContext("Slow" + std::to_string(i), "Slow" + std::to_string(i)));
    auto* c = m->AppendChild(&TSlowChild::Class(), ctx, nullptr, true);
    ASSERT_TRUE(c);
    c->Display();
  }
  TBitmap bitmap(100, 75);
  uint64_t start = now;
  // The time is checked between windows: 400 and 800 ms let the drawing go on, 1200 ms stops it
  // before the fourth window, and the result is false for an unfinished picture.
  EXPECT_FALSE(DrawLayerPreview(m->GetActiveLayer(), bitmap, 0.125, true, start, m->TickCount));
  EXPECT_EQ(TSlowChild::Draws, 3); // 1200 ms after the third
  TSlowChild::Draws = 0;
  // A start of 0 switches the limit off; it is not taken as a time, though the clock already
  // stands at 2200.
  EXPECT_TRUE(DrawLayerPreview(m->GetActiveLayer(), bitmap, 0.125, true, 0, m->TickCount)); // no limit
  EXPECT_EQ(TSlowChild::Draws, 5);
}

TEST_F(SheetTabs, PlainFramesArePaintedScaled) {
  TTestChild* a = host->Open("A");
  // Times 0.125 the left and top of 80 become 10, the width of 400 becomes 50 and the height of
  // 240 becomes 30.
  a->Frame()->SetBounds(80, 80, 400, 240);
  TBitmap bitmap(100, 75);
  // Black marks the pixels the preview leaves alone, and the red pen set below is the one it draws
  // the outlines with.
  bitmap.Canvas().Brush().SetColor(clBlack);
  bitmap.Canvas().FillRect(Rect(0, 0, 100, 75));
  bitmap.Canvas().Pen().SetColor(clRed);
  EXPECT_TRUE(DrawLayerPreview(m->GetActiveLayer(), bitmap, 0.125, false, 0));
  // The canvas is let go before the pixels are read, so that painting on the bitmap has ended.
  bitmap.Canvas().Release();
  QImage img = bitmap.Image();
  EXPECT_EQ(QColor(img.pixel(30, 20)), ToQColor(clWindow)); // inside 10,10 .. 60,40
  EXPECT_EQ(QColor(img.pixel(10, 20)), QColor(Qt::red));     // its outline
  EXPECT_EQ(QColor(img.pixel(70, 50)), QColor(Qt::black));   // outside
}

} // namespace
