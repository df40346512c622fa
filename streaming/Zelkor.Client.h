#pragma once
// The streaming client: one connection to the streaming server kept alive on a worker thread of its own,
// with log-on, reconnects, subscriptions that deliver ordered packets and one-shot requests; results come
// back as futures and callbacks on the thread that created the client.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "streaming/Stomp.h"
#include "streaming/Zelkor.Data.h"
#include "streaming/Zelkor.Meta.h"
#include "streaming/Zelkor.Transport.h"
#include "support/async/Asynchronous.Futures.h"
#include "support/async/Extension.Managed.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EZelkorError : public Exception {
public:
  EZelkorError(std::string aCode, std::string aMessage)
      : Exception(std::move(aMessage)), Code(std::move(aCode)) {}
  const char* ClassName() const noexcept override { return "EZelkorError"; }
  std::string Code;
};

class IZelkorRequest : public virtual IInterface {
public:
  virtual uint32_t ReqNum() = 0;
  virtual std::string Engine() = 0;
  virtual std::string Source() = 0;
};

class IZelkorSubscription : public virtual IZelkorRequest {
public:
  using TCallback =
      std::function<void(const IRef<IZelkorSubscription>& Subscription, const IRef<IZelkorPacket>& Packet)>;
  using TFailedCallback = std::function<void(const IRef<IZelkorSubscription>& Subscription, const Exception& Reason)>;
  virtual const TZelkorValues& Params() = 0;
  virtual bool IsValid() = 0;
  virtual void Listen(TCallback Callback) = 0;
  // Called once, on the owner thread, when the client gives the stream up (it is no longer valid then).
  virtual void ListenFailure(TFailedCallback Callback) = 0;
  // Why the client gave the stream up; "" while it is valid.
  virtual std::string FailReason() = 0;
};

class IZelkorResponse : public virtual IZelkorRequest {
public:
  virtual IRef<IZelkorPacket> Packet() = 0;
};

// Caps on what a subscription holds while it waits for a snapshot: packets (also stale ones dropped in a
// row) and their body bytes.
struct TZelkorQueueCap {
  uint32_t Packets = 10000;
  uint64_t Bytes = UINT64_MAX;
};

// Sender is the client; Reason is the failure behind csFailed, null otherwise (valid during the call).
using TZelkorStateChangedEvent = std::function<void(TObject* Sender, const Exception* Reason)>;

class TZelkorClient : public TFutureEngine, public TZelkorTransport::IListener, public IObjectManager {
public:
  enum TStatus { csClosed, csWarmup, csOnline, csFailed };

  class TOptions {
  public:
    uint32_t ConnectTimeout() const { return fConnectTimeout; }
    void SetConnectTimeout(uint32_t Value) { fConnectTimeout = Value < 2000 ? 2000 : Value; }
    uint32_t ReconnectDelay = 30000;
    uint64_t ReconnectTimes() const { return fReconnectTimes; }
    void SetReconnectTimes(uint64_t Value) { fReconnectTimes = Value == 0 ? 8 : Value; }
    uint32_t ResponseTimeout = 20000;
    // Packets a subscription may hold while it waits for its snapshot (and stale packets it may drop in a
    // row); past it the stream is subscribed again once, then given up.
    uint32_t MaxQueuedUpdates = 10000;
    uint64_t MaxQueuedBytes = 64ULL << 20; // body bytes of the packets that wait
    // Caps on one incoming frame: its bytes, its header lines, its command and header lines together.
    int64_t MaxFrameSize = 256LL << 20;
    int32_t MaxHeaderCount = 256;
    int32_t MaxHeadSize = 65536;
    void Assign(const TOptions& Source) {
      SetConnectTimeout(Source.fConnectTimeout);
      ReconnectDelay = Source.ReconnectDelay;
      SetReconnectTimes(Source.fReconnectTimes);
      ResponseTimeout = Source.ResponseTimeout;
      MaxQueuedUpdates = Source.MaxQueuedUpdates;
      MaxQueuedBytes = Source.MaxQueuedBytes;
      MaxFrameSize = Source.MaxFrameSize;
      MaxHeaderCount = Source.MaxHeaderCount;
      MaxHeadSize = Source.MaxHeadSize;
    }

