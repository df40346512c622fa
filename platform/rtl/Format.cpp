// Format: the platform's %-directive language over a list of TVarRec.
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Expands a format text by copying plain runs and handing each % directive to a parser, which
// reads index, width, precision and type letter in that order. The parsed type picks a conversion,
// and the resulting text is padded before it joins the output. Arguments are taken through one
// shared cursor, so a '*' uses up an argument ahead of the value it applies to. A malformed
// directive, a wrong argument kind or a missing argument raises EConvertError, so no partial text
// is returned. The free functions build a formatter for one call and run it once.
class TFormatter {
public:
  TFormatter(std::string_view format, const TVarRec* args, size_t count, const TFormatSettings& fs)
      : fFormat(format), fArgs(args), fCount(count), fFs(fs) {}

  std::string Run() {
    std::string out;
    out.reserve(fFormat.size() + 16);
    size_t i = 0;
    while (i < fFormat.size()) {
      size_t pct = fFormat.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(fFormat.substr(i));
        break;
      }
      out.append(fFormat.substr(i, pct - i));
      i = pct + 1;
      // A '%' as the last character has no type letter to read, so it is an error rather than
      // literal text.
      if (i >= fFormat.size()) Invalid();
      if (fFormat[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      Directive(i, out);
    }
    return out;
  }

private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(fFormat) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void Missing() const {
    throw EConvertError("No argument for format '" + std::string(fFormat) + "'");
  }

  // Hands out the argument under the cursor and moves on. The bounds check sits here, so an index
  // set too high by a directive is reported when the argument is fetched.
  const TVarRec& Next() {
    if (fNext >= fCount) Missing();
    return fArgs[fNext++];
  }

  // A number or '*' (taken from the arguments); -1 when neither is there.
  int Number(size_t& i) {
    if (i < fFormat.size() && fFormat[i] == '*') {
      ++i;
      const TVarRec& a = Next();
      if (a.Kind != TVarRec::TKind::Int && a.Kind != TVarRec::TKind::Int64) Invalid();
      return static_cast<int>(a.I64);
    }
    if (i >= fFormat.size() || fFormat[i] < '0' || fFormat[i] > '9') return -1;
    long long n = 0;
    while (i < fFormat.size() && fFormat[i] >= '0' && fFormat[i] <= '9') {
      n = n * 10 + (fFormat[i++] - '0');
      // Checking after each digit stops a long run of digits before n can overflow; the largest
      // accepted value is 16777216.
      if (n > 1 << 24) Invalid();
    }
    return static_cast<int>(n);
  }

  void Directive(size_t& i, std::string& out) {
    bool left = false;
    int width = -1, prec = -1;
    // [index:] is a number or '*' followed by ':'.
    size_t j = i;
    // Looks ahead with j and leaves i alone, because digits here may be an index or a width. In
    // "%2:5d" the ':' makes 2 the index and 5 the width; in "%5d" there is no ':' and 5 is read
    // again below as the width.
    while (j < fFormat.size() && fFormat[j] >= '0' && fFormat[j] <= '9')
      ++j;
    if (j == i && j < fFormat.size() && fFormat[j] == '*') ++j;
    if (j > i && j < fFormat.size() && fFormat[j] == ':') {
      int n = Number(i);
      if (n < 0) Invalid();
      // Moves the cursor instead of picking a single argument, so later directives carry on from
      // here: in "%1:s %s" the second directive takes argument 2.
      fNext = static_cast<size_t>(n);
      ++i;
    }
    if (i < fFormat.size() && fFormat[i] == '-') {
      left = true;
      ++i;
    }
    width = Number(i);
    if (width < -1) { // a negative '*' width justifies left
      left = true;
      width = -width;
    }
    if (i < fFormat.size() && fFormat[i] == '.') {
      ++i;
      // a point without digits is precision 0 ("%0.n": no decimals)
      const bool digits = i < fFormat.size() && ((fFormat[i] >= '0' && fFormat[i] <= '9') || fFormat[i] == '*');
      prec = digits ? Number(i) : 0;
      if (prec < 0) prec = -1;
    }
    // The text ended before a type letter, as in "%5".
    if (i >= fFormat.size()) Invalid();
    char type = fFormat[i++];
    std::string text = Convert(type, prec);
    Pad(out, text, width, left);
  }

  void Pad(std::string& out, const std::string& text, int width, bool left) {
    size_t len = Utf8Length(text);
    // Width counts code points, not bytes: a two-letter Cyrillic word of four bytes gets three
    // spaces at width 5. Testing width > 0 first keeps the "no width" value -1 from turning into a
    // huge size_t. Longer text is never cut.
    size_t fill = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
    if (!left) out.append(fill, ' ');
    out += text;
    if (left) out.append(fill, ' ');
  }

  static bool IsInt(const TVarRec& a) {
    return a.Kind == TVarRec::TKind::Int || a.Kind == TVarRec::TKind::Int64 ||
           a.Kind == TVarRec::TKind::UInt64;
  }

  // Precision is a minimum number of digits, and the sign is added after the zeros: -5 with
  // precision 3 gives "-005".
  std::string WithPrecision(std::string digits, bool negative, int prec) {
    if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, prec - digits.size(), '0');
    return negative ? "-" + digits : digits;
  }

