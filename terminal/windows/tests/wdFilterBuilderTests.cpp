/*
 * Drives the two filter dialogs, the builder for all criteria and the popup for one column, over a
 * small browse window with three securities. Both edit a copy of the window's filter, which
 * changes only on Ok, Apply or the popup's turn-off button; the tests compare the copy, the
 * window's filter and the number of rows left. Modal questions go to a replaceable answer
 * function, so nothing waits for a user. Some actions travel as posted messages and closed popups
 * are deleted later, so tests must process messages or deferred deletes before checking the
 * outcome.
 */
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowsFixture.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "grid/action/VekFilter.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/tests/SettingsTestFolders.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdBasePresetDialog.h"
#include "terminal/windows/wdFilterBuilder.h"
#include "terminal/windows/wdFilterColumn.h"
#include "terminal/windows/wdFilterValueEditors.h"
#include "terminal/windows/wdLookupEditor.h"
#include "terminal/windows/wdLookupPopup.h"

namespace {

using Names = std::vector<std::string>;

// Securities with a board key (a lookup into ENUM_BOARDS), the board's title as a reference column, a
// text, a price and a note longer than 256 (never filterable).
struct FilterDialogs : SettingsTestFolders {
  // Widgets need an application object, so it is set up once before the first test of the suite.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("FilterDialogsStore");
  // SetUp hands both tables to the store, and the fixture never deletes them itself.
  TVekTable* boards = new TVekTable("ENUM_BOARDS");
  TVekTable* secs = new TVekTable("SECS");
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBaseBrowse> frame;
  TModalAnswerHook old;
  // The hook calls through this member, so a test can change the answer at any moment without
  // installing a hook of its own. By default every question is cancelled.
  std::function<int(TModalQuestion&)> Answer = [](TModalQuestion&) { return int(mrCancel); };

  void SetUp() override {
    SettingsTestFolders::SetUp();
    OpenManager();
    // Points settings lookups at this test's manager, so saved filters can be inspected through M.
    OnGetSettings = [this] { return M.get(); };
    store->AddTable(boards);
    store->AddTable(secs);
    boards->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
    boards->Columns()->Add("TITLE", dtAnsiString)->SetLength(30);
    boards->SetPrimaryKey("CODE");
    boards->Insert({"TQBR", "Shares"});
    boards->Insert({"TQOB", "Bonds"});
    secs->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("PRICE", dtDouble);
    secs->Columns()->Add("NOTE", dtAnsiString)->SetLength(300);
    // A reference column: BOARDID is looked up as CODE in ENUM_BOARDS and TITLE is shown, so
    // "TQBR" reads as "Shares". Filtering by it has to go through BOARDID.
    secs->Columns()->Add("BoardTitle", "ENUM_BOARDS", "BOARDID", "CODE", "TITLE");
    // The values are chosen so that filters give distinct counts: two prices lie above 100, "SB"
    // and "GAZP" each match one SECID, and "OB" matches just the last row's board.
    secs->Insert({"TQBR", "SBER", 250.5, "x"});
    secs->Insert({"TQBR", "GAZP", 160.25, "y"});
    secs->Insert({"TQOB", "SU26", 99.5, "z"});
    ctx = new TTestBrowseContext("Secs", secs);
    ctx->Caption = "Securities";
    frame = std::make_unique<TfrBaseBrowse>(nullptr);
    frame->resize(600, 200);
    // The context comes before Display, which builds the view from it.
    frame->SetBrowseContext(ctx.get());
    frame->Display();
    old = SetModalAnswerHook([this](TModalQuestion& q) { return Answer(q); });
  }
  void TearDown() override {
    // The hook goes first because its lambda holds this fixture. The delayed criterion lives
    // outside the fixture and would otherwise leak into the next test. Then the window, its
    // context and the store are released, each before what it depends on.
    SetModalAnswerHook(old);
    SaveDelayedParam(nullptr);
    frame.reset();
    ctx.reset();
    store.reset();
    SettingsTestFolders::TearDown();
  }
  // Prepare copies the window's filter into the dialog. The dialog is neither shown nor run
  // modally, so tests can press its buttons directly.
  std::unique_ptr<TdlgFilterBuilder> Builder() {
    auto d = std::make_unique<TdlgFilterBuilder>();
    d->Prepare(frame.get());
    return d;
  }
  TVekColumn* Col(const char* n) { return secs->Columns()->Find(n); }
  // Lists the names in stored order and includes disabled criteria, so a comparison also notices
  // reordering.
  Names Params(TVekFilter& f) {
    Names r;
    for (int i = 0; i < f.Params().Count(); ++i)
      r.push_back(f.Params().Items(i)->Name());
    return r;
  }
  Names EditorColumns(TdlgFilterBuilder& d) {
    Names r;
    for (TfrmFilterEditor* e : d.Editors())
      r.push_back(e->Field()->Name());
    return r;
  }
};

} // namespace

