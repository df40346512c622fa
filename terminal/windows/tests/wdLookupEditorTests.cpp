/*
 * Drives the lookup filter editor and its popup grid over two small in-memory tables. A criterion
 * taken from a TVekParams goes into an editor built by Edit, rows are checked in the popup grid,
 * and Store or the popup's OK button writes the result back into that criterion, where the tests
 * read it. The editor works in one of two modes: a value list that stores keys under prEQ, or a
 * text input that stores shown text under prCS. Which mode it starts in depends on the criterion's
 * relation and on whether the issuers table has rows.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdLookupEditor.h"
#include "terminal/windows/wdLookupPopup.h"

namespace {

// Securities whose issuer key looks up the issuers' names; two issuers share a name.
struct LookupFixture : ::testing::Test {
  // Runs before the fixture object is constructed, so the application exists when the host member
  // creates its QWidget.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("LookupStore");
  // Both tables are handed to the store in SetUp, and the fixture does not delete them itself. The
  // pointers are not to be used after TearDown resets the store.
  TVekTable* issuers = new TVekTable("ISSUERS");
  TVekTable* secs = new TVekTable("SECS");
  TVekParams params;
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

  void SetUp() override {
    store->AddTable(issuers);
    store->AddTable(secs);
    issuers->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
    issuers->Columns()->Add("NAME", dtAnsiString)->SetLength(30);
    issuers->SetPrimaryKey("CODE");
    // A1 and A2 share one name, so four issuers give three distinct names; "Bankrupt Co" is there
    // to match a search for "bank" as well.
    issuers->Insert({"A1", "Bank"});
    issuers->Insert({"A2", "Bank"});
    issuers->Insert({"B1", "Oil"});
    issuers->Insert({"C1", "Bankrupt Co"});
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("ISSUER", dtAnsiString)->SetLength(8);
    // A lookup column: ISSUER is matched against ISSUERS.CODE and NAME is what gets shown. The
    // editor for ISSUER is expected to report these two as its DataField and ShowField.
    secs->Columns()->Add("IssuerName", "ISSUERS", "ISSUER", "CODE", "NAME");
    host->resize(440, 200);
  }
  void TearDown() override {
    // The widgets go before the store, because the editors placed on the host refer to columns of
    // its tables.
    host.reset();
    store.reset();
  }
  // Builds the editor for the ISSUER column and binds the criterion before placing it on the host.
  // With alone set, the popup acts as the whole editor and has its own buttons. The result is null
  // if the factory chose another editor class.
  TfrmLookupEditor* Edit(TVekParam* p, bool alone = false) {
    TfrmFilterEditor* e =
        TfrmFilterEditor::CreateFor(host.get(), nullptr, secs->Columns()->Find("ISSUER"), "");
    e->SetParam(p);
    e->SetAlone(alone);
    e->resize(420, 27);
    e->Place(host.get());
    return dynamic_cast<TfrmLookupEditor*>(e);
  }
  // Reads column 0 from the top row down, so comparisons with the result also check the sort
  // order.
  std::vector<std::string> Shown(TfrmLookupEditor* e) {
    std::vector<std::string> r;
    for (int i = 0; i < e->PopupForm->Grid->RowCount(); ++i)
      r.push_back(e->PopupForm->Grid->GetCellText({0, i}));
    return r;
  }
};

} // namespace

TEST_F(LookupFixture, EachDistinctNameOnceAndOnlyTheShownKeyIsStored) {
  TfrmLookupEditor* e = Edit(params.Need("ISSUER"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ShowField->Name(), "NAME");
  EXPECT_EQ(e->DataField->Name(), "CODE");
  EXPECT_EQ(Shown(e), (std::vector<std::string>{"Bank", "Bankrupt Co", "Oil"}));
  EXPECT_TRUE(e->WantsPopup()) << "= with values: value-list mode";
  EXPECT_FALSE(e->cOperator->isVisibleTo(e));
  TVekGrid* g = e->PopupForm->Grid;
  // Either A1 or A2 may stand behind the single "Bank" row, so the expected key is read from the
  // row instead of being written out here.
  std::string key = VarToStr(g->RowAt(0)->ValueN("CODE"));
  g->SetRowChecked(0, true);
  e->Store();
  TVekParam* p = params.Find("ISSUER");
  ASSERT_EQ(p->Items().Count(), 1);
  EXPECT_EQ(VarToStr(p->Items().Items(0)->Value()), key);
  EXPECT_EQ(e->Description(), "Bank");
  EXPECT_TRUE(e->Valid());
}

TEST_F(LookupFixture, AContainsCriterionMarksTheMatchingRows) {
  TVekParam* p = params.Need("ISSUER");
  p->SetRelation(prCS);
  // Lower case on purpose: the match with "Bank" and "Bankrupt Co" must ignore case.
  p->SetValue("bank");
  TfrmLookupEditor* e = Edit(p);
  EXPECT_FALSE(e->WantsPopup());
  EXPECT_EQ(e->Relation(), prCS);
  std::vector<std::string> offered;
  for (int i = 0; i < e->cOperator->count(); ++i)
    offered.push_back(e->cOperator->itemText(i).toStdString());
  EXPECT_EQ(offered, (std::vector<std::string>{"contains", "not contain", "is null", "not null"}));
  // Two of the three distinct rows contain the text; "Oil" does not.
  EXPECT_EQ(e->PopupForm->CheckedCount(), 2);
  EXPECT_EQ(e->ValueText, "Bank, Bankrupt Co");
  // to value-list mode: the marked rows become the values
  e->SetWantsPopup(true);
  // Store turns the text criterion into a value list: prCS becomes prEQ, and the single text
  // becomes two keys, one for each marked row.
  e->Store();
  EXPECT_EQ(p->Relation(), prEQ);
  EXPECT_EQ(p->Items().Count(), 2);
}

TEST_F(LookupFixture, AnEmptyValueTableStartsInTextModeWithContains) {
  // Emptied before the editor is built, so there are no values to list when it chooses its
  // starting mode.
  issuers->Clear();
  TfrmLookupEditor* e = Edit(params.Need("ISSUER"));
  EXPECT_FALSE(e->WantsPopup());
  EXPECT_EQ(e->Relation(), prCS);
  EXPECT_TRUE(e->Input->isEnabled());
}

TEST_F(LookupFixture, MoreThan10000CheckedValuesDisableOk) {
  issuers->Clear();
  issuers->FreezeControls();
  // The inclusive bound gives one row more than the limit: K0 to K10000, which is 10001 rows. The
  // longest key has 6 characters and fits the 8 of CODE.
  for (int i = 0; i <= TfmLookupPopup::MaxChecked; ++i)
    issuers->Insert({"K" + std::to_string(i), "Issuer " + std::to_string(i)});
  issuers->UnlockControls();
  TfrmLookupEditor* e = Edit(params.Need("ISSUER"));
  TfmLookupPopup* p = e->PopupForm;
  ASSERT_EQ(p->Grid->RowCount(), TfmLookupPopup::MaxChecked + 1);
  p->UpdateActions();
  EXPECT_FALSE(p->Ok->isEnabled()) << "nothing checked now or before";
  // With nothing checked, a click on the counter box checks every row, which puts the count one
  // above the limit.
  p->Selected->click();
  EXPECT_EQ(p->CheckedCount(), TfmLookupPopup::MaxChecked + 1);
  EXPECT_FALSE(p->Ok->isEnabled());
  EXPECT_EQ(p->Selected->checkState(), Qt::Checked);
  // 10001 - 1 = 10000, exactly MaxChecked; the limit itself is still allowed, so OK becomes
  // enabled.
  p->Grid->SetRowChecked(0, false);
  p->UpdateActions();
  EXPECT_TRUE(p->Ok->isEnabled());
  p->UpdateCounter();
  EXPECT_EQ(p->Selected->text().toStdString(), "Selected: 10000");
  // One row of 10001 is unchecked, hence the partial state.
  EXPECT_EQ(p->Selected->checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(p->Selected->font().bold());
  // a third of the work area when all rows would take more than half of it
  EXPECT_LT(p->Grid->height(), 600 / 2);
  EXPECT_GE(p->width(), 175);
}

TEST_F(LookupFixture, AlonePopupResultsReachTheEditor) {
  int finished = 0;
  TVekParam* p = params.Need("ISSUER");
  p->SetValue("B1"); // a popup criterion seeded from a clicked cell
  // The criterion is seeded but not active yet; the popup must still show its value as checked.
  p->SetEnabled(false);
  TfrmLookupEditor* e = Edit(p, true);
  e->SetDefault("B1");
  e->OnFinished = [&](TfrmFilterEditor*) { ++finished; };
  EXPECT_TRUE(e->WantsPopup());
  EXPECT_EQ(e->PopupForm->CheckedCount(), 1) << "the clicked value is checked";
  EXPECT_TRUE(e->PopupForm->ButtonPanel->isVisibleTo(e->PopupForm));
  e->Popup({10, 10}, {10, 10});
  EXPECT_TRUE(e->PopupForm->isVisible());
  e->PopupForm->Ok->click();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(e->EditResult(), mrOk);
  ASSERT_EQ(p->Items().Count(), 1);
  EXPECT_EQ(VarToStr(p->Items().Items(0)->Value()), "B1");
  // OK with nothing checked turns the column filter off
  e->Popup({10, 10}, {10, 10});
  // B1 was checked before, so OK stays available with an empty selection, unlike in a popup where
  // nothing was ever checked.
  for (int r = 0; r < e->PopupForm->Grid->RowCount(); ++r)
    e->PopupForm->Grid->SetRowChecked(r, false);
  e->PopupForm->UpdateActions();
  e->PopupForm->Ok->click();
  // mrAbort, not mrOk, is how the caller learns that the filter is to be dropped.
  EXPECT_EQ(e->EditResult(), mrAbort);
}

namespace {

// In list mode a description that needs a second line enlarges the editor by a band, and shrinks back.
TEST_F(LookupFixture, ALongValueListEnlargesTheListModeEditor) {
  TfrmLookupEditor* e = Edit(params.Need("ISSUER"));
  ASSERT_TRUE(e);
  e->resize(260, 27);
  host->show();
  // Measured while nothing is checked, so h is the one-line height that the later checks compare
  // with.
  const int h = e->height(), band = e->BandSize();
  TVekGrid* g = e->PopupForm->Grid;
  for (int r = 0; r < g->RowCount(); ++r)
    g->SetRowChecked(r, true);
  e->Store();
  EXPECT_EQ(e->Description(), "Bank, Bankrupt Co, Oil");
  EXPECT_TRUE(e->Enlarged());
  EXPECT_EQ(e->height(), h + band);
  EXPECT_EQ(e->Condition->height(), e->height() - 2) << "the description follows the frame";
  // Starts at 1 to keep row 0 checked: the description shrinks to "Bank", which fits one line
  // again.
  for (int r = 1; r < g->RowCount(); ++r)
    g->SetRowChecked(r, false);
  e->Store();
  EXPECT_FALSE(e->Enlarged());
  EXPECT_EQ(e->height(), h);
}

} // namespace

namespace {

// The text input of a lookup holds the shown text, which is longer than the key column (8 here): a
// stored "contains" text, the seeded cell's looked-up text and the text a user types are kept whole,
// and a seeded criterion in text mode holds that text, never the clicked row's key.
TEST_F(LookupFixture, TheTextInputHoldsTheShownTextWhole) {
  {
    TVekParam* p = params.Need("ISSUER");
    p->SetRelation(prCS);
    p->SetValue("Bankrupt Co");
    TfrmLookupEditor* e = Edit(p, true);
    EXPECT_FALSE(e->WantsPopup());
    EXPECT_EQ(e->Input->text().toStdString(), "Bankrupt Co");
    e->Input->setText("");
    // 11 characters against a key length of 8, typed one by one. The criterion follows the typing,
    // with no call to Store.
    QTest::keyClicks(e->Input, "rupt Co Ltd");
    EXPECT_EQ(VarToStr(p->Value()), "rupt Co Ltd");
    delete e;
  }
  struct TCase {
    const char* Name;
    TVekRelation Relation; // of the seeded criterion: "=" opens the value list first
  } cases[] = {{"value list, then text", prEQ}, {"text", prCS}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh set for each case, so the relation and value left by one case cannot reach the next.
    TVekParams seeded;
    TVekParam* p = seeded.Need("ISSUER");
    p->SetRelation(c.Relation);
    p->SetValue("C1"); // the clicked row's key
    p->SetEnabled(false);
    TfrmLookupEditor* e = Edit(p, true);
    // The key C1 has already been looked up to its name, even while the value list is the active
    // mode.
    EXPECT_EQ(e->Input->text().toStdString(), "Bankrupt Co");
    // Entered just for the prEQ case; the prCS case starts in text mode and has nothing to switch.
    if (e->WantsPopup()) {
      EXPECT_EQ(e->PopupForm->CheckedCount(), 1);
      e->Popup({10, 10}, {10, 10});
      e->PopupForm->Substring->click(); // "Filter by matching substring"
    }
    EXPECT_FALSE(e->WantsPopup());
    EXPECT_EQ(p->Relation(), prCS);
    EXPECT_EQ(VarToStr(p->Value()), "Bankrupt Co");
    // Deleted before seeded goes out of scope, since the editor holds a criterion that belongs to
    // it.
    delete e;
  }
}

} // namespace
