/*
 * Runs the client and server ends of DDE over one window and one DDE instance, both owned by a
 * manager created on first use. Window messages enter WndProc, which feeds the DDE layer; that
 * layer calls Callback, which routes a transaction to a client found by its conversation handle,
 * or to a server topic through the TDdeConversation stored as the conversation's user handle.
 * Execute and Poke start asynchronously and then wait while traffic is served, so callbacks and
 * event handlers can run while a client method is still on the stack.
 */
#include "platform/dde/DDE.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

namespace {

TDdeManager* gManager = nullptr;
TDdeClock gClock;

// Item and topic names read back from string handles are cut to this many characters.
constexpr DWORD MaxNameLength = 1024;

std::string AnsiBytes(const std::string& utf8) {
  return Utf8ToAnsi(utf8).Bytes();
}

std::string FromAnsi(const uint8_t* p, size_t n) {
  return AnsiToUtf8(AnsiString::FromBytes(reinterpret_cast<const char*>(p), n));
}

// An 8-bit text handed over with its terminating NUL, without that last byte.
std::string TextOfData(HDDEDATA data) {
  DWORD size = 0;
  const uint8_t* p = DdeAccessData(data, &size);
  // The size test also keeps size - 1 from wrapping round to a huge length.
  if (!p || size == 0) return {};
  return FromAnsi(p, size - 1);
}

void Count(TDdeAdvices& list, const std::string& item) {
  list[item]++;
}

// Entries are erased when they would reach zero, so an empty map means no open advise loops; the
// conversation destructor relies on that.
void Uncount(TDdeAdvices& list, const std::string& item) {
  auto it = list.find(item);
  if (it == list.end()) return;
  if (it->second <= 1)
    list.erase(it);
  else
    it->second--;
}

} // namespace

// Texts differing only in case are neither less than the other, so an ordered container using this
// treats them as one key.
bool TDdeCaseLess::operator()(const std::string& a, const std::string& b) const {
  return AnsiCompareText(a, b) < 0;
}

// Returns quietly for code 0. That is why callers follow Check() with a fixed code: if the DDE
// layer recorded no error, the second call still throws.
void RaiseDdeError(UINT code) {
  if (code == 0) return;
  const char* text;
  switch (code) {
  case DMLERR_DATAACKTIMEOUT:
    text = "DDE Server transaction timeout ($0%x)";
    break;
  case DMLERR_LOW_MEMORY:
  case DMLERR_MEMORY_ERROR:
    text = "Error occurred when DDE ran out of memory ($0%x)";
    break;
  case DMLERR_NO_CONV_ESTABLISHED:
    text = "DDE Error - conversation not established ($0%x)";
    break;
  default:
    text = "An error returned from DDE ($0%x)";
    break;
  }
  throw EDdeError(Format(text, {int(code)}), int(code));
}

// Replaces the time source for transaction deadlines; an empty clock goes back to the system tick
// count.
void SetDdeClock(TDdeClock clock) {
  gClock = std::move(clock);
}

uint64_t DdeNow() {
  return gClock ? gClock() : GetTickCount64();
}

// ---- manager ------------------------------------------------------------------------------------------

TDdeManager& TDdeManager::Instance() {
  // Never freed at exit: the message layer of the main thread may be gone by then.
  if (!gManager) gManager = new TDdeManager();
  return *gManager;
}

bool TDdeManager::Exists() {
  return gManager != nullptr;
}

// The pointer is cleared after the destructor has run, because the servers and clients shut down
// there call Instance() and must get this manager, not a new one.
void TDdeManager::Free() {
  delete gManager;
  gManager = nullptr;
}

TDdeManager::TDdeManager() {
  FWindow = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  UINT r = DdeInitializeWindow(&FInstance, &TDdeManager::Callback, 0, FWindow);
  if (r != DMLERR_NO_ERROR) {
    // The destructor does not run when a constructor throws, so the window has to be released
    // here.
    DeallocateHWnd(FWindow);
    RaiseDdeError(r);
  }
}

