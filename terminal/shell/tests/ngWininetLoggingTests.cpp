#include "terminal/shell/ngWininetLogging.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/rtl/StringList.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/tests/AvkSim.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
    ++n;
  return n;
}

// A logging object with fixed name=value lines.
class TFakeRecord : public TInterfacedObject, public IVornaLoggingObject {
public:
  explicit TFakeRecord(std::vector<std::string> lines) : fLines(std::move(lines)) {}
  std::string LogCaption() override { return "fake"; }
  void LoggingData(TStrings& lines) override {
    for (auto& l : fLines)
      lines.Add(l);
  }
  TVornaLogDataFormat DataFormat() override { return vldfProperties; }
  int MsgType() override { return 0; }
  std::string TypeName() override { return "TFakeRecord"; }

private:
  std::vector<std::string> fLines;
};

IRef<IVornaLoggingObject> Record(int index, const std::string& uri, std::vector<std::string> request,
                                 std::vector<std::string> response) {
  std::vector<std::string> lines = {"Type Name=TFake", "Query Index=" + std::to_string(index), "URI=" + uri,
                                    "RequestHeader="};
  for (auto& h : request)
    lines.push_back("  =" + h);
  lines.push_back("ResponseHeader=");
  for (auto& h : response)
    lines.push_back("  =" + h);
  lines.push_back("Data Size=1");
  return IRef<IVornaLoggingObject>(new TFakeRecord(lines));
}

// The process logger as a traffic logger over a temporary folder.
std::string gFolder;
uint8_t gMode = 1;

class TrafficLog : public testing::Test {
protected:
  void SetUp() override {
    InitializeNgLogging();
    gFolder = Dir.Path();
    gMode = 1;
    Fresh();
  }
  // A new process logger of the traffic class (freeing one forgets the registration).
  static void Fresh() {
    FreeLogger();
    RegisterLoggerClass([]() -> std::unique_ptr<TDefaultVornaLogger> {
      auto l = std::make_unique<TWininetFileLogger>();
      l->Folder = gFolder;
      l->Mode = gMode;
      return l;
    });
  }
  void TearDown() override { FreeLogger(); }
  TWininetFileLogger& Log() { return dynamic_cast<TWininetFileLogger&>(Logger()); }
  // One query as the client logs it: start, the answer, the end.
  static void Query(int index, const std::string& uri, std::vector<std::string> req, std::vector<std::string> resp,
                    const std::string& body) {
    Logger().SendData(LOG_LEVEL_QUERY, "Query execute \"q\" Start", Record(index, uri, req, resp));
    Logger().SendData(LOG_LEVEL_AVK_QUERY, "Response \"q\"",
                      IRef<IVornaLoggingObject>(new TFakeRecord({body})));
    Logger().SendData(LOG_LEVEL_QUERY, "Query execute \"q\" Done", Record(index, uri, req, resp));
  }
  TTempDir Dir;
};

} // namespace

TEST_F(TrafficLog, HeaderBlocksTakeTheLinesAfterTheirNameAndMaskSecrets) {
  TStringList lines;
  for (const char* l : {"URI=x", "RequestHeader=", "  =GET /a HTTP/1.1", "  =Authorization: Basic dXNlcjpwdw==",
                        "  =proxy-authorization: Basic cHJveHk=", "  =Cookie: k=v", "  =Accept: */*", "Other=1",
                        "ResponseHeader=", "  =HTTP/1.1 200 OK", "  =Set-Cookie: k=w; Path=/", "", "  =After: gap"})
    lines.Add(l);
  EXPECT_EQ(HeaderBlock(lines, "RequestHeader"), "GET /a HTTP/1.1\r\nAuthorization: ***\r\nproxy-authorization: ***\r\n"
                                                 "Cookie: ***\r\nAccept: */*\r\n");
  EXPECT_EQ(HeaderBlock(lines, "ResponseHeader"), "HTTP/1.1 200 OK\r\nSet-Cookie: ***\r\n") << "an empty line ends it";
  EXPECT_EQ(HeaderBlock(lines, "Missing"), "");
}

TEST_F(TrafficLog, FileNamesOfBothModes) {
  const TDateTime day = EncodeDate(2026, 12, 17) + 0.5;
  struct {
    std::vector<std::string> args;
    const char* name;
  } cases[] = {{{"-avklog"}, "http_2026-12-17.log"}, {{"/FULLLOG"}, "http_2026-12-17-full.log"},
               {{"-avklog", "-fulllog"}, "http_2026-12-17-full.log"}};
  for (auto& c : cases) {
    TWininetFileLogger l;
    l.Folder = "/logs";
    l.Mode = LoggingModeFromArgs(c.args);
    EXPECT_EQ(l.FileNameFor(day), std::string("/logs/") + c.name) << c.args[0];
  }
}

