// The client without a network: session numbers, completion rules, the server clock, the link
// inspector, the timer and the system proxy.
#include "terminal/sources/tests/ClientOwner.h"
#include "terminal/sources/ngAVK.h"

#include <gtest/gtest.h>

#include "AvkSimJobs.h"
#include "streaming/tests/Peers.h"
#include "terminal/sources/ngMainStandIn.h"

namespace {

// Lets a test set the client's tick count and wall time by hand. SetClock is static and its
// lambdas capture this, so the rig is declared before any TClientRig: it is then destroyed after
// the client, and the destructor puts an empty TAVKClock back.
struct TClockRig {
  uint32_t ticks = 0;
  // TDateTime counts days, so the 0.5 added to the date means noon.
  TDateTime now = EncodeDate(2026, 12, 17) + 0.5;
  TClockRig() {
    TAVKClock c;
    c.Ticks = [this] { return ticks; };
    c.Now = [this] { return now; };
    TAVKClient::SetClock(c);
  }
  ~TClockRig() { TAVKClient::SetClock({}); }
};

// Member order matters here: Client is constructed from Main, Cache and Owner, so they stand
// before it and are destroyed after it.
struct TClientRig {
  TMainStandIn Main;
  TNoDiskCache Cache;
  TTestClientOwner Owner;
  TAVKClient Client{Main.Handle(), Cache, Owner};
  TAVKProfile Profile;
  // Returned by the GetProfile callback; false makes Connect fail before it counts a session.
  bool HasProfile = true;
  TClientRig() {
    Profile.httpHost = "127.0.0.1";
    Profile.httpsHost = "signon.quellbar.test";
    Profile.Port = 1; // nothing listens: these tests send nothing
    // Profile and HasProfile are read at each call, so a test can change them after construction
    // and the next Connect sees the change.
    Client.GetProfile = [this](TAVKProfile& p) {
      p = Profile;
      return HasProfile;
    };
    Main.SetClient(&Client);
  }
};

// A finished job of the current session posted as a worker posts it.
void PostDone(TAVKClient& Client, uint32_t Code, THandlingResult Result, TDateTime Server = 0) {
  // The pointer travels in LPARAM and is not deleted here; the last argument of PostMessage is the
  // deleter for a job still held by the message.
  auto* job = new TPlainJob(qjtGetSecs);
  job->SetAnswerCode(Code);
  job->SetHandlingResult(Result);
  job->SetServerTime(Server);
  PostMessage(Client.GetHandle(), WM_JOBDONE, 0, reinterpret_cast<LPARAM>(job),
              [](WPARAM, LPARAM l) { delete reinterpret_cast<TAVKJob*>(l); });
}

// Handles messages until none is pending. The result of the wait is ignored, so running into the
// 2000 ms limit does not fail a test by itself.
void Pump() {
  PumpUntil([] { return !HasPendingMessages(); }, 2000);
}

} // namespace

TEST(ngAVKClient, ConnectCountsSessionsEvenWhenItFails) {
  TClientRig rig;
  // SessNo is global and other tests raise it too, so the checks compare with this starting value.
  uint32_t s0 = SessNo.load();
  rig.HasProfile = false;
  EXPECT_FALSE(rig.Client.Connect("", ""));
  EXPECT_EQ(SessNo.load(), s0) << "no profile: nothing changes";
  rig.HasProfile = true;
  rig.Profile.httpsHost.clear();
  EXPECT_FALSE(rig.Client.Connect("trader", "secret"));
  EXPECT_EQ(SessNo.load(), s0 + 1) << "a named user without a sign-on host still counts a session";
  EXPECT_TRUE(rig.Client.ConnectedState());
  // The sign-on host is still empty here: only a named user needs it, and a connection with an
  // empty user name goes through.
  EXPECT_TRUE(rig.Client.Connect("", ""));
  EXPECT_EQ(SessNo.load(), s0 + 2);
  EXPECT_EQ(rig.Client.State(), vcsConnecting);
  EXPECT_TRUE(PumpUntil([&] { return rig.Client.TimerEnabled(); }, 2000)) << "the connect task enables the timer";
  EXPECT_TRUE(rig.Client.Preproc().AcceptJobs());
}

