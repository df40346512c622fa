// The chart setup dialog over a candle chart window: zoom, axis side, interval, style, Apply and
// Cancel, the demo data and the indicators page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include "controls/charts/ChartStyles.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdChartSetupDialog.h"
#include "terminal/charts/wdIndicators.Editors.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/windows/wdStyleFrame.h"
#include "base/wdColorBoxFrame.h"
#include "controls/draw/zrDrawing.h"
#include "terminal/foundation/wdUtils.h"

namespace {

using namespace chartwin;

// Opens the chart setup dialog over a live candle chart window and checks what its edits do to the
// preview, the window and the fake data source. SetUp installs a modal answer hook; when
// SetupDisplay brings up the dialog, the hook runs the test's callback on it and returns the
// callback's value as the answer. Checks inside the callback see the dialog while it is open, and
// those after Run see what OK or Cancel left in the window. The hook, the chart scheme and the
// random source outlive a test, so TearDown has to put them back.
struct ChartSetupDialog : ::testing::Test {
  // Runs once, ahead of every fixture object, because Qt needs its application object before the
  // first widget is built.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
  }
  TFakeSources src;
  // Holds a pointer to src, so it is declared after it: members are destroyed in reverse order and
  // the scope ends while src still exists.
  TSourcesScope scope{&src};
  TBandChartScheme scheme;
  std::unique_ptr<TVekChartAction> action = ChartAction(1, "TQBR", "SBER", 2, 0);
  IRef<IVekContext> ctx = action->CreateContext();
  std::unique_ptr<TfrBaseHLOCChart> w;
  // The hook that was in place before SetUp; TearDown reinstates it.
  TModalAnswerHook oldHook;
  // The running test's work on the dialog. Its return value becomes the modal answer; while it is
  // empty the dialog is answered with mrCancel.
  std::function<int(TdlgChartSetup&)> Drive;
  // Name of the page the dialog opened on, read before Drive runs so that page changes made by the
  // test do not alter it.
  std::string Shown;
  bool ShowIt = true; // the hook shows the dialog before working it (false: answered unshown)

  void SetUp() override {
    scheme.Name = "Charts";
    // Captures the fixture, so it must not stay set once the test is over.
    TfrBaseChart::ChartScheme = [this] { return &scheme; };
    // A fixed middle value makes the demo data repeatable: a call with n = 60 gives 30, the figure
    // DemoData counts on.
    TdlgChartSetup::Random = [](int n) { return n / 2; };
    // Any form other than the setup dialog is answered with mrCancel, so no modal question can
    // leave the test waiting.
    oldHook = SetModalAnswerHook([this](TModalQuestion& q) -> int {
      if (auto* d = dynamic_cast<TdlgChartSetup*>(q.Form)) {
        if (ShowIt) d->show();
        QApplication::processEvents();
        Shown = d->Client->currentWidget()->objectName().toStdString();
        return Drive ? Drive(*d) : mrCancel;
      }
      return mrCancel;
    });
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->SetDefaultLayout();
    w->Display();
    src.FollowSteps = true;
    // The source is filled only after the window's first Display, and BordersLoaded then tells the
    // window. These three intervals give the dialog four steps, since hours stand for both H1 and
    // H4.
    src.Res.Intervals = {ciMinutes, ciHours, ciDays};
    src.Res.Current = ciMinutes;
    // Time is a day number with a fraction: 46000.4 is 09:36, and 46000.41 comes 14.4 minutes
    // later. The next two values are the candle's high and low.
    src.Res.Data = {{46000.4, 11, 9, 10, 10.5, 100, 10}, {46000.41, 12, 10, 11, 11.5, 100, 10}};
    src.Res.IsLoaded = true;
    src.Res.IsUpdating = false;
    w->BordersLoaded();
    w->Display();
  }
  // The hook and the two static functions go first, since they refer to this fixture or to a
  // test's locals. The window is destroyed here, while its context and the data source are still
  // alive.
  void TearDown() override {
    SetModalAnswerHook(oldHook);
    TfrBaseChart::ChartScheme = nullptr;
    TdlgChartSetup::Random = nullptr;
    w.reset();
  }
  // Opens the dialog on the given page and returns once it has been answered, so checks on the
  // window belong after the call. Drive is cleared because the callback usually refers to locals
  // of the test by reference.
  void Run(std::function<int(TdlgChartSetup&)> work, const char* page = "Styles") {
    Drive = std::move(work);
    SetupDisplay(w.get(), page);
    Drive = nullptr;
  }
};

