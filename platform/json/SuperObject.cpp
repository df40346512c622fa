/*
 * Holds JSON values as a tree of tagged, reference-counted nodes, and converts, addresses, edits,
 * copies and writes them. A node's type tag decides which of its fields counts; objects and arrays
 * keep their children in a separate table or list. The path readers, SetO and Delete go through
 * Resolve, which walks the tree and can also report the container that holds the last step.
 * Numeric reads work from the stored integer, the double or the kept text, and currency reads
 * scale decimal text so that no binary rounding enters. Writing recurses from AsJSon through
 * WriteJSon into one shared output string.
 */
#include "platform/json/SuperObject.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Up to 12 members a linear scan is used; from the 13th on, look-ups go through the hash index.
constexpr int kIndexThreshold = 12;

// Applies the JSON number grammar, which is stricter than from_chars: "01" stops after the zero
// and fails the final length test, and "-", "1." and "1e+" fail for want of a digit.
bool IsJsonNumberText(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    size_t s = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == s) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t s = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == s) return false;
  }
  return i == n;
}

std::string DoubleText(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  return s;
}

// Decimal text to ten-thousandths, rounded half to even; false on overflow or bad text.
bool DecimalTextToScaled(std::string_view t, int64_t& out) {
  // The grammar check comes first because the code below relies on it: there is at least one
  // digit, and an exponent mark is followed by a digit or a signed digit.
  if (!IsJsonNumberText(t)) return false;
  bool neg = false;
  size_t i = 0;
  if (t[i] == '-') neg = true, ++i;
  // Collects the digits without the point and remembers where it stood. "12.5" gives digits "125",
  // pointPos 2 and a shift of 0 - 1 + 4 = 3, so the result is 125000.
  std::string digits;
  int pointPos = -1;
  int exp = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '.') pointPos = int(digits.size());
    else if (c == 'e' || c == 'E') {
      // from_chars accepts a minus but not a plus, so a plus is stepped over: "1e+3" is read from
      // the 3.
      auto r = std::from_chars(t.data() + i + 1 + (t[i + 1] == '+'), t.data() + t.size(), exp);
      if (r.ec != std::errc()) return false; // an exponent past int's range
      break;
    }
  }
  if (pointPos < 0) pointPos = int(digits.size());
  // value = digits * 10^(exp - (len - pointPos)); scaled = value * 10^4
  long shift = long(exp) - long(digits.size() - pointPos) + 4;
  unsigned __int128 acc = 0;
  const unsigned __int128 limit = (unsigned __int128)INT64_MAX + 1;
  size_t keep = digits.size();
  bool roundUp = false;
  if (shift < 0) {
    long drop = -shift;
    // With more places to drop than there are digits, the value is below a tenth of a unit and
    // rounds to 0. When the two are equal, keep is 0 and the first digit still decides the
    // rounding.
    if (drop > long(digits.size())) {
      out = 0;
      return true;
    }
    keep = digits.size() - drop;
    char first = digits[keep];
    bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    bool odd = keep > 0 && ((digits[keep - 1] - '0') & 1);
    // A tie goes to the even neighbour: "1.00015" keeps 10001 and drops a lone 5, and as 1 is odd
    // it becomes 10002, while "1.00025" stays 10002. A nonzero digit after the 5 makes it more
    // than a tie.
    roundUp = first > '5' || (first == '5' && (rest || odd));
    shift = 0;
  }
  // Testing against 2^63 after each digit keeps acc small enough that the next multiplication by
  // 10 fits in 128 bits, however long the text is.
  for (size_t k = 0; k < keep; ++k) {
    acc = acc * 10 + (digits[k] - '0');
    if (acc > limit) return false;
  }
  // Stopping at zero matters for a text such as "0e2000000000", which would otherwise loop through
  // its whole exponent without ever reaching the limit.
  for (long k = 0; k < shift && acc != 0; ++k) {
    acc *= 10;
    if (acc > limit) return false;
  }
  if (roundUp) ++acc;
  // Rounding up can pass the limit, so it is tested again. A magnitude of exactly 2^63 is allowed
  // only when negative, and is returned as INT64_MIN because it cannot be cast to int64_t and then
  // negated.
  if (acc > limit || (!neg && acc == limit)) return false;
  out = !neg ? int64_t(acc) : acc == limit ? INT64_MIN : -int64_t(acc);
  return true;
}

