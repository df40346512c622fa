#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <shared_mutex>
#include <thread>

#include "platform/win/MessageQueue.h"

namespace {

// Process-wide tables, never destroyed (threads may exit after static destruction began).
struct TRegistry {
  std::shared_mutex Lock;
  std::unordered_map<HWND, std::shared_ptr<TWindowRec>> Windows;
  HWND NextHandle = 0x10000;
  std::mutex ThreadLock;
  std::unordered_map<TThreadID, std::shared_ptr<TMessageQueue>> Queues;
  std::mutex NameLock;
  std::unordered_map<std::string, UINT> Names;
  UINT NextName = 0xC000;
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry;
  return *r;
}

// Everything this layer keeps per thread, in one object: a function that needs it looks the thread's
// storage up once (a call in a shared library) and passes it on.
struct TQueueHolder {
  std::shared_ptr<TMessageQueue> Queue;
  // The last window this thread looked up (see CachedWindowRec); kept here so that it is released after
  // the queue has shut down, in one thread-exit step.
  HWND CachedHandle = 0;
  std::shared_ptr<TWindowRec> CachedRec;
  // The message last retrieved by GetMessage/PeekMessage and its drop function, for DispatchMessage
  // when its window has gone in between.
  MSG Retrieved;
  TMessageDrop RetrievedDrop;
  ~TQueueHolder() {
    if (Queue) Queue->Shutdown();
    CachedRec.reset();
  }
};
thread_local TQueueHolder tQueue;

void CallDrop(const TMessageDrop& drop, WPARAM w, LPARAM l) noexcept {
  if (!drop) return;
  try {
    drop(w, l);
  } catch (...) {
  }
}

void DiscardItem(TQueueItem& it) {
  if (it.SendRecord()) it.SendRecord()->Answer(0);
  CallDrop(it.DropFn(), it.WParam, it.LParam);
}

uint64_t RemainingMs(uint64_t deadline) {
  if (deadline == UINT64_MAX) return INFINITE;
  uint64_t now = GetTickCount64();
  return now >= deadline ? 0 : std::min<uint64_t>(deadline - now, INFINITE - 1);
}

uint64_t DeadlineOf(uint32_t timeout) {
  return timeout == INFINITE ? UINT64_MAX : GetTickCount64() + timeout;
}

// Wakes a thread's queue when one of the events it waits on is set.
class TQueueWaiter : public TEventWaiter {
public:
  explicit TQueueWaiter(TMessageQueue* q) : FQueue(q) {}
  void EventSignaled(TEvent*) noexcept override { FQueue->Wake(); }

private:
  TMessageQueue* FQueue;
};

// Ends a wait that ignores timers: a timer that came due meanwhile shows on the queue's handle again.
struct TTimerSignalGuard {
  TMessageQueue* Q;
  ~TTimerSignalGuard() { Q->RestoreTimerSignal(); }
};

struct TSyncCall {
  const TThreadProc* Proc;
  std::exception_ptr Error;
};
constexpr UINT CM_SYNCHRONIZE = WM_USER + 0x7F01;
constexpr UINT CM_QUEUE = WM_USER + 0x7F02;
std::atomic<HWND> gSyncWindow{0};

} // namespace

void TSendRecord::Answer(LRESULT r) {
  Result = r;
  Done.store(true, std::memory_order_release);
  Sender->Wake();
}

// ---- TMessageQueue

TMessageQueue::TMessageQueue(TThreadID thread) : FThread(thread) {
  FEpoll = epoll_create1(EPOLL_CLOEXEC);
  FEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (FEpoll < 0 || FEvent < 0 || FTimerFd < 0) RaiseLastOSError();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = FEvent;
  epoll_ctl(FEpoll, EPOLL_CTL_ADD, FEvent, &ev);
  ev.data.fd = FTimerFd;
  epoll_ctl(FEpoll, EPOLL_CTL_ADD, FTimerFd, &ev);
}

