/*
 * Checks the hint texts a chart builds for a point in a band and for an item's time, and the
 * tooltip Qt then shows. The fixture fills a shown chart with twenty days from 2 March on a fixed
 * scale and puts a dot into the shared format settings. Tests ask BandHint for text and rectangle
 * in chart coordinates, then may send a QHelpEvent for the same point, moved by the contents
 * rectangle into widget coordinates.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "ChartTestHelpers.h"

namespace {

class ChartHints : public ::testing::Test {
protected:
  void SetUp() override {
    chart = MakeTestChart();
    chart->show();
    FixedRange(*chart, 0, 100, 2);
    chart->SetTimeStep(tsD01);
    chart->Fill(DailyItems(20, EncodeDate(2020, 3, 2)));
    FormatSettingsLng().DateSeparator = '.';
  }
  // The format settings outlive the chart, so they go back to their defaults here; otherwise the
  // dot would leak into later tests.
  void TearDown() override { FormatSettingsLng() = FormatSettings(); }

  TPoint Middle(int index) const {
    const TRect b = chart->MainBand()->Bounds();
    return {chart->ItemX(index), (b.Top + b.Bottom) / 2};
  }

  std::unique_ptr<TTimeBandChart> chart;
};

TEST_F(ChartHints, DailyHintShowsTheDateALineBreakAndTheValue) {
  std::string text;
  TRect r;
  const TPoint p = Middle(3);
  ASSERT_TRUE(chart->BandHint(p, text, r));
  double v = 0;
  ASSERT_TRUE(chart->MainBand()->AlignY(chart->CrossAxis(), p.Y, v));
  // Item 3 is three days after 2 March, so 5 March, in whichever order DateFormat puts day and
  // month.
  EXPECT_EQ(text, chart->DateFormat == "dd/mm" ? "05.03\r" + chart->FormatValue(chart->MainBand(), chart->CrossAxis(), v)
                                                : "03.05\r" + chart->FormatValue(chart->MainBand(), chart->CrossAxis(), v));
  EXPECT_EQ(r.Right, chart->ItemX(3) + 4);
  EXPECT_EQ(r.Left, r.Right - 8);
  EXPECT_LE(r.Top, p.Y); // half a unit of the last decimal rounds to 0 pixels here
  EXPECT_GT(r.Bottom, p.Y);

  const QRect c = chart->contentsRect();
  const QPoint wp(p.X + c.x(), p.Y + c.y());
  QHelpEvent e(QEvent::ToolTip, wp, chart->mapToGlobal(wp));
  QApplication::sendEvent(chart.get(), &e);
  EXPECT_TRUE(QToolTip::text().contains("<br>"));
  QToolTip::hideText();
}

TEST_F(ChartHints, NoHandlerAndNoCrossAxisMeansNoHint) {
  chart->SetCrossAxis(nullptr);
  std::string text;
  TRect r;
  EXPECT_FALSE(chart->BandHint(Middle(3), text, r));
  EXPECT_FALSE(chart->BandHint({Middle(3).X, chart->MainBand()->Bounds().Bottom + 5}, text, r));
}

TEST_F(ChartHints, OwnersTextIsPlain) {
  chart->OnGetBandHint = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, TPoint, int index, double,
                            std::string& hint) { hint = "<b>x</b>\r" + std::to_string(index); };
  std::string text;
  TRect r;
  ASSERT_TRUE(chart->BandHint(Middle(7), text, r));
  EXPECT_EQ(text, "<b>x</b>\r7");
  const TPoint p = Middle(7);
  const QRect c = chart->contentsRect();
  const QPoint wp(p.X + c.x(), p.Y + c.y());
  QHelpEvent e(QEvent::ToolTip, wp, chart->mapToGlobal(wp));
  QApplication::sendEvent(chart.get(), &e);
  // The owner's tags must show as typed, so they reach the tooltip escaped.
  EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;"));
  EXPECT_TRUE(QToolTip::text().contains("Courier New"));
  QToolTip::hideText();
}

TEST_F(ChartHints, TimeHintsByStep) {
  EXPECT_EQ(chart->GetTimeHint(-1), "");
  // Twenty items have indexes 0 to 19; one step outside on either side gives an empty text.
  EXPECT_EQ(chart->GetTimeHint(20), "");
  chart->SetTimeStep(tsMN1);
  EXPECT_EQ(chart->GetTimeHint(0), "03.20");
  chart->SetTimeStep(tsM05);
  TTimePriceArray a{{EncodeDateTime(2020, 3, 2, 10, 0, 0, 0), 1}, {EncodeDateTime(2020, 3, 2, 10, 5, 0, 0), 1}};
  chart->Fill(a);
  EXPECT_EQ(chart->GetTimeHint(1), "10:05");
  // The first item of the day carries a date line before its time; item 1 falls on the same day
  // and shows the time alone.
  EXPECT_NE(chart->GetTimeHint(0).find("\r10:00"), std::string::npos);
  chart->SetOptions(chart->Options() | ChartOption(coSkipDate));
  EXPECT_EQ(chart->GetTimeHint(0), "10:00");
}

} // namespace
