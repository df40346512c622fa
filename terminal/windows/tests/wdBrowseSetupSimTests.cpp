// The setup dialog and the templates end to end: Securities windows of a simulator board.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/wdColorBoxFrame.h"
#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/VornaGridStyle.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdBrowseSetupDialog.h"
#include "terminal/windows/wdDisplayTemplatesDialog.h"
#include "terminal/windows/wdStyleFrame.h"
#include "SetupFixture.h"
#include "SimSources.h"
#include "WindowsFixture.h"

namespace {

// Runs the setup dialog and the templates on real table windows that get their rows from a
// simulator process. Open() builds a window with its context, styler and frame on a common desk
// and waits for the first rows. The hook set in SetUp() passes modal questions to Answer, where a
// test plays the user, and cancels what Answer leaves at 0, so no dialog waits for input. The
// windows use their contexts and stylers, so TearDown() lets the windows go first and puts the
// replaced hooks back.
struct SimSetup : ::testing::Test {
  // The application must exist before the fixture object does, because its member desk is already
  // a widget.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSimProcess sim{100};
  std::unique_ptr<TSimSources> sources;
  TPrivateSettings settings;
  TVornaGridScheme scheme;
  std::function<TVornaCustomScheme*()> oldScheme;
  TModalAnswerHook oldHook;
  std::function<int(TModalQuestion&)> Answer;
  std::unique_ptr<QWidget> desk = std::make_unique<QWidget>();
  std::vector<std::unique_ptr<TVornaGridStyler>> stylers;
  std::vector<IRef<TTestBrowseContext>> contexts;
  std::vector<std::unique_ptr<TfrBrowseTable>> windows;

  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << "the simulator did not start";
    sources = std::make_unique<TSimSources>(sim.InfoPort, 200);
    scheme.Name = "Browse";
    oldScheme = TfrBaseBrowse::BrowseScheme;
    TfrBaseBrowse::BrowseScheme = [this] { return &scheme; };
    oldHook = SetModalAnswerHook([this](TModalQuestion& q) -> int {
      if (Answer)
        if (int r = Answer(q)) return r;
      return mrCancel;
    });
    desk->resize(900, 600);
  }
  void TearDown() override {
    // Contexts hold plain pointers to the stylers and the windows use the contexts, so the three
    // lists are emptied in the order of use.
    windows.clear();
    contexts.clear();
    stylers.clear();
    SetModalAnswerHook(oldHook);
    // The replaced function captures this fixture and must not stay behind it.
    TfrBaseBrowse::BrowseScheme = oldScheme;
    sources.reset();
  }
  TfrBrowseTable* Open(const std::string& Board) {
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs"));
    ctx->Caption = "Securities";
    ctx->Params.Add("MARKETID", 1)->SetVisible(false);
    ctx->Params.Add("BOARDID", Board)->SetVisible(false);
    // The context gets a plain pointer; the styler itself lives in the list, at an address that
    // does not change when the list grows.
    stylers.push_back(std::make_unique<TVornaGridStyler>());
    ctx->Styler = stylers.back().get();
    contexts.push_back(ctx);
    auto w = std::make_unique<TfrBrowseTable>(desk.get());
    auto* frame = new TMDIFrame(desk.get());
    frame->SetChild(IRef<IMDIChild>(w.get()));
    frame->SetBounds(0, 0, 700, 400);
    w->SetBrowseContext(ctx.get());
    w->Display();
    windows.push_back(std::move(w));
    TfrBrowseTable* r = windows.back().get();
    // The rows arrive from the simulator some time after Display(). A window that stays empty
    // fails the test here but is still returned.
    EXPECT_TRUE(WaitUntil([r] { return r->Grid->GetView() && r->Grid->GetView()->Count() > 0; }));
    return r;
  }
  // Lists the mappings by cell, so the result is what the grid shows, in the order shown.
  static std::vector<std::string> Shown(TfrBaseBrowse* w) {
    std::vector<std::string> r;
    for (int i = 0; i < w->Grid->ColCount(); ++i)
      r.push_back(w->Grid->ColumnByCell(i)->Mapping());
    return r;
  }
  // The place in slAvailable is also the row in tvAvailable, so the result can be used to select
  // the row; -1 means the column is not available.
  static int AvailableIndex(TdlgBrowseSetup& d, const std::string& Mapping) {
    for (size_t i = 0; i < d.slAvailable.size(); ++i)
      if (d.slAvailable[i].Column->Mapping() == Mapping) return int(i);
    return -1;
  }
};

