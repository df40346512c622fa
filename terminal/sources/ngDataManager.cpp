/*
 * Runs several data adapters as one session and routes table requests between them. Connect and
 * Disconnect set a passing state and start the adapters, and fHotDataAdaptersCount holds how many
 * began connecting. Adapters report back through OnDataAdapterStateChanged, which gathers those
 * that settled in fDataAdapters and works out the common state once the list reaches that count.
 * The result is posted to a window of the manager's own, so listeners hear of it from the message
 * loop and not inside an adapter's call. AcquireQuotes and UpdateResource describe the request as
 * parameters, and GetDataAdapter picks the adapter from them at each call.
 */
#include "terminal/sources/ngDataManager.h"

#include <memory>

#include "grid/action/VekContext.h"
#include "grid/action/VekParams.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngZLKScopes.h"

namespace {
// freed by FreeDataManager only: a static destructor would run after the message layer is gone
TNGDataManager* gManager = nullptr;

// dasStarting and dasFinishing are left out: an adapter still on its way must not count as having
// reported.
bool IsFinal(TNGDataAdapterState S) {
  return S == dasOpen || S == dasFail || S == dasClose;
}
} // namespace

const char* DataAdapterStateName(TNGDataAdapterState State) {
  // Indexed by the enum value, so the names must keep the order of TNGDataAdapterState.
  static const char* const Names[] = {"dasOpen", "dasFail", "dasClose", "dasStarting", "dasFinishing"};
  return State <= dasFinishing ? Names[State] : "";
}

const char* DataManagerStateName(TNGDataManagerState State) {
  static const char* const Names[] = {"dmsOpen", "dmsFail", "dmsClose", "dmsConnecting", "dmsDisconnecting"};
  return State <= dmsDisconnecting ? Names[State] : "";
}

// A miss also resets Value, so a caller reusing one Variant can't read the previous answer.
bool TNGDataAdapterParams::TryGetValue(const std::string& Name, Variant& Value) const {
  auto It = fParams.find(Name);
  if (It == fParams.end()) {
    Value = Variant();
    return false;
  }
  Value = It->second;
  return true;
}

TNGDataManager::TNGDataManager() {
  hDataManagerWND = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
}

// The window goes first so that no message reaches a dying manager. The adapters may outlive it,
// and their callbacks capture this, so they are cleared.
TNGDataManager::~TNGDataManager() {
  if (hDataManagerWND) DeallocateHWnd(hDataManagerWND);
  for (auto& E : fRegisteredDataAdapters)
    E.Adapter->SetDataAdapterStateChanged({});
}

void TNGDataManager::WndProc(TMessage& Msg) {
  if (Msg.Msg == WM_USER) {
    if (fOnStateChanged) fOnStateChanged();
  } else
    Msg.Result = DefWindowProc(hDataManagerWND, Msg.Msg, Msg.WParam, Msg.LParam);
}

// All checks come before the entry is added, so a refused instance leaves the registry unchanged.
// A null Instance fails the cast and raises too.
void TNGDataManager::RegisterDataAdapter(TObject* Instance) {
  auto* Adapter = dynamic_cast<INGDataAdapter*>(Instance);
  if (!Adapter) throw EInvalidCast("Instance MUST implement INGDataAdapter");
  std::string Code = Adapter->DataAdapterCode();
  if (Code.empty()) return;
  if (Registered(Code)) throw EListError("Duplicates not allowed");
  fRegisteredDataAdapters.push_back({Code, Adapter, Instance});
  Adapter->SetDataAdapterStateChanged(
      [this](TObject* Sender, const Exception* Reason) { OnDataAdapterStateChanged(Sender, Reason); });
}