TEST_F(FilterDialogs, BuilderOffersFilterableColumnsAndKeepsOthersCriteria) {
  // Only the first of these four criteria can have an editor: NOTE is too long, GONE has no column
  // and PRICE is disabled. The other three must survive unseen.
  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.Params().Add("NOTE", "x"); // too long to filter
  ctx->Filter.Params().Add("GONE", 1);   // not in the table
  ctx->Filter.Params().Add("PRICE", 100)->SetEnabled(false);
  ctx->Filter.SetActive(true);
  auto d = Builder();
  EXPECT_EQ(d->Caption(), "Filter: Securities");
  Names labels;
  for (auto& [label, c] : d->Columns())
    labels.push_back(label);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "NOTE"), 0);
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
  EXPECT_EQ(EditorColumns(*d), Names{"SECID"}) << "no editor for unoffered or disabled criteria";
  EXPECT_FALSE(d->EmptyHint->isVisibleTo(d.get()));
  EXPECT_FALSE(d->MenuItemOf(Col("SECID"))->isVisible());
  EXPECT_FALSE(d->Apply->isEnabled());
  // Ok replaces the window's criteria with the dialog's copy, so those without an editor must be
  // carried along in their places or they would be lost here.
  d->Ok->click();
  EXPECT_EQ(Params(ctx->Filter), (Names{"SECID", "NOTE", "GONE", "PRICE"})) << "written back as they were";
  EXPECT_FALSE(ctx->Filter.Params().Find("PRICE")->Enabled());
  // and saved with the working filter
  auto e = Builder();
  // The presets dialog gets a name and stores the filter; a question from another form is answered
  // with yes.
  Answer = [](TModalQuestion& q) {
    auto* p = dynamic_cast<TdlgBasePresets*>(q.Form);
    if (!p) return int(mrYes);
    p->Preset->setText("kept");
    p->AppendExecute();
    return int(mrOk);
  };
  // The argument true opens the list for saving, as the stored "kept" filter below shows.
  e->FilterListClick(true);
  EXPECT_TRUE(e->Modified());
  IRef<IXmlElement> stored = M->GetFilters()->Find("Secs", "kept", false);
  ASSERT_TRUE(stored);
  // All four criteria are stored, among them the disabled one and the two that were never offered.
  EXPECT_EQ(stored->SelectChildren("Param")->Count(), 4);
  EXPECT_TRUE(e->LoadButton->isEnabled());
}

TEST_F(FilterDialogs, AppendingRemovingAndClearing) {
  auto d = Builder();
  EXPECT_TRUE(d->EmptyHint->isVisibleTo(d.get()));
  EXPECT_EQ(d->EmptyHint->text().toStdString(),
            "Filter is not set. Click \"Append Criteria\" button to setup filter");
  EXPECT_FALSE(d->ClearButton->isEnabled());
  // Walks over a copy of the column list, so appending cannot disturb the loop.
  for (auto& [label, c] : std::vector(d->Columns().begin(), d->Columns().end()))
    d->AppendColumn(c);
  EXPECT_EQ(d->Editors().size(), d->Columns().size());
  EXPECT_FALSE(d->AppendButton->isEnabled()) << "every column appended";
  EXPECT_EQ(d->Subject().Params().Find("SECID")->Relation(), prCS) << "text starts with contains";
  EXPECT_TRUE(d->Apply->isEnabled());
  EXPECT_TRUE(d->ClearButton->isEnabled());
  // the editor's own remove button, through the dialog's message
  TfrmFilterEditor* last = d->Editors().back();
  // Read before the click, because the editor must not be used once it has been removed.
  TVekColumn* lastColumn = last->Field();
  last->Remove->click();
  // The button posts a message to the dialog instead of removing its own editor inside the click,
  // so the editor is still there until messages are processed.
  ProcessMessages();
  EXPECT_EQ(d->Editors().size(), d->Columns().size() - 1);
  EXPECT_FALSE(d->Subject().Params().Find(lastColumn->Name()));
  EXPECT_TRUE(d->AppendButton->isEnabled());
  EXPECT_TRUE(d->MenuItemOf(lastColumn)->isVisible());
  // stacked without gaps
  for (size_t i = 1; i < d->Editors().size(); ++i)
    EXPECT_EQ(d->Editors()[i]->y(), d->Editors()[i - 1]->geometry().bottom() + 1);
  // Each removal needs its own message round; without it back() would return the same editor
  // again.
  while (!d->Editors().empty()) {
    d->Editors().back()->Remove->click();
    ProcessMessages();
  }
  EXPECT_TRUE(d->EmptyHint->isVisibleTo(d.get())) << "the empty text again";

  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.SetActive(true);
  auto e = Builder();
  // Clears the dialog's copy only. The window's filter is still active on the next line and
  // becomes empty and inactive with the click on Ok.
  e->ClearFilter();
  EXPECT_TRUE(ctx->Filter.Active()) << "the window changes only on OK";
  e->Ok->click();
  EXPECT_EQ(ctx->Filter.Params().Count(), 0);
  EXPECT_FALSE(ctx->Filter.Active());
}

