#pragma once
// The end-to-end rig: the simulator started on free loopback ports (both services), and the real
// quellbar executable started against it with settings folders of its own, driven line by line
// through its test driver.
#include <sys/types.h>

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "streaming/tests/Peers.h"

// The simulator: the profile written into the terminal's settings folder, the CA file, the users
// "trader"/"secret" and "other"/"pw2"; its control channel.
class TE2ESim {
public:
  // Home: the terminal's home folder (its XDG folders live below it). Extra: more simulator options.
  explicit TE2ESim(const std::string& Home, std::vector<std::string> Extra = {});
  bool Started() const { return Process && Process->Started(); }
  // POST (GET with Method "GET") to the control channel; the answer's body.
  std::string Control(const std::string& Path, const std::string& Body = "{}", const std::string& Method = "POST");
  QJsonObject ControlJson(const std::string& Path, const std::string& Body = "{}", const std::string& Method = "POST");
  int Port(const std::string& Name) const;
  // Ends the simulator (its connections drop); Start brings it back on the ports it had, with the
  // same users and a fresh CA written over CAFile.
  void Stop();
  bool Start();
  std::string ConnectTo; // QUELLBAR_CONNECT_TO
  std::string CAFile;
  std::unique_ptr<TPeerProcess> Process;

private:
  std::vector<std::string> fArgv;             // without the profile and the ports
  std::vector<std::pair<std::string, int>> fPorts; // option, port, as the first start printed them
};

// One run of the terminal.
class TE2ETerminal {
public:
  // Home holds config/, data/, state/, cache/ and run/ (XDG_RUNTIME_DIR); Args follow the program name.
  // Env entries replace the defaults of their name; "QUELLBAR_E2E_SPLASH=1" keeps the splash ("-nss" off).
  TE2ETerminal(const std::string& Home, const TE2ESim& Sim, std::vector<std::string> Args,
               std::vector<std::string> Env = {});
  ~TE2ETerminal();
  bool Started() const { return fPid > 0; }
  // Sends one driver command and waits for its answer (an empty object after LimitMs or at exit). A
  // fire returns once its action has run (or waits in a dialog no rule answered).
  QJsonObject Command(const std::string& Line, int LimitMs = 20000);
  // Repeats Command until Done holds for its answer; the last answer (empty after LimitMs).
  QJsonObject WaitFor(const std::string& Line, const std::function<bool(const QJsonObject&)>& Done, int LimitMs = 30000);
  // Until the session is open, its tables may be opened and the markets toolbar has items.
  bool WaitForSession(int LimitMs = 30000);
  // The desktop's windows (the "windows" answer's list).
  QJsonArray Windows();
  // The index of the first window whose class is Class and that has at least MinRows rows; -1.
  int WaitForWindow(const std::string& Class, int MinRows = 1, int LimitMs = 30000);
  // Adds an answer rule (the driver's "answer" command).
  void Answer(const QJsonObject& Rule);
  // Fires an action by name; true when it ran.
  bool Fire(const std::string& Name);
  // Until the named action is there, enabled and visible (a toolbar filled after the session opens).
  bool WaitForAction(const std::string& Name, int LimitMs = 30000);
  // Closes the main window as the user does (the quit question answered Yes) and waits for the exit
  // code; -1 when the process had to be killed after LimitMs.
  int Quit(int LimitMs = 30000);
  // Waits for the process to end by itself; its exit code, -1 after LimitMs (then killed).
  int WaitExit(int LimitMs = 30000);
  // Everything the program wrote that is not a driver answer.
  const std::string& Output() const { return fOutput; }
  // The questions asked so far, with their answers.
  QJsonArray Questions();
  pid_t Pid() const { return fPid; }
  // "running", "exited N" or "killed by signal N", for failure messages; never waits or kills.
  std::string Fate();

private:
  bool ReadLine(std::string& Line, int LimitMs);
  pid_t fPid = -1;
  int fIn = -1, fOut = -1;
  int fExit = -2;
  std::string fBuffer, fOutput;
};

// The body of a GET on a loopback port (the simulator's information service).
std::string HttpGet(int Port, const std::string& Path);
// A home folder with the four XDG folders and a 0700 runtime folder, under Dir.
std::string MakeE2EHome(const std::string& Dir, const std::string& Name);
// The whole file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& Path);
// Every file below Dir, with its text, for searching the logs and settings.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& Dir);
