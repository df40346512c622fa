// The number edit's settings, grammar, conversions, limits and change events.
#include "controls/controls/VornaNumberEdit.h"

#include <cstring>

#include "controls/controls/ControlTexts.h"
#include "platform/rtl/Exception.h"

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Both sources of a bad number end here: text that AsValue cannot parse and a scale that
// SetAsValue refuses. It does not return, so callers need no result path after it.
[[noreturn]] void InvalidValue(const std::string& text) {
  std::string fmt = ControlText("NumberEdit", "InvalidValue", "Invalid numeric value \"%s\"");
  throw EInvalidOpException(Format(fmt, {text}));
}

// "%.*d" of the mantissa at a minimum of decimals + 1 digits, DS ahead of the last decimals.
std::string TextOf(TNumberEditValue v, char ds) {
  // The magnitude is taken in unsigned arithmetic because INT64_MIN has no positive int64_t
  // counterpart.
  uint64_t a = v.Value < 0 ? uint64_t(0) - uint64_t(v.Value) : uint64_t(v.Value);
  char digits[24];
  int n = 0;
  do
    digits[n++] = char('0' + a % 10), a /= 10;
  while (a);
  // Zeros fill up to one integer digit: Value 5 with Decimals 2 collects "5", "0", "0" and comes
  // out as "0.05". The digits are gathered lowest first, hence the backward loop below.
  while (n < v.Decimals + 1)
    digits[n++] = '0';
  std::string s;
  if (v.Value < 0) s += '-';
  for (int i = n - 1; i >= 0; --i) {
    s += digits[i];
    if (i == v.Decimals && v.Decimals > 0) s += ds;
  }
  return s;
}
} // namespace

char TVornaNumberEdit::DS() {
  // Asked for on each call rather than cached, so parsing and formatting follow the current
  // settings.
  return FormatSettings().DecimalSeparator;
}

std::string TVornaNumberEdit::Text() const {
  return QLineEdit::text().toStdString();
}

// ---- grammar ---------------------------------------------------------------------------------------------
bool TVornaNumberEdit::ValidText(const std::string& s) const {
  // Empty text passes the grammar although DoGetValue refuses it: an empty field is allowed, but
  // it has no value.
  if (s.empty()) return true;
  const char ds = DS();
  const int L = FMaxLength, P = FPrecision;
  const bool signReq = HasOption(neoSignRequired), negOk = HasOption(neoNegativeAllowed);
  // State 1 is the start, 2 the integer part, 3 the decimals. c counts the sign's place and the
  // integer digits, f the decimals; the separator itself takes no place. With L = 5 and P = 2,
  // "123.45" passes, while a fourth integer digit is refused because c has reached L - P = 3.
  int c = 0, f = 0, state = 1;
  auto dsAllowed = [&] { return !((P < 1 && FFormat != nefFloat) || c >= L); };
  for (char ch : s) {
    switch (state) {
    case 1:
      if (ch == '+' || ch == '-') {
        if ((ch == '+' && !signReq) || (ch == '-' && !negOk)) return false;
        if (signReq || ch == '-') c = 1;
        state = 2;
      } else if (IsDigit(ch)) {
        // A required sign takes its place even when it is not typed yet, so adding it later cannot
        // push the number over the limit.
        if (signReq) ++c;
        if (c >= L - P) return false;
        ++c;
        state = 2;
      } else if (ch == ds) {
        if (!dsAllowed()) return false;
        // Text that starts with the separator is charged for the integer zero it lacks, plus the
        // sign's place if one is required.
        c += signReq ? 2 : 1;
        state = 3;
      } else {
        return false;
      }
      break;
    case 2:
      if (IsDigit(ch)) {
        if (c >= L - P) return false;
        ++c;
      } else if (ch == ds) {
        if (!dsAllowed()) return false;
        state = 3;
      } else {
        return false;
      }
      break;
    default:
      if (!IsDigit(ch)) return false;
      // Fixed format limits the decimals alone; float lets integer digits and decimals share the L
      // places.
      if (!((FFormat == nefFixed && f < P) || (FFormat == nefFloat && c + f < L))) return false;
      ++f;
    }
  }
  return true;
}

bool TVornaNumberEdit::DoGetValue(const std::string& text, TNumberEditValue& v) const {
  std::string s = text;
  int decimals = 0;
  size_t p = s.find(DS());
  if (p != std::string::npos) {
    // The separator is cut out and only its position kept, so "-12.5" becomes the digits 125,
    // negative, with one decimal.
    decimals = int(s.size() - p - 1);
    s.erase(p, 1);
  }
  if (decimals > 18) return false;
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Empty text, a lone sign and a lone separator all end here, as none of them has a digit.
  if (i == s.size()) return false;
  uint64_t m = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    unsigned d = unsigned(s[i] - '0');
    // Tested before multiplying, so m cannot wrap and pass as a smaller number.
    if (m > (UINT64_MAX - d) / 10) return false;
    m = m * 10 + d;
  }
  // The negative side may be larger by one, which lets INT64_MIN be read; the negation below goes
  // through unsigned for the same reason.
  if (neg ? m > uint64_t(INT64_MAX) + 1 : m > uint64_t(INT64_MAX)) return false;
  v.Value = neg ? int64_t(uint64_t(0) - m) : int64_t(m);
  v.Decimals = decimals;
  return true;
}