TEST_F(TrafficLog, BlocksOfOneQueryAndTheBodyOnlyInFullMode) {
  for (uint8_t mode : {1, 2}) {
    gMode = mode;
    Fresh();
    Log().Clock = [] { return EncodeDate(2026, 12, 17) + 0.5; };
    Log().Initialize(nullptr);
    const std::string file = Log().CurrentFileName();
    Query(7, "http://h/avk/x.json", {"GET /avk/x.json HTTP/1.1", "Cookie: VornaKordent=tok"},
          {"HTTP/1.1 200 OK", "Set-Cookie: VornaKordent=tok2"}, "{\"body\":1}");
    // a query whose record has no request headers writes the line and an empty block
    Logger().SendData(LOG_LEVEL_QUERY, "Query execute \"q\" Start",
                      IRef<IVornaLoggingObject>(new TFakeRecord({"Query Index=8", "URI=u8"})));
    // other levels and texts are no traffic
    Logger().SendData(LOG_LEVEL_WARNING, "Query execute \"q\" Start", Record(9, "u9", {}, {}));
    Logger().SendData(LOG_LEVEL_QUERY, "Query created", Record(10, "u10", {}, {}));
    FreeLogger();
    const std::string text = ReadFile(file);
    EXPECT_EQ(fs::path(file).filename(), mode == 1 ? "http_2026-12-17.log" : "http_2026-12-17-full.log");
    std::regex layout(std::string("^(\xEF\xBB\xBF)?") + R"(\[[^\]]+ 0x[0-9A-F]+\] \*\*\*\*\* Logging started \*\*\*\*\*\r\n\r\n)" +
                      R"(\[[^\]]+\] >>>7>>> http://h/avk/x\.json\r\n)" +
                      R"(GET /avk/x\.json HTTP/1\.1\r\nCookie: \*\*\*\r\n\r\n)" +
                      R"(\[[^\]]+\] <<<7<<< http://h/avk/x\.json\r\n)" +
                      R"(HTTP/1\.1 200 OK\r\nSet-Cookie: \*\*\*\r\n\r\n)" +
                      (mode == 2 ? R"(\{"body":1\}\r\n\r\n)" : "") +
                      R"(\[[^\]]+\] >>>8>>> u8\r\n\r\n)" +
                      R"(\[[^\]]+\] \*\*\*\*\* Logging stopped \*\*\*\*\*\r\n\r\n$)");
    EXPECT_TRUE(std::regex_search(text, layout)) << text;
    EXPECT_EQ(text.find("tok"), std::string::npos);
  }
}

TEST_F(TrafficLog, FourWorkersNeverInterleaveTheirBlocks) {
  gMode = 2;
  Log().Clock = [] { return EncodeDate(2026, 12, 17) + 0.5; };
  Log().Initialize(nullptr);
  const std::string file = Log().CurrentFileName();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([w] {
      for (int q = 0; q < 10; ++q) {
        const std::string tag = "w" + std::to_string(w) + "q" + std::to_string(q);
        Query(w * 10 + q, "u/" + tag, {"X-Tag: " + tag + "-req-a", "X-Tag: " + tag + "-req-b"},
              {"X-Tag: " + tag + "-resp-a", "X-Tag: " + tag + "-resp-b"}, "body-" + tag);
      }
    });
  for (auto& t : workers)
    t.join();
  FreeLogger();
  const std::string text = ReadFile(file);
  // every stamped line is followed by its own block (and in full mode its own body)
  std::regex start(R"(>>>(\d+)>>> u/(w\dq\d)\r\nX-Tag: \2-req-a\r\nX-Tag: \2-req-b\r\n\r\n)");
  std::regex end(R"(<<<(\d+)<<< u/(w\dq\d)\r\nX-Tag: \2-resp-a\r\nX-Tag: \2-resp-b\r\n\r\nbody-\2\r\n\r\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), start), std::sregex_iterator()), 40);
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), end), std::sregex_iterator()), 40);
  EXPECT_EQ(CountOf(text, ">>>"), 80) << "no stamped line but those";
}

TEST_F(TrafficLog, TheFirstQueryAfterMidnightStartsTheNextFile) {
  TDateTime now = EncodeDate(2026, 12, 17) + (23 * 3600 + 59 * 60 + 59) / 86400.0;
  Log().Clock = [&now] { return now; };
  Query(1, "u1", {"A: 1"}, {"B: 1"}, "");
  const std::string first = Log().CurrentFileName();
  now = EncodeDate(2026, 12, 18) + 1 / 86400.0;
  Query(2, "u2", {"A: 2"}, {"B: 2"}, "");
  const std::string second = Log().CurrentFileName();
  FreeLogger();
  EXPECT_EQ(fs::path(first).filename(), "http_2026-12-17.log");
  EXPECT_EQ(fs::path(second).filename(), "http_2026-12-18.log");
  const std::string a = ReadFile(first), b = ReadFile(second);
  EXPECT_EQ(CountOf(a, "Logging started"), 1);
  EXPECT_EQ(CountOf(a, "Logging stopped"), 1);
  EXPECT_LT(a.find("<<<1<<<"), a.find("Logging stopped"));
  EXPECT_EQ(a.find(">>>2>>>"), std::string::npos);
  EXPECT_LT(b.find("Logging started"), b.find(">>>2>>>"));
  EXPECT_NE(b.find("Logging stopped"), std::string::npos);
}