TMessageQueue::~TMessageQueue() {
  if (FEpoll >= 0) close(FEpoll);
  if (FEvent >= 0) close(FEvent);
  if (FTimerFd >= 0) close(FTimerFd);
}

namespace {

TWindowRec* CachedRecOf(TQueueHolder& t, HWND wnd) {
  if (wnd && wnd == t.CachedHandle && t.CachedRec) return t.CachedRec.get();
  t.CachedRec = FindWindowRec(wnd);
  t.CachedHandle = t.CachedRec ? wnd : 0;
  return t.CachedRec.get();
}

const std::shared_ptr<TMessageQueue>& QueueOf(TQueueHolder& t) {
  if (!t.Queue) {
    auto q = std::make_shared<TMessageQueue>(GetCurrentThreadId());
    {
      std::lock_guard g(Registry().ThreadLock);
      Registry().Queues[q->Thread()] = q;
    }
    t.Queue = q;
  }
  return t.Queue;
}

// Calls the window's procedure on this thread (t is this thread's storage); a message for a window that
// is gone or belongs to another thread is dropped.
LRESULT Deliver(TQueueHolder& t, HWND wnd, UINT msg, WPARAM w, LPARAM l, const TMessageDrop& drop) {
  // Alive changes only on the owner thread, so it can be read here without the lock.
  TWindowRec* rec = CachedRecOf(t, wnd);
  if (!rec || !rec->Alive || rec->Queue != t.Queue) {
    CallDrop(drop, w, l);
    return 0;
  }
  TMessage m{msg, w, l, 0};
  TWndMethod method = rec->Method; // a copy: the procedure may replace itself or free the window
  if (method)
    method(m);
  else
    m.Result = DefWindowProc(wnd, msg, w, l);
  return m.Result;
}

} // namespace

TWindowRec* CachedWindowRec(HWND wnd) {
  return CachedRecOf(tQueue, wnd);
}

void TMessageQueue::SignalLocked() {
  FSeq.fetch_add(1, std::memory_order_release);
  if (FSignaled) return;
  uint64_t one = 1;
  if (write(FEvent, &one, sizeof one) == sizeof one) FSignaled = true;
}

void TMessageQueue::ClearSignalLocked() {
  // Read even when no signal is known: a poster's write outside the lock may land after the last clear.
  uint64_t v;
  while (read(FEvent, &v, sizeof v) == sizeof v) {
  }
  FSignaled = false;
}

bool TMessageQueue::Post(TQueueItem&& item, TWindowRec* wnd) {
  bool wake;
  TItemRing<TQueueItem>::TChunkPtr chunk;
  for (;;) {
    std::unique_lock g(FLock);
    if (FDead || (wnd && !wnd->Alive)) return false;
    if (chunk)
      FPosted.AddSpare(std::move(chunk));
    else if (FPosted.NeedsChunk()) {
      // A new chunk is made (zeroed, its pages faulted in) without holding up the other posters.
      g.unlock();
      chunk = TItemRing<TQueueItem>::MakeChunk();
      continue;
    }
    FPosted.push_back(std::move(item));
    FSeq.fetch_add(1, std::memory_order_release);
    wake = !FSignaled;
    FSignaled = true;
    break;
  }
  // Written outside the lock so that other posters do not queue behind the system call. A write that
  // lands after the owner cleared the signal only wakes it once more.
  if (wake) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FEvent, &one, sizeof one);
  }
  return true;
}

bool TMessageQueue::PostSent(TQueueItem&& item, TWindowRec* wnd) {
  std::lock_guard g(FLock);
  if (FDead || (wnd && !wnd->Alive)) return false;
  FSent.push_back(std::move(item));
  FSentCount.fetch_add(1, std::memory_order_release);
  SignalLocked();
  return true;
}

void TMessageQueue::Wake() {
  std::lock_guard g(FLock);
  if (!FDead) SignalLocked();
}

void TMessageQueue::SetQuit(int code) {
  std::lock_guard g(FLock);
  FQuit = true;
  FQuitCode = code;
  SignalLocked();
}

bool TMessageQueue::HasSent() {
  return FSentCount.load(std::memory_order_acquire) != 0;
}

