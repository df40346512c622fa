// Common definitions: switches, names, types, version display and the query log's files.
#include "terminal/sources/tests/ClientOwner.h"
#include "terminal/sources/ngCommon.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

#include "streaming/tests/Peers.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMainStandIn.h"
#include <fcntl.h>

namespace {

// Sends everything stored under the data home into a temporary folder for one test. The variable
// is set after Dir exists and removed before Dir is destroyed. It belongs to the whole process, so
// two of these must not overlap.
struct TDataHome {
  TTempDir Dir;
  TDataHome() { setenv("XDG_DATA_HOME", Dir.Path().c_str(), 1); }
  ~TDataHome() { unsetenv("XDG_DATA_HOME"); }
};

// Binary mode keeps the byte order mark and the CR LF pairs as they are on disk. A file that can't
// be opened reads as empty text.
std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

// A switch needs a single dash or slash and is matched without regard to case. The full log wins
// in either order, so the mode is the highest one asked for, not the last one.
TEST(ngCommon, LoggingModeComesFromEitherSwitchForm) {
  struct {
    std::vector<std::string> args;
    uint8_t mode;
  } cases[] = {{{}, 0},
               {{"-avklog"}, 1},
               {{"/AVKLOG"}, 1},
               {{"-FullLog"}, 2},
               {{"/avklog", "-fulllog"}, 2},
               {{"-fulllog", "/avklog"}, 2},
               {{"avklog"}, 0},
               {{"--avklog"}, 0}};
  for (auto& c : cases)
    EXPECT_EQ(LoggingModeFromArgs(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

TEST(ngCommon, VersionDisplayDropsZeroReleaseAndShowsTheBuild) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"4.2.0.315", "4.2  (build 315)"}, {"1.0.0.0", "1.0"},   {"4.2.1.0", "4.2.1"},
               {"3.1", "3.1"},                    {"4.2.1.7", "4.2.1  (build 7)"}, {"5.0.0", "5.0"}};
  for (auto& c : cases)
    EXPECT_EQ(GetVersionDisplayStr(c.in), c.out) << c.in;
}

TEST(ngCommon, LanguageCodesAndColumnTypes) {
  EXPECT_EQ(LangCodeOf("English"), "en");
  EXPECT_EQ(LangCodeOf("Ukrainian"), "ua");
  EXPECT_EQ(LangCodeOf("Russian"), "ru");
  // A language without a code of its own falls back to ru.
  EXPECT_EQ(LangCodeOf("German"), "ru");
  struct {
    const char* name;
    TVekDataType type;
    int size;
  } types[] = {{"int32", dtInt32, 4},   {"double", dtDouble, 8},       {"string", dtAnsiString, 8},
               {"int64", dtInt64, 8},   {"date", dtDate, 4},           {"time", dtTime, 4},
               {"datetime", dtDateTime, 8}, {"number", dtDouble, 8},   {"fixed", dtFixed, 10},
               {"Int32", dtUnknown, 8}, {"", dtUnknown, 8},            {"bool", dtUnknown, 8}};
  // Type names are matched with case, so Int32 is unknown. An unknown type still gets a size of 8
  // and not 0.
  for (auto& t : types) {
    EXPECT_EQ(VEKTypeByTypeName(t.name), t.type) << t.name;
    EXPECT_EQ(ByteSizeByColType(t.type), t.size) << t.name;
  }
}

TEST(ngCommon, LogFoldersFollowTheDataHome) {
  TDataHome home;
  std::string avk = GetAvkLogPath();
  EXPECT_EQ(avk, home.Dir.Path() + "/VORNA/Quellbar (64-bit)/Logs");
  struct stat st;
  // Asking for the path also creates the folder; nothing else in this test does.
  EXPECT_EQ(stat(avk.c_str(), &st), 0);
  EXPECT_EQ(LogPath(), home.Dir.Path() + "/VORNA/Quellbar (64-bit) with logging/Logs");
  // Half a day is added to show that only the date part reaches the file name.
  TDateTime day = EncodeDate(2024, 3, 5) + 0.5;
  LoggingMode = 1;
  EXPECT_EQ(GetAvkLogFile(day), avk + "/avk_2024-03-05.log");
  LoggingMode = 2;
  EXPECT_EQ(GetAvkLogFile(day), avk + "/avk_2024-03-05-full.log");
  // LoggingMode is global, so it goes back to 0 for the tests that follow.
  LoggingMode = 0;
}

TEST(ngCommon, OldQueryLogsGoAfterEightWholeDays) {
  TDataHome home;
  std::string f = GetAvkLogPath() + "/avk_2020-01-01.log";
  std::ofstream(f) << "x";
  std::string other = GetAvkLogPath() + "/notes.txt";
  std::ofstream(other) << "x";
  struct statx sx;
  ASSERT_EQ(statx(AT_FDCWD, f.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx), 0);
  // Not every file system reports a birth time, and the mask says whether this one did. The file
  // is newly written, so the modification time serves as well.
  int64_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  // The moment passed in plays the part of now, so the age can be set without waiting. The date in
  // the file name has no say: judged by 2020-01-01, the file would already go in this first call.
  DeleteOldLogs(born + 7 * 86400 + 23 * 3600);
  EXPECT_EQ(access(f.c_str(), F_OK), 0) << "7 days 23 hours: kept";
  DeleteOldLogs(born + 8 * 86400);
  EXPECT_NE(access(f.c_str(), F_OK), 0) << "8 days: deleted";
  EXPECT_EQ(access(other.c_str(), F_OK), 0) << "only *.log files go";
}

TEST(ngCommon, QueryLogStartsEachFileWithAByteOrderMark) {
  TDataHome home;
  TAVKClock clock;
  TDateTime now = EncodeDate(2026, 12, 17) + 0.25;
  // The clock reads the local variable by reference, so changing now later moves the client's
  // time.
  clock.Now = [&] { return now; };
  TAVKClient::SetClock(clock);
  TMainStandIn main;
  TNoDiskCache cache;
  TTestClientOwner owner;
  TAVKClient client(main.Handle(), cache, owner);
  LoggingMode = 0;
  client.LogQueryRecord("nothing");
  EXPECT_NE(access((GetAvkLogPath() + "/avk_2026-12-17.log").c_str(), F_OK), 0) << "no file without a switch";
  LoggingMode = 1;
  client.LogQueryRecord("first");
  client.LogQueryRecord("second");
  // The mark is written once, when the file is new, and the second record is only appended. The
  // literal is split after \xBF because the f of first would otherwise be read as a further hex
  // digit.
  EXPECT_EQ(ReadFile(GetAvkLogPath() + "/avk_2026-12-17.log"), "\xEF\xBB\xBF" "first\r\nsecond\r\n");
  now += 1; // past midnight: a new file
  client.LogQueryRecord("next day");
  EXPECT_EQ(client.LogFileName(), GetAvkLogPath() + "/avk_2026-12-18.log");
  EXPECT_EQ(ReadFile(client.LogFileName()), "\xEF\xBB\xBF" "next day\r\n");
  LoggingMode = 0;
  // The installed clock refers to a local variable of this test and is shared by all clients, so
  // it has to be replaced before the test ends.
  TAVKClient::SetClock({});
}

TEST(ngCommon, LoggerSettingsOfTheProgram) {
  TDataHome home;
  IRef<IVornaLoggingSettings> s = LogSettings("Quellbar test");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetAppTitle(), "Quellbar test");
  EXPECT_EQ(s->GetFolderPath(), LogPath());
  // rfind with position 0 tests for a prefix. Only the start and the last five characters are
  // checked; the text between the brackets is left open.
  EXPECT_EQ(s->GetFileName().rfind("Quellbar(", 0), 0u);
  EXPECT_EQ(s->GetFileName().substr(s->GetFileName().size() - 5), ")_log");
  EXPECT_EQ(s->GetLogFileMaxSize(), 50);
  EXPECT_TRUE(s->GetGroupFilesInFolder());
}
