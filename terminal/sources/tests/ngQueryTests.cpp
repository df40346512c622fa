// The data and sign-on queries against the simulator: request forms, sign-on, conflicts, attempts,
// proxy authentication, un-gzip, markers and the go-online question.
#include "terminal/sources/ngQuery.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "AvkSim.h"

namespace {

std::string Target(const ISuperObject& e) {
  return e->S("target");
}

// The last log entry whose target starts with Prefix.
ISuperObject Find(const std::vector<ISuperObject>& Log, const std::string& Prefix) {
  for (auto it = Log.rbegin(); it != Log.rend(); ++it)
    if (Target(*it).rfind(Prefix, 0) == 0) return *it;
  return {};
}

int Count(const std::vector<ISuperObject>& Log, const std::string& Prefix) {
  int n = 0;
  for (auto& e : Log)
    n += Target(e).rfind(Prefix, 0) == 0;
  return n;
}

// tinyproxy on loopback, optionally asking for Basic credentials.
struct TProxy {
  TTempDir Dir;
  int Port = FreePort();
  std::unique_ptr<TPeerProcess> Process;
  explicit TProxy(const std::string& BasicAuth) {
    std::string conf = Dir.Path() + "/tinyproxy.conf";
    std::ofstream(conf) << "Port " << Port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\n"
                        << "MaxClients 20\n" << (BasicAuth.empty() ? "" : "BasicAuth " + BasicAuth + "\n");
    Process = std::make_unique<TPeerProcess>(std::vector<std::string>{QUELLBAR_TINYPROXY, "-d", "-c", conf}, "");
    WaitForPort(Port);
  }
};

// One canned HTTP answer per connection, on loopback.
struct TCannedServer {
  int Fd = -1, Port = 0;
  std::string Answer;
  std::vector<std::string> Requests;
  std::mutex Lock;
  std::thread Thread;
  std::atomic<bool> Stop{false};
  explicit TCannedServer(std::string A) : Answer(std::move(A)) {
    Fd = ListenOnLoopback(Port, 8);
    Thread = std::thread([this] {
      while (!Stop) {
        int c = accept(Fd, nullptr, nullptr);
        if (c < 0) break;
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          req.append(buf, size_t(n));
        }
        {
          std::lock_guard<std::mutex> g(Lock);
          Requests.push_back(req);
        }
        send(c, Answer.data(), Answer.size(), MSG_NOSIGNAL);
        close(c);
      }
    });
  }
  ~TCannedServer() {
    Stop = true;
    shutdown(Fd, SHUT_RDWR);
    close(Fd);
    Thread.join();
  }
};

class AvkQuery : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    Sim.SetEnvironment();
    Rig = std::make_unique<TAvkRig>(Sim.Profile());
  }
  void TearDown() override {
    Rig.reset();
    unsetenv("QUELLBAR_CONNECT_TO");
    unsetenv("QUELLBAR_CA_FILE");
    TWinInternet::SetGlobalOffline(false);
  }
  TAVKQuery MakeQuery(TWinInternet& Inet) {
    return TAVKQuery(Rig->Main.Handle(), &Rig->Client->Preproc(), nullptr, &Inet, "", 0);
  }
  TAvkSim Sim;
  std::unique_ptr<TAvkRig> Rig;
};

} // namespace

