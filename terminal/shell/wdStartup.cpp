/*
 * Takes the program from the host's first call to its end, in three exports called in order.
 * VornaCreateApplication does the unit start-up and makes the QApplication, VornaInitialize
 * installs hooks and creates the main window if the single-instance check allows it, and VornaRun
 * runs the loop and then takes everything down in a fixed order. The main window, the application
 * and the signal watcher are held in file-level variables that these steps share. Exceptions from
 * event handlers and termination signals are both brought to the GUI thread's normal paths.
 */
#include "terminal/shell/wdStartup.h"
#include "terminal/shell/wdTestDriver.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

#include <QApplication>
#include <QSocketNotifier>

#include "base/ActnList.h"
#include "base/wdBaseForm.h"
#include "base/wdHtmlHelp.h"
#include "controls/draw/zrDrawing.h"
#include "controls/forms/Instances.h"
#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/action/VekActionBase.h"
#include "terminal/sources/ngAVK.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/MessagePump.h"
#include "platform/win/Messages.h"
#include "platform/xml/zrXML.h"
#include "store/values/VekFast.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdIndicators.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/wdFrameServices.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdProfile.h"
#include "base/Settings.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/ngWininetLogging.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/shell/wdSplashForm.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngResource.h"
#include "terminal/windows/wdVekFormat.h"

void RegisterWdInfoTexts(); // generated from terminal/windows/lang/*.lng

namespace {

TStartupSwitches gSwitches;
std::string gHelpFile;
// Freed at the end of VornaRun; never by a static destructor, which runs after Qt's own teardown.
QApplication* gApplication = nullptr;
// Set by VornaInitialize only when the start is allowed; VornaRun and the signal notifier test it
// for null.
std::unique_ptr<TfmBaseMain> gMain;

// The GUI thread's last-resort handler: every exception that leaves an event handler comes here.
class TVornaApplication : public QApplication {
public:
  using QApplication::QApplication;
  // Exceptions must not pass through Qt's event loop, so they all end here. EAbort is dropped
  // silently, running out of memory ends the process, and the rest is reported while the loop goes
  // on. The special cases stand before std::exception, which would otherwise catch them.
  bool notify(QObject* receiver, QEvent* e) override {
    try {
      return QApplication::notify(receiver, e);
    } catch (const EAbort&) {
    } catch (const std::bad_alloc& ex) {
      OutOfMemoryExit(ex.what());
    } catch (const std::exception& ex) {
      Report(&ex, ex.what());
    } catch (...) {
      Report(nullptr, "Unknown exception");
    }
    return false;
  }
  // To the application's exception handler (the main window's while it lives), rtl exceptions as they
  // are, others wrapped.
  static void Report(const std::exception* ex, const std::string& message) {
    // For an unknown exception ex is null, the cast gives null too, and the wrapped message is
    // used.
    const auto* rtl = dynamic_cast<const Exception*>(ex);
    Exception wrapped(message);
    if (ApplicationOnException())
      ApplicationOnException()(nullptr, rtl ? *rtl : wrapped);
    else
      std::fprintf(stderr, "%s\n", message.c_str());
  }
};

// SIGTERM, SIGINT and SIGHUP close the main window as the user would, so the session ends normally.
int gSignalPipe[2] = {-1, -1};
// Remembers a signal that is handled before VornaRun starts its loop. It is set in the notifier's
// slot, not in the signal handler, so a plain bool is enough.
bool gCloseRequested = false;

// A signal handler may call only async-signal-safe functions, so this one just writes a byte to
// the pipe and leaves the work to the notifier. A failed write to a full pipe does no harm, since
// the bytes already waiting wake the notifier.
void OnCloseSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

class TCloseOnSignal {
public:
  TCloseOnSignal() {
    // Without a pipe no handlers are installed, and the signals keep their previous effect.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(fNotifier.get(), &QSocketNotifier::activated, [] {
      char buf[16];
      // Empties the pipe, or the notifier would fire again for the same bytes. The non-blocking
      // read ends the loop, and several signals that arrived together lead to one close.
      while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
      }
      gCloseRequested = true;
      if (gMain) {
        gMain->QuitWithoutQuestion();
        gMain->close();
      }
    });
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by one of these signals are restarted where the system allows it,
    // instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  }
  ~TCloseOnSignal() {
    // The handlers go first, so that none writes to a closed descriptor, and the notifier goes
    // before the descriptor it watches.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    fNotifier.reset();
    for (int& fd : gSignalPipe)
      if (fd >= 0) ::close(fd), fd = -1;
  }

private:
  std::unique_ptr<QSocketNotifier> fNotifier;
};
std::unique_ptr<TCloseOnSignal> gCloser;

// Reads options/@Language of config.xml in the roaming folder; empty when anything is missing.
std::string ConfiguredLanguage(const std::string& title) {
  try {
    std::string file = GetAppDataFolder(upfRoaming, title, false) + "config.xml";
    if (!std::filesystem::exists(file)) return {};
    IRef<IXmlDocument> doc = LoadXmlDocument(file);
    IRef<IXmlNode> root = doc->DocumentElement();
    if (!root || root->NodeName() != "config") return {};
    IRef<IXmlNode> options = root->SelectChild("options");
    return options ? options->GetAttr("Language") : std::string();
  } catch (...) {
    return {};
  }
}

} // namespace

