/*
 * Fills order-book tables from a streaming Zelkor client. Acquiring a book finds or creates its
 * resource and opens a subscription; packets find their way back to the resource by request number
 * through fSubsResList. The first packet builds the table's columns, and each snapshot replaces
 * its rows. Status changes of the client set the reconnect tuning, report problems and run the
 * timer that drops the subscriptions of lonely books. A resource's entry has to leave fSubsResList
 * before the resource is unregistered.
 */
#include "terminal/sources/ngZLK.h"

#include "grid/action/VekContext.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "streaming/Zelkor.Transport.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/ngZLKScopes.h"

namespace {

constexpr UINT_PTR DropTimerId = 1;

// The limit is the largest unsigned 32-bit number. ClientStateChanged uses the answer to tell a
// first connect with few retries from a session that has already been online.
bool Unlimited(const TZelkorClient& Client) {
  return Client.Options().ReconnectTimes() >= 4294967295ull;
}

// Without globals or a current connection the profile stays untouched and the answer is false,
// which makes Connect give up before it touches the client.
bool SettingsProfile(TZLKProfile& Profile) {
  TNGGlobals* Globals = Settings().GetGlobals();
  TNGConnection* Current = Globals ? Globals->Connections().Current() : nullptr;
  if (!Current) return false;
  Profile.EndPoint = Current->ZLKConnection().EndPoint;
  Profile.Domain = Current->ZLKConnection().Domain;
  Profile.AnonymousUser = Current->ZLKConnection().AnonymousUser;
  Profile.AnonymousPassword = Current->ZLKConnection().AnonymousPassword;
  return true;
}

// A streamed record's values into a row packet: fixed-point and date values as the store keeps them, the
// rest as any variant.
class TRowPacketFromZelkor : public TRowPacketFromVariant {
public:
  using TRowPacketFromVariant::TRowPacketFromVariant;
  bool Put(int Index, const Variant& Value, TVekDataType DataType, int ColMaxLen) {
    // This test has to come first: a column without a place in the row arrives with index -1 and
    // must not reach Slot. Null and empty values also leave here, before the conversions below.
    if (Index < 0 || Index >= Count() || Value.IsNull() || Value.IsEmpty())
      return ValueTo(Index, Value, DataType, ColMaxLen);
    switch (DataType) {
    case dtFixed: {
      TFixed F = VarToFixed(Value);
      // The slot takes the raw bytes of the value, so whoever reads it must use the same type and
      // layout.
      Slot(Index).assign(reinterpret_cast<const char*>(&F), sizeof F);
      return true;
    }
    case dtDateTime:
    case dtDate:
    case dtTime: {
      const TDateTime D = Value.AsDouble();
      // A full date-time stays an 8-byte double; a date or a time alone becomes a 4-byte integer.
      if (DataType == dtDateTime) {
        Slot(Index).assign(reinterpret_cast<const char*>(&D), sizeof D);
        return true;
      }
      // The time part counts milliseconds since midnight: a value of 0.5, which is noon, gives
      // 43200000.
      const TTimeStamp Ts = DateTimeToTimeStamp(D);
      const int32_t Part = DataType == dtDate ? int32_t(Ts.Date) : int32_t(Ts.Time);
      Slot(Index).assign(reinterpret_cast<const char*>(&Part), sizeof Part);
      return true;
    }
    default:
      return ValueTo(Index, Value, DataType, ColMaxLen);
    }
  }
};

// A missing or non-numeric size gives 0, which MappedSize replaces with its default.
int SizeOf(const IVornaDataField& Field) {
  int64_t N = 0;
  return TryStrToInt64(Field.GetAttr("Size"), N) ? int(N) : 0;
}

} // namespace

const char* ZLKStatusName(TZelkorClient::TStatus Status) {
  switch (Status) {
  case TZelkorClient::csClosed:
    return "Closed";
  case TZelkorClient::csWarmup:
    return "Warmup";
  case TZelkorClient::csOnline:
    return "Online";
  case TZelkorClient::csFailed:
    return "Failed";
  }
  return "";
}

