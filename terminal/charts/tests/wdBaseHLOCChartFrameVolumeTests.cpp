/*
 * Covers the volume indicator, which shows either the traded value or the amount of each candle.
 * The market can choose that mode and also fix it, and the tests follow mode and fixed flag
 * through configuration, XML and copying between indicators. The last test also covers its entry
 * in the indicator registry.
 */
#include <gtest/gtest.h>

#include "controls/charts/BandedChart.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"

namespace {

struct HLOCChartVolume : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
  }
  TTimeBandChart chart;
};

TEST_F(HLOCChartVolume, ModesByMarket) {
  struct Case {
    const char *Market, *Parent;
    TVolumeMode Mode;
    bool Fixed;
  } cases[] = {
      {"shares", "stock", vmValue, false}, {"index", "stock", vmValue, true},  {"BASKET", "", vmValue, true},
      {"forts", "futures", vmAmount, true}, {"index", "futures", vmAmount, true}, // the parent wins
      {"metal", "commodity", vmAmount, true},
  };
  for (const Case& c : cases) {
    // A new indicator for each row starts from the unfixed default, so one market's fixed mode
    // can't carry over to the next.
    TVolume v(&chart);
    EXPECT_EQ(v.Mode(), vmValue);
    EXPECT_TRUE(v.HasOption(ioAdjustsVolumeBasis));
    v.ConfigureMarket(c.Market, c.Parent);
    EXPECT_EQ(v.Mode(), c.Mode) << c.Market;
    EXPECT_EQ(v.FixedMode(), c.Fixed) << c.Market;
  }
  TVolume v(&chart);
  v.ConfigureMarket("index", "");
  std::string seen;
  // Configure asks this hook for the market names and applies them. The hook ignores its first
  // argument, which is why a null context will do here.
  TVolume::MarketOf = [&](void*, std::string& m, std::string& p) {
    m = "shares";
    p = "stock";
    seen = m;
    return true;
  };
  v.Configure(nullptr);
  // MarketOf is static and the lambda refers to the local variable seen, so it must be reset
  // before the test ends.
  TVolume::MarketOf = nullptr;
  EXPECT_EQ(seen, "shares");
  EXPECT_FALSE(v.FixedMode());
}

TEST_F(HLOCChartVolume, ValuesNamesAndXml) {
  TVolume v(&chart);
  THLOCArray candles{{11, 9, 10, 10.5, 0, 300, 4000}};
  v.Calculate(candles, 0, 0);
  EXPECT_EQ(v.GetValue(0), 4000);
  EXPECT_EQ(v.EntityName(), "Value");
  v.SetMode(vmAmount);
  // The mode is applied when a value is read: the same calculated candle gives 4000 as value and
  // 300 as amount. An index past the candles gives 0.
  EXPECT_EQ(v.GetValue(0), 300);
  EXPECT_EQ(v.EntityName(), "Amount");
  EXPECT_EQ(v.GetValue(5), 0);

  IRef<IXmlDocument> doc = CreateXmlDocument("Volume");
  IRef<IXmlElement> e = doc->DocumentElement();
  v.Save(e);
  EXPECT_EQ(e->GetAttr("VolumeMode"), "0");
  struct Case {
    const char* Attr;
    // Numbers outside 0..1 go to the nearer end, so -5 loads as 0 and 7 as 1; a missing attribute
    // gives vmValue.
    TVolumeMode Mode;
  } cases[] = {{nullptr, vmValue}, {"0", vmAmount}, {"1", vmValue}, {"-5", vmAmount}, {"7", vmValue}};
  for (const Case& c : cases) {
    IRef<IXmlElement> n = doc->DocumentElement()->AppendElement("V");
    if (c.Attr) n->SetAttr("VolumeMode", c.Attr);
    TVolume w(&chart);
    // Starting in the opposite mode proves that Load sets the mode itself, even without the
    // attribute.
    w.SetMode(c.Mode == vmValue ? vmAmount : vmValue);
    w.Load(n);
    EXPECT_EQ(w.Mode(), c.Mode) << (c.Attr ? c.Attr : "none");
  }
}

TEST_F(HLOCChartVolume, CopiesAndRegistry) {
  TVolume window(&chart);
  window.ConfigureMarket("forts", "futures"); // fixed to vmAmount
  TVolume proto(nullptr);
  // AssignVolume copies from the object it is called on into its argument, here both the mode and
  // the fixed flag.
  window.AssignVolume(proto);
  EXPECT_EQ(proto.Mode(), vmAmount);
  EXPECT_TRUE(proto.FixedMode());
  TVolume free(nullptr);
  free.SetMode(vmValue);
  free.AssignVolume(window); // a prototype never overrides the market's mode
  EXPECT_EQ(window.Mode(), vmAmount);
  TVolume other(&chart);
  free.AssignVolume(other);
  EXPECT_EQ(other.Mode(), vmValue);

  RegisterVolumeIndicator();
  // Registering twice must leave a single entry, since one UnregisterIndicator call below removes
  // it.
  RegisterVolumeIndicator();
  EXPECT_EQ(IndicatorByCode("Volume"), &TVolume::Class);
  UnregisterIndicator(&TVolume::Class);
  EXPECT_FALSE(IndicatorRegistered(&TVolume::Class));
}

} // namespace
