/*
 * Gives the streaming tests a bounded message pump, child processes read through a pipe, a
 * temporary folder and freshly signed certificates. A peer is forked with one output stream sent
 * to the pipe, and the constructor reads until the marker line shows up. Number then takes values
 * from that line, and WaitFor continues with the bytes that came after it. Waits for output or a
 * port have a deadline, so a silent peer makes a test fail rather than hang.
 */
#include "Peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/rtl/Threads.h"

bool PumpUntil(const std::function<bool()>& Done, uint32_t LimitMs) {
  uint64_t deadline = GetTickCount64() + LimitMs;
  while (!Done()) {
    uint64_t now = GetTickCount64();
    if (now >= deadline) return false;
    // Waits are cut to 50 ms so that a condition that changes without a message reaching this
    // thread is still noticed soon.
    MsgWaitForMultipleObjects({}, uint32_t(std::min<uint64_t>(deadline - now, 50)), true);
    MSG msg;
    // Done is tested before each message, so once it holds the remaining messages stay queued for
    // the next pump.
    while (!Done() && PeekMessage(msg)) {
      if (msg.message == WM_QUIT) return Done();
      DispatchMessage(msg);
    }
  }
  return true;
}

TPeerProcess::TPeerProcess(const std::vector<std::string>& Argv, const std::string& Marker, bool FromStderr) {
  int p[2];
  // The close-on-exec flag drops both pipe ends in the child at exec; the copy that dup2 makes
  // lacks the flag and survives as the child's output.
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  fPid = fork();
  if (fPid == 0) {
    dup2(p[1], FromStderr ? 2 : 1);
    if (!FromStderr) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    std::vector<char*> av;
    for (auto& a : Argv)
      av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execvp(av[0], av.data());
    // Reached only when exec fails. _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  // With the parent's write end open, read would never see end of file after the child exits.
  close(p[1]);
  fFd = p[0];
  if (Marker.empty()) return;
  uint64_t deadline = GetTickCount64() + 15000;
  std::string buf;
  while (GetTickCount64() < deadline) {
    pollfd pf{fFd, POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char c[4096];
    ssize_t n = read(fFd, c, sizeof c);
    if (n <= 0) break;
    buf.append(c, size_t(n));
    fOutput = buf;
    size_t start = 0, nl;
    // The search restarts at the first byte after each read, so a marker line split over two reads
    // is found once its newline arrives.
    while ((nl = buf.find('\n', start)) != std::string::npos) {
      std::string line = buf.substr(start, nl - start);
      if (line.find(Marker) != std::string::npos) {
        fLine = line;
        fPending = buf.substr(nl + 1);
        return;
      }
      start = nl + 1;
    }
  }
}

std::string TPeerProcess::WaitFor(const std::string& Marker, uint32_t LimitMs) {
  uint64_t deadline = GetTickCount64() + LimitMs;
  for (;;) {
    size_t start = 0, nl;
    while ((nl = fPending.find('\n', start)) != std::string::npos) {
      std::string line = fPending.substr(start, nl - start);
      start = nl + 1;
      if (line.find(Marker) != std::string::npos) {
        fPending.erase(0, start);
        return line;
      }
    }
    // Searched lines are gone for good; only the unfinished last line stays, to be completed by
    // the next read.
    fPending.erase(0, start);
    if (GetTickCount64() >= deadline || fFd < 0) return {};
    pollfd pf{fFd, POLLIN, 0};
    if (poll(&pf, 1, 50) <= 0) continue;
    char c[4096];
    ssize_t n = read(fFd, c, sizeof c);
    if (n <= 0) return {};
    fPending.append(c, size_t(n));
  }
}

TPeerProcess::~TPeerProcess() {
  if (fPid > 0) {
    kill(fPid, SIGTERM);
    int st;
    // 100 tries at 20 ms give the peer about two seconds to leave by itself; after that come
    // SIGKILL and a blocking waitpid, so no zombie stays.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(fPid, &st, WNOHANG) == fPid) {
        fPid = -1;
        break;
      }
      usleep(20000);
    }
    if (fPid > 0) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &st, 0);
    }
  }
  if (fFd >= 0) close(fFd);
}

