/*
 * Registers the process in a file-backed record shared by processes with the same identifier, and
 * passes short requests between them over local sockets. Construction opens the lock file and
 * binds the socket, then, under the lock, maps the record, prunes it and appends its own pid;
 * destruction takes the entry out again. The static calls work on gInstance, which SetInstanceID
 * creates. A pid read from the record gives the path of the socket to connect to.
 */
#include "controls/forms/Instances.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"

bool TInstances::ServeMessages = true;
std::function<void()> TInstances::OnRaise;
std::function<std::string()> TInstances::OnQuestion;

namespace {

std::unique_ptr<TInstances> gInstance;

constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr int kPidDigits = 10;

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

int OpenPrivateFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the path, and the checks below use the open descriptor,
  // so they judge the very file that is returned.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) RaiseLastOSError();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    throw EOSError("The instance file \"" + path + "\" does not belong to this user", EACCES);
  }
  if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  return fd;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  if (path.size() > kMaxSocketPath) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A connected non-blocking socket to the path, or -1 (errno says why).
int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    // close may overwrite errno, and Prune decides by it whether the peer is alive.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int r;
  do
    r = ::poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  // POLLHUP counts as ready, so a reader goes on to recv and sees the end of the stream. A timeout
  // or a poll error gives false.
  return r > 0 && (p.revents & (events | POLLHUP));
}

void DefaultRaise() {
  QWidget* w = Application().MainForm();
  if (!w) w = Application().ActiveForm();
  if (!w) return;
  if (w->isMinimized()) w->showNormal();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
  w->activateWindow();
}

std::string DefaultQuestion() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("TTaskDialog") && w->isVisible())
      return w->windowTitle().toStdString();
  return {};
}

} // namespace

// A forked child is not the registered process: it drops what it inherited, without touching the
// record or the parent's socket (its lock would be the parent's open lock file, shared, not exclusive).
void TInstances::AfterFork() {
  // release, not reset: the destructor would lock fLocal, which another thread may have held at
  // the moment of the fork.
  TInstances* inherited = gInstance.release();
  if (!inherited) return;
  if (inherited->fMapView) ::munmap(inherited->fMapView, RecordSize);
  for (int fd : {inherited->fMutex, inherited->fMapping, inherited->fSocket})
    if (fd >= 0) ::close(fd);
  inherited->fNotifier.release(); // belongs to the parent's event loop
  // The object itself is left: its lock and members are in an unknown state after fork.
}

