#pragma once
// Test helpers: pumping this thread's messages with a bound, peer processes started on loopback, a
// private temporary folder, and certificates made at test time.
#include "tests/support/LoopbackPorts.h"
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win/Messages.h"

bool PumpUntil(const std::function<bool()>& Done, uint32_t LimitMs = 10000);

// A child process whose first output line (JSON with ports, or a line the caller waits for) is read.
class TPeerProcess {
public:
  // Starts Argv; waits until a line of standard output (or error, when FromStderr) contains Marker
  // (not at all for an empty Marker).
  TPeerProcess(const std::vector<std::string>& Argv, const std::string& Marker, bool FromStderr = false);
  ~TPeerProcess();
  const std::string& Line() const { return fLine; }
  // A number member of the JSON line ("port").
  int Number(const std::string& Name) const;
  bool Started() const { return !fLine.empty(); }
  // Reads on until a line contains Marker; empty when none came within LimitMs.
  std::string WaitFor(const std::string& Marker, uint32_t LimitMs = 10000);
  std::string Output() const { return fOutput; }

private:
  int fPid = -1;
  int fFd = -1;
  std::string fLine;
  std::string fOutput;
  std::string fPending; // read, not yet searched
};

std::string PeersDir(); // tests/peers of the checkout
std::string NodePeer(const std::string& Script, std::vector<std::string> Args,
                     std::unique_ptr<TPeerProcess>& Out);

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};

// Tests that talk to loopback peers directly must not inherit a proxy from the environment.
void ClearProxyEnvironment();
// Until something accepts connections on the loopback port.
bool WaitForPort(int Port, uint32_t LimitMs = 10000);

// A test CA and certificates it signs (PEM files in Dir).
struct TTestPki {
  std::string CAFile, ServerCert, ServerKey, ExpiredCert, WrongHostCert, OtherCAFile, UnknownCert;
  explicit TTestPki(const std::string& Dir);
};
