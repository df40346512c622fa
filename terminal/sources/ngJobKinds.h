#pragma once
// The request kinds of the information service that fill tables (history dates and rows, listing,
// securities, trades, order book, turnover), the version comparison and the security search text.
#include <cstdint>
#include <string>

#include "terminal/sources/ngTableJob.h"

// "boards/<BOARDID>" or, with a board group above 0, "boardgroups/<BGROUPID>".
std::string BoardPart(const TWebVekParams& Params);
// MARKET with every path piece escaped ("engines/stock/markets/shares").
std::string MarketPart(const TWebVekParams& Params);

// Whether Latest (four numbers) is newer than Current; a text that is not four numbers gives false.
bool IsNewerVersion(const std::string& Latest, const std::string& Current);
// Every UTF-8 byte of the trimmed text as "%XX" (upper-case hex), and back.
std::string EncodeSearchTpl(const std::string& Text);
std::string DecodeSearchTpl(const std::string& Tpl);
// Whether a search is finished after a page: no rows, or 100 found.
inline bool SearchFinished(int PageRows, int Found) {
  return PageRows == 0 || Found >= 100;
}

// The column descriptions of a market (made by a worker for a table job that needs them).
class JGetMarketBook : public TResourceJob<TAVKTableResource> {
public:
  JGetMarketBook(TAVKTableResource* aRes, int32_t aResId, const std::string& aMarket, std::string aTableType,
                 std::string aPrefix);
  std::string ClassName() const override { return "JGetMarketBook"; }
  // The resource's states belong to the table job it goes before.
  bool CanOnDone() override { return TAVKJob::CanOnDone() && JobResource(); }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  // Deep copies of the rows of the six description blocks, in block order.
  const ISuperObject& GroupArray() const { return fGroupArray; }
  const std::string& TableType() const { return fTableType; }

private:
  std::string fMarket, fTableType, fLang, fPrefix;
  ISuperObject fGroupArray;
};

class JGetHistDates : public TResourceJob<TAVKHistory> {
public:
  JGetHistDates(TAVKHistory* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetHistDates"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  TDateTime MinDate = 0, MaxDate = 0;

protected:
  bool MarksAllowed() const override { return false; }
};

class JGetHistory : public TTableJob {
public:
  JGetHistory(TAVKHistory* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone, TDateTime aTargetDate,
              int32_t aStart);
  std::string ClassName() const override { return "JGetHistory"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  TDateTime TargetDate;
  int32_t RecsLoaded = 0;
};

class JGetListing : public TTableJob {
public:
  JGetListing(TAVKListing* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone, int32_t aStart);
  std::string ClassName() const override { return "JGetListing"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  int32_t RecsLoaded = 0;
};

class JGetSecs : public TTableJob {
public:
  JGetSecs(TAVKSecs* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone, bool aLoadStaticData);
  std::string ClassName() const override { return "JGetSecs"; }
  std::string GetUrl() override;
  std::string DefaultBlock() const override { return fStaticData ? "securities" : "marketdata"; }
  void TestData() override;
  bool LoadsStaticData() const override { return fStaticData; }
  void LoggingData(TStrings& Lines) override;
  bool StaticDataJob() const { return fStaticData; }

private:
  bool fStaticData;
  std::string fLang;
};

// The process-wide switch: trades first read the disk cache (the logon sets it).
extern bool UseCacheData;

class JGetTrades : public TTableJob {
public:
  JGetTrades(TAVKTrades* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetTrades"; }
  std::string GetUrl() override;
  std::string GetKey() override;
  int64_t InitialSeqNum() const override { return 0; }
  std::string SeqColumn(const ISuperObject& Columns, bool Force) override;
  // Whether the trades are numbered by RECNO (decided from the columns once, or again with Force).
  bool GetTradesByRecNo(bool Force);
};

class JGetQuotes : public TTableJob {
public:
  JGetQuotes(TAVKQuotes* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetQuotes"; }
  std::string GetUrl() override;
  std::string GetKey() override;
  void ModifyRows(ISuperObject& Rows) override;
  bool HasAuction() const { return fHasAuction; }

private:
  Variant fCAPrice, fCAVolume;
  bool fHasAuction;
};

class JGetTurnover : public TTableJob {
public:
  JGetTurnover(TAVKTurnover* aRes, const std::string& aTurnoverPath, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetTurnover"; }
  std::string GetUrl() override;

private:
  std::string fLang;
};
