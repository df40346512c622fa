// Order-book packets from the simulator to a subscription's callback on the owner thread, over loopback
// WebSocket with per-message deflate: packets per second and the latency from the simulator's send to the
// callback (median, 99th percentile). Beside it, in the same run, a minimal client that only reads the
// socket, inflates the messages and finds each packet's send time (the floor); ratios printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"
#include "streaming/Zelkor.Client.h"

namespace {

constexpr int kTickMs = 20;      // one market step every 20 ms
constexpr int kBooks = 12;       // order books subscribed
constexpr double kWindowS = 3.0; // measured window
constexpr int kWarmup = 200;     // packets before measuring

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The checkout: the build folder is the parent of bench/, its cache names the source folder.
std::string SourceDir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  std::string build(exe, size_t(n));
  build = build.substr(0, build.rfind('/'));
  build = build.substr(0, build.rfind('/'));
  std::ifstream cache(build + "/CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line))
    if (line.rfind("CMAKE_HOME_DIRECTORY:INTERNAL=", 0) == 0) return line.substr(30);
  return ".";
}

// The simulator, its packet bodies stamped with the send time in fractional milliseconds.
struct TSim {
  pid_t Pid = -1;
  int Ws = 0, Control = 0;

  TSim() {
    std::string src = SourceDir();
    std::string script =
        "const src=" + std::string("'") + src +
        "';const p=require(src+'/sim/streaming/packets.js');const o=p.packetBody;"
        "const {performance}=require('perf_hooks');"
        "p.packetBody=(a)=>o({...a,extra:{...(a.extra||{}),sent:performance.timeOrigin+performance.now()}});"
        "process.argv=[process.argv[0],src+'/sim/index.js','--tick','" +
        std::to_string(kTickMs) + "'];require(src+'/sim/index.js');";
    int p[2];
    if (pipe(p) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(p[1], 1);
      execlp("node", "node", "-e", script.c_str(), nullptr);
      _exit(127);
    }
    close(p[1]);
    std::string line;
    char c;
    pollfd pf{p[0], POLLIN, 0};
    while (poll(&pf, 1, 15000) > 0 && read(p[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(p[0]);
    Ws = Number(line, "ws");
    Control = Number(line, "control");
  }
  ~TSim() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
  static int Number(const std::string& line, const std::string& name) {
    size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? 0 : atoi(line.c_str() + at + name.size() + 3);
  }
};

struct TFigures {
  double Rate = 0, P50 = 0, P99 = 0, Rows = 0;
};
TFigures gClient, gFloor;

TFigures Summarise(std::vector<double>& latencies, size_t packets, double seconds, double rows) {
  TFigures f;
  f.Rate = packets / seconds;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    f.P50 = latencies[latencies.size() / 2];
    f.P99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  f.Rows = packets ? rows / double(packets) : 0;
  return f;
}

double SentOf(const std::vector<std::string>& headers) {
  for (auto& h : headers)
    if (h.rfind("sent=", 0) == 0) return strtod(h.c_str() + 5, nullptr);
  return 0;
}

std::vector<std::string> gTickers;

// ---- the client

void BM_ClientToCallback(benchmark::State& state) {
  TSim sim;
  if (!sim.Ws) {
    state.SkipWithError("simulator did not start");
    return;
  }
  TZelkorClient client;
  client.SetUserName("bench");
  client.SetDomain("DEMO");
  client.SetPassword("plovy");
  client.SetEndpoint("ws://127.0.0.1:" + std::to_string(sim.Ws) + "/");
  client.Start(IRef<IZelkorTransportFactory>(new TZelkorTransportFactory));
  auto pump = [](const std::function<bool()>& done, uint32_t limit) {
    uint64_t end = GetTickCount64() + limit;
    while (!done() && GetTickCount64() < end) {
      MsgWaitForMultipleObjects({}, 20, true);
      MSG m;
      while (PeekMessage(m))
        DispatchMessage(m);
    }
    return done();
  };
  if (!pump([&] { return client.Status() == TZelkorClient::csOnline; }, 10000)) {
    state.SkipWithError("no log-on");
    return;
  }
  if (gTickers.empty()) {
    TZelkorValues board;
    board.Put("BOARDID", Variant("KBMN"));
    auto list = client.Load("ZRSE", "securitylist", &board);
    pump([&] { return list->IsDone(); }, 10000);
    if (list->IsDone() && list->Success()) {
      auto packet = list->Result()->Packet();
      int col = -1;
      for (size_t i = 0; i < packet->GetColumns().size(); ++i)
        if (packet->GetColumns()[i]->Name() == "SECID") col = int(i);
      for (auto& r : packet->GetRecords())
        if (col >= 0 && int(gTickers.size()) < kBooks)
          gTickers.push_back("ZRSE.KBMN." + VarToStr(r[size_t(col)]));
    }
  }
  std::vector<double> latencies;
  latencies.reserve(200000);
  size_t packets = 0, seen = 0;
  double rows = 0;
  bool measuring = false;
  std::vector<IRef<TZelkorClient::TSubscriptionFuture>> subs;
  auto callback = [&](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& p) {
    ++seen;
    if (!measuring) return;
    double sent = SentOf(p->GetHeaders());
    if (sent > 0) latencies.push_back(WallMs() - sent);
    ++packets;
    rows += double(p->GetRecords().size());
  };
  for (auto& t : gTickers) {
    TZelkorValues v;
    v.Put("TICKER", Variant(t));
    auto f = client.Open("ZRSE", "orderbooks", &v);
    f->Listen([callback](const IRef<IFuture<IRef<IZelkorSubscription>>>& d) {
      if (d->Success()) d->Result()->Listen(callback);
    });
    subs.push_back(f);
  }
  pump([&] { return seen >= size_t(kWarmup); }, 10000);
  for (auto _ : state) {
    measuring = true;
    auto t0 = std::chrono::steady_clock::now();
    double elapsed = 0;
    pump(
        [&] {
          elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          return elapsed >= kWindowS;
        },
        uint32_t(kWindowS * 1000 + 2000));
    measuring = false;
    gClient = Summarise(latencies, packets, elapsed, rows);
  }
  state.counters["packets_per_s"] = gClient.Rate;
  state.counters["latency_p50_ms"] = gClient.P50;
  state.counters["latency_p99_ms"] = gClient.P99;
  state.counters["rows_per_packet"] = gClient.Rows;
  subs.clear();
  client.Close();
}

// ---- the floor: read, inflate, find the send time

struct TFloorSocket {
  int Fd = -1;
  std::mt19937 Random{12345};
  bool Send(const std::string& text) {
    std::string f;
    f += char(0x81);
    size_t n = text.size();
    if (n < 126)
      f += char(0x80 | n);
    else {
      f += char(0x80 | 126);
      f += char(n >> 8);
      f += char(n & 0xFF);
    }
    uint8_t mask[4];
    for (auto& m : mask)
      m = uint8_t(Random());
    f.append(reinterpret_cast<char*>(mask), 4);
    for (size_t i = 0; i < n; ++i)
      f += char(text[i] ^ mask[i % 4]);
    return send(Fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
  }
};

std::string StompFrame(const std::string& command,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string s = command + "\n";
  for (auto& [n, v] : headers)
    s += n + ":" + v + "\n";
  s += "content-length:0\n\n";
  s += '\0';
  return s;
}

void BM_FloorReadAndInflate(benchmark::State& state) {
  TSim sim;
  if (!sim.Ws || gTickers.empty()) {
    state.SkipWithError("simulator did not start or no tickers");
    return;
  }
  TFloorSocket s;
  s.Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(sim.Ws));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
  send(s.Fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[65536];
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(s.Fd, buf, sizeof buf, 0);
    if (n <= 0) {
      state.SkipWithError("handshake failed");
      return;
    }
    in.append(buf, size_t(n));
  }
  size_t headEnd = in.find("\r\n\r\n") + 4;
  std::string head = in.substr(0, headEnd);
  bool resetEach = head.find("server_no_context_takeover") != std::string::npos;
  std::vector<uint8_t> data(in.begin() + long(headEnd), in.end());
  s.Send(StompFrame("CONNECT",
                    {{"login", "bench"}, {"passcode", "plovy"}, {"domain", "DEMO"}, {"receipt", "connect"}}));
  for (size_t i = 0; i < gTickers.size(); ++i)
    s.Send(StompFrame("SUBSCRIBE", {{"destination", "ZRSE.orderbooks"},
                                    {"selector", "TICKER='" + gTickers[i] + "'"},
                                    {"id", "s" + std::to_string(i)},
                                    {"receipt", "s" + std::to_string(i)}}));
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<uint8_t> out(1 << 20), message;
  std::vector<double> latencies;
  latencies.reserve(200000);
  size_t packets = 0, seen = 0;
  double rows = 0;
  bool measuring = false;
  // Handles every complete frame in data; false on a broken stream.
  auto drain = [&]() -> bool {
    size_t pos = 0;
    for (;;) {
      if (data.size() - pos < 2) break;
      uint8_t b0 = data[pos], b1 = data[pos + 1];
      size_t len = b1 & 0x7F, hdr = 2;
      if (len == 126) {
        if (data.size() - pos < 4) break;
        len = size_t(data[pos + 2]) << 8 | data[pos + 3];
        hdr = 4;
      } else if (len == 127) {
        if (data.size() - pos < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i)
          len = len << 8 | data[pos + 2 + size_t(i)];
        hdr = 10;
      }
      if (data.size() - pos < hdr + len) break;
      const uint8_t* payload = data.data() + pos + hdr;
      pos += hdr + len;
      int opcode = b0 & 0x0F;
      if (opcode == 8) return false;
      if (opcode != 1 && opcode != 2) continue;
      message.clear();
      if (b0 & 0x40) {
        static const uint8_t tail[4] = {0, 0, 0xFF, 0xFF};
        std::vector<uint8_t> input(payload, payload + len);
        input.insert(input.end(), tail, tail + 4);
        z.next_in = input.data();
        z.avail_in = uInt(input.size());
        do {
          z.next_out = out.data();
          z.avail_out = uInt(out.size());
          int rc = inflate(&z, Z_SYNC_FLUSH);
          if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
          message.insert(message.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (resetEach) inflateReset(&z);
      } else
        message.assign(payload, payload + len);
      std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
      if (text.rfind("MESSAGE", 0) != 0) continue;
      ++seen;
      if (!measuring) continue;
      size_t at = text.find("\"sent\":");
      if (at != std::string_view::npos) latencies.push_back(WallMs() - strtod(text.data() + at + 7, nullptr));
      ++packets;
    }
    data.erase(data.begin(), data.begin() + long(pos));
    return true;
  };
  auto readFor = [&](double seconds, size_t untilSeen) {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (e >= seconds || (untilSeen && seen >= untilSeen)) return e;
      pollfd pf{s.Fd, POLLIN, 0};
      if (poll(&pf, 1, 50) <= 0) continue;
      ssize_t n = recv(s.Fd, buf, sizeof buf, 0);
      if (n <= 0) return e;
      data.insert(data.end(), buf, buf + n);
      if (!drain()) return e;
    }
  };
  readFor(10, size_t(kWarmup));
  for (auto _ : state) {
    measuring = true;
    double elapsed = readFor(kWindowS, 0);
    measuring = false;
    gFloor = Summarise(latencies, packets, elapsed, rows);
  }
  inflateEnd(&z);
  close(s.Fd);
  state.counters["packets_per_s"] = gFloor.Rate;
  state.counters["latency_p50_ms"] = gFloor.P50;
  state.counters["latency_p99_ms"] = gFloor.P99;
}

BENCHMARK(BM_ClientToCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadAndInflate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gClient.Rate > 0 && gFloor.Rate > 0)
    printf("client/floor: packets per second %.2f, median latency %.2f, p99 latency %.2f "
           "(client %.0f/s, p50 %.3f ms, p99 %.3f ms; floor %.0f/s, p50 %.3f ms, p99 %.3f ms; %.0f rows a "
           "packet)\n",
           gClient.Rate / gFloor.Rate, gFloor.P50 > 0 ? gClient.P50 / gFloor.P50 : 0.0,
           gFloor.P99 > 0 ? gClient.P99 / gFloor.P99 : 0.0, gClient.Rate, gClient.P50, gClient.P99,
           gFloor.Rate, gFloor.P50, gFloor.P99, gClient.Rows);
  return 0;
}