TEST_F(AvkQuery, RequestFormsOfEveryKind) {
  ASSERT_TRUE(Rig->Connect());
  const std::string port = std::to_string(Sim.Info);
  const std::string secs = "engines/stock/markets/shares/boards/KBMN/securities.json";
  struct {
    TQueryAndJobType type;
    std::string text;
    std::string target;
    std::string host;
    std::string qtype;
  } cases[] = {
      {qjtGetTree, "index.xml?lang=ru", "/avk/index.xml?lang=ru&avk.meta=on", "127.0.0.1:" + port, "дерево"},
      {qjtGetSecs, secs, "/avk/" + secs + "?avk.meta=on", "127.0.0.1:" + port, "бумаги"},
      {qjtGetSecBoards, "securities/" + TWebVekParams::EscapeValue("KAMA-A") + ".json",
       "/avk/securities/%4B%41%4D%41%2D%41.json?avk.meta=on", "127.0.0.1:" + port, "борды"},
      {qjtGetCandles,
       "engines/stock/markets/shares/boards/KBMN/securities/NORE/candles.json?interval=10&from=2026-01-12 10:00:00",
       "/avk/engines/stock/markets/shares/boards/KBMN/securities/NORE/candles.json?interval=10&from=2026-01-12%2010:00:00&avk.meta=on",
       "127.0.0.1:" + port, "свечи"},
      {qjtGetNews, "/export/news.aspx?cat=100", "/export/news.aspx?cat=100", "news.quellbar.test:" + port, "новости"},
      {qjtCheckVersion, "/download/quellbar/info/version.xml", "/download/quellbar/info/version.xml",
       "127.0.0.1:" + port, "версия"},
  };
  for (auto& c : cases) {
    auto job = Rig->Job(c.type, c.text);
    if (c.type == qjtGetSecs) {
      job->Params().Put("MARKET", Variant("engines/stock/markets/shares"));
      job->Params().Put("BOARDID", Variant("KBMN"));
    }
    Rig->Client->EnqueueJob(std::move(job), false);
    ASSERT_TRUE(Rig->WaitRecords(Rig->Main.Records.size() + 1)) << c.text;
  }
  std::vector<ISuperObject> log = Sim.Log();
  const std::string realIp = GetIpByName(GetHostName());
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto& c = cases[i];
    ISuperObject e = Find(log, c.target);
    ASSERT_TRUE(e) << c.target;
    EXPECT_EQ(Target(e), c.target);
    EXPECT_EQ(TAvkSim::Header(e, "Host"), c.host) << c.target;
    EXPECT_EQ(TAvkSim::Header(e, "Accept"), "application/x-d2s, application/x-d3s, text/plain");
    EXPECT_EQ(TAvkSim::Header(e, "Accept-Language"), "ru, en");
    EXPECT_EQ(TAvkSim::Header(e, "Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(TAvkSim::Header(e, "X-Real-Ip"), realIp);
    EXPECT_EQ(TAvkSim::Header(e, "User-Agent").rfind("Quellbar, ", 0), 0u) << TAvkSim::Header(e, "User-Agent");
    EXPECT_EQ(TAvkSim::Header(e, "Authorization"), "") << "no credentials on data requests";
    std::vector<std::string> names;
    if (TSuperArray* hs = e->A("headers"))
      for (int h = 0; h < hs->Length(); ++h) {
        std::string n = hs->GetO(h)->AsArray()->GetS(0);
        if (n == "Accept" || n == "Accept-Language" || n == "Accept-Encoding" || n == "X-Real-Ip") names.push_back(n);
      }
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Language", "Accept-Encoding", "X-Real-Ip"}));
    EXPECT_EQ(e->I("status"), 200) << c.target;
    // the record: the sent form of the address (news shows the information-service host)
    std::string line = Rig->Main.Records[i]->AsString(false);
    std::string uri = "http://127.0.0.1:" + port + c.target;
    EXPECT_NE(line.find("] Ret=200\t" + uri), std::string::npos) << line;
    EXPECT_NE(line.find(Format("%7s", {c.qtype})), std::string::npos) << line;
  }
  std::regex shape(R"(^\[    1 \d\d:\d\d:\d\d\.\d{3} +\d+ms +\d+b  дерево\] Ret=200\t.*$)");
  EXPECT_TRUE(std::regex_match(Rig->Main.Records[0]->AsString(false), shape)) << Rig->Main.Records[0]->AsString(false);
  EXPECT_NE(Rig->Main.Records[1]->AsString(false).find(" бумаги stock/shares KBMN] Ret=200"), std::string::npos)
      << Rig->Main.Records[1]->AsString(false);
  std::string full = Rig->Main.Records[1]->AsString(true);
  EXPECT_EQ(full.rfind(std::string(80, '*') + "\r\n[", 0), 0u);
  EXPECT_NE(full.find("\"securities\""), std::string::npos) << "the full form ends with the answer";
  EXPECT_GT(BytesUncompressed.load(), BytesCompressed.load());
}

TEST_F(AvkQuery, AnonymousSignOnSendsNothing) {
  ASSERT_TRUE(Rig->Connect());
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), true);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  EXPECT_EQ(Rig->Done[0].Code, 200u);
  EXPECT_EQ(Count(Sim.Log(), "/authenticate"), 0);
}

