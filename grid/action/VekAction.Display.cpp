/*
 * Turns actions, which hold settings, into contexts that copy most of them when they are created.
 * A styled context also asks its action for a styler and lets the styler's styles borrow the
 * action's colours. For browse actions that styler places a painter in the bound grid, and the
 * painter passes data cells on to the action's format and render events. Browse contexts look up
 * their store and tables by name and listen for the destruction of those tables, so that their
 * pointers are cleared in time. ClassChain and Properties describe the actions by name for
 * publishing.
 */
#include "grid/action/VekAction.Display.h"

#include "controls/charts/ChartStyles.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"

namespace {

// Late binding uses Find, whose null result the callers accept; the other lookup is the one that
// raises for an unknown name.
TVekStore* StoreNamed(const std::string& name, bool late) {
  return late ? Stores().Find(name) : Stores().Stores(name);
}

TVekTable* TableNamed(TVekStore* store, const std::string& name, bool late) {
  return late ? store->Tables()->Find(name) : store->Tables()->Tables(name);
}

// The accessors keep a reference to the list, so the property must not outlive the object that
// holds it. They write to the list directly, past the owner's setter, which is why the change
// callback is passed in. An empty list is not stored.
TPublishedProperty ListProperty(std::string name, TStringList& list, std::function<void()> changed) {
  TPublishedProperty p{std::move(name), TPublishedKind::pkStrings, [&list] { return list.Text(); },
                       [&list, changed](const std::string& s) {
                         list.SetText(s);
                         if (changed) changed();
                       },
                       {}};
  p.Stored = [&list] { return list.Count() > 0; };
  return p;
}

// A value is stored only when it differs from the fallback. Browse options default to
// boRowHilight, so an empty set is stored; for execute options the fallback is 0, and an empty set
// is not.
TPublishedProperty BitsProperty(std::string name, std::function<int64_t()> get, std::function<void(int64_t)> set,
                                int64_t fallback) {
  return PublishedValue(
      std::move(name), [get] { return Variant(get()); }, [set](const Variant& v) { set(v.AsInt64()); },
      [get, fallback] { return get() != fallback; });
}

} // namespace

// Styled actions and contexts

TVekStyledAction::TVekStyledAction(QObject* owner) : TVekContextAction(owner) {}

TVekStyledAction::~TVekStyledAction() = default;

IRef<IVekContext> TVekStyledAction::CreateContext() { return IRef<IVekContext>(new TVekStyledContext(this)); }

// A target of another kind receives only the inherited part; the overrides further down follow the
// same pattern.
void TVekStyledAction::AssignTo(TVekContextAction& target) const {
  TVekContextAction::AssignTo(target);
  if (auto* t = dynamic_cast<TVekStyledAction*>(&target)) t->SetColors(fColors);
}

TVekStyledContext::TVekStyledContext(TVekStyledAction* action) : TVekContext(action), fStyler(action->CreateStyler()) {
  // The collection stays the action's: the styles get a pointer to it, not a copy. A styler
  // factory may return null, hence the test.
  if (fStyler) fStyler->Styles().Items().Borrow(&action->Colors());
}

TVekStyledContext::~TVekStyledContext() = default;

// The browse action's painter and styler

TVekGridPainter::TVekGridPainter(TVekBrowseAction* action, TVornaGridStyles* styles)
    : fAction(action), fStyles(styles) {}

// Null when the painted grid is not a TCustomVekGrid; the action's events then receive a null
// source.
TCustomVekGrid* TVekGridPainter::Grid() const { return dynamic_cast<TCustomVekGrid*>(fInfo.Target); }

// The inherited formatting runs first, so OnFormat sees its result and can override it. When that
// formatting returns false the event is skipped. The action pointer turns null once the action is
// destroyed, which leaves plain default painting.
bool TVekGridPainter::FormatDataCell(TRect& r, TPoint cell) {
  const bool ok = TVornaGridPainter::FormatDataCell(r, cell);
  if (ok && fAction) fAction->FormatCell(Grid(), fStyles, *Canvas(), r, cell, fInfo.States);
  return ok;
}