TEST_F(SimSetup, ColumnsOptionsAndColoursReachTheWindowAndATemplateCarriesThem) {
  TfrBrowseTable* w = Open("KBMN");
  ASSERT_TRUE(w->Grid->VekColumns().Find("SECID") && w->Grid->VekColumns().Find("LAST"));
  // The start value is noted because the test clicks the box once and then expects the opposite.
  const bool colLines = w->Grid->Has(vgoColLines);
  const TColor back = RGB(0x40, 0x80, 0xC0);
  Answer = [&](TModalQuestion& q) -> int {
    auto* d = dynamic_cast<TdlgBrowseSetup*>(q.Form);
    if (!d) return 0;
    d->show();
    QApplication::processEvents();
    EXPECT_EQ(d->Client->currentWidget(), d->Columns);
    d->ActionListUpdate();
    d->RemoveAllClick();
    for (const char* name : {"SECID", "LAST"}) {
      int i = AvailableIndex(*d, name);
      // Cancels when a column is missing, since an invalid row could not be selected; the
      // expectations after the dialog then fail.
      if (i < 0) return mrCancel;
      d->tvAvailable->selectionModel()->clearSelection();
      d->tvAvailable->selectionModel()->select(d->tvAvailable->model()->index(i, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
      // The place behind the last entry appends, so SECID becomes row 0 and LAST row 1, and the
      // fixing below takes SECID.
      d->MoveAvailableToSelection(int(d->slSelection.size()));
    }
    d->FixClick(0);
    EXPECT_EQ(d->fFixedNo, 1);
    d->Client->setCurrentWidget(d->Styles);
    d->cbColLines->click();
    d->StyleFrame->SetItemIndex(0);
    d->StyleFrame->cbColor->click();
    // The colour box is ticked before the colour is chosen, so that the first style item has a
    // colour of its own.
    d->StyleFrame->clColor->SetSelected(back);
    QApplication::processEvents();
    d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/BrowseSetupDialog.png");
    d->ActionListUpdate();
    EXPECT_TRUE(d->btOk->isEnabled());
    return mrOk;
  };
  // The folder must be there before the action is triggered, as the picture is saved while the
  // dialog is open.
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  w->EditColumns->trigger();
  Answer = nullptr;
  QApplication::processEvents();
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"SECID", "LAST"}));
  EXPECT_TRUE(w->Grid->ColumnByCell(0)->Has(vcoFixed));
  EXPECT_FALSE(w->Grid->ColumnByCell(1)->Has(vcoFixed));
  EXPECT_EQ(w->Grid->Has(vgoColLines), !colLines);
  EXPECT_EQ(w->Grid->Color(), back);
  QImage cells = w->Grid->grab().toImage();
  // Text and lines cover part of the cells, so a large number of pixels is asked for and not the
  // full area.
  EXPECT_GT(CountColor(cells, back), 1000) << "the grid is painted in the colour";

  // saved as a template and applied to a second window of the board
  Answer = [](TModalQuestion& q) -> int {
    auto* t = dynamic_cast<TdlgDisplayTemplates*>(q.Form);
    if (!t) return 0;
    t->show();
    t->Preset->setText("Two columns");
    t->AppendExecute();
    // Appending the template closes the dialog, and the result it set is passed on as the answer.
    return t->ModalResult();
  };
  w->TemplatesSave->trigger();
  TfrBrowseTable* v = Open("KBMN");
  // The second window must start with other columns, or the comparison after applying the template
  // would prove nothing.
  ASSERT_NE(Shown(v), Shown(w));
  ASSERT_EQ(v->TemplatesMenu->actions().first()->text(), "Two columns") << "the new template in the submenu";
  v->TemplatesMenu->actions().first()->trigger();
  Answer = nullptr;
  QApplication::processEvents();
  EXPECT_EQ(Shown(v), Shown(w));
  for (int i = 0; i < w->Grid->ColCount(); ++i) {
    EXPECT_EQ(v->Grid->ColumnByCell(i)->ActualCaption(), w->Grid->ColumnByCell(i)->ActualCaption()) << i;
    EXPECT_EQ(v->Grid->ColumnByCell(i)->Width(), w->Grid->ColumnByCell(i)->Width()) << i;
    EXPECT_EQ(v->Grid->ColumnByCell(i)->Has(vcoFixed), i == 0) << i;
  }
  EXPECT_EQ(v->Grid->Has(vgoColLines), !colLines);
  EXPECT_EQ(v->Grid->Color(), back);
  // the headers look the same, pixel for pixel
  const int width = w->Grid->ColumnByCell(0)->Width() + w->Grid->ColumnByCell(1)->Width();
  QImage a = w->Grid->grab(QRect(0, 0, width, 12)).toImage(), b = v->Grid->grab(QRect(0, 0, width, 12)).toImage();
  EXPECT_EQ(a, b);
  EXPECT_GT(CountColor(v->Grid->grab().toImage(), back), 1000);
}

} // namespace