TEST_F(FilterDialogs, OkDropsInvalidCriteriaAndApplyCountsChanges) {
  // The filter is never activated here; the builder edits its criteria anyway, whereas the column
  // popup ignores an inactive filter.
  ctx->Filter.Params().Add("PRICE", 100)->SetRelation(prGT);
  auto d = Builder();
  EXPECT_EQ(EditorColumns(*d), Names{"PRICE"}) << "an inactive filter's criteria are edited too";
  // A new text criterion starts as "contains" without a value. It counts as a change, which
  // enables Apply, but it is not valid.
  d->AppendColumn(Col("SECID"));
  EXPECT_TRUE(d->Apply->isEnabled());
  // Apply drops the unfinished SECID criterion together with its editor, activates the window's
  // filter and starts counting changes from zero again.
  d->Apply->click();
  EXPECT_EQ(Params(ctx->Filter), Names{"PRICE"}) << "an empty contains is not valid";
  EXPECT_EQ(EditorColumns(*d), Names{"PRICE"});
  EXPECT_TRUE(ctx->Filter.Active());
  EXPECT_EQ(d->Changes(), 0);
  EXPECT_FALSE(d->Apply->isEnabled());
  // PRICE above 100 keeps 250.5 and 160.25 and leaves out 99.5.
  EXPECT_EQ(frame->GetGridView()->Count(), 2);
}

TEST_F(FilterDialogs, PopupOnAReferenceColumnEditsItsSourceColumn) {
  int result = -1;
  // Execute returns while the popup is still open; the outcome arrives later through the callback.
  // "TQBR" plays the value of the clicked cell.
  TdlgColumnFilter* p = TdlgColumnFilter::Execute(frame.get(), Col("BoardTitle"), {10, 10, 100, 30}, "TQBR",
                                                  [&](TdlgColumnFilter* d) { result = d->ModalResult(); });
  ASSERT_TRUE(p);
  // The user clicked the title, but the criterion belongs to the key column behind it.
  EXPECT_EQ(p->Column(), Col("BOARDID"));
  auto* e = dynamic_cast<TfrmLookupEditor*>(p->Editor);
  ASSERT_TRUE(e);
  EXPECT_EQ(p->Editor->Param()->Name(), "BOARDID");
  EXPECT_TRUE(p->Editor->Alone());
  // a value list opens at once, the clicked board checked
  ASSERT_TRUE(e->PopupForm);
  EXPECT_TRUE(e->PopupForm->isVisible());
  EXPECT_EQ(e->PopupForm->CheckedCount(), 1);
  e->PopupForm->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/LookupPopup.png");
  for (QPushButton* b : e->PopupForm->findChildren<QPushButton*>()) {
    if (b->isVisibleTo(e->PopupForm)) {
      // A button's geometry is relative to its own parent, which may be a nested panel, so its
      // corner is mapped to the popup before comparing.
      EXPECT_TRUE(e->PopupForm->rect().contains(QRect(b->mapTo(e->PopupForm, QPoint(0, 0)), b->size())))
          << b->text().toStdString() << " inside the popup";
    }
  }
  // A QPointer turns null when its object is destroyed, which makes the deletion observable
  // without touching freed memory.
  QPointer<TdlgColumnFilter> alive(p);
  e->PopupForm->Cancel->click();
  // Objects given to deleteLater stay alive until their deferred delete event is handled. No event
  // loop is running here, so that event is sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(ctx->Filter.Params().Count(), 0);
}

