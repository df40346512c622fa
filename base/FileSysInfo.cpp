/*
 * Reads a module's version record out of an ELF note and turns it, along with memory, kernel and
 * distribution facts, into display texts. A TFileVersionInfo settles its file name when
 * constructed but reads and parses the file on the first query, keeping the entries in a map for
 * later ones. The free GetStringFileInfo shares one such reader under a mutex. The system half
 * caches nothing: a call rereads the files named in SysInfoSources, and GetStringSystemInfo
 * formats the numbers that GetMemoryInfo computes.
 */
#include "base/FileSysInfo.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <link.h>
#include <mutex>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

// Indexed by TVerInfoData, so the rows must stay in the enum's order. Key doubles as the lookup
// name in the record, except for the last three rows, which GetStringFileInfo handles apart.
const TVerInfoKey VerInfoKeys[viBuildTime + 1] = {
    {"Comments", "Comments:"},
    {"CompanyName", "Company Name:"},
    {"FileDescription", "File Description:"},
    {"FileVersion", "File Version:"},
    {"InternalName", "Internal Name:"},
    {"LegalCopyright", "Legal Copyright:"},
    {"LegalTrademarks", "Legal Trademarks:"},
    {"OriginalFilename", "Original Filename:"},
    {"ProductName", "Product Name:"},
    {"ProductVersion", "Product Version:"},
    {"UserDefinedKey", "User-defined Key:"},
    {"Flags", "Module Attributes:"},
    {"BuildTime", "Build Time:"},
};

// Indexed by TSysInfoData, in the enum's order; a caption repeats where several items are variants
// of one fact.
const char* const SysInfoKeys[siMemoryLoad + 1] = {
    "Processor:", "Clock Speed:", "Processor:", "Processor Marketing Name:", "Processor Marketing Name:",
    "Windows Version:", "Windows Platform:", "Organization:", "Owner:", "Licensing Info:",
    "Total Physical Memory:", "Available Physical Memory:", "Total Page File:", "Available Page File:",
    "Total Virtual:", "Available Virtual:", "Allocated Memory Size:", "Allocated Memory Blocks:",
    "Memory Load:"};

TModuleHandle FileInfoInstance = 0;

