/*
 * Lets the resource manager's tables be exported in real time. A built table becomes a data
 * source, saved publishers are restored by acquiring their tables again from the stored initiator,
 * and a publisher with AutoStart pins its table. Publishers and sources are matched by the table's
 * image name, so that name has to stay the same between save and load. InitializeNGRTDE must run
 * before CreateMainRTDEModule, because the rest expects the classes it registers.
 */
#include "terminal/shell/ngRTDEModule.h"

#include <algorithm>

#include <QPointer>

#include "base/ActnList.h"
#include "base/wdXmlUtils.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/wdModuleHost.h"
#include "terminal/sources/ngResourceManager.h"

namespace {

// Turns null by itself when the module is destroyed, so later lookups find no module instead of a
// dead one.
QPointer<TmdlRTDE> gMainModule;

// Resolved at each call through the module's parent, so a dataset factory may exist before the
// module does; until then there is no store.
TVekStore* MainStoreOfMainForm() {
  auto* host = gMainModule ? dynamic_cast<IActionsModuleHost*>(gMainModule->parent()) : nullptr;
  return host ? host->GetMainStore() : nullptr;
}

} // namespace

// ---- sources -------------------------------------------------------------------------------------------

TNGRTDEDataSource::TNGRTDEDataSource(TAVKTableResource* Resource, std::string Caption)
    : TRTDEDataSource(Resource->Image(), std::move(Caption)), fResId(Resource->ResId()) {}

// Looked up by id each time instead of keeping a pointer: once the manager no longer has the
// resource this gives null, and GetEnabled answers false.
TAVKTableResource* TNGRTDEDataSource::Resource() const {
  return dynamic_cast<TAVKTableResource*>(ResourceManager().ResourceById(fResId));
}

bool TNGRTDEDataSource::GetEnabled() const {
  TAVKTableResource* r = Resource();
  return r && r->Built() && !r->Delayed();
}

TtmpRTDEDataSource::TtmpRTDEDataSource(TAVKTableResource* Resource, std::string Caption)
    : TRTDEDataSource(Resource->Image(), std::move(Caption)) {}

// ---- dataset and factory -------------------------------------------------------------------------------

TRtdVekDataset::TRtdVekDataset(TVekStore* Store, TAVKTableResource* Resource)
    : TRtdDataset(Resource->Image()) {
  TVekTable* t = Store->Tables()->Tables(Resource->Image());
  Caption = ResourceManager().SmartResourceTitle(Resource);
  SetHidden(&Resource->HiddenFields());
  TStringList naming;
  // the columns' display captions
  for (int i = 0; i < t->Columns()->Count(); ++i) {
    TVekColumn* c = t->Columns()->Items(i);
    // Only labels that differ are listed: a column PRICE shown as "Last price" gives "PRICE=Last
    // price".
    if (c->DisplayLabel() != c->Name()) naming.Add(c->Name() + "=" + c->DisplayLabel());
  }
  SetNaming(&naming);
  fView.reset(t->Select("", "", [](TVekView*, TVekRecord*, bool& Accept) { Accept = true; }));
  SetSource(fView.get());
}

TRtdVekDataset::~TRtdVekDataset() {
  // Detached first, so that the base class is not left with a view already destroyed.
  SetSource(nullptr);
  fView.reset();
}

TNGRtdVekDatasetFactory::TNGRtdVekDatasetFactory(std::function<TVekStore*()> Store)
    : fStore(Store ? std::move(Store) : std::function<TVekStore*()>(MainStoreOfMainForm)) {}

// Answers null when the binding names no resource, there is no store or the resource has no table.
TRtdDataset* TNGRtdVekDatasetFactory::CreateDataset(const std::string& Binding) {
  TAVKTableResource* r = ResourceManager().ResourceByImage(Binding);
  TVekStore* store = fStore();
  if (!r || !store || !r->Table()) return nullptr;
  return new TRtdVekDataset(store, r);
}

// ---- manager -------------------------------------------------------------------------------------------

std::vector<TRtdPublisher*> TNGRtdVekManager::FindPublishers(TRTDEDataSource* Source) const {
  std::vector<TRtdPublisher*> r;
  for (TRtdPublisher* p : Publishers())
    if (p->DataSet() && p->DataSet()->Binding() == Source->Name()) r.push_back(p);
  return r;
}

