/*
 * Turns RTF bytes into formatted text in a QTextDocument in one forward pass. Braces save and
 * restore the formatting state, a backslash hands over to the control word parser, and other bytes
 * are text. Text gathers in a buffer that goes to the document as one run, with the format current
 * at that moment. So the buffer has to be written out before the format changes, a paragraph ends
 * or a group closes.
 */
#include "base/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "platform/rtl/RtlString.h"

namespace {

enum class TDest { Text, Skip, ColorTable };

// The state that belongs to a group: pushed at "{" and put back at "}", so a change made inside
// braces ends with them. 24 half-points are 12 pt.
struct TState {
  bool Bold = false;
  int HalfPoints = 24;
  int Color = 0;
  int SkipCount = 1; // \uc
  TDest Dest = TDest::Text;
};

// Destinations whose contents are no text of the document.
bool IsSkippedDestination(std::string_view w) {
  static const char* const names[] = {"fonttbl", "stylesheet", "info", "pict", "header", "footer",
                                      "headerl", "headerr", "footerl", "footerr", "object", "field",
                                      "fldinst", "themedata", "latentstyles", "listtable",
                                      "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "filetbl"};
  for (const char* n : names)
    if (w == n) return true;
  return false;
}

class TReader {
public:
  TReader(std::string_view rtf, QTextDocument* doc) : fIn(rtf), fCursor(doc) {}

  void Run() {
    fCursor.document()->clear();
    fCursor = QTextCursor(fCursor.document());
    while (fPos < fIn.size()) {
      char c = fIn[fPos++];
      if (c == '{') {
        // Beyond the depth limit groups are counted, not saved: their state stays the enclosing one.
        if (fStack.size() < kMaxDepth) fStack.push_back(fState);
        else ++fOverflow;
      } else if (c == '}') {
        if (fOverflow > 0) {
          --fOverflow;
          continue;
        }
        if (fStack.empty()) break; // unbalanced: the text ends here
        // The buffered text was read under the inner group's format, so it goes out before the
        // outer state returns: in "{a{\b x}y}" only the x is bold.
        Flush();
        // A last colour without its semicolon still counts if it has a component. Comparing with
        // the enclosing destination limits this to the brace that ends the table, not one nested
        // in it.
        if (fState.Dest == TDest::ColorTable && fStack.back().Dest != TDest::ColorTable) EndColor(true);
        fState = fStack.back();
        fStack.pop_back();
        if (fStack.empty()) break; // the document's group is closed
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        // line breaks of the file are not text
      } else {
        Char(char16_t(0), c);
      }
    }
    Flush();
  }

private:
  // Takes a UTF-16 unit or, when unit is 0, a byte: ASCII below 128, else looked up in the
  // declared code page. In a colour table only the semicolon byte has an effect.
  void Char(char16_t unit, char byte) {
    if (fState.Dest == TDest::ColorTable) {
      if (byte == ';') EndColor(false);
      return;
    }
    if (fState.Dest != TDest::Text) return;
    if (fPendingSkip > 0) {
      --fPendingSkip;
      return;
    }
    if (unit) {
      fText += QChar(unit);
    } else if (static_cast<unsigned char>(byte) < 128) {
      fText += QChar(char16_t(static_cast<unsigned char>(byte)));
    } else {
      char32_t cp = CodePageToUnicode(static_cast<unsigned char>(byte), fCodePage);
      fText += QString::fromUcs4(&cp, 1);
    }
  }

  void ControlWord() {
    if (fPos >= fIn.size()) return;
    char c = fIn[fPos];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++fPos;
      switch (c) {
      case '\\':
      case '{':
      case '}': Char(char16_t(c), c); break;
      case '\'': {
        if (fPos + 2 > fIn.size()) {
          fPos = fIn.size();
          return;
        }
        std::string hex(fIn.substr(fPos, 2));
        fPos += 2;
        char* end = nullptr;
        long v = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2) return;
        // An \'hh escape counts as one replacement character, so it is dropped as a whole once its
        // digits are consumed.
        if (fPendingSkip > 0) {
          --fPendingSkip;
          return;
        }
        Char(char16_t(0), char(v));
        break;
      }
      case '~': Char(char16_t(0x00A0), 0); break;
      case '_': Char(char16_t(0x2011), 0); break;
      case '*':
        if (fState.Dest == TDest::Text) fStarred = true;
        break;
      case '\r':
      case '\n': Paragraph(); break;
      default: break;
      }
      return;
    }
    size_t start = fPos;
    while (fPos < fIn.size() && std::isalpha(static_cast<unsigned char>(fIn[fPos]))) ++fPos;
    std::string_view word = fIn.substr(start, fPos - start);
    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    if (fPos < fIn.size() && fIn[fPos] == '-') {
      negative = true;
      ++fPos;
    }
    while (fPos < fIn.size() && std::isdigit(static_cast<unsigned char>(fIn[fPos]))) {
      hasParam = true;
      // Digits past the limit are still consumed, so they do not turn up as text, but no longer
      // added, so the product stays within long long.
      if (param < 1000000000) param = param * 10 + (fIn[fPos] - '0');
      ++fPos;
    }
    if (negative) param = -param;
    // One space after a control word is its delimiter, not text: "\b  x" leaves a single space
    // before the x.
    if (fPos < fIn.size() && fIn[fPos] == ' ') ++fPos;
    Word(word, hasParam, int(param));
  }

