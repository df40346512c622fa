/*
 * Carries DDE conversations between processes of one user over Unix stream sockets, behind the
 * DDEML calls. A server registers a service by listening on a socket file in a per-user folder; a
 * client lists that folder, connects and sends an initiate frame. Socket events arrive as messages
 * at the instance's window, where WindowProc moves bytes through the conversation's In and Out
 * buffers and hands complete frames to ServerFrame or ClientFrame, which run the application's
 * callback. Synchronous calls wait by dispatching those same messages, so callbacks can nest and a
 * conversation can vanish during a callback or wait; hence the repeated lookups by handle. The
 * tables of names, data and conversations are process-wide and have no lock.
 */
#include "platform/dde/Ddeml.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/WinSock.h"

namespace {

// Frame types of the wire format (README.md).
enum TFrame : uint8_t {
  // These numbers travel between processes, so renumbering them breaks peers built with the old
  // values. Clients send 1 and 3 to 7, servers send 2 and 8 to 10, and either side sends 11.
  fInitiate = 1,
  fInitiateAck = 2,
  fExecute = 3,
  fPoke = 4,
  fRequest = 5,
  fAdvStart = 6,
  fAdvStop = 7,
  fAck = 8,
  fData = 9,
  fAdvData = 10,
  fTerminate = 11,
};

// Applies to each candidate service in DdeConnect separately, so a wildcard connect over several
// silent servers can take a multiple of this.
constexpr uint32_t ConnectWaitMs = 5000;

// Largest length field ReadConv accepts, 256 MiB at the start; a frame that announces more ends
// its conversation.
std::atomic<size_t> gMaxFrame{size_t(256) << 20};

// ---- wire encoding ------------------------------------------------------------------------------------

struct TWriter {
  // The frame under construction; its first four bytes are reserved for the length, which Done
  // fills in.
  std::string B;
  explicit TWriter(TFrame type) {
    B.assign(4, '\0');
    B.push_back(char(type));
  }
  // Little-endian whatever the host: 0x01020304 goes out as 04 03 02 01.
  void U32(uint32_t v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    B.append(b, 4);
  }
  void U8(uint8_t v) { B.push_back(char(v)); }
  // The count is in UTF-16 units, not bytes: "AB" becomes 02 00 00 00 41 00 42 00.
  void Str(std::u16string_view s) {
    U32(uint32_t(s.size()));
    for (char16_t c : s) {
      B.push_back(char(c & 0xFF));
      B.push_back(char(c >> 8));
    }
  }
  void Str(std::string_view utf8) { Str(Utf8ToUtf16(utf8)); }
  void Bytes(const void* p, size_t n) {
    U32(uint32_t(n));
    B.append(static_cast<const char*>(p), n);
  }
  // The length covers the type byte but not itself, so a bare fTerminate goes out as 01 00 00 00
  // 0B. The buffer is moved out, so a writer serves for one frame.
  std::string Done() {
    uint32_t n = uint32_t(B.size() - 4);
    for (int i = 0; i < 4; ++i)
      B[i] = char(n >> (8 * i));
    return std::move(B);
  }
};

// Thrown when a field runs past its frame or a frame type does not fit the conversation's role or
// state; ReadConv catches it and ends the conversation.
struct EBadFrame {};

// Reads fields from memory it does not own, so the buffer must outlive it. Pos stays at or below
// N, which keeps N - Pos from wrapping.
struct TReader {
  const uint8_t* P;
  size_t N, Pos = 0;
  TReader(const void* p, size_t n) : P(static_cast<const uint8_t*>(p)), N(n) {}
  void Need(size_t k) {
    if (N - Pos < k) throw EBadFrame{};
  }
  uint8_t U8() {
    Need(1);
    return P[Pos++];
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = uint32_t(P[Pos]) | uint32_t(P[Pos + 1]) << 8 | uint32_t(P[Pos + 2]) << 16 |
                 uint32_t(P[Pos + 3]) << 24;
    Pos += 4;
    return v;
  }
  std::u16string Str() {
    uint32_t n = U32();
    // Halves the remainder instead of doubling n, because the doubling would wrap in 32 bits:
    // 0x80000000 units would seem to need 0 bytes.
    if (n > (N - Pos) / 2) throw EBadFrame{};
    std::u16string s(n, u'\0');
    for (uint32_t i = 0; i < n; ++i)
      s[i] = char16_t(P[Pos + 2 * i] | P[Pos + 2 * i + 1] << 8);
    Pos += 2 * size_t(n);
    return s;
  }
  std::string Bytes() {
    uint32_t n = U32();
    // Checked before the copy, so a length beyond the frame allocates nothing.
    Need(n);
    std::string s(reinterpret_cast<const char*>(P + Pos), n);
    Pos += n;
    return s;
  }
};

// ---- string handles: counted names, one handle per name regardless of case ----------------------------

std::u16string Fold(std::u16string_view s) {
  // Folds unit by unit by the rules of the C locale. ReleaseAtom folds the text again to find its
  // key, so the result must stay the same for as long as a name lives.
  std::u16string r(s);
  for (auto& c : r)
    c = char16_t(std::towlower(wint_t(c)));
  return r;
}

// Text keeps the spelling of the first creation; later requests in another case share the handle
// and read that spelling back.
struct TAtom {
  std::u16string Text;
  int Refs = 0;
};
std::unordered_map<HSZ, TAtom> gAtoms;
// Keyed by folded text and kept in step with gAtoms: both entries are made in AtomFor and dropped
// in ReleaseAtom.
std::map<std::u16string, HSZ> gAtomByName;
// Starts above 0 because a zero handle means "no name" throughout.
HSZ gNextAtom = 0x100;

// The caller owes one ReleaseAtom per call. With empty tables "Sys" gets 0x100 with one reference;
// "SYS" then returns 0x100 again with two, and its text is still "Sys".
HSZ AtomFor(std::u16string_view text) {
  auto key = Fold(text);
  auto it = gAtomByName.find(key);
  if (it != gAtomByName.end()) {
    gAtoms[it->second].Refs++;
    return it->second;
  }
  HSZ h = gNextAtom++;
  gAtoms[h] = TAtom{std::u16string(text), 1};
  gAtomByName[key] = h;
  return h;
}

void ReleaseAtom(HSZ h) {
  auto it = gAtoms.find(h);
  if (it == gAtoms.end()) return;
  if (--it->second.Refs <= 0) {
    // The name key goes first, since it is computed from the text that the next line destroys.
    gAtomByName.erase(Fold(it->second.Text));
    gAtoms.erase(it);
  }
}

std::u16string AtomText(HSZ h) {
  auto it = gAtoms.find(h);
  return it == gAtoms.end() ? std::u16string() : it->second.Text;
}

// ---- data handles ------------------------------------------------------------------------------------

struct TData {
  // Bytes behind one data handle. AppOwned marks a handle the application keeps using after the
  // library has sent its contents.
  std::string Bytes;
  UINT Format = 0;
  bool AppOwned = false;
};
std::unordered_map<HDDEDATA, TData> gData;
HDDEDATA gNextData = 0x10;

HDDEDATA NewData(std::string bytes, UINT fmt, bool appOwned = false) {
  HDDEDATA h = gNextData++;
  gData[h] = TData{std::move(bytes), fmt, appOwned};
  return h;
}

// Consumes a handle returned by a callback. The bytes are copied, and an application-owned handle
// stays valid until DdeFreeDataHandle. An unknown handle, 0 included, gives an empty string.
std::string TakeDataBytes(HDDEDATA h) {
  auto it = gData.find(h);
  if (it == gData.end()) return {};
  std::string b = it->second.Bytes;
  if (!it->second.AppOwned) gData.erase(it);
  return b;
}

// ---- instances and conversations ---------------------------------------------------------------------

struct TInstance;

// One client transaction awaiting its answer, found by number in TConv::Tx. A synchronous one
// collects Done, Status and Data here for the waiting DdeClientTransaction; an asynchronous one is
// answered through the callback.
struct TPending {
  UINT Type = 0;
  // Holds a counted reference, released by whoever removes the entry; 0 if the transaction has no
  // item.
  HSZ Item = 0;
  UINT Format = 0;
  bool Async = false;
  bool Done = false;
  uint32_t Status = 0;
  std::string Data;
};

struct TAdvise {
  // Holds a counted reference, taken at fAdvStart and released at fAdvStop or in RemoveConv.
  HSZ Item;
  UINT Format;
};

struct TConv {
  HCONV Handle = 0;
  TInstance* Inst = nullptr;
  int Fd = -1;
  bool Client = false;
  // Turns false in ConvEnded while the record can still be found, so that the disconnect callback
  // can query it. A found record is therefore not proof of a live conversation.
  bool Alive = true;
  int InitState = 0; // client: 0 waiting, 1 accepted, -1 refused; server: 0 until initiated
  std::u16string Service, Topic;
  HSZ HszService = 0, HszTopic = 0;
  // Received bytes that do not yet make a whole frame.
  std::string In;
  std::string Out;
  // How much of Out has been sent; the rest waits for the socket to become writable.
  size_t OutPos = 0;
  ULONG_PTR User = 0;
  uint32_t NextTx = 1;
  std::map<uint32_t, TPending> Tx;
  std::vector<TAdvise> Advises; // server side
};

struct TListener {
  int Fd = -1;
  HSZ Service = 0;
  std::string Path;
  // Identity of the socket file as bound here, so that unregistering leaves alone a file another
  // server has since put at the same path.
  ino_t Inode = 0;
};

struct TInstance {
  DWORD Id = 0;
  PFNCALLBACK Callback = nullptr;
  HWND Wnd = 0;
  bool OwnsWnd = false;
  UINT LastError = 0;
  std::vector<TListener> Listeners;
  std::map<HCONV, std::unique_ptr<TConv>> Convs;
  // Window messages carry only the socket number. The entry is erased before its socket closes,
  // because the system may give the number to a new connection.
  std::unordered_map<int, HCONV> ByFd;
};

std::map<DWORD, std::unique_ptr<TInstance>> gInstances;
// Lets calls that receive just an HCONV find the owning instance.
std::unordered_map<HCONV, TInstance*> gConvOwner;
DWORD gNextInst = 1;
HCONV gNextConv = 0x1000;

TInstance* Inst(DWORD id) {
  auto it = gInstances.find(id);
  return it == gInstances.end() ? nullptr : it->second.get();
}

// Null once the record is removed; this is how code that ran a callback or a wait learns whether
// its pointer still holds.
TConv* Conv(HCONV h) {
  auto it = gConvOwner.find(h);
  if (it == gConvOwner.end()) return nullptr;
  auto c = it->second->Convs.find(h);
  return c == it->second->Convs.end() ? nullptr : c->second.get();
}

// The callback may disconnect the conversation or start a nested wait, so a TConv pointer from
// before the call has to be looked up again. Without a callback the answer is 0, which reads as a
// refusal.
HDDEDATA Call(TInstance* in, UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR d1,
              ULONG_PTR d2) {
  if (!in->Callback) return 0;
  return in->Callback(type, fmt, conv, hsz1, hsz2, data, d1, d2);
}

// Compares the peer's user id as the kernel reports it with this process's effective one; a failed
// query counts as a different user.
bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Frees the record and every reference it holds without telling the callback; c dangles
// afterwards.
void RemoveConv(TConv* c) {
  TInstance* in = c->Inst;
  HCONV h = c->Handle;
  if (c->Fd >= 0) {
    in->ByFd.erase(c->Fd);
    WinsockCloseSocket(c->Fd);
    c->Fd = -1;
  }
  if (c->HszService) ReleaseAtom(c->HszService);
  if (c->HszTopic) ReleaseAtom(c->HszTopic);
  for (auto& a : c->Advises)
    ReleaseAtom(a.Item);
  for (auto& [id, t] : c->Tx)
    if (t.Item) ReleaseAtom(t.Item);
  gConvOwner.erase(h);
  in->Convs.erase(h);
}

// The peer ended the conversation (or it broke): the socket is closed, the callback told, the record gone.
void ConvEnded(TConv* c) {
  // Stops re-entry: the callback below may call DdeDisconnect or wait, and XTYP_DISCONNECT must
  // not be reported twice.
  if (!c->Alive) return;
  c->Alive = false;
  HCONV h = c->Handle;
  TInstance* in = c->Inst;
  if (c->Fd >= 0) {
    in->ByFd.erase(c->Fd);
    WinsockCloseSocket(c->Fd);
    c->Fd = -1;
  }
  // A conversation that was not established ends silently. The record stays until the callback
  // returns, so DdeReconnect can still read its names; the callback may also have removed it,
  // hence the lookup.
  if (c->InitState == 1) Call(in, XTYP_DISCONNECT, 0, h, 0, 0, 0, 0, 0);
  if (TConv* again = Conv(h)) RemoveConv(again);
}

// Sends until the queue is empty or the socket would block. A send error ends the conversation, so
// c may be freed on return.
void Flush(TConv* c) {
  while (c->Alive && c->Fd >= 0 && c->OutPos < c->Out.size()) {
    size_t left = c->Out.size() - c->OutPos;
    // At most 1 MiB per call, which also keeps the size within int.
    int n = WinsockSend(c->Fd, c->Out.data() + c->OutPos, int(std::min<size_t>(left, 1 << 20)));
    if (n > 0) {
      c->OutPos += size_t(n);
      continue;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return; // FD_WRITE continues
    ConvEnded(c);
    return;
  }
  if (c->OutPos >= c->Out.size()) {
    c->Out.clear();
    c->OutPos = 0;
  }
}

void Send(TConv* c, std::string frame) {
  if (!c->Alive) return;
  // New frames go behind unsent ones, so frames leave in the order they were queued, even across a
  // partial send.
  if (c->Out.empty())
    c->Out = std::move(frame);
  else
    c->Out += frame;
  HCONV h = c->Handle;
  Flush(c);
  (void)h;
}

// An empty name on the wire becomes handle 0 without a reference, so callers release the result
// only if it is not zero.
HSZ NameAtom(const std::u16string& s) {
  return s.empty() ? 0 : AtomFor(s);
}

void HandleFrame(TConv* c, TReader& r);

// Reads what the socket holds and handles each complete frame; frames leave the buffer before their
// handling, so a nested wait inside a callback goes on in order.
void ReadConv(TConv* c) {
  HCONV h = c->Handle;
  bool closed = false;
  char buf[65536];
  for (;;) {
    int n = WinsockRecv(c->Fd, buf, sizeof buf);
    if (n > 0) {
      c->In.append(buf, size_t(n));
      // A short read means the socket is drained for now; a full 64 KiB buffer may have left more
      // behind.
      if (n < int(sizeof buf)) break;
      continue;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) break;
    // End of stream or an error. It is only noted here, so that frames received before it are
    // still handled below.
    closed = true;
    break;
  }
  for (;;) {
    // The previous frame's callback may have removed the conversation, or a nested read may have
    // taken frames from In, so each round starts from a fresh lookup.
    c = Conv(h);
    if (!c || !c->Alive) return;
    if (c->In.size() < 4) break;
    uint32_t len = uint32_t(uint8_t(c->In[0])) | uint32_t(uint8_t(c->In[1])) << 8 |
                   uint32_t(uint8_t(c->In[2])) << 16 | uint32_t(uint8_t(c->In[3])) << 24;
    // Zero is invalid because a frame has at least its type byte.
    if (len == 0 || len > gMaxFrame.load()) {
      ConvEnded(c);
      return;
    }
    // Waits for the rest: with length 5, In must hold 9 bytes before the frame is cut out.
    if (c->In.size() < 4 + size_t(len)) break;
    std::string frame = c->In.substr(4, len);
    c->In.erase(0, 4 + size_t(len));
    try {
      TReader r(frame.data(), frame.size());
      HandleFrame(c, r);
    } catch (const EBadFrame&) {
      if ((c = Conv(h))) ConvEnded(c);
      return;
    }
  }
  if (closed)
    if ((c = Conv(h))) ConvEnded(c);
}

// Takes over the socket and enters the record in all three tables before asking for events, since
// WindowProc drops an event whose socket is not in ByFd.
TConv* NewConv(TInstance* in, int fd, bool client) {
  auto c = std::make_unique<TConv>();
  c->Handle = gNextConv++;
  c->Inst = in;
  c->Fd = fd;
  c->Client = client;
  TConv* p = c.get();
  in->Convs[p->Handle] = std::move(c);
  in->ByFd[fd] = p->Handle;
  gConvOwner[p->Handle] = in;
  WSAAsyncSelect(fd, in->Wnd, WM_DDE_DATA, FD_READ | FD_WRITE | FD_CLOSE);
  return p;
}

TListener* ListenerOfFd(TInstance* in, int fd) {
  for (auto& l : in->Listeners)
    if (l.Fd == fd) return &l;
  return nullptr;
}

void Accept(TInstance* in, int fd) {
  // One FD_ACCEPT may stand for several waiting connections, so this goes on until none is left.
  for (;;) {
    SOCKET s = WinsockAccept(fd);
    if (s == INVALID_SOCKET) return;
    if (!PeerIsSameUser(int(s))) {
      ::close(int(s));
      continue;
    }
    TListener* l = ListenerOfFd(in, fd);
    if (!l) {
      ::close(int(s));
      return;
    }
    TConv* c = NewConv(in, int(s), false);
    // Remembered from the listener because the client's initiate may leave the service empty.
    c->Service = AtomText(l->Service);
  }
}

// Server: the client's initiate names a service (empty: any) and a topic (empty: the first one the
// callback's wildcard list offers).
void ServerInitiate(TConv* c, const std::u16string& service, const std::u16string& topic) {
  TInstance* in = c->Inst;
  HCONV h = c->Handle;
  bool ok = service.empty() || Fold(service) == Fold(c->Service);
  std::u16string chosen = topic;
  // One reference is held across the callbacks. On success it passes to HszService and RemoveConv
  // releases it; the other paths release it here.
  HSZ svc = AtomFor(c->Service);
  if (ok && topic.empty()) {
    ok = false;
    HDDEDATA list = Call(in, XTYP_WILDCONNECT, 0, 0, 0, svc, 0, 0, 0);
    std::string pairs = TakeDataBytes(list);
    // The list is an array of (service, topic) handle pairs ended by a pair of zeros; an
    // incomplete pair at the end is ignored. The first pair with a topic wins if its service is 0
    // or this one, and XTYP_CONNECT is not asked again.
    for (size_t i = 0; i + 2 * sizeof(HSZ) <= pairs.size(); i += 2 * sizeof(HSZ)) {
      HSZ s, t;
      // Copied out because a string's bytes carry no alignment promise for an HSZ.
      std::memcpy(&s, pairs.data() + i, sizeof s);
      std::memcpy(&t, pairs.data() + i + sizeof s, sizeof t);
      if (!s && !t) break;
      if (t && (!s || DdeCmpStringHandles(s, svc) == 0)) {
        chosen = AtomText(t);
        ok = true;
        break;
      }
    }
  } else if (ok) {
    HSZ t = AtomFor(topic);
    ok = Call(in, XTYP_CONNECT, 0, 0, t, svc, 0, 0, 0) != 0;
    ReleaseAtom(t);
  }
  c = Conv(h);
  if (!c) {
    ReleaseAtom(svc);
    return;
  }
  TWriter w(fInitiateAck);
  w.U8(ok ? 1 : 0);
  w.Str(std::u16string_view(c->Service));
  w.Str(std::u16string_view(chosen));
  Send(c, w.Done());
  if (!ok) {
    ReleaseAtom(svc);
    // The client was refused, so the callback gets no XTYP_DISCONNECT for a conversation it did
    // not accept.
    if ((c = Conv(h))) RemoveConv(c);
    return;
  }
  c->InitState = 1;
  c->Topic = chosen;
  c->HszService = svc;
  c->HszTopic = AtomFor(chosen);
  Call(in, XTYP_CONNECT_CONFIRM, 0, h, c->HszTopic, c->HszService, 0, 0, 0);
}

// Takes the handle instead of a pointer because it runs after callbacks; if the conversation is
// gone, no answer is sent.
void Ack(HCONV h, uint32_t tx, uint32_t status) {
  if (TConv* c = Conv(h)) {
    TWriter w(fAck);
    w.U32(tx);
    w.U32(status);
    Send(c, w.Done());
  }
}

void ServerFrame(TConv* c, uint8_t type, TReader& r) {
  TInstance* in = c->Inst;
  HCONV h = c->Handle;
  if (type == fInitiate) {
    auto service = r.Str();
    auto topic = r.Str();
    // A repeated initiate is parsed but otherwise ignored.
    if (c->InitState == 0) ServerInitiate(c, service, topic);
    return;
  }
  // Other frames count as malformed until the initiate has been accepted.
  if (c->InitState != 1) throw EBadFrame{};
  switch (type) {
  case fExecute:
  case fPoke: {
    uint32_t tx = r.U32();
    // Fields must be read in the order DdeClientTransaction writes them; an execute frame carries
    // no item.
    std::u16string item = type == fPoke ? r.Str() : std::u16string();
    UINT fmt = ClipboardFormatFromWireName(Utf16ToUtf8(r.Str()));
    std::string data = r.Bytes();
    HSZ hi = NameAtom(item);
    HDDEDATA hd = NewData(std::move(data), fmt);
    HDDEDATA res = Call(in, type == fPoke ? XTYP_POKE : XTYP_EXECUTE, type == fPoke ? fmt : 0, h, c->HszTopic,
                        hi, hd, 0, 0);
    // The handle lives only for the callback, so the application must copy what it wants to keep.
    // If the callback has freed it already, this does nothing.
    gData.erase(hd);
    if (hi) ReleaseAtom(hi);
    // Only the accepted and busy bits go back; a result with neither arrives as 0 and the client
    // reports DMLERR_NOTPROCESSED.
    Ack(h, tx, uint32_t(res) & (DDE_FACK | DDE_FBUSY));
    return;
  }
  case fRequest: {
    uint32_t tx = r.U32();
    auto item = r.Str();
    auto fmtName = Utf16ToUtf8(r.Str());
    UINT fmt = ClipboardFormatFromWireName(fmtName);
    HSZ hi = NameAtom(item);
    HDDEDATA res = Call(in, XTYP_REQUEST, fmt, h, c->HszTopic, hi, 0, 0, 0);
    if (hi) ReleaseAtom(hi);
    // Only a handle present in gData counts as an answer. An empty but valid one is still a
    // success with zero bytes.
    bool has = res != 0 && gData.count(res);
    std::string bytes = has ? TakeDataBytes(res) : std::string();
    if ((c = Conv(h))) {
      TWriter w(fData);
      w.U32(tx);
      w.U32(has ? DDE_FACK : 0);
      w.Str(fmtName);
      w.Bytes(bytes.data(), bytes.size());
      Send(c, w.Done());
    }
    return;
  }
  case fAdvStart: {
    uint32_t tx = r.U32();
    auto item = r.Str();
    UINT fmt = ClipboardFormatFromWireName(Utf16ToUtf8(r.Str()));
    r.U32();
    HSZ hi = NameAtom(item);
    bool ok = Call(in, XTYP_ADVSTART, fmt, h, c->HszTopic, hi, 0, 0, 0) != 0;
    // On success the item reference moves into Advises; if the callback refused or the
    // conversation is gone it is released here.
    if (ok && (c = Conv(h)))
      c->Advises.push_back({hi, fmt});
    else if (hi)
      ReleaseAtom(hi);
    Ack(h, tx, ok ? DDE_FACK : 0);
    return;
  }
  case fAdvStop: {
    uint32_t tx = r.U32();
    auto item = r.Str();
    UINT fmt = ClipboardFormatFromWireName(Utf16ToUtf8(r.Str()));
    HSZ hi = NameAtom(item);
    auto& adv = c->Advises;
    // Handles can be compared directly: a name in use has one handle whatever its case.
    auto it = std::find_if(adv.begin(), adv.end(),
                           [&](const TAdvise& a) { return a.Item == hi && a.Format == fmt; });
    if (it != adv.end()) {
      // Only the list's reference goes; hi keeps the name valid for the callback. The entry is
      // erased first, so a callback that posts advise data no longer finds it.
      ReleaseAtom(it->Item);
      adv.erase(it);
      Call(in, XTYP_ADVSTOP, fmt, h, c->HszTopic, hi, 0, 0, 0);
    }
    if (hi) ReleaseAtom(hi);
    // Stopping an advise that was not running succeeds too, without a callback.
    Ack(h, tx, DDE_FACK);
    return;
  }
  default:
    throw EBadFrame{};
  }
}

void ClientFrame(TConv* c, uint8_t type, TReader& r) {
  TInstance* in = c->Inst;
  HCONV h = c->Handle;
  switch (type) {
  case fInitiateAck: {
    bool ok = r.U8() != 0;
    auto service = r.Str();
    auto topic = r.Str();
    // Only the first answer counts; DdeConnect waits for this state to leave 0. The names come
    // from the server, so an empty service or topic becomes the real one.
    if (c->InitState == 0) {
      c->InitState = ok ? 1 : -1;
      if (ok) {
        c->Service = service;
        c->Topic = topic;
      }
    }
    return;
  }
  case fAck:
  case fData: {
    uint32_t tx = r.U32();
    uint32_t status = r.U32();
    std::string data;
    if (type == fData) {
      // The reply's format name is skipped; the format stored with the request is used.
      r.Str();
      data = r.Bytes();
    }
    auto it = c->Tx.find(tx);
    // The transaction has timed out and its entry is gone, so the late answer is dropped.
    if (it == c->Tx.end()) return;
    if (!it->second.Async) {
      it->second.Done = true;
      it->second.Status = status;
      it->second.Data = std::move(data);
      return;
    }
    // Taken out of Tx before the callback: if that ends the conversation, RemoveConv must not
    // release the item a second time.
    TPending t = std::move(it->second);
    c->Tx.erase(it);
    HDDEDATA hd = 0;
    // 1 means success without data. Real handles start at 0x10, so the test hd > 1 below frees
    // only those.
    if (status & DDE_FACK) hd = type == fData ? NewData(std::move(data), t.Format) : HDDEDATA(1);
    Call(in, XTYP_XACT_COMPLETE, t.Format, h, c->HszTopic, t.Item, hd, tx, status);
    if (hd > 1) gData.erase(hd);
    if (t.Item) ReleaseAtom(t.Item);
    return;
  }
  case fAdvData: {
    auto item = r.Str();
    UINT fmt = ClipboardFormatFromWireName(Utf16ToUtf8(r.Str()));
    std::string data = r.Bytes();
    HSZ hi = NameAtom(item);
    HDDEDATA hd = NewData(std::move(data), fmt);
    Call(in, XTYP_ADVDATA, fmt, h, c->HszTopic, hi, hd, 0, 0);
    gData.erase(hd);
    if (hi) ReleaseAtom(hi);
    return;
  }
  default:
    throw EBadFrame{};
  }
}

void HandleFrame(TConv* c, TReader& r) {
  uint8_t type = r.U8();
  // Valid for both roles and in every state, so it is handled before the split.
  if (type == fTerminate) {
    ConvEnded(c);
    return;
  }
  if (c->Client)
    ClientFrame(c, type, r);
  else
    ServerFrame(c, type, r);
}

void WindowProc(DWORD id, TMessage& m) {
  TInstance* in = Inst(id);
  if (!in) return;
  int fd = int(m.WParam);
  long ev = WSAGETSELECTEVENT(m.LParam);
  if (m.Msg == WM_DDE_INITIATE) {
    if (ev & FD_ACCEPT) Accept(in, fd);
    return;
  }
  if (m.Msg != WM_DDE_DATA) return;
  // An event may still be queued for a socket that has been closed; its number is no longer listed
  // and the event is dropped.
  auto it = in->ByFd.find(fd);
  if (it == in->ByFd.end()) return;
  TConv* c = Conv(it->second);
  if (!c) return;
  if (ev & FD_WRITE)
    Flush(c);
  else if (ev & FD_READ)
    ReadConv(c);
  else if (ev & FD_CLOSE) {
    HCONV h = c->Handle;
    // Frames that arrived before the close, such as a last answer, are handled before the
    // conversation ends.
    ReadConv(c);
    if ((c = Conv(h))) ConvEnded(c);
  }
}

// Takes only the DDE message range of this instance's window; other messages stay queued, so a
// wait does not dispatch the rest of the user interface.
bool DispatchPending(TInstance* in) {
  bool any = false;
  MSG msg;
  HWND wnd = in->Wnd;
  while (Inst(in->Id) && PeekMessage(msg, wnd, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE)) {
    DispatchMessage(msg);
    any = true;
  }
  return any;
}

// Waits (serving this instance's traffic) until done() or the deadline; false on time-out.
template <class F> bool WaitUntil(DWORD id, uint32_t ms, F done) {
  // The condition is tested before the clock, so a result already there counts even with a
  // time-out of 0. Waits are cut to 100 ms so the condition is tested again without traffic: 250
  // ms becomes 100, 100 and 50.
  uint64_t deadline = GetTickCount64() + ms;
  for (;;) {
    if (done()) return true;
    uint64_t now = GetTickCount64();
    if (now >= deadline || !Inst(id)) return false;
    DdeWaitTraffic(id, uint32_t(std::min<uint64_t>(deadline - now, 100)));
  }
}

// Turns a service name into a file name: "My App" becomes "My%20App", and a slash becomes %2F, so
// a name cannot lead out of the folder.
std::string Encode(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '.' || ch == '_' || ch == '-')
      r.push_back(char(ch));
    else {
      r.push_back('%');
      r.push_back(hex[ch >> 4]);
      r.push_back(hex[ch & 15]);
    }
  }
  return r;
}