bool TMessageQueue::ServeSent() {
  bool any = false;
  // Those sent while it serves wait for the next call: a thread that sends without pause must not hold
  // the owner here, away from its posted input, timers and events.
  for (size_t budget = FSentCount.load(std::memory_order_acquire); budget > 0; --budget) {
    TQueueItem it;
    {
      std::lock_guard g(FLock);
      if (FSent.empty()) return any;
      it = std::move(FSent.front());
      FSent.pop_front();
      FSentCount.fetch_sub(1, std::memory_order_release);
    }
    any = true;
    if (!it.SendRecord()) {
      DeliverItem(it); // a notify message: an exception goes to this thread's loop
      continue;
    }
    auto rec = it.SendRecord();
    LRESULT r = 0;
    try {
      r = DeliverItem(it);
    } catch (...) {
      rec->Answer(0);
      throw;
    }
    rec->Answer(r);
  }
  return any;
}

bool TMessageQueue::Matches(const TQueueItem& it, HWND wnd, UINT fmin, UINT fmax) {
  if (wnd && it.Wnd != wnd) return false;
  if ((fmin || fmax) && (it.Msg < fmin || it.Msg > fmax)) return false;
  return true;
}

TMessageQueue::TGet TMessageQueue::Retrieve(MSG& msg, HWND wnd, UINT fmin, UINT fmax, bool remove,
                                            TMessageDrop* drop) {
  bool unfiltered = !wnd && !fmin && !fmax;
  for (auto it = FLocal.begin(); it != FLocal.end(); ++it) {
    if (!Matches(*it, wnd, fmin, fmax)) continue;
    msg = MSG{it->Wnd, it->Msg, it->WParam, it->LParam, it->Time};
    if (remove) {
      if (drop) *drop = it->TakeDrop();
      if (it == FLocal.begin())
        FLocal.pop_front();
      else
        FLocal.erase(it);
    }
    return gMessage;
  }
  {
    std::lock_guard g(FLock);
    if (unfiltered && remove && FLocal.empty() && FPosted.size() > 1) {
      // Take the whole backlog in one step: fewer trips through the lock shared with the posters.
      FLocal.swap(FPosted);
      TQueueItem& it = FLocal.front();
      msg = MSG{it.Wnd, it.Msg, it.WParam, it.LParam, it.Time};
      if (drop) *drop = it.TakeDrop();
      FLocal.pop_front();
      return gMessage;
    }
    for (auto it = FPosted.begin(); it != FPosted.end(); ++it) {
      if (!Matches(*it, wnd, fmin, fmax)) continue;
      msg = MSG{it->Wnd, it->Msg, it->WParam, it->LParam, it->Time};
      if (remove) {
        if (drop) *drop = it->TakeDrop();
        FPosted.erase(it);
      }
      return gMessage;
    }
    if (FQuit && FPosted.empty() && FLocal.empty()) {
      msg = MSG{0, WM_QUIT, WPARAM(FQuitCode), 0, GetTickCount64()};
      if (remove) FQuit = false;
      return gQuit;
    }
    // Nothing left: let the queue's descriptor go quiet for an outside event loop.
    if (FPosted.empty() && FSent.empty() && FLocal.empty()) ClearSignalLocked();
  }
  if (DueTimer(msg, wnd, fmin, fmax, remove)) return gMessage;
  return gNone;
}

bool TMessageQueue::HasInput() {
  {
    if (!FLocal.empty()) return true;
    std::lock_guard g(FLock);
    if (!FSent.empty() || !FPosted.empty() || FQuit) return true;
  }
  uint64_t now = GetTickCount64();
  return std::any_of(FTimers.begin(), FTimers.end(), [&](const TTimerRec& t) { return t.Due <= now; });
}

