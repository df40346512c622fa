/*
 * Drives settings storages and their manager against real temporary folders, covering paths, load
 * and save order, damaged files and failed or killed saves. The usual path is SetFolder on a
 * manager, then SetManager on a new storage, which loads it at once; edits follow, and a change of
 * folder or user or the manager's destruction saves them. Storages are mostly created with new and
 * handed over, because the manager frees the ones that joined it. Problems are observed through
 * process-wide hooks, which a THooksGuard restores when the test ends.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Settings.h"
#include "platform/rtl/Process.h"

namespace {

// mkdtemp replaces the X's in place, so the template has to be a writable array. On failure the
// result is an empty string.
std::string TempDir() {
  char tmpl[] = "/tmp/settingstestXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? std::string(d) : std::string();
}

// A file that cannot be opened reads as an empty string, so this alone does not tell an absent
// file from an empty one.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// The mask strips the file type and leaves the permission bits, so a regular file with mode 0600
// compares equal to 0600. The result is 0 when stat fails.
mode_t ModeOf(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Records its loads and saves into a shared journal.
class TCountingStorage : public TSettingsStorage {
public:
  TCountingStorage(std::string name, std::vector<std::string>* journal, bool relative = false)
      : TSettingsStorage(name, "Config", relative), fJournal(journal) {}
  void Load() override {
    // The entry is written before the base call, so an attempt is recorded even if the load then
    // throws.
    fJournal->push_back("load " + FileName());
    TSettingsStorage::Load();
  }
  void Save() override {
    fJournal->push_back("save " + FileName());
    TSettingsStorage::Save();
  }

private:
  // Not owned. It must outlive the manager as well as the storage, because the manager saves its
  // storages while it is being destroyed.
  std::vector<std::string>* fJournal;
};

// Hooks are process-wide: each test sets what it needs and this puts them back.
struct THooksGuard {
  // Initialised before the constructor body replaces LogFailure, so it holds the hooks as they
  // were before the test.
  TSettingsHooks saved = SettingsHooks();
  std::vector<std::string> logged;
  THooksGuard() {
    // The hook keeps a pointer to this guard. Declare the guard before the manager, so that saves
    // made by the manager's destructor can still log here.
    SettingsHooks().LogFailure = [this](const std::string& m) { logged.push_back(m); };
  }
  ~THooksGuard() { SettingsHooks() = saved; }
};

} // namespace

TEST(SettingsPaths, NormalizePath) {
  // Each forbidden character becomes one underscore, so the nine in the second row give nine. Dots
  // are replaced only when the name has nothing else: ".." becomes "__", while "..x" and "a.b"
  // stay. A user ID therefore cannot name a parent folder.
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"ab:c/d", "ab_c_d"},
      {"\"*/:<>?\\|", "_________"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"a.b", "a.b"},
      {"..x", "..x"},
      {"Иван", "Иван"},
      {"", ""},
      {"a b", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(NormalizePath(c.In), c.Out);
  }
}

TEST(SettingsPaths, FolderOfFilesAndUsers) {
  THooksGuard hooks;
  std::string dir = TempDir();
  // The directory part is cut off at either kind of slash, so only the last component remains as
  // the file name.
  TSettingsStorage s("C:\\x\\config.xml", "Config");
  EXPECT_EQ(s.FileName(), "config.xml");
  TSettingsStorage s2("/etc/x/profile.xml", "Profile");
  EXPECT_EQ(s2.FileName(), "profile.xml");

  TSettingsManager aware(true), plain(false);
  EXPECT_EQ(aware.UserPath(dir, "a/b"), dir + "/Profiles/a_b/");
  // A base that already ends in a slash does not get a second one.
  EXPECT_EQ(aware.UserPath(dir + "/", ".."), dir + "/Profiles/__/");
  EXPECT_EQ(plain.UserPath(dir, "a/b"), dir + "/");
  // Without a base folder there is no user path either, not even a relative one.
  EXPECT_EQ(aware.UserPath("", "u"), "");

  // a Relative storage follows the user only under a RelativeAware manager
  aware.SetFolder(dir);
  aware.SetUserID("..");
  // Setting the user creates the profile folder, before any storage has joined.
  EXPECT_TRUE(DirectoryExists(dir + "/Profiles/__"));
  auto* rel = new TSettingsStorage("user.xml", "User", true);
  rel->SetManager(&aware);
  EXPECT_TRUE(rel->GetRelative());
  EXPECT_EQ(rel->FullFileName(), dir + "/Profiles/__/user.xml");
  auto* other = new TSettingsStorage("user.xml", "User", true);
  plain.SetFolder(dir);
  other->SetManager(&plain);
  EXPECT_FALSE(other->GetRelative());
  EXPECT_EQ(other->FullFileName(), dir + "/user.xml");
  // With no manager there is no folder to resolve against, so the storage is not valid, and its
  // relative flag has no effect.
  TSettingsStorage lonely("x.xml", "X", true);
  EXPECT_FALSE(lonely.GetRelative());
  EXPECT_FALSE(lonely.Valid());
}