TDdeManager::~TDdeManager() {
  // Loops over copies, since SetActive and Disconnect remove entries from the manager's own lists.
  // Servers and clients go first because they still need the instance, and the window goes last
  // because the instance is bound to it.
  for (auto servers = FServers; TDdeServer * s : servers)
    s->SetActive(false);
  for (auto clients = FClients; TDdeClient * c : clients)
    c->Disconnect();
  if (FInstance) DdeUninitialize(FInstance);
  DeallocateHWnd(FWindow);
}

HSZ TDdeManager::CreateHandle(const std::string& text) {
  return DdeCreateStringHandle(FInstance, Utf8ToUtf16(text), CP_WINUNICODE);
}

// Zeroes the caller's handle, which makes a second call on the same variable harmless.
void TDdeManager::FreeHandle(HSZ& hsz) {
  if (hsz == 0) return;
  DdeFreeStringHandle(FInstance, hsz);
  hsz = 0;
}

std::string TDdeManager::HandleText(HSZ hsz) {
  if (hsz == 0) return {};
  char16_t buf[MaxNameLength + 1];
  DWORD n = DdeQueryString(FInstance, hsz, buf, MaxNameLength + 1, CP_WINUNICODE);
  return Utf16ToUtf8(std::u16string_view(buf, n));
}

// Finds connected clients alone: they join the list after a successful Connect and leave it when
// the conversation ends.
TDdeClient* TDdeManager::FindClient(HCONV conv) const {
  for (TDdeClient* c : FClients)
    if (c->FConv == conv) return c;
  return nullptr;
}

TDdeServer* TDdeManager::FindServer(HSZ service) const {
  for (TDdeServer* s : FServers)
    if (s->FActive && DdeCmpStringHandles(s->FHandle, service) == 0) return s;
  return nullptr;
}

void TDdeManager::Check() {
  RaiseDdeError(DdeGetLastError(FInstance));
}

void TDdeManager::WndProc(TMessage& m) {
  if (m.Msg >= WM_DDE_FIRST && m.Msg <= WM_DDE_LAST) {
    DdeWindowMessage(FInstance, m);
    return;
  }
  if (m.Msg == WM_USER) {
    // The message was posted earlier and carries the old handle, so the client is looked up
    // afresh; it may have disconnected or gone since.
    if (TDdeClient* c = FindClient(HCONV(m.WParam))) c->Disconnected();
    return;
  }
  m.Result = DefWindowProc(FWindow, m.Msg, m.WParam, m.LParam);
}

