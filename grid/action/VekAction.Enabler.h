#pragma once
// Enablers: rules about the window that has the focus (its code, its operations, its current and
// selected rows and a row filter) that switch context actions on and off in the update pass.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "controls/controls/Collection.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/StringList.h"

class TVekActionEnabler;
class TVekEnablerItem;

// Compiled filters, at most one per table. Each table is watched through a forwarder that refers to the
// list weakly: a dying table drops its filter, and a row change of it counts in ChangeCount.
class TVekMatcherList {
public:
  TVekMatcherList();
  ~TVekMatcherList();
  TVekMatcherList(const TVekMatcherList&) = delete;
  TVekMatcherList& operator=(const TVekMatcherList&) = delete;
  TParamsFilter* Find(const TVekTable* table) const;
  // Compiles a new filter for the table; a failing Setup leaves it in the list, matching no row, and
  // raises.
  TParamsFilter* Append(TVekTable* table, const TVekParams* params);
  void Remove(TParamsFilter* filter, bool silent);
  void Clear();
  int Count() const { return int(fItems.size()); }
  // Row changes of the table since its filter was compiled.
  uint64_t ChangeCount(const TVekTable* table) const;

private:
  class TForwarder;
  struct TEntry {
    TVekTable* Table;
    std::unique_ptr<TParamsFilter> Filter;
    uint64_t Changes = 0;
    IRef<TForwarder> Forwarder;
  };
  void Unregister(TEntry& e, bool silent);
  void SubjectDestroyed(TVekItem* subject);
  void Changed(TVekTable* table);
  std::vector<TEntry> fItems;
  bool fSilent = false;
};

class TVekEnablerItems : public TOwnedCollection {
public:
  explicit TVekEnablerItems(TVekActionEnabler* owner);
  TVekEnablerItem* Items(int index) const;
  TVekEnablerItem* Add();
  TVekActionEnabler* Enabler() const { return static_cast<TVekActionEnabler*>(GetOwner()); }
};

class TVekEnablerItem : public TCollectionItem {
public:
  // The collection must be an enabler's items; otherwise EInvalidCast.
  explicit TVekEnablerItem(TCollection* collection);
  struct TMade {};
  // For the items' factory: joins its collection afterwards.
  explicit TVekEnablerItem(TMade);
  ~TVekEnablerItem() override;
  // Switched off when made; any change drops the compiled filters.
  TVekParams& Filters() { return *fFilters; }
  void SetFilters(const TVekParams& value) { fFilters->Assign(value); }
  uint64_t Methods = 0;
  TActivatorOptions Options;
  TStringList& Sources() { return fSources; }
  TActivateEvent OnCheck;
  // Sources as delimited text, or the standard item name.
  std::string DisplayName() const;
  void AssignTo(TVekEnablerItem& target) const;
  bool Active(TVekContextAction* action);
  // The filter compiled from Filters for that table (on first use); may have failed.
  TParamsFilter* NeedMatcher(TVekTable* table);
  TVekMatcherList& Matchers() { return fMatchers; }
  TVekActionEnabler* Enabler() const;

private:
  void Init();
  bool RowsMatch(class IVekBrowser* browser, TVekRecord* current);
  std::unique_ptr<TVekParams> fFilters;
  TStringList fSources;
  TVekMatcherList fMatchers;
  uint64_t fGeneration = 0, fLoggedGeneration = UINT64_MAX;
  // the last answer of the selected-rows test and what it was given
  struct TAnswer {
    bool Valid = false, Result = false;
    const void* Selection = nullptr;
    TVekRecord* Current = nullptr;
    TVekTable* Table = nullptr;
    int Count = 0;
    uint64_t Fingerprint = 0, Changes = 0, Generation = 0;
  } fAnswer;
};

class TVekActionEnabler : public QObject {
public:
  explicit TVekActionEnabler(QObject* owner = nullptr);
  ~TVekActionEnabler() override;
  TVekEnablerItems& Items() { return *fItems; }
  TActivateEvent OnCheck;
  // Asks the items in order; the index of the first that holds goes to Action.Enabler; OnCheck last;
  // then Action.Enabled.
  void HandleAction(TVekContextAction* action);
  // Every item drops its filter of a destroyed table.
  void SubjectDestroyed(TVekItem* table);
  // Where a rule that does not compile is reported (once per change of its Filters).
  static std::function<void(const std::string&)>& LogHook();

private:
  std::unique_ptr<TVekEnablerItems> fItems;
};
