#pragma once
// The exchange simulator started on free loopback ports for the client tests, its control channel, and
// a client wired to record its status changes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Peers.h"
#include "tests/support/LoopbackHttp.h"
#include "streaming/Zelkor.Client.h"
#include "streaming/Zelkor.Transport.WebSocket.h"

class TClientSim {
public:
  explicit TClientSim(std::vector<std::string> Extra = {}) {
    std::vector<std::string> argv = {QUELLBAR_NODE, std::string(QUELLBAR_SOURCE_DIR) + "/sim/index.js",
                                     "--tick", "0"};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    Process = std::make_unique<TPeerProcess>(argv, "\"listening\"");
    if (!Process->Started()) return;
    Tcp = Process->Number("tcp");
    Ws = Process->Number("ws");
    Hub = Process->Number("hub");
    ControlPort = Process->Number("control");
  }
  bool Started() const { return Process && Process->Started() && ControlPort > 0; }

  // POST to the control channel; the answer's body, or "" when it failed.
  std::string Control(const std::string& Path, const std::string& Body = "{}",
                      const char* Method = "POST") const {
    return LoopbackHttp(ControlPort, std::string(Method) + " " + Path +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                         "Content-Length: " + std::to_string(Body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + Body);
  }
  std::string Status() const { return Control("/status", "", "GET"); }

  std::unique_ptr<TPeerProcess> Process;
  int Tcp = 0, Ws = 0, Hub = 0, ControlPort = 0;
};

// A factory that trusts the test CA on the WebSocket transports it makes.
class TTrustingFactory : public TInterfacedObject, public IZelkorTransportFactory {
public:
  TTrustingFactory(bool Hub, std::string CAFile) : fHub(Hub), fCAFile(std::move(CAFile)) {}
  std::unique_ptr<TZelkorTransport> Initiate(const std::string& URI) override {
    TZelkorOstrelTransportFactory hub;
    TZelkorTransportFactory plain;
    std::unique_ptr<TZelkorTransport> t = fHub ? hub.Initiate(URI) : plain.Initiate(URI);
    if (auto* ws = dynamic_cast<TZelkorWebSocketTransport*>(t.get())) ws->Http().SslOptions.CAFile = fCAFile;
    ++Made;
    return t;
  }
  int Made = 0;

private:
  bool fHub;
  std::string fCAFile;
};

// A client on this thread with its status changes recorded.
struct TRecordedClient {
  struct TChange {
    TZelkorClient::TStatus Status;
    std::string Reason; // message of the failure, for csFailed
    std::string Class;  // its class name
    std::string Code;   // EZelkorError code
    uint64_t Tick;
  };
  TZelkorClient Client;
  std::vector<TChange> Changes;

  TRecordedClient() {
    Client.SetUserName("tester");
    Client.SetDomain("DEMO");
    Client.SetPassword("plovy");
    Client.OnStateChanged = [this](TObject*, const Exception* Reason) {
      TChange c{Client.Status(), {}, {}, {}, GetTickCount64()};
      if (Reason) {
        c.Reason = Reason->Message;
        c.Class = Reason->ClassName();
        if (auto* z = dynamic_cast<const EZelkorError*>(Reason)) c.Code = z->Code;
      }
      Changes.push_back(c);
    };
  }
  TZelkorClient::TStatus Last() const {
    return Changes.empty() ? TZelkorClient::csClosed : Changes.back().Status;
  }
  size_t Count(TZelkorClient::TStatus S) const {
    size_t n = 0;
    for (auto& c : Changes)
      n += c.Status == S;
    return n;
  }
  // The status sequence as letters: C closed, W warm-up, O online, F failed.
  std::string Trace() const {
    std::string s;
    for (auto& c : Changes)
      s += "CWOF"[c.Status];
    return s;
  }
  bool WaitFor(TZelkorClient::TStatus S, uint32_t LimitMs = 10000) {
    size_t before = Count(S);
    return PumpUntil([&] { return Count(S) > before; }, LimitMs);
  }
  // Until the status has been reached (now or before).
  bool Reach(TZelkorClient::TStatus S, uint32_t LimitMs = 10000) {
    return PumpUntil([&] { return Client.Status() == S; }, LimitMs);
  }
};

template <class T> bool WaitDone(const IRef<IFuture<T>>& F, uint32_t LimitMs = 10000) {
  return PumpUntil([&] { return F->IsDone(); }, LimitMs);
}

inline std::string ReasonOf(const IRef<IFuture<>>& F) {
  return F->IsDone() && !F->Success() ? ExceptionMessage(F->Reason()) : std::string();
}
