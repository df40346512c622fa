/*
 * Keeps open detail windows in step with the selection of their master windows. A manager holds
 * masters by code, each master holds its details by code, and each detail holds one link per open
 * window. A change of a master's filter runs through Change and Update to UpdateLink, which writes
 * the renamed parameters into the window's link parameters (implicit) or its context parameters
 * (explicit). Frame events add and remove links, so a relation has to be registered before a
 * window opens for that event to link it.
 */
#include "terminal/foundation/wdRelations.h"

#include <algorithm>

#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdFrameServices.h"
#include "terminal/foundation/wdLogging.h"

namespace {

// A sorted, case-insensitive list that refuses a second code.
void MakePeerList(TStringList& list) {
  list.SetCaseSensitive(false);
  list.SetDuplicates(dupError);
  list.SetSorted(true);
}

// Puts the set into update mode unless it is already; EndAll takes out what it put in.
struct TUpdateScope {
  std::vector<TVekParams*> Sets;
  void Enter(TVekParams* p) {
    if (p && std::find(Sets.begin(), Sets.end(), p) == Sets.end()) {
      p->BeginUpdate();
      Sets.push_back(p);
    }
  }
  // Runs on early returns and raises too, so no set stays in update mode.
  ~TUpdateScope() {
    for (auto it = Sets.rbegin(); it != Sets.rend(); ++it)
      (*it)->EndUpdate();
  }
};

// Deletes from target every parameter named like one of names.
void DeleteNamed(TVekParams& target, const TVekParams& names) {
  for (int i = 0; i < names.Count(); ++i)
    while (target.IndexOf(names.Items(i)->Name()) >= 0)
      target.Delete(names.Items(i)->Name());
}

// Each parameter of source found (value copied) or added (copied whole) by name.
void PutNamed(TVekParams& target, const TVekParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const TVekParam* s = source.Items(i);
    if (TVekParam* t = target.Find(s->Name()))
      t->SetValue(s->Value());
    else
      s->AssignTo(*target.Add());
  }
}

void CopyParams(TVekParams& target, const TVekParams& source) {
  target.Assign(source);
}

} // namespace

// ---- TPeer -------------------------------------------------------------------------------------------

TPeer::TPeer(TVekContextAction* aAction, const std::string& aFields) : fAction(aAction) {
  fFields.SetCommaText(aFields);
}

std::string TPeer::Code() const {
  return fAction ? fAction->GetCode() : std::string();
}

// ---- TDetailLink -------------------------------------------------------------------------------------

TDetailLink::TDetailLink(IVekDisplay* aTarget)
    : fTarget(aTarget), fComponent(dynamic_cast<QObject*>(aTarget)),
      fCounted(fComponent ? IRef<IVekDisplay>() : IRef<IVekDisplay>(aTarget)) {}

TDetailLink::~TDetailLink() {
  // The connection's handler holds a pointer to the detail peer, so it must not outlive the link:
  // a window destroyed later would call into a freed peer.
  QObject::disconnect(Destroyed);
}

// ---- TDetailPeer -------------------------------------------------------------------------------------

TDetailPeer::TDetailPeer(TMasterPeer* aMaster, TVekContextAction* aAction, const std::string& aFields,
                         TRelationKind aMethod, TVekParamOptions aOptions, TVekRelation aRelation)
    : TPeer(aAction, aFields), Options(aOptions), Relation(aRelation), fMaster(aMaster), fMethod(aMethod) {
  fFakers.SetEnabled(false);
  fFakers.AppendHandler(this, [this](TCollection*, TCollectionItem*) {
    if (fMaster) Update({uoForce}, &fMaster->Filter());
  });
  fFields.OnChange = [this](TObject*) { FieldsChanged(); };
}

TDetailPeer::~TDetailPeer() {
  // The field list belongs to the base class and is destroyed after this part of the object, so
  // its handler is taken off first.
  fFields.OnChange = nullptr;
  fFakers.RemoveHandler(this);
}

void TDetailPeer::FieldsChanged() {
  if (!fMaster) return;
  // While the filter is locked the rename is only noted in Pending, and the next Update that finds
  // links carries it out.
  if (fMaster->Filter().Locked())
    Pending += TUpdateOptions{uoRename};
  else
    Update({uoForce, uoRename}, &fMaster->Filter());
}

