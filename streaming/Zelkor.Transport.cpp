/*
 * Runs the shared life of a transport and builds one from a URI. Start and Close flip fActive,
 * then hand over to the subclass's DoStart and DoClose, while SwitchState records the status and
 * tells the listener. Byte counts and round-trip samples collect in the object until Report turns
 * them into figures. On the factory side, DoInitiate splits the URI by a scheme table, finds the
 * creator registered under the row's class name and configures the result through DoSetup. A class
 * must be registered before its scheme is used.
 */
#include "streaming/Zelkor.Transport.h"
#include "platform/rtl/RtlString.h"

#include <cmath>
#include <map>

// Byte counts add up, but the round-trip figures are replaced, and only by a real measurement: 0
// means too few samples and must not wipe the last known value.
void TZelkorTransport::TStatistics::Update(const TStatistics& other) {
  NumBytesRecv += other.NumBytesRecv;
  NumBytesSent += other.NumBytesSent;
  if (other.AvgRoundtrip != 0) {
    AvgRoundtrip = other.AvgRoundtrip;
    DeviationPct = other.DeviationPct;
  }
}

void TZelkorTransport::Start() {
  int32_t expected = 0;
  // The compare-and-swap lets one of several concurrent callers through; the others throw.
  if (!fActive.compare_exchange_strong(expected, 1)) throw EInvalidOperation("Already started");
  {
    std::lock_guard<std::mutex> lock(fMonitor);
    fRoundtripIndex = 0;
  }
  SwitchState(tsConnecting);
  try {
    DoStart();
  } catch (const Exception& e) {
    // The listener gets a new EZLKTransportError with the text, and the caller gets the original
    // by rethrow. fActive is not cleared here, so Close has to come before another Start.
    SwitchState(tsDisconnected, std::make_unique<EZLKTransportError>(e.Message));
    throw;
  } catch (const std::exception& e) {
    SwitchState(tsDisconnected, std::make_unique<EZLKTransportError>(e.what()));
    throw;
  }
}

void TZelkorTransport::Close() {
  int32_t expected = 1;
  // Only the call that turns 1 into 0 reaches DoClose, so repeated or concurrent calls close once
  // per Start.
  if (fActive.compare_exchange_strong(expected, 0)) DoClose();
}

void TZelkorTransport::Write(const void* Buffer, int32_t Length) {
  // Empty input is dropped before the status check, so it does not throw even when disconnected.
  if (!Buffer || Length <= 0) return;
  if (fStatus.load() != tsConnected) throw EInvalidOperation("Not connected");
  DoWrite(Buffer, Length);
}

void TZelkorTransport::SetActive(bool Value) {
  if (Active()) Close();
  if (Value) Start();
}

void TZelkorTransport::Report(TStatistics& Statistics, bool Reset) {
  // exchange reads and zeroes in one step, so bytes counted meanwhile fall into this report or the
  // next. Reset leaves the round-trip samples alone.
  int64_t recv = Reset ? fNumBytesRecv.exchange(0) : fNumBytesRecv.load();
  int64_t sent = Reset ? fNumBytesSent.exchange(0) : fNumBytesSent.load();
  Statistics.NumBytesRecv = uint32_t(recv);
  Statistics.NumBytesSent = uint32_t(sent);
  std::lock_guard<std::mutex> lock(fMonitor);
  uint32_t n = fRoundtripIndex;
  if (n < 4) {
    Statistics.AvgRoundtrip = 0;
    Statistics.DeviationPct = 0;
    return;
  }
  uint32_t k = std::min<uint32_t>(n, 8);
  // squares of any int64 sample add up in long double without overflow (an int64 sum wraps past 3e9 ms)
  long double squares = 0;
  for (uint32_t i = 0; i < k; ++i)
    squares += (long double)fRoundtripTimes[i] * (long double)fRoundtripTimes[i];
  // Samples 10, 10, 20, 20 have a mean square of 250, so root is 15; the spread around 15 is 5,
  // which gives DeviationPct 33.
  long double root = std::trunc(std::sqrt(squares / k));
  uint32_t avg = root >= (long double)UINT32_MAX ? UINT32_MAX : uint32_t(root);
  Statistics.AvgRoundtrip = avg;
  if (avg == 0) {
    Statistics.DeviationPct = 0;
    return;
  }
  long double dev = 0;
  for (uint32_t i = 0; i < k; ++i) {
    long double d = (long double)fRoundtripTimes[i] - root;
    dev += d * d;
  }
  long double pct = std::trunc(std::sqrt(dev / k) * 100 / root);
  Statistics.DeviationPct = pct >= (long double)INT32_MAX ? INT32_MAX : int32_t(pct);
}

