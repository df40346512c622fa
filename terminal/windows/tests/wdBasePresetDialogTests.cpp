/*
 * Drives the preset list dialog and the filter list dialog without a user. A subclass supplies the
 * names, a hook answers and records each question the dialog asks, and an event log records which
 * handlers it calls. A test fills the names and binds the handlers before show(), then calls an
 * action directly and compares the log, the list, the buttons and the modified flag. The last test
 * does the same with filters kept in a settings file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "controls/forms/ModalAnswer.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/foundation/tests/SettingsTestFolders.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/windows/ngBrowseFiltersDialog.h"
#include "terminal/windows/tests/WindowsFixture.h"

// The task dialogs set double quotes typographically.
#define LQ "\xE2\x80\x9C"
// LQ and RQ are the UTF-8 bytes of the curly quotes. They are macros so that they join
// neighbouring string literals at compile time.
#define RQ "\xE2\x80\x9D"

namespace {

class TTestPresets : public TdlgBasePresets {
public:
  std::vector<std::string> Items;

protected:
  // Hands the names over in the order given, so any sorting seen in Names() is the dialog's own
  // work.
  void EnumItems(TStrings& List) override {
    for (const std::string& s : Items)
      List.Add(s);
  }
};

// Answers the dialogs the presets dialog asks and records them.
struct TAnswers {
  std::vector<TModalQuestion> Asked;
  // Unless a test sets another answer, each question is confirmed with Yes.
  std::function<int(TModalQuestion&)> Answer = [](TModalQuestion&) { return int(mrYes); };
  TModalAnswerHook Old;
  TAnswers() {
    // The hook captures this object, so it must stay in place while installed. The destructor puts
    // the earlier hook back, which keeps one test's answers out of the next.
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      int r = Answer(q);
      // Recorded after the answer, so Asked holds the question with the text the answer typed into
      // Edit.
      Asked.push_back(q);
      return r;
    });
  }
  ~TAnswers() { SetModalAnswerHook(Old); }
};

// The bound handlers write into this object, so it must exist for as long as the dialog can raise
// events. With select false, OnSelect is left unset.
struct TEvents {
  std::vector<std::string> Log;
  void Bind(TdlgBasePresets& d, bool select = true) {
    d.OnAppend = [this](TdlgBasePresets*, const std::string& n) { Log.push_back("append " + n); };
    d.OnDelete = [this](TdlgBasePresets*, const std::string& n) { Log.push_back("delete " + n); };
    if (select) d.OnSelect = [this](TdlgBasePresets*, const std::string& n) { Log.push_back("select " + n); };
    d.OnRename = [this](TdlgBasePresets*, const std::string& o, const std::string& n) {
      Log.push_back("rename " + o + " " + n);
    };
  }
};

// The row must exist, since item() returns null outside the list. UpdateActions is called
// directly, so the buttons are right without running the event loop.
void SelectRow(TdlgBasePresets& d, int row) {
  d.Presets->setCurrentRow(row);
  d.Presets->item(row)->setSelected(true);
  d.UpdateActions();
}

using Names = std::vector<std::string>;

} // namespace

class BasePresetDialog : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST_F(BasePresetDialog, SaveModeOfAnEmptyListOffersDefault) {
  TTestPresets d;
  TEvents e;
  e.Bind(d);
  d.SaveMode = true;
  d.show();
  EXPECT_EQ(d.Preset->text(), "Default");
  EXPECT_TRUE(d.Append->isVisible());
  EXPECT_TRUE(d.Append->isEnabled());
  EXPECT_EQ(d.DefaultButton(), d.Append);
  for (QPushButton* b : {d.Rename, d.Remove, d.Select})
    EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(d.size(), QSize(363, 295));
  EXPECT_EQ(d.Preset->maxLength(), 64);
}

TEST_F(BasePresetDialog, ListModeHidesTheNameAndSortsTheNames) {
  TTestPresets d;
  d.Items = {"noon", "Evening", "morning"};
  TEvents e;
  e.Bind(d);
  d.show();
  EXPECT_EQ(d.Names(), (Names{"Evening", "morning", "noon"}));
  EXPECT_FALSE(d.Preset->isVisible());
  EXPECT_FALSE(d.Prompt->isVisible());
  EXPECT_FALSE(d.Append->isVisible());
  EXPECT_EQ(d.DefaultButton(), d.Select);
  // With the name field hidden the list reaches down to where that field ends.
  EXPECT_EQ(d.Presets->geometry().bottom(), d.Preset->geometry().bottom());
  // nothing selected yet
  EXPECT_FALSE(d.Select->isEnabled());
  // Row 1 counts in sorted order, which makes it "morning", although that name was given last.
  SelectRow(d, 1);
  EXPECT_TRUE(d.Select->isEnabled());
  d.SelectExecute();
  EXPECT_EQ(e.Log, Names{"select morning"});
  EXPECT_FALSE(d.Modified());
}

TEST_F(BasePresetDialog, SavingUnderANameOfOtherCaseAsksToOverwrite) {
  struct Case {
    int answer;
    Names log;
    bool modified;
  };
  // The typed name is trimmed and matches "morning" without regard to case. Yes passes on
  // "MORNING" as typed and closes with OK, while the list keeps its one entry in the old spelling.
  // No leaves everything as it was and the dialog open.
  for (const Case& c : {Case{mrYes, {"append MORNING"}, true}, Case{mrNo, {}, false}}) {
    TTestPresets d;
    d.Items = {"morning"};
    TEvents e;
    e.Bind(d);
    d.SaveMode = true;
    d.show();
    d.Preset->setText("  MORNING ");
    TAnswers a;
    a.Answer = [&](TModalQuestion&) { return c.answer; };
    d.AppendExecute();
    ASSERT_EQ(a.Asked.size(), 1u);
    EXPECT_EQ(a.Asked[0].MainInstruction, "Overwrite " LQ "MORNING" RQ "?");
    EXPECT_EQ(a.Asked[0].Buttons, (std::vector<int>{mrYes, mrNo}));
    EXPECT_EQ(e.Log, c.log);
    EXPECT_EQ(d.Names(), Names{"morning"});
    EXPECT_EQ(d.Modified(), c.modified);
    EXPECT_EQ(d.ModalResult(), c.modified ? mrOk : mrNone);
  }
}

TEST_F(BasePresetDialog, SavingANewNameAddsItWithoutAsking) {
  TTestPresets d;
  d.Items = {"b"};
  TEvents e;
  e.Bind(d);
  d.SaveMode = true;
  d.show();
  // "Default" is offered only for an empty list. Here the field starts empty, and an empty name
  // cannot be saved.
  EXPECT_EQ(d.Preset->text(), "");
  EXPECT_FALSE(d.Append->isEnabled());
  d.Preset->setText(" a ");
  TAnswers a;
  d.AppendExecute();
  EXPECT_TRUE(a.Asked.empty());
  EXPECT_EQ(d.Names(), (Names{"a", "b"}));
  // The new entry becomes the current one at its sorted place, so "a" is at row 0 before "b".
  EXPECT_EQ(d.Presets->currentRow(), 0);
  EXPECT_EQ(e.Log, Names{"append a"});
}

TEST_F(BasePresetDialog, RenameByCaseRenamesAndACollisionIsRefused) {
  TTestPresets d;
  d.Items = {"abc", "xyz"};
  TEvents e;
  e.Bind(d);
  d.show();
  SelectRow(d, 0);
  TAnswers a;
  std::string typed = "ABC";
  // Tells the two questions apart: the one with an edit field gets the name and OK, the error gets
  // Close. typed is captured by reference, so changing it below changes the next answer.
  a.Answer = [&](TModalQuestion& q) {
    if (q.HasEdit) {
      q.Edit = typed;
      return int(mrOk);
    }
    return int(mrClose);
  };
  // "ABC" matches only the entry being renamed, so a change of case is no collision.
  d.RenameExecute();
  EXPECT_EQ(e.Log, Names{"rename abc ABC"});
  EXPECT_EQ(d.Names(), (Names{"ABC", "xyz"}));
  EXPECT_EQ(d.Presets->currentItem()->text(), "ABC");
  EXPECT_TRUE(d.Modified());
  ASSERT_EQ(a.Asked.size(), 1u);
  EXPECT_EQ(a.Asked[0].Edit, "ABC");

  // onto another entry: the error with one Close button, nothing changes
  a.Asked.clear();
  e.Log.clear();
  typed = " XYZ ";
  d.RenameExecute();
  ASSERT_EQ(a.Asked.size(), 2u);
  EXPECT_EQ(a.Asked[1].MainInstruction, LQ "XYZ" RQ " already exists");
  EXPECT_EQ(a.Asked[1].Buttons, std::vector<int>{mrClose});
  EXPECT_TRUE(e.Log.empty());
  EXPECT_EQ(d.Names(), (Names{"ABC", "xyz"}));

  // the same text is no rename
  a.Asked.clear();
  typed = "ABC";
  d.RenameExecute();
  EXPECT_TRUE(e.Log.empty());
}

// The selection stays at the same row, where the next entry has moved up, or goes to the new last
// row. Deleting row 1 of three selects "c" at row 1, deleting row 2 selects "b" at row 1, and an
// emptied list has no selection.
TEST_F(BasePresetDialog, DeleteMovesTheSelection) {
  struct Case {
    Names items;
    int row;
    Names left;
    int selected;
  };
  for (const Case& c : {Case{{"a", "b", "c"}, 1, {"a", "c"}, 1}, Case{{"a", "b", "c"}, 2, {"a", "b"}, 1},
                        Case{{"only"}, 0, {}, -1}}) {
    TTestPresets d;
    d.Items = c.items;
    TEvents e;
    e.Bind(d);
    d.show();
    SelectRow(d, c.row);
    TAnswers a;
    d.RemoveExecute();
    ASSERT_EQ(a.Asked.size(), 1u);
    EXPECT_EQ(a.Asked[0].MainInstruction, "Delete " LQ + c.items[size_t(c.row)] + RQ "?");
    EXPECT_EQ(e.Log, Names{"delete " + c.items[size_t(c.row)]});
    EXPECT_EQ(d.Names(), c.left);
    // The list can have a current row that is not selected, so the selection is looked at first
    // and -1 stands for none.
    EXPECT_EQ(d.Presets->selectedItems().isEmpty() ? -1 : d.Presets->currentRow(), c.selected);
    EXPECT_TRUE(d.Modified());
    bool any = c.selected >= 0;
    EXPECT_EQ(d.Rename->isEnabled(), any);
    EXPECT_EQ(d.Remove->isEnabled(), any);
    EXPECT_EQ(d.Select->isEnabled(), any);
  }
}

TEST_F(BasePresetDialog, DeclinedDeleteKeepsTheEntry) {
  TTestPresets d;
  d.Items = {"a"};
  TEvents e;
  e.Bind(d);
  d.show();
  SelectRow(d, 0);
  TAnswers a;
  // The log must stay empty too: the delete handler is called only after the question is
  // confirmed.
  a.Answer = [](TModalQuestion&) { return int(mrNo); };
  d.RemoveExecute();
  EXPECT_EQ(d.Names(), Names{"a"});
  EXPECT_TRUE(e.Log.empty());
  EXPECT_FALSE(d.Modified());
}

TEST_F(BasePresetDialog, AnActionWithoutItsHandlerIsDisabled) {
  TTestPresets d;
  d.Items = {"a"};
  TEvents e;
  e.Bind(d, false);
  d.show();
  SelectRow(d, 0);
  EXPECT_FALSE(d.Select->isEnabled());
  EXPECT_TRUE(d.Rename->isEnabled());
  EXPECT_TRUE(d.Remove->isEnabled());
  // Called past the disabled button, so the method itself must cope with the missing handler.
  d.SelectExecute();
  EXPECT_TRUE(e.Log.empty());
}

class BrowseFiltersDialog : public SettingsTestFolders {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST_F(BrowseFiltersDialog, ListsTheLayoutCodesFiltersAndRenamesTheStoredOne) {
  OpenManager();
  TVornaFilters* f = M->GetFilters();
  // With true, Find creates a filter that does not exist. With false, as further down, it only
  // looks.
  f->Find("Secs.1", "Liquid", true);
  f->Find("Secs.1", "banks", true);
  f->Find("Other", "Foreign", true);
  IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs"));
  TdlgBrowseFiltersNG d;
  d.Filters = f;
  d.SetContext(ctx.get());
  // Picks the group of filters to list, so "Foreign", stored under "Other", must not appear.
  d.BrowserCode = "Secs.1";
  d.show();
  EXPECT_EQ(d.Caption(), "Filter List - Securities");
  EXPECT_EQ(d.HelpContext(), 20060);
  EXPECT_EQ(d.Prompt->text(), "Filter name:");
  // The order ignores case: by plain byte order "Liquid" would come before "banks".
  EXPECT_EQ(d.Names(), (Names{"banks", "Liquid"}));
  SelectRow(d, 1);
  TAnswers a;
  a.Answer = [](TModalQuestion& q) {
    q.Edit = "Liquid shares";
    return int(mrOk);
  };
  d.RenameExecute();
  EXPECT_TRUE(f->Find("Secs.1", "Liquid shares", false));
  EXPECT_FALSE(f->Find("Secs.1", "Liquid", false));
  // The test makes no save call, so the rename itself must have written the file.
  EXPECT_NE(ReadTestFile(Folder + "filters.xml").find("Liquid shares"), std::string::npos);
  // a collision names the filter as the filter dialogs say
  a.Answer = [](TModalQuestion& q) {
    q.Edit = "BANKS";
    return q.HasEdit ? int(mrOk) : int(mrClose);
  };
  d.RenameExecute();
  // One question from the first rename, then the name and the error from the second, which puts
  // the error at index 2.
  ASSERT_EQ(a.Asked.size(), 3u);
  EXPECT_EQ(a.Asked[2].MainInstruction, "Filter BANKS already exists");
}
