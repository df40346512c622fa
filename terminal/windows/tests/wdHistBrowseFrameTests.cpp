/*
 * Checks the history windows that show a board's daily rows for one picked date or for a period. A
 * fake resource reports the first and last available date and records each load request, and the
 * fixture hands it out for every acquired name. Tests open a window, may change the date
 * criterion, and then call Display, which brings the pickers, the criterion and the borders into
 * line. After that they move the pickers and compare the recorded requests, the criterion and the
 * number of rows left in the grid.
 */
#include <QApplication>
#include <QDateEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/windows/wdDisplayLayout.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"
#include "terminal/windows/wdVekFormat.h"
#include "WindowsFixture.h"

namespace {

// A history resource with borders that records what the windows ask it to load.
class THistResource : public TTestResource, public IHistoryResource {
public:
  TDateTime MinDate() override { return Min; }
  TDateTime MaxDate() override { return Max; }
  void PumpMarketHistory(TDateTime Date) override { Dates.push_back(Date); }
  void PumpSecurityHistory() override { ++Whole; }
  // Zero stands for a border that is not known yet; the pickers then have no range to start from.
  TDateTime Min = 0, Max = 0;
  std::vector<TDateTime> Dates;
  int Whole = 0;
};

struct HistBrowseFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("HistWindowStore");
  TVekTable* hist = new TVekTable("R_HISTORY_TQBR1");
  IRef<THistResource> res{new THistResource};
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrHistBrowse> window;
  // Three consecutive days serve as borders and row dates, so each step of a picker adds or
  // removes a whole day of rows.
  const TDateTime d1 = EncodeDate(2026, 12, 14), d2 = EncodeDate(2026, 12, 15), d3 = EncodeDate(2026, 12, 16);

  void SetUp() override {
    store->AddTable(hist);
    hist->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    hist->Columns()->Add("TRADEDATE", dtDate);
    hist->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    hist->Columns()->Add("CLOSE", dtDouble);
    // Six rows in all, one per date and board. Dates count in days, so the close is 100, 101 and
    // 102 over the three dates.
    for (TDateTime d : {d1, d2, d3})
      for (const char* board : {"TQBR", "SMAL"})
        hist->Insert({board, Variant::FromDate(d), "SBER", 100.0 + d - d1});
    res->ResKind = trkHistory;
    res->ResTable = hist;
    res->IsBuilt = true;
    res->Min = d1;
    res->Max = d3;
    scope.Sources.OnAcquire = [this](const std::string&) { return IRef<ITableResource>(res.get()); };
  }
  void TearDown() override {
    // The window is destroyed before the context it was given as a plain pointer, and the store
    // with the history table goes last.
    window.reset();
    ctx.reset();
    store.reset();
  }
  // Builds context and window but does not display, so a test can still change the stored date.
  // The returned reference holds until the next Open, which replaces the window.
  template <class W> W& Open(const std::string& code) {
    ctx = new TTestBrowseContext(code);
    ctx->Caption = "History";
    ctx->Params.Add("MARKETID", 1);
    ctx->Params.Add("BOARDID", "TQBR");
    TVekParam* date = ctx->Params.Add("TRADEDATE", Variant::MakeNull());
    if (code == "HistByPeriod") {
      // With between, the criterion keeps the start of the period in its value and the end in its
      // addon; both are null at first.
      date->SetRelation(prBW);
      ctx->Params.Add("SECCODE", "SBER");
    }
    auto* w = new W(nullptr);
    window.reset(w);
    w->resize(600, 300);
    w->SetBrowseContext(ctx.get());
    return *w;
  }
  // Returns -1 while the grid has no view, which keeps that case apart from a view with no rows.
  int Rows() { return window->Grid->GetView() ? window->Grid->GetView()->Count() : -1; }
};

