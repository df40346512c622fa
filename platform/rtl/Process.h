#pragma once
// The running process: command line, executable folder, file-name and file-system helpers, GUIDs and
// random numbers.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

// ---- Command line -------------------------------------------------------------------------------
// Read from /proc/self/cmdline on first use unless set. ParamStr(0) is the program's path.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& args);
// Number of arguments after the program.
int ParamCount();
// Argument index (0 = program); "" out of range.
std::string ParamStr(int index);

// Whether an argument is "-name" or "/name" (case-blind unless ignoreCase is false).
bool FindCmdLineSwitch(std::string_view name, bool ignoreCase = true);
// Same; value gets the next argument when there is one and it is not itself a switch, else "".
bool FindCmdLineSwitch(std::string_view name, std::string& value, bool ignoreCase = true);

// ---- File names ---------------------------------------------------------------------------------
constexpr char PathDelim = '/';
// Up to and including the last '/' ("" when none).
std::string ExtractFilePath(std::string_view fileName);
// Without the trailing '/' (except for the root).
std::string ExtractFileDir(std::string_view fileName);
std::string ExtractFileName(std::string_view fileName);
// From the last '.' of the name ("" when the name has none).
std::string ExtractFileExt(std::string_view fileName);
// ext includes the dot ("" removes the extension).
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Absolute, with . and .. resolved textually.
std::string ExpandFileName(std::string_view fileName);

// ---- File system --------------------------------------------------------------------------------
// Folder of the running executable, with a trailing '/'.
std::string GetExeFolder();
// Path of the running executable.
std::string GetExeName();
// A regular file (or a link to one).
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
// Creates dir and its missing parents; false when that fails.
bool ForceDirectories(const std::string& dir);
bool DeleteFile(const std::string& fileName);
bool RenameFile(const std::string& oldName, const std::string& newName);
bool RemoveDir(const std::string& dir);
// $TMPDIR or /tmp, with a trailing '/'.
std::string GetTempDir();
int64_t FileSize(const std::string& fileName); // -1 when missing

// ---- GUIDs --------------------------------------------------------------------------------------
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  bool IsEmpty() const noexcept;
  friend bool operator==(const TGUID& a, const TGUID& b) noexcept;
  friend std::strong_ordering operator<=>(const TGUID& a, const TGUID& b) noexcept;
  static TGUID Empty() noexcept { return TGUID(); }
};

// A random (version 4) GUID from the cryptographic generator.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string GUIDToString(const TGUID& g);
// Reads that form (hex digits in either case); EConvertError "'%s' is not a valid GUID value".
TGUID StringToGUID(std::string_view s);
bool TryStringToGUID(std::string_view s, TGUID& g);
// 16 bytes, fields little-endian as the platform stores them.
void GUIDToBytes(const TGUID& g, uint8_t out[16]);
TGUID GUIDFromBytes(const uint8_t in[16]);

// ---- Random numbers -----------------------------------------------------------------------------
// The process-wide pseudo-random generator: deterministic for a given RandSeed (tests seed it).
// Not for secrets: use CryptoRandomBytes.
int32_t RandSeed();
void SetRandSeed(int32_t seed);
// Seeds from the clock.
void Randomize();
// [0, 1).
double Random();
// [0, range); 0 when range <= 0.
int32_t Random(int32_t range);
// [from, to).
int32_t RandomRange(int32_t from, int32_t to);

// Fills buffer with cryptographically strong bytes (OpenSSL); raises Exception when the generator fails.
void CryptoRandomBytes(void* buffer, size_t count);
