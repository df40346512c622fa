// A 20-column view published in generic mode to a DDE sink server (the DDE layer's management calls, in a
// second process): a full reload of 100,000 rows, 200 bulk updates of 500 consecutive rows and 2,000
// single-row updates; beside each, the same XlTable bytes sent as the same poke frames on a raw local
// socket to the same sink (the floor). Ratios are floor time / publisher time (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "export/RTDDE.h"
#include "platform/dde/Ddeml.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

constexpr int32_t Rows = 100000;
constexpr int32_t Columns = 20;
// The sink registers this name, and both the publisher's settings and the raw client connect to
// it.
const char* const SinkService = "QBBenchSink";

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// ---- the sink: acknowledges every poke and execute -----------------------------------------------------

HDDEDATA SinkCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  switch (type) {
  case XTYP_CONNECT:
    return 1;
  case XTYP_POKE:
  case XTYP_EXECUTE:
    return DDE_FACK;
  default:
    return 0;
  }
}

// Body of the child process. It leaves through _exit, which skips the exit handlers and the stdio
// buffers copied from the parent at the fork. Exit code 2 means that the service name could not be
// registered.
[[noreturn]] void RunSink() {
  DWORD inst = 0;
  DdeInitialize(&inst, SinkCallback, 0, 0);
  HSZ name = DdeCreateStringHandle(inst, Utf8ToUtf16(SinkService));
  if (!DdeNameService(inst, name, 0, DNS_REGISTER)) _exit(2);
  MSG msg;
  while (GetMessage(msg))
    DispatchMessage(msg);
  _exit(0);
}

pid_t gSink = -1;

// Starts the sink in a child process. The runtime directory is set before the fork so that parent
// and child agree on it, and the child never returns from RunSink.
void StartSink() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/ddebenchXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  gSink = fork();
  if (gSink == 0) RunSink();
  std::string path = DdeServicePath(SinkService);
  // Waits for the service's socket to appear, looking every 10 ms for at most 5 s.
  for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i)
    usleep(10000);
}

// ---- the floor: poke frames on a raw socket ----------------------------------------------------------

struct TRawClient {
  int Fd = -1;
  uint32_t Tx = 1;

  // Appends a string as a 4-byte count of UTF-16 units and then the units, low byte first: "Sheet"
  // takes 4 + 10 = 14 bytes.
  static void Str(std::string& b, std::string_view utf8) {
    std::u16string s = Utf8ToUtf16(utf8);
    uint32_t n = uint32_t(s.size());
    b.append(reinterpret_cast<const char*>(&n), 4);
    for (char16_t c : s) {
      b.push_back(char(c & 0xFF));
      b.push_back(char(c >> 8));
    }
  }
  static std::string Frame(uint8_t type, const std::string& payload) {
    // The length counts the type byte and the payload but not itself: a payload of 10 bytes gives
    // 11 and a frame of 15 bytes.
    uint32_t n = uint32_t(payload.size() + 1);
    std::string f(reinterpret_cast<const char*>(&n), 4);
    f.push_back(char(type));
    return f + payload;
  }
  void SendAll(const std::string& f) {
    for (size_t p = 0; p < f.size();) {
      // send may take just a part of the frame, hence the loop. With MSG_NOSIGNAL a closed peer
      // shows up as an error here instead of a SIGPIPE.
      ssize_t n = ::send(Fd, f.data() + p, f.size() - p, MSG_NOSIGNAL);
      if (n <= 0) abort();
      p += size_t(n);
    }
  }
  // Returns the frame without its length, so the type is the first byte. MSG_WAITALL makes recv
  // gather the full count rather than return what has arrived so far.
  std::string ReadFrame() {
    uint32_t n = 0;
    if (::recv(Fd, &n, 4, MSG_WAITALL) != 4) abort();
    std::string body(n, '\0');
    if (::recv(Fd, body.data(), n, MSG_WAITALL) != ssize_t(n)) abort();
    return body;
  }
  // Opens the conversation by sending service and topic, and waits for the answer before any poke
  // goes out.
  TRawClient() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = DdeServicePath(SinkService);
    std::memcpy(a.sun_path, path.data(), path.size());
    Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    std::string p;
    Str(p, SinkService);
    Str(p, "Sheet");
    SendAll(Frame(1, p));
    ReadFrame();
  }
  ~TRawClient() { ::close(Fd); }
  // Sends the transaction number, item, format name, byte count and data in one frame, then blocks
  // for the reply. So one poke at most is under way, and the time of a call is a full round trip.
  void Poke(const std::string& item, const std::string& bytes) {
    std::string p;
    uint32_t tx = Tx++;
    p.append(reinterpret_cast<const char*>(&tx), 4);
    Str(p, item);
    Str(p, "XlTable");
    uint32_t n = uint32_t(bytes.size());
    p.append(reinterpret_cast<const char*>(&n), 4);
    p += bytes;
    SendAll(Frame(4, p));
    ReadFrame();
  }
};

