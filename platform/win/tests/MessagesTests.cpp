#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "Pump.h"
#include "platform/win/Messages.h"

namespace {

struct TLogged {
  UINT Msg;
  WPARAM W;
  LPARAM L;
  TThreadID Thread;
};

// A hidden window of the calling thread that records what it receives.
class TRecorder {
public:
  TRecorder() {
    Wnd = AllocateHWnd([this](TMessage& m) {
      Log.push_back({m.Msg, m.WParam, m.LParam, GetCurrentThreadId()});
      if (Handler) Handler(m);
    });
  }
  ~TRecorder() { DeallocateHWnd(Wnd); }
  HWND Wnd;
  std::vector<TLogged> Log;
  std::function<void(TMessage&)> Handler;
};

// A thread with its own window and loop; Run queues work onto it.
class TLoopThread {
public:
  TLoopThread() {
    FThread = std::thread([this] {
      Recorder = std::make_unique<TRecorder>();
      Id = GetCurrentThreadId();
      Ready.SetEvent();
      RunMessageLoop([this](const std::exception_ptr&) { ++Errors; });
      Recorder.reset();
    });
    Ready.WaitFor(5000);
  }
  ~TLoopThread() {
    PostThreadMessage(Id, WM_QUIT, 0, 0);
    FThread.join();
  }
  HWND Wnd() const { return Recorder->Wnd; }
  std::unique_ptr<TRecorder> Recorder;
  TThreadID Id = 0;
  TEvent Ready;
  std::atomic<int> Errors{0};

private:
  std::thread FThread;
};

} // namespace

TEST(Messages, PostedMessagesKeepFifoOrderPerSender) {
  TRecorder r;
  constexpr int kSenders = 4, kEach = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(PostMessage(r.Wnd, WM_USER + 1, WPARAM(s), LPARAM(i)));
    });
  for (auto& t : senders)
    t.join();
  ASSERT_TRUE(PumpUntil([&] { return r.Log.size() == kSenders * kEach; }));
  std::map<WPARAM, LPARAM> last;
  for (auto& m : r.Log) {
    auto it = last.find(m.W);
    if (it != last.end()) {
      ASSERT_EQ(it->second + 1, m.L) << "sender " << m.W;
    }
    last[m.W] = m.L;
  }
  EXPECT_EQ(last.size(), size_t(kSenders));
}

// A GUI-style loop (wait on the queue's handle, then pump) while several threads post bursts: every first
// post after the queue ran dry must make the handle readable, nothing is lost, each sender's order holds
// and the handle goes quiet once all is pumped.
TEST(Messages, ALoopOnTheQueueHandleGetsEveryBurstFromManyThreads) {
  TRecorder r;
  ProcessMessages();
  constexpr int kSenders = 4, kBursts = 20, kEach = 300; // bursts longer than a chunk of the queue
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kEach; ++i)
          PostMessage(r.Wnd, WM_USER, WPARAM(s), LPARAM(b * kEach + i));
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (s + 1))); // let the queue run dry
      }
    });
  pollfd p{GetMessageQueueHandle(), POLLIN, 0};
  const size_t total = size_t(kSenders) * kBursts * kEach;
  while (r.Log.size() < total) {
    if (poll(&p, 1, 5000) != 1) break;
    ProcessMessages();
  }
  for (auto& t : senders)
    t.join();
  ASSERT_EQ(r.Log.size(), total) << "the handle stayed quiet while messages waited";
  std::vector<LPARAM> next(kSenders, 0);
  for (auto& m : r.Log) {
    ASSERT_EQ(m.L, next[m.W]++) << "sender " << m.W;
  }
  ProcessMessages();
  EXPECT_EQ(poll(&p, 1, 0), 0) << "quiet once pumped";
}