// The owner must implement IZLKOwnerHost; a null owner fails the cast as well and throws. The
// three hooks set near the end are plain function members, so they can be replaced after
// construction.
TZLKClient::TZLKClient(TObject* Owner) {
  auto* Host = dynamic_cast<IZLKOwnerHost*>(Owner);
  if (!Host) throw EInvalidCast("Owner MUST implement IActionsModuleHost");
  SetDefaultLanguage(GetLangCode() == "ru" ? "ru" : "en");
  fHost = Host;
  fStore = Host->GetMainStore();
  fIface = std::make_unique<TVornaIface>(fStore, this);
  fClient = std::make_unique<TZelkorClient>(this);
  fClient->Tuning = fClient->Tuning.Include(foSingleAction);
  fClient->OnStateChanged = [this](TObject* Sender, const Exception* Reason) {
    ClientStateChanged(Sender, Reason);
  };
  // The hidden window exists only to receive the drop timer's messages, so ticks arrive through
  // the message loop of the thread that created it.
  fTimerWindow = AllocateHWnd([this](TMessage& Msg) {
    if (Msg.Msg == WM_TIMER && Msg.WParam == DropTimerId) OnDropSubscriptionTimer();
  });
  GetProfile = SettingsProfile;
  FindSource = [this](const std::string& Scope) { return fClient->Search(Scope, "orderbooks"); };
  MakeTransportFactory = [] { return IRef<IZelkorTransportFactory>(new TZelkorTransportFactory); };
  LoadMappingConfiguration();
  LoadScopesConfiguration();
}

TZLKClient::~TZLKClient() {
  // Set before anything is torn down: state changes, packets and open results that arrive during
  // the teardown see it and return. ClientStateChanged therefore does no cleanup for this close,
  // and the steps below do it instead.
  fDestroying = true;
  *fAlive = false;
  DropSubscriptions([](TZLKQuotes*) { return true; });
  fClient.reset();
  // The timer belongs to the window, so it is stopped while the handle still exists.
  EnableDropTimer(false);
  if (fTimerWindow) DeallocateHWnd(fTimerWindow);
  DataAdapterFreed(this);
}

// Without a configuration or its FieldMapping element the mapper stays null, and UpdateTableData
// then returns without filling any rows.
void TZLKClient::LoadMappingConfiguration() {
  auto Doc = LoadConfiguration();
  auto Root = Doc ? Doc->DocumentElement() : IRef<IXmlElement>();
  auto Mapping = Root ? Root->SelectChild("FieldMapping") : IRef<IXmlElement>();
  if (Mapping) fFieldMapper = TNGFieldMapper::DoCreate("ZLK", Mapping);
}

void TZLKClient::Problem(const std::string& Code) {
  if (OnProblems) OnProblems(this, Code);
}

// True means only that the start did not throw; whether the session comes online is learned later
// in ClientStateChanged. The settings have to be in place before Start.
bool TZLKClient::Connect(const std::string& Login, const std::string& Password) {
  TZLKProfile Profile;
  if (!GetProfile || !GetProfile(Profile)) return false;
  fEndPoint = Profile.EndPoint;
  fDomain = Profile.Domain;
  fUser = Login;
  fPassword = Password;
  // Both are required even for a named login, although the domain is cleared right after. A
  // password without a login also counts as named; only when both are empty do the profile's
  // anonymous user and domain apply.
  if (fEndPoint.empty() || fDomain.empty()) return false;
  // a named login goes without a domain; the anonymous one is the profile's, in its domain
  if (!fUser.empty() || !fPassword.empty()) {
    fDomain.clear();
  } else {
    fUser = Profile.AnonymousUser;
    fPassword = Profile.AnonymousPassword;
  }
  try {
    if (fClient->Active()) fClient->Close(); // a connect again starts a new session
    fClient->SetEndpoint(fEndPoint);
    fClient->SetDefaultScheme("wss");
    fClient->SetUserName(fUser);
    fClient->SetPassword(fPassword);
    fClient->SetDomain(fDomain);
    fClient->Start(MakeTransportFactory ? MakeTransportFactory() : IRef<IZelkorTransportFactory>());
  } catch (const Exception& E) {
    Logger().Send(LOG_LEVEL_WARNING, Format("Zelkor connection failed: %s", {E.Message}));
    Problem("ZLKAutorization");
    return false;
  }
  return true;
}