TEST_F(AvkQuery, NamedSignOnResendsOnceWithBasicAndKeepsTheCookie) {
  Rig->Profile = Sim.Profile("data.quellbar.test"); // the sign-on's cookie is for the service's domain
  ASSERT_TRUE(Rig->Connect("trader", "secret"));
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), true);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  EXPECT_EQ(Rig->Done[0].Code, 200u);
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, "engines/stock/markets/shares/boards/KBMN/securities.json"), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 2; }));
  std::vector<ISuperObject> log = Sim.Log();
  std::vector<ISuperObject> signon;
  for (auto& e : log)
    if (Target(e) == "/authenticate") signon.push_back(e);
  ASSERT_EQ(signon.size(), 2u);
  EXPECT_EQ(TAvkSim::Header(signon[0], "Authorization"), "");
  EXPECT_EQ(signon[0]->I("status"), 401);
  EXPECT_EQ(TAvkSim::Header(signon[1], "Authorization"), "Basic trader:***");
  EXPECT_EQ(signon[1]->I("status"), 200);
  ISuperObject data = Find(log, "/avk/engines/stock/markets/shares/boards/KBMN/securities.json");
  ASSERT_TRUE(data);
  EXPECT_NE(TAvkSim::Header(data, "Cookie"), "") << "the sign-on's cookie goes with data requests";
  EXPECT_EQ(data->S("session"), "valid");
  EXPECT_EQ(TAvkSim::Header(data, "Authorization"), "");
  EXPECT_FALSE(Rig->Done[1].Delayed) << "a signed-on user gets real-time data";
}

TEST_F(AvkQuery, WrongPasswordEndsTheTreeJobWith401) {
  ASSERT_TRUE(Rig->Connect("trader", "wrong"));
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), true);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  EXPECT_EQ(Rig->Done[0].Code, 401u);
  EXPECT_EQ(Rig->Done[0].URI, "https://signon.quellbar.test:443/authenticate");
  EXPECT_EQ(Count(Sim.Log(), "/authenticate"), 2) << "exactly one authenticated resend";
  EXPECT_EQ(Rig->Main.Records.back()->Params().Get("STATUS").AsInt64(), 200) << "the record is the tree query's";
}

TEST_F(AvkQuery, OneConflictQuestionForFourWorkers) {
  ASSERT_TRUE(Rig->Connect());
  Sim.Control("/info/fail", R"({"kind":"securities","status":409,"count":4,"key":"k1"})");
  Sim.Control("/info/latency", R"({"kind":"securities","ms":100})");
  Rig->Main.DialogMs = 400;
  Rig->Main.ConflictAnswer = [] { return 6; };
  const std::string secs = "engines/stock/markets/shares/boards/KBMN/securities.json";
  for (int i = 0; i < 4; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, secs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 4; }));
  EXPECT_EQ(Rig->Main.ConflictMessages, 1u);
  EXPECT_EQ(Rig->Main.ConflictDialogs, 1u);
  for (auto& d : Rig->Done)
    EXPECT_EQ(d.Code, 200u);
  int resends = 0;
  for (auto& e : Sim.Log())
    if (TAvkSim::Header(e, "Vorna-Kordent-Conflict-Resolution") == "change") {
      ++resends;
      EXPECT_EQ(TAvkSim::Header(e, "Vorna-Kordent-Conflict-Key"), "k1");
    }
  EXPECT_EQ(resends, 4);
  // a conflict that begins after the answer asks again
  Sim.Control("/info/fail", R"({"kind":"securities","status":409,"count":1,"key":"k2"})");
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, secs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 5; }));
  EXPECT_EQ(Rig->Main.ConflictDialogs, 2u);
}

TEST_F(AvkQuery, DisconnectWhileAskingReleasesTheWorkersWithAHalt) {
  ASSERT_TRUE(Rig->Connect());
  Sim.Control("/info/fail", R"({"kind":"securities","status":409,"count":4,"key":"k1"})");
  Sim.Control("/info/latency", R"({"kind":"securities","ms":100})");
  Rig->Main.DialogMs = 400;
  Rig->Main.ConflictAnswer = [&] {
    Rig->Client->Disconnect(true, false, false);
    return 0;
  };
  const std::string secs = "engines/stock/markets/shares/boards/KBMN/securities.json";
  for (int i = 0; i < 4; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, secs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Main.Records.size() == 4; }));
  for (auto& r : Rig->Main.Records)
    EXPECT_EQ(r->Params().Get("STATUS").AsInt64(), 409);
  EXPECT_EQ(Rig->Done.size(), 0u) << "answers after the disconnect are dropped";
  for (auto& e : Sim.Log())
    EXPECT_EQ(TAvkSim::Header(e, "Vorna-Kordent-Conflict-Resolution"), "");
}