bool TVornaNumberEdit::DoGetValue(TNumberEditValue& v) const {
  return DoGetValue(Text(), v);
}

TNumberEditValue TVornaNumberEdit::GetLimit(bool negative) const {
  // A sign costs one digit. With FMaxLength 5 and FPrecision 2 the upper limit is 99999, read as
  // 999.99, and the lower one -9999, read as -99.99. FMaxLength must stay within 1 to 18, or 2 to
  // 18 with a sign option, for the table lookup to hold.
  int n = FMaxLength - ((negative || HasOption(neoSignRequired)) ? 1 : 0);
  int64_t m = NumberEditPowers[n] - 1;
  return {negative ? -m : m, FPrecision};
}

TNumberEditValue TVornaNumberEdit::ValidateValue(TNumberEditValue v) const {
  if (v.Value < 0) {
    // A negative number that is not allowed turns into zero, not into its magnitude or a limit.
    if (!HasOption(neoNegativeAllowed)) return {0, 0};
    TNumberEditValue lim = GetLimit(true);
    return CompareValues(v, lim) < 0 ? lim : v;
  }
  TNumberEditValue lim = GetLimit(false);
  return CompareValues(v, lim) > 0 ? lim : v;
}

std::string TVornaNumberEdit::ValueToText(TNumberEditValue v) const {
  std::string s;
  if (FFormat != nefFloat) {
    s = TextOf(RescaleValue(v, FPrecision, true), DS());
  } else {
    // The extra character is room for the separator. When a "+" will be put in front below, its
    // place is taken off here in advance.
    size_t n = FMaxLength + 1;
    if (v.Value >= 0 && HasOption(neoSignRequired)) n = FMaxLength;
    TNumberEditValue c = v;
    for (;;) {
      s = TextOf(c, DS());
      if (s.size() <= n || c.Decimals <= 0) break;
      // Each attempt rounds from v again, not from the last result, which would round twice:
      // 12.3449 cut to two decimals gives 12.34, but by way of 12.345 it would give 12.35.
      c = RescaleValue(v, c.Decimals - 1, false);
    }
  }
  if (HasOption(neoSignRequired) && !s.empty() && s[0] != '+' && s[0] != '-') s.insert(0, "+");
  return s;
}

std::string TVornaNumberEdit::NormalizeText(const std::string& text, bool pad) const {
  const char ds = DS();
  std::string s = text;
  // Point and comma both count as the decimal separator, so text with thousands separators such as
  // "1,234.5" ends up with two of them and is emptied by the grammar check at the end.
  for (char& ch : s)
    if ((ch == '.' || ch == ',') && ch != ds) ch = ds;
  if (!HasOption(neoSignRequired) && !s.empty() && s[0] == '+') s.erase(0, 1);
  if (s == "-" || s == "+") s.clear();
  size_t p = s.find(ds);
  if (p != std::string::npos) {
    // Surplus zeros go, but other digits are not rounded away: at precision 2 "1.500" becomes
    // "1.50", while "1.234" stays too long and is emptied below.
    while (s.size() - p - 1 > size_t(FPrecision) && s.back() == '0')
      s.pop_back();
    if (pad && FPrecision > 0 && s.size() - p - 1 < size_t(FPrecision))
      s.append(FPrecision - (s.size() - p - 1), '0');
    // At precision 0, "1.00" has shrunk to "1." by now, so the bare separator goes too.
    if (FPrecision == 0 && s.back() == ds) s.pop_back();
  } else if (pad && !s.empty() && FPrecision > 0) {
    s += ds;
    s.append(FPrecision, '0');
  }
  if (!ValidText(s)) s.clear();
  return s;
}

std::string TVornaNumberEdit::ThousandsText(const std::string& s) const {
  const std::string& sep = FormatSettings().ThousandSeparator;
  size_t p = s.find(DS());
  size_t end = p == std::string::npos ? s.size() : p;
  size_t start = end;
  // Walks back over the integer digits only, which keeps a sign out of the grouping: "-1234567.5"
  // gets separators after the 1 and the 4.
  while (start > 0 && IsDigit(s[start - 1]))
    --start;
  std::string out = s.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    out += s[i];
    size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += sep;
  }
  out += s.substr(end);
  return out;
}

