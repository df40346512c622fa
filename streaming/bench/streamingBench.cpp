// Order-book packets from the simulator to a subscription's callback on the owner thread, over loopback
// WebSocket with per-message deflate, beside a minimal client that only reads the socket, inflates the
// messages and finds each packet's book and number (the floor), in the same run. Each runs two phases:
// paced (a market step every 20 ms) for latency, then the simulator's flood (steps back to back, each
// once the last one's frames are written) for capacity in packets per second. Latency runs from the
// moment the simulator handed the frame to its socket (its sent log) to the callback, or to the floor's
// inflate. Counters of the floor's run: "ratio" (the client's packets per second in the flood over the
// floor's; above 1 is faster) and "added_p99_ms" (the client's paced p99 latency less the floor's).
// The client's run also holds a paced window with the floor reading the same simulator at the same time
// on a thread of its own ("paired_*"): the same market steps at the same moments, so a stall of the
// machine or the simulator falls on both and "paired_added_p99_ms" is what the client's own path adds.
// There the floor also hands each block's packets to a second thread asleep as the client's owner sleeps
// ("paired_hop_*"): what one thread wake-up costs on this machine at that moment, beside the client, whose
// worker hands every packet to its owner thread the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"
#include "streaming/Zelkor.Client.h"

namespace {

constexpr int kTickMs = 20;      // one market step every 20 ms while paced
constexpr int kBooks = 12;       // order books subscribed
constexpr double kWindowS = 3.0; // measured window of each phase
// The paired window's p99 is its packets' 1% worst: over 3 s that is the worst tick and a half of 12
// books, so one stall decided it. Ten seconds give it about six ticks.
constexpr double kPairedWindowS = 10.0;
constexpr double kSettleS = 0.5; // after the flood is switched on, before measuring
constexpr int kWarmup = 200;     // packets before measuring

enum TPhase { phPaced, phFlood, phPaired }; // phPaired: paced, the floor reading the same simulator

// The monotonic clock, as the simulator's sent log also notes it: one clock for both processes.
double MonoMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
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

// The simulator, paced, noting when each MESSAGE frame is written to its socket.
struct TSim {
  pid_t Pid = -1;
  int Ws = 0, Control = 0;

  TSim() {
    std::string index = SourceDir() + "/sim/index.js";
    std::string tick = std::to_string(kTickMs);
    int p[2];
    if (pipe(p) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(p[1], 1);
      execlp("node", "node", index.c_str(), "--tick", tick.c_str(), "--sent-log", nullptr);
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

  // One call on the control channel: the answer's body, empty on failure.
  std::string Call(const std::string& method, const std::string& path, const std::string& body = "") const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(Control));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
      if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
          answer.append(buf, size_t(n));
      }
    }
    close(fd);
    size_t at = answer.find("\r\n\r\n");
    if (at == std::string::npos) return {};
    std::string head = answer.substr(0, at), rest = answer.substr(at + 4);
    for (char& c : head)
      c = char(tolower(static_cast<unsigned char>(c)));
    if (head.find("transfer-encoding: chunked") == std::string::npos) return rest;
    std::string whole; // the chunks joined
    for (size_t pos = 0; pos < rest.size();) {
      size_t eol = rest.find("\r\n", pos);
      if (eol == std::string::npos) break;
      size_t n = strtoul(rest.c_str() + pos, nullptr, 16);
      if (n == 0 || eol + 2 + n > rest.size()) break;
      whole.append(rest, eol + 2, n);
      pos = eol + 2 + n + 2;
    }
    return whole;
  }
  bool Flood(bool on) const {
    std::string r = Call("POST", "/set", on ? R"({"flood":true})" : R"({"flood":false})");
    return r.find("\"ok\":true") != std::string::npos;
  }
};

std::vector<std::string> gTickers;

// A packet a client saw: its book (index into gTickers), number, phase and arrival (monotonic ms).
struct TArrival {
  int Book;
  int64_t Seq;
  TPhase Phase;
  double At;
};

// The simulator's sent log: when each session's packet of a book went to the socket (monotonic ms).
using TSentLog = std::map<std::tuple<std::string, std::string, int64_t>, double>; // session, ticker, number
TSentLog SentTimes(const TSim& sim) {
  TSentLog sent;
  simdjson::padded_string body(sim.Call("GET", "/sent"));
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  simdjson::dom::array entries;
  if (parser.parse(body).get(doc) || doc["sent"].get_array().get(entries)) return sent;
  for (simdjson::dom::element e : entries) {
    std::string_view session, ticker;
    int64_t seq;
    double ms;
    if (e.at(0).get_string().get(session) || e.at(2).get_string().get(ticker) || e.at(3).get_int64().get(seq) ||
        e.at(5).get_double().get(ms))
      continue;
    sent[{std::string(session), std::string(ticker), seq}] = ms;
  }
  return sent;
}