namespace {

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // An unreadable file gives the same empty text as an empty one, which the parsers below take as
  // no data.
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string OwnLibraryName() {
  Dl_info info{};
  // Looking up the address of this very function finds the binary that contains this code,
  // whichever program loaded it.
  if (dladdr(reinterpret_cast<const void*>(&OwnLibraryName), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

std::string ModuleFileName(TModuleHandle module) {
  if (module == 0) return OwnLibraryName();
  link_map* map = nullptr;
  if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  if (map->l_name && *map->l_name) return map->l_name;
  // The program itself has no name in its link map.
  char path[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// The descriptor of our version note in an ELF64 file of this machine's byte order, or nullopt.
std::optional<std::string> FindVersionNote(const std::string& image) {
  if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) return {};
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0) return {};
  const uint64_t size = image.size();
  // The offset is checked first, so the subtraction cannot wrap; the section count is widened
  // before it is multiplied.
  if (eh.e_shoff > size || uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > size - eh.e_shoff) return {};
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, image.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    if (sh.sh_type != SHT_NOTE || sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) continue;
    uint64_t p = sh.sh_offset, end = sh.sh_offset + sh.sh_size;
    // A note starts with three 32-bit words: name length, descriptor length and type. Fewer than
    // 12 bytes left means no further note.
    while (end - p >= 12) {
      uint32_t hdr[3];
      std::memcpy(hdr, image.data() + p, 12);
      // Name and descriptor are each padded to 4 bytes, so a name of 9 takes 12. The 64-bit sum
      // keeps a length near the 32-bit limit from wrapping to a small one.
      uint64_t nameLen = (uint64_t(hdr[0]) + 3) & ~uint64_t(3), descLen = (uint64_t(hdr[1]) + 3) & ~uint64_t(3);
      p += 12;
      if (nameLen > end - p || descLen > end - p - nameLen) break;
      std::string_view name(image.data() + p, hdr[0]);
      // The stored name length counts the terminating zero, hence the explicit 9. The comparison
      // and the returned text use the unpadded lengths.
      if (hdr[2] == 1 && name == std::string_view("Quellbar\0", 9))
        return std::string(image.data() + p + nameLen, hdr[1]);
      p += nameLen + descLen;
    }
  }
  return {};
}

std::string Hex4(unsigned v) {
  char buf[8];
  // Zero-padded to four digits, as the translation keys need: 1251 gives "04E3".
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

} // namespace

std::optional<unsigned> LocaleAnsiCodePage(int locale) {
  // The low ten bits drop the sublanguage: 0x0419 becomes 0x19 and gives 1251.
  switch (locale & 0x3FF) { // the primary language
  case 0x19: // Russian
  case 0x22: // Ukrainian
  case 0x23: // Belarusian
  case 0x02: // Bulgarian
  case 0x2F: // Macedonian
  case 0x3F: // Kazakh
  case 0x40: // Kyrgyz
  case 0x44: // Tatar
  case 0x50: // Mongolian
    return 1251;
  case 0x09: case 0x07: case 0x0C: case 0x10: case 0x0A: case 0x13: case 0x16: case 0x1D: case 0x14:
  case 0x06: case 0x0B: case 0x0F:
    return 1252;
  case 0x05: case 0x15: case 0x0E: case 0x1A: case 0x1B: case 0x24: case 0x18:
    return 1250;
  case 0x08: return 1253;
  case 0x1F: return 1254;
  case 0x25: case 0x26: case 0x27: return 1257;
  default: return std::nullopt;
  }
}

TFileVersionInfo::TFileVersionInfo(TModuleHandle module) : fFileName(ModuleFileName(module)) {}

TFileVersionInfo::TFileVersionInfo(std::string fileName) : fFileName(std::move(fileName)) {}

void TFileVersionInfo::Load() {
  if (fLoaded) return;
  // Set before the work, so a file that is missing or has no record is not read again on each
  // query.
  fLoaded = true;
  if (fFileName.empty()) return;
  auto desc = FindVersionNote(ReadWholeFile(fFileName));
  if (!desc) return;
  fHasRecord = true;
  size_t start = 0;
  while (start < desc->size()) {
    size_t end = desc->find('\0', start);
    // Entries are separated by zero bytes; the last may end with the descriptor instead.
    if (end == std::string::npos) end = desc->size();
    std::string entry = desc->substr(start, end - start);
    size_t eq = entry.find('=');
    // Splits at the first '=', so a value may itself contain one; an entry without '=' is dropped.
    if (eq != std::string::npos) fValues[entry.substr(0, eq)] = entry.substr(eq + 1); // a later one wins
    start = end + 1;
  }
}

std::string TFileVersionInfo::Translation() {
  Load();
  auto it = fValues.find("Translation");
  // Four hex digits of language and four of code page; a value of another length counts as no
  // translation.
  return it != fValues.end() && it->second.size() == 8 ? it->second : std::string();
}

std::string TFileVersionInfo::GetStringFileInfo(TVerInfoData item, const std::string& key, int locale) {
  Load();
  if (!fHasRecord) return {};
  if (item == viFlags || item == viBuildTime) {
    auto flags = fValues.find("FileFlags"), type = fValues.find("FileType"), time = fValues.find("BuildTime");
    // Both items need all three fixed entries, even though the build time uses one; if one is
    // absent the answer is the literal "Flags".
    if (flags == fValues.end() || type == fValues.end() || time == fValues.end()) return "Flags";
    if (item == viBuildTime) {
      int64_t seconds = 0;
      if (!TryStrToInt64(time->second, seconds)) return "Flags";
      return DateTimeToStr(UnixToDateTime(seconds));
    }
    int64_t f = 0, t = 0;
    if (!TryStrToInt64(flags->second, f) || !TryStrToInt64(type->second, t)) return "Flags";
    static const std::pair<int, const char*> names[] = {{0x1, "Debug Build"},   {0x10, "InfoInferred"},
                                                        {0x4, "Patched Build"}, {0x2, "Pre-Release Build"},
                                                        {0x8, "Private Build"}, {0x20, "Special Build"}};
    std::string out;
    auto add = [&out](const char* s) {
      if (!out.empty()) out += ", ";
      out += s;
    };
    // The table's order, not the bit values, sets the order of the text: flags 3 with type 2 give
    // "Debug Build, Pre-Release Build, DLL".
    for (auto [bit, name] : names)
      if (f & bit) add(name);
    if (t & 2) add("DLL");
    return out;
  }
  // The conditional yields a temporary string in either case, and the reference keeps it alive to
  // the end of the function.
  const std::string& k = item == viUserDefined ? key : std::string(VerInfoKeys[item].Key);
  std::string lang = Translation();
  if (locale != -1) {
    // A locale with no known code page falls back to the file's own translation.
    if (auto cp = LocaleAnsiCodePage(locale)) lang = Hex4(unsigned(locale)) + Hex4(*cp);
  }
  auto it = fValues.find(lang + "\\" + k);
  if (it != fValues.end() && !it->second.empty()) return it->second;
  // With the default locale a missing or empty text comes back as the key name; with an explicit
  // one it is empty.
  return locale == -1 ? k : std::string();
}

std::string GetStringFileInfo(TVerInfoData item, const std::string& key, int locale) {
  static std::mutex lock;
  static std::unique_ptr<TFileVersionInfo> shared;
  // Held through the query too, because the first one fills the shared reader's map.
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = std::make_unique<TFileVersionInfo>(FileInfoInstance);
  return shared->GetStringFileInfo(item, key, locale);
}

TSysInfoSources& SysInfoSources() {
  static TSysInfoSources sources;
  return sources;
}

namespace {

// "Key:   123 kB" lines; the value in bytes.
std::map<std::string, uint64_t> ReadKbTable(const std::string& file) {
  std::map<std::string, uint64_t> out;
  std::istringstream in(ReadWholeFile(file));
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream v(line.substr(colon + 1));
    uint64_t n = 0;
    std::string unit;
    // Skips lines whose value does not start with a number, such as the process name in the status
    // file.
    if (!(v >> n)) continue;
    v >> unit;
    out[line.substr(0, colon)] = unit == "kB" ? n * 1024 : n;
  }
  return out;
}

// The x86-64 user address space, as the platform's "total virtual".
constexpr uint64_t kTotalVirtual = uint64_t(1) << 47;

} // namespace

int64_t GetMemoryInfo(TMemInfoData item) {
  auto mem = ReadKbTable(SysInfoSources().MemInfo);
  auto total = mem.find("MemTotal");
  // Without a total, every item is 0, even the fixed ones.
  if (total == mem.end()) return 0;
  uint64_t totalPhys = total->second;
  // Kernels that do not report MemAvailable are served with MemFree.
  uint64_t availPhys = mem.count("MemAvailable") ? mem["MemAvailable"] : mem["MemFree"];
  uint64_t vmSize = ReadKbTable(SysInfoSources().SelfStatus)["VmSize"];
  uint64_t availVirtual = vmSize < kTotalVirtual ? kTotalVirtual - vmSize : 0;
  switch (item) {
  case miLength: return 64;
  case miMemoryLoad:
    // With 16000 in total and 4000 available this gives 75; a zero total would divide by zero.
    return totalPhys ? int64_t(std::lround((1.0 - double(availPhys) / double(totalPhys)) * 100)) : 0;
  case miTotalPhys: return int64_t(totalPhys);
  case miAvailPhys: return int64_t(availPhys);
  // A missing swap entry is created as 0 by the map, leaving physical memory alone.
  case miTotalPageFile: return int64_t(totalPhys + mem["SwapTotal"]);
  case miAvailPageFile: return int64_t(availPhys + mem["SwapFree"]);
  case miTotalVirtual: return int64_t(kTotalVirtual);
  case miAvailVirtual: return int64_t(availVirtual);
  case miVirtualLoad: return int64_t(std::lround((1.0 - double(availVirtual) / double(kTotalVirtual)) * 100));
  }
  return 0;
}

namespace {

std::string OsReleaseName() {
  // The fallback file is read only if the first yields neither name.
  for (const std::string& file : {SysInfoSources().OsRelease, SysInfoSources().OsReleaseFallback}) {
    std::istringstream in(ReadWholeFile(file));
    std::string line, pretty, name;
    while (std::getline(in, line)) {
      auto value = [&line](size_t from) {
        std::string v = Trim(line.substr(from));
        // Strips one matching pair of quotes; the size test leaves a lone quote as it is.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
          v = v.substr(1, v.size() - 2);
        return v;
      };
      if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = value(12);
      else if (line.rfind("NAME=", 0) == 0) name = value(5);
    }
    // Chosen after the whole file is read, so the pretty name wins whatever the line order.
    if (!pretty.empty()) return pretty;
    if (!name.empty()) return name;
  }
  return "Unknown Linux";
}

std::string KernelVersion() {
  std::string release = SysInfoSources().KernelRelease;
  if (release.empty()) {
    utsname u{};
    if (uname(&u) == 0) release = u.release;
  }
  int v[3] = {0, 0, 0};
  size_t p = 0;
  // Takes up to three dotted numbers and stops at other text, leaving the rest 0: "6.1.0-13-amd64"
  // gives 6.1.0 and "6.10-rc1" gives 6.10.0.
  for (int i = 0; i < 3 && p < release.size(); ++i) {
    size_t q = p;
    while (q < release.size() && std::isdigit(static_cast<unsigned char>(release[q]))) ++q;
    if (q == p) break;
    v[i] = std::atoi(release.substr(p, q - p).c_str()) & (i == 2 ? 0xFFFF : 0x7FFFFFFF);
    if (q >= release.size() || release[q] != '.') break;
    p = q + 1;
  }
  return Format("%d.%d.%d", {v[0], v[1], v[2]});
}

std::string Machine(const char* name) {
  auto& get = SysInfoSources().MachineValue;
  if (!get) return {};
  auto v = get(name);
  return v ? Utf8Copy(*v, 0, 260) : std::string();
}

std::string Megabytes(int64_t bytes) {
  // Rounds down to whole KB, then up to whole MB: 1025 KB shows as 2 MB, but 1 MB plus one byte
  // stays 1 MB.
  return FormatFloat("#0,\" MB\"", double((bytes / 1024 + 1023) / 1024));
}

std::string Kilobytes(int64_t bytes) { return FormatFloat("#0,\" KB\"", double(bytes / 1024)); }

} // namespace

std::string GetStringSystemInfo(TSysInfoData item) {
  switch (item) {
  case siWinVersion: return KernelVersion();
  case siWinPlatform: return OsReleaseName();
  case siRegOrganization: return Machine("RegisteredOrganization");
  case siRegOwner: return Machine("RegisteredOwner");
  case siLicensingInfo: return Machine("LicensingInfo");
  case siTotalPhys: return Megabytes(GetMemoryInfo(miTotalPhys));
  case siAvailPhys: return Megabytes(GetMemoryInfo(miAvailPhys));
  case siTotalPageFile: return Kilobytes(GetMemoryInfo(miTotalPageFile));
  case siAvailPageFile: return Kilobytes(GetMemoryInfo(miAvailPageFile));
  case siTotalVirtual: return Kilobytes(GetMemoryInfo(miTotalVirtual));
  case siAvailVirtual: return Kilobytes(GetMemoryInfo(miAvailVirtual));
  case siAllocMemSize:
  case siAllocMemCount: return "0";
  case siMemoryLoad: return Format("%d%%", {int(GetMemoryInfo(miMemoryLoad))});
  // The five processor items end here.
  default: return "<n/a>";
  }
}
