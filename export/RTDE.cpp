/*
 * Feeds row changes of live views to export targets and keeps the configuration of those exports.
 * A view event enters at TRtdDataset::Handle, passes to the Process of each active publisher and
 * ends in the Do methods that a derived publisher supplies. Publishers hold datasets by a usage
 * count: Attach takes one, Detach returns it, and the last release deletes the dataset. A failure
 * in Process becomes status stFailed and is rethrown, so that the caller shuts the publisher down.
 * InitializeRtde has to run before a configuration is loaded, since DoLoad finds publisher classes
 * by name in the registry.
 */
#include "export/RTDE.h"
#include "export/RTWiz.h"

#include <algorithm>
#include <new>

#include "export/RTADO.h"
#include "export/RTDDE.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Records.h"
#include "support/locale/Translate.h"

void RegisterRtdeTexts(); // generated from lang/*.lng

std::string Translation(const std::string& Key, const std::string& Default) {
  return Translator().Translate("RTDE", Key, Default);
}

std::string ExceptionReason(std::exception_ptr e) {
  try {
    // Rethrowing lets the catch clauses sort the exception by type. A null pointer throws nothing
    // and falls through to the last return.
    if (e) std::rethrow_exception(e);
  } catch (const Exception& x) {
    return Format("%s: %s", {x.ClassName(), x.Message});
  } catch (const std::bad_alloc&) {
    return "EOutOfMemory: Out of memory";
  } catch (const std::exception& x) {
    return Format("%s: %s", {"Exception", x.what()});
  } catch (...) {
  }
  return "Exception: Unknown exception";
}

