// The indicators page: the empty state, the add menus and singletons, moving blocks, checks and the
// price basis on the copies, and the page through the window's setup hooks (OK and Cancel).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "base/wdBaseFrame.h"
#include "base/wdTreeUtils.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdHLOCSetupFrame.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

using namespace chartwin;

// Stands in for the window's property dialog: it remembers the last page handed over, without
// owning it, and counts the change notices.
class TSheets : public TInterfacedObject, public IVornaPropertySheets {
public:
  void AddCustomSheet(const std::string& caption, const std::string& name, QWidget* control) override {
    Caption = caption;
    Name = name;
    Page = control;
  }
  void CustomSheetChanged() override { ++Changes; }
  // Reference counting is switched off, because the object is a plain member of the fixture and
  // must not be deleted when an interface reference is dropped.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  std::string Caption, Name;
  QWidget* Page = nullptr;
  int Changes = 0;
};

// Members are destroyed in reverse order, so page goes before the chart, sources and sheets it
// holds pointers to. Keep it declared last.
struct HLOCSetupPage : ::testing::Test {
  static void SetUpTestSuite() {
    // Qt needs its application object before the first widget, and the indicator classes have to
    // be registered before a page offers them in its menus. The volume has a registration of its
    // own.
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
  }
  TFakeSources src;
  TSourcesScope scope{&src};
  TSheets sheets;
  TTimeBandChart chart;
  std::unique_ptr<TfrSetupHLOC> page = std::make_unique<TfrSetupHLOC>(nullptr, &chart, &src.Res, &sheets);

  template <class T> std::unique_ptr<TIndicator> Make(bool enabled = true) {
    auto i = std::make_unique<T>(&chart);
    i->SetEnabled(enabled);
    return i;
  }
  // Looks an action up by object name, which is the class code and not the visible text. It gives
  // null when there is none, and callers use the result unchecked.
  QAction* Item(QMenu* m, const char* code) { return m->findChild<QAction*>(code); }
  // Selection and current row are set separately: NoUpdate moves the focus to the first listed row
  // without touching the selection just made. The list must not be empty, as its first element is
  // read.
  void Select(std::initializer_list<int> rows) {
    vt()->selectionModel()->clearSelection();
    for (int r : rows)
      vt()->selectionModel()->select(vt()->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    vt()->selectionModel()->setCurrentIndex(vt()->model()->index(*rows.begin(), 0),
                                            QItemSelectionModel::NoUpdate);
  }
  QTreeView* vt() { return page->vtIndicators; }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (auto& i : page->Indicators)
      out.push_back(i->Name);
    return out;
  }
};

TEST_F(HLOCSetupPage, EmptyList) {
  page->LoadFrom({});
  EXPECT_EQ(vt()->model()->rowCount(), 0);
  EXPECT_FALSE(page->gbGeneral->isEnabled());
  // The page is not shown in this test, so isVisible would be false in any case; isHidden tells
  // whether the box itself was hidden.
  EXPECT_TRUE(page->gbExtended->isHidden());
  EXPECT_FALSE(page->btDelete->isEnabled());
  EXPECT_FALSE(page->Upper->isEnabled());
  EXPECT_FALSE(page->Lower->isEnabled());
}