HDDEDATA TDdeManager::Callback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                               ULONG_PTR) {
  if (!gManager) return 0;
  TDdeManager& m = *gManager;
  // The user handle is set by the TDdeConversation constructor, so a non-null result means the
  // server end; client conversations are found by handle instead.
  auto conversation = [&]() { return reinterpret_cast<TDdeConversation*>(DdeGetUserHandle(conv)); };
  switch (type) {
  case XTYP_ADVDATA: {
    if (TDdeClient* c = m.FindClient(conv))
      for (auto& l : c->FLinks)
        if (DdeCmpStringHandles(l->ItemHandle(), hsz2) == 0) {
          l->Stamp = Now();
          std::string text = TextOfData(data);
          if (c->OnDataReceived) c->OnDataReceived(c, l.get(), text);
          // Leaves the loop straight after the handler, which may have changed FLinks. With two
          // links on one item, the first alone gets the data.
          break;
        }
    return DDE_FACK;
  }
  case XTYP_XACT_COMPLETE:
    if (TDdeClient* c = m.FindClient(conv)) {
      // Ends the loop in WaitTransaction; null data means the server refused, which is reported
      // there and not from inside this callback.
      c->FInTransaction = false;
      c->FTransRefused = data == 0;
    }
    return 0;
  case XTYP_DISCONNECT: {
    // On the server end, deleting the object closes its advise loops and takes it off its topic.
    if (TDdeConversation* sc = conversation()) {
      delete sc;
      return 0;
    }
    if (TDdeClient* c = m.FindClient(conv)) {
      // On the client end a reconnect is tried first. If it fails, the news is posted to the
      // window, so OnDisconnected runs after this callback has returned.
      HCONV again = DdeReconnect(conv);
      if (again)
        c->FConv = again;
      else
        PostMessage(m.FWindow, WM_USER, WPARAM(conv), 0);
    }
    return 0;
  }
  case XTYP_CONNECT: {
    TDdeServer* s = m.FindServer(hsz2);
    return s && s->FindTopic(m.HandleText(hsz1)) ? 1 : 0;
  }
  case XTYP_WILDCONNECT: {
    // A null service or topic matches everything. The answer is a list of service and topic pairs
    // closed by a pair of zeros: one server with two topics gives six handles.
    std::vector<HSZ> pairs;
    for (TDdeServer* s : m.FServers)
      if (s->FActive && (!hsz2 || DdeCmpStringHandles(hsz2, s->FHandle) == 0))
        for (auto& t : s->FTopics)
          if (!hsz1 || DdeCmpStringHandles(hsz1, t->FHandle) == 0) {
            pairs.push_back(s->FHandle);
            pairs.push_back(t->FHandle);
          }
    if (pairs.empty()) return 0;
    pairs.push_back(0);
    pairs.push_back(0);
    return DdeCreateDataHandle(m.FInstance, pairs.data(), DWORD(pairs.size() * sizeof(HSZ)), 0, 0, 0, 0);
  }
  case XTYP_CONNECT_CONFIRM: {
    if (TDdeServer* s = m.FindServer(hsz2))
      if (TDdeTopic* t = s->FindTopic(m.HandleText(hsz1))) new TDdeConversation(t, conv);
    return 0;
  }
  case XTYP_ADVSTART:
    if (fmt != CF_TEXT) return 0;
    if (TDdeConversation* sc = conversation())
      return sc->FTopic->LaunchAdvise(sc, m.HandleText(hsz2)) ? 1 : 0;
    return 0;
  // Both take the same path: after an update the layer asks for the new value, and OnRequest
  // supplies it as for a plain request.
  case XTYP_ADVREQ:
  case XTYP_REQUEST:
    if (fmt != CF_TEXT) return 0;
    if (TDdeConversation* sc = conversation()) return sc->FTopic->HandleRequest(hsz2);
    return 0;
  case XTYP_ADVSTOP:
    if (TDdeConversation* sc = conversation()) sc->FTopic->FinishAdvise(sc, m.HandleText(hsz2));
    return 0;
  default:
    return 0;
  }
}

// ---- client -------------------------------------------------------------------------------------------

TDdeLink::TDdeLink(TDdeClient* owner, const std::string& item) : FOwner(owner), FItem(item) {
  TDdeManager& m = TDdeManager::Instance();
  FHandle = m.CreateHandle(item);
  DWORD id = 0;
  // Starts the advise loop without waiting for the server's answer. XTYPF_ACKREQ makes the server
  // hold back the next value until the last one is acknowledged.
  if (!DdeClientTransaction(nullptr, 0, owner->Conversation(), FHandle, CF_TEXT, XTYP_ADVSTART | XTYPF_ACKREQ,
                            TIMEOUT_ASYNC, &id)) {
    m.FreeHandle(FHandle);
    m.Check();
    RaiseDdeError(DMLERR_NO_CONV_ESTABLISHED);
  }
  Stamp = Now();
}

TDdeLink::~TDdeLink() {
  TDdeManager& m = TDdeManager::Instance();
  DWORD id = 0;
  // The stop is sent just while the conversation still lives; the string handle is freed in either
  // case.
  if (FOwner->Active() && DdeConversationAlive(FOwner->Conversation()))
    DdeClientTransaction(nullptr, 0, FOwner->Conversation(), FHandle, CF_TEXT, XTYP_ADVSTOP, TIMEOUT_ASYNC,
                         &id);
  m.FreeHandle(FHandle);
}

TDdeClient::TDdeClient() {
  TDdeManager::Instance();
}

TDdeClient::~TDdeClient() {
  Disconnect();
  ClearLinks();
}

