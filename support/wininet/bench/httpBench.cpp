// GETs of a gzip body through our classes (with inflate) beside libcurl doing the same transfers,
// and inflate throughput of our streams beside zlib's uncompress.
#include "support/wininet/VornaWinInet.h"
#include "support/zlib/VornaZLib.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kGets = 1000;

std::string Json(size_t rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s = "{\"marketdata\":{\"columns\":[\"SECID\",\"LAST\",\"VOLUME\"],\"data\":[";
  for (size_t i = 0; i < rows; ++i)
    s += "[\"S" + std::to_string(rng() % 100000) + "\"," + std::to_string(rng() % 100000) + "." +
         std::to_string(rng() % 100) + "," + std::to_string(rng()) + "],";
  s += "[]]}}";
  return s;
}

std::string GzipOf(const std::string& data) {
  TStringStream out;
  {
    TgzStream gz(clDefault, out);
    gz.WriteBuffer(data.data(), int64_t(data.size()));
  }
  return out.DataString();
}

// The answer: a gzip body of at least 64 KB on the wire.
struct Payload {
  std::string plain, gz;
  Payload() {
    size_t rows = 2000;
    for (;;) {
      plain = Json(rows, 42);
      gz = GzipOf(plain);
      if (gz.size() >= 65536) break;
      rows += rows / 4;
    }
  }
};

const Payload& TheBody() {
  static Payload p;
  return p;
}

// A keep-alive HTTP/1.1 server on loopback answering every GET with the payload.
class Server {
public:
  Server() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 64);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    const std::string& body = TheBody().gz;
    response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    acceptor = std::thread([this] { Accept(); });
  }
  ~Server() {
    stop = true;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    acceptor.join();
    for (auto& t : workers)
      t.join();
  }
  int port = 0;

private:
  void Accept() {
    while (!stop) {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) break;
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      workers.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    std::string in;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) {
          close(c);
          return;
        }
        in.append(buf, size_t(n));
      }
      in.erase(0, end + 4);
      size_t off = 0;
      while (off < response.size()) {
        ssize_t n = send(c, response.data() + off, response.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
          close(c);
          return;
        }
        off += size_t(n);
      }
    }
  }
  int fd = -1;
  std::atomic<bool> stop{false};
  std::string response;
  std::thread acceptor;
  std::vector<std::thread> workers;
};

size_t Collect(char* p, size_t s, size_t n, void* user) {
  static_cast<std::string*>(user)->append(p, s * n);
  return s * n;
}

// inflate of a gzip buffer with zlib alone
size_t ZlibGunzip(const std::string& gz, std::vector<uint8_t>& out) {
  z_stream z{};
  inflateInit2(&z, 31);
  z.next_in = (Bytef*)gz.data();
  z.avail_in = uInt(gz.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_GzipGets(benchmark::State& state) {
  Server server;
  const size_t plainSize = TheBody().plain.size();
  TWinInternet inet("httpBench");
  TWinInetSession* session = inet.CreateSession("127.0.0.1", uint32_t(server.port), false, false);
  CURL* easy = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/data.json";
  std::string got;
  curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: gzip");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got);
  std::vector<uint8_t> out(plainSize + 1024);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kGets; ++i) {
      auto r = session->CreateRequest("/data.json");
      r->AddHeader("Accept-Encoding", "gzip");
      r->SendRequest();
      r->ReadData();
      TungzStream un(r->Data());
      size_t total = 0;
      while (int64_t n = un.Read(out.data() + total, int64_t(out.size() - total)))
        total += size_t(n);
      if (total != plainSize) state.SkipWithError("our transfer is short");
    }
    ours += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kGets; ++i) {
      got.clear();
      curl_easy_perform(easy);
      if (ZlibGunzip(got, out) != plainSize) state.SkipWithError("curl transfer is short");
    }
    theirs += Seconds(t0);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  double n = double(state.iterations()) * kGets;
  state.counters["ours_us_per_get"] = ours / n * 1e6;
  state.counters["curl_us_per_get"] = theirs / n * 1e6;
  state.counters["ratio"] = theirs / ours; // curl's time over ours
  state.counters["wire_bytes"] = double(TheBody().gz.size());
  state.counters["plain_bytes"] = double(plainSize);
}
BENCHMARK(BM_GzipGets)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
  std::string plain;
  while (plain.size() < (8u << 20))
    plain += Json(20000, unsigned(plain.size()));
  std::vector<uint8_t> packed;
  int64_t packedLen;
  CompressBuf(plain.data(), int64_t(plain.size()), packed, packedLen);
  std::string gz = GzipOf(plain);
  std::vector<uint8_t> out(plain.size());
  TStringStream zin(std::string(packed.begin(), packed.end())), gzin(gz);
  double ours = 0, gzOurs = 0, theirs = 0;
  for (auto _ : state) {
    zin.SetPosition(0);
    gzin.SetPosition(0);
    auto t0 = std::chrono::steady_clock::now();
    {
      TDecompressionStream dec(zin);
      size_t total = 0;
      while (int64_t n = dec.Read(out.data() + total, int64_t(out.size() - total)))
        total += size_t(n);
      benchmark::DoNotOptimize(total);
    }
    ours += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    {
      TungzStream un(gzin);
      size_t total = 0;
      while (int64_t n = un.Read(out.data() + total, int64_t(out.size() - total)))
        total += size_t(n);
      benchmark::DoNotOptimize(total);
    }
    gzOurs += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    uLongf len = uLongf(out.size());
    uncompress(out.data(), &len, packed.data(), uLong(packedLen));
    benchmark::DoNotOptimize(len);
    theirs += Seconds(t0);
  }
  double mb = double(plain.size()) * double(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["ours_gzip_MBps"] = mb / gzOurs;
  state.counters["uncompress_MBps"] = mb / theirs;
  state.counters["ratio"] = theirs / ours; // uncompress's time over ours
  state.counters["ratio_gzip"] = theirs / gzOurs;
}
BENCHMARK(BM_Inflate)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