TEST_F(ChartSetupDialog, ZoomGoesToThePreviewAtOnceAndToTheWindowOnOk) {
  Run([&](TdlgChartSetup& d) {
    EXPECT_EQ(d.tbZoom->minimum(), 1);
    EXPECT_EQ(d.tbZoom->maximum(), 6);
    // Position 3 matches the window's item size of 8. Position 5 gives 32 below, which fits a
    // doubling per position: 8, 16, 32.
    EXPECT_EQ(d.tbZoom->value(), 3);
    EXPECT_FALSE(d.btApply->isEnabled());
    EXPECT_TRUE(d.btSaveTemplate->isEnabled());
    d.tbZoom->setValue(5);
    EXPECT_EQ(d.PreviewChart->ItemSize(), 32);
    EXPECT_EQ(w->Chart->ItemSize(), 8);
    // A pending change turns Apply on and template saving off, the reverse of the state on
    // opening.
    EXPECT_TRUE(d.btApply->isEnabled());
    EXPECT_FALSE(d.btSaveTemplate->isEnabled());
    return mrOk;
  });
  EXPECT_EQ(Shown, "Styles");
  EXPECT_EQ(w->Chart->ItemSize(), 32);
}

TEST_F(ChartSetupDialog, CancelLeavesTheWindowAsItWas) {
  Run([&](TdlgChartSetup& d) {
    d.tbZoom->setValue(6);
    d.ShowGrid->click();
    // The combo index is the numeric value of the style, so the enum can be used to pick the row.
    d.cbStyle->setCurrentIndex(int(csBars));
    return mrCancel;
  });
  EXPECT_EQ(w->Chart->ItemSize(), 8);
  EXPECT_TRUE(w->Chart->HasOption(coShowGrid));
  EXPECT_EQ(w->ChartStyle(), csCandles);
}

TEST_F(ChartSetupDialog, AxisSideStyleAndGrid) {
  Run([&](TdlgChartSetup& d) {
    EXPECT_TRUE(d.AxisRight->isChecked());
    EXPECT_FALSE(d.cbLegend->isVisible()) << "the candle window has no legend option";
    d.AxisLeft->click();
    EXPECT_EQ(d.PreviewChart->Axes().Items(0)->Layout(), alLeft);
    d.ShowGrid->click();
    // The stripes depend on the grid, so their box is disabled as soon as the grid is off.
    EXPECT_FALSE(d.GridStripes->isEnabled());
    d.cbStyle->setCurrentIndex(int(csLines));
    EXPECT_EQ(d.fStyle, csLines);
    return mrOk;
  });
  EXPECT_EQ(w->Chart->Axes().Items(0)->Layout(), alLeft);

  EXPECT_FALSE(w->Chart->HasOption(coShowGrid));
  EXPECT_EQ(w->ChartStyle(), csLines);
  // every further axis goes opposite axis 0; the volume's hidden axis stays hidden
  TTimeBandChart other;
  SetupChartForm(other);
  // With axis 0 already there, these two become items 1 and 2, the indices checked below.
  other.Axes().Add()->SetName("Second");
  TAxisLine* hidden = other.Axes().Add();
  hidden->SetName("AdditionalVolume");
  hidden->SetVisible(false);
  Run([&](TdlgChartSetup& d) {
    // The first Run left axis 0 on the left, so this click is a real change.
    d.AxisRight->click();
    // Writes the dialog's choices straight into a chart that is not the window's; the window gets
    // them through OK.
    d.SaveOptions(&other);
    return mrOk;
  });
  EXPECT_EQ(w->Chart->Axes().Items(0)->Layout(), alRight);
  EXPECT_EQ(other.Axes().Items(0)->Layout(), alRight);
  EXPECT_EQ(other.Axes().Items(1)->Layout(), alLeft);
  EXPECT_EQ(other.Axes().Items(2)->Layout(), alLeft);
  EXPECT_TRUE(other.Axes().Items(1)->Visible());
  EXPECT_FALSE(other.Axes().Items(2)->Visible());
}