// With CheckState the call does nothing unless the client is online, so a client still warming up
// is left running. ClearPendingJobs and ShowLogon affect only the log here.
void TZLKClient::Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) {
  if (!ShowLogon) Logger().Send(LOG_LEVEL_ZLK_STATUS_CHANGED, "Disconnect without relogon");
  Logger().Send(LOG_LEVEL_ZLK_STATUS_CHANGED,
                std::string("ClearPendingJobs: ") + (ClearPendingJobs ? "True" : "False"));
  Logger().Send(LOG_LEVEL_ZLK_STATUS_CHANGED,
                std::string("Need check state: ") + (CheckState ? "True" : "False"));
  if (CheckState && fClient->Status() != TZelkorClient::csOnline) return;
  fClient->Close();
}

TNGDataAdapterState TZLKClient::DataAdapterState() {
  switch (fClient->Status()) {
  case TZelkorClient::csWarmup:
    return dasStarting;
  case TZelkorClient::csOnline:
    return dasOpen;
  case TZelkorClient::csFailed:
    return dasFail;
  default:
    return dasClose;
  }
}

// The previous status is updated last, because the cases below compare against it.
void TZLKClient::ClientStateChanged(TObject*, const Exception* Reason) {
  if (fDestroying) return;
  const TZelkorClient::TStatus Status = fClient->Status();
  if (Reason)
    Logger().Send(LOG_LEVEL_WARNING, Format("ZLK State: %s (%s)", {ZLKStatusName(Status), Reason->Message}));
  else
    Logger().Send(LOG_LEVEL_ZLK_STATUS_CHANGED, Format("ZLK State: %s", {ZLKStatusName(Status)}));
  switch (Status) {
  // A close ends all subscriptions. It is reported as an authorisation problem only while the
  // retries are limited, as they are from the first warm-up until the client is online.
  case TZelkorClient::csClosed:
    DropSubscriptions([](TZLKQuotes*) { return true; });
    EnableDropTimer(false);
    if (!Unlimited(*fClient)) Problem("ZLKAutorization");
    break;
  case TZelkorClient::csWarmup:
    // Only a warm-up from closed gets the short retry limit; one that follows a failure keeps the
    // tuning set when the client was online.
    if (fPrevClientStatus == TZelkorClient::csClosed) fClient->TuneReconnect(3, 1000);
    break;
  case TZelkorClient::csOnline:
    fClient->TuneReconnect(UnlimitedReconnects, 30000);
    EnableDropTimer(true);
    Problem("ZLK");
    break;
  // Going from online to failed is not reported; a following warm-up that fails again is. A first
  // connect that fails with its limited retries is left to the closed case.
  case TZelkorClient::csFailed:
    if (fPrevClientStatus == TZelkorClient::csWarmup && Unlimited(*fClient)) Problem("ZLKFail");
    break;
  }
  // Listeners are not called for a failure; they learn of it only by asking DataAdapterState.
  if (Status != TZelkorClient::csFailed && fOnDataAdapterStateChanged)
    fOnDataAdapterStateChanged(this, nullptr);
  fPrevClientStatus = Status;
}

// Asking for the state already set does nothing, so callers need not check first. It also means
// that opening more books does not restart the running interval and put off the next tick.
void TZLKClient::EnableDropTimer(bool Value) {
  if (Value == fDropTimerEnabled || !fTimerWindow) return;
  fDropTimerEnabled = Value;
  if (Value)
    SetTimer(fTimerWindow, DropTimerId, DropInterval);
  else
    KillTimer(fTimerWindow, DropTimerId);
}

TAVKQuotes* TZLKClient::AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) {
  // A context that already has a book shares it: the existing table, if built, goes to the browse
  // context and the new frame joins as a further consumer.
  if (auto* Found = ResourceManager().FindResource<TZLKQuotes>(Context)) {
    if (auto* Browse = dynamic_cast<IVekBrowseContext*>(Context); Browse && Found->Table())
      Browse->SetTable(Found->Table());
    Settle(Found, Frame);
    return Found;
  }
  // Stays false when the parameters, the market tree, the ID or the market is missing; only a
  // market named "shares", in any letter case, sets it.
  bool Auction = false;
  if (TVekParams* P = Context ? Context->GetParams() : nullptr)
    if (auto Tree = MarketsTree()) {
      Variant Id = P->Get("MARKETID");
      if (TMarketEntity* M = VarIsEmptyOrNull(Id) ? nullptr : Tree->MarketById(int32_t(Id.AsInt64())))
        Auction = LowerCase(M->Name) == "shares";
    }
  auto Made = std::make_unique<TZLKQuotes>(Context, Frame, Auction);
  Made->OnBuilt = [this](TAVKTableResource* R) { ResourceBuilt(R); };
  Initiate(Made.get(), Context);
  // Registration moves the resource to the manager, so only the returned pointer is used from here
  // on. It must precede the subscription, because the packet and drop code treats an unregistered
  // resource as freed and erases its entry.
  TZLKQuotes* Res = ResourceManager().RegisterResource(std::move(Made));
  Logger().Send(LOG_LEVEL_TRACE, "Create new resource \"" + Res->MyNameIs() + "\"");
  UpdateResource(Res);
  return Res;
}