// A backlog of many chunks: a filtered retrieval takes from its middle, a destroyed window's messages go
// from between the others', and what is left keeps its order.
TEST(Messages, FilteredTakesAndPurgesKeepTheOrderOfALongBacklog) {
  TRecorder keep;
  HWND gone = AllocateHWnd([](TMessage&) {});
  constexpr int kEach = 3000;
  int dropped = 0;
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(PostMessage(keep.Wnd, WM_USER + (i % 3 == 0 ? 2 : 1), WPARAM(i), 0));
    ASSERT_TRUE(PostMessage(gone, WM_USER, 1, 0, [&](WPARAM w, LPARAM) { dropped += int(w); }));
  }
  MSG msg;
  std::vector<WPARAM> filtered;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(PeekMessage(msg, keep.Wnd, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    filtered.push_back(msg.wParam);
  }
  ASSERT_TRUE(DeallocateHWnd(gone));
  EXPECT_EQ(dropped, kEach);
  ASSERT_TRUE(PumpUntil([&] { return keep.Log.size() == size_t(kEach - 500); }));
  for (size_t i = 0; i < filtered.size(); ++i)
    ASSERT_EQ(filtered[i], WPARAM(3 * i));
  WPARAM last = 0;
  for (auto& m : keep.Log) {
    ASSERT_TRUE(m.W > last || last == 0);
    ASSERT_TRUE(m.Msg == WM_USER + 1 || m.W >= 1500);
    last = m.W;
  }
  EXPECT_FALSE(PeekMessage(msg));
}

TEST(Messages, SentMessagesAreServedAheadOfPosted) {
  TRecorder r;
  std::thread other([&] {
    PostMessage(r.Wnd, WM_USER + 1, 1, 0);
    PostMessage(r.Wnd, WM_USER + 1, 2, 0);
    SendNotifyMessage(r.Wnd, WM_USER + 2, 3, 0);
  });
  other.join();
  ASSERT_TRUE(PumpUntil([&] { return r.Log.size() == 3; }));
  EXPECT_EQ(r.Log[0].Msg, WM_USER + 2u);
  EXPECT_EQ(r.Log[1].W, 1u);
  EXPECT_EQ(r.Log[2].W, 2u);
}

// A thread that sends notify messages faster than the window's procedure takes them: each take of
// the queue serves the sent messages that were there when it began, so posted messages still come.
TEST(Messages, AStreamOfSentMessagesLetsPostedOnesThrough) {
  TRecorder r;
  std::atomic<bool> stop{false}, ranOut{false};
  bool posted = false;
  r.Handler = [&](TMessage& m) {
    if (m.Msg == WM_USER + 2) { // 50 µs of work
      const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (std::chrono::steady_clock::now() < end) {
      }
    }
    if (m.Msg == WM_USER + 1) posted = true;
  };
  std::thread sender([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop.load()) {
      // at most 32 a millisecond, against the procedure's 20: the backlog grows, but slowly
      for (int i = 0; i < 32; ++i) SendNotifyMessage(r.Wnd, WM_USER + 2, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::chrono::steady_clock::now() > end) {
        ranOut = true;
        break;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a backlog of sent messages first
  PostMessage(r.Wnd, WM_USER + 1, 7, 0);
  EXPECT_TRUE(PumpUntil([&] { return posted; }, 20000));
  stop = true;
  sender.join();
  EXPECT_FALSE(ranOut) << "the posted message came only once the sender had stopped";
}

// GetMessage holding posted messages already taken over skips the queue's sequence; a sent message
// whose procedure pumps those messages in a loop of its own leaves it waiting for the next one.
TEST(Messages, ANestedLoopInASentMessageEmptiesTheBacklogAndGetMessageWaitsForTheNext) {
  TRecorder r;
  r.Handler = [](TMessage& m) {
    if (m.Msg != WM_USER + 2) return;
    MSG nested;
    while (PeekMessage(nested))
      DispatchMessage(nested);
  };
  for (WPARAM w = 1; w <= 3; ++w)
    PostMessage(r.Wnd, WM_USER + 1, w, 0);
  MSG msg;
  ASSERT_TRUE(GetMessage(msg));
  EXPECT_EQ(msg.wParam, 1u);
  DispatchMessage(msg);
  std::thread([&] { SendNotifyMessage(r.Wnd, WM_USER + 2, 0, 0); }).join();
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessage(r.Wnd, WM_USER + 1, 4, 0);
  });
  ASSERT_TRUE(GetMessage(msg));
  later.join();
  EXPECT_EQ(msg.message, WM_USER + 1u);
  EXPECT_EQ(msg.wParam, 4u);
  DispatchMessage(msg);
  std::vector<WPARAM> order;
  for (const TLogged& l : r.Log)
    order.push_back(l.Msg == WM_USER + 2 ? 0 : l.W);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 0, 2, 3, 4}));
}

