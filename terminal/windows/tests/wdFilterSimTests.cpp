// Filters and saved filters of table windows end to end against the exchange simulator (offscreen).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimSources.h"
#include "WindowsFixture.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/tests/SettingsTestFolders.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdBasePresetDialog.h"
#include "terminal/windows/wdFilterColumn.h"
#include "terminal/windows/wdFilterValueEditors.h"
#include "terminal/windows/wdVekFormat.h"

namespace {

// Runs real table windows against a simulator process that each test starts for itself. Windows
// and contexts are kept in two lists filled in step, so contexts[0] belongs to the window opened
// first and contexts[1] to the second.
struct SimFilterWindows : SettingsTestFolders {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSimProcess sim{100};
  std::unique_ptr<TSimSources> sources;
  std::function<int(TModalQuestion&)> Answer = [](TModalQuestion&) { return int(mrOk); };
  TModalAnswerHook oldHook;
  std::vector<std::unique_ptr<TfrBrowseTable>> windows;
  std::vector<IRef<TTestBrowseContext>> contexts;

  void SetUp() override {
    SettingsTestFolders::SetUp();
    OpenManager();
    OnGetSettings = [this] { return M.get(); };
    // The sources connect to the port the simulator reports, so a simulator that did not start
    // ends the setup here.
    ASSERT_TRUE(sim.Started()) << "the simulator did not start";
    sources = std::make_unique<TSimSources>(sim.InfoPort, 200);
    // The hook looks up Answer when a question comes, so a test can assign a new Answer at any
    // time without installing the hook again.
    oldHook = SetModalAnswerHook([this](TModalQuestion& q) { return Answer(q); });
  }
  void TearDown() override {
    // Windows go before the contexts they were given as plain pointers, and both before the
    // sources that feed them.
    windows.clear();
    contexts.clear();
    SetModalAnswerHook(oldHook);
    sources.reset();
    SettingsTestFolders::TearDown();
  }
  TfrBrowseTable* Open(const std::string& Board) {
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs"));
    ctx->Caption = "Securities";
    ctx->Params.Add("MARKETID", 1)->SetVisible(false);
    ctx->Params.Add("BOARDID", Board)->SetVisible(false);
    contexts.push_back(ctx);
    auto w = std::make_unique<TfrBrowseTable>(nullptr);
    w->resize(800, 400);
    w->SetBrowseContext(ctx.get());
    w->Display();
    windows.push_back(std::move(w));
    TfrBrowseTable* r = windows.back().get();
    // Rows arrive from the simulator after Display returns, so the wait lasts until the view
    // exists and holds at least one. The view is tested for null first because it may not be there
    // yet.
    EXPECT_TRUE(WaitUntil([&] { return r->Grid->GetView() && r->Grid->GetView()->Count() > 0; }));
    return r;
  }
  // Gives the grid's cell index for a column name, or -1 when the grid has no such column. Callers
  // pair it with row -1 for the header and with rows from 0 for data.
  int Cell(TfrBrowseTable* w, const char* column) {
    TVekGridColumn* c = w->Grid->VekColumns().Find(column);
    return c ? w->Grid->CellByColumn(c) : -1;
  }
  // The popup of the column's header, answered with a "contains" text.
  void ContainsFilter(TfrBrowseTable* w, const char* column, const std::string& text) {
    w->ShowFieldFilter({Cell(w, column), -1});
    // The popup is a top-level window of its own, so it is searched for among the application's
    // windows once pending messages have run; hidden ones are passed over.
    ProcessMessages();
    TdlgColumnFilter* p = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<TdlgColumnFilter*>(top); d && d->isVisible()) p = d;
    ASSERT_TRUE(p) << "no popup";
    auto* e = dynamic_cast<TfrmStringEditor*>(p->Editor);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Relation(), prCS);
    e->Input->setText(QString::fromUtf8(text));
    // setText leaves the edit unmodified and emits no editingFinished, so the flag and the signal
    // are supplied to make the text count as typed.
    e->Input->setModified(true);
    emit e->Input->editingFinished();
    p->Ok->click();
    // Deferred deletions are carried out at once instead of waiting for an event loop, so a popup
    // that has released itself is gone before the caller goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

} // namespace

