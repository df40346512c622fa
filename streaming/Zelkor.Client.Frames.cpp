// The client's worker side once the transport is up: log-on, sending prepared frames, the frame
// dispatch and the table of pending requests.
#include "streaming/Zelkor.Client.h"

#include "platform/json/SuperObject.h"

namespace {
constexpr UINT_PTR kLogonTimer = 2;
constexpr UINT_PTR kConnectTimer = 4;
} // namespace

// Attempt is the connection attempt this log-on was meant for; one left over from an earlier
// attempt is dropped.
void TZelkorClient::Login(uint64_t Attempt) {
  if (!fParser || Attempt != fAttempt) return;
  TStompFrame frame("CONNECT");
  frame.SetHeader("login", fUserName);
  frame.SetHeader("passcode", fPassword);
  frame.SetHeader("domain", fDomain);
  // Handle looks for this same text in "receipt-id" to tell a refused log-on from a refused
  // request.
  frame.SetHeader("receipt", "connect");
  frame.SetHeader("language", GetDefaultLanguage());
  fTransport->Write(frame.ToBuffer());
  // Handle disarms this timer on CONNECTED, or on an ERROR for the log-on.
  ArmTimer(kLogonTimer, fOptions->ResponseTimeout);
}

// Future may be null for a frame whose sender does not wait; without a connection such a frame is
// dropped silently.
void TZelkorClient::SendTask(const TBytes& Bytes, IRef<TFuture<>> Future, const std::string& Key) {
  if (fParser && fTransport->Status() == TZelkorTransport::tsConnected) {
    fTransport->Write(Bytes);
    return;
  }
  if (!Future) return;
  // Without a connection the future ends now rather than wait for its expiry.
  {
    std::lock_guard<std::recursive_mutex> lock(fPendingLock);
    auto it = fPendings.find(Key);
    // Comparing the future as well as the key keeps an entry that now belongs to someone else.
    if (it != fPendings.end() && it->second.Future == Future) fPendings.erase(it);
  }
  // Done after the lock is released, since listeners may run at once and come back to the table.
  Future->SetFailed(EZelkorError("error.resource.offline", "Not connected"));
}

void TZelkorClient::TransportDataReceived(TZelkorTransport*, const uint8_t* Buffer, int32_t Length) {
  if (!fParser) return;
  try {
    CheckDeadlines();
    // CheckDeadlines can end the connection and take the parser with it, so the test is repeated.
    if (!fParser) return;
    fParser->Write(Buffer, uint32_t(Length));
    // One block may complete several frames or none. The parser is tested each round because
    // Handle may have ended the connection.
    while (fParser && !fStopping) { // once Close asks, no more frames: the worker turns to the close
      std::unique_ptr<TStompFrame> frame = fParser->Parse();
      if (!frame) break;
      Handle(*frame);
    }
  } catch (...) {
    // A broken frame or a failing handler ends this connection.
    FailTask(std::current_exception(), fAttempt);
  }
}

void TZelkorClient::TransportReceiving(TZelkorTransport*) {
  if (!fParser) return;
  try {
    CheckDeadlines();
  } catch (...) {
    FailTask(std::current_exception(), fAttempt);
  }
}

void TZelkorClient::Handle(const TStompFrame& Frame) {
  const std::string& command = Frame.Command();
  std::string receipt = Frame.GetHeader("receipt-id");
  if (command == "MESSAGE") {
    HandleMessage(Frame);
  } else if (command == "REPLY") {
    HandleReply(Frame);
  } else if (command == "CONNECTED") {
    try {
      DisarmTimer(kLogonTimer);
      DisarmTimer(kConnectTimer);
      ISuperObject root = SOParse(Frame.ContentString());
      if (!root || root->DataType() != stObject) throw EParserError("The log-on answer is not a JSON object");
      ISuperObject structure = root->O("structure");
      if (!structure) throw EParserError("The log-on answer holds no structure");
      std::shared_ptr<const TZelkorStructure> meta(TZelkorStructure::Parse(*structure).release());
      // The worker's own reference. fStructure is set only inside the function given to Execute,
      // which holds its own share of meta.
      fWorkerStructure = meta;
      // The session number is copied now and compared when the function runs, so an answer from an
      // earlier session cannot bring a later one online.
      Execute([this, meta, session = fSession] {
        if (!Active() || session != fSession) return; // closed meanwhile: its csClosed follows
        fStructure = meta;
        Become(true, csOnline);
      });
    } catch (...) {
      FailTask(std::current_exception(), fAttempt);
    }
  } else if (command == "ERROR") {
    // Without a receipt the error cannot be tied to a request, so it is ignored and the connection
    // goes on.
    if (receipt.empty()) return;
    auto error = std::make_exception_ptr(EZelkorError("error.server.rejection", Frame.GetHeader("message")));
    // A refused log-on ends the connection. Another receipt, such as "request-7", fails just the
    // request pending under that key.
    if (receipt == "connect") {
      DisarmTimer(kLogonTimer);
      DisarmTimer(kConnectTimer);
      FailTask(error, fAttempt);
    } else
      FailedPending(receipt, error);
  }
  // RECEIPT and anything else: nothing
}