TEST(Messages, SameThreadSendCallsTheProcedureAtOnce) {
  TRecorder r;
  r.Handler = [](TMessage& m) { m.Result = LRESULT(m.WParam * 2); };
  EXPECT_EQ(SendMessage(r.Wnd, WM_USER, 21, 0), 42);
  ASSERT_EQ(r.Log.size(), 1u);
  EXPECT_TRUE(SendNotifyMessage(r.Wnd, WM_USER, 1, 0));
  EXPECT_EQ(r.Log.size(), 2u);
  EXPECT_TRUE(PostMessage(r.Wnd, WM_USER, 1, 0));
  EXPECT_EQ(r.Log.size(), 2u) << "a post never runs inside the call";
}

TEST(Messages, CrossThreadSendRunsOnTheWindowThreadAndReturnsItsResult) {
  TLoopThread t;
  t.Recorder->Handler = [](TMessage& m) { m.Result = LRESULT(m.WParam + 1); };
  EXPECT_EQ(SendMessage(t.Wnd(), WM_USER + 5, 41, 0), 42);
  EXPECT_EQ(t.Recorder->Log.back().Thread, t.Id);
  LRESULT r = 0;
  EXPECT_TRUE(SendMessageTimeout(t.Wnd(), WM_USER + 5, 1, 0, 5000, &r));
  EXPECT_EQ(r, 2);
}

TEST(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
  TRecorder mine;
  mine.Handler = [](TMessage& m) { m.Result = 100; };
  TLoopThread t;
  HWND back = mine.Wnd;
  // The other thread's procedure sends back to us while we wait for it.
  t.Recorder->Handler = [back](TMessage& m) { m.Result = SendMessage(back, WM_USER + 7, 0, 0) + 1; };
  EXPECT_EQ(SendMessage(t.Wnd(), WM_USER + 6, 0, 0), 101);
  ASSERT_EQ(mine.Log.size(), 1u);
  EXPECT_EQ(mine.Log[0].Thread, GetCurrentThreadId());
}

TEST(Messages, AWaitingSenderDoesNotRunPostedMessages) {
  TRecorder mine;
  TLoopThread t;
  HWND back = mine.Wnd;
  t.Recorder->Handler = [back](TMessage& m) {
    PostMessage(back, WM_USER + 8, 0, 0);
    m.Result = 5;
  };
  EXPECT_EQ(SendMessage(t.Wnd(), WM_USER + 6, 0, 0), 5);
  EXPECT_TRUE(mine.Log.empty());
  ASSERT_TRUE(PumpUntil([&] { return mine.Log.size() == 1; }));
}

TEST(Messages, MessagesToADestroyedWindowFailCleanly) {
  HWND wnd = AllocateHWnd([](TMessage&) {});
  int dropped = 0;
  auto drop = [&](WPARAM w, LPARAM) { dropped += int(w); };
  ASSERT_TRUE(PostMessage(wnd, WM_USER, 1, 0, drop));
  ASSERT_TRUE(PostMessage(wnd, WM_USER, 2, 0, drop));
  std::thread([&] { SendNotifyMessage(wnd, WM_USER, 4, 0, drop); }).join();
  ASSERT_TRUE(DeallocateHWnd(wnd));
  EXPECT_EQ(dropped, 7) << "pending payloads are released with the window";
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 8, 0, drop));
  EXPECT_EQ(dropped, 7) << "a refused post leaves the payload to the caller";
  EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(SendNotifyMessage(wnd, WM_USER, 0, 0));
  EXPECT_FALSE(SetTimer(wnd, 1, 10));
  EXPECT_FALSE(DeallocateHWnd(wnd));
}