void TNGRtdVekManager::DoSave(IXmlNode* Node) const {
  if (fNextCode <= 0) return;
  TRtdVekManager::DoSave(Node);
  IRef<IXmlNodeList> children = Node->ChildNodes();
  for (int i = 0, n = children ? children->Count() : 0; i < n; ++i) {
    IRef<IXmlElement> e = children->Element(i);
    if (!e) continue;
    TAVKTableResource* r = ResourceManager().ResourceByImage(e->GetAttr("dataset"));
    // DoLoad passes the initiator to Acquire to get the table back; a publisher saved without one
    // is skipped there. A clone goes in because appending the node itself would move it out of the
    // resource's own tree.
    if (r && r->Initiator()) e->AppendChild(r->Initiator()->CloneNode(true));
  }
}

void TNGRtdVekManager::DoLoad(const IXmlNode* Node) {
  fNextCode = fPrevCode = int32_t(Node->GetIntAttr("LastCode", 0));
  // a copy, so the list stays valid after the load
  fxCopy = CreateXmlElement("RTDE");
  if (IRef<IXmlNodeList> items = Node->SelectChildren("publisher"))
    for (int i = 0; i < items->Count(); ++i)
      if (IRef<IXmlElement> e = items->Element(i)) fxCopy->AppendChild(IRef<IXmlNode>(e.get()));
  fxPublishers = fxCopy->SelectChildren("publisher");
  fCountLoaded = fxPublishers ? fxPublishers->Count() : 0;
  for (int i = 0; i < fCountLoaded; ++i) {
    IRef<IXmlElement> e = fxPublishers->Element(i);
    if (!e) continue;
    try {
      // Without Acquire, which Prepare installs, or without a stored initiator the element is
      // passed over. The try is per element, so one bad export does not stop the others.
      IRef<IXmlElement> initiator = e->SelectChild("Initiator");
      TAVKTableResource* r = Acquire && initiator ? Acquire(initiator) : nullptr;
      if (!r) continue;
      TtmpRTDEDataSource source(r, ResourceManager().SmartResourceTitle(r));
      RestorePublishers(&source);
    } catch (...) {
      Logger().Send(LOG_LEVEL_WARNING, "RTDE: an export was not restored: " + ExceptionReason());
    }
  }
}

// Walks all the saved elements, not just the one DoLoad is at. With two coded publishers on one
// table the first pass makes both, and the second finds their codes and makes none.
void TNGRtdVekManager::RestorePublishers(TRTDEDataSource* Source) {
  for (int i = 0, n = fxPublishers ? fxPublishers->Count() : 0; i < n; ++i) {
    IRef<IXmlElement> e = fxPublishers->Element(i);
    if (!e || e->GetAttr("dataset") != Source->Name()) continue;
    // one already restored (a second element of the same source) is not made twice
    if (!e->GetAttr("code").empty() && Find(e->GetAttr("code"))) continue;
    TRtdPublisherClass cls = TRtdPublisherFactory::Instance().GetClass(e->GetAttr("name"));
    if (!cls) continue;
    TRtdPublisher* p = nullptr;
    try {
      p = cls(this, Source->Name());
    } catch (...) {
      continue;
    }
    try {
      // The timer is stopped before the settings are read. A saved code is kept, since the check
      // for duplicates above relies on it; only an empty one is replaced.
      p->Timer()->SetEnabled(false);
      p->Load(e.get());
      if (p->Code.empty()) p->Code = GenerateCode();
    } catch (...) {
      // stays as far as it was loaded
    }
  }
  if (OnSourceRestored) OnSourceRestored(Source);
}

// ---- module --------------------------------------------------------------------------------------------

TmdlNGRTDE::TmdlNGRTDE(QObject* Owner) : TmdlRTDE(Owner, "TmdlNGRTDE") {
  RTDECreate->SetImageIndex(32);
  RTDEManager->SetStore("AVK");
  RTDEEventLog->SetStore("AVK");
  RTDEActivate->SetImageIndex(33);
  RTDEShutdown->SetImageIndex(34);
  RTDECreateCurrent = new TVekCustomAction(this);
  RTDECreateCurrent->SetName("RTDECreateCurrent");
  RTDECreateCurrent->SetCaption("Export Table...");
  RTDECreateCurrent->SetImageIndex(32);
  RTDECreateCurrent->setProperty("Category", "RTDE");
  Actions()->Add(RTDECreateCurrent);
  RTDECreate->OnUpdate = [this](QObject*) { RTDECreateUpdate(); };
  RTDECreateCurrent->OnUpdate = [this](QObject*) { RTDECreateCurrentUpdate(); };
  RTDECreateCurrent->OnExecute = [this](QObject*) { RTDECreateCurrentExecute(); };
  // Gives two answers: false means that the active table cannot be told, and GetCurrentDataSource
  // falls back to its base class; true with Res null means there is no known table, and then no
  // current source.
  ActiveTableWindow = [this](TAVKTableResource*& Res) {
    Res = nullptr;
    auto* host = dynamic_cast<TMainModuleHost*>(Host());
    std::string table;
    if (!host || !host->Links().ActiveTable || !host->Links().ActiveTable(table)) return false;
    if (!table.empty()) Res = ResourceManager().ResourceByImage(table);
    return true;
  };
  HasData = [] { return ResourceManager().HasDataForRTDEExport(); };
  ResourceManager().AddRemovalListener(this, [this](TAVKBaseResource* r) { ResourceFreed(r); });
}