TEST_F(ChartSetupDialog, AnotherIntervalLoadsItTheSameChangesNothing) {
  Run([&](TdlgChartSetup& d) {
    // the allowed steps: M1, H1, H4, D1
    EXPECT_EQ(d.cbScale->count(), 4);
    EXPECT_EQ(d.cbScale->currentText(), "M1");
    d.tbZoom->setValue(4); // something changed, the interval did not
    return mrOk;
  });
  // Switched counts the switches asked of the source; an OK with only the zoom changed must not
  // ask for one.
  EXPECT_EQ(src.Switched, 0);
  EXPECT_EQ(w->Chart->TimeStep(), tsM01);
  Run([&](TdlgChartSetup& d) {
    d.cbScale->setCurrentIndex(d.cbScale->findText("H1"));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it by hand.
    emit d.cbScale->activated(d.cbScale->currentIndex());
    return mrOk;
  });
  EXPECT_EQ(src.Switched, 1);
  EXPECT_EQ(src.SwitchedStep, int(tsH01));
  EXPECT_EQ(w->Chart->TimeStep(), tsH01);
  EXPECT_EQ(w->ChartTag, 0);
}

// Answered without a show, as the terminal's test driver answers it: the dialog is set up all the
// same (the intervals, the window's zoom, the extra pages once) and its OK reaches the window.
TEST_F(ChartSetupDialog, AnsweredUnshownItIsSetUpOnce) {
  ShowIt = false;
  // Starts at -1 so that a callback that never ran differs from one that found no page, which
  // would leave 0.
  int indicatorPages = -1;
  Run([&](TdlgChartSetup& d) {
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.cbScale->count(), 4);
    EXPECT_EQ(d.cbScale->currentText(), "M1");
    EXPECT_EQ(d.tbZoom->value(), 3);
    indicatorPages = 0;
    // Adds one for each page of that name; pages set up twice would make it 2.
    for (int i = 0; i < d.Client->count(); ++i) indicatorPages += d.Client->widget(i)->objectName() == "Indicators";
    d.tbZoom->setValue(5);
    return mrOk;
  });
  EXPECT_EQ(indicatorPages, 1);
  EXPECT_EQ(w->Chart->ItemSize(), 32);
}

TEST_F(ChartSetupDialog, NoAllowedStepsShowTheCurrentOne) {
  src.Res.Intervals.clear();
  w->BordersLoaded();
  w->CandlesEmpty(ecNoIntervals);
  Run([&](TdlgChartSetup& d) {
    EXPECT_FALSE(d.cbScale->isEnabled());
    // An editable combo box can show a text that is not in its list, which is how the current step
    // appears without any allowed steps.
    EXPECT_TRUE(d.cbScale->isEditable());
    EXPECT_EQ(d.cbScale->currentText().toStdString(), StepShortName(w->Chart->TimeStep()));
    return mrOk;
  });
  EXPECT_EQ(src.Switched, 0);
}