TEST_F(HLOCSetupPage, MenusImportantFirstAndTheVolumeOnce) {
  // the important classes (the volume) come first, then a separator, then the rest by name
  QList<QAction*> items = page->pmAll->actions();
  ASSERT_GT(items.size(), 3);
  EXPECT_EQ(items[0]->objectName(), "Volume");
  EXPECT_TRUE(items[1]->isSeparator());
  // Index 2 is the first entry after the separator, so comparing neighbours starts at 3.
  for (int k = 3; k < items.size(); ++k)
    EXPECT_LE(items[k - 1]->text().compare(items[k]->text(), Qt::CaseInsensitive), 0);
  EXPECT_EQ(page->miAdd->actions().size(), items.size());
  page->AddIndicator(&TVolume::Class);
  page->AddIndicator(&TMovingAverage::Class);
  page->AddIndicator(&TMovingAverage::Class);
  // Enabled states are refreshed by this call. The volume is a singleton, so its entry goes grey
  // in both menus once it is listed, while the moving average could be added twice.
  page->CheckMenuItems(page->pmAll);
  page->CheckMenuItems(page->miAdd);
  EXPECT_FALSE(Item(page->pmAll, "Volume")->isEnabled());
  EXPECT_FALSE(Item(page->miAdd, "Volume")->isEnabled());
  EXPECT_TRUE(Item(page->pmAll, "MovingAverage")->isEnabled());
  EXPECT_EQ(page->Indicators.size(), 3u);
  EXPECT_EQ(sheets.Changes, 3);
  // the new one is the target: its editors show
  EXPECT_EQ(page->Target(), page->Indicators.back().get());
  EXPECT_FALSE(page->gbExtended->isHidden());
  EXPECT_TRUE(page->btDelete->isEnabled());
  // An indicator on the page knows the chart only as its prototype. Chart() stays null until
  // SaveInto creates indicators that belong to the chart.
  EXPECT_EQ(page->Indicators.back()->ChartPrototype(), &chart);
  EXPECT_EQ(page->Indicators.back()->Chart(), nullptr);
}