// The whole text must be an integer: empty text, a leading space or plus, and trailing characters
// all fail. After a failure v may still hold the leading part, as 12 for "12abc".
bool ParseIntText(std::string_view t, int64_t& v) {
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

void NewLine(std::string& out, int level) {
  out += '\n';
  out.append(size_t(level) * 2, ' ');
}

} // namespace

// ---- TSuperArray

const ISuperObject& TSuperArray::GetO(int i) const {
  if (i < 0 || i >= int(FItems.size()))
    throw ESuperObjectError("JSON array index out of range (" + std::to_string(i) + ")");
  return FItems[size_t(i)];
}
std::string TSuperArray::GetS(int i) const {
  auto& v = GetO(i);
  return v ? v->AsString() : std::string();
}
int64_t TSuperArray::GetI(int i) const {
  auto& v = GetO(i);
  return v ? v->AsInteger() : 0;
}
double TSuperArray::GetD(int i) const {
  auto& v = GetO(i);
  return v ? v->AsDouble() : 0.0;
}
bool TSuperArray::GetB(int i) const {
  auto& v = GetO(i);
  return v ? v->AsBoolean() : false;
}
// A null reference is stored as a JSON null value, so items added here can be dereferenced.
void TSuperArray::Add(ISuperObject value) { FItems.push_back(value ? std::move(value) : TSuperObject::CreateNull()); }
void TSuperArray::Add(int64_t value) { Add(TSuperObject::FromInt(value)); }
void TSuperArray::Add(double value) { Add(TSuperObject::FromDouble(value)); }
void TSuperArray::Add(std::string_view value) { Add(TSuperObject::FromString(value)); }
void TSuperArray::Add(bool value) { Add(TSuperObject::FromBool(value)); }
void TSuperArray::AddNull() { Add(TSuperObject::CreateNull()); }
void TSuperArray::Delete(int i) {
  // Called for its range check alone; it raises before erase could get a bad position.
  GetO(i);
  FItems.erase(FItems.begin() + i);
}

// ---- TSuperAvlTree

int TSuperAvlTree::IndexOf(std::string_view name) const {
  if (FMembers.size() > size_t(kIndexThreshold)) {
    // Put and Delete empty the index when its contents go stale, so a differing size is the sign
    // to rebuild it. Any new code that moves or renames members must clear it too.
    if (FIndex.size() != FMembers.size()) Reindex();
    auto it = FIndex.find(name);
    return it == FIndex.end() ? -1 : it->second;
  }
  for (size_t i = 0; i < FMembers.size(); ++i)
    if (FMembers[i].Name == name) return int(i);
  return -1;
}

// The keys are views into the members' own Name strings, not copies, so they hold only while those
// strings stay where they are. This runs from const look-ups, which is why FIndex is mutable.
void TSuperAvlTree::Reindex() const {
  FIndex.clear();
  FIndex.reserve(FMembers.size() * 2);
  for (size_t i = 0; i < FMembers.size(); ++i) FIndex[FMembers[i].Name] = int(i);
}

TSuperObject* TSuperAvlTree::Find(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : FMembers[size_t(i)].Value.get();
}

void TSuperAvlTree::Put(std::string_view name, ISuperObject value) {
  int i = IndexOf(name);
  if (i >= 0) {
    // Replacing in place keeps the member's position and its name string, so the index stays
    // valid.
    FMembers[size_t(i)].Value = std::move(value);
    return;
  }
  // Growing the vector moves the names the index points into.
  bool moves = FMembers.size() == FMembers.capacity();
  FMembers.push_back({std::string(name), std::move(value)});
  if (moves) FIndex.clear();
  else if (!FIndex.empty()) FIndex[FMembers.back().Name] = int(FMembers.size() - 1);
}

