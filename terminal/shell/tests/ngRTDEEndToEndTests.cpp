// The export through the terminal as a user drives it, against the simulator and the DDE test server:
// a securities table exported from its window through the wizard, its failure, the profile, and the
// next session that brings the export back by itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>

#include "base/WizDlg.h"
#include "controls/forms/ModalAnswer.h"
#include "export/RTDDE.h"
#include "export/RTDDEWiz.h"
#include "export/tests/RtdDdeCells.h"
#include "export/wfDDE.h"
#include "export/wfFinalInfo.h"
#include "export/wfSelectType.h"
#include "platform/dde/tests/DdeTestServer.h"
#include "platform/vcl/Graphics.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngRTDEModule.h"
#include "terminal/shell/tests/RTDEModuleFixture.h"
#include "terminal/shell/tests/RTDETerminalDriver.h"
#include "terminal/shell/wdModuleHost.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

using namespace rtde_test;

namespace {

void Pump() {
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
}

// The wizard's Next button, as a user clicks it.
void Next(TWizardDialog& d) {
  d.UpdateActions();
  ASSERT_TRUE(d.GoNextButton()->isEnabled());
  QTest::mouseClick(d.GoNextButton(), Qt::LeftButton);
  Pump();
}

// The rows the server holds against the view; the header row names the columns as the publisher does.
std::string RowsDiff(TVekView* View, const TRtdDdeSettings& Settings, TDdeTestServer& Server) {
  std::istringstream all(Diff(ExpectedCells(View, Settings), ServerCells(Server, "Secs")));
  std::string out, line;
  while (std::getline(all, line))
    if (line.rfind("R1C", 0) != 0) out += line + "\n";
  return out;
}

class RTDEEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TTerminal::PrepareProcess();
    InitializeNGLogonDialog();
    InitializeNGRTDE();
  }
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    Sim.SetEnvironment();
    Sim.Control("/info/delayed", R"({"on":false})"); // a delayed table is not offered for export
  }
  void TearDown() override {
    SetModalAnswerHook({});
    Terminal.reset();
    DropMarketsTree();
  }
  // A terminal logged on, its export module ready.
  TmdlNGRTDE* Open() {
    Terminal = std::make_unique<TTerminal>(Sim);
    if (!Terminal->LogOn()) return nullptr;
    auto* m = dynamic_cast<TmdlNGRTDE*>(Terminal->Module());
    if (!m || !PumpUntil([&] { return m->IsReady(); }, 10000)) return nullptr;
    if (auto* host = dynamic_cast<TMainModuleHost*>(m->parent()))
      host->SignalManager = &Signals; // the terminal has no signal manager of its own yet
    return m;
  }
  TVekRecord* ExportRow(int i = 0) {
    TVekTable* t = Terminal->Store()->FindTable("SYS_RTDE");
    return t && t->Records()->Count() > i ? t->Records()->Items(i) : nullptr;
  }
  static std::string Text(TVekRecord* r, const char* Column) {
    return r ? r->Format(std::string_view(Column)) : "";
  }
  static bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  TAvkSim Sim;
  std::unique_ptr<TTerminal> Terminal;
  TRecordingSignals Signals;
};