void TDdeClient::Connect(const std::string& service, const std::string& topic) {
  if (Active()) Disconnect();
  TDdeManager& m = TDdeManager::Instance();
  FService = service;
  FTopic = topic;
  // An empty name becomes a null handle, which DDE takes as a wildcard for any service or topic.
  HSZ s = service.empty() ? 0 : m.CreateHandle(service);
  HSZ t = topic.empty() ? 0 : m.CreateHandle(topic);
  HCONV conv = DdeConnect(m.FInstance, s, t, nullptr);
  m.FreeHandle(s);
  m.FreeHandle(t);
  if (!conv) {
    m.Check();
    RaiseDdeError(DMLERR_NO_CONV_ESTABLISHED);
  }
  FConv = conv;
  m.FClients.push_back(this);
}

void TDdeClient::ClearLinks() {
  FLinks.clear();
}

void TDdeClient::Disconnect() {
  if (!Active()) return;
  TDdeManager& m = TDdeManager::Instance();
  ClearLinks(); // each link stops its advise loop while the conversation still exists
  bool ended = DdeDisconnect(FConv);
  auto leave = [&] { std::erase(m.FClients, this); };
  // The client leaves the list and drops its handle before the handler runs, so OnDisconnected
  // sees it as disconnected already.
  leave();
  FConv = 0;
  FInTransaction = false;
  if (ended && OnDisconnected) {
    OnDisconnected(this);
    leave();
  }
}

// Handles an end that came from the other side, so there is no DdeDisconnect. Here the handler
// runs first, while FConv and the links still hold their old values.
void TDdeClient::Disconnected() {
  if (OnDisconnected) OnDisconnected(this);
  // Asking Exists first avoids creating a manager merely to leave its list.
  if (TDdeManager::Exists()) std::erase(TDdeManager::Instance().FClients, this);
  FLinks.clear();
  FConv = 0;
  FInTransaction = false;
}

void TDdeClient::WaitTransaction() {
  // Either value means no waiting: the caller returns at once and learns nothing of the outcome.
  if (Timeout == 0 || Timeout == 0xFFFFFFFFu) return;
  TDdeManager& m = TDdeManager::Instance();
  // With the clock at 5000 and a Timeout of 1000 the deadline is 6000, and the wait gives up once
  // the clock reads 6000 or more.
  uint64_t deadline = DdeNow() + Timeout;
  while (Active() && FInTransaction) {
    // A reconnect gives the client a new handle, so a mismatch means the transaction went out on a
    // conversation that no longer exists.
    if (FConv != FTransConv || !DdeConversationAlive(FTransConv)) {
      // the conversation ended before the server answered: what was sent may be lost
      FInTransaction = false;
      RaiseDdeError(DMLERR_NO_CONV_ESTABLISHED);
    }
    // The completion can arrive during the check above; testing again keeps an answered
    // transaction from being reported as timed out.
    if (!FInTransaction) break;
    if (DdeNow() >= deadline) {
      FInTransaction = false;
      RaiseDdeError(DMLERR_DATAACKTIMEOUT);
    }
    // Waiting in short steps brings the loop back to the conversation and deadline checks even
    // when no traffic comes.
    DdeWaitTraffic(m.FInstance, 100);
  }
  if (FTransRefused) {
    FTransRefused = false;
    RaiseDdeError(DMLERR_NOTPROCESSED);
  }
}

void TDdeClient::StartTransaction(const void* data, uint32_t length, HSZ item, UINT format, UINT type) {
  TDdeManager& m = TDdeManager::Instance();
  if (Active()) DdeConversationAlive(FConv); // a server that went away: reconnect now, if it can be
  if (!Active()) RaiseDdeError(DMLERR_NO_CONV_ESTABLISHED);
  // The state is set before the call so that a completion can only follow it, never be overwritten
  // by it. FTransConv remembers which conversation the command went out on.
  FInTransaction = true;
  FTransRefused = false;
  FTransConv = FConv;
  DWORD id = 0;
  if (!DdeClientTransaction(data, length, FConv, item, format, type, TIMEOUT_ASYNC, &id)) {
    FInTransaction = false;
    m.Check();
    RaiseDdeError(DMLERR_NO_CONV_ESTABLISHED);
  }
  WaitTransaction();
}