TEST_F(FilterDialogs, SwitchingTheLookupToTextReopensThePopupEditor) {
  TdlgColumnFilter* p = TdlgColumnFilter::Execute(frame.get(), Col("BOARDID"), {10, 10, 100, 30}, "TQOB", {});
  auto* e = dynamic_cast<TfrmLookupEditor*>(p->Editor);
  ASSERT_TRUE(e && e->PopupForm);
  // Turns the value list into a plain "contains" text. The editor is reopened through a message,
  // hence the processing before the checks.
  e->PopupForm->Substring->click();
  ProcessMessages();
  EXPECT_FALSE(e->WantsPopup());
  EXPECT_TRUE(p->isVisible()) << "the popup shows itself with the text editor";
  EXPECT_EQ(e->Relation(), prCS);
  e->Input->setText("OB");
  // QLineEdit::setText clears the modified flag and does not emit editingFinished, so both are
  // supplied by hand to imitate typing.
  e->Input->setModified(true);
  emit e->Input->editingFinished();
  p->Ok->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // "OB" occurs in "TQOB" but not in "TQBR", which leaves the one bond.
  EXPECT_EQ(frame->GetGridView()->Count(), 1);
}

TEST_F(FilterDialogs, AnInactiveFilterSeedsNothingAndOkKeepsOneCriterion) {
  ctx->Filter.Params().Add("PRICE", 100)->SetRelation(prGT);
  ctx->Filter.SetActive(false);
  int results = 0, last = -1;
  TdlgColumnFilter* p = TdlgColumnFilter::Execute(frame.get(), Col("SECID"), {10, 10, 100, 30}, "GAZP",
                                                  [&](TdlgColumnFilter* d) {
                                                    ++results;
                                                    last = d->ModalResult();
                                                  });
  // The inactive PRICE criterion is not taken over; the popup starts from the clicked value alone.
  EXPECT_EQ(Params(p->Subject()), Names{"SECID"});
  EXPECT_EQ(p->Subject().Params().Find("SECID")->Relation(), prCS);
  EXPECT_TRUE(p->Ok->isEnabled());
  // Ok writes the popup's copy over the window's filter, so the inactive PRICE criterion is gone
  // afterwards instead of coming back to life.
  p->Ok->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(results, 1) << "the handler runs once";
  EXPECT_EQ(last, mrOk);
  EXPECT_EQ(Params(ctx->Filter), Names{"SECID"});
  EXPECT_TRUE(ctx->Filter.Active());
  EXPECT_EQ(frame->GetGridView()->Count(), 1);
}

TEST_F(FilterDialogs, TurningTheColumnFilterOffRemovesOnlyItsCriterion) {
  ctx->Filter.Params().Add("PRICE", 100)->SetRelation(prGT);
  ctx->Filter.Params().Add("SECID", "S")->SetRelation(prCS);
  ctx->Filter.SetActive(true);
  // The clicked value is empty, so the "S" in the editor can only come from the active filter.
  TdlgColumnFilter* p =
      TdlgColumnFilter::Execute(frame.get(), Col("SECID"), {10, 10, 100, 30}, Variant(), {});
  EXPECT_EQ(VarToStr(p->Editor->Param()->Value()), "S") << "seeded from the active filter";
  // Removes the SECID criterion from the window's filter at once, without Ok; the filter stays
  // active because PRICE is left.
  p->TurnOff->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Params(ctx->Filter), Names{"PRICE"});
  EXPECT_TRUE(ctx->Filter.Active());
}