// Entries are matched by the TObject pointer saved at registration, with no call into the adapter,
// which may already be in its destructor.
void TNGDataManager::Notification(TObject* Instance) {
  auto Drop = [Instance](std::vector<TEntry>& List) {
    std::erase_if(List, [Instance](const TEntry& E) { return E.Instance == Instance; });
  };
  Drop(fRegisteredDataAdapters);
  Drop(fDataAdapters);
}

INGDataAdapter* TNGDataManager::Registered(const std::string& Code) const {
  for (auto& E : fRegisteredDataAdapters)
    if (E.Code == Code) return E.Adapter;
  return nullptr;
}

// Listeners are told of dmsConnecting directly, before an adapter starts. The count is passed by
// reference, so reports arriving during DoConnect are compared with the number started so far.
bool TNGDataManager::Connect(const std::string& Login, const std::string& Password) {
  fState = dmsConnecting;
  if (fOnStateChanged) fOnStateChanged();
  return DoConnect(Login, Password, fHotDataAdaptersCount);
}

// AVK is the condition for all others: if it is absent or does not start, no other adapter is
// tried and the state becomes dmsFail. With AVK and ZLK both started, Count is 2.
bool TNGDataManager::DoConnect(const std::string& Login, const std::string& Password, int32_t& Count) {
  Count = 0;
  if (fRegisteredDataAdapters.empty()) return false;
  INGDataAdapter* Avk = Registered("AVK");
  if (!Avk) fState = dmsFail;
  // Reports of the previous session must be gone before the first Connect, since an adapter may
  // report from inside it.
  fDataAdapters.clear();
  if (Avk) {
    if (Avk->Connect(Login, Password)) {
      Count = 1;
      // a copy: an adapter may report (and so read the registry) inside its Connect
      auto Others = fRegisteredDataAdapters;
      for (auto& E : Others)
        if (E.Adapter != Avk && E.Adapter->Connect(Login, Password)) ++Count;
    } else
      fState = dmsFail;
  }
  return Count > 0;
}

// The state is set first because reports are judged by it. fDataAdapters keeps its entries from
// connecting, and IsAdaptersClosed asks those adapters for their present state.
void TNGDataManager::Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) {
  fState = dmsDisconnecting;
  if (fOnStateChanged) fOnStateChanged();
  auto List = fRegisteredDataAdapters;
  for (auto& E : List)
    E.Adapter->Disconnect(ClearPendingJobs, ShowLogon, CheckState);
}

// For example, with two adapters started, AVK reporting dasOpen makes the list 1 of 2 and nothing
// happens. ZLK then reporting dasFail makes it 2 of 2, and the state becomes dmsOpen because AVK
// is open.
void TNGDataManager::OnDataAdapterStateChanged(TObject* Sender, const Exception* Reason) {
  (void)Reason;
  if (fState != dmsOpen) {
    if (auto* Adapter = dynamic_cast<INGDataAdapter*>(Sender)) {
      std::string Code = Adapter->DataAdapterCode();
      bool Known = false;
      for (auto& E : fDataAdapters)
        Known = Known || E.Code == Code;
      // An adapter may report several times, so its code is entered once; otherwise one adapter
      // could fill the count alone.
      if (IsFinal(Adapter->DataAdapterState()) && !Known) fDataAdapters.push_back({Code, Adapter, Sender});
    }
  }
  if (fHotDataAdaptersCount <= 0 || fHotDataAdaptersCount != int32_t(fDataAdapters.size())) return;
  TNGDataManagerState NewState = fState;
  if (fState == dmsConnecting && IsAdaptersActive())
    NewState = dmsOpen;
  else if (fState == dmsDisconnecting && IsAdaptersClosed())
    NewState = dmsClose;
  // An unchanged state is not announced again, except dmsFail.
  if (NewState == fState && NewState != dmsFail) return;
  fState = NewState;
  PostMessage(hDataManagerWND, WM_USER, 0, 0);
}

// True for an empty list as well.
bool TNGDataManager::IsAdaptersInState(TNGDataAdapterState State) const {
  for (auto& E : fDataAdapters)
    if (E.Adapter->DataAdapterState() != State) return false;
  return true;
}