// ---- the published table -----------------------------------------------------------------------------

class TFactory : public TRtdDatasetFactory {
public:
  explicit TFactory(TVekView* v) : View(v) {}
  TRtdDataset* CreateDataset(const std::string& binding) override {
    auto* d = new TRtdDataset(binding);
    d->SetSource(View);
    return d;
  }
  TVekView* View;
};

// The data, the publisher and the exporter that all benchmarks here share. The publisher is set up
// but not activated; the first benchmark that needs it does that.
struct TWorld {
  std::unique_ptr<TVekStore> Store;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;
  std::unique_ptr<TRtdManager> Manager;
  TRtdDdePublisher* Publisher = nullptr;
  std::unique_ptr<TXlTableExporter> Exporter;

  TWorld() {
    SetAnsiCodePage(1251);
    InitializeRtde();
    Store = std::make_unique<TVekStore>("DdeBench");
    Table = new TVekTable("Quotes");
    Store->AddTable(Table);
    Table->Columns()->Add("No", dtInt32)->SetAllowNull(false);
    for (int c = 1; c < Columns; ++c) {
      // Gives 4 text columns (4, 8, 12, 16), 5 integer columns (1, 5, 9, 13, 17) and 10 doubles;
      // with "No" that makes 20.
      TVekDataType t = c % 4 == 0 ? dtAnsiString : c % 4 == 1 ? dtInt64 : dtDouble;
      TVekColumn* col = Table->Columns()->Add("C" + std::to_string(c), t);
      if (t == dtAnsiString) col->SetLength(16);
    }
    Table->SetPrimaryKey("No");
    for (int32_t i = 0; i < Rows; ++i) {
      TVekRecord* r = Table->NewRow(false);
      r->SetValueN("No", i);
      for (int c = 1; c < Columns; ++c) {
        std::string n = "C" + std::to_string(c);
        // These branches must follow the type choice above. The texts repeat after 977 rows, and
        // the longest, such as "SEC976", fits the 16 characters.
        if (c % 4 == 0)
          r->SetValueN(n, "SEC" + std::to_string(i % 977));
        else if (c % 4 == 1)
          r->SetValueN(n, (long long)(i * 7 + c));
        else
          r->SetValueN(n, i * 0.25 + c);
      }
      Table->Records()->Add(r);
    }
    View = Table->Views()->Add("All");
    Manager = std::make_unique<TRtdManager>();
    Manager->DatasetFactory = IRef<IRtdDatasetFactory>(new TFactory(View));
    Publisher = TRtdPublisher::Create<TRtdDdePublisher>(Manager.get(), "Quotes");
    TRtdDdeSettings s;
    s.SetService(SinkService);
    s.SetTopic("Sheet");
    // Without titles the first record is sheet row 1, which is what Item assumes.
    s.SetHeaders(hsNone);
    TStringList cols;
    for (int c = 0; c < Table->Columns()->Count(); ++c)
      cols.Add(Table->Columns()->Items(c)->Name());
    s.SetColumns(cols);
    Publisher->SetSettings(s);
    // Exports the same columns in the same order as the publisher's settings, also without titles,
    // to give the floor its bytes.
    Exporter = TVekExporter::Create<TXlTableExporter>(View, &cols);
    Exporter->SetColumnNames(false);
  }

