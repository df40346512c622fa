/*
 * Holds strings in order, each with an optional object pointer, and converts them to and from line
 * text, delimited text and encoded bytes. TStrings builds its operations on a few virtual calls
 * such as Get, Insert and Delete; TStringList supplies the storage, the sorted order with its
 * duplicates policy, and the ownership of objects. Loading runs from DecodeText through SetText to
 * Add, and saving from GetText to EncodeText. Bulk edits sit between BeginUpdate and EndUpdate,
 * whose nesting count also mutes the change events, so one edit reports once.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"

namespace {

// NUL is not blank, and neither is a byte from 0x80 up, whether char is signed or not, so UTF-8
// multi-byte characters are not split.
bool IsBlank(char c) {
  return c >= 1 && c <= ' ';
}

// Appends the UTF-16 code units of bytes (little- or big-endian); an odd last byte becomes U+FFFD.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string u;
  u.reserve(bytes.size() / 2);
  // The test on i + 1 keeps a lone last byte out of the pairing: 3 bytes give one code unit here,
  // then the replacement character.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    u.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
  }
  std::string s = Utf16ToUtf8(u);
  if (bytes.size() % 2) Utf8Append(s, 0xFFFD);
  return s;
}

// Writes no byte-order mark; EncodeText puts it in front. The unit 0x20AC becomes AC 20 in
// little-endian and 20 AC in big-endian order.
std::string Utf8ToUtf16Bytes(std::string_view text, bool bigEndian) {
  std::u16string u = Utf8ToUtf16(text);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    if (bigEndian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  }
  return out;
}

// DecodeText strips these marks by the literal lengths 3, 2 and 2, so the constants and those
// numbers must change together.
constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

} // namespace

// ---- TStrings -----------------------------------------------------------------------------------

TObject* TStrings::GetObject(int) const {
  return nullptr;
}

// Replaces by deleting and inserting, so the object is fetched first; after Delete it could no
// longer be read from this index.
void TStrings::Put(int index, const std::string& s) {
  TObject* obj = GetObject(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The base keeps no objects: GetObject gives null and a stored pointer is dropped unless a derived
// class overrides both.
void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

int TStrings::Add(const std::string& s) {
  int n = GetCount();
  Insert(n, s);
  return n;
}

// Uses the index Add returns, not the old count, because an override of Add may place the item
// elsewhere.
int TStrings::AddObject(const std::string& s, TObject* obj) {
  int i = Add(s);
  PutObject(i, obj);
  return i;
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  try {
    // The count is read once, so adding a list to itself ends instead of chasing its own growth.
    int n = other.GetCount();
    for (int i = 0; i < n; ++i)
      AddObject(other.Get(i), other.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& other) {
  // Without this test, Clear would empty the source before it is copied.
  if (&other == this) return;
  BeginUpdate();
  try {
    Clear();
    FDelimiter = other.FDelimiter;
    FQuoteChar = other.FQuoteChar;
    FNameValueSeparator = other.FNameValueSeparator;
    FStrictDelimiter = other.FStrictDelimiter;
    FLineBreak = other.FLineBreak;
    AddStrings(other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    // The first item's text and object are saved because the Put and PutObject on index1 overwrite
    // them.
    std::string s = Get(index1);
    TObject* o = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// newIndex counts after the removal: moving 0 to 2 in a, b, c leaves b, c, then inserts at 2 and
// gives b, c, a.
void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    std::string s = Get(curIndex);
    TObject* o = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(std::string_view s) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// The name ends at the first separator, so "a=b=c" has the name "a". Items without a separator are
// skipped, and the first match wins.
int TStrings::IndexOfName(std::string_view name) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

// Compares the exact bytes rather than calling CompareStrings, so "A" and "a" differ here even in
// a case-blind list.
bool TStrings::Equals(const TStrings& other) const {
  int n = GetCount();
  if (n != other.GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> v;
  int n = GetCount();
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v.push_back(Get(i));
  return v;
}

// An empty result means either that the item has no separator or that it starts with one.
std::string TStrings::Names(int index) const {
  std::string s = Get(index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value for a missing name changes nothing. Replacing goes through Put, which a sorted
// TStringList refuses with EStringListError.
void TStrings::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  std::string item = std::string(name) + FNameValueSeparator + std::string(value);
  if (!value.empty()) {
    if (i < 0)
      Add(item);
    else
      Put(i, item);
  } else if (i >= 0) {
    Delete(i);
  }
}

// Takes everything after the first separator, later separators included: "a=b=c" gives "b=c".
std::string TStrings::ValueFromIndex(int index) const {
  std::string s = Get(index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, std::string_view value) {
  if (value.empty() && index >= 0) {
    Delete(index);
    return;
  }
  // A negative index adds an item with an empty name, such as "=x"; the item is added even when
  // the value is empty.
  if (index < 0) {
    Add(std::string(1, FNameValueSeparator) + std::string(value));
    return;
  }
  Put(index, Names(index) + FNameValueSeparator + std::string(value));
}

// The last item gets a break too. Items "a" and "" give "a", CR LF, CR LF, which SetText reads
// back as the same two items, since a final break starts no further item.
std::string TStrings::GetText() const {
  std::string out;
  int n = GetCount();
  for (int i = 0; i < n; ++i) {
    out += Get(i);
    out += FLineBreak;
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t i = 0;
    // An empty line break must take this branch: searching for an empty string would match at i
    // every time and the loop would not advance.
    if (FLineBreak == "\r\n" || FLineBreak.empty()) {
      while (i < text.size()) {
        size_t j = text.find_first_of("\r\n", i);
        if (j == std::string_view::npos) {
          Add(std::string(text.substr(i)));
          break;
        }
        Add(std::string(text.substr(i, j - i)));
        i = j + 1;
        // Treats CR LF as one break; LF followed by CR still counts as two and yields an empty
        // item between them.
        if (text[j] == '\r' && i < text.size() && text[i] == '\n') ++i;
      }
    } else {
      while (i < text.size()) {
        size_t j = text.find(FLineBreak, i);
        if (j == std::string_view::npos) {
          Add(std::string(text.substr(i)));
          break;
        }
        Add(std::string(text.substr(i, j - i)));
        i = j + FLineBreak.size();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(std::string_view text) {
  SplitDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStrings::JoinDelimited(char delimiter, char quoteChar, bool strict) const {
  int n = GetCount();
  // A single empty item is written as a pair of quotes to tell it from an empty list, which gives
  // an empty string. SplitDelimited reads the pair back as one empty item.
  if (n == 1 && Get(0).empty()) return std::string(2, quoteChar);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool quote = s.find(quoteChar) != std::string::npos || s.find(delimiter) != std::string::npos;
    // Outside strict mode SplitDelimited ends an unquoted item at a blank, so "a b" needs quotes
    // to stay one item.
    if (!quote && !strict) quote = std::any_of(s.begin(), s.end(), [](char c) { return IsBlank(c); });
    if (i) out += delimiter;
    if (quote)
      out += AnsiQuotedStr(s, quoteChar);
    else
      out += s;
  }
  return out;
}

// Outside strict mode blanks separate items just as the delimiter does: "a b,c" gives a, b and c.
// In strict mode blanks belong to the item, and only the delimiter or a closing quote ends it.
void TStrings::SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    const size_t n = text.size();
    // Each pass of the main loop relies on p not standing on a blank outside strict mode;
    // otherwise the unquoted branch would take nothing and add an empty item.
    auto skipBlanks = [&] {
      if (!strict)
        while (p < n && IsBlank(text[p]))
          ++p;
    };
    skipBlanks();
    while (p < n) {
      std::string s;
      if (text[p] == quoteChar) {
        // Quoted item: doubled quotes stand for one; an unclosed quote runs to the end.
        ++p;
        while (p < n) {
          if (text[p] == quoteChar) {
            if (p + 1 < n && text[p + 1] == quoteChar) {
              s += quoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += text[p++];
        }
      } else {
        size_t start = p;
        while (p < n && text[p] != delimiter && (strict || !IsBlank(text[p])))
          ++p;
        s.assign(text.substr(start, p - start));
      }
      Add(s);
      skipBlanks();
      if (p < n && text[p] == delimiter) {
        // The loop ends once p reaches n, so the empty item after a final delimiter is added here:
        // "a," gives "a" and "".
        if (p + 1 == n) Add(std::string());
        ++p;
        skipBlanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  return JoinDelimited(',', '"', false);
}

void TStrings::SetCommaText(std::string_view text) {
  SplitDelimited(text, ',', '"', false);
}

void TStrings::BeginUpdate() {
  // The state call comes before the increment because TStringList::Changing fires only while the
  // count is 0. Nested calls just count.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An unmatched call is ignored, which keeps the count from going negative.
  if (FUpdateCount <= 0) return;
  // Decrements first, so that Changed sees a count of 0 and can fire for the outermost pair.
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// Reduces the result to -1, 0 or 1, so callers need not depend on its size.
int TStrings::CompareStrings(std::string_view a, std::string_view b) const {
  int r = AnsiCompareText(a, b);
  return (r > 0) - (r < 0);
}

// Does not return, so index checks can use it as their exit. The text reads like "List index out
// of bounds (5)".
void TStrings::Error(const std::string& message, int index) const {
  throw EStringListError(message + " (" + std::to_string(index) + ")");
}

std::string TStrings::DecodeText(std::string_view bytes, TTextEncoding encoding, TTextEncoding& found,
                                 bool& hadBom) {
  hadBom = false;
  // Text shorter than the mark yields a shorter substr and compares unequal, so no length check is
  // needed.
  auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (encoding == teAuto) {
    if (starts(kBomUtf8))
      encoding = teUTF8;
    else if (starts(kBomUtf16LE))
      encoding = teUTF16LE;
    else if (starts(kBomUtf16BE))
      encoding = teUTF16BE;
    else
      encoding = IsValidUtf8(bytes) ? teUTF8 : teAnsi;
  }
  // teAuto has been resolved by now, so found names a concrete encoding that a later save can
  // reuse.
  found = encoding;
  switch (encoding) {
  case teUTF16LE:
    // The assignment inside the condition is intended: it records the mark and strips it in one
    // step. A mark is optional even when the caller names the encoding.
    if ((hadBom = starts(kBomUtf16LE))) bytes.remove_prefix(2);
    return Utf16BytesToUtf8(bytes, false);
  case teUTF16BE:
    if ((hadBom = starts(kBomUtf16BE))) bytes.remove_prefix(2);
    return Utf16BytesToUtf8(bytes, true);
  case teAnsi:
    return CodePageToUtf8(bytes, GetAnsiCodePage());
  default:
    if ((hadBom = starts(kBomUtf8))) bytes.remove_prefix(3);
    // Invalid bytes can arrive here when the caller asked for UTF-8 or a mark selected it without
    // a validity check.
    return IsValidUtf8(bytes) ? std::string(bytes) : Utf8Sanitize(bytes);
  }
}

// Only UTF-8 heeds bom: both UTF-16 forms write their mark regardless, and teAnsi has none.
std::string TStrings::EncodeText(std::string_view text, TTextEncoding encoding, bool bom) {
  switch (encoding) {
  case teUTF16LE:
    return std::string(kBomUtf16LE) + Utf8ToUtf16Bytes(text, false);
  case teUTF16BE:
    return std::string(kBomUtf16BE) + Utf8ToUtf16Bytes(text, true);
  case teAnsi:
    return Utf8ToCodePage(text, GetAnsiCodePage());
  default:
    return bom ? std::string(kBomUtf8) + std::string(text) : std::string(text);
  }
}

void TStrings::LoadFromStream(TStream& stream, TTextEncoding encoding) {
  // Reading starts at the stream's current position. Decoding finishes before the list is touched,
  // so an exception up to there leaves the old items in place.
  std::string bytes = stream.ReadAll();
  TTextEncoding found;
  bool bom;
  std::string text = DecodeText(bytes, encoding, found, bom);
  BeginUpdate();
  try {
    SetText(text);
  } catch (...) {
    EndUpdate();
    throw;
  }
  // Set before EndUpdate so that an OnChange handler already sees the new encoding.
  FEncoding = found;
  FEncodingBom = bom;
  EndUpdate();
}

void TStrings::LoadFromFile(const std::string& fileName, TTextEncoding encoding) {
  // On an open that only reads, this share mode takes a shared lock: other readers can coexist,
  // while an exclusive open conflicts.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f, encoding);
}

void TStrings::SaveToStream(TStream& stream, TTextEncoding encoding) const {
  std::string text = GetText();
  // An empty list writes no bytes at all, not even a mark.
  if (text.empty()) return;
  bool bom;
  if (encoding == teAuto) {
    // FEncoding is still teAuto when nothing has been loaded; FEncodingBom is then false, giving
    // UTF-8 without a mark.
    encoding = FEncoding == teAuto ? teUTF8 : FEncoding;
    bom = FEncodingBom;
  } else {
    // Naming the encoding asks for a mark, so an explicit teUTF8 writes one.
    bom = true;
  }
  stream.WriteString(EncodeText(text, encoding, bom));
}

void TStrings::SaveToFile(const std::string& fileName, TTextEncoding encoding) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f, encoding);
}

// ---- TStringList --------------------------------------------------------------------------------

TStringList::~TStringList() {
  // No events while dying.
  OnChange = nullptr;
  OnChanging = nullptr;
  // Each pointer is cleared before its object is deleted, so a destructor that looks into the list
  // finds null. An owned object may sit in one item only, since each item deletes its own.
  if (FOwnsObjects)
    for (Item& it : FList)
      delete std::exchange(it.Obj, nullptr);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(FList.size())) Error("List index out of bounds", index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].S;
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].Obj;
}

void TStringList::Put(int index, const std::string& s) {
  // New text could break the order that Find relies on. PutObject has no such check because
  // objects play no part in the order.
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  FList[static_cast<size_t>(index)].S = s;
  Changed();
}

// The replaced object is not deleted, even with FOwnsObjects set; it is left to the caller.
void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  Changing();
  FList[static_cast<size_t>(index)].Obj = obj;
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<Item> old;
  // The items leave the list before their objects are deleted, so a destructor that reads the list
  // finds it empty.
  old.swap(FList);
  if (FOwnsObjects)
    for (Item& it : old)
      delete it.Obj;
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  // The pointer is taken out before erase destroys the item, and the object is deleted only once
  // the list no longer refers to it.
  TObject* obj = FList[static_cast<size_t>(index)].Obj;
  FList.erase(FList.begin() + index);
  if (FOwnsObjects) delete obj;
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > static_cast<int>(FList.size())) Error("List index out of bounds", index);
  InsertItem(index, s, obj);
}

// Checks neither the index nor the sorted state: InsertObject checks both first, and AddObject
// passes a position from Find or the end.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
  Changing();
  FList.insert(FList.begin() + index, Item{s, obj});
  Changed();
}

int TStringList::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

// The duplicates policy applies only to a sorted list. There Find supplies the place: adding "b"
// to "a", "c" inserts at 1.
int TStringList::AddObject(const std::string& s, TObject* obj) {
  int index;
  if (!FSorted) {
    index = static_cast<int>(FList.size());
  } else if (Find(s, index)) {
    // Returns the existing item's index and does not store obj, so obj stays with the caller.
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  if (index1 == index2) return;
  Changing();
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
  Changed();
}

// Shifts the item itself instead of using Delete as the base does, so an owned object survives the
// move.
void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Changing();
  Item it = std::move(FList[static_cast<size_t>(curIndex)]);
  FList.erase(FList.begin() + curIndex);
  // newIndex was checked against the full count. If it was the last index, it is now the end
  // position, and insert appends.
  FList.insert(FList.begin() + newIndex, std::move(it));
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int i;
  // When Find fails, i is only the place for insertion and must not be returned as a match.
  return Find(s, i) ? i : -1;
}

void TStringList::SetText(std::string_view text) {
  TStrings::SetText(text);
}

// FOwnsObjects is not copied. Both lists then hold the same object pointers, so at most one of
// them may own the objects.
void TStringList::Assign(const TStrings& other) {
  if (auto* sl = dynamic_cast<const TStringList*>(&other)) {
    if (sl == this) return;
    BeginUpdate();
    try {
      Clear();
      FSorted = sl->FSorted;
      FDuplicates = sl->FDuplicates;
      FCaseSensitive = sl->FCaseSensitive;
      // Items go in as they are: the source's order already fits the copied settings.
      bool sorted = FSorted;
      FSorted = false;
      TStrings::Assign(other);
      FSorted = sorted;
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  // From another kind of list, this list's own sorted state and duplicates policy apply to each
  // item as it is added.
  TStrings::Assign(other);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  int r = FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
  return (r > 0) - (r < 0);
}

// Needs items ordered by CompareStrings and does not check FSorted. With "a", "c", "e", searching
// "d" moves l to 2, then h to 1, and returns false with index 2.
bool TStringList::Find(std::string_view s, int& index) const {
  bool found = false;
  int l = 0, h = static_cast<int>(FList.size()) - 1;
  while (l <= h) {
    int i = l + (h - l) / 2;
    int c = CompareStrings(FList[static_cast<size_t>(i)].S, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Setting l to i, with h already i - 1, ends the loop. Under dupAccept the search goes on
        // to the left instead: in "a", "b", "b", "c" the first hit at 1 is followed by "a" at 0,
        // so index becomes 1.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

// The stable sort keeps equal items in their earlier order. Fewer than two items raise no events.
void TStringList::SortItems(const std::function<bool(const Item&, const Item&)>& less) {
  if (FList.size() < 2) return;
  Changing();
  std::stable_sort(FList.begin(), FList.end(), less);
  Changed();
}

void TStringList::Sort() {
  SortItems([this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // Another order would break the bisection in Find, so a sorted list is left alone.
  if (FSorted || FList.size() < 2) return;
  // The comparer reads the list by index, so order a permutation against the unchanged list, then apply it.
  std::vector<int> perm(FList.size());
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  // Comparing is finished by now, so a comparer that throws has caused no reordering and no
  // events. A permutation 2, 0, 1 puts the old item 2 first.
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(FList.size());
  for (int i : perm)
    sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
  FList = std::move(sorted);
  Changed();
}

// Sorts before setting the flag, so Find can rely on the order once it is on. Duplicates already
// present stay, whatever the policy; switching off keeps the current order.
void TStringList::SetSorted(bool v) {
  if (v == FSorted) return;
  if (v) Sort();
  FSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == FCaseSensitive) return;
  FCaseSensitive = v;
  // The comparison has changed, so the old order may no longer suit Find.
  if (FSorted) Sort();
}

void TStringList::SetCapacity(int n) {
  if (n < static_cast<int>(FList.size()) || n > 134217726) Error("List capacity out of bounds", n);
  // reserve does not shrink, so a value between the count and the current capacity has no effect.
  FList.reserve(static_cast<size_t>(n));
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// Silent during an update; SetUpdateState calls it once the outermost EndUpdate has brought the
// count back to 0.
void TStringList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

// ---- ExtractStrings -----------------------------------------------------------------------------

int ExtractStrings(std::string_view separators, std::string_view whiteSpace, std::string_view content,
                   TStrings* strings) {
  size_t nul = content.find('\0');
  if (nul != std::string_view::npos) content = content.substr(0, nul);
  if (content.empty() || !strings) return 0;
  std::string ws(whiteSpace);
  // CR and LF join both sets: they end an item, and runs of them are skipped before the next one,
  // so blank lines add nothing.
  ws += "\r\n";
  std::string seps(separators);
  seps += "\r\n";
  auto isWs = [&](char c) { return ws.find(c) != std::string::npos; };
  auto isSep = [&](char c) { return seps.find(c) != std::string::npos; };
  const size_t n = content.size();
  int count = 0;
  size_t tail = 0;
  char quote = 0;
  strings->BeginUpdate();
  try {
    for (;;) {
      // Only leading whitespace goes. With separator ";" and whitespace " ", the content " a;
      // 'b;c' ;d" gives a, then 'b;c' with its quotes and trailing space, then d.
      while (tail < n && isWs(content[tail]))
        ++tail;
      size_t head = tail;
      for (;;) {
        // Inside quotes only the closing quote stops; outside, a separator or a quote.
        while (tail < n && (quote ? content[tail] != quote
                                  : !(isSep(content[tail]) || content[tail] == '\'' || content[tail] == '"')))
          ++tail;
        if (tail < n && (content[tail] == '\'' || content[tail] == '"')) {
          // The scan above stops only at the matching quote while one is open, so the other kind
          // passes as plain text, as in "it's".
          if (quote && quote == content[tail])
            quote = 0;
          else if (!quote)
            quote = content[tail];
          ++tail;
        } else {
          break;
        }
      }
      // Recorded before tail steps over the separator. For "a;" it is false after "a", and a
      // further pass finds the end and adds nothing.
      bool eos = tail >= n;
      if (head != tail && head < n) {
        strings->Add(std::string(content.substr(head, tail - head)));
        ++count;
      }
      ++tail;
      if (eos) break;
    }
  } catch (...) {
    strings->EndUpdate();
    throw;
  }
  strings->EndUpdate();
  return count;
}
