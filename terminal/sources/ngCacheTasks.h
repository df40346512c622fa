#pragma once
// The cache tasks: a trades or candles resource's data written to the disk cache as a document in
// the layout of the service's answers, so a later job reads it in place of an answer.
#include <string>

#include "platform/json/SuperObject.h"
#include "platform/rtl/DateTime.h"
#include "terminal/sources/ngTask.h"

class TVekTable;

// What the trades task reads of its resource.
class IVornaTradesCacheSource {
public:
  virtual ~IVornaTradesCacheSource() = default;
  virtual int MarketId() const = 0;
  virtual std::string BoardId() const = 0;
  virtual std::string SecCode() const = 0; // as it is; the key escapes it
  virtual TVekTable* Table() const = 0;
  virtual ISuperObject MetaDynamic() const = 0; // array of {"name", "type", "bytes"}
  virtual std::string DataVersion() const = 0;
};

struct TCacheCandle {
  TDateTime Begin = 0;
  double Open = 0, Close = 0, High = 0, Low = 0, Value = 0, Volume = 0;
};

class IVornaCandlesCacheSource {
public:
  virtual ~IVornaCandlesCacheSource() = default;
  virtual int MarketId() const = 0;
  virtual std::string BoardId() const = 0;
  virtual std::string SecCode() const = 0;
  // the service's interval name of the candles asked for (not a derived chart interval)
  virtual std::string ServiceInterval() const = 0;
  virtual ISuperObject MetaDynamic() const = 0;
  virtual int CandleCount() const = 0;
  virtual TCacheCandle Candle(int Index) const = 0;
};

// The keys under which jobs look cached data up and tasks write it: the security code escaped as
// in query texts, the service's interval.
std::string TradesCacheKey(int MarketId, const std::string& BoardId, const std::string& SecCode);
std::string CandlesCacheKey(int MarketId, const std::string& BoardId, const std::string& SecCode,
                            const std::string& ServiceInterval);

// Trades resources of this many rows or more are not cached.
constexpr int MaxCachedTradesRows = 10000;

// "yyyy-mm-dd", "hh:mm:ss", or a date-time ("yyyy-mm-dd hh:mm:ss", the date alone at midnight).
std::string ServiceDateText(TDateTime Value);
std::string ServiceTimeText(TDateTime Value);
std::string ServiceDateTimeText(TDateTime Value);

// A cache task that builds its document from its resource when it runs, then writes it.
class TCacheDocumentTask : public TCacheTask {
public:
  using TCacheTask::TCacheTask;
  void HandleTask() override;

protected:
  virtual ISuperObject BuildRoot() = 0;
};

class TCacheTradesTask : public TCacheDocumentTask {
public:
  TCacheTradesTask(const IVornaTradesCacheSource& aRes, TTaskDoneEvent aOnDone);
  std::string ClassName() const override { return "TCacheTradesTask"; }
  // The document, built as HandleTask builds it; nil when the resource has no metadata.
  static ISuperObject BuildDocument(const IVornaTradesCacheSource& Res);

protected:
  ISuperObject BuildRoot() override { return BuildDocument(fSource); }

private:
  const IVornaTradesCacheSource& fSource;
};

class TCacheCandlesTask : public TCacheDocumentTask {
public:
  TCacheCandlesTask(const IVornaCandlesCacheSource& aRes, TTaskDoneEvent aOnDone);
  std::string ClassName() const override { return "TCacheCandlesTask"; }
  static ISuperObject BuildDocument(const IVornaCandlesCacheSource& Res);

protected:
  ISuperObject BuildRoot() override { return BuildDocument(fSource); }

private:
  const IVornaCandlesCacheSource& fSource;
};