TEST_F(RTDEEndToEnd, ASecuritiesTableToTheDdeServerFailsIsSavedAndComesBackInTheNextRun) {
  TDdeTestServer server;
  TmdlNGRTDE* m = Open();
  ASSERT_TRUE(m) << "no session";
  EXPECT_EQ(m, mdlRTDE());
  TAVKTableResource* resource = Terminal->OpenSecurities();
  ASSERT_TRUE(resource) << "no securities window";
  const std::string image = resource->Image();
  const std::string title = ResourceManager().SmartResourceTitle(resource);
  ASSERT_TRUE(PumpUntil([&] { return m->FindDataSourceByName(image) != nullptr; }, 5000))
      << "no source for " << image;

  // "Export Table..." from the securities window: the wizard to the DDE server, started now and by itself
  m->RTDECreateCurrent->Update();
  ASSERT_TRUE(m->RTDECreateCurrent->Enabled());
  std::string preselected;
  std::vector<std::string> messages;
  m->ExecuteWizard = [&](TRealTimeExportWizard& w) {
    // the wizard's dialog comes to the answer hook, which drives it like a user
    SetModalAnswerHook([&](TModalQuestion& q) -> int {
      auto* dialog = dynamic_cast<TWizardDialog*>(q.Form);
      if (!dialog) {
        messages.push_back(q.MainInstruction.empty() ? q.Content : q.MainInstruction);
        return q.Buttons.empty() ? int(mrClose) : q.Buttons.front();
      }
      TWizardDialog& d = *dialog;
      d.show();
      Pump();
      preselected = w.GetBinding();
      w.TypeFrame->SetSelected("DDE");
      Next(d);
      TDdeSettingsFrame* f = static_cast<TRtdDdeConfigurator*>(w.FindConfigurator("DDE"))->Frame();
      QTest::mouseClick(f->rbOther, Qt::LeftButton, {}, QPoint(8, f->rbOther->height() / 2));
      QTest::keyClicks(f->edService, "QBSink");
      QTest::keyClicks(f->edTopic, "Secs");
      Next(d);
      EXPECT_EQ(d.Current(), w.FinalInfo);
      EXPECT_TRUE(w.FinalInfo->AutoStart->isChecked()); // both by default
      EXPECT_TRUE(w.FinalInfo->StartNow->isChecked());
      auto* delay = w.FinalInfo->findChild<QWidget*>("edAutoDelay");
      EXPECT_TRUE(delay);
      QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(delay, "2");
      return int(mrOk);
    });
    const bool done = w.Execute();
    SetModalAnswerHook({});
    return done;
  };
  m->RTDECreateCurrent->Execute();
  EXPECT_EQ(preselected, image);
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(m->Manager()->Publishers().size(), 1u);
  TRtdPublisher* p = m->Manager()->Publishers()[0];
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  EXPECT_TRUE(p->AutoStart());
  EXPECT_EQ(p->AutoDelay, 2);
  // the first export opens the manager, then the log
  const std::vector<std::string> codes = Terminal->WindowCodes();
  EXPECT_TRUE(Has(codes, "RTDEManager") && Has(codes, "RTDEEventLog")) << codes.size();
  TVekRecord* row = ExportRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(Text(row, "NUMBER"), "001");
  EXPECT_EQ(Text(row, "STATUS"), "A");
  EXPECT_EQ(Text(row, "TYPE"), "DDE");
  EXPECT_EQ(Text(row, "SOURCE"), image);
  EXPECT_EQ(Text(row, "SOURCE.TEXT"), title);
  EXPECT_NE(Text(row, "TARGET").find("QBSink"), std::string::npos) << Text(row, "TARGET");
  auto* settings = static_cast<TRtdDdeSettings*>(p->GetSettings());
  EXPECT_TRUE(
      DdePumpUntil([&] { return RowsDiff(p->DataSet()->Source(), *settings, server).empty(); }, 10000))
      << RowsDiff(p->DataSet()->Source(), *settings, server);

  // the server goes: the next change fails the export; logged, red while highlighted, signalled
  server.Stop();
  for (int i = 0; i < 10 && p->Status() != stFailed; ++i) {
    Sim.Control("/step", R"({"count":20})");
    Terminal->Resources().ManualRefresh(resource);
    DdePumpUntil([&] { return p->Status() == stFailed; }, 2000);
  }
  ASSERT_EQ(p->Status(), stFailed);
  EXPECT_EQ(Text(row, "STATUS"), "F");
  TVekTable* log = Terminal->Store()->FindTable("SYS_RTDELOG");
  ASSERT_GT(log->Records()->Count(), 1);
  EXPECT_EQ(Text(log->Records()->Items(log->Records()->Count() - 1), "STATUS"), "F");
  ASSERT_TRUE(row->RowFlags().Contains(rfHighlight));
  TCanvas canvas;
  m->RTDEManagerFormat(canvas, row, 0);
  EXPECT_EQ(canvas.Brush().Color(), clRed);
  EXPECT_NE(std::find(Signals.Log.begin(), Signals.Log.end(), "signal RTDEEventLog F"), Signals.Log.end());

  // quit: the profile keeps the export with how its table was opened
  Terminal->CloseAllWindows(); // the next session opens no window of its own
  ASSERT_TRUE(Terminal->LogOff());
  EXPECT_TRUE(PumpUntil([&] { return !m->IsReady(); }, 10000)); // the session's export ends with it
  TNGProfile* profile = Settings().GetProfile();
  profile->Save();
  std::ifstream in(profile->FullFileName());
  std::stringstream text;
  text << in.rdbuf();
  IRef<IXmlDocument> doc = profile->Document();
  IRef<IXmlElement> rtde = doc->DocumentElement()->SelectChild("RTDE");
  ASSERT_TRUE(rtde) << text.str();
  EXPECT_EQ(rtde->GetAttr("LastCode"), "1");
  IRef<IXmlElement> pub = rtde->SelectChild("publisher");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->GetAttr("name"), "DDE");
  EXPECT_EQ(pub->GetAttr("dataset"), image);
  IRef<IXmlElement> initiator = pub->SelectChild("Initiator");
  ASSERT_TRUE(initiator);
  EXPECT_EQ(initiator->GetAttr("Name"), "Secs");
  EXPECT_TRUE(initiator->SelectChild("Params"));
  EXPECT_NE(text.str().find("LastCode=\"1\""), std::string::npos); // on disk too
  EXPECT_NE(text.str().find("Initiator"), std::string::npos);
  Terminal.reset();

  // the next run (a new process: a fresh resource manager): the securities table is opened again for
  // the export alone, listed with its title, and the export starts by itself about 2 s after it is built
  resource_test::FreshResources();
  TDdeTestServer again;
  m = Open();
  ASSERT_TRUE(m) << "no second session";
  ASSERT_TRUE(PumpUntil([&] { return m->Manager() && m->Manager()->Publishers().size() == 1; }, 10000));
  TRtdPublisher* back = m->Manager()->Publishers()[0];
  EXPECT_EQ(back->Code, "001");
  EXPECT_TRUE(Terminal->WindowCodes().empty());
  TVekTable* sources = Terminal->Store()->FindTable("SYS_RTDESOURCES");
  ASSERT_TRUE(sources->Records()->Find({Variant(image)}));
  EXPECT_EQ(sources->Records()->Find({Variant(image)})->Format(std::string_view("CAPTION")), title);
  ASSERT_TRUE(PumpUntil([&] { return m->FindDataSourceByName(image) != nullptr; }, 15000))
      << "not built again";
  const auto built = std::chrono::steady_clock::now();
  ASSERT_TRUE(DdePumpUntil([&] { return back->Status() == stActive; }, 10000)) << back->Reason();
  const auto waited = std::chrono::steady_clock::now() - built;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::milliseconds(6000));
  auto* s2 = static_cast<TRtdDdeSettings*>(back->GetSettings());
  EXPECT_TRUE(DdePumpUntil([&] { return RowsDiff(back->DataSet()->Source(), *s2, again).empty(); }, 10000));
}

} // namespace
