// The go-to-window and rearrange dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "controls/controls/VornaNumberEdit.h"
#include "controls/forms/ModalAnswer.h"
#include "tests/support/XvfbChild.h"
#include "terminal/shell/tests/DesktopFixture.h"
#include "terminal/shell/wdMDIWindowListDialog.h"
#include "terminal/shell/wdMDIWindowsRearrangeDialog.h"

namespace {

struct THook {
  std::function<int(TModalQuestion&)> Answer;
  TModalAnswerHook Old;
  explicit THook(std::function<int(TModalQuestion&)> a) : Answer(std::move(a)) {
    Old = SetModalAnswerHook([this](TModalQuestion& q) { return Answer(q); });
  }
  ~THook() { SetModalAnswerHook(Old); }
};

// The reviewer's pictures come from the X display (SheetDialogsUnderXvfb runs the tests there).
void SaveShot(QWidget* w, const char* name) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  std::filesystem::create_directories(dir);
  w->grab().save(QString::fromStdString(dir + "/" + name));
}

class WindowDialogs : public TDesktopTest {
protected:
  void Resize(int w, int h) {
    host->resize(w, h);
    host->Desktop->setGeometry(0, 0, w, h);
    host->show(); // a hidden widget's resize reaches its aligned panels only when shown
    QApplication::processEvents();
  }
};

// ---- Go To Window

TEST_F(WindowDialogs, GoToWindowFiltersSortsAndFollowsClosedFrames) {
  Board()->Append("Deals", 0);
  Board()->SetActive(1);
  host->Open("Sber")->SetCaption("*12\u00A0345 - Sber trades");
  host->Open("Gazp")->SetCaption("Gazp quotes");
  Board()->SetActive(2);
  host->Open("Lkoh")->SetCaption("LKOH chart");
  TTestChild* top = host->Open("Top");
  top->SetCaption("News");
  top->Frame()->SetLayer(Board()->Items(0));

  TdlgWindowList d(nullptr);
  THook hook([&](TModalQuestion& q) {
    EXPECT_EQ(q.Form, &d);
    // every sheet's windows, sheet 0 first, in creation order; no row selected
    EXPECT_EQ(d.cbSheet->itemText(0).toStdString(), "[ Show all sheets ]");
    EXPECT_EQ(d.VisibleRows(), (std::vector<std::string>{"News|[ On top of all sheets ]", "*Sber trades|Default",
                                                         "Gazp quotes|Default", "LKOH chart|Deals"}));
    EXPECT_FALSE(d.Ok->isEnabled());
    d.leFilter->setText(" sber ");
    EXPECT_EQ(d.VisibleRows(), (std::vector<std::string>{"*Sber trades|Default"}));
    d.leFilter->setText("");
    EXPECT_EQ(d.VisibleRows().size(), 4u);
    // a sheet: sheet 0's windows, then the sheet's
    d.ChooseSheet(2);
    EXPECT_EQ(d.VisibleRows(), (std::vector<std::string>{"News|[ On top of all sheets ]", "LKOH chart|Deals"}));
    d.ChooseSheet(0);
    // the sort cycle: ascending, descending, none
    d.HeaderClick(0);
    EXPECT_EQ(d.VisibleRows()[0], "*Sber trades|Default");
    EXPECT_EQ(d.VisibleRows()[3], "News|[ On top of all sheets ]");
    d.HeaderClick(0);
    EXPECT_EQ(d.VisibleRows()[0], "News|[ On top of all sheets ]");
    d.HeaderClick(0);
    EXPECT_EQ(d.SortColumn(), -1);
    EXPECT_EQ(d.VisibleRows()[0], "News|[ On top of all sheets ]");
    EXPECT_EQ(d.VisibleRows()[1], "*Sber trades|Default");
    // a window that closes meanwhile leaves the list
    delete Board()->Items(1)->Items(1);
    EXPECT_EQ(d.VisibleRows().size(), 3u);
    d.WinList->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(d.Ok->isEnabled());
    return int(mrOk);
  });
  ASSERT_EQ(d.Display(Board()->Items(1)), mrOk);
  ASSERT_TRUE(d.Selected());
  EXPECT_EQ(d.Selected()->Caption(), "LKOH chart");
  EXPECT_EQ(TdlgWindowList::CreationOrderIndex(2, 0), 131072);
}