TEST_F(FilterDialogs, TheComplexDialogButtonOpensTheBuilderWithTheDelayedCriterion) {
  frame->show();
  Names seen;
  // Records what the builder shows at the moment it opens: the edited columns first, then the
  // SECID value, and cancels.
  Answer = [&](TModalQuestion& q) {
    if (auto* b = dynamic_cast<TdlgFilterBuilder*>(q.Form)) {
      seen = EditorColumns(*b);
      if (TVekParam* s = b->Subject().Params().Find("SECID")) seen.push_back(VarToStr(s->Value()));
    }
    return int(mrCancel);
  };
  // Puts the focus on SECID in row 1, so that ShowFieldFilter has a real cell whose text becomes
  // the criterion.
  frame->Grid->MoveFocusTo({frame->Grid->CellByColumn(frame->Grid->VekColumns().Find("SECID")), 1}, false,
                           smNavigate);
  frame->ShowFieldFilter(frame->Grid->Current());
  ProcessMessages();
  // ShowFieldFilter does not hand back the popup, so it is looked up among the top-level widgets.
  TdlgColumnFilter* p = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TdlgColumnFilter*>(w)) p = d;
  ASSERT_TRUE(p);
  EXPECT_EQ(VarToStr(p->Editor->Param()->Value()), frame->Grid->GetCellText(frame->Grid->Current()));
  // The criterion is parked as the delayed parameter and a message is posted to the window. The
  // popup can then be gone before the modal builder opens.
  p->Complex->click();
  EXPECT_TRUE(HasDelayedParam());
  EXPECT_EQ(ctx->Filter.Params().Count(), 0) << "the window's filter is not changed";
  // Handles just the deletion and leaves the window's message waiting, so the builder must not
  // have opened yet.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(seen.empty()) << "through the window's message, not at once";
  // Now the window gets its message, opens the builder with the parked criterion and consumes it.
  ProcessMessages();
  EXPECT_EQ(seen, (Names{"SECID", frame->Grid->GetCellText(frame->Grid->Current())}));
  EXPECT_FALSE(HasDelayedParam());
}

TEST_F(FilterDialogs, AColumnThatCannotBeFilteredWarns) {
  std::vector<std::string> texts;
  Answer = [&](TModalQuestion& q) {
    texts.push_back(q.MainInstruction);
    return int(mrOk);
  };
  int cell = frame->Grid->CellByColumn(frame->Grid->VekColumns().Find("NOTE"));
  // NOTE has a header cell although it cannot be filtered; without this check a missing column
  // would make the test meaningless.
  ASSERT_GE(cell, 0);
  frame->ShowFieldFilter({cell, 0});
  EXPECT_EQ(texts, Names{"Cannot filter by NOTE"});
}

TEST_F(FilterDialogs, TheStackScrollsByItsBarAndPages) {
  InitializeVornaForms(); // key preview
  auto d = Builder();
  // An area 50 pixels high is lower than the full stack of editors, which forces scrolling.
  d->Criteria->resize(d->Criteria->width(), 50);
  for (auto& [label, c] : std::vector(d->Columns().begin(), d->Columns().end()))
    d->AppendColumn(c);
  const int n = int(d->Editors().size());
  ASSERT_GE(n, 3);
  const int h = d->Editors()[0]->height();
  EXPECT_EQ(d->ScrollBar->singleStep(), 27);
  EXPECT_EQ(d->ScrollBar->pageStep(), 27);
  EXPECT_TRUE(d->ScrollBar->isEnabled());
  // The range is the height of the stack less the visible height. Four editors of 30 pixels, for
  // instance, would give 120 - 50 = 70.
  EXPECT_EQ(d->ScrollBar->maximum(), n * h - 50);
  d->ScrollInView(d->Editors().back());
  EXPECT_EQ(d->ScrollBar->value(), n * h - 50);
  EXPECT_EQ(d->Editors().back()->geometry().bottom() + 1, 50) << "the last editor in view";
  // Scrolling moves the editors themselves: the first one sits at minus the bar's value, so its
  // top is above the area.
  EXPECT_EQ(d->Editors()[0]->y(), -(n * h - 50));
  QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
  // Sent to the dialog itself and not to a focused editor. One page up takes off the page step of
  // 27, but never goes below 0.
  QApplication::sendEvent(d.get(), &up);
  EXPECT_EQ(d->ScrollBar->value(), std::max(0, n * h - 50 - 27));
  EXPECT_EQ(d->Editors()[0]->y(), -d->ScrollBar->value());
  // shrinking the stack under the area's height disables the bar
  while (d->Editors().size() > 1) {
    // Stops with one editor left, because the empty stack has its own state with the hint text.
    d->DropEditor(d->Editors().back());
  }
  EXPECT_FALSE(d->ScrollBar->isEnabled());
  EXPECT_EQ(d->ScrollBar->maximum(), 0);
}

