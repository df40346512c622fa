#pragma once
// What every part of the information-service client shares: log folders and the query-log file,
// old-log deletion, the logging mode of the command line, the service's value formats, its column
// types, version display and the language code sent to the services.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/SuperObject.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/VekTypes.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/wdLogging.h"

// 0: no HTTP or query logging; 1: "avklog"; 2: "fulllog".
extern uint8_t LoggingMode;

// The mode the switches of Args give ("avklog", "fulllog"; "-" or "/", any case; both give 2).
uint8_t LoggingModeFromArgs(const std::vector<std::string>& Args);
// Unit start-up: LoggingMode from the switches, then DeleteOldLogs.
void InitializeNgCommon(const std::vector<std::string>& Args);

// $XDG_DATA_HOME/VORNA/Quellbar (64-bit)/Logs, created on first use (no trailing "/").
std::string GetAvkLogPath();
// The general log's folder: the same with " with logging" after " (64-bit)"; not created.
std::string LogPath();
// avk_yyyy-MM-dd[-full].log of the day of Now in GetAvkLogPath.
std::string GetAvkLogFile(TDateTime Now);
std::string GetAvkLogFile();
// Deletes the "*.log" files of GetAvkLogPath created more than 7 whole days before Now.
void DeleteOldLogs(int64_t NowUnixSeconds);
void DeleteOldLogs();

// The logger's settings for the program: title, the folder LogPath, "Quellbar(<file version>)_log",
// 50 as the largest file size, files grouped in a folder; null when the logger has none.
IRef<IVornaLoggingSettings> LogSettings(const std::string& Title);
// Always true here: the main instructions take the "hot light" colour.
inline bool IsVista() {
  return true;
}

// Dates "yyyy-mm-dd", times "hh:mm:ss", "." as decimal point: the service's formats.
void PrepareFmt(TFormatSettings& FormatSettings);
const TFormatSettings& ServiceFormat();

// 4.2.0.315 gives "4.2  (build 315)"; 4.2.1.0 gives "4.2.1".
std::string GetVersionDisplayStr(const std::string& Version);
// "en" for English, "ua" for Ukrainian, "ru" otherwise.
std::string GetLangCode();
std::string LangCodeOf(const std::string& Language);

// Exact, case-sensitive; any other name gives dtUnknown.
TVekDataType VEKTypeByTypeName(const std::string& TypeName);
// 4 for Int32, Date and Time, 10 for Fixed, 8 for every other type.
int ByteSizeByColType(TVekDataType ColType);

ISuperObject Clone(const ISuperObject& Value);

// A raw header line with the value of Authorization, Proxy-Authorization, Cookie or Set-Cookie
// replaced by "***" (names in any case); other lines unchanged.
std::string MaskSecretHeader(const std::string& Line);

inline void DebugMsg(const std::string&) {}
