/*
 * Reads topics, settings and sitemaps out of a compiled help file through CHMLib. Open gathers the
 * stored paths once and then takes the file's own settings from #SYSTEM. Resolve matches a loosely
 * written topic against those paths, and the default topic, the sitemaps and the context map go
 * through it before they give out or read a path. The object owns the CHMLib handle from Open
 * until its destructor.
 */
#include "base/ChmFile.h"

#include <chm_lib.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "platform/rtl/SysUtils.h"

namespace {

// 64 shifted left by 20 bits is 67108864 bytes; Read turns down anything longer before it
// allocates a buffer.
constexpr int64_t kMaxObject = int64_t(64) << 20;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string WithSlash(const std::string& p) {
  return !p.empty() && p[0] == '/' ? p : "/" + p;
}

std::string DecodeEntities(std::string s) {
  static const std::pair<const char*, const char*> table[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  // The ampersand entity comes last in the table, so "&amp;lt;" ends as the text "&lt;" and isn't
  // decoded a second time to "<". The search goes on after each replacement for the same reason.
  for (const auto& [from, to] : table) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
      s.replace(at, std::strlen(from), to);
  }
  return s;
}

std::string Attribute(const std::string& Tag, const char* Name) {
  // Group 3 holds a double-quoted value, group 4 a single-quoted one and group 5 a bare one;
  // whichever matched is the value.
  static const std::regex attr(R"RX(([A-Za-z_:-]+)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))RX");
  for (std::sregex_iterator it(Tag.begin(), Tag.end(), attr), end; it != end; ++it)
    if (Lower((*it)[1].str()) == Name)
      return DecodeEntities((*it)[3].matched ? (*it)[3].str() : (*it)[4].matched ? (*it)[4].str() : (*it)[5].str());
  return {};
}

// CHMLib calls this once per object; context is the vector that Open passed, which is fPaths.
int Enumerate(chmFile*, chmUnitInfo* ui, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(ui->path);
  return CHM_ENUMERATOR_CONTINUE;
}

uint32_t Le32(const std::string& s, size_t at) {
  if (at + 4 > s.size())
    return 0;
  // Lowest byte first, through unsigned char so that bytes above 127 aren't sign-extended: 10 27
  // 00 00 in hex gives 0x2710, or 10000. A field that runs past the end reads as 0.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const std::string& s, size_t at) {
  if (at + 2 > s.size())
    return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return uint16_t(p[0] | p[1] << 8);
}

std::string CString(const std::string& s, size_t at) {
  if (at >= s.size())
    return {};
  // Text without a terminator runs to the end of the data.
  const size_t end = s.find('\0', at);
  return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

std::vector<TChmSitemapItem> ParseChmSitemap(const std::string& Html) {
  std::vector<TChmSitemapItem> items;
  static const std::regex tag(R"(<\s*(/?)\s*(ul|object|param)\b([^>]*)>)", std::regex::icase);
  // Starts at -1 so that the first UL brings it to 0, the top level. Objects outside any UL are
  // clamped to 0 below.
  int level = -1;
  bool inObject = false, sitemap = false;
  TChmSitemapItem item;
  for (std::sregex_iterator it(Html.begin(), Html.end(), tag), end; it != end; ++it) {
    const bool closing = (*it)[1].length() > 0;
    const std::string name = Lower((*it)[2].str());
    const std::string attrs = (*it)[3].str();
    if (name == "ul") {
      level += closing ? -1 : 1;
    } else if (name == "object") {
      if (!closing) {
        inObject = true;
        sitemap = Lower(Attribute(attrs, "type")) == "text/sitemap";
        item = {};
        item.Level = std::max(0, level);
      } else if (inObject) {
        inObject = false;
        // An item is kept only at its closing tag, and only with the sitemap type and a name, so
        // property blocks and nameless entries drop out.
        if (sitemap && !item.Name.empty())
          items.push_back(item);
      }
    } else if (name == "param" && inObject) {
      const std::string n = Lower(Attribute(attrs, "name"));
      // The first non-empty name wins; an entry may carry further name parameters, and these are
      // passed over.
      if (n == "name" && item.Name.empty())
        item.Name = Attribute(attrs, "value");
      else if (n == "local" && item.Local.empty())
        item.Local = Attribute(attrs, "value");
    }
  }
  return items;
}

std::unique_ptr<TChmFile> TChmFile::Open(const std::string& FileName) {
  chmFile* h = chm_open(FileName.c_str());
  if (!h)
    return nullptr;
  std::unique_ptr<TChmFile> f(new TChmFile);
  // The handle goes into the object before any further work, so the destructor closes it if a
  // later step throws.
  f->fHandle = h;
  f->fFileName = FileName;
  chm_enumerate(h, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES | CHM_ENUMERATE_SPECIAL, Enumerate, &f->fPaths);
  f->ReadSystem();
  return f;
}

TChmFile::~TChmFile() {
  if (fHandle)
    chm_close(fHandle);
}

std::optional<std::string> TChmFile::Read(const std::string& Path) const {
  chmUnitInfo ui{};
  if (chm_resolve_object(fHandle, WithSlash(Path).c_str(), &ui) != CHM_RESOLVE_SUCCESS)
    return std::nullopt;
  if (int64_t(ui.length) > kMaxObject)
    return std::nullopt;
  std::string bytes(size_t(ui.length), '\0');
  // An empty object is a success with an empty string and needs no retrieval. A short read counts
  // as failure, so callers never see a partly filled buffer.
  if (ui.length > 0 &&
      chm_retrieve_object(fHandle, &ui, reinterpret_cast<unsigned char*>(bytes.data()), 0, LONGINT64(ui.length)) !=
          LONGINT64(ui.length))
    return std::nullopt;
  return bytes;
}

bool TChmFile::Exists(const std::string& Path) const {
  chmUnitInfo ui{};
  return chm_resolve_object(fHandle, WithSlash(Path).c_str(), &ui) == CHM_RESOLVE_SUCCESS;
}

std::string TChmFile::Resolve(const std::string& Topic) const {
  std::string t = Topic;
  std::replace(t.begin(), t.end(), '\\', '/');
  if (const size_t hash = t.find('#'); hash != std::string::npos)
    t.erase(hash);
  if (t.empty())
    return {};
  // whole path first, then ever shorter tails (a compiler may have stored the path it was given)
  for (size_t from = 0;;) {
    // For "C:/help/x.htm" this tries "/c:/help/x.htm", then "/help/x.htm", then "/x.htm",
    // comparing in lower case but returning the path as stored.
    const std::string wanted = Lower(WithSlash(t.substr(from)));
    for (const std::string& p : fPaths)
      if (Lower(p) == wanted)
        return p;
    // Searching from the second character on steps over a leading slash, which WithSlash would
    // only put back.
    const size_t slash = t.find('/', from + 1);
    if (slash == std::string::npos)
      return {};
    from = slash + 1;
  }
}

void TChmFile::ReadSystem() {
  // #SYSTEM: a version, then records of code, length and data
  const auto sys = Read("/#SYSTEM");
  if (!sys)
    return;
  // Records start after the 4-byte version. Each has a 4-byte header, so one with 10 bytes of data
  // moves the position on by 14; data cut off by the end of the object is taken as far as it goes.
  for (size_t at = 4; at + 4 <= sys->size();) {
    const uint16_t code = Le16(*sys, at), len = Le16(*sys, at + 2);
    const std::string data = sys->substr(at + 4, len);
    at += 4 + size_t(len);
    const std::string text = CString(data, 0);
    switch (code) {
    case 0: fContentsFile = text; break;
    case 1: fIndexFile = text; break;
    case 2: fDefaultTopic = text; break;
    case 3: fTitle = text; break;
    default: break;
    }
  }
}

std::string TChmFile::DefaultTopic() const {
  // An unset or unknown default resolves to an empty string, which leads on to the first contents
  // entry whose topic exists. Headings have an empty Local and are passed over.
  if (std::string p = Resolve(fDefaultTopic); !p.empty())
    return p;
  for (const TChmSitemapItem& item : Contents())
    if (std::string p = Resolve(item.Local); !p.empty())
      return p;
  return {};
}

std::vector<TChmSitemapItem> TChmFile::Sitemap(const std::string& Named, const char* Extension) const {
  std::string path = Resolve(Named);
  // When the named sitemap isn't found, the first stored path with the right ending is used.
  // Extension must be four characters in lower case, since only the last four are compared.
  if (path.empty())
    for (const std::string& p : fPaths)
      if (p.size() > 4 && Lower(p.substr(p.size() - 4)) == Extension) {
        path = p;
        break;
      }
  const auto html = path.empty() ? std::nullopt : Read(path);
  return html ? ParseChmSitemap(*html) : std::vector<TChmSitemapItem>{};
}

std::vector<TChmSitemapItem> TChmFile::Contents() const {
  return Sitemap(fContentsFile, ".hhc");
}

std::vector<TChmSitemapItem> TChmFile::Index() const {
  return Sitemap(fIndexFile, ".hhk");
}

std::string TChmFile::ContextTopic(uint32_t ContextID) const {
  // #IVB: its length, then pairs of context and offset into #STRINGS
  const auto ivb = Read("/#IVB");
  const auto strings = Read("/#STRINGS");
  if (!ivb || !strings)
    return {};
  // The stated length is capped at the bytes that really follow it, and an object shorter than 4
  // bytes gives 0. A length of 16 yields the pairs at offsets 4 and 12.
  const size_t length = std::min<size_t>(Le32(*ivb, 0), ivb->size() - std::min<size_t>(4, ivb->size()));
  for (size_t at = 4; at + 8 <= 4 + length; at += 8)
    if (Le32(*ivb, at) == ContextID)
      return Resolve(CString(*strings, Le32(*ivb, at + 4)));
  return {};
}
