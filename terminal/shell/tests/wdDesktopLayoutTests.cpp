/*
 * Builds desktops of sheets and framed windows, writes them as XML, loads them back and compares
 * the results. The first group of tests drives the MDI manager alone through TTestHost; the second
 * goes through the main window, which adds its own bounds and schemes, session and named layouts,
 * and file import and export. Two tests run this same binary again with environment variables set,
 * so that nothing held in memory can help the restore. Modal questions and file dialogs are
 * answered by hooks, which TearDown takes off after the window is gone. Sheet 0 is the one on top
 * of the others, so ordinary sheets count from 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QFileDialog>

#include "controls/controls/CommonDialogs.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/charts/ChartStyles.h"
#include "controls/forms/VornaForms.h"
#include "grid/VornaGridStyle.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "tests/support/TestFiles.h"

namespace {

using testfiles::ReadFile;
using testfiles::WriteFile;

// The caller owns the directory: the tests below delete it with remove_all as their last step.
std::string TempDir() {
  return testfiles::MakeTempDir("quellbar-layout");
}

// A desktop of two ordinary sheets: three windows on "Quotes" (two of them similar), one on top.
void BuildDesktop(TTestHost& host) {
  TMDIManager& m = *host.Manager;
  m.Empty();
  // The bounds given below are compared as exact numbers in the golden file, so snapping must not
  // adjust them.
  m.Snapping().Switch(false);
  TMDIBoard* board = m.GetActiveBoard();
  board->Items(1)->SetCaption("Quotes");
  TMDILayer* trades = board->Append("Trades", 3, "{29641AF9-5F92-41D0-93BE-B790EB4C1C1B}");
  // Shift counts as held for each Open below, the second "A" included, and is released at the end
  // of the function.
  host.Keys = Qt::ShiftModifier;
  board->SetActive(1);
  host.Open("A")->Frame()->SetBounds(10, 20, 300, 200);
  host.Open("A")->Frame()->SetBounds(40, 50, 310, 210);
  TTestChild* b = host.Open("B");
  b->Frame()->SetBounds(400, 30, 200, 150);
  b->Frame()->Header().SetPosition(hpLeft);
  // The index is looked up from the layer, so "C" goes to "Trades" wherever Append put that sheet.
  board->SetActive(board->IndexOf(trades));
  host.Open("C")->Frame()->SetBounds(5, 5, 250, 120);
  TfrBaseChild* top = m.AppendChild(&TTestChild::Class(), IRef<IInterface>(new TTestContext("CodeT", "T")), nullptr, true);
  top->Display();
  // The window is first shown on the active sheet, "Trades", and then moved to sheet 0. Being made
  // last, it also comes last in Frames() here, while a restored desktop lists it first.
  m.MoveToLayer(top->Frame(), board->Items(0));
  top->Frame()->SetBounds(600, 400, 180, 100);
  board->SetActive(1);
  host.Keys = Qt::NoModifier;
}

// Saves only what the manager holds, straight into the root element. The main window's "Desktop"
// element is not part of it, unlike in SaveLayout.
std::string SaveDesktop(TMDIManager& m) {
  IRef<IXmlDocument> doc = CreateXmlDocument("Layout", "1.0");
  m.Save(doc->DocumentElement());
  return doc->XML();
}

// Prepares the process once for the tests of the manager. The temporary folders are set before the
// application starts, and the child class is registered before a Load has to make windows from XML
// elements.
class DesktopLayout : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
};

TEST_F(DesktopLayout, SavedShapeMatchesTheGoldenFile) {
  TTestHost host;
  BuildDesktop(host);
  std::string xml = SaveDesktop(*host.Manager);
  std::string golden = std::string(QUELLBAR_SOURCE_DIR) + "/terminal/shell/tests/golden/desktop.xml";
  // With the variable set, even to an empty value, the golden file is rewritten first and the
  // comparison then passes trivially; check the changed file by hand after such a run.
  if (std::getenv("QUELLBAR_UPDATE_GOLDEN")) WriteFile(golden, xml);
  EXPECT_EQ(xml, ReadFile(golden));
}

// Saves a desktop, restores it in a child process of this test binary, and compares the child's save.
TEST_F(DesktopLayout, RestoresInANewProcessWithBoundsSheetsAndCaptions) {
  // This branch is the child process. The filter makes the child run this very test, so it must
  // return here, or it would start another child in turn.
  if (const char* in = std::getenv("QUELLBAR_LAYOUT_IN")) {
    TTestHost host;
    IRef<IXmlDocument> doc = LoadXmlDocument(in);
    host.Manager->Load(doc->DocumentElement(), mdiNormal);
    std::string captions;
    for (TMDIFrame* f : host.Manager->Frames()) captions += f->Caption() + ";";
    // The saved XML and the captions go into one file without a separator; the parent builds its
    // expected string the same way.
    WriteFile(std::getenv("QUELLBAR_LAYOUT_OUT"), SaveDesktop(*host.Manager) + captions);
    return;
  }
  TTestHost host;
  BuildDesktop(host);
  std::string dir = TempDir();
  std::string xml = SaveDesktop(*host.Manager);
  WriteFile(dir + "/in.xml", xml);
  std::string captions;
  for (TMDIFrame* f : host.Manager->Frames()) captions += f->Caption() + ";";
  // The path names this process by its number, because /proc/self would mean the shell that
  // std::system starts. The entry stays valid, as this process waits for the command to end.
  std::string cmd = "QUELLBAR_LAYOUT_IN=" + dir + "/in.xml QUELLBAR_LAYOUT_OUT=" + dir +
                    "/out.xml /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_filter=DesktopLayout.RestoresInANewProcessWithBoundsSheetsAndCaptions >/dev/null";
  // A failed check in the child gives a nonzero exit code, so this also catches failures there,
  // whose text goes to /dev/null.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string out = ReadFile(dir + "/out.xml");
  // the top sheet's windows are made first
  EXPECT_EQ(out, xml + "Window CodeT;Window CodeA: 1;Window CodeA: 2;Window CodeB;Window CodeC;");
  // The order here is that of creation in BuildDesktop. The two windows on "A" are told apart by
  // the numbers in their captions.
  EXPECT_EQ(captions, "Window CodeA: 1;Window CodeA: 2;Window CodeB;Window CodeC;Window CodeT;");
  std::filesystem::remove_all(dir);
}

TEST_F(DesktopLayout, LoadEdgeCases) {
  TTestHost host;
  host.Refused.insert("Forbidden");
  // 120 sheets give 100; a blank name becomes a unique "Default"; a window whose code the role refuses
  // is skipped; a closed window is remembered, not opened; Active 0 is the first ordinary sheet
  std::string xml = "<Layout Board=\"0\"><Board Active=\"0\"><Sheets>"
                    "<Sheet Name=\" \" Icon=\"1\"><TestWin Code=\"Forbidden\"/><TestWin Code=\"Ok\"/>"
                    "<TestWin Code=\"Gone\" Closed=\"1\"/><Unknown/></Sheet><Sheet Name=\"Default\"/>";
  // With the two sheets above this makes 2 + 118 = 120.
  for (int i = 0; i < 118; ++i) xml += "<Sheet Name=\"S" + std::to_string(i) + "\"/>";
  xml += "</Sheets></Board></Layout>";
  host.Manager->Load(LoadXmlDocumentFromXML(xml)->DocumentElement(), mdiNormal);
  TMDIBoard* board = host.Manager->GetActiveBoard();
  // 100 ordinary sheets plus sheet 0.
  ASSERT_EQ(board->Count(), 101);
  // Names are settled in document order: the blank first sheet takes "Default", so the second,
  // really named that, has to become "Default (1)".
  EXPECT_EQ(board->Items(1)->Caption(), "Default");
  EXPECT_EQ(board->Items(2)->Caption(), "Default (1)");
  EXPECT_EQ(board->Active(), 1);
  // Of the four elements only "Ok" gives a window; the unknown element is passed over without
  // failing the load.
  ASSERT_EQ(board->Items(1)->Count(), 1);
  EXPECT_EQ(ChildByFrame(board->Items(1)->Items(0))->LayoutCode(), "Ok");
  auto* storage = dynamic_cast<TWDLayer*>(board->Items(1))->Storage().get();
  EXPECT_TRUE(storage->SelectChild("TestWin", "Code", "Gone"));
  EXPECT_EQ(host.Manager->Status(), mdiRegular);
  // the remembered element is written back after the open windows of its sheet
  std::string saved = SaveDesktop(*host.Manager);
  // Only the second position needs its own check against npos: npos is the largest value, so a
  // missing "Gone" would pass the comparison below, while a missing "Ok" fails it.
  size_t ok = saved.find("Code=\"Ok\""), gone = saved.find("Code=\"Gone\"");
  ASSERT_NE(gone, std::string::npos);
  EXPECT_LT(ok, gone);

  // an Active past the sheets activates the first; an old document with Global and Sheets loads too
  host.Manager->Clear();
  // Active counts ordinary sheets from 0, so with two sheets 0 and 1 are valid and 2 is just past
  // the end.
  host.Manager->Load(LoadXmlDocumentFromXML("<Layout><Global><TestWin Code=\"Top\"/></Global><Sheets>"
                                            "<Sheet Name=\"One\"/><Sheet Name=\"Two\"/></Sheets><Active value=\"2\"/>"
                                            "</Layout>")
                         ->DocumentElement(),
                     mdiNormal);
  EXPECT_EQ(board->Count(), 3);
  EXPECT_EQ(board->Active(), 1);
  // The window under Global lands on sheet 0.
  EXPECT_EQ(board->Items(0)->Count(), 1);
  // a document without content gives a "Default" sheet
  host.Manager->Clear();
  host.Manager->Load(LoadXmlDocumentFromXML("<Layout/>")->DocumentElement(), mdiNormal);
  ASSERT_EQ(board->Count(), 2);
  EXPECT_EQ(board->Items(1)->Caption(), "Default");
}

// ---- the main window's layouts

class MainWindowLayouts : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
  // Starts each test with a main window on the default desktop. The hook is set before the window
  // is made, so a question asked during construction is recorded and answered too instead of
  // waiting for a user.
  void SetUp() override {
    old = SetModalAnswerHook([this](TModalQuestion& q) {
      questions.push_back(q.MainInstruction);
      return 8;
    });
    main = std::make_unique<TfmBaseMain>();
    main->LoadDefaultLayout();
  }
  // The window goes first, while the answer hook still stands; then the earlier hook is put back.
  // The file dialog hook and the executable path are global and would otherwise reach into the
  // next test.
  void TearDown() override {
    main.reset();
    SetModalAnswerHook(old);
    SetFileDialogHook(nullptr);
    SetMainExecutablePath({});
  }
  // Captions of the ordinary sheets in order; the loop starts at 1 to leave out sheet 0.
  std::vector<std::string> Sheets() {
    std::vector<std::string> out;
    TMDIBoard* b = main->MDIManager()->GetActiveBoard();
    for (int i = 1; i < b->Count(); ++i) out.push_back(b->Items(i)->Caption());
    return out;
  }
  std::unique_ptr<TfmBaseMain> main;
  // The main instruction of each question asked, in order; tests read it to see whether and what
  // the window asked.
  std::vector<std::string> questions;
  // The hook that was in place before SetUp, kept for TearDown.
  TModalAnswerHook old;
};

TEST_F(MainWindowLayouts, ALayoutThatDoesNotParseKeepsTheDesktop) {
  main->MDIManager()->GetActiveBoard()->Append("Keep", 0);
  // The XML is well formed but has the wrong root name, so it is the layout check that refuses it,
  // not the parser.
  EXPECT_FALSE(main->SecureLoadLayout(LoadXmlDocumentFromXML("<NotLayout/>")->DocumentElement()));
  EXPECT_EQ(questions, std::vector<std::string>{"Invalid desktop file format"});
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Keep"}));

  std::string dir = TempDir();
  // Both elements are left open, so this file already fails in the parser.
  WriteFile(dir + "/broken.xml", "<Layout><Desktop>");
  // The hook stands in for the user: it picks the file in the dialog and reports it accepted.
  SetFileDialogHook([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(dir + "/broken.xml"));
    return int(QDialog::Accepted);
  });
  main->ImportFileLayout(nullptr, dir);
  EXPECT_FALSE(main->ImportAccepted());
  // One question from the wrong root above and one from the broken file.
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Keep"}));
  std::filesystem::remove_all(dir);
}

TEST_F(MainWindowLayouts, FirstStartLoadsTheSampleDesktop) {
  std::string dir = TempDir();
  std::filesystem::create_directories(dir + "/Layouts");
  SetMainExecutablePath(dir);
  // This step needs a configuration without a saved session layout, since a saved one would win
  // over the sample. A test that saves one in the same folders must not run before it.
  main->LoadSessionLayout(true); // no sample yet: the empty default desktop
  EXPECT_EQ(Sheets(), std::vector<std::string>{"Default"});
  WriteFile(dir + "/Layouts/Sample.xml",
            "<Layout><Desktop/><Board><Sheets><Sheet Name=\"Alpha\"/><Sheet Name=\"Beta\"/></Sheets></Board></Layout>");
  main->LoadSessionLayout(true);
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Alpha", "Beta"}));
  // the session layout, once saved, wins over the sample
  main->MDIManager()->GetActiveBoard()->Append("Gamma", 0);
  main->SaveSessionLayout();
  // Back to the default desktop, so that "Gamma" can only come from the saved session.
  main->LoadDefaultLayout();
  main->LoadSessionLayout(true);
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // named layouts, found ignoring case
  main->SaveCustomLayout(nullptr, "Work");
  main->LoadDefaultLayout();
  EXPECT_TRUE(main->LoadCustomLayout(nullptr, "WORK"));
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // Dropping ignores case as well: the layout was saved as "Work", and loading it by that very
  // name fails afterwards.
  main->DropCustomLayout(nullptr, "work");
  EXPECT_FALSE(main->LoadCustomLayout(nullptr, "Work"));
  std::filesystem::remove_all(dir);
}

TEST_F(MainWindowLayouts, ExportAndImportAFile) {
  std::string dir = TempDir();
  main->MDIManager()->GetActiveBoard()->Append("Exported", 0);
  // One hook serves both the export and the import dialog, so the file written is the one read
  // back.
  SetFileDialogHook([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(dir + "/desk.xml"));
    return int(QDialog::Accepted);
  });
  main->ExportFileLayout(nullptr);
  IRef<IXmlDocument> doc = LoadXmlDocument(dir + "/desk.xml");
  EXPECT_EQ(doc->DocumentElement()->NodeName(), "Layout");
  EXPECT_TRUE(doc->DocumentElement()->SelectChild("Desktop")->SelectChild("Bounds"));
  // Takes "Exported" off the desktop, so its return below proves that the file was read.
  main->LoadDefaultLayout();
  main->ImportFileLayout(nullptr, dir);
  EXPECT_TRUE(main->ImportAccepted());
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Exported"}));
  std::filesystem::remove_all(dir);
}

// A changed scheme is written as "Scheme" under its registered name and read back; an unchanged one
// writes nothing, and the defaults come back with the default desktop.
TEST_F(MainWindowLayouts, ChangedSchemesAreSavedAndRestored) {
  // The reference is read again after each load below, so loading has to change this styles object
  // in place and not replace it.
  TVornaCustomStyles& browse = main->BrowseScheme->Styles();
  const TColor original = browse.Color();
  // Saved while nothing is changed and used again at the end as the layout without schemes.
  IRef<IXmlDocument> plain = CreateXmlDocument("Layout", "1.0");
  main->SaveLayout(plain->DocumentElement());
  EXPECT_FALSE(plain->DocumentElement()->SelectChild("Desktop")->SelectChild("Scheme")) << plain->XML();

  browse.SetColor(clRed);
  IRef<IXmlDocument> doc = CreateXmlDocument("Layout", "1.0");
  main->SaveLayout(doc->DocumentElement());
  IRef<IXmlNodeList> schemes = doc->DocumentElement()->SelectChild("Desktop")->SelectChildren("Scheme");
  // One element only: the chart scheme is unchanged and is not written.
  ASSERT_EQ(schemes->Count(), 1) << doc->XML();
  EXPECT_EQ(schemes->Element(0)->GetAttr("Name"), "Browse");

  main->LoadDefaultLayout();
  EXPECT_EQ(browse.Color(), original);
  EXPECT_FALSE(main->BrowseScheme->Modified());
  main->LoadLayout(doc->DocumentElement());
  EXPECT_EQ(browse.Color(), clRed);
  EXPECT_FALSE(main->ChartScheme->Modified());
  // loaded styles are the user's: saved again with the next layout
  IRef<IXmlDocument> again = CreateXmlDocument("Layout", "1.0");
  // Nothing was edited since the load, so this holds only if loading marks the scheme as modified;
  // otherwise a user's colours would be lost at the second save.
  main->SaveLayout(again->DocumentElement());
  EXPECT_EQ(again->DocumentElement()->SelectChild("Desktop")->SelectChildren("Scheme")->Count(), 1);
  // a layout without schemes keeps the defaults of the restored interface
  main->LoadLayout(plain->DocumentElement());
  EXPECT_EQ(browse.Color(), original);
}

// Full-screen mode is written with the rectangle the window had before it and comes back with it.
TEST_F(MainWindowLayouts, FullScreenModeIsSavedAndRestored) {
  main->setWindowState(Qt::WindowNoState);
  main->setGeometry(50, 60, 700, 500);
  main->show();
  QApplication::processEvents();
  // Read after the events are processed, as the window system may change the requested geometry;
  // later checks use this rectangle, not the numbers above.
  const QRect normal = main->geometry();
  main->SetFullScreenMode(true);
  IRef<IXmlDocument> doc = CreateXmlDocument("Layout", "1.0");
  main->SaveLayout(doc->DocumentElement());
  IRef<IXmlNode> bounds = doc->DocumentElement()->SelectChild("Desktop")->SelectChild("Bounds");
  ASSERT_TRUE(bounds);
  EXPECT_TRUE(bounds->GetBoolAttr("fullscreen", false)) << doc->XML();
  // The width must be the one from before full screen, not that of the screen.
  EXPECT_EQ(bounds->GetAttr("w"), std::to_string(normal.width())) << doc->XML();
  // Full screen is left before loading, so the mode seen afterwards comes from the layout.
  main->SetFullScreenMode(false);
  main->LoadDefaultLayout();
  main->LoadLayout(doc->DocumentElement());
  EXPECT_TRUE(main->FullScreenMode());
  main->SetFullScreenMode(false);
  EXPECT_EQ(main->geometry().size(), normal.size());
}

// Loading a layout file over a desktop with windows asks first; No keeps the desktop.
TEST_F(MainWindowLayouts, ImportingOverOpenWindowsAsksFirst) {
  std::string dir = TempDir();
  WriteFile(dir + "/other.xml", "<Layout><Desktop/><Board><Sheets><Sheet Name=\"Other\"/></Sheets></Board></Layout>");
  SetFileDialogHook([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(dir + "/other.xml"));
    return int(QDialog::Accepted);
  });
  IRef<IInterface> ctx(new TTestContext("SBER", "SBER"));
  // One open window is enough to make the desktop count as not empty.
  main->MDIManager()->AppendChild(&TTestChild::Class(), ctx, nullptr, true)->Display();
  QWidget dialog;
  // The order matters. No keeps the window, so the second import asks again; Yes then replaces the
  // desktop with "Other", which has no windows, and this is the empty desktop the last import
  // needs.
  for (int answer : {int(mrNo), int(mrYes)}) {
    questions.clear();
    SetModalAnswerHook([&](TModalQuestion& q) {
      questions.push_back(q.MainInstruction);
      return answer;
    });
    main->ImportFileLayout(&dialog, dir);
    ASSERT_EQ(questions.size(), 1u) << answer;
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(questions.front().rfind("Replace the current desktop with ", 0), 0u) << questions.front();
    EXPECT_NE(questions.front().find("other.xml"), std::string::npos) << questions.front();
    EXPECT_EQ(main->ImportAccepted(), answer == mrYes);
    EXPECT_EQ(Sheets(), answer == mrYes ? std::vector<std::string>{"Other"} : std::vector<std::string>{"Default"});
  }
  // an empty desktop is replaced without a question
  questions.clear();
  main->ImportFileLayout(&dialog, dir);
  EXPECT_TRUE(questions.empty());
  std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// The base main window with the test contexts in place of context actions.
using TTestMain = TTestContexts<TfmBaseMain>;

// Writes the whole desktop as one line that two processes can compare, sheet 0 included. A sheet
// with one window reads "[Charts] Window SBER@30,40,420x260", that is left, top, width x height.
std::string Describe(TfmBaseMain& main) {
  std::string out;
  TMDIBoard* b = main.MDIManager()->GetActiveBoard();
  for (int i = 0; i < b->Count(); ++i) {
    out += "[" + b->Items(i)->Caption() + "]";
    for (int k = 0; k < b->Items(i)->Count(); ++k) {
      TMDIFrame* f = b->Items(i)->Items(k);
      TRect r = f->BoundsRect();
      out += " " + f->Caption() + "@" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
             std::to_string(r.Width()) + "x" + std::to_string(r.Height());
    }
  }
  return out + " active=" + std::to_string(b->Active());
}

TEST_F(MainWindowLayouts, ANamedLayoutRestoresInANewProcess) {
  // The child process: it only loads and describes, and returns before the part that would start
  // another child.
  if (const char* out = std::getenv("QUELLBAR_NAMED_OUT")) {
    // layouts are loaded into a shown window (at logon), whose sheets have their size
    TTestMain restored;
    // The same size as in the parent, so that the bounds of the frames can be compared as they
    // are.
    restored.setWindowState(Qt::WindowNoState);
    restored.resize(1000, 700);
    restored.show();
    QApplication::processEvents();
    // Saved as "Work Desk", asked for in lower case.
    ASSERT_TRUE(restored.LoadCustomLayout(nullptr, "work desk"));
    WriteFile(out, Describe(restored));
    return;
  }
  TTestMain desk;
  desk.setWindowState(Qt::WindowNoState);
  desk.resize(1000, 700);
  desk.show();
  QApplication::processEvents();
  desk.LoadDefaultLayout();
  TMDIManager& m = *desk.MDIManager();
  m.Snapping().Switch(false);
  TMDIBoard* board = m.GetActiveBoard();
  // Answers for the user when AppendLayer needs a caption and an icon for the new sheet.
  m.OnNewSheet = [](TMDIBoard*, std::string& caption, int& icon) {
    caption = "Charts";
    icon = 2;
    return true;
  };
  IRef<IInterface> ctx(new TTestContext("SBER", "SBER"));
  TfrBaseChild* w = m.AppendChild(&TTestChild::Class(), ctx, nullptr, true);
  w->Display();
  w->Frame()->SetBounds(30, 40, 420, 260);
  w->Frame()->setFocus();
  // a new sheet through the move-to-sheet path, then back on the first sheet
  TMDILayer* charts = m.AppendLayer(board, -1);
  ASSERT_TRUE(charts);
  EXPECT_TRUE(m.MoveToLayer(w->Frame(), charts));
  // Made after the move, this window joins the first one on "Charts", as the expected string
  // shows.
  TfrBaseChild* v = m.AppendChild(&TTestChild::Class(), IRef<IInterface>(new TTestContext("GAZP", "GAZP")), nullptr, true);
  v->Display();
  v->Frame()->SetBounds(200, 100, 300, 180);
  // The active sheet differs from the one with the windows, so the saved index is tested on its
  // own.
  board->SetActive(1);
  desk.SaveCustomLayout(nullptr, "Work Desk");
  std::string before = Describe(desk);
  // Checked against fixed text before the child runs, so that two equally wrong descriptions
  // cannot pass as equal.
  EXPECT_EQ(before, "[[ On top of all sheets ]][Default][Charts] Window SBER@30,40,420x260 Window GAZP@200,100,300x180 "
                    "active=1");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir = TempDir();
  // The child runs SetUpTestSuite too, yet has to find the layout saved here; hence it is given
  // this process's configuration folder and told to keep it.
  std::string cmd = "QUELLBAR_TEST_KEEP_XDG=1 QUELLBAR_NAMED_OUT=" + dir + "/out.txt XDG_CONFIG_HOME=" + std::string(config) + " /proc/" +
                    std::to_string(getpid()) + "/exe --gtest_filter=MainWindowLayouts.ANamedLayoutRestoresInANewProcess >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "/out.txt"), before);
  std::filesystem::remove_all(dir);
}

TEST_F(MainWindowLayouts, ScreenshotOfADesktop) {
  TTestMain desk;
  desk.setWindowState(Qt::WindowNoState);
  desk.resize(900, 600);
  desk.show();
  desk.LoadDefaultLayout();
  TMDIManager& m = *desk.MDIManager();
  m.Snapping().Switch(false);
  int x = 10;
  for (const char* code : {"SBER", "GAZP", "LKOH"}) {
    TfrBaseChild* w = m.AppendChild(&TTestChild::Class(), IRef<IInterface>(new TTestContext(code, code)), nullptr, true);
    w->Display();
    w->Frame()->SetBounds(x, x, 320, 200);
    // The same step moves both left and top: the frames start at 10, 130 and 250, and the last
    // ends at 570 by 450, which leaves the far corner of the sheet bare.
    x += 120;
  }
  QApplication::processEvents();
  QImage shot = desk.grab().toImage();
  std::filesystem::create_directories(std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts");
  shot.save(QString::fromStdString(std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts/shell-desktop.png"));
  // the frames are drawn on the desktop: the first frame's client is the window colour, the desktop
  // beside the frames is not
  QWidget* sheet = desk.findChild<QWidget*>("DefaultSheet");
  // The picture is of the whole window, so points on the sheet are first mapped to window
  // coordinates.
  QPoint inside = sheet->mapTo(&desk, QPoint(10 + 160, 10 + 120));
  QPoint outside = sheet->mapTo(&desk, QPoint(sheet->width() - 5, sheet->height() - 5));
  EXPECT_NE(shot.pixel(inside), shot.pixel(outside));
}

} // namespace
