// The streaming client against a server that misbehaves (tests/peers/hostilePeer.js on loopback): every
// scenario ends with a clear reason within its time-out, and the client's memory stays within a bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "ClientSim.h"

namespace {

using S = TZelkorClient;

// Resident bytes of this process now.
int64_t ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * int64_t(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed blocks in quarantine (AddressSanitizer) and add shadow memory, so the
// resident size says little there; the bound still catches a queue or buffer that grows without limit.
constexpr int64_t kMemoryBound = 1LL << 30;
#else
constexpr int64_t kMemoryBound = 64LL << 20; // above the row's own baseline
#endif

struct THostile {
  std::unique_ptr<TPeerProcess> Peer;
  TRecordedClient R;
  int64_t Baseline = ResidentBytes();
  int64_t Peak = 0;
  uint64_t Started = 0;

  explicit THostile(const std::string& Scenario, S::TOptions Options = {}, uint32_t ResponseTimeout = 2000) {
    NodePeer("hostilePeer.js", {Scenario, "--seconds", "20"}, Peer);
    if (!Peer || !Peer->Started()) return;
    bool ws = Scenario.rfind("ws-", 0) == 0;
    R.Client.SetEndpoint(std::string(ws ? "ws" : "tcp") + "://127.0.0.1:" + std::to_string(Peer->Number("port")) + "/");
    R.Client.SetAllowPlainPasscode(true);
    Options.ResponseTimeout = ResponseTimeout;
    R.Client.SetOptions(Options);
    R.Client.CloseTimeout = 3000;
    Started = GetTickCount64();
    // ws-* rows speak plain WebSocket (no hub session)
    R.Client.Start(ws ? IRef<IZelkorTransportFactory>(new TTrustingFactory(false, "")) : nullptr);
  }
  ~THostile() {
    if (R.Client.Active()) R.Client.Close();
  }
  // Pumps until Done or LimitMs, sampling memory.
  bool Until(const std::function<bool()>& Done, uint32_t LimitMs) {
    return PumpUntil(
        [&] {
          Peak = std::max(Peak, ResidentBytes() - Baseline);
          return Done();
        },
        LimitMs);
  }
  std::string FirstFailure() const {
    for (auto& c : R.Changes)
      if (c.Status == S::csFailed) return c.Reason;
    return {};
  }
  uint64_t Elapsed() const { return GetTickCount64() - Started; }
};

S::TOptions Caps(int64_t FrameSize, uint32_t Queued = 10000) {
  S::TOptions o;
  o.MaxFrameSize = FrameSize;
  o.MaxQueuedUpdates = Queued;
  return o;
}

} // namespace

// A connection that the client must fail: the reason it gives and how soon.
TEST(HostilePeer, BrokenServersFailTheConnectionWithAReason) {
  ClearProxyEnvironment();
  struct {
    const char* Scenario; // what the peer does (hostilePeer.js)
    const char* Reason;   // part of the reason the client reports
    uint32_t WithinMs;    // from Start
  } cases[] = {
      {"logon-flood", "Logon timeout expired", 2000 + 1000},        // heart-beats without pause, no CONNECTED
      {"header-flood", "Frame with more than 256 header lines", 3000}, // endless short header lines
      {"head-flood", "Frame head longer than 65536 bytes", 3000},      // endless long header lines
      {"body-flood", "Frame larger than 16777216 bytes", 5000},        // a body that never ends with NUL
      {"ws-ping-flood", "Logon timeout expired", 2000 + 1000},       // pings without pause, no CONNECTED
      {"ws-upgrade-flood", "HTTP head of more than 100 lines", 3000},  // 101, then header lines without end
      {"ws-upgrade-body", "HTTP body larger than 1048576 bytes", 3000}, // 500 with a 2e9 body
      {"ws-masked", "masked frame from the server", 3000},
      {"ws-rsv2", "reserved bits RSV2/RSV3 set", 3000},
      {"ws-rsv1", "reserved bit RSV1 set without negotiated compression", 3000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Scenario);
    THostile h(c.Scenario, Caps(16 << 20));
    ASSERT_TRUE(h.Peer && h.Peer->Started());
    EXPECT_TRUE(h.Until([&] { return !h.FirstFailure().empty(); }, c.WithinMs + 2000)) << h.R.Trace();
    EXPECT_NE(h.FirstFailure().find(c.Reason), std::string::npos) << h.FirstFailure();
    EXPECT_LE(h.Elapsed(), c.WithinMs + 1000) << h.FirstFailure();
    EXPECT_LE(h.Peak, kMemoryBound) << "bytes above the baseline";
    if (std::string(c.Scenario) == "ws-masked") { // the client closed with the protocol error code
      EXPECT_NE(h.Peer->WaitFor("\"close\"", 3000).find("\"code\":1002"), std::string::npos);
    }
  }
}

// Streams the client must give up after subscribing once more, and one it must deliver.
TEST(HostilePeer, StreamsWithoutAUsableSnapshotAreGivenUp) {
  ClearProxyEnvironment();
  struct {
    const char* Scenario;
    bool GivenUp; // else: packets delivered and the subscription stays
    uint64_t Bytes = 64ULL << 20;
  } cases[] = {
      {"no-snapshot", true},       // updates only
      {"big-no-snapshot", true, 4ULL << 20}, // updates of 16 KB: the byte cap comes first
      {"max-snapshot", true},      // a snapshot numbered INT64_MAX, then lower updates
      {"huge-seqnum", true},       // a snapshot numbered 1e30 (a packet error)
      {"unsigned-seqnum", true},   // a snapshot numbered 2^64-1
      {"negative-snapshot", false}, // a snapshot numbered -5: the baseline like any other
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Scenario);
    S::TOptions o = Caps(16 << 20, 2000);
    o.MaxQueuedBytes = c.Bytes;
    THostile h(c.Scenario, o);
    ASSERT_TRUE(h.Peer && h.Peer->Started());
    ASSERT_TRUE(h.Until([&] { return h.R.Client.Status() == S::csOnline; }, 5000)) << h.R.Trace();
    auto opened = h.R.Client.Open("ZRSE", "orderbooks");
    size_t delivered = 0;
    std::string reason;
    opened->Listen([&](const IRef<IFuture<IRef<IZelkorSubscription>>>& f) {
      if (!f->Success()) return;
      f->Result()->Listen([&](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>&) { ++delivered; });
      f->Result()->ListenFailure([&](const IRef<IZelkorSubscription>&, const Exception& e) { reason = e.Message; });
    });
    if (c.GivenUp) {
      EXPECT_TRUE(h.Until([&] { return !reason.empty(); }, 15000));
      EXPECT_NE(reason.find("given up: more than 2000 packets or " + std::to_string(c.Bytes) +
                            " bytes without a usable snapshot"),
                std::string::npos)
          << reason;
      EXPECT_TRUE(h.Peer->Output().find("\"count\":2") != std::string::npos ||
                  !h.Peer->WaitFor("\"count\":2", 2000).empty())
          << "subscribed again once: " << h.Peer->Output();
      ASSERT_TRUE(opened->IsDone() && opened->Success());
      EXPECT_FALSE(opened->Result()->IsValid());
      EXPECT_EQ(opened->Result()->FailReason(), reason);
      EXPECT_EQ(h.R.Client.SubscriptionCount(), 0u);
    } else {
      EXPECT_TRUE(h.Until([&] { return delivered > 5000; }, 15000)) << delivered;
      EXPECT_TRUE(reason.empty()) << reason;
    }
    EXPECT_EQ(h.R.Client.Status(), S::csOnline) << h.FirstFailure();
    EXPECT_LE(h.Peak, kMemoryBound) << "bytes above the baseline";
  }
}

