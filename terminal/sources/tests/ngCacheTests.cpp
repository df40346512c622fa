/*
 * Exercises the disk cache on real files: data files named by GUID and the XML table of contents,
 * TOC.dat, that lists them by version and host along with the programs using each version. A
 * manager is given a host, loads its list on the first DataExists, hands out streams, and writes
 * the list with SaveTOC. Tests open a second manager on the same folder to see what reached the
 * disk. Other cases cover damaged lists, wrong sizes, compression, and locking between threads and
 * processes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "SourcesTestFiles.h"
#include "terminal/sources/ngCache.h"

namespace fs = std::filesystem;

namespace {

class DiskCache : public ::testing::Test {
protected:
  // The program path is written into the list of users, so a fixed one keeps the expected XML the
  // same on every machine. It is static, hence the reset in TearDown.
  void SetUp() override { TCacheManager::SetProgramPath("/opt/quellbar/bin/quellbar"); }
  void TearDown() override { TCacheManager::SetProgramPath({}); }
  // Writes Text under Name through a new stream, as a cache task does.
  static void Put(TCacheManager& m, const std::string& name, const std::string& text) {
    // The stream is freed at the end of the scope, which lets the same entry be opened again. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    std::unique_ptr<TCacheStream> s(m.EnsureStream(name, cmCreate, false));
    ASSERT_TRUE(s->PrepareAndLock());
    s->Write(text.data(), int64_t(text.size()));
    s->UnPrepareAndUnLock();
  }
  static std::string Get(TCacheManager& m, const std::string& name) {
    std::unique_ptr<TCacheStream> s(m.EnsureStream(name, cmRead, false));
    EXPECT_TRUE(s->PrepareAndLock());
    // The buffer takes the size the stream reports and is then cut to what Read delivered, so a
    // short read shows up as a shorter text.
    std::string text(size_t(s->GetSize()), '\0');
    text.resize(size_t(s->Read(text.data(), int64_t(text.size()))));
    s->UnPrepareAndUnLock();
    return text;
  }
  TTempFolder Temp;
  // Folder lies two levels below Root and is not created here, so a test can watch the manager
  // make it. Root itself serves as the place outside the cache.
  std::string Root = Temp.Path(), Folder = Root + "/VORNA/AVKData/";
};

} // namespace

TEST_F(DiskCache, FolderUnderXdgCacheHome) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied because the pointer from getenv may no longer hold once setenv has changed the
  // variable.
  std::string keep = old ? old : "";
  setenv("XDG_CACHE_HOME", Root.c_str(), 1);
  EXPECT_EQ(TCacheManager::DefaultFolder(), Root + "/VORNA/AVKData/");
  {
    TCacheManager m;
    EXPECT_TRUE(fs::is_directory(Folder));
  }
  // A variable that was not set is removed again, as an empty value would not be the same state.
  if (old)
    setenv("XDG_CACHE_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(DiskCache, GuidsAndDataFileNames) {
  std::string g = TCacheManager::NewGuid();
  // 32 hex digits and 4 hyphens make 36. The version digit opens the third group, at index 8 + 1 +
  // 4 + 1 = 14.
  ASSERT_EQ(g.size(), 36u);
  EXPECT_EQ(g[14], '4'); // version 4
  EXPECT_NE(g, TCacheManager::NewGuid());
  for (char c : g)
    EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  // Generated names are upper case, but lower case and .DAT are accepted too. The names with "../"
  // and "{" keep the proper length of 40, so checking the length alone would let them through.
  struct Case {
    std::string Name;
    bool Valid;
  } cases[] = {{g + ".dat", true},
               {"0123abcd-0000-4000-8000-00000000abcd.DAT", true},
               {"../" + g.substr(3) + ".dat", false},
               {"/etc/passwd", false},
               {g + ".dat.x", false},
               {"{" + g.substr(1) + ".dat", false},
               {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(TCacheManager::ValidDataFileName(c.Name), c.Valid) << c.Name;
}

TEST_F(DiskCache, FirstStartWritesTheGoldenTableOfContents) {
  std::string fileName;
  {
    TCacheManager m(Folder);
    m.SetHost("iss.example.net");
    EXPECT_FALSE(m.DataExists("TRADES_10_TQBR_SBER"));
    EXPECT_FALSE(fs::exists(Folder + "TOC.dat")); // nothing until the first save
    Put(m, "TRADES_10_TQBR_SBER", "{\"x\":1}");
    // The GUID differs on each run, so the name is taken from the entry and put into the expected
    // text. The Size of 7 is the length of {"x":1}.
    fileName = m.Find("TRADES_10_TQBR_SBER")->fFileName;
    EXPECT_TRUE(m.DataExists("TRADES_10_TQBR_SBER"));
    m.SaveTOC();
  }
  std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<TableOfContents>\n"
                         "  <CacheVersion Value=\"0.91r\">\n"
                         "    <Users>\n"
                         "      <P0 User=\"/opt/quellbar/bin/quellbar\" />\n"
                         "    </Users>\n"
                         "    <Hosts>\n"
                         "      <Host0 Host=\"iss.example.net\">\n"
                         "        <E0 InternalName=\"TRADES_10_TQBR_SBER\" FileName=\"" +
                         fileName +
                         "\" Size=\"7\" />\n"
                         "      </Host0>\n"
                         "    </Hosts>\n"
                         "  </CacheVersion>\n"
                         "</TableOfContents>\n";
  EXPECT_EQ(ReadTextFile(Folder + "TOC.dat"), expected);
  // A finished save leaves no backup copy behind.
  EXPECT_FALSE(fs::exists(Folder + "TOC.bak"));
  TCacheManager again(Folder);
  again.SetHost("ISS.EXAMPLE.NET"); // hosts compare without case
  ASSERT_TRUE(again.DataExists("TRADES_10_TQBR_SBER"));
  EXPECT_EQ(Get(again, "TRADES_10_TQBR_SBER"), "{\"x\":1}");
}

TEST_F(DiskCache, ReusedNameKeepsItsFileAndRestartsItsSize) {
  TCacheManager m(Folder);
  m.SetHost("h");
  // Asked for its side effect: the first question makes the manager load its list. The answer is
  // not needed.
  m.DataExists("K");
  Put(m, "K", "0123456789");
  std::string first = m.Find("K")->fFileName;
  // Creating under a known name reuses the data file but starts it from zero: after 10 bytes and
  // then 3, the size is 3, with nothing left of the longer text.
  Put(m, "K", "abc");
  EXPECT_EQ(m.Find("K")->fFileName, first);
  EXPECT_EQ(m.Find("K")->fSize, 3u);
  EXPECT_EQ(Get(m, "K"), "abc");
  m.RemoveCache("K");
  EXPECT_FALSE(m.Find("K"));
  EXPECT_FALSE(fs::exists(Folder + first));
}

// Each manager loads only its own host's entries, yet saving must keep those of the others. Beta
// saves after alpha, and two new managers then find both entries on disk.
TEST_F(DiskCache, TwoHostsShareOneTableOfContents) {
  {
    TCacheManager a(Folder);
    a.SetHost("alpha");
    a.DataExists("X");
    Put(a, "A1", "a");
    a.SaveTOC();
  }
  {
    TCacheManager b(Folder);
    b.SetHost("beta");
    EXPECT_FALSE(b.DataExists("A1")); // the other host's entries are not loaded
    Put(b, "B1", "bb");
    b.SaveTOC();
  }
  TCacheManager a(Folder);
  a.SetHost("alpha");
  EXPECT_TRUE(a.DataExists("A1"));
  EXPECT_FALSE(a.DataExists("B1"));
  TCacheManager b(Folder);
  b.SetHost("beta");
  EXPECT_TRUE(b.DataExists("B1"));
  std::string toc = ReadTextFile(Folder + "TOC.dat");
  EXPECT_NE(toc.find("<Host0 Host=\"alpha\">"), std::string::npos);
  EXPECT_NE(toc.find("<Host1 Host=\"beta\">"), std::string::npos);
}

TEST_F(DiskCache, OtherVersionStaysWhileUsedThenGoes) {
  fs::create_directories(Folder);
  std::string oldFile = TCacheManager::NewGuid() + ".dat";
  WriteTextFile(Folder + oldFile, "old");
  // Writes a list of version 0.90r with two entries, one naming a real data file and one whose
  // path, ../../victim, leads from Folder up to Root.
  auto toc = [&](const std::string& users) {
    WriteTextFile(Folder + "TOC.dat", "<?xml version=\"1.0\"?>\n<TableOfContents><CacheVersion Value=\"0.90r\"><Users>" + users +
                                      "</Users><Hosts><Host0 Host=\"h\"><E0 InternalName=\"T\" FileName=\"" + oldFile +
                                      "\" Size=\"3\"/><E1 InternalName=\"Evil\" FileName=\"../../victim\" "
                                      "Size=\"1\"/></Host0></Hosts></CacheVersion></TableOfContents>");
  };
  WriteTextFile(Root + "/victim", "keep me");
  // another program still uses 0.90r: it stays, only our path would be taken out
  toc("<P0 User=\"/opt/other/quellbar\"/><P1 User=\"/opt/quellbar/bin/quellbar\"/>");
  {
    TCacheManager m(Folder);
    m.SetHost("h");
    // An entry of another version is not served, although host and name match.
    EXPECT_FALSE(m.DataExists("T"));
  }
  std::string after = ReadTextFile(Folder + "TOC.dat");
  EXPECT_NE(after.find("0.90r"), std::string::npos);
  EXPECT_NE(after.find("/opt/other/quellbar"), std::string::npos);
  IRef<IXmlElement> old =
      LoadXmlDocument(Folder + "TOC.dat")->DocumentElement()->SelectChild("CacheVersion", "Value", "0.90r");
  ASSERT_TRUE(old);
  IRef<IXmlNodeList> users = old->SelectChild("Users")->ChildNodes();
  // Loading took this program out of the user list and left the other one, which is what keeps the
  // version alive.
  ASSERT_EQ(users->Count(), 1);
  EXPECT_EQ(users->Element(0)->GetAttr("User"), "/opt/other/quellbar");
  EXPECT_TRUE(fs::exists(Folder + oldFile));
  // now only we used it: the version and its data files go, nothing outside the folder
  toc("<P0 User=\"/opt/quellbar/bin/quellbar\"/>");
  {
    TCacheManager m(Folder);
    m.SetHost("h");
    // Here the cleanup is called directly, not through the first DataExists.
    m.CleanupTOC();
  }
  EXPECT_EQ(ReadTextFile(Folder + "TOC.dat").find("0.90r"), std::string::npos);
  EXPECT_FALSE(fs::exists(Folder + oldFile));
  // The entry named this file, but it has no valid data file name, so removing the version must
  // not delete it.
  EXPECT_EQ(ReadTextFile(Root + "/victim"), "keep me");
}

TEST_F(DiskCache, DamagedTableOfContentsRecovers) {
  // The binary text begins with a zero byte, so its length of 10 is passed along; without it the
  // string would end up empty.
  struct Case {
    const char* What;
    std::string Text;
  } cases[] = {{"empty", ""}, {"cut", "<?xml version=\"1.0\"?><TableOfContents><CacheVersion Value=\"0.91r\"><Us"},
               {"binary", std::string("\x00\xff\x10garbage", 10)}, {"other root", "<Other/>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from a new folder, or files saved by the case before would take part.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    WriteTextFile(Folder + "TOC.dat", c.Text);
    TCacheManager m(Folder);
    m.SetHost("h");
    EXPECT_FALSE(m.DataExists("T"));
    // A damaged list counts as loaded and empty. The cache then has to work on as after a first
    // start, which the save and the second manager confirm.
    EXPECT_TRUE(m.Loaded());
    EXPECT_EQ(m.Count(), 0);
    Put(m, "T", "new");
    m.SaveTOC();
    IRef<IXmlDocument> doc = LoadXmlDocument(Folder + "TOC.dat");
    EXPECT_EQ(doc->DocumentElement()->NodeName(), "TableOfContents");
    TCacheManager n(Folder);
    n.SetHost("h");
    EXPECT_TRUE(n.DataExists("T"));
  }
}

TEST_F(DiskCache, SizeBeyondTheFileIsAMiss) {
  fs::create_directories(Folder);
  std::string f1 = TCacheManager::NewGuid() + ".dat", f2 = TCacheManager::NewGuid() + ".dat";
  WriteTextFile(Folder + f1, "abc");
  WriteTextFile(Folder + f2, "abc");
  // The version is written as 0.91R and still has to match 0.91r. Big claims far more than the 3
  // bytes of its file and is a miss, while Fit claims 2 of 3 bytes, is a hit and reads as "ab".
  WriteTextFile(Folder + "TOC.dat", "<TableOfContents><CacheVersion Value=\"0.91R\"><Users/><Hosts><Host0 Host=\"h\">"
                                "<E0 InternalName=\"Big\" FileName=\"" + f1 + "\" Size=\"99999999999\"/>"
                                "<E1 InternalName=\"Fit\" FileName=\"" + f2 + "\" Size=\"2\"/>"
                                "</Host0></Hosts></CacheVersion></TableOfContents>");
  TCacheManager m(Folder);
  m.SetHost("h");
  EXPECT_FALSE(m.DataExists("Big"));
  EXPECT_TRUE(m.DataExists("Fit"));
  EXPECT_EQ(Get(m, "Fit"), "ab");
}

TEST_F(DiskCache, ClearDeletesEveryFileButKeepsTheList) {
  TCacheManager m(Folder);
  m.SetHost("h");
  m.DataExists("x");
  Put(m, "A", "1");
  m.SaveTOC();
  m.ClearCache();
  EXPECT_FALSE(fs::exists(Folder + "TOC.dat"));
  // Clearing deletes the files and leaves the entry in memory. DataExists still answers false
  // because it looks for the data file too, and a later save writes the list anew.
  EXPECT_EQ(m.Count(), 1);
  EXPECT_FALSE(m.DataExists("A")); // its file is gone
  m.SaveTOC();
  EXPECT_TRUE(fs::exists(Folder + "TOC.dat"));
}

TEST_F(DiskCache, NestedLockOfTheOwnerDoesNotWait) {
  TCacheManager m(Folder);
  // The lock counts for the thread that holds it: a second call returns at once, and each
  // successful call needs an UnlockCache of its own.
  ASSERT_TRUE(m.LockCache());
  ASSERT_TRUE(m.LockCache());
  m.SetHost("h");
  m.DataExists("x"); // cleans up and loads under the lock again
  m.UnlockCache();
  m.UnlockCache();
  // another thread gets it once the owner let go
  std::thread t([&] {
    EXPECT_TRUE(m.LockCache());
    m.UnlockCache();
  });
  t.join();
}

// A child process takes the lock and the parent's thread has to wait for it, once with a child
// that ends by itself and once with one that is killed.
TEST_F(DiskCache, SecondProcessWaitsForTheLock) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "holder killed" : "holder exits");
    // ready carries the child's word that it holds the lock, and go carries the parent's
    // permission to end. Without the first, the parent might get to the lock before the child.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TCacheManager m(Folder);
      if (!m.LockCache())
        _exit(2);
      char c = 'L';
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1); // hold until told (or killed)
      // Ends the child without destructors and without the rest of the tests. UnlockCache is not
      // called, so the lock is given up because the process ends.
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    TCacheManager m(Folder);
    // Set by the waiting thread and read here while that thread still runs, hence atomic.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
      if (m.LockCache()) {
        got = true;
        m.UnlockCache();
      }
    });
    // Gives the waiter time to get to the lock; a flag that is still false then shows it being
    // held up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(got.load());
    if (kill)
      ::kill(child, SIGKILL);
    else
      (void)!write(go[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    // got is final only after the join. The lock is free by then, since waitpid has seen the child
    // end.
    waiter.join();
    EXPECT_TRUE(got.load());
    for (int fd : {ready[0], ready[1], go[0], go[1]})
      close(fd);
  }
}

TEST_F(DiskCache, ClientViewReadsWhatWasWritten) {
  TAvkDiskCache cache(Folder);
  cache.SetHost("h");
  EXPECT_FALSE(cache.HasData("K"));
  {
    auto w = cache.CreateForWrite("K");
    ASSERT_TRUE(w->PrepareAndLock());
    w->WriteAll("payload");
    w->UnPrepareAndUnLock();
  }
  // The writer went out of scope above, so the entry is free to be opened for reading.
  EXPECT_TRUE(cache.HasData("K"));
  auto r = cache.OpenForRead("K");
  EXPECT_ANY_THROW(cache.OpenForRead("K")); // one stream per entry at a time
  ASSERT_TRUE(r->PrepareAndLock());
  EXPECT_EQ(r->ReadAll(), "payload");
  r->UnPrepareAndUnLock();
  // The reading stream is released before the entry is removed.
  r.reset();
  cache.Remove("K");
  EXPECT_FALSE(cache.HasData("K"));
}

TEST_F(DiskCache, CompressedStreams) {
  TCacheManager m(Folder);
  m.SetHost("h");
  m.DataExists("x");
  // 10004 bytes, nearly all the same letter, so that compression must bring the file under 200
  // bytes. The tail shows that the end of the text survives as well.
  std::string text(10000, 'a');
  text += "tail";
  {
    std::unique_ptr<TCacheStream> s(m.EnsureStream("Z", cmCreate, true));
    ASSERT_TRUE(s->PrepareAndLock());
    s->Write(text.data(), int64_t(text.size()));
    s->UnPrepareAndUnLock();
    EXPECT_EQ(s->GetSize(), text.size()); // the size before compression
  }
  std::string file = Folder + m.Find("Z")->fFileName;
  EXPECT_LT(fs::file_size(file), 200u);
  {
    std::unique_ptr<TCacheStream> s(m.EnsureStream("Z", cmRead, true));
    ASSERT_TRUE(s->PrepareAndLock());
    // The stream reports the uncompressed size, 10004, so the buffer can hold the whole text.
    std::string back(size_t(s->GetSize()), '\0');
    EXPECT_EQ(s->Read(back.data(), int64_t(back.size())), int64_t(text.size()));
    s->UnPrepareAndUnLock();
    EXPECT_EQ(back, text);
  }
  // a damaged compressed file raises on reading
  WriteTextFile(file, "not zlib data at all");
  std::unique_ptr<TCacheStream> s(m.EnsureStream("Z", cmRead, true));
  // Preparing still succeeds on the damaged file; the error appears when the data is unpacked. The
  // stream has to be unlocked after the exception all the same.
  ASSERT_TRUE(s->PrepareAndLock());
  std::string back(size_t(s->GetSize()), '\0');
  EXPECT_ANY_THROW(s->Read(back.data(), int64_t(back.size())));
  s->UnPrepareAndUnLock();
}
