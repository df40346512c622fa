/*
 * Makes the process's single logger on demand and keeps it with the registered class in one
 * function-local state. Registration has to come before the first Logger() call, which constructs
 * the object and runs Create to read the command-line switches; Initialize then applies the
 * settings, prepares the folder and names the file. Derived classes receive the output through
 * virtual calls. The removal of old logs stands apart and works on directory handles, without
 * using the logger.
 */
#include "terminal/foundation/wdLogging.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"

TVornaLogLevel LOG_LEVEL_INITIALIZE = 1;
TVornaLogLevel LOG_LEVEL_ERROR = 1;
TVornaLogLevel LOG_LEVEL_WARNING = 2;
TVornaLogLevel LOG_LEVEL_INFO = 6;
TVornaLogLevel LOG_LEVEL_TRACE = 7;
TVornaLogLevel LOG_LEVEL_OBJ_CREATE = 3;
TVornaLogLevel LOG_LEVEL_REGISTER = 6;
TVornaLogLevel LOG_LEVEL_JOB = 4;
TVornaLogLevel LOG_LEVEL_PROFILE = 7;
TVornaLogLevel LOG_LEVEL_SESSION = 7;
TVornaLogLevel LOG_LEVEL_DIALOG = 3;
TVornaLogLevel LOG_LEVEL_FILL_DATA = 8;

namespace {

struct TLoggerState {
  TDefaultVornaLoggerClass Class = nullptr;
  std::unique_ptr<TCustomVornaLogger> Instance;
};

TLoggerState& State() {
  static TLoggerState s;
  return s;
}

} // namespace

TApplicationExceptionHandler& ApplicationOnException() {
  static TApplicationExceptionHandler handler;
  return handler;
}

TCustomVornaLogger& Logger() {
  auto& s = State();
  if (!s.Instance) {
    std::unique_ptr<TCustomVornaLogger> logger;
    if (s.Class) logger = s.Class();
    // Without a registered class, or when it returns null, the silent default steps in, so callers
    // need no null test.
    if (!logger) logger = std::make_unique<TDefaultVornaLogger>();
    logger->Create();
    // Instance is filled only after Create has returned, so a Create that throws leaves the next
    // call to start afresh, and Create itself must not call Logger().
    s.Instance = std::move(logger);
  }
  return *s.Instance;
}

void RegisterLoggerClass(TDefaultVornaLoggerClass loggerClass) {
  auto& s = State();
  if (!loggerClass || loggerClass == s.Class) return;
  s.Class = loggerClass;
}

void FreeLogger() {
  auto& s = State();
  // Destroying the logger also gives back the exception slot if it was taken; references obtained
  // from Logger() earlier are dead from here on.
  s.Instance.reset();
  s.Class = nullptr;
}

bool FindSwitchValue(std::string_view name, std::string& value) {
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    std::string p = ParamStr(i);
    if (p.empty() || (p[0] != '-' && p[0] != '/')) continue;
    if (!SameText(std::string_view(p).substr(1), name)) continue;
    // The next parameter is taken as it stands, even one that begins with a dash: in "-Log_Type
    // -Log_Level 5" the type's value is "-Log_Level".
    value = i < count ? ParamStr(i + 1) : std::string();
    return true;
  }
  return false;
}

std::string DefaultLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // A relative XDG_STATE_HOME is ignored. With HOME=/home/u the result is
  // /home/u/.local/state/quellbar/, and without HOME it starts at /tmp.
  if (state && *state == '/')
    base = state;
  else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/state";
  }
  return IncludeTrailingPathDelimiter(base) + "quellbar/";
}

// ---- TCustomVornaLogger

TCustomVornaLogger::~TCustomVornaLogger() {
  // The installed handler captures this object, so it must leave the slot before the object is
  // gone.
  if (fHandlerInstalled) ApplicationOnException() = fApplicationHandler;
}

