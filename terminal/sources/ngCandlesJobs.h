#pragma once
// The candles resource's two jobs: the borders job (which intervals the service keeps, over which
// dates; the missing ones served from the nearest finer interval; the interval to show) and the
// candles job (the candles of the service interval, 50 a page, from the disk cache first).
#include <array>
#include <string>

#include "terminal/sources/ngTableJob.h"

// The service's interval names by TChartInterval ("" for ciAny, "1", "5", … "4").
using TCINames = std::array<std::string, 11>;
const TCINames& CandleIntervalNames();
// ciAny for a text that is none of the names.
TChartInterval CandleIntervalOf(const std::string& Name);

class JGetBorders : public TResourceJob<TAVKCandles> {
public:
  JGetBorders(TAVKCandles* aRes, const std::string& aMarket, TChartInterval DefInterval,
              TAVKJobDoneEvent aOnDone);
  ~JGetBorders() override;
  std::string ClassName() const override { return "JGetBorders"; }
  std::string GetUrl() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  // The borders found and derived; the callback takes them (the job frees what is left).
  std::vector<TCandlesBorder*>& Borders() { return fBorders; }
  TDateTime DateFrom() const { return fDateFrom; }
  TDateTime DateTo() const { return fDateTo; }
  TChartInterval TimeInterval() const { return fTimeInterval; }

private:
  std::vector<TCandlesBorder*> fBorders;
  TDateTime fDateFrom = 0, fDateTo = 0;
  TChartInterval fTimeInterval, fDefaultTimeInterval;
};

class JGetCandles : public TResourceJob<TAVKCandles> {
public:
  static constexpr int PageSize = 50;
  // FROM: the later of the resource's DateFrom and its latest candle; TO: 2099-12-31 (73050).
  JGetCandles(TAVKCandles* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetCandles"; }
  std::string GetUrl() override;
  std::string GetKey() override;
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;
  const TTimedHLOCArray& Data() const { return fData; }
  int DataLen() const { return int(fData.size()); }
  void SetDataLen(int Value);
  TDateTime From() const;

private:
  TTimedHLOCArray fData;
};

struct TCandleJobs;
// The two jobs and their answers' readers for the client's candle handling.
TCandleJobs CandleJobKinds();

// "yyyy-MM-dd hh:mm:ss" with the blank sent as %20.
std::string CandleQueryDate(TDateTime Value);
