// File and folder dialogs (answered through the hook) and the static text's ellipses.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "TestHelpers.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/controls/VornaStaticText.h"
#include "controls/controls/VornaTabSheet.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/MainForm.h"

namespace {

// Lets a test answer dialogs through the hook. Native dialogs are switched off so that the hook
// gets a Qt dialog with widgets it can inspect. The settings are global and the hooks refer to
// locals of the tests, so the destructor resets them, also when an ASSERT leaves a test early.
struct Hooked {
  Hooked() {
    InitOffscreenApplication();
    SetNativeFileDialogs(false);
  }
  ~Hooked() {
    SetFileDialogHook({});
    SetMainForm(nullptr);
    SetNativeFileDialogs(true);
  }
};

TEST(FileDialogs, ModalToPopupParentElseMainForm) {
  Hooked h;
  QWidget mainForm, other;
  QWidget* child = new QWidget(&other);
  SetMainForm(&mainForm);
  // These start with values that the checks below reject, so a hook that never ran cannot pass for
  // a right answer.
  QWidget* seenParent = nullptr;
  Qt::WindowModality seenModality = Qt::NonModal;
  bool native = true;
  SetFileDialogHook([&](QFileDialog& d) {
    seenParent = d.parentWidget();
    seenModality = d.windowModality();
    native = !d.testOption(QFileDialog::DontUseNativeDialog);
    return int(QDialog::Rejected);
  });
  TVornaOpenDialog open;
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(seenParent, &mainForm);
  EXPECT_EQ(seenModality, Qt::WindowModal);
  EXPECT_FALSE(native);
  // The popup parent is a child widget, yet the dialog must be parented to the window that holds
  // it.
  open.SetPopupParent(child);
  open.Execute();
  EXPECT_EQ(seenParent, &other) << "modal to the popup parent's form";
  // With neither a popup parent nor a main form there is no window to be modal to, so the dialog
  // blocks the whole application.
  SetMainForm(nullptr);
  TVornaSaveDialog save;
  save.Execute();
  EXPECT_EQ(seenParent, nullptr);
  EXPECT_EQ(seenModality, Qt::ApplicationModal);
  EXPECT_TRUE(save.Options & OpenOption(ofOverwritePrompt));
  EXPECT_TRUE(open.Options & OpenOption(ofFileMustExist));
}

TEST(FileDialogs, ChosenFileAndFilter) {
  Hooked h;
  QTemporaryDir dir;
  std::string file = (dir.path() + "/a.csv").toStdString();
  SetFileDialogHook([&](QFileDialog& d) {
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d.nameFilters().size(), 2);
    EXPECT_EQ(d.selectedNameFilter(), "CSV (*.csv)");
    d.selectFile(QString::fromStdString(file));
    return int(QDialog::Accepted);
  });
  TVornaSaveDialog save;
  save.Filter = "Text|*.txt|CSV|*.csv";
  // Counts from 1 over the name and pattern pairs: 2 is the CSV pair, which the dialog shows as
  // "CSV (*.csv)".
  save.FilterIndex = 2;
  save.InitialDir = dir.path().toStdString();
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, file);
  EXPECT_EQ(save.FilterIndex, 2);
}

// A file type whose name shows its patterns lists them once.
// A bare file name is no folder: the dialog starts in the home folder (not the working folder), then
// in the folder of the file last chosen; a name with a folder or an initial folder still wins.
TEST(FileDialogs, StartInTheLastFolderChosenNeverTheWorkingFolder) {
  Hooked h;
  QTemporaryDir work, chosen, named;
  const QString cwd = QDir::currentPath();
  // A working folder of its own makes a dialog that starts there easy to recognise.
  QDir::setCurrent(work.path());
  QString started;
  QString pick;
  SetFileDialogHook([&](QFileDialog& d) {
    started = QDir::cleanPath(d.directory().absolutePath());
    d.selectFile(pick);
    return int(QDialog::Accepted);
  });
  struct TCase {
    std::string FileName, InitialDir;
    QString Pick, Expected;
  };
  // The order of the rows matters, because the file picked in one row sets the remembered folder
  // for the next. Row 2 starts in chosen because row 1 picked a file there. Row 5 starts in work,
  // not as the working folder but because row 4 picked d.csv in it.
  const TCase cases[] = {
      {"Securities", "", chosen.filePath("a.csv"), QString()}, // nothing chosen yet: not the working folder
      {"Securities", "", chosen.filePath("b.csv"), chosen.path()},
      {named.filePath("c.csv").toStdString(), "", named.filePath("c.csv"), named.path()},
      {"Securities", work.path().toStdString(), work.filePath("d.csv"), work.path()},
      {"Securities", "", chosen.filePath("e.csv"), work.path()}, // the last file's folder
  };
  for (const TCase& c : cases) {
    // A new dialog for each row shows that the last folder is remembered outside the dialog
    // object.
    TVornaSaveDialog d;
    d.FileName = c.FileName;
    d.InitialDir = c.InitialDir;
    pick = c.Pick;
    ASSERT_TRUE(d.Execute());
    if (c.Expected.isEmpty())
      EXPECT_NE(started, QDir::cleanPath(work.path())) << c.FileName;
    else
      EXPECT_EQ(started, QDir::cleanPath(c.Expected)) << c.FileName;
  }
  QDir::setCurrent(cwd);
}