void LoadStrings(const IXmlNode* Node, TStrings& List, const std::string& Tag) {
  List.BeginUpdate();
  try {
    // The list is cleared even when Node is null, so old entries do not survive a missing node.
    List.Clear();
    if (auto items = Node ? Node->SelectChildren(Tag) : IRef<IXmlNodeList>())
      for (int i = 0, n = items->Count(); i < n; ++i) {
        auto e = items->Element(i);
        if (!e) continue;
        std::string value = e->GetAttr("value");
        if (value.empty()) continue;
        if (e->HasAttribute("name"))
          List.Add(e->GetAttr("name") + List.NameValueSeparator() + value);
        else
          List.Add(value);
      }
  } catch (...) {
    // EndUpdate must match BeginUpdate on this path too, or the list would stay in its updating
    // state.
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

void SaveStrings(IXmlNode* Node, const TStrings& List, const std::string& Tag) {
  for (int i = 0, n = List.Count(); i < n; ++i) {
    const std::string s = List.Strings(i);
    if (s.empty()) continue;
    auto e = Node->AppendElement(Tag);
    size_t sep = s.find(List.NameValueSeparator());
    // Only the first separator splits. With "=" as separator, "A=B=C" gives name "A" and value
    // "B=C", while "=x" has no name and is stored whole as a value.
    if (sep != std::string::npos && sep > 0) {
      e->SetAttr("name", s.substr(0, sep));
      e->SetAttr("value", s.substr(sep + 1));
    } else {
      e->SetAttr("value", s);
    }
  }
}

// ---- settings -----------------------------------------------------------------------------------------

void TRtdSettings::Change() {
  if (FLockCount > 0) {
    ++FChangeCount;
    return;
  }
  if (OnChange) OnChange(this);
}

void TRtdSettings::Unlock() {
  // The change count is cleared before Change runs, which now finds no lock and raises OnChange
  // once. Three changes made while frozen thus give one call.
  if (--FLockCount == 0 && FChangeCount > 0) {
    FChangeCount = 0;
    Change();
  }
  // An Unlock without a Freeze would leave -1, and the next Freeze would then reach only 0 and not
  // lock.
  if (FLockCount < 0) FLockCount = 0;
}

void TRtdSettings::Assign(const TRtdSettings& Source) {
  throw EConvertError(Format("Cannot assign a %s to a %s", {Source.ClassName(), ClassName()}));
}

std::unique_ptr<TRtdSettings> TRtdSettings::NewInstance() const {
  throw EConvertError(Format("Cannot create a %s", {ClassName()}));
}

// ---- dataset ------------------------------------------------------------------------------------------

TRtdDataset::TRtdDataset(const std::string& Binding) : FBinding(Binding) {
  FHandler.SetCall(ctAlways);
  FHandler.OnHandle = [this](TVekView* View, PVekEvent Event) { Handle(View, Event); };
}

TRtdDataset::~TRtdDataset() {
  // The view is disconnected first, so that no event reaches a dataset that is half destroyed.
  FHandler.SetView(nullptr);
  if (FManager) std::erase(FManager->FDatasets, this);
  // The list is moved out before the walk, so a handler that calls RemoveFreeNotification does not
  // change the vector being iterated.
  auto notifies = std::move(FFreeNotifies);
  for (auto& [owner, handler] : notifies)
    if (handler) handler(this);
}

void TRtdDataset::FreeNotification(const void* Owner, std::function<void(TRtdDataset*)> Handler) {
  RemoveFreeNotification(Owner);
  FFreeNotifies.emplace_back(Owner, std::move(Handler));
}

void TRtdDataset::RemoveFreeNotification(const void* Owner) {
  std::erase_if(FFreeNotifies, [Owner](const auto& n) { return n.first == Owner; });
}

namespace {

// An empty or absent list frees the stored one; otherwise it receives a copy.
void StoreList(std::unique_ptr<TStringList>& Stored, const TStrings* List) {
  if (!List || List->Count() == 0) {
    Stored.reset();
    return;
  }
  if (!Stored) Stored = std::make_unique<TStringList>();
  Stored->Assign(*List);
}

} // namespace

void TRtdDataset::SetHidden(const TStrings* List) {
  StoreList(FHidden, List);
}

void TRtdDataset::SetNaming(const TStrings* List) {
  StoreList(FNaming, List);
}

bool TRtdDataset::Ready() const {
  TVekView* v = Source();
  return v && v->Actual();
}

TDateTime TRtdDataset::Today() const {
  return Date();
}

void TRtdDataset::Release() {
  // The object may be gone after this line, so callers must not touch the dataset once they have
  // released it.
  if (--FUsage <= 0) delete this;
}

void TRtdDataset::Attach(TRtdPublisher* Publisher) {
  // A publisher counts once however often it attaches, which keeps the usage count in step with
  // the single Release in Detach.
  if (std::find(FPublishers.begin(), FPublishers.end(), Publisher) != FPublishers.end()) return;
  FPublishers.push_back(Publisher);
  Acquire();
}

void TRtdDataset::Detach(TRtdPublisher* Publisher) {
  auto it = std::find(FPublishers.begin(), FPublishers.end(), Publisher);
  if (it == FPublishers.end()) return;
  // Leave the list before releasing, because Release may delete this object.
  FPublishers.erase(it);
  Release();
}

void TRtdDataset::Handle(TVekView*, PVekEvent Event) {
  // A publisher's work may free another publisher of this dataset: walk a snapshot, skip the ones gone.
  std::vector<TRtdPublisher*> snapshot = FPublishers;
  for (TRtdPublisher* p : snapshot) {
    if (std::find(FPublishers.begin(), FPublishers.end(), p) == FPublishers.end()) continue;
    if (p->Status() != stActive) continue;
    try {
      p->Process(Event);
    } catch (...) {
      // Process has already set stFailed with the reason. Shutdown turns only stActive into
      // stClosed, so both survive, and the remaining publishers still get the event.
      p->Shutdown();
    }
  }
}

// ---- publisher ----------------------------------------------------------------------------------------

TRtdPublisher::TRtdPublisher(TRtdManager* Manager) : FManager(Manager) {}

TRtdPublisher::~TRtdPublisher() = default;

// These steps stand outside the constructor because GetSettings is virtual and would not reach the
// derived class while the base part is being built.
void TRtdPublisher::Construct(const std::string& Binding) {
  FTimer = NewRtdTimer();
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this] { TimerTick(); };
  FMaxRow = -1;
  TRtdDataset* ds = FManager ? FManager->GetDataset(Binding) : nullptr;
  if (!ds) throw Exception(Format("Unsupported binding: %s", {Binding}));
  FAutoStart = true;
  FManager->FPublishers.push_back(this);
  SetDataset(ds);
  // Hooked up last; from here on a settings change restarts a publisher that is active or failed.
  GetSettings()->OnChange = [this](TRtdSettings*) { Reactivate(); };
}

void TRtdPublisher::Free(TRtdPublisher* Publisher) {
  if (!Publisher) return;
  // Shutdown calls the virtual DoShutdown, so it has to come before the delete. The dataset is
  // given up next, which may free it if this was its last user.
  Publisher->Shutdown();
  Publisher->SetDataset(nullptr);
  if (Publisher->FManager) std::erase(Publisher->FManager->FPublishers, Publisher);
  delete Publisher;
}

void TRtdPublisher::SetDataset(TRtdDataset* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) {
    TRtdDataset* old = FDataSet;
    // Cleared before Detach, which may delete the old dataset, so that FDataSet never points at a
    // freed object.
    FDataSet = nullptr;
    old->Detach(this);
  }
  FDataSet = Value;
  if (Value) Value->Attach(this);
}