  // Both ends are included and count from 0, as in Item.
  std::string Bytes(int32_t first, int32_t last) {
    TMemoryStream m;
    Exporter->SaveToStream(m, first, last);
    return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
  }
  // Turns record indexes into a cell range counted from 1: Item(0, 499) is "R1C1:R500C20".
  static std::string Item(int32_t first, int32_t last) {
    return "R" + std::to_string(first + 1) + "C1:R" + std::to_string(last + 1) + "C" +
           std::to_string(Columns);
  }
  // Changes one double column of one row. The callers raise round with each call, so repeated
  // touches of a row write different values.
  void Touch(int32_t i, int32_t round) {
    TVekRecord* r = View->Records()[i];
    r->Edit();
    r->SetValueN("C2", i * 0.5 + round);
    r->Post();
  }
};

// Built at first use, which is after StartSink has forked, so the child carries no copy of the
// table. The object is never deleted, so none of its destructors run after main has stopped the
// sink.
TWorld& World() {
  static TWorld* w = new TWorld();
  return *w;
}

// Set by the publisher benchmarks and read by their floors for the ratios, so each floor has to
// run after its counterpart.
double gReload = 0, gBulk = 0, gSingle = 0, gSingleP99 = 0;

// Sorts the caller's vector in place. With 4,000 latencies the index is 3,960; the min keeps it
// inside the vector, and an empty one gives 0.
double P99(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

using TPokes = std::vector<std::pair<std::string, std::string>>;

// Seconds per iteration of sending the pokes as raw frames, each waiting for its acknowledgement;
// each poke's round trip in microseconds goes to latencies when given.
double PokeFloor(benchmark::State& state, const TPokes& pokes, std::vector<double>* latencies) {
  // Connected before the loop, so the handshake is not part of the measured time.
  TRawClient raw;
  double total = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    for (auto& [item, bytes] : pokes) {
      auto a = TClock::now();
      raw.Poke(item, bytes);
      if (latencies) latencies->push_back(Seconds(TClock::now() - a) * 1e6);
    }
    total += Seconds(TClock::now() - t0);
  }
  return total / double(state.iterations());
}

void BM_FullReload(benchmark::State& state) {
  TWorld& w = World();
  // Serves the MB_per_s counter alone and is taken before the timing starts.
  int64_t bytes = int64_t(w.Bytes(0, Rows - 1).size());
  double total = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    // The first pass usually activates the publisher and the later ones reload it through
    // Reactivate.
    if (w.Publisher->Status() == stActive)
      w.Publisher->Reactivate();
    else
      w.Publisher->Activate(true);
    total += Seconds(TClock::now() - t0);
    if (w.Publisher->Status() != stActive) state.SkipWithError(w.Publisher->Reason().c_str());
  }
  gReload = total / double(state.iterations());
  state.counters["rows_per_s"] = double(Rows) / gReload;
  state.counters["MB_per_s"] = double(bytes) / gReload / 1e6;
}

void BM_FullReloadFloor(benchmark::State& state) {
  TWorld& w = World();
  TPokes pokes;
  // Cuts the table into 13 pokes: 12 of 8,192 rows and a last one with rows 98,304 to 99,999. They
  // are exported before the timing, so the floor measures transport without the cost of building
  // the bytes.
  for (int32_t i = 0; i < Rows; i += 8192) {
    int32_t j = std::min(Rows - 1, i + 8191);
    pokes.emplace_back(TWorld::Item(i, j), w.Bytes(i, j));
  }
  double floor = PokeFloor(state, pokes, nullptr);
  state.counters["rows_per_s"] = double(Rows) / floor;
  state.counters["ratio"] = floor / gReload;
}