  private:
    uint32_t fConnectTimeout = 20000;
    uint64_t fReconnectTimes = 8;
  };

  // Metadata shared with the packets read against it.
  using TStructureRef = std::shared_ptr<const TZelkorStructure>;

  class TRequest : public TManagedObject, public virtual IZelkorRequest {
  public:
    TRequest(IObjectManager* Manager, uint32_t aReqNum, const TZelkorSource& Source);
    uint32_t ReqNum() override { return fReqNum; }
    std::string Engine() override { return fEngine; }
    std::string Source() override { return fSource; }

  protected:
    std::string fEngine;
    std::string fSource;
    uint32_t fReqNum;
  };

  class TSubscription : public TRequest, public IZelkorSubscription {
  public:
    TSubscription(TZelkorClient* Client, uint32_t aReqNum, const TZelkorSource& Source, std::string Key,
                  std::string Selector);
    const TZelkorValues& Params() override { return fParams; }
    bool IsValid() override { return !IsOrphan(); }
    void Listen(TCallback Callback) override { fCallback = std::move(Callback); }
    void ListenFailure(TFailedCallback Callback) override { fFailed = std::move(Callback); }
    std::string FailReason() override { return fFailReason; }
    const std::string& Key() const { return fUnique; }
    const std::string& Filter() const { return fFilter; }
    int64_t SeqNum() const { return fSeqNum; }
    size_t Queued() const { return fUpdates ? fUpdates->size() : 0; }
    using TQueueCap = TZelkorQueueCap;
    // Orders a packet by its sequence number and hands it to the callback (owner thread); Size is the
    // bytes of its body. False when the stream overran a cap.
    bool Process(const IRef<IZelkorPacket>& Packet, const TStructureRef& Meta, TQueueCap Cap = {},
                 uint64_t Size = 0);
    // Forgets the baseline and the queue: the next snapshot starts the stream again.
    void Restart();

  private:
    friend class TZelkorClient;
    void Deliver(const IRef<IZelkorPacket>& Packet, int64_t SeqNum);
    std::string fFilter;
    std::string fUnique;
    TZelkorValues fParams;
    int64_t fSeqNum = -1;
    bool fBaseline = false;  // a snapshot has set fSeqNum since the last (re)subscription
    uint32_t fStale = 0;     // packets dropped as older than fSeqNum, in a row
    uint64_t fQueuedBytes = 0;
    bool fRetried = false;   // subscribed again after an overrun, and the stream has not moved since
    std::string fFailReason;
    TFailedCallback fFailed;
    std::unique_ptr<std::vector<IRef<IZelkorPacket>>> fUpdates;
    TCallback fCallback;
    TStructureRef fMeta;   // keeps the columns of the delivered packets alive
    bool fRenewed = false; // sent again after a reconnect: its next snapshot restarts the sequence
  };

  class TResponse : public TRequest, public IZelkorResponse {
  public:
    TResponse(uint32_t aReqNum, const TZelkorSource& Source, IRef<IZelkorPacket> aPacket, TStructureRef Meta);
    IRef<IZelkorPacket> Packet() override { return fPacket; }

  private:
    IRef<IZelkorPacket> fPacket;
    TStructureRef fMeta;
  };

  using TSubscriptionFuture = IFuture<IRef<IZelkorSubscription>>;
  using TResponseFuture = IFuture<IRef<IZelkorResponse>>;

  explicit TZelkorClient(TObject* aOwner = nullptr);
  ~TZelkorClient() override;

