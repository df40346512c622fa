/*
 * Runs the instance registry against real files in a temporary runtime folder and real forked
 * processes. Each test takes a title of its own, registers this process under it and compares what
 * the registry reports while children join, leave or die. Spawn and Finish drive a child that
 * stays registered, RunChild one that does a single job while this process keeps handling events,
 * and TearDown removes what a failed test left running.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "controls/forms/Instances.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"

namespace {

// A private runtime folder for the registry files of this test process.
class InstancesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitFormsTestApp();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. Children
    // forked later inherit the variable and so share the folder.
    char tmpl[] = "/tmp/quellbar-instances-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Folder = tmpl;
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Folder); }
  void SetUp() override {
    static int n = 0;
    // The process id and the counter keep one test's registry files apart from another's.
    Title = "Quellbar test " + std::to_string(getpid()) + "-" + std::to_string(++n);
  }
  void TearDown() override {
    TInstances::Release();
    // Children still listed here come from a test that stopped early. waitpid reaps them after the
    // kill.
    for (pid_t c : Children) {
      kill(c, SIGKILL);
      waitpid(c, nullptr, 0);
    }
  }

  std::string MapPath() const { return Folder + "/" + TInstances::EscapeName(Title) + "Map"; }

  // A child that registers under the title and stays until told to go (a byte on its pipe, then it
  // leaves the registry) or killed. Returns once it is registered.
  struct TChild {
    pid_t Pid = -1;
    int Control = -1; // write end: a byte makes the child leave and exit
  };
  TChild Spawn() {
    int ready[2], control[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(control), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(control[1]);
      TInstances::ServeMessages = false;
      // An exception must not carry the child back into the test runner. Exiting instead closes
      // its end of the pipe without a byte, so the parent's read returns 0 and the check fails
      // rather than hangs.
      try {
        TInstances::SetInstanceID(Title);
      } catch (...) {
        _exit(3);
      }
      char b = 1;
      (void)!write(ready[1], &b, 1);
      (void)!read(control[0], &b, 1);
      TInstances::Release();
      _exit(0);
    }
    // The parent's own copy of the write end has to be closed, or read would not see the end of
    // the pipe when the child dies.
    close(ready[1]);
    close(control[0]);
    char b;
    EXPECT_EQ(read(ready[0], &b, 1), 1);
    close(ready[0]);
    Children.push_back(pid);
    return {pid, control[1]};
  }
  void Finish(TChild& c) {
    char b = 1;
    (void)!write(c.Control, &b, 1);
    close(c.Control);
    int status = 0;
    waitpid(c.Pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A reaped id can be given to another process, so TearDown must no longer signal it.
    std::erase(Children, c.Pid);
  }
  // Runs Body in a child that does not serve its socket; returns what it wrote to its pipe and its
  // exit status, pumping this process's events meanwhile.
  std::pair<std::string, int> RunChild(const std::function<std::string()>& body, bool captureStderr = false) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      TInstances::ServeMessages = false;
      if (captureStderr) dup2(out[1], 2);
      std::string s = body();
      (void)!write(out[1], s.data(), s.size());
      _exit(0);
    }
    close(out[1]);
    // A blocking read would stop the event pumping, and this process has to answer the child's
    // messages meanwhile.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    int status = 0;
    bool done = PumpUntil([&] {
      char buf[256];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
      return waitpid(pid, &status, WNOHANG) == pid;
    });
    EXPECT_TRUE(done);
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
      text.append(buf, size_t(n));
    close(out[0]);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  void WriteCount(int32_t count) {
    int fd = open(MapPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The count is the first 4 bytes of the record; writing it directly leaves the entries as they
    // are.
    ASSERT_EQ(pwrite(fd, &count, 4, 0), 4);
    close(fd);
  }
  std::vector<uint32_t> Entries() {
    std::vector<uint32_t> v;
    for (int i = 0; i < TInstances::ProcessCount(); ++i)
      v.push_back(TInstances::GetProcessID(i));
    return v;
  }

  static inline std::string Folder;
  std::string Title;
  std::vector<pid_t> Children;
};

TEST_F(InstancesTest, TheFirstProcessFindsAZeroedRecord) {
  EXPECT_EQ(TInstances::ProcessCount(), 0);
  TInstances::SetInstanceID(Title);
  EXPECT_EQ(Entries(), std::vector<uint32_t>{uint32_t(getpid())});
  struct stat st {};
  ASSERT_EQ(stat(MapPath().c_str(), &st), 0);
  // A 4-byte count and 256 entries of 4 bytes: 4 + 256 * 4 = 1028.
  EXPECT_EQ(st.st_size, 1028);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TInstances::SetInstanceID(Title); // the same identifier again: ignored
  EXPECT_EQ(TInstances::ProcessCount(), 1);
}

TEST_F(InstancesTest, IdentifierErrors) {
  try {
    TInstances::SetInstanceID("");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "ID cannot be empty");
  }
  TInstances::SetInstanceID(Title);
  try {
    TInstances::SetInstanceID(Title + "x");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Application instance is already marked unique");
  }
  try {
    TInstances::GetProcessID(1);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (1)");
  }
}

TEST_F(InstancesTest, RemovalShiftsTheLaterEntriesDown) {
  TInstances::SetInstanceID(Title);
  TChild a = Spawn(), b = Spawn();
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{uint32_t(getpid()), uint32_t(a.Pid), uint32_t(b.Pid)}));
  Finish(a);
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{uint32_t(getpid()), uint32_t(b.Pid)}));
  Finish(b);
  EXPECT_EQ(TInstances::ProcessCount(), 1);
}

TEST_F(InstancesTest, AKilledProcessIsPrunedAtTheNextRegistration) {
  TInstances::SetInstanceID(Title);
  TChild dead = Spawn();
  kill(dead.Pid, SIGKILL);
  // Until it is reaped, a killed child is a zombie that still holds its process id.
  waitpid(dead.Pid, nullptr, 0);
  std::erase(Children, dead.Pid);
  EXPECT_EQ(TInstances::ProcessCount(), 2); // still listed
  // Registering drops the dead entry and adds the new one, so the count stays 2.
  TChild next = Spawn();
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{uint32_t(getpid()), uint32_t(next.Pid)}));
  Finish(next);
}

TEST_F(InstancesTest, CountIsClampedOnEveryRead) {
  TInstances::SetInstanceID(Title);
  WriteCount(5000);
  EXPECT_EQ(TInstances::ProcessCount(), 256);
  WriteCount(-3);
  EXPECT_EQ(TInstances::ProcessCount(), 0);
  EXPECT_THROW(TInstances::GetProcessID(0), EListError);
  // Puts the true count back before TearDown releases the entry.
  WriteCount(1);
  EXPECT_EQ(TInstances::ProcessCount(), 1);
}

TEST_F(InstancesTest, ATitleNeverLeavesTheRuntimeFolder) {
  Title = "../x/" + Title;
  TInstances::SetInstanceID(Title);
  std::string name = TInstances::EscapeName(Title);
  EXPECT_EQ(name.find('/'), std::string::npos);
  // Each slash becomes %2F and each space %20, so the leading dots are just part of a file name.
  EXPECT_EQ(name.rfind("..%2Fx%2FQuellbar%20test%20", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/" + name + "Map"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "/" + name + "_Mtx"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "/" + name + "_Msg." + std::to_string(getpid())));
}

TEST_F(InstancesTest, SwitchToFirstRaisesTheFirstInstance) {
  QWidget main;
  main.resize(200, 100);
  main.show();
  main.showMinimized();
  Application().SetMainForm(&main);
  TInstances::SetInstanceID(Title);
  // The child only sends the request; events are pumped here, in the process whose window gets
  // restored.
  auto [text, status] = RunChild([this] {
    TInstances::SetInstanceID(Title);
    TInstances::SwitchToFirst();
    TInstances::Release();
    return std::string("sent");
  });
  EXPECT_EQ(text, "sent");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(PumpUntil([&] { return !main.isMinimized(); }));
  // main is a local widget, so the application must let go of it before the test returns.
  Application().SetMainForm(nullptr);
}

TEST_F(InstancesTest, SwitchToFirstAloneDoesNothing) {
  TInstances::SetInstanceID(Title);
  TInstances::SwitchToFirst();
  EXPECT_EQ(TInstances::ProcessCount(), 1);
}

TEST_F(InstancesTest, APendingQuestionIsReported) {
  TInstances::SetInstanceID(Title);
  uint32_t parent = uint32_t(getpid());
  auto ask = [&] {
    return RunChild([&] {
      TInstances::SetInstanceID(Title);
      std::string s = TInstances::PendingQuestion(parent, 3000);
      TInstances::Release();
      // The brackets make an empty answer and the trailing space of the title visible in a
      // failure.
      return "[" + s + "]";
    });
  };
  EXPECT_EQ(ask().first, "[]");
  QWidget question;
  question.setObjectName("TTaskDialog");
  question.setWindowTitle(QString::fromStdString(Title + " "));
  question.show();
  EXPECT_EQ(ask().first, "[" + Title + " ]");
}

TEST_F(InstancesTest, The257thInstanceIsRefused) {
  TInstances::SetInstanceID(Title);
  // 256 entries of this (live, answering) process.
  int fd = open(MapPath().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Element 0 is the count and elements 1 to 256 are entries, 257 * 4 = 1028 bytes. All name this
  // live process, so registration finds nothing to prune.
  std::vector<uint32_t> record(257, uint32_t(getpid()));
  record[0] = 256;
  ASSERT_EQ(pwrite(fd, record.data(), 1028, 0), 1028);
  close(fd);
  auto [text, status] = RunChild(
      [this] {
        TInstances::SetInstanceID(Title);
        return std::string("registered");
      },
      true);
  // The child does not get past SetInstanceID: the message is on its captured stderr and
  // "registered" was never written.
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("Cannot launch more than 256 instances"), std::string::npos);
  EXPECT_EQ(text.find("registered"), std::string::npos);
}

} // namespace