void TDdeClient::Execute(const std::string& command) {
  std::string bytes = AnsiBytes(command);
  // The terminating NUL is part of the data sent: a command of 3 bytes goes out as 4.
  bytes.push_back('\0');
  StartTransaction(bytes.data(), uint32_t(bytes.size()), 0, CF_TEXT, XTYP_EXECUTE);
}

void TDdeClient::Poke(const std::string& item, const void* buffer, uint32_t length, UINT format) {
  TDdeManager& m = TDdeManager::Instance();
  HSZ h = m.CreateHandle(item);
  // The item handle must last through the wait inside StartTransaction, and is freed whether that
  // returns or throws.
  try {
    StartTransaction(buffer, length, h, format, XTYP_POKE);
  } catch (...) {
    m.FreeHandle(h);
    throw;
  }
  m.FreeHandle(h);
}

std::string TDdeClient::Request(const std::string& item, UINT format) {
  TDdeManager& m = TDdeManager::Instance();
  if (Active()) DdeConversationAlive(FConv);
  HSZ h = m.CreateHandle(item);
  // Unlike Execute and Poke this is a synchronous transaction with a fixed time-out of 1000; the
  // client's Timeout plays no part.
  HDDEDATA data = DdeClientTransaction(nullptr, 0, FConv, h, format, XTYP_REQUEST, 1000, nullptr);
  m.FreeHandle(h);
  if (!data) {
    m.Check();
    RaiseDdeError(DMLERR_NOTPROCESSED);
  }
  std::string text = TextOfData(data);
  DdeFreeDataHandle(data);
  return text;
}

// The client owns the link, so the pointer is valid until ClearLinks or the end of the
// conversation. If the link's constructor throws, nothing is added.
TDdeLink* TDdeClient::Subscribe(const std::string& item) {
  FLinks.push_back(std::make_unique<TDdeLink>(this, item));
  return FLinks.back().get();
}

// ---- server -------------------------------------------------------------------------------------------

TDdeServer::TDdeServer() {
  TDdeManager::Instance();
}

TDdeServer::~TDdeServer() {
  // The service name is withdrawn before the topics go, so no new conversation can reach a topic
  // being destroyed.
  SetActive(false);
  FTopics.clear();
}

void TDdeServer::SetActive(bool value) {
  if (value == FActive) return;
  TDdeManager& m = TDdeManager::Instance();
  if (value) {
    FHandle = m.CreateHandle(Service);
    if (!DdeNameService(m.FInstance, FHandle, 0, DNS_REGISTER)) {
      m.FreeHandle(FHandle);
      m.Check();
      RaiseDdeError(DMLERR_DLL_USAGE);
    }
    m.FServers.push_back(this);
    FActive = true;
    return;
  }
  // Off the list first, so FindServer no longer offers it. Conversations already open are not
  // closed here; they end with their topics or when the client leaves.
  std::erase(m.FServers, this);
  DdeNameService(m.FInstance, FHandle, 0, DNS_UNREGISTER);
  m.FreeHandle(FHandle);
  FActive = false;
}

TDdeTopic* TDdeServer::AddTopic(const std::string& name) {
  FTopics.push_back(std::make_unique<TDdeTopic>(this));
  FTopics.back()->SetTopic(name);
  return FTopics.back().get();
}

TDdeTopic* TDdeServer::FindTopic(const std::string& name) const {
  for (auto& t : FTopics)
    if (AnsiSameText(t->Topic(), name)) return t.get();
  return nullptr;
}

TDdeTopic::TDdeTopic(TDdeServer* server) : FServer(server) {}

TDdeTopic::~TDdeTopic() {
  // The conversation's destructor removes it from this list, which is what ends the loop; an
  // iterator would be invalidated.
  while (!FConversations.empty())
    delete FConversations.back();
  SetTopic("");
}