// A true result means the event drew the cell, and the default drawing is left out. Otherwise the
// default drawing uses r as the event left it.
void TVekGridPainter::RenderDataCell(TRect& r, TPoint cell) {
  if (fAction && fAction->RenderCell(Grid(), fStyles, *Canvas(), r, cell, fInfo.States)) return;
  TVornaGridPainter::RenderDataCell(r, cell);
}

TVekBrowseStyler::TVekBrowseStyler(TVekBrowseAction* action)
    : fAction(action), fPainter(std::make_shared<TVekGridPainter>(action, &GetStyles())) {}

// Unbinds here, while virtual calls still reach this class's overrides; in a base destructor they
// would no longer do so.
TVekBrowseStyler::~TVekBrowseStyler() { TVornaCustomStyler::SetTarget(nullptr); }

void TVekBrowseStyler::AcquireTarget() {
  TVornaGridStyler::AcquireTarget();
  TCustomVornaGrid* grid = GetTarget();
  if (!grid) return;
  // Kept so that ReleaseTarget can hand the grid its former painter back.
  fChained = grid->Painter();
  grid->SetPainter(fPainter);
  auto* vek = dynamic_cast<TCustomVekGrid*>(grid);
  // The painter fits any grid of the library, but the text and size events exist only on
  // TCustomVekGrid.
  if (!vek || !fAction) return;
  if (fAction->OnGetText) {
    fSavedGetText = vek->OnGetText;
    vek->OnGetText = fAction->OnGetText;
    // A flag is needed because the saved handler may itself be empty, which would look the same as
    // nothing saved.
    fGetTextSet = true;
  }
  if (fAction->OnOptimize) {
    fSavedOptimize = vek->OnOptimize;
    vek->OnOptimize = fAction->OnOptimize;
    fOptimizeSet = true;
  }
}

// Undoes AcquireTarget. It relies on GetTarget still returning the grid after the inherited call.
// Handlers are put back only where the flags say they were replaced, so a handler set by others
// stays in place.
void TVekBrowseStyler::ReleaseTarget() {
  TVornaGridStyler::ReleaseTarget();
  TCustomVornaGrid* grid = GetTarget();
  if (!grid) return;
  grid->SetPainter(fChained);
  fChained.reset();
  if (auto* vek = dynamic_cast<TCustomVekGrid*>(grid)) {
    if (fGetTextSet) vek->OnGetText = std::move(fSavedGetText);
    if (fOptimizeSet) vek->OnOptimize = std::move(fSavedOptimize);
  }
  // A moved-from std::function has an unspecified state, so both are emptied explicitly before the
  // next binding.
  fSavedGetText = nullptr;
  fSavedOptimize = nullptr;
  fGetTextSet = fOptimizeSet = false;
}

// Browse actions

TVekBrowseAction::TVekBrowseAction(QObject* owner) : TVekStyledAction(owner) {}

TVekBrowseAction::~TVekBrowseAction() = default;

// Emits changed on every call, even for an equal list, unlike the text setters, which go through
// ChangeText.
void TVekBrowseAction::SetFields(const TStrings& value) {
  fFields.Assign(value);
  emit changed();
}

void TVekBrowseAction::SetHiddenFields(const TStrings& value) {
  fHiddenFields.Assign(value);
  emit changed();
}

// Shared by the four text setters; an equal value returns early and sends no signal.
void TVekBrowseAction::ChangeText(std::string& field, const std::string& value) {
  if (value == field) return;
  field = value;
  emit changed();
}

void TVekBrowseAction::SetOrder(const std::string& value) { ChangeText(fOrder, value); }

void TVekBrowseAction::SetTable(const std::string& value) { ChangeText(fTable, value); }

void TVekBrowseAction::SetTableToLoad(const std::string& value) { ChangeText(fTableToLoad, value); }

void TVekBrowseAction::SetStore(const std::string& value) { ChangeText(fStore, value); }

IRef<IVekContext> TVekBrowseAction::CreateContext() { return IRef<IVekContext>(new TVekBrowseContext(this)); }

std::unique_ptr<TVornaCustomStyler> TVekBrowseAction::CreateStyler() {
  return std::make_unique<TVekBrowseStyler>(this);
}