bool TSuperAvlTree::Delete(std::string_view name) {
  int i = IndexOf(name);
  if (i < 0) return false;
  FMembers.erase(FMembers.begin() + i);
  // Erasing shifts the later members down, which changes both their positions and the strings the
  // keys view, so the whole index goes.
  FIndex.clear();
  return true;
}

// ---- TSuperObject

TSuperObject::TSuperObject(TSuperType type) : FType(type) {
  if (type == stObject) FObject = std::make_unique<TSuperAvlTree>();
  else if (type == stArray) FArray = std::make_unique<TSuperArray>();
}

ISuperObject TSuperObject::FromInt(int64_t v) {
  auto o = Create(stInt);
  o->FInt = v;
  return o;
}

ISuperObject TSuperObject::FromDouble(double v) {
  auto o = Create(stDouble);
  o->FDouble = v;
  return o;
}

ISuperObject TSuperObject::FromNumberText(std::string_view text) {
  if (!IsJsonNumberText(text)) throw ESuperObjectError("Invalid JSON number \"" + std::string(text) + "\"");
  int64_t iv;
  // Text without a point or exponent that fits int64 becomes an integer and drops its text.
  // 9223372036854775808 is one too large, so it becomes a double that keeps its text for exact
  // reads.
  if (text.find_first_of(".eE") == std::string_view::npos && ParseIntText(text, iv)) return FromInt(iv);
  auto o = Create(stDouble);
  std::from_chars(text.data(), text.data() + text.size(), o->FDouble);
  o->FText.assign(text);
  return o;
}

ISuperObject TSuperObject::FromString(std::string_view v) {
  auto o = Create(stString);
  o->FText.assign(v);
  return o;
}

ISuperObject TSuperObject::FromBool(bool v) {
  auto o = Create(stBoolean);
  o->FBool = v;
  return o;
}

bool TSuperObject::AsBoolean() const {
  switch (FType) {
  case stBoolean: return FBool;
  case stInt: return FInt != 0;
  case stDouble: return FDouble != 0;
  case stString: {
    if (FText == "true") return true;
    int64_t v;
    TIntRead r = ReadInteger(v);
    // A numeric string past int64's range counts as true here, where AsInteger would raise.
    return r == TIntRead::OutOfRange || (r == TIntRead::Ok && v != 0);
  }  case stObject: case stArray: return true;
  default: return false;
  }
}

namespace {
// The integer part of d, or OutOfRange where the cast would be undefined.
TSuperObject::TIntRead TruncToInt64(double d, int64_t& out) {
  double t = std::trunc(d);
  // -2^63 is a valid int64 but 2^63 is not, hence the uneven comparisons. NaN passes both of them,
  // so isfinite is needed as well.
  if (!std::isfinite(d) || t < -9223372036854775808.0 || t >= 9223372036854775808.0)
    return TSuperObject::TIntRead::OutOfRange;
  out = int64_t(t);
  return TSuperObject::TIntRead::Ok;
}
} // namespace

// The shared base of AsInteger, TryAsInteger and the string case of AsBoolean. It tells "no
// number" from "number too large", so each caller can choose between a default and an exception.
TSuperObject::TIntRead TSuperObject::ReadInteger(int64_t& out) const {
  out = 0;
  switch (FType) {
  case stBoolean: out = FBool; return TIntRead::Ok;
  case stInt: out = FInt; return TIntRead::Ok;
  case stDouble: return TruncToInt64(FDouble, out);
  case stString: {
    if (ParseIntText(FText, out)) return TIntRead::Ok;
    // Clears what a partly matched integer left behind, such as the 12 of "12.7", before the text
    // is read again as a double and cut to its integer part.
    out = 0;
    double d;
    const char* end = FText.data() + FText.size();
    auto r = std::from_chars(FText.data(), end, d);
    // The end test comes before the range test, so text with anything after its number is no
    // number at all, even when the number itself is too large.
    if (r.ptr != end || FText.empty()) return TIntRead::None;
    if (r.ec == std::errc::result_out_of_range) return TIntRead::OutOfRange;
    if (r.ec != std::errc() || !std::isfinite(d)) return TIntRead::None; // "inf", "nan"
    return TruncToInt64(d, out);
  }
  default: return TIntRead::None;
  }
}