void TMessageQueue::WaitInput(uint32_t timeout, bool anyInput, uint64_t seq) {
  // A short spin first: under a stream of messages the next one usually comes sooner than a sleep and
  // wake through the kernel would take. It is bounded in time, not in turns: on a busy machine each yield
  // can give the processor away for a whole time slice, and counted turns then held up timers and
  // time-outs by a second or more.
  if (timeout != 0 && SocketCount.load(std::memory_order_relaxed) == 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (FSeq.load(std::memory_order_acquire) == seq && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
  }
  // A wait that ignores posted input still clears the signal, or the wait would end at once; the
  // signal is raised again afterwards, so an outside loop watching Handle() still sees that input.
  bool pending;
  {
    std::lock_guard g(FLock);
    if (FSeq != seq || !FSent.empty() || FDead) return;
    pending = !FPosted.empty() || !FLocal.empty() || FQuit;
    if (anyInput && pending) return;
    ClearSignalLocked();
  }
  struct TRaise {
    TMessageQueue* Q;
    bool On;
    ~TRaise() {
      if (!On) return;
      std::lock_guard g(Q->FLock);
      Q->SignalLocked();
    }
  } raise{this, pending};
  if (anyInput) {
    uint64_t now = GetTickCount64();
    for (const TTimerRec& t : FTimers) {
      if (t.Due <= now) return;
      uint64_t left = t.Due - now;
      if (timeout == INFINITE || left < timeout) timeout = uint32_t(left);
    }
  }
  epoll_event evs[32];
  int n = epoll_wait(FEpoll, evs, 32, timeout == INFINITE ? -1 : int(std::min<uint32_t>(timeout, INT32_MAX)));
  for (int i = 0; i < n; ++i) {
    int fd = evs[i].data.fd;
    if (fd == FEvent) continue;
    if (fd == FTimerFd) {
      uint64_t v;
      while (read(FTimerFd, &v, sizeof v) == sizeof v) {
      }
      FArmedDue = 0;
      if (!anyInput) FTimerOwed = true;
      continue;
    }
    HandleSocketEvent(this, fd, evs[i].events);
  }
}

void TMessageQueue::RestoreTimerSignal() {
  if (!FTimerOwed) return;
  FTimerOwed = false;
  ArmTimerFd();
}

void TMessageQueue::PollSockets() {
  if (SocketCount == 0) return;
  epoll_event evs[32];
  int n = epoll_wait(FEpoll, evs, 32, 0);
  for (int i = 0; i < n; ++i)
    if (evs[i].data.fd != FEvent && evs[i].data.fd != FTimerFd)
      HandleSocketEvent(this, evs[i].data.fd, evs[i].events);
}

bool TMessageQueue::DueTimer(MSG& msg, HWND wnd, UINT fmin, UINT fmax, bool remove) {
  if (FTimers.empty()) return false;
  if ((fmin || fmax) && (WM_TIMER < fmin || WM_TIMER > fmax)) return false;
  uint64_t now = GetTickCount64();
  for (TTimerRec& t : FTimers) {
    if (t.Due > now || (wnd && t.Wnd != wnd)) continue;
    msg = MSG{t.Wnd, WM_TIMER, t.Id, 0, now};
    if (remove) {
      t.Due = now + std::max<uint32_t>(t.Interval, 1);
      // Move it behind the others so that timers due together take turns.
      TTimerRec copy = t;
      FTimers.erase(FTimers.begin() + (&t - FTimers.data()));
      FTimers.push_back(copy);
      ArmTimerFd();
    }
    return true;
  }
  return false;
}

uint32_t TMessageQueue::NextTimerWait(HWND wnd, UINT fmin, UINT fmax) const {
  if ((fmin || fmax) && (WM_TIMER < fmin || WM_TIMER > fmax)) return INFINITE;
  uint64_t now = GetTickCount64(), next = UINT64_MAX;
  for (const TTimerRec& t : FTimers)
    if (!wnd || t.Wnd == wnd) next = std::min(next, t.Due);
  if (next == UINT64_MAX) return INFINITE;
  return next <= now ? 0 : uint32_t(std::min<uint64_t>(next - now, INFINITE - 1));
}

void TMessageQueue::ArmTimerFd() {
  uint64_t next = UINT64_MAX;
  for (const TTimerRec& t : FTimers)
    next = std::min(next, t.Due);
  if (next == FArmedDue) return;
  FArmedDue = next == UINT64_MAX ? 0 : next;
  itimerspec spec{};
  if (next != UINT64_MAX) {
    // GetTickCount64 is CLOCK_MONOTONIC in ms, so the absolute time maps directly.
    spec.it_value.tv_sec = time_t(next / 1000);
    spec.it_value.tv_nsec = long(next % 1000) * 1000000L;
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

UINT_PTR TMessageQueue::SetTimer(HWND wnd, UINT_PTR id, uint32_t interval) {
  uint64_t due = GetTickCount64() + std::max<uint32_t>(interval, 1);
  for (TTimerRec& t : FTimers)
    if (t.Wnd == wnd && t.Id == id) {
      t.Interval = interval;
      t.Due = due;
      ArmTimerFd();
      return id;
    }
  FTimers.push_back({wnd, id, interval, due});
  ArmTimerFd();
  return id;
}

bool TMessageQueue::KillTimer(HWND wnd, UINT_PTR id) {
  auto it = std::find_if(FTimers.begin(), FTimers.end(),
                         [&](const TTimerRec& t) { return t.Wnd == wnd && t.Id == id; });
  if (it == FTimers.end()) return false;
  FTimers.erase(it);
  ArmTimerFd();
  return true;
}

void TMessageQueue::DestroyWindow(const std::shared_ptr<TWindowRec>& wnd) {
  std::vector<TQueueItem> purged;
  {
    std::lock_guard g(FLock);
    wnd->Alive = false;
    for (auto* list : {&FSent, &FPosted})
      for (auto it = list->begin(); it != list->end();)
        if (it->Wnd == wnd->Handle) {
          purged.push_back(std::move(*it));
          it = list->erase(it);
        } else
          ++it;
  }
  for (auto it = FLocal.begin(); it != FLocal.end();)
    if (it->Wnd == wnd->Handle) {
      purged.push_back(std::move(*it));
      it = FLocal.erase(it);
    } else
      ++it;
  {
    std::unique_lock g(Registry().Lock);
    Registry().Windows.erase(wnd->Handle);
  }
  FTimers.erase(std::remove_if(FTimers.begin(), FTimers.end(),
                               [&](const TTimerRec& t) { return t.Wnd == wnd->Handle; }),
                FTimers.end());
  ArmTimerFd();
  ForgetWindowSockets(this, wnd->Handle);
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), wnd->Handle), FWindows.end());
  for (TQueueItem& it : purged)
    DiscardItem(it);
}