TEST(SettingsManager, UnchangedFolderOrUserDoesNoIo) {
  THooksGuard hooks;
  std::vector<std::string> journal;
  std::string dir = TempDir();
  TSettingsManager m(true);
  m.SetFolder(dir);
  (new TCountingStorage("a.xml", &journal))->SetManager(&m);
  (new TCountingStorage("u.xml", &journal, true))->SetManager(&m);
  // Joining has already loaded the storages; clearing leaves only what the calls below cause.
  journal.clear();
  m.SetFolder(dir);
  // The user is already empty, so this is no change.
  m.SetUserID("");
  EXPECT_TRUE(journal.empty());
  m.SetUserID("bob");
  EXPECT_EQ(journal, (std::vector<std::string>{"load u.xml"})); // no user yet: nothing to save
  journal.clear();
  m.SetUserID("bob");
  EXPECT_TRUE(journal.empty());
  m.SetUserID("");
  // Leaving the user saves the relative storage into the profile being left. No load follows,
  // since without a user it has no place to load from.
  EXPECT_EQ(journal, (std::vector<std::string>{"save u.xml"}));
  journal.clear();
  std::string dir2 = TempDir() + "/deeper/still";
  m.SetFolder(dir2);
  EXPECT_TRUE(DirectoryExists(dir2));
  // a.xml is saved into the old folder before it is loaded from the new one. u.xml takes no part,
  // as no user is set.
  EXPECT_EQ(journal, (std::vector<std::string>{"save a.xml", "load a.xml"}));
  // Shows that the save went to the folder being left.
  EXPECT_TRUE(FileExists(dir + "/a.xml"));
}

TEST(SettingsManager, FreesStoragesLastFirstEachSaving) {
  THooksGuard hooks;
  std::vector<std::string> journal;
  std::string dir = TempDir();
  {
    TSettingsManager m;
    m.SetFolder(dir);
    for (const char* name : {"one.xml", "two.xml", "three.xml"})
      (new TCountingStorage(name, &journal))->SetManager(&m);
    // The saves expected below all come from the manager's destructor at the end of this block.
    journal.clear();
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"save three.xml", "save two.xml", "save one.xml"}));
  EXPECT_EQ(ReadFile(dir + "/two.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config />\n");
  // A newly created settings file is readable and writable by its owner only.
  EXPECT_EQ(ModeOf(dir + "/two.xml"), 0600u);
}

TEST(SettingsManager, EmptyFolderRaisesAfterSaving) {
  THooksGuard hooks;
  std::vector<std::string> journal;
  std::string dir = TempDir();
  TSettingsManager m;
  m.SetFolder(dir);
  (new TCountingStorage("a.xml", &journal))->SetManager(&m);
  journal.clear();
  // The change takes effect before the exception: the storage is saved into the old folder and the
  // base path is empty afterwards.
  EXPECT_THROW(m.SetFolder(""), EInOutError);
  EXPECT_EQ(journal, (std::vector<std::string>{"save a.xml"}));
  EXPECT_EQ(m.BasePath(), "");
}

