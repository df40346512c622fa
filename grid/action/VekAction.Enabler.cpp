/*
 * Decides whether a context action is enabled by trying a list of rules in order until one holds.
 * HandleAction asks each item's Active, which reaches the display through the enabler, tests its
 * code, methods and rows, and leaves the row filter to RowsMatch. Filters are compiled on first
 * use and kept per table in a TVekMatcherList; a forwarder registered with the table reports row
 * changes and the table's end back to that list. A generation counter, the change counts and a
 * selection digest tell whether the last multi-row answer can be reused.
 */
#include "grid/action/VekAction.Enabler.h"

#include <algorithm>

#include <QtGlobal>

#include "grid/VekBookmarks.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Tables.h"

// The table is handed references to this object, not to the list. Being reference counted, it can
// outlive its entry; after Detach both callbacks find fList null and do nothing.
class TVekMatcherList::TForwarder : public TInterfacedObject, public IVekSexton, public IVekObserver {
public:
  TForwarder(TVekMatcherList* list, TVekTable* table) : fList(list), fTable(table) {}
  void SubjectDestroyed(TVekItem* subject) override {
    if (fList) fList->SubjectDestroyed(subject);
  }
  void Notify(PNotification) override {
    if (fList) fList->Changed(fTable);
  }
  void Detach() { fList = nullptr; }

private:
  TVekMatcherList* fList;
  TVekTable* fTable;
};

TVekMatcherList::TVekMatcherList() = default;

TVekMatcherList::~TVekMatcherList() { Clear(); }

TParamsFilter* TVekMatcherList::Find(const TVekTable* table) const {
  for (const auto& e : fItems)
    if (e.Table == table) return e.Filter.get();
  return nullptr;
}

// A table without an entry also gives 0, so the count means something only beside a filter that
// Find returns.
uint64_t TVekMatcherList::ChangeCount(const TVekTable* table) const {
  for (const auto& e : fItems)
    if (e.Table == table) return e.Changes;
  return 0;
}

TParamsFilter* TVekMatcherList::Append(TVekTable* table, const TVekParams* params) {
  TEntry e{table, std::make_unique<TParamsFilter>(table), 0, IRef<TForwarder>(new TForwarder(this, table))};
  table->AppendSexton(IRef<IVekSexton>(e.Forwarder.get()));
  table->AppendObserver(IRef<IVekObserver>(e.Forwarder.get()));
  // Stored before Setup runs, so that an exception cannot lose the entry: NeedMatcher then finds
  // the failed filter at the next check and does not compile it again.
  fItems.push_back(std::move(e));
  TParamsFilter* f = fItems.back().Filter.get();
  f->Setup(params); // a failure stays in the list: the filter matches no row
  return f;
}

// Detaching comes first and in both modes, because the table may still hold the forwarder. Silent
// mode skips the removal calls, as the table is then being destroyed.
void TVekMatcherList::Unregister(TEntry& e, bool silent) {
  e.Forwarder->Detach();
  if (silent || fSilent) return;
  e.Table->RemoveSexton(e.Forwarder.get());
  e.Table->RemoveObserver(e.Forwarder.get());
}

void TVekMatcherList::Remove(TParamsFilter* filter, bool silent) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [filter](const TEntry& e) { return e.Filter.get() == filter; });
  if (it == fItems.end()) return;
  Unregister(*it, silent);
  fItems.erase(it);
}

void TVekMatcherList::Clear() {
  for (auto& e : fItems) Unregister(e, false);
  fItems.clear();
}

// While fSilent is set, Unregister stays off the dying table even when it is reached through
// Clear. Counting down keeps erase from skipping entries: after index 1 is erased, index 0 is
// still in place to be looked at.
void TVekMatcherList::SubjectDestroyed(TVekItem* subject) {
  fSilent = true;
  for (size_t i = fItems.size(); i-- > 0;)
    if (static_cast<TVekItem*>(fItems[i].Table) == subject) {
      Unregister(fItems[i], true);
      fItems.erase(fItems.begin() + i);
    }
  fSilent = false;
}

// The raised count no longer equals the one kept in fAnswer, which makes RowsMatch test the
// selected rows again.
void TVekMatcherList::Changed(TVekTable* table) {
  for (auto& e : fItems)
    if (e.Table == table) ++e.Changes;
}

TVekEnablerItems::TVekEnablerItems(TVekActionEnabler* owner)
    : TOwnedCollection(owner, [] { return std::make_unique<TVekEnablerItem>(TVekEnablerItem::TMade{}); }) {}