TEST(FileDialogs, PatternsShownOnce) {
  Hooked h;
  QStringList seen;
  SetFileDialogHook([&](QFileDialog& d) {
    seen = d.nameFilters();
    return int(QDialog::Rejected);
  });
  TVornaSaveDialog save;
  // The first name already contains its pattern and is left as it is. The second gets its patterns
  // added, with the semicolon turned into the blank that Qt's name filters use.
  save.Filter = "CSV (comma-separated) (*.csv)|*.csv|Text|*.txt;*.text";
  save.Execute();
  EXPECT_EQ(seen, QStringList({"CSV (comma-separated) (*.csv)", "Text (*.txt *.text)"}));
}

// Strips all trailing slashes but never the root itself: "//" ends as "/", not as an empty text.
TEST(BrowseDialog, TrailingSlashTable) {
  struct Case {
    const char *In, *Out;
  } cases[] = {{"/data/", "/data"}, {"/data//", "/data"}, {"/", "/"}, {"/data", "/data"}, {"", ""},
               {"//", "/"}};
  for (const auto& c : cases)
    EXPECT_EQ(TVornaBrowseDialog::StripTrailingSlash(c.In), c.Out) << c.In;
  // Options turn into the platform's flag bits and add up: 1 + 64 = 65.
  EXPECT_EQ(BrowseFlags(BrowseOption(bfReturnOnlyFSDirs) | BrowseOption(bfNewDialogStyle)), 65u);
  EXPECT_EQ(BrowseFlags(BrowseOption(bfBrowseForComputer) | BrowseOption(bfShareable)), 4096u | 32768u);
}