void TMessageQueue::Shutdown() {
  if (gSyncWindow.load() && GetWindowThreadId(gSyncWindow.load()) == FThread) RemoveMainThreadSync();
  for (HWND h : std::vector<HWND>(FWindows))
    if (auto rec = FindWindowRec(h)) DestroyWindow(rec);
  TItemRing<TQueueItem> sent, posted, local;
  local.swap(FLocal);
  {
    std::lock_guard g(FLock);
    FDead = true;
    sent.swap(FSent);
    posted.swap(FPosted);
    FSentCount.store(0);
  }
  {
    std::lock_guard g(Registry().ThreadLock);
    Registry().Queues.erase(FThread);
  }
  ForgetQueueSockets(this);
  for (auto& it : sent)
    DiscardItem(it);
  for (auto& it : local)
    DiscardItem(it);
  for (auto& it : posted)
    DiscardItem(it);
}

// ---- helpers

const std::shared_ptr<TMessageQueue>& CurrentQueue() {
  return QueueOf(tQueue);
}

std::shared_ptr<TWindowRec> FindWindowRec(HWND wnd) {
  std::shared_lock g(Registry().Lock);
  auto it = Registry().Windows.find(wnd);
  return it == Registry().Windows.end() ? nullptr : it->second;
}

LRESULT DeliverItem(const TQueueItem& item) {
  return Deliver(tQueue, item.Wnd, item.Msg, item.WParam, item.LParam, item.DropFn());
}