TEST_F(HLOCSetupPage, MovingBlocks) {
  TIndicatorList list;
  for (const char* n : {"1", "2", "3"}) {
    list.push_back(Make<TMovingAverage>());
    list.back()->Name = n;
  }
  page->LoadFrom(list);
  Select({0});
  EXPECT_FALSE(page->Upper->isEnabled());
  EXPECT_TRUE(page->Lower->isEnabled());
  // false moves down: "1" goes from row 0 to row 1 and the selection follows it.
  page->MoveSelected(false);
  EXPECT_EQ(Order(), (std::vector<std::string>{"2", "1", "3"}));
  EXPECT_EQ(FirstSelected(vt()), 1);
  // back to 1, 2, 3, then {1, 3} up: the block closes up at the top
  page->MoveSelected(true);
  ASSERT_EQ(Order(), (std::vector<std::string>{"1", "2", "3"}));
  // Row 0 cannot rise, but row 2 can close the gap, so "3" passes "2" and gives 1, 3, 2. The
  // selection is then one block at the top, and Upper goes off.
  Select({0, 2});
  EXPECT_TRUE(page->Upper->isEnabled()) << "a gap counts";
  EXPECT_TRUE(page->Lower->isEnabled());
  page->MoveSelected(true);
  EXPECT_EQ(Order(), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_EQ(FirstSelected(vt()), 0);
  EXPECT_EQ(FinalSelected(vt()), 1);
  EXPECT_FALSE(page->Upper->isEnabled());
  // the window's list is not touched
  EXPECT_EQ(list[1]->Name, "2");
  // Delete removes the focused one
  Select({1});
  page->DeleteFocused();
  EXPECT_EQ(Order(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(HLOCSetupPage, ChecksAndBasisChangeTheCopies) {
  TIndicatorList list;
  list.push_back(Make<TMovingAverage>());
  page->LoadFrom(list);
  ASSERT_EQ(page->Target(), page->Indicators[0].get());
  QModelIndex first = vt()->model()->index(0, 0);
  EXPECT_EQ(vt()->model()->data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(vt()->model()->data(first).toString().toStdString(),
            page->Indicators[0]->EntityName() + " \u2014 " + FamilyName(&TMovingAverage::Class));
  // Writing the check state through the model switches the page's copy off and counts as one
  // change.
  vt()->model()->setData(first, Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(page->Indicators[0]->Enabled());
  EXPECT_TRUE(list[0]->Enabled()) << "only the copy";
  // "Typical" is basis 5
  ASSERT_TRUE(page->cbSource->isEnabled());
  ASSERT_EQ(page->cbSource->count(), 7);
  EXPECT_EQ(page->cbSource->itemText(5), "Typical");
  page->SourceChanged(5);
  EXPECT_EQ(page->Indicators[0]->BasedOn(), hsTypical);
  EXPECT_EQ(list[0]->BasedOn(), hsClose);
  // One change is the unchecking and one the new basis; LoadFrom itself reports none.
  EXPECT_EQ(sheets.Changes, 2);
  // SaveInto makes new indicators of the chart
  TIndicatorList out;
  page->SaveInto(out, &chart);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->Chart(), &chart);
  EXPECT_EQ(out[0]->BasedOn(), hsTypical);
  EXPECT_FALSE(out[0]->Enabled());
  EXPECT_TRUE(page->DontReload);
  // list still has the close basis, so finding hsTypical proves that DontReload, set by SaveInto,
  // made this load do nothing.
  page->LoadFrom(list);
  EXPECT_EQ(page->Indicators[0]->BasedOn(), hsTypical) << "no reload after the save";
}

TEST_F(HLOCSetupPage, VolumeSource) {
  src.Market = "index";
  TIndicatorList list;
  list.push_back(Make<TVolume>());
  // Configure takes the market from the resources, so Market has to be set first. The same order
  // is repeated below for "shares", before the page copies the indicator again.
  list[0]->Configure(&src.Res);
  ASSERT_TRUE(static_cast<TVolume*>(list[0].get())->FixedMode());
  page->LoadFrom(list);
  // For a volume the price basis box is reused for the mode: index 0 is amount and 1 is value.
  ASSERT_EQ(page->cbSource->count(), 2);
  EXPECT_EQ(page->cbSource->itemText(0), "Amount");
  EXPECT_EQ(page->cbSource->currentIndex(), 1) << "value";
  EXPECT_FALSE(page->cbSource->isEnabled()) << "the market fixes the mode";
  // a market that leaves it free
  src.Market = "shares";
  list[0]->Configure(&src.Res);
  page->DontReload = false;
  page->LoadFrom(list);
  EXPECT_TRUE(page->cbSource->isEnabled());
  page->SourceChanged(0);
  EXPECT_EQ(static_cast<TVolume*>(page->Indicators[0].get())->Mode(), vmAmount);
  EXPECT_EQ(page->cbSource->currentIndex(), 0);
}

TEST_F(HLOCSetupPage, ThroughTheWindowOkAndCancel) {
  std::unique_ptr<TVekChartAction> action = ChartAction(1, "TQBR", "SBER", 2, 0);
  IRef<IVekContext> ctx = action->CreateContext();
  TfrBaseHLOCChart w(nullptr);
  w.SetContext(ctx.get());
  w.SetDefaultLayout();
  // Kept to compare identity: after Cancel the window must still hold this very object.
  TIndicator* volume = w.Indicators()[0].get();
  // Cancel: the pages are dropped unsaved
  w.MakePropertySheets(&sheets);
  EXPECT_EQ(sheets.Name, "Indicators");
  EXPECT_EQ(sheets.Caption, "Indicators");
  ASSERT_NE(w.IndicatorsFrame(), nullptr);
  w.InitPropertySheets();
  w.IndicatorsFrame()->AddIndicator(&TRelativeStrengthIndex::Class);
  w.DropPropertySheets();
  EXPECT_EQ(w.IndicatorsFrame(), nullptr);
  ASSERT_EQ(w.Indicators().size(), 1u);
  EXPECT_EQ(w.Indicators()[0].get(), volume);
  EXPECT_EQ(w.Chart->Bands().Count(), 2);
  // OK: saved into new indicators of the chart, with their bands
  w.MakePropertySheets(&sheets);
  w.InitPropertySheets();
  w.IndicatorsFrame()->AddIndicator(&TRelativeStrengthIndex::Class);
  w.SavePropertySheets();
  w.DropPropertySheets();
  ASSERT_EQ(w.Indicators().size(), 2u);
  // Only the type is checked here. Saving replaces the window's indicators, so the pointer taken
  // earlier must no longer be used.
  EXPECT_NE(dynamic_cast<TVolume*>(w.Indicators()[0].get()), nullptr);
  EXPECT_EQ(w.Indicators()[1]->Chart(), w.Chart);
  // The relative strength index brings a band of its own, so two become three.
  EXPECT_EQ(w.Chart->Bands().Count(), 3);
}

} // namespace