  // Properties; the setters (but DefaultScheme's) raise EInvalidOperation "Client is active" while active.
  const std::string& Agent() const { return fAgent; }
  void SetAgent(const std::string& Value);
  const std::string& Domain() const { return fDomain; }
  void SetDomain(const std::string& Value);
  const std::string& Endpoint() const { return fEndpoint; }
  void SetEndpoint(const std::string& Value);
  const std::string& DefaultScheme() const { return fDefaultScheme; }
  void SetDefaultScheme(const std::string& Value) { fDefaultScheme = Value; }
  const TOptions& Options() const { return *fOptions; }
  void SetOptions(const TOptions& Value);
  // The reconnect limit and delay, also while active (owner thread): the next failure uses them.
  void TuneReconnect(uint64_t Times, uint32_t Delay) {
    fOptions->SetReconnectTimes(Times);
    fOptions->ReconnectDelay = Delay;
  }
  const std::string& Password() const { return fPassword; }
  void SetPassword(const std::string& Value);
  const std::string& UserName() const { return fUserName; }
  void SetUserName(const std::string& Value);
  // The passcode goes only over TLS or to a loopback endpoint, unless the user's profile allows more.
  bool AllowPlainPasscode() const { return fAllowPlainPasscode; }
  void SetAllowPlainPasscode(bool Value);
  // Credentials for an HTTP proxy that asks for them (WebSocket and hub transports); never logged.
  const std::string& ProxyUserName() const { return fProxyUserName; }
  void SetProxyUserName(const std::string& Value);
  void SetProxyPassword(const std::string& Value);
  TZelkorStateChangedEvent OnStateChanged;

  bool Active() const { return fActive.load() == 1; }
  TStatus Status() const { return fStatus; }
  // The metadata while online or failed with metadata; EInvalidOperation "Invalid status" otherwise.
  const TZelkorStructure& Structure() const;
  TZelkorTransport::TStatistics Statistics();
  // The URI Start hands to the factory.
  std::string URI() const;

  void Start(IRef<IZelkorTransportFactory> Factory = nullptr);
  void Close();
  // Longest time Close waits for the worker to shut the connection down.
  uint32_t CloseTimeout = 10000;

  IRef<TSubscriptionFuture> Open(const std::string& Engine, const std::string& Source,
                                 const TZelkorValues* Params = nullptr);
  IRef<TResponseFuture> Load(const std::string& Engine, const std::string& Source,
                             const TZelkorValues* Params = nullptr);
  // The source of that engine in the current metadata, or null; EInvalidOperation without metadata.
  const TZelkorSource* Search(const std::string& Engine, const std::string& Source) const;
  // Checks the parameters, adds defaults to Values and appends to Key and Selector.
  static void Verify(const TZelkorSource& Source, TZelkorValues& Values, std::string& Key,
                     std::string& Selector);
  // The text of one parameter value in keys and selectors.
  static std::string ValueText(const Variant& Value);
  uint32_t NextRequestNo() { return ++LastRequestNo; }
  uint32_t LastRequestNo = 0;

  // Pending requests by identifier (either thread).
  void CreatePending(const std::string& Key, const IRef<TFuture<>>& Future);
  IRef<TFuture<>> RemovePending(const std::string& Key);
  IRef<TFuture<>> SearchPending(const std::string& Key);
  bool FailedPending(const std::string& Key, std::exception_ptr E);
  void CancelPendings();
  void VerifyPendings();
  size_t PendingCount();
  size_t SubscriptionCount();

  // IObjectManager: the client is no counted object.
  int32_t _AddRef() noexcept override { return 1; }
  int32_t _Release() noexcept override { return 1; }
  bool Release(TManagedObject* Obj) override;

  // TZelkorTransport::IListener (worker thread)
  void TransportStateChanged(TZelkorTransport* Sender, std::unique_ptr<Exception> Reason) override;
  void TransportDataReceived(TZelkorTransport* Sender, const uint8_t* Buffer, int32_t Length) override;
  void TransportLogAction(TZelkorTransport*, const std::string&, const std::string&, const TBytes&) override {
  }
  void TransportReceiving(TZelkorTransport* Sender) override;

protected:
  void WndProc(TMessage& Message) override;

private:
  // owner thread
  void Become(bool Sync, TStatus aStatus, std::exception_ptr Reason = nullptr);
  void Clear(bool Detach);
  void Abort(bool Silent);
  void CheckClosed() const;
  void ApplyReconnect();
  void Reconnect();
  void UpdateStatistics();
  void Resubscribe();
  void DropSubscription(TSubscription* Subscription);
  void Overrun(TSubscription* Subscription);
  void SubscriptionDone(TFuture<>* Future, const std::string& Key, TSubscription* Subscription, bool Renewal);
  void DeliverPacket(const std::string& Key, const IRef<IZelkorPacket>& Packet, const TStructureRef& Meta,
                     uint64_t Size);
  // The owner took a packet of Size body bytes off the backlog (see AwaitOwner).
  void OwnerTook(uint64_t Size);
  // Whether more than Packets packets or Bytes body bytes wait for the owner.
  bool OwnerBehind(int64_t Packets, int64_t Bytes) const;
  void SendSubscribe(TSubscription& Subscription, const std::string& Destination, bool Renewal,
                     const IRef<TFuture<IRef<IZelkorSubscription>>>& Future);
  bool LoopbackEndpoint() const;
  bool SecureEndpoint() const;