// The one session of the log other than Except (the client's, beside the floor's).
std::string OtherSession(const TSentLog& sent, const std::string& except) {
  for (auto& [key, ms] : sent)
    if (std::get<0>(key) != except) return std::get<0>(key);
  return {};
}

struct TFigures {
  double Rate = 0, P50 = 0, P99 = 0;
  size_t Packets = 0, Matched = 0;
};
TFigures gClient[2], gFloor[2];
TFigures gPairedClient, gPairedFloor; // the paced window with the floor reading the same simulator
TFigures gPairedHop;                  // the floor's packets once a second thread has them

// One phase's figures: packets per second over the window, latency of the packets the log names for
// that session.
TFigures Summarise(const std::vector<TArrival>& arrivals, TPhase phase, double seconds, const TSentLog& sent,
                   const std::string& session) {
  TFigures f;
  std::vector<double> latencies;
  for (const TArrival& a : arrivals) {
    if (a.Phase != phase) continue;
    ++f.Packets;
    auto it = sent.find({session, gTickers[size_t(a.Book)], a.Seq});
    if (it != sent.end()) latencies.push_back(a.At - it->second);
  }
  f.Rate = seconds > 0 ? double(f.Packets) / seconds : 0;
  f.Matched = latencies.size();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    f.P50 = latencies[latencies.size() / 2];
    f.P99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  return f;
}

void Report(benchmark::State& state, const TFigures (&f)[2]) {
  state.counters["paced_packets_per_s"] = f[phPaced].Rate;
  state.counters["paced_p50_ms"] = f[phPaced].P50;
  state.counters["paced_p99_ms"] = f[phPaced].P99;
  state.counters["flood_packets_per_s"] = f[phFlood].Rate;
  state.counters["flood_p50_ms"] = f[phFlood].P50;
  state.counters["flood_p99_ms"] = f[phFlood].P99;
}

// Runs the paced window, then the flood's; Pump(seconds) reads for that long. Seconds of each window.
template <class TPump> bool Phases(const TSim& sim, TPhase& phase, bool& measuring, TPump pump, double (&seconds)[2]) {
  phase = phPaced;
  measuring = true;
  seconds[phPaced] = pump(kWindowS);
  measuring = false;
  if (!sim.Flood(true)) return false;
  pump(kSettleS);
  phase = phFlood;
  measuring = true;
  seconds[phFlood] = pump(kWindowS);
  measuring = false;
  sim.Flood(false);
  return true;
}

// ---- the floor: read, inflate, find the book and number

std::string StompFrame(const std::string& command,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string s = command + "\n";
  for (auto& [n, v] : headers)
    s += n + ":" + v + "\n";
  s += "content-length:0\n\n";
  s += '\0';
  return s;
}

// A thread that a reader hands packets to, asleep in poll on an epoll descriptor that watches an eventfd,
// as the client's owner sleeps on its message queue's descriptor; it notes when it took each packet.
struct THop {
  int Event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int Epoll = epoll_create1(EPOLL_CLOEXEC);
  std::mutex Lock;
  std::vector<size_t> Waiting; // handed over, not yet taken (indices into the reader's arrivals)
  bool Signaled = false;       // the eventfd was written and not yet read; under Lock
  std::vector<double> At = std::vector<double>(1 << 20); // by arrival index, when taken (monotonic ms)
  std::atomic<bool> Stop{false};
  std::thread Thread;

  THop() {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = Event;
    epoll_ctl(Epoll, EPOLL_CTL_ADD, Event, &ev);
    Thread = std::thread([this] {
      pollfd p{Epoll, POLLIN, 0};
      while (!Stop) {
        poll(&p, 1, 20);
        std::vector<size_t> taken;
        {
          std::lock_guard g(Lock);
          taken.swap(Waiting);
          uint64_t v;
          if (Signaled && read(Event, &v, sizeof v) == sizeof v) Signaled = false;
        }
        double now = MonoMs();
        for (size_t i : taken)
          if (i < At.size()) At[i] = now;
      }
    });
  }
  ~THop() {
    Finish();
    close(Event);
    close(Epoll);
  }
  // Ends the thread; what it took stays in At.
  void Finish() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
  }
  // Hands arrivals [From, To) over; the eventfd is written only when the thread may be asleep.
  void Hand(size_t from, size_t to) {
    bool wake;
    {
      std::lock_guard g(Lock);
      for (size_t i = from; i < to; ++i)
        Waiting.push_back(i);
      wake = !Signaled;
      Signaled = true;
    }
    uint64_t one = 1;
    if (wake) [[maybe_unused]] ssize_t n = write(Event, &one, sizeof one);
  }
};