void TDetailPeer::Append(IVekDisplay* aTarget) {
  if (!aTarget) return;
  auto link = std::make_unique<TDetailLink>(aTarget);
  // An explicit link starts from the window's own values of the related fields; an implicit one
  // starts empty, as the relation has written nothing into the window yet.
  if (fMethod == rkExplicit) {
    IRef<IVekContext> ctx = aTarget->GetContext();
    TVekParams* params = ctx ? ctx->GetParams() : nullptr;
    if (params)
      for (int i = 0; i < fFields.Count(); ++i)
        if (TVekParam* p = params->Find(fFields.Strings(i))) p->AssignTo(*link->Actual().Add());
  }
  CopyParams(link->Origin(), link->Actual());
  if (QObject* c = link->Component())
    link->Destroyed = QObject::connect(c, &QObject::destroyed, [this, c] { RemoveComponent(c); });
  fLinked.push_back(std::move(link));
}

void TDetailPeer::Remove(IVekDisplay* aTarget) {
  for (size_t i = fLinked.size(); i-- > 0;)
    if (fLinked[i]->Target() == aTarget) fLinked.erase(fLinked.begin() + long(i));
}

void TDetailPeer::RemoveComponent(QObject* Component) {
  for (size_t i = fLinked.size(); i-- > 0;)
    if (fLinked[i]->Component() == Component) fLinked.erase(fLinked.begin() + long(i));
}

void TDetailPeer::Update(TUpdateOptions Options, TVekFilter* Filter, IVekDisplay* Display) {
  // Without links or a filter Pending is kept, so a rename noted earlier is not lost before a
  // window is there to receive it.
  if (fLinked.empty() || !Filter) return;
  Options += Pending;
  Pending = {};
  TVekParams working;
  CopyParams(working, Filter->Params());
  // Names are paired by position: filter parameters ID and DAY with the detail fields CLIENT and
  // DATE become CLIENT and DATE, values unchanged. Parameters beyond the shorter list keep the
  // filter's name, options and relation.
  for (int i = 0; i < fFields.Count() && i < working.Count(); ++i) {
    TVekParam* p = working.Items(i);
    p->SetName(fFields.Strings(i));
    p->SetOptions(this->Options);
    p->SetRelation(Relation);
  }
  // A window may close while another is updated: walk a copy of the links.
  std::vector<TDetailLink*> links;
  for (auto& l : fLinked)
    if (!Display || l->Target() == Display) links.push_back(l.get());
  // An update can free links that are still in the copy, so a pointer is looked up among the live
  // ones by address before it is used.
  for (TDetailLink* l : links)
    if (std::any_of(fLinked.begin(), fLinked.end(), [l](const auto& x) { return x.get() == l; }))
      UpdateLink(*l, Options, working);
}

void TDetailPeer::UpdateLink(TDetailLink& Link, TUpdateOptions Options, const TVekParams& Working) {
  IVekDisplay* target = Link.Target();
  IRef<IVekContext> context = target->GetContext();
  TVekParams* ctx = context ? context->GetParams() : nullptr;
  auto* browse = dynamic_cast<IBaseBrowseFrame*>(target);
  TVekParams* link = browse ? browse->LinkParams() : nullptr;
  TVekParams& actual = Link.Actual();
  const bool implicit = fMethod == rkImplicit;
  const bool filterActive = fMaster && fMaster->Filter().Active();
  TUpdateScope scope;

  // Has to run before actual is overwritten, as actual still holds the old names. If CLIENT became
  // ACCOUNT, an implicit link loses CLIENT here and gets ACCOUNT from PutNamed below; in an
  // explicit window the parameter CLIENT is renamed in place and keeps its value until the new one
  // is set.
  if (Options.Contains(uoRename)) {
    if (implicit && link) {
      scope.Enter(link);
      DeleteNamed(*link, actual);
    } else if (!implicit && ctx) {
      scope.Enter(ctx);
      for (int i = 0; i < actual.Count() && i < Working.Count(); ++i)
        if (TVekParam* p = ctx->Find(actual.Items(i)->Name())) {
          p->SetName(Working.Items(i)->Name());
          p->SetOptions(Working.Items(i)->Options());
        }
    }
  }

  // Takes the relation out: implicit windows lose the parameters last written and get the fakers
  // instead when these are enabled. An explicit window's parameters keep their values, as only the
  // record of them is cleared.
  if (Options.Contains(uoRemove)) {
    if (implicit && link) {
      scope.Enter(link);
      DeleteNamed(*link, actual);
      if (fFakers.Enabled()) PutNamed(*link, fFakers);
    }
    actual.Clear();
    return;
  }

  CopyParams(actual, Working);
  if (implicit) {
    if (!link) return; // implicit relations write only into browse frames
    scope.Enter(link);
    // Fakers stand in while the filter is inactive. Once it is active they are removed first, so
    // that a faker whose name is missing from the real parameters does not stay behind in the
    // window.
    if (filterActive || !fFakers.Enabled()) {
      if (fFakers.Enabled()) DeleteNamed(*link, fFakers);
      PutNamed(*link, actual);
    } else {
      PutNamed(*link, fFakers);
    }
  } else if (ctx) {
    scope.Enter(ctx);
    // Explicit relations set only parameters the window's context already has; a related field it
    // lacks is passed over, not added.
    for (int i = 0; i < actual.Count(); ++i) {
      const TVekParam* a = actual.Items(i);
      if (TVekParam* p = ctx->Find(a->Name())) {
        p->SetOptions(a->Options());
        p->SetAlias(a->Alias());
        p->SetValue(a->Value());
      }
    }
  }
}

