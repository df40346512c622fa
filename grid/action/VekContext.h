#pragma once
// What an action asks a window to show or do (its context), the handler that prepares and executes
// contexts, the display, browser and chart interfaces of the data windows, and the two helpers that find
// an interface up the owner chain and compare two contexts.
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>

#include "controls/controls/MDI.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/Interfaces.h"
#include "platform/vcl/Types.h"
#include "store/values/VekTypes.h"

class TStringList;
class TVekStore;
class TVekTable;
class TVekFilter;
class TVekActionItems;
class TVekRecord;
class TVekView;
class TVekColumn;
class TVekGridBookmarks;
class TVornaCustomStyler;

enum TVekBrowseOption : uint8_t {
  boNoSorting,
  boNoRowCount,
  boKeepOnLast,
  boRowHilight,
  boMultiSelect,
  boNoFilters,
  boMaxHeaderSpace,
  boRefreshable,
  boNoStore,
  boNoLoadTable,
  boLateBinding,
  boSearchContains
};

using TVekBrowseOptions = TVekSet<TVekBrowseOption, uint16_t>;

enum TVekExecuteOption : uint8_t { eoForceConfirm, eoDialog, eoHideParams, eoDoubleConfirm };

using TVekExecuteOptions = TVekSet<TVekExecuteOption, uint8_t>;

// OnExecuted of execute contexts: (Sender, Job).
using TExecuteDoneEvent = std::function<void(QObject* Sender, void* Job)>;

class IVekContext : public virtual IInterface {
public:
  static constexpr const char* IID = "{2EC643FD-6B45-4B44-97C9-FA1FC61D2119}";
  virtual std::string GetCaption() = 0;
  virtual TVekMarketType GetMarket() = 0;
  virtual TVekParams* GetParams() = 0;
  virtual std::string GetCode() = 0;
  virtual int GetHelpContext() = 0;
};

class IVekStyledContext : public virtual IVekContext {
public:
  static constexpr const char* IID = "{A626D97E-4AF1-482F-B990-14DBEC1D2178}";
  virtual TVornaCustomStyler* GetStyler() = 0;
};

// Marks the context of a display window.
class IVekDisplayContext : public virtual IVekStyledContext {
public:
  static constexpr const char* IID = "{812D7B32-2A66-4197-9682-D50CDA59ADFD}";
};

class IVekBrowseContext : public virtual IVekDisplayContext {
public:
  static constexpr const char* IID = "{F3B9EE02-BCB8-43B8-AF16-D1BCCC248C1B}";
  virtual TVekStore* GetStore() = 0;
  virtual TVekTable* GetTable() = 0;
  virtual TStringList* GetFields() = 0;
  virtual TVekFilter* GetFilter() = 0;
  virtual TVekActionItems* GetItems() = 0;
  virtual std::string GetOrder() = 0;
  virtual TVekBrowseOptions GetOptions() = 0;
  virtual int GetImageIndex() = 0;
  virtual TStringList* GetHiddenFields() = 0;
  virtual void SetOrder(const std::string& Value) = 0;
  virtual void SetTable(TVekTable* Value) = 0;
  virtual TVekTable* GetTableToLoad() = 0;
};

class IVekChartContext : public virtual IVekDisplayContext {
public:
  static constexpr const char* IID = "{0DDB3EE9-FE26-4A9C-8E49-7D67AE322CD0}";
  virtual int GetImageIndex() = 0;
};

class IVekWebViewContext : public virtual IVekDisplayContext {
public:
  static constexpr const char* IID = "{69EF3986-9AB8-4124-8493-C24569E8BB22}";
  virtual int GetImageIndex() = 0;
  virtual std::string GetLocation() = 0;
};

class IVekExecuteContext : public virtual IVekContext {
public:
  static constexpr const char* IID = "{F8355594-DB40-412B-8D38-D2D529026147}";
  virtual TVekStore* GetStore() = 0;
  virtual std::string GetTransaction() = 0;
  virtual std::string GetConfirmation() = 0;
  virtual TVekExecuteOptions GetOptions() = 0;
  virtual TExecuteDoneEvent GetOnExecuted() = 0;
};

class IVekHandler : public virtual IInterface {
public:
  static constexpr const char* IID = "{60AE8300-041C-464D-A47B-7D36A447185B}";
  virtual void Prepare(IVekContext* Context) = 0;
  virtual void Execute(IVekContext* Context) = 0;
};

class IVekDisplay : public virtual IInterface {
public:
  static constexpr const char* IID = "{BE17410A-4963-433B-B62E-5EB3EEDE83CC}";
  virtual void CopyToClipboard(bool Extended) = 0;
  virtual IRef<IVekContext> GetContext() = 0;
  virtual void SetContext(IVekContext* Value) = 0;
  virtual void CopyParams(TVekParams* Params) = 0;
  virtual void FillParams(TVekParams* Params) = 0;
  // The operations the window offers (bit n = method n).
  virtual uint64_t GetMethods() = 0;
  virtual std::string LayoutCode() = 0;
};

class IVekBrowser : public virtual IVekDisplay {
public:
  static constexpr const char* IID = "{753DA00E-57B7-48A5-8000-A3CADB4B2AE4}";
  virtual IRef<IVekBrowseContext> GetBrowseContext() = 0;
  // The focused row, or null.
  virtual TVekRecord* GetCurrent() = 0;
  // The source view.
  virtual TVekView* GetDataSet() = 0;
  virtual bool CanFilter(TVekColumn* Column) = 0;
  // The grid's own view.
  virtual TVekView* GetGridView() = 0;
  // The focused cell: X the column, Y the row.
  virtual TPoint GetFocused() = 0;
  // The grid's selected rows, or null.
  virtual TVekGridBookmarks* GetSelection() = 0;
  virtual void SetFocused(TPoint Cell) = 0;
};

// Its second method of old has no behaviour anywhere and no slot here.
class IVekChart : public virtual IVekDisplay {
public:
  static constexpr const char* IID = "{61E012A9-7E13-403D-9565-9AAA3161C030}";
  virtual IRef<IVekChartContext> GetChartContext() = 0;
  virtual std::string SaveToText(char Separator) = 0;
};

// For QObjects that implement these interfaces: components are not counted (the owner frees them);
// TComponentInterface is the controls' one.

// The owner chain: the owner set here, else the Qt parent. The owner is held weakly.
void SetComponentOwner(QObject* Component, QObject* Owner);
QObject* ComponentOwner(const QObject* Component);

// The first object from Component up its owners that implements T; null when none.
template <class T> T* FindSupport(QObject* Component) {
  int depth = 0; // a cycle of owners ends the walk
  for (QObject* o = Component; o && depth < 1000; o = ComponentOwner(o), ++depth)
    if (T* t = dynamic_cast<T*>(o)) return t;
  return nullptr;
}

// Same code (case-sensitive) and parameters equal in the cmComparable mode; false when one is missing.
bool EqualContext(IVekContext* A, IVekContext* B);