// A minimal WebSocket STOMP reader on one blocking thread of its own.
struct TFloor {
  int Fd = -1;
  std::mt19937 Random{12345};
  bool ResetEach = false;
  z_stream Z{};
  bool ZOpen = false;
  std::vector<uint8_t> Data, Out = std::vector<uint8_t>(1 << 20), Message;
  char Buf[65536];
  std::vector<TArrival> Arrivals;
  size_t Seen = 0;
  bool Measuring = false;
  TPhase Phase = phPaced;
  std::string Session; // the simulator's name for this session, from its log-on answer
  THop* Hop = nullptr;  // with one, each block's packets are handed to it after their arrival is noted
  size_t Handed = 0;

  TFloor() { Arrivals.reserve(1 << 20); }
  ~TFloor() {
    if (ZOpen) inflateEnd(&Z);
    if (Fd >= 0) close(Fd);
  }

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

  // Connects, logs on and subscribes every book; the error's text on failure.
  std::string Open(int port) {
    Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "connect failed";
    std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    send(Fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string in;
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(Fd, Buf, sizeof Buf, 0);
      if (n <= 0) return "handshake failed";
      in.append(Buf, size_t(n));
    }
    size_t headEnd = in.find("\r\n\r\n") + 4;
    ResetEach = in.substr(0, headEnd).find("server_no_context_takeover") != std::string::npos;
    Data.assign(in.begin() + long(headEnd), in.end());
    inflateInit2(&Z, -15);
    ZOpen = true;
    Send(StompFrame("CONNECT",
                    {{"login", "bench"}, {"passcode", "plovy"}, {"domain", "DEMO"}, {"receipt", "connect"}}));
    for (size_t i = 0; i < gTickers.size(); ++i)
      Send(StompFrame("SUBSCRIBE", {{"destination", "ZRSE.orderbooks"},
                                    {"selector", "TICKER='" + gTickers[i] + "'"},
                                    {"id", "s" + std::to_string(i)},
                                    {"receipt", "s" + std::to_string(i)}}));
    return {};
  }

  // Handles every complete frame in Data; false on a broken stream.
  bool Drain() {
    size_t pos = 0;
    for (;;) {
      if (Data.size() - pos < 2) break;
      uint8_t b0 = Data[pos], b1 = Data[pos + 1];
      size_t len = b1 & 0x7F, hdr = 2;
      if (len == 126) {
        if (Data.size() - pos < 4) break;
        len = size_t(Data[pos + 2]) << 8 | Data[pos + 3];
        hdr = 4;
      } else if (len == 127) {
        if (Data.size() - pos < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i)
          len = len << 8 | Data[pos + 2 + size_t(i)];
        hdr = 10;
      }
      if (Data.size() - pos < hdr + len) break;
      const uint8_t* payload = Data.data() + pos + hdr;
      pos += hdr + len;
      int opcode = b0 & 0x0F;
      if (opcode == 8) return false;
      if (opcode != 1 && opcode != 2) continue;
      Message.clear();
      if (b0 & 0x40) {
        // the payload where it lies, then the block end the sender left off
        static const uint8_t tail[4] = {0, 0, 0xFF, 0xFF};
        for (auto [in, n] : {std::pair{payload, len}, std::pair{tail, size_t(4)}}) {
          Z.next_in = const_cast<uint8_t*>(in);
          Z.avail_in = uInt(n);
          do {
            Z.next_out = Out.data();
            Z.avail_out = uInt(Out.size());
            int rc = inflate(&Z, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            Message.insert(Message.end(), Out.data(), Out.data() + (Out.size() - Z.avail_out));
          } while (Z.avail_out == 0 || Z.avail_in > 0);
        }
        if (ResetEach) inflateReset(&Z);
      } else
        Message.assign(payload, payload + len);
      std::string_view text(reinterpret_cast<const char*>(Message.data()), Message.size());
      if (text.rfind("CONNECTED", 0) == 0) {
        size_t at = text.rfind("\"session\":\"");
        if (at != std::string_view::npos) {
          std::string_view rest = text.substr(at + 11);
          Session = std::string(rest.substr(0, rest.find('"')));
        }
        continue;
      }
      if (text.rfind("MESSAGE", 0) != 0) continue;
      ++Seen;
      if (!Measuring) continue;
      // the book from the subscription header, the number from the body
      size_t sub = text.find("\nsubscription:s"), num = text.find("\"seqnum\":");
      if (sub == std::string_view::npos || num == std::string_view::npos) continue;
      Arrivals.push_back({atoi(text.data() + sub + 15), strtoll(text.data() + num + 9, nullptr, 10), Phase, MonoMs()});
    }
    Data.erase(Data.begin(), Data.begin() + long(pos));
    return true;
  }

  // Reads for that long, or until that many packets were seen; the seconds it read.
  double ReadFor(double seconds, size_t untilSeen) {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (e >= seconds || (untilSeen && Seen >= untilSeen)) return e;
      pollfd pf{Fd, POLLIN, 0};
      if (poll(&pf, 1, 50) <= 0) continue;
      ssize_t n = recv(Fd, Buf, sizeof Buf, 0);
      if (n <= 0) return e;
      Data.insert(Data.end(), Buf, Buf + n);
      if (!Drain()) return e;
      if (Hop && Arrivals.size() > Handed) {
        Hop->Hand(Handed, Arrivals.size());
        Handed = Arrivals.size();
      }
    }
  }
};