TEST(SettingsStorage, RootCheckLenientAndStrict) {
  THooksGuard hooks;
  std::string dir = TempDir();
  TSettingsManager m;
  m.SetFolder(dir);
  // The root name is compared without regard to case, so "config" is accepted where "Config" is
  // expected.
  WriteFile(dir + "/lower.xml", "<config><Opt a=\"1\"/></config>");
  auto* lower = new TSettingsStorage("lower.xml", "Config");
  lower->SetManager(&m);
  EXPECT_TRUE(lower->Document()->DocumentElement()->SelectChild("Opt"));
  // The argument chooses what a failed load does: with true it returns false, with false it raises
  // an exception.
  EXPECT_TRUE(lower->DoLoad(false));

  WriteFile(dir + "/foreign.xml", "<Other><Opt/></Other>");
  auto* foreign = new TSettingsStorage("foreign.xml", "Config");
  foreign->SetManager(&m);
  // Joining loads leniently: the storage gets an empty root of its own name, and the foreign text
  // is kept beside it as .bak.
  EXPECT_EQ(foreign->Document()->DocumentElement()->NodeName(), "Config");
  EXPECT_FALSE(foreign->Document()->DocumentElement()->HasChildNodes());
  EXPECT_EQ(ReadFile(dir + "/foreign.xml.bak"), "<Other><Opt/></Other>");
  EXPECT_FALSE(foreign->DoLoad(true));
  try {
    foreign->DoLoad(false);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Error loading application settings from file \"" + dir +
                             "/foreign.xml\": Invalid stream format");
  }
  auto* missing = new TSettingsStorage("missing.xml", "Config");
  missing->SetManager(&m);
  // A file that does not exist has nothing to keep, so no backup appears; only the strict load
  // below treats its absence as an error.
  EXPECT_FALSE(FileExists(dir + "/missing.xml.bak"));
  EXPECT_THROW(missing->DoLoad(false), Exception);
}

TEST(SettingsStorage, MalformedFileIsKeptAsBak) {
  THooksGuard hooks;
  std::string dir = TempDir();
  // Opt is never closed, so the end tag of Config does not match and the text is not well-formed.
  const std::string broken = "<Config><Opt a=\"1\"></Config>";
  WriteFile(dir + "/config.xml", broken);
  {
    TSettingsManager m;
    m.SetFolder(dir);
    auto* s = new TSettingsStorage("config.xml", "Config");
    s->SetManager(&m);
    EXPECT_FALSE(s->Document()->DocumentElement()->HasChildNodes());
    EXPECT_EQ(ReadFile(dir + "/config.xml.bak"), broken);
    // This value reaches the disk through the save at the end of the block, which must replace
    // config.xml and leave the backup alone.
    s->SetValue("Greeting", Variant("hi"));
  }
  EXPECT_EQ(ReadFile(dir + "/config.xml.bak"), broken);
  auto doc = LoadXmlDocument(dir + "/config.xml");
  // A string value is stored in the attribute "text", an integer in "value", as the X element of
  // the read-only test shows.
  EXPECT_EQ(doc->DocumentElement()->SelectChild("Greeting")->GetAttr("text"), "hi");
}

TEST(SettingsStorage, MalformedFileThatCannotBeKeptIsNotOverwritten) {
  THooksGuard hooks;
  std::string dir = TempDir();
  const std::string broken = "<Config>";
  WriteFile(dir + "/config.xml", broken);
  ::mkdir((dir + "/config.xml.bak").c_str(), 0700); // the backup cannot be written
  {
    TSettingsManager m;
    m.SetFolder(dir);
    (new TSettingsStorage("config.xml", "Config"))->SetManager(&m);
  }
  // The manager's destructor would normally save an empty document here. With no backup made, that
  // would destroy the only copy of the text, so the file has to stay as it was.
  EXPECT_EQ(ReadFile(dir + "/config.xml"), broken);
  // Two failures are logged between the joining and the end of the manager, although nothing is
  // thrown to the caller.
  EXPECT_EQ(hooks.logged.size(), 2u);
}

