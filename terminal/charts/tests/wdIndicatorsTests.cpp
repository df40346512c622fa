/*
 * Checks what indicators have in common apart from their formulas: the class registry, the XML
 * form of their parameters, and the chart bands they own. Most tests create prototypes without a
 * chart, set or load parameters, save them into an element and compare attributes or whole XML
 * text. The last test attaches indicators to a real chart and follows the band count as they are
 * enabled, saved, disabled, loaded and destroyed. The registry must be filled first, which the
 * fixture does before each test.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/charts/wdVolumeIndicator.h"

namespace {
class IndicatorFramework : public ::testing::Test {
protected:
  // Runs before every test, so the call must bear being repeated in one process even though
  // registering a class twice raises an error.
  void SetUp() override { InitializeIndicators(); }
};

// The element is named after the family code, which is also the key by which a class is looked up
// on loading.
IRef<IXmlElement> Saved(const TIndicator& ind) {
  IRef<IXmlElement> e = CreateXmlElement(FamilyCode(ind.ClassType()));
  ind.Save(e);
  return e;
}
} // namespace

TEST_F(IndicatorFramework, RegistryOrderDuplicatesAndCodes) {
  std::vector<TIndicatorClass> list;
  EnumIndicators(list);
  ASSERT_GE(list.size(), 16u);
  // The first fifteen codes are alphabetical but Spectre comes last, so the list is not simply
  // sorted by code.
  const char* order[] = {"AverageDirection", "BollingerBands", "CommodityChannel", "DeMarker", "Envelope", "MACD",
                         "Momentum", "MovingAverage", "ParabolicSAR", "PriceOscillator", "RateOfChange",
                         "RelativeStrengthIndex", "StandardDeviation", "StochasticOscillator",
                         "WilliamsPercentRange", "Spectre"};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(FamilyCode(list[i]), order[i]);
  // Lookup takes the full code in any letter case; a short form finds nothing and gives null
  // instead of raising.
  EXPECT_EQ(IndicatorByCode("RSI"), nullptr);
  EXPECT_EQ(IndicatorByCode("relativestrengthindex"), &TRelativeStrengthIndex::Class);
  EXPECT_EQ(FamilyName(&TSpectre::Class), "Spectrum");

  // a duplicate raises; the class before it stays registered
  try {
    // Classes are registered one by one without rollback: the volume class goes in, then TMACD
    // raises.
    RegisterIndicators({&TSimpleVolume::Class, &TMACD::Class});
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Indicator class TMACD already registered");
  }
  EXPECT_TRUE(IndicatorRegistered(&TSimpleVolume::Class));
  // Takes out what the failed call left behind; otherwise a later registration of this class would
  // raise.
  UnregisterIndicator(&TSimpleVolume::Class);
  EXPECT_FALSE(IndicatorRegistered(&TSimpleVolume::Class));

  ASSERT_TRUE(FindFloatRange("TSARStep"));
  EXPECT_EQ(FindFloatRange("TSARStep")->Increment, 0.02);
  EXPECT_EQ(FindFloatRange("TPercent")->MaxValue, 100);
  EXPECT_EQ(CaptionSuffix("TPercent"), ",%");
  EXPECT_EQ(CaptionSuffix("TRatio"), "");
}

TEST_F(IndicatorFramework, GoldenDefaultMovingAverage) {
  TMovingAverage ma(nullptr);
  const auto e = Saved(ma);
  // The comparison covers names, values and order, so adding, renaming or moving a published
  // property changes this list.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Name", ""}, {"Tag", "0"}, {"Method", "maSimple"}, {"Period", "21"}, {"Color", "255"}, {"Transparency", "240"},
      {"Enabled", "0"}};
  // a prototype is disabled, so "Enabled" follows; an enabled one writes nothing more
  EXPECT_EQ(e->Attributes(), want);
  ma.SetEnabled(true);
  auto enabled = Saved(ma);
  // The seven attributes above less "Enabled".
  EXPECT_EQ(enabled->Attributes().size(), 6u);
  // The basis is stored as its number, here 5, and only when it differs from the default of the
  // class. For the commodity channel below hsTypical is the default, so nothing is written.
  ma.SetBasedOn(hsTypical);
  EXPECT_EQ(Saved(ma)->GetAttr("BasedOn"), "5");
  TCommodityChannel cci(nullptr);
  cci.SetBasedOn(hsTypical);
  EXPECT_FALSE(Saved(cci)->HasAttribute("BasedOn"));
  TBollingerBands bb(nullptr);
  bb.Ratio = 2.25;
  EXPECT_EQ(Saved(bb)->GetAttr("Ratio"), "2.25");
  EXPECT_EQ(bb.EntityName(), "BB (20;2.25)");
}

TEST_F(IndicatorFramework, LoadDefaultsClampsAndErrors) {
  // Out-of-range periods are pulled to the nearest limit and not rejected. Most cases show 1 to
  // 999, but the spectrum accepts 3 to 12, so 30 becomes 12 and 1 becomes 3.
  struct {
    const char* code;
    const char* period;
    int want;
  } clamps[] = {{"MovingAverage", "0", 1}, {"MovingAverage", "-5", 1}, {"MovingAverage", "1000", 999},
                {"Spectre", "30", 12},     {"Spectre", "1", 3},         {"Momentum", "7", 7}};
  for (const auto& c : clamps) {
    auto ind = IndicatorByCode(c.code)->Create(nullptr);
    IRef<IXmlElement> e = CreateXmlElement(c.code);
    e->SetAttr("Period", c.period);
    ind->Load(e);
    EXPECT_EQ(ind->FindProperty("Period")->Get(*ind).AsInteger(), c.want) << c.code << " " << c.period;
    // Prototypes start disabled, yet loading an element without "Enabled" switches them on, the
    // counterpart of saving it only when off.
    EXPECT_TRUE(ind->Enabled());
  }
  TMovingAverage ma(nullptr);
  IRef<IXmlElement> bad = CreateXmlElement("MovingAverage");
  // Text that is no number raises an error, unlike a number outside the range.
  bad->SetAttr("Period", "abc");
  EXPECT_THROW(ma.Load(bad), Exception);
  IRef<IXmlElement> m = CreateXmlElement("MovingAverage");
  m->SetAttr("Method", "maExponent");
  m->SetAttr("BasedOn", "5");
  m->SetAttr("ShowCaption", "0");
  ma.Load(m);
  EXPECT_EQ(ma.Method(), maExponent);
  EXPECT_EQ(ma.BasedOn(), hsTypical);
  EXPECT_FALSE(ma.ShowCaption());
  // The element has no "Period", so the name shows the default 21.
  EXPECT_EQ(ma.EntityName(), "EMA (21)");
}

TEST_F(IndicatorFramework, RoundTripOfEveryClass) {
  std::vector<TIndicatorClass> list;
  EnumIndicators(list);
  for (TIndicatorClass cls : list) {
    auto a = cls->Create(nullptr);
    // change every integer and float parameter away from its default
    for (const TPropInfo& p : a->PublishedProperties()) {
      // 5 lies inside both 1 to 999 and 3 to 12, so clamping on load cannot change it. The colour
      // has three different bytes, so swapped channels would show.
      if (p.Name == "Period" || p.Name == "MoaPeriod" || p.Name == "FastEMA") p.Set(*a, Variant(int32_t(5)));
      else if (p.Kind == tkFloat) p.Set(*a, Variant(p.Name == "Maximum" ? 0.3 : 0.04));
      else if (p.TypeName == "TColor") p.Set(*a, Variant(int32_t(0x123456)));
      else if (p.Name == "Tag") p.Set(*a, Variant(int32_t(7)));
    }
    a->SetBasedOn(hsLow);
    a->SetShowCaption(false);
    const auto e = Saved(*a);
    auto b = cls->Create(nullptr);
    b->Load(e);
    // Comparing the whole text catches any attribute lost or altered on the way from a through XML
    // to b; the same check then covers the copy from b to c.
    EXPECT_EQ(Saved(*b)->XML(), e->XML()) << cls->ClassName;
    auto c = cls->Create(nullptr);
    b->AssignTo(*c);
    c->SetShowCaption(false); // not part of the assignment
    EXPECT_EQ(Saved(*c)->XML(), Saved(*b)->XML()) << cls->ClassName;
  }
  TMACD macd(nullptr);
  TMomentum mom(nullptr);
  EXPECT_THROW(macd.AssignTo(mom), EConvertError);
}

TEST_F(IndicatorFramework, ChartListAndStandaloneBands) {
  InitOffscreenApplication();
  TTimeBandChart chart;
  const int bands = chart.Bands().Count();
  // Declared after the chart and so destroyed before it, because a standalone indicator removes
  // its band from the chart when it goes.
  TIndicatorList list;
  list.push_back(std::make_unique<TRelativeStrengthIndex>(&chart));
  list.push_back(std::make_unique<TMovingAverage>(&chart));
  for (auto& i : list) i->SetEnabled(true);
  // Two indicators are enabled but one band is added: the RSI has a band of its own, the moving
  // average does not.
  EXPECT_EQ(chart.Bands().Count(), bands + 1);
  auto* rsi = static_cast<TStandaloneIndicator*>(list[0].get());
  // The band's Tag holds the address of its indicator as an integer.
  EXPECT_EQ(rsi->Band()->Tag, intptr_t(rsi));
  rsi->Band()->SetWeightK(1.5);
  IRef<IXmlElement> root = CreateXmlElement("Chart");
  SaveIndicatorList(list, 2.5, root);
  // Weights are saved as whole numbers scaled by 10000, so 2.5 becomes 25000 and 1.5 becomes
  // 15000.
  EXPECT_EQ(root->GetAttr("MainBandWeightK"), "25000");
  IRef<IXmlElement> all = root->SelectChild("Indicators");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->ChildNodes()->Element(0)->GetAttr("BandWeightK"), "15000");
  // Two entries that cannot be loaded, one with an unknown code and one with a bad period. Loading
  // must skip them and keep the good ones, so the count below stays at 2.
  all->AppendElement("NoSuchIndicator");
  all->AppendElement("Momentum")->SetAttr("Period", "x");
  // The XML was written before this, so the loaded copy still comes back enabled and with its
  // band.
  rsi->SetEnabled(false);
  EXPECT_EQ(chart.Bands().Count(), bands);
  list.clear();
  TIndicatorList loaded;
  EXPECT_EQ(LoadIndicatorList(loaded, &chart, root), 2.5);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->ClassType(), &TRelativeStrengthIndex::Class);
  EXPECT_EQ(static_cast<TStandaloneIndicator*>(loaded[0].get())->Band()->WeightK(), 1.5);
  loaded.clear();
  EXPECT_EQ(chart.Bands().Count(), bands);
  IRef<IXmlElement> none = CreateXmlElement("Chart");
  // Without a saved weight the main band gets 3.0.
  EXPECT_EQ(LoadIndicatorList(loaded, &chart, none), 3.0);
}