// ---- pending requests

void TZelkorClient::CreatePending(const std::string& Key, TPending Entry) {
  std::lock_guard<std::recursive_mutex> lock(fPendingLock);
  // Thrown before anything is stored, so the earlier request keeps its entry.
  if (fPendings.count(Key)) throw EListError("Duplicates not allowed");
  // Set here for each entry, replacing whatever Expiry the caller passed in.
  Entry.Expiry = GetTickCount() + fOptions->ResponseTimeout;
  fPendings.emplace(Key, std::move(Entry));
}

void TZelkorClient::CreatePending(const std::string& Key, const IRef<TFuture<>>& Future) {
  TPending entry;
  entry.Future = Future;
  CreatePending(Key, std::move(entry));
}

// Finds and removes under one lock, so just one caller gets a given entry. Out is untouched when
// the result is false.
bool TZelkorClient::TakePending(const std::string& Key, TPending& Out) {
  std::lock_guard<std::recursive_mutex> lock(fPendingLock);
  auto it = fPendings.find(Key);
  if (it == fPendings.end()) return false;
  Out = std::move(it->second);
  fPendings.erase(it);
  return true;
}

IRef<TFutureEngine::TFuture<>> TZelkorClient::RemovePending(const std::string& Key) {
  TPending entry;
  return TakePending(Key, entry) ? entry.Future : nullptr;
}

// Unlike RemovePending, this leaves the entry in the table.
IRef<TFutureEngine::TFuture<>> TZelkorClient::SearchPending(const std::string& Key) {
  std::lock_guard<std::recursive_mutex> lock(fPendingLock);
  auto it = fPendings.find(Key);
  return it == fPendings.end() ? nullptr : it->second.Future;
}

// False for an unknown key, or when SetFailed itself returns false.
bool TZelkorClient::FailedPending(const std::string& Key, std::exception_ptr E) {
  IRef<TFuture<>> future = RemovePending(Key); // failed outside the lock: listeners may run at once
  return future && future->SetFailed(E);
}

void TZelkorClient::CancelPendings() {
  std::map<std::string, TPending> list;
  {
    std::lock_guard<std::recursive_mutex> lock(fPendingLock);
    // The swap empties the table in one step, so a listener that adds a request during the loop
    // below neither disturbs it nor gets cancelled by it.
    list.swap(fPendings);
  }
  for (auto& [key, entry] : list)
    if (entry.Future && !entry.Future->IsDone()) entry.Future->SetFailed(EFutureCancelled("Cancelled"));
}

void TZelkorClient::VerifyPendings() {
  uint32_t now = GetTickCount();
  std::vector<IRef<TFuture<>>> expired;
  {
    std::lock_guard<std::recursive_mutex> lock(fPendingLock);
    // The signed difference survives the wrap. With Expiry 0x100 and now 0xFFFFFFF0 it is -272, so
    // the entry stays; at 0x110 it is 16 and the entry expires. This needs timeouts below 2^31 ms.
    for (auto it = fPendings.begin(); it != fPendings.end();) {
      // the tick count may wrap between creation and now
      if (int32_t(now - it->second.Expiry) >= 0) {
        expired.push_back(std::move(it->second.Future));
        it = fPendings.erase(it);
      } else
        ++it;
    }
  }
  // The futures were moved out first, so their listeners run without the lock.
  for (auto& f : expired)
    if (f && !f->IsDone()) f->SetFailed(EFutureCancelled("Timed out"));
}

size_t TZelkorClient::PendingCount() {
  std::lock_guard<std::recursive_mutex> lock(fPendingLock);
  return fPendings.size();
}