TEST(SettingsStorage, ReadOnlyFileAsksRetryOrClose) {
  THooksGuard hooks;
  std::string dir = TempDir();
  TSettingsManager m;
  m.SetFolder(dir);
  WriteFile(dir + "/ro.xml", "<Config/>");
  auto* s = new TSettingsStorage("ro.xml", "Config");
  s->SetManager(&m);
  s->SetValue("X", Variant(int32_t(1)));
  ::chmod((dir + "/ro.xml").c_str(), 0444);

  std::vector<std::string> asked;
  SettingsHooks().AskSaveFailure = [&](const std::string& text, const std::string& content) {
    asked.push_back(text + " | " + content);
    return 8; // Close
  };
  s->Save();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Error saving application settings into file | Cannot create file \"" + dir +
                          "/ro.xml\". Permission denied");
  // A refused save leaves the old content whole.
  EXPECT_EQ(ReadFile(dir + "/ro.xml"), "<Config/>");

  // Retry after the file was made writable
  asked.clear();
  // The hook repairs the cause before it answers, so the second attempt succeeds and the question
  // is asked once.
  SettingsHooks().AskSaveFailure = [&](const std::string& text, const std::string&) {
    asked.push_back(text);
    ::chmod((dir + "/ro.xml").c_str(), 0640);
    return 4; // Retry
  };
  s->Save();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_NE(ReadFile(dir + "/ro.xml").find("<X value=\"1\" />"), std::string::npos);
  // Saving over an existing file keeps its mode; 0600 is what a new file gets.
  EXPECT_EQ(ModeOf(dir + "/ro.xml"), 0640u);

  // nobody to ask: Close, and the failure is logged
  ::chmod((dir + "/ro.xml").c_str(), 0444);
  SettingsHooks().AskSaveFailure = nullptr;
  hooks.logged.clear();
  s->Save();
  EXPECT_EQ(hooks.logged.size(), 1u);

  // terminating: not asked, logged
  int asks = 0;
  // The comma operator counts the call and then returns 8.
  SettingsHooks().AskSaveFailure = [&](const std::string&, const std::string&) { return ++asks, 8; };
  SettingsHooks().ApplicationTerminated = [] { return true; };
  hooks.logged.clear();
  s->Save();
  EXPECT_EQ(asks, 0);
  ASSERT_EQ(hooks.logged.size(), 1u);
  EXPECT_NE(hooks.logged[0].find("at exit"), std::string::npos);
  // The file also becomes writable again below, because the manager still saves when it is
  // destroyed. By then asks is out of scope, so the asking hook must not be needed.
  SettingsHooks().ApplicationTerminated = nullptr;
  ::chmod((dir + "/ro.xml").c_str(), 0600);
}

TEST(SettingsStorage, JoiningAManagerWhoseLoadRaises) {
  THooksGuard hooks;
  std::string dir = TempDir();
  WriteFile(dir + "/strict.xml", "<Wrong/>");
  // The strict load makes an invalid file raise from inside SetManager, since joining is what
  // calls Load.
  struct TStrict : TSettingsStorage {
    TStrict() : TSettingsStorage("strict.xml", "Config") {}
    void Load() override { DoLoad(false); }
  };
  TSettingsManager m;
  m.SetFolder(dir);
  // The pointer keeps the storage owned by the test, as a join that fails does not pass it to the
  // manager.
  TSettingsStoragePtr s(new TStrict);
  EXPECT_THROW(s->SetManager(&m), Exception);
  // Neither side keeps a reference to the other after the failed join, so the manager will not
  // save or free this storage.
  EXPECT_EQ(s->Manager(), nullptr);
  EXPECT_EQ(m.StorageCount(), 0);
}

TEST(SettingsStorage, ValuesComponentsAndDefaultConfig) {
  THooksGuard hooks;
  std::string dir = TempDir(), defaults = TempDir();
  WriteFile(defaults + "/config.xml", "<Config><Port value=\"443\"/></Config>");
  TSettingsManager m;
  m.SetFolder(dir);
  auto* s = new TSettingsStorage("config.xml", "Config");
  s->SetManager(&m);
  EXPECT_TRUE(VarIsEmpty(s->GetValue("Port")));
  s->GetDefaultConfig(defaults, true);
  // The text matches the default exactly, with no XML declaration added, so the file was copied
  // and not parsed and written again.
  EXPECT_EQ(ReadFile(dir + "/config.xml"), "<Config><Port value=\"443\"/></Config>");
  // Copying changes only the file; the values in memory follow after a load.
  s->Load();
  EXPECT_EQ(s->GetValue("Port").AsInteger(), 443);
  s->SetValue("Port", Variant(int32_t(80)));
  // Needed because the Load below replaces what is in memory: the 80 must come back from the file
  // to prove that it was not overwritten.
  s->Save();
  WriteFile(defaults + "/config.xml", "<Config><Port value=\"1\"/></Config>");
  s->GetDefaultConfig(defaults, true); // refuses to overwrite
  s->Load();
  EXPECT_EQ(s->GetValue("Port").AsInteger(), 80);
  // With false the existing file is replaced, and the stored 80 gives way to the default's 1.
  s->GetDefaultConfig(defaults, false);
  s->Load();
  EXPECT_EQ(s->GetValue("Port").AsInteger(), 1);
  s->GetDefaultConfig(dir + "/nowhere", false); // ignored
  TSettingsStorage alone("config.xml", "Config");
  alone.GetDefaultConfig(defaults, false); // no manager: ignored
}