bool TNGDataManager::IsAdaptersClosed() const {
  // A failed streaming link never reports closed; while disconnecting it counts as closed.
  for (auto& E : fDataAdapters) {
    TNGDataAdapterState S = E.Adapter->DataAdapterState();
    if (S != dasClose && !(S == dasFail && fState == dmsDisconnecting)) return false;
  }
  return true;
}

// Once all started adapters have settled, AVK alone decides; the state of the others is not looked
// at.
bool TNGDataManager::IsAdaptersActive() const {
  if (fHotDataAdaptersCount <= 0 || fHotDataAdaptersCount != int32_t(fDataAdapters.size())) return false;
  for (auto& E : fDataAdapters)
    if (E.Code == "AVK") return E.Adapter->DataAdapterState() == dasOpen;
  return false;
}

// ZLK serves only "Quotes" with a non-empty scope, and only while it is open. Everything else
// falls back to AVK in whatever state it is, or to null when AVK is not registered.
INGDataAdapter* TNGDataManager::GetDataAdapter(const IVornaDataAdapterParams& Params) {
  INGDataAdapter* Result = nullptr;
  Variant Code, Scope;
  if (Params.TryGetValue("TableCode", Code) && Params.TryGetValue("ZLKScope", Scope) &&
      !VarToStr(Scope).empty() && VarToStr(Code) == "Quotes")
    Result = Registered("ZLK");
  if (!Result || Result->DataAdapterState() != dasOpen) Result = Registered("AVK");
  return Result;
}

// Without a context "TableCode" stays unregistered, and without a market value the scope stays
// empty; either way GetDataAdapter chooses AVK.
TNGDataAdapterParams TNGDataManager::GetDataAdapterParams(IVekContext* Context) {
  TNGDataAdapterParams P;
  std::string Scope;
  if (Context) {
    P.RegisterParam("TableCode", Variant(Context->GetCode()));
    if (TVekParams* Params = Context->GetParams())
      if (TVekParam* Market = Params->Find("MarketID"))
        if (!VarIsEmptyOrNull(Market->Value()))
          Scope = ZLKScopes().MarketScope(int32_t(Market->Value().AsInt64()));
  }
  P.RegisterParam("ZLKScope", Variant(Scope));
  return P;
}

TNGDataAdapterParams TNGDataManager::GetDataAdapterParams(TAVKBaseResource* Resource) {
  TNGDataAdapterParams P;
  P.RegisterParam("TableCode", Variant(Resource ? Resource->Code() : std::string()));
  P.RegisterParam("ZLKScope",
                  Variant(Resource ? ZLKScopes().MarketScope(Resource->MarketIdValue()) : std::string()));
  return P;
}

TAVKQuotes* TNGDataManager::AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) {
  INGDataAdapter* Adapter = GetDataAdapter(GetDataAdapterParams(Context));
  return Adapter ? Adapter->AcquireQuotes(Frame, Context) : nullptr;
}

void TNGDataManager::UpdateResource(TAVKBaseResource* Resource) {
  if (INGDataAdapter* Adapter = GetDataAdapter(GetDataAdapterParams(Resource)))
    Adapter->UpdateResource(Resource);
}

INGDataManager& GetDataManager() {
  if (!gManager) CreateDataManager();
  return *gManager;
}

// The scopes are made before the manager that consults them, and FreeDataManager releases them
// after it.
void CreateDataManager() {
  CreateZLKScopes();
  if (!gManager) gManager = new TNGDataManager;
}

void FreeDataManager() {
  delete gManager;
  // Cleared so that an adapter freed later finds no manager in DataAdapterFreed.
  gManager = nullptr;
  FreeZLKScopes();
}

void DataAdapterFreed(TObject* Instance) {
  if (gManager) gManager->Notification(Instance);
}
