/*
 * Drives the export wizard page by page and checks its captions, page changes, messages and hold
 * on datasets. Execute opens the dialog, the answer hook passes it to the test's lambda, and the
 * lambda clicks through the pages and returns the result that closes it. Datasets come from a
 * counting factory over an in-memory table, so a page change shows up in Manager.Datasets() and
 * Factory->Created. The last chosen type, the translator's language and the type registries
 * outlive a single wizard, so what one test leaves there can reach the next.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

#include "RtdFakes.h"
#include "RtdTestTable.h"
#include "RtdWizardHarness.h"
#include "controls/controls/VornaNumberEdit.h"
#include "export/RTDDE.h"
#include "export/RTDDEWiz.h"
#include "export/RtdWizControls.h"
#include "export/wfDDE.h"
#include "export/wfFinalInfo.h"
#include "export/wfSelectType.h"

namespace {

// A type whose configurator contributes no page.
struct TEmptyConfigurator : TRtdConfigurator {
  using TRtdConfigurator::TRtdConfigurator;
  TRtdSettings* GetSettings() override { return nullptr; }
  void CreateFrames() override {}
  void GetSummary(TStrings&) override {}
};

struct RtdWizard : ::testing::Test {
  TWizardRun Run;
  TFakeClock Clock;
  TRtdTestTable Table{{{"Qty", dtInt64}, {"Price", dtDouble}, {"Name", dtAnsiString}}};
  // Declared after Clock and Table and therefore destroyed before them: fake timers take
  // themselves off the clock's list when they die, and the dataset factory points at the table's
  // view.
  TRtdManager Manager;
  TTestDatasetFactory* Factory;

  RtdWizard() {
    InitializeRtde();
    Table.Column("Name")->SetDisplayLabel("Security");
    // The manager holds the factory through the IRef below; this plain pointer is kept only to
    // read Created.
    Factory = new TTestDatasetFactory("Quotes", Table.View);
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(Factory);
    // The last choice is shared by all wizards; -1 clears it, so a test starts on the default type
    // whatever ran before.
    SelectTypeLastIndex() = -1;
  }
  ~RtdWizard() override { Manager.ClearPublishers(); }

  std::unique_ptr<TRealTimeExportWizard> NewWizard() {
    auto w = std::make_unique<TRealTimeExportWizard>(&Manager);
    // Added out of alphabetical order, so that finding "Quotes" at index 0 proves the list is
    // sorted.
    w->Sources().Add("Trades", "Trades");
    w->Sources().Add("Quotes", "Quotes");
    return w;
  }
  static TDdeSettingsFrame* DdePage(TRealTimeExportWizard& w) {
    // The cast is unchecked: it relies on "DDE" being registered and on its configurator having
    // this class.
    return static_cast<TRtdDdeConfigurator*>(w.FindConfigurator("DDE"))->Frame();
  }
  static std::vector<std::string> Names(TDdeSettingsFrame* f) {
    return TWizardRun::ColumnTexts(f->vtColumns);
  }
};

TEST_F(RtdWizard, PageZeroTypesDefaultAndLastChoice) {
  auto w = NewWizard();
  QComboBox* types = w->TypeFrame->cbConfigurator;
  std::vector<std::string> items;
  for (int i = 0; i < types->count(); ++i)
    items.push_back(types->itemText(i).toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"ADO (Active Data Objects)", "DDE (Dynamic Data Exchange)"}));
  EXPECT_EQ(w->TypeFrame->cbSource->itemText(0).toStdString(), "Quotes"); // sorted
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    EXPECT_EQ(w->TypeFrame->cbSource->maxVisibleItems(), 8); // at least 8 rows, and they fit the page
    EXPECT_EQ(w->TypeFrame->GetSelected(), "DDE");
    EXPECT_EQ(w->TypeFrame->Information->text().toStdString(),
              "DDE enables data export to Microsoft Excel or custom DDE-server");
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    w->TypeFrame->cbSource->setCurrentIndex(0);
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    w->TypeFrame->SetSelected("ADO");
    EXPECT_NE(w->TypeFrame->Information->text().toStdString().find("ADO enables"), std::string::npos);
    TWizardRun::Grab(d, "type");
    TWizardRun::Next(d);
    return int(mrCancel);
  });
  // The next wizard starts on the type chosen last.
  auto w2 = NewWizard();
  // The first wizard was cancelled, yet its choice of ADO is still offered here.
  Run.Execute(*w2, [&](TWizardDialog&) -> int {
    EXPECT_EQ(w2->TypeFrame->GetSelected(), "ADO");
    return int(mrCancel);
  });
}

TEST_F(RtdWizard, CaptionFollowsCodeAndDatasetAndBackGivesTheDatasetBack) {
  auto w = NewWizard();
  w->SetCode("007");
  EXPECT_EQ(w->Caption(), "Dynamic Export Wizard: #007");
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    EXPECT_EQ(d.Caption(), "Dynamic Export Wizard: #007");
    w->SetBinding("Quotes");
    EXPECT_EQ(w->GetBinding(), "Quotes");
    w->TypeFrame->SetSelected("DDE");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), DdePage(*w));
    EXPECT_EQ(d.Caption(), "Dynamic Export Wizard: #007 - Quotes");
    EXPECT_EQ(Manager.Datasets().size(), 1u);
    EXPECT_EQ(w->DataSet()->Usage(), 1);
    // The field map was built on leaving page 0.
    EXPECT_EQ(Names(DdePage(*w)), (std::vector<std::string>{"No", "Qty", "Price", "Name"}));
    TWizardRun::Back(d);
    EXPECT_EQ(d.Current(), w->TypeFrame);
    EXPECT_EQ(w->DataSet(), nullptr);
    EXPECT_TRUE(Manager.Datasets().empty()); // freed when its last user let it go
    EXPECT_EQ(d.Caption(), "Dynamic Export Wizard: #007");
    TWizardRun::Next(d);
    // Going back freed the first dataset, so the second Next has to create another one instead of
    // finding it in the manager.
    EXPECT_EQ(Factory->Created, 2);
    return int(mrCancel);
  });
  w.reset();
  EXPECT_TRUE(Manager.Datasets().empty());
}

TEST_F(RtdWizard, DatasetFreedElsewhereIsForgotten) {
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    w->SetBinding("Quotes");
    TWizardRun::Next(d);
    TRtdDataset* ds = w->DataSet();
    EXPECT_NE(ds, nullptr);
    ds->Release(); // its only user goes away behind the wizard's back
    EXPECT_EQ(w->DataSet(), nullptr);
    // The caption is a stored text: it still names the lost dataset until UpdateCaption builds it
    // again.
    EXPECT_EQ(w->Caption(), "Dynamic Export Wizard: Quotes");
    w->UpdateCaption();
    EXPECT_EQ(w->Caption(), "Dynamic Export Wizard");
    TWizardRun::Back(d);
    return int(mrCancel);
  });
  w.reset(); // no double release
  EXPECT_TRUE(Manager.Datasets().empty());
}

TEST_F(RtdWizard, MissingDatasetAndMissingConfiguratorStayOnPageZero) {
  // Registering the publisher is what puts the type in the list; the wizard never leaves page zero
  // with it, so the null creator is not called. The registries are singletons and keep the entry
  // after this test.
  TRtdPublisherFactory::Instance().Register(
      "ZEmpty", [](TRtdManager*, const std::string&) -> TRtdPublisher* { return nullptr; });
  TRtdConfiguratorFactory::Instance().Register("ZEmpty", [](TRealTimeExportWizard* w) {
    return std::unique_ptr<TRtdConfigurator>(new TEmptyConfigurator(w));
  });
  auto w = NewWizard();
  w->Sources().Add("Nowhere", "Nowhere");
  EXPECT_EQ(w->FindConfigurator("ZEmpty"), nullptr); // dropped: no page
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    w->SetBinding("Quotes");
    w->TypeFrame->SetSelected("ZEmpty");
    EXPECT_EQ(w->TypeFrame->GetSelected(), "ZEmpty");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), w->TypeFrame);
    w->SetBinding("Nowhere");
    w->TypeFrame->SetSelected("DDE");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), w->TypeFrame);
    return int(mrCancel);
  });
  // One message for each refused Next, in click order: first the type without a configurator, then
  // the source without a dataset.
  ASSERT_EQ(Run.Messages.size(), 2u);
  EXPECT_EQ(Run.Messages[0], "Settings configurator not found for ZEmpty");
  EXPECT_NE(Run.Messages[1].find("Nowhere"), std::string::npos);
}

TEST_F(RtdWizard, FinalPageAutoStartDelayAndEscapeInTheMemo) {
  TFinalInfoFrame page(nullptr);
  EXPECT_EQ(page.edAutoDelay->AsInteger(), 60);
  EXPECT_EQ(page.edAutoDelay->MaxLength(), 3);
  EXPECT_EQ(page.edAutoDelay->Increment(), 10);
  page.show();
  EXPECT_TRUE(page.edAutoDelay->isEnabled());
  QTest::mouseClick(page.AutoStart, Qt::LeftButton);
  EXPECT_FALSE(page.edAutoDelay->isEnabled());
  // Emptied while auto start is off; switching it on again must bring back the default of 60, not
  // an empty or zero delay.
  page.edAutoDelay->SetText("");
  QTest::mouseClick(page.AutoStart, Qt::LeftButton);
  EXPECT_TRUE(page.edAutoDelay->isEnabled());
  EXPECT_EQ(page.edAutoDelay->AsInteger(), 60);
  page.hide();

  // Escape in the memo reaches the dialog's Cancel, through the real modal loop.
  SetModalAnswerHook(nullptr);
  auto w = NewWizard();
  w->SetBinding("Quotes");
  w->TypeFrame->SetSelected("DDE");
  // Two steps, from the type page over the DDE page to the final one, taken without a dialog.
  w->GoNext();
  w->GoNext();
  ASSERT_EQ(w->Active(), w->LastIndex);
  TWizardDialog d(nullptr, w.get());
  // ShowModal blocks, so the key press is queued beforehand and arrives once the modal loop runs.
  QTimer::singleShot(0, &d, [&] { QTest::keyClick(w->FinalInfo->Memo, Qt::Key_Escape); });
  // Ends the loop after three seconds if Escape gets lost; the test then fails on mrAbort instead
  // of hanging.
  QTimer::singleShot(3000, &d, [&] { d.SetModalResult(mrAbort); });
  EXPECT_EQ(d.ShowModal(), mrCancel);
}

TEST_F(RtdWizard, ADelayThatIsNoNumberLeavesTheDelayAsItWas) {
  auto w = NewWizard();
  ASSERT_TRUE(Run.Execute(*w, [&](TWizardDialog& d) -> int {
    w->SetBinding("Quotes");
    w->TypeFrame->SetSelected("DDE");
    TWizardRun::Next(d);
    DdePage(*w)->edService->setText("S"); // no Excel here: another server
    DdePage(*w)->edTopic->setText("T");
    TWizardRun::Next(d);
    // Both boxes start out checked, so one click each turns them off.
    QTest::mouseClick(w->FinalInfo->AutoStart, Qt::LeftButton);
    QTest::mouseClick(w->FinalInfo->StartNow, Qt::LeftButton);
    w->FinalInfo->edAutoDelay->SetText("");
    return int(mrOk);
  }));
  EXPECT_EQ(w->AutoDelay(), 60);
  EXPECT_FALSE(w->AutoStart());
  EXPECT_FALSE(w->StartNow());
  EXPECT_TRUE(w->Modified()); // a new export
}

TEST_F(RtdWizard, RussianTexts) {
  // Set before the wizard is built, because the caption and the type list are checked before the
  // dialog is ever shown.
  Translator().SetLanguage("Russian");
  auto w = NewWizard();
  EXPECT_EQ(w->Caption(), "Мастер динамического экспорта");
  EXPECT_EQ(w->TypeFrame->cbConfigurator->itemText(1).toStdString(), "DDE (динамический обмен данными)");
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    EXPECT_EQ(w->TypeFrame->findChild<QLabel*>("lbSource")->text().toStdString(), "Исходная таблица:");
    w->SetBinding("Quotes");
    w->TypeFrame->SetSelected("DDE");
    TWizardRun::Next(d);
    DdePage(*w)->edService->setText("S");
    DdePage(*w)->edTopic->setText("T");
    TWizardRun::Next(d);
    EXPECT_EQ(w->FinalInfo->AutoStart->text().toStdString(), "Автозапуск экспорта");
    // rfind with position 0 matches only at the start, so this checks the first words and leaves
    // the rest of the summary open.
    EXPECT_EQ(w->FinalInfo->Memo->toPlainText().toStdString().rfind("Экспорт через DDE", 0), 0u);
    return int(mrCancel);
  });
  // The translator is shared, and a fixture without a TWizardRun sets no language itself.
  Translator().SetLanguage("English");
}


} // namespace
