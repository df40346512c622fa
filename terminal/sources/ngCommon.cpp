/*
 * Small helpers, mostly independent of each other, for log files, service formats, version text
 * and column types. The log part shares the global LoggingMode: InitializeNgCommon sets it from
 * the switches before it deletes old logs, and GetAvkLogFile reads it at each call to choose the
 * file name. DataHome is the root of both log folders, of which only the query-log folder is
 * created here.
 */
#include "terminal/sources/ngCommon.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"
#include "base/FileSysInfo.h"
#include "terminal/foundation/wdLogging.h"

uint8_t LoggingMode = 0;

namespace {

std::string DataHome() {
  const char* x = std::getenv("XDG_DATA_HOME");
  // Only an absolute path counts; a relative one is passed over as if unset. With HOME "/h" the
  // result is "/h/.local/share", without HOME "/tmp/.local/share".
  if (x && *x == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

std::string ProgramFolder(const char* Suffix) {
  return DataHome() + "/VORNA/Quellbar (64-bit)" + Suffix + "/Logs";
}

} // namespace

uint8_t LoggingModeFromArgs(const std::vector<std::string>& Args) {
  uint8_t mode = 0;
  for (const std::string& a : Args) {
    // The length test comes first, so a[0] exists and a lone "-" is skipped.
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    std::string name = LowerCase(std::string_view(a).substr(1));
    if (name == "fulllog")
      mode = 2;
    else if (name == "avklog" && mode == 0)
      mode = 1;
  }
  return mode;
}

void InitializeNgCommon(const std::vector<std::string>& Args) {
  LoggingMode = LoggingModeFromArgs(Args);
  DeleteOldLogs();
}

std::string GetAvkLogPath() {
  std::string path = ProgramFolder("");
  ForceDirectories(path);
  return path;
}

std::string LogPath() {
  return ProgramFolder(" with logging");
}

std::string GetAvkLogFile(TDateTime Now) {
  // Full logs get a file of their own, such as "avk_2023-03-15-full.log", so a day's two modes do
  // not mix.
  return GetAvkLogPath() + "/avk_" + FormatDateTime("yyyy-MM-dd", Now) + (LoggingMode == 2 ? "-full" : "") +
         ".log";
}

std::string GetAvkLogFile() {
  return GetAvkLogFile(Now());
}

void DeleteOldLogs(int64_t NowUnixSeconds) {
  // Clean-up runs at start-up, where a folder or file that cannot be handled must not stop the
  // program.
  try {
    // the logger's rule: regular "*.log" files older than 7 whole days by birth time
    RemoveOldLogs(GetAvkLogPath(), "log", NowUnixSeconds);
  } catch (...) {
  }
}

void DeleteOldLogs() {
  DeleteOldLogs(int64_t(std::time(nullptr)));
}

std::string MaskSecretHeader(const std::string& Line) {
  static const char* const secret[] = {"authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};
  const std::string lower = LowerCase(Line);
  // Compared in lower case at the line's start, with the colon as part of the name, so "Cookies:"
  // does not match. The name is cut from the original line and keeps its case: "Set-Cookie: a=b"
  // gives "Set-Cookie: ***".
  for (const char* s : secret) {
    const size_t n = std::strlen(s);
    if (lower.compare(0, n, s) == 0) return Line.substr(0, n) + " ***";
  }
  return Line;
}

IRef<IVornaLoggingSettings> LogSettings(const std::string& Title) {
  IRef<IVornaLoggingSettings> settings = Logger().Settings();
  if (!settings) return settings;
  std::string version;
  // If the version cannot be read it stays empty, and the log is named "Quellbar()_log".
  try {
    version = GetStringFileInfo(viFileVersion);
  } catch (...) {
  }
  settings->SetAppTitle(Title);
  settings->SetFolderPath(LogPath());
  settings->SetFileName("Quellbar(" + version + ")_log");
  settings->SetLogFileMaxSize(50);
  settings->SetGroupFilesInFolder(true);
  return settings;
}

void PrepareFmt(TFormatSettings& FormatSettings) {
  // Resets everything first, so nothing of the caller's earlier settings survives in the fields
  // not set below.
  FormatSettings = TFormatSettings();
  FormatSettings.DateSeparator = '-';
  FormatSettings.TimeSeparator = ':';
  FormatSettings.ShortDateFormat = "yyyy-mm-dd";
  FormatSettings.ShortTimeFormat = "hh:mm:ss";
  FormatSettings.LongTimeFormat = "hh:mm:ss";
  FormatSettings.DecimalSeparator = '.';
}

const TFormatSettings& ServiceFormat() {
  // Built once, on first use; the language makes this initialisation thread-safe.
  static const TFormatSettings fs = [] {
    TFormatSettings f;
    PrepareFmt(f);
    return f;
  }();
  return fs;
}

std::string GetVersionDisplayStr(const std::string& Version) {
  // Returns the piece up to the next dot and moves pos behind it. At the end pos is the length,
  // where substr still works and gives an empty piece, so "4.2" simply has no release or build.
  auto next = [&](size_t& pos) {
    size_t dot = Version.find('.', pos);
    std::string piece = Version.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    pos = dot == std::string::npos ? Version.size() : dot + 1;
    return piece;
  };
  size_t pos = 0;
  std::string major = next(pos);
  std::string minor = next(pos);
  std::string result = major + "." + minor;
  std::string release = next(pos);
  if (!release.empty() && release != "0") result += "." + release;
  // Takes all that is left, further dots included: "4.2.0.315.1" has the build "315.1".
  std::string build = Version.substr(pos);
  if (!build.empty() && build != "0")
    result += "  (" + Translator().Translate("About", "BuildNom", "build") + " " + build + ")";
  return result;
}

std::string LangCodeOf(const std::string& Language) {
  if (Language == "English") return "en";
  if (Language == "Ukrainian") return "ua";
  return "ru";
}

std::string GetLangCode() {
  return LangCodeOf(Translator().Language());
}

TVekDataType VEKTypeByTypeName(const std::string& TypeName) {
  // "number" and "double" share one type, so the name cannot be recovered from the type.
  static const std::pair<const char*, TVekDataType> map[] = {
      {"int32", dtInt32},     {"double", dtDouble},       {"string", dtAnsiString},
      {"int64", dtInt64},     {"date", dtDate},           {"time", dtTime},
      {"datetime", dtDateTime}, {"number", dtDouble},     {"fixed", dtFixed}};
  for (auto& [name, type] : map)
    if (TypeName == name) return type;
  return dtUnknown;
}

int ByteSizeByColType(TVekDataType ColType) {
  switch (ColType) {
  case dtInt32:
  case dtDate:
  case dtTime:
    return 4;
  case dtFixed:
    return 10;
  default:
    return 8;
  }
}

ISuperObject Clone(const ISuperObject& Value) {
  // Null passes through as null, so callers need no test of their own.
  return Value ? Value->Clone() : ISuperObject();
}