void TZLKClient::Initiate(TZLKQuotes* Res, IVekContext* Context) {
  InitiateTableResource(fStore, Res, Context);
  // the market's securities name the book's security (the window's caption), as for a polled book
  Res->SetSecUniq(SecUniqTable(fStore, Res->MarketIdValue()));
}

// Subscribes a quotes resource only if it has neither a subscription nor a request number. This
// keeps a pending request from being doubled.
void TZLKClient::UpdateResource(TAVKBaseResource* Resource) {
  auto* Res = dynamic_cast<TZLKQuotes*>(Resource);
  if (Res && Res->ResType() == rtQuotes && !Res->GetSubscription() && Res->GetSubscriptionID() == 0)
    DoSubscription(Res);
}

// The ticker joins market scope, board and security with dots: scope X, board B and code C give
// "X.B.C". A market without a scope opens nothing and leaves the request number at 0.
void TZLKClient::DoSubscription(TZLKQuotes* Res) {
  const std::string Engine = ZLKScopes().MarketScope(Res->MarketId());
  const std::string Source = "orderbooks";
  TZelkorValues Params;
  Params.Put("TICKER", Variant(Engine + "." + Res->BoardId() + "." + Res->SecCode()));
  uint32_t ReqNum = 0;
  if (!Engine.empty()) {
    try {
      auto Future = fClient->Open(Engine, Source, &Params);
      ReqNum = Future->ReqNum();
      // The result may come after this client is gone. The weak pointer is tested before any
      // member is touched, since the captured this may no longer be valid.
      std::weak_ptr<bool> Alive = fAlive;
      Future->Listen([this, Alive, ReqNum](const IRef<TZelkorClient::TSubscriptionFuture>& F) {
        auto Guard = Alive.lock();
        if (!Guard || !*Guard || fDestroying) return;
        // The resource is looked up by number rather than captured, because its entry can be
        // erased while the request is pending.
        auto It = fSubsResList.find(ReqNum);
        if (!F->Success()) {
          std::string Text = "unknown failure";
          try {
            std::rethrow_exception(F->Reason());
          } catch (const std::exception& E) {
            Text = E.what();
          } catch (...) {
          }
          Logger().Send(LOG_LEVEL_WARNING, Format("Subscription execute Open() failed: %s", {Text}));
          if (It != fSubsResList.end())
            fSubsResList.erase(It); // the resource keeps its number: it is not subscribed again
          return;
        }
        if (It == fSubsResList.end())
          return; // dropped while pending: the subscription ends with its last reference
        IRef<IZelkorSubscription> Sub = F->Result();
        Logger().Send(LOG_LEVEL_ZLK_QUERY,
                      Format("Subscription execute Open(%s.%s) success", {Sub->Engine(), Sub->Source()}));
        Sub->Listen([this](const IRef<IZelkorSubscription>& S, const IRef<IZelkorPacket>& P) {
          OnQuotesUpdating(S, P);
        });
        It->second->SetSubscription(Sub);
      });
    } catch (const Exception& E) {
      Logger().Send(LOG_LEVEL_WARNING, Format("Subscription execute Open() failed: %s", {E.Message}));
      // Also covers an exception after the number was received: with 0 the request is not entered
      // in the list below.
      ReqNum = 0;
    }
  }
  if (ReqNum) {
    TrackSubscription(Res, ReqNum);
    // a book opened after an idle tick disabled the timer is dropped again in time
    if (fClient->Status() == TZelkorClient::csOnline) EnableDropTimer(true);
  }
}

void TZLKClient::DropSubscriptions(const std::function<bool(TZLKQuotes*)>& Predicate) {
  // The loop walks a copy because it erases entries from the member list. Registration is tested
  // before the predicate, which would otherwise read a freed resource.
  auto List = fSubsResList;
  for (auto& [ReqNum, Res] : List)
    if (!ResourceManager().IsRegistered(Res))
      fSubsResList.erase(ReqNum); // freed elsewhere (the manager's reset)
    else if (Predicate(Res)) {
      // The entry goes before the subscription is released, so a packet arriving in between finds
      // no resource and is ignored.
      fSubsResList.erase(ReqNum);
      Res->SetSubscription({});
    }
}