TEST_F(AvkQuery, AttemptsOf503AndOfTheTree) {
  ASSERT_TRUE(Rig->Connect());
  Sim.Control("/info/fail", R"({"kind":"securities","status":503,"count":5})");
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, "engines/stock/markets/shares/boards/KBMN/securities.json"), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  EXPECT_EQ(Count(Sim.Log(), "/avk/engines/stock/markets/shares/boards/KBMN/securities.json"), 3);
  EXPECT_EQ(Rig->Done[0].Code, 503u);
  EXPECT_EQ(Rig->Done[0].Status, "503-я ошибка");
  Sim.Control("/info/reset");
  Sim.Control("/info/fail", R"({"kind":"tree","status":503,"count":3})");
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), true);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 2; }));
  EXPECT_EQ(Count(Sim.Log(), "/avk/index.xml"), 1) << "the tree query sends once";
}

TEST_F(AvkQuery, RefusedPortUsesThreeAttempts) {
  ASSERT_TRUE(Rig->Connect());
  TConnectionParams cp = Rig->Client->Preproc().GetCP();
  cp.Port = FreePort();
  Rig->Client->Preproc().SetCP(cp);
  TWinInternet inet("Quellbar, test");
  TAVKQuery q = MakeQuery(inet);
  int32_t code = q.Exec("engines/stock/markets/shares/boards/KBMN/securities.json", true, false, 3, qjtGetSecs);
  EXPECT_EQ(code, int32_t(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_EQ(q.SendCount(), 3);
  EXPECT_NE(q.StatusText().find("12029"), std::string::npos) << q.StatusText();
  // through a worker: the error code reaches the record
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, "x.json"), false);
  ASSERT_TRUE(Rig->WaitRecords(1));
  EXPECT_EQ(Rig->Main.Records[0]->Params().Get("STATUS").AsInt64(), int64_t(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST_F(AvkQuery, ProxyCredentialsAreSentOnceWhenTheProxyAsks) {
  TProxy proxy("quser qpass");
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port)).c_str(), 1);
  ASSERT_TRUE(Rig->Connect());
  TConnectionParams cp = Rig->Client->Preproc().GetCP();
  const std::string text = "engines/stock/markets/shares/boards/KBMN/securities.json";
  {
    TWinInternet inet("Quellbar, test");
    TAVKQuery q = MakeQuery(inet);
    EXPECT_EQ(q.Exec(text, true, false, 3, qjtGetSecs), 407) << "without a proxy user the answer is 407";
    EXPECT_EQ(q.SendCount(), 1);
  }
  cp.ProxyLogin = "quser";
  cp.ProxyPass = "qpass";
  Rig->Client->Preproc().SetCP(cp);
  {
    TWinInternet inet("Quellbar, test");
    TAVKQuery q = MakeQuery(inet);
    EXPECT_EQ(q.Exec(text, true, false, 3, qjtGetSecs), 200);
    EXPECT_EQ(q.SendCount(), 2) << "one resend with the credentials";
    EXPECT_EQ(q.AttemptCount(), 3) << "no attempt used";
  }
  cp.ProxyPass = "wrong";
  Rig->Client->Preproc().SetCP(cp);
  {
    TWinInternet inet("Quellbar, test");
    TAVKQuery q = MakeQuery(inet);
    // credentials are sent once; what the proxy answers to wrong ones (tinyproxy: 401) is the result
    EXPECT_EQ(q.Exec(text, true, false, 3, qjtGetSecs), 401);
    EXPECT_EQ(q.SendCount(), 2);
  }
  unsetenv("http_proxy");
}