  void Word(std::string_view w, bool hasParam, int p) {
    // The star holds for one word, so it is cleared before any branch returns. The colour table is
    // tested ahead of it and is read even when starred.
    bool starred = std::exchange(fStarred, false);
    if (IsSkippedDestination(w)) {
      fState.Dest = TDest::Skip;
      return;
    }
    if (w == "colortbl") {
      fState.Dest = TDest::ColorTable;
      fColors.clear();
      fRgb = {0, 0, 0};
      fRgbSet = false;
      return;
    }
    if (fState.Dest == TDest::ColorTable) {
      if (w == "red") fRgb[0] = p, fRgbSet = true;
      else if (w == "green") fRgb[1] = p, fRgbSet = true;
      else if (w == "blue") fRgb[2] = p, fRgbSet = true;
      return;
    }
    if (starred) {
      // An ignorable destination we do not know.
      fState.Dest = TDest::Skip;
      return;
    }
    if (fState.Dest != TDest::Text) return;
    if (w == "ansicpg") {
      if (hasParam && IsCodePageSupported(unsigned(p))) fCodePage = unsigned(p);
    } else if (w == "u") {
      if (!hasParam) return;
      // Negative numbers stand for the upper half of the 16-bit range: -3913 + 65536 = 61623.
      int v = p < 0 ? p + 65536 : p;
      if (fPendingSkip > 0) fPendingSkip = 0;
      if (v > 0 && v < 65536) Char(char16_t(v), 0);
      fPendingSkip = fState.SkipCount;
    } else if (w == "uc") {
      if (hasParam && p >= 0) fState.SkipCount = p;
    } else if (w == "b") {
      Flush();
      fState.Bold = !hasParam || p != 0;
    } else if (w == "fs") {
      Flush();
      if (hasParam && p > 0) fState.HalfPoints = p;
    } else if (w == "cf") {
      Flush();
      fState.Color = hasParam ? p : 0;
    } else if (w == "plain") {
      Flush();
      fState.Bold = false;
      fState.HalfPoints = 24;
      fState.Color = 0;
    } else if (w == "par") {
      Paragraph();
    } else if (w == "line") {
      Char(char16_t(0x2028), 0);
    } else if (w == "tab") {
      Char(char16_t('\t'), 0);
    } else if (w == "emdash") {
      Char(char16_t(0x2014), 0);
    } else if (w == "endash") {
      Char(char16_t(0x2013), 0);
    }
    // \rtf \ansi \deff \deflang \f \pard and unknown words change nothing here.
  }

  void EndColor(bool onlyWhenSet) {
    if (onlyWhenSet && !fRgbSet) return;
    // An entry without components becomes an invalid colour but still takes an index. In
    // "\colortbl;\red255\green0\blue0;" the first semicolon fills index 0, and \cf1 is red.
    fColors.push_back(fRgbSet ? QColor(fRgb[0] & 255, fRgb[1] & 255, fRgb[2] & 255) : QColor());
    fRgb = {0, 0, 0};
    fRgbSet = false;
  }

  void Paragraph() {
    if (fState.Dest != TDest::Text) return;
    // Without this the finished paragraph's text would land in the new block.
    Flush();
    fCursor.insertBlock();
    fPendingSkip = 0;
  }

  void Flush() {
    if (fText.isEmpty()) return;
    QTextCharFormat f;
    f.setFontWeight(fState.Bold ? QFont::Bold : QFont::Normal);
    f.setFontPointSize(fState.HalfPoints / 2.0);
    // Index 0, an index past the table and an invalid entry leave the foreground unset, so the
    // default colour applies.
    if (fState.Color > 0 && fState.Color < int(fColors.size()) && fColors[size_t(fState.Color)].isValid())
      f.setForeground(fColors[size_t(fState.Color)]);
    fCursor.insertText(fText, f);
    fText.clear();
  }

  std::string_view fIn;
  size_t fPos = 0;
  QTextCursor fCursor;
  TState fState;
  static constexpr size_t kMaxDepth = 4096;
  std::vector<TState> fStack;
  size_t fOverflow = 0;
  QString fText;
  unsigned fCodePage = GetAnsiCodePage();
  int fPendingSkip = 0;
  bool fStarred = false;
  std::vector<QColor> fColors;
  std::array<int, 3> fRgb{0, 0, 0};
  bool fRgbSet = false;
};

} // namespace

void ReadRtf(std::string_view rtf, QTextDocument* document) {
  if (!document) return;
  TReader(rtf, document).Run();
}
