/*
 * Turns the client's log messages into a daily file of HTTP exchanges. A response message only
 * leaves its body in a thread-local variable; the message that ends the query, sent on the same
 * thread, writes the headers and, in full mode, that body. Before each block OpenOrRollOver
 * compares the file name due now with the one in use, and so changes files at midnight and removes
 * old logs. The file and its name are guarded by fLock, the pending body needs no lock.
 */
#include "terminal/shell/ngWininetLogging.h"

#include <cmath>
#include <filesystem>
#include <regex>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngCommon.h"

namespace {

// the response body of the query the calling thread runs
thread_local std::string tPendingBody;

const TLogFlags StampedFlags{lfTimeStamp, lfThreadId, lfLineBreak};
const TLogFlags PlainFlags{lfLineBreak};

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

} // namespace

std::string HeaderBlock(const TStrings& lines, const std::string& name) {
  std::string block;
  int i = lines.IndexOfName(name);
  if (i < 0) return block;
  for (++i; i < lines.Count(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] != '=') break;
    // Each header passes through MaskSecretHeader before it can reach the file; a new way of
    // writing headers must do the same. The leading "=" is cut off first, so "=Accept: text/xml"
    // gives "Accept: text/xml".
    block += MaskSecretHeader(line.substr(1));
    block += "\r\n";
  }
  return block;
}

void DeleteOldTrafficLogs(const std::string& folder, TDateTime today) {
  static const std::regex pattern(R"(^(http|avk)_(\d{4})-(\d{2})-(\d{2})(-full)?(\.\d+)?\.log$)");
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // floor drops the time of day. With Today the 20th at 15:00 the limit is midnight of the 13th: a
  // file of the 12th is deleted, one of the 13th stays.
  const double limit = std::floor(today) - 7;
  for (; !ec && it != end; it.increment(ec)) {
    // A code of its own, as the loop ends on ec: trouble with one file must not stop the others
    // from being looked at.
    std::error_code sec;
    if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
    std::string name = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) continue;
    TDateTime day;
    // The pattern also matches impossible days such as a 30th of February; those files are left
    // alone.
    if (!TryEncodeDate(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), day)) continue;
    if (double(day) < limit) fs::remove(it->path(), sec);
  }
}

TWininetFileLogger::TWininetFileLogger() : fClock(std::make_unique<TPreciseClock>()) {}

TWininetFileLogger::~TWininetFileLogger() {
  std::lock_guard<std::recursive_mutex> g(fLock);
  CloseFile();
}

bool TWininetFileLogger::FullMode() const {
  // A Mode other than 0 takes the place of the global LoggingMode; 2 is the full mode.
  return (Mode ? Mode : LoggingMode) == 2;
}

std::string TWininetFileLogger::FileNameFor(TDateTime now) const {
  std::string folder = Folder.empty() ? GetAvkLogPath() : Folder;
  return Format("%s/http_%s%s.log", {folder, FormatDateTime("yyyy-MM-dd", now), FullMode() ? "-full" : ""});
}

std::string TWininetFileLogger::CurrentFileName() const {
  std::lock_guard<std::recursive_mutex> g(fLock);
  return fFile ? fFile->FileName() : std::string();
}

void TWininetFileLogger::Initialize(const IRef<IVornaLoggingSettings>& settings) {
  TDefaultVornaLogger::Initialize(settings);
  std::lock_guard<std::recursive_mutex> g(fLock);
  OpenOrRollOver();
}

void TWininetFileLogger::Finalize() {
  TDefaultVornaLogger::Finalize();
  std::lock_guard<std::recursive_mutex> g(fLock);
  CloseFile();
}

void TWininetFileLogger::WriteStamped(const std::string& text) {
  if (fFile) fFile->Write(std::string_view(text), StampedFlags, fClock->Now());
}

void TWininetFileLogger::WritePlain(std::string text) {
  if (fFile) fFile->Write(std::move(text), PlainFlags, fClock->Now());
}