void BM_FloorReadAndInflate(benchmark::State& state) {
  TSim sim;
  if (!sim.Ws || gTickers.empty()) {
    state.SkipWithError("simulator did not start or no tickers");
    return;
  }
  TFloor floor;
  if (std::string error = floor.Open(sim.Ws); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  floor.ReadFor(10, size_t(kWarmup));
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    if (!Phases(sim, floor.Phase, floor.Measuring, [&](double sec) { return floor.ReadFor(sec, 0); }, seconds)) {
      state.SkipWithError("the simulator's flood did not start");
      return;
    }
    auto sent = SentTimes(sim);
    for (TPhase p : {phPaced, phFlood})
      gFloor[p] = Summarise(floor.Arrivals, p, seconds[p], sent, floor.Session);
  }
  Report(state, gFloor);
  if (gFloor[phFlood].Rate > 0) state.counters["ratio"] = gClient[phFlood].Rate / gFloor[phFlood].Rate;
  state.counters["added_p99_ms"] = gClient[phPaced].P99 - gFloor[phPaced].P99;
}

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
    // The owner waits as the terminal's event loop does: asleep on the queue's descriptor, then drains.
    pollfd queue{GetMessageQueueHandle(), POLLIN, 0};
    while (!done() && GetTickCount64() < end) {
      MSG m;
      while (PeekMessage(m))
        DispatchMessage(m);
      if (!done()) poll(&queue, 1, 20);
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
  std::vector<TArrival> arrivals;
  arrivals.reserve(1 << 20);
  size_t seen = 0;
  bool measuring = false;
  TPhase phase = phPaced;
  std::vector<IRef<TZelkorClient::TSubscriptionFuture>> subs;
  for (size_t i = 0; i < gTickers.size(); ++i) {
    TZelkorValues v;
    v.Put("TICKER", Variant(gTickers[i]));
    auto f = client.Open("ZRSE", "orderbooks", &v);
    int book = int(i);
    auto callback = [&, book](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& p) {
      ++seen;
      if (measuring) arrivals.push_back({book, p->GetSeqNumber().AsInt64(), phase, MonoMs()});
    };
    f->Listen([callback](const IRef<IFuture<IRef<IZelkorSubscription>>>& d) {
      if (d->Success()) d->Result()->Listen(callback);
    });
    subs.push_back(f);
  }
  pump([&] { return seen >= size_t(kWarmup); }, 10000);
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    auto read = [&](double s) {
      auto t0 = std::chrono::steady_clock::now();
      double elapsed = 0;
      pump(
          [&] {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            return elapsed >= s;
          },
          uint32_t(s * 1000 + 2000));
      return elapsed;
    };
    // A paced window with the floor reading the same simulator on a thread of its own: both get the same
    // market steps at the same moments, so what the machine and the simulator do then falls on both.
    TFloor paired;
    THop hop;
    double pairedSeconds[2] = {0, 0};
    std::string pairedError = paired.Open(sim.Ws);
    if (pairedError.empty()) {
      std::atomic<bool> warm{false}, go{false};
      std::thread reader([&] {
        paired.ReadFor(10, size_t(kWarmup));
        warm = true;
        while (!go)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        paired.Phase = phPaired;
        paired.Handed = paired.Arrivals.size();
        paired.Hop = &hop;
        paired.Measuring = true;
        pairedSeconds[1] = paired.ReadFor(kPairedWindowS, 0);
        paired.Measuring = false;
      });
      pump([&] { return warm.load(); }, 12000);
      phase = phPaired;
      measuring = true;
      go = true;
      pairedSeconds[0] = read(kPairedWindowS);
      measuring = false;
      reader.join();
      close(paired.Fd); // its session ends before the client's own windows
      paired.Fd = -1;
    }
    if (!Phases(sim, phase, measuring, read, seconds)) {
      state.SkipWithError("the simulator's flood did not start");
      return;
    }
    auto sent = SentTimes(sim);
    std::string session = OtherSession(sent, paired.Session);
    for (TPhase p : {phPaced, phFlood})
      gClient[p] = Summarise(arrivals, p, seconds[p], sent, session);
    if (pairedError.empty() && !paired.Session.empty()) {
      gPairedClient = Summarise(arrivals, phPaired, pairedSeconds[0], sent, session);
      gPairedFloor = Summarise(paired.Arrivals, phPaired, pairedSeconds[1], sent, paired.Session);
      hop.Finish();
      std::vector<TArrival> taken;
      for (size_t i = 0; i < paired.Arrivals.size() && i < hop.At.size(); ++i)
        if (paired.Arrivals[i].Phase == phPaired && hop.At[i] > 0) {
          taken.push_back(paired.Arrivals[i]);
          taken.back().At = hop.At[i];
        }
      gPairedHop = Summarise(taken, phPaired, pairedSeconds[1], sent, paired.Session);
    }
  }
  Report(state, gClient);
  if (gPairedFloor.Matched) {
    state.counters["paired_p50_ms"] = gPairedClient.P50;
    state.counters["paired_p99_ms"] = gPairedClient.P99;
    state.counters["paired_floor_p50_ms"] = gPairedFloor.P50;
    state.counters["paired_floor_p99_ms"] = gPairedFloor.P99;
    state.counters["paired_added_p99_ms"] = gPairedClient.P99 - gPairedFloor.P99;
  }
  if (gPairedHop.Matched) {
    state.counters["paired_hop_p50_ms"] = gPairedHop.P50;
    state.counters["paired_hop_p99_ms"] = gPairedHop.P99;
    state.counters["paired_added_over_hop_p99_ms"] = gPairedClient.P99 - gPairedHop.P99;
  }
  subs.clear();
  client.Close();
}

