// Many threads posting and sending to one owner thread that sleeps in each of the ways a loop can: on the
// queue's handle in poll (as the GUI loop does), in GetMessage, in MsgWaitForMultipleObjects. Producers
// work in rounds with a pause after each, so the owner runs dry and sleeps: a wake lost when nothing more
// comes after leaves a round unfinished. Every sender's order is checked, and once a round is pumped
// the handle must go quiet again.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Messages.h"

namespace {

constexpr UINT kPosted = WM_USER + 10, kThreadMsg = WM_USER + 11, kNotify = WM_USER + 12, kSent = WM_USER + 13,
               kStop = WM_USER + 14, kHelper = WM_USER + 15;

enum class TOwnerWait { Handle, GetMessage, MsgWait };
enum class TKind { Post, ThreadPost, Notify, Send };

struct TStressCase {
  const char* Name;
  TOwnerWait Wait;
  int Batch;            // messages pumped per wake before the loop sleeps again (0: until none is left)
  // Every how many messages the owner's procedure sends to another thread (0: never); every seventh such
  // wait is one for an event instead. Both ignore posted input while posts keep coming in.
  int WaitEvery;
  int HelperDelayUs; // how long that thread takes to answer
  int Rounds, Burst;
  int GapUs; // the longest pause between two calls of a producer (0: a pause now and then)
  std::vector<TKind> Producers;
};

// A thread that answers sent messages at once, for the owner to send to.
class THelper {
public:
  explicit THelper(int delayUs) {
    FThread = std::thread([this, delayUs] {
      Wnd = AllocateHWnd([delayUs](TMessage& m) {
        if (delayUs) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        m.Result = LRESULT(m.WParam + 1);
      });
      Id = GetCurrentThreadId();
      Ready.SetEvent();
      RunMessageLoop({});
      DeallocateHWnd(Wnd);
    });
    Ready.WaitFor(5000);
  }
  ~THelper() {
    PostThreadMessage(Id, WM_QUIT, 0, 0);
    FThread.join();
  }
  HWND Wnd = 0;
  TThreadID Id = 0;
  TEvent Ready;

private:
  std::thread FThread;
};

class TOwner {
public:
  TOwner(const TStressCase& c, size_t senders, HWND helper) : FCase(c), FHelper(helper), FNext(senders, 0) {
    FThread = std::thread([this] { Run(); });
    Ready.WaitFor(5000);
  }
  ~TOwner() {
    FStop = true;
    PostThreadMessage(Id, kStop, 0, 0);
    FThread.join();
  }
  // Waits until the owner has taken `total` messages; false when they did not all come in time.
  bool AwaitTotal(uint64_t total) {
    {
      std::lock_guard g(FLock);
      FTarget = total;
      if (FReceived >= total) return true;
      FReached.ResetEvent();
    }
    return FReached.WaitFor(20000) == wrSignaled;
  }
  uint64_t Received() {
    std::lock_guard g(FLock);
    return FReceived;
  }
  std::string Error() {
    std::lock_guard g(FLock);
    return FError;
  }