TEST(ngAVKClient, JobsOfAnotherSessionAreFreedWithoutCompletion) {
  TClientRig rig;
  ASSERT_TRUE(rig.Client.Connect("", ""));
  Pump();
  int done = 0;
  rig.Client.OnJobDone = [&](TAVKJob*) { ++done; };
  // The job gets its session when it is constructed, not when it is posted, so it has to be
  // created before the second Connect.
  auto* old = new TPlainJob(qjtGetSecs);
  old->SetAnswerCode(200);
  ASSERT_TRUE(rig.Client.Connect("", "")); // a reconnection: the job above is of the last session
  PostMessage(rig.Client.GetHandle(), WM_JOBDONE, 0, reinterpret_cast<LPARAM>(old),
              [](WPARAM, LPARAM l) { delete reinterpret_cast<TAVKJob*>(l); });
  Pump();
  EXPECT_EQ(done, 0);
  // A job created now belongs to the current session, which shows that the missing completion
  // above came from the session and not from the callback.
  PostDone(rig.Client, 200, hrOk);
  Pump();
  EXPECT_EQ(done, 1);
  PostDone(rig.Client, 409, hrOk); // CanOnDone false: no completion, still counted bad
  Pump();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rig.Client.Inspector().fBadQueryCount, 1u);
  rig.Client.Disconnect(true, false, false);
  PostDone(rig.Client, 200, hrOk);
  Pump();
  EXPECT_EQ(done, 1) << "after a disconnect nothing completes";
}

TEST(ngAVKClient, ServerClockMovesAtMost25MsPerAnswer) {
  TClockRig clock;
  TClientRig rig;
  ASSERT_TRUE(rig.Client.Connect("", ""));
  Pump();
  // Nothing answers in these tests, so the state that follows a successful connection is set by
  // hand.
  rig.Client.SetState(vcsConnected);
  const TDateTime day = EncodeDate(2026, 12, 17);
  // Turns milliseconds since midnight into a time of that day: 36000000 ms is 10:00.
  auto at = [&](int ms) { return day + double(ms) / MSecsPerDay; };
  // The offset is the server's milliseconds of the day minus the ticks. In the second step
  // 36000400 - 1100 = 35999300 lies 300 above 35999000, so the offset moves to 35999025. In the
  // fourth, 36000500 - 1600 = 35998900 lies 125 below that, so it goes back to 35999000.
  struct {
    uint32_t ticks;
    TDateTime server;
    uint32_t offset; // expected after the answer
    const char* what;
  } steps[] = {
      {1000, at(36000000), 36000000u - 1000u, "first answer takes the offset whole"},
      {1100, at(36000400), 36000000u - 1000u + 25u, "300 ms more than the ticks: +25 only"},
      {1200, at(36000100), 36000000u - 1000u + 25u, "an older answer changes nothing"},
      {1600, at(36000500), 36000000u - 1000u, "125 ms behind: -25"},
      {1700, at(36000710), 36000000u - 1000u + 10u, "within 25 ms: taken as it is"},
      {5000, day + 1 + 0.25, uint32_t(21600000u - 5000u), "a new day takes it whole"},
  };
  // The steps build on each other: each expected offset starts from the one the previous answer
  // left, so they cannot be reordered.
  for (auto& s : steps) {
    clock.ticks = s.ticks;
    PostDone(rig.Client, 200, hrOk, s.server);
    Pump();
    EXPECT_EQ(rig.Client.SystemTimeOffset(), s.offset) << s.what;
  }
  clock.ticks = 5000;
  // The ticks equal those of the last answer, so the estimate must give that answer's time back.
  // The tolerance of 1e-7 day is about 9 ms.
  EXPECT_NEAR(rig.Client.SystemDateTime(), day + 1 + 0.25, 1e-7);
  // tick wrap: the offset arithmetic is 32-bit unsigned
  clock.ticks = 0xFFFFFF00u;
  // The ticks stand 256 below the wrap, so the raw offset is 25920000 + 256 = 25920256. That is
  // far above 21595000 on the same day, so only 25 is added.
  PostDone(rig.Client, 200, hrOk, day + 1 + 0.3);
  Pump();
  EXPECT_EQ(rig.Client.SystemTimeOffset(), uint32_t(21600000u - 5000u + 25u));
  PostDone(rig.Client, 404, hrOk, day + 2);
  Pump();
  EXPECT_EQ(rig.Client.SystemDate(), uint32_t(DateTimeToTimeStamp(day + 1).Date)) << "only 200 feeds the clock";
  PostDone(rig.Client, 200, hrOk, 1e9);
  Pump();
  EXPECT_EQ(rig.Client.SystemDate(), 0u) << "a time that does not convert turns the estimate off";
  EXPECT_EQ(rig.Client.SystemDateTime(), 0.0);
}