TEST(Messages, ASenderWaitingOnAWindowThatGoesAwayGetsZero) {
  TEvent inside;
  TEvent release;
  HWND target = 0;
  TLoopThread t;
  t.Recorder->Handler = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      target = AllocateHWnd([](TMessage& mm) { mm.Result = 9; });
      m.Result = 1;
    } else if (m.Msg == WM_USER + 2) {
      inside.SetEvent();
      release.WaitFor(5000);
      DeallocateHWnd(target); // the send queued behind us is still waiting
    }
  };
  SendMessage(t.Wnd(), WM_USER + 1, 0, 0);
  PostMessage(t.Wnd(), WM_USER + 2, 0, 0);
  ASSERT_EQ(inside.WaitFor(5000), wrSignaled);
  std::thread releaser([&] {
    // Let the main thread enter its send first; the send cannot finish before release anyway.
    release.SetEvent();
  });
  LRESULT r = 7;
  bool ok = SendMessageTimeout(target, WM_USER, 0, 0, 5000, &r);
  releaser.join();
  // Either the window was gone before the send was queued (refused) or the queued send was dropped.
  EXPECT_EQ(r, 0);
  (void)ok;
}

TEST(Messages, ExceptionInACrossThreadSendReachesTheTargetLoop) {
  TLoopThread t;
  t.Recorder->Handler = [](TMessage& m) {
    if (m.Msg == WM_USER + 3) throw Exception("boom");
    m.Result = 1;
  };
  EXPECT_EQ(SendMessage(t.Wnd(), WM_USER + 3, 0, 0), 0);
  EXPECT_EQ(SendMessage(t.Wnd(), WM_USER + 4, 0, 0), 1) << "the loop goes on";
  EXPECT_EQ(t.Errors.load(), 1);
}

TEST(Messages, QuitComesAfterPostedMessages) {
  TRecorder r;
  PostMessage(r.Wnd, WM_USER, 1, 0);
  PostQuitMessage(3);
  PostMessage(r.Wnd, WM_USER, 2, 0);
  MSG msg;
  std::vector<WPARAM> seen;
  while (GetMessage(msg)) {
    DispatchMessage(msg);
    seen.push_back(msg.wParam);
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
}

TEST(Messages, ThreadMessagesArriveWithoutAWindow) {
  MSG msg;
  PeekMessage(msg); // a thread gets its queue on first use, as on the platform
  std::thread([id = GetCurrentThreadId()] { PostThreadMessage(id, WM_APP + 1, 5, 6); }).join();
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_EQ(msg.hwnd, 0u);
  EXPECT_EQ(msg.message, WM_APP + 1);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(DispatchMessage(msg), 0);
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_APP, 0, 0)) << "no such thread";
}

TEST(Messages, PeekWithFilterAndNoRemove) {
  TRecorder a, b;
  PostMessage(a.Wnd, WM_USER + 1, 1, 0);
  PostMessage(b.Wnd, WM_USER + 2, 2, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, b.Wnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(msg, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b.Wnd);
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_EQ(msg.hwnd, a.Wnd);
  EXPECT_FALSE(PeekMessage(msg));
}

TEST(Messages, TimersFireOnTheWindowThreadPerId) {
  std::atomic<int> one{0}, two{0};
  std::atomic<bool> wrongThread{false};
  TEvent enough;
  TLoopThread t; // declared last: its timers stop before what they touch goes away
  TThreadID id = t.Id;
  t.Recorder->Handler = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      m.Result = SetTimer(t.Wnd(), 1, 5) && SetTimer(t.Wnd(), 2, 5);
      return;
    }
    if (m.Msg != WM_TIMER) return;
    if (GetCurrentThreadId() != id) wrongThread = true;
    if (m.WParam == 1 && ++one == 3) KillTimer(t.Wnd(), 1);
    if (m.WParam == 2) ++two;
    if (one >= 3 && two >= 6) enough.SetEvent();
  };
  ASSERT_EQ(SendMessage(t.Wnd(), WM_USER + 1, 0, 0), 1);
  ASSERT_EQ(enough.WaitFor(5000), wrSignaled);
  SendMessage(t.Wnd(), WM_USER + 2, 0, 0);
  EXPECT_EQ(one.load(), 3) << "KillTimer stops only its own id";
  EXPECT_FALSE(wrongThread.load());
  EXPECT_EQ(SetTimer(t.Wnd(), 3, 10), 0u) << "timers are set on the window's own thread";
}

