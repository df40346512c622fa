#pragma once
// What the data windows need of resources and of the data sources: a window is a consumer of its
// resource (the sources' IResourceConsumer); a table window reads its resource's state and table; the
// frames ask the sources for resources, switches, the markets tree and the service's address.
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "terminal/sources/ngResource.h"

class IVekBrowseContext;
class IVornaMarketsTree;
class TVekTable;

// The kinds of table resources a table window tells apart.
enum TTableResourceKind { trkOther, trkSecs, trkTrades, trkQuotes, trkHistory, trkListing, trkTurnover, trkNews };

// A table resource as a table window sees it.
class ITableResource : public virtual IInterface {
public:
  virtual TTableResourceKind Kind() = 0;
  // the table's columns exist
  virtual bool Built() = 0;
  virtual bool Forbidden() = 0;
  virtual bool Delayed() = 0;
  virtual TVekTable* Table() = 0;
  // the unique-securities table of the resource's engine, or null
  virtual TVekTable* SecUniq() = 0;
  // comma list
  virtual std::string DefaultFields() = 0;
  virtual int MarketId() = 0;
  virtual std::string BoardId() = 0;
  virtual std::string SecCode() = 0;
  // trades whose request numbers are record numbers
  virtual bool RecordNumbered() = 0;
  virtual void Release(IResourceConsumer* Consumer) = 0;
};

// What a history resource offers its windows besides its table (the resource of "HistByDate" and
// "HistByPeriod" implements it next to ITableResource).
class IHistoryResource : public virtual IInterface {
public:
  // The earliest and the latest date the service offers; 0 until the borders are loaded.
  virtual TDateTime MinDate() = 0;
  virtual TDateTime MaxDate() = 0;
  // Loads the market's history of Date unless that date is loaded already.
  virtual void PumpMarketHistory(TDateTime Date) = 0;
  // Loads the whole history of the resource's security unless it is loaded already.
  virtual void PumpSecurityHistory() = 0;
};

// What a history resource calls on its windows when its date borders are loaded.
class IHistoryEdits {
public:
  virtual void UpdateEdits(bool DatesChanged) = 0;

protected:
  virtual ~IHistoryEdits() = default;
};

// The information-service client and the data manager as the windows use them.
class IDisplaySources {
public:
  // The resource for the context's code, the consumer registered; null for a code without one.
  virtual IRef<ITableResource> Acquire(const std::string& Code, IVekBrowseContext* Context,
                                       IResourceConsumer* Consumer) = 0;
  // Empty static data are acceptable: the securities' board is not traded or not known.
  virtual bool AllowEmptyStatics(ITableResource* Resource) = 0;
  // Gives the window the resource of its changed context; raises on failure.
  virtual void SwitchTableRes(IVekBrowseContext* Context, IRef<ITableResource>& Resource,
                              IResourceConsumer* Consumer) = 0;
  // The chart windows' switch; raises on failure.
  virtual void SwitchCandleRes(IResourceConsumer* Consumer) = 0;
  virtual IVornaMarketsTree* MarketsTree() = 0;
  virtual std::string TurnoverName(ITableResource* Resource) = 0;
  virtual std::string ServiceHost() = 0;
  virtual int ServicePort() = 0;
  virtual bool Connected() = 0;

protected:
  virtual ~IDisplaySources() = default;
};

// The sources the windows use; set by the shell (tests set their own). Null until then.
IDisplaySources* DisplaySources();
void SetDisplaySources(IDisplaySources* Sources);