// ---- windows

HWND AllocateHWnd(TWndMethod method) {
  const auto& q = CurrentQueue();
  auto rec = std::make_shared<TWindowRec>();
  rec->Queue = q;
  rec->Method = std::move(method);
  {
    std::unique_lock g(Registry().Lock);
    rec->Handle = Registry().NextHandle++;
    Registry().Windows[rec->Handle] = rec;
  }
  q->AddWindow(rec->Handle);
  return rec->Handle;
}

bool DeallocateHWnd(HWND wnd) {
  auto rec = FindWindowRec(wnd);
  if (!rec || rec->Queue->Thread() != GetCurrentThreadId()) return false;
  rec->Queue->DestroyWindow(rec);
  return true;
}

bool IsWindow(HWND wnd) {
  return wnd && FindWindowRec(wnd) != nullptr;
}

TThreadID GetWindowThreadId(HWND wnd) {
  auto rec = FindWindowRec(wnd);
  return rec ? rec->Queue->Thread() : 0;
}

bool SetWindowMethod(HWND wnd, TWndMethod method) {
  auto rec = FindWindowRec(wnd);
  if (!rec || rec->Queue->Thread() != GetCurrentThreadId()) return false;
  rec->Method = std::move(method);
  return true;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

// ---- sending and posting

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop) {
  if (wnd == 0) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam, std::move(drop));
  TWindowRec* rec = CachedWindowRec(wnd);
  if (!rec) return false;
  return rec->Queue->Post(TQueueItem{wnd, msg, wParam, lParam, PostedMessageTime(), std::move(drop), nullptr},
                          rec);
}

bool PostThreadMessage(TThreadID thread, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop) {
  std::shared_ptr<TMessageQueue> q;
  if (thread == GetCurrentThreadId())
    q = CurrentQueue();
  else {
    std::lock_guard g(Registry().ThreadLock);
    auto it = Registry().Queues.find(thread);
    if (it != Registry().Queues.end()) q = it->second;
  }
  if (!q) return false;
  return q->Post(TQueueItem{0, msg, wParam, lParam, PostedMessageTime(), std::move(drop), nullptr}, nullptr);
}

bool SendMessageTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t timeout, LRESULT* result) {
  if (result) *result = 0;
  auto rec = FindWindowRec(wnd);
  if (!rec) return false;
  if (rec->Queue->Thread() == GetCurrentThreadId()) {
    LRESULT r = DeliverItem(TQueueItem{wnd, msg, wParam, lParam, 0, {}, nullptr});
    if (result) *result = r;
    return true;
  }
  const auto& self = CurrentQueue();
  auto send = std::make_shared<TSendRecord>();
  send->Sender = self;
  if (!rec->Queue->PostSent(TQueueItem{wnd, msg, wParam, lParam, GetTickCount64(), {}, send}, rec.get()))
    return false;
  TTimerSignalGuard timers{self.get()};
  uint64_t deadline = DeadlineOf(timeout);
  for (;;) {
    uint64_t seq = self->Seq();
    if (send->Done.load(std::memory_order_acquire)) break;
    // Messages sent to this thread are served while it waits, so two threads sending to each other go on.
    const bool served = self->ServeSent();
    if (send->Done.load(std::memory_order_acquire)) break;
    uint64_t left = RemainingMs(deadline);
    if (left == 0) return false;
    if (served) continue;
    self->WaitInput(uint32_t(left), false, seq);
  }
  if (result) *result = send->Result;
  return true;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  SendMessageTimeout(wnd, msg, wParam, lParam, INFINITE, &r);
  return r;
}

bool SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, TMessageDrop drop) {
  auto rec = FindWindowRec(wnd);
  if (!rec) return false;
  if (rec->Queue->Thread() == GetCurrentThreadId()) {
    DeliverItem(TQueueItem{wnd, msg, wParam, lParam, 0, {}, nullptr});
    return true;
  }
  return rec->Queue->PostSent(
      TQueueItem{wnd, msg, wParam, lParam, GetTickCount64(), std::move(drop), nullptr}, rec.get());
}