// ---- TMasterPeer -------------------------------------------------------------------------------------

TMasterPeer::TMasterPeer(TVekContextAction* aAction, const std::string& aFields) : TPeer(aAction, aFields) {
  MakePeerList(fItems);
  fFilter.OnChange = [this](TVekFilter*) { Change(); };
}

TMasterPeer::~TMasterPeer() {
  // Members are destroyed in reverse order, the filter before the details. Clearing the list here
  // frees the details while the filter they reach through fMaster still exists, and with the
  // handler off no update starts meanwhile.
  fFilter.OnChange = nullptr;
  fItems.Clear();
}

TDetailPeer* TMasterPeer::Add(TVekContextAction* aAction, const std::string& aFields, TRelationKind aMethod,
                              TVekParamOptions aOptions, TVekRelation aRelation) {
  auto peer = std::make_unique<TDetailPeer>(this, aAction, aFields, aMethod, aOptions, aRelation);
  fItems.AddObject(peer->Code(), peer.get()); // raises on a second code: the peer is freed
  return peer.release();
}

TDetailPeer* TMasterPeer::Find(const std::string& aCode) const {
  int i = -1;
  return fItems.Find(aCode, i) ? static_cast<TDetailPeer*>(fItems.Objects(i)) : nullptr;
}

TDetailPeer* TMasterPeer::GetDetail(int Index) const {
  return static_cast<TDetailPeer*>(fItems.Objects(Index));
}

void TMasterPeer::Change() {
  if (fFilter.Active() && fFilter.Filled())
    Update({uoForce});
  else
    Update({uoRemove, uoForce});
}

void TMasterPeer::Update(TUpdateOptions Options) {
  for (int i = 0; i < Count(); ++i) {
    TDetailPeer* d = GetDetail(i);
    // Without uoForce a detail is updated only when its action, refreshed first, is enabled; a
    // detail without an action is then skipped.
    bool go = Options.Contains(uoForce);
    if (!go && d->Action()) {
      d->Action()->Update();
      go = d->Action()->Enabled();
    }
    if (go) d->Update(Options, &fFilter);
  }
}

// ---- TRelationsManager -------------------------------------------------------------------------------

TRelationsManager::TRelationsManager(QObject* aOwner) : QObject(aOwner) {
  MakePeerList(fMasters);
}

TRelationsManager::~TRelationsManager() {
  fMasters.Clear();
}

TMasterPeer* TRelationsManager::Masters(int Index) const {
  return static_cast<TMasterPeer*>(fMasters.Objects(Index));
}

TMasterPeer* TRelationsManager::RegisterMaster(TVekBrowseAction* aAction, const std::string& aFields) {
  if (!aAction) throw EArgumentNilException("RegisterMaster needs an action");
  int i = -1;
  // A code already registered, in any letter case, returns its first master and leaves that one's
  // fields as they are: aFields is not compared.
  if (fMasters.Find(aAction->GetCode(), i)) return Masters(i);
  auto peer = std::make_unique<TMasterPeer>(aAction, aFields);
  fMasters.AddObject(peer->Code(), peer.get());
  return peer.release();
}