TEST_F(HistBrowseFixture, ByDateStartsOnTheLatestDateOfEveryBoard) {
  TfrHistBrowse& w = Open<TfrHistBrowse>("HistByDate");
  w.Display();
  EXPECT_EQ(DateOfEdit(w.dFrom), d3);
  EXPECT_EQ(w.dFrom->minimumDate(), QDate(2026, 12, 14));
  EXPECT_EQ(w.dFrom->maximumDate(), QDate(2026, 12, 16));
  ASSERT_EQ(res->Dates, std::vector<TDateTime>{d3});
  // The window switches the board condition off, so the context's TQBR no longer limits the rows:
  // the last date gives one row for TQBR and one for SMAL.
  EXPECT_FALSE(ctx->Params.Find("BOARDID")->Enabled());
  EXPECT_EQ(ctx->Params.Get("TRADEDATE").AsDate(), d3);
  // both boards of that date, nothing of the others
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(w.FormatCaption(true), "2 - 16.12.2026 - T+ Shares - History");
}

TEST_F(HistBrowseFixture, ByDateKeepsAStoredDateAndLoadsEachNewDateOnce) {
  TfrHistBrowse& w = Open<TfrHistBrowse>("HistByDate");
  // A date stored before Display is kept because it lies within the borders; without one the
  // window would start on d3.
  ctx->Params.Find("TRADEDATE")->SetValue(Variant::FromDate(d1));
  w.Display();
  EXPECT_EQ(DateOfEdit(w.dFrom), d1);
  ASSERT_EQ(res->Dates, std::vector<TDateTime>{d1});
  // the picker's own change of the date
  w.dFrom->setDate(QDate(2026, 12, 15));
  EXPECT_EQ(res->Dates, (std::vector<TDateTime>{d1, d2}));
  EXPECT_EQ(Rows(), 2);
  // the same date again loads nothing
  w.dFromChange(true);
  EXPECT_EQ(res->Dates.size(), 2u);
  // outside the borders the picker stays in range
  w.dFrom->setDate(QDate(2020, 1, 1));
  // 1 January 2020 is pulled up to the lower border, 14 December 2026.
  EXPECT_EQ(DateOfEdit(w.dFrom), d1);
}

// A date typed into the picker is the date taken, once, when its typing ends: not each date its
// digits pass through on the way (day 1, then day 12).
TEST_F(HistBrowseFixture, ATypedDateIsTakenWhenComplete) {
  // The lower border moves back because 12 December lies before d1. It also brings 1 December into
  // range, so a date taken halfway through typing would turn up in the recorded requests.
  res->Min = EncodeDate(2026, 1, 5);
  TfrHistBrowse& w = Open<TfrHistBrowse>("HistByDate");
  w.Display();
  ASSERT_EQ(res->Dates, std::vector<TDateTime>{d3});
  // Typing is sent as key events, so the window is shown and the picker focused first.
  w.show();
  w.dFrom->setFocus();
  // the whole date typed over the edit's text: only the finished date is taken
  w.dFrom->selectAll();
  QTest::keyClicks(w.dFrom, QDate(2026, 12, 12).toString(w.dFrom->displayFormat()));
  QTest::keyClick(w.dFrom, Qt::Key_Return);
  const TDateTime typed = EncodeDate(2026, 12, 12);
  // One request from Display and one for the finished date; a date passed on the way would add a
  // third.
  EXPECT_EQ(res->Dates, (std::vector<TDateTime>{d3, typed}));
  EXPECT_EQ(ctx->Params.Get("TRADEDATE").AsDate(), typed);
  EXPECT_EQ(w.dFrom->displayFormat().toStdString(), QtShortDateFormat(FormatSettings()));
}

TEST_F(HistBrowseFixture, PickersBeforeTheBordersAndWhenForbidden) {
  res->Min = res->Max = 0;
  TfrHistBrowse& w = Open<TfrHistBrowse>("HistByDate");
  w.Display();
  // no borders yet: the first of January of this year, nothing loaded
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  EXPECT_EQ(w.dFrom->date(), QDate(y, 1, 1));
  EXPECT_TRUE(res->Dates.empty());
  res->Min = d1;
  res->Max = d2;
  // Passing true announces new borders: the picker leaves its placeholder date and goes to the
  // latest one now available, d2.
  w.UpdateEdits(true);
  EXPECT_EQ(DateOfEdit(w.dFrom), d2);
  w.SetForbidden(true);
  EXPECT_FALSE(w.dFrom->isEnabled());
  w.SetForbidden(false);
  EXPECT_TRUE(w.dFrom->isEnabled());
}