// ---- rearrange: the layout rules

TEST(RearrangeRules, TileGroups) {
  struct TCase {
    int Count;
    bool Vertical;
    int N;
    std::vector<TRect> Rects;
  };
  std::vector<TCase> cases = {
      {5, false, 2, {Rect(0, 0, 500, 267), Rect(0, 267, 500, 533), Rect(0, 533, 500, 800), Rect(500, 0, 1000, 400),
                     Rect(500, 400, 1000, 800)}},
      {7, true, 3, {Rect(0, 0, 333, 267), Rect(333, 0, 667, 267), Rect(667, 0, 1000, 267), Rect(0, 267, 500, 533),
                    Rect(500, 267, 1000, 533), Rect(0, 533, 500, 800), Rect(500, 533, 1000, 800)}},
      {1, false, 0, {Rect(0, 0, 1000, 800)}}, // no group is one group
      {2, true, 4, {Rect(0, 0, 1000, 200), Rect(0, 200, 1000, 400)}},
  };
  for (const TCase& c : cases) EXPECT_EQ(TileRects(c.Count, c.Vertical, c.N, Rect(0, 0, 1000, 800)), c.Rects) << c.Count;
  EXPECT_TRUE(TileRects(0, false, 2, Rect(0, 0, 1000, 800)).empty());
}

TEST(RearrangeRules, CascadeAndLimits) {
  struct TCascadeCase {
    int N;
    TCascadeSize Size;
  };
  for (TCascadeCase c : {TCascadeCase{30, {400, 200, 31}}, TCascadeCase{40, {460, 266, 27}}, TCascadeCase{1, {980, 780, 2}}}) {
    TCascadeSize s = CascadeSize(1000, 800, c.N);
    EXPECT_EQ(s.W, c.Size.W) << c.N;
    EXPECT_EQ(s.H, c.Size.H) << c.N;
    EXPECT_EQ(s.Period, c.Size.Period) << c.N;
  }
  EXPECT_EQ(CascadeRect(CascadeSize(1000, 800, 40), 28), Rect(20, 20, 480, 286)); // 28 mod 27
  struct TLimitCase {
    int N, W, H;
    TPoint Min, Max, Norm;
  };
  for (TLimitCase c : {TLimitCase{6, 1000, 800, {1, 1}, {6, 6}, {3, 2}},
                       // flat and narrow panels: the automatic count stays at least one
                       TLimitCase{1, 1000, 150, {1, 1}, {1, 1}, {1, 1}}, TLimitCase{1, 100, 600, {1, 1}, {1, 1}, {1, 1}},
                       TLimitCase{0, 1000, 800, {0, 0}, {0, 0}, {0, 0}}}) {
    TRearrangeLimits l = CalculateOptimalConsts(c.N, c.W, c.H);
    EXPECT_EQ(l.Min, c.Min) << c.N << " " << c.W << "x" << c.H;
    EXPECT_EQ(l.Max, c.Max) << c.N << " " << c.W << "x" << c.H;
    EXPECT_EQ(l.Norm, c.Norm) << c.N << " " << c.W << "x" << c.H;
  }
}

// ---- rearrange: the dialog

TEST_F(WindowDialogs, TileAndCascadeWithoutTheDialog) {
  Resize(1000, 800);
  for (int i = 0; i < 5; ++i) host->Open("W" + std::to_string(i))->Frame()->SetBounds(10 * i, 10 * i, 100, 100);
  TMDILayer* sheet = m->GetActiveLayer();
  ASSERT_EQ(sheet->Panel()->size(), QSize(1000, 800));
  {
    TdlgWindowsRearrange d(nullptr);
    d.ArrangeWithoutDialog(sheet, false);
  }
  // the least recently used lies at 0, 0; the most recent at the last step
  TCascadeSize c = CascadeSize(1000, 800, 5);
  EXPECT_EQ(sheet->GetMRU(4)->BoundsRect(), CascadeRect(c, 0));
  EXPECT_EQ(sheet->GetMRU(0)->BoundsRect(), CascadeRect(c, 4));
  {
    TdlgWindowsRearrange d(nullptr);
    d.ArrangeWithoutDialog(sheet, true);
    // columns 1..5 against lines 1..5: columns, automatic count 3
    EXPECT_EQ(d.Limits().Norm.X, 3);
  }
  std::vector<TRect> tiled = TileRects(5, false, 3, Rect(0, 0, 1000, 800));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet->GetMRU(i)->BoundsRect(), tiled[i]) << i;
}