TEST_F(AvkQuery, UnGzipModes) {
  ASSERT_TRUE(Rig->Connect());
  const std::string text = "engines/stock/markets/shares/boards/KBMN/securities.json";
  Sim.Control("/info/gzip", R"({"mode":"off"})");
  TWinInternet inet("Quellbar, test");
  std::string plain;
  {
    TAVKQuery q = MakeQuery(inet);
    ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200);
    plain = q.Response();
  }
  ASSERT_TRUE(SO(plain));
  struct {
    const char* mode;
    bool equalLengths;
    const char* what;
  } cases[] = {{"auto", false, "gzip is inflated"},
               {"unsigned", true, "labelled gzip without the signature passes"},
               {"damaged", true, "damaged gzip keeps what was decoded"},
               {"deflate", true, "deflate is passed raw"}};
  for (auto& c : cases) {
    Sim.Control("/info/gzip", std::string(R"({"mode":")") + c.mode + "\"}");
    TAVKQuery q = MakeQuery(inet);
    ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200) << c.mode;
    EXPECT_EQ(q.LenCompressed() == q.LenUncompressed(), c.equalLengths) << c.what;
    EXPECT_EQ(q.LenCompressed(), q.Size()) << c.what;
    const std::string& r = q.Response();
    if (std::string(c.mode) == "auto" || std::string(c.mode) == "unsigned") {
      EXPECT_EQ(r, plain) << c.what;
    } else if (std::string(c.mode) == "damaged") {
      EXPECT_GT(r.size(), plain.size() / 4) << c.what;
      EXPECT_LT(r.size(), plain.size()) << c.what;
      EXPECT_EQ(plain.compare(0, r.size(), r), 0) << "the decoded part is a prefix of the answer";
    } else {
      EXPECT_FALSE(SO(r)) << c.what;
      EXPECT_EQ(int32_t(r.size()), q.Size());
    }
  }
}

TEST_F(AvkQuery, DelayedMarkerAndDateHeader) {
  ASSERT_TRUE(Rig->Connect());
  const std::string text = "engines/stock/markets/shares/boards/KBMN/securities.json";
  TWinInternet inet("Quellbar, test");
  Sim.Control("/info/delayed", R"({"on":true})");
  {
    TAVKQuery q = MakeQuery(inet);
    ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200);
    EXPECT_TRUE(q.Delayed());
    EXPECT_NEAR(q.ServerDateTime(), Now(), 60.0 / SecsPerDay) << "Date header in local time";
  }
  Sim.Control("/info/delayed", R"({"on":false})");
  Sim.Control("/info/date", R"({"mode":"missing"})");
  {
    TAVKQuery q = MakeQuery(inet);
    ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200);
    EXPECT_FALSE(q.Delayed());
    EXPECT_EQ(q.ServerDateTime(), 0.0) << "no Date header: no server time";
    EXPECT_TRUE(SO(q.Response())) << "the answer is processed on";
  }
  // "Denied" in capitals is not the marker
  TCannedServer canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-VornaKordent-Marker: Denied\r\n"
                       "Connection: close\r\n\r\n{}");
  TConnectionParams cp = Rig->Client->Preproc().GetCP();
  cp.Port = canned.Port;
  Rig->Client->Preproc().SetCP(cp);
  TAVKQuery q = MakeQuery(inet);
  ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200);
  EXPECT_FALSE(q.Delayed());
  EXPECT_EQ(q.Response(), "{}");
}

TEST_F(AvkQuery, GoOnlineReleasesAllWorkersWithoutUsingAnAttempt) {
  ASSERT_TRUE(Rig->Connect());
  Rig->Main.DialogMs = 500;
  Rig->Main.GoOnlineAnswer = [] { return 1; };
  TWinInternet::SetGlobalOffline(true);
  for (int i = 0; i < 3; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), false); // one attempt each
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 3; }));
  EXPECT_FALSE(TWinInternet::IsGlobalOffline()) << "the answer switches to online";
  EXPECT_EQ(Rig->Main.GoOnlineMessages, 3u);
  EXPECT_EQ(Rig->Main.GoOnlineDialogs, 1u);
  for (auto& d : Rig->Done)
    EXPECT_EQ(d.Code, 200u);
}

TEST_F(AvkQuery, StayingOfflineEndsTheQueries) {
  ASSERT_TRUE(Rig->Connect());
  Rig->Main.DialogMs = 500;
  Rig->Main.GoOnlineAnswer = [] { return 2; };
  int logouts = 0;
  Rig->Main.OnLogout = [&](bool) { ++logouts; };
  TWinInternet::SetGlobalOffline(true);
  for (int i = 0; i < 3; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, "engines/stock/markets/shares/boards/KBMN/securities.json"), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 3; }));
  EXPECT_EQ(Rig->Main.GoOnlineDialogs, 1u);
  EXPECT_EQ(logouts, 1);
  for (auto& d : Rig->Done) {
    EXPECT_EQ(d.Code, 0u) << "the code before the first attempt";
    EXPECT_EQ(d.Status, "");
  }
  TWinInternet::SetGlobalOffline(false);
  EXPECT_EQ(Sim.Log().size(), 0u) << "nothing went out";
}