TVekEnablerItem* TVekEnablerItems::Items(int index) const {
  return static_cast<TVekEnablerItem*>(TOwnedCollection::Items(index));
}

TVekEnablerItem* TVekEnablerItems::Add() { return static_cast<TVekEnablerItem*>(TOwnedCollection::Add()); }

namespace {

TVekActionEnabler* EnablerOf(TCollection* collection) {
  auto* items = dynamic_cast<TVekEnablerItems*>(collection);
  return items ? items->Enabler() : nullptr;
}

// Order-free digest of a selection. Taken afresh on every call: a selection can change between two
// updates of one pass (an execute updates its action outside the pass).
uint64_t SelectionFingerprint(TVekGridBookmarks* sel) {
  // Addition and exclusive or both ignore order, so rows A, B and rows B, A give the same digest.
  // Only addresses go in: a row edited in place leaves the digest as it was, and the table's
  // change count has to reveal it.
  uint64_t sum = 0, mix = 0;
  sel->List.ForEach([&](void* p) {
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(p));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    sum += x;
    mix ^= x * 0x9E3779B97F4A7C15ULL;
  });
  return sum ^ (mix << 1);
}

} // namespace

// Evaluated as the base constructor's argument, so a wrong collection raises before the item is
// built. Null raises too, as does a collection without an owning enabler.
static TCollection* CheckedCollection(TCollection* collection) {
  if (!EnablerOf(collection)) throw EInvalidCast("Invalid class typecast");
  return collection;
}

TVekEnablerItem::TVekEnablerItem(TCollection* collection) : TCollectionItem(CheckedCollection(collection)) { Init(); }

TVekEnablerItem::TVekEnablerItem(TMade) { Init(); }

void TVekEnablerItem::Init() {
  fFilters = std::make_unique<TVekParams>(this);
  fFilters->SetEnabled(false);
  // Compiled matchers and the cached answer both derive from the filters, so they are dropped
  // together. The new generation also allows one more log entry if the changed filters fail to
  // compile.
  fFilters->AppendHandler(this, [this](TCollection*, TCollectionItem*) {
    fMatchers.Clear();
    ++fGeneration;
    fAnswer.Valid = false;
  });
}

// fFilters is declared before fMatchers and so is destroyed after it; a handler still registered
// by then could reach a list that no longer exists.
TVekEnablerItem::~TVekEnablerItem() { fFilters->RemoveHandler(this); }

TVekActionEnabler* TVekEnablerItem::Enabler() const { return EnablerOf(Collection()); }

std::string TVekEnablerItem::DisplayName() const {
  if (fSources.Count() == 0) return "TVekEnablerItem";
  return fSources.DelimitedText();
}

// Compiled matchers and the cached answer are not copied; the target compiles its own when it is
// next checked.
void TVekEnablerItem::AssignTo(TVekEnablerItem& t) const {
  t.Methods = Methods;
  t.Options = Options;
  t.SetFilters(*fFilters);
  t.fSources.Assign(fSources);
  t.OnCheck = OnCheck;
}

TParamsFilter* TVekEnablerItem::NeedMatcher(TVekTable* table) {
  if (TParamsFilter* f = fMatchers.Find(table)) return f;
  try {
    return fMatchers.Append(table, fFilters.get());
  } catch (const Exception& e) {
    // fLoggedGeneration starts at UINT64_MAX and fGeneration at 0, so the first failure is logged.
    // A second table failing under the same generation is not.
    if (fLoggedGeneration != fGeneration) {
      fLoggedGeneration = fGeneration;
      if (auto& log = TVekActionEnabler::LogHook()) log(e.Message);
    }
    return fMatchers.Find(table);
  }
}