// A window thread that shares its processor with busy threads: its waits give the processor away and
// must still end when its timer is due, not after a fixed number of turns.
TEST(Messages, TimersFireWhileTheProcessorIsBusy) {
  // Pins this thread, and so the threads made below, to its processor, with two busy threads on it.
  struct TBusyProcessor {
    cpu_set_t Old;
    std::atomic<bool> Stop{false};
    std::vector<std::thread> Busy;
    TBusyProcessor() {
      sched_getaffinity(0, sizeof Old, &Old);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
      for (int i = 0; i < 2; ++i)
        Busy.emplace_back([this] {
          while (!Stop.load(std::memory_order_relaxed)) {
          }
        });
    }
    ~TBusyProcessor() {
      Stop = true;
      for (auto& b : Busy)
        b.join();
      sched_setaffinity(0, sizeof Old, &Old);
    }
  } busy;
  std::atomic<int> ticks{0};
  TEvent enough;
  TLoopThread t; // made on the busy processor; ends before what its timer touches
  t.Recorder->Handler = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) m.Result = SetTimer(t.Wnd(), 1, 5);
    if (m.Msg == WM_TIMER && ++ticks == 5) enough.SetEvent();
  };
  ASSERT_EQ(SendMessage(t.Wnd(), WM_USER + 1, 0, 0), 1);
  EXPECT_EQ(enough.WaitFor(5000), wrSignaled) << ticks.load() << " ticks";
}

