#pragma once
// The DDE management calls over local sockets: one AF_UNIX socket per registered service in a per-user
// folder, length-prefixed frames (README.md), peers checked to run as the same user. Socket readiness
// arrives as messages of the DDE range to the instance's hidden window, so the callback runs in message
// dispatch (or inside a wait of this instance). Main thread only: an instance serves the thread that
// initialised it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/Messages.h"

using DWORD = uint32_t;
using HCONV = uintptr_t;
using HSZ = uintptr_t;
using HDDEDATA = uintptr_t;
using ULONG_PTR = uintptr_t;

using PFNCALLBACK = HDDEDATA (*)(UINT uType, UINT uFmt, HCONV hconv, HSZ hsz1, HSZ hsz2, HDDEDATA hdata,
                                 ULONG_PTR dwData1, ULONG_PTR dwData2);

constexpr UINT WM_DDE_FIRST = 0x03E0;
constexpr UINT WM_DDE_INITIATE = 0x03E0;
constexpr UINT WM_DDE_TERMINATE = 0x03E1;
constexpr UINT WM_DDE_ADVISE = 0x03E2;
constexpr UINT WM_DDE_UNADVISE = 0x03E3;
constexpr UINT WM_DDE_ACK = 0x03E4;
constexpr UINT WM_DDE_DATA = 0x03E5;
constexpr UINT WM_DDE_REQUEST = 0x03E6;
constexpr UINT WM_DDE_POKE = 0x03E7;
constexpr UINT WM_DDE_EXECUTE = 0x03E8;
constexpr UINT WM_DDE_LAST = 0x03E8;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr int CP_WINANSI = 1004;
constexpr int CP_WINUNICODE = 1200;

constexpr UINT XCLASS_BOOL = 0x1000;
constexpr UINT XCLASS_DATA = 0x2000;
constexpr UINT XCLASS_FLAGS = 0x4000;
constexpr UINT XCLASS_NOTIFICATION = 0x8000;
constexpr UINT XTYPF_NOBLOCK = 0x0002;
constexpr UINT XTYPF_NODATA = 0x0004;
constexpr UINT XTYPF_ACKREQ = 0x0008;
constexpr UINT XTYP_ERROR = 0x0000 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_ADVDATA = 0x0010 | XCLASS_FLAGS;
constexpr UINT XTYP_ADVREQ = 0x0020 | XCLASS_DATA | XTYPF_NOBLOCK;
constexpr UINT XTYP_ADVSTART = 0x0030 | XCLASS_BOOL;
constexpr UINT XTYP_ADVSTOP = 0x0040 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
constexpr UINT XTYP_CONNECT = 0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK;
constexpr UINT XTYP_CONNECT_CONFIRM = 0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_XACT_COMPLETE = 0x0080 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_POKE = 0x0090 | XCLASS_FLAGS;
constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;
constexpr UINT XTYP_DISCONNECT = 0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_WILDCONNECT = 0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK;

constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFFu;
constexpr DWORD QID_SYNC = 0xFFFFFFFFu;
constexpr UINT DDE_FACK = 0x8000;
constexpr UINT DDE_FBUSY = 0x4000;
constexpr UINT DDE_FNOTPROCESSED = 0x0000;
constexpr UINT DNS_REGISTER = 0x0001;
constexpr UINT DNS_UNREGISTER = 0x0002;
constexpr UINT HDATA_APPOWNED = 0x0001;

constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
constexpr UINT DMLERR_BUSY = 0x4001;
constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
constexpr UINT DMLERR_REENTRANCY = 0x400D;
constexpr UINT DMLERR_SERVER_DIED = 0x400E;
constexpr UINT DMLERR_SYS_ERROR = 0x400F;

// Initialises an instance for the calling thread; DMLERR_NO_ERROR and *pidInst set on success.
UINT DdeInitialize(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
// As DdeInitialize, with socket readiness delivered to wnd, a window of the calling thread whose procedure
// hands the messages of the DDE range to DdeWindowMessage (the instance then makes no window of its own).
UINT DdeInitializeWindow(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, HWND wnd);
// Handles a message of the DDE range that arrived at the instance's window.
void DdeWindowMessage(DWORD idInst, TMessage& m);
// Ends every conversation and service of the instance.
bool DdeUninitialize(DWORD idInst);
UINT DdeGetLastError(DWORD idInst);

// String handles: names compared without regard to case; counted, freed with DdeFreeStringHandle.
HSZ DdeCreateStringHandle(DWORD idInst, std::u16string_view text, int codePage = CP_WINUNICODE);
bool DdeFreeStringHandle(DWORD idInst, HSZ hsz);
bool DdeKeepStringHandle(DWORD idInst, HSZ hsz);
// Copies at most cchMax - 1 characters and a NUL into buf (when given); returns the name's length.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, char16_t* buf, DWORD cchMax, int codePage = CP_WINUNICODE);
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2);

// Data handles.
HDDEDATA DdeCreateDataHandle(DWORD idInst, const void* pSrc, DWORD cb, DWORD cbOff, HSZ hszItem, UINT wFmt,
                             UINT afCmd);
DWORD DdeGetData(HDDEDATA hData, void* pDst, DWORD cbMax, DWORD cbOff);
const uint8_t* DdeAccessData(HDDEDATA hData, DWORD* pcbDataSize);
bool DdeUnaccessData(HDDEDATA hData);
bool DdeFreeDataHandle(HDDEDATA hData);

// Conversations. An empty service or topic (0) means any. The peer must run as the same user.
HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const void* pCC = nullptr);
// A new conversation to the service and topic of a conversation that ended; 0 when that fails.
HCONV DdeReconnect(HCONV hConv);
bool DdeDisconnect(HCONV hConv);
// Transactions: with TIMEOUT_ASYNC the result is 1 and *pdwResult the transaction id, completed by
// XTYP_XACT_COMPLETE (dwData1 = id, dwData2 = the acknowledgement flags, hdata 0 when refused).
// Synchronous ones wait up to dwTimeout ms serving this instance's traffic.
HDDEDATA DdeClientTransaction(const void* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD dwTimeout, DWORD* pdwResult);
bool DdeSetUserHandle(HCONV hConv, DWORD id, ULONG_PTR hUser);
ULONG_PTR DdeGetUserHandle(HCONV hConv);
// True while the conversation exists and its peer has not ended it.
bool DdeConversationAlive(HCONV hConv);

HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd);
bool DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem);

// Waits up to ms for traffic of this instance and dispatches it (messages of the DDE range to the
// instance's window, nothing else); true when something was dispatched.
bool DdeWaitTraffic(DWORD idInst, uint32_t ms);
// The instance's hidden window (its socket readiness arrives there).
HWND DdeInstanceWindow(DWORD idInst);

// Largest frame accepted from a peer (bytes); a peer that sends more is disconnected. Default 256 MiB.
void DdeSetMaxFrameSize(size_t bytes);
size_t DdeMaxFrameSize();
// The per-user folder of service sockets ($XDG_RUNTIME_DIR/quellbar-dde, else quellbar-dde-UID in the
// temporary folder), created 0700; raises EOSError when it exists with another owner or open mode.
std::string DdeSocketFolder();
// The socket path of a service name.
std::string DdeServicePath(std::string_view service);

// Clipboard formats: registered names get ids from 0xC000 (the same name, the same id); frames carry
// registered formats by name and standard ones as "#N".
UINT RegisterClipboardFormat(std::string_view name);
std::string GetClipboardFormatName(UINT format);
std::string ClipboardFormatWireName(UINT format);
UINT ClipboardFormatFromWireName(std::string_view name);
