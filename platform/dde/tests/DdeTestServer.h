/*
 * Runs the helper over two pipes: each command goes out as one line of JSON and the next line read
 * back is taken as its answer, so calls must stay strictly paired. The constructor makes the
 * folder and sets the environment before it forks, because the child inherits both. A test may
 * stop the server early, since the destructor's own stop then does nothing. The pump helper serves
 * the other direction, dispatching window messages so that callbacks can run while a test waits
 * for a condition.
 */
#pragma once
// Starts platform/dde/tests/ddeserver.py as a child process in a private runtime folder of its own
// (XDG_RUNTIME_DIR of this process points there too), sends it commands and reads its answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/json/SuperObject.h"
#include "platform/win/Messages.h"

class TDdeTestServer {
public:
  explicit TDdeTestServer(const std::string& generic = "QBSink") {
    char tmpl[] = "/tmp/ddetestXXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    Folder = tmpl;
    setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    setenv("DDESERVER_DEFAULT_PATH", Folder.c_str(), 1);
    Start(generic);
  }
  ~TDdeTestServer() {
    Stop();
    std::string cmd = "rm -rf '" + Folder + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }

  // Returns once the child has reported ready, so a test can connect straight away. Closing the
  // child's pipe ends here matters: if exec fails, the child exits, the read sees end of file and
  // the start fails at once without using up the 15 seconds.
  void Start(const std::string& generic) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string script = std::string(QUELLBAR_SOURCE_DIR) + "/platform/dde/tests/ddeserver.py";
    std::string log = Folder + "/log.jsonl";
    Pid = fork();
    if (Pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", script.c_str(), "--generic", generic.c_str(), "--log", log.c_str(),
            static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output that the fork copied from the test
      // process.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    ToServer = in[1];
    FromServer = out[0];
    auto ready = ReadLine(15000);
    if (!ready || !ready->B("ready")) throw std::runtime_error("the DDE test server did not start");
  }

  // Closing the command pipe gives the child end of input, then 300 polls of 10 ms allow it about
  // 3 seconds before SIGKILL. If the loop has already reaped it, the second waitpid returns -1,
  // not 0, so no signal goes to a stale pid.
  void Stop() {
    if (Pid <= 0) return;
    close(ToServer);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(Pid, &status, WNOHANG) == 0; ++i)
      usleep(10000);
    if (waitpid(Pid, &status, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    close(FromServer);
    Pid = -1;
  }

  // Sends one command (JSON text) and returns the answer.
  ISuperObject Command(const std::string& json, uint32_t ms = 15000) {
    std::string line = json + "\n";
    if (write(ToServer, line.data(), line.size()) != ssize_t(line.size()))
      throw std::runtime_error("the DDE test server is gone");
    auto r = ReadLine(ms);
    if (!r) throw std::runtime_error("no answer from the DDE test server to " + json);
    return r;
  }

  // Cells of a topic or sheet as "r,c" -> JSON value.
  ISuperObject Grid(const std::string& topic) {
    auto t = TSuperObject::FromString(topic)->AsJSon();
    return Command("{\"cmd\":\"grid\",\"topic\":" + t + "}");
  }

  ISuperObject Log() { return Command("{\"cmd\":\"log\"}")->O("log"); }

  std::string Folder;
  pid_t Pid = -1;

private:
  // Gives null on a time-out, end of file or a line that does not parse. Bytes after the newline
  // stay in Buffer for the next call. The limit applies to each wait for more bytes, not to the
  // line as a whole.
  ISuperObject ReadLine(uint32_t ms) {
    for (;;) {
      auto nl = Buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = Buffer.substr(0, nl);
        Buffer.erase(0, nl + 1);
        ISuperObject r = SO(line);
        if (!r) fprintf(stderr, "DDE test server answer does not parse: %s\n", line.substr(0, 2000).c_str());
        return r;
      }
      pollfd p{FromServer, POLLIN, 0};
      if (poll(&p, 1, int(ms)) <= 0) return ISuperObject();
      char buf[65536];
      ssize_t n = read(FromServer, buf, sizeof buf);
      if (n <= 0) return ISuperObject();
      Buffer.append(buf, size_t(n));
    }
  }

  int ToServer = -1, FromServer = -1;
  std::string Buffer;
};

// Pumps the calling thread's messages until done() or the limit.
inline bool DdePumpUntil(const std::function<bool()>& done, uint32_t limitMs = 5000) {
  uint64_t end = GetTickCount64() + limitMs;
  MSG msg;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    while (PeekMessage(msg, 0, 0, 0, PM_REMOVE))
      DispatchMessage(msg);
    if (done()) return true;
    // The short wait lets done() be checked again even when what it watches changes without a
    // message.
    MsgWaitForMultipleObjects({}, 10, true);
  }
  return true;
}
