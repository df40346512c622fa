/*
 * Runs a simulator process and the real program side by side and lets a test drive both. The
 * simulator's constructor writes the users, has the profile written into the home folder and
 * collects the ports and peer map; the terminal's constructor turns those into environment
 * variables, so the simulator has to be started first. Commands go down the child's stdin as
 * single lines, and its stdout and stderr come back through one pipe, where lines beginning with
 * "driver: " are answers and the rest is kept as program output. The waiting methods are built on
 * repeated commands with a deadline. The exit status is collected once and remembered, because a
 * child can be reaped only once.
 */
#include "e2e/E2ETerminal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Monotonic, so a change of the wall clock neither shortens nor stretches a deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text that is not a JSON object gives an empty object, the same value the callers use for "no
// answer".
QJsonObject ParseObject(const std::string& Text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(Text));
  return doc.isObject() ? doc.object() : QJsonObject{};
}

// One HTTP/1.1 exchange with Connection: close on loopback; the body (chunked bodies joined).
std::string HttpExchange(int Port, const std::string& Method, const std::string& Path, const std::string& Body) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return {};
  }
  std::string req = Method + " " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (Method == "POST")
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
  else
    req += "\r\n";
  // send may take only part of the request, so the rest is offered again. MSG_NOSIGNAL turns a
  // closed peer into an error return instead of a SIGPIPE.
  for (size_t sent = 0; sent < req.size();) {
    const ssize_t n = ::send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string answer;
  char buf[65536];
  // The request asked for Connection: close, so the end of the connection marks the end of the
  // answer and no Content-Length has to be read.
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(n));
  ::close(s);
  const size_t head = answer.find("\r\n\r\n");
  if (head == std::string::npos) return {};
  std::string headers = answer.substr(0, head);
  std::string body = answer.substr(head + 4);
  // Header names may come in any case; lower-casing them lets one search find the chunked
  // encoding.
  for (char& c : headers) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (headers.find("transfer-encoding: chunked") == std::string::npos) return body;
  std::string joined;
  // Each chunk is a hexadecimal length, CR LF, the data, CR LF. With "5\r\nhello\r\n0\r\n" the
  // first eol is 1 and len 5, the data starts at 3, and the next chunk is at 1 + 2 + 5 + 2 = 10,
  // where length 0 ends the body.
  for (size_t at = 0; at < body.size();) {
    const size_t eol = body.find("\r\n", at);
    if (eol == std::string::npos) break;
    const size_t len = std::stoul(body.substr(at, eol - at), nullptr, 16);
    if (len == 0) break;
    joined += body.substr(eol + 2, len);
    at = eol + 2 + len + 2;
  }
  return joined;
}

} // namespace

std::string HttpGet(int Port, const std::string& Path) { return HttpExchange(Port, "GET", Path, {}); }

std::string MakeE2EHome(const std::string& Dir, const std::string& Name) {
  const std::string home = Dir + "/" + Name;
  // The simulator is told to write config.xml into config/VORNA/Quellbar, so MakeE2EHome comes
  // before TE2ESim.
  for (const char* sub : {"config/VORNA/Quellbar", "data", "state", "cache", "run"})
    std::filesystem::create_directories(home + "/" + sub);
  ::chmod((home + "/run").c_str(), 0700);
  return home;
}

std::string ReadWholeFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& Dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  // With the error_code overload a missing Dir gives an end iterator, and so an empty list,
  // instead of an exception.
  for (auto it = std::filesystem::recursive_directory_iterator(Dir, ec); it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    out.emplace_back(it->path().string(), ReadWholeFile(it->path().string()));
  }
  return out;
}

TE2ESim::TE2ESim(const std::string& Home, std::vector<std::string> Extra) {
  const std::string users = Home + "/users.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the simulator process starts.
  std::ofstream(users) << R"({"users":[{"login":"trader","passcode":"secret"},{"login":"other","passcode":"pw2"}]})";
  CAFile = Home + "/ca.pem";
  fArgv = {QUELLBAR_NODE, std::string(QUELLBAR_SOURCE_DIR) + "/sim/index.js", "--ca-out", CAFile, "--users", users};
  fArgv.insert(fArgv.end(), Extra.begin(), Extra.end());
  // A copy takes the profile options; fArgv stays without them, so a later Start does not ask for
  // the profile to be written again.
  std::vector<std::string> argv = fArgv;
  argv.insert(argv.end(), {"--write-profile", Home + "/config/VORNA/Quellbar/config.xml", "--force"});
  Process = std::make_unique<TPeerProcess>(argv, "\"listening\"");
  if (!Process->Started()) return;
  // Stored as ready-made options, "tcp" as "--tcp-port" with its number, which Start appends
  // unchanged to get the same ports back.
  for (const char* name : {"tcp", "ws", "hub", "control", "info", "signon"})
    fPorts.emplace_back(std::string("--") + name + "-port", Process->Number(name));
  const QJsonObject line = ParseObject(Process->Line());
  QStringList map;
  for (const QJsonValue v : line.value("connectTo").toArray()) map << v.toString();
  ConnectTo = map.join(",").toStdString();
}