bool TSuperObject::TryAsInteger(int64_t& out) const {
  if (ReadInteger(out) == TIntRead::Ok) return true;
  out = 0;
  return false;
}

int64_t TSuperObject::AsInteger() const {
  int64_t v;
  switch (ReadInteger(v)) {
  case TIntRead::Ok: return v;
  case TIntRead::OutOfRange: throw ESuperObjectError("JSON number out of integer range: " + AsString());
  default: return 0;
  }
}

double TSuperObject::AsDouble() const {
  switch (FType) {
  case stBoolean: return FBool;
  case stInt: return double(FInt);
  case stDouble: return FDouble;
  case stString: {
    double d = 0;
    auto r = std::from_chars(FText.data(), FText.data() + FText.size(), d);
    return r.ec == std::errc() && r.ptr == FText.data() + FText.size() ? d : 0.0;
  }
  default: return 0.0;
  }
}

int64_t TSuperObject::AsCurrency() const {
  int64_t v = 0;
  switch (FType) {
  case stInt:
    // One unit is 10000, so integers beyond 922337203685477 in magnitude do not fit and raise.
    if (__builtin_mul_overflow(FInt, int64_t(10000), &v)) throw ESuperObjectError("JSON number out of currency range");
    return v;
  case stDouble:
  case stString: {
    // A double set in code has no kept text, so its shortest decimal form is scaled instead: 0.1
    // gives exactly 1000.
    std::string t = FType == stDouble ? NumberText() : FText;
    if (DecimalTextToScaled(t, v)) return v;
    // A string that is not a JSON number, or is too large, reads as 0; a number that does not fit
    // raises.
    if (FType == stString) return 0;
    throw ESuperObjectError("JSON number out of currency range");
  }
  case stBoolean: return FBool ? 10000 : 0;
  default: return 0;
  }
}

std::string TSuperObject::NumberText() const {
  if (FType == stInt) return std::to_string(FInt);
  if (FType == stDouble) return FText.empty() ? DoubleText(FDouble) : FText;
  return {};
}

std::string TSuperObject::AsString() const {
  if (FType == stString) return FText;
  return AsJSon();
}