void TRtdPublisher::SetStatus(TRtdStatus Status, const std::string& Reason) {
  if (Status == FStatus && Reason == FReason) return;
  FStatus = Status;
  FReason = Reason;
  if (OnChange) OnChange(this);
}

void TRtdPublisher::Updated() {
  if (OnUpdate) OnUpdate(this);
}

void TRtdPublisher::TimerTick() {
  // The timer fires once per Activate. FAutoStart is read at the tick, so switching it off during
  // the delay cancels the start.
  FTimer->SetEnabled(false);
  if (FAutoStart) Activate(true);
}

void TRtdPublisher::Activate(bool Force) {
  if (FStatus == stActive) return;
  if (!Force && AutoDelay != 0) {
    // AutoDelay is in seconds and the timer takes milliseconds: 60 becomes 60000.
    FTimer->SetInterval(uint32_t(AutoDelay) * 1000u);
    FTimer->SetEnabled(true);
    return;
  }
  try {
    DoActivate();
    SetStatus(stActive, Translation("Running", "Running"));
    // The status is tested again because the OnChange handler called by SetStatus may have shut
    // the publisher down.
    if (FStatus == stActive && FDataSet && FDataSet->Ready()) {
      // A made-up status event does the first load. With FMaxRow at -1, Process takes its first
      // branch, sets FDataOK and reloads everything.
      TVekEvent e;
      e.Reason = evStatusChange;
      e.OldRow = 0;
      e.NewRow = 0;
      e.Origin = nullptr;
      e.Moment = TVekCallTime(0);
      Process(&e);
    }
  } catch (...) {
    // The failure is recorded before Shutdown, which would otherwise turn an active status into
    // stClosed and lose the reason.
    SetStatus(stFailed, ExceptionReason());
    Shutdown();
  }
}

void TRtdPublisher::Shutdown() {
  if (FTimer) FTimer->SetEnabled(false);
  // Errors of the target are dropped here so that the state below is reset in any case.
  try {
    DoShutdown();
  } catch (...) {
  }
  FMaxRow = -1;
  FDataOK = false;
  if (FStatus == stActive) SetStatus(stClosed, Translation("Closed", "Closed"));
}

void TRtdPublisher::Reactivate() {
  // A closed publisher ignores settings changes; Activate(true) below skips the start delay.
  if (FStatus != stActive && FStatus != stFailed) return;
  Shutdown();
  Activate(true);
}

