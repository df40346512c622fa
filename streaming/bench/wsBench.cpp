// Receive throughput of 100 MB of WebSocket messages from the loopback `ws` peer through the socket,
// HTTP session, frame parser and inflate, beside a plain socket read of the same bytes and a raw zlib
// inflate of the same compressed payload, in the same run. Counters over all iterations: MB/s of
// message payload and the ratios of our stack to each reference (above 1 is faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"
#include "streaming/Zelkor.Transport.WebSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMessage = 64 * 1024;
constexpr size_t kTotal = 100u * 1000 * 1000;
// The division truncates, 100,000,000 / 65,536 = 1525, so one more message makes 1526, and the
// 100,007,936 payload bytes sent exceed kTotal. SocketSeconds relies on that surplus.
constexpr int kCount = int(kTotal / kMessage) + 1;

// The child peer process, its two loopback ports and the one message that every measurement
// repeats. The payload is kept in memory for the inflate reference and in a file, because the peer
// is told a path rather than sent the bytes.
struct TPeer {
  pid_t Pid = -1;
  int Port = 0, Raw = 0;
  std::string Dir, File;
  TBytes Payload, Compressed;

  TPeer() {
    char tmpl[] = "/tmp/wsbench-XXXXXX";
    Dir = mkdtemp(tmpl);
    File = Dir + "/payload";
    // Rows of quotes as the exchange streams them: compressible, not trivially so.
    std::string s;
    // Values cycle with different periods, so rows resemble each other without repeating at once,
    // and they are the same on every run. Row 200 gives SB6, LAST 27535.5, QTY 2600 and TIME
    // 10:10:14.
    for (int i = 0; s.size() < kMessage; ++i)
      s += "{\"SECID\":\"SB" + std::to_string(i % 97) +
           "\",\"BOARDID\":\"KBMN\",\"LAST\":" + std::to_string(27135 + i * 7 % 1000) +
           ".5,\"QTY\":" + std::to_string(i * 13 % 5000) + ",\"TIME\":\"10:" + std::to_string(10 + i % 50) +
           ":" + std::to_string(10 + i % 49) + "\"}\n";
    // The last row is cut wherever it stands, so that each message is exactly kMessage bytes.
    s.resize(kMessage);
    Payload.assign(s.begin(), s.end());
    FILE* f = fopen(File.c_str(), "wb");
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
    z_stream z{};
    // Window bits of -15 select raw deflate with no zlib header or checksum, the form
    // permessage-deflate carries; InflateSeconds must open its stream with the same value.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Compressed.resize(kMessage + 1024);
    z.next_in = Payload.data();
    z.avail_in = uInt(Payload.size());
    z.next_out = Compressed.data();
    z.avail_out = uInt(Compressed.size());
    // A sync flush ends the output on a byte boundary without a final block. The 1024 spare bytes
    // in the output let a single call take the whole message.
    deflate(&z, Z_SYNC_FLUSH);
    Compressed.resize(Compressed.size() - z.avail_out);
    deflateEnd(&z);

    int p[2];
    if (pipe(p) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(p[1], 1);
      std::string script = std::string(QUELLBAR_SOURCE_DIR) + "/tests/peers/wsPeer.js";
      execl(QUELLBAR_NODE, QUELLBAR_NODE, script.c_str(), "--deflate", "no-context-takeover", nullptr);
      _exit(127);
    }
    // With the parent's write end closed, a child that exits early gives end of file on the pipe,
    // so the read loop below stops at once instead of waiting out its timeout.
    close(p[1]);
    std::string line;
    char c;
    pollfd pf{p[0], POLLIN, 0};
    // The 15 s limit applies to each byte, not to the whole line. On a timeout or end of file the
    // ports missing from the line become 0, and BM_WsReceive skips when Port is 0.
    while (poll(&pf, 1, 15000) > 0 && read(p[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(p[0]);
    auto num = [&](const char* key) {
      size_t at = line.find(key);
      return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + strlen(key));
    };
    Port = num("\"port\":");
    Raw = num("\"raw\":");
  }
  ~TPeer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

// Built on first use and shared by both benchmark arguments, so the peer starts once; its
// destructor at exit stops the process and removes the directory.
TPeer& Peer() {
  static TPeer peer;
  return peer;
}

struct TCounter : TZelkorTransport::IListener {
  int64_t Bytes = 0;
  int Messages = 0;
  bool Done = false, Connected = false, Down = false, Prepared = false;
  void TransportStateChanged(TZelkorTransport* s, std::unique_ptr<Exception>) override {
    Connected = s->Status() == TZelkorTransport::tsConnected;
    Down = s->Status() == TZelkorTransport::tsDisconnected;
  }
  void TransportDataReceived(TZelkorTransport*, const uint8_t* b, int32_t n) override {
    // The peer's control answers arrive on the same path as the data. Length is tested first, so a
    // 65,536-byte payload message can't be mistaken for one, and neither answer enters the counts.
    if (n == 4 && memcmp(b, "done", 4) == 0) {
      Done = true;
      return;
    }
    if (n == 8 && memcmp(b, "prepared", 8) == 0) {
      Prepared = true;
      return;
    }
    Bytes += n;
    ++Messages;
  }
  void TransportLogAction(TZelkorTransport*, const std::string&, const std::string&, const TBytes&) override {
  }
};

// Runs this thread's message queue until done() holds; false once the limit in ms has passed. The
// condition is tested before the deadline, so one already met succeeds even with a limit of 0.
// Waiting in slices of 100 keeps both tests running when no message comes.
bool Pump(const std::function<bool()>& done, uint32_t limit = 120000) {
  uint64_t deadline = GetTickCount64() + limit;
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects({}, 100, true);
    MSG m;
    while (PeekMessage(m))
      DispatchMessage(m);
  }
  return true;
}

// Seconds to receive COUNT messages through our stack; 0 on failure.
double StackSeconds(bool compressed) {
  TPeer& peer = Peer();
  TZelkorWebSocketTransport t;
  TCounter c;
  t.SetListener(&c);
  t.DoSetup("127.0.0.1", std::to_string(peer.Port), "/", false);
  t.Start();
  // Down is part of each wait so that a lost connection ends it early rather than after two
  // minutes; the flag tested after it then tells success from failure.
  if (!Pump([&] { return c.Connected || c.Down; }) || !c.Connected) return 0;
  // The peer builds its frames before the clock starts (the plain socket read then finds them too).
  std::string prepare = "prepare:" + peer.File + ":" + std::to_string(kCount);
  t.Write(prepare.data(), int32_t(prepare.size()));
  if (!Pump([&] { return c.Prepared || c.Down; }) || !c.Prepared) return 0;
  std::string cmd =
      "replay:" + peer.File + ":" + std::to_string(kCount) + ":" + (compressed ? "deflate" : "plain");
  auto start = Clock::now();
  t.Write(cmd.data(), int32_t(cmd.size()));
  // The message count must match exactly, so a run cut short yields 0 rather than a flattering
  // time. The clock is read before Close, which keeps the shutdown out of the figure.
  if (!Pump([&] { return c.Done || c.Down; }) || c.Messages != kCount) return 0;
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  t.Close();
  return s;
}

// Seconds to read the same messages from the peer's raw port with no WebSocket layer; 0 on
// failure. Connecting is not timed, but sending the request is, as in StackSeconds. The peer
// closing the connection marks the end.
double SocketSeconds() {
  TPeer& peer = Peer();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(peer.Raw));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  std::string cmd = peer.File + ":" + std::to_string(kCount) + "\n";
  auto start = Clock::now();
  if (write(fd, cmd.data(), cmd.size()) < 0) return 0;
  std::vector<char> buf(65536);
  int64_t total = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0)
    total += n;
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  // A read that ended early, at or below 100,000,000 bytes, counts as failed; a full one brings at
  // least 100,007,936.
  return total > int64_t(kTotal) ? s : 0;
}

