/*
 * Checks the RTF writer and reader against each other and against an outside program.
 * PlainTextToRtf's output is compared as text, read back through ReadRtf into a QTextDocument, and
 * passed through a shell to unrtf. Most reader cases go through PlainOf, which reduces a document
 * to UTF-8 plain text, so only the formatting test looks at fragments. The HTML that unrtf prints
 * has to lose its tags and then its entities before it can be compared with the source text.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "RunCommand.h"
#include "base/RtfReader.h"
#include "base/wdRtfUtils.h"
#include "controls/forms/tests/FormsTestUtil.h"

namespace {

// Each call fills a fresh document, so no state carries over between cases. toPlainText joins
// blocks with '\n', which is how a \par appears in the expected strings.
std::string PlainOf(std::string_view rtf) {
  QTextDocument doc;
  ReadRtf(rtf, &doc);
  return doc.toPlainText().toStdString();
}

TEST(PlainTextToRtf, FormatAndEscapes) {
  // RTF gives font sizes in half points, so 10 is written as \fs20 and the 9 below as \fs18.
  EXPECT_EQ(PlainTextToRtf("A {b} \\ c", "Arial", 10),
            "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\froman\\fcharset204 Arial;}}\r\n"
            "\\cf1\\f0\\fs20\\pard\r\n"
            "A \\{b\\} \\\\ c\\par \r\n}");
  // Cyrillic and an em dash as \uN? with the decimal UTF-16 code.
  std::string rtf = PlainTextToRtf("Пр — x", "Times New Roman", 9);
  EXPECT_NE(rtf.find("\\fs18\\pard\r\n\\u1055?\\u1088? \\u8212? x\\par \r\n}"), std::string::npos) << rtf;
  // Text cannot inject control words or groups.
  EXPECT_EQ(PlainOf(PlainTextToRtf("}{\\b x\\par y", "Arial", 10)), "}{\\b x\\par y\n");
  // Line breaks of the text are line breaks inside the one paragraph.
  QTextDocument doc;
  ReadRtf(PlainTextToRtf("one\r\ntwo\nthree", "Arial", 10), &doc);
  // The block's own text is compared because it keeps U+2028. toPlainText turns that character
  // into '\n', which would look the same as a new paragraph.
  EXPECT_EQ(doc.firstBlock().text(), QString("one\u2028two\u2028three"));
}

// Goes through the matches from left to right, copying the text between them unchanged and each
// entity as UTF-8; "a&#1055;b" becomes "aПb". It is a single pass, so "&amp;lt;" ends as "&lt;"
// and not as "<".
std::string DecodeHtml(std::string s) {
  // unrtf writes characters as numeric entities and a few named ones.
  std::string out;
  std::regex ent("&(#x?[0-9a-fA-F]+|amp|lt|gt|quot|nbsp|mdash);");
  // The iterator keeps pointing into s and ent, so both must stay alive and unchanged until the
  // loop ends.
  auto begin = std::sregex_iterator(s.begin(), s.end(), ent);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += s.substr(last, size_t(it->position()) - last);
    std::string e = (*it)[1];
    char32_t cp = 0;
    if (e == "amp") cp = '&';
    else if (e == "lt") cp = '<';
    else if (e == "gt") cp = '>';
    else if (e == "quot") cp = '"';
    else if (e == "nbsp") cp = 0xA0;
    else if (e == "mdash") cp = 0x2014;
    else if (e[1] == 'x') cp = char32_t(std::stoul(e.substr(2), nullptr, 16));
    else cp = char32_t(std::stoul(e.substr(1)));
    out += QString::fromUcs4(&cp, 1).toStdString();
    last = size_t(it->position() + it->length());
  }
  return out + s.substr(last);
}

TEST(PlainTextToRtf, UnrtfReadsItBack) {
  const std::string text = "A {b} \\ c Привет — ёж";
  char dir[] = "/tmp/rtfXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/t.rtf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // unrtf opens it.
  std::ofstream(file, std::ios::binary) << PlainTextToRtf(text, "Arial", 10);
  std::string cmd = "unrtf --html '" + file + "' 2>/dev/null";
  int status = 0;
  std::string html = RunCommand(cmd, status);
  ASSERT_EQ(status, 0) << "unrtf failed or missing";
  std::remove(file.c_str());
  rmdir(dir);
  // The body's text without tags, entities decoded.
  size_t body = html.find("<body");
  ASSERT_NE(body, std::string::npos) << html;
  // Tags go first and entities second. In the other order a decoded '<' from the text would be
  // taken for the start of a tag.
  std::string inner = std::regex_replace(html.substr(body), std::regex("<[^>]*>"), "");
  inner = DecodeHtml(inner);
  inner = std::regex_replace(inner, std::regex("[\r\n]"), "");
  EXPECT_NE(inner.find(text), std::string::npos) << inner;
}

TEST(RtfReader, TextEscapesAndCodePage) {
  struct {
    const char* name;
    const char* rtf;
    const char* plain;
  } cases[] = {
      {"unicode escapes", "{\\rtf1\\ansi \\u1055?\\u1088?}", "Пр"},
      {"negative unicode", "{\\rtf1 \\u-3913?}", "\uF0B7"},
      {"braces and backslash literal", "{\\rtf1 a\\{b\\}\\\\c}", "a{b}\\c"},
      {"hex in declared code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", "Пр"},
      {"hex after unicode skipped", "{\\rtf1\\ansicpg1251\\uc1 \\u1055\\'cf x}", "П x"},
      {"font table skipped", "{\\rtf1{\\fonttbl{\\f0\\froman Arial;}}hi}", "hi"},
      {"ignorable destination skipped", "{\\rtf1{\\*\\generator Foo;}{\\*\\unknown z}t}", "t"},
      {"unknown words ignored", "{\\rtf1\\zork12 \\blah a}", "a"},
      {"paragraphs", "{\\rtf1 one\\par two}", "one\ntwo"},
      {"unbalanced close ends the text", "{\\rtf1 a}}b", "a"},
      {"nothing after the document", "{\\rtf1 a}b", "a"},
      {"truncated group", "{\\rtf1 {\\b bold", "bold"},
      {"truncated escape", "{\\rtf1 x\\'c", "x"},
      {"truncated word", "{\\rtf1 x\\", "x"},
      {"lone backslash number", "{\\rtf1 \\u}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainOf(c.rtf), c.plain) << c.name;
}

TEST(RtfReader, Formatting) {
  QTextDocument doc;
  // The colour table opens with an empty entry 0, so \cf1 is the red one. The first space after
  // \b0 only ends the control word; the second is text and gives " thin".
  ReadRtf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\fs20 plain \\b\\cf1\\fs40 big\\b0  thin}", &doc);
  std::vector<QTextCharFormat> formats;
  std::vector<QString> texts;
  // Qt merges neighbouring text of equal format into one fragment, so each fragment here marks a
  // change of format.
  for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
    formats.push_back(it.fragment().charFormat());
    texts.push_back(it.fragment().text());
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "plain ");
  EXPECT_EQ(formats[0].fontPointSize(), 10);
  EXPECT_EQ(formats[0].fontWeight(), QFont::Normal);
  EXPECT_EQ(texts[1], "big");
  EXPECT_EQ(formats[1].fontWeight(), QFont::Bold);
  EXPECT_EQ(formats[1].fontPointSize(), 20);
  EXPECT_EQ(formats[1].foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(texts[2], " thin");
  EXPECT_EQ(formats[2].fontWeight(), QFont::Normal);
}

// The loop checks nothing by itself: a crash or a hang is the failure. The seed is fixed, so each
// run feeds the same 200 strings of 64 characters.
TEST(RtfReader, NeverCrashesOnNoise) {
  std::string noise;
  unsigned seed = 12345;
  const char alphabet[] = "{}\\'u-0123456789abfscpar? \xcf\xff";
  for (int round = 0; round < 200; ++round) {
    noise.clear();
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1103515245 + 12345;
      // The low bits of such a generator repeat quickly, so the upper ones pick the character. The
      // -1 leaves out the literal's closing zero.
      noise += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    QTextDocument doc;
    ReadRtf(noise, &doc);
  }
  // Deep nesting costs no more than the depth limit.
  std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}y";
  // The text inside 100000 groups still arrives, and the closing braces still pair up, so the y
  // lies past the end of the document and is dropped.
  EXPECT_EQ(PlainOf(deep), "x");
}

TEST(LoadRichEditFromRtf, CyrillicBecomesUnicodeEscape) {
  EXPECT_EQ(RtfTo8Bit("{\\rtf1 Пх}"), "{\\rtf1 \\u1055?\\u1093?}");
  InitFormsTestApp();
  QTextEdit edit;
  edit.setPlainText("old");
  LoadRichEditFromRtf(&edit, PlainTextToRtf("Привет {мир}", "Arial", 10));
  // The last '\n' comes from the \par that PlainTextToRtf writes after the text, which opens an
  // empty second block.
  EXPECT_EQ(edit.toPlainText().toStdString(), "Привет {мир}\n");
}

} // namespace