// ---- text and value --------------------------------------------------------------------------------------
void TVornaNumberEdit::SetRawText(const std::string& s) {
  // QLineEdit::setText clears the modified flag, so it is saved and put back. The call must name
  // the base class, since this class's own setText leads back here.
  bool modified = isModified();
  QLineEdit::setText(QString::fromStdString(s));
  setModified(modified);
}

void TVornaNumberEdit::SetText(const std::string& s) {
  // Decimals are padded only while the field has no focus, so zeros do not appear under the user's
  // typing.
  SetRawText(NormalizeText(s, !hasFocus()));
}

bool TVornaNumberEdit::DoSetValue(TNumberEditValue v) {
  SetText(ValueToText(v));
  return !Text().empty();
}

void TVornaNumberEdit::UpdateText() {
  TNumberEditValue v;
  // Text that is no number, including an empty field, is left as it is when a setting changes.
  if (!DoGetValue(v)) return;
  // Setting the text moves the cursor to the end, so its position is restored afterwards.
  int caret = cursorPosition();
  DoSetValue(ValidateValue(v));
  setCursorPosition(caret);
}

bool TVornaNumberEdit::Valid() const {
  TNumberEditValue v;
  return DoGetValue(v);
}
bool TVornaNumberEdit::IsZero() const {
  TNumberEditValue v;
  return DoGetValue(v) && v.Value == 0;
}
bool TVornaNumberEdit::IsZeroOrNull() const {
  TNumberEditValue v;
  // Counts anything that does not parse as null, whereas IsZero needs a real zero.
  return !DoGetValue(v) || v.Value == 0;
}
bool TVornaNumberEdit::IsPositive() const {
  TNumberEditValue v;
  return DoGetValue(v) && v.Value > 0;
}
bool TVornaNumberEdit::IsNegative() const {
  TNumberEditValue v;
  return DoGetValue(v) && v.Value < 0;
}

TNumberEditValue TVornaNumberEdit::AsValue() const {
  TNumberEditValue v;
  if (!DoGetValue(v)) InvalidValue(Text());
  return v;
}

int64_t TVornaNumberEdit::AsInteger() const {
  // Rounds half away from zero: "2.5" gives 3 and "-2.5" gives -3.
  return RescaleValue(AsValue(), 0, false).Value;
}

double TVornaNumberEdit::AsDouble() const {
  return ValueToDouble(AsValue());
}

Currency TVornaNumberEdit::AsCurrency() const {
  // Rescaling without widening only cuts decimals beyond four, so the product below supplies the
  // missing ones: "12.5" is 125 with one decimal, times 10^3, giving 125000 ten-thousandths.
  TNumberEditValue v = RescaleValue(AsValue(), 4, false);
  int64_t raw;
  if (__builtin_mul_overflow(v.Value, NumberEditPowers[4 - v.Decimals], &raw))
    throw EOverflow(ControlText("NumberEdit", "Overflow", "Floating point overflow"));
  return Currency::FromRaw(raw);
}

void TVornaNumberEdit::SetAsValue(TNumberEditValue v) {
  // The powers table ends at 10^18, so a scale outside it is stopped before any conversion uses
  // it.
  if (v.Decimals < 0 || v.Decimals > 18)
    InvalidValue(std::to_string(v.Value) + "E" + std::to_string(-v.Decimals));
  DoSetValue(ValidateValue(v));
}

void TVornaNumberEdit::SetAsInteger(int64_t v) {
  SetAsValue({v, 0});
}

void TVornaNumberEdit::SetAsCurrency(Currency c) {
  SetAsValue({c.Value, 4});
}

void TVornaNumberEdit::SetAsDouble(double x) {
  TNumberEditValue v;
  // NaN and infinities empty the field. Too large a number saturates instead, and SetAsValue then
  // brings it within the limits.
  if (!DoubleToValue(x, std::min(15, FMaxLength), false, v)) {
    SetText({});
    return;
  }
  SetAsValue(v);
}

// ---- settings --------------------------------------------------------------------------------------------
void TVornaNumberEdit::SetMaxLength(int x) {
  // The smallest length is one integer digit, plus a place for the sign if an option can call for
  // one.
  int m = (HasOption(neoNegativeAllowed) || HasOption(neoSignRequired)) ? 2 : 1;
  x = std::clamp(x, m, 18);
  if (x == FMaxLength) return;
  // Stored before SetPrecision runs, which would otherwise compare with the old length. The
  // precision shrinks to leave that smallest integer part: length 5 with a sign allows 3 decimals.
  FMaxLength = x;
  if (x - m < FPrecision) SetPrecision(x - m);
  UpdateText();
}

