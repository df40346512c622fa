/*
 * Gives the program its view of the running process and of the file system through thin wrappers
 * over Linux calls, plus GUIDs and random numbers. The argument list and the pseudo-random seed
 * are process-wide, each behind its own mutex; the path functions work on text alone, save that
 * ExpandFileName may ask for the current folder. The file calls report failure through their
 * return value and do not throw for a failed system call. CreateGUID draws on the cryptographic
 * generator and not on the seeded one, so setting the seed does not make GUIDs repeat.
 */
#include "platform/rtl/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/RtlString.h"

namespace {

// Guards gArgs and gArgsSet together. It is not recursive, so code that holds it must not call
// Args or SetCommandLine.
std::mutex gArgsLock;
std::vector<std::string> gArgs;
// Tells "not read yet" from "set to an empty list"; testing gArgs.empty() would replace a
// deliberately empty list with the real command line.
bool gArgsSet = false;

// A copy, so a later SetCommandLine cannot pull the strings from under a reader.
std::vector<std::string> Args() {
  std::lock_guard lock(gArgsLock);
  if (!gArgsSet) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
      // Arguments in this file end with a NUL each: "prog\0-x\0" gives "prog", then "-x", and
      // start reaches the size. An empty argument between two NULs is kept, so later indexes do
      // not shift.
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      gArgs.emplace_back(all, start, end - start);
      start = end + 1;
    }
    // When the file could not be read, the list still gets a program entry, so ParamCount gives 0.
    if (gArgs.empty()) gArgs.emplace_back(GetExeName());
    gArgsSet = true;
  }
  return gArgs;
}

// A lone "-" or "/" is an ordinary argument. Longer text starting with either counts as a switch,
// and that includes an absolute path.
bool IsSwitch(const std::string& a) {
  return a.size() > 1 && (a[0] == '-' || a[0] == '/');
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// ---- Command line -------------------------------------------------------------------------------

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.emplace_back(argv[i] ? argv[i] : "");
  // The vector overload takes the lock, so it must not be held here. Null entries have already
  // become empty strings, which keeps the positions.
  SetCommandLine(args);
}

void SetCommandLine(const std::vector<std::string>& args) {
  std::lock_guard lock(gArgsLock);
  gArgs = args;
  gArgsSet = true;
}

int ParamCount() {
  const auto a = Args();
  return a.empty() ? 0 : static_cast<int>(a.size()) - 1;
}

std::string ParamStr(int index) {
  const auto a = Args();
  if (index < 0 || index >= static_cast<int>(a.size())) return std::string();
  // The program's path comes from the system and not from the stored list, whose first entry may
  // be whatever the caller set.
  if (index == 0) return GetExeName();
  return a[static_cast<size_t>(index)];
}

bool FindCmdLineSwitch(std::string_view name, bool ignoreCase) {
  std::string value;
  return FindCmdLineSwitch(name, value, ignoreCase);
}

bool FindCmdLineSwitch(std::string_view name, std::string& value, bool ignoreCase) {
  const auto a = Args();
  value.clear();
  // Starts at 1 because entry 0 is the program, whose path may begin with '/' and look like a
  // switch. The first match wins, even if a later one has a value.
  for (size_t i = 1; i < a.size(); ++i) {
    if (!IsSwitch(a[i])) continue;
    std::string_view s = std::string_view(a[i]).substr(1);
    if (ignoreCase ? AnsiSameText(s, name) : s == name) {
      if (i + 1 < a.size() && !IsSwitch(a[i + 1])) value = a[i + 1];
      return true;
    }
  }
  return false;
}

// ---- File names ---------------------------------------------------------------------------------