TDetailPeer* TRelationsManager::RegisterRelation(TVekBrowseAction* MasterAction, const std::string& MasterFields,
                                                 TVekContextAction* DetailAction, const std::string& DetailFields,
                                                 TRelationKind RelationKind, TVekParamOptions RelatOptions) {
  TMasterPeer* m = RegisterMaster(MasterAction, MasterFields);
  return m->Add(DetailAction, DetailFields, RelationKind, RelatOptions, prEQ);
}

void TRelationsManager::ClearRelations() {
  Logger().Send(LOG_LEVEL_TRACE, std::string("ClearRelations"));
  for (int i = Count(); i-- > 0;)
    Masters(i)->ClearDetails();
  fMasters.Clear();
  Logger().Send(LOG_LEVEL_INFO, std::string("Relations Manager relations Cleared"));
}

TMasterPeer* TRelationsManager::FindMaster(IVekContext* Context) const {
  if (!Context) return nullptr;
  int i = -1;
  return fMasters.Find(Context->GetCode(), i) ? static_cast<TMasterPeer*>(fMasters.Objects(i)) : nullptr;
}

void TRelationsManager::MapLinkedParams(IVekContext* Context, TVekTable* Table, TVekParams* Params) {
  if (!Params) return;
  TVekParams result;
  if (Context && Table) {
    const std::string code = Context->GetCode();
    for (int m = 0; m < Count(); ++m) {
      TMasterPeer* master = Masters(m);
      // Looks for a master that has both this window kind and another detail browsing Table; the
      // two details are then siblings whose field lists match by position. The first such sibling
      // in code order is taken.
      TDetailPeer* own = master->Find(code);
      if (!own) continue;
      TDetailPeer* found = nullptr;
      for (int d = 0; d < master->Count() && !found; ++d) {
        TDetailPeer* p = master->GetDetail(d);
        auto* browse = dynamic_cast<TVekBrowseAction*>(p->Action());
        if (p != own && browse && SameText(browse->Table(), Table->Name())) found = p;
      }
      if (!found) continue;
      // With own fields CLIENT,ACC and sibling fields ID,NUM a parameter ACC, at position 1, is
      // copied as NUM. Parameters outside the own fields, or past the end of the sibling's list,
      // are dropped.
      for (int i = Params->Count(); i-- > 0;) {
        const TVekParam* p = Params->Items(i);
        const int d = own->Fields().IndexOf(p->Name());
        if (d < 0 || d >= found->Fields().Count()) continue;
        TVekParam* copy = result.Add();
        p->AssignTo(*copy);
        copy->SetName(found->Fields().Strings(d));
      }
    }
  }
  // Replaces the whole set, so unmapped parameters vanish; result is built apart because each
  // master has to read the original names.
  Params->Assign(result);
}

void TRelationsManager::HandleEvent(const TMDIEvent& Event) {
  if (Event.Event != mdiFrameOpened && Event.Event != mdiFrameClosed) return;
  TMDIFrame* frame = nullptr;
  if (TMDISystem* sys = Event.Owner)
    if (Event.Board >= 0 && Event.Board < sys->Count())
      if (TMDIBoard* b = sys->Items(Event.Board); Event.Layer >= 0 && Event.Layer < b->Count())
        if (TMDILayer* l = b->Items(Event.Layer); Event.Frame >= 0 && Event.Frame < l->Count())
          frame = l->Items(Event.Frame);
  auto* display = dynamic_cast<IBaseDisplayFrame*>(FrameChildLookup(frame));
  if (!display) return;
  IRef<IVekContext> context = display->GetContext();
  if (!context) return;
  const std::string code = context->GetCode();
  for (int m = 0; m < Count(); ++m) {
    TMasterPeer* master = Masters(m);
    TDetailPeer* detail = master->Find(code);
    if (!detail) continue;
    if (Event.Event == mdiFrameOpened) {
      detail->Append(display);
      // A new implicit window is filled at once, and alone, as display limits the update to it. An
      // explicit one keeps its own values until the next update of the relation.
      TVekFilter& f = master->Filter();
      if (detail->Method() == rkImplicit && ((f.Active() && f.Filled()) || detail->Fakers().Enabled()))
        detail->Update({uoForce}, &f, display);
    } else {
      detail->Remove(display);
    }
  }
}