// A save killed at any moment leaves the old file or the new one, never a torn one.
TEST(SettingsStorage, KilledSaveLeavesTheOldFile) {
  THooksGuard hooks;
  std::string dir = TempDir();
  {
    TSettingsManager m;
    m.SetFolder(dir);
    auto* s = new TSettingsStorage("config.xml", "Config");
    s->SetManager(&m);
    s->SetValue("Version", Variant("old"));
  }
  // Taken after the block has ended, when the manager's destructor has written the file.
  const std::string old = ReadFile(dir + "/config.xml");
  for (int round = 0; round < 3; ++round) {
    // The child uses a manager of its own and loops in Save until it is killed, so it never
    // returns into the test framework.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TSettingsManager m;
      m.SetFolder(dir);
      auto* s = new TSettingsStorage("config.xml", "Config");
      s->SetManager(&m);
      auto root = s->Document()->DocumentElement();
      // The 200000 rows make a save long enough for the parent to catch its temporary file in the
      // folder.
      for (int i = 0; i < 200000; ++i)
        root->AppendElement("Row")->SetAttr("v", "0123456789abcdef");
      s->SetValue("Version", Variant("new"));
      for (;;)
        s->Save();
    }
    // wait until a temporary file is being written, then kill
    bool seen = false;
    // Looks up to 20000 times with a pause of 500 microseconds, so it waits at least 10 seconds
    // before giving up.
    for (int i = 0; i < 20000 && !seen; ++i) {
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
          if (std::string(e->d_name).find(".tmp") != std::string::npos) seen = true;
        closedir(d);
      }
      if (!seen) usleep(500);
    }
    // SIGKILL cannot be caught, so the child gets no chance to finish the save or remove its
    // temporary file.
    kill(child, SIGKILL);
    int status;
    // Waits until the child is really gone, so nothing can change the folder during the checks.
    waitpid(child, &status, 0);
    EXPECT_TRUE(seen);
    auto doc = LoadXmlDocument(dir + "/config.xml"); // parses: not torn
    std::string version = doc->DocumentElement()->SelectChild("Version")->GetAttr("text");
    // Both are valid, because an earlier pass of the child's loop may have finished. The folder
    // carries over between rounds, so a later round may also start from "new".
    EXPECT_TRUE(version == "old" || version == "new") << version;
    if (version == "old") {
      EXPECT_EQ(ReadFile(dir + "/config.xml"), old);
    }
  }
  // the temporary files the killed saves left go at the next start
  TSettingsManager next;
  next.SetFolder(dir);
  DIR* d = opendir(dir.c_str());
  ASSERT_TRUE(d);
  while (dirent* e = readdir(d))
    EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
  closedir(d);
}