namespace {
// x to p decimals, or x itself when it does not convert.
double RoundToPlaces(double x, int p) {
  TNumberEditValue v;
  if (!DoubleToValue(x, 15, false, v)) return x;
  return ValueToDouble(RescaleValue(v, p, false));
}
} // namespace

void TVornaNumberEdit::SetPrecision(int p) {
  // Formats other than fixed are held at precision 0.
  p = FFormat == nefFixed ? std::clamp(p, 0, 15) : 0;
  if (p == FPrecision) return;
  FPrecision = p;
  int need = p + ((HasOption(neoNegativeAllowed) || HasOption(neoSignRequired)) ? 2 : 1);
  // The length is raised directly, as SetMaxLength would call back into this method.
  if (FMaxLength < need) FMaxLength = need;
  if (FFormat != nefFloat) {
    FIncrement = RoundToPlaces(FIncrement, p);
    fIncrementBase = RoundToPlaces(fIncrementBase, p);
  }
  UpdateText();
}

void TVornaNumberEdit::SetFormat(TNumberEditFormat f) {
  f = std::clamp(f, nefInteger, nefFixed);
  if (f == FFormat) return;
  // Must be stored before SetPrecision, which reads the format to decide what it allows.
  FFormat = f;
  if (f != nefFixed) SetPrecision(0);
  if (f != nefFloat) {
    FIncrement = 1;
    fIncrementBase = 0;
  }
}

void TVornaNumberEdit::SetOptions(TNumberEditOptions o) {
  o &= 0x1F;
  // The hidden-spin option is dropped unless the no-spin option is set with it.
  if (!(o & NumberEditOption(neoNoSpin))) o &= ~NumberEditOption(neoHiddenSpin);
  if (o == FOptions) return;
  bool spinChanged = (o ^ FOptions) & NumberEditOption(neoNoSpin);
  FOptions = o;
  int m = (HasOption(neoNegativeAllowed) || HasOption(neoSignRequired)) ? 2 : 1;
  if (FMaxLength < m) FMaxLength = m;
  if (spinChanged) CreateSpinButton();
  UpdateText();
}

void TVornaNumberEdit::SetIncrement(double x) {
  int d = FFormat == nefInteger ? 0 : 15;
  TNumberEditValue v;
  // A step must be above zero: unusable input becomes 1, and a step that rounds to nothing becomes
  // the smallest unit, 1 for integers and 10^-15 otherwise.
  if (x <= 0 || !DoubleToValue(x, d, true, v))
    v = {1, 0};
  else if (v.Value == 0)
    v = {1, d};
  double step = ValueToDouble(v);
  if (SameDouble(FIncrement, step)) return;
  FIncrement = step;
  // A finer step widens the precision so that its result can be shown: 0.25 at precision 0 raises
  // it to 2.
  if (FFormat == nefFixed && FPrecision < v.Decimals) SetPrecision(v.Decimals);
}

void TVornaNumberEdit::SetIncrementBase(double x) {
  int d = FFormat == nefInteger ? 0 : 15;
  TNumberEditValue v;
  // Unlike the step, the base may be zero or negative; only a failed conversion resets it to 0.
  if (!DoubleToValue(x, d, true, v)) v = {0, 0};
  double base = ValueToDouble(v);
  if (SameDouble(fIncrementBase, base)) return;
  fIncrementBase = base;
  if (FFormat == nefFixed && FPrecision < v.Decimals) SetPrecision(v.Decimals);
}

void TVornaNumberEdit::SetThousands(bool t) {
  if (t == fThousands) return;
  fThousands = t;
  update();
}

void TVornaNumberEdit::SetEmptyText(const std::string& s) {
  if (s == fEmptyText) return;
  fEmptyText = s;
  update();
}

// ---- change events ---------------------------------------------------------------------------------------
void TVornaNumberEdit::Change() {
  if (QWidget* b = SpinButton()) b->setEnabled(isEnabled());
  if (OnTextChange) OnTextChange(this);
  // cleared first, so that a handler's own assignment counts as a change of its own
  bool run = fEditedText.empty() || Text() == fEditedText;
  // A pending text that differs from the current one holds back the value event for this change
  // only, since it is dropped either way.
  fEditedText.clear();
  if (run) ChangeValue();
}

void TVornaNumberEdit::ChangeValue() {
  TNumberEditValue v{0, 0};
  bool valid = DoGetValue(v);
  // Numbers are compared, not texts, so "1.5" turning into "1.50" raises no event, while going
  // from a number to an empty field does.
  bool changed = valid != fPrevValid || (valid && CompareValues(v, fPrevValue) != 0);
  // stored before the handler runs, so that a handler that sets the value again is compared with this one
  fPrevValid = valid;
  fPrevValue = valid ? v : TNumberEditValue{0, 0};
  if (changed && OnChange) OnChange(this);
}