TEST_F(SimFilterWindows, AContainsPopupFilterShowsTheMatchingSecurities) {
  TfrBrowseTable* w = Open("KBMN");
  TVekTable* t = w->GetDataSet()->Table();
  const int all = w->Grid->GetView()->Count();
  // the simulator's rows of the board hold the text, by their own cells
  std::string text =
      AnsiUpperCase(t->Records()->Count() ? w->Grid->GetCellText({Cell(w, "SECID"), 0}).substr(0, 2) : "");
  ASSERT_FALSE(text.empty());
  // The expected count comes from the data set's records rather than from the grid, so the filter
  // is checked against a separate count. It must lie strictly between 0 and all, or a filter that
  // does nothing could pass.
  int expected = 0;
  TVekColumn* secid = t->Columns()->Find("SECID");
  for (int i = 0; i < w->GetDataSet()->Count(); ++i)
    expected += ContainsText(w->GetDataSet()->Records()[i]->Format(secid), text);
  ASSERT_GT(expected, 0);
  ASSERT_LT(expected, all) << "a text every row holds shows nothing";
  w->show();
  // This picture has to be taken before the filter is applied. Both are converted to the same
  // format so that single pixels can be compared.
  QImage before = w->Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The text was upper-cased above and is typed here in lower case, so a match also shows that
  // case is ignored.
  ContainsFilter(w, "SECID", AnsiLowerCase(text));
  EXPECT_EQ(w->Grid->GetView()->Count(), expected);
  for (int r = 0; r < w->Grid->GetView()->Count(); ++r)
    EXPECT_TRUE(ContainsText(w->Grid->GetCellText({Cell(w, "SECID"), r}), text));
  // The compared length is 2 for the star and space, the digits, and 3 for the dash with its
  // spaces: with 12 rows that is the 7 characters "* 12 - ".
  EXPECT_EQ(w->Caption().substr(0, 2 + std::to_string(expected).size() + 3),
            "* " + std::to_string(expected) + " - ");
  // the filtered header is darker but for its two rightmost pixel columns, and shows the combo
  QImage after = w->Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  after.save(QUELLBAR_BINARY_DIR "/test-artifacts/FilteredSecurities.png");
  TRect h = w->Grid->GetActualCellBounds({Cell(w, "SECID"), -1});
  int y = h.Top + 3;
  EXPECT_LT(Brightness(PixelAt(after, h.Left + 3, y)), Brightness(PixelAt(before, h.Left + 3, y)));
  TRect box = w->Grid->GetHeaderComboBounds({h.Left + 2, h.Top + 1, h.Right - 2, h.Bottom - 3});
  ASSERT_FALSE(box.IsEmpty());
  int changed = 0;
  // Two pixels are left out on each side, so a change of the frame or the header around the button
  // does not count as the button itself.
  for (int x = box.Left + 2; x < box.Right - 2; ++x)
    for (int yy = box.Top + 2; yy < box.Bottom - 2; ++yy)
      changed += PixelAt(after, x, yy) != PixelAt(before, x, yy);
  EXPECT_GT(changed, 4) << "the combo button is drawn";
  TRect next = w->Grid->GetActualCellBounds({Cell(w, "SECID") + 1, -1});
  EXPECT_EQ(PixelAt(after, next.Left + 3, y), PixelAt(before, next.Left + 3, y)) << "the next header stays";
}

TEST_F(SimFilterWindows, AFilterSavedInOneWindowIsListedAndLoadsInAnother) {
  TfrBrowseTable* a = Open("KBMN");
  TfrBrowseTable* b = Open("KBMN");
  // Equal layout codes are the precondition for the second window to list what the first one
  // saves.
  ASSERT_EQ(a->LayoutCode(), b->LayoutCode());
  std::string first = a->Grid->GetCellText({Cell(a, "SECID"), 0});
  contexts[0]->Filter.Params().Add("SECID", first);
  contexts[0]->Filter.SetActive(true);
  EXPECT_EQ(a->Grid->GetView()->Count(), 1);
  // One handler serves both kinds of question: the preset dialog is given a name and told to
  // append, and a question with another form is answered with Yes.
  Answer = [](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgBasePresets*>(q.Form);
    if (!d) return int(mrYes);
    d->Preset->setText("One");
    d->AppendExecute();
    return int(mrOk);
  };
  a->FilterListClick(true);
  EXPECT_EQ(b->FilterMenuNames(), std::vector<std::string>{"One"});
  b->FilterSwitch("One");
  EXPECT_EQ(b->Grid->GetView()->Count(), 1);
  EXPECT_EQ(b->Grid->GetCellText({Cell(b, "SECID"), 0}), first);
}

TEST_F(SimFilterWindows, ADetailWindowDropsTheConditionItsMasterFixes) {
  TfrBrowseTable* master = Open("KBMN");
  TfrBrowseTable* detail = Open("KBMN");
  std::string sec = master->Grid->GetCellText({Cell(master, "SECID"), 0});
  // Both conditions are entered while the filter is still inactive. Linking SECID afterwards
  // removes the filter's own SECID condition and leaves LOTSIZE > 0, so the detail shows the
  // single linked security instead of looking for X.
  contexts[1]->Filter.Params().Add("SECID", "X")->SetRelation(prCS);
  contexts[1]->Filter.Params().Add("LOTSIZE", 0)->SetRelation(prGT);
  contexts[1]->Filter.SetActive(true);
  detail->LinkParams().Add("SECID", sec);
  ASSERT_EQ(contexts[1]->Filter.Params().Count(), 1);
  EXPECT_EQ(contexts[1]->Filter.Params().Items(0)->Name(), "LOTSIZE");
  EXPECT_FALSE(detail->CanFilter(detail->GetDataSet()->Table()->Columns()->Find("SECID")));
  EXPECT_EQ(detail->Grid->GetView()->Count(), 1);
}