TEST_F(ChartSetupDialog, DemoData) {
  Run([&](TdlgChartSetup& d) {
    EXPECT_EQ(d.PreviewChart->ItemCount(), 64);
    EXPECT_EQ(d.SimplePreviewData.size(), 64u);
    // The size check above does not stop the callback, and the ASSERT macros cannot be used in a
    // lambda that returns a value. Without this return, items 0 and 32 could be read out of range.
    if (d.SimplePreviewData.size() != 64u) return mrCancel;
    // r60 = 30: one period of the cosine over the items, from 1100 down to 900 at item 32
    EXPECT_DOUBLE_EQ(d.SimplePreviewData[0], 1100);
    // Item 32 is half a period on: 1000 + 100 * cos(2 * pi * 32 / 64) = 900, with a tolerance for
    // rounding.
    EXPECT_NEAR(d.SimplePreviewData[32], 900, 1e-9);
    const THLOC& c = d.HLOCPreviewData[0];
    // High and low lie 40 to either side of item 0's value of 1100.
    EXPECT_DOUBLE_EQ(c.High, 1140);
    EXPECT_DOUBLE_EQ(c.Low, 1060);
    EXPECT_DOUBLE_EQ(c.Open, (1140 + 1060) / 2.0 + 75 - 150);
    return mrCancel;
  });
}

TEST_F(ChartSetupDialog, IndicatorsPage) {
  Run(
      [&](TdlgChartSetup&) {
        EXPECT_NE(w->IndicatorsFrame(), nullptr);
        if (!w->IndicatorsFrame()) return mrCancel;
        EXPECT_EQ(w->IndicatorsFrame()->Indicators.size(), 1u);
        // Goes into the page's own list, which held one indicator; the window's list must still
        // have one after Cancel.
        w->IndicatorsFrame()->AddIndicator(&TRelativeStrengthIndex::Class);
        return mrCancel;
      },
      "Indicators");
  EXPECT_EQ(Shown, "Indicators");
  EXPECT_EQ(w->Indicators().size(), 1u) << "Cancel keeps the window's indicators";
}

// The preview's candle bodies are outlined in the darker pen colour, not in their fill.
TEST_F(ChartSetupDialog, PreviewCandlesHaveTheirOutline) {
  int k = 0;
  // Varies the candles, where a constant would not: calls with n = 60 would give 0, 37, 14, 51 and
  // so on.
  TdlgChartSetup::Random = [&k](int n) { return (k++ * 37) % n; };
  Run([&](TdlgChartSetup& d) {
    TCustomTimeBandChart& c = *d.PreviewChart;
    d.resize(900, 700);
    QApplication::processEvents();
    c.InvalidateChart();
    const QImage img = c.grab().toImage();
    SaveArtifact(d.grab().toImage(), "ChartSetupDialog");
    // Distance from the candle's centre to the left edge of its body, a third of the item size but
    // at least 1: size 12 gives 4.
    const int h = std::max(1, int(std::lround(c.ItemSize() / 3)));
    EXPECT_GT(h, 1) << "item size " << c.ItemSize() << " outlines its bodies";
    TAxisLine* axis = c.Axes().Items(0);
    // Chart coordinates count from the contents rectangle while the grabbed image covers the whole
    // widget, so this offset is added to each pixel position.
    const QPoint o = c.contentsRect().topLeft();
    int checked = 0;
    // Capped at 63, the last of the 64 demo candles, to keep the array access in range.
    for (int i = c.ViewIndex(); i <= std::min(c.LastIndex(), 63); ++i) {
      const THLOC& can = d.HLOCPreviewData[size_t(i)];
      const int yo = c.MainBand()->ValueY(axis, can.Open), yc = c.MainBand()->ValueY(axis, can.Close);
      // In a body under 6 pixels high the middle row lies too close to the top and bottom outline
      // to show the fill.
      if (std::abs(yo - yc) < 6) continue;
      const TColor fill = can.Close > can.Open ? TColor(3201192) : TColor(3158256);
      const int x = c.ItemX(i), y = (yo + yc) / 2;
      SCOPED_TRACE(i);
      EXPECT_TRUE(Near(img.pixelColor(x + 1 + o.x(), y + o.y()), fill, 24));
      const QColor edge = img.pixelColor(x - h + o.x(), y + o.y());
      EXPECT_TRUE(Near(edge, Darker(fill, 0.6), 24)) << edge.name().toStdString();
      // With a tolerance of 24 a dark fill might pass for its own darker shade, so the two are
      // also required to differ.
      EXPECT_FALSE(Near(edge, fill, 24)) << "the outline differs from the fill";
      ++checked;
    }
    // Fails if the loop skipped nearly every candle and so proved nothing.
    EXPECT_GT(checked, 5);
    return mrCancel;
  });
}

