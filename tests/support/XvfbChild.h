#pragma once
// Runs this test binary again as a child on the xcb platform against an Xvfb server started for it on a
// display number Xvfb picks itself. The child sees ChildVariable set to "1" and runs only Filter.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testfiles {

// "" when the child ran and passed, else what went wrong.
inline std::string RunUnderXvfb(const char* childVariable, const char* programName, const std::string& filter,
                                int limitSeconds = 60) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    display += c;
  close(fds[0]);
  if (display.empty()) {
    waitpid(xvfb, nullptr, 0);
    return "Xvfb did not start (is the xvfb package installed?)";
  }
  pid_t child = fork();
  if (child == 0) {
    setenv(childVariable, "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", (":" + display).c_str(), 1);
    const std::string arg = "--gtest_filter=" + filter;
    execl("/proc/self/exe", programName, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  std::string error;
  for (int i = 0; i < limitSeconds * 10 && waitpid(child, &status, WNOHANG) == 0; ++i)
    usleep(100000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    error = "the child on the X display did not finish";
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) error = "the check on the X display failed";
  return error;
}

} // namespace testfiles