TEST(Messages, RegisteredMessagesAreStablePerName) {
  UINT a = RegisterWindowMessage("Quellbar.Test.A");
  UINT b = RegisterWindowMessage("Quellbar.Test.B");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("Quellbar.Test.A"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(Messages, WaitingForEventsOrInput) {
  TEvent e1(false, false), e2(true, false);
  EXPECT_EQ(MsgWaitForMultipleObjects({&e1, &e2}, 0, true), WAIT_TIMEOUT);
  std::thread([&] { e2.SetEvent(); }).join();
  EXPECT_EQ(MsgWaitForMultipleObjects({&e1, &e2}, 5000, true), WAIT_OBJECT_0 + 1);
  e2.ResetEvent();
  TRecorder r;
  std::thread([&] { PostMessage(r.Wnd, WM_USER, 0, 0); }).join();
  EXPECT_EQ(MsgWaitForMultipleObjects({&e1, &e2}, 5000, true), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(MsgWaitForEvent(e1, 0), wrTimeout) << "queued input does not end an event-only wait";
  std::thread([&] { e1.SetEvent(); }).join();
  EXPECT_EQ(MsgWaitForEvent(e1, 5000), wrSignaled);
  EXPECT_FALSE(e1.IsSet()) << "auto-reset event consumed";
  ProcessMessages();
}

TEST(Messages, QueueHandleIsReadableWhileMessagesWait) {
  TRecorder r;
  ProcessMessages();
  pollfd p{GetMessageQueueHandle(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  std::thread([&] { PostMessage(r.Wnd, WM_USER, 0, 0); }).join();
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(r.Log.size(), 1u);
  EXPECT_EQ(poll(&p, 1, 0), 0) << "quiet again once pumped";
  SetTimer(r.Wnd, 1, 1);
  EXPECT_EQ(poll(&p, 1, 2000), 1) << "a due timer wakes an outside loop";
  ProcessMessages();
  KillTimer(r.Wnd, 1);
}

// Waits that ignore posted input (a send, an event-only wait) must leave the queue's handle readable
// for what was posted before them, or an outside loop watching it sleeps with messages waiting.
TEST(Messages, QueueHandleStaysReadableAfterWaitsThatIgnorePostedInput) {
  TRecorder r;
  ProcessMessages();
  TLoopThread other;
  other.Recorder->Handler = [](TMessage& m) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.Result = 7;
  };
  pollfd p{GetMessageQueueHandle(), POLLIN, 0};
  TEvent e;
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"send", [&] { EXPECT_EQ(SendMessage(other.Wnd(), WM_USER + 1, 0, 0), 7); }},
      {"event wait timing out", [&] { EXPECT_EQ(MsgWaitForEvent(e, 30), wrTimeout); }},
      {"event wait signalled",
       [&] {
         std::thread t([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
           e.SetEvent();
         });
         EXPECT_EQ(MsgWaitForEvent(e, 5000), wrSignaled);
         t.join();
       }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    r.Log.clear();
    PostMessage(r.Wnd, WM_USER, 0, 0);
    ASSERT_EQ(poll(&p, 1, 0), 1);
    wait();
    EXPECT_EQ(poll(&p, 1, 0), 1) << "posted input still waits";
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(r.Log.size(), 1u);
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
}

// The same for a timer that comes due during such a wait: the wait drains the timer's descriptor so as not
// to wake for it again, and must arm it again when it ends.
TEST(Messages, QueueHandleShowsATimerThatCameDueDuringWaitsThatIgnoreTimers) {
  TRecorder r;
  ProcessMessages();
  TLoopThread other;
  other.Recorder->Handler = [](TMessage& m) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m.Result = 7;
  };
  pollfd p{GetMessageQueueHandle(), POLLIN, 0};
  TEvent e;
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"send", [&] { EXPECT_EQ(SendMessage(other.Wnd(), WM_USER + 1, 0, 0), 7); }},
      {"event wait", [&] { EXPECT_EQ(MsgWaitForEvent(e, 30), wrTimeout); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    r.Log.clear();
    ASSERT_EQ(poll(&p, 1, 0), 0);
    SetTimer(r.Wnd, 1, 5); // due within the wait
    wait();
    EXPECT_EQ(poll(&p, 1, 0), 1) << "the due timer still shows";
    EXPECT_TRUE(ProcessMessages());
    KillTimer(r.Wnd, 1);
    ASSERT_EQ(r.Log.size(), 1u);
    EXPECT_EQ(r.Log[0].Msg, UINT(WM_TIMER));
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
}

TEST(Messages, EndingThreadDropsItsPendingMessages) {
  std::atomic<int> dropped{0};
  HWND wnd = 0;
  TEvent made, go;
  std::thread t([&] {
    wnd = AllocateHWnd([](TMessage&) {});
    made.SetEvent();
    go.WaitFor(5000);
  });
  made.WaitFor(5000);
  PostMessage(wnd, WM_USER, 1, 0, [&](WPARAM, LPARAM) { ++dropped; });
  SendNotifyMessage(wnd, WM_USER, 1, 0, [&](WPARAM, LPARAM) { ++dropped; });
  go.SetEvent();
  t.join();
  EXPECT_EQ(dropped.load(), 2);
  EXPECT_FALSE(IsWindow(wnd));
}

TEST(Messages, SynchronizeRunsOnTheMainThread) {
  InstallMainThreadSync();
  TThreadID ran = 0;
  int queued = 0;
  TThread* t = TThread::CreateAnonymousThread([&] {
    TThread::Synchronize([&] { ran = GetCurrentThreadId(); });
    TThread::Queue([&] { ++queued; });
  });
  TEvent done;
  t->OnTerminate = [&](TThread*) { done.SetEvent(); };
  t->Start();
  ASSERT_TRUE(PumpUntil([&] { return done.IsSet() && queued == 1; }));
  EXPECT_EQ(ran, GetCurrentThreadId());
  RemoveMainThreadSync();
}

TEST(Messages, FilteredGetMessageSkipsOthersAndWakesForItsTimer) {
  TRecorder a, b;
  PostMessage(a.Wnd, WM_USER, 1, 0);
  SetTimer(b.Wnd, 7, 5);
  MSG msg;
  ASSERT_TRUE(GetMessage(msg, b.Wnd, WM_TIMER, WM_TIMER));
  EXPECT_EQ(msg.hwnd, b.Wnd);
  EXPECT_EQ(msg.wParam, 7u);
  KillTimer(b.Wnd, 7);
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_EQ(msg.hwnd, a.Wnd) << "the other window's message is still there";
}
