/*
 * Builds a real help file with chmcmd for the fixture's tests and drives the help code through it
 * at three levels: TChmFile reading the parts, LyrHelpViewer turning topics, keywords and contexts
 * into HtmlHelp commands, and the window showing the pages. The viewer takes the current file from
 * HelpSystem().HelpFile, or from Application().HelpFile when that is empty, so tests steer it by
 * setting these two. The function the viewer calls can be swapped for a recorder, which lets
 * requests be checked without a window. All of this state is process-wide and outlives a test, so
 * the fixture resets it afterwards.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "base/ChmFile.h"
#include "base/tests/RunCommand.h"
#include "base/wdHtmlHelp.h"
#include "base/wdHtmlHelpWindow.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "controls/forms/tests/FormsTestUtil.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/HelpSystem.h"

namespace {

// ASSERT_TRUE in a void helper leaves the helper, not its caller: a failed open is recorded as a
// failure, but SetUp goes on. The destructor of f closes the file, so the bytes are on disk before
// chmcmd runs.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Two topics with a picture and a style sheet, contents, an index with "tables", context 20040.
struct HelpFile : ::testing::Test {
  // Runs once, before the first test of the fixture. The tests use LyrHelpViewer without checking
  // it for null, so InitializeHtmlHelp must have run by then.
  static void SetUpTestSuite() {
    InitFormsTestApp();
    InitializeHtmlHelp();
  }
  // Made anew for each test and removed with its contents, so each test compiles its own help file
  // and may add files beside it.
  QTemporaryDir dir;
  std::string chm;
  void SetUp() override {
    const QString d = dir.path() + "/";
    // Context numbers reach a topic in two steps: [MAP] gives 20040 the name IDH_TABLES, and
    // [ALIAS] ties that name to tables.htm. ContextTopic(20040) therefore has to give
    // "/tables.htm", while 1 is in neither section.
    Write(d + "help.hhp", "[OPTIONS]\nCompiled file=help.chm\nContents file=toc.hhc\nIndex file=index.hhk\n"
                          "Default topic=intro.htm\nTitle=Quellbar help\n\n[FILES]\nintro.htm\ntables.htm\n"
                          "pic.png\nstyle.css\n\n[MAP]\n#define IDH_TABLES 20040\n\n[ALIAS]\nIDH_TABLES=tables.htm\n");
    // The four links are the cases the browser has to tell apart: a topic with an anchor inside
    // the file, a script, a web address and a local file.
    Write(d + "intro.htm", "<html><head><title>Intro</title><link rel=\"stylesheet\" href=\"style.css\"></head>"
                           "<body><h1>Intro</h1><p><a href=\"tables.htm#cols\">Tables</a> "
                           "<a href=\"javascript:alert(1)\">script</a> <a href=\"https://example.org/x\">out</a> "
                           "<a href=\"file:///etc/passwd\">file</a></p><img src=\"pic.png\"></body></html>");
    Write(d + "tables.htm", "<html><body><h1>Tables</h1><p><a name=\"cols\">Columns</a></p></body></html>");
    Write(d + "style.css", "h1 { color: #c00000; }\n");
    QImage pic(4, 3, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(d + "pic.png"));
    const QByteArray item = "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"%1\">"
                            "<param name=\"Local\" value=\"%2\"></OBJECT>\n";
    // Both markers are filled by one arg call, so text put in for %1 is not searched for %2.
    auto entry = [&](const char* name, const char* local) {
      return QString::fromLatin1(item).arg(name, local).toUtf8();
    };
    // The second entry sits one UL deeper than the first, which gives it Level 1 and leaves the
    // contents tree with a single top-level item. Its &amp; must be read back as a plain &.
    Write(d + "toc.hhc", "<HTML><BODY><UL>\n" + entry("Intro", "intro.htm") + "<UL>" +
                             entry("Tables &amp; columns", "tables.htm") + "</UL></UL></BODY></HTML>\n");
    Write(d + "index.hhk", "<HTML><BODY><UL>\n" + entry("intro", "intro.htm") + entry("tables", "tables.htm") +
                               "</UL></BODY></HTML>\n");
    int status = 0;
    // The project names its files without a folder, hence the cd. 2>&1 puts the compiler's error
    // messages into out as well, so a failed assertion shows them.
    const std::string out = RunCommand("cd '" + dir.path().toStdString() + "' && chmcmd help.hhp 2>&1", status);
    ASSERT_EQ(status, 0) << out;
    chm = (d + "help.chm").toStdString();
    // An exit status of 0 is not taken as proof that the file was written.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(chm))) << out;
    HelpSystem().HelpFile = chm;
  }
  // Runs even when a test stopped at an ASSERT, so neither the recorder nor an open window carries
  // over to the next test. Windows leave the list while events are processed, hence processEvents
  // after HH_CLOSE_ALL.
  void TearDown() override {
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
    QApplication::processEvents();
    HelpSystem().HelpFile.clear();
    Application().HelpFile.clear();
    LyrHelpViewer->SetHtmlHelpFunction(&HtmlHelp);
  }
  // Gives null for no window and also for several, so a non-null result proves that exactly one is
  // open.
  static THtmlHelpWindow* Window() {
    auto all = HtmlHelpWindows();
    return all.size() == 1 ? all[0] : nullptr;
  }
};

struct TCall {
  std::string file;
  unsigned command;
  uintptr_t data;
};
// Record is a free function with no state of its own, so what it receives is kept here. The vector
// lasts for the whole process; a test clears it before it counts.
std::vector<TCall> calls;
// Keeps the request and opens nothing; the null result stands for "no window".
QWidget* Record(QWidget*, const std::string& File, unsigned Command, uintptr_t Data) {
  calls.push_back({File, Command, Data});
  return nullptr;
}

TEST_F(HelpFile, ReadsTheFilesParts) {
  auto f = TChmFile::Open(chm);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Title(), "Quellbar help");
  EXPECT_EQ(f->DefaultTopic(), "/intro.htm");
  auto contents = f->Contents();
  // The contents come as a flat list in file order, with the nesting kept as Level: entry 0 is
  // Intro, entry 1 is its child.
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[1].Name, "Tables & columns");
  EXPECT_EQ(contents[1].Level, 1);
  EXPECT_EQ(f->Index().size(), 2u);
  EXPECT_EQ(f->ContextTopic(20040), "/tables.htm");
  EXPECT_EQ(f->ContextTopic(1), "");
  // Topics are found regardless of case and returned as stored, with a leading slash.
  EXPECT_EQ(f->Resolve("INTRO.HTM"), "/intro.htm");
  // A file that cannot be opened gives an empty result instead of an exception, whether it is
  // absent or holds something else.
  EXPECT_FALSE(TChmFile::Open(chm + ".missing"));
  EXPECT_FALSE(TChmFile::Open(dir.filePath("intro.htm").toStdString())); // no compiled help file
}

TEST_F(HelpFile, RequestsAsTheViewerSendsThem) {
  calls.clear();
  LyrHelpViewer->SetHtmlHelpFunction(&Record);
  // A topic without an extension gets ".htm", so "intro" becomes chm + "::/intro.htm"; ".html" and
  // ".HTM" count as extensions and stay as written.
  LyrHelpViewer->DisplayTopic("intro");
  LyrHelpViewer->DisplayTopic("intro.html");
  LyrHelpViewer->DisplayTopic("Notes.HTM");
  LyrHelpViewer->ShowHelp("LyrHtmlHelp:  tables ");
  LyrHelpViewer->ShowTableOfContents();
  LyrHelpViewer->DisplayHelpByContext(20040, "other.chm");
  LyrHelpViewer->SoftShutDown();
  LyrHelpViewer->CallHtmlHelp(chm, HH_GET_LAST_ERROR, 0);
  // Eight requests were made but seven arrive: HH_GET_LAST_ERROR is not passed on to the function.
  // The indexes below follow the order of the calls above.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].file, chm + "::/intro.htm");
  EXPECT_EQ(calls[1].file, chm + "::/intro.html");
  EXPECT_EQ(calls[2].file, chm + "::/Notes.HTM");
  EXPECT_EQ(calls[3].command, HH_DISPLAY_INDEX);
  EXPECT_EQ(calls[4].command, HH_DISPLAY_TOC);
  EXPECT_EQ(calls[5].file, chm); // the current file, not the given one
  EXPECT_EQ(calls[5].data, 20040u);
  EXPECT_EQ(calls[6].command, HH_CLOSE_ALL);
  EXPECT_EQ(calls[6].file, "");

  // a help file other than .chm is not this viewer's
  HelpSystem().HelpFile = dir.filePath("help.hlp").toStdString();
  calls.clear();
  LyrHelpViewer->DisplayTopic("intro");
  EXPECT_FALSE(LyrHelpViewer->UnderstandsTopic("intro"));
  EXPECT_EQ(LyrHelpViewer->UnderstandsKeyword("x"), 0);
  EXPECT_TRUE(calls.empty());
}

TEST(HtmlHelpViewer, NamesAndSelection) {
  InitFormsTestApp();
  InitializeHtmlHelp();
  TLyrHtmlHelpViewer& v = *LyrHelpViewer;
  // The test is on the end of the name, ignoring case: "a.chm.txt" has .chm in the middle, "chm"
  // has no dot, and the dot of "/x.y/help" belongs to a folder.
  for (auto [name, chm] : {std::pair{"a.chm", true}, {"A.CHM", true}, {"a.chm.txt", false}, {"chm", false},
                           {"/x.y/help", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TLyrHtmlHelpViewer::IsChmFile(name), chm);
  }
  EXPECT_EQ(v.GetViewerName(), "LyrHtmlHelp");
  auto strings = v.GetHelpStrings("tables");
  ASSERT_EQ(strings->Count(), 1);
  EXPECT_EQ(strings->Get(0), "LyrHtmlHelp: tables");
  TStringList first, third, none;
  first.Add("LyrHtmlHelp: a");
  first.Add("Other: b");
  third.Add("Other: a");
  third.Add("Else: b");
  third.Add("LyrHtmlHelp: c");
  none.Add("Other: a");
  // The result is the index of the first string that carries this viewer's name: 0 in first, 2 in
  // third. It is also 0 when no string does, so a caller cannot tell "first" from "none" by the
  // number.
  EXPECT_EQ(v.SelectKeyword(first), 0);
  EXPECT_EQ(v.SelectKeyword(third), 2);
  EXPECT_EQ(v.SelectKeyword(none), 0);
  TStringList contents;
  contents.Add("Other");
  contents.Add("LyrHtmlHelp");
  EXPECT_EQ(v.TableOfContents(contents), 1);
  EXPECT_NE(HelpSystem().WinHelpTester(), nullptr);
  EXPECT_FALSE(HelpSystem().WinHelpTester()->CanShowContext(1, "a.hlp"));
  EXPECT_EQ(HelpSystem().WinHelpTester()->GetHelpStrings("k")->Get(0), ": k");

  // a bare name is looked for beside this library
  HelpSystem().HelpFile.clear();
  Application().HelpFile = "quellbar.chm";
  // dladdr gives the path of the binary that contains InitializeHtmlHelp. Erasing after the last
  // slash keeps the slash, so "/a/b/lib.so" becomes "/a/b/" and the bare name can be appended
  // directly.
  Dl_info info{};
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&InitializeHtmlHelp), &info));
  std::string folder = info.dli_fname;
  folder.erase(folder.rfind('/') + 1);
  EXPECT_EQ(v.GetHelpFileName(), folder + "quellbar.chm");
  // A name with a folder is used unchanged, and an empty one stays empty instead of turning into
  // the library's folder.
  Application().HelpFile = "/opt/help/quellbar.chm";
  EXPECT_EQ(v.GetHelpFileName(), "/opt/help/quellbar.chm");
  Application().HelpFile.clear();
  EXPECT_EQ(v.GetHelpFileName(), "");
}

TEST_F(HelpFile, WindowShowsTopicsContextsAndTheIndex) {
  // F1 with a context goes through the application and the help system
  Application().HelpFile = chm;
  // With the help system's own name empty, the file has to come from Application().HelpFile.
  HelpSystem().HelpFile.clear();
  ASSERT_TRUE(Application().HelpContext(20040));
  THtmlHelpWindow* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Browser()->CurrentTopic(), "/tables.htm");
  EXPECT_EQ(w->windowTitle().toStdString(), "Quellbar help");
  EXPECT_EQ(w->ContentsTree()->topLevelItemCount(), 1);

  LyrHelpViewer->DisplayTopic("intro");
  EXPECT_EQ(Window(), w); // one window per file
  EXPECT_EQ(w->Browser()->CurrentTopic(), "/intro.htm");
  EXPECT_TRUE(w->Browser()->toPlainText().contains("Intro"));
  const QString artifacts = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(artifacts);
  // A picture for a person to look at; whether it could be saved is not checked.
  w->grab().save(artifacts + "/htmlHelp.png");
  // the picture and the style sheet come from inside the file, nothing from outside
  EXPECT_FALSE(w->Browser()->loadResource(QTextDocument::ImageResource, QUrl("pic.png")).toByteArray().isEmpty());
  EXPECT_FALSE(w->Browser()->loadResource(QTextDocument::StyleSheetResource, QUrl("style.css")).isNull());
  EXPECT_TRUE(w->Browser()->loadResource(QTextDocument::ImageResource, QUrl("https://example.org/p.png")).isNull());
  EXPECT_TRUE(w->Browser()->loadResource(QTextDocument::HtmlResource, QUrl("file:///etc/passwd")).isNull());

  // links: inside the file followed, http(s) to the opener, anything else nowhere
  std::vector<QUrl> opened;
  SetHelpUrlOpener([&](const QUrl& u) { opened.push_back(u); });
  for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "mailto:a@b"}) {
    // Emitting anchorClicked does the work of a click without mouse events. The topic must still
    // be the one shown before.
    w->Browser()->anchorClicked(QUrl(link));
    EXPECT_EQ(w->Browser()->CurrentTopic(), "/intro.htm") << link;
  }
  EXPECT_TRUE(opened.empty());
  w->Browser()->anchorClicked(QUrl("https://example.org/x"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString().toStdString(), "https://example.org/x");
  // The anchor after # picks a place in the page and is not part of CurrentTopic.
  w->Browser()->anchorClicked(QUrl("tables.htm#cols"));
  EXPECT_EQ(w->Browser()->CurrentTopic(), "/tables.htm");
  // The opener refers to the local vector opened, so it is taken out before that vector ends.
  SetHelpUrlOpener({});

  // the index at a keyword shows its topic
  HelpSystem().HelpFile = chm;
  // The link above left the browser at /tables.htm. Going back to intro first makes the later
  // check prove that the index changed the page.
  LyrHelpViewer->DisplayTopic("intro");
  ASSERT_TRUE(HelpSystem().ShowHelp("tables", chm));
  // Tab 1 holds the index and tab 0 the contents. "tables" is the second index entry, hence row 1.
  EXPECT_EQ(w->Tabs()->currentIndex(), 1);
  EXPECT_EQ(w->IndexKeyword()->text().toStdString(), "tables");
  EXPECT_EQ(w->IndexList()->currentRow(), 1);
  EXPECT_EQ(w->Browser()->CurrentTopic(), "/tables.htm");
  ASSERT_TRUE(HelpSystem().ShowTableOfContents());
  EXPECT_EQ(w->Tabs()->currentIndex(), 0);

  HelpSystem().SoftShutDown();
  QApplication::processEvents();
  EXPECT_TRUE(HtmlHelpWindows().empty());
}

TEST_F(HelpFile, CapitalExtensionCountsAndBadFilesAreReported) {
  const std::string upper = dir.filePath("HELP.CHM").toStdString();
  // The folder now holds help.chm and HELP.CHM side by side. This needs a file system that tells
  // case apart, since QFile::copy does not overwrite.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(chm), QString::fromStdString(upper)));
  HelpSystem().HelpFile = upper;
  LyrHelpViewer->DisplayTopic("tables");
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->Browser()->CurrentTopic(), "/tables.htm");
  // Closed here so that this window does not count in the checks for an empty window list below.
  HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
  QApplication::processEvents();

  const std::string fake = dir.filePath("fake.chm").toStdString();
  Write(QString::fromStdString(fake), "not a help file");
  // each request for a file that is not there, or is no help file, is answered by a warning naming it
  std::vector<std::string> warnings;
  // The hook answers in place of the dialog, which would otherwise wait for a user. It refers to
  // the local vector warnings, so the old hook is put back before the test ends.
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    warnings.push_back(q.MainInstruction + ": " + q.Content);
    return mrOk;
  });
  for (const std::string& file : {dir.filePath("missing.chm").toStdString(), fake}) {
    SCOPED_TRACE(file);
    warnings.clear();
    HelpSystem().HelpFile = file;
    LyrHelpViewer->DisplayTopic("intro");
    LyrHelpViewer->ShowTableOfContents();
    LyrHelpViewer->DisplayHelpByContext(20040, file);
    EXPECT_TRUE(HtmlHelpWindows().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // One warning for each of the three requests: topic, contents and context. None of them may be
    // swallowed because an earlier one was already reported.
    ASSERT_EQ(warnings.size(), 3u);
    for (const std::string& w : warnings)
      // the task dialog sets the text in type (a blank after a full stop): the file's name without it
      EXPECT_EQ(StringReplace(w, ". chm", ".chm", rfReplaceAll),
                "Help is not available: The help file " + file + " is missing or cannot be read.");
  }
  SetModalAnswerHook(old);
  // a context the file does not map opens nothing
  HelpSystem().HelpFile = chm;
  LyrHelpViewer->DisplayHelpByContext(1, chm);
  EXPECT_TRUE(HtmlHelpWindows().empty());
}

} // namespace
