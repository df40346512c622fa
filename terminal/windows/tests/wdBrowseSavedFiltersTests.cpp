/*
 * Checks that filters saved from one browse window reach the settings document and the menu of
 * another window with the same layout code. Both windows show one securities table but have
 * separate contexts, so their current filters are independent while the saved ones are shared.
 * Dialogs run without a user: the modal hook passes the presets dialog to Drive and other
 * questions to Ask, and a test sets these before it triggers an action. The written filters.xml is
 * compared as text with golden files.
 */
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "WindowsFixture.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/tests/SettingsTestFolders.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdBasePresetDialog.h"

namespace {

std::string Golden(const std::string& name) {
  return ReadTestFile(std::string(QUELLBAR_SOURCE_DIR) + "/terminal/windows/tests/golden/" + name);
}

using Names = std::vector<std::string>;

// Two windows of one layout code over a securities table; the settings live in a temporary folder.
struct SavedFilters : SettingsTestFolders {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("SavedFiltersStore");
  TVekTable* secs = new TVekTable("SECS");
  IRef<TTestBrowseContext> ctx, ctx2;
  std::unique_ptr<TfrBaseBrowse> frame, frame2;
  TModalAnswerHook old;
  // what the presets dialog is told to do: the name to save, or the entry to act on
  std::function<int(TdlgBasePresets*)> Drive;
  std::function<int(TModalQuestion&)> Ask = [](TModalQuestion&) { return int(mrYes); };
  std::vector<std::string> Questions;