// Lists and names go through the target's setters, so one assignment can emit changed several
// times. Options and the events are plain members and emit nothing.
void TVekBrowseAction::AssignTo(TVekContextAction& target) const {
  TVekStyledAction::AssignTo(target);
  auto* t = dynamic_cast<TVekBrowseAction*>(&target);
  if (!t) return;
  t->SetActions(fActions);
  t->SetFields(fFields);
  t->SetHiddenFields(fHiddenFields);
  t->Options = Options;
  t->SetOrder(fOrder);
  t->SetStore(fStore);
  t->SetTable(fTable);
  t->SetTableToLoad(fTableToLoad);
  t->OnFormat = OnFormat;
  t->OnRender = OnRender;
  t->OnGetText = OnGetText;
  t->OnOptimize = OnOptimize;
}

bool TVekBrowseAction::FormatCell(TCustomVekGrid* grid, TVornaGridStyles* styles, TCanvas& canvas, TRect& rect,
                                  TPoint cell, TVornaDrawStates states) {
  if (OnFormat) OnFormat(grid, styles, canvas, rect, cell, states);
  return true;
}

bool TVekBrowseAction::RenderCell(TCustomVekGrid* grid, TVornaGridStyles* styles, TCanvas& canvas, TRect& rect,
                                  TPoint cell, TVornaDrawStates states) {
  // Starts as false, so a handler that does not touch it leaves the cell to the default drawing.
  bool handled = false;
  if (OnRender) OnRender(grid, styles, canvas, rect, cell, states, handled);
  return handled;
}

// TVekStyledAction has no override of its own, so its name is added here along with this class's.
std::vector<std::string> TVekBrowseAction::ClassChain() const {
  auto r = TVekContextAction::ClassChain();
  r.insert(r.end(), {"TVekStyledAction", "TVekBrowseAction"});
  return r;
}

std::vector<TPublishedProperty> TVekBrowseAction::Properties() {
  auto r = TVekContextAction::Properties();
  // Needed only by the two lists, which are written directly; the text properties use setters that
  // emit the signal themselves.
  auto changed = [this] { emit this->changed(); };
  r.push_back(ListProperty("Fields", fFields, changed));
  r.push_back(PublishedText("Order", [this] { return fOrder; }, [this](const std::string& s) { SetOrder(s); }));
  r.push_back(PublishedText("Table", [this] { return fTable; }, [this](const std::string& s) { SetTable(s); }));
  r.push_back(PublishedText("TableToLoad", [this] { return fTableToLoad; }, [this](const std::string& s) { SetTableToLoad(s); }));
  r.push_back(PublishedText("Store", [this] { return fStore; }, [this](const std::string& s) { SetStore(s); }));
  r.push_back(BitsProperty("Options", [this] { return int64_t(Options.ToBits()); },
                           [this](int64_t v) { Options = TVekBrowseOptions::FromBits(uint16_t(v)); },
                           int64_t(TVekBrowseOptions{boRowHilight}.ToBits())));
  r.push_back(ListProperty("HiddenFields", fHiddenFields, changed));
  return r;
}

// Browse contexts

TVekBrowseContext::TVekBrowseContext(TVekBrowseAction* action)
    : TVekDisplayContext(action), fFilter(std::make_unique<TVekFilter>(this)),
      fItems(std::make_unique<TVekActionItems>(this)), fOptions(action->Options), fImageIndex(action->ImageIndex()),
      fAction(action), fForwarder(new TWeakSexton<TVekBrowseContext>(this)) {
  // The context works on copies, so later edits of the action do not reach it, apart from the
  // image index. The lookups that can raise come before Listen, so a failed construction leaves no
  // registration with a table.
  const bool late = fOptions.Contains(boLateBinding);
  fStore = StoreNamed(action->Store(), late);
  if (fStore && !action->Table().empty()) fTable = TableNamed(fStore, action->Table(), late);
  // With no separate name, both pointers share one table. If Table names T1 and TableToLoad is
  // empty, Listening() ends at 1; if TableToLoad names another table T2, it ends at 2.
  if (!fStore || action->TableToLoad().empty()) fTableToLoad = fTable;
  else fTableToLoad = TableNamed(fStore, action->TableToLoad(), late);
  if (TVekActionGroup* group = action->Actions()) fItems->Assign(group->Items());
  fFields.Assign(action->Fields());
  fHiddenFields.Assign(action->HiddenFields());
  fOrder = action->Order();
  // Without an order from the action, the rows follow the table's primary key.
  if (fOrder.empty() && fTable) fOrder = fTable->PrimaryKey();
  Listen(fTable);
  if (fTableToLoad != fTable) Listen(fTableToLoad);
}