TEST_F(WindowDialogs, OneFrameOnFlatAndNarrowPanels) {
  host->Open("Only");
  TMDILayer* sheet = m->GetActiveLayer();
  // a wide flat panel through the dialog
  Resize(1000, 150);
  TdlgWindowsRearrange d(nullptr);
  THook hook([&](TModalQuestion&) {
    EXPECT_EQ(d.neHorizontal->Text(), "1");
    EXPECT_EQ(d.neVertical->Text(), "1");
    d.rbTile->setChecked(true);
    EXPECT_TRUE(d.Ok->isEnabled());
    return int(mrOk);
  });
  EXPECT_EQ(d.Display(sheet), mrOk);
  EXPECT_EQ(sheet->Items(0)->BoundsRect(), Rect(0, 0, 1000, 150));
  // a tall narrow one with Tile
  Resize(100, 600);
  TdlgWindowsRearrange t(nullptr);
  t.ArrangeWithoutDialog(sheet, true);
  EXPECT_EQ(sheet->Items(0)->BoundsRect(), Rect(0, 0, 100, 600));
}

TEST_F(WindowDialogs, RearrangeDialogLimitsItsCountsAndPreviews) {
  Resize(1000, 800);
  for (int i = 0; i < 6; ++i) host->Open("W" + std::to_string(i))->Frame()->SetBounds(30 * i, 20 * i, 300, 200);
  TMDILayer* sheet = m->GetActiveLayer();
  TdlgWindowsRearrange d(nullptr);
  THook hook([&](TModalQuestion&) {
    // nothing chosen: OK off, the preview shows the current places
    EXPECT_FALSE(d.Ok->isEnabled());
    EXPECT_EQ(d.Rects().size(), 6u);
    d.rbVertical->setChecked(true);
    EXPECT_TRUE(d.neVertical->isEnabled());
    d.neVertical->SetText("9"); // above the maximum of 6: lowered while typing
    EXPECT_EQ(d.neVertical->Text(), "6");
    d.neVertical->SetText("3");
    EXPECT_TRUE(d.Ok->isEnabled());
    // the preview is the tiling in preview scale
    std::vector<TRect> preview = d.Rects();
    EXPECT_EQ(preview[0].Left, 0);
    EXPECT_EQ(preview[5].Right, preview[4].Right);
    d.resize(d.size());
    d.show();
    QApplication::processEvents();
    SaveShot(&d, "rearrangeWindows.png");
    d.hide();
    // a frame of the sheet that closes leaves the dialog's lists
    delete sheet->GetMRU(5);
    EXPECT_EQ(d.FrameCount(), 5);
    return int(mrOk);
  });
  EXPECT_EQ(d.Display(sheet), mrOk);
  std::vector<TRect> tiled = TileRects(5, false, 3, Rect(0, 0, 1000, 800));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet->GetMRU(i)->BoundsRect(), tiled[i]) << i;
}

// The sheet setup and rearrange dialogs on an X server (their tests save the pictures there).
TEST(SheetDialogsUnderXvfb, SetupSheetsAndRearrangeScreenshots) {
  if (std::getenv("QUELLBAR_SHEETSHOT_CHILD")) return;
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts/";
  for (const char* name : {"setupSheets.png", "rearrangeWindows.png"}) std::filesystem::remove(dir + name);
  const std::string error =
      testfiles::RunUnderXvfb("QUELLBAR_SHEETSHOT_CHILD", "wdInfoTests",
                              "SetupSheets.PinDragSelectAllAndApply:WindowDialogs.RearrangeDialogLimitsItsCountsAndPreviews");
  ASSERT_EQ(error, "") << "the dialogs on the X display";
  for (const char* name : {"setupSheets.png", "rearrangeWindows.png"}) {
    const QImage shot(QString::fromStdString(dir + name));
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_GT(shot.width(), 200) << name;
    // a dialog with its text and controls, not an empty surface
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 16u) << name;
  }
}

} // namespace