  HWND Wnd = 0;
  TThreadID Id = 0;
  int Handle = -1; // the queue's handle, which other threads may poll too
  TEvent Ready;

private:
  void Run() {
    Wnd = AllocateHWnd([this](TMessage& m) { Procedure(m); });
    Id = GetCurrentThreadId();
    Handle = GetMessageQueueHandle();
    Ready.SetEvent();
    MSG msg;
    while (!FStop) {
      switch (FCase.Wait) {
      case TOwnerWait::Handle: {
        pollfd p{GetMessageQueueHandle(), POLLIN, 0};
        poll(&p, 1, -1);
        Pump(FCase.Batch);
        break;
      }
      case TOwnerWait::GetMessage:
        if (!GetMessage(msg)) return;
        Take(msg);
        break;
      case TOwnerWait::MsgWait:
        MsgWaitForMultipleObjects({}, INFINITE, true);
        Pump(FCase.Batch);
        break;
      }
    }
    DeallocateHWnd(Wnd);
  }
  void Pump(int batch) {
    MSG msg;
    for (int n = 0; (batch == 0 || n < batch) && PeekMessage(msg); ++n)
      Take(msg);
  }
  void Take(const MSG& msg) {
    if (msg.hwnd == 0) {
      if (msg.message == kThreadMsg) Count(msg.wParam, msg.lParam, "thread message");
      return;
    }
    DispatchMessage(msg);
  }
  void Procedure(TMessage& m) {
    switch (m.Msg) {
    case kPosted:
      Count(m.WParam, m.LParam, "posted");
      break;
    case kNotify:
      Count(m.WParam, m.LParam, "notify");
      break;
    case kSent:
      Count(m.WParam, m.LParam, "sent");
      m.Result = m.LParam + 1;
      break;
    }
    if (FCase.WaitEvery && FDepth == 0 && ++FHandled % FCase.WaitEvery == 0) {
      ++FDepth;
      if (FHandled % (7 * FCase.WaitEvery) == 0)
        MsgWaitForEvent(FNever, 1);
      else if (SendMessage(FHelper, kHelper, 1, 0) != 2)
        Fail("the helper's answer was lost");
      --FDepth;
    }
  }
  void Count(WPARAM sender, LPARAM seq, const char* kind) {
    std::lock_guard g(FLock);
    if (sender >= FNext.size() || FNext[sender] != seq) {
      if (FError.empty())
        FError = std::string(kind) + " message " + std::to_string(seq) + " of sender " + std::to_string(sender) +
                 " came when " + std::to_string(sender < FNext.size() ? FNext[sender] : -1) + " was due";
    } else
      ++FNext[sender];
    if (++FReceived >= FTarget) FReached.SetEvent();
  }
  void Fail(const char* what) {
    std::lock_guard g(FLock);
    if (FError.empty()) FError = what;
  }