std::string TInstances::RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg && *xdg && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quellbar-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError();
  // mkdir may have met an existing entry, so its type and owner are checked here; lstat does not
  // follow a link, so a link fails the folder test. Without TMPDIR, user 1000 gets
  // /tmp/quellbar-1000.
  if (::lstat(folder.c_str(), &st) != 0) RaiseLastOSError();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw EOSError("The folder \"" + folder + "\" does not belong to this user", EACCES);
  if ((st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
  return folder;
}

// Example: "My App/2" becomes "My%20App%2F2", since a space is 0x20 and a slash 0x2F. The percent
// sign is escaped too, so different identifiers keep different escaped names.
std::string TInstances::EscapeName(const std::string& id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-')
      out += char(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TInstances::TInstances(const std::string& id) : fUniqueID(id) {
  static const bool atFork = [] { return ::pthread_atfork(nullptr, nullptr, &TInstances::AfterFork) == 0; }();
  (void)atFork;
  std::string folder = RuntimeFolder();
  std::string name = EscapeName(id);
  // Long titles are cut and hashed so that the socket path fits sockaddr_un.
  size_t room = kMaxSocketPath - folder.size() - 1 - 5 - kPidDigits - 1;
  // Example: with the folder /run/user/1000 (14 bytes) room is 107 - 14 - 1 - 5 - 10 - 1 = 76,
  // where 5 is the length of "_Msg." and 10 the longest pid. An escaped name of 90 bytes keeps its
  // first 59, then a tilde and 16 hash digits, 76 again. The hash covers the whole name, so titles
  // with the same beginning still get different endings in practice.
  if (name.size() > room) {
    char h[17];
    std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    name = name.substr(0, room > 17 ? room - 17 : 0) + "~" + h;
  }
  fBase = folder + "/" + name;
  fMutex = OpenPrivateFile(fBase + "_Mtx");

  // The socket exists before the entry, so a registered process always answers.
  std::string path = SocketPath(uint32_t(::getpid()));
  // bind fails on a path that exists, so a socket file left by an earlier process with this pid is
  // unlinked first.
  sockaddr_un addr;
  FillAddress(path, addr);
  ::unlink(path.c_str());
  fSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fSocket, 16) != 0)
    RaiseLastOSError();
  ::chmod(path.c_str(), 0600);
  // A notifier works through the event loop of the thread that creates it, so it is made only on
  // the application's thread.
  if (ServeMessages && QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread()) {
    fNotifier = std::make_unique<QSocketNotifier>(fSocket, QSocketNotifier::Read);
    QObject::connect(fNotifier.get(), &QSocketNotifier::activated, fNotifier.get(), [this] { Serve(); });
  }

  // One lock spans sizing, pruning and appending; otherwise two processes starting together could
  // take the same slot.
  Lock();
  try {
    fMapping = OpenPrivateFile(fBase + "Map");
    struct stat st {};
    if (::fstat(fMapping, &st) != 0) RaiseLastOSError();
    if (size_t(st.st_size) != RecordSize) {
      // The creator (or whoever finds a record of another size) starts from zeros.
      if (::ftruncate(fMapping, 0) != 0 || ::ftruncate(fMapping, RecordSize) != 0) RaiseLastOSError();
    }
    void* view = ::mmap(nullptr, RecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fMapping, 0);
    if (view == MAP_FAILED) RaiseLastOSError();
    fMapView = view;
    Prune();
    int count = ClampedCount();
    if (count >= MaxInstances) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "Cannot launch more than %d instances", MaxInstances);
      std::fprintf(stderr, "%s\n", msg);
      std::fflush(stderr);
      ::syslog(LOG_USER | LOG_ERR, "%s: %s", id.c_str(), msg);
      ::unlink(path.c_str());
      ::_exit(1);
    }
    // Appending keeps registration order, which GetFirst depends on. With two entries the pid goes
    // to slot 2 and the count becomes 3.
    Entries()[count] = uint32_t(::getpid());
    std::atomic_ref<int32_t>(*CountPtr()).fetch_add(1);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

TInstances::~TInstances() {
  if (fMutex >= 0 && fMapView) {
    Lock();
    int index = GetIndex();
    if (index >= 0) {
      int count = ClampedCount();
      // Closes the gap and keeps the order: for index 0 of 3 entries, two move down (8 bytes),
      // slot 2 is zeroed and the count becomes 2.
      std::memmove(Entries() + index, Entries() + index + 1, 4 * size_t(count - 1 - index));
      Entries()[count - 1] = 0;
      std::atomic_ref<int32_t>(*CountPtr()).store(count - 1);
    }
    Unlock();
  }
  if (fMapView) ::munmap(fMapView, RecordSize);
  if (QCoreApplication::instance())
    fNotifier.reset();
  else
    fNotifier.release(); // its event loop is gone (the library's finalization after the application)
  if (fSocket >= 0) {
    ::close(fSocket);
    ::unlink(SocketPath(uint32_t(::getpid())).c_str());
  }
  if (fMapping >= 0) ::close(fMapping);
  if (fMutex >= 0) ::close(fMutex);
}

std::string TInstances::SocketPath(uint32_t pid) const {
  return fBase + "_Msg." + std::to_string(pid);
}

// fLocal orders the threads of this process, flock orders the processes. fLockDepth makes only the
// outermost pair touch the file, because a single LOCK_UN ends the lock however often it was
// taken, and the destructor calls GetIndex while holding it.
void TInstances::Lock() {
  fLocal.lock();
  if (fLockDepth++ == 0) {
    int r;
    do
      r = ::flock(fMutex, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      int e = errno;
      --fLockDepth;
      fLocal.unlock();
      RaiseLastOSError(e);
    }
  }
}

void TInstances::Unlock() {
  if (--fLockDepth == 0) ::flock(fMutex, LOCK_UN);
  fLocal.unlock();
}

int32_t* TInstances::CountPtr() const {
  return static_cast<int32_t*>(fMapView);
}

uint32_t* TInstances::Entries() const {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(fMapView) + 4);
}

int TInstances::ClampedCount() const {
  int32_t c = std::atomic_ref<int32_t>(*CountPtr()).load();
  return c < 0 ? 0 : c > MaxInstances ? MaxInstances : c;
}