TmdlNGRTDE::~TmdlNGRTDE() {
  // The listener captures this and must go first. The pins are released while they still exist,
  // because resources were given raw pointers to them.
  ResourceManager().RemoveRemovalListener(this);
  while (!fPins.empty()) Unpin(fPins.begin());
}

// Releases before erasing, since erasing destroys the pin the resource was given. A resource no
// longer found needs no release.
void TmdlNGRTDE::Unpin(std::map<TRtdPublisher*, std::unique_ptr<TPin>>::iterator It) {
  if (TAVKTableResource* r = ResourceManager().ResourceByImage(It->second->Image)) r->ReleasePub(It->second.get());
  fPins.erase(It);
}

void TmdlNGRTDE::HandleBroadcast(TBroadcast* Broadcast) {
  if (Broadcast->Reason() == irVornaSessionOpened) {
    if (IsReady()) Startup();
    return;
  }
  TmdlRTDE::HandleBroadcast(Broadcast);
}

void TmdlNGRTDE::Prepare() {
  const bool was = IsReady();
  TmdlRTDE::Prepare();
  auto* m = dynamic_cast<TNGRtdVekManager*>(Manager());
  // The hooks are installed only when the module was not ready before. Acquire reads Links when
  // called, so SetRTDETerminalLinks may come later.
  if (was || !m) return;
  m->Acquire = [this](const IRef<IXmlElement>& Initiator) -> TAVKTableResource* {
    return Links.Acquire ? Links.Acquire(Initiator->GetAttr("Name"), Initiator) : nullptr;
  };
  m->OnSourceRestored = [this](TRTDEDataSource* s) {
    if (!SourcesTable()->Records()->Find({Variant(s->Name())})) StoreToSourcesTable(s);
  };
}

void TmdlNGRTDE::ResourceFreed(TAVKBaseResource* Resource) {
  const int32_t id = Resource->ResId();
  // Collected first, because deleting a source changes the list being walked.
  std::vector<TRTDEDataSource*> gone;
  for (auto& s : DataSources())
    if (auto* ng = dynamic_cast<TNGRTDEDataSource*>(s.get()); ng && ng->ResId() == id) gone.push_back(ng);
  for (TRTDEDataSource* s : gone)
    delete s; // its free notification takes it out of the list
}

// Before the module is ready only the base registration happens. Afterwards a row stored by a
// restore is not doubled, and publishers restored ahead of their source are saved, hooked and,
// with AutoStart, started when available.
void TmdlNGRTDE::AddRTDEDataSource(TRTDEDataSource* Source) {
  if (!Source) return;
  TmdlRTDE::AddRTDEDataSource(Source);
  if (!IsReady()) return;
  TVekTable* t = SourcesTable();
  if (!t->Records()->Find({Variant(Source->Name())})) StoreToSourcesTable(Source);
  auto* m = dynamic_cast<TNGRtdVekManager*>(Manager());
  if (!m) return;
  for (TRtdPublisher* p : m->FindPublishers(Source)) {
    SavePublisher(p, RecordByPublisher(p));
    HookPublisher(p);
    if (p->AutoStart()) StartWhenAvailable(p);
  }
}

std::string TmdlNGRTDE::SourceProblem(TRtdPublisher* Publisher) {
  if (IsPublisherAccessible(Publisher)) return {};
  TAVKTableResource* r =
      Publisher->DataSet() ? ResourceManager().ResourceByImage(Publisher->DataSet()->Binding()) : nullptr;
  // Delayed is asked before Built, so a table that is both delayed and not built is reported as
  // delayed, not as waiting.
  if (r && r->Delayed())
    return Translation("SourceDelayed",
                       "Not started: the data of its source table are delayed, and delayed data are not exported");
  if (r && !r->Built()) return Translation("SourceNotBuilt", "Waiting for the data of its source table");
  return TmdlRTDE::SourceProblem(Publisher);
}

