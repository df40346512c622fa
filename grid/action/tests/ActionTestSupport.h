#pragma once
// Fakes of the windows that actions talk to: a handler recording calls, and a browser over a table.
#include <string>
#include <vector>

#include <QObject>

#include "grid/VekBookmarks.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/StringList.h"
#include "store/tables/VekData.Tables.h"

struct TRecordingHandler : QObject, IVekHandler, TComponentInterface {
  // Both methods append to this one list, so it also shows their order: "prepare:actTrades", then
  // "execute:actTrades". The context must not be null, as its code is read.
  std::vector<std::string> Calls;
  void Prepare(IVekContext* c) override { Calls.push_back("prepare:" + c->GetCode()); }
  void Execute(IVekContext* c) override { Calls.push_back("execute:" + c->GetCode()); }
};

// A browse context that only knows its table.
class TTableContext : public TInterfacedObject, public IVekBrowseContext {
public:
  // The table is kept as a plain pointer and not freed here. It may be null, which is the
  // browser's default.
  explicit TTableContext(TVekTable* table) : fTable(table) {}
  std::string GetCaption() override { return {}; }
  TVekMarketType GetMarket() override { return mktAnything; }
  TVekParams* GetParams() override { return &fParams; }
  std::string GetCode() override { return Code; }
  int GetHelpContext() override { return 0; }
  TVornaCustomStyler* GetStyler() override { return nullptr; }
  TVekStore* GetStore() override { return nullptr; }
  TVekTable* GetTable() override { return fTable; }
  TStringList* GetFields() override { return nullptr; }
  TVekFilter* GetFilter() override { return nullptr; }
  TVekActionItems* GetItems() override { return nullptr; }
  std::string GetOrder() override { return {}; }
  TVekBrowseOptions GetOptions() override { return {}; }
  int GetImageIndex() override { return -1; }
  TStringList* GetHiddenFields() override { return nullptr; }
  void SetOrder(const std::string&) override {}
  // GetTable and GetTableToLoad both return this pointer, so the two never differ.
  void SetTable(TVekTable* t) override { fTable = t; }
  TVekTable* GetTableToLoad() override { return fTable; }
  std::string Code;

private:
  TVekTable* fTable;
  TVekParams fParams;
};

// A table window as enablers see it: a code, methods, a current row and a selection.
struct TFakeBrowser : QObject, IVekBrowser, TComponentInterface {
  // The reference keeps the context alive as long as the browser, and longer if a caller still
  // holds one.
  IRef<TTableContext> Context;
  uint64_t Methods = 0;
  TVekRecord* Current = nullptr;
  TVekGridBookmarks Selection{nullptr};
  // When false, GetSelection returns null, which differs from a selection that exists but is
  // empty.
  bool HasSelection = true;
  // Code and table only reach the context. Current, Methods and Selection start empty and are
  // filled by the test.
  explicit TFakeBrowser(const std::string& code, TVekTable* table = nullptr) : Context(new TTableContext(table)) {
    Context->Code = code;
  }
  void CopyToClipboard(bool) override {}
  IRef<IVekContext> GetContext() override { return IRef<IVekContext>(Context.get()); }
  void SetContext(IVekContext*) override {}
  void CopyParams(TVekParams*) override {}
  void FillParams(TVekParams*) override {}
  uint64_t GetMethods() override { return Methods; }
  std::string LayoutCode() override { return {}; }
  IRef<IVekBrowseContext> GetBrowseContext() override { return IRef<IVekBrowseContext>(Context.get()); }
  TVekRecord* GetCurrent() override { return Current; }
  TVekView* GetDataSet() override { return nullptr; }
  bool CanFilter(TVekColumn*) override { return true; }
  TVekView* GetGridView() override { return nullptr; }
  TPoint GetFocused() override { return {0, 0}; }
  TVekGridBookmarks* GetSelection() override { return HasSelection ? &Selection : nullptr; }
  void SetFocused(TPoint) override {}
};