bool TVekEnablerItem::RowsMatch(IVekBrowser* browser, TVekRecord* current) {
  IRef<IVekBrowseContext> context = browser->GetBrowseContext();
  TVekTable* table = context ? context->GetTable() : nullptr;
  if (!table) return true; // nothing to test the rows against
  TParamsFilter* f = NeedMatcher(table);
  // A filter that did not compile refuses the rule, while one that compiled but is not active lets
  // it pass.
  if (!f || f->Failed()) return false;
  if (!f->Active()) return true;
  if (!Options.Contains(aoMultiRecords)) return current && f->Match(current);
  TVekGridBookmarks* sel = browser->GetSelection();
  if (!sel || sel->Count() == 0) return true;
  const uint64_t fingerprint = SelectionFingerprint(sel), changes = fMatchers.ChangeCount(table);
  TAnswer& a = fAnswer;
  if (a.Valid && a.Selection == sel && a.Current == current && a.Table == table && a.Count == sel->Count() &&
      a.Fingerprint == fingerprint && a.Changes == changes && a.Generation == fGeneration)
    return a.Result;
  bool all = true;
  // ForEach is not stopped at the first mismatch; the test of all merely spares the remaining rows
  // the match.
  sel->List.ForEach([&](void* p) {
    if (all && !f->Match(static_cast<TVekRecord*>(p))) all = false;
  });
  a = {true, all, sel, current, table, sel->Count(), fingerprint, changes, fGeneration};
  return all;
}

// An item without sources, or outside an enabler, skips the tests and starts from true. OnCheck
// receives the result by reference, so it has the last word for this item.
bool TVekEnablerItem::Active(TVekContextAction* action) {
  bool result = true;
  TVekActionEnabler* enabler = Enabler();
  if (fSources.Count() > 0 && enabler) {
    IVekDisplay* display = FindSupport<IVekDisplay>(enabler);
    if (!display) {
      result = false;
    } else {
      IRef<IVekContext> context = display->GetContext();
      const std::string code = context ? context->GetCode() : std::string();
      bool listed = false;
      for (int i = 0; i < fSources.Count() && !listed; ++i) listed = AnsiSameText(fSources[i], code);
      result = listed;
      // One shared bit is enough: Methods 6 against display methods 4 leaves 4, which passes.
      // Methods 0 asks for nothing.
      if (result && Methods != 0) result = (display->GetMethods() & Methods) != 0;
      const bool records = Options.Contains(aoCurrentRecord) || Options.Contains(aoSingleRecord) ||
                           Options.Contains(aoMultiRecords);
      auto* browser = dynamic_cast<IVekBrowser*>(display);
      TVekRecord* current = browser ? browser->GetCurrent() : nullptr;
      if (result && records) {
        if (!browser || !current) {
          result = false;
        } else {
          TVekGridBookmarks* sel = browser->GetSelection();
          const bool none = !sel || sel->Count() == 0;
          // With nothing selected both options pass. With two rows selected, the current one among
          // them, aoSingleRecord refuses and aoMultiRecords alone accepts; when both are set the
          // refusal stands.
          if (Options.Contains(aoSingleRecord)) result = none || (sel->Count() == 1 && sel->Contains(current));
          if (result && Options.Contains(aoMultiRecords)) result = none || sel->Contains(current);
        }
      }
      // Comes last because it may compile a filter and walk the selection. A display that is not a
      // browser skips it and keeps its result.
      if (result && browser && fFilters->Enabled()) result = RowsMatch(browser, current);
    }
  }
  if (OnCheck) OnCheck(this, action, result);
  return result;
}

TVekActionEnabler::TVekActionEnabler(QObject* owner)
    : QObject(owner), fItems(std::make_unique<TVekEnablerItems>(this)) {}

TVekActionEnabler::~TVekActionEnabler() = default;

// Returned by reference so that a host can put in its own sink; an empty function turns the
// logging off.
std::function<void(const std::string&)>& TVekActionEnabler::LogHook() {
  static std::function<void(const std::string&)> hook = [](const std::string& text) {
    qWarning("action enabler: %s", text.c_str());
  };
  return hook;
}

// Items after the first hit are not asked, so their OnCheck does not run. The index is written
// only on a hit and stays even if the enabler's OnCheck then refuses; with no items the action
// starts as disabled.
void TVekActionEnabler::HandleAction(TVekContextAction* action) {
  bool enable = false;
  for (int i = 0; i < fItems->Count(); ++i)
    if (fItems->Items(i)->Active(action)) {
      enable = true;
      action->Enabler = i;
      break;
    }
  if (OnCheck) OnCheck(this, action, enable);
  action->SetEnabled(enable);
}

// The pointer serves only as a search key, and silent removal makes no calls on the dying table.
void TVekActionEnabler::SubjectDestroyed(TVekItem* table) {
  for (int i = 0; i < fItems->Count(); ++i) {
    TVekMatcherList& m = fItems->Items(i)->Matchers();
    while (TParamsFilter* f = m.Find(static_cast<TVekTable*>(table))) m.Remove(f, true);
  }
}
