#pragma once
// Loopback peers for the HTTP tests: the Python server (plain or TLS) and test certificates.
#include "tests/support/LoopbackPorts.h"
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A helper process that prints "PORT <n>" when it listens; stopped with the object.
class TTestPeer {
public:
  explicit TTestPeer(const std::vector<std::string>& Argv);
  // A peer told its port on the command line: ready once the port accepts connections.
  TTestPeer(const std::vector<std::string>& Argv, int Port);
  ~TTestPeer();
  TTestPeer(const TTestPeer&) = delete;
  TTestPeer& operator=(const TTestPeer&) = delete;
  int Port() const { return fPort; }

private:
  void Spawn(const std::vector<std::string>& Argv, int* Out);
  pid_t fPid = -1;
  int fPort = 0;
};

// A loopback port that was free a moment ago.
// tinyproxy on loopback (its Via header marks what went through it).
// With BasicAuth ("user password") it answers 407 to requests without those credentials.
std::unique_ptr<TTestPeer> StartProxy(const std::string& BasicAuth = {});

// A fresh folder under the temporary directory.
std::string MakeTempDir();
// Test CA and server certificates, made once per process (ca.pem, valid, wronghost, expired, unknownca).
const std::string& TestCertDir();
// The HTTP server; with a certificate name ("valid", "expired" ...) it speaks TLS with that certificate.
std::unique_ptr<TTestPeer> StartHttpServer(const std::string& Certificate = {});
