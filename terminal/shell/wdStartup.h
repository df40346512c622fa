#pragma once
// The library's start-up: the exports the host program calls, the unit start-up work (code page,
// conversion maps, switches), the single-instance rule, the help file's name and the out-of-memory exit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The command-line switches the shell reads ("-name" or "/name", any case).
struct TStartupSwitches {
  bool AvkLog = false;        // "avklog": the information-service traffic log
  bool FullLog = false;       // "fulllog": every log level
  bool NoCheckUpdate = false; // "nocheckupdate": no version check at logon
  bool NoMaximize = false;    // "nomaximize": the main window keeps its designed size
  bool Debug = false;         // "debug": the store explorer's action is shown
  bool NoLogon = false;       // "nologon": no automatic logon at the first showing
};
TStartupSwitches ReadStartupSwitches(const std::vector<std::string>& args);
// Whether args (the program first) hold the switch "-name" or "/name", ignoring case.
bool FindSwitch(const std::vector<std::string>& args, std::string_view name);
// The switches of this process (read by the unit start-up).
const TStartupSwitches& StartupSwitches();

// Unit start-up: code page 1251 for 8-bit text, the store's conversion maps, the switches. No GUI calls.
void InitializeShellUnit(const std::vector<std::string>& args);

// The single-instance rule: true when this process may start (hostWindow: a message-layer window or 0).
bool AllowApplicationStart(uintptr_t hostWindow);
// The caption of the duplicate-start question: the title and one blank.
std::string DuplicateQuestionCaption(const std::string& title);

// D+N+L+E when that file exists, else D+N+E (D the executable's folder, L the translator's language).
void ResolveHelpFile();
std::string HelpFileName();
void SetHelpFileName(const std::string& name);

// Writes the critical-error text to standard error and ends the process with exit code 1; waits for
// ENTER first only when standard input is a terminal.
[[noreturn]] void OutOfMemoryExit(const std::string& message);

extern "C" {
// Creates the QApplication (the library owns it); the host calls it first.
bool VornaCreateApplication(int* argc, char** argv);
// Title, edition and help file as NUL-ended UTF-16. Creates the main window when the start is allowed.
bool VornaInitialize(uintptr_t hostWindow, const char16_t* title, const char16_t* edition, const char16_t* helpFile);
// Runs the message loop until the main window has closed (SIGTERM, SIGINT and SIGHUP close it).
void VornaRun();
}