// The forwarder is detached first, so that nothing it receives while the tables are being released
// reaches a context under destruction. A table used in both roles was registered once and is
// removed once.
TVekBrowseContext::~TVekBrowseContext() {
  fForwarder->Detach();
  Unlisten(fTable);
  if (fTableToLoad != fTable) Unlisten(fTableToLoad);
}

// Follows the action while it lives and falls back to the index copied at construction once it is
// gone.
int TVekBrowseContext::GetImageIndex() { return fAction ? fAction->ImageIndex() : fImageIndex; }

// Null is ignored here and in Unlisten, so callers need not test optional tables and the count
// changes only with a real registration.
void TVekBrowseContext::Listen(TVekTable* table) {
  if (!table) return;
  table->AppendSexton(IRef<IVekSexton>(fForwarder.get()));
  ++fListening;
}

void TVekBrowseContext::Unlisten(TVekTable* table) {
  if (!table) return;
  table->RemoveSexton(fForwarder.get());
  --fListening;
}

// A table stays registered as long as either role uses it. From T1 in both roles, SetTable(T2)
// keeps T1 and adds T2, count 2; SetTable(T1) then removes T2, count 1. Null is ignored.
void TVekBrowseContext::SetTable(TVekTable* value) {
  if (!value || value == fTable) return;
  if (fTable != fTableToLoad) Unlisten(fTable);
  fTable = value;
  if (fTable != fTableToLoad) Listen(fTable);
}

// Mirrors SetTable, but accepts null, which clears the role; the table is unregistered unless
// fTable still uses it.
void TVekBrowseContext::SetTableToLoad(TVekTable* value) {
  if (value == fTableToLoad) return;
  if (fTableToLoad != fTable) Unlisten(fTableToLoad);
  fTableToLoad = value;
  if (fTableToLoad != fTable) Listen(fTableToLoad);
}

// Clears the pointers without calling RemoveSexton, since the table itself is going away; the
// destructor then finds null and skips it.
void TVekBrowseContext::SubjectDestroyed(TVekItem* subject) {
  // Taken before fTable is cleared, because the comparison would fail afterwards. A table in both
  // roles counts once, so the count goes from 1 to 0 and not below.
  const bool both = fTable == fTableToLoad;
  if (static_cast<TVekItem*>(fTable) == subject) {
    fTable = nullptr;
    --fListening;
  }
  if (static_cast<TVekItem*>(fTableToLoad) == subject) {
    fTableToLoad = nullptr;
    if (!both) --fListening;
  }
}

// Chart and web-view actions

IRef<IVekContext> TVekChartAction::CreateContext() { return IRef<IVekContext>(new TVekChartContext(this)); }

// Returns a reference to one process-wide factory, so assigning to it changes the styler of chart
// contexts created later; existing contexts keep theirs.
TVekChartAction::TStylerFactory& TVekChartAction::StylerFactory() {
  static TStylerFactory factory = [](TVekChartAction*) -> std::unique_ptr<TVornaCustomStyler> {
    return std::make_unique<TBandChartStyler>();
  };
  return factory;
}

std::unique_ptr<TVornaCustomStyler> TVekChartAction::CreateStyler() {
  auto& f = StylerFactory();
  // An emptied factory falls back to a styler with plain style sets.
  return f ? f(this) : std::make_unique<TWebViewStyler>();
}

std::vector<std::string> TVekChartAction::ClassChain() const {
  auto r = TVekContextAction::ClassChain();
  r.insert(r.end(), {"TVekStyledAction", "TVekChartAction"});
  return r;
}

TVekChartContext::TVekChartContext(TVekChartAction* action)
    : TVekDisplayContext(action), fAction(action), fImageIndex(action->ImageIndex()) {}

int TVekChartContext::GetImageIndex() { return fAction ? fAction->ImageIndex() : fImageIndex; }