TEST(BrowseDialog, FolderCallbacksAndRoot) {
  Hooked h;
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("sub/inner");
  QWidget mainForm;
  SetMainForm(&mainForm);
  TVornaBrowseDialog b;
  b.Folder = (dir.path() + "/missing").toStdString();
  int rejectedRuns = 0;
  SetFileDialogHook([&](QFileDialog& d) {
    ++rejectedRuns;
    EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(d.parentWidget(), &mainForm);
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(b.Execute());
  EXPECT_EQ(b.Folder, "") << "a missing folder is cleared";
  // A missing start folder is cleared, but the dialog still opens, and does so once.
  EXPECT_EQ(rejectedRuns, 1);

  std::string sub = (dir.path() + "/sub").toStdString();
  b.Folder = sub + "/";
  b.StatusText = "Choose";
  b.RootDir = dir.path().toStdString();
  b.Options |= BrowseOption(bfValidate);
  int initialised = 0;
  std::vector<std::string> selections, failed;
  b.OnInitialized = [&](TVornaBrowseDialog* s) {
    ++initialised;
    EXPECT_NE(s->Handle(), nullptr);
    auto* label = s->Handle()->findChild<QLabel*>("StatusText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Choose");
  };
  b.OnSelChanged = [&](TVornaBrowseDialog*, const std::string& p) { selections.push_back(p); };
  b.OnValidateFailed = [&](TVornaBrowseDialog*, const std::string& p) { failed.push_back(p); };
  SetFileDialogHook([&](QFileDialog& d) {
    // The hook runs while the dialog is open, so EnableOk acts on live buttons. The check looks
    // for some disabled button, as it does not know which one is OK.
    b.EnableOk(false);
    auto* box = d.findChild<QDialogButtonBox*>();
    EXPECT_TRUE(box);
    bool anyDisabled = false;
    for (auto* btn : box->buttons())
      anyDisabled |= !btn->isEnabled();
    EXPECT_TRUE(anyDisabled) << "EnableOk(false)";
    b.EnableOk(true);
    d.setDirectory("/"); // outside the root: taken back
    // Nobody clicks here, so the signals that a user's browsing would cause are emitted by hand.
    // Leaving RootDir must put the dialog back in the root.
    emit d.directoryEntered("/");
    EXPECT_EQ(QDir::cleanPath(d.directory().absolutePath()), QDir::cleanPath(dir.path()));
    b.SetSelection(sub + "/inner");
    emit d.currentChanged(QString::fromStdString(sub + "/inner"));
    d.selectFile(QString::fromStdString(sub + "/inner"));
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(b.Execute());
  EXPECT_EQ(initialised, 1);
  EXPECT_EQ(b.Folder, sub + "/inner");
  EXPECT_FALSE(selections.empty());
  EXPECT_EQ(b.Handle(), nullptr) << "no handle once closed";

  // The handlers and bfValidate are still set from the run before. Accepting a folder that does
  // not exist makes Execute fail and calls OnValidateFailed; one entry also shows that the good
  // run reported nothing.
  SetFileDialogHook([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(sub + "/nothing"));
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(b.Execute());
  EXPECT_EQ(failed.size(), 1u);
}

TEST(StaticText, PathEllipsisKeepsTheFileName) {
  InitOffscreenApplication();
  QFont pinned("DejaVu Sans");
  pinned.setPixelSize(11);
  TVornaStaticText t;
  t.setFont(pinned);
  t.resize(160, 40);
  t.SetCaption("/home/trader/quellbar/exports/very/deep/folder/turnover.csv");
  t.SetWordWrap(false);
  t.SetEllipsis(ssPathEllipsis);
  EXPECT_TRUE(t.DrawFlags() & DT_PATH_ELLIPSIS);
  EXPECT_TRUE(t.DrawFlags() & DT_SINGLELINE);
  TCanvas c;
  c.Font().SetName("DejaVu Sans");
  // A negative font height means the character height in pixels, which matches the pixel size of
  // 11 set on the widget.
  c.Font().SetHeight(-11);
  std::string s = t.Caption();
  TRect r = Rect(0, 0, 160, 40);
  // DT_MODIFYSTRING writes the shortened path back into s, and DT_CALCRECT measures without
  // painting, so the ellipsis can be checked as text.
  DrawText(c, s, r, t.DrawFlags() | DT_MODIFYSTRING | DT_CALCRECT);
  EXPECT_NE(s.find("..."), std::string::npos) << s;
  // "turnover.csv" has 12 characters. The size is checked first because size() - 12 would wrap
  // round on a shorter text.
  EXPECT_TRUE(s.size() >= 12 && s.substr(s.size() - 12) == "turnover.csv") << s;

  // Counts the lines of text in an image: a band is a run of rows with at least one dark pixel,
  // and a row without any ends it.
  auto inkRows = [](const QImage& img) {
    int bands = 0;
    bool prev = false;
    for (int y = 0; y < img.height(); ++y) {
      bool ink = false;
      for (int x = 0; x < img.width() && !ink; ++x)
        ink = qGray(img.pixel(x, y)) < 128;
      if (ink && !prev) ++bands;
      prev = ink;
    }
    return bands;
  };
  QImage one = t.grab().toImage();
  one.save(ArtifactPath("staticTextPathEllipsis.png"));
  EXPECT_EQ(inkRows(one), 1);
  // Wrapping breaks at blanks, so this caption has some where the earlier path had none.
  t.SetCaption("/home/trader/quellbar/exports very deep folder turnover.csv");
  t.SetWordWrap(true);
  EXPECT_GE(inkRows(t.grab().toImage()), 2) << "wrapped instead";

  t.SetWordWrap(false);
  // Alignment takes part once an ellipsis is set: the same right alignment gives no DT_RIGHT here
  // but does with ssEndEllipsis below.
  t.SetEllipsis(ssNone);
  t.SetAlignment(taRightJustify);
  EXPECT_FALSE(t.DrawFlags() & DT_RIGHT) << "no ellipsis: a single left-aligned line";
  t.SetEllipsis(ssEndEllipsis);
  EXPECT_TRUE(t.DrawFlags() & DT_END_ELLIPSIS);
  EXPECT_TRUE(t.DrawFlags() & DT_RIGHT);
  t.SetEllipsis(ssWordEllipsis);
  EXPECT_TRUE(t.DrawFlags() & DT_WORD_ELLIPSIS);
  EXPECT_STREQ(TVornaTabSheet::ClassName(), "TVornaTabSheet");
}

} // namespace