int TPeerProcess::Number(const std::string& Name) const {
  // For port this looks for "port": with no space before the colon; atoi skips one after it. A
  // missing name gives -1.
  std::string key = "\"" + Name + "\":";
  size_t p = fLine.find(key);
  if (p == std::string::npos) return -1;
  return std::atoi(fLine.c_str() + p + key.size());
}

std::string PeersDir() {
  return std::string(QUELLBAR_SOURCE_DIR) + "/tests/peers";
}

std::string NodePeer(const std::string& Script, std::vector<std::string> Args,
                     std::unique_ptr<TPeerProcess>& Out) {
  std::vector<std::string> argv{QUELLBAR_NODE, PeersDir() + "/" + Script};
  argv.insert(argv.end(), Args.begin(), Args.end());
  Out = std::make_unique<TPeerProcess>(argv, "\"listening\"");
  return Out->Line();
}

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zrzlk-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  fPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(fPath, ec);
}

bool WaitForPort(int Port, uint32_t LimitMs) {
  uint64_t deadline = GetTickCount64() + LimitMs;
  while (GetTickCount64() < deadline) {
    if (LoopbackPortAccepts(Port)) return true;
    usleep(20000);
  }
  return false;
}

void ClearProxyEnvironment() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(v);
}

namespace {

EVP_PKEY* NewKey() {
  return EVP_EC_gen("P-256");
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // The certificate takes a copy, so the extension is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate: its own name, context and key stand in for the
// issuer's. The times are seconds relative to now.
X509* MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long fromSec, long toSec,
               const char* san, bool ca) {
  static long serial = 1;
  X509* c = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3, the first with extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c), fromSec);
  X509_gmtime_adj(X509_getm_notAfter(c), toSec);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quellbar tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  AddExt(c, issuer ? issuer : c, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) AddExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (san) AddExt(c, issuer ? issuer : c, NID_subject_alt_name, san);
  X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
  return c;
}

void WriteCert(const std::string& path, X509* c) {
  FILE* f = fopen(path.c_str(), "w");
  PEM_write_X509(f, c);
  fclose(f);
}

void WriteKey(const std::string& path, EVP_PKEY* k) {
  FILE* f = fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
}

} // namespace

// The four server certificates share one key, so ServerKey fits each of them. The expired one was
// valid from two hours to one hour ago; the unknown one names localhost correctly but is signed by
// a CA outside CAFile.
TTestPki::TTestPki(const std::string& Dir) {
  EVP_PKEY* caKey = NewKey();
  X509* ca = MakeCert(caKey, "Quellbar Test CA", nullptr, nullptr, -3600, 86400, nullptr, true);
  EVP_PKEY* key = NewKey();
  X509* good = MakeCert(key, "localhost", ca, caKey, -3600, 86400, "DNS:localhost,IP:127.0.0.1", false);
  X509* expired = MakeCert(key, "localhost", ca, caKey, -7200, -3600, "DNS:localhost,IP:127.0.0.1", false);
  X509* wrong = MakeCert(key, "elsewhere.example", ca, caKey, -3600, 86400, "DNS:elsewhere.example", false);
  EVP_PKEY* otherKey = NewKey();
  X509* other = MakeCert(otherKey, "Unknown CA", nullptr, nullptr, -3600, 86400, nullptr, true);
  X509* unknown =
      MakeCert(key, "localhost", other, otherKey, -3600, 86400, "DNS:localhost,IP:127.0.0.1", false);
  CAFile = Dir + "/ca.pem";
  ServerCert = Dir + "/server.pem";
  ServerKey = Dir + "/server.key";
  ExpiredCert = Dir + "/expired.pem";
  WrongHostCert = Dir + "/wronghost.pem";
  OtherCAFile = Dir + "/otherca.pem";
  UnknownCert = Dir + "/unknown.pem";
  WriteCert(CAFile, ca);
  WriteCert(ServerCert, good);
  WriteKey(ServerKey, key);
  WriteCert(ExpiredCert, expired);
  WriteCert(WrongHostCert, wrong);
  WriteCert(OtherCAFile, other);
  WriteCert(UnknownCert, unknown);
  for (X509* c : {ca, good, expired, wrong, other, unknown})
    X509_free(c);
  for (EVP_PKEY* k : {caKey, key, otherKey})
    EVP_PKEY_free(k);
}