// Releases the target before the base destructor runs, as the other stylers do.
TWebViewStyler::~TWebViewStyler() { TVornaCustomStyler::SetTarget(nullptr); }

std::unique_ptr<TVornaCustomStyles> TWebViewStyler::CreateStyles() { return std::make_unique<TVornaCustomStyles>(this); }

IRef<IVekContext> TVekWebViewAction::CreateContext() { return IRef<IVekContext>(new TVekWebViewContext(this)); }

std::unique_ptr<TVornaCustomStyler> TVekWebViewAction::CreateStyler() { return std::make_unique<TWebViewStyler>(); }

void TVekWebViewAction::AssignTo(TVekContextAction& target) const {
  TVekStyledAction::AssignTo(target);
  if (auto* t = dynamic_cast<TVekWebViewAction*>(&target)) t->SetLocation(fLocation);
}

std::vector<std::string> TVekWebViewAction::ClassChain() const {
  auto r = TVekContextAction::ClassChain();
  r.insert(r.end(), {"TVekStyledAction", "TVekWebViewAction"});
  return r;
}

std::vector<TPublishedProperty> TVekWebViewAction::Properties() {
  auto r = TVekContextAction::Properties();
  // Setting the location emits no change signal, as SetLocation only stores the text.
  r.push_back(PublishedText("Location", [this] { return fLocation; }, [this](const std::string& s) { SetLocation(s); }));
  return r;
}

TVekWebViewContext::TVekWebViewContext(TVekWebViewAction* action)
    : TVekDisplayContext(action), fAction(action), fImageIndex(action->ImageIndex()), fLocation(action->Location()) {}

int TVekWebViewContext::GetImageIndex() { return fAction ? fAction->ImageIndex() : fImageIndex; }

// Execute actions

TVekExecuteAction::TVekExecuteAction(QObject* owner)
    : TVekContextAction(owner), fBrowsers(std::make_unique<TVekActionItems>(this)) {}

TVekExecuteAction::~TVekExecuteAction() = default;

IRef<IVekContext> TVekExecuteAction::CreateContext() { return IRef<IVekContext>(new TVekExecuteContext(this)); }

// The settings are public members and are copied directly; the browsers are copied into the
// target's own list, so each action keeps a separate one.
void TVekExecuteAction::AssignTo(TVekContextAction& target) const {
  TVekContextAction::AssignTo(target);
  auto* t = dynamic_cast<TVekExecuteAction*>(&target);
  if (!t) return;
  t->SetBrowsers(*fBrowsers);
  t->Confirmation = Confirmation;
  t->Options = Options;
  t->Store = Store;
  t->Transaction = Transaction;
  t->OnExecuted = OnExecuted;
}

std::vector<std::string> TVekExecuteAction::ClassChain() const {
  auto r = TVekContextAction::ClassChain();
  r.push_back("TVekExecuteAction");
  return r;
}

std::vector<TPublishedProperty> TVekExecuteAction::Properties() {
  auto r = TVekContextAction::Properties();
  r.push_back(PublishedText("Confirmation", [this] { return Confirmation; }, [this](const std::string& s) { Confirmation = s; }));
  r.push_back(BitsProperty("Options", [this] { return int64_t(Options.ToBits()); },
                           [this](int64_t v) { Options = TVekExecuteOptions::FromBits(uint8_t(v)); }, 0));
  r.push_back(PublishedText("Store", [this] { return Store; }, [this](const std::string& s) { Store = s; }));
  r.push_back(PublishedText("Transaction", [this] { return Transaction; }, [this](const std::string& s) { Transaction = s; }));
  return r;
}

// Everything needed for the run is copied, and this class keeps no pointer to the action, so later
// edits of the action do not alter a context already made.
TVekExecuteContext::TVekExecuteContext(TVekExecuteAction* action)
    : TVekContext(action), fTransaction(action->Transaction), fConfirmation(action->Confirmation),
      fOptions(action->Options), fOnExecuted(action->OnExecuted) {
  // There is no late binding here. An action without a store name leaves fStore null, so users of
  // GetStore must expect that.
  if (!action->Store.empty()) fStore = Stores().Stores(action->Store);
}