TEST_F(TrafficLog, OldLogsOfOurPatternGoForeignFilesStay) {
  struct {
    const char* name;
    bool stays;
  } cases[] = {{"http_2026-12-09.log", false},      {"avk_2026-12-01-full.log", false},
               {"http_2026-12-09.2.log", false},    {"http_2026-12-10.log", true},
               {"http_2026-12-16-full.log", true},  {"notes_2026-12-01.log", true},
               {"http_2026-12-01.txt", true},       {"http_old.log", true},
               {"xhttp_2026-12-01.log", true}};
  for (auto& c : cases)
    std::ofstream(Dir.Path() + "/" + c.name) << "x";
  fs::create_directory(Dir.Path() + "/http_2026-12-01.log"); // a folder is never removed
  Log().Clock = [] { return EncodeDate(2026, 12, 17) + 0.25; };
  Log().Initialize(nullptr);
  for (auto& c : cases)
    EXPECT_EQ(fs::exists(Dir.Path() + "/" + c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(Dir.Path() + "/http_2026-12-01.log"));
}

TEST_F(TrafficLog, AFileHeldByAnotherGivesANumberedDuplicate) {
  const std::string name = Dir.Path() + "/http_2026-12-17.log";
  int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Log().Clock = [] { return EncodeDate(2026, 12, 17) + 0.5; };
  Query(1, "u1", {}, {}, "");
  EXPECT_EQ(Log().CurrentFileName(), Dir.Path() + "/http_2026-12-17.2.log");
  const std::string dup = Log().CurrentFileName();
  FreeLogger();
  ::close(fd);
  EXPECT_NE(ReadFile(dup).find("<<<1<<< u1"), std::string::npos);
  EXPECT_EQ(ReadFile(name), "");
}

// Real queries of the information-service client against the simulator.
namespace {

class TSecretQuery : public TAVKQuery {
public:
  using TAVKQuery::TAVKQuery;

protected:
  void PrepareHeaderRequest() override {
    TAVKQuery::PrepareHeaderRequest();
    fRequest->AddHeader("Authorization", "Basic dHJhZGVyOnNlY3JldA==");
    fRequest->AddHeader("Cookie", "VornaKordent=tok123");
    fRequest->AddHeader("Proxy-Authorization", "Basic cHJveHk6cHc=");
  }
};

} // namespace

TEST_F(TrafficLog, QueriesAgainstTheSimulator) {
  TAvkSim sim;
  ASSERT_TRUE(sim.Started());
  sim.SetEnvironment();
  const std::string text = "engines/stock/markets/shares/boards/KBMN/securities.json";
  for (const char* sw : {"-avklog", "-fulllog"}) {
    gMode = LoggingMode = LoggingModeFromArgs({sw}); // as the start-up sets it
    Fresh();
    Log().Clock = [] { return EncodeDate(2026, 12, 17) + 0.5; };
    std::string file;
    std::string response;
    {
      auto rig = std::make_unique<TAvkRig>(sim.Profile());
      ASSERT_TRUE(rig->Connect());
      TWinInternet inet("Quellbar, test");
      TSecretQuery q(rig->Main.Handle(), &rig->Client->Preproc(), nullptr, &inet, "", 0);
      ASSERT_EQ(q.Exec(text, true, false, 1, qjtGetSecs), 200);
      response = q.Response();
      file = Log().CurrentFileName();
    }
    FreeLogger();
    const std::string log = ReadFile(file);
    EXPECT_EQ(fs::path(file).filename(), gMode == 2 ? "http_2026-12-17-full.log" : "http_2026-12-17.log");
    EXPECT_EQ(CountOf(log, "***** Logging started *****"), 1) << sw;
    EXPECT_EQ(CountOf(log, "***** Logging stopped *****"), 1) << sw;
    EXPECT_EQ(CountOf(log, ">>> http://"), CountOf(log, "<<< http://")) << log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(>>>(\d+)>>> (http://[^\r]*/avk/engines/stock[^\r]*)\r\n)"))) << log;
    EXPECT_NE(log.find("<<<" + m[1].str() + "<<< " + m[2].str() + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Accept-Language: ru, en\r\n"), std::string::npos) << "request headers";
    EXPECT_NE(log.find("HTTP/1.1 200"), std::string::npos) << "response headers";
    for (const char* h : {"Authorization: ***\r\n", "Cookie: ***\r\n", "Proxy-Authorization: ***\r\n"})
      EXPECT_NE(log.find(h), std::string::npos) << h;
    for (const char* secret : {"dHJhZGVyOnNlY3JldA", "tok123", "cHJveHk6cHc"})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    ASSERT_GT(response.size(), 100u);
    const std::string piece = response.substr(0, 60);
    EXPECT_EQ(log.find(piece) != std::string::npos, gMode == 2) << "the body only in full mode";
  }
  LoggingMode = 0;
  unsetenv("QUELLBAR_CONNECT_TO");
  unsetenv("QUELLBAR_CA_FILE");
}