// Walks the path step by step: "data.rows[2].price" is a name, a name, an index and a name. When
// the last step is reached, parent and lastName or lastIndex are filled in before the look-up, so
// a caller learns where a value belongs even if it is absent. An empty path gives this value
// itself and leaves parent unset.
TSuperObject* TSuperObject::Resolve(std::string_view path, bool create, std::string* lastName, int* lastIndex,
                                    TSuperObject** parent) const {
  TSuperObject* cur = const_cast<TSuperObject*>(this);
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    TSuperObject* next = nullptr;
    std::string name;
    int index = -1;
    if (path[i] == '[') {
      size_t close = path.find(']', i);
      if (close == std::string_view::npos) throw ESuperObjectError("Invalid JSON path \"" + std::string(path) + "\"");
      int64_t idx;
      if (!ParseIntText(path.substr(i + 1, close - i - 1), idx) || idx < INT32_MIN || idx > INT32_MAX)
        throw ESuperObjectError("Invalid JSON path \"" + std::string(path) + "\"");
      index = int(idx);
      i = close + 1;
      if (cur->FType != stArray) {
        // Reading through a JSON null counts as absent, while indexing any other non-array raises.
        if (cur->FType == stNull) return nullptr;
        throw ESuperObjectError("JSON value is not an array at \"" + std::string(path) + "\"");
      }
      bool last = i >= path.size();
      if (last && parent) {
        *parent = cur;
        if (lastIndex) *lastIndex = index;
        if (lastName) lastName->clear();
      }
      if (index < 0 || index >= cur->FArray->Length()) {
        // An out-of-range last index is left to SetO, which appends when it equals the length.
        // Elsewhere it raises.
        if (create && last) return nullptr;
        throw ESuperObjectError("JSON array index out of range (" + std::to_string(index) + ")");
      }
      next = cur->FArray->FItems[size_t(index)].get();
    } else {
      size_t end = path.find_first_of(".[", i);
      if (end == std::string_view::npos) end = path.size();
      name.assign(path.substr(i, end - i));
      i = end;
      if (cur->FType != stObject) {
        if (cur->FType == stNull && !create) return nullptr;
        throw ESuperObjectError("JSON value is not an object at \"" + std::string(path) + "\"");
      }
      bool last = i >= path.size();
      if (last && parent) {
        *parent = cur;
        if (lastName) *lastName = name;
        if (lastIndex) *lastIndex = -1;
      }
      next = cur->FObject->Find(name);
      if (!next) {
        // The last step is not created here, since SetO puts the value there. Missing steps before
        // it are made as empty objects, never as arrays.
        if (!create || last) return nullptr;
        auto made = Create(stObject);
        next = made.get();
        cur->FObject->Put(name, std::move(made));
      }
    }
    cur = next;
  }
  return cur;
}

ISuperObject TSuperObject::O(std::string_view path) const {
  // The reference is to the value inside the tree, not to a copy, so changes made through it show
  // up there.
  return ISuperObject(Resolve(path, false, nullptr, nullptr, nullptr));
}

ISuperObject TSuperObject::N(std::string_view path) const {
  auto v = O(path);
  return v ? v : CreateNull();
}

int64_t TSuperObject::I(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  return v ? v->AsInteger() : 0;
}
double TSuperObject::D(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  return v ? v->AsDouble() : 0.0;
}
std::string TSuperObject::S(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  // JSON null is singled out because AsString would give the text "null" for it.
  return v && v->FType != stNull ? v->AsString() : std::string();
}
bool TSuperObject::B(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  return v ? v->AsBoolean() : false;
}
int64_t TSuperObject::C(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  return v ? v->AsCurrency() : 0;
}
TSuperArray* TSuperObject::A(std::string_view path) const {
  auto* v = Resolve(path, false, nullptr, nullptr, nullptr);
  return v ? v->AsArray() : nullptr;
}

void TSuperObject::SetO(std::string_view path, ISuperObject value) {
  if (!value) value = CreateNull();
  std::string name;
  int index = -1;
  TSuperObject* parent = nullptr;
  // The returned value is not needed: the call is made to create missing objects and to find the
  // parent. A path without any step leaves parent null and raises below.
  Resolve(path, true, &name, &index, &parent);
  if (!parent) throw ESuperObjectError("Invalid JSON path \"" + std::string(path) + "\"");
  if (parent->FType == stArray) {
    // Writing one past the end appends: with three items, index 3 adds a fourth and index 4
    // raises.
    if (index == parent->FArray->Length()) parent->FArray->Add(std::move(value));
    else if (index >= 0 && index < parent->FArray->Length()) parent->FArray->FItems[size_t(index)] = std::move(value);
    else throw ESuperObjectError("JSON array index out of range (" + std::to_string(index) + ")");
  } else {
    parent->FObject->Put(name, std::move(value));
  }
}

bool TSuperObject::Delete(std::string_view path) {
  std::string name;
  int index = -1;
  TSuperObject* parent = nullptr;
  TSuperObject* found;
  try {
    found = Resolve(path, false, &name, &index, &parent);
  } catch (const ESuperObjectError&) {
    // A malformed path, a wrong container type or an index out of range all mean there is nothing
    // to remove.
    return false;
  }
  if (!found || !parent) return false;
  if (parent->FType == stArray) {
    parent->FArray->Delete(index);
    return true;
  }
  return parent->FObject->Delete(name);
}