TEST(SettingsManager, StaleTemporaryFilesAreRemovedAtTheStart) {
  THooksGuard hooks;
  std::string dir = TempDir(), elsewhere = TempDir();
  WriteFile(elsewhere + "/precious", "keep me");
  // The names cleared end in .tmp and exactly six letters or digits. Among those kept, "notes.tmp"
  // has no such ending, "Ab1" is too short and "Ab12C_" contains an underscore.
  const char* stale[] = {"layout.xml.tmpAb12Cd", "config.xml.tmp0a1B2c", "config.key.tmpZZZZZZ"};
  const char* kept[] = {"notes.tmp", "layout.xml.tmpAb1", "layout.xml.tmpAb12C_", "layout.xml.bak", "layout.xml"};
  for (const char* n : stale) WriteFile(dir + "/" + n, "<layouts");
  for (const char* n : kept) WriteFile(dir + "/" + n, "<layouts/>");
  ASSERT_EQ(::symlink((elsewhere + "/precious").c_str(), (dir + "/template.xml.tmpLINK01").c_str()), 0);
  ::mkdir((dir + "/folder.tmpABCDEF").c_str(), 0700);

  TSettingsManager m;
  m.SetFolder(dir);
  for (const char* n : stale) EXPECT_FALSE(FileExists(dir + "/" + n)) << n;
  for (const char* n : kept) EXPECT_TRUE(FileExists(dir + "/" + n)) << n;
  struct stat st;
  // lstat looks at the link itself. The target still exists, so a check that follows links could
  // not tell a removed link from one whose target was removed.
  EXPECT_NE(::lstat((dir + "/template.xml.tmpLINK01").c_str(), &st), 0) << "the link stayed";
  EXPECT_EQ(ReadFile(elsewhere + "/precious"), "keep me") << "the link was followed";
  EXPECT_TRUE(DirectoryExists(dir + "/folder.tmpABCDEF"));
  // The result counts the files removed, and the manager has already taken them all.
  EXPECT_EQ(RemoveStaleTempFiles(dir), 0);
}