void TCustomVornaLogger::Create() {
  fInitialzationDone = false;
  fLogFileNameDateFormat = "yyyyMMdd";
  fLogFileMaxSize = 100;
  fLogByDate = true;
  fGroupFilesInFolder = false;
  // The second test matters when Create runs twice: saving our own handler as the earlier one
  // would make ExceptionHandler call itself without end.
  if (fNeedOverwriteAppOnException == vnoYes && !fHandlerInstalled) {
    fApplicationHandler = ApplicationOnException();
    ApplicationOnException() = [this](TObject* sender, const Exception& e) { ExceptionHandler(sender, e); };
    fHandlerInstalled = true;
  }
  std::string value;
  SetAssertionsExcept(!FindSwitchValue("LOG_RAISE_ASSERTS", value));
  if (FindSwitchValue("Log_Type", value)) {
    if (SameText(value, "FILE"))
      fLoggingType = vltFile;
    else if (SameText(value, "BOTH"))
      fLoggingType = vltFileAndLive;
    else
      fLoggingType = vltLive;
  }
  SetFolderName("");
  SetLoggingTiming(false);
  if (FindSwitchValue("Log_Level", value)) {
    int level;
    // "abc", "0" and "-3" give 1, "5" gives 5 and "12" is cut to 8; without the switch the level
    // stays as it was.
    if (!TryStrToInt(Trim(value), level) || level < 1)
      fLogLevel = 1;
    else
      fLogLevel = TVornaLogLevel(level > 8 ? 8 : level);
  }
}

void TCustomVornaLogger::Initialize(const IRef<IVornaLoggingSettings>& settings) {
  if (fInitialzationDone) return;
  fInitialzationDone = true;
  if (settings) {
    fGroupFilesInFolder = settings->GetGroupFilesInFolder();
    fLogFileNameDateFormat = settings->GetLogFileNameDateFormat();
    fLogByDate = settings->GetLogByDate();
    fLogFileMaxSize = settings->GetLogFileMaxSize();
    if (!settings->GetFolderPath().empty()) SetFolderName(settings->GetFolderPath());
    if (!settings->GetFileName().empty()) SetFileName(settings->GetFileName());
  }
  if (fLoggingType == vltFile || fLoggingType == vltFileAndLive) {
    // The group folder name is set here and becomes part of the path that GeneratedFileName
    // builds, so this order must stay.
    PrepareFolder();
    SetLogFileName(GeneratedFileName());
  }
  std::string title = settings ? settings->GetAppTitle() : std::string();
  Send(LOG_LEVEL_INITIALIZE, 40, std::string());
  Send(LOG_LEVEL_INITIALIZE, title.empty() ? std::string("Start") : Format("%s Start", {title}));
  Send(LOG_LEVEL_INITIALIZE, 40, std::string());
  Category(vlcInitializing);
}

void TCustomVornaLogger::SetFolderName(const std::string& name) {
  fFolderName = name.empty() ? DefaultLogFolder() : IncludeTrailingPathDelimiter(name);
}

std::string TCustomVornaLogger::GroupFolderName(TDateTime at) const {
  std::string stamp = FormatDateTime("yyyyMMdd_hhmmss", at);
  return fFileName.empty() ? Format("Log_%s/", {stamp}) : Format("%s_%s/", {fFileName, stamp});
}

std::string TCustomVornaLogger::FolderInUse() const {
  return fGroupFilesInFolder ? fFolderName + fLogGroupFolderName : fFolderName;
}

std::string TCustomVornaLogger::GeneratedFileName() {
  std::string base =
      fFileName.empty() ? Format("%s_log", {FormatDateTime(fLogFileNameDateFormat, Now())}) : fFileName;
  // a base name is a name, never a path
  for (char& c : base)
    if (c == '/') c = '_';
  return FolderInUse() + base + "." + LogFileExtention();
}

void TCustomVornaLogger::PrepareFolder() {
  if (fGroupFilesInFolder) fLogGroupFolderName = GroupFolderName(Now());
  ForceDirectories(FolderInUse());
}

void TCustomVornaLogger::SetLogFileName(const std::string& name) {
  if (name == fLogFileName) return;
  // Stored before Write runs, so a logger that opens its file there already sees the new path.
  fLogFileName = name;
  Write("Log File", name);
}

IRef<IVornaLoggingSettings> TCustomVornaLogger::Settings() const {
  IRef<IVornaLoggingSettings> s(new TVornaLoggingSettings);
  s->SetAppTitle("");
  s->SetFolderPath(fFolderName);
  s->SetFileName(fFileName);
  s->SetLogByDate(fLogByDate);
  s->SetLogFileNameDateFormat(fLogFileNameDateFormat);
  s->SetLogFileMaxSize(fLogFileMaxSize);
  s->SetGroupFilesInFolder(fGroupFilesInFolder);
  return s;
}