// Containers are rebuilt child by child, so the copy shares no nodes with the source. Null
// references become JSON null values on the way.
ISuperObject TSuperObject::Clone() const {
  auto c = Create(FType);
  c->FBool = FBool;
  c->FInt = FInt;
  c->FDouble = FDouble;
  c->FText = FText;
  if (FType == stObject)
    for (auto& m : *FObject) c->FObject->Put(m.Name, m.Value ? m.Value->Clone() : CreateNull());
  else if (FType == stArray)
    for (auto& v : *FArray) c->FArray->Add(v ? v->Clone() : CreateNull());
  return c;
}

// The list holds references to the same values the container holds; only the list is new. A scalar
// gives an empty list.
std::vector<ISuperObject> TSuperObject::Values() const {
  std::vector<ISuperObject> out;
  if (FType == stArray) out.assign(FArray->begin(), FArray->end());
  else if (FType == stObject)
    for (auto& m : *FObject) out.push_back(m.Value);
  return out;
}

void JsonQuote(std::string& out, std::string_view s, bool escapeUnicode) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else if (c >= 0x80 && escapeUnicode) {
        // Decode one UTF-8 sequence and write it as UTF-16 escapes.
        uint32_t cp = 0;
        // The lead byte gives the sequence length, and the mask on the next line keeps its payload
        // bits: 5, 4 or 3 for lengths 2, 3 and 4. A stray continuation byte becomes U+FFFD.
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        cp = len == 1 ? 0xFFFD : (c & (0x3F >> (len - 1)));
        // The bound on i + k keeps a sequence cut off by the end of the text from reading past it.
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += size_t(len - 1);
        auto put = [&](uint32_t u) {
          out += "\\u";
          for (int sh = 12; sh >= 0; sh -= 4) out += hex[(u >> sh) & 15];
        };
        if (cp >= 0x10000) {
          cp -= 0x10000;
          put(0xD800 + (cp >> 10));
          put(0xDC00 + (cp & 0x3FF));
        } else {
          put(cp);
        }
      } else {
        out += char(c);
      }
    }
  }
  out += '"';
}

// Appends to out, so nested values share one string. level is the depth of this value, and its
// children are indented one level deeper.
void TSuperObject::WriteJSon(std::string& out, bool indent, bool escapeUnicode, int level) const {
  switch (FType) {
  case stNull: out += "null"; break;
  case stBoolean: out += FBool ? "true" : "false"; break;
  case stInt:
  case stDouble:
  case stCurrency: out += NumberText(); break;
  case stString: JsonQuote(out, FText, escapeUnicode); break;
  case stMethod: out += "null"; break;
  case stArray: {
    out += '[';
    bool first = true;
    for (auto& v : *FArray) {
      if (!first) out += ',';
      first = false;
      if (indent) NewLine(out, level + 1);
      if (v) v->WriteJSon(out, indent, escapeUnicode, level + 1);
      else out += "null";
    }
    // The closing bracket gets its own line only if something was written, so an empty array stays
    // "[]" even when indented.
    if (indent && !first) NewLine(out, level);
    out += ']';
    break;
  }
  case stObject: {
    out += '{';
    bool first = true;
    for (auto& m : *FObject) {
      if (!first) out += ',';
      first = false;
      if (indent) NewLine(out, level + 1);
      JsonQuote(out, m.Name, escapeUnicode);
      out += indent ? ": " : ":";
      if (m.Value) m.Value->WriteJSon(out, indent, escapeUnicode, level + 1);
      else out += "null";
    }
    if (indent && !first) NewLine(out, level);
    out += '}';
    break;
  }
  }
}

std::string TSuperObject::AsJSon(bool indent, bool escapeUnicode) const {
  std::string out;
  WriteJSon(out, indent, escapeUnicode, 0);
  return out;
}