// ---- retrieving

bool PeekMessage(MSG& msg, HWND wnd, UINT fmin, UINT fmax, UINT removeMsg) {
  TQueueHolder& t = tQueue;
  const auto& q = QueueOf(t);
  q->ServeSent();
  q->PollSockets();
  q->ServeSent();
  bool remove = (removeMsg & PM_REMOVE) != 0;
  TMessageDrop drop;
  auto r = q->Retrieve(msg, wnd, fmin, fmax, remove, remove ? &drop : nullptr);
  if (r == TMessageQueue::gNone) return false;
  if (remove) {
    t.Retrieved = msg;
    t.RetrievedDrop = std::move(drop);
  }
  return true;
}

bool GetMessage(MSG& msg, HWND wnd, UINT fmin, UINT fmax) {
  TQueueHolder& t = tQueue;
  const auto& q = QueueOf(t);
  const bool unfiltered = wnd == 0 && fmin == 0 && fmax == 0;
  for (;;) {
    // With items taken over, an unfiltered retrieval returns one without waiting: the sequence, on the
    // line the posters write, is read only when a wait may follow.
    uint64_t seq = unfiltered && q->HasLocal() ? 0 : q->Seq();
    q->ServeSent();
    q->PollSockets();
    const bool served = q->ServeSent();
    TMessageDrop drop;
    auto r = q->Retrieve(msg, wnd, fmin, fmax, true, &drop);
    if (r == TMessageQueue::gQuit) return false;
    if (r == TMessageQueue::gMessage) {
      t.Retrieved = msg;
      t.RetrievedDrop = std::move(drop);
      return msg.message != WM_QUIT; // a posted WM_QUIT ends the loop as well
    }
    if (served) continue; // more may have been sent meanwhile
    // With a filter, unmatched posted messages must not keep us awake; matching timers still do.
    q->WaitInput(unfiltered ? INFINITE : q->NextTimerWait(wnd, fmin, fmax), unfiltered, seq);
  }
}

LRESULT DispatchMessage(const MSG& msg) {
  TQueueHolder& t = tQueue;
  TMessageDrop drop;
  if (t.RetrievedDrop) {
    if (t.Retrieved.hwnd == msg.hwnd && t.Retrieved.message == msg.message && t.Retrieved.wParam == msg.wParam &&
        t.Retrieved.lParam == msg.lParam)
      drop = std::move(t.RetrievedDrop);
    t.RetrievedDrop = nullptr;
  }
  if (msg.hwnd == 0) return 0;
  return Deliver(t, msg.hwnd, msg.message, msg.wParam, msg.lParam, drop);
}

void PostQuitMessage(int exitCode) {
  CurrentQueue()->SetQuit(exitCode);
}

void WaitMessage() {
  const auto& q = CurrentQueue();
  for (;;) {
    uint64_t seq = q->Seq();
    q->ServeSent();
    q->PollSockets();
    if (q->HasInput()) return;
    q->WaitInput(INFINITE, true, seq);
  }
}

uint32_t MsgWaitForMultipleObjects(const std::vector<TEvent*>& events, uint32_t timeout, bool wakeOnInput) {
  const auto& q = CurrentQueue();
  TQueueWaiter waiter(q.get());
  for (TEvent* e : events)
    e->AddWaiter(&waiter);
  struct TUnregister {
    const std::vector<TEvent*>& Events;
    TQueueWaiter* Waiter;
    ~TUnregister() {
      for (TEvent* e : Events)
        e->RemoveWaiter(Waiter);
    }
  } unregister{events, &waiter};
  TTimerSignalGuard timers{q.get()};
  uint64_t deadline = DeadlineOf(timeout);
  for (;;) {
    uint64_t seq = q->Seq();
    const bool served = q->ServeSent();
    if (served && wakeOnInput) return WAIT_OBJECT_0 + uint32_t(events.size()); // sent input counts as input
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i]->TryConsume()) return WAIT_OBJECT_0 + uint32_t(i);
    if (served) continue;
    if (wakeOnInput) {
      q->PollSockets();
      if (q->HasInput()) return WAIT_OBJECT_0 + uint32_t(events.size());
    }
    uint64_t left = RemainingMs(deadline);
    if (left == 0) return WAIT_TIMEOUT;
    q->WaitInput(uint32_t(left), wakeOnInput, seq);
  }
}