std::string TCustomVornaLogger::DateTimeToStr(TDateTime value) {
  // The leading :: reaches the library function; without it the call would be to this method
  // again.
  return value == 0 ? std::string() : ::DateTimeToStr(value);
}

std::string TCustomVornaLogger::FormatSendDataMsg(std::string_view msg, std::string_view value) {
  // "Job %s done" with "7" gives "Job 7 done"; "Job" with "7" gives "7: Job".
  for (size_t i = 0; i + 1 < msg.size(); ++i)
    if (msg[i] == '%' && (msg[i + 1] == 's' || msg[i + 1] == 'S'))
      return std::string(msg.substr(0, i)) + std::string(value) + std::string(msg.substr(i + 2));
  return std::string(value) + ": " + std::string(msg);
}

void TCustomVornaLogger::ExceptionHandler(TObject* sender, const Exception& e) {
  // Logged first, then passed on to the handler that was there before, so both see it; stderr is
  // the last resort.
  HandleException(sender, e);
  if (fApplicationHandler)
    fApplicationHandler(sender, e);
  else
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message.c_str());
}

// ---- RemoveOldLogs

namespace {

// Birth time, else modification time, of an entry of dir (links not followed); false when unreadable.
bool EntryTime(int dirFd, const char* name, int64_t& seconds, mode_t& mode) {
  struct statx sx;
  // A link is reported as a link, so the callers' tests for a regular file or a directory leave it
  // out.
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) != 0)
    return false;
  mode = sx.stx_mode;
  if (sx.stx_mask & STATX_BTIME)
    seconds = sx.stx_btime.tv_sec;
  else if (sx.stx_mask & STATX_MTIME)
    seconds = sx.stx_mtime.tv_sec;
  else
    return false;
  return true;
}

bool OlderThanAWeek(int64_t created, int64_t now) {
  // Division drops the part day: 691199 seconds count as 7 days and stay, 691200 as 8 and go. A
  // time in the future is kept.
  return created <= now && (now - created) / 86400 > 7;
}

// "<name>_" + 8 digits + "_" + 6 digits, "Log_" included.
bool IsRunFolderName(std::string_view name) {
  // At least one character must precede the 16 of "_20240305_140709"; digits are checked, but not
  // whether they form a real date. GroupFolderName writes this shape, so the two change together.
  if (name.size() < 17) return false;
  std::string_view tail = name.substr(name.size() - 16);
  if (tail[0] != '_' || tail[9] != '_') return false;
  for (size_t i = 1; i < 16; ++i)
    if (i != 9 && !std::isdigit((unsigned char)tail[i])) return false;
  return true;
}

// Deletes the folder's contents and the folder; links are removed, never followed.
void RemoveTree(int parentFd, const char* name) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // Names are gathered before anything is deleted, since removing entries while readdir runs may
  // upset the listing. fd belongs to d now and stays usable until closedir.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    // An entry that cannot be examined stays, and the final removal of the then non-empty folder
    // fails quietly.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(n, S_ISDIR(st.st_mode));
  }
  for (const auto& [n, isDir] : entries) {
    if (isDir)
      RemoveTree(fd, n.c_str());
    else
      ::unlinkat(fd, n.c_str(), 0);
  }
  ::closedir(d);
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

void RemoveOldLogs(const std::string& folder, const std::string& extension) {
  RemoveOldLogs(folder, extension, int64_t(std::time(nullptr)));
}

void RemoveOldLogs(const std::string& folder, const std::string& extension, int64_t nowUnixSeconds) {
  if (folder.empty() || extension.empty()) return;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    names.emplace_back(e->d_name);
  const std::string suffix = "." + extension;
  // files first, then run folders
  for (const auto& n : names) {
    // The length test asks for a base name: with "log", "a.log" matches and a bare ".log" does
    // not. Case counts.
    if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    int64_t created;
    mode_t mode;
    if (!EntryTime(fd, n.c_str(), created, mode) || !S_ISREG(mode)) continue;
    if (OlderThanAWeek(created, nowUnixSeconds)) ::unlinkat(fd, n.c_str(), 0);
  }
  for (const auto& n : names) {
    if (n == "." || n == ".." || !IsRunFolderName(n)) continue;
    int64_t created;
    mode_t mode;
    if (!EntryTime(fd, n.c_str(), created, mode) || !S_ISDIR(mode)) continue;
    if (OlderThanAWeek(created, nowUnixSeconds)) RemoveTree(fd, n.c_str());
  }
  ::closedir(d);
}