// Every editor spans the area: buttons at its right, value inputs inside the value area.
TEST_F(FilterDialogs, EditorsSpanTheAreaWithTheirInputsInside) {
  TVekParam* price = ctx->Filter.Params().Add("PRICE", 5);
  price->SetRelation(prBW);
  // For "between" the value is the lower bound and the addon the upper one, so this means 5 to 6
  // and the editor needs two inputs.
  price->SetAddon(6);
  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.SetActive(true);
  auto d = Builder();
  d->show();
  ProcessMessages();
  ASSERT_EQ(d->Editors().size(), 2u);
  d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/FilterBuilder.png");
  for (TfrmFilterEditor* e : d->Editors()) {
    SCOPED_TRACE(e->Field()->Name());
    EXPECT_EQ(e->width(), d->Criteria->width());
    // QRect::right() is the last pixel inside, x + width - 1. In an editor 400 wide the final
    // pixel is 399 and the buttons end at 398, which leaves a margin of one pixel.
    EXPECT_EQ(e->ButtonBox->geometry().right(), e->width() - 2) << "buttons at the right";
    EXPECT_LE(e->Condition->geometry().right(), e->ButtonBox->x());
    // The description and the value area share one rectangle; which of them is visible depends on
    // the focus.
    EXPECT_EQ(e->EditorPlace->geometry(), e->Condition->geometry());
    e->FocusInput();
    // Direct children only, as their geometry is relative to InputBox and can be compared with its
    // rect. Deeper widgets use other coordinates.
    for (QWidget* w : e->InputBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isVisibleTo(e->InputBox)) {
        EXPECT_TRUE(e->InputBox->rect().contains(w->geometry())) << w->objectName().toStdString();
      }
    }
  }
}

