/*
 * Drives the filter value editors without a visible screen and checks what they write into a
 * criterion. The fixture builds a store with one table whose columns cover the data types; its
 * helper creates the editor for a column, binds it to a criterion and places it into a host
 * widget. The tests then act on the editor's own child widgets, emitting by hand the signals that
 * Qt keeps for user input, and compare the criterion's relation and value with the editor's
 * description and validity. Two plain tests at the end cover fixed-point values in a number edit
 * and the one criterion kept for the next filter.
 */
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls/VornaNumberEdit.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/Fixed.h"
#include "terminal/windows/wdFilterValueEditors.h"
#include "terminal/windows/wdLookupEditor.h"
#include "terminal/windows/wdNumberEditHelper.h"
#include "terminal/windows/wdVekFormat.h"

namespace {

// A table of every kind of column an editor is chosen for.
struct EditorFixture : ::testing::Test {
  // The application object has to exist before the host widget, which is built as a member with
  // each fixture object; setting it up for the suite comes earlier than that.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("EditorStore");
  // Both tables go to the store in SetUp and are not deleted here.
  TVekTable* boards = new TVekTable("BOARDS");
  TVekTable* t = new TVekTable("SECS");
  TVekParams params;
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

  void SetUp() override {
    store->AddTable(boards);
    store->AddTable(t);
    boards->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
    boards->Columns()->Add("TITLE", dtAnsiString)->SetLength(30);
    boards->SetPrimaryKey("CODE");
    t->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    t->Columns()->Add("PRICE", dtDouble);
    t->Columns()->Add("LOTS", dtInt32);
    t->Columns()->Add("SIZE", dtUInt16);
    t->Columns()->Add("TRADED", dtDateTime);
    t->Columns()->Add("ACTIVE", dtBoolean);
    t->Columns()->Add("HUGE", dtExtended);
    t->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    // The foreign key is what turns a plain string column into a lookup: SECID, also an ANSI
    // string, gets the text relations, while BOARDID gets TfrmLookupEditor.
    t->Columns()->Find("BOARDID")->ForeignKey("BOARDS", "CODE");
    host->resize(440, 200);
  }
  void TearDown() override {
    // The host goes first and takes the editors placed in it along, so no editor outlives the
    // columns and tables that the store holds.
    host.reset();
    store.reset();
  }
  // An editor of the column placed into the host, over a criterion of that column.
  template <class E = TfrmFilterEditor>
  E* Edit(const char* column, TVekParam* p = nullptr, bool alone = false) {
    TfrmFilterEditor* e = TfrmFilterEditor::CreateFor(host.get(), nullptr, t->Columns()->Find(column), "");
    // Without a criterion from the caller, the fixture's own params supply it, so a test can look
    // it up afterwards with params.Find.
    if (!p) p = params.Need(column);
    e->SetParam(p);
    e->SetAlone(alone);
    e->resize(420, 27);
    // Placing comes last because it can already store a value: a new date criterion is filled at
    // this step, so criterion and mode have to be set before it.
    e->Place(host.get());
    auto* r = dynamic_cast<E*>(e);
    EXPECT_TRUE(r) << column;
    return r;
  }
  std::vector<std::string> Offered(TfrmFilterEditor* e) {
    std::vector<std::string> r;
    for (int i = 0; i < e->cOperator->count(); ++i)
      r.push_back(e->cOperator->itemText(i).toStdString());
    return r;
  }
  // Picks a relation as a user would. setCurrentIndex alone does not emit activated, which Qt
  // keeps for user choices, so the signal is emitted by hand after the index is set. A text that
  // is not offered ends the helper before anything changes.
  void Choose(TfrmFilterEditor* e, const char* text) {
    int i = e->cOperator->findText(text);
    ASSERT_GE(i, 0) << text;
    e->cOperator->setCurrentIndex(i);
    emit e->cOperator->activated(i);
  }
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(EditorFixture, EachFamilyOffersItsRelations) {
  struct Case {
    const char* column;
    Texts offered;
  };
  // The lists are compared in order, so moving a relation within the combo fails the test just as
  // dropping one does. Text has the two contains relations, numbers and dates have between
  // instead, and yes/no keeps equality and the null relations.
  for (const Case& c : {
           Case{"SECID",
                {"=", "<>", ">", ">=", "<", "<=", "contains", "not contain", "is null", "not null",
                 "equal or null"}},
           Case{"PRICE",
                {"=", "<>", ">", ">=", "<", "<=", "is null", "not null", "equal or null", "between"}},
           Case{"TRADED",
                {"=", "<>", ">", ">=", "<", "<=", "is null", "not null", "equal or null", "between"}},
           Case{"ACTIVE", {"=", "is null", "not null", "equal or null"}},
           Case{"BOARDID", {"contains", "not contain", "is null", "not null"}},
       }) {
    TfrmFilterEditor* e = Edit(c.column);
    EXPECT_EQ(Offered(e), c.offered) << c.column;
    EXPECT_TRUE(e->cOperator->isEnabled());
  }
  EXPECT_TRUE(dynamic_cast<TfrmLookupEditor*>(Edit("BOARDID")));
  EXPECT_EQ(Edit("BOARDID")->Relation(), prCS) << "a lookup starts with contains";
}

TEST_F(EditorFixture, ColumnsWithoutAnEditorAndTheRegistry) {
  try {
    TfrmFilterEditor::CreateFor(host.get(), nullptr, t->Columns()->Find("HUGE"), "");
    FAIL() << "no editor for Extended";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Cannot filter field \"HUGE\" of type Extended");
  }
  TVekColumn* huge = t->Columns()->Find("HUGE");
  // A registration needs a column: null is refused with false. For HUGE the registered factory
  // wins over the choice by type, which has just thrown for the same column.
  EXPECT_FALSE(TfrmFilterEditor::RegColumnFilterEditorClass(
      nullptr, [](QWidget* o) { return new TfrmStringEditor(o); }));
  EXPECT_TRUE(
      TfrmFilterEditor::RegColumnFilterEditorClass(huge, [](QWidget* o) { return new TfrmStringEditor(o); }));
  EXPECT_TRUE(dynamic_cast<TfrmStringEditor*>(Edit("HUGE")));
  // The registration is tied to this column object, so it is taken back while the store still owns
  // the column.
  TfrmFilterEditor::UnregColumnFilterEditorClass(huge);
  EXPECT_FALSE(TfrmFilterEditor::FindEditorClass(huge));
}

TEST_F(EditorFixture, IsNullHidesTheInputAndDescribesTheRelationAlone) {
  auto* e = Edit<TfrmStringEditor>("SECID");
  e->Input->setText("SB");
  // setText resets the line edit's modified flag and emits no textEdited, so both signs of typing
  // are supplied by hand before the criterion is expected to hold the text.
  e->Input->setModified(true);
  emit e->Input->textEdited("SB");
  EXPECT_EQ(VarToStr(params.Find("SECID")->Value()), "SB");
  EXPECT_EQ(e->Description(), "= SB");
  Choose(e, "is null");
  // isHidden reports the explicit hide flag, which works although the host is never shown;
  // isVisible would be false in both states.
  EXPECT_FALSE(!e->InputBox->isHidden());
  EXPECT_EQ(e->Description(), "is null ");
  EXPECT_TRUE(e->Valid());
  EXPECT_EQ(params.Find("SECID")->Relation(), prEN);
  EXPECT_TRUE(params.Find("SECID")->Value().IsEmpty() || params.Find("SECID")->Value().IsNull());
  Choose(e, "contains");
  EXPECT_TRUE(!e->InputBox->isHidden());
  EXPECT_EQ(e->Input->maxLength(), t->Columns()->Find("SECID")->DisplayWidth());
  e->Input->clear();
  EXPECT_FALSE(e->Valid());
  // clear() emits no textEdited, so the description is refreshed explicitly. A relation that needs
  // a value but has none shows <?> in its place.
  e->UpdateDescription();
  EXPECT_EQ(e->Description(), "contains <?>");
}

TEST_F(EditorFixture, BetweenNeedsAnUpperBoundStrictlyAbove) {
  struct Case {
    const char *from, *to;
    bool valid;
  };
  // The upper bound must be greater, not equal: 5..5 and 6..5 fail, 5..6 passes, and a missing
  // upper bound fails too.
  for (const Case& c :
       {Case{"5", "5", false}, Case{"5", "6", true}, Case{"6", "5", false}, Case{"5", "", false}}) {
    TVekParams own;
    TVekParam* p = own.Need("PRICE");
    // The relation is set before the editor is created, so the editor opens with between selected
    // and its second input showing.
    p->SetRelation(prBW);
    auto* e = Edit<TfrmNumberEditor>("PRICE", p);
    EXPECT_EQ(e->Relation(), prBW);
    EXPECT_TRUE(!e->Addon->isHidden());
    e->Input->SetText(c.from);
    e->Addon->SetText(c.to);
    EXPECT_EQ(e->Valid(), c.valid) << c.from << ".." << c.to;
    e->Store();
    // Store writes the lower bound even when the range is not valid. The comparison adds 1 when
    // the text starts with 6, so the expected value is 5.0 or 6.0.
    EXPECT_EQ(p->Value().AsDouble(), 5.0 + (c.from[0] == '6'));
  }
  // a whole-number column without sign, its length as the limit
  auto* size = Edit<TfrmNumberEditor>("SIZE");
  EXPECT_EQ(size->Input->Format(), nefInteger);
  // The sign option follows the column type: the unsigned 16-bit SIZE refuses a minus, the signed
  // LOTS accepts it.
  EXPECT_FALSE(size->Input->HasOption(neoNegativeAllowed));
  EXPECT_TRUE(Edit<TfrmNumberEditor>("LOTS")->Input->HasOption(neoNegativeAllowed));
  EXPECT_EQ(Edit<TfrmNumberEditor>("PRICE")->Input->Format(), nefFloat);
}

TEST_F(EditorFixture, ANewDateTimeCriterionHoldsTodayAndComparesDays) {
  int changes = 0;
  TVekParam* p = params.Need("TRADED");
  // Built by hand rather than through Edit, because the handler must be attached before Place,
  // where the first store is expected; Edit returns after that step.
  auto* e = dynamic_cast<TfrmDateTimeEditor*>(
      TfrmFilterEditor::CreateFor(host.get(), nullptr, t->Columns()->Find("TRADED"), ""));
  ASSERT_TRUE(e);
  e->SetParam(p);
  e->OnChanged = [&](TfrmFilterEditor*) { ++changes; };
  e->Place(host.get());
  EXPECT_EQ(changes, 1) << "stored at once";
  EXPECT_DOUBLE_EQ(p->Value().AsDate(), Date());
  EXPECT_TRUE(p->Options().Contains(poPartial));
  EXPECT_EQ(e->Input->displayFormat().toStdString(), QtShortDateFormat(FormatSettings())) << "a DateTime is edited by date";
  Choose(e, "is null");
  EXPECT_TRUE(p->Value().IsNull() || p->Value().IsEmpty());
  EXPECT_EQ(p->Relation(), prEN);
  EXPECT_TRUE(e->Valid());
  // a stored date is shown and not stored again
  TVekParams other;
  TVekParam* q = other.Need("TRADED");
  q->SetValue(Variant::FromDate(46000));
  changes = 0;
  auto* f = Edit<TfrmDateTimeEditor>("TRADED", q);
  EXPECT_EQ(changes, 0);
  EXPECT_DOUBLE_EQ(q->Value().AsDate(), 46000);
  Choose(f, "between");
  // As with numbers, equal bounds make an empty range; moving the upper one a single day on is
  // enough to make it valid.
  f->Addon->setDateTime(f->Input->dateTime());
  EXPECT_FALSE(f->Valid()) << "an empty range";
  f->Addon->setDateTime(f->Input->dateTime().addDays(1));
  EXPECT_TRUE(f->Valid());
}

TEST_F(EditorFixture, YesNoOfAnEmptyCriterionIsNoAndValid) {
  auto* e = Edit<TfrmBooleanEditor>("ACTIVE");
  EXPECT_TRUE(e->InputN->isChecked());
  EXPECT_FALSE(e->InputY->isChecked());
  EXPECT_TRUE(e->Valid());
  EXPECT_EQ(e->AsText(), "No");
  // click() emits the button's signals like a user's click, so the criterion is expected to be
  // true without a separate Store.
  e->InputY->click();
  EXPECT_TRUE(params.Find("ACTIVE")->Value().AsBoolean());
  EXPECT_EQ(e->Description(), "= Yes");
}

TEST_F(EditorFixture, AloneModeHidesTheLabelAndButtonsAndDisablesASingleRelation) {
  auto* e = Edit<TfrmStringEditor>("SECID", nullptr, true);
  // isVisibleTo asks whether the part would show if the editor itself were shown, so it gives an
  // answer under a host that stays hidden.
  EXPECT_FALSE(e->FieldBox->isVisibleTo(e));
  EXPECT_FALSE(e->ButtonBox->isVisibleTo(e));
  EXPECT_TRUE(e->EditorPlace->isVisibleTo(e));
  // the disabled popup criterion is switched on by the setup
  TVekParams own;
  TVekParam* p = own.Need("ACTIVE");
  p->SetEnabled(false);
  Edit("ACTIVE", p, true);
  EXPECT_TRUE(p->Enabled());
}

TEST(NumberEditHelper, SetAsFixedRaisesTheScaleWithoutOverflow) {
  InitOffscreenApplication();
  struct Case {
    int64_t value;
    int16_t scale;
    const char* text; // empty: the value cannot be shown
  };
  // The shown number is value times ten to the power of minus scale: -5 with scale -2 gives -500.
  // The third case gains three zeros and still fits into 64 bits, while INT64_MIN times 10 and
  // INT64_MAX times 100 do not and must throw.
  for (const Case& c : {Case{-5, -2, "-500"}, Case{12, 0, "12"}, Case{-922337203685, -3, "-922337203685000"},
                        Case{INT64_MIN, -1, ""}, Case{INT64_MAX, -2, ""}}) {
    TVornaNumberEdit e;
    e.SetFormat(nefFloat);
    // Negative input has to be allowed and the length raised before the value is set, since the
    // longest case takes 16 characters with its minus.
    e.SetOptions(NumberEditOption(neoNegativeAllowed));
    e.SetMaxLength(30);
    if (*c.text) {
      TVornaNumberEditHelper::SetAsFixed(&e, TFixed(c.value, c.scale));
      EXPECT_EQ(TVornaNumberEditHelper::GetAsFixed(&e).ToString(), c.text);
    } else {
      EXPECT_THROW(TVornaNumberEditHelper::SetAsFixed(&e, TFixed(c.value, c.scale)), Exception) << c.value;
    }
  }
}

TEST(DelayedParam, OneCriterionWaitsForTheNextFilter) {
  TVekParam p;
  p.SetName("SECID");
  p.SetValue("SB");
  p.SetRelation(prCS);
  SaveDelayedParam(&p);
  TVekFilter f;
  // The filter already has a SECID condition. Loading replaces it instead of adding a second one:
  // the count stays 2, = X becomes contains SB, and PRICE is untouched.
  f.Params().Add("SECID", "X");
  f.Params().Add("PRICE", 1);
  EXPECT_TRUE(LoadDelayedParam(&f));
  EXPECT_EQ(f.Params().Count(), 2);
  EXPECT_EQ(f.Params().Find("SECID")->Relation(), prCS);
  EXPECT_EQ(VarToStr(f.Params().Find("SECID")->Value()), "SB");
  EXPECT_FALSE(LoadDelayedParam(&f)) << "emptied";
  SaveDelayedParam(&p);
  // Saving null discards the criterion that is waiting, so there is nothing left for a later
  // filter to load.
  SaveDelayedParam(nullptr);
  EXPECT_FALSE(HasDelayedParam());
}