TEST_F(HistBrowseFixture, ByPeriodClampsTheStoredPeriodToTheBorders) {
  // Without a stored period the whole range is taken. A period from 2020 to 2030 is cut to d1..d3,
  // and one that lies inside the borders stays as it is, even when it is a single day.
  struct {
    Variant from, till;
    TDateTime wantFrom, wantTill;
  } cases[] = {
      {Variant::MakeNull(), Variant::MakeNull(), d1, d3},
      {Variant::FromDate(EncodeDate(2020, 5, 1)), Variant::FromDate(EncodeDate(2030, 1, 1)), d1, d3},
      {Variant::FromDate(d2), Variant::FromDate(d2), d2, d2},
  };
  for (auto& c : cases) {
    TfrPeriodHistBrowse& w = Open<TfrPeriodHistBrowse>("HistByPeriod");
    ctx->Params.Find("TRADEDATE")->SetValue(c.from);
    ctx->Params.Find("TRADEDATE")->SetAddon(c.till);
    w.Display();
    EXPECT_EQ(DateOfEdit(w.dFrom), c.wantFrom);
    EXPECT_EQ(DateOfEdit(w.dTill), c.wantTill);
    // The clamped dates are also written back into the criterion, so the filter and the pickers
    // agree.
    EXPECT_EQ(ctx->Params.Find("TRADEDATE")->Value().AsDate(), c.wantFrom);
    EXPECT_EQ(ctx->Params.Find("TRADEDATE")->Addon().AsDate(), c.wantTill);
    EXPECT_TRUE(ctx->Params.Find("BOARDID")->Enabled());
  }
  // A period window does not ask for single dates; its request is for the whole history.
  EXPECT_TRUE(res->Dates.empty());
}

TEST_F(HistBrowseFixture, ByPeriodFiltersThePeriodAndAsksTheWholeHistoryOnNewBorders) {
  TfrPeriodHistBrowse& w = Open<TfrPeriodHistBrowse>("HistByPeriod");
  w.Display();
  // Display alone asks for nothing. The request comes with UpdateEdits(true), and a further call
  // with false must not repeat it.
  EXPECT_EQ(res->Whole, 0);
  w.UpdateEdits(true);
  EXPECT_EQ(res->Whole, 1);
  w.UpdateEdits(false);
  EXPECT_EQ(res->Whole, 1);
  // only the context's board passes, all three dates
  EXPECT_EQ(Rows(), 3);
  // Each picker narrows the rows by itself: d1..d2 leaves two of the three TQBR rows, and d2..d2
  // leaves one.
  w.dTill->setDate(QDate(2026, 12, 15));
  EXPECT_EQ(Rows(), 2);
  w.dFrom->setDate(QDate(2026, 12, 15));
  EXPECT_EQ(Rows(), 1);
  w.SetForbidden(true);
  EXPECT_FALSE(w.dFrom->isEnabled());
  EXPECT_FALSE(w.dTill->isEnabled());
  EXPECT_EQ(w.FormatCaption(true).substr(0, 4), "1 - ");
  // The text is 19 characters long, so finding it at size minus 19 means that the caption ends
  // with it.
  EXPECT_EQ(w.FormatCaption(true).find("T+ Shares - History"), w.FormatCaption(true).size() - 19);
}

TEST_F(HistBrowseFixture, LayoutsAreNeverReopened) {
  for (const char* code : {"HistByDate", "HistByPeriod"}) {
    // Both kinds are handled through the by-date class, from which the period window derives.
    TfrHistBrowse& w = std::string(code) == "HistByDate" ? Open<TfrHistBrowse>(code) : Open<TfrPeriodHistBrowse>(code);
    w.Display();
    IRef<IXmlNode> node(CreateXmlElement("Window").get());
    w.SaveLayout(node, lmComplete);
    // The window is still open when its layout is saved, yet it is marked as closed, which keeps
    // it from being opened again from that layout.
    EXPECT_EQ(node->GetAttr("Closed"), "true") << code;
  }
}

} // namespace