// An owner thread that stops taking packets while the server floods: the worker stops reading (the
// flood meets the connection's flow control) instead of piling packets up, every packet still comes in
// order once the owner takes them again, and a Close while the worker waits ends the connection.
TEST(HostilePeer, AnOwnerThatFallsBehindHoldsTheWorkerBackNotItsMemory) {
  ClearProxyEnvironment();
  THostile h("negative-snapshot", Caps(16 << 20, 2000));
  ASSERT_TRUE(h.Peer && h.Peer->Started());
  ASSERT_TRUE(h.Until([&] { return h.R.Client.Status() == S::csOnline; }, 5000)) << h.R.Trace();
  auto opened = h.R.Client.Open("ZRSE", "orderbooks");
  std::vector<int64_t> seqs;
  opened->Listen([&](const IRef<IFuture<IRef<IZelkorSubscription>>>& f) {
    if (!f->Success()) return;
    f->Result()->Listen([&](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& p) {
      seqs.push_back(p->GetSeqNumber().AsInt64());
    });
  });
  ASSERT_TRUE(h.Until([&] { return !seqs.empty(); }, 5000));
  // two seconds of the flood with nobody taking packets
  for (int i = 0; i < 40; ++i) {
    usleep(50000);
    h.Peak = std::max(h.Peak, ResidentBytes() - h.Baseline);
  }
  EXPECT_LE(h.Peak, kMemoryBound) << "bytes above the baseline while the owner took nothing";
  const size_t before = seqs.size();
  EXPECT_TRUE(h.Until([&] { return seqs.size() > before + 20000; }, 15000)) << seqs.size();
  EXPECT_EQ(seqs.front(), -5); // the snapshot, then each update after it
  for (size_t i = 1; i < seqs.size(); ++i)
    if (seqs[i] != seqs[i - 1] + 1) {
      ADD_FAILURE() << "packet " << i << " is " << seqs[i] << " after " << seqs[i - 1];
      break;
    }
  EXPECT_EQ(h.R.Client.Status(), S::csOnline) << h.FirstFailure();
  // held back again, then closed
  for (int i = 0; i < 10; ++i) usleep(50000);
  h.R.Client.Close();
  EXPECT_FALSE(h.R.Client.Active());
  EXPECT_TRUE(h.Until([&] { return h.R.Client.Status() == S::csClosed; }, 5000)) << int(h.R.Client.Status());
  EXPECT_LE(h.Peak, kMemoryBound) << "bytes above the baseline";
}