// The indicator page's editors: the colour box has its own row (nothing overlaps), a colour chosen in
// it goes to the window's indicator on OK, and the window draws the indicator in it; the band's fill
// lets the candles show through.
TEST_F(ChartSetupDialog, AnIndicatorsColourIsChosenOnItsPage) {
  // Selects the back end for this test alone; the destructor sets gkGDI again even when an ASSERT
  // leaves the test early.
  struct TBackEnd {
    TBackEnd() { InitGraphicsKind(gkDefault); } // the back end the terminal's start-up chooses
    ~TBackEnd() { InitGraphicsKind(gkGDI); }
  } backEnd;
  TTimedHLOCArray data;
  // Eighty one-minute candles along a sine wave, starting at minute 600 of the day, which is
  // 10:00.
  for (int i = 0; i < 80; ++i) {
    const double p = 100 + 5 * std::sin(i / 6.0);
    data.push_back({46000 + (600 + i) / 1440.0, p + 2, p - 2, p - 1, p + 1, 100, 10});
  }
  src.Res.Data = data;
  w->ResourceUpdated(true);
  w->resize(640, 400);
  w->show();
  const TColor red = RGB(255, 0, 0);
  Run(
      [&](TdlgChartSetup& d) {
        TfrSetupHLOC* page = w->IndicatorsFrame();
        EXPECT_NE(page, nullptr);
        if (!page) return mrCancel;
        d.resize(700, 560);
        page->AddIndicator(&TBollingerBands::Class);
        QApplication::processEvents();
        SaveArtifact(d.grab().toImage(), "IndicatorSetupPage");
        TfrmColorBox* box = nullptr; // a frame without a meta-object of its own
        // Without its own meta-object the type cannot be given to findChildren, so the direct
        // children are taken as plain widgets and narrowed by dynamic_cast.
        for (QWidget* c : page->gbExtended->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          if (auto* b = dynamic_cast<TfrmColorBox*>(c)) box = b;
        EXPECT_NE(box, nullptr);
        if (!box) return mrCancel;
        EXPECT_TRUE(box->isVisible());
        EXPECT_GE(box->height(), 16);
        // every label and editor of the page on a place of its own
        std::vector<QWidget*> parts;
        for (QWidget* c : page->gbExtended->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          if (c->isVisible()) parts.push_back(c);
        // Makes sure the pairwise overlap check below has something to compare.
        EXPECT_GE(parts.size(), 6u);
        for (size_t a = 0; a < parts.size(); ++a)
          for (size_t b = a + 1; b < parts.size(); ++b)
            EXPECT_FALSE(parts[a]->geometry().intersects(parts[b]->geometry()))
                << parts[a]->metaObject()->className() << " " << parts[b]->metaObject()->className();
        // The menu entry is found by the colour value it carries as data, not by its text.
        QAction* pick = nullptr;
        for (QAction* a : box->ColorMenu()->actions())
          if (a->data().toLongLong() == qlonglong(red)) pick = a;
        EXPECT_NE(pick, nullptr);
        if (pick) pick->trigger();
        EXPECT_EQ(page->Indicators.back()->Color(), red) << "the copy takes the colour at once";
        return mrOk;
      },
      "Indicators");
  // Must hold before back() is taken as the added indicator: the window's first one plus the
  // Bollinger bands.
  ASSERT_EQ(w->Indicators().size(), 2u);
  TIndicator* bb = w->Indicators().back().get();
  EXPECT_EQ(bb->Color(), red);
  QImage img;
  // The fade-in moves on with redraws, so the chart is drawn repeatedly; the Animating check after
  // the loop confirms that 25 were enough.
  for (int n = 0; n < 25; ++n) { // to the end of the fade-in
    w->Chart->InvalidateChart();
    img = w->Chart->grab().toImage();
  }
  ASSERT_FALSE(w->Chart->Animating());
  SaveArtifact(img, "ChartWindowRedBands");
  TChartBand* band = w->Chart->MainBand();
  TAxisLine* axis = w->Chart->Axes().Items(0);
  const QPoint o = w->Chart->contentsRect().topLeft();
  const int i = w->Chart->LastIndex() - 3;
  auto* b = dynamic_cast<TBollingerBands*>(bb);
  ASSERT_NE(b, nullptr);
  const int x = w->Chart->ItemX(i);
  // the middle line in the chosen colour (at its opacity); between it and the top line the fill is a
  // tint of it that the background shows through
  const int mid = band->ValueY(axis, b->Mid[size_t(i)]), top = band->ValueY(axis, b->Top[size_t(i)]);
  int redRows = 0;
  // Three rows allow for the line landing a pixel off the computed height.
  for (int y = mid - 1; y <= mid + 1; ++y) {
    const QColor p = img.pixelColor(x + int(w->Chart->ItemSize()) / 2 + o.x(), y + o.y());
    // A pixel counts as red when red leads both other channels by more than 80: (200, 100, 110)
    // counts, (200, 130, 110) does not.
    redRows += p.red() > p.green() + 80 && p.red() > p.blue() + 80;
  }
  EXPECT_GT(redRows, 0) << "the middle line is red";
  const QColor tint = img.pixelColor(x + int(w->Chart->ItemSize()) / 2 + o.x(), (top + mid) / 2 + o.y());
  EXPECT_FALSE(Near(tint, red, 60)) << "the fill is no opaque red: " << tint.name().toStdString();
  EXPECT_GT(tint.red(), tint.green() + 20) << "but a tint of it: " << tint.name().toStdString();
}

// A control on a page that may refuse to let the page go.
struct TRefusingControl : QWidget, IPropertyListener {
  using QWidget::QWidget;
  // False at first, so the control holds the page until the test lets go.
  bool Allow = false;
  void PropertyChanged() override {}
  bool AllowExit() override { return Allow; }
};

TEST_F(ChartSetupDialog, APageThatRefusesKeepsTheDialogOnIt) {
  Run(
      [&](TdlgChartSetup& d) {
        QWidget* page = d.PageByName("Indicators");
        EXPECT_TRUE(page);
        if (!page) return mrCancel;
        // Owned by the page through its parent. It is added after the dialog is open, so the
        // dialog has to find it when the page is about to change, not during set-up.
        auto* refusing = new TRefusingControl(page);
        const int indicators = d.Client->indexOf(page);
        d.Client->setCurrentIndex(d.Client->indexOf(d.Styles));
        EXPECT_EQ(d.Client->currentIndex(), indicators) << "the page change is refused";
        d.btOk->click();
        EXPECT_NE(d.ModalResult(), mrOk) << "OK does not close";
        refusing->Allow = true;
        d.btOk->click();
        EXPECT_EQ(d.ModalResult(), mrOk);
        // The hook's answer to the caller is this value, whatever ModalResult holds by then.
        return mrCancel;
      },
      "Indicators");
  EXPECT_EQ(Shown, "Indicators");
}

} // namespace