void BM_BulkUpdates(benchmark::State& state) {
  TWorld& w = World();
  // An activation needed here, when no reload ran before, stays outside the timing.
  if (w.Publisher->Status() != stActive) w.Publisher->Activate(true);
  int round = 0;
  double total = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    for (int b = 0; b < 200; ++b) {
      // The modulo keeps first + 500 within the table: bulk 198 starts at row 99,000, and bulk 199
      // wraps round to row 0.
      int32_t first = (b * 500) % (Rows - 500);
      // The 500 edits up to UnlockControls form one bulk, which pokes_per_s counts as one poke.
      w.Table->FreezeControls();
      for (int32_t i = first; i < first + 500; ++i)
        w.Touch(i, ++round);
      w.Table->UnlockControls();
    }
    total += Seconds(TClock::now() - t0);
    if (w.Publisher->Status() != stActive) state.SkipWithError(w.Publisher->Reason().c_str());
  }
  gBulk = total / double(state.iterations());
  state.counters["pokes_per_s"] = 200 / gBulk;
}

void BM_BulkUpdatesFloor(benchmark::State& state) {
  TWorld& w = World();
  TPokes pokes;
  for (int b = 0; b < 200; ++b) {
    // The same formula as in BM_BulkUpdates, so the floor sends the same ranges.
    int32_t first = (b * 500) % (Rows - 500);
    pokes.emplace_back(TWorld::Item(first, first + 499), w.Bytes(first, first + 499));
  }
  double floor = PokeFloor(state, pokes, nullptr);
  state.counters["pokes_per_s"] = 200 / floor;
  state.counters["ratio"] = floor / gBulk;
}

void BM_SingleRowUpdates(benchmark::State& state) {
  TWorld& w = World();
  if (w.Publisher->Status() != stActive) w.Publisher->Activate(true);
  std::vector<double> lat;
  int round = 0;
  double total = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    for (int k = 0; k < 2000; ++k) {
      auto a = TClock::now();
      // Steps of 37 rows hit 2,000 different rows, the last being 73,963, so no two neighbouring
      // rows are touched in succession. There is no freeze here: each row is an update of its own,
      // and its latency runs from the edit to the return of Post.
      w.Touch((k * 37) % Rows, ++round);
      lat.push_back(Seconds(TClock::now() - a) * 1e6);
    }
    total += Seconds(TClock::now() - t0);
    if (w.Publisher->Status() != stActive) state.SkipWithError(w.Publisher->Reason().c_str());
  }
  gSingle = total / double(state.iterations());
  gSingleP99 = P99(lat);
  state.counters["pokes_per_s"] = 2000 / gSingle;
  state.counters["p99_us"] = gSingleP99;
}

void BM_SingleRowUpdatesFloor(benchmark::State& state) {
  TWorld& w = World();
  TPokes pokes;
  for (int k = 0; k < 2000; ++k) {
    int32_t i = (k * 37) % Rows;
    // One row per poke, in the order in which BM_SingleRowUpdates touches them.
    pokes.emplace_back(TWorld::Item(i, i), w.Bytes(i, i));
  }
  std::vector<double> lat;
  double floor = PokeFloor(state, pokes, &lat);
  double p99 = P99(lat);
  state.counters["pokes_per_s"] = 2000 / floor;
  state.counters["p99_us"] = p99;
  state.counters["ratio"] = floor / gSingle;
  // Above 1 means that the publisher's p99 is the shorter one. Without a measured p99 the counter
  // is 0 instead of a division by zero.
  state.counters["p99_ratio"] = gSingleP99 > 0 ? p99 / gSingleP99 : 0;
}

// The order of registration puts each floor behind the benchmark whose result it divides by. Real
// time is used because the waiting for the sink would not show in CPU time.
BENCHMARK(BM_FullReload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullReloadFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BulkUpdates)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_BulkUpdatesFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SingleRowUpdates)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SingleRowUpdatesFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  // Comes first so that the fork happens before the benchmark library and the shared data are set
  // up.
  StartSink();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSink > 0) {
    // The sink's message loop has no end of its own here, so a signal stops it; waitpid then reaps
    // the child before its directory is removed.
    kill(gSink, SIGTERM);
    waitpid(gSink, nullptr, 0);
  }
  // The variable holds the temporary directory that StartSink made. A failed removal does not
  // change the exit code.
  std::string cmd = std::string("rm -rf '") + getenv("XDG_RUNTIME_DIR") + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
  return 0;
}