TWaitResult MsgWaitForEvent(TEvent& event, uint32_t timeout) {
  uint32_t r = MsgWaitForMultipleObjects({&event}, timeout, false);
  return r == WAIT_OBJECT_0 ? wrSignaled : r == WAIT_TIMEOUT ? wrTimeout : wrError;
}

bool HasPendingMessages() {
  const auto& q = CurrentQueue();
  q->PollSockets();
  return q->HasInput();
}

bool ProcessMessages() {
  MSG msg;
  while (PeekMessage(msg)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return false;
    }
    DispatchMessage(msg);
  }
  return true;
}

int RunMessageLoop(const std::function<void(const std::exception_ptr&)>& onError) {
  MSG msg;
  for (;;) {
    try {
      if (!GetMessage(msg)) return int(msg.wParam);
      DispatchMessage(msg);
    } catch (...) {
      if (!onError) throw;
      onError(std::current_exception());
    }
  }
}

int GetMessageQueueHandle() {
  return CurrentQueue()->Handle();
}

// ---- timers and names

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, uint32_t interval) {
  auto rec = FindWindowRec(wnd);
  if (!rec || rec->Queue->Thread() != GetCurrentThreadId()) return 0;
  return rec->Queue->SetTimer(wnd, id, interval);
}

bool KillTimer(HWND wnd, UINT_PTR id) {
  auto rec = FindWindowRec(wnd);
  if (!rec || rec->Queue->Thread() != GetCurrentThreadId()) return false;
  return rec->Queue->KillTimer(wnd, id);
}

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard g(Registry().NameLock);
  auto it = Registry().Names.find(name);
  if (it != Registry().Names.end()) return it->second;
  if (Registry().NextName > 0xFFFF) return 0;
  return Registry().Names[name] = Registry().NextName++;
}

// ---- main-thread synchronisation

void InstallMainThreadSync() {
  if (gSyncWindow.load()) return;
  SetMainThreadID(GetCurrentThreadId());
  HWND h = AllocateHWnd([](TMessage& m) {
    if (m.Msg == CM_SYNCHRONIZE) {
      auto* call = reinterpret_cast<TSyncCall*>(m.WParam);
      try {
        (*call->Proc)();
      } catch (...) {
        call->Error = std::current_exception();
      }
    } else if (m.Msg == CM_QUEUE) {
      std::unique_ptr<TThreadProc> proc(reinterpret_cast<TThreadProc*>(m.WParam));
      (*proc)();
    }
  });
  gSyncWindow.store(h);
  TThreadSyncHook hook;
  hook.Synchronize = [](const TThreadProc& proc) {
    TSyncCall call{&proc, nullptr};
    if (!SendMessageTimeout(gSyncWindow.load(), CM_SYNCHRONIZE, WPARAM(&call), 0, INFINITE, nullptr))
      proc(); // the main thread's window is gone: run here rather than lose the call
    if (call.Error) std::rethrow_exception(call.Error);
  };
  hook.Queue = [](TThreadProc proc) {
    auto* p = new TThreadProc(std::move(proc));
    if (!PostMessage(gSyncWindow.load(), CM_QUEUE, WPARAM(p), 0,
                     [](WPARAM w, LPARAM) { delete reinterpret_cast<TThreadProc*>(w); }))
      delete p;
  };
  hook.Wait = [](TEvent& e, uint32_t timeout) { return MsgWaitForEvent(e, timeout); };
  SetThreadSyncHook(std::move(hook));
}

void RemoveMainThreadSync() {
  HWND h = gSyncWindow.exchange(0);
  if (!h) return;
  SetThreadSyncHook({});
  DeallocateHWnd(h);
}
