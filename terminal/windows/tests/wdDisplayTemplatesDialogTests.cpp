// The display templates dialog against "template.xml" in a private settings folder.
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "controls/controls/MDI.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/wdDisplayTemplatesDialog.h"
#include "SetupFixture.h"

// golden files of terminal/windows/tests/golden/
#define QUELLBAR_TEST_DIR QUELLBAR_SOURCE_DIR "/terminal/windows/tests"
#include "base/tests/Golden.h"

namespace {

// Binary mode keeps line ends as they are on disk, so the comparison with the golden file sees the
// exact bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct TemplatesFixture : SetupFixture {
  std::unique_ptr<TPrivateSettings> settings;
  // The private settings are created after the base fixture is up and released before it goes
  // down, so they exist only inside its lifetime.
  void SetUp() override {
    SetupFixture::SetUp();
    settings = std::make_unique<TPrivateSettings>();
  }
  void TearDown() override {
    settings.reset();
    SetupFixture::TearDown();
  }
  // Reads the file from disk and not the document in memory, so a comparison also proves that the
  // change was saved.
  std::string File() { return ReadFile(Settings().GetTemplates()->FullFileName()); }
  // Runs the dialog for the window; Work drives it (shown) and answers its result.
  bool Run(TfrBaseDisplay* w, bool SaveMode, std::function<int(TdlgDisplayTemplates&)> Work) {
    // SetupDisplayTemplates does not return until its dialog is answered, so the test body runs
    // from inside the modal hook. Questions from other forms get 0. A body that expects a further
    // question must install its own handler first.
    Other = [Work](TModalQuestion& q) -> int {
      if (auto* d = dynamic_cast<TdlgDisplayTemplates*>(q.Form)) {
        d->show();
        return Work(*d);
      }
      return 0;
    };
    bool changed = SetupDisplayTemplates(w, SaveMode);
    // Cleared so that a later question cannot reach a body whose captured locals are gone.
    Other = nullptr;
    return changed;
  }
  // Sets both the current row and the selection, then refreshes the actions by hand so their
  // enabled state follows. An unknown name leaves the selection as it was.
  void Pick(TdlgDisplayTemplates& d, const std::string& name) {
    for (int i = 0; i < d.Presets->count(); ++i)
      if (d.Presets->item(i)->text().toStdString() == name) {
        d.Presets->setCurrentRow(i);
        d.Presets->item(i)->setSelected(true);
      }
    d.UpdateActions();
  }
};