// Every way a settings file cannot be read: set aside as <name>.bak, the user told which file, where
// it went and why, and the storage starts empty; a link out of the folder is never read or copied.
TEST(SettingsStorage, UnreadableFilesAreSetAsideAndNamed) {
  THooksGuard hooks;
  // 300 nested elements go past the limit of 256 although the text is well-formed, so depth alone
  // makes it fail.
  std::string deep = "<Config>";
  for (int i = 0; i < 300; ++i) deep += "<e>";
  for (int i = 0; i < 300; ++i) deep += "</e>";
  deep += "</Config>";
  std::string noise;
  // 7919 is odd, so any 256 consecutive steps produce each byte value once, including zero. The
  // 4096 bytes are the same on every run.
  for (int i = 0; i < 4096; ++i) noise += char((i * 7919 + 13) % 256);
  struct Case {
    const char* Name;
    std::string Text;                 // the file's text, unless Kind says otherwise
    const char* Kind;                 // "file", "outside link", "inside link", "dangling link", "fifo"
    const char* Reason;               // in the reason told; empty: loads, nothing set aside
  } cases[] = {
      {"good", "<Config><A/></Config>", "file", ""},
      {"truncated", "<Config><A><B x=\"1", "file", "line 1"},
      {"random bytes", noise, "file", "Error in XML"},
      {"empty", "", "file", "Error in XML"},
      {"too deep", deep, "file", "nested deeper than 256 levels"},
      {"foreign root", "<Other/>", "file", "root element is not \"Config\""},
      {"link out of the folder", "<Config><Secret/></Config>", "outside link", "link to a file outside"},
      {"link inside the folder", "<Config><A/></Config>", "inside link", ""},
      {"dangling link", "", "dangling link", "link to a file outside"},
      {"pipe", "", "fifo", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row gets new folders, so a backup or link from one cannot affect the next.
    std::string dir = TempDir(), elsewhere = TempDir();
    const std::string file = dir + "/config.xml", bak = file + ".bak";
    const std::string kind = c.Kind;
    if (kind == "file") WriteFile(file, c.Text);
    if (kind == "outside link") {
      WriteFile(elsewhere + "/target.xml", c.Text);
      ASSERT_EQ(::symlink((elsewhere + "/target.xml").c_str(), file.c_str()), 0);
    }
    if (kind == "inside link") {
      WriteFile(dir + "/real.xml", c.Text);
      // A relative target is resolved from the link's own folder, so this one stays inside it.
      ASSERT_EQ(::symlink("real.xml", file.c_str()), 0);
    }
    if (kind == "dangling link") {
      ASSERT_EQ(::symlink((elsewhere + "/none.xml").c_str(), file.c_str()), 0);
    }
    if (kind == "fifo") {
      // Opening a pipe for reading normally blocks until a writer appears, so this row would hang
      // if the file were simply opened.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }

    std::vector<std::string> told;
    // The hook refers to told, which is declared outside the manager's block and so is still there
    // when the destructor saves.
    SettingsHooks().FileSetAside = [&](const std::string& f, const std::string& aside, const std::string& why) {
      told.push_back(f + " | " + aside + " | " + why);
    };
    {
      TSettingsManager m;
      m.SetFolder(dir);
      auto* s = new TSettingsStorage("config.xml", "Config");
      s->SetManager(&m);
      if (!*c.Reason) {
        // The streamed part is evaluated only if the check fails, so told[0] is not touched while
        // the list is empty.
        EXPECT_TRUE(told.empty()) << told[0];
        EXPECT_TRUE(s->Document()->DocumentElement()->SelectChild("A"));
        EXPECT_FALSE(FileExists(bak));
        continue;
      }
      ASSERT_EQ(told.size(), 1u);
      // rfind with position 0 can match only at the very start, so this is a prefix test.
      EXPECT_EQ(told[0].rfind(file + " | " + bak + " | ", 0), 0u) << told[0];
      EXPECT_NE(told[0].find(c.Reason), std::string::npos) << told[0];
      EXPECT_FALSE(s->Document()->DocumentElement()->HasChildNodes());
      s->SetValue("Fresh", Variant("yes"));
    }
    struct stat st;
    // The backup may be a link, even a dangling one, so it is examined without following it.
    ASSERT_EQ(::lstat(bak.c_str(), &st), 0) << "nothing kept";
    if (kind == "file") {
      EXPECT_EQ(ReadFile(bak), c.Text);
    } else {
      // the link or the pipe itself is kept; no text was read through it
      EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    if (kind == "outside link") {
      // The save must replace the link and not write through it to the file outside.
      EXPECT_EQ(ReadFile(elsewhere + "/target.xml"), c.Text);
    }
    // the next save wrote a plain file of the storage's own
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(ReadFile(file).find("Fresh"), std::string::npos);
  }
}

// A file past the XML bound is moved aside, not read into memory to be copied.
TEST(SettingsStorage, AFileTooLargeToReadIsMovedAside) {
  THooksGuard hooks;
  // The bound is a global, so its value is kept to be put back. With the limit at 100, the text
  // below, 8 + 200 + 9 = 217 bytes, is too large.
  const size_t bound = XmlMaxDocumentBytes;
  XmlMaxDocumentBytes = 100;
  std::string dir = TempDir();
  const std::string big = "<Config>" + std::string(200, ' ') + "</Config>";
  WriteFile(dir + "/config.xml", big);
  std::vector<std::string> told;
  SettingsHooks().FileSetAside = [&](const std::string&, const std::string&, const std::string& why) {
    told.push_back(why);
  };
  TSettingsManager m;
  m.SetFolder(dir);
  auto* s = new TSettingsStorage("config.xml", "Config");
  s->SetManager(&m);
  // Put back as soon as the load made by joining is over, and before an assertion can leave the
  // test early.
  XmlMaxDocumentBytes = bound;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("larger than 100 bytes"), std::string::npos) << told[0];
  // The name stays free until the next save, which here comes only with the manager's destruction.
  EXPECT_FALSE(FileExists(dir + "/config.xml"));
  EXPECT_EQ(ReadFile(dir + "/config.xml.bak"), big);
}

TEST(SettingsStorage, OnlyRetryTriesTheSaveAgain) {
  THooksGuard hooks;
  std::string dir = TempDir();
  TSettingsManager m;
  m.SetFolder(dir);
  auto* s = new TSettingsStorage("ro.xml", "Config");
  s->SetManager(&m);
  s->Save();
  ::chmod((dir + "/ro.xml").c_str(), 0444);
  // Retry is 4, and none of these is. Even 0, which stands for no listed button, ends the attempt
  // after a single question.
  for (int answer : {2 /* Cancel: the question was closed */, 8 /* Close */, 0}) {
    SCOPED_TRACE(answer);
    int asks = 0;
    SettingsHooks().AskSaveFailure = [&](const std::string&, const std::string&) { return ++asks, answer; };
    s->Save();
    EXPECT_EQ(asks, 1);
  }
  ::chmod((dir + "/ro.xml").c_str(), 0600);
}
