// Texts of the task dialogs: button captions, typography, long-word breaking.
#include <cstdlib>
#include <string_view>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

// The no-break space counts as white as well, so words end at it just as they do at an ordinary
// blank.
bool IsWhite(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0;
}

bool IsControl(char32_t c) {
  return c < 0x20;
}

bool In(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// After , . : ; no blank is added before these.
bool NoBlankAfterPunctuation(char32_t c) {
  return IsWhite(c) || IsControl(c) || (c >= '0' && c <= '9') || In(c, U"!&'()*+,./:;<=>?@[]\\^_");
}

// A closing single quote is followed by one of these.
bool ClosesSingleQuote(char32_t c) {
  return IsWhite(c) || IsControl(c) || In(c, U"!*+,-./:;[]\\^_`");
}

// A long word may be cut after any of these, which lets a path break behind a slash or a compound
// behind its hyphen.
bool IsBreakChar(char32_t c) {
  return IsControl(c) || In(c, U" !*+,-./:;[]\\^_`");
}

} // namespace

// Computes a * b / c in 64 bits and rounds halves away from zero: MulDiv(14, 13, 8) is (182 + 4) /
// 8 = 23, and MulDiv(-7, 1, 2) is -4. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = (long long)a * b;
  long long q = (std::llabs(p) + std::llabs((long long)c) / 2) / std::llabs((long long)c);
  return int(((p < 0) != (c < 0)) ? -q : q);
}

std::string ButtonCaption(int id) {
  struct TEntry {
    int Id;
    const char* Key;
    const char* Default;
  };
  static const TEntry kCaptions[] = {
      {mrOk, "OKButton", "OK"},
      {mrCancel, "CancelButton", "Cancel"},
      {mrAbort, "AbortButton", "&Abort"},
      {mrRetry, "RetryButton", "&Retry"},
      {mrIgnore, "IgnoreButton", "&Ignore"},
      {mrYes, "YesButton", "&Yes"},
      {mrNo, "NoButton", "&No"},
      {mrClose, "CloseButton", "Close"},
      {mrContinue, "ContinueButton", "&Continue"},
      {mrAll, "AllButton", "&All"},
      {mrNoToAll, "NoToAllButton", "N&o to All"},
      {mrYesToAll, "YesToAllButton", "Yes to &All"},
  };
  // The shield flag is removed for the lookup only. An id that is not in the table is shown in
  // hexadecimal with its flag still included.
  int plain = id & ~ShieldButtonFlag;
  for (const TEntry& e : kCaptions)
    if (e.Id == plain) return Translator().Translate("Dialog_Default_Constants", e.Key, e.Default);
  return Format("0x%x", {id});
}

// The flag is masked out of the list entries but not out of id, so callers must pass an id without
// it.
int IndexOfButton(int id, const std::vector<int>& buttons) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if ((buttons[i] & ~ShieldButtonFlag) == id) return int(i);
  return -1;
}

// The order of list is the priority, not the order of the buttons: {mrOk, mrYes} against the
// buttons {mrYes, mrOk} gives 1, the position of mrOk.
int IndexOfAnyButton(const std::vector<int>& list, const std::vector<int>& buttons) {
  for (int id : list)
    if (int i = IndexOfButton(id, buttons); i >= 0) return i;
  return -1;
}

namespace {

// The end of the word at i when it holds "://" (an address, copied as it stands), else i.
size_t AddressEnd(const std::u32string& s, size_t i, size_t n) {
  size_t e = i;
  while (e < n && !IsWhite(s[e])) ++e;
  return std::u32string_view(s).substr(i, e - i).find(U"://") != std::u32string_view::npos ? e : i;
}

} // namespace

std::string Typographize(const std::string& text, bool english, int maxLength) {
  std::u32string s = Utf8ToUtf32(text);
  const size_t n = s.size();
  // The extra blank makes the end of the text count as white, so trailing blanks are dropped like
  // other surplus ones. The loop stops at n and never copies it.
  s += U' '; // look-ahead
  enum { Normal, InDouble, InSingle } state = Normal;
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i], next = s[i + 1];
    bool prevWhite = i > 0 && IsWhite(s[i - 1]);
    // Addresses are looked for only at the start of a word or behind an opening parenthesis. Their
    // punctuation must not gain blanks; only ampersands are doubled, as in the rest of the text.
    if (state == Normal && (i == 0 || prevWhite || s[i - 1] == '(')) {
      if (size_t end = AddressEnd(s, i, n); end > i) {
        for (; i < end; ++i) {
          if (s[i] == '&') out += U'&';
          out += s[i];
        }
        // The loop's own increment follows, so step back to make it continue with the first
        // character after the address.
        --i;
        continue;
      }
    }
    switch (state) {
    case Normal:
      if (c == '\t' || c == ' ' || c == 0xA0) {
        // Only the last blank of a run survives, and one before a line break is dropped: "a  b"
        // becomes "a b".
        if (!IsWhite(next)) out += c;
      } else if (c == '"') {
        out += english ? U'\u201C' : U'\u00AB';
        state = InDouble;
      } else if (c == '&') {
        out += U"&&";
      } else if (c == '\'' && (i == 0 || prevWhite)) {
        // Only a quote at the start of a word opens a quotation, so the apostrophe in "don't"
        // leaves the state alone.
        out += c;
        state = InSingle;
      } else if (c == ',' || c == '.' || c == ':' || c == ';') {
        out += c;
        // "a,b" becomes "a, b", while "3.14" stays whole because a digit follows the point.
        if (!NoBlankAfterPunctuation(next)) out += U' ';
      } else if (c == '-' && prevWhite && IsWhite(next)) {
        out += U'\u2014';
      } else {
        out += c;
      }
      break;
    case InDouble:
      if (c == '"') {
        out += english ? U'\u201D' : U'\u00BB';
        state = Normal;
      } else if (c == '&') {
        out += U"&&";
      } else {
        out += c;
      }
      break;
    case InSingle:
      if (c == '&') {
        out += U"&&";
      } else {
        out += c;
        if (c == '\'' && (i + 1 == n || ClosesSingleQuote(next))) state = Normal;
      }
      break;
    }
  }
  std::string result = Utf32ToUtf8(out);
  // The length is counted in characters after the ampersands were doubled, not in UTF-8 bytes.
  if (maxLength > 0 && out.size() > size_t(maxLength)) result = BreakLongWords(result, maxLength);
  return result;
}

std::string BreakLongWords(const std::string& text, int maxLength) {
  // With a limit below 2 there is no sensible place to cut, so the text is returned unchanged.
  if (maxLength <= 1) return text;
  std::u32string s = Utf8ToUtf32(text), out;
  const size_t max = size_t(maxLength);
  size_t i = 0;
  while (i < s.size()) {
    if (IsWhite(s[i])) {
      out += s[i++];
      continue;
    }
    size_t end = i;
    while (end < s.size() && !IsWhite(s[end]))
      ++end;
    if (end - i < max) {
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    // After the last break character among the first max - 1, else after the max-th character; the
    // rest of the word is looked at again.
    size_t cut = i + max;
    for (size_t k = i + max - 1; k-- > i;)
      if (IsBreakChar(s[k])) {
        cut = k + 1;
        break;
      }
    out.append(s, i, cut - i);
    out += U' ';
    // The cut lies at least one character past i, so the loop always advances. With a limit of 5,
    // "abcdefgh" becomes "abcde fgh".
    i = cut;
  }
  return Utf32ToUtf8(out);
}
