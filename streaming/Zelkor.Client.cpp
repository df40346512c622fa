/*
 * Runs a client's connection across two threads: the owner thread starts, closes and reports it,
 * while a worker drives the transport, the timers and the parser. Start posts InitTask to the
 * worker; failure or closing passes through ShutTask to Become, which changes the status on the
 * owner thread and then clears state, renews subscriptions or plans a reconnect. fActive admits
 * one Start and one Close at a time. fSession numbers the starts and fAttempt the connection
 * attempts, so that late news from an earlier one is ignored. The worker must be shut down before
 * the transport it uses is released.
 */
#include "streaming/Zelkor.Client.h"

#include <sys/utsname.h>

#include <mutex>

#include "streaming/ThreadSlice.h"
#include "streaming/Zelkor.Transport.WebSocket.h"

namespace {

// kReconnectTimer runs on the engine's window and so on the owner thread; the others belong to the
// worker's window, fTimers.
constexpr UINT_PTR kExpiryTimer = 1;
constexpr UINT_PTR kLogonTimer = 2;
constexpr UINT_PTR kReconnectTimer = 3;
constexpr UINT_PTR kConnectTimer = 4;
constexpr UINT_PTR kOrderlyCloseTimer = 5;
constexpr uint32_t kStartWait = 10000;
constexpr uint32_t kOrderlyClose = 2000; // how long a closed connection may take to report its end
// The worker's time slice: woken by its socket on a busy processor it runs at once rather than after
// the other task's slice (a few ms); its turns are short.
constexpr uint32_t kWorkerSliceUs = 100;

std::string AgentText() {
  std::string os = "Linux";
  utsname u{};
  if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release;
  return "Quellbar Zelkor Client/1.0 (" + os + ")";
}

void RegisterTransportsOnce() {
  static std::once_flag once;
  std::call_once(once, RegisterZelkorTransports);
}

// The host of a URI or of a bare host part, lower case, without brackets.
std::string HostOf(const std::string& URI) {
  size_t start = URI.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t at = URI.find('@', start);
  size_t slash = URI.find('/', start);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) start = at + 1;
  std::string host;
  if (start < URI.size() && URI[start] == '[') {
    size_t close = URI.find(']', start);
    host = URI.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else {
    size_t end = URI.find_first_of(":/?#", start);
    host = URI.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return host;
}

} // namespace

// ---- requests and responses

TZelkorClient::TRequest::TRequest(IObjectManager* Manager, uint32_t aReqNum, const TZelkorSource& Source)
    : TManagedObject(Manager), fEngine(Source.Engine() ? Source.Engine()->Name() : std::string()),
      fSource(Source.Name()), fReqNum(aReqNum) {}

TZelkorClient::TResponse::TResponse(uint32_t aReqNum, const TZelkorSource& Source,
                                    IRef<IZelkorPacket> aPacket, TStructureRef Meta)
    : TRequest(nullptr, aReqNum, Source), fPacket(std::move(aPacket)), fMeta(std::move(Meta)) {}

// ---- component

TZelkorClient::TZelkorClient(TObject* aOwner)
    : TFutureEngine(aOwner), fAgent(AgentText()), fOptions(std::make_unique<TOptions>()) {}

// fDestroying is set first, so that neither the event handler nor SubscriptionDone acts on what
// Abort sets off. Exceptions must not leave a destructor.
TZelkorClient::~TZelkorClient() {
  fDestroying = true;
  try {
    Abort(true);
  } catch (...) {
  }
  Clear(true);
}

// Guards the setters: the worker reads fOptions without a lock, so settings may change only while
// the client is inactive.
void TZelkorClient::CheckClosed() const {
  if (Active()) throw EInvalidOperation("Client is active");
}

void TZelkorClient::SetAgent(const std::string& Value) {
  CheckClosed();
  fAgent = Value;
}
void TZelkorClient::SetDomain(const std::string& Value) {
  CheckClosed();
  fDomain = Value;
}
void TZelkorClient::SetEndpoint(const std::string& Value) {
  CheckClosed();
  fEndpoint = Value;
}
void TZelkorClient::SetOptions(const TOptions& Value) {
  CheckClosed();
  fOptions->Assign(Value);
}
void TZelkorClient::SetPassword(const std::string& Value) {
  CheckClosed();
  fPassword = Value;
}
void TZelkorClient::SetUserName(const std::string& Value) {
  CheckClosed();
  fUserName = Value;
}
void TZelkorClient::SetAllowPlainPasscode(bool Value) {
  CheckClosed();
  fAllowPlainPasscode = Value;
}

void TZelkorClient::SetProxyUserName(const std::string& Value) {
  CheckClosed();
  fProxyUserName = Value;
}

void TZelkorClient::SetProxyPassword(const std::string& Value) {
  CheckClosed();
  fProxyPassword = Value;
}

const TZelkorStructure& TZelkorClient::Structure() const {
  if ((fStatus != csOnline && fStatus != csFailed) || !fStructure) throw EInvalidOperation("Invalid status");
  return *fStructure;
}

std::string TZelkorClient::URI() const {
  if (fDefaultScheme.empty() || fEndpoint.find("://") != std::string::npos) return fEndpoint;
  return fDefaultScheme + "://" + fEndpoint;
}

bool TZelkorClient::LoopbackEndpoint() const {
  std::string host = HostOf(URI());
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Asks the transport rather than the URI, so it gives a useful answer only after Start has created
// fTransport.
bool TZelkorClient::SecureEndpoint() const {
  auto* ws = dynamic_cast<TZelkorWebSocketTransport*>(fTransport.get());
  return ws && ws->UseSSL();
}

void TZelkorClient::Start(IRef<IZelkorTransportFactory> Factory) {
  if (fReporting) throw EInvalidOperation("Do not call Start from event handlers");
  int32_t zero = 0;
  // Moving fActive from 0 to 1 claims the client, so of two simultaneous calls one throws. From
  // here on a failure must go through the catch block, which gives the claim back.
  if (!fActive.compare_exchange_strong(zero, 1)) throw EInvalidOperation("Already active");
  try {
    if (fEndpoint.empty()) throw EInvalidOperation("No endpoint assigned");
    if (fUserName.empty()) throw EInvalidOperation("No username assigned");
    // a Close whose csClosed has not been delivered yet is announced now
    if (fStatus != csClosed) Become(true, csClosed);
    RegisterTransportsOnce();
    if (!Factory) Factory = IRef<IZelkorTransportFactory>(new TZelkorOstrelTransportFactory);
    fTransport = Factory->Initiate(URI());
    if (!fTransport) throw EArgumentException("Cannot create transport for " + fEndpoint);
    fStopping = false;
    fTransport->SetAgent(fAgent);
    if (auto* ws = dynamic_cast<TZelkorWebSocketTransport*>(fTransport.get())) {
      ws->Http().ProxyUserName = fProxyUserName;
      ws->Http().ProxyPassword = fProxyPassword;
    }
    // Needs the transport, which SecureEndpoint asks, and stands before the worker exists, so a
    // refused password has not been sent.
    if (!fPassword.empty() && !fAllowPlainPasscode && !SecureEndpoint() && !LoopbackEndpoint())
      throw EInvalidOperation(
          "The password is sent only over a secure connection: use wss or allow it explicitly");
    fWorker = TExecutors::CreateWindowThreadExecutor();
    // Inside a handler the current exception keeps its type; otherwise only the message can be
    // carried on.
    fWorker->OnError = [this](TObject*, const Exception& E) {
      std::exception_ptr p = std::current_exception();
      HandleWorkerException(p ? p : std::make_exception_ptr(Exception(E.Message)));
    };
    // Raised before the first Become, so status changes still queued from an earlier Start no
    // longer match.
    ++fSession;
    Become(true, csWarmup);
    fAttempts = 0;
    // Reset before posting, or the signal InitTask sets could be wiped out. The wait covers only
    // the start of InitTask; the connection's outcome arrives later through Become.
    fSignal.ResetEvent();
    ToWorker([this] { InitTask(); });
    fSignal.WaitFor(kStartWait);
  } catch (...) {
    fActive.fetch_sub(1);
    if (fWorker) {
      try {
        fWorker->Shutdown();
      } catch (...) {
      }
      fWorker.reset();
    }
    if (fTransport) fTransport->SetListener(nullptr);
    fTransport.reset();
    fParser.reset();
    fStatus = csClosed;
    throw;
  }
}

void TZelkorClient::Close() {
  if (fReporting) throw EInvalidOperation("Do not call Close from event handlers");
  Abort(false);
}

// Only the call that moves fActive from 1 to 0 does the work; a second one returns at once. Silent
// skips the csClosed report and the orderly end of the connection.
void TZelkorClient::Abort(bool Silent) {
  int32_t one = 1;
  if (!fActive.compare_exchange_strong(one, 0)) return;
  try {
    fShutClosed = false;
    fStopping = true;
    {
      std::lock_guard<std::mutex> lock(fBacklogLock); // a worker waiting for the owner stops waiting
      fBacklogDrained.notify_all();
    }
    fSignal.ResetEvent();
    ToWorker([this, Silent] { StopTask(Silent, csClosed); });
    // The signal may also come from an attempt that fails meanwhile: wait for the close itself.
    uint64_t deadline = GetTickCount64() + CloseTimeout;
    for (;;) {
      // fShutClosed is the real condition, the signal merely a wake-up. It is tested again before
      // ResetEvent, so a finished close is not slept through.
      if (fShutClosed) break;
      uint64_t now = GetTickCount64();
      if (now >= deadline) break;
      fSignal.WaitFor(uint32_t(deadline - now));
      if (fShutClosed) break;
      fSignal.ResetEvent();
    }
  } catch (...) {
  }
  bool finished = fShutClosed;
  KillTimer(TFutureEngine::Handle(), kReconnectTimer);
  if (fWorker) {
    try {
      fWorker->Shutdown();
    } catch (...) {
    }
  }
  // The worker is gone: what it left undone after a wait that ran out is done here.
  if (fTransport) fTransport->SetListener(nullptr);
  if (!finished) {
    fParser.reset();
    fTimers = 0;
    fDeadlines.clear();
    try {
      CancelPendings();
    } catch (...) {
    }
    // Posted rather than run here; a Start that comes before it is delivered announces csClosed
    // itself.
    if (!Silent) Become(false, csClosed);
  }
  fWorkerStructure.reset();
  fTransport.reset();
  fWorker.reset();
  fStatistics.Reset();
}

// With Detach the map is emptied under the lock, but the subscriptions are detached after it is
// released.
void TZelkorClient::Clear(bool Detach) {
  if (Detach) {
    std::vector<TSubscription*> list;
    {
      std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
      for (auto& [key, sub] : fSubscriptions)
        list.push_back(sub);
      fSubscriptions.clear();
    }
    for (TSubscription* sub : list)
      sub->Detach();
  }
  fStructure.reset();
  fReason = nullptr;
}

// With Sync the caller must be on the owner thread; the worker passes false and the change is
// posted. A status equal to the current one does nothing, so neither its event nor its follow-up
// work is repeated.
void TZelkorClient::Become(bool Sync, TStatus aStatus, std::exception_ptr Reason) {
  if (!Sync) {
    // A change posted for an earlier Start is stale once the client has been started again.
    Execute([this, aStatus, Reason, session = fSession] {
      if (session == fSession) Become(true, aStatus, Reason);
    });
    return;
  }
  if (aStatus == fStatus) return;
  fStatus = aStatus;
  if (Reason) fReason = Reason;
  // An exception from the event handler is held until the switch is done, or the client would miss
  // its cleanup or reconnect.
  std::exception_ptr eventError;
  if (!fDestroying && OnStateChanged) {
    fReporting = true;
    try {
      if (aStatus == csFailed && fReason)
        WithException(fReason, [&](const Exception& E) { OnStateChanged(this, &E); });
      else
        OnStateChanged(this, nullptr);
    } catch (...) {
      eventError = std::current_exception();
    }
    fReporting = false;
  }
  switch (aStatus) {
  case csClosed:
    KillTimer(TFutureEngine::Handle(), kReconnectTimer);
    UpdateStatistics();
    if (!fWorker) CancelPendings(); // whatever was entered after the worker had gone
    Clear(true);
    break;
  case csWarmup:
    KillTimer(TFutureEngine::Handle(), kReconnectTimer);
    Clear(false);
    break;
  case csOnline:
    UpdateStatistics();
    // With 0 here the elapsed time in ApplyReconnect is the whole tick count, so a connection lost
    // after being online is normally tried again at once.
    fInitTime = 0;
    fAttempts = 0;
    Resubscribe();
    break;
  case csFailed:
    UpdateStatistics();
    Clear(false);
    ApplyReconnect();
    break;
  }
  if (eventError) std::rethrow_exception(eventError);
}

void TZelkorClient::ApplyReconnect() {
  if (!Active() || fDestroying) return; // a failure handled after Close starts nothing
  // With ReconnectTimes at 3, the first two failures in a row reconnect and the third closes;
  // csOnline sets the count back to 0. At 4294967295 the counter stands still and the limit is not
  // reached.
  uint64_t times = fOptions->ReconnectTimes();
  if (times < 4294967295ull) ++fAttempts;
  if (fAttempts >= times) {
    Close();
    return;
  }
  // ReconnectDelay runs from the start of the attempt: with 5000 ms and a failure after 1200, the
  // timer gets 3800. Unsigned subtraction stays right when the tick count wraps.
  uint32_t elapsed = GetTickCount() - fInitTime.load();
  if (elapsed < fOptions->ReconnectDelay)
    SetTimer(TFutureEngine::Handle(), kReconnectTimer, fOptions->ReconnectDelay - elapsed);
  else
    Reconnect();
}

void TZelkorClient::Reconnect() {
  Become(true, csWarmup);
  ToWorker([this] { InitTask(); });
}

// The reconnect timer is killed on its first message, as it would repeat otherwise. A Close may
// have come in meanwhile, hence the test of Active.
void TZelkorClient::WndProc(TMessage& Message) {
  if (Message.Msg == WM_TIMER) {
    KillTimer(TFutureEngine::Handle(), kReconnectTimer);
    if (Active()) Reconnect();
    Message.Result = 0;
    return;
  }
  TFutureEngine::WndProc(Message);
}

void TZelkorClient::UpdateStatistics() {
  if (!fTransport) return;
  TZelkorTransport::TStatistics s;
  fTransport->Report(s, true);
  fStatistics.Update(s);
}

TZelkorTransport::TStatistics TZelkorClient::Statistics() {
  UpdateStatistics();
  return fStatistics;
}

// ---- worker thread

void TZelkorClient::ToWorker(std::function<void()> Action, bool CanCancel) {
  // Without a worker the action is dropped; a request entered by then is cancelled when Become
  // handles csClosed.
  if (!fWorker) return;
  Delegate(
      fWorker.get(),
      [this, a = std::move(Action)] {
        try {
          a();
        } catch (...) {
          HandleWorkerException(std::current_exception());
        }
      },
      CanCancel ? TCallbackOptions{coCanCancel} : TCallbackOptions{});
}

// The attempt number is read now and compared when FailTask runs, so an old error cannot stop a
// newer connection. Posting lets the current task unwind first.
void TZelkorClient::HandleWorkerException(std::exception_ptr E) {
  uint64_t attempt = fAttempt;
  ToWorker([this, E, attempt] { FailTask(E, attempt); });
}

void TZelkorClient::InitTask() {
  AskShortTimeSlice(kWorkerSliceUs); // where the kernel offers it; nothing else depends on it
  fSignal.SetEvent();
  // Raised before the steps that can throw, so their errors carry the new number.
  ++fAttempt;
  // A new parser holds no partial frame from the last connection. Its presence also marks a
  // running attempt for FailTask and ShutTask.
  fParser = std::make_unique<TStompParser>();
  fParser->MaxFrameSize = fOptions->MaxFrameSize;
  fParser->MaxHeaderCount = fOptions->MaxHeaderCount;
  fParser->MaxHeadSize = fOptions->MaxHeadSize;
  // Created on the worker, so the timer messages arrive on that thread.
  fTimers = AllocateHWnd([this](TMessage& M) { Timeouts(M); });
  uint32_t now = GetTickCount();
  fInitTime = now ? now : 1;
  fTransport->RecvTimeout = fOptions->ResponseTimeout;
  fTransport->SendTimeout = fOptions->ResponseTimeout;
  fTransport->SetListener(this);
  ArmTimer(kConnectTimer, fOptions->ConnectTimeout());
  ArmTimer(kExpiryTimer, 1000);
  fTransport->Start();
}

void TZelkorClient::TransportStateChanged(TZelkorTransport* Sender, std::unique_ptr<Exception> Reason) {
  uint64_t attempt = fAttempt;
  switch (Sender->Status()) {
  case TZelkorTransport::tsConnected:
    ToWorker([this, attempt] { Login(attempt); }, true);
    break;
  case TZelkorTransport::tsDisconnected:
    // A transport still active was ended from outside, which is a failure; an inactive one reports
    // the end of our own Close. The exception is copied because Reason goes away with this call.
    if (Sender->Active()) {
      std::exception_ptr e;
      if (!Reason)
        e = std::make_exception_ptr(EZLKTransportError("Connection closed by the server"));
      else if (auto* t = dynamic_cast<EZLKTransportError*>(Reason.get()))
        e = std::make_exception_ptr(*t);
      else
        e = std::make_exception_ptr(EZLKTransportError(Reason->Message));
      ToWorker([this, e, attempt] { FailTask(e, attempt); });
    } else
      ShutTask(true, csClosed);
    break;
  case TZelkorTransport::tsConnecting:
    break;
  }
}

// One attempt may report several errors. The first shuts it down and resets fParser, so the later
// ones return here.
void TZelkorClient::FailTask(std::exception_ptr E, uint64_t Attempt) {
  if (!fParser || Attempt != fAttempt) return; // the attempt was already shut down
  if (fClosing) {
    // a failure while Close waits for the end of the connection only ends it sooner
    EndClose();
    return;
  }
  fFailure = E;
  StopTask(true, csFailed);
}

// Immediate ends the attempt in this call. Otherwise an open connection keeps its listener and
// ShutTask runs later, from TransportStateChanged or after kOrderlyClose at the latest; one still
// connecting is shut down now.
void TZelkorClient::StopTask(bool Immediate, TStatus aStatus) {
  bool wasActive = false;
  if (fTransport && fTransport->Active()) {
    wasActive = true;
    if (Immediate) fTransport->SetListener(nullptr);
    if (fTransport->Status() == TZelkorTransport::tsConnected) {
      static const char kDisconnect[] = "DISCONNECT\n\n";
      try {
        fTransport->Write(kDisconnect, int32_t(sizeof kDisconnect)); // with the NUL
      } catch (...) {
      }
    }
    // Read before Close, which may change the status that decides below.
    TZelkorTransport::TStatus before = fTransport->Status();
    try {
      fTransport->Close();
    } catch (...) {
    }
    if (!Immediate) {
      // Only an open connection reports its end later, and within a bound; one still connecting is done now.
      if (!fParser || before != TZelkorTransport::tsConnected) {
        fTransport->SetListener(nullptr);
        wasActive = false;
      } else {
        fClosing = true;
        ArmTimer(kOrderlyCloseTimer, kOrderlyClose);
      }
    }
  }
  if (Immediate || !wasActive) ShutTask(!Immediate || aStatus == csFailed, aStatus);
}

// Close waited for the connection to report its end: it ends now, as closed.
void TZelkorClient::EndClose() {
  if (fTransport) fTransport->SetListener(nullptr);
  ShutTask(true, csClosed);
}

// May run without a parser: the cleanup is then skipped, but the status is still posted and the
// waiting thread woken.
void TZelkorClient::ShutTask(bool Announce, TStatus aStatus) {
  fClosing = false;
  try {
    if (fParser) {
      if (fTransport) fTransport->SetListener(nullptr);
      try {
        DisarmTimer(kLogonTimer);
        DisarmTimer(kConnectTimer);
        DisarmTimer(kExpiryTimer);
        DisarmTimer(kOrderlyCloseTimer);
        CancelPendings();
      } catch (...) {
      }
      DeallocateHWnd(fTimers);
      fTimers = 0;
      fDeadlines.clear();
      fParser.reset();
      fWorkerStructure.reset();
    }
    std::exception_ptr reason = aStatus == csFailed ? fFailure : nullptr;
    fFailure = nullptr;
    if (Announce) Become(false, aStatus, reason);
  } catch (...) {
  }
  // Set before the signal, so that Abort sees it on waking, and outside the try, so that an
  // exception above cannot leave Abort waiting for its deadline.
  if (aStatus == csClosed) fShutClosed = true;
  fSignal.SetEvent();
}

// Worker timers also keep their due tick: the message layer delivers WM_TIMER only when nothing else
// waits, so a server that sends without pause would starve them; the receive path checks them too.
void TZelkorClient::ArmTimer(UINT_PTR Id, uint32_t Ms) {
  SetTimer(fTimers, Id, Ms);
  uint64_t at = GetTickCount64() + Ms;
  // Arming an id again replaces its due tick, so each id has at most one entry.
  for (auto& d : fDeadlines)
    if (d.first == Id) {
      d.second = at;
      return;
    }
  fDeadlines.emplace_back(Id, at);
}

void TZelkorClient::DisarmTimer(UINT_PTR Id) {
  KillTimer(fTimers, Id);
  for (auto it = fDeadlines.begin(); it != fDeadlines.end(); ++it)
    if (it->first == Id) {
      fDeadlines.erase(it);
      return;
    }
}

// The due ids are collected first because Timeouts changes fDeadlines. Each is tested again before
// it fires, since an earlier one may have disarmed it, moved it or ended the attempt.
void TZelkorClient::CheckDeadlines() {
  uint64_t now = GetTickCount64();
  std::vector<UINT_PTR> due;
  for (auto& d : fDeadlines)
    if (d.second <= now) due.push_back(d.first);
  for (UINT_PTR id : due) {
    if (!fTimers) return; // a time-out before shut the attempt down
    bool armed = false;
    for (auto& d : fDeadlines)
      armed = armed || (d.first == id && d.second <= now);
    if (!armed) continue;
    TMessage m{WM_TIMER, WPARAM(id), 0, 0};
    Timeouts(m);
  }
}

void TZelkorClient::Timeouts(TMessage& Message) {
  if (Message.Msg != WM_TIMER) {
    Message.Result = DefWindowProc(fTimers, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  try {
    switch (Message.WParam) {
    case kExpiryTimer:
      // Armed again before the check, so an exception from VerifyPendings does not end the
      // one-second round. This also moves the due tick, which CheckDeadlines would otherwise find
      // expired each time.
      ArmTimer(kExpiryTimer, 1000);
      VerifyPendings();
      break;
    case kLogonTimer:
      DisarmTimer(kLogonTimer);
      FailTask(std::make_exception_ptr(EFutureCancelled("Logon timeout expired")), fAttempt);
      break;
    case kOrderlyCloseTimer:
      EndClose();
      break;
    case kConnectTimer:
      DisarmTimer(kConnectTimer);
      FailTask(std::make_exception_ptr(EFutureCancelled("Connection timeout expired")), fAttempt);
      break;
    default:
      break;
    }
  } catch (...) {
    HandleWorkerException(std::current_exception());
  }
  Message.Result = 0;
}