void TmdlNGRTDE::ResourceBuilt(TAVKTableResource* Resource) {
  // A rebuild of the same table finds its source by image and adds no second one.
  if (!Resource || FindDataSourceByName(Resource->Image())) return;
  AddRTDEDataSource(new TNGRTDEDataSource(Resource, ResourceManager().SmartResourceTitle(Resource)));
}

TRTDEDataSource* TmdlNGRTDE::GetCurrentDataSource() {
  TAVKTableResource* r = nullptr;
  if (ActiveTableWindow && ActiveTableWindow(r)) return r ? FindDataSourceByName(r->Image()) : nullptr;
  return TmdlRTDE::GetCurrentDataSource();
}

void TmdlNGRTDE::StateChanged(TRtdPublisher* Sender) {
  TmdlRTDE::StateChanged(Sender);
  TAVKTableResource* r =
      Sender->DataSet() ? ResourceManager().ResourceByImage(Sender->DataSet()->Binding()) : nullptr;
  if (!r) return;
  // Read before AddPub and Unpin, so that the pin itself does not affect the answer used below.
  const bool lonely = r->Lonely();
  auto it = fPins.find(Sender);
  // While AutoStart holds, the publisher keeps one pin, reused on later changes. Its Image is
  // refreshed because Unpin finds the resource by it.
  if (Sender->AutoStart()) {
    if (it == fPins.end()) it = fPins.emplace(Sender, std::make_unique<TPin>()).first;
    it->second->Image = Sender->DataSet()->Binding();
    r->AddPub(it->second.get());
  } else if (it != fPins.end()) {
    Unpin(it);
  }
  if (lonely && Sender->AutoStart() && Links.UpdateResource) Links.UpdateResource(r);
}

// The pins are keyed by address: one left behind could be taken for that of a new publisher at the
// same address.
void TmdlNGRTDE::PublisherFreed(TRtdPublisher* Publisher) {
  if (auto it = fPins.find(Publisher); it != fPins.end()) Unpin(it);
}

void TmdlNGRTDE::RTDECreateUpdate() {
  RTDECreate->SetEnabled(IsReady() && HasData && HasData());
}

void TmdlNGRTDE::RTDECreateCurrentUpdate() {
  bool enable = false;
  TAVKTableResource* r = nullptr;
  if (IsReady() && ActiveTableWindow && ActiveTableWindow(r))
    enable = r && ResourceManager().CanRTDEExport(r) && GetCurrentDataSource();
  RTDECreateCurrent->SetEnabled(enable);
}

void TmdlNGRTDE::RTDECreateCurrentExecute() {
  RTDECreate->Execute();
}

// Throws instead of returning null, also when the module is of another class, so callers can use
// the result unchecked.
TmdlNGRTDE* mdlRTDE() {
  auto* module = dynamic_cast<TmdlNGRTDE*>(gMainModule.data());
  if (!module) throw EInvalidCast("The main window has no terminal export module");
  return module;
}

QObject* CreateMainRTDEModule(QObject* Parent, TRTDEHostLinks Links) {
  auto* host = new TMainModuleHost(Parent, std::move(Links));
  TmdlRTDE* m = CreateRTDEModule(host);
  gMainModule = m;
  return m;
}

void DismissRTDEModule(QObject* Module) {
  if (auto* m = dynamic_cast<TmdlRTDE*>(Module)) m->Dismiss();
}

// A null object or a module of another class is ignored, as in SetRTDETerminalLinks.
void RTDEResourceBuilt(QObject* Module, TAVKTableResource* Resource) {
  if (auto* m = dynamic_cast<TmdlNGRTDE*>(Module)) m->ResourceBuilt(Resource);
}

void SetRTDETerminalLinks(QObject* Module, TRTDETerminalLinks Links) {
  if (auto* m = dynamic_cast<TmdlNGRTDE*>(Module)) m->Links = std::move(Links);
}

void InitializeNGRTDE() {
  InitializeRtde();
  RegisterRTDEModule([](QObject* Owner) -> TmdlRTDE* { return new TmdlNGRTDE(Owner); });
  RegisterVEKManager([](TObject* Owner) -> TRtdVekManager* { return new TNGRtdVekManager(Owner); });
  RegisterDataSetFactory([] { return IRef<IRtdDatasetFactory>(new TNGRtdVekDatasetFactory()); });
  UseRTDE = true;
}
