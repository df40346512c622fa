// quellbar: loads the terminal's library and runs it. The library makes the application object, asks
// whether this process may start, builds the main window and runs the message loop.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#ifdef QUELLBAR_TEST_HOST
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "controls/forms/Instances.h"
#include "controls/forms/ModalAnswer.h"
#endif

namespace {

using TCreateApplication = bool (*)(int*, char**);
using TInitialize = bool (*)(uintptr_t, const char16_t*, const char16_t*, const char16_t*);
using TRun = void (*)();
using TCreateSplash = void (*)(const char*, const char*);
using TDisplaySplash = void (*)(uint32_t);
using TCloseSplash = void (*)();

// How long the splash stays at least, counted from its showing.
constexpr uint32_t SplashMs = 2000;

// "-nss" or "/nss" (any case) switches the splash off.
bool NoSplash(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if ((a[0] == '-' || a[0] == '/') && ::strcasecmp(a + 1, "nss") == 0) return true;
  }
  return false;
}

// libwdInfo.so from ../lib beside the executable (the build tree and an installed tree), else the
// loader's search path.
std::string LibraryPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    std::string dir = exe.substr(0, exe.rfind('/'));
    std::string candidate = dir + "/../lib/libwdInfo.so";
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return "libwdInfo.so";
}

template <class T> T Symbol(void* lib, const char* name) {
  void* p = ::dlsym(lib, name);
  if (!p) {
    std::fprintf(stderr, "quellbar: %s is missing from the library\n", name);
    std::exit(2);
  }
  return reinterpret_cast<T>(p);
}

#ifdef QUELLBAR_TEST_HOST
// Test hooks from the environment: the answer of every modal question, and closing the main window;
// a request from another instance to come to the front is reported.
void InstallTestHooks() {
  std::function<void()> raise = TInstances::OnRaise;
  TInstances::OnRaise = [raise] {
    std::printf("raised\n");
    std::fflush(stdout);
    if (raise) raise();
  };
  if (const char* answer = std::getenv("QUELLBAR_TEST_ANSWER")) {
    int result = std::atoi(answer);
    const char* after = std::getenv("QUELLBAR_TEST_ANSWER_AFTER_MS");
    int delay = after ? std::atoi(after) : 0;
    SetModalAnswerHook([result, delay](TModalQuestion& q) {
      std::printf("question: %s|%s|%s\n", q.Caption.c_str(), q.MainInstruction.c_str(), q.Content.c_str());
      std::fflush(stdout);
      if (delay > 0 && q.Form) {
        // the question stays on screen for a while, as a user would leave it
        q.Form->show();
        QEventLoop loop;
        QTimer::singleShot(delay, &loop, &QEventLoop::quit);
        loop.exec();
        q.Form->hide();
      }
      return result;
    });
  }
}

void ScheduleClose() {
  const char* ms = std::getenv("QUELLBAR_TEST_CLOSE_MS");
  if (!ms) return;
  QTimer::singleShot(std::atoi(ms), [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "fmMain" || w->objectName() == "fmBaseMain") {
        std::printf("main window: visible=%d title=%s\n", int(w->isVisible()), w->windowTitle().toUtf8().constData());
        std::fflush(stdout);
        // closed as a termination signal closes it: no quit question, open dialogs ended
        std::raise(SIGTERM);
      }
  });
}
#endif

} // namespace

int main(int argc, char** argv) {
  std::string path = LibraryPath();
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "quellbar: cannot load %s: %s\n", path.c_str(), ::dlerror());
    return 2;
  }
  auto createApplication = Symbol<TCreateApplication>(lib, "VornaCreateApplication");
  auto initialize = Symbol<TInitialize>(lib, "VornaInitialize");
  auto run = Symbol<TRun>(lib, "VornaRun");
  if (!createApplication(&argc, argv)) return 2;
  bool splash = !NoSplash(argc, argv);
  if (splash) Symbol<TCreateSplash>(lib, "CreateSplashForm")("SplashImage", "SplashMask");
#ifdef QUELLBAR_TEST_HOST
  InstallTestHooks();
#endif
  // a refused start (another instance runs and the user said No) is no failure
  if (!initialize(0, u"Quellbar", u"VORNA", u"Quellbar.chm")) {
    if (splash) Symbol<TCloseSplash>(lib, "CloseSplashForm")();
    return 0;
  }
  if (splash) Symbol<TDisplaySplash>(lib, "DisplaySplashForm")(SplashMs);
#ifdef QUELLBAR_TEST_HOST
  ScheduleClose();
#endif
  run();
  return 0;
}