// The running process is asked first; after Stop the remembered ports still answer. An unknown
// name then gives 0.
int TE2ESim::Port(const std::string& Name) const {
  if (Process) return Process->Number(Name);
  for (const auto& [option, port] : fPorts)
    if (option == "--" + Name + "-port") return port;
  return 0;
}

void TE2ESim::Stop() { Process.reset(); }

bool TE2ESim::Start() {
  // The old process has to be gone before the new one can listen on the same ports.
  Process.reset();
  std::vector<std::string> argv = fArgv;
  for (const auto& [option, port] : fPorts) {
    argv.push_back(option);
    argv.push_back(std::to_string(port));
  }
  // the ports were just freed: a listener may need a moment before the address is free again
  for (int attempt = 0; attempt < 20; ++attempt) {
    Process = std::make_unique<TPeerProcess>(argv, "\"listening\"");
    if (Process->Started()) return true;
    Process.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

std::string TE2ESim::Control(const std::string& Path, const std::string& Body, const std::string& Method) {
  return HttpExchange(Port("control"), Method, Path, Body);
}

QJsonObject TE2ESim::ControlJson(const std::string& Path, const std::string& Body, const std::string& Method) {
  return ParseObject(Control(Path, Body, Method));
}

TE2ETerminal::TE2ETerminal(const std::string& Home, const TE2ESim& Sim, std::vector<std::string> Args,
                           std::vector<std::string> Env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    // the run's own folders and peers, never the caller's proxy
    if (v.rfind("XDG_", 0) == 0 || v.rfind("QUELLBAR_", 0) == 0 || v.rfind("http_proxy=", 0) == 0 ||
        v.rfind("https_proxy=", 0) == 0 || v.rfind("HTTP_PROXY=", 0) == 0 || v.rfind("HTTPS_PROXY=", 0) == 0 ||
        v.rfind("all_proxy=", 0) == 0 || v.rfind("ALL_PROXY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    // a variable the test gives (DISPLAY) is the test's
    bool given = false;
    // The name is compared with its "=", so a given "DISPLAY=:5" drops the inherited "DISPLAY=:0"
    // but not a longer name that merely begins with DISPLAY.
    for (const std::string& g : Env) given = given || (g.find('=') != std::string::npos && v.rfind(g.substr(0, g.find('=') + 1), 0) == 0);
    if (given)
      continue;
    if (v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue; // the run's own platform, below
    env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + Home + "/config");
  env.push_back("XDG_DATA_HOME=" + Home + "/data");
  env.push_back("XDG_STATE_HOME=" + Home + "/state");
  env.push_back("XDG_CACHE_HOME=" + Home + "/cache");
  env.push_back("XDG_RUNTIME_DIR=" + Home + "/run");
  env.push_back("QUELLBAR_CONNECT_TO=" + Sim.ConnectTo);
  env.push_back("QUELLBAR_CA_FILE=" + Sim.CAFile);
  env.push_back("QUELLBAR_TEST_DRIVER=1");
  env.push_back("QT_QPA_PLATFORM=offscreen");
  // the caller's entries replace the defaults of the same name (QT_QPA_PLATFORM for an X display)
  bool splash = false;
  for (const std::string& e : Env) {
    const std::string name = e.substr(0, e.find('=') + 1);
    // For "QT_QPA_PLATFORM=xcb" this removes the offscreen entry added above, so the child never
    // sees two values for one name.
    std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    env.push_back(e);
    splash = splash || e == "QUELLBAR_E2E_SPLASH=1";
  }
  std::vector<std::string> argv = {std::string(QUELLBAR_BINARY_DIR) + "/bin/quellbar"};
  if (!splash) argv.push_back("-nss");
  argv.insert(argv.end(), Args.begin(), Args.end());

  ::signal(SIGPIPE, SIG_IGN); // a terminal that died shows in its exit code, not as our end
  int in[2], out[2];
  // The close-on-exec flag is not carried over by dup2, so the child keeps only descriptors 0, 1
  // and 2 of these pipes. Leaving here keeps fPid at -1, which Started reports as false.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  fPid = ::fork();
  if (fPid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // execve needs arrays ending in a null pointer; the pointers refer to the strings in argv and
    // env, which must not change after this.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps the write end of the child's input and the read end of its output. Its copy
  // of the output's write end is closed above, otherwise the read would never report the end of
  // the stream.
  fIn = in[1];
  fOut = out[0];
  ::fcntl(fOut, F_SETFL, ::fcntl(fOut, F_GETFL) | O_NONBLOCK);
}

TE2ETerminal::~TE2ETerminal() {
  // fExit of -2 means the child has not been reaped. After reaping, its pid may belong to another
  // process and must not be signalled.
  if (fPid > 0 && fExit == -2) {
    ::kill(fPid, SIGKILL);
    ::waitpid(fPid, nullptr, 0);
  }
  if (fIn >= 0) ::close(fIn);
  if (fOut >= 0) ::close(fOut);
}

// Serves buffered lines before looking at the clock or the pipe, so lines already received are
// still handed out with a limit of 0 or after the pipe has closed. False means the time is up or
// the stream has ended; an unfinished last line stays in fBuffer.
bool TE2ETerminal::ReadLine(std::string& Line, int LimitMs) {
  const int64_t end = NowMs() + LimitMs;
  for (;;) {
    const size_t nl = fBuffer.find('\n');
    if (nl != std::string::npos) {
      Line = fBuffer.substr(0, nl);
      fBuffer.erase(0, nl + 1);
      return true;
    }
    const int64_t left = end - NowMs();
    if (left <= 0 || fOut < 0) return false;
    pollfd p{fOut, POLLIN, 0};
    if (::poll(&p, 1, int(std::min<int64_t>(left, 500))) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fOut, buf, sizeof buf);
    if (n > 0)
      fBuffer.append(buf, size_t(n));
    else if (n == 0) {
      ::close(fOut);
      // Marks the end of the stream; the loop goes round once more for lines still in the buffer.
      fOut = -1;
    }
  }
}

QJsonObject TE2ETerminal::Command(const std::string& Line, int LimitMs) {
  if (fIn < 0) return {};
  const std::string text = Line + "\n";
  // A partial write counts as a failure, since the driver would get a broken line.
  if (::write(fIn, text.data(), text.size()) != ssize_t(text.size())) return {};
  const int64_t end = NowMs() + LimitMs;
  std::string line;
  while (ReadLine(line, int(std::max<int64_t>(0, end - NowMs())))) {
    if (line.rfind("driver: ", 0) != 0) {
      fOutput += line + "\n";
      continue;
    }
    // 8 is the length of "driver: ".
    QJsonObject o = ParseObject(line.substr(8));
    if (o.isEmpty()) fOutput += "(unreadable answer) " + line + "\n";
    // The ready announcement is not the answer to a command, so reading goes on.
    if (o.value("ready").toBool()) continue;
    // the driver answers a fire before the action runs: a ping after it returns once the action has
    // run, or once it waits in a dialog of its own
    if (Line.rfind("fire ", 0) == 0 && o.value("ok").toBool()) Command("ping", int(std::max<int64_t>(1000, end - NowMs())));
    // The answer to the fire itself is returned, not the ping's. The nested call goes one level
    // deep, as "ping" is no fire.
    return o;
  }
  return {};
}

QJsonObject TE2ETerminal::WaitFor(const std::string& Line, const std::function<bool(const QJsonObject&)>& Done,
                                  int LimitMs) {
  const int64_t end = NowMs() + LimitMs;
  QJsonObject last;
  while (NowMs() < end) {
    // Each try gets at least a second, so the last one may run past LimitMs by about that much.
    last = Command(Line, int(std::max<int64_t>(1000, end - NowMs())));
    // An empty answer with the pipe closed means the program has ended, and asking again is
    // pointless. With the pipe open it goes to Done, which must therefore refuse an empty object.
    if (last.isEmpty() && fOut < 0) return {};
    if (Done(last)) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// The two waits run one after the other, each with the full LimitMs, so the total can reach twice
// that.
bool TE2ETerminal::WaitForSession(int LimitMs) {
  // open, and its tables may be opened (the client connected, the start done)
  const QJsonObject s = WaitFor("state", [](const QJsonObject& o) { return o.value("session").toBool() && o.value("tables").toBool(); },
                                LimitMs);
  if (s.isEmpty()) return false;
  return !WaitFor("actions tbxi_", [](const QJsonObject& o) { return !o.value("actions").toArray().isEmpty(); },
                  LimitMs)
              .isEmpty();
}

QJsonArray TE2ETerminal::Windows() { return Command("windows").value("windows").toArray(); }

int TE2ETerminal::WaitForWindow(const std::string& Class, int MinRows, int LimitMs) {
  // WaitFor returns the whole answer, so the predicate passes the index out through this variable;
  // it stays -1 when the time runs out.
  int found = -1;
  WaitFor(
      "windows",
      [&](const QJsonObject& o) {
        for (const QJsonValue v : o.value("windows").toArray()) {
          const QJsonObject w = v.toObject();
          if (w.value("class").toString().toStdString() != Class) continue;
          // Tables report rows and charts candles. A window with neither falls back to MinRows and
          // so counts as filled.
          const int rows = w.contains("rows") ? w.value("rows").toInt() : w.value("candles").toInt(MinRows);
          if (rows >= MinRows) {
            found = w.value("index").toInt();
            return true;
          }
        }
        return false;
      },
      LimitMs);
  return found;
}

void TE2ETerminal::Answer(const QJsonObject& Rule) {
  // Compact, because a command is one line and an indented document would be cut at its first line
  // break.
  Command("answer " + QJsonDocument(Rule).toJson(QJsonDocument::Compact).toStdString());
}

bool TE2ETerminal::Fire(const std::string& Name) { return Command("fire " + Name).value("ok").toBool(); }

bool TE2ETerminal::WaitForAction(const std::string& Name, int LimitMs) {
  const QString name = QString::fromStdString(Name);
  return !WaitFor("actions " + Name,
                  [&](const QJsonObject& o) {
                    for (const QJsonValue v : o.value("actions").toArray()) {
                      const QJsonObject a = v.toObject();
                      // The answer may list other actions as well; only an exact name decides.
                      if (a.value("name").toString() == name) return a.value("enabled").toBool() && a.value("visible").toBool();
                    }
                    return false;
                  },
                  LimitMs)
              .isEmpty();
}

QJsonArray TE2ETerminal::Questions() { return Command("questions").value("questions").toArray(); }

int TE2ETerminal::WaitExit(int LimitMs) {
  if (fPid <= 0) return -1;
  // The remembered result is returned, as waitpid would not deliver the status a second time.
  if (fExit != -2) return fExit;
  const int64_t end = NowMs() + LimitMs;
  std::string line;
  for (;;) {
    int status = 0;
    if (::waitpid(fPid, &status, WNOHANG) == fPid) {
      while (ReadLine(line, 200)) fOutput += line + "\n";
      // A signal is coded as in a shell: an exit with 3 gives 3, an end by signal 11 gives 139.
      fExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return fExit;
    }
    if (NowMs() >= end) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
      // Recorded so that the destructor does not signal the reaped pid and Fate can tell this end
      // from an ordinary exit.
      fExit = -1;
      return -1;
    }
    // Reading while waiting keeps the pipe from filling up; a child blocked on a full pipe would
    // never exit.
    if (ReadLine(line, 100)) fOutput += line + "\n";
  }
}

std::string TE2ETerminal::Fate() {
  if (fPid <= 0) return "not started";
  if (fExit == -2) {
    int status = 0;
    if (::waitpid(fPid, &status, WNOHANG) != fPid) return "running";
    // The waitpid above has reaped the child, so the status must be kept here for WaitExit and the
    // destructor.
    fExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string line;
    while (ReadLine(line, 200)) fOutput += line + "\n";
  }
  if (fExit == -1) return "killed after its time";
  // 139 reads "killed by signal 11". An executable that could not be run reads "exited 127", from
  // the _exit after execve.
  return fExit > 128 ? "killed by signal " + std::to_string(fExit - 128) : "exited " + std::to_string(fExit);
}

int TE2ETerminal::Quit(int LimitMs) {
  // The rule has to be in place before the quit command, which brings up the question.
  Answer({{"match", "Are you sure you want to quit?"}, {"result", 6}});
  // The answer is ignored because the program may end before giving one; the exit code decides.
  Command("quit");
  return WaitExit(LimitMs);
}