void TZLKClient::OnDropSubscriptionTimer() {
  // With no resources left the timer stops itself; DoSubscription starts it again with the next
  // book opened online.
  if (ResourceManager().NoResources()) {
    EnableDropTimer(false);
    return;
  }
  DropSubscriptions([](TZLKQuotes* Res) { return Res->Lonely(); });
}

void TZLKClient::DeleteResource(TAVKBaseResource* Resource) {
  Resource->CloseConsumers();
  // The number is read from the resource, so the entry is erased before unregistering. Callers
  // must not use the resource after this method.
  if (auto* Res = dynamic_cast<TZLKQuotes*>(Resource)) fSubsResList.erase(Res->GetSubscriptionID());
  ResourceManager().UnregisterResource(Resource);
}

void TZLKClient::Settle(TAVKBaseResource* Resource, IResourceConsumer* Frame) {
  // Loneliness is tested before the consumer is added. In the other order the resource would
  // already have one, and a book dropped while idle would not be subscribed again.
  if (Resource->Lonely()) UpdateResource(Resource);
  Resource->AddConsumer(Frame);
}

void TZLKClient::ResourceBuilt(TAVKTableResource* Res) {
  Logger().Send(LOG_LEVEL_TRACE, "Resource Built \"" + Res->MyNameIs() + "\"");
  // A defective resource is neither offered as a data source nor given a caption.
  if (ResourceManager().IsDefectiveResource(Res, true)) return;
  const std::string Title = ResourceManager().SmartResourceTitle(Res);
  fHost->AddRTDEDataSource(Res, Title);
  if (Res->Table()) Res->Table()->SetCaption(Title);
}

// Finds the packet's resource, prepares the columns on first use, then replaces the rows if the
// packet is a snapshot. Columns are prepared whatever the packet's kind, so an update that comes
// first still builds the table.
void TZLKClient::OnQuotesUpdating(const IRef<IZelkorSubscription>& Subscription,
                                  const IRef<IZelkorPacket>& Packet) {
  if (fDestroying || !Subscription || !Packet) return;
  // Packets still under way when a subscription was dropped end up here without an entry, which is
  // expected and only logged.
  auto It = fSubsResList.find(Subscription->ReqNum());
  if (It == fSubsResList.end()) {
    Logger().Send(LOG_LEVEL_ZLK_QUERY,
                  Format("Packet of dropped subscription %d ignored", {int32_t(Subscription->ReqNum())}));
    return;
  }
  TZLKQuotes* Res = It->second;
  // The manager may have freed the resource on its own, so the pointer is checked against it
  // before being read.
  if (!ResourceManager().IsRegistered(Res)) {
    fSubsResList.erase(It);
    return;
  }
  TPrepareTableResourceColumnsResult Prepared = PrepareTableResourceColumns(Res, *Packet);
  if (Prepared == prHalt) {
    // The resource is gone after this call, hence the immediate return.
    DeleteResource(Res);
    return;
  }
  TVekTable* Table = Res->Table();
  if (!Table) return;
  if (Prepared == prPreparedNow) {
    // A book bound to one security or board would repeat the same value in every row, so that
    // column is hidden. This is done only when the columns have just been built, so later
    // visibility changes stay.
    if (TVekColumn* C = Res->SecCode().empty() ? nullptr : Table->Columns()->Find("SECID"))
      C->SetVisibility(viNothing);
    if (TVekColumn* C = Res->BoardId().empty() ? nullptr : Table->Columns()->Find("BOARDID"))
      C->SetVisibility(viNothing);
  }
  // only a snapshot replaces the book; updates and removals leave it as it is
  if (Packet->GetProcessAs() != zlkr_Snapshot) return;
  // Each freeze needs its unlock on every path, including the rethrow. TableDataToStorage freezes
  // the same table again inside this pair.
  Table->FreezeControls();
  try {
    // Clearing does not depend on the packet having records: an empty snapshot leaves an empty
    // book.
    if (Table->Records()->Count() > 0) Table->Clear();
    if (!Packet->GetRecords().empty()) UpdateTableData(Res, *Packet);
  } catch (...) {
    Table->UnlockControls();
    throw;
  }
  Table->UnlockControls();
}

