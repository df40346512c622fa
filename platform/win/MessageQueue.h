#pragma once
// Internals of the message layer shared by Messages.cpp and WinSock.cpp; not for other folders.
#include <time.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/Messages.h"

class TMessageQueue;

// A cross-thread SendMessage waiting for its answer.
struct TSendRecord {
  std::shared_ptr<TMessageQueue> Sender;
  std::atomic<bool> Done{false};
  LRESULT Result = 0;
  // Any thread: sets the result and wakes the sender.
  void Answer(LRESULT r);
};

// The rarely used parts of a queued message, kept out of line so that the common item stays small.
struct TQueueExtra {
  TMessageDrop Drop;
  std::shared_ptr<TSendRecord> Send; // set for a waiting SendMessage
};

struct TQueueItem {
  HWND Wnd = 0;
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  uint64_t Time = 0;
  std::unique_ptr<TQueueExtra> Extra;

  TQueueItem() = default;
  TQueueItem(HWND wnd, UINT msg, WPARAM w, LPARAM l, uint64_t time, TMessageDrop drop,
             std::shared_ptr<TSendRecord> send)
      : Wnd(wnd), Msg(msg), WParam(w), LParam(l), Time(time) {
    if (drop || send) Extra.reset(new TQueueExtra{std::move(drop), std::move(send)});
  }
  const std::shared_ptr<TSendRecord>& SendRecord() const {
    static const std::shared_ptr<TSendRecord> none;
    return Extra ? Extra->Send : none;
  }
  const TMessageDrop& DropFn() const {
    static const TMessageDrop none;
    return Extra ? Extra->Drop : none;
  }
  TMessageDrop TakeDrop() { return Extra ? std::move(Extra->Drop) : TMessageDrop{}; }
};