  const TStressCase& FCase;
  const HWND FHelper;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  TEvent FNever{false, false};
  int FDepth = 0;
  uint64_t FHandled = 0;
  std::mutex FLock;
  std::vector<LPARAM> FNext; // each sender's next sequence number
  uint64_t FReceived = 0, FTarget = UINT64_MAX;
  TEvent FReached;
  std::string FError;
};

void PrintTo(const TStressCase& c, std::ostream* os) {
  *os << c.Name;
}

// A handle made readable by a wake that came after its message was taken is fine once; a pump that
// finds nothing must make it quiet again.
bool PollUntilQuiet(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (int i = 0; i < 10000; ++i) {
    if (poll(&p, 1, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Sends are slow round trips: fewer of them, so that a round stays short.
int CallsPerRound(const TStressCase& c, size_t producer) {
  return c.Producers[producer] == TKind::Send ? std::max(1, c.Burst / 8) : c.Burst;
}

class MessagesStress : public ::testing::TestWithParam<TStressCase> {};

TEST_P(MessagesStress, EveryMessageArrivesInItsSendersOrderAndTheHandleGoesQuiet) {
  const TStressCase& c = GetParam();
  THelper helper(c.HelperDelayUs);
  TOwner owner(c, c.Producers.size(), helper.Wnd);
  const size_t n = c.Producers.size();
  std::barrier sync(std::ptrdiff_t(n + 1));
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0}, wrongAnswers{0};
  std::vector<std::thread> producers;
  for (size_t s = 0; s < n; ++s)
    producers.emplace_back([&, s] {
      std::minstd_rand rnd(unsigned(s + 1));
      LPARAM seq = 0;
      for (;;) {
        sync.arrive_and_wait(); // a round starts
        if (stop) return;
        int count = CallsPerRound(c, s);
        for (int i = 0; i < count; ++i) {
          bool ok = true;
          switch (c.Producers[s]) {
          case TKind::Post:
            ok = PostMessage(owner.Wnd, kPosted, WPARAM(s), seq);
            break;
          case TKind::ThreadPost:
            ok = PostThreadMessage(owner.Id, kThreadMsg, WPARAM(s), seq);
            break;
          case TKind::Notify:
            ok = SendNotifyMessage(owner.Wnd, kNotify, WPARAM(s), seq);
            break;
          case TKind::Send: {
            LRESULT r = 0;
            if (!SendMessageTimeout(owner.Wnd, kSent, WPARAM(s), seq, 20000, &r) || r != seq + 1) ++wrongAnswers;
            break;
          }
          }
          if (!ok) ++refused;
          ++seq;
          // A pause now and then within the round too, so the owner also runs dry midway.
          if (c.GapUs)
            std::this_thread::sleep_for(std::chrono::microseconds(rnd() % c.GapUs));
          else if (rnd() % 40 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 200));
        }
        sync.arrive_and_wait(); // the round's calls have all returned
      }
    });
  // Ends the producers however the rounds end; they wait at the start of the next round.
  struct TEnd {
    std::atomic<bool>& Stop;
    std::barrier<>& Sync;
    std::vector<std::thread>& Producers;
    ~TEnd() {
      Stop = true;
      Sync.arrive_and_wait();
      for (auto& t : Producers)
        t.join();
    }
  } end{stop, sync, producers};
  uint64_t perRound = 0;
  for (size_t s = 0; s < n; ++s)
    perRound += uint64_t(CallsPerRound(c, s));
  uint64_t expected = 0;
  for (int r = 0; r < c.Rounds; ++r) {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    expected += perRound;
    ASSERT_TRUE(owner.AwaitTotal(expected))
        << "round " << r << ": " << owner.Received() << " of " << expected << " arrived; " << owner.Error();
    // Everything has come: the owner's handle must go quiet, or a loop watching it would spin.
    ASSERT_TRUE(PollUntilQuiet(owner.Handle)) << "round " << r << ": the handle stayed readable";
  }
  EXPECT_EQ(owner.Error(), "");
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(wrongAnswers.load(), 0);
}

using enum TKind;
// Name, owner's wait, batch, waits in its procedure, helper's delay, rounds, calls per round, gaps, producers.
const TStressCase StressCases[] = {
    {"HandleLoop", TOwnerWait::Handle, 16, 0, 0, 150, 120, 0, {Post, Post, Post, Post}},
    {"HandleLoopWaitingInItsProcedure", TOwnerWait::Handle, 16, 7, 0, 150, 120, 0,
     {Post, Post, Post, ThreadPost, Notify, Send}},
    {"HandleLoopPumpingDry", TOwnerWait::Handle, 0, 7, 0, 150, 120, 0, {Post, Post, Notify, Send, Send}},
    // Each message's procedure waits for a slow answer, and posts land at any moment of that wait; the
    // last post of a round must still wake the loop.
    {"HandleLoopSendingForEachMessage", TOwnerWait::Handle, 1, 1, 150, 1500, 2, 400, {Post}},
    {"GetMessage", TOwnerWait::GetMessage, 0, 0, 0, 150, 120, 0, {Post, Post, Post, Post}},
    {"GetMessageWaitingInItsProcedure", TOwnerWait::GetMessage, 0, 7, 0, 150, 120, 0,
     {Post, Post, ThreadPost, Notify, Send}},
    {"MsgWait", TOwnerWait::MsgWait, 16, 7, 0, 150, 120, 0, {Post, Post, Post, ThreadPost, Notify, Send}},
    {"MsgWaitSendingForEachMessage", TOwnerWait::MsgWait, 1, 1, 150, 1500, 2, 400, {Post, ThreadPost}},
};

INSTANTIATE_TEST_SUITE_P(Owners, MessagesStress, ::testing::ValuesIn(StressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
