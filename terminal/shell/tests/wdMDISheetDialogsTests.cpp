/*
 * Drives the dialog that adds or edits one sheet and the dialog that rearranges all sheets of a
 * board, without a user at the screen. A hook answers the modal questions: it types into the form
 * it is handed, checks the form's state and returns the button pressed. The results are then read
 * back from the live board. The setup dialog works on a copy of the board, so its tests compare
 * the dialog's rows with the real sheets before and after Apply.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "controls/forms/ModalAnswer.h"
#include "platform/rtl/Exception.h"
#include "terminal/shell/tests/DesktopFixture.h"
#include "terminal/shell/wdMDILayerEditDialog.h"
#include "terminal/shell/wdMDISetupSheetsDialog.h"

namespace {

// Answers every modal question through a function; records what was asked.
struct THook {
  // One entry per question, in the order asked, as object name and main instruction joined by a
  // bar, for example "TTaskDialog|No more sheets allowed".
  std::vector<std::string> Asked;
  // Runs while the dialog is up, so it can work on the controls through q.Form. Left empty, every
  // question is answered with mrCancel.
  std::function<int(TModalQuestion&)> Answer;
  TModalAnswerHook Old;
  // The installed lambda holds this, so the object must stay where it is until its destructor has
  // put the former hook back.
  THook() {
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      Asked.push_back(q.ObjectName + "|" + q.MainInstruction);
      return Answer ? Answer(q) : int(mrCancel);
    });
  }
  ~THook() { SetModalAnswerHook(Old); }
};

// Fixture with three page images to choose from: the strip of 48 x 16 is cut into pictures of 16 x
// 16.
class SheetDialogs : public TDesktopTest {
protected:
  void SetUp() override {
    TDesktopTest::SetUp();
    QImage strip(48, 16, QImage::Format_ARGB32);
    strip.fill(Qt::blue);
    TBitmap b;
    b.Assign(strip);
    host->Pages.Add(b);
  }
  // Captions in board order without Items(0), the layer above all sheets; entry 0 of the result is
  // therefore board index 1.
  std::vector<std::string> Sheets() {
    std::vector<std::string> out;
    for (int i = 1; i < Board()->Count(); ++i) out.push_back(Board()->Items(i)->Caption());
    return out;
  }
};

TEST_F(SheetDialogs, NameRulesOfTheEditDialog) {
  Board()->Append("Deals", 0);
  Board()->Append("Two Words", 1);
  struct TCase {
    std::string Name;
    bool Ok, Hint;
  };
  for (TCase c : {TCase{"deals", false, true}, TCase{"Two  Words", false, true}, TCase{"Two\u00A0Words", false, true},
                  TCase{" Two \u00A0 words ", false, true}, TCase{"Deals 2", true, false}, TCase{"", false, false},
                  TCase{"   ", false, false}}) {
    TdlgLayerEdit d(nullptr, host.get());
    THook hook;
    // Ok and the hint are read right after setText, with no events processed in between, so the
    // dialog has to check the name as the text changes.
    hook.Answer = [&](TModalQuestion& q) {
      auto* dlg = static_cast<TdlgLayerEdit*>(q.Form);
      dlg->leSheetName->setText(QString::fromUtf8(c.Name));
      EXPECT_EQ(dlg->Ok->isEnabled(), c.Ok) << c.Name;
      EXPECT_EQ(dlg->NameHint->text().isEmpty(), !c.Hint) << c.Name;
      if (c.Hint) {
        EXPECT_EQ(dlg->NameHint->text().toStdString(), "Sheet with the name specified already exists");
      }
      return c.Ok ? int(mrOk) : int(mrCancel);
    };
    // Place -1 puts the sheet last, as the list after the loop shows. A cancelled dialog gives
    // null and adds nothing.
    TMDILayer* made = d.MakeNew(Board(), -1);
    EXPECT_EQ(bool(made), c.Ok) << c.Name;
    if (made) {
      EXPECT_EQ(made->Caption(), "Deals 2");
    }
  }
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Deals", "Two Words", "Deals 2"}));
  // renaming a sheet to its own name in another case is allowed
  TdlgLayerEdit d(nullptr, host.get());
  THook hook;
  hook.Answer = [](TModalQuestion& q) {
    auto* dlg = static_cast<TdlgLayerEdit*>(q.Form);
    // The edit still holds "Deals" here, which is on the board already; the duplicate check has to
    // leave out the sheet being edited.
    EXPECT_TRUE(dlg->Ok->isEnabled());
    dlg->leSheetName->setText("DEALS");
    EXPECT_TRUE(dlg->Ok->isEnabled());
    return int(mrOk);
  };
  EXPECT_TRUE(d.Edit(Board()->Items(2)));
  EXPECT_EQ(Board()->Items(2)->Caption(), "DEALS");
}

TEST_F(SheetDialogs, NewSheetWithAnIconAtItsPlace) {
  Board()->Append("B", 0);
  THook hook;
  hook.Answer = [](TModalQuestion& q) {
    auto* dlg = static_cast<TdlgLayerEdit*>(q.Form);
    EXPECT_EQ(dlg->Caption(), "Add Sheet");
    EXPECT_EQ(dlg->cbIcon->count(), 4); // no icon, then the three page images
    // The outer blanks are trimmed before the name is stored: the sheet ends up as "Mid".
    dlg->leSheetName->setText("  Mid  ");
    // Entry 0 of the combo means no icon, so entry n stands for page image n - 1; entry 3 gives
    // Icon() 2 below.
    dlg->cbIcon->setCurrentIndex(3);
    return int(mrOk);
  };
  // Place 2 is a board index: "Mid" goes right behind Default and pushes "B" to 3. The new sheet
  // also becomes the active one.
  TMDILayer* l = m->AppendLayer(Board(), 2);
  ASSERT_TRUE(l);
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Mid", "B"}));
  EXPECT_EQ(l->Icon(), 2);
  EXPECT_EQ(Board()->Active(), 2);
  EXPECT_EQ(m->TabOf(l)->text().toStdString(), "Mid");
}

// The limit counts the layer above all sheets as well, because Count() includes Items(0).
TEST_F(SheetDialogs, AHundredSheetsRefuseWithoutTheDialog) {
  while (Board()->Count() < TMDIManager::SheetsPerBoard) Board()->Append("S" + std::to_string(Board()->Count()), 0);
  THook hook;
  hook.Answer = [](TModalQuestion&) { return int(mrClose); };
  TdlgLayerEdit d(nullptr, host.get());
  EXPECT_EQ(d.MakeNew(Board(), -1), nullptr);
  // A single entry shows that the edit dialog was never opened; it would have added a question of
  // its own.
  EXPECT_EQ(hook.Asked, std::vector<std::string>{"TTaskDialog|No more sheets allowed"});
}

TEST_F(SheetDialogs, ExternalIcons) {
  TImageList& pages = host->Pages;
  int before = pages.Count();
  // an unknown library: a clear error, nothing loaded
  try {
    LoadExternalPageIcon(host.get(), "res://nolib/icon.png");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("nolib"), std::string::npos) << e.Message;
  }
  EXPECT_THROW(LoadExternalPageIcon(host.get(), "RES://taskdialogs/missing.png"), Exception);
  EXPECT_THROW(LoadExternalPageIcon(host.get(), "/no/such/file.png"), Exception);
  // A failed load must add no image, or the index expected for the next one would be off.
  EXPECT_EQ(pages.Count(), before);
  // a compiled-in picture of a library, stretched to the page images with alpha
  int i = LoadExternalPageIcon(host.get(), "Res://taskdialogs/FOOTNOTE.png");
  EXPECT_EQ(i, before);
  EXPECT_EQ(pages.Image(i).size(), QSize(16, 16));
  EXPECT_TRUE(pages.Image(i).hasAlphaChannel());
  // a file with and without the prefix
  std::string dir = testfiles::MakeTempDir("sheet-icon");
  // The source has only rows 0 to 7. Alpha 128 at (8, 8) further down shows that the picture is
  // stretched over the whole square and not just copied into its top corner.
  QImage red(32, 8, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0, 128));
  ASSERT_TRUE(red.save(QString::fromStdString(dir + "/red.png")));
  int a = LoadExternalPageIcon(host.get(), "file://" + dir + "/red.png");
  int b = LoadExternalPageIcon(host.get(), dir + "/red.png");
  // Loading the same file twice adds a second image; nothing looks for an equal one.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(pages.Image(a), pages.Image(b));
  EXPECT_EQ(QColor::fromRgba(pages.Image(a).pixel(8, 8)).alpha(), 128);

  // the edit dialog keeps the file of an external icon
  THook hook;
  hook.Answer = [&](TModalQuestion& q) {
    auto* dlg = static_cast<TdlgLayerEdit*>(q.Form);
    dlg->leSheetName->setText("Red");
    dlg->LoadIcon(dir + "/red.png");
    // A picture loaded from a file is none of the combo's entries, so the selection is cleared.
    EXPECT_EQ(dlg->cbIcon->currentIndex(), -1);
    return int(mrOk);
  };
  TMDILayer* l = m->AppendLayer(Board(), -1);
  ASSERT_TRUE(l);
  // The sheet keeps both the path and the index of the image, which was added at the end of the
  // page images.
  EXPECT_EQ(l->FileName, dir + "/red.png");
  EXPECT_EQ(l->Icon(), pages.Count() - 1);
  std::filesystem::remove_all(dir);
}

class SetupSheets : public SheetDialogs {
protected:
  // Leaves A, B and C on Default, D on "Second", and Default active. Open puts a window on the
  // active sheet, so the sheet is switched before the windows are opened.
  void SetUp() override {
    SheetDialogs::SetUp();
    Board()->Append("Second", 0);
    Board()->SetActive(1);
    for (const char* k : {"A", "B", "C"}) host->Open(k);
    Board()->SetActive(2);
    host->Open("D");
    Board()->SetActive(1);
  }
  // The whole desktop as it would be saved, as one string; two equal strings mean that nothing
  // Save writes has changed.
  std::string Layout() {
    IRef<IXmlNode> n = CreateXmlDocument("Desktop")->DocumentElement();
    m->Save(n);
    return n->OwnerDocument()->XML();
  }
  // The argument is a board index, so 1 is the first ordinary sheet, while the dialog's own rows
  // start at 0.
  std::vector<std::string> Windows(int sheet) {
    std::vector<std::string> out;
    for (int i = 0; i < Board()->Items(sheet)->Count(); ++i) out.push_back(Board()->Items(sheet)->Items(i)->Caption());
    return out;
  }
};

TEST_F(SetupSheets, CancelLeavesTheBoardAsItWas) {
  std::string before = Layout();
  {
    // The dialog goes out of scope at the end of this block without Apply, which is what
    // cancelling comes down to.
    TdlgSetupSheets d(m);
    EXPECT_EQ(d.WindowRows(), (std::vector<std::string>{"Window CodeA", "Window CodeB", "Window CodeC"}));
    d.SelectSheet(0);
    d.Pin();
    d.SelectAllWindows();
    d.DropWindows(1);
    THook hook;
    hook.Answer = [](TModalQuestion&) { return int(mrYes); };
    d.SelectSheet(1);
    d.DeleteSheetExecute();
    // Makes sure there were changes to throw away; otherwise the equal layouts below would prove
    // nothing.
    EXPECT_TRUE(d.Modified());
  }
  EXPECT_EQ(Layout(), before);
  EXPECT_EQ(m->Frames().size(), 4u);
}

TEST_F(SetupSheets, PinDragSelectAllAndApply) {
  TdlgSetupSheets d(m);
  d.show();
  QApplication::processEvents();
  // the picture comes from the X display (SheetDialogsUnderXvfb runs this test there)
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Saving a picture creates no folders, so the directory has to be there first.
    std::filesystem::create_directories(std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts");
    d.grab().save(QString::fromStdString(std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts/setupSheets.png"));
  }
  d.hide();
  EXPECT_EQ(d.lWindowCount->text().toStdString(), "( Windows per sheet: 3 )");
  EXPECT_EQ(d.lChildListHeader->text().toStdString(), "Windows of Default:");
  // pin the focused window of the sheet: it goes to the end of sheet 0 and stays selected
  d.ChildList->setCurrentItem(d.ChildList->topLevelItem(1));
  d.Pin();
  // The list shows the windows above all sheets first and those of the selected sheet after them.
  EXPECT_EQ(d.WindowRows(), (std::vector<std::string>{"Window CodeB", "Window CodeA", "Window CodeC"}));
  EXPECT_EQ(d.lOnTopCount->text().toStdString(), "On top of all sheets (1)");
  EXPECT_EQ(d.ChildList->currentItem()->text(0).toStdString(), "Window CodeB");
  // space on the pinned row brings it back first on the sheet
  QTest::keyClick(d.ChildList, Qt::Key_Space);
  EXPECT_EQ(d.WindowRows(), (std::vector<std::string>{"Window CodeB", "Window CodeA", "Window CodeC"}));
  // The rows read the same before and after the key, as B returns to the front of its sheet; only
  // this count tells the two states apart.
  EXPECT_EQ(d.lOnTopCount->text().toStdString(), "On top of all sheets (0)");
  // Ctrl+A in the sheet list selects every window; a drop on the other sheet moves them
  QTest::keyClick(d.SheetList, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(d.ChildList->selectedItems().size(), 3);
  d.DropWindows(1);
  EXPECT_TRUE(d.WindowRows().empty());
  // dragging the second sheet row onto the first reorders the sheets
  d.DropSheet(1, 0);
  // The selection follows the dragged sheet to its new row.
  EXPECT_EQ(d.SelectedSheet()->Caption(), "Second");
  EXPECT_TRUE(d.Apply_->isEnabled());
  d.cbShowLayersCaptions->setChecked(false);
  EXPECT_TRUE(d.Apply());
  EXPECT_FALSE(d.Apply_->isEnabled());
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Second", "Default"}));
  // moved last first
  EXPECT_EQ(Windows(1), (std::vector<std::string>{"Window CodeD", "Window CodeC", "Window CodeA", "Window CodeB"}));
  EXPECT_TRUE(Windows(2).empty());
  EXPECT_FALSE(m->ShowLayerCaptions);
  // The layer above all sheets has no tab, so the first tab belongs to board index 1.
  EXPECT_EQ(m->Tabs()[0]->text().toStdString(), "Second");
}

TEST_F(SetupSheets, CloseWindowAndARealWindowClosingMeanwhile) {
  TdlgSetupSheets d(m);
  // a real window closes while the dialog is open: its row goes
  delete Board()->Items(1)->Items(0);
  // The dialog's copy follows real windows that disappear, so Apply never has to deal with a frame
  // that is gone.
  EXPECT_EQ(d.WindowRows(), (std::vector<std::string>{"Window CodeB", "Window CodeC"}));
  d.ChildList->clearSelection();
  d.ChildList->topLevelItem(1)->setSelected(true);
  ASSERT_TRUE(d.CloseWnd->isEnabled());
  d.CloseWndExecute();
  EXPECT_EQ(d.WindowRows(), (std::vector<std::string>{"Window CodeB"}));
  EXPECT_EQ(m->Frames().size(), 3u); // only the copy changed
  EXPECT_TRUE(d.Apply());
  EXPECT_EQ(Windows(1), (std::vector<std::string>{"Window CodeB"}));
  // Of the four windows, A was deleted directly and C closed by Apply, which leaves B and D.
  EXPECT_EQ(m->Frames().size(), 2u);
}

TEST_F(SetupSheets, DeleteRenameAndAdd) {
  Board()->Append("Third", 0);
  TdlgSetupSheets d(m);
  THook hook;
  hook.Answer = [](TModalQuestion& q) {
    // Has to be tested first: the cast below is valid only when the form is the edit dialog.
    if (q.ObjectName == "TTaskDialog") return int(mrYes);
    auto* dlg = static_cast<TdlgLayerEdit*>(q.Form);
    dlg->leSheetName->setText(dlg->Caption() == "Add Sheet" ? "New" : "Renamed");
    return int(mrOk);
  };
  d.SelectSheet(2);
  d.DeleteSheetExecute();
  EXPECT_EQ(hook.Asked.back(), "TTaskDialog|Delete sheet 'Third' and close all windows on it?");
  EXPECT_EQ(d.SelectedSheet()->Caption(), "Second"); // the new last row
  d.RenameSheetExecute();
  EXPECT_EQ(d.SheetList->topLevelItem(1)->text(0).toStdString(), "Renamed");
  d.SelectSheet(0);
  d.AddSheetExecute(); // right after the focused sheet
  // The arguments start with row and column: row 2 is "Renamed", and column 0 holds the caption.
  // The comparison ignores case here too.
  d.EndEdit(2, 0, "default", 0); // a duplicate caption is refused with a warning
  EXPECT_EQ(hook.Asked.back(), "TTaskDialog|Sheet with the name specified already exists");
  // Column 1 sets the icon, taken from the last argument, and leaves the caption alone.
  d.EndEdit(2, 1, "", 2);
  ASSERT_TRUE(d.Apply());
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "New", "Renamed"}));
  EXPECT_EQ(Board()->Items(3)->Icon(), 2);
  // a single ordinary sheet cannot be deleted
  for (int i = 0; i < 2; ++i) {
    // Row 1 both times: once "New" is gone, "Renamed" moves up into its place, and after the
    // second round only Default is left.
    d.SelectSheet(1);
    d.DeleteSheetExecute();
  }
  EXPECT_FALSE(d.DeleteSheet->isEnabled());
}

TEST_F(SetupSheets, TwoHundredAndOneWindowsOnASheetKeepTheDialogOpen) {
  Board()->SetActive(2);
  for (int i = 0; i < 197; ++i) host->Open("W" + std::to_string(i));
  // The 197 windows opened here and D from the fixture; the three from Default then bring the copy
  // to 201, one over the limit.
  ASSERT_EQ(Board()->Items(2)->Count(), 198);
  TdlgSetupSheets d(m);
  d.SelectSheet(0);
  d.SelectAllWindows();
  d.DropWindows(1); // 201 on "Second"
  THook hook;
  hook.Answer = [](TModalQuestion&) { return int(mrClose); };
  d.OkClick();
  EXPECT_EQ(hook.Asked, std::vector<std::string>{"TTaskDialog|No more than 200 windows can be on 'Second' sheet"});
  // mrNone keeps the dialog open. The limit is checked before anything is carried over, and the
  // sheet at fault gets selected although Default was.
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_EQ(d.SelectedSheet()->Caption(), "Second");
  EXPECT_EQ(Windows(1).size(), 3u); // nothing moved
}

} // namespace
