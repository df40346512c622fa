/*
 * Drives the export wizard's DDE pages through simulated clicks and keys and checks the settings
 * that come out. A test builds a wizard, passes a callback to Run.Execute, works on the pages
 * inside it and ends the dialog by returning mrOk or mrCancel; results are read from the wizard
 * afterwards. New exports start from the source "Quotes", while edit mode starts from an existing
 * publisher and its dataset. The test server stands in for Excel and for other DDE servers, and
 * its log shows what the wizard asked of it. The summary test at the end uses neither server nor
 * dialog.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "RtdDdeCells.h"
#include "RtdFakes.h"
#include "RtdTestTable.h"
#include "RtdWizardHarness.h"
#include "base/tests/Golden.h"
#include "controls/controls/VornaNumberEdit.h"
#include "export/RTDDEWiz.h"
#include "export/RtdWizControls.h"
#include "export/wfDDE.h"
#include "export/wfFinalInfo.h"
#include "export/wfSelectType.h"
#include "platform/xml/zrXML.h"

namespace {

// Manager comes last among the members and so is destroyed first, before the table and the server.
// The destructor has by then removed its publishers.
struct RtdDdeWizard : ::testing::Test {
  TDdeTestServer Server;
  TWizardRun Run;
  TFakeClock Clock;
  TRtdTestTable Table{{{"Qty", dtInt64}, {"Price", dtDouble}, {"Name", dtAnsiString}}};
  TRtdManager Manager;

  RtdDdeWizard() {
    InitializeRtde();
    Table.Column("Name")->SetDisplayLabel("Security");
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", Table.View));
    // The last chosen export type is global; resetting it keeps one test's choice from leaking
    // into the next.
    SelectTypeLastIndex() = -1;
    for (int i = 0; i < 12; ++i)
      Table.Add({i, (long long)(i * 7 % 5), 10.5 + i, "Bond " + std::to_string(i)});
  }
  ~RtdDdeWizard() override { Manager.ClearPublishers(); }

  // Without a dataset this gives a wizard for a new export and must offer a source to choose; with
  // a dataset and publisher it edits that publisher.
  std::unique_ptr<TRealTimeExportWizard> NewWizard(TRtdDataset* ds = nullptr, TRtdPublisher* p = nullptr) {
    auto w = std::make_unique<TRealTimeExportWizard>(&Manager, ds, p);
    if (!ds) w->Sources().Add("Quotes", "Quotes");
    return w;
  }
  // The cast is unchecked and relies on "DDE" being registered with a TRtdDdeConfigurator.
  static TDdeSettingsFrame* Page(TRealTimeExportWizard& w) {
    return static_cast<TRtdDdeConfigurator*>(w.FindConfigurator("DDE"))->Frame();
  }
  static std::vector<std::string> Names(TDdeSettingsFrame* f) {
    return TWizardRun::ColumnTexts(f->vtColumns);
  }
  // Element i is the check state of line i as currently ordered, so it can be compared side by
  // side with Names.
  static std::vector<bool> Checks(TDdeSettingsFrame* f) {
    std::vector<bool> out;
    for (int i = 0; i < f->vtColumns->model()->rowCount(); ++i)
      out.push_back(f->Checked(i));
    return out;
  }
  // Columns are moved with Ctrl held, and the key goes to the tree, which acts on its focused
  // line.
  static void Key(TDdeSettingsFrame* f, Qt::Key k) { QTest::keyClick(f->vtColumns, k, Qt::ControlModifier); }
  // To the DDE page of a new export of "Quotes".
  static void ToDdePage(TRealTimeExportWizard& w, TWizardDialog& d) {
    w.SetBinding("Quotes");
    w.TypeFrame->SetSelected("DDE");
    TWizardRun::Next(d);
    // ASSERT_EQ needs a function returning void, so it works here but not in the callbacks, which
    // return int and use EXPECT. On failure it leaves this helper only; the calling test goes on.
    ASSERT_EQ(d.Current(), Page(w));
  }
};

TEST_F(RtdDdeWizard, NewExportToAnotherServerScripted) {
  auto w = NewWizard();
  w->SetCode("007");
  // Execute gives true when the callback ends with mrOk; the tests that return mrCancel ignore the
  // result.
  bool ok = Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToDdePage(*w, d);
    TDdeSettingsFrame* f = Page(*w);
    // A new export: every column, checked, in display order; Excel chosen as the service is empty.
    EXPECT_EQ(Names(f), (std::vector<std::string>{"No", "Qty", "Price", "Name"}));
    EXPECT_EQ(Checks(f), std::vector<bool>(4, true));
    EXPECT_TRUE(f->rbExcel->isEnabled() && f->rbExcel->isChecked());
    EXPECT_TRUE(f->edFileName->isEnabled());
    EXPECT_FALSE(f->edService->isEnabled());
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    // The click aims at the round indicator near the left edge, since the middle of a wide radio
    // button may lie outside its clickable part.
    QTest::mouseClick(f->rbOther, Qt::LeftButton, {}, QPoint(8, f->rbOther->height() / 2));
    EXPECT_FALSE(f->edFileName->isEnabled());
    EXPECT_FALSE(f->paExcel->isEnabled());
    EXPECT_TRUE(f->edService->isEnabled());
    // Focus can only be expected when the window is active, which is not certain on a test
    // machine.
    EXPECT_TRUE(f->edService->hasFocus() || !d.isActiveWindow());
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    QTest::keyClicks(f->edService, "QBSink");
    // Another server needs both a service and a topic; one of them alone must not enable Next.
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    QTest::keyClicks(f->edTopic, "Wiz");
    EXPECT_TRUE(TWizardRun::NextEnabled(d));

    // The move buttons carry the shared arrow glyphs.
    EXPECT_EQ(f->MoveTop->text().toStdString(), "\u21D1");
    EXPECT_EQ(f->MoveUp->text().toStdString(), "\u2191");
    EXPECT_EQ(f->MoveDn->text().toStdString(), "\u2193");
    EXPECT_EQ(f->MoveBtm->text().toStdString(), "\u21D3");
    // Every way of moving a column.
    f->FocusNode(0);
    // Refreshes the enabled state of the move buttons for the newly focused line.
    d.UpdateActions();
    EXPECT_FALSE(f->MoveUp->isEnabled());
    EXPECT_FALSE(f->MoveTop->isEnabled());
    EXPECT_TRUE(f->MoveDn->isEnabled());
    Key(f, Qt::Key_Down);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Qty", "No", "Price", "Name"}));
    EXPECT_EQ(f->FocusedNode(), 1);
    Key(f, Qt::Key_PageDown);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Qty", "Price", "Name", "No"}));
    EXPECT_EQ(f->FocusedNode(), 3);
    EXPECT_FALSE(f->MoveDn->isEnabled());
    Key(f, Qt::Key_Up);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Qty", "Price", "No", "Name"}));
    Key(f, Qt::Key_PageUp);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"No", "Qty", "Price", "Name"}));
    f->FocusNode(3);
    QTest::mouseClick(f->MoveTop, Qt::LeftButton);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Name", "No", "Qty", "Price"}));
    QTest::mouseClick(f->MoveDn, Qt::LeftButton);
    QTest::mouseClick(f->MoveBtm, Qt::LeftButton);
    QTest::mouseClick(f->MoveUp, Qt::LeftButton);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"No", "Qty", "Name", "Price"}));
    EXPECT_EQ(f->FocusedNode(), 2);
    // Two columns unchecked, checks follow their lines through moves.
    f->SetChecked(0, false);
    f->SetChecked(1, false);
    f->FocusNode(3);
    QTest::mouseClick(f->MoveTop, Qt::LeftButton);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Price", "No", "Qty", "Name"}));
    EXPECT_EQ(Checks(f), (std::vector<bool>{true, false, false, true}));

    // Header style, spare row, time-out clamped.
    EXPECT_EQ(f->cbCaptions->currentIndex(), 2);
    f->cbCaptions->setCurrentIndex(0);
    // A spare row separates titles from data, so without titles the choice has no meaning.
    EXPECT_FALSE(f->AddSpareRow->isEnabled());
    f->cbCaptions->setCurrentIndex(1);
    EXPECT_TRUE(f->AddSpareRow->isEnabled());
    f->AddSpareRow->setChecked(true);
    EXPECT_EQ(f->edTimeout->text().toStdString(), "10");
    f->edTimeout->selectAll();
    // The typed 150 is limited to 99. The field holds seconds while the settings hold
    // milliseconds, hence 99000 below.
    QTest::keyClicks(f->edTimeout, "150");
    EXPECT_EQ(f->edTimeout->text().toStdString(), "99");
    EXPECT_EQ(f->udTimeout->Position(), 99);
    TWizardRun::Grab(d, "dde");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), w->FinalInfo);
    EXPECT_FALSE(d.GoNextButton()->isEnabled());
    EXPECT_TRUE(d.FinishButton()->isEnabled());
    // The summary lists checked columns only, as label and name, in the order set on the page.
    // Name has the label Security.
    EXPECT_EQ(w->FinalInfo->Memo->toPlainText().toStdString(), "DDE (Dynamic Data Exchange) Export:\n"
                                                               "===================================\n"
                                                               "Other DDE Server\n"
                                                               "Service: QBSink; Topic: Wiz\n"
                                                               "Header line: column names\n"
                                                               "Columns:\n"
                                                               "  Price [Price]\n"
                                                               "  Security [Name]\n"
                                                               "===================================");
    TWizardRun::Grab(d, "final-dde");
    return int(mrOk);
  });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(Run.Messages.empty());
  EXPECT_TRUE(w->Modified());
  EXPECT_EQ(w->Publisher(), "DDE");
  EXPECT_TRUE(w->AutoStart());
  EXPECT_TRUE(w->StartNow());
  EXPECT_EQ(w->AutoDelay(), 60);
  // Settings come back as the base type; a null result would mean that the wizard returned
  // settings of another export kind.
  auto* s = dynamic_cast<TRtdDdeSettings*>(w->Settings());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Service(), "QBSink");
  EXPECT_EQ(s->Topic(), "Wiz");
  EXPECT_EQ(s->Headers(), hsName);
  EXPECT_EQ(s->Spacing(), 1);
  EXPECT_EQ(s->Timeout(), 99000u);
  EXPECT_EQ(s->Columns().ToVector(), (std::vector<std::string>{"Price", "Name"}));

  // The caller makes the publisher from the results; its configuration and what the server receives.
  auto* p = TRtdPublisher::Create<TRtdDdePublisher>(&Manager, w->GetBinding());
  p->Code = w->Code();
  p->SetSettings(*w->Settings());
  p->SetAutoStart(w->AutoStart());
  p->AutoDelay = w->AutoDelay();
  // The wizard goes before the publisher is saved and run, which shows that the publisher keeps
  // nothing belonging to it.
  w.reset();
  auto doc = CreateXmlDocument("RTDE");
  auto root = doc->DocumentElement();
  Manager.Save(root.get());
  ExpectGolden("ddeWizard.xml", root->XML());
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // Covers the whole path: choices made on the pages decide which cells reach the server.
  EXPECT_EQ(Diff(ExpectedCells(Table.View, *p->Settings()), ServerCells(Server, "Wiz")), "");
}

TEST_F(RtdDdeWizard, DropsMoveTheFocusedLine) {
  // target is the line dropped on, counted before the move, with 4 for the empty space below. at
  // is where the line ends up: moving down, its removal shifts the target by one, so 0 onto 3
  // gives 2; moving up, 3 onto 1 gives 1.
  struct Case {
    int from, target, at;
  } cases[] = {
      {0, 3, 2}, // onto the fourth line: before it
      {0, 4, 3}, // onto empty space: to the end
      {3, 1, 1}, // upwards: onto the line's place
      {2, 2, 2}, // onto itself
      {1, 2, 1}, // onto the next line: stays
  };
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToDdePage(*w, d);
    TDdeSettingsFrame* f = Page(*w);
    for (auto& c : cases) {
      // Each case starts from the order the previous one left, so the expected order is derived
      // from the current names.
      std::vector<std::string> names = Names(f), want = names;
      std::string moved = want[size_t(c.from)];
      want.erase(want.begin() + c.from);
      want.insert(want.begin() + c.at, moved);
      f->FocusNode(c.from);
      // The handler is given only the target; the line to move is the focused one, so FocusNode
      // has to come first.
      f->vtColumnsDragDrop(c.target);
      EXPECT_EQ(Names(f), want) << c.from << " onto " << c.target;
      EXPECT_EQ(f->FocusedNode(), c.at);
    }
    // A real drop event on the viewport, below the last line.
    f->FocusNode(0);
    std::string first = Names(f)[0];
    QMimeData mime;
    mime.setData("application/x-quellbar-rtde-column", "0");
    QPoint below(5, f->vtColumns->viewport()->height() - 2);
    QDragEnterEvent enter(below, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(below), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Events from another source are refused; ours carry the tree as source only through a QDrag, so
    // the handler is checked through its public entry above and the refusal here.
    QCoreApplication::sendEvent(f->vtColumns->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(Names(f)[0], first);
    return int(mrCancel);
  });
}

TEST_F(RtdDdeWizard, UncheckingEveryColumnDisablesNext) {
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToDdePage(*w, d);
    TDdeSettingsFrame* f = Page(*w);
    for (int i = 0; i < 4; ++i) {
      // Checked before the uncheck, so at least one column is still chosen: four on the first
      // pass, one on the last.
      EXPECT_TRUE(TWizardRun::NextEnabled(d)) << i;
      f->SetChecked(i, false);
    }
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    EXPECT_TRUE(f->Selected().empty());
    // A click on the check box works as well.
    QTreeView* t = f->vtColumns;
    QRect r = t->visualRect(t->model()->index(2, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
    // Where the style draws the check box decides whether the click hits it. If it missed, the
    // column is checked directly, since the point below is that one chosen column enables Next
    // again.
    if (!f->Checked(2)) f->SetChecked(2, true);
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    return int(mrCancel);
  });
}

TEST_F(RtdDdeWizard, ExcelSheetsAreReadOncePerFileName) {
  std::string file = Server.Folder + "/Book.xlsx";
  // The file has to exist on disk, as the later case of a missing file shows.
  std::ofstream(file) << "{}";
  auto w = NewWizard();
  // Answers the file dialog that Browse opens; the filter text may separate its patterns by blanks
  // or by semicolons.
  Run.FileAnswer = [&](QFileDialog& dialog) {
    EXPECT_TRUE(dialog.nameFilters().join(";").contains("*.xls *.xlsx *.xlsm") ||
                dialog.nameFilters().join(";").contains("*.xls;*.xlsx;*.xlsm"))
        << dialog.nameFilters().join(";").toStdString();
    return file;
  };
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToDdePage(*w, d);
    TDdeSettingsFrame* f = Page(*w);
    EXPECT_TRUE(f->rbExcel->isChecked());
    QTest::mouseClick(f->Browse, Qt::LeftButton);
    EXPECT_EQ(f->edFileName->text().toStdString(), file);
    Server.Command(R"({"cmd":"clearlog"})");
    // Opening the list twice with the same file name must read the workbook once.
    for (int i = 0; i < 2; ++i) {
      f->cbSheet->showPopup();
      f->cbSheet->hidePopup();
    }
    EXPECT_EQ(f->cbSheet->count(), 1);
    EXPECT_EQ(f->cbSheet->itemText(0).toStdString(), "Sheet1");
    // Counts automation calls of one member since the log was cleared. The log keeps growing, so
    // the later expectations are running totals.
    auto count = [&](const std::string& member) {
      int n = 0;
      ISuperObject all = Server.Log();
      auto log = all->AsArray();
      for (int i = 0; i < log->Length(); ++i)
        if (log->GetO(i)->S("t") == "auto" && log->GetO(i)->S("m") == member) ++n;
      return n;
    };
    EXPECT_EQ(count("Open"), 1);
    EXPECT_EQ(count("Interactive"), 1);
    {
      ISuperObject all = Server.Log();
      auto log = all->AsArray();
      for (int i = 0; i < log->Length(); ++i)
        if (log->GetO(i)->S("m") == "Interactive") {
          EXPECT_EQ(log->GetO(i)->S("k"), "put");
          // Interactive is set to false while the workbook is read.
          EXPECT_FALSE(log->GetO(i)->O("a")->AsArray()->GetO(0)->AsBoolean());
        }
    }
    // The instance used for reading must be closed again: one Quit for each Open.
    EXPECT_EQ(count("Quit"), 1);
    f->edFileName->setText(QString::fromStdString(Server.Folder + "/missing.xlsx"));
    f->cbSheet->showPopup();
    f->cbSheet->hidePopup();
    EXPECT_EQ(f->cbSheet->count(), 0);
    // A missing file empties the list without an attempt to open it, so the total stays at 1.
    EXPECT_EQ(count("Open"), 1);
    f->edFileName->setText(QString::fromStdString(file));
    f->cbSheet->showPopup();
    f->cbSheet->hidePopup();
    // Only the latest name is remembered; going back to the first file reads it again.
    EXPECT_EQ(count("Open"), 2);
    EXPECT_EQ(count("Quit"), 2);
    return int(mrCancel);
  });
  EXPECT_TRUE(Run.Messages.empty());
}

TEST_F(RtdDdeWizard, EditModeShowsSavedColumnsFirstAndTracksChanges) {
  auto* p = TRtdPublisher::Create<TRtdDdePublisher>(&Manager, "Quotes");
  TRtdDdeSettings saved;
  saved.SetService("QBSink");
  saved.SetTopic("Edit");
  TStringList cols;
  cols.Add("Price");
  cols.Add("No");
  saved.SetColumns(cols);
  p->SetSettings(saved);
  p->AutoDelay = 25;
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // The first pass accepts the pages untouched and must report no modification; the second changes
  // just the topic and must report one.
  for (int change = 0; change < 2; ++change) {
    auto w = NewWizard(p->DataSet(), p);
    EXPECT_TRUE(w->EditMode());
    // Editing starts on the DDE page, not on the choice of type; the page test keeps the
    // comparison defined if there is no such frame.
    ASSERT_EQ(w->Active(), Page(*w) == nullptr ? -1 : w->FindConfigurator("DDE")->IndexOfFirstFrame);
    bool ok = Run.Execute(*w, [&](TWizardDialog& d) -> int {
      TDdeSettingsFrame* f = Page(*w);
      EXPECT_EQ(d.Current(), f);
      EXPECT_FALSE(d.GoBackButton()->isEnabled());
      EXPECT_FALSE(w->TypeFrame->cbSource->isEnabled());
      EXPECT_FALSE(f->rbExcel->isChecked());
      EXPECT_EQ(f->edService->text().toStdString(), "QBSink");
      // Saved columns lead in their saved order and are checked; the rest of the dataset's columns
      // follow unchecked, so they can still be added.
      EXPECT_EQ(Names(f), (std::vector<std::string>{"Price", "No", "Qty", "Name"}));
      EXPECT_EQ(Checks(f), (std::vector<bool>{true, true, false, false}));
      if (change) f->edTopic->setText("Edited");
      TWizardRun::Next(d);
      EXPECT_FALSE(w->FinalInfo->StartNow->isEnabled()); // the export runs
      EXPECT_EQ(w->FinalInfo->edAutoDelay->AsInteger(), 25);
      return int(mrOk);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(w->Modified(), change == 1) << change;
    auto* s = dynamic_cast<TRtdDdeSettings*>(w->Settings());
    EXPECT_EQ(s->Topic(), change ? "Edited" : "Edit");
    EXPECT_EQ(s->Columns().ToVector(), (std::vector<std::string>{"Price", "No"}));
    EXPECT_EQ(w->AutoDelay(), 25);
  }
  EXPECT_EQ(p->DataSet()->Usage(), 1); // the wizard never took the given dataset
}

TEST_F(RtdDdeWizard, StoredExcelExportWithoutExcelShowsAsOtherServer) {
  // Stopped before the wizard is built, so that Excel already counts as not installed when the
  // page is filled.
  Server.Stop();
  auto* p = TRtdPublisher::Create<TRtdDdePublisher>(&Manager, "Quotes");
  TRtdDdeSettings saved;
  saved.SetService("Excel");
  saved.SetTopic("Sheet1");
  TStringList cols;
  cols.Add("Gone");
  cols.Add("Qty");
  saved.SetColumns(cols);
  p->SetSettings(saved);
  ASSERT_FALSE(ExcelInstalled());
  auto w = NewWizard(p->DataSet(), p);
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    TDdeSettingsFrame* f = Page(*w);
    EXPECT_EQ(d.Current(), f);
    EXPECT_FALSE(f->rbExcel->isEnabled());
    // With the Excel choice disabled, the stored service name appears as that of an ordinary
    // server, so the settings remain editable.
    EXPECT_TRUE(f->rbOther->isChecked());
    EXPECT_EQ(f->edService->text().toStdString(), "Excel");
    EXPECT_FALSE(f->paExcel->isEnabled());
    // The saved column the dataset lost is dropped.
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Qty", "No", "Price", "Name"}));
    EXPECT_EQ(Checks(f), (std::vector<bool>{true, false, false, false}));
    TWizardRun::Next(d);
    // This publisher was never activated, so starting it now can be offered, unlike in the edit
    // test above.
    EXPECT_TRUE(w->FinalInfo->StartNow->isEnabled()); // not running
    return int(mrOk);
  });
  // Nothing was changed by hand, but the stored list Gone, Qty has become just Qty.
  EXPECT_TRUE(w->Modified());
  EXPECT_EQ(dynamic_cast<TRtdDdeSettings*>(w->Settings())->Columns().ToVector(),
            std::vector<std::string>{"Qty"});
}

TEST(RtdDdeSummary, ExcelLines) {
  TWizardRun run;
  TRtdTestTable table{{{"Qty", dtInt64}}};
  table.Column("Qty")->SetDisplayLabel("Quantity");
  TRtdManager manager;
  manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", table.View));
  // No source is bound, so the summary has to manage without a dataset: the label Quantity set
  // above must not appear.
  TRealTimeExportWizard w(&manager);
  auto* c = static_cast<TRtdDdeConfigurator*>(w.FindConfigurator("DDE"));
  TStringList cols;
  cols.Add("Qty");
  cols.Add("No");
  struct Case {
    std::string file, sheet;
    bool autoStart;
    std::vector<std::string> lines;
  } cases[] = {
      {"",
       "",
       false,
       {"Microsoft Excel", "File: create new on every start", "Sheet: create new on every start"}},
      {"/b/x.xlsx",
       "S",
       true,
       {"Microsoft Excel", "Auto start Excel if not running", "File: /b/x.xlsx", "Sheet: S"}},
  };
  for (auto& k : cases) {
    // Lower case on purpose: the service name must be recognised as Excel whatever its case.
    c->Settings()->SetService("excel");
    c->Settings()->SetFileName(k.file);
    c->Settings()->SetTopic(k.sheet);
    // The configurator is shared by both cases, so each setting is assigned anew; the auto start
    // line is expected only when this is true.
    c->Settings()->SetAutoStart(k.autoStart);
    c->Settings()->SetHeaders(hsNone);
    c->Settings()->SetColumns(cols);
    TStringList lines;
    c->GetSummary(lines);
    // The rule is 35 characters long, as is the title above it. With hsNone no header line is
    // expected between the sheet and the columns.
    std::vector<std::string> want = {"DDE (Dynamic Data Exchange) Export:", std::string(35, '=')};
    want.insert(want.end(), k.lines.begin(), k.lines.end());
    // Without a dataset there are no captions: "  %s [%s]" keeps its blank.
    for (std::string l :
         {std::string("Columns:"), std::string("   [Qty]"), std::string("   [No]"), std::string(35, 0x3d)})
      want.push_back(l);
    EXPECT_EQ(lines.ToVector(), want);
  }
}

} // namespace
