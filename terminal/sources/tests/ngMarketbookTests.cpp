#include <gtest/gtest.h>

#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngResourceInfo.h"
#include "terminal/sources/ngStorage.h"
#include "store/tables/VekData.Stores.h"

namespace {

class TKeyOnly : public IVornaTableResource {
public:
  TKeyOnly(int eng, int market, std::string cls) : fEng(eng), fMarket(market), fClass(std::move(cls)) {}
  std::string ClassName() const override { return fClass; }
  std::string Image() const override { return fClass; }
  std::string LogCaption() const override { return fClass; }
  std::string Code() const override { return {}; }
  int EngId() const override { return fEng; }
  int MarketId() const override { return fMarket; }
  int BoardGroupId() const override { return 0; }
  std::string BoardId() const override { return {}; }
  std::string SecCode() const override { return {}; }
  TVekTable* Table() const override { return nullptr; }
  std::string DefaultFields() const override { return {}; }
  void SetDefaultFields(const std::string&) override {}
  TVekTable* CorrTable() const override { return nullptr; }
  bool DravResource() const override { return false; }

private:
  int fEng, fMarket;
  std::string fClass;
};

} // namespace

TEST(MarketbookFieldOptions, FirstDescriptionWinsAndHiddenStayOffTheList) {
  TResourceFieldMap map(1, 2, "TAVKQuotesResource");
  map.AppendGroup(nullptr);
  map.AppendGroup(SOParse(R"([{"name":"PRICE","short_title":"Price","title":"Price hint","type":"double","precision":2},
                              {"name":"PRICE","short_title":"Other"},
                              {"name":"QTY","is_hidden":1},
                              {"name":"SIDE","is_hidden":0}])"));
  map.AppendGroup(SOParse(R"([{"name":"PRICE","short_title":"Later"},{"name":"TIME","is_hidden":true}])"));
  EXPECT_EQ(map.DefaultListText(), "PRICE,SIDE");
  TFieldOptions* price = map.GetFieldOptions("PRICE");
  ASSERT_TRUE(price);
  EXPECT_EQ(price->fTitle, "Price");
  EXPECT_EQ(price->fHint, "Price hint");
  EXPECT_EQ(price->fPossibleType, "double");
  EXPECT_EQ(price->fPrecision, 2);
  TFieldOptions* qty = map.GetFieldOptions("QTY");
  ASSERT_TRUE(qty);
  EXPECT_TRUE(qty->fDefaultHidden);
  EXPECT_EQ(qty->fPrecision, -1);
  EXPECT_EQ(qty->fPossibleType, "");
  EXPECT_TRUE(map.GetFieldOptions("TIME")->fDefaultHidden);
  EXPECT_FALSE(map.GetFieldOptions("SIDE")->fDefaultHidden);
  EXPECT_EQ(map.GetFieldOptions("price"), nullptr); // names compare exactly
}

TEST(MarketbookFieldOptions, OneMapPerEngineMarketAndKind) {
  TMarketbookStorage storage;
  TKeyOnly a(1, 2, "TAVKQuotesResource"), b(1, 2, "TAVKQuotesResource"), c(1, 3, "TAVKQuotesResource"),
      d(1, 2, "TAVKTradesResource");
  TResourceFieldMap* ma = storage.EnsureFieldMap(a);
  EXPECT_EQ(storage.EnsureFieldMap(b), ma);
  EXPECT_NE(storage.EnsureFieldMap(c), ma);
  EXPECT_NE(storage.EnsureFieldMap(d), ma);
  EXPECT_EQ(storage.Count(), 3);
  ma->AppendGroup(SOParse(R"([{"name":"PRICE"}])"));
  EXPECT_TRUE(storage.GetFieldOptions(b, "PRICE"));
  EXPECT_FALSE(storage.GetFieldOptions(c, "PRICE"));
  // a disconnect of the builder's source empties it
  TVekStore store("AVK");
  TVornaIface builder(&store);
  builder.MBS().EnsureFieldMap(a)->AppendGroup(SOParse(R"([{"name":"PRICE"}])"));
  EXPECT_TRUE(builder.MBS().GetFieldOptions(a, "PRICE"));
  builder.Disconnected();
  EXPECT_FALSE(builder.MBS().GetFieldMap(a));
  EXPECT_EQ(builder.MBS().Count(), 0);
}