// A queue of items in chunks of slots: appending never moves the items already queued (no copy under the
// posters' lock as the backlog grows), and chunks taken empty are kept for the next items, so a steady
// stream of messages allocates nothing (spare chunks past kKeep slots are freed).
template <class T> class TItemRing {
  static constexpr size_t kChunk = 256;
  struct alignas(64) TChunk {
    T Items[kChunk];
    TChunk* Next = nullptr;
  };

public:
  static constexpr size_t kKeep = 1 << 16;
  using TChunkPtr = std::unique_ptr<TChunk>;

  class iterator {
  public:
    T& operator*() const { return C->Items[O]; }
    T* operator->() const { return &C->Items[O]; }
    iterator& operator++() {
      ++I;
      if (++O == kChunk) {
        C = C->Next;
        O = 0;
      }
      return *this;
    }
    bool operator==(const iterator& o) const { return I == o.I; }
    bool operator!=(const iterator& o) const { return I != o.I; }

  private:
    friend class TItemRing;
    iterator(TChunk* c, size_t o, size_t i) : C(c), O(o), I(i) {}
    TChunk* C;
    size_t O, I; // slot in the chunk; position in the ring
  };

  TItemRing() = default;
  TItemRing(const TItemRing&) = delete;
  TItemRing& operator=(const TItemRing&) = delete;
  ~TItemRing() {
    while (FHead) {
      TChunk* next = FHead->Next;
      delete FHead;
      FHead = next;
    }
    while (FSpare) {
      TChunk* next = FSpare->Next;
      delete FSpare;
      FSpare = next;
    }
  }

  // True when the next push_back needs a chunk that the spares do not hold. A caller that holds a lock
  // around push_back makes one with MakeChunk outside it and hands it in with AddSpare.
  bool NeedsChunk() const { return !FSpare && (!FTail || FLast == kChunk); }
  static TChunkPtr MakeChunk() { return TChunkPtr(new TChunk); }
  void AddSpare(TChunkPtr c) {
    c->Next = FSpare;
    FSpare = c.release();
    ++FSpareCount;
  }

  bool empty() const { return FCount == 0; }
  size_t size() const { return FCount; }
  iterator begin() { return iterator(FHead, FFirst, 0); }
  iterator end() { return iterator(nullptr, 0, FCount); }
  T& front() { return FHead->Items[FFirst]; }
  void push_back(T&& item) {
    if (!FTail) {
      FHead = FTail = TakeChunk();
      FFirst = FLast = 0;
    } else if (FLast == kChunk) {
      FTail = FTail->Next = TakeChunk();
      FLast = 0;
    }
    FTail->Items[FLast++] = std::move(item);
    ++FCount;
  }
  void pop_front() {
    FHead->Items[FFirst] = T();
    --FCount;
    if (++FFirst == kChunk || FCount == 0) DropHead();
  }
  // The next item's iterator; later items move up one slot.
  iterator erase(iterator it) {
    if (it.I == 0) {
      pop_front();
      return begin();
    }
    iterator at = it, next = it;
    for (++next; next.I < FCount; ++at, ++next)
      *at = std::move(*next);
    *at = T();
    --FCount;
    if (--FLast == 0 && FCount > 0) {
      // the last chunk ran empty: the one before it ends the ring
      TChunk* prev = FHead;
      while (prev->Next != FTail)
        prev = prev->Next;
      GiveChunk(FTail);
      FTail = prev;
      FTail->Next = nullptr;
      FLast = kChunk;
    }
    return it.I < FCount ? it : end();
  }
  void swap(TItemRing& o) noexcept {
    std::swap(FHead, o.FHead);
    std::swap(FTail, o.FTail);
    std::swap(FSpare, o.FSpare);
    std::swap(FFirst, o.FFirst);
    std::swap(FLast, o.FLast);
    std::swap(FCount, o.FCount);
    std::swap(FSpareCount, o.FSpareCount);
  }

private:
  // The head chunk is used up (or the ring is empty): it goes to the spares.
  void DropHead() {
    TChunk* old = FHead;
    FHead = FCount ? old->Next : nullptr;
    if (!FHead) FTail = nullptr;
    FFirst = 0;
    if (!FHead) FLast = 0;
    old->Next = nullptr;
    GiveChunk(old);
  }
  TChunk* TakeChunk() {
    if (!FSpare) return new TChunk;
    TChunk* c = FSpare;
    FSpare = c->Next;
    c->Next = nullptr;
    --FSpareCount;
    return c;
  }
  void GiveChunk(TChunk* c) {
    if (FSpareCount * kChunk >= kKeep) {
      delete c;
      return;
    }
    c->Next = FSpare;
    FSpare = c;
    ++FSpareCount;
  }

  TChunk *FHead = nullptr, *FTail = nullptr, *FSpare = nullptr;
  size_t FFirst = 0, FLast = 0; // first used slot of the head chunk; slots used in the tail chunk
  size_t FCount = 0, FSpareCount = 0;
};

struct TWindowRec {
  HWND Handle = 0;
  std::shared_ptr<TMessageQueue> Queue;
  TWndMethod Method; // touched only on the owner thread
  bool Alive = true; // guarded by the queue's lock
};

struct TTimerRec {
  HWND Wnd;
  UINT_PTR Id;
  uint32_t Interval;
  uint64_t Due;
};

// One thread's queue. Posted and sent items are guarded by FLock; timers and sockets belong to the owner
// thread. The epoll descriptor watches a wake eventfd, a timerfd for the next timer and selected sockets.
class TMessageQueue : public std::enable_shared_from_this<TMessageQueue> {
public:
  explicit TMessageQueue(TThreadID thread);
  ~TMessageQueue();

  TThreadID Thread() const { return FThread; }
  int Handle() const { return FEpoll; }

  // Enqueue from any thread; false when the queue has ended or the window is no longer alive.
  bool Post(TQueueItem&& item, TWindowRec* wnd);
  bool PostSent(TQueueItem&& item, TWindowRec* wnd);
  // Wakes the owner's wait (any thread).
  void Wake();
  void SetQuit(int code);