TEST_F(AvkQuery, AConflictBodyPast64KiBGivesAnEmptyKey) {
  std::string body = R"({"key":"k9","pad":")" + std::string(70000, 'x') + "\"}";
  TCannedServer canned("HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  Rig->Profile.Port = canned.Port;
  ASSERT_TRUE(Rig->Connect());
  int asked = 0;
  Rig->Main.ConflictAnswer = [&] { return ++asked == 1 ? 6 : 2; }; // take over, then log out
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, "x.json"), false);
  ASSERT_TRUE(Rig->WaitRecords(1));
  EXPECT_EQ(Rig->Main.Records[0]->Params().Get("STATUS").AsInt64(), 409) << "a halt ends with 409";
  EXPECT_EQ(asked, 2);
  std::lock_guard<std::mutex> g(canned.Lock);
  ASSERT_EQ(canned.Requests.size(), 2u);
  EXPECT_NE(canned.Requests[1].find("Vorna-Kordent-Conflict-Resolution: change\r\n"), std::string::npos);
  EXPECT_NE(canned.Requests[1].find("Vorna-Kordent-Conflict-Key:\r\n"), std::string::npos) << canned.Requests[1];
}

TEST_F(AvkQuery, CertificateProblemsFailClosedOnWorkers) {
  unsetenv("QUELLBAR_CA_FILE"); // the sign-on's test certificate is then unknown
  int asked = 0;
  SetWinInetErrorDialog([&](TWinInetRequest&, uintptr_t, uint32_t, uint32_t) {
    ++asked;
    return WININET_DIALOG_SUCCESS;
  });
  ASSERT_TRUE(Rig->Connect("trader", "secret"));
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTree, "index.xml?lang=ru"), true);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  SetWinInetErrorDialog(nullptr);
  EXPECT_NE(Rig->Done[0].Code, 200u) << "no sign-on past an unknown certificate";
  EXPECT_GE(Rig->Done[0].Code, 12000u);
  EXPECT_EQ(asked, 0) << "a worker never asks the process-wide dialog";
  EXPECT_EQ(Count(Sim.Log(), "/authenticate"), 0);
}

namespace {

// A data query that carries credentials and a cookie and keeps its logging data of the answer.
class TLoggedQuery : public TAVKQuery {
public:
  using TAVKQuery::TAVKQuery;
  std::string Logged;

protected:
  void PrepareHeaderRequest() override {
    TAVKQuery::PrepareHeaderRequest();
    fRequest->AddHeader("Authorization", "Basic dHJhZGVyOnNlY3JldA==");
    fRequest->AddHeader("Cookie", "VornaKordent=tok123");
  }
  void ProcessResponse() override {
    TAVKQuery::ProcessResponse();
    TStringList lines;
    LoggingData(lines);
    Logged = lines.Text();
  }
};

} // namespace

TEST_F(AvkQuery, LoggingDataMasksCredentialsAndCookies) {
  TCannedServer canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nSet-Cookie: VornaKordent=tok456; Path=/\r\n"
                       "Connection: close\r\n\r\n{}");
  ASSERT_TRUE(Rig->Connect());
  TConnectionParams cp = Rig->Client->Preproc().GetCP();
  cp.Port = canned.Port;
  Rig->Client->Preproc().SetCP(cp);
  TWinInternet inet("Quellbar, test");
  TLoggedQuery q(Rig->Main.Handle(), &Rig->Client->Preproc(), nullptr, &inet, "", 0);
  ASSERT_EQ(q.Exec("x.json", true, false, 1, qjtGetSecs), 200);
  EXPECT_NE(q.Logged.find("  =Authorization: ***"), std::string::npos) << q.Logged;
  EXPECT_NE(q.Logged.find("  =Cookie: ***"), std::string::npos) << q.Logged;
  EXPECT_NE(q.Logged.find("  =Set-Cookie: ***"), std::string::npos) << q.Logged;
  for (const char* secret : {"dHJhZGVyOnNlY3JldA", "tok123", "tok456"})
    EXPECT_EQ(q.Logged.find(secret), std::string::npos) << secret;
  EXPECT_NE(q.Logged.find("  =Accept-Language: ru, en"), std::string::npos) << "other headers as they are";
}
