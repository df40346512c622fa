/*
 * Checks when operations on one or several records are enabled, from a browser's focused record,
 * its selection and the names of the actions or tables it is matched against. A fake browser over
 * a two-row table has these inputs set directly. The first test covers the selection rules alone,
 * and the second adds the name match as a further condition.
 */
#include <gtest/gtest.h>

#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "grid/action/tests/ActionTestSupport.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/wdRecordOps.h"

namespace {

// A and B point to the records Insert returned for Table, so they are of use only while this
// object lives.
struct Rows {
  TVekTable Table{"SECS"};
  TVekRecord *A, *B;
  Rows() {
    Table.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    A = Table.Insert({"SBER"});
    B = Table.Insert({"GAZP"});
  }
};

} // namespace

TEST(RecordOps, SingleAndMultiByTheSelection) {
  Rows r;
  TFakeBrowser browser("Secs", &r.Table);
  // Single needs a focused row and a selection that is empty or holds just that row. Multi needs
  // several rows including the focused one, and its last argument lets the single case pass too.
  // With B selected while A has the focus, all three are off.
  struct Case {
    const char* Name;
    bool Current;
    std::vector<TVekRecord*> Selected;
    bool HasSelection;
    bool Single, Multi, MultiAllowSingle;
  } cases[] = {
      {"nothing current", false, {}, true, false, false, false},
      {"current, no selection", true, {}, true, true, false, true},
      {"current, no selection object", true, {}, false, true, false, true},
      {"only the focused row", true, {r.A}, true, true, false, true},
      {"two rows with the focused one", true, {r.A, r.B}, true, false, true, true},
      {"another row only", true, {r.B}, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    browser.Current = c.Current ? r.A : nullptr;
    browser.HasSelection = c.HasSelection;
    // One browser serves all cases, so rows left from the case before would change the result.
    browser.Selection.Clear();
    for (TVekRecord* row : c.Selected)
      browser.Selection.Append(row);
    // The fake converts to both interfaces, so the cast picks the overload under test.
    EXPECT_EQ(SingleRecOpEnabled(static_cast<IVekBrowser*>(&browser), true), c.Single);
    EXPECT_EQ(MultiRecOpEnabled(static_cast<IVekBrowser*>(&browser), false), c.Multi);
    EXPECT_EQ(MultiRecOpEnabled(static_cast<IVekBrowser*>(&browser), true), c.MultiAllowSingle);
    EXPECT_EQ(SingleRecOpEnabled(static_cast<IVekDisplay*>(&browser), true), c.Single);
  }
  browser.Current = nullptr;
  browser.Selection.Clear();
  // With false as the last argument no focused record is needed, but a null browser still disables
  // the operation.
  EXPECT_TRUE(SingleRecOpEnabled(static_cast<IVekBrowser*>(&browser), false));
  EXPECT_FALSE(SingleRecOpEnabled(static_cast<IVekBrowser*>(nullptr), false));
  EXPECT_FALSE(MultiRecOpEnabled(static_cast<IVekDisplay*>(nullptr), true));
}

TEST(RecordOps, ByActionCodeAndBrowseTable) {
  InitOffscreenApplication();
  Rows r;
  TFakeBrowser browser("SecInfo", &r.Table);
  browser.Current = r.A;
  QObject actions, others, browse;
  (new TVekContextAction(&actions))->SetName("SecInfo");
  (new TVekContextAction(&others))->SetName("Other");
  EXPECT_TRUE(MatchSource("SecInfo", &actions));
  EXPECT_FALSE(MatchSource("secinfo", &actions)); // case-sensitive
  // Several containers can be passed, and a match in one of them is enough.
  EXPECT_TRUE(MatchSource("SecInfo", &others, &actions));
  EXPECT_TRUE(SingleOpEnabledByAction(&browser, &actions));
  EXPECT_FALSE(SingleOpEnabledByAction(&browser, &others));
  browser.Selection.Append(r.A);
  browser.Selection.Append(r.B);
  EXPECT_TRUE(MultiOpEnabledByAction(&browser, &actions, false));
  // Two rows are selected and a single one would be allowed too, so the foreign action name alone
  // disables it.
  EXPECT_FALSE(MultiOpEnabledByAction(&browser, &others, true));

  auto* b = new TVekBrowseAction(&browse);
  // Table names match whatever their case, unlike the action names above, but must match whole:
  // SECS2 does not fit SECS.
  b->SetTable("secs");
  EXPECT_TRUE(MatchBrowser(&browser, &browse));
  b->SetTable("SECS2");
  EXPECT_FALSE(MatchBrowser(&browser, &browse));
  TFakeBrowser noTable("SecInfo");
  EXPECT_FALSE(MatchBrowser(&noTable, &browse));
}