BENCHMARK(BM_ClientToCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadAndInflate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto line = [](const char* name, const TFigures& c, const TFigures& f) {
    printf("%s: client %.0f packets/s, p50 %.3f ms, p99 %.3f ms (%zu of %zu timed); floor %.0f packets/s, "
           "p50 %.3f ms, p99 %.3f ms (%zu of %zu timed)\n",
           name, c.Rate, c.P50, c.P99, c.Matched, c.Packets, f.Rate, f.P50, f.P99, f.Matched, f.Packets);
  };
  line("paced", gClient[phPaced], gFloor[phPaced]);
  line("flood", gClient[phFlood], gFloor[phFlood]);
  line("paced, both at once", gPairedClient, gPairedFloor);
  if (gFloor[phFlood].Rate > 0)
    printf("client/floor: packets per second in the flood %.2f (goal >= 0.7); added p99 latency paced %.3f ms "
           "(goal < 1), in the flood %.3f ms\n",
           gClient[phFlood].Rate / gFloor[phFlood].Rate, gClient[phPaced].P99 - gFloor[phPaced].P99,
           gClient[phFlood].P99 - gFloor[phFlood].P99);
  if (gPairedFloor.Matched)
    printf("paced with both at once: added p99 latency %.3f ms, p50 %.3f ms\n", gPairedClient.P99 - gPairedFloor.P99,
           gPairedClient.P50 - gPairedFloor.P50);
  if (gPairedHop.Matched)
    printf("the floor's packets one thread hop later: p50 %.3f ms, p99 %.3f ms (%zu timed); the client over them: "
           "p50 %.3f ms, p99 %.3f ms\n",
           gPairedHop.P50, gPairedHop.P99, gPairedHop.Matched, gPairedClient.P50 - gPairedHop.P50,
           gPairedClient.P99 - gPairedHop.P99);
  return 0;
}
