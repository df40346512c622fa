/*
 * Lets resource code run without real windows or a real profile. The contexts answer parameter
 * queries from a list given at construction, and the consumers record each notification in
 * counters and vectors that a test reads afterwards. The resource manager, the markets tree and
 * the intervals source are shared by the process, so a test resets them with FreshResources and
 * IntervalsScope before it relies on them.
 */
#pragma once
// Small fakes of the resource tests: a context with parameters, consumers that count what they are
// told, a publisher, the profile intervals for one scope.
#include <string>
#include <utility>
#include <vector>

#include "grid/action/VekContext.h"
#include "grid/action/VekParams.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"

namespace resource_test {

using TParamList = std::vector<std::pair<std::string, Variant>>;

class TFakeContext : public TInterfacedObject, public virtual IVekContext {
public:
  explicit TFakeContext(const TParamList& Params) {
    for (auto& [name, value] : Params)
      fParams.Put(name, value);
  }
  std::string GetCaption() override { return "ctx"; }
  TVekMarketType GetMarket() override { return TVekMarketType{}; }
  TVekParams* GetParams() override { return &fParams; }
  std::string GetCode() override { return "TestCode"; }
  int GetHelpContext() override { return 0; }
  // Both counting methods forward to TInterfacedObject, so a reference held through the interface
  // and one held through the class share a single count.
  int32_t _AddRef() noexcept override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() noexcept override { return TInterfacedObject::_Release(); }

private:
  TVekParams fParams;
};

inline IRef<TFakeContext> Ctx(const TParamList& Params) {
  return IRef<TFakeContext>(new TFakeContext(Params));
}

// A table window's context: parameters, hidden fields and the table it is given.
class TFakeBrowseContext : public TFakeContext, public virtual IVekBrowseContext {
public:
  // The table is borrowed: the context keeps the bare pointer and never deletes it, so the table
  // must outlive its use here.
  explicit TFakeBrowseContext(const TParamList& Params, TVekTable* Table = nullptr)
      : TFakeContext(Params), fTable(Table) {}
  TVornaCustomStyler* GetStyler() override { return nullptr; }
  TVekStore* GetStore() override { return nullptr; }
  TVekTable* GetTable() override { return fTable; }
  TStringList* GetFields() override { return &fFields; }
  TVekFilter* GetFilter() override { return nullptr; }
  TVekActionItems* GetItems() override { return nullptr; }
  std::string GetOrder() override { return {}; }
  TVekBrowseOptions GetOptions() override { return {}; }
  int GetImageIndex() override { return 0; }
  TStringList* GetHiddenFields() override { return &fHidden; }
  void SetOrder(const std::string&) override {}
  void SetTable(TVekTable* Value) override { fTable = Value; }
  TVekTable* GetTableToLoad() override { return nullptr; }

private:
  TVekTable* fTable;
  TStringList fFields, fHidden;
};

// A fresh resource manager and no markets tree.
inline void FreshResources() {
  // The old manager goes before its successor is made. A test that needs a markets tree has to
  // create it after this call, since the last step drops the shared one.
  FreeResourceManager();
  CreateResourceManager();
  DropMarketsTree();
}

inline IRef<IVekBrowseContext> BCtx(const TParamList& Params) {
  return IRef<IVekBrowseContext>(new TFakeBrowseContext(Params));
}

// Counters instead of flags let a test tell one notification from a repeated one. Delayed and
// Forbidden keep every value in call order, while LastUrl holds just the latest.
class TFakeConsumer : public virtual IResourceConsumer {
public:
  std::string ConsumerCaption() override { return "fake"; }
  void Display() override { ++Displays; }
  void SetDelayed(bool v) override { Delayed.push_back(v); }
  void SetForbidden(bool v) override { Forbidden.push_back(v); }
  void SetLastUrl(const std::string& u) override { LastUrl = u; }
  void ResourceSwitched() override { ++Switched; }
  void ClosedByResource() override { ++Closed; }
  int Displays = 0, Switched = 0, Closed = 0;
  std::vector<bool> Delayed, Forbidden;
  std::string LastUrl;
};

// Edits gets one entry per UpdateEdits call, so its size is the number of calls and each value
// tells whether the dates had changed.
class THistoryConsumer : public TFakeConsumer, public IHistoryConsumer {
public:
  void UpdateEdits(bool DatesChanged) override { Edits.push_back(DatesChanged); }
  std::vector<bool> Edits;
};

class TFakeChart : public TFakeConsumer, public IChartConsumer {
public:
  void CandlesEmpty(TEmptyCandles r) override { Empty.push_back(r); }
  void BordersLoaded() override { ++Borders; }
  void ResourceUpdated(bool Force) override { Updated.push_back(Force); }
  void ClearChartData() override { ++Cleared; }
  std::vector<TEmptyCandles> Empty;
  std::vector<bool> Updated;
  int Borders = 0, Cleared = 0;
};

class TFakePublisher : public IResourcePublisher {};

// The destructor installs an empty source, not the one that was there before, so scopes must not
// be nested: the end of an inner one would also cancel the outer one's intervals.
class IntervalsScope {
public:
  explicit IntervalsScope(TUpdateIntervals v) {
    SetUpdateIntervalsSource([v] { return v; });
  }
  ~IntervalsScope() { SetUpdateIntervalsSource({}); }
};

} // namespace resource_test