TEST(ngAVKClient, LinkInspectorJudgesEveryThirtiethTick) {
  struct {
    uint32_t good, bad, empty;
    int ticks;
    int problems;
    bool stalled;
    const char* what;
  } cases[] = {{10, 2, 95, 29, 0, false, "29 ticks: nothing judged"},
               {10, 2, 95, 30, 1, true, "2 + 95/10 > 10"},
               {10, 0, 99, 30, 1, false, "9 is not above 10"},
               {0, 0, 0, 30, 0, false, "no answers leave the flag"},
               {5, 0, 0, 30, 1, false, "all good"}};
  for (auto& c : cases) {
    // A link is stalled when bad + empty / 10 exceeds good, in integer division: 95 / 10 gives 9
    // and 2 + 9 = 11 is above 10, while 99 / 10 is still 9.
    TLinkInspector in;
    in.fGoodQueryCount = c.good;
    in.fBadQueryCount = c.bad;
    in.fEmptyQueryCount = c.empty;
    int problems = 0;
    bool stalled = false;
    for (int i = 0; i < c.ticks; ++i)
      in.Check([&](bool v) {
        ++problems;
        stalled = v;
      });
    EXPECT_EQ(problems, c.problems) << c.what;
    EXPECT_EQ(stalled, c.stalled) << c.what;
    // The tick counter starts again at the thirtieth tick, whether or not there were answers to
    // judge.
    EXPECT_EQ(in.fTickCount, uint32_t(c.ticks % 30)) << c.what;
  }
  // through the client: OnProblems even when the value does not change
  TClockRig clock;
  TClientRig rig;
  ASSERT_TRUE(rig.Client.Connect("", ""));
  Pump();
  int problems = 0;
  rig.Client.OnProblems = [&](TAVKClient*) { ++problems; };
  // Each round supplies one good answer, because an interval without answers gives no verdict.
  // Both verdicts are false, yet both are reported.
  for (int round = 0; round < 2; ++round) {
    PostDone(rig.Client, 200, hrOk);
    Pump();
    for (int i = 0; i < 30; ++i)
      rig.Client.OnOneSecTimer();
  }
  EXPECT_EQ(problems, 2);
  EXPECT_FALSE(rig.Client.Stalled());
}

