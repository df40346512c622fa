#pragma once
// Window messages on Linux: a message queue per thread, hidden windows bound to the thread that made them,
// posted and sent messages, timers and registered message numbers. See README.md for the rules.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Threads.h"

using HWND = uintptr_t; // 0: no window
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// PeekMessage flags
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// MsgWaitForMultipleObjects results (WAIT_OBJECT_0 + n: event n; + count: queue input)
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// A retrieved message.
struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint64_t time = 0; // GetTickCount64 when queued
};

// What a window procedure receives; it sets Result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;
// Called with a message's parameters when the message is discarded without being delivered (its window
// was destroyed, or its thread ended): releases what the parameters carry.
using TMessageDrop = std::function<void(WPARAM, LPARAM)>;

// Creates a hidden window on the calling thread; its procedure runs only on this thread.
HWND AllocateHWnd(TWndMethod method);
// Destroys the window (only on its own thread; from another thread the call does nothing and returns
// false). Queued messages for it are dropped (their drop functions run), waiting senders get 0, its timers
// and socket selections end.
bool DeallocateHWnd(HWND wnd);
bool IsWindow(HWND wnd);
// The thread that owns the window, 0 when there is no such window.
TThreadID GetWindowThreadId(HWND wnd);
// Replaces the window procedure (own thread only).
bool SetWindowMethod(HWND wnd, TWndMethod method);
// The default window procedure: handles nothing, returns 0.
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Appends a message to the queue of the window's thread. False when the window does not exist (drop is
// not called then: the caller still owns the payload).
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop = {});
// Posts a message with no window to a thread (its GetMessage returns it with hwnd 0).
bool PostThreadMessage(TThreadID thread, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop = {});
// On the window's thread: calls the procedure at once. From another thread: queues the message ahead of
// posted ones and waits until the target thread has handled it, serving messages sent to the calling
// thread meanwhile. Returns the procedure's result (0 when the window is gone or went away). An exception
// from the procedure reaches the target thread's loop, not the sender.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessage with a limit: false on time-out (the message may still be handled later) or failure.
bool SendMessageTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t timeout, LRESULT* result);
// On the window's thread: calls the procedure at once. From another thread: queues it ahead of posted
// ones and returns at once. False when the window does not exist (drop is not called then).
bool SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop = {});

// Waits for a message for the calling thread (serving sent messages meanwhile). False on WM_QUIT
// (msg.wParam holds the exit code).
bool GetMessage(MSG& msg, HWND wnd = 0, UINT filterMin = 0, UINT filterMax = 0);
// Serves sent messages, then looks for a posted message (or a due timer); true when msg was filled.
bool PeekMessage(MSG& msg, HWND wnd = 0, UINT filterMin = 0, UINT filterMax = 0, UINT removeMsg = PM_REMOVE);
// Calls the window procedure of msg.hwnd; returns its result (0 for thread messages or gone windows).
LRESULT DispatchMessage(const MSG& msg);
inline bool TranslateMessage(const MSG&) {
  return false;
}
// Makes the next GetMessage of the calling thread return false with exitCode, once no other message waits.
void PostQuitMessage(int exitCode);
// Blocks until the calling thread has a message (sent messages are served while waiting).
void WaitMessage();
// Waits for one of the events or, with wakeOnInput, for queue input; sent messages are served while
// waiting. Returns WAIT_OBJECT_0 + index of the event, WAIT_OBJECT_0 + events.size() for input, or
// WAIT_TIMEOUT.
uint32_t MsgWaitForMultipleObjects(const std::vector<TEvent*>& events, uint32_t timeout,
                                   bool wakeOnInput = true);
// Serves sent messages while waiting for the event (used where a thread must stay responsive).
TWaitResult MsgWaitForEvent(TEvent& event, uint32_t timeout);
// True when the calling thread has a posted message, a due timer or a message sent to it.
bool HasPendingMessages();
// Dispatches what is waiting for the calling thread, without blocking; false once WM_QUIT was taken
// (the quit message is given back to the queue for the outer loop).
bool ProcessMessages();
// Runs a loop on the calling thread until WM_QUIT; returns the exit code. Exceptions from procedures go to
// onError when given, otherwise they end the loop.
int RunMessageLoop(const std::function<void(const std::exception_ptr&)>& onError = {});

// A descriptor that becomes readable whenever the calling thread has messages, due timers or socket
// events: a GUI event loop watches it and calls ProcessMessages when it fires.
int GetMessageQueueHandle();

// Timers: WM_TIMER to the window with wParam = id, every interval ms, generated when the queue has nothing
// else. SetTimer on an existing id restarts it. Own thread only; returns id, or 0 on failure.
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, uint32_t interval);
bool KillTimer(HWND wnd, UINT_PTR id);

// Process-wide message numbers for names (0xC000..0xFFFF); the same name gives the same number.
UINT RegisterWindowMessage(const std::string& name);

// Installs the TThread Synchronize/Queue hook on the calling thread (the main thread): calls arrive as
// messages to a hidden window of this thread. Call once; RemoveMainThreadSync undoes it.
void InstallMainThreadSync();
void RemoveMainThreadSync();
