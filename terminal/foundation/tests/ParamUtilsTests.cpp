/*
 * Checks the helpers that move values between parameter lists, table records, text and input
 * controls. A text value that starts with a percent sign is a reference to a column, or to another
 * parameter when lists are merged, and the fill and merge helpers replace it with the value found.
 * The Tables struct supplies the record and the lookup table these references are resolved
 * against. The last test takes parameters to a check box and a lookup combo and back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>

#include "grid/VekLookup.h"
#include "grid/action/VekParams.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/ExtVars.h"
#include "terminal/foundation/wdParamUtils.h"

namespace {

// Sides (a two-row lookup: B and S) and trades referring to them.
struct Tables {
  // Only the store is held by an owning pointer; the tables are handed to it through AddTable and
  // are not deleted here.
  std::unique_ptr<TVekStore> Store = std::make_unique<TVekStore>("ParamUtilsStore");
  TVekTable* Sides = new TVekTable("Sides");
  TVekTable* Trades = new TVekTable("Trades");
  TVekRecord* Row = nullptr;
  Tables() {
    Store->AddTable(Sides);
    Store->AddTable(Trades);
    Sides->Columns()->Add("Code", dtAnsiString)->SetLength(1);
    Sides->Columns()->Add("Name", dtAnsiString)->SetLength(10);
    Sides->SetPrimaryKey("Code");
    Sides->Insert({"B", "Buy"});
    Sides->Insert({"S", "Sell"});
    Trades->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    Trades->Columns()->Add("EMPTY", dtAnsiString)->SetLength(12);
    TVekColumn* qty = Trades->Columns()->Add("QTY", dtInt32);
    // With this attribute a 0 in QTY can count as empty: the fill cases below keep it when
    // ZeroAsNull is false and delete the parameter when it is true.
    qty->SetAttributes(qty->Attributes().Include(caZeroEmpty));
    Trades->Columns()->Add("PRICE", dtDouble);
    Trades->Columns()->Add("SIDE", dtAnsiString)->SetLength(1);
    // A reference column: it takes SIDE, finds the row of Sides with that Code and shows its Name.
    // Sides therefore needs its columns before this line.
    Trades->Columns()->Add("SIDENAME", "Sides", "SIDE", "Code", "Name");
    Trades->SetPrimaryKey("SECID");
    // Values for the first five columns; SIDENAME is derived and gets none. EMPTY is null for the
    // cases about missing values.
    Row = Trades->Insert({"SBER", Null(), 0, 10.5, "B"});
  }
};

} // namespace

TEST(ParamUtilsFill, ReferencesInPlace) {
  Tables t;
  // The "%!SIDE" case depends on this: the row holds B, the lookup table has just B and S, so the
  // answer is the other key, S.
  ASSERT_TRUE(t.Trades->Columns()->Find("SIDE")->IsLookupKey());
  struct Case {
    const char* Name;
    Variant Value;
    TVekParamOptions Options;
    bool ZeroAsNull;
    // Tells whether the parameter survives the fill; Expected is read only when it does.
    bool Kept;
    Variant Expected;
  } cases[] = {
      {"column", Variant("%SECID"), {}, false, true, Variant("SBER")},
      {"null column deletes", Variant("%EMPTY"), {}, false, false, {}},
      {"null stored", Variant("%EMPTY"), {poStorable, poStoreNull}, false, true, Null()},
      {"double percent stays", Variant("%%SECID"), {}, false, true, Variant("%%SECID")},
      {"no such column stays", Variant("%NOPE"), {}, false, true, Variant("%NOPE")},
      {"lone percent stays", Variant("%"), {}, false, true, Variant("%")},
      {"plain value stays", Variant("GAZP"), {}, false, true, Variant("GAZP")},
      {"zero kept", Variant("%QTY"), {}, false, true, Variant(int32_t(0))},
      {"zero as null deletes", Variant("%QTY"), {}, true, false, {}},
      {"other of two", Variant("%!SIDE"), {}, false, true, Variant("S")},
      {"plain lookup", Variant("%SIDE"), {}, false, true, Variant("B")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVekParams params;
    TVekParam* p = params.Add("P", c.Value);
    p->SetOptions(c.Options);
    FillParamsFromRecord(&params, t.Row, c.ZeroAsNull);
    // A reference to an empty cell removes the parameter altogether unless poStoreNull is set.
    // Text that names no column stays as it was.
    ASSERT_EQ(params.Find("P") != nullptr, c.Kept);
    if (c.Kept) {
      EXPECT_TRUE(VarSameValue(params.Get("P"), c.Expected)) << VarToStr(params.Get("P"));
    }
  }
  // a list: the first value that resolves wins; poSkipNull goes past an empty cell
  TVekParams params;
  // The parameter has no value of its own; its candidates are in Items and are tried in order.
  TVekParam* p = params.Add("L", Unassigned());
  p->Items().Add()->SetValue(Variant("%EMPTY"));
  p->Items().Add()->SetValue(Variant("%SECID"));
  p->SetOptions({poStorable, poSkipNull});
  TVekParam* q = params.Add("M", Unassigned());
  q->Items().Add()->SetValue(Variant("%EMPTY"));
  q->Items().Add()->SetValue(Variant("%SECID"));
  FillParamsFromRecord(&params, t.Row, false);
  EXPECT_EQ(VarToStr(params.Get("L")), "SBER");
  EXPECT_EQ(params.Find("M"), nullptr); // without poSkipNull the search stops at the empty cell
  // Without a record nothing is resolved or deleted: L is still there, and M went in the call
  // before.
  FillParamsFromRecord(&params, nullptr, false);
  EXPECT_EQ(params.Count(), 1);
}

TEST(ParamUtilsFill, OtherOfTwoNeedsTheValueInTheMaster) {
  Tables t;
  t.Row->Edit();
  // X is not a key of Sides, so "the other one" has no meaning and the parameter is removed
  // instead of getting B or S.
  t.Row->SetValueN("SIDE", Variant("X"));
  t.Row->Post();
  TVekParams params;
  params.Put("P", Variant("%!SIDE"));
  FillParamsFromRecord(&params, t.Row, false);
  EXPECT_EQ(params.Find("P"), nullptr);
}

TEST(ParamUtilsFill, TargetFromTemplate) {
  Tables t;
  TVekParams tmpl, target;
  TVekParam* a = tmpl.Put("SECCODE", Variant("%SECID"));
  a->SetVisible(false);
  a->SetRelation(prNE);
  tmpl.Put("FIXED", Variant("x"));
  tmpl.Put("GONE", Variant("%EMPTY"));
  // The target is rebuilt from the template: STALE is not in it and goes, and the old GONE goes
  // too because its reference meets an empty cell. That leaves two.
  target.Put("STALE", Variant(1));
  target.Put("GONE", Variant("old"));
  FillParamsFromRecord(&target, &tmpl, t.Row, false);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(VarToStr(target.Get("SECCODE")), "SBER");
  // Visibility and relation come over from the template along with the value.
  EXPECT_FALSE(target.Find("SECCODE")->Visible());
  EXPECT_EQ(target.Find("SECCODE")->Relation(), prNE);
  EXPECT_EQ(VarToStr(target.Get("FIXED")), "x");
  EXPECT_EQ(VarToStr(tmpl.Get("SECCODE")), "%SECID"); // the template is left alone
}

TEST(ParamUtilsMerge, RecordsAndReferences) {
  Tables t;
  TVekParams params;
  RecordToParams(t.Row, &params, false, true);
  // An empty cell produces no parameter.
  EXPECT_EQ(params.Find("EMPTY"), nullptr);
  EXPECT_EQ(params.Find("SIDENAME"), nullptr); // a reference column
  EXPECT_NE(params.Find("SIDE"), nullptr);
  EXPECT_EQ(VarToStr(params.Get("SECID")), "SBER");
  params.Put("PRICE", Variant(11.25));
  // A parameter without a matching column is passed over when writing to the record; it raises no
  // error.
  params.Put("NOCOLUMN", Variant(1));
  t.Row->Edit(); // the caller's edit bracket
  ParamsToRecord(&params, t.Row, false);
  t.Row->Post();
  EXPECT_DOUBLE_EQ(t.Row->ValueN("PRICE").AsDouble(), 11.25);

  TVekParams target, source;
  source.Put("BOARD", Variant("TQBR"));
  // Here the reference is looked up among the source parameters, not in a record. One that finds
  // nothing keeps its text.
  target.Put("B", Variant("%BOARD"));
  target.Put("C", Variant("%MISSING"));
  MergeParams(target, source);
  EXPECT_EQ(VarToStr(target.Get("B")), "TQBR");
  EXPECT_EQ(VarToStr(target.Get("C")), "%MISSING");
  // Merging changed only values that were already in the target; appending adds BOARD as the third
  // parameter.
  AppendParams(target, source);
  EXPECT_EQ(target.Count(), 3);
}

TEST(ParamUtilsText, StrToVekParams) {
  struct Case {
    // Pairs are separated by a semicolon or a space. Quotes around a whole pair keep a space
    // inside its value, "B=" gives an empty value, and a piece without "=" is skipped.
    const char* Text;
    std::vector<std::pair<std::string, std::string>> Expected;
  } cases[] = {
      {"A=1;B=2", {{"A", "1"}, {"B", "2"}}},
      {"A=1 B=2", {{"A", "1"}, {"B", "2"}}},
      {"\"A=x y\";B=", {{"A", "x y"}, {"B", ""}}},
      {"", {}},
      {"novalue;C=3", {{"C", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto w = StrToVekParams(c.Text);
    ASSERT_EQ(w->Params().Count(), int(c.Expected.size()));
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(w->Params().Items(int(i))->Name(), c.Expected[i].first);
      EXPECT_EQ(VarToStr(w->Params().Items(int(i))->Value()), c.Expected[i].second);
    }
  }
  // The text is formatted first and parsed afterwards, so the number 5 goes through the text
  // "N=5".
  auto f = StrToVekParamsFmt("SECID=%s;N=%d", {std::string("SBER"), 5});
  EXPECT_EQ(VarToStr(f->Params().Get("N")), "5");
}

TEST(ParamUtilsControls, CheckBoxAndLookup) {
  // Qt needs an application object before the first widget is created.
  InitOffscreenApplication();
  TVekParams params;
  QCheckBox box;
  // False means there is no such parameter.
  EXPECT_FALSE(LoadParam(params, "On", &box));
  box.setChecked(true);
  // A missing parameter counts as an unchecked box, so checking the box is a change.
  EXPECT_TRUE(ParamChanged(params.Find("On"), &box));
  SaveParam(params, "On", &box);
  EXPECT_TRUE(params.Get("On").AsBoolean());
  EXPECT_FALSE(ParamChanged(params.Find("On"), &box));
  box.setChecked(false);
  EXPECT_TRUE(LoadParam(params, "On", &box));
  EXPECT_TRUE(box.isChecked());
  box.setChecked(false);
  // Saving an unchecked box removes the parameter instead of storing false.
  SaveParam(params, "On", &box);
  EXPECT_EQ(params.Find("On"), nullptr);

  Tables t;
  TVekView* view = t.Sides->Views()->Add("ByCode", "Code", "");
  TVekLookupCombo combo;
  combo.SetListSource(view);
  combo.SetKeyField("Code");
  combo.SetListFields("Name");
  params.Put("Side", Variant("S"));
  EXPECT_TRUE(LoadParam(params, "Side", &combo));
  EXPECT_EQ(VarToStr(combo.GetKeyValue()), "S");
  EXPECT_FALSE(ParamChanged(params.Find("Side"), &combo));
  combo.SetKeyValue(Variant("B"));
  EXPECT_TRUE(ParamChanged(params.Find("Side"), &combo));
  // The last argument picks the option stored with the key: false gives poNoLookup, true gives
  // poFirmId.
  SaveParam(params, "Side", &combo, false);
  EXPECT_TRUE(params.Find("Side")->Options().Contains(poNoLookup));
  SaveParam(params, "Firm", &combo, true);
  EXPECT_TRUE(params.Find("Firm")->Options().Contains(poFirmId));
  // A null key means that nothing is selected, and saving it removes the parameter.
  combo.SetKeyValue(Null());
  SaveParam(params, "Side", &combo, false);
  EXPECT_EQ(params.Find("Side"), nullptr);
  EXPECT_FALSE(LoadParam(params, "Missing", &combo));
  // Counted before the call, because FreeVekLookup also removes the view from its table; the view
  // pointer must not be used after it.
  const int views = t.Sides->Views()->Count();
  FreeVekLookup(&combo);
  EXPECT_EQ(combo.GetListSource(), nullptr);
  EXPECT_EQ(t.Sides->Views()->Count(), views - 1);
}
