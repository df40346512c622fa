#pragma once
// An Xvfb server of its own at 1920x1080 (a display it picks), with openbox managing its windows unless
// a bare display is asked for. While it lives, DISPLAY of this process points at it, so shell commands
// (xprop) reach it; the terminal is given its display through Env().
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class TXDisplay {
public:
  explicit TXDisplay(bool WindowManager = true) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    fXvfb = ::fork();
    if (fXvfb == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string n;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') n += c;
    ::close(fds[0]);
    if (n.empty()) return;
    Display = ":" + n;
    if (const char* old = std::getenv("DISPLAY")) fOld = old;
    ::setenv("DISPLAY", Display.c_str(), 1);
    if (!WindowManager) return;
    fWm = ::fork();
    if (fWm == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // the window manager is up once it names itself on the root window
    for (int i = 0; i < 100 && !Managed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~TXDisplay() {
    for (pid_t p : {fWm, fXvfb})
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    if (fOld.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", fOld.c_str(), 1);
  }
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  // A window manager runs on the display and says so on its root window.
  bool Managed() const {
    return !Display.empty() && Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") == 0;
  }
  // A shell command against this display; its exit status.
  int Run(const std::string& Command) const {
    const std::string line = "DISPLAY=" + Display + " sh -c \"" + Command + "\" >/dev/null 2>&1";
    const int rc = std::system(line.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  const std::string& Name() const { return Display; }
  // What the terminal needs to show on this display.
  std::vector<std::string> Env() const { return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + Display}; }

  std::string Display;

private:
  pid_t fXvfb = -1, fWm = -1;
  std::string fOld;
};