void TZelkorTransport::SwitchState(TStatus Status, std::unique_ptr<Exception> Reason) {
  if (Status == fStatus.load()) return; // Reason is freed
  // Stored before the notice, because the listener may read Status() inside the callback.
  fStatus.store(Status);
  NotifyStateChanged(std::move(Reason));
}

void TZelkorTransport::NotifyStateChanged(std::unique_ptr<Exception> Reason) {
  if (fListener) fListener->TransportStateChanged(this, std::move(Reason));
}

void TZelkorTransport::NotifyDataReceived(const uint8_t* Buffer, int32_t Length) {
  if (fListener) fListener->TransportDataReceived(this, Buffer, Length);
}

void TZelkorTransport::NotifyLogAction(const std::string& Action, const std::string& Text,
                                       const TBytes& Data) {
  if (fListener) fListener->TransportLogAction(this, Action, Text, Data);
}

void TZelkorTransport::UpdateRoundtrip(int64_t Value) {
  if (Value < 1) return;
  std::lock_guard<std::mutex> lock(fMonitor);
  // The index counts samples since Start and its remainder picks the slot: the ninth sample (index
  // 8) overwrites slot 0.
  fRoundtripTimes[fRoundtripIndex % 8] = Value;
  ++fRoundtripIndex;
}

// ---- factories

namespace {

// Function-local statics are built on first use, so classes can register during static
// initialization in any order. Hold this lock for each access to Registry().
std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, TZelkorTransportClass>& Registry() {
  static std::map<std::string, TZelkorTransportClass> r;
  return r;
}

} // namespace

void RegisterZelkorTransportClass(const std::string& ClassName, TZelkorTransportClass Create) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  // A second registration under the same name replaces the first.
  Registry()[ClassName] = std::move(Create);
}

const std::vector<TZelkorTransportFactory::TScheme>& TZelkorTransportFactory::Schemes() const {
  static const std::vector<TScheme> table = {
      {"ws", "TZelkorWebSocketTransport", false, "80"},
      {"wss", "TZelkorWebSocketTransport", true, "443"},
  };
  return table;
}

const std::vector<TZelkorTransportFactory::TScheme>& TZelkorOstrelTransportFactory::Schemes() const {
  static const std::vector<TScheme> table = {
      {"tcp", "TZelkorDirectTransport", false, "61613"},
      {"ws", "TZelkorOstrelTransport", false, "80"},
      {"wss", "TZelkorOstrelTransport", true, "443"},
  };
  return table;
}

TZelkorTransportFactory::TEndpoint TZelkorTransportFactory::SplitURI(const std::string& URI,
                                                                     const std::vector<TScheme>& Table) {
  if (URI.empty()) throw EArgumentException("No URI specified");
  // The query keeps its letter case; scheme, host and path are lower-cased.
  size_t q = URI.find('?');
  std::string query = q == std::string::npos ? std::string() : URI.substr(q);
  std::string main = LowerCase(URI.substr(0, q));
  std::string scheme = "tcp", rest = main;
  size_t sep = main.find("://");
  if (sep != std::string::npos) {
    scheme = main.substr(0, sep);
    rest = main.substr(sep + 3);
  }
  TEndpoint ep;
  for (auto& row : Table)
    if (row.Scheme == scheme) {
      // Row points into Table, so the table must outlive the endpoint; the Schemes() tables are
      // static.
      ep.Row = &row;
      break;
    }
  if (!ep.Row)
    throw EArgumentException("Cannot initiate transport for " + URI + ", unknown protocol " + scheme);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    ep.Path = rest.substr(slash);
    rest.erase(slash);
  } else {
    ep.Path = "/";
  }
  size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    ep.Port = rest.substr(colon + 1);
    rest.erase(colon);
    if (ep.Port == ep.Row->Port) ep.Port.clear();
  }
  ep.Host = rest;
  ep.Path += query;
  return ep;
}

std::unique_ptr<TZelkorTransport> TZelkorTransportFactory::DoInitiate(const std::string& URI,
                                                                      const std::vector<TScheme>& Table) {
  TEndpoint ep = SplitURI(URI, Table);
  TZelkorTransportClass create;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(ep.Row->Clazz);
    // The creator is copied out and called after the lock is released, so a constructor that
    // registers a class does not deadlock.
    if (it != Registry().end()) create = it->second;
  }
  if (!create) throw EArgumentException("Transport class " + ep.Row->Clazz + " is not available");
  std::unique_ptr<TZelkorTransport> t = create();
  t->DoSetup(ep.Host, ep.Port, ep.Path, ep.Row->UseSSL);
  return t;
}