void TRtdPublisher::DoReloadAll() {
  // The insert is tried even if the delete failed. The first exception is kept and rethrown only
  // after FMaxRow is set.
  std::exception_ptr failure;
  try {
    DoDeleteAll();
  } catch (...) {
    failure = std::current_exception();
  }
  FMaxRow = -1;
  int32_t count = FDataSet && FDataSet->Source() ? FDataSet->Source()->Count() : 0;
  try {
    // Count is passed by reference, so the publisher may change it, for instance when it takes
    // fewer rows. Ten rows give FMaxRow 9, none gives -1.
    DoInsertAll(count);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FMaxRow = count - 1;
  if (failure) std::rethrow_exception(failure);
}

void TRtdPublisher::Process(PVekEvent Event) {
  try {
    bool immediate = Event->Moment == ctNormal;
    // Row events before the first reload would leave a partial target that no status event reloads.
    if (!FDataOK && Event->Reason != evStatusChange) return;
    switch (Event->Reason) {
    case evStatusChange: {
      bool ready = FDataSet && FDataSet->Ready();
      // A negative FMaxRow means no rows are loaded, either before the first load or because the
      // source was empty, so a ready source is always loaded in full.
      if (FMaxRow < 0) {
        FDataOK = ready;
        if (ready) {
          DoCommit();
          DoReloadAll();
        }
      } else if (FDataOK) {
        if (ready) {
          DoCommit();
          // A status event reloads an already loaded target only when NewRow is 0 or less.
          if (Event->NewRow < 1) DoReloadAll();
        } else {
          // The source is no longer ready. With FMaxRow back at -1, the next ready status event
          // does a full reload, and row events are ignored until then.
          FDataOK = false;
          FMaxRow = -1;
        }
      }
      break;
    }
    case evRecordInsert:
      try {
        DoInsertRow(Event->NewRow, Event->Origin, immediate);
        Updated();
      } catch (...) {
        // The row counter moves even when the target fails, just as it does after a successful
        // insert; the delete case mirrors this.
        ++FMaxRow;
        throw;
      }
      ++FMaxRow;
      break;
    case evRecordDelete:
      try {
        DoDeleteRow(Event->OldRow, Event->Origin, immediate);
        Updated();
      } catch (...) {
        --FMaxRow;
        throw;
      }
      --FMaxRow;
      break;
    case evRecordUpdate:
      DoUpdateRow(Event->OldRow, Event->NewRow, Event->Origin, immediate);
      Updated();
      break;
    default:
      break;
    }
  } catch (...) {
    // Sets the status and passes the exception on: Handle and Activate both answer it with
    // Shutdown.
    SetStatus(stFailed, ExceptionReason());
    throw;
  }
}

void TRtdPublisher::Load(const IXmlNode* Source) {
  if (!Source) return;
  Code = Source->GetAttr("code");
  // Without the attributes a publisher is enabled and waits 60 seconds.
  FAutoStart = Source->GetBoolAttr("enabled", true);
  AutoDelay = int32_t(Source->GetIntAttr("delay", 60));
  GetSettings()->Load(Source);
}

void TRtdPublisher::Save(IXmlNode* Target) const {
  if (!Target) return;
  if (!Code.empty()) Target->SetAttr("code", Code);
  Target->SetIntAttr("delay", AutoDelay);
  Target->SetBoolAttr("enabled", FAutoStart);
  GetSettings()->Save(Target);
}

std::string TRtdPublisher::Describe(bool) const {
  return GetSettings()->Describe();
}

// ---- manager ------------------------------------------------------------------------------------------

TRtdManager::TRtdManager(TObject* Owner) : FOwner(Owner) {}

TRtdManager::~TRtdManager() {
  // Publishers go first, as freeing them detaches them and may delete datasets, which then leave
  // FDatasets by themselves. The loop below frees those that remain.
  ClearPublishers();
  while (!FDatasets.empty()) {
    TRtdDataset* d = FDatasets.back();
    FDatasets.pop_back();
    d->FManager = nullptr;
    delete d;
  }
}

void TRtdManager::ClearPublishers() {
  // Free takes the publisher out of FPublishers, which is what ends this loop.
  while (!FPublishers.empty())
    TRtdPublisher::Free(FPublishers.front());
}

TRtdDataset* TRtdManager::GetDataset(const std::string& Binding) {
  for (TRtdDataset* d : FDatasets)
    if (AnsiSameText(d->Binding(), Binding)) return d;
  try {
    if (!DatasetFactory) return nullptr;
    TRtdDataset* d = DatasetFactory->CreateDataset(Binding);
    if (d) {
      // The manager owns the new dataset, but its usage count is still 0. A caller that keeps it
      // must call Attach or Acquire.
      d->FManager = this;
      FDatasets.push_back(d);
    }
    return d;
  } catch (...) {
    // A factory error looks the same as an unknown binding: the caller gets null, and Construct
    // turns that into its own exception.
    return nullptr;
  }
}

TRtdPublisher* TRtdManager::Find(const std::string& Code) const {
  for (TRtdPublisher* p : FPublishers)
    if (p->Code == Code) return p;
  return nullptr;
}

void TRtdManager::DoLoad(const IXmlNode* Node) {
  auto items = Node->SelectChildren("publisher");
  if (!items) return;
  // Existing publishers are dropped only once a list has been obtained; a null list leaves them in
  // place.
  ClearPublishers();
  for (int i = 0, n = items->Count(); i < n; ++i) {
    auto e = items->Element(i);
    if (!e) continue;
    TRtdPublisherClass cls = TRtdPublisherFactory::Instance().GetClass(e->GetAttr("name"));
    if (!cls) continue;
    TRtdPublisher* p = nullptr;
    try {
      p = cls(this, e->GetAttr("dataset"));
    } catch (...) {
      continue;
    }
    try {
      if (p) p->Load(e.get());
    } catch (...) {
      // a publisher that failed to load stays in the list
    }
  }
}

void TRtdManager::DoSave(IXmlNode* Node) const {
  for (TRtdPublisher* p : FPublishers) {
    // The binding is read from the dataset, so a publisher without one cannot be written.
    if (!p->DataSet()) continue;
    auto e = Node->AppendElement("publisher");
    e->SetAttr("name", p->PublisherName());
    e->SetAttr("dataset", p->DataSet()->Binding());
    p->Save(e.get());
  }
}

// ---- registry -----------------------------------------------------------------------------------------

bool TRtdNameLess::operator()(const std::string& a, const std::string& b) const {
  return AnsiCompareText(a, b) < 0;
}

TRtdPublisherFactory& TRtdPublisherFactory::Instance() {
  // Created on first use and never deleted, so the registry can still be used while the program's
  // static objects are destroyed.
  static TRtdPublisherFactory* instance = new TRtdPublisherFactory();
  return *instance;
}

void TRtdPublisherFactory::Register(const std::string& Name, TRtdPublisherClass Class) {
  FItems.emplace(Name, std::move(Class));
}

TRtdPublisherClass TRtdPublisherFactory::GetClass(const std::string& Name) const {
  auto it = FItems.find(Name);
  // An unknown name gives an empty function, which callers must test before calling.
  return it == FItems.end() ? TRtdPublisherClass() : it->second;
}

std::vector<std::string> TRtdPublisherFactory::Names() const {
  std::vector<std::string> r;
  for (auto& [name, cls] : FItems)
    r.push_back(name);
  return r;
}

void InitializeRtde() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so a nested call returns at once.
  done = true;
  RegisterRtdeTexts();
  RegisterDdePublisher();
  RegisterAdoPublisher();
  RegisterRtdeWizards();
}