  // worker thread
  void ToWorker(std::function<void()> Action, bool CanCancel = false);
  void InitTask();
  void StopTask(bool Immediate, TStatus aStatus);
  void ShutTask(bool Announce, TStatus aStatus);
  void EndClose();
  void FailTask(std::exception_ptr E, uint64_t Attempt);
  void HandleWorkerException(std::exception_ptr E);
  void Login(uint64_t Attempt);
  void SendTask(const TBytes& Bytes, IRef<TFuture<>> Future, const std::string& Key);
  void Handle(const TStompFrame& Frame);
  void HandleMessage(const TStompFrame& Frame);
  // Past kBacklogPackets packets or kBacklogBytes body bytes handed to the owner and not yet taken, waits
  // (reading nothing more, so that the server meets the connection's flow control) until the owner is
  // back under half of both, or Close asks.
  void AwaitOwner();
  void HandleReply(const TStompFrame& Frame);
  void Timeouts(TMessage& Message);
  void ArmTimer(UINT_PTR Id, uint32_t Ms);
  void DisarmTimer(UINT_PTR Id);
  void CheckDeadlines();

  std::string fAgent;
  std::unique_ptr<TOptions> fOptions;
  std::string fDomain;
  std::string fEndpoint;
  std::string fDefaultScheme;
  std::string fUserName;
  std::string fPassword;
  bool fAllowPlainPasscode = false;
  std::string fProxyUserName;
  std::string fProxyPassword;
  std::atomic<int32_t> fActive{0};
  std::unique_ptr<TStompParser> fParser; // worker: one connection attempt
  TStatus fStatus = csClosed;
  std::exception_ptr fReason;
  TEvent fSignal{true, false};
  std::atomic<bool> fShutClosed{false}; // the worker has shut the connection down for Close
  std::atomic<bool> fStopping{false};   // Close has asked: received frames are no longer handled
  // packets handed to the owner and not yet taken, their body bytes, and whether the worker waits
  std::atomic<int64_t> fOwnerBacklog{0}, fOwnerBacklogBytes{0};
  std::atomic<bool> fAwaitingOwner{false};
  std::mutex fBacklogLock;
  std::condition_variable fBacklogDrained;
  bool fClosing = false;                // worker: Close waits for the connection to report its end
  HWND fTimers = 0;
  std::vector<std::pair<UINT_PTR, uint64_t>> fDeadlines; // worker: armed timers of fTimers and their due ticks
  std::unique_ptr<TExecutor> fWorker;
  bool fReporting = false;
  bool fDestroying = false;
  uint32_t fSession = 0; // counts Start calls; posted status changes carry it
  uint64_t fAttempts = 0;
  std::atomic<uint32_t> fInitTime{0};
  std::unique_ptr<TZelkorTransport> fTransport;
  TStructureRef fStructure;       // owner thread
  TStructureRef fWorkerStructure; // worker thread, for the packets of the current connection
  uint64_t fAttempt = 0;          // worker thread: number of the connection attempt being worked
  std::exception_ptr fFailure;    // worker thread: the failure ShutTask announces
  TZelkorTransport::TStatistics fStatistics;
  // A pending request or SUBSCRIBE: its future, expiry tick, and for requests the source to read the reply.
  struct TPending {
    IRef<TFuture<>> Future;
    uint32_t Expiry = 0;
    const TZelkorSource* Source = nullptr;
    TStructureRef Meta;
  };
  bool TakePending(const std::string& Key, TPending& Out);
  void CreatePending(const std::string& Key, TPending Entry);
  std::recursive_mutex fPendingLock;
  std::map<std::string, TPending> fPendings;
  std::recursive_mutex fSubscriptionLock;
  std::map<std::string, TSubscription*> fSubscriptions;
};