// The search starts at index 1 to skip the program's name, and the whole rest of the argument must
// match. For "debug", both "-debug" and "/DEBUG" are found, while "--debug" and "-debug=1" are
// not.
bool FindSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && SameText(std::string_view(a).substr(1), name)) return true;
  }
  return false;
}

TStartupSwitches ReadStartupSwitches(const std::vector<std::string>& args) {
  TStartupSwitches s;
  s.AvkLog = FindSwitch(args, "avklog");
  s.FullLog = FindSwitch(args, "fulllog");
  s.NoCheckUpdate = FindSwitch(args, "nocheckupdate");
  s.NoMaximize = FindSwitch(args, "nomaximize");
  s.Debug = FindSwitch(args, "debug");
  s.NoLogon = FindSwitch(args, "nologon");
  return s;
}

const TStartupSwitches& StartupSwitches() {
  return gSwitches;
}

void InitializeShellUnit(const std::vector<std::string>& args) {
  SetAnsiCodePage(1251);
  InitConvertionMaps();
  // Stored before the units below are started, so StartupSwitches() already holds this process's
  // values when they run.
  gSwitches = ReadStartupSwitches(args);
  NoCheckUpdate = gSwitches.NoCheckUpdate;
  InitializeNGLogonDialog();
  InitializeNgLogging();
  InitializeNgCommon(args);
  InitializeWininetLogging();
  InitializeNGRTDE();
  RegisterWdInfoTexts();
}

// AllowApplicationStart compares this caption exactly to recognise another process's open
// question. The final blank sets it apart from the error box there, which has the bare title.
std::string DuplicateQuestionCaption(const std::string& title) {
  return title + " ";
}

