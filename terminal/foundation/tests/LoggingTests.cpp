/*
 * Checks the logger classes: switches, registration, start banner, file names, helper texts, the
 * exception hook, the level variables and the removal of old logs. The recording logger overrides
 * the virtual output methods and collects what the framework sends as strings in Lines, so a test
 * can compare the exact sequence. A logger takes its switches from the command line in Create, its
 * names and folder from a settings object, and writes its banner in Initialize. The command line,
 * the level variables, the exception handler and XDG_STATE_HOME are process-wide, so tests that
 * change them restore or reset them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Process.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/foundation/wdLogging.h"

namespace {

// The result ends in a slash, so callers append names directly. It is empty if the folder couldn't
// be made.
std::string TempDir() {
  char tmpl[] = "/tmp/loggingtestXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? std::string(d) + "/" : std::string();
}

// Sets the process's command line for one scope, with a program name in front so that the given
// arguments start at index 1. The destructor leaves the bare program name, not the earlier
// arguments, so when a nested one ends the outer switches are gone too.
struct TCommandLine {
  explicit TCommandLine(std::vector<std::string> args) {
    args.insert(args.begin(), "quellbar");
    SetCommandLine(args);
  }
  ~TCommandLine() { SetCommandLine(std::vector<std::string>{"quellbar"}); }
};

// Records what the framework itself sends.
class TRecordingLogger : public TDefaultVornaLogger {
public:
  std::vector<std::string> Lines;
  using TDefaultVornaLogger::Send;
  using TDefaultVornaLogger::Write;
  // The using declarations above keep the other overloads callable; an override alone would hide
  // every base overload of the same name.
  void Send(TVornaLogLevel level, const std::string& msg) override {
    Lines.push_back(std::to_string(level) + " " + msg);
  }
  // The message type goes in brackets after the level, so a line of type 40 with no text is
  // recorded as "1 [40] " with the space at its end.
  void Send(TVornaLogLevel level, int msgType, const std::string& msg) override {
    Lines.push_back(std::to_string(level) + " [" + std::to_string(msgType) + "] " + msg);
  }
  void Write(const std::string& lineID, const std::string& value) override {
    Lines.push_back(lineID + " = " + value);
  }
  void Category(TVornaLogCategory c) override { Lines.push_back("category " + std::to_string(c)); }
};

// Writes files: the base class's folder preparation and an extension.
class TFileLogger : public TRecordingLogger {
public:
  // Skips the direct base class on purpose: the default logger makes no folder, while
  // TCustomVornaLogger does.
  void PrepareFolder() override { TCustomVornaLogger::PrepareFolder(); }
  // Given without the dot, which is added when the file name is put together.
  std::string LogFileExtention() override { return "log"; }
};

// Adds nothing; the registry test needs just a second type to tell apart with dynamic_cast.
class TOtherLogger : public TDefaultVornaLogger {};

std::unique_ptr<TDefaultVornaLogger> MakeRecording() {
  return std::make_unique<TRecordingLogger>();
}
std::unique_ptr<TDefaultVornaLogger> MakeOther() {
  return std::make_unique<TOtherLogger>();
}

} // namespace

// Without Log_Level the level is 0. Once the switch is there the level stays within 1 to 8: "12"
// gives 8, while "abc", "-3" or a missing value give 1, and the first of two switches wins. Names
// match in either case after one dash or slash, so "Log_Level" and "--Log_Level" are ignored. A
// Log_Type without a usable value means live, and a switch that follows it is still read as a
// switch.
TEST(LoggerSwitches, Table) {
  struct Case {
    std::vector<std::string> Args;
    TVornaLogType Type;
    int Level;
    // True unless log_raise_asserts is given; the switch takes no value.
    bool AssertionsExcept;
  } cases[] = {
      {{}, vltLive, 0, true},
      {{"-Log_Level", "0"}, vltLive, 1, true},
      {{"-Log_Level", "abc"}, vltLive, 1, true},
      {{"-Log_Level", "12"}, vltLive, 8, true},
      {{"/log_level", "5"}, vltLive, 5, true},
      {{"-Log_Level"}, vltLive, 1, true},
      {{"-Log_Level", "-3"}, vltLive, 1, true},
      {{"-Log_Level", "3", "-Log_Level", "6"}, vltLive, 3, true},
      {{"Log_Level", "5"}, vltLive, 0, true},
      {{"--Log_Level", "5"}, vltLive, 0, true},
      {{"-Log_Type", "both"}, vltFileAndLive, 0, true},
      {{"-LOG_TYPE", "File"}, vltFile, 0, true},
      {{"-Log_Type", "live"}, vltLive, 0, true},
      {{"-Log_Type"}, vltLive, 0, true},
      {{"-Log_Type", "-Log_Level", "4"}, vltLive, 4, true},
      {{"/log_raise_asserts"}, vltLive, 0, false},
      {{"-LOG_RAISE_ASSERTS", "-Log_Type", "BOTH", "-Log_Level", "8"}, vltFileAndLive, 8, false},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.Args)
      trace += a + " ";
    SCOPED_TRACE(trace);
    // In place before Create, which reads the switches.
    TCommandLine cmd(c.Args);
    TDefaultVornaLogger logger;
    logger.Create();
    EXPECT_EQ(logger.LoggingType(), c.Type);
    EXPECT_EQ(logger.LogLevel(), c.Level);
    EXPECT_EQ(logger.AssertionsExcept(), c.AssertionsExcept);
    EXPECT_FALSE(logger.LoggingTiming());
    // Level 1 passes from logger level 1 upwards, so the default of 0 holds back even these
    // messages.
    EXPECT_EQ(logger.NeedLogging(1), c.Level >= 1);
    EXPECT_EQ(logger.NeedOverwriteAppOnException(), vnoNo);
  }
}

TEST(LoggerRegistry, DefaultAndLaterRegistrationWins) {
  // An earlier test may have left a logger behind, and a registration only counts when the next
  // one is made.
  FreeLogger();
  EXPECT_NE(dynamic_cast<TDefaultVornaLogger*>(&Logger()), nullptr);
  EXPECT_EQ(dynamic_cast<TRecordingLogger*>(&Logger()), nullptr);
  RegisterLoggerClass(MakeRecording); // too late for the logger already made
  EXPECT_EQ(dynamic_cast<TRecordingLogger*>(&Logger()), nullptr);

  FreeLogger();
  RegisterLoggerClass(MakeRecording);
  RegisterLoggerClass(MakeOther);
  // A null maker is ignored, so the one registered before it still decides the class.
  RegisterLoggerClass(nullptr);
  EXPECT_NE(dynamic_cast<TOtherLogger*>(&Logger()), nullptr);
  // Logger makes the object on first use and returns the same one until FreeLogger.
  TCustomVornaLogger* first = &Logger();
  EXPECT_EQ(&Logger(), first);
  FreeLogger();
}

TEST(LoggerDefault, DoesNothingAndCreatesNothing) {
  std::string dir = TempDir() + "logs";
  // File output at the highest level, a folder path and grouping are all asked for, so if nothing
  // appears on disk it is down to the default class itself.
  TCommandLine cmd({"-Log_Type", "FILE", "-Log_Level", "8"});
  FreeLogger();
  TCustomVornaLogger& log = Logger();
  auto settings = log.Settings();
  settings->SetFolderPath(dir);
  settings->SetGroupFilesInFolder(true);
  log.Initialize(settings);
  log.Send(1, "x");
  log.SendFmt(1, "%d", {5});
  log.Write("Job Count", int32_t(3));
  log.SendData(1, "%s", nullptr);
  EXPECT_FALSE(log.TraceMethod(1, "M"));
  EXPECT_EQ(log.LogFileExtention(), "");
  EXPECT_FALSE(DirectoryExists(dir));
  FreeLogger();
}

TEST(LoggerInitialize, OneBannerUntilFinalize) {
  TRecordingLogger log;
  log.Create();
  auto settings = log.Settings();
  settings->SetAppTitle("Quellbar");
  log.Initialize(settings);
  // The second call must add nothing; the banner comes again only after Finalize.
  log.Initialize(settings);
  const std::vector<std::string> banner = {"1 [40] ", "1 Quellbar Start", "1 [40] ", "category 0"};
  EXPECT_EQ(log.Lines, banner);
  EXPECT_TRUE(log.InitializationDone());
  log.Finalize();
  log.Lines.clear();
  // Null settings are allowed. The title of the first run isn't kept, so the line reads "Start"
  // alone.
  log.Initialize(nullptr);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"1 [40] ", "1 Start", "1 [40] ", "category 0"}));
}

TEST(LoggerInitialize, FileNamesAndGroupFolder) {
  std::string dir = TempDir();
  TCommandLine cmd({"-Log_Type", "BOTH"});
  {
    TFileLogger log;
    log.Create();
    auto s = log.Settings();
    s->SetFolderPath(dir + "logs");
    s->SetGroupFilesInFolder(true);
    log.Initialize(s);
    std::string today = FormatDateTime("yyyymmdd", Now());
    std::string group = log.LogGroupFolderName();
    // The time in the name isn't known here, so only its length and its prefix are checked. The
    // name includes the closing slash.
    ASSERT_EQ(group.size(), std::string("Log_yyyyMMdd_hhmmss/").size());
    EXPECT_EQ(group.substr(0, 4), "Log_");
    EXPECT_EQ(log.LogFolder(), dir + "logs/");
    EXPECT_TRUE(DirectoryExists(dir + "logs/" + group));
    // With no file name set, the name is the date, "_log" and the extension, as in
    // 20261207_log.log, inside the group folder.
    EXPECT_EQ(log.LogFileName(), dir + "logs/" + group + today + "_log.log");
    // The file name is recorded ahead of the banner.
    EXPECT_EQ(log.Lines.at(0), "Log File = " + log.LogFileName());
  }
  {
    TFileLogger log;
    log.Create();
    auto s = log.Settings();
    s->SetFolderPath(dir + "named");
    s->SetFileName("http");
    log.Initialize(s);
    // A file name that is set replaces the dated one, and it also takes the place of "Log" in the
    // group folder's name.
    EXPECT_EQ(log.LogFileName(), dir + "named/http.log");
    EXPECT_TRUE(DirectoryExists(dir + "named"));
    EXPECT_EQ(log.GroupFolderName(EncodeDateTime(2026, 12, 7, 9, 5, 3, 0)), "http_20261207_090503/");
  }
  {
    TFileLogger live;
    // Replaces the outer BOTH switch. The logger already exists, but that doesn't matter, because
    // the switches are read in Create on the next line.
    TCommandLine liveCmd({});
    live.Create();
    auto s = live.Settings();
    s->SetFolderPath(dir + "live");
    live.Initialize(s);
    EXPECT_EQ(live.LogFileName(), ""); // nothing prepared for live output
    EXPECT_FALSE(DirectoryExists(dir + "live"));
  }
}

TEST(LoggerHelpers, TextsAndSettings) {
  EXPECT_EQ(TCustomVornaLogger::HidePassword(""), "");
  // The mask has a fixed length, so it doesn't show how long the password is.
  EXPECT_EQ(TCustomVornaLogger::HidePassword("secret"), "***");
  EXPECT_EQ(TCustomVornaLogger::BoolToStr(true), "True");
  EXPECT_EQ(TCustomVornaLogger::BoolToStr(false), "False");
  // A zero date stands for no date and gives an empty text, not the first day of the calendar.
  EXPECT_EQ(TCustomVornaLogger::DateTimeToStr(0), "");
  EXPECT_EQ(TCustomVornaLogger::DateTimeToStr(EncodeDate(2026, 12, 17)),
            DateTimeToStr(EncodeDate(2026, 12, 17)));
  // The first %s, in either case, is replaced by the value and later ones stay as they are.
  // Without a marker the value goes in front with a colon, so "100%" with "v" becomes "v: 100%".
  struct Case {
    const char* Msg;
    const char* Value;
    const char* Expected;
  } cases[] = {{"Job %s done", "7", "Job 7 done"}, {"Job %S", "7", "Job 7"},
               {"no marker", "7", "7: no marker"}, {"a %s b %s", "x", "a x b %s"},
               {"100%", "v", "v: 100%"},           {"", "v", "v: "}};
  for (const auto& c : cases)
    EXPECT_EQ(TCustomVornaLogger::FormatSendDataMsg(c.Msg, c.Value), c.Expected) << c.Msg;

  TDefaultVornaLogger log;
  log.Create();
  // Stored with a closing slash, as the settings show below; an empty name selects the default
  // folder instead.
  log.SetFolderName("/var/x");
  log.SetFileName("f");
  auto s = log.Settings();
  EXPECT_EQ(s->GetAppTitle(), "");
  EXPECT_EQ(s->GetFolderPath(), "/var/x/");
  EXPECT_EQ(s->GetFileName(), "f");
  EXPECT_TRUE(s->GetLogByDate());
  EXPECT_EQ(s->GetLogFileNameDateFormat(), "yyyyMMdd");
  EXPECT_EQ(s->GetLogFileMaxSize(), 100);
  EXPECT_FALSE(s->GetGroupFilesInFolder());
  log.SetFolderName("");
  EXPECT_EQ(log.LogFolder(), DefaultLogFolder());
}

TEST(LoggerHelpers, DefaultFolderUnderXdgState) {
  const char* saved = std::getenv("XDG_STATE_HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  std::string keep = saved ? saved : "";
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(DefaultLogFolder(), "/srv/state/quellbar/");
  setenv("XDG_STATE_HOME", "relative", 1); // not absolute: ignored, as XDG says
  EXPECT_NE(DefaultLogFolder().find("/.local/state/quellbar/"), std::string::npos);
  // A variable that wasn't set is removed again, which is not the same as setting it to an empty
  // string.
  if (saved)
    setenv("XDG_STATE_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

TEST(LoggerHelpers, ExceptionHookOnlyForLoggersThatAskForIt) {
  ApplicationOnException() = nullptr;
  {
    TDefaultVornaLogger quiet;
    quiet.Create();
    EXPECT_FALSE(ApplicationOnException());
  }
  std::vector<std::string> seen;
  ApplicationOnException() = [&](TObject*, const Exception& e) { seen.push_back("previous " + e.Message); };
  {
    struct THooking : TRecordingLogger {
      // Set in the constructor, because Create decides by this field whether to install the
      // exception handler.
      THooking() { fNeedOverwriteAppOnException = vnoYes; }
      void Create() override { TCustomVornaLogger::Create(); } // keeps vnoYes
      void HandleException(TObject*, const Exception& e) override { Lines.push_back("handled " + e.Message); }
    } hooking;
    // Create puts the logger's handler in place of the current one but keeps the old one and calls
    // it too, so a single exception shows up in both lists. Destroying the logger brings the old
    // handler back.
    hooking.Create();
    ApplicationOnException()(nullptr, Exception("boom"));
    EXPECT_EQ(hooking.Lines, (std::vector<std::string>{"handled boom"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"previous boom"}));
  }
  ApplicationOnException()(nullptr, Exception("after")); // the previous handler is back
  EXPECT_EQ(seen.back(), "previous after");
  // The handler refers to the local list, so it must not outlive this test.
  ApplicationOnException() = nullptr;
}

TEST(LogLevels, InitialAndAfterTheClientsStartUp) {
  struct Case {
    const char* Name;
    TVornaLogLevel* Level;
    // The value before InitializeNgLogging and the value after it. The client's own levels start
    // at 0, and most of the framework's levels must come through unchanged.
    int Initial, After;
  } cases[] = {
      {"INITIALIZE", &LOG_LEVEL_INITIALIZE, 1, 1},
      {"ERROR", &LOG_LEVEL_ERROR, 1, 1},
      {"WARNING", &LOG_LEVEL_WARNING, 2, 2},
      {"INFO", &LOG_LEVEL_INFO, 6, 7},
      {"TRACE", &LOG_LEVEL_TRACE, 7, 7},
      {"OBJ_CREATE", &LOG_LEVEL_OBJ_CREATE, 3, 5},
      {"REGISTER", &LOG_LEVEL_REGISTER, 6, 6},
      {"JOB", &LOG_LEVEL_JOB, 4, 4},
      {"PROFILE", &LOG_LEVEL_PROFILE, 7, 7},
      {"SESSION", &LOG_LEVEL_SESSION, 7, 7},
      {"DIALOG", &LOG_LEVEL_DIALOG, 3, 5},
      {"FILL_DATA", &LOG_LEVEL_FILL_DATA, 8, 8},
      {"TASK", &LOG_LEVEL_TASK, 0, 5},
      {"RESOURCE_INFO", &LOG_LEVEL_RESOURCE_INFO, 0, 5},
      {"QUERY", &LOG_LEVEL_QUERY, 0, 4},
      {"QUERY_INFO", &LOG_LEVEL_QUERY_INFO, 0, 7},
      {"AVK_QUERY", &LOG_LEVEL_AVK_QUERY, 0, 3},
      {"CACHE", &LOG_LEVEL_CACHE, 0, 3},
      {"CACHE_INFO", &LOG_LEVEL_CACHE_INFO, 0, 6},
      {"DATA_VER_CHANGE", &LOG_LEVEL_DATA_VER_CHANGE, 0, 3},
      {"DATA_CLEAR", &LOG_LEVEL_DATA_CLEAR, 0, 3},
      {"AUTHORIZE", &LOG_LEVEL_AUTHORIZE, 0, 3},
      {"DATA_MANAGER", &LOG_LEVEL_DATA_MANAGER, 0, 3},
      {"ZLK_STATUS_CHANGED", &LOG_LEVEL_ZLK_STATUS_CHANGED, 0, 3},
      {"ZLK_QUERY", &LOG_LEVEL_ZLK_QUERY, 0, 3},
      {"KORD_CONFLICT", &LOG_LEVEL_KORD_CONFLICT, 0, 3},
      {"DEBUG", &LOG_LEVEL_DEBUG, 0, 1},
  };
  // Saved before anything changes, as the levels are global variables; the loop at the end writes
  // them back by the same index.
  std::vector<TVornaLogLevel> saved;
  for (const auto& c : cases)
    saved.push_back(*c.Level);
  // Holds only if nothing in this process has called InitializeNgLogging before.
  for (const auto& c : cases)
    EXPECT_EQ(*c.Level, c.Initial) << c.Name;
  InitializeNgLogging();
  for (const auto& c : cases)
    EXPECT_EQ(*c.Level, c.After) << c.Name;
  for (size_t i = 0; i < std::size(cases); ++i)
    *cases[i].Level = saved[i];
}

TEST(RemoveOldLogs, OnlyItsOwnOldNames) {
  std::string dir = TempDir();
  auto touch = [](const std::string& name) { std::ofstream(name) << "x"; };
  touch(dir + "20261201_log.log");
  touch(dir + "http.log");
  touch(dir + "notes.txt");
  touch(dir + "log");  // no extension
  touch(dir + ".log"); // only the extension
  // Only a name followed by an underscore, eight digits, an underscore and six digits counts as a
  // log folder. "Log_2026" is too short, and "Log_20261201_1010x0" has a letter among its digits.
  for (const char* d :
       {"Log_20261201_101010", "http_20261201_101010", "Log_2026", "notes", "Log_20261201_1010x0"}) {
    ::mkdir((dir + d).c_str(), 0700);
    touch(dir + d + "/20261201_log.log");
  }
  ::mkdir((dir + "Log_20261201_101010/inner").c_str(), 0700);
  // A matching folder is removed with everything below it, whatever the extension.
  touch(dir + "Log_20261201_101010/inner/deep.txt");
  // links are never followed
  std::string outside = TempDir();
  // These names would qualify for removal, so following a link to them would show up as a missing
  // file.
  touch(outside + "keep.log");
  ::mkdir((outside + "Log_20261201_121212").c_str(), 0700);
  touch(outside + "Log_20261201_121212/keep.log");
  ::symlink((outside + "keep.log").c_str(), (dir + "link.log").c_str());
  ::symlink((outside + "Log_20261201_121212").c_str(), (dir + "Log_20261201_121212").c_str());
  ::symlink(outside.c_str(), (dir + "Log_20261201_101010/inner/out").c_str());

  // The files have just been made, so the test moves the current time forward to age them.
  // http.log has no date in its name, so its age has to come from the file itself.
  const int64_t now = int64_t(std::time(nullptr));
  const int64_t day = 86400;
  RemoveOldLogs(dir, "log", now + 7 * day + 60); // seven whole days old: everything stays
  EXPECT_TRUE(FileExists(dir + "http.log"));
  EXPECT_TRUE(DirectoryExists(dir + "Log_20261201_101010"));
  // An empty folder or an empty extension makes the call do nothing, even for files 30 days old.
  RemoveOldLogs("", "log", now + 30 * day);
  RemoveOldLogs(dir, "", now + 30 * day);
  EXPECT_TRUE(FileExists(dir + "http.log"));

  // Eight whole days is past the limit, while seven days and a minute was not.
  RemoveOldLogs(dir, "log", now + 8 * day + 60);
  EXPECT_FALSE(FileExists(dir + "20261201_log.log"));
  EXPECT_FALSE(FileExists(dir + "http.log"));
  EXPECT_FALSE(DirectoryExists(dir + "Log_20261201_101010"));
  EXPECT_FALSE(DirectoryExists(dir + "http_20261201_101010"));
  // The extension needs a name in front of its dot, so "log" and ".log" both stay. Folders that
  // don't match are not searched either: the old .log files in them are still there.
  for (const char* kept : {"notes.txt", "log", ".log", "Log_2026/20261201_log.log", "notes/20261201_log.log",
                           "Log_20261201_1010x0/20261201_log.log"})
    EXPECT_TRUE(FileExists(dir + kept)) << kept;
  // lstat looks at the link itself, so this shows that the links were left in place; the checks
  // after it cover their targets.
  struct stat st;
  EXPECT_EQ(::lstat((dir + "link.log").c_str(), &st), 0);
  EXPECT_EQ(::lstat((dir + "Log_20261201_121212").c_str(), &st), 0);
  EXPECT_TRUE(FileExists(outside + "keep.log"));
  EXPECT_TRUE(FileExists(outside + "Log_20261201_121212/keep.log"));
  // a missing folder is no error
  RemoveOldLogs(dir + "missing", "log");
}
