/*
 * Runs the Ostrel transport against a Node hub on loopback and feeds its chunk parser by hand. The
 * live test sends text commands that make the peer answer with chosen chunks, pings or a skipped
 * number, then pumps this thread's messages until the recorder holds the results. The parser tests
 * call Parse directly on an unstarted transport, so they need neither peer nor pump.
 */
#include <gtest/gtest.h>

#include "Peers.h"
#include "TransportRecorder.h"
#include "streaming/Zelkor.Transport.Ostrel.h"

namespace {

struct THubFixture {
  std::unique_ptr<TPeerProcess> Peer;
  std::unique_ptr<TZelkorTransport> Transport;
  TTransportRecorder Rec;
  THubFixture() {
    ClearProxyEnvironment();
    RegisterZelkorTransports();
    // NodePeer returns after the wait for the peer's listening line, so the port can be read right
    // after it.
    NodePeer("hubPeer.js", {}, Peer);
    TZelkorOstrelTransportFactory factory;
    Transport = factory.Initiate("ws://127.0.0.1:" + std::to_string(Peer->Number("port")) + "/hub");
    Transport->SetListener(&Rec);
  }
  TZelkorOstrelTransport& Hub() { return static_cast<TZelkorOstrelTransport&>(*Transport); }
  void Send(const std::string& s) { Transport->Write(s.data(), int32_t(s.size())); }
  bool WaitData(size_t n) {
    // A disconnect also ends the wait, so a lost connection fails at once instead of after the
    // full limit; the size is tested again because the pump returns true in that case too.
    return PumpUntil([&] { return Rec.Data.size() >= n || Rec.Is(TZelkorTransport::tsDisconnected); }) &&
           Rec.Data.size() >= n;
  }
};

} // namespace

TEST(OstrelTransport, GreetingChunksAcrossFramesAndRoundTripPings) {
  THubFixture f;
  f.Transport->Start();
  ASSERT_TRUE(PumpUntil([&] { return f.Rec.Is(TZelkorTransport::tsConnected); }));
  EXPECT_EQ(f.Hub().SessionID(), "S-hubabc");
  // Headers and bodies split over frames of 7, 13, 5 and 30 bytes; an empty chunk in between.
  f.Send("chunks:7,13,5,30:MESSAGE one body|MSG2||last");
  ASSERT_TRUE(f.WaitData(4));
  EXPECT_EQ(f.Rec.Data, (std::vector<std::string>{"MESSAGE one body", "MSG2", "", "last"}));
  // Many chunks in one frame; numbers pass 0x10.
  f.Send("chunks::a|b|c|d|e|f|g|h|i|j|k|l|m|n|o");
  // The 4 earlier chunks and the 15 letters a to o make 19.
  ASSERT_TRUE(f.WaitData(19));
  EXPECT_EQ(f.Rec.Data[18], "o");
  EXPECT_EQ(f.Hub().SeqNumber(), 19u);
  for (int i = 0; i < 4; ++i)
    f.Send("ping:{\"X-Ostrel-Roundtrip\":42}");
  f.Send("ping:not json");
  ASSERT_TRUE(f.WaitData(24));
  EXPECT_EQ(f.Rec.Data[19], "pong:{\"X-Ostrel-Roundtrip\":42}");
  EXPECT_EQ(f.Rec.Data[23], "pong:not json");
  TZelkorTransport::TStatistics st;
  f.Transport->Report(st, false);
  // The reply that is not JSON leaves the average of the four 42s alone.
  EXPECT_EQ(st.AvgRoundtrip, 42u);
  // A gap in the numbers ends the connection with a clear reason.
  f.Send("skip");
  ASSERT_TRUE(PumpUntil([&] { return f.Rec.Is(TZelkorTransport::tsDisconnected); }));
  // 24 chunks have arrived, so 25 is due.
  EXPECT_EQ(f.Rec.Changes.back().Reason, "Invalid seqnum: received=26, expected=25");
}

TEST(OstrelTransport, ChunkParserChecksHeaderNumbersAndLength) {
  struct Case {
    std::string In;
    const char* Error;
  } cases[] = {
      {"0011000000010000000", "Unsupported OST header, size=0011"},
      {"00100000000300000000", "Invalid seqnum: received=3, expected=1"},
      {"0010000000010000000G", "is not a valid integer value"},
      {"0010000000010FFFFFFF", "over the limit"},
      {"00100000000180000000", "over the limit"}, // read unsigned: never a negative length
  };
  for (auto& c : cases) {
    TZelkorOstrelTransport t;
    t.MaxChunkSize = 1 << 20;
    try {
      // The header also arrives in pieces.
      t.Parse(reinterpret_cast<const uint8_t*>(c.In.data()), 7);
      t.Parse(reinterpret_cast<const uint8_t*>(c.In.data()) + 7, int32_t(c.In.size() - 7));
      t.Parse(reinterpret_cast<const uint8_t*>("0"), 1);
      ADD_FAILURE() << "accepted " << c.In;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find(c.Error), std::string::npos) << e.Message;
    }
  }
}

TEST(OstrelTransport, ChunkBufferGrowsWithWhatArrives) {
  TZelkorOstrelTransport t;
  // announces 64 MiB, sends 1000 bytes of it and stalls: the buffer holds about what came
  std::string head = "001000000001" "04000000";
  // MaxChunkSize keeps its default here, which has to admit 0x04000000 or Parse would throw.
  t.Parse(reinterpret_cast<const uint8_t*>(head.data()), int32_t(head.size()));
  std::string some(1000, 'x');
  t.Parse(reinterpret_cast<const uint8_t*>(some.data()), int32_t(some.size()));
  EXPECT_LE(t.ChunkCapacity(), size_t(4096));
}