// A request the server never answers while it sends without pause still times out.
TEST(HostilePeer, RequestsTimeOutUnderAFlood) {
  ClearProxyEnvironment();
  THostile h("frame-flood");
  ASSERT_TRUE(h.Peer && h.Peer->Started());
  ASSERT_TRUE(h.Until([&] { return h.R.Client.Status() == S::csOnline; }, 5000)) << h.R.Trace();
  uint64_t asked = GetTickCount64();
  auto reply = h.R.Client.Load("ZRSE", "book");
  EXPECT_TRUE(h.Until([&] { return reply->IsDone(); }, 6000));
  ASSERT_TRUE(reply->IsDone());
  EXPECT_FALSE(reply->Success());
  EXPECT_LE(GetTickCount64() - asked, 2000u + 1000u + 500u);
  EXPECT_LE(h.Peak, kMemoryBound);
}

// Close issued while the server floods returns within its time-out and ends the connection.
TEST(HostilePeer, CloseDuringAFloodReturnsInTime) {
  ClearProxyEnvironment();
  struct {
    const char* Scenario;
    bool Online; // wait for log-on before closing
  } cases[] = {
      {"logon-flood", false}, {"frame-flood", true}, {"negative-snapshot", true}, {"ws-announce-stall", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Scenario);
    // a long log-on time-out, so that on a busy machine the flood still runs when Close comes
    THostile h(c.Scenario, {}, 20000);
    ASSERT_TRUE(h.Peer && h.Peer->Started());
    if (c.Online) {
      ASSERT_TRUE(h.Until([&] { return h.R.Client.Status() == S::csOnline; }, 5000)) << h.R.Trace();
      if (std::string(c.Scenario) == "negative-snapshot") h.R.Client.Open("ZRSE", "orderbooks");
    }
    h.Until([] { return false; }, 500); // the flood runs
    EXPECT_TRUE(h.FirstFailure().empty()) << h.FirstFailure();
    uint64_t before = GetTickCount64();
    h.R.Client.Close();
    EXPECT_LE(GetTickCount64() - before, uint64_t(h.R.Client.CloseTimeout) + 500);
    EXPECT_FALSE(h.R.Client.Active());
    EXPECT_TRUE(h.R.Reach(S::csClosed, 1000)) << h.R.Trace();
    EXPECT_LE(h.Peak, kMemoryBound);
  }
}