bool Decode(std::string_view file, std::string& name) {
  name.clear();
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '%') {
      name.push_back(file[i]);
      continue;
    }
    // Both digits must follow: "%2" fails, while "%20" gives 2 * 16 + 0 = 32, a space.
    if (i + 2 >= file.size()) return false;
    int v = 0;
    for (int k = 1; k <= 2; ++k) {
      char ch = file[i + k];
      v = v * 16 + (std::isdigit(uint8_t(ch)) ? ch - '0' : (std::toupper(uint8_t(ch)) - 'A' + 10));
    }
    name.push_back(char(v));
    i += 2;
  }
  return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& a) {
  // A path that exactly fills sun_path is refused too, which leaves room for the terminating zero.
  if (path.size() >= sizeof a.sun_path) return false;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

// Gives a connected socket the caller owns, or -1. A socket file left by a dead server refuses the
// connection, which is how DdeNameService tells it from a live one.
int ConnectPath(const std::string& path) {
  sockaddr_un a;
  if (!MakeAddress(path, a)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !PeerIsSameUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The registered services in the folder: (name, path), sorted by name.
std::vector<std::pair<std::string, std::string>> Services(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> r;
  DIR* d = opendir(folder.c_str());
  if (!d) return r;
  while (dirent* e = readdir(d)) {
    std::string f = e->d_name;
    // Needs at least one character before ".dde", which also passes over "." and "..".
    if (f.size() <= 4 || f.compare(f.size() - 4, 4, ".dde") != 0) continue;
    std::string name;
    if (Decode(f.substr(0, f.size() - 4), name)) r.emplace_back(name, folder + "/" + f);
  }
  closedir(d);
  std::sort(r.begin(), r.end());
  return r;
}

std::mutex gFormatLock;
// Entries are only appended, so an index, and with it the format number 0xC000 + index, holds for
// the life of the process.
std::vector<std::string> gFormats;

} // namespace

UINT DdeInitializeWindow(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD, HWND wnd) {
  if (!pidInst) return DMLERR_INVALIDPARAMETER;
  auto in = std::make_unique<TInstance>();
  in->Id = gNextInst++;
  in->Callback = pfnCallback;
  DWORD id = in->Id;
  in->OwnsWnd = wnd == 0;
  // The lambda keeps the id, not the pointer, so a message after uninitializing finds no instance.
  // A window passed in is not hooked: its owner must hand the DDE messages to DdeWindowMessage.
  in->Wnd = wnd ? wnd : AllocateHWnd([id](TMessage& m) { WindowProc(id, m); });
  // Waits peek messages on the calling thread, so the window has to belong to it.
  if (!in->Wnd || GetWindowThreadId(in->Wnd) != GetCurrentThreadId()) return DMLERR_SYS_ERROR;
  *pidInst = id;
  gInstances[id] = std::move(in);
  return DMLERR_NO_ERROR;
}

UINT DdeInitialize(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD) {
  return DdeInitializeWindow(pidInst, pfnCallback, afCmd, 0);
}

void DdeWindowMessage(DWORD idInst, TMessage& m) {
  WindowProc(idInst, m);
}

bool DdeUninitialize(DWORD idInst) {
  TInstance* in = Inst(idInst);
  if (!in) return false;
  // Listeners go first so that no new conversation arrives, then the conversations, then the
  // window their events are sent to.
  DdeNameService(idInst, 0, 0, DNS_UNREGISTER);
  while (!in->Convs.empty())
    DdeDisconnect(in->Convs.begin()->first);
  if (in->OwnsWnd) DeallocateHWnd(in->Wnd);
  gInstances.erase(idInst);
  return true;
}

// Reading the error clears it; a second call returns 0 until another call fails.
UINT DdeGetLastError(DWORD idInst) {
  TInstance* in = Inst(idInst);
  if (!in) return DMLERR_DLL_NOT_INITIALIZED;
  UINT e = in->LastError;
  in->LastError = 0;
  return e;
}

// Each call adds a reference that DdeFreeStringHandle gives back.
HSZ DdeCreateStringHandle(DWORD idInst, std::u16string_view text, int) {
  if (!Inst(idInst)) return 0;
  return AtomFor(text);
}

bool DdeFreeStringHandle(DWORD, HSZ hsz) {
  if (!gAtoms.count(hsz)) return false;
  ReleaseAtom(hsz);
  return true;
}

bool DdeKeepStringHandle(DWORD, HSZ hsz) {
  auto it = gAtoms.find(hsz);
  if (it == gAtoms.end()) return false;
  it->second.Refs++;
  return true;
}

// Returns the length without the terminating zero. A null buffer asks for the full length; with
// cchMax 4, "Topic" yields "Top" and 3.
DWORD DdeQueryString(DWORD, HSZ hsz, char16_t* buf, DWORD cchMax, int) {
  std::u16string t = AtomText(hsz);
  if (buf && cchMax > 0) {
    size_t n = std::min<size_t>(t.size(), cchMax - 1);
    std::copy(t.begin(), t.begin() + long(n), buf);
    buf[n] = 0;
    return DWORD(n);
  }
  return DWORD(t.size());
}

int DdeCmpStringHandles(HSZ a, HSZ b) {
  if (a == b) return 0;
  auto fa = Fold(AtomText(a)), fb = Fold(AtomText(b));
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

HDDEDATA DdeCreateDataHandle(DWORD idInst, const void* pSrc, DWORD cb, DWORD cbOff, HSZ, UINT wFmt,
                             UINT afCmd) {
  if (!Inst(idInst)) return 0;
  // The first cbOff bytes stay zero and the source follows: cb 3 with cbOff 2 makes 5 bytes. The
  // cast keeps the sum from wrapping in 32 bits.
  std::string bytes(size_t(cb) + cbOff, '\0');
  if (pSrc && cb) std::memcpy(bytes.data() + cbOff, pSrc, cb);
  return NewData(std::move(bytes), wFmt, (afCmd & HDATA_APPOWNED) != 0);
}

DWORD DdeGetData(HDDEDATA hData, void* pDst, DWORD cbMax, DWORD cbOff) {
  auto it = gData.find(hData);
  if (it == gData.end()) return 0;
  const std::string& b = it->second.Bytes;
  if (cbOff >= b.size()) return 0;
  size_t n = b.size() - cbOff;
  // A null destination asks for the size behind the offset: of 10 bytes with cbOff 4 it returns 6,
  // while a real buffer with cbMax 3 gets 3.
  if (!pDst) return DWORD(n);
  n = std::min<size_t>(n, cbMax);
  std::memcpy(pDst, b.data() + cbOff, n);
  return DWORD(n);
}

// The pointer stays valid until the handle is freed; creating other handles does not move the
// bytes.
const uint8_t* DdeAccessData(HDDEDATA hData, DWORD* size) {
  auto it = gData.find(hData);
  if (it == gData.end()) return nullptr;
  if (size) *size = DWORD(it->second.Bytes.size());
  return reinterpret_cast<const uint8_t*>(it->second.Bytes.data());
}

bool DdeUnaccessData(HDDEDATA hData) {
  return gData.count(hData) != 0;
}

bool DdeFreeDataHandle(HDDEDATA hData) {
  return gData.erase(hData) != 0;
}

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const void*) {
  TInstance* in = Inst(idInst);
  if (!in) return 0;
  std::u16string service = AtomText(hszService), topic = AtomText(hszTopic);
  std::vector<std::pair<std::string, std::string>> candidates;
  try {
    // An empty service takes all registered ones, tried in name order until one accepts.
    for (auto& s : Services(DdeSocketFolder()))
      if (service.empty() || Fold(Utf8ToUtf16(s.first)) == Fold(service)) candidates.push_back(s);
  } catch (const Exception&) {
    in->LastError = DMLERR_SYS_ERROR;
    return 0;
  }
  for (auto& [name, path] : candidates) {
    int fd = ConnectPath(path);
    if (fd < 0) continue;
    TConv* c = NewConv(in, fd, true);
    HCONV h = c->Handle;
    TWriter w(fInitiate);
    w.Str(std::u16string_view(service));
    w.Str(std::u16string_view(topic));
    Send(c, w.Done());
    WaitUntil(idInst, ConnectWaitMs, [&] {
      TConv* x = Conv(h);
      return !x || !x->Alive || x->InitState != 0;
    });
    c = Conv(h);
    if (c && c->Alive && c->InitState == 1) {
      // Made from the names the server answered with, so after a wildcard connect the handles name
      // the actual service and topic.
      c->HszService = AtomFor(c->Service);
      c->HszTopic = AtomFor(c->Topic);
      return h;
    }
    if (c) RemoveConv(c);
  }
  in->LastError = DMLERR_NO_CONV_ESTABLISHED;
  return 0;
}

// Opens a new conversation with the old one's names and user value and returns its new handle. The
// old record must still exist, as it does during XTYP_DISCONNECT, and is not removed here.
HCONV DdeReconnect(HCONV hConv) {
  TConv* c = Conv(hConv);
  if (!c || !c->Client) return 0;
  TInstance* in = c->Inst;
  HSZ s = NameAtom(c->Service), t = NameAtom(c->Topic);
  ULONG_PTR user = c->User;
  HCONV h = DdeConnect(in->Id, s, t);
  if (s) ReleaseAtom(s);
  if (t) ReleaseAtom(t);
  if (TConv* n = Conv(h)) n->User = user;
  return h;
}

bool DdeDisconnect(HCONV hConv) {
  TConv* c = Conv(hConv);
  if (!c) return false;
  // A conversation that had already ended is cleaned up as well, but the result is false.
  bool alive = c->Alive;
  if (alive && c->Fd >= 0) {
    TWriter w(fTerminate);
    std::string f = w.Done();
    // what is still queued goes first; a peer that reads nothing more loses only the rest
    Send(c, std::move(f));
    if ((c = Conv(hConv)) && c->Fd >= 0 && c->OutPos < c->Out.size()) {
      int flags = fcntl(c->Fd, F_GETFL);
      // Switches to blocking sends that each wait at most one second, since after RemoveConv
      // nobody would send the remainder.
      fcntl(c->Fd, F_SETFL, flags & ~O_NONBLOCK);
      timeval tv{1, 0};
      setsockopt(c->Fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      while (c->OutPos < c->Out.size()) {
        ssize_t n = ::send(c->Fd, c->Out.data() + c->OutPos, c->Out.size() - c->OutPos, MSG_NOSIGNAL);
        if (n <= 0) break;
        c->OutPos += size_t(n);
      }
    }
  }
  if ((c = Conv(hConv))) RemoveConv(c);
  return alive;
}

HDDEDATA DdeClientTransaction(const void* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD dwTimeout, DWORD* pdwResult) {
  TConv* c = Conv(hConv);
  if (!c || !c->Alive || !c->Client) {
    // Without a conversation the instance is unknown, so the error is recorded in every one.
    for (auto& [id, in] : gInstances)
      in->LastError = DMLERR_NO_CONV_ESTABLISHED;
    return 0;
  }
  TInstance* in = c->Inst;
  std::u16string item = AtomText(hszItem);
  std::string fmt = ClipboardFormatWireName(wFmt);
  uint32_t tx = c->NextTx++;
  UINT base = wType & ~(XTYPF_ACKREQ | XTYPF_NODATA);
  TFrame type;
  switch (base) {
  case XTYP_EXECUTE:
    type = fExecute;
    break;
  case XTYP_POKE:
    type = fPoke;
    break;
  case XTYP_REQUEST:
    type = fRequest;
    break;
  case XTYP_ADVSTART:
    type = fAdvStart;
    break;
  case XTYP_ADVSTOP:
    type = fAdvStop;
    break;
  default:
    in->LastError = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  TWriter w(type);
  // The server repeats this number in its answer, which may come after answers to other
  // transactions.
  w.U32(tx);
  if (type != fExecute) w.Str(std::u16string_view(item));
  w.Str(fmt);
  if (type == fExecute || type == fPoke) w.Bytes(pData, pData ? cbData : 0);
  if (type == fAdvStart) w.U32(wType & (XTYPF_ACKREQ | XTYPF_NODATA));
  TPending p;
  p.Type = base;
  p.Item = hszItem ? AtomFor(item) : 0;
  p.Format = wFmt;
  p.Async = dwTimeout == TIMEOUT_ASYNC;
  // The entry owns the item reference from here on; if Send ends the conversation, RemoveConv
  // releases it.
  c->Tx[tx] = std::move(p);
  Send(c, w.Done());
  if (dwTimeout == TIMEOUT_ASYNC) {
    // The caller matches this number with the one XTYP_XACT_COMPLETE delivers later.
    if (pdwResult) *pdwResult = tx;
    return Conv(hConv) ? 1 : 0;
  }
  bool done = WaitUntil(in->Id, dwTimeout, [&] {
    TConv* x = Conv(hConv);
    if (!x || !x->Alive) return true;
    auto it = x->Tx.find(tx);
    return it == x->Tx.end() || it->second.Done;
  });
  c = Conv(hConv);
  if (!Inst(in->Id)) return 0;
  if (!c || !c->Alive) {
    in->LastError = DMLERR_NO_CONV_ESTABLISHED;
    return 0;
  }
  auto it = c->Tx.find(tx);
  TPending t = std::move(it->second);
  // Removed on time-out too, so that a late answer finds no entry.
  c->Tx.erase(it);
  if (t.Item) ReleaseAtom(t.Item);
  if (!done) {
    in->LastError = base == XTYP_POKE      ? DMLERR_POKEACKTIMEOUT
                    : base == XTYP_EXECUTE ? DMLERR_EXECACKTIMEOUT
                                           : DMLERR_DATAACKTIMEOUT;
    return 0;
  }
  // Set for a refused transaction as well, so the caller can see the status bits.
  if (pdwResult) *pdwResult = t.Status;
  if (!(t.Status & DDE_FACK)) {
    in->LastError = (t.Status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
    return 0;
  }
  // The caller owns this handle. The other types return 1, which is a success mark and not a data
  // handle.
  if (base == XTYP_REQUEST) return NewData(std::move(t.Data), wFmt);
  return 1;
}

bool DdeSetUserHandle(HCONV hConv, DWORD, ULONG_PTR hUser) {
  TConv* c = Conv(hConv);
  if (!c) return false;
  c->User = hUser;
  return true;
}

ULONG_PTR DdeGetUserHandle(HCONV hConv) {
  TConv* c = Conv(hConv);
  return c ? c->User : 0;
}

bool DdeConversationAlive(HCONV hConv) {
  TConv* c = Conv(hConv);
  if (!c || !c->Alive) return false;
  // a peer that went away is noticed now, not at the next dispatch
  pollfd p{c->Fd, POLLIN, 0};
  // Reading also handles complete frames, so callbacks can run inside this query and the record
  // can go away.
  if (::poll(&p, 1, 0) > 0) ReadConv(c);
  c = Conv(hConv);
  return c && c->Alive;
}

HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ, UINT afCmd) {
  TInstance* in = Inst(idInst);
  if (!in) return 0;
  if (afCmd & DNS_UNREGISTER) {
    // Runs backwards because entries are erased on the way. Without a name all listeners of the
    // instance go.
    for (size_t i = in->Listeners.size(); i-- > 0;) {
      TListener& l = in->Listeners[i];
      if (hsz1 && DdeCmpStringHandles(hsz1, l.Service) != 0) continue;
      struct stat st;
      // Removes the file only if it is still the one bound here.
      if (::stat(l.Path.c_str(), &st) == 0 && st.st_ino == l.Inode) ::unlink(l.Path.c_str());
      WinsockCloseSocket(l.Fd);
      ReleaseAtom(l.Service);
      in->Listeners.erase(in->Listeners.begin() + long(i));
    }
    return 1;
  }
  if (!(afCmd & DNS_REGISTER) || !hsz1) {
    in->LastError = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  std::string path;
  try {
    path = DdeServicePath(Utf16ToUtf8(AtomText(hsz1)));
  } catch (const Exception&) {
    in->LastError = DMLERR_SYS_ERROR;
    return 0;
  }
  sockaddr_un a;
  if (!MakeAddress(path, a)) {
    in->LastError = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  // Probes the name: an answer means it is in use. Otherwise a file at the path is a leftover and
  // is removed, as bind fails on an existing one.
  int live = ConnectPath(path);
  if (live >= 0) { // another server holds the name
    ::close(live);
    in->LastError = DMLERR_DLL_USAGE;
    return 0;
  }
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    if (fd >= 0) ::close(fd);
    in->LastError = DMLERR_SYS_ERROR;
    return 0;
  }
  struct stat st;
  ::stat(path.c_str(), &st);
  // The listener keeps its own reference, so the application may free its handle.
  DdeKeepStringHandle(idInst, hsz1);
  in->Listeners.push_back(TListener{fd, hsz1, path, st.st_ino});
  WSAAsyncSelect(fd, in->Wnd, WM_DDE_INITIATE, FD_ACCEPT);
  return 1;
}

bool DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem) {
  TInstance* in = Inst(idInst);
  if (!in) return false;
  // Handles are collected first, since a callback may add or remove conversations while the map
  // would be walked.
  std::vector<HCONV> convs;
  for (auto& [h, c] : in->Convs)
    if (!c->Client && c->InitState == 1 && (!hszTopic || DdeCmpStringHandles(hszTopic, c->HszTopic) == 0))
      convs.push_back(h);
  for (HCONV h : convs) {
    TConv* c = Conv(h);
    if (!c) continue;
    std::vector<TAdvise> loops;
    for (auto& a : c->Advises)
      if (!hszItem || DdeCmpStringHandles(hszItem, a.Item) == 0) loops.push_back(a);
    for (auto& a : loops) {
      c = Conv(h);
      if (!c) break;
      HDDEDATA d = Call(in, XTYP_ADVREQ, a.Format, h, c->HszTopic, a.Item, 0, loops.size(), 0);
      // A callback that returns no data skips this advise; the others still get theirs.
      if (!d || !(c = Conv(h))) continue;
      std::string bytes = TakeDataBytes(d);
      TWriter w(fAdvData);
      w.Str(std::u16string_view(AtomText(a.Item)));
      w.Str(ClipboardFormatWireName(a.Format));
      w.Bytes(bytes.data(), bytes.size());
      Send(c, w.Done());
    }
  }
  return true;
}

bool DdeWaitTraffic(DWORD idInst, uint32_t ms) {
  TInstance* in = Inst(idInst);
  if (!in) return false;
  if (DispatchPending(in)) return true;
  std::vector<pollfd> fds;
  for (auto& l : in->Listeners)
    fds.push_back({l.Fd, POLLIN, 0});
  for (auto& [h, c] : in->Convs)
    if (c->Alive && c->Fd >= 0)
      fds.push_back({c->Fd, short(POLLIN | (c->OutPos < c->Out.size() ? POLLOUT : 0)), 0});
  if (fds.empty()) {
    ::usleep(useconds_t(std::min<uint32_t>(ms, 100)) * 1000);
    return false;
  }
  // Poll only wakes the wait; the reading and writing happen when the window messages are
  // dispatched below.
  if (::poll(fds.data(), fds.size(), int(ms)) <= 0) return false;
  if (!(in = Inst(idInst))) return false;
  return DispatchPending(in);
}

HWND DdeInstanceWindow(DWORD idInst) {
  TInstance* in = Inst(idInst);
  return in ? in->Wnd : 0;
}

void DdeSetMaxFrameSize(size_t bytes) {
  gMaxFrame = bytes ? bytes : 1;
}

size_t DdeMaxFrameSize() {
  return gMaxFrame;
}

// Server and client must arrive at the same folder to find each other, so both need the same
// environment. Raises when the folder cannot be made or fails the checks.
std::string DdeSocketFolder() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (rt && *rt)
    folder = std::string(rt) + "/quellbar-dde";
  else {
    std::string tmp = GetTempDir();
    while (tmp.size() > 1 && tmp.back() == '/')
      tmp.pop_back();
    folder = tmp + "/quellbar-dde-" + std::to_string(geteuid());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError();
  struct stat st;
  // lstat does not follow links, so a symbolic link in this place fails the directory test.
  if (::lstat(folder.c_str(), &st) != 0) RaiseLastOSError();
  // Any permission for group or others is refused: 0700 passes, while 0750 leaves 050 under the
  // mask and raises.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    throw EOSError("The DDE socket folder " + folder + " is not a private folder of this user", EPERM);
  return folder;
}

std::string DdeServicePath(std::string_view service) {
  return DdeSocketFolder() + "/" + Encode(service) + ".dde";
}

// Returns the existing number for a name known in any case. An empty name or a full table gives 0;
// the last number handed out is 0xFFFE.
UINT RegisterClipboardFormat(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard g(gFormatLock);
  for (size_t i = 0; i < gFormats.size(); ++i)
    if (AnsiSameText(gFormats[i], name)) return UINT(0xC000 + i);
  if (gFormats.size() >= 0x3FFF) return 0;
  gFormats.emplace_back(name);
  return UINT(0xC000 + gFormats.size() - 1);
}

std::string GetClipboardFormatName(UINT format) {
  std::lock_guard g(gFormatLock);
  if (format < 0xC000 || format - 0xC000 >= gFormats.size()) return {};
  return gFormats[format - 0xC000];
}

// Registered numbers depend on the order of registration in each process, so those formats travel
// by name and the others as "#" and the number, CF_TEXT as "#1".
std::string ClipboardFormatWireName(UINT format) {
  if (format >= 0xC000) {
    std::string n = GetClipboardFormatName(format);
    if (!n.empty()) return n;
  }
  return "#" + std::to_string(format);
}

// "#13" gives 1 * 10 + 3 = 13, and a character that is no digit gives 0. Any other name is
// registered here on first sight and gets this process's number.
UINT ClipboardFormatFromWireName(std::string_view name) {
  if (!name.empty() && name[0] == '#') {
    UINT v = 0;
    for (char ch : name.substr(1)) {
      if (ch < '0' || ch > '9') return 0;
      v = v * 10 + UINT(ch - '0');
    }
    return v;
  }
  return RegisterClipboardFormat(name);
}
