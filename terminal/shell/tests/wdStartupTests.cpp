/*
 * Checks how the shell starts: the switches are read inside the test process, while whole programs
 * run as child processes. Each HostProcess test gets its own temporary XDG folders, so its
 * instances find only each other. The test host writes its questions and its window title to
 * standard output, which is kept in a file under the root and compared as text. For several
 * instances a test forks one, waits for its socket in the run folder and only then starts the
 * next.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/FileSysInfo.h"
#include "controls/forms/Instances.h"
#include "platform/rtl/RtlString.h"
#include "terminal/shell/wdStartup.h"
#include "tests/support/TestFiles.h"

namespace {

// Start-up does two things in one call: it sets the process-wide code page and stores the switches
// that StartupSwitches() returns afterwards.
TEST(StartupSwitches, UnitStartUpSetsTheCodePage) {
  InitializeShellUnit({"quellbar", "-nomaximize"});
  EXPECT_EQ(GetAnsiCodePage(), 1251u);
  EXPECT_TRUE(StartupSwitches().NoMaximize);
}

// A switch is one "-" or "/" followed by the whole name, in upper or lower case. A missing or
// doubled dash, a dash alone or an extra letter at the end sets nothing and raises no error.
TEST(StartupSwitches, Table) {
  struct Case {
    std::vector<std::string> args;
    TStartupSwitches expected;
  } cases[] = {
      {{"quellbar"}, {}},
      {{"quellbar", "-nocheckupdate"}, {.NoCheckUpdate = true}},
      {{"quellbar", "/NoCheckUpdate", "-AVKLOG"}, {.AvkLog = true, .NoCheckUpdate = true}},
      {{"quellbar", "-fulllog", "/nomaximize", "-debug", "-nologon"},
       {.FullLog = true, .NoMaximize = true, .Debug = true, .NoLogon = true}},
      {{"quellbar", "nocheckupdate", "--nocheckupdate", "-", "-nocheckupdatex"}, {}},
  };
  for (const Case& c : cases) {
    TStartupSwitches s = ReadStartupSwitches(c.args);
    std::string what = c.args.size() > 1 ? c.args[1] : "none";
    EXPECT_EQ(s.AvkLog, c.expected.AvkLog) << what;
    EXPECT_EQ(s.FullLog, c.expected.FullLog) << what;
    EXPECT_EQ(s.NoCheckUpdate, c.expected.NoCheckUpdate) << what;
    EXPECT_EQ(s.NoMaximize, c.expected.NoMaximize) << what;
    EXPECT_EQ(s.Debug, c.expected.Debug) << what;
    EXPECT_EQ(s.NoLogon, c.expected.NoLogon) << what;
  }
}

// The host program in a child process with its own temporary folders; returns its output and exit code.
class HostProcess : public ::testing::Test {
protected:
  void SetUp() override {
    root = testfiles::MakeTempDir("quellbar-host");
    for (const char* d : {"config", "data", "state", "cache", "run"}) std::filesystem::create_directories(root + "/" + d);
    // The XDG rules want the runtime folder open to its owner alone, while create_directories
    // leaves the mode to the umask.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    // These assignments are put in front of a shell command, hence the space at the end. They
    // reach the children only and leave the test's own environment unchanged.
    env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" + root + "/config XDG_DATA_HOME=" + root +
          "/data XDG_STATE_HOME=" + root + "/state XDG_CACHE_HOME=" + root + "/cache XDG_RUNTIME_DIR=" + root + "/run ";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string Host() const { return std::string(QUELLBAR_BINARY_DIR) + "/bin/quellbarTestHost"; }
  // Runs to the end; the output goes to a file.
  int Run(const std::string& vars, std::string& out, const std::string& name) {
    std::string file = root + "/" + name + ".out";
    // A host that hangs is ended after 60 seconds, and timeout then returns 124, so the test fails
    // on the exit code and does not block.
    std::string cmd = env + vars + " timeout 60 " + Host() + " -nocheckupdate >" + file + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    out = testfiles::ReadFile(file);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Starts the first instance in the background; it closes itself after closeMs.
  pid_t StartFirst(int closeMs) {
    pid_t pid = fork();
    if (pid == 0) {
      // exec replaces the shell with the host, so the pid returned by fork is the host's own and
      // SIGTERM sent to it arrives there.
      std::string cmd = env + "QUELLBAR_TEST_CLOSE_MS=" + std::to_string(closeMs) + " exec " + Host() +
                        " -nocheckupdate >" + root + "/first.out 2>/dev/null";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
      // Reached only if execl fails. _exit keeps the forked copy from running the test program's
      // exit handlers.
      _exit(127);
    }
    return pid;
  }
  // Waits until the first instance has registered (its socket exists).
  void WaitRegistered(pid_t) {
    // Polls for at most 200 rounds of 25 ms, about five seconds, and then returns without
    // reporting anything; a late start shows in the caller's own checks.
    for (int i = 0; i < 200; ++i) {
      for (auto& e : std::filesystem::directory_iterator(root + "/run"))
        if (e.path().filename().string().find("_Msg.") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  // Blocks until the child ends and collects it. A child killed by a signal gives -1, so a 0 after
  // SIGTERM means that the program closed by itself in an orderly way.
  int WaitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string root, env;
};

TEST_F(HostProcess, StartsShowsTheMainWindowAndExitsZeroWhenItCloses) {
  std::string out;
  EXPECT_EQ(Run("QUELLBAR_TEST_CLOSE_MS=200", out, "single"), 0);
  EXPECT_EQ(out, "main window: visible=1 title=Quellbar\n");
}

TEST_F(HostProcess, TheProgramItselfExitsZeroWhenItsWindowIsClosedBySignal) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string cmd = env + "exec " + std::string(QUELLBAR_BINARY_DIR) + "/bin/quellbar -nocheckupdate >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
    _exit(127);
  }
  WaitRegistered(pid); // registered after its signal handling is in place
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

// The record is read from the built program's file, which is not run, so no folders are needed.
TEST(HostProgram, CarriesItsVersionRecord) {
  TFileVersionInfo info(std::string(QUELLBAR_BINARY_DIR) + "/bin/quellbar");
  EXPECT_EQ(info.Translation(), "041904E3");
  EXPECT_EQ(info.GetStringFileInfo(viProductName), "Quellbar");
  EXPECT_EQ(info.GetStringFileInfo(viOriginalFilename), "quellbar");
  EXPECT_EQ(info.GetStringFileInfo(viInternalName), "quellbar");
}

// Answer 7 declines and 6 agrees, as the outputs show. The first instance must stay alive through
// both runs; its 20 seconds are a limit in case the test stops before the kill.
TEST_F(HostProcess, ASecondInstanceIsAskedNoExitsYesStarts) {
  pid_t first = StartFirst(20000);
  WaitRegistered(first);
  std::string out;
  // Declining is an ordinary end: the exit code is 0, and the output holds the question but no
  // main window line.
  EXPECT_EQ(Run("QUELLBAR_TEST_ANSWER=7 QUELLBAR_TEST_CLOSE_MS=200", out, "no"), 0);
  EXPECT_EQ(out, "question: Quellbar |Quellbar is already running.|Are you sure to start another instance of "
                 "Quellbar?\n");
  // the refused start brought the first instance to the front
  for (int i = 0; i < 100 && testfiles::ReadFile(root + "/first.out").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testfiles::ReadFile(root + "/first.out"), "raised\n");
  EXPECT_EQ(Run("QUELLBAR_TEST_ANSWER=6 QUELLBAR_TEST_CLOSE_MS=200", out, "yes"), 0);
  // the started one asks for the logon
  EXPECT_EQ(out, "question: Quellbar |Quellbar is already running.|Are you sure to start another instance of "
                 "Quellbar?\nquestion: Login||\nmain window: visible=1 title=Quellbar\n");
  kill(first, SIGTERM);
  WaitExit(first);
}

TEST_F(HostProcess, AThirdStartWhileTheSecondAsksIsRefusedWithoutAQuestion) {
  pid_t first = StartFirst(20000);
  WaitRegistered(first);
  pid_t second = fork();
  if (second == 0) {
    // The question stays open for 4 seconds, and the third start has to fall within that time.
    std::string cmd = env + "QUELLBAR_TEST_ANSWER=7 QUELLBAR_TEST_ANSWER_AFTER_MS=4000 exec " + Host() +
                      " -nocheckupdate >" + root + "/second.out 2>/dev/null";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
    _exit(127);
  }
  // the second shows its question after its own search (about a second)
  for (int i = 0; i < 200 && testfiles::ReadFile(root + "/second.out").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(testfiles::ReadFile(root + "/second.out").empty());
  std::string out;
  // The third is given the agreeing answer, so if it were asked it would print the question and
  // open a window. Empty output therefore proves that it was refused earlier.
  EXPECT_EQ(Run("QUELLBAR_TEST_ANSWER=6 QUELLBAR_TEST_CLOSE_MS=200", out, "third"), 0);
  EXPECT_EQ(out, ""); // no question, no main window
  EXPECT_EQ(WaitExit(second), 0);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(HostProcess, AStaleEntryOfADeadProcessIsPruned) {
  // a process that has ended leaves its pid in the registry record
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  // Collecting the child matters: until then it would remain as a zombie whose pid still counts as
  // existing.
  WaitExit(dead);
  {
    std::ofstream map(root + "/run/" + TInstances::EscapeName("Quellbar") + "Map", std::ios::binary);
    uint32_t record[1 + TInstances::MaxInstances] = {};
    // The record begins with the number of instances, followed by their pids. Here it claims one,
    // the dead child, and the other places stay zero.
    record[0] = 1;
    record[1] = uint32_t(dead);
    map.write(reinterpret_cast<const char*>(record), sizeof record);
  }
  std::filesystem::permissions(root + "/run/" + TInstances::EscapeName("Quellbar") + "Map",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string out;
  EXPECT_EQ(Run("QUELLBAR_TEST_ANSWER=7 QUELLBAR_TEST_CLOSE_MS=200", out, "stale"), 0);
  // The dead entry brings no question about a running instance. The logon is still asked, unlike
  // in the start with an empty run folder, which goes straight to the main window.
  EXPECT_EQ(out, "question: Login||\nmain window: visible=1 title=Quellbar\n");
}

} // namespace