// Seconds for zlib alone to inflate the message kCount times on this thread. The input copy,
// output buffer and stream are set up before the clock starts.
double InflateSeconds() {
  TPeer& peer = Peer();
  z_stream z{};
  inflateInit2(&z, -15);
  TBytes in = peer.Compressed, out(kMessage + 256);
  static const uint8_t tail[4] = {0, 0, 0xFF, 0xFF};
  in.insert(in.end(), tail, tail + 4);
  auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    // Each message was deflated on its own, matching the peer's no-context-takeover mode, so the
    // window must be forgotten before the same input is read again.
    inflateReset(&z);
    z.next_in = in.data();
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  inflateEnd(&z);
  return s;
}

void BM_WsReceive(benchmark::State& state) {
  bool compressed = state.range(0) != 0;
  if (Peer().Port == 0) {
    state.SkipWithError("the ws peer did not start (npm ci in tests/peers)");
    return;
  }
  // Counters over every iteration: the sums of the times, each side the same number of runs.
  double ours = 0, sock = 0, inf = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double o = StackSeconds(compressed);
    if (o == 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    // Only the stack's time becomes the benchmark's reported time; the two reference runs show up
    // in the counters alone.
    state.SetIterationTime(o);
    double k = SocketSeconds();
    if (k == 0) {
      state.SkipWithError("plain socket read failed");
      return;
    }
    ours += o;
    sock += k;
    if (compressed) inf += InflateSeconds();
    ++runs;
  }
  double mb = double(kCount) * kMessage / 1e6 * double(runs);
  state.counters["stack_MBps"] = mb / ours;
  state.counters["socket_MBps"] = mb / sock;
  // Both sides move the same payload, so the speed ratio is the inverse ratio of times: 0.20 s for
  // the socket against 0.25 s for the stack gives 0.8. The raw request has no compression flag, so
  // the deflate case is also held against the plain read.
  state.counters["stack_vs_socket"] = sock / ours;
  if (compressed) {
    state.counters["inflate_MBps"] = mb / inf;
    state.counters["stack_vs_inflate"] = inf / ours;
    // Taken from the locally deflated copy, not counted on the socket, so frame headers are not in
    // it.
    state.counters["wire_ratio"] = double(Peer().Compressed.size()) / kMessage;
  }
}

} // namespace

// Manual time is required because an iteration also runs the references. The argument 0 replays
// plain frames, 1 deflated ones.
BENCHMARK(BM_WsReceive)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"deflate"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
