/*
 * Keeps registry-style keys in text files: a user file that can be written and a machine file that
 * is only read. Opening a key parses the whole file and copies one section into fValues, from
 * which the value reads are answered. Writes and deletes load the file again, change one value,
 * replace the file and adjust the snapshot. Other edits made to the file since opening thus
 * survive a write but stay unseen until the key is reopened.
 */
#include "platform/win/Registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/RtlString.h"

namespace {

// Guards gProgram, which is read each time a path is built, so a new name takes effect at the next
// file access.
std::mutex gLock;
std::string gProgram;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/tmp"); }

// "\SOFTWARE\VORNA\Timings\" -> "Timings"; other paths without their outer delimiters.
std::string SectionOf(std::string key) {
  while (!key.empty() && (key.front() == '\\' || key.front() == '/')) key.erase(0, 1);
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  // Matched without regard to case and only with its final backslash, after the outer delimiters
  // are gone.
  const std::string prefix = "SOFTWARE\\VORNA\\";
  if (key.size() >= prefix.size() && SameText(key.substr(0, prefix.size()), prefix)) key.erase(0, prefix.size());
  return key;
}

struct TLine {
  std::string Section, Name, Raw; // Raw: the text after '='
};

// The file as sections of name -> raw value text, names kept as written.
struct TRegFile {
  // Vectors rather than maps, so a rewrite keeps the file's order of sections and values.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Sections;

  // The pointer goes into Sections, so adding a section invalidates it; callers take back() after
  // a push.
  auto* FindSection(const std::string& s) {
    for (auto& sec : Sections)
      if (SameText(sec.first, s)) return &sec;
    return static_cast<decltype(&Sections[0])>(nullptr);
  }
};

// Enters with pos on the opening quote and leaves it just past the closing one: for "a\"b"= it
// returns a"b and pos goes from 0 to 6, the equals sign. Without a closing quote pos ends beyond
// the text, so callers must check it.
std::string Unquote(const std::string& s, size_t& pos) {
  std::string out;
  for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
    if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
    out += s[pos];
  }
  ++pos;
  return out;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A file that cannot be opened gives no sections, the same as an empty one.
TRegFile Load(const std::string& file) {
  TRegFile f;
  std::ifstream in(file);
  std::string line;
  decltype(f.Sections)::value_type* cur = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      // Headers are shortened like the keys callers pass, so full and short paths meet in one
      // section, and repeated headers merge.
      const std::string name = SectionOf(t.substr(1, t.size() - 2));
      cur = f.FindSection(name);
      if (!cur) {
        f.Sections.push_back({name, {}});
        cur = &f.Sections.back();
      }
      continue;
    }
    if (!cur || t[0] != '"') continue;
    size_t pos = 0;
    const std::string name = Unquote(t, pos);
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size() || t[pos] != '=') continue;
    // The raw text is kept unparsed, so value kinds this code does not interpret pass through a
    // rewrite unchanged.
    cur->second.push_back({name, Trim(t.substr(pos + 1))});
  }
  return f;
}

std::string Render(const TRegFile& f) {
  std::ostringstream out;
  for (const auto& [section, values] : f.Sections) {
    out << '[' << section << "]\n";
    for (const auto& [name, raw] : values) out << Quote(name) << '=' << raw << '\n';
    out << '\n';
  }
  return out.str();
}

// For /a/b/c.ini this makes /a, then /a/b. Results are ignored because existing folders make mkdir
// fail.
void MakeFolders(const std::string& file) {
  for (size_t p = file.find('/', 1); p != std::string::npos; p = file.find('/', p + 1))
    mkdir(file.substr(0, p).c_str(), 0700);
}

} // namespace

void SetRegistryProgram(const std::string& Program) {
  std::lock_guard<std::mutex> l(gLock);
  gProgram = Program;
}

// Takes gLock itself, so callers must not hold it.
static std::string ProgramFolder(const std::string& root) {
  std::lock_guard<std::mutex> l(gLock);
  return root + "/VORNA/" + (gProgram.empty() ? std::string() : gProgram + "/");
}

// Uses only the first entry of the colon-separated list.
std::string RegistryMachineFile() {
  std::string dirs = EnvOr("XDG_CONFIG_DIRS", "/etc/xdg");
  const std::string first = dirs.substr(0, dirs.find(':'));
  return ProgramFolder(first.empty() ? "/etc/xdg" : first) + "machine.ini";
}

std::string RegistryUserFile() {
  return ProgramFolder(EnvOr("XDG_CONFIG_HOME", Home() + "/.config")) + "registry.ini";
}