// Clearing the name as well lets the next OpenOrRollOver open a file again, even on the same day.
void TWininetFileLogger::CloseFile() {
  if (!fFile) return;
  WriteStamped("***** Logging stopped *****\r\n");
  fFile.reset();
  fFileName.clear();
}

void TWininetFileLogger::OpenOrRollOver() {
  TDateTime now = Clock();
  std::string name = FileNameFor(now);
  if (name == fFileName) return;
  CloseFile();
  DeleteOldTrafficLogs(Folder.empty() ? GetAvkLogPath() : Folder, now);
  // Keeps the name asked for, not fFile->FileName(), which may be a numbered duplicate. Compared
  // with that one, the name would differ at every query and the file would be reopened each time.
  fFileName = name;
  fFile = std::make_unique<TLogFile>(name, true, leUtf8);
  WriteStamped("***** Logging started *****\r\n");
}

void TWininetFileLogger::SetPendingBody(std::string body) {
  tPendingBody = std::move(body);
}

// "Query execute" with "Start" writes the request block, without it the response block; any other
// message with "Response" only stores its text as the pending body.
void TWininetFileLogger::SendData(TVornaLogLevel level, const std::string& msg,
                                  const IRef<IVornaLoggingObject>& data) {
  TDefaultVornaLogger::SendData(level, msg, data);
  if (level != LOG_LEVEL_QUERY && level != LOG_LEVEL_AVK_QUERY) return;
  const bool query = Contains(msg, "Query execute");
  if (!query && !Contains(msg, "Response")) return;
  TStringList lines;
  if (data) data->LoggingData(lines);
  if (!query) {
    SetPendingBody(lines.Text());
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> g(fLock);
    OpenOrRollOver();
    const std::string index = lines.Values("Query Index"), uri = lines.Values("URI");
    if (!Contains(msg, "Start")) {
      WriteStamped(Format("<<<%s<<< %s", {index, uri}));
      WritePlain(HeaderBlock(lines, "ResponseHeader"));
      if (FullMode() && !tPendingBody.empty()) WritePlain(tPendingBody);
    } else {
      WriteStamped(Format(">>>%s>>> %s", {index, uri}));
      WritePlain(HeaderBlock(lines, "RequestHeader"));
    }
  }
  // Cleared after a start as well as an end, so a body left by an earlier query is not written
  // under the next one of this thread.
  tPendingBody.clear();
}

void TWininetFileLogger::SendData(TVornaLogLevel level, int, const std::string& msg,
                                  const IRef<IVornaLoggingObject>& data) {
  SendData(level, msg, data);
}

// The XML text replaces whatever body the thread had pending; nothing is written until the query
// ends.
void TWininetFileLogger::SendXmlData(TVornaLogLevel level, const std::string& msg, const std::string& xml) {
  TDefaultVornaLogger::SendXmlData(level, msg, xml);
  if (level == LOG_LEVEL_AVK_QUERY && Contains(msg, "Response")) SetPendingBody(xml);
}

void TWininetFileLogger::SendXmlData(TVornaLogLevel level, int, const std::string& msg, const std::string& xml) {
  SendXmlData(level, msg, xml);
}

// A null list counts as an empty text, which for a response empties the pending body.
void TWininetFileLogger::SendXmlData(TVornaLogLevel level, const std::string& msg, TStrings* xml) {
  SendXmlData(level, msg, xml ? xml->Text() : std::string());
}

void TWininetFileLogger::SendXmlData(TVornaLogLevel level, int, const std::string& msg, TStrings* xml) {
  SendXmlData(level, msg, xml);
}

void InitializeWininetLogging() {
  // With logging off the logger class registered before stays in use.
  if (LoggingMode == 0) return;
  RegisterLoggerClass([]() -> std::unique_ptr<TDefaultVornaLogger> { return std::make_unique<TWininetFileLogger>(); });
}