void TDdeTopic::SetTopic(const std::string& name) {
  // The same name is ignored once its handle exists; an empty name has no handle, so clearing
  // twice does nothing.
  if (name == FTopic && (FHandle != 0 || name.empty())) return;
  TDdeManager& m = TDdeManager::Instance();
  m.FreeHandle(FHandle);
  FTopic = name;
  if (!name.empty()) FHandle = m.CreateHandle(name);
}

int TDdeTopic::AdviceCount(const std::string& item) const {
  auto it = FAdvices.find(item);
  return it == FAdvices.end() ? 0 : it->second;
}

void TDdeTopic::Update(const std::string& item) {
  // The value itself is not passed: posting makes the layer ask for it through XTYP_ADVREQ, and so
  // through OnRequest. With no open loop on the item, nothing is posted.
  bool advised = std::any_of(FConversations.begin(), FConversations.end(),
                             [&](TDdeConversation* c) { return c->AdviceCount(item) > 0; });
  if (!advised) return;
  TDdeManager& m = TDdeManager::Instance();
  HSZ h = m.CreateHandle(item);
  DdePostAdvise(m.FInstance, FHandle, h);
  m.FreeHandle(h);
}

// The handler must set allow, as it starts false, and without a handler all advise loops are
// refused. Topic and conversation counts rise together: two conversations on one item give 2 on
// the topic and 1 on each.
bool TDdeTopic::LaunchAdvise(TDdeConversation* conv, const std::string& item) {
  if (!OnConnect) return false;
  bool allow = false;
  OnConnect(this, item, allow);
  if (allow) {
    Count(FAdvices, item);
    Count(conv->FAdvices, item);
  }
  return allow;
}

void TDdeTopic::FinishAdvise(TDdeConversation* conv, const std::string& item) {
  if (!FAdvices.count(item)) return;
  // OnDismiss runs before the counts drop, so AdviceCount inside the handler still includes the
  // loop that is ending.
  if (OnDismiss) OnDismiss(this, item);
  Uncount(conv->FAdvices, item);
  Uncount(FAdvices, item);
}

HDDEDATA TDdeTopic::HandleRequest(HSZ item) {
  if (!OnRequest) return 0;
  TDdeManager& m = TDdeManager::Instance();
  bool valid = false;
  std::string reply;
  OnRequest(this, m.HandleText(item), valid, reply);
  if (!valid) return 0;
  // An empty reply goes out as one space plus the NUL, so the client receives a blank and not an
  // empty text.
  std::string bytes = reply.empty() ? std::string(" ") : AnsiBytes(reply);
  bytes.push_back('\0');
  return DdeCreateDataHandle(m.FInstance, bytes.data(), DWORD(bytes.size()), 0, item, CF_TEXT, 0);
}

TDdeConversation::TDdeConversation(TDdeTopic* topic, HCONV conv) : FConv(conv), FTopic(topic) {
  DdeSetUserHandle(conv, QID_SYNC, ULONG_PTR(this));
  topic->FConversations.push_back(this);
}

TDdeConversation::~TDdeConversation() {
  while (!FAdvices.empty()) {
    auto last = std::prev(FAdvices.end());
    // Copied because FinishAdvise may erase the entry that holds this text. An item counted twice
    // passes here twice, so OnDismiss runs for each open loop.
    std::string item = last->first;
    size_t before = FAdvices.size();
    int count = last->second;
    FTopic->FinishAdvise(this, item);
    auto again = FAdvices.find(item);
    // FinishAdvise returns early when the topic does not know the item. The entry is then
    // unchanged and is erased by hand, or the loop would never end.
    if (FAdvices.size() == before && again != FAdvices.end() && again->second == count) FAdvices.erase(again);
  }
  // Cleared before disconnecting, so that a disconnect callback finds no object here and cannot
  // delete this one a second time.
  DdeSetUserHandle(FConv, QID_SYNC, 0);
  DdeDisconnect(FConv);
  std::erase(FTopic->FConversations, this);
}

// Counts this conversation's loops alone, where the topic's method of the same name gives the
// total over its conversations.
int TDdeConversation::AdviceCount(const std::string& item) const {
  auto it = FAdvices.find(item);
  return it == FAdvices.end() ? 0 : it->second;
}
