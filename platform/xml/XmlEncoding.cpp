#include "platform/xml/XmlEncoding.h"

#include <cerrno>
#include <iconv.h>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"

namespace xmlenc {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The encoding named by a leading <?xml ... encoding="..."?>, or "" when there is none.
std::string DeclaredEncoding(std::string_view s) {
  if (!StartsWith(s, "<?xml")) return {};
  size_t end = s.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view decl = s.substr(0, end);
  size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p += 8;
  while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
    ++p;
  if (p >= decl.size() || decl[p] != '=') return {};
  ++p;
  while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
    ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
  char q = decl[p++];
  size_t e = decl.find(q, p);
  if (e == std::string_view::npos) return {};
  return std::string(decl.substr(p, e - p));
}

bool IsUtf8Name(const std::string& enc) {
  std::string u = UpperCase(enc);
  return u == "UTF-8" || u == "UTF8";
}

std::string Transcode(std::string_view bytes, const std::string& from, const std::string& source) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == (iconv_t)-1)
    throw EXmlParseError(Format("Unknown encoding \"%s\" in XML %s, line 1", {from, source}), source, 1);
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t done = 0;
  while (inLeft > 0) {
    char* o = out.data() + done;
    size_t oLeft = out.size() - done;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    done = out.size() - oLeft;
    if (r != (size_t)-1) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    iconv_close(cd);
    size_t at = bytes.size() - inLeft;
    int line = LineOfOffset(bytes, at);
    throw EXmlParseError(Format("Invalid %s byte sequence in XML %s, line %d", {from, source, line}), source,
                         line);
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

} // namespace

int LineOfOffset(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  int line = 1;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') ++line;
  return line;
}

std::string DecodeXmlBytes(std::string_view bytes, const std::string& source) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) return Transcode(bytes.substr(2), "UTF-16LE", source);
  if (StartsWith(bytes, "\xFE\xFF")) return Transcode(bytes.substr(2), "UTF-16BE", source);
  if (StartsWith(bytes, std::string_view("<\0?\0", 4))) return Transcode(bytes, "UTF-16LE", source);
  if (StartsWith(bytes, std::string_view("\0<\0?", 4))) return Transcode(bytes, "UTF-16BE", source);
  std::string enc = DeclaredEncoding(bytes);
  if (enc.empty() || IsUtf8Name(enc)) return std::string(bytes);
  return Transcode(bytes, enc, source);
}

} // namespace xmlenc