TZLKClient::TPrepareTableResourceColumnsResult TZLKClient::PrepareTableResourceColumns(TAVKTableResource* Res,
                                                                                       const IZelkorPacket&) {
  // Existing metadata marks the work as done, so columns are built once per resource. They come
  // from the source description and the field mapping, not from the packet.
  if (Res->MetaDynamic()) return prPreparedEarlier;
  const TZelkorSource* Source = nullptr;
  // A lookup that throws counts as no source: the pointer stays null and MetaConstructor is still
  // called with it.
  try {
    Source = FindSource ? FindSource(ZLKScopes().MarketScope(Res->MarketId())) : nullptr;
  } catch (const Exception&) {
  }
  ISuperObject Meta = MetaConstructor(fFieldMapper.get(), Res->Code(), Source);
  // no descriptors: the resource is defective
  if (Meta->AsArray()->Length() > 0) Res->SetMetaDynamic(Meta);
  ISuperObject Group = TSuperObject::Create(stArray);
  static const char* const Members[] = {"name", "short_title", "title", "is_hidden", "precision", "type"};
  for (const ISuperObject& D : *Meta->AsArray()) {
    // Only descriptors with all six members enter the field map; the others are skipped here but
    // remain in the metadata that the table is built from.
    bool All = true;
    for (const char* M : Members)
      All = All && D->AsObject()->Find(M);
    if (!All) continue;
    ISuperObject Copy = SO();
    // Members are cloned so that the field map does not share objects with the resource's
    // metadata.
    for (const char* M : Members)
      Copy->SetO(M, D->O(M)->Clone());
    Group->AsArray()->Add(Copy);
  }
  TResourceFieldMap* Map = fIface->MBS().EnsureFieldMap(*Res);
  Map->AppendGroup(Group);
  // Default fields the resource already has are kept; the map's list only fills a gap.
  if (Res->DefaultFields().empty()) Res->SetDefaultFields(Map->DefaultListText());
  // Checked before the structure is built, so a defective resource gets no table and the caller
  // deletes it.
  if (ResourceManager().IsDefectiveResource(Res, true)) return prHalt;
  fIface->BuildTableStructure(*Res, Res->MetaDynamic());
  Res->SetBuilt(true);
  return prPreparedNow;
}

