/*
 * Checks the settings documents that a TVornaSettingsManager hands out: templates, filters,
 * layouts, datasets, stored transactions, profile and globals. A test usually writes input files
 * into the fixture's Folder or Dir, calls Open() to put a manager in M, and works through the
 * getters. M.reset() then ends the manager, and the next Open() starts over from what is on disk,
 * which is how the tests imitate a restart. Checks of saved changes therefore come after the
 * reset. The last tests cover the process-wide Settings() accessor and the snapshots of the
 * globals that worker threads read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "SettingsTestFolders.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/win/Registry.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"

namespace {

// Reads the expected text from the source tree rather than from the test's own folder, so a golden
// file must be edited whenever the built-in defaults change.
std::string Golden(const char* name) {
  return ReadTestFile(std::string(QUELLBAR_SOURCE_DIR) + "/terminal/foundation/tests/golden/" + name);
}

class NamedDocuments : public SettingsTestFolders {
protected:
  TVornaSettingsManager& Open() { return OpenManager(); }
};

std::vector<std::string> Lines(TStrings& list) {
  return list.ToVector();
}

} // namespace

TEST_F(NamedDocuments, FirstStartWritesTheBuiltInFiltersAndTemplatesOnce) {
  // The files are compared while the manager is still alive, so the defaults have to be on disk by
  // the time the getters return, not only after a shutdown.
  Open().GetTemplates();
  M->GetFilters();
  EXPECT_EQ(ReadTestFile(Folder + "template.xml"), Golden("DefaultTemplate.xml"));
  EXPECT_EQ(ReadTestFile(Folder + "filters.xml"), Golden("DefaultFilters.xml"));
  TStringList names;
  M->GetTemplates()->Enum("Table", "Quotes", names);
  EXPECT_EQ(Lines(names), std::vector<std::string>{"Котировки"});
  // With the fourth argument true the search is for the template marked as default and the name is
  // ignored; the last argument false means a miss creates nothing.
  auto quotes = M->GetTemplates()->Find("Table", "Quotes", "", true, false);
  ASSERT_TRUE(quotes);
  EXPECT_EQ(quotes->ChildText("Mode"), "Z-Mode");
  auto chart = M->GetTemplates()->Find("Chart", "Chart", "", true, false);
  EXPECT_FALSE(chart); // the chart template is not the default
  M.reset();

  // a later start leaves the user's files alone
  WriteTestFile(Folder + "template.xml", "<templates><Table Code=\"X\"/></templates>");
  WriteTestFile(Folder + "filters.xml", "<filters><Table Code=\"T\"><Filter Name=\"f\"/></Table></filters>");
  Open();
  // Quotes exists only in the built-in set, so a miss here shows that the built-ins were neither
  // restored nor merged into the user's file.
  EXPECT_FALSE(M->GetTemplates()->Find("Table", "Quotes", "", true, false));
  EXPECT_TRUE(M->GetFilters()->Find("T", "f", false));
}

// A template.xml that cannot be read is set aside and the built-in templates stay (a file that
// declares windows-1251 over UTF-8 text among them: its bytes are not cp1251).
TEST_F(NamedDocuments, AnUnreadableTemplateFileKeepsTheBuiltInTemplates) {
  const std::string utf8 = "<templates><Table Code=\"Quotes\"><Template Name=\"Индексы\"/></Table></templates>";
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + utf8,
      "<templates><Table Code=\"Quotes\">",
      "\x01\x02garbage\xff",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    WriteTestFile(Folder + "template.xml", text);
    std::vector<std::string> told;
    // The hook writes into told, a local of this pass, so it is cleared further down before told
    // goes out of scope.
    SettingsHooks().FileSetAside = [&](const std::string& f, const std::string&, const std::string&) {
      told.push_back(f);
    };
    Open();
    TStringList names;
    M->GetTemplates()->Enum("Table", "Quotes", names);
    EXPECT_EQ(Lines(names), std::vector<std::string>{"Котировки"});
    // One report per bad file, and it carries the original path, not that of the .bak copy.
    EXPECT_EQ(told, std::vector<std::string>{Folder + "template.xml"});
    EXPECT_EQ(ReadTestFile(Folder + "template.xml.bak"), text);
    M.reset();
    SettingsHooks().FileSetAside = nullptr;
    // what was written back is the built-ins, which load again
    EXPECT_EQ(LoadXmlDocument(Folder + "template.xml")->DocumentElement()->NodeName(), "templates");
    Open();
    // The names list is reused from the first half of the pass; a single entry is expected again
    // because Enum replaces the old content.
    M->GetTemplates()->Enum("Table", "Quotes", names);
    EXPECT_EQ(Lines(names), std::vector<std::string>{"Котировки"});
    M.reset();
  }
}

TEST_F(NamedDocuments, GettersReturnOneDocumentAndAFailedBindingTriesAgain) {
  Open();
  EXPECT_EQ(M->GetLayouts(), M->GetLayouts());
  EXPECT_EQ(M->GetStorage(), M->GetStorage());
  EXPECT_EQ(M->GetProfile(), M->GetProfile());
  TNGProfile* seen = nullptr;
  // Both variables start with the value that fails the checks below, so a callback that is not
  // called is caught too.
  bool boundBefore = true;
  M.reset();
  // The hook gets the profile after it is created but before it is tied to its manager, hence
  // Manager() is still null inside it.
  OnAfterCreateSettingsProfile = [&](TNGProfile* p) {
    seen = p;
    boundBefore = p->Manager() != nullptr;
  };
  Open();
  EXPECT_EQ(M->GetProfile(), seen);
  EXPECT_FALSE(boundBefore);

  // a special datasets folder that does not exist: the getter raises, the next call tries again
  Machine("[Quellbar]\n\"DatasetsPathOverride\"=\"" + Dir + "/special\"\n\"DatasetsPathIsShared\"=dword:1\n");
  // The manager is remade after the machine values change, so that no path worked out earlier is
  // carried over.
  M.reset();
  Open();
  EXPECT_THROW(M->GetDatasets(), EFOpenError);
  std::filesystem::create_directories(Dir + "/special");
  EXPECT_THROW(M->GetDatasets(), EFOpenError); // the folder is there, the file is not
  WriteTestFile(Dir + "/special/datasets.xml", "<datasets><Set Name=\"a\"/></datasets>");
  TVornaDatasets* d = M->GetDatasets();
  ASSERT_TRUE(d);
  // Datasets from a special folder are read-only. The shared flag is set, so the path is the
  // special folder itself, with no user's folder below it.
  EXPECT_TRUE(d->ReadOnly());
  EXPECT_EQ(d->GetFilePath(), Dir + "/special/");
}

TEST_F(NamedDocuments, DatasetsSpecialPaths) {
  // unshared: a folder per user; strict, and never written
  Machine("[Quellbar]\n\"DatasetsPathOverride\"=\"" + Dir + "/special\"\n");
  std::filesystem::create_directories(Dir + "/special/ivan");
  WriteTestFile(Dir + "/special/ivan/datasets.xml", "<other/>");
  Open();
  // The user id must be set before the first GetDatasets(), because it supplies the last part of
  // the path: special/ivan/.
  M->SetUserID("ivan");
  EXPECT_THROW(M->GetDatasets(), Exception); // foreign root, strict load
  // The same manager is kept after the failed load; correcting the file is enough for the next
  // call to succeed.
  WriteTestFile(Dir + "/special/ivan/datasets.xml", "<datasets><Set/></datasets>");
  TVornaDatasets* d = M->GetDatasets();
  EXPECT_EQ(d->GetFilePath(), Dir + "/special/ivan/");
  // The document in memory is changed on purpose: the file must still hold its old bytes after the
  // manager is gone.
  d->Document()->DocumentElement()->AppendElement("Added");
  M.reset();
  EXPECT_EQ(ReadTestFile(Dir + "/special/ivan/datasets.xml"), "<datasets><Set/></datasets>");

  // ".." as a user names no folder above the special one
  Open();
  M->SetUserID("..");
  EXPECT_THROW(M->GetDatasets(), EFOpenError);
  // Joined as plain text, special/../ would be Dir itself, so this is where a stray file would
  // turn up.
  EXPECT_EQ(std::filesystem::exists(Dir + "/datasets.xml"), false);
}

TEST_F(NamedDocuments, DatasetsTakeTheValueSetsOfTheProfileOnce) {
  WriteTestFile(Folder + "profile.xml",
                "<profile><ValueSets><Set Name=\"a\"/><Set Name=\"b\"/></ValueSets></profile>");
  Open();
  TVornaDatasets* d = M->GetDatasets();
  // The sets arrive in their old order, a then b, as children of the datasets root.
  auto root = d->Document()->DocumentElement();
  ASSERT_EQ(root->SelectChildren("Set")->Count(), 2);
  EXPECT_EQ(root->SelectChildren("Set")->Element(1)->GetAttr("Name"), "b");
  // The sets are moved, not copied: once the node has left the profile, a later start has nothing
  // to take over again.
  EXPECT_FALSE(M->GetProfile()->Document()->DocumentElement()->SelectChild("ValueSets"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "datasets.xml"));
  M.reset();
  EXPECT_EQ(ReadTestFile(Folder + "profile.xml").find("ValueSets"), std::string::npos);
}

TEST_F(NamedDocuments, Layouts) {
  Open();
  TVornaLayouts* l = M->GetLayouts();
  // An empty name stands for the session layout. It is created on demand like the others, but
  // Count() leaves it out.
  EXPECT_FALSE(l->Find("", false));
  auto session = l->Find("", true);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->GetAttr("Type"), "session");
  EXPECT_TRUE(l->Find("", false)->SameNode(session));
  EXPECT_EQ(l->Count(), 0);
  l->Find("Morning", true);
  l->Find("Evening", true);
  // Lookup ignores case, while the stored name keeps the spelling it was created with.
  auto e = l->Find("MORNING", false);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetAttr("Name"), "Morning");
  EXPECT_EQ(l->Count(), 2);
  TStringList names;
  l->Enum(names);
  // Enum keeps the order of creation here; sorting would put Evening first.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Morning", "Evening"}));
  l->Drop("evening");
  EXPECT_EQ(l->Count(), 1);
  // a "Type" of another case counts; a mode filters
  l->Document()->DocumentElement()->AppendElement("Layout")->SetAttr("Type", "CUSTOM");
  // Morning and the element just appended; Evening was dropped above.
  EXPECT_EQ(l->Count(), 2);
  // From here on only layouts whose Mode matches are counted, and a layout created by Find gets
  // the current mode, so "Only" is the single one seen.
  l->fMode = "Charts";
  EXPECT_EQ(l->Count(), 0);
  auto charts = l->Find("Only", true);
  EXPECT_EQ(charts->GetAttr("Mode"), "Charts");
  EXPECT_EQ(l->Count(), 1);
}

TEST_F(NamedDocuments, TemplatesFindAndDrop) {
  Open();
  TVornaTemplates* t = M->GetTemplates();
  EXPECT_FALSE(t->Find("Table", "Secs", "Mine", false, false));
  auto mine = t->Find("Table", "Secs", "Mine", false, true);
  // The fallback passed to GetBoolAttr is the opposite of the expected value, so the attribute
  // must really be present in the element.
  EXPECT_FALSE(mine->GetBoolAttr("Default", true));
  // Creating with an empty name gives a template called "Default" that is also flagged as the
  // default one.
  auto def = t->Find("Table", "Secs", "", false, true);
  EXPECT_EQ(def->GetAttr("Name"), "Default");
  EXPECT_TRUE(def->GetBoolAttr("Default", false));
  EXPECT_TRUE(t->Find("Table", "Secs", "Other", true, false)->SameNode(def));
  t->Find("Table", "Secs", "alpha", false, true);
  auto kind = t->Document()->DocumentElement()->SelectChild("Table", "Code", "Secs");
  // The twin that differs only in case is added directly to the document, to give Drop two
  // matches.
  kind->AppendElement("Template")->SetAttr("Name", "MINE");
  TStringList names;
  t->Enum("Table", "Secs", names);
  // Sorted without regard to case: a plain byte comparison would put "Default" before "alpha".
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"alpha", "Default", "Mine", "MINE"}));
  // Drop ignores case and removes every match, so both Mine and MINE go.
  t->Drop("Table", "Secs", "mine");
  t->Enum("Table", "Secs", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"alpha", "Default"}));
  // An unknown code gives an empty list; the names left from the previous call are cleared.
  t->Enum("Table", "None", names);
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(NamedDocuments, FiltersDropTheirTableWithTheLastFilter) {
  Open();
  TVornaFilters* f = M->GetFilters();
  f->Find("SECS", "b", true);
  f->Find("SECS", "a", true);
  TStringList names;
  f->Enum("SECS", names);
  // Created as b, a and listed as a, b: Enum sorts the filters.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"a", "b"}));
  f->Drop("SECS", "a");
  EXPECT_TRUE(f->Document()->DocumentElement()->SelectChild("Table"));
  f->Drop("SECS", "b");
  EXPECT_FALSE(f->Document()->DocumentElement()->SelectChild("Table"));
  // Asking for a filter of a table that is gone returns nothing instead of failing.
  EXPECT_FALSE(f->Find("SECS", "a", false));
}

TEST_F(NamedDocuments, StoredTransactions) {
  // Six elements with different spellings of the option list. The one without a Name is skipped on
  // load, which leaves five.
  WriteTestFile(Folder + "params.xml", R"(<storage>
  <Transaction Name="buy" Options="[AlternativeSecuritySelectionMode]"><Params><Param Name="SECID" text="SBER"/></Params></Transaction>
  <Transaction Name="blank" Options="[Other, AlternativeSecuritySelectionMode]"/>
  <Transaction Name="nobrackets" Options="AlternativeSecuritySelectionMode"/>
  <Transaction Name="case" Options="[alternativeSecuritySelectionMode]"/>
  <Transaction Name="Alpha" Options="[Other,AlternativeSecuritySelectionMode]"/>
  <Transaction Options="[AlternativeSecuritySelectionMode]"/>
</storage>)");
  Open();
  TVornaStorage* s = M->GetStorage();
  ASSERT_EQ(s->Count(), 5);
  EXPECT_EQ(s->Names(0), "Alpha"); // sorted, case ignored
  EXPECT_EQ(s->Items(0)->Options, 1u);
  EXPECT_EQ(s->Find("BUY")->Options, 1u);
  EXPECT_EQ(VarToStr(s->Find("buy")->Params()->Get("SECID")), "SBER");
  // An option counts only on an exact match: here the space after the comma belongs to the second
  // word, so it is not recognised, while Alpha's list without the space gives 1.
  EXPECT_EQ(s->Find("blank")->Options, 0u);
  EXPECT_EQ(s->Find("nobrackets")->Options, 0u);
  EXPECT_EQ(s->Find("case")->Options, 0u);
  EXPECT_EQ(s->Count(), 5);
  // Find creates an entry for an unknown name, but only in memory.
  s->Find("new"); // empty: not written
  M.reset();
  const std::string saved = ReadTestFile(Folder + "params.xml");
  // An entry with neither parameters nor a recognised option is left out on save. Alpha has no
  // parameters either, but its option keeps it.
  EXPECT_EQ(saved.find("blank"), std::string::npos);
  EXPECT_EQ(saved.find("\"new\""), std::string::npos);
  // Options are written anew from the parsed bits, so the unrecognised "Other" disappears from
  // Alpha's list.
  EXPECT_NE(saved.find("<Transaction Name=\"Alpha\" Options=\"[AlternativeSecuritySelectionMode]\" />"),
            std::string::npos);
  EXPECT_NE(saved.find("<Transaction Name=\"buy\" Options=\"[AlternativeSecuritySelectionMode]\">"),
            std::string::npos);
}

TEST_F(NamedDocuments, SettingsMakesOneManagerOverTheRoamingFolder) {
  TVornaSettingsManager& s = Settings();
  EXPECT_EQ(&s, &Settings());
  EXPECT_EQ(s.Folder(), Folder);
  EXPECT_TRUE(std::filesystem::is_directory(Folder));
  s.GetProfile()->ChartsTouched = true;
  // Freeing the shared manager saves its documents, so the flag set through the profile is now in
  // the file.
  FreeSettings();
  EXPECT_NE(ReadTestFile(Folder + "profile.xml").find("<ChartsTouched value=\"1\""), std::string::npos);

  TVornaSettingsManager other(false);
  // When this hook is set, Settings() returns the manager it supplies instead of making one.
  OnGetSettings = [&] { return &other; };
  EXPECT_EQ(&Settings(), &other);
}

TEST_F(NamedDocuments, WorkersReadAPublishedSnapshot) {
  Open();
  TNGGlobals* g = M->GetGlobals();
  // A snapshot that matches the globals is available before the test publishes one itself.
  auto before = SettingsSnapshot();
  EXPECT_EQ(before->Language, g->Language);
  g->Language = "Klingon";
  EXPECT_EQ(SettingsSnapshot()->Language, before->Language); // not until published
  PublishSettingsSnapshot(*g);
  EXPECT_EQ(SettingsSnapshot()->Language, "Klingon");
  EXPECT_EQ(before->Language == "Klingon", false); // an old copy stays as it was
}

TEST_F(NamedDocuments, SnapshotReadersRaceNoWriter) {
  Open();
  TNGGlobals* g = M->GetGlobals();
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // The check compares the digits: "L17" belongs with "N17". Snapshots from before the first
      // publication may have a language without the L and are passed over.
      auto s = SettingsSnapshot();
      // each copy is whole: both values come from one publication
      if (s->Language.rfind("L", 0) == 0 && s->Language.substr(1) != s->NewsHost.substr(1)) ADD_FAILURE();
      seen.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    g->Language = "L" + std::to_string(i);
    // Between these two assignments the live object is mixed, for example L5 with N4; readers must
    // not see that state, as they get only what is published.
    g->Connections().Current()->newsHost = "N" + std::to_string(i);
    PublishSettingsSnapshot(*g);
  }
  // The writer may finish before the thread has even started, so wait for at least ten reads
  // before stopping it.
  while (seen.load() < 10)
    std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(SettingsSnapshot()->Language, "L1999");
}

TEST_F(NamedDocuments, AnalyticsOnlyInATestTerminal) {
  // The order matters: version.dat stays in place once written, so the pass without it must come
  // first.
  for (bool test : {false, true}) {
    SCOPED_TRACE(test);
    if (test) WriteTestFile(Dir + "/bin/version.dat", "1");
    // This Open() serves to find the folder; the manager is then dropped so that a fresh one reads
    // config.xml. The file is rewritten in each pass because the previous one switched the option
    // off.
    WriteTestFile(Open().GetAppDataFolder(upfRoaming) + "config.xml",
                  "<config><options><AnalyticsEnabled value=\"1\"/></options></config>");
    M.reset();
    TNGGlobals* g = Open().GetGlobals();
    EXPECT_TRUE(g->AnalyticsEnabled);
    // Two conditions must hold, the user's option and a test terminal; the option alone is not
    // enough.
    EXPECT_EQ(g->AnalyticsActive(), test);
    g->AnalyticsEnabled = false;
    EXPECT_FALSE(g->AnalyticsActive());
  }
}
