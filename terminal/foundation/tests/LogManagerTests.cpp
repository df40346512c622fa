/*
 * Runs TLogFile against real files in a temporary folder. Write puts a message in a bounded queue,
 * and a single writer thread takes it out, calls the write hook and then writes the text, so a
 * test can block the writer, make it fail or see which buffer it was handed. Hook, event sink and
 * stall timeout are process-wide, which is why the fixture resets them after each test. Many tests
 * close the log in an inner block before they read the file, because closing drains the queue.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "terminal/foundation/LogManager.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs that the tests compare. A file that can't be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder of its own, and the hooks put back whatever a test did.
class LogManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/logmgrXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    Dir = tmpl;
  }
  // Runs even when a test stops at a failed ASSERT, so no hook that captured a test's locals is
  // left for the next test.
  void TearDown() override {
    SetLogWriteHook(nullptr);
    SetLogManagerEventSink(nullptr);
    SetLogStallTimeout(0);
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  std::string Dir;
};

// Blocks the writer on its first record until Open.
struct TGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  // The count goes up before the wait, so a hook that calls this only while entered is 0 blocks on
  // the first record and lets later ones through. The check needs no lock because the single
  // writer thread is the only caller.
  void Wait() {
    entered++;
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return open; });
  }
  // The flag changes under the mutex, so a waiter can't miss the notification between testing the
  // flag and going to sleep. It stays set, and a later Wait returns at once.
  void Open() {
    {
      std::lock_guard g(m);
      open = true;
    }
    cv.notify_all();
  }
};

const TLogFlags LineOnly{lfLineBreak};

} // namespace

// Four threads write a million numbered lines each. Lines of different threads may mix freely, but
// the numbers of one thread must appear in the file in ascending order without a gap.
TEST_F(LogManagerTest, ManyThreadsLoseNothingAndKeepTheirOrder) {
  constexpr int Threads = 4, PerThread = 1000000;
  std::string name = Path("many.log");
  {
    TLogFile log(name, false, leUtf8);
    std::vector<std::thread> ts;
    for (int t = 0; t < Threads; ++t)
      ts.emplace_back([&, t] {
        char buf[32];
        for (int i = 0; i < PerThread; ++i) {
          int n = snprintf(buf, sizeof buf, "%d %d", t, i);
          log.Write(std::string_view(buf, size_t(n)), LineOnly, PRECISE_EMPTY_TIME);
        }
      });
    for (auto& th : ts)
      th.join();
  }
  std::ifstream f(name, std::ios::binary);
  std::string line;
  // The number expected next from each thread. A lost, repeated or swapped line fails at that
  // spot; the total at the end catches lines missing from a thread's tail.
  std::vector<int> next(Threads, 0);
  ASSERT_TRUE(std::getline(f, line));
  ASSERT_EQ(0, line.compare(0, 3, "\xEF\xBB\xBF")); // the mark, then the first message
  line.erase(0, 3);
  long total = 0;
  // The first line was already read to check the mark, so the body runs before the next getline.
  do {
    ASSERT_FALSE(line.empty());
    // getline drops the LF only; the CR of the line break is still there.
    ASSERT_EQ('\r', line.back());
    int t = 0, i = 0;
    ASSERT_EQ(2, sscanf(line.c_str(), "%d %d", &t, &i)) << line;
    ASSERT_TRUE(t >= 0 && t < Threads);
    ASSERT_EQ(next[t], i) << "thread " << t;
    next[t]++;
    total++;
  } while (std::getline(f, line));
  EXPECT_EQ(long(Threads) * PerThread, total);
}

TEST_F(LogManagerTest, TheProducerAfter127WaitingMessagesBlocksUntilOneIsWritten) {
  TGate gate;
  SetLogWriteHook([&](TLoggingStream*, std::string_view) {
    if (gate.entered == 0) gate.Wait();
  });
  // Declared after the gate, so the log closes and its writer ends before the gate that the hook
  // uses is destroyed.
  TLogFile log(Path("ring.log"), false, leUtf8);
  for (int i = 0; i < 127; ++i)
    log.Write("m", LineOnly, PRECISE_EMPTY_TIME); // all fit: 127 slots wait
  std::atomic<bool> done{false};
  std::thread producer([&] {
    log.Write("last", LineOnly, PRECISE_EMPTY_TIME);
    done = true;
  });
  // Time for the producer to reach its Write. If done is still false afterwards, the 128th message
  // is waiting for a slot.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());
  gate.Open();
  producer.join();
  EXPECT_TRUE(done.load());
}

// The limit is 256 characters, not bytes: 256 two-byte letters still fit in the slot, while one
// more character sends the text as a string. A moved string that isn't inlined keeps its heap
// buffer, so the hook sees the address the caller had.
TEST_F(LogManagerTest, ShortTextsTravelInTheSlotLongerOnesAsTheirString) {
  // The writer sees the caller's own characters only when a moved string was kept as it is.
  std::mutex m;
  std::vector<const char*> seen;
  SetLogWriteHook([&](TLoggingStream*, std::string_view text) {
    std::lock_guard g(m);
    seen.push_back(text.data());
  });
  struct Case {
    std::string text;
    bool inlined;
  };
  std::string cyr256;
  for (int i = 0; i < 256; ++i)
    cyr256 += "\xD0\x96"; // Ж: 512 bytes, 256 code points
  const std::vector<Case> cases = {{std::string(256, 'a'), true},
                                   {std::string(257, 'a'), false},
                                   {cyr256, true},
                                   {cyr256 + "x", false},
                                   {std::string(1500, 'b'), false}};
  std::string name = Path("inline.log");
  std::vector<const char*> sent;
  {
    TLogFile log(name, false, leUtf8);
    for (const Case& c : cases) {
      std::string copy = c.text;
      // Noted before the move, since copy gives its buffer away. The address is only compared
      // later, never read through.
      sent.push_back(copy.data());
      log.Write(std::move(copy), TLogFlags{lfLineBreak, lfFlush}, PRECISE_EMPTY_TIME);
    }
  }
  // The log is closed by now, so the writer is gone and seen can be read without the lock.
  ASSERT_EQ(cases.size(), seen.size());
  std::string expect = "\xEF\xBB\xBF";
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(!cases[i].inlined, seen[i] == sent[i]) << "case " << i;
    expect += cases[i].text + "\r\n";
  }
  EXPECT_EQ(expect, ReadAll(name));
}

// The length is given in UTF-16 units. The texts have 11 and 300 of them, one on each side of the
// 256-character limit for the slot.
TEST_F(LogManagerTest, Utf16BuffersOfEveryLength) {
  std::u16string shortText = u"Привет, мир";
  std::u16string longText(300, u'Ы');
  std::string name = Path("utf16.log");
  {
    TLogFile log(name, false, leUtf8);
    log.Write(shortText.data(), int(shortText.size()), LineOnly, PRECISE_EMPTY_TIME);
    log.Write(longText.data(), int(longText.size()), LineOnly, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ("\xEF\xBB\xBF" + Utf16ToUtf8(shortText) + "\r\n" + Utf16ToUtf8(longText) + "\r\n", ReadAll(name));
}

TEST_F(LogManagerTest, PrefixesLineBreaksAndEncodings) {
  std::string utf = Path("utf.log"), ansi = Path("ansi.log");
  FILETIME t{};
  GetSystemTimeAsFileTime(t);
  {
    TLogFile u(utf, false, leUtf8);
    // No line break is asked for here, so the next message goes on in the same line.
    u.Write("plain", {}, PRECISE_EMPTY_TIME);
    u.Write(" goes on", LineOnly, PRECISE_EMPTY_TIME);
    u.Write("stamped", TLogFlags{lfTimeStamp, lfLineBreak}, t);
    u.Write("thread", TLogFlags{lfThreadId, lfLineBreak}, PRECISE_EMPTY_TIME);
    u.Write("both", TLogFlags{lfTimeStamp, lfThreadId, lfLineBreak}, t);
    TLogFile a(ansi, false, leAnsi);
    a.Write("Привет", {}, PRECISE_EMPTY_TIME);
  }
  std::string text = ReadAll(utf);
  // Accepts any of three date separators and a fraction of either three or six digits. With both
  // prefixes on, time and thread id share one pair of brackets.
  const std::string stamp = R"(\d\d[./-]\d\d[./-]\d\d \d\d:\d\d:\d\d\.(\d{6}|\d{3}))";
  std::regex re("\xEF\xBB\xBF" "plain goes on\r\n"
                "\\[" + stamp + "\\] stamped\r\n"
                "\\[0x[0-9A-F]+\\] thread\r\n"
                "\\[" + stamp + " 0x[0-9A-F]+\\] both\r\n");
  EXPECT_TRUE(std::regex_match(text, re)) << text;
  EXPECT_EQ("\xCF\xF0\xE8\xE2\xE5\xF2", ReadAll(ansi)); // cp1251, no mark
}

TEST_F(LogManagerTest, OneByteOrderMarkAcrossReopens) {
  std::string name = Path("sub/dir/bom.log"); // the folders are made
  // Each pass reopens the file and appends. The mark is written only when the file is empty, so
  // three passes leave one mark and three lines.
  for (int i = 0; i < 3; ++i) {
    TLogFile log(name, false, leUtf8);
    log.Write("x", LineOnly, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ("\xEF\xBB\xBFx\r\nx\r\nx\r\n", ReadAll(name));
  std::ofstream(Path("empty.log")).close(); // an existing empty file gets one too
  {
    // Opening and closing is enough; the mark doesn't wait for a first message.
    TLogFile log(Path("empty.log"), false, leUtf8);
  }
  EXPECT_EQ("\xEF\xBB\xBF", ReadAll(Path("empty.log")));
}

TEST_F(LogManagerTest, ALockedFileGoesOnToNumberedDuplicates) {
  std::string name = Path("log.txt");
  std::ofstream(name).close();
  std::ofstream(Path("log.2.txt")).close();
  // Another process holds both names.
  int ready[2], quit[2];
  // The child reports over ready once it holds both locks, and a read on quit keeps it alive, and
  // the locks with it, until the parent has finished.
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(quit));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int a = open(name.c_str(), O_RDONLY), b = open((Dir + "/log.2.txt").c_str(), O_RDONLY);
    char c = (a >= 0 && b >= 0 && flock(a, LOCK_EX) == 0 && flock(b, LOCK_EX) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(quit[0], &c, 1);
    // Leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the test program.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  {
    // The true argument allows a numbered name. log.txt and log.2.txt are locked, so the search
    // stops at log.3.txt; the second log finds that one taken as well and gets log.4.txt.
    TLogFile log(name, true, leUtf8);
    EXPECT_EQ(Path("log.3.txt"), log.FileName());
    TLogFile second(name, true, leUtf8); // this process holds log.3.txt now
    EXPECT_EQ(Path("log.4.txt"), second.FileName());
  }
  try {
    // With false the same lock is an error, and its message must name the file and give the
    // reason.
    TLogFile log(name, false, leUtf8);
    ADD_FAILURE() << "opened a locked file";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string::npos, e.Message.find(name)) << e.Message;
    EXPECT_NE(std::string::npos, e.Message.find("being used by another process")) << e.Message;
  }
  EXPECT_FALSE(LogManagerRunning()); // nothing stays attached after a failed open
  (void)!write(quit[1], "q", 1);
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], quit[0], quit[1]})
    close(fd);
  EXPECT_FALSE(fs::exists(Path("log.5.txt")));
}

// Numbered names are allowed here, but the error must still be raised and must quote the path as
// it was asked for.
TEST_F(LogManagerTest, AFileThatCannotBeMadeRaisesNamingIt) {
  std::ofstream(Path("plainfile")).close();
  std::string name = Path("plainfile/inside.log"); // the "folder" is a file
  try {
    TLogFile log(name, true, leUtf8);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(0u, e.Message.find("Cannot create file \"" + name + "\". ")) << e.Message;
  }
}

// The writer thread lives only while a log file is open: the first open starts it, and the last
// close returns once the queue is empty and the thread has ended.
TEST_F(LogManagerTest, TheLastCloseDrainsAndEndsTheWriter) {
  std::string name = Path("drain.log");
  EXPECT_FALSE(LogManagerRunning());
  {
    TLogFile log(name, false, leAnsi);
    EXPECT_TRUE(LogManagerRunning());
    for (int i = 0; i < 20000; ++i)
      log.Write("line", LineOnly, PRECISE_EMPTY_TIME);
  }
  EXPECT_FALSE(LogManagerRunning());
  // "line" and CR LF make 6 bytes, and an ANSI file has no mark, so the size is exactly 120000;
  // the four bytes of "more" are added later.
  EXPECT_EQ(20000u * 6, ReadAll(name).size());
  {
    TLogFile again(name, false, leAnsi); // a later file makes a new writer
    EXPECT_TRUE(LogManagerRunning());
    again.Write("more", {}, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ(20000u * 6 + 4, ReadAll(name).size());
}

TEST_F(LogManagerTest, FlushIsOnDiskWhenWriteReturnsAndBufferedTextWithinSeconds) {
  std::string name = Path("flush.log");
  TLogFile log(name, false, leAnsi);
  log.Write("now", TLogFlags{lfFlush}, PRECISE_EMPTY_TIME);
  // Read while the log is still open, so the text is there only because a flushed Write returns
  // after its message has reached the file.
  EXPECT_EQ("now", ReadAll(name));
  log.Write(" later", {}, PRECISE_EMPTY_TIME);
  std::string text;
  // Polls for up to 100 * 50 ms = 5 seconds and stops as soon as the text is complete. Closing the
  // log would write the buffer out and prove nothing.
  for (int i = 0; i < 100 && text != "now later"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = ReadAll(name);
  }
  EXPECT_EQ("now later", text); // the one-second pass wrote the buffer out
}

// Covers a long secret, a short one and one passed with std::move. The file must hold each in
// full, and the callers' strings must be unchanged even after the log is closed.
TEST_F(LogManagerTest, ASecretIsWrittenAndTheCallersStringStaysIntact) {
  std::string name = Path("secret.log");
  std::string secret = "password=" + std::string(300, 's'); // long: would travel as a string
  std::string shortSecret = "pin=1234";
  std::string moved = secret;
  {
    TLogFile log(name, false, leUtf8);
    log.Write(secret, TLogFlags{lfWipeAfterUse, lfLineBreak}, PRECISE_EMPTY_TIME);
    log.Write(shortSecret, TLogFlags{lfWipeAfterUse, lfLineBreak, lfFlush}, PRECISE_EMPTY_TIME);
    log.Write(std::move(moved), TLogFlags{lfWipeAfterUse, lfLineBreak, lfFlush}, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ("password=" + std::string(300, 's'), secret);
  EXPECT_EQ("pin=1234", shortSecret);
  EXPECT_EQ(secret, moved); // a secret is copied even when given away
  EXPECT_EQ("\xEF\xBB\xBF" + secret + "\r\npin=1234\r\n" + secret + "\r\n", ReadAll(name));
}

// The hook runs on the writer thread. A flushed Write from there would wait for a message that
// only this same thread can take from the queue, so it has to raise instead of hanging.
TEST_F(LogManagerTest, FlushFromTheWriterThreadIsRefused) {
  std::string refused;
  TLogFile* target = nullptr;
  std::atomic<bool> once{false};
  SetLogWriteHook([&](TLoggingStream*, std::string_view) {
    // The flag is set before the inner Write, so the hook tries it once and any later record
    // passes straight through.
    if (once.exchange(true)) return;
    try {
      target->Write("inner", TLogFlags{lfFlush}, PRECISE_EMPTY_TIME);
    } catch (const EInvalidOperation& e) {
      refused = e.Message;
    }
  });
  std::string name = Path("self.log");
  {
    TLogFile log(name, false, leAnsi);
    // Set before the first Write, since the hook uses the pointer as soon as a message arrives.
    target = &log;
    log.Write("outer", TLogFlags{lfFlush}, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ("lfFlush from the log writer thread would wait for itself", refused);
  // The refused message was never queued, so only the outer text is in the file.
  EXPECT_EQ("outer", ReadAll(name));
}

TEST_F(LogManagerTest, AWriterFailureReachesTheSystemLogAndTheThreadGoesOn) {
  std::mutex m;
  std::vector<std::string> reports, sources;
  SetLogManagerEventSink([&](const std::string& source, const std::string& msg, uint16_t type) {
    std::lock_guard g(m);
    EXPECT_EQ(1, type);
    sources.push_back(source);
    reports.push_back(msg);
  });
  SetLogWriteHook([](TLoggingStream*, std::string_view text) {
    // Thrown before the text reaches the stream, so neither "bad" nor its line break gets into the
    // file.
    if (text == "bad") throw EWriteError("disk gone");
  });
  std::string name = Path("fail.log");
  {
    TLogFile log(name, false, leAnsi);
    // The flag makes this call wait for the writer, so the test would hang here if a failed
    // message didn't release its waiter.
    log.Write("bad", TLogFlags{lfLineBreak, lfFlush}, PRECISE_EMPTY_TIME); // the waiter is still released
    log.Write("good", TLogFlags{lfLineBreak}, PRECISE_EMPTY_TIME);
  }
  EXPECT_EQ("good\r\n", ReadAll(name));
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("wdInfoTests", sources[0]);
  // The report starts with the library's path in brackets, then gives the exception's class and
  // message.
  std::regex re(R"(\(/.*libwdInfo\.so\) TLogManager raised EWriteError: disk gone)");
  EXPECT_TRUE(std::regex_match(reports[0], re)) << reports[0];
}

TEST_F(LogManagerTest, AStalledWriterIsReportedOnceAndNothingIsLost) {
  // The gate holds the writer for about 450 ms, several times this 100 ms limit, yet only one
  // report may come.
  SetLogStallTimeout(100);
  std::mutex m;
  std::vector<std::string> reports;
  SetLogManagerEventSink([&](const std::string&, const std::string& msg, uint16_t) {
    std::lock_guard g(m);
    reports.push_back(msg);
  });
  TGate gate;
  SetLogWriteHook([&](TLoggingStream*, std::string_view) {
    if (gate.entered == 0) gate.Wait();
  });
  std::string name = Path("stall.log");
  {
    TLogFile log(name, false, leAnsi);
    // 130 messages are more than the 127 that can wait, so this loop blocks. It needs its own
    // thread, because the main one has to open the gate.
    std::thread producer([&] {
      for (int i = 0; i < 130; ++i)
        log.Write("s", {}, PRECISE_EMPTY_TIME);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    gate.Open();
    producer.join();
  }
  EXPECT_EQ(std::string(130, 's'), ReadAll(name));
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("log writer stalled", reports[0]);
}
