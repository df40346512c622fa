/*
 * Builds RTF out of plain text and turns UTF-8 RTF into the 8-bit form that ReadRtf gets. Both
 * ways go through EachUnit, which differs only in what its callback does with units below 128.
 */
#include "base/wdRtfUtils.h"

#include <QTextDocument>
#include <QTextEdit>

#include "base/RtfReader.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Each UTF-16 unit from 128 on as \uN?, the others through plain (which escapes or copies them).
template <class Plain> void EachUnit(std::string_view utf8, std::string& out, Plain plain) {
  std::u16string units = Utf8ToUtf16(utf8);
  for (char16_t u : units) {
    if (u >= 128) {
      out += "\\u";
      out += std::to_string(unsigned(u));
      out += '?';
    } else {
      plain(char(u), out);
    }
  }
}

std::string EscapeRtf(std::string_view utf8) {
  std::string out;
  char prev = 0;
  EachUnit(utf8, out, [&prev](char c, std::string& o) {
    if (c == '\\' || c == '{' || c == '}') {
      o += '\\';
      o += c;
    } else if (c == '\r') {
      o += "\\line ";
    } else if (c == '\n') {
      // CR LF is one break: the CR has already written \line.
      if (prev != '\r') o += "\\line ";
    } else {
      o += c;
    }
    prev = c;
  });
  return out;
}

} // namespace

std::string PlainTextToRtf(std::string_view text, std::string_view fontName, int fontSize) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\froman\\fcharset204 ";
  out += EscapeRtf(fontName);
  out += ";}}\r\n\\cf1\\f0\\fs";
  // \fs counts half points, so size 10 gives \fs20.
  out += std::to_string(fontSize * 2);
  out += "\\pard\r\n";
  out += EscapeRtf(text);
  out += "\\par \r\n}";
  return out;
}

std::string RtfTo8Bit(std::string_view utf8) {
  std::string out;
  // Backslashes and braces pass unescaped because the input is already RTF.
  EachUnit(utf8, out, [](char c, std::string& o) { o += c; });
  return out;
}

void LoadRichEditFromRtf(QTextEdit* edit, std::string_view rtf) {
  if (!edit) return;
  ReadRtf(RtfTo8Bit(rtf), edit->document());
}