TEST_F(TemplatesFixture, SaveRenameApplyAndDeleteWriteTheFile) {
  TSetupTestWindow& w = Open();
  // The second argument is the number of fixed columns; the check for vcoFixed after applying the
  // template relies on this 1.
  w.SetupColumns(&ctx->Fields, 1);
  EXPECT_TRUE(Run(&w, true, [](TdlgDisplayTemplates& d) {
    EXPECT_EQ(d.Caption(), "Templates - Securities");
    EXPECT_FALSE(d.DropDown->isVisibleTo(&d)) << "no drop-down in save mode";
    EXPECT_EQ(d.Preset->text(), "Default") << "an empty list offers the name Default";
    d.Preset->setText("Wide");
    // In save mode appending also sets the modal result, which is passed on as the answer that
    // closes the dialog.
    d.AppendExecute();
    return d.ModalResult();
  }));
  ExpectGolden("template-saved.xml", File());

  // the window changes; the list renames and applies
  TStringList two;
  // Two columns, none fixed: if five columns with a fixed first one show up later, they can only
  // have come from the template.
  two.Add("PRICE");
  two.Add("SECID");
  w.SetupColumns(&two, 0);
  answers = {};
  std::vector<std::string> asked;
  EXPECT_TRUE(Run(&w, false, [&](TdlgDisplayTemplates& d) {
    EXPECT_TRUE(d.DropDown->isVisibleTo(&d));
    EXPECT_EQ(d.Select->text(), "Apply");
    EXPECT_EQ(d.Names(), std::vector<std::string>{"Wide"});
    Pick(d, "Wide");
    // Renaming asks for the new name in a nested question with an edit field. The handler records
    // the text offered, which must be the old name, and then replaces it.
    Other = [&](TModalQuestion& q) -> int {
      if (!q.HasEdit) return 0;
      asked.push_back(q.Edit);
      q.Edit = "Five columns";
      return mrOk;
    };
    d.RenameExecute();
    EXPECT_EQ(d.Names(), std::vector<std::string>{"Five columns"});
    Pick(d, "Five columns");
    d.SelectExecute();
    EXPECT_EQ(d.ModalResult(), mrNone) << "the dialog stays open";
    // The dialog is cancelled, yet Run still answers true, because the rename and the apply have
    // already taken effect.
    return mrCancel;
  }));
  EXPECT_EQ(asked, std::vector<std::string>{"Wide"});
  EXPECT_EQ(GridColumns(), (std::vector<std::string>{"SECID", "SHORTNAME", "PRICE", "VOLUME", "LOTSIZE"}));
  EXPECT_TRUE(w.Grid->Columns().Items(0)->Has(vcoFixed));
  ExpectGolden("template-renamed.xml", File());

  // delete: OnDelete sees the template still in the document
  TdlgDisplayTemplates dlg;
  dlg.SetDisplay(&w);
  // Starts at -1 so that a handler that never ran can be told from one that ran and found no
  // template.
  int seen = -1;
  dlg.OnDelete = [&](TdlgBasePresets*, const std::string& name) {
    seen = bool(Settings().GetTemplates()->Find("Table", "Secs", name, false, false));
  };
  Other = [&](TModalQuestion& q) -> int {
    // This dialog is created by the test so that OnDelete can be set, and it is recognised by
    // address instead of through Run.
    if (q.Form != &dlg) return 0;
    dlg.show();
    Pick(dlg, "Five columns");
    answers = {mrYes};
    dlg.RemoveExecute();
    return mrCancel;
  };
  dlg.ShowModal();
  Other = nullptr;
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(dlg.Modified());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Delete \u201CFive columns\u201D?|") << "the task dialog's typography";
  ExpectGolden("template-deleted.xml", File());
}

TEST_F(TemplatesFixture, ApplyingAMissingTemplateResetsTheWindow) {
  TSetupTestWindow& w = Open();
  // The last argument true makes Find create the entry, so "Gone" is listed when the dialog opens.
  ASSERT_TRUE(Settings().GetTemplates()->Find("Table", "Secs", "Gone", false, true));
  Run(&w, false, [&](TdlgDisplayTemplates& d) {
    Pick(d, "Gone");
    // Dropped behind the dialog's back: the list still shows the name, but applying it finds
    // nothing and the window returns to its defaults, counted once.
    Settings().GetTemplates()->Drop("Table", "Secs", "Gone");
    d.SelectExecute();
    return mrCancel;
  });
  EXPECT_EQ(w.Defaults, 1);
}