  void SetUp() override {
    SettingsTestFolders::SetUp();
    OpenManager();
    // Looks up M on each call, so a manager opened again in the middle of a test is the one
    // returned.
    OnGetSettings = [this] { return M.get(); };
    store->AddTable(secs);
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("PRICE", dtDouble);
    // At 300 characters the column is over the limit of 256 for filter conditions, which the last
    // test relies on.
    secs->Columns()->Add("NOTE", dtAnsiString)->SetLength(300);
    secs->Insert({"SBER", 250.5, "a"});
    secs->Insert({"GAZP", 160.25, "b"});
    secs->Insert({"SBERP", 99.5, "c"});
    ctx = new TTestBrowseContext("Secs", secs);
    ctx2 = new TTestBrowseContext("Secs", secs);
    frame = Open(ctx.get());
    frame2 = Open(ctx2.get());
    old = SetModalAnswerHook([this](TModalQuestion& q) {
      // A question raised while Drive runs, such as the overwrite prompt, comes back through this
      // hook and is recorded and answered by Ask. The presets dialog itself is not recorded.
      if (auto* d = dynamic_cast<TdlgBasePresets*>(q.Form)) return Drive(d);
      Questions.push_back(q.MainInstruction);
      return Ask(q);
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it is removed before anything is torn down. The windows
    // then go before the contexts and the store they read.
    SetModalAnswerHook(old);
    frame.reset();
    frame2.reset();
    ctx.reset();
    ctx2.reset();
    store.reset();
    SettingsTestFolders::TearDown();
  }
  std::unique_ptr<TfrBaseBrowse> Open(TTestBrowseContext* c) {
    auto f = std::make_unique<TfrBaseBrowse>(nullptr);
    f->resize(500, 200);
    f->SetBrowseContext(c);
    f->Display();
    return f;
  }
  void SaveAs(TfrBaseBrowse& f, const std::string& name) {
    // The name is copied into the lambda because Drive outlives this call. A dialog left without a
    // result counts as cancelled.
    Drive = [name](TdlgBasePresets* d) {
      d->Preset->setText(QString::fromUtf8(name));
      d->AppendExecute();
      return d->ModalResult() ? d->ModalResult() : int(mrCancel);
    };
    f.FilterListClick(true);
  }
  // In the list dialog: select the entry and run the action.
  void OnEntry(TfrBaseBrowse& f, const std::string& name, void (TdlgBasePresets::*action)()) {
    Drive = [name, action](TdlgBasePresets* d) {
      auto found = d->Presets->findItems(QString::fromUtf8(name), Qt::MatchExactly);
      // An unknown name cancels the dialog without running the action, so the mistake shows up in
      // the checks that follow.
      if (found.isEmpty()) return int(mrCancel);
      d->Presets->setCurrentItem(found[0]);
      found[0]->setSelected(true);
      (d->*action)();
      return d->ModalResult() ? d->ModalResult() : int(mrCancel);
    };
    f.FilterListClick(false);
  }
  std::string File() { return ReadTestFile(Folder + "filters.xml"); }
};

} // namespace

TEST_F(SavedFilters, SaveOverwriteRenameAndDeleteWriteTheDocument) {
  ctx->Filter.Params().Add("SECID", "SB")->SetRelation(prCS);
  ctx->Filter.Params().Add("PRICE", 100)->SetRelation(prGT);
  ctx->Filter.SetActive(true);
  EXPECT_EQ(frame->FilterMenuNames(), Names{});
  EXPECT_FALSE(frame->FilterSep1->isVisible());
  EXPECT_FALSE(frame->FilterList->isEnabled());

  SaveAs(*frame, "Banks");
  EXPECT_EQ(File(), Golden("FiltersSaved.xml"));
  EXPECT_EQ(frame->FilterMenuNames(), Names{"Banks"});
  EXPECT_EQ(frame2->FilterMenuNames(), Names{"Banks"}) << "every window of the code rebuilds its menu";
  EXPECT_TRUE(frame2->FilterList->isEnabled());

  // the same name in other case: confirmed, one filter with the new content under the typed name
  ctx->Filter.Params().Delete("SECID");
  SaveAs(*frame, "BANKS");
  // The literal is split before BANKS because a hex escape takes in every hex digit that follows
  // it, and B is one.
  EXPECT_EQ(Questions, Names{"Overwrite \xE2\x80\x9C"
                             "BANKS\xE2\x80\x9D?"});
  EXPECT_EQ(File(), Golden("FiltersOverwritten.xml"));
  EXPECT_EQ(frame2->FilterMenuNames(), Names{"BANKS"});

  Ask = [](TModalQuestion& q) {
    // The rename prompt arrives through the same hook: Edit carries the new name back and mrOk
    // accepts it.
    q.Edit = "Dear shares";
    return int(mrOk);
  };
  OnEntry(*frame, "BANKS", &TdlgBasePresets::RenameExecute);
  EXPECT_EQ(File(), Golden("FiltersRenamed.xml"));
  EXPECT_EQ(frame2->FilterMenuNames(), Names{"Dear shares"});

  // Ask still holds the rename answer at this point, so it is replaced before the removal can
  // raise a question.
  Ask = [](TModalQuestion&) { return int(mrYes); };
  OnEntry(*frame, "Dear shares", &TdlgBasePresets::RemoveExecute);
  EXPECT_EQ(File(), Golden("FiltersDeleted.xml")) << "the last filter takes its Table along";
  EXPECT_EQ(frame->FilterMenuNames(), Names{});
  EXPECT_FALSE(frame2->FilterList->isEnabled());
}

TEST_F(SavedFilters, ASavedFilterLoadsInTheOtherWindowSwitchedOn) {
  ctx->Filter.Params().Add("SECID", "SBER")->SetRelation(prCS);
  // Saved while inactive, so the active state after loading must come from the load itself.
  ctx->Filter.SetActive(false);
  SaveAs(*frame, "Sber");
  ASSERT_EQ(frame2->FilterMenuNames(), Names{"Sber"});
  EXPECT_EQ(frame2->GetGridView()->Count(), 3);
  for (QAction* a : frame2->FiltersMenu->actions())
    if (a->data().toString() == "Sber") a->trigger();
  EXPECT_TRUE(ctx2->Filter.Active()) << "read back forced active";
  // The condition SBER lets through SBER and SBERP but not GAZP, hence 2 of the 3 rows.
  EXPECT_EQ(frame2->GetGridView()->Count(), 2);
  EXPECT_EQ(frame2->Caption().substr(0, 2), "* ");

  // loading through the list dialog closes it with OK
  ctx2->Filter.Params().Clear();
  ctx2->Filter.SetActive(false);
  int result = 0;
  // The lambda refers to the local result, so Drive must not run again after this test's body has
  // ended.
  Drive = [&](TdlgBasePresets* d) {
    d->Presets->setCurrentRow(0);
    d->Presets->item(0)->setSelected(true);
    d->SelectExecute();
    result = d->ModalResult();
    return result ? result : int(mrCancel);
  };
  frame2->FilterListClick(false);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(frame2->GetGridView()->Count(), 2);
}

TEST_F(SavedFilters, AStoredFilterDropsConditionsTheWindowCannotApply) {
  M.reset(); // saves what it holds: the file is written after
  WriteTestFile(Folder + "filters.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<filters version="1.0"><Table Code="Secs"><Filter Name="old">
<Param Name="GONE" value="1"/><Param Name="NOTE" text="a"><Relate>6</Relate></Param><Param Name="SECID" text="GAZP"/>
</Filter></Table></filters>)");
  // The new manager reads the file just written. GONE has no column in the table and NOTE is too
  // long, which leaves SECID and the single row GAZP.
  OpenManager();
  frame->FilterSwitch("old");
  ASSERT_EQ(ctx->Filter.Params().Count(), 1) << "a missing column and one longer than 256 go";
  EXPECT_EQ(ctx->Filter.Params().Items(0)->Name(), "SECID");
  EXPECT_TRUE(ctx->Filter.Active());
  EXPECT_EQ(frame->GetGridView()->Count(), 1);
}