std::string ExtractFilePath(std::string_view fileName) {
  size_t p = fileName.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(fileName.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view fileName) {
  size_t p = fileName.rfind('/');
  if (p == std::string_view::npos) return std::string();
  // For "/etc" the text before the slash is empty, which would read as "no folder", so the root is
  // returned instead.
  if (p == 0) return "/";
  return std::string(fileName.substr(0, p));
}

std::string ExtractFileName(std::string_view fileName) {
  size_t p = fileName.rfind('/');
  return std::string(p == std::string_view::npos ? fileName : fileName.substr(p + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.d/file" has no extension. A name that
  // starts with its only dot, such as ".profile", is all extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
  return std::string(fileName.substr(dot));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
  size_t slash = fileName.rfind('/');
  size_t dot = fileName.rfind('.');
  std::string base(fileName);
  // Cuts at the dot under the same rule as ExtractFileExt; with no extension, ext is simply
  // appended.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) base.resize(dot);
  return base + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  // Stops at one character so that "/" and "//" give "/" and not an empty path.
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

std::string ExpandFileName(std::string_view fileName) {
  std::string path(fileName);
  if (path.empty() || path[0] != '/') {
    char buf[PATH_MAX];
    // If the current folder cannot be read, the name is resolved against the root.
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
    path = IncludeTrailingPathDelimiter(cwd) + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    // A ".." at the root has nothing to remove and is ignored. "/a/./b/../c/" leaves the parts a
    // and c, and the trailing slash is put back below, giving "/a/c/". Links are not consulted, so
    // the result can differ from what the file system would reach.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts)
    out += "/" + p;
  if (out.empty()) out = "/";
  if (path.back() == '/' && out != "/") out += '/';
  return out;
}

// ---- File system --------------------------------------------------------------------------------

std::string GetExeName() {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so the string is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string GetExeFolder() {
  return ExtractFilePath(GetExeName());
}

bool FileExists(const std::string& fileName) {
  struct stat st;
  return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  // Without this, the folder of "a/b/" would come out as "a/b" itself and not as its parent "a".
  std::string d = ExcludeTrailingPathDelimiter(dir);
  if (DirectoryExists(d)) return true;
  std::string parent = ExtractFileDir(d);
  // Creates parents first, from the outermost in. The recursion ends at a folder that exists or,
  // for a relative path, when no parent is left.
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // Another process may create the folder between the check and mkdir; EEXIST counts as success if
  // what is there is a folder.
  return mkdir(d.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(d));
}

bool DeleteFile(const std::string& fileName) {
  return unlink(fileName.c_str()) == 0;
}
bool RenameFile(const std::string& oldName, const std::string& newName) {
  return rename(oldName.c_str(), newName.c_str()) == 0;
}
bool RemoveDir(const std::string& dir) {
  return rmdir(dir.c_str()) == 0;
}

std::string GetTempDir() {
  const char* t = getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(t && *t ? t : "/tmp");
}

int64_t FileSize(const std::string& fileName) {
  struct stat st;
  // Any failure of stat gives -1, an unreadable parent folder as well as a missing file.
  if (stat(fileName.c_str(), &st) != 0) return -1;
  return st.st_size;
}

// ---- GUIDs --------------------------------------------------------------------------------------

bool TGUID::IsEmpty() const noexcept {
  return *this == TGUID();
}

bool operator==(const TGUID& a, const TGUID& b) noexcept {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

// Compares the first three fields as numbers and D4 as unsigned bytes, which is the same order as
// sorting the texts from GUIDToString. Equal results agree with operator==.
std::strong_ordering operator<=>(const TGUID& a, const TGUID& b) noexcept {
  if (auto c = a.D1 <=> b.D1; c != 0) return c;
  if (auto c = a.D2 <=> b.D2; c != 0) return c;
  if (auto c = a.D3 <=> b.D3; c != 0) return c;
  int m = std::memcmp(a.D4, b.D4, 8);
  return m < 0   ? std::strong_ordering::less
         : m > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

TGUID CreateGUID() {
  uint8_t b[16];
  CryptoRandomBytes(b, sizeof b);
  // Keeps the random low bits and forces the marker bits: 0xAB here becomes 0x4B, and 0xFF in the
  // next byte becomes 0xBF. Byte 7 is the high byte of D3 because the fields are stored low byte
  // first.
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40); // version 4 (high nibble of D3)
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
  return GUIDFromBytes(b);
}

std::string GUIDToString(const TGUID& g) {
  // The text has 38 characters and a terminator, so it fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

bool TryStringToGUID(std::string_view s, TGUID& g) {
  // {8-4-4-4-12}
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  // Reads n hex digits from pos, four bits each: "1A" gives 1, then 1 << 4 | 10 = 26. The length
  // check above keeps the positions inside the text.
  auto hex = [&](size_t pos, size_t n, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < n; ++i) {
      int v = HexVal(s[pos + i]);
      if (v < 0) return false;
      out = out << 4 | static_cast<uint64_t>(v);
    }
    return true;
  };
  uint64_t d1, d2, d3, x;
  if (!hex(1, 8, d1) || !hex(10, 4, d2) || !hex(15, 4, d3)) return false;
  // Built apart from g, so a bad digit found late leaves the caller's value untouched.
  TGUID r;
  r.D1 = static_cast<uint32_t>(d1);
  r.D2 = static_cast<uint16_t>(d2);
  r.D3 = static_cast<uint16_t>(d3);
  // Start of each digit pair of D4; the step from 22 to 25 skips the hyphen at 24.
  const size_t pos4[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos4[i], 2, x)) return false;
    r.D4[i] = static_cast<uint8_t>(x);
  }
  g = r;
  return true;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

// Copies the fields as they lie in memory, so on a little-endian machine D1 = 0x01020304 gives 04
// 03 02 01, while D4 keeps its order. GUIDFromBytes is the exact reverse.
void GUIDToBytes(const TGUID& g, uint8_t out[16]) {
  std::memcpy(out, &g.D1, 4);
  std::memcpy(out + 4, &g.D2, 2);
  std::memcpy(out + 6, &g.D3, 2);
  std::memcpy(out + 8, g.D4, 8);
}

TGUID GUIDFromBytes(const uint8_t in[16]) {
  TGUID g;
  std::memcpy(&g.D1, in, 4);
  std::memcpy(&g.D2, in + 4, 2);
  std::memcpy(&g.D3, in + 6, 2);
  std::memcpy(g.D4, in + 8, 8);
  return g;
}

// ---- Random numbers -----------------------------------------------------------------------------

namespace {
std::mutex gRandLock;
uint32_t gRandSeed = 0;

// The platform's linear congruential step.
uint32_t NextSeed() {
  // The caller must hold gRandLock. The product wraps modulo 2^32, which is part of the sequence:
  // seed 0 gives 1, then 0x08088406.
  return gRandSeed = gRandSeed * 0x08088405u + 1u;
}
} // namespace

int32_t RandSeed() {
  std::lock_guard lock(gRandLock);
  return static_cast<int32_t>(gRandSeed);
}

void SetRandSeed(int32_t seed) {
  std::lock_guard lock(gRandLock);
  gRandSeed = static_cast<uint32_t>(seed);
}

void Randomize() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // Mixes the high half of the clock value into the low half before cutting to 32 bits.
  // SetRandSeed takes the lock itself.
  SetRandSeed(static_cast<int32_t>(static_cast<uint64_t>(ns) ^ (static_cast<uint64_t>(ns) >> 32)));
}

double Random() {
  std::lock_guard lock(gRandLock);
  // Dividing by 2^32 keeps the largest seed, 4294967295, below 1.
  return static_cast<double>(NextSeed()) / 4294967296.0;
}

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  std::lock_guard lock(gRandLock);
  // Scales by taking the high half of a 64-bit product instead of a remainder: with range 10, a
  // seed of 0x80000000 gives 5. The result stays below range. A range of zero or less has already
  // returned without advancing the seed.
  return static_cast<int32_t>((static_cast<uint64_t>(NextSeed()) * static_cast<uint64_t>(range)) >> 32);
}

int32_t RandomRange(int32_t from, int32_t to) {
  // Bounds may come in either order: (8, 5) acts like (5, 8) and gives 5, 6 or 7. Equal bounds
  // give that value and leave the seed alone.
  if (from > to) std::swap(from, to);
  return from + Random(to - from);
}

void CryptoRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // RAND_bytes takes its length as an int, so large buffers are filled in pieces of at most 1
    // MiB. If a later piece fails, the exception leaves the earlier ones written.
    int n = static_cast<int>(std::min<size_t>(count, 1 << 20));
    if (RAND_bytes(p, n) != 1) throw Exception("The cryptographic random generator failed");
    p += n;
    count -= static_cast<size_t>(n);
  }
}
