/*
 * Starts the helper processes of the HTTP tests and makes their temporary folders and
 * certificates. Each peer is forked and executed by Spawn, and its constructor returns only when
 * the peer is ready: either its known port accepts a connection, or it has printed its port into a
 * pipe. A peer that does not get ready in about 20 seconds is killed and reported as an exception.
 * The peer object owns the process and ends it in its destructor, while folders kept in function
 * statics live until the test program exits.
 */
#include "TestPeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Out is a pipe whose write end becomes the child's standard output; with null the child keeps the
// parent's output.
void TTestPeer::Spawn(const std::vector<std::string>& Argv, int* Out) {
  fPid = fork();
  if (fPid < 0) throw std::runtime_error("fork failed");
  if (fPid == 0) {
    if (Out) {
      dup2(Out[1], 1);
      close(Out[0]);
      close(Out[1]);
    }
    std::vector<char*> args;
    for (auto& a : Argv)
      args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the static destructors copied from the parent,
    // which would otherwise delete the parent's temporary folders.
    _exit(127);
  }
}

TTestPeer::TTestPeer(const std::vector<std::string>& Argv, int Port) : fPort(Port) {
  Spawn(Argv, nullptr);
  for (int waited = 0; waited < 20000; waited += 20) {
    if (LoopbackPortAccepts(Port)) return;
    // A child that has already exited will never listen, so the wait ends early.
    if (waitpid(fPid, nullptr, WNOHANG) == fPid) break;
    poll(nullptr, 0, 20);
  }
  kill(fPid, SIGKILL);
  waitpid(fPid, nullptr, 0);
  fPid = -1;
  throw std::runtime_error("peer did not start: " + Argv[0]);
}

namespace {
// A folder of this process, removed at exit.
struct TScopedDir {
  std::string path = MakeTempDir();
  ~TScopedDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
} // namespace

// The port is part of the configuration file name, so several proxies of one process can share the
// folder.
std::unique_ptr<TTestPeer> StartProxy(const std::string& BasicAuth) {
  static const TScopedDir scoped;
  const std::string& dir = scoped.path;
  int port = FreePort();
  std::string conf = dir + "/tinyproxy" + std::to_string(port) + ".conf";
  FILE* f = fopen(conf.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + conf);
  fprintf(f, "Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\nMaxClients 20\n",
          port);
  if (!BasicAuth.empty()) fprintf(f, "BasicAuth %s\n", BasicAuth.c_str());
  // Closing flushes the file, which must be complete before the proxy starts to read it.
  fclose(f);
  return std::make_unique<TTestPeer>(std::vector<std::string>{QUELLBAR_TINYPROXY, "-d", "-c", conf}, port);
}

TTestPeer::TTestPeer(const std::vector<std::string>& Argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  Spawn(Argv, out);
  // The parent must drop its copy of the write end; otherwise read would not report the end of the
  // pipe when the child dies.
  close(out[1]);
  std::string line;
  // bounded wait for the "PORT n" line
  for (int waited = 0; waited < 20000 && line.find('\n') == std::string::npos;) {
    pollfd p{out[0], POLLIN, 0};
    int r = poll(&p, 1, 100);
    waited += 100;
    if (r > 0) {
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
  }
  close(out[0]);
  if (line.compare(0, 5, "PORT ") != 0) {
    // The destructor does not run for a constructor that throws, so the child is ended and reaped
    // here.
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
    throw std::runtime_error("peer did not start: " + Argv[0] + " " + (Argv.size() > 1 ? Argv[1] : ""));
  }
  fPort = std::atoi(line.c_str() + 5);
}

TTestPeer::~TTestPeer() {
  // The check matters because kill with -1 would signal every process the user may signal. Waiting
  // after SIGTERM means the process is gone, and its port closed, once the object is destroyed.
  if (fPid > 0) {
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
  }
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zrwininetXXXXXX";
  // mkdtemp replaces the six X in place, so tmpl then holds the name of the new folder.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

const std::string& TestCertDir() {
  struct Dir {
    std::string path;
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  // The lambda runs on the first call only. If it throws, the static stays uninitialized and the
  // next call tries again.
  static const Dir dir{[] {
    std::string d = MakeTempDir();
    std::string cmd =
        std::string("OPENSSL=") + QUELLBAR_OPENSSL + " sh " + QUELLBAR_TEST_DIR "/makecerts.sh " + d;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("making test certificates failed");
    return d;
  }()};
  return dir.path;
}

std::unique_ptr<TTestPeer> StartHttpServer(const std::string& Certificate) {
  std::vector<std::string> argv = {QUELLBAR_PYTHON, QUELLBAR_TEST_DIR "/testserver.py"};
  if (!Certificate.empty()) {
    const std::string& d = TestCertDir();
    argv.insert(argv.end(), {"--tls", d + "/" + Certificate + ".pem", d + "/" + Certificate + ".key"});
  }
  return std::make_unique<TTestPeer>(argv);
}