// Under the lock: drops entries of processes that are gone, and of live pids whose socket refuses (the
// pid was reused by another program). Also this process's own stale entries.
void TInstances::Prune() {
  int count = ClampedCount();
  uint32_t self = uint32_t(::getpid());
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t pid = Entries()[i];
    // Signal 0 only tests for the process; EPERM means it exists under another user, so ESRCH
    // alone counts as gone.
    bool alive = pid != 0 && pid != self && !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    if (alive) {
      // Other connect errors, such as EAGAIN from a full backlog, leave the entry in place, since
      // a busy process is still registered.
      int fd = ConnectTo(SocketPath(pid));
      if (fd >= 0)
        ::close(fd);
      else if (errno == ECONNREFUSED || errno == ENOENT)
        alive = false;
    }
    // kept never passes i, so the list can be compacted in place: 10, 20, 30 with 20 gone becomes
    // 10, 30 and a count of 2.
    if (alive) Entries()[kept++] = pid;
  }
  for (int i = kept; i < MaxInstances; ++i)
    Entries()[i] = 0;
  std::atomic_ref<int32_t>(*CountPtr()).store(kept);
}

// Runs on the event loop when the notifier fires and accepts until the non-blocking socket has no
// more connections. Each wait for a client is limited to 200 ms, because the user interface stands
// still meanwhile.
void TInstances::Serve() {
  for (;;) {
    int fd = ::accept4(fSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buf[64];
    while (request.size() < sizeof buf && WaitFor(fd, POLLIN, 200)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
      // The asker keeps its side open for the answer, so a complete request is known by its text,
      // not by the end of the stream; pieces such as "ra" and "ise" are joined first.
      if (request == "raise" || request == "question?") break;
    }
    if (request == "raise") {
      if (OnRaise)
        OnRaise();
      else
        DefaultRaise();
    } else if (request == "question?") {
      std::string caption = OnQuestion ? OnQuestion() : DefaultQuestion();
      size_t sent = 0;
      while (sent < caption.size() && WaitFor(fd, POLLOUT, 200)) {
        ssize_t n = ::send(fd, caption.data() + sent, caption.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
    }
    ::close(fd);
  }
}

uint32_t TInstances::GetFirst() {
  Lock();
  uint32_t self = uint32_t(::getpid()), first = 0;
  int count = ClampedCount();
  for (int i = 0; i < count && !first; ++i)
    if (Entries()[i] != self) first = Entries()[i];
  Unlock();
  return first;
}

int TInstances::GetCount() {
  Lock();
  int count = ClampedCount();
  Unlock();
  return count;
}

int TInstances::GetIndex() {
  Lock();
  uint32_t self = uint32_t(::getpid());
  int count = ClampedCount(), index = -1;
  for (int i = 0; i < count && index < 0; ++i)
    if (Entries()[i] == self) index = i;
  Unlock();
  return index;
}

uint32_t TInstances::GetItems(int index) {
  Lock();
  int count = ClampedCount();
  uint32_t pid = index >= 0 && index < count ? Entries()[index] : 0;
  Unlock();
  if (index < 0 || index >= count)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return pid;
}

void TInstances::SetInstanceID(const std::string& id) {
  // This test comes first, so once registered, an empty identifier also raises this error.
  if (gInstance && gInstance->UniqueID() != id)
    throw Exception("Application instance is already marked unique");
  if (id.empty()) throw Exception("ID cannot be empty");
  if (gInstance) return;
  gInstance = std::make_unique<TInstances>(id);
}

int TInstances::ProcessCount() {
  return gInstance ? gInstance->GetCount() : 0;
}

uint32_t TInstances::GetProcessID(int index) {
  if (!gInstance) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return gInstance->GetItems(index);
}

void TInstances::SwitchToFirst() {
  if (!gInstance) return;
  uint32_t pid = gInstance->GetFirst();
  if (!pid) return;
  int fd = ConnectTo(gInstance->SocketPath(pid));
  if (fd < 0) return;
  static const char kRaise[] = "raise";
  (void)!::send(fd, kRaise, sizeof kRaise - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

std::string TInstances::PendingQuestion(uint32_t pid, int timeoutMs) {
  if (!gInstance) return {};
  int fd = ConnectTo(gInstance->SocketPath(pid));
  if (fd < 0) return {};
  std::string answer;
  static const char kQuestion[] = "question?";
  if (WaitFor(fd, POLLOUT, timeoutMs) &&
      ::send(fd, kQuestion, sizeof kQuestion - 1, MSG_NOSIGNAL) == ssize_t(sizeof kQuestion - 1)) {
    char buf[512];
    // The answer has no length prefix: the server's close ends it, seen as recv returning 0. The
    // limit is tested before each read, so up to 4095 + 512 = 4607 bytes can come back.
    while (answer.size() < 4096 && WaitFor(fd, POLLIN, timeoutMs)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, size_t(n));
    }
  }
  ::close(fd);
  return answer;
}

void TInstances::Release() {
  // The destructor takes the entry out of the record, after which SetInstanceID accepts a new
  // identifier.
  gInstance.reset();
}