// Alone, "between" enlarges the editor by a band with the upper bound below the value.
TEST_F(FilterDialogs, APopupRangeStacksItsInputsInsideTheEnlargedEditor) {
  TdlgColumnFilter* p = TdlgColumnFilter::Execute(frame.get(), Col("PRICE"), {10, 10, 100, 30}, 160.25, {});
  ASSERT_TRUE(p);
  ProcessMessages();
  auto* e = dynamic_cast<TfrmNumberEditor*>(p->Editor);
  ASSERT_TRUE(e);
  // Taken before the relation changes, as the height of the editor with a single input.
  const int h = e->height();
  int between = e->cOperator->findText("between");
  ASSERT_GE(between, 0);
  e->cOperator->setCurrentIndex(between);
  // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal is
  // emitted by hand to make the editor react.
  emit e->cOperator->activated(between);
  ProcessMessages();
  // The editor grows by exactly one band for the second input; the popup must then move its
  // buttons down, which is checked below.
  EXPECT_EQ(e->height(), h + e->BandSize());
  EXPECT_EQ(e->InputBox->height(), e->height()) << "the value area follows the frame";
  auto* input = e->InputBox->findChild<QWidget*>("Input");
  auto* addon = e->InputBox->findChild<QWidget*>("Addon");
  ASSERT_TRUE(input && addon);
  EXPECT_GT(addon->y(), input->geometry().bottom());
  for (QWidget* w : {input, addon})
    EXPECT_TRUE(e->InputBox->rect().contains(w->geometry())) << w->objectName().toStdString();
  EXPECT_GT(p->Ok->y(), e->geometry().bottom()) << "the buttons below the editor";
  p->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/ColumnFilterPopup.png");
  // The popup is not modal and would outlive the test, so it is cancelled and its deferred
  // deletion handled here.
  p->Cancel->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The value area is in front only in the editor that has the focus, and that editor is scrolled in view.
TEST_F(FilterDialogs, TheFocusedEditorShowsItsValueAreaAndComesInView) {
  ctx->Filter.Params().Add("PRICE", 5)->SetRelation(prGT);
  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.SetActive(true);
  auto d = Builder();
  // Made low enough that the second editor starts out of view and must be scrolled to.
  d->Criteria->resize(d->Criteria->width(), 30);
  d->show();
  d->activateWindow();
  // Qt gives the keyboard focus only within an active window, so without this wait the focus
  // checks could run too early.
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  ASSERT_EQ(d->Editors().size(), 2u);
  TfrmFilterEditor *first = d->Editors()[0], *second = d->Editors()[1];
  first->FocusInput();
  ProcessMessages();
  EXPECT_TRUE(first->EditorPlace->isVisible());
  EXPECT_FALSE(second->EditorPlace->isVisible());
  // Moving the focus has two effects: the first editor goes back to its description, and the
  // second is scrolled until its lower edge meets the bottom of the area.
  second->FocusInput();
  ProcessMessages();
  EXPECT_FALSE(first->EditorPlace->isVisible()) << "leaving shows the description again";
  EXPECT_TRUE(second->EditorPlace->isVisible());
  EXPECT_EQ(second->geometry().bottom() + 1, d->Criteria->height()) << "scrolled into view";
  EXPECT_GT(d->ScrollBar->value(), 0);
}

// Which columns the window lets the user filter, and the header combo offered for exactly those.
TEST_F(FilterDialogs, CanFilterByVisibilityRelatedColumnLengthAndLink) {
  // Clears the visible flag and keeps the other options. A failed ASSERT leaves just this lambda,
  // not the whole test.
  auto hide = [&](const char* name) {
    TVekGridColumn* g = frame->Grid->VekColumns().Find(name);
    ASSERT_TRUE(g);
    g->SetOptions(g->Options() & ~ColumnOption(vcoVisible));
  };
  // Asks the grid's own handler whether the header at that index gets a combo. Unbound columns are
  // skipped, and a column that is not found counts as not allowed.
  auto combo = [&](const char* name) {
    for (int i = 0; i < frame->Grid->Columns().Count(); ++i) {
      auto* g = static_cast<TVekGridColumn*>(frame->Grid->Columns().Items(i));
      if (g->Binding() && g->Binding()->Name() == name) {
        bool allow = false;
        frame->Grid->OnCanColCombo(frame->Grid, i, allow);
        return allow;
      }
    }
    return false;
  };
  // Hidden before the table of cases runs, because the BOARDID case depends on it.
  hide("BOARDID");
  struct Case {
    const char* column;
    bool can;
    const char* why;
  } cases[] = {
      {"SECID", true, "visible"},
      {"NOTE", false, "longer than 256"},
      {"BoardTitle", true, "a visible reference"},
      {"BOARDID", true, "hidden, its reference column visible"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame->CanFilter(Col(c.column)), c.can) << c.column << ": " << c.why;
    // BOARDID is hidden but can still be filtered through BoardTitle. It has no header on screen
    // to carry a combo, so the two answers are not compared.
    if (std::string(c.column) != "BOARDID") {
      EXPECT_EQ(combo(c.column), c.can) << c.column;
    }
  }
  hide("PRICE");
  EXPECT_FALSE(frame->CanFilter(Col("PRICE"))) << "hidden without a related column";
  // BoardTitle was the last visible column leading to BOARDID, so hiding it also ends filtering by
  // the key.
  hide("BoardTitle");
  EXPECT_FALSE(frame->CanFilter(Col("BOARDID"))) << "neither it nor its reference visible";
  // A link parameter pins SECID to one value; the column is still visible, but neither the filter
  // nor the header combo is offered.
  frame->LinkParams().Add("SECID", "SBER");
  EXPECT_FALSE(frame->CanFilter(Col("SECID"))) << "fixed by the link";
  EXPECT_FALSE(combo("SECID"));
}

// A criterion that does not compile fails loudly, and the next change of the filter still applies.
TEST_F(FilterDialogs, AFailedFilterChangeLeavesTheWindowFiltering) {
  // Activated while still empty, so the criterion added next takes effect, and fails, at once.
  ctx->Filter.SetActive(true);
  bool failed = false;
  try {
    // The whole expression is inside the try, as the failure may come from adding the text or from
    // setting the relation.
    ctx->Filter.Params().Add("PRICE", "abc")->SetRelation(prGT);
  } catch (const std::exception&) {
    failed = true;
  }
  EXPECT_TRUE(failed) << "a price compared with a text";
  // The bad criterion is still in the filter after the exception. Clearing it and adding a valid
  // one are bracketed as one change, which LeaveChanges completes.
  ctx->Filter.EnterChanges();
  ctx->Filter.Params().Clear();
  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.LeaveChanges();
  // "SB" occurs in "SBER" alone. One row, not three, proves that the failed change did not leave
  // the window deaf to the filter.
  EXPECT_EQ(frame->GetGridView()->Count(), 1) << "applied after the failure";
}
