#pragma once
// The streaming adapter "ZLK": order books from the streaming service. It connects the streaming client
// with the logon's user or the anonymous login, maps the client's status to adapter states, reports
// link and sign-on problems, keeps one order-book resource and one subscription per book, writes the
// snapshots into the books' tables and drops subscriptions no window uses. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/win/Messages.h"
#include "streaming/Zelkor.Client.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngDataAdapter.h"
#include "terminal/sources/ngFieldMapper.h"
#include "terminal/sources/ngZLKResource.h"

class TVekStore;
class TVornaIface;

// What the adapter needs of its owner, the main window: the main store, and the real-time export
// that takes every built book as a source.
class IZLKOwnerHost : public virtual IRTDESourceHost {
public:
  virtual TVekStore* GetMainStore() = 0;
};

// The streaming part of the current connection profile, with the anonymous login it uses.
struct TZLKProfile {
  std::string EndPoint, Domain;
  std::string AnonymousUser = TNGConnectionZLK::DefAnonymousUser;
  std::string AnonymousPassword = TNGConnectionZLK::DefAnonymousPassword;
};

class TZLKClient : public TObject, public INGDataAdapter {
public:
  using TOnProblems = std::function<void(TObject* Sender, const std::string& Code)>;
  // prPreparedNow, prPreparedEarlier, prHalt: the table builder's own results
  using TPrepareTableResourceColumnsResult = ::TPrepareTableResourceColumnsResult;
  static constexpr uint32_t DropInterval = 30000;
  static constexpr uint64_t UnlimitedReconnects = ~uint64_t(0);

  // Owner must implement IZLKOwnerHost (else EInvalidCast "Owner MUST implement IActionsModuleHost").
  explicit TZLKClient(TObject* Owner);
  ~TZLKClient() override;
  TZLKClient(const TZLKClient&) = delete;
  TZLKClient& operator=(const TZLKClient&) = delete;

  // INGDataAdapter
  bool Connect(const std::string& Login, const std::string& Password) override;
  void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) override;
  std::string DataAdapterCode() override { return "ZLK"; }
  TVornaDataAdapterStateChange GetDataAdapterStateChanged() override { return fOnDataAdapterStateChanged; }
  void SetDataAdapterStateChanged(TVornaDataAdapterStateChange Value) override {
    fOnDataAdapterStateChanged = std::move(Value);
  }
  TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) override;
  TNGDataAdapterState DataAdapterState() override;
  void UpdateResource(TAVKBaseResource* Resource) override;

  void DeleteResource(TAVKBaseResource* Resource);
  void Settle(TAVKBaseResource* Resource, IResourceConsumer* Frame);
  void ResourceBuilt(TAVKTableResource* Resource);

  // The packet handler of every order-book subscription.
  void OnQuotesUpdating(const IRef<IZelkorSubscription>& Subscription, const IRef<IZelkorPacket>& Packet);
  TPrepareTableResourceColumnsResult PrepareTableResourceColumns(TAVKTableResource* Resource,
                                                                 const IZelkorPacket& Packet);
  void UpdateTableData(TAVKTableResource* Resource, const IZelkorPacket& Packet);
  // The drop timer's tick (tests call it as their clock).
  void OnDropSubscriptionTimer();
  bool DropTimerEnabled() const { return fDropTimerEnabled; }

  TOnProblems OnProblems;
  // The streaming part of the current profile; false without one. The default reads the settings.
  std::function<bool(TZLKProfile&)> GetProfile;
  // The transport factory of a start (tests trust their own CA through it).
  std::function<IRef<IZelkorTransportFactory>()> MakeTransportFactory;
  // The order-book source of a scope in the client's metadata (null without one); benchmarks give their own.
  std::function<const TZelkorSource*(const std::string& Scope)> FindSource;

  // A resource's request number joins the subscribed resources (benchmarks feed packets through it).
  void TrackSubscription(TZLKQuotes* Resource, uint32_t ReqNum) {
    Resource->SetSubscriptionID(ReqNum);
    fSubsResList[ReqNum] = Resource;
  }
  TZelkorClient& Client() { return *fClient; }
  const INGFieldMapper* FieldMapper() const { return fFieldMapper.get(); }
  TVornaIface& Iface() { return *fIface; }
  size_t SubscriptionCount() const { return fSubsResList.size(); }
  const std::string& Domain() const { return fDomain; }
  const std::string& User() const { return fUser; }

private:
  void ClientStateChanged(TObject* Sender, const Exception* Reason);
  void Problem(const std::string& Code);
  void DoSubscription(TZLKQuotes* Resource);
  void DropSubscriptions(const std::function<bool(TZLKQuotes*)>& Predicate);
  void Initiate(TZLKQuotes* Resource, IVekContext* Context);
  void EnableDropTimer(bool Value);
  void TableDataToStorage(TAVKTableResource* Resource, const ISuperObject& Columns, TDataContainer& Rows);
  void LoadMappingConfiguration();

  IZLKOwnerHost* fHost = nullptr;
  std::unique_ptr<TZelkorClient> fClient;
  std::string fEndPoint, fUser, fPassword, fDomain;
  std::unique_ptr<INGFieldMapper> fFieldMapper;
  std::map<uint32_t, TZLKQuotes*> fSubsResList;
  TZelkorClient::TStatus fPrevClientStatus = TZelkorClient::csClosed;
  HWND fTimerWindow = 0;
  bool fDropTimerEnabled = false;
  TVornaDataAdapterStateChange fOnDataAdapterStateChanged;
  TVekStore* fStore = nullptr;
  std::unique_ptr<TVornaIface> fIface;
  bool fDestroying = false;
  // ends the future callbacks of subscriptions still pending when the adapter goes
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

const char* ZLKStatusName(TZelkorClient::TStatus Status);