  std::string Convert(char type, int prec) {
    switch (type) {
    case 'd':
    case 'D': {
      const TVarRec& a = Next();
      if (!IsInt(a)) Invalid();
      if (a.Kind == TVarRec::TKind::UInt64) return WithPrecision(std::to_string(a.U64), false, prec);
      // Negates in unsigned arithmetic, since the lowest int64 value has no positive counterpart
      // in the signed type.
      uint64_t mag = a.I64 < 0 ? 0 - static_cast<uint64_t>(a.I64) : static_cast<uint64_t>(a.I64);
      return WithPrecision(std::to_string(mag), a.I64 < 0, prec);
    }
    case 'u':
    case 'U': {
      const TVarRec& a = Next();
      if (!IsInt(a)) Invalid();
      return WithPrecision(std::to_string(Unsigned(a)), false, prec);
    }
    case 'x':
    case 'X': {
      const TVarRec& a = Next();
      if (!IsInt(a)) Invalid();
      return WithPrecision(IntToHexUnsigned(Unsigned(a), 0), false, prec);
    }
    case 'p':
    case 'P': {
      const TVarRec& a = Next();
      if (a.Kind != TVarRec::TKind::Pointer) Invalid();
      return IntToHexUnsigned(reinterpret_cast<uintptr_t>(a.Ptr), 16);
    }
    case 's':
    case 'S': {
      const TVarRec& a = Next();
      std::string s;
      if (a.Kind == TVarRec::TKind::String)
        s = std::string(a.Str);
      else if (a.Kind == TVarRec::TKind::Char)
        s = std::string(1, a.Chr);
      else
        Invalid();
      // For strings, precision is a maximum length in code points. Cutting at the offset from
      // Utf8Offset keeps a multi-byte character whole.
      if (prec >= 0 && Utf8Length(s) > static_cast<size_t>(prec))
        s.resize(Utf8Offset(s, static_cast<size_t>(prec)));
      return s;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'n':
    case 'N':
    case 'm':
    case 'M':
      // Setting bit 0x20 turns an upper-case ASCII letter into lower case, so Float has one case
      // label per format: 'E' (0x45) becomes 'e' (0x65).
      return Float(type | 0x20, prec);
    default:
      Invalid();
    }
  }

  // A 32-bit Int is cut to its own width first, so -1 gives 4294967295 ("FFFFFFFF" in hex) and not
  // a 64-bit value.
  static uint64_t Unsigned(const TVarRec& a) {
    if (a.Kind == TVarRec::TKind::Int) return static_cast<uint32_t>(a.I64);
    return a.U64;
  }

  std::string Float(char type, int prec) {
    const TVarRec& a = Next();
    bool isCurr = a.Kind == TVarRec::TKind::Currency;
    if (a.Kind != TVarRec::TKind::Double && !isCurr) Invalid();
    if (prec > 18) prec = 18;
    // Curr is read when the argument really is a Currency; otherwise a zero stands in and c goes
    // unused. The 'f', 'n' and 'm' formats use c directly, while 'e' and 'g' go through the
    // double.
    Currency c = Currency::FromRaw(isCurr ? a.Curr : 0);
    double d = isCurr ? c.ToDouble() : a.Dbl;
    switch (type) {
    case 'e':
      return FloatToStrF(d, ffExponent, prec < 0 ? 15 : prec, 3, fFs);
    case 'g':
      return FloatToStrF(d, ffGeneral, prec < 0 ? 15 : prec, 0, fFs);
    case 'f':
      return isCurr ? CurrToStrF(c, ffFixed, prec < 0 ? 2 : prec, fFs)
                    : FloatToStrF(d, ffFixed, 18, prec < 0 ? 2 : prec, fFs);
    case 'n':
      return isCurr ? CurrToStrF(c, ffNumber, prec < 0 ? 2 : prec, fFs)
                    : FloatToStrF(d, ffNumber, 18, prec < 0 ? 2 : prec, fFs);
    default: {
      // Without a precision, money takes its decimals from the settings, where 'f' and 'n' fall
      // back to 2.
      int digits = prec < 0 ? fFs.CurrencyDecimals : prec;
      return isCurr ? CurrToStrF(c, ffCurrency, digits, fFs) : FloatToStrF(d, ffCurrency, 18, digits, fFs);
    }
    }
  }

  std::string_view fFormat;
  const TVarRec* fArgs;
  size_t fCount;
  // Held by reference, as the format and arguments are held by view and pointer, so a formatter
  // must not outlive what it was built from.
  const TFormatSettings& fFs;
  size_t fNext = 0;
};

} // namespace

std::string Format(std::string_view format, std::initializer_list<TVarRec> args,
                   const TFormatSettings& settings) {
  return TFormatter(format, args.begin(), args.size(), settings).Run();
}

std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
  return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, const std::vector<TVarRec>& args,
                   const TFormatSettings& settings) {
  return TFormatter(format, args.data(), args.size(), settings).Run();
}

std::string Format(std::string_view format, const std::vector<TVarRec>& args) {
  return Format(format, args, FormatSettings());
}
