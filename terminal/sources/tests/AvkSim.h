#pragma once
// The information-service simulator started on free loopback ports for the client tests, its control
// channel and request log, a client wired to the stand-in main window, and a plain test job.
#include "terminal/sources/tests/ClientOwner.h"
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/SuperObject.h"
#include "streaming/tests/Peers.h"
#include "support/wininet/VornaWinInet.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMainStandIn.h"
#include "terminal/sources/ngQuery.h"

// A job of any kind with a fixed query text; HandleJob runs the given body.
class TTestJob : public TAVKJob {
public:
  TTestJob(TQueryAndJobType Type, std::string Url, TAVKJobDoneEvent OnDone = {}) : TAVKJob(std::move(OnDone)), fUrl(std::move(Url)) {
    fType = Type;
  }
  std::string GetUrl() override { return fUrl; }
  void HandleJob(bool IsCache) override {
    ++Handled;
    if (Body) Body(*this, IsCache);
  }
  std::string ClassName() const override { return "TTestJob"; }
  std::function<void(TTestJob&, bool)> Body;
  int Handled = 0;

private:
  std::string fUrl;
};

class TAvkSim {
public:
  explicit TAvkSim(std::vector<std::string> Extra = {}) {
    Dir = std::make_unique<TTempDir>();
    std::string users = Dir->Path() + "/users.json";
    std::ofstream(users) << R"({"users":[{"login":"trader","passcode":"secret"},{"login":"other","passcode":"pw2"}]})";
    std::vector<std::string> argv = {QUELLBAR_NODE, std::string(QUELLBAR_SOURCE_DIR) + "/sim/index.js", "--tick",
                                     "0", "--users", users};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    Process = std::make_unique<TPeerProcess>(argv, "\"listening\"");
    if (!Process->Started()) return;
    Info = Process->Number("info");
    Signon = Process->Number("signon");
    ControlPort = Process->Number("control");
    ISuperObject line = SO(Process->Line());
    if (line) CAFile = line->S("ca");
  }
  bool Started() const { return Process && Process->Started() && Info > 0; }

  // POST (or GET) to the control channel; the answer parsed.
  ISuperObject Control(const std::string& Path, const std::string& Body = "{}", const char* Method = "POST") {
    TWinInternet inet("test control");
    auto* s = inet.CreateSession("127.0.0.1", uint32_t(ControlPort), true, false);
    auto r = s->CreateRequest(Path, Method);
    r->AddHeader("Content-Type", "application/json");
    if (std::string(Method) == "POST")
      r->SendRequest(suiNever, 0, AnsiString::FromBytes(Body));
    else
      r->SendRequest();
    r->ReadData();
    return SO(std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size())));
  }
  // The requests logged so far.
  std::vector<ISuperObject> Log() {
    std::vector<ISuperObject> out;
    ISuperObject a = Control("/info/log", "", "GET");
    if (a)
      if (TSuperArray* reqs = a->A("requests"))
        for (int i = 0; i < reqs->Length(); ++i)
          out.push_back(reqs->GetO(i));
    return out;
  }
  // A request header of a log entry ("" when absent).
  static std::string Header(const ISuperObject& Entry, const std::string& Name) {
    std::string v;
    if (TSuperArray* hs = Entry->A("headers"))
      for (int i = 0; i < hs->Length(); ++i) {
        TSuperArray* kv = hs->GetO(i)->AsArray();
        if (kv && kv->Length() == 2 && SameText(kv->GetS(0), Name)) v = kv->GetS(1);
      }
    return v;
  }

  // QUELLBAR_CONNECT_TO and QUELLBAR_CA_FILE for the profile's names.
  void SetEnvironment() const {
    std::string map = "signon.quellbar.test:443:127.0.0.1:" + std::to_string(Signon) +
                      ",news.quellbar.test:" + std::to_string(Info) + ":127.0.0.1:" + std::to_string(Info) +
                      ",data.quellbar.test:" + std::to_string(Info) + ":127.0.0.1:" + std::to_string(Info);
    setenv("QUELLBAR_CONNECT_TO", map.c_str(), 1);
    setenv("QUELLBAR_CA_FILE", CAFile.c_str(), 1);
  }
  TAVKProfile Profile(const std::string& Host = "127.0.0.1") const {
    TAVKProfile p;
    p.httpHost = Host;
    p.httpsHost = "signon.quellbar.test";
    p.newsHost = "news.quellbar.test";
    p.Port = Info;
    return p;
  }

  std::unique_ptr<TTempDir> Dir;
  std::unique_ptr<TPeerProcess> Process;
  int Info = 0, Signon = 0, ControlPort = 0;
  std::string CAFile;
};

// A client on this thread over the stand-in main window, connected to the simulator.
struct TAvkRig {
  TMainStandIn Main;
  TNoDiskCache Cache;
  TTestClientOwner Owner;
  std::unique_ptr<TAVKClient> Client;
  TAVKProfile Profile;
  struct TDone {
    uint32_t JobID, Code, Index;
    THandlingResult Result;
    std::string Status, URI, Raw;
    bool Delayed;
    TDateTime Server;
  };
  std::vector<TDone> Done; // every job that reached OnJobDone

  // DiskCache: the client's disk cache (none when null).
  explicit TAvkRig(const TAVKProfile& P, IAvkDiskCache* DiskCache = nullptr) : Profile(P) {
    ClearProxyEnvironment();
    Client = std::make_unique<TAVKClient>(Main.Handle(), DiskCache ? *DiskCache : Cache, Owner);
    Main.SetClient(Client.get());
    Main.KeepRecords = true;
    Client->OnJobDone = [this](TAVKJob* j) {
      Done.push_back({j->JobID(), j->AnswerCode(), j->QueryIndex(), j->HandlingResult(), j->AnswerStatusText(),
                      j->AnswerQueryURI(), j->RawServerData(), j->DataDelayed(), j->ServerTime()});
    };
    Client->GetProfile = [this](TAVKProfile& p) {
      p = Profile;
      return true;
    };
  }
  ~TAvkRig() {
    Client.reset();
  }
  bool Connect(const std::string& Login = {}, const std::string& Pass = {}) {
    if (!Client->Connect(Login, Pass)) return false;
    Client->SetState(vcsConnected);
    return PumpUntil([&] { return Client->TimerEnabled(); }, 5000);
  }
  // A job whose completion counts it.
  std::unique_ptr<TTestJob> Job(TQueryAndJobType Type, const std::string& Url) {
    return std::make_unique<TTestJob>(Type, Url, [this](TAVKJob*) { ++Completed; });
  }
  bool WaitRecords(size_t N, uint32_t Ms = 20000) {
    return PumpUntil([&] { return Main.Records.size() >= N; }, Ms);
  }
  int Completed = 0;
};