// Looks for other instances for about a second, then starts, gives way or asks the user. An
// exception on the way is shown in a dialog and refuses the start.
bool AllowApplicationStart(uintptr_t hostWindow) {
  const std::string title = Application().Title();
  try {
    TInstances::SetInstanceID(title);
    const uint32_t self = uint32_t(::getpid());
    const uint64_t start = GetTickCount64();
    bool mainFound = false, questionFound = false;
    // another instance gets time to show its own question before this one decides
    for (;;) {
      // Both flags are reset in each round, because an instance seen before may have ended
      // meanwhile.
      mainFound = questionFound = false;
      for (int i = 0; i < TInstances::ProcessCount(); ++i) {
        uint32_t pid = TInstances::GetProcessID(i);
        if (pid == self) continue;
        mainFound = true;
        if (TInstances::PendingQuestion(pid, 200) == DuplicateQuestionCaption(title)) questionFound = true;
      }
      // Waiting goes on only while another instance exists and shows no question. With none, the
      // loop ends in its first round; otherwise it looks again after each 100 ms pause until more
      // than 1000 ms have passed.
      if (!mainFound || questionFound || GetTickCount64() - start > 1000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Another process is already asking, so this one gives way instead of putting up a second
    // question.
    if (questionFound) {
      TInstances::SwitchToFirst();
      return false;
    }
    // The count is read afresh, so an instance that registered after the last scan still leads to
    // the question.
    if (!mainFound && TInstances::ProcessCount() == 1) return true;
    if (hostWindow) PostMessage(HWND(hostWindow), WM_CLOSE, 0, 0);
    // the splash stays on top of everything: it yields to the question and comes back after a Yes
    const bool splash = SplashForm && SplashForm->isVisible();
    if (splash) SplashForm->hide();
    std::string language = ConfiguredLanguage(title);
    if (!language.empty()) {
      // A language that cannot be set must not stop the start. Without this inner catch the outer
      // one would refuse it.
      try {
        Translator().SetLanguage(language);
      } catch (...) {
      }
    }
    int answer = TaskDialog(
        nullptr, DuplicateQuestionCaption(title),
        Format(Translator().Translate("Consts", "DupAppInstanceQuery", "Are you sure to start another instance of %s?"),
               {TVarRec(title)}),
        {mrYes, mrNo}, {}, nullptr, nullptr,
        Format(Translator().Translate("Consts", "DupAppInstanceText", "%s is already running."), {TVarRec(title)}), {},
        TDialogIcon(mtConfirmation), nullptr, 0, mrNo);
    if (answer == mrNo) {
      TInstances::SwitchToFirst();
      return false;
    }
    // SplashForm is tested again because its timer may have freed it while the question was open.
    if (splash && SplashForm) SplashForm->show();
    return true;
  } catch (const std::exception& e) {
    TaskDialog(nullptr, title, {}, {mrClose}, {}, nullptr, nullptr,
               Format(Translator().Translate("Consts", "InitializationError", "Cannot initialize application\r%s"),
                      {TVarRec(std::string(e.what()))}),
               {}, TDialogIcon(mtError));
    return false;
  }
}

std::string HelpFileName() {
  return gHelpFile;
}

void SetHelpFileName(const std::string& name) {
  gHelpFile = name;
}

// Only the name and extension of the given file are used; its folder is replaced by the
// executable's. With "Help.chm" and the language "en" it tries "Helpen.chm", then takes "Help.chm"
// without checking that it exists. The result replaces the stored name, so after a change of
// language SetHelpFileName has to give the base name again.
void ResolveHelpFile() {
  if (gHelpFile.empty()) return;
  std::filesystem::path p(gHelpFile);
  std::string n = p.stem().string(), e = p.extension().string();
  std::string d = MainExecutablePath();
  if (!d.empty() && d.back() != '/') d += '/';
  std::string localized = d + n + Translator().Language() + e;
  gHelpFile = std::filesystem::exists(localized) ? localized : d + n + e;
  // the application's current help file, which F1 and the help viewer take
  Application().HelpFile = gHelpFile;
}

void OutOfMemoryExit(const std::string& message) {
  std::fprintf(stderr, "Critical error occured: %s\nSorry for the inconvenience.\n", message.c_str());
  if (::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "Press \"ENTER\" to terminate the application.\n");
    std::fflush(stderr);
    int c;
    // End of input also ends the wait, so a closed terminal cannot hold the process.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  // _exit writes out no stdio buffers, hence the flush. It also skips static destructors and exit
  // handlers, which might need memory again.
  std::fflush(stderr);
  ::_exit(1);
}

extern "C" {

// A second call finds the existing application and returns true without reading its arguments.
bool VornaCreateApplication(int* argc, char** argv) {
  if (QApplication::instance()) return true;
  // Copied before the QApplication is made, because Qt removes the options it knows from argv.
  std::vector<std::string> args(argv, argv + *argc);
  InitializeShellUnit(args);
  RegisterUserRolesResource();
  // Qt keeps references to argc and argv, so the host must keep both valid until VornaRun has
  // deleted the application.
  gApplication = new TVornaApplication(*argc, argv);
  InstallMessagePump();
  // Made after the application, because a socket notifier needs the thread's event dispatcher.
  gCloser = std::make_unique<TCloseOnSignal>();
  InstallTestDriver();
  return true;
}

bool VornaInitialize(uintptr_t hostWindow, const char16_t* title, const char16_t* edition, const char16_t* helpFile) {
  // the title names the settings folders, so it is set before anything reads the settings
  Application().SetTitle(title ? Utf16ToUtf8(title) : std::string());
  SettingsHooks().ApplicationTitle = [] { return Application().Title(); };
  InstallSettingsHooks();
  InitializeVornaForms();
  InitializeTaskDialogs();
  InitializeWdBaseForms();
  InitializeHtmlHelp();
  InitializeIndicators();
  InitializeZRDrawing(); // the drawing back end (alpha, layers) and the "Graphics" switch
  InstallVekRenderers();
  UseTerminalDateForm(FormatSettings());
  // the foundation's relations find the desktop's windows, and an action's own list is asked first
  SetFrameChildLookup([](TMDIFrame* frame) -> QObject* { return ChildByFrame(frame); });
  TVekCustomAction::UpdateHook() = [](TVekCustomAction* action) { return ActionListUpdate(action); };
  // the resources refresh at the intervals of the user's profile
  SetUpdateIntervalsSource([] {
    TUpdateIntervals v;
    try {
      if (TNGProfile* profile = Settings().GetProfile()) {
        const TAVKConfig& c = profile->AvkConfig();
        v = {c.SecsUpdate, c.TradesUpdate, c.QuotesUpdate, c.IntradayUpdate, c.OffdayUpdate};
      }
    } catch (const std::exception&) {
      // the defaults, while the profile cannot be read
    }
    return v;
  });
  // The comparison is exact; a null or any other edition gives qbtVorna.
  QuellbarType = edition && Utf16ToUtf8(edition) == "RUVO" ? qbtRuvo : qbtVorna;
  SetHelpFileName(helpFile ? Utf16ToUtf8(helpFile) : std::string());
  Application().MainFormOnTaskBar = true;
  // Comes after the form and dialog set-up, since the check may have to show a question or an
  // error.
  bool allowed = AllowApplicationStart(hostWindow);
  if (allowed) {
    auto main = std::make_unique<TfmMain>();
    main->CreateSources();
    // Handed over only once the sources exist. If CreateSources throws, the local pointer frees
    // the window and gMain stays empty.
    gMain = std::move(main);
    Application().SetMainForm(gMain.get());
    SetMainForm(gMain.get());
  }
  return allowed;
}

// Returns at once when VornaInitialize refused the start, as there is no main window then.
void VornaRun() {
  if (!gMain) return;
  // a close asked for before the loop runs ends it at once
  if (!gCloseRequested) {
    gMain->show();
    QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
    QApplication::exec();
  }
  // The windows are destroyed while the QApplication still exists, as Qt requires of widgets. The
  // signal watcher follows them, because its notifier belongs to the application's event handling,
  // and the application itself goes last.
  gMain.reset();
  CloseSplashForm(); // a splash still showing goes before the application
  FreeLogger();      // closes the traffic log with its closing line
  gCloser.reset();
  delete gApplication;
  gApplication = nullptr;
}
}