TEST_F(TemplatesFixture, ToCurrentSheetAndToAllSheets) {
  TMDIBoard board(static_cast<TMDIPanel*>(nullptr));
  TMDILayer* first = board.Append("First", 0);
  TMDILayer* second = board.Append("Second", 0);
  std::vector<IRef<TItemsContext>> contexts;
  std::vector<std::unique_ptr<TSetupTestWindow>> windows;
  // Windows 0 and 1 go on the first sheet and window 2 on the second, which is what separates the
  // two commands below. Each gets its own context over the same table, so their columns change
  // independently.
  for (TMDILayer* sheet : {first, first, second}) {
    IRef<TItemsContext> c(new TItemsContext("Secs", secs));
    c->Caption = "Securities";
    c->Fields.Assign(ctx->Fields);
    contexts.push_back(c);
    windows.push_back(NewWindow(c.get()));
    windows.back()->Frame()->SetLayer(sheet);
  }
  TStringList three;
  for (const char* f : {"ISIN", "PRICE", "SECID"})
    three.Add(f);
  windows[0]->SetupColumns(&three, 0);
  Run(windows[0].get(), true, [](TdlgDisplayTemplates& d) {
    d.Preset->setText("Three");
    d.AppendExecute();
    return d.ModalResult();
  });
  // Window 0 goes back to five columns after saving, so that applying "Three" changes it visibly
  // too.
  windows[0]->SetupColumns(&ctx->Fields, 0);
  auto shown = [](TfrBaseBrowse* w) {
    std::vector<std::string> r;
    for (int i = 0; i < w->Grid->ColCount(); ++i)
      r.push_back(w->Grid->ColumnByCell(i)->Mapping());
    return r;
  };
  const std::vector<std::string> five{"SECID", "SHORTNAME", "PRICE", "VOLUME", "LOTSIZE"}, t{"ISIN", "PRICE", "SECID"};
  Run(windows[0].get(), false, [&](TdlgDisplayTemplates& d) {
    d.UpdateActions();
    EXPECT_FALSE(d.LoadSheet->isEnabled()) << "enabled exactly when Apply is";
    // Triggering a disabled action does nothing in Qt, so window 1 must still show its five
    // columns.
    d.LoadSheet->trigger();
    EXPECT_EQ(shown(windows[1].get()), five);
    Pick(d, "Three");
    EXPECT_TRUE(d.LoadSheet->isEnabled());
    EXPECT_EQ(d.LoadSheet->toolTip(), "Apply template settings to all similar windows on the current sheet");
    d.LoadSheet->trigger();
    EXPECT_EQ(shown(windows[0].get()), t);
    EXPECT_EQ(shown(windows[1].get()), t);
    EXPECT_EQ(shown(windows[2].get()), five) << "another sheet is left alone";
    // Only the second sheet's window still has five columns at this point, so it alone shows the
    // effect.
    d.LoadAll->trigger();
    EXPECT_EQ(shown(windows[2].get()), t);
    return mrCancel;
  });
  for (auto& w : windows)
    w->Frame()->SetLayer(nullptr);
  // The windows go while the board and their contexts still exist, after the loop above has taken
  // each frame off its sheet.
  windows.clear();
}

TEST_F(TemplatesFixture, TheSetupDialogSavesAndLoadsTemplates) {
  TSetupTestWindow& w = Open();
  std::vector<std::string> popups;
  RunSetup("Styles", [&](TdlgBrowseSetup& d) {
    EXPECT_FALSE(d.btLoadTemplate->isEnabled()) << "no template of this kind and code";
    // Saving from the setup dialog opens the templates dialog as a nested question, so the handler
    // has to be in place before the click.
    Other = [](TModalQuestion& q) -> int {
      auto* t = dynamic_cast<TdlgDisplayTemplates*>(q.Form);
      if (!t) return 0;
      t->show();
      t->Preset->setText("Mine");
      t->AppendExecute();
      return t->ModalResult();
    };
    d.SaveTemplateClick();
    EXPECT_TRUE(d.btLoadTemplate->isEnabled());
    EXPECT_EQ(w.TemplatesMenu->actions().first()->text(), "Mine") << "the templates submenu is rebuilt";
    // loading applies and closes the list; the dialog shows what the window now has
    TStringList two;
    two.Add("SECID");
    two.Add("PRICE");
    // Changes the window behind the open setup dialog; the five selected columns expected below
    // must then come from loading "Mine".
    w.SetupColumns(&two, 0);
    Other = [](TModalQuestion& q) -> int {
      auto* t = dynamic_cast<TdlgDisplayTemplates*>(q.Form);
      if (!t) return 0;
      t->show();
      // "Mine" is the one template saved in this test, so row 0 is enough.
      t->Presets->setCurrentRow(0);
      t->Presets->item(0)->setSelected(true);
      t->UpdateActions();
      t->SelectExecute();
      EXPECT_EQ(t->ModalResult(), mrOk) << "the list closes after applying";
      return t->ModalResult();
    };
    d.LoadTemplateClick();
    Other = nullptr;
    EXPECT_EQ(d.slSelection.size(), 5u) << "set up again from the window";
    return mrCancel;
  });
  // Cancelling the setup dialog does not undo a template that was loaded through it.
  EXPECT_EQ(GridColumns().size(), 5u);
}

} // namespace