TRegistry::TRegistry(uint32_t access) : Access(access) {}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  CloseKey();
  const bool machine = RootKey == HKEY_LOCAL_MACHINE;
  // Any access bit beyond these two masks makes a user key writable; machine keys never are.
  const bool readOnly = machine || (Access & ~(KEY_READ | KEY_WOW64_64KEY)) == 0;
  const std::string section = SectionOf(Key);
  TRegFile f = Load(machine ? RegistryMachineFile() : RegistryUserFile());
  auto* sec = f.FindSection(section);
  if (!sec && (readOnly || !CanCreate)) return false;
  fSection = section;
  fOpen = true;
  fReadOnly = readOnly;
  // A newly created key exists only in memory until its first value is written.
  if (!sec) return true;
  for (const auto& [name, raw] : sec->second) {
    TValue v;
    if (raw.size() >= 1 && raw[0] == '"') {
      size_t pos = 0;
      v.Type = rdString;
      v.Text = Unquote(raw, pos);
    } else if (raw.size() > 6 && SameText(raw.substr(0, 6), "dword:")) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(raw.c_str() + 6, &end, 16);
      // The limit of 14 is the 6-character prefix plus 8 hex digits: dword:0000001f gives 31. Text
      // that fails here is kept raw below.
      if (end && *end == 0 && raw.size() <= 14) {
        v.Type = rdInteger;
        v.Number = uint32_t(n);
      }
    }
    if (v.Type == rdUnknown) {
      v.Type = rdBinary; // any other kind of value
      v.Text = raw;
    }
    // Upper-cased names make lookups ignore case; of duplicate names in the file, the last wins.
    fValues[AnsiUpperCase(name)] = v;
  }
  return true;
}

// OpenKey derives fReadOnly from Access, so Access is narrowed for the call and then put back; the
// key itself stays read-only.
bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  const uint32_t saved = Access;
  Access = KEY_READ | (Access & KEY_WOW64_64KEY);
  const bool ok = OpenKey(Key, false);
  Access = saved;
  return ok;
}

void TRegistry::CloseKey() {
  fOpen = false;
  fSection.clear();
  fValues.clear();
}

bool TRegistry::KeyExists(const std::string& Key) {
  TRegFile f = Load(RootKey == HKEY_LOCAL_MACHINE ? RegistryMachineFile() : RegistryUserFile());
  return f.FindSection(SectionOf(Key)) != nullptr;
}

// The result points into fValues and must not be held across a close or delete.
const TRegistry::TValue* TRegistry::Find(const std::string& Name) const {
  auto it = fValues.find(AnsiUpperCase(Name));
  return it == fValues.end() ? nullptr : &it->second;
}

bool TRegistry::ValueExists(const std::string& Name) const { return Find(Name) != nullptr; }

TRegDataType TRegistry::GetDataType(const std::string& Name) const {
  const TValue* v = Find(Name);
  return v ? v->Type : rdUnknown;
}

// A missing value reads as empty text, while ReadInteger throws for one.
std::string TRegistry::ReadString(const std::string& Name) const {
  const TValue* v = Find(Name);
  if (!v) return {};
  if (v->Type != rdString) throw ERegistryException("Invalid data type for '" + Name + "'");
  return v->Text;
}

int32_t TRegistry::ReadInteger(const std::string& Name) const {
  const TValue* v = Find(Name);
  if (!v || v->Type != rdInteger) throw ERegistryException("Invalid data type for '" + Name + "'");
  return int32_t(v->Number);
}

void TRegistry::Put(const std::string& Name, const TValue& Value, const std::string& Raw) {
  if (!fOpen || fReadOnly) throw ERegistryException("Failed to set data for '" + Name + "'");
  const std::string file = RegistryUserFile();
  TRegFile f = Load(file);
  auto* sec = f.FindSection(fSection);
  if (!sec) {
    f.Sections.push_back({fSection, {}});
    sec = &f.Sections.back();
  }
  bool found = false;
  // Updates every duplicate, since the last one would win at the next open.
  for (auto& [n, r] : sec->second)
    if (SameText(n, Name)) r = Raw, found = true;
  if (!found) sec->second.push_back({Name, Raw});
  MakeFolders(file);
  WriteFileAtomic(file, Render(f));
  // Comes last, so an exception while saving leaves the snapshot as it was.
  fValues[AnsiUpperCase(Name)] = Value;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  Put(Name, TValue{rdString, Value, 0}, Quote(Value));
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  char raw[24];
  // Negative numbers are stored as their 32-bit pattern: -1 becomes dword:ffffffff, which
  // ReadInteger turns back into -1.
  std::snprintf(raw, sizeof raw, "dword:%08x", uint32_t(Value));
  Put(Name, TValue{rdInteger, raw, uint32_t(Value)}, raw);
}

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!fOpen || fReadOnly || !Find(Name)) return false;
  fValues.erase(AnsiUpperCase(Name));
  TRegFile f = Load(RegistryUserFile());
  if (auto* sec = f.FindSection(fSection)) {
    // Removes all duplicates, or a remaining one would reappear when the key is reopened.
    std::erase_if(sec->second, [&](const auto& p) { return SameText(p.first, Name); });
    WriteFileAtomic(RegistryUserFile(), Render(f));
  }
  return true;
}