  // Owner thread only.
  // Serves the sent items waiting when it begins (those sent meanwhile wait for the next call); true
  // when one was served.
  bool ServeSent();
  // Takes (or copies) the first posted item matching the filter, a due timer, or the quit request.
  enum TGet { gNone, gMessage, gQuit };
  TGet Retrieve(MSG& msg, HWND wnd, UINT fmin, UINT fmax, bool remove, TMessageDrop* drop);
  bool HasInput();
  // Posted items already taken over by the owner (owner thread only; no shared line is read).
  bool HasLocal() const { return !FLocal.empty(); }
  bool HasSent();
  // Changes whenever something is queued or Wake is called; a wait given the value read before its
  // checks returns at once if it changed since, so no wake is lost.
  uint64_t Seq() const { return FSeq.load(std::memory_order_acquire); }
  // Waits up to timeout ms (INFINITE: no limit), turning socket events into posted messages. With anyInput
  // false only sent messages and Wake end the wait (posted messages and timers wait for the loop).
  void WaitInput(uint32_t timeout, bool anyInput, uint64_t seq);
  // Milliseconds until the next timer that a retrieval with this filter would return (INFINITE: none).
  uint32_t NextTimerWait(HWND wnd, UINT fmin, UINT fmax) const;
  // Handles ready sockets without waiting.
  void PollSockets();
  // After a wait that ignored timers: if it drained the timer descriptor while a timer was due, arms it
  // again, so that an outside loop watching Handle() still sees that timer (owner thread).
  void RestoreTimerSignal();
  // Destroys a window of this thread: purges its items, timers and sockets.
  void DestroyWindow(const std::shared_ptr<TWindowRec>& wnd);
  void AddWindow(HWND h) { FWindows.push_back(h); }
  // At thread exit: ends the queue and every window it owns.
  void Shutdown();

  // Timers (owner thread).
  UINT_PTR SetTimer(HWND wnd, UINT_PTR id, uint32_t interval);
  bool KillTimer(HWND wnd, UINT_PTR id);

  // Sockets selected on this queue (owner thread); the socket unit keeps their state.
  std::atomic<int> SocketCount{0};

private:
  bool DueTimer(MSG& msg, HWND wnd, UINT fmin, UINT fmax, bool remove);
  void ArmTimerFd();
  void ClearSignalLocked();
  void SignalLocked();
  static bool Matches(const TQueueItem& it, HWND wnd, UINT fmin, UINT fmax);

  // What posters write (under FLock) and what the owner reads often lie on cache lines of their own,
  // apart from the owner's own fields: a line shared by both moves between processors on every post.
  const TThreadID FThread;
  int FEpoll = -1, FEvent = -1, FTimerFd = -1;
  alignas(64) std::mutex FLock;
  bool FSignaled = false;
  bool FDead = false;
  bool FQuit = false;
  int FQuitCode = 0;
  alignas(64) TItemRing<TQueueItem> FPosted;
  std::atomic<uint64_t> FSeq{0};
  alignas(64) TItemRing<TQueueItem> FSent;
  std::atomic<size_t> FSentCount{0};
  // Posted items taken over in one batch by the owner thread (older than FPosted); owner thread only.
  alignas(64) TItemRing<TQueueItem> FLocal;
  std::vector<TTimerRec> FTimers;
  uint64_t FArmedDue = 0;
  bool FTimerOwed = false; // a wait that ignored timers drained the timer descriptor
  std::vector<HWND> FWindows;
};

// The time a posted message carries: the tick count at the clock's coarse resolution (a few ms, as
// the platform's message time), which costs no clock read.
inline uint64_t PostedMessageTime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// The calling thread's queue, created on first use.
const std::shared_ptr<TMessageQueue>& CurrentQueue();
std::shared_ptr<TWindowRec> FindWindowRec(HWND wnd);
// The same through a per-thread cache of the last window used (handles are never reused); null when the
// window does not exist. The pointer stays valid until the calling thread's next lookup.
TWindowRec* CachedWindowRec(HWND wnd);
// Delivers an item to its window on the current thread (sent or posted).
LRESULT DeliverItem(const TQueueItem& item);

// Socket side (WinSock.cpp): epoll events for a descriptor of this queue; a window going away.
void HandleSocketEvent(TMessageQueue* queue, int fd, uint32_t events);
void ForgetWindowSockets(TMessageQueue* queue, HWND wnd);
void ForgetQueueSockets(TMessageQueue* queue);