TEST(ngAVKClient, TimerRunsTimedUpdatesOnlyWhileConnected) {
  TClockRig clock;
  // The extra 0.4 s checks that a time between two seconds still counts as second 10.
  clock.now = EncodeDate(2026, 12, 17) + 10.0 / SecsPerDay + 0.4 / SecsPerDay; // 00:00:10.4
  TClientRig rig;
  std::vector<int> calls;
  // Each callback records its index and the second in one number, so index 3 at second 10 gives
  // 3010 and the check below covers order and argument together.
  for (int i = 0; i < 8; ++i)
    rig.Client.TimedUpdates.push_back([&calls, i](int s) { calls.push_back(i * 1000 + s); });
  int hourly = 0;
  rig.Client.OnHourly = [&] { ++hourly; };
  // Before Connect a timer tick must not reach the timed updates.
  rig.Client.OnOneSecTimer();
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(rig.Client.Connect("", ""));
  rig.Client.OnOneSecTimer();
  ASSERT_EQ(calls.size(), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(calls[size_t(i)], i * 1000 + 10) << "in order, with the second of the day";
  EXPECT_EQ(hourly, 0);
  // This is 01:00:00.4; the hourly call depends on the whole second and not on an exact hour.
  clock.now = EncodeDate(2026, 12, 17) + 3600.4 / SecsPerDay;
  rig.Client.OnOneSecTimer();
  EXPECT_EQ(hourly, 1) << "on the hour";
}

TEST(ngAVKClient, SystemProxyFromTheEnvironment) {
  struct {
    const char* value;
    bool enabled;
    const char* host;
    const char* port;
  } cases[] = {{"ftp=a:21;http=proxy:8080", true, "proxy", "8080"},
               {"ftp=a:21", false, "", ""},
               {"http://Proxy.Example:3128/", true, "proxy.example", "3128"},
               {"proxy:8080;other:1", true, "proxy", "8080"},
               {"http://user:pw@proxy:8080", true, "proxy", "8080"},
               {"", false, "", ""}};
  for (auto& c : cases) {
    // The outputs start with junk, so the disabled cases prove that host and port are cleared and
    // not merely left alone.
    std::string host = "x", port = "y";
    EXPECT_EQ(TAVKClient::ProxyEnabledFrom(c.value, host, port), c.enabled) << c.value;
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
  // The environment belongs to the whole process, so a value inherited from the shell must not
  // decide the result.
  unsetenv("https_proxy");
  setenv("http_proxy", "http://127.0.0.1:3128", 1);
  std::string host, port;
  EXPECT_TRUE(TAVKClient::ProxyEnabled(host, port));
  EXPECT_EQ(host + ":" + port, "127.0.0.1:3128");
  // With http_proxy gone, the next result can come only from https_proxy.
  unsetenv("http_proxy");
  setenv("https_proxy", "http://10.0.0.1:8443", 1);
  EXPECT_TRUE(TAVKClient::ProxyEnabled(host, port));
  EXPECT_EQ(port, "8443");
  unsetenv("https_proxy");
  EXPECT_FALSE(TAVKClient::ProxyEnabled(host, port));
}

TEST(ngAVKClient, StoreSessionDataZeroesEveryCounter) {
  TClientRig rig;
  ASSERT_TRUE(rig.Client.Connect("", ""));
  Pump();
  TPlainJob j(qjtGetSecs);
  // No request is sent, so the counters are raised by hand; otherwise some zeros below could hold
  // without StoreSessionData doing anything.
  ++AVKQueryCount;
  ++QueryCount;
  BytesCompressed += 10;
  BytesUncompressed += 20;
  // The session is ended and its messages are handled before the counters are stored, so no late
  // message counts after the reset.
  rig.Client.Disconnect(true, false, false);
  Pump();
  rig.Client.StoreSessionData();
  EXPECT_EQ(rig.Client.State(), vcsDisconnected);
  for (auto* c : {&AVKQueryCount, &Sequence, &JobCount, &TaskCount, &QueryCount})
    EXPECT_EQ(c->load(), 0u);
  EXPECT_EQ(BytesCompressed.load(), 0u);
  EXPECT_EQ(BytesUncompressed.load(), 0u);
  EXPECT_FALSE(rig.Client.TimerEnabled());
}