// Turns packet records into row packets laid out in the order of the mapped fields, adds the
// values common to the whole packet and passes the rows to storage. Without a mapping for the
// resource's code nothing is written.
void TZLKClient::UpdateTableData(TAVKTableResource* Res, const IZelkorPacket& Packet) {
  const TNGFieldMap* Map = fFieldMapper ? fFieldMapper->FieldsMap(Res->Code()) : nullptr;
  if (!Map) return;
  ISuperObject Columns = TSuperObject::Create(stArray);
  std::map<std::string, int> Position;
  std::map<std::string, TMappedFieldRef> ByColumn;
  int Index = 0;
  // Column names and positions come from the same pass, so slot n of a row belongs to name n in
  // Columns. Changing one without the other would put values into the wrong columns.
  for (const TMappedFieldRef& F : Map->MappedFields()) {
    Columns->AsArray()->Add(TSuperObject::FromString(F->Name()));
    Position[F->Name()] = Index++;
    ByColumn[F->Name()] = F;
  }
  // A mapped size counts only if positive; a field that is missing or has size 0 gets the default.
  auto MappedSize = [&](const std::string& Name, int Default) {
    auto F = ByColumn.find(Name);
    int N = F == ByColumn.end() ? 0 : SizeOf(*F->second);
    return N > 0 ? N : Default;
  };
  // what every packet column becomes, found once per packet
  struct TPlan {
    int Position = -1;
    TVekDataType Type = dtUnknown;
    int Size = 0;
    std::string Error;
  };
  const auto& PacketColumns = Packet.GetColumns();
  std::vector<TPlan> Plans(PacketColumns.size());
  for (size_t i = 0; i < PacketColumns.size(); ++i) {
    const TZelkorField* Column = PacketColumns[i];
    TPlan& Plan = Plans[i];
    // Errors are caught per column, so one bad column does not cost the others. The text is kept
    // in the plan and logged for each record.
    try {
      TMappedFieldRef Mapped = Map->MappedFieldByField(Column->Name());
      if (!Mapped) continue;
      std::string TypeName = ZLKTypeToTypeName(Column->Domain());
      // The stream's own type takes precedence; the mapping's type is used only when the stream's
      // is unknown.
      if (TypeName == "unknown") TypeName = Mapped->GetAttr("Type");
      Plan.Type = VEKTypeByTypeName(TypeName);
      // A length of at least 1 from the stream wins. With length 0 and a mapped size of 12 the
      // plan gets 12, and with neither it gets 0.
      Plan.Size = Column->Length() >= 1 ? Column->Length() : SizeOf(*Mapped);
      if (Plan.Type == dtUnknown)
        Plan.Error =
            Format("Row filling of data getting error: unknown data type for field \"%s\"", {Column->Name()});
      else if (auto P = Position.find(Mapped->Name()); P != Position.end())
        Plan.Position = P->second;
    } catch (const std::exception& E) {
      Plan.Error = Format("Row filling of data getting error: %s", {std::string(E.what())});
    }
  }
  auto PositionOf = [&](const char* Name) {
    auto P = Position.find(Name);
    return P == Position.end() ? -1 : P->second;
  };
  const int BoardPos = PositionOf("BOARDID"), SecPos = PositionOf("SECID"),
            DecimalsPos = PositionOf("DECIMALS"), SeqPos = PositionOf("SEQNUM"),
            TimePos = PositionOf("UPDATETIME");
  const int BoardSize = MappedSize("BOARDID", 10), SecSize = MappedSize("SECID", 10);
  const Variant Board(Res->BoardId()), Sec(Res->SecCode()), Zero(int32_t(0));
  // A packet without a sequence number stores -1 in each of its rows.
  const Variant Seq(int64_t(Packet.GetSeqNumber().IsEmpty() ? -1 : Packet.GetSeqNumber().AsInt64()));
  const Variant Stamp = Variant::FromDate(Packet.GetTimeStamp());
  TDataContainer Rows(true);
  for (const TZelkorRecord& Record : Packet.GetRecords()) {
    auto* Row = new TRowPacketFromZelkor(Map->Count());
    Rows.Add(Row);
    // Stops at the shorter of the two: with five plans and a record of three values, three are put
    // and the other columns get nothing from the record.
    for (size_t i = 0; i < Plans.size() && i < Record.size(); ++i) {
      const TPlan& Plan = Plans[i];
      if (!Plan.Error.empty()) {
        Logger().Send(LOG_LEVEL_WARNING, Plan.Error);
        continue;
      }
      try {
        Row->Put(Plan.Position, Record[i], Plan.Type, Plan.Size);
      } catch (const std::exception& E) {
        Logger().Send(LOG_LEVEL_WARNING,
                      Format("Row filling of data getting error: %s", {std::string(E.what())}));
      }
    }
    // These come after the record's values, so the resource's board and security and the packet's
    // number and time replace what the record put in the same slots. They stand outside the try,
    // so an exception here ends the whole fill.
    Row->Put(BoardPos, Board, dtAnsiString, BoardSize);
    Row->Put(SecPos, Sec, dtAnsiString, SecSize);
    Row->Put(DecimalsPos, Zero, dtInt32, 10);
    Row->Put(SeqPos, Seq, dtInt64, 10);
    Row->Put(TimePos, Stamp, dtTime, 0);
  }
  if (Packet.GetProcessAs() == zlkr_Snapshot) TableDataToStorage(Res, Columns, Rows);
}

// Adds one record per row and clears nothing; OnQuotesUpdating has already emptied the table.
// Columns must list the names in the slot order of the rows.
void TZLKClient::TableDataToStorage(TAVKTableResource* Res, const ISuperObject& Columns,
                                    TDataContainer& Rows) {
  TVekTable* Table = Res->Table();
  if (!Table) return;
  Table->FreezeControls();
  try {
    // The names are resolved to table columns once and used for all rows.
    std::vector<TVekColumn*> Cols = TVornaIface::ColumnsByRails(Table, Columns);
    for (int i = 0; i < Rows.Count(); ++i) {
      TFillRecordWithDataResult R;
      TVornaIface::FillRecordWithData(R, Table, *Rows.Items(i), Cols, nullptr, -1);
    }
  } catch (...) {
    // Unlocks this method's own freeze before passing the exception on; the caller then unlocks
    // its own.
    Table->UnlockControls();
    throw;
  }
  Table->UnlockControls();
}
