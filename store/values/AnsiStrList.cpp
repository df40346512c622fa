/*
 * Implements a list of code-page strings, each with an attached object pointer, and copies such
 * lists into UTF-8 ones. TAnsiStrings builds text splitting, delimited text, name=value access and
 * stream transfer on a few element operations such as Get, Insert and Delete; TAnsiStringList
 * supplies these over a vector and adds sorting, a duplicates policy and optional ownership of the
 * objects. Loading reads bytes, converts them to the code page and splits them into items, and
 * saving runs the other way. Bulk changes are wrapped in BeginUpdate and EndUpdate, which must
 * balance even when an exception passes through.
 */
#include "store/values/AnsiStrList.h"

#include <chrono>

#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int kMaxListSize = 134217727;

AnsiString Bytes(std::string_view s) {
  return AnsiString::FromBytes(s);
}

// Reduces a comparison result to -1, 0 or 1, whatever its size.
int Sign(int c) {
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Bytes of the text in the given encoding, converted to the code page (no byte-order mark is looked for).
std::string ToCodePage(const std::string& raw, TTextEncoding encoding) {
  switch (encoding) {
  case teUTF8:
    return Utf8ToCodePage(raw, GetAnsiCodePage());
  case teUTF16LE:
  case teUTF16BE: {
    std::u16string w;
    // Takes whole pairs only, so an odd last byte is dropped.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      // The unsigned casts prevent sign extension, which would spoil the other half of the unit.
      // Little-endian bytes 16 04 give 0x0416.
      uint8_t a = uint8_t(raw[i]), b = uint8_t(raw[i + 1]);
      w += encoding == teUTF16LE ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    }
    return Utf16ToCodePage(w, GetAnsiCodePage());
  }
  default:
    return raw;
  }
}

// The inverse of ToCodePage, except that the Unicode encodings get a byte-order mark in front;
// other encodings return the bytes unchanged.
std::string FromCodePage(const std::string& bytes, TTextEncoding encoding) {
  switch (encoding) {
  case teUTF8:
    return "\xEF\xBB\xBF" + CodePageToUtf8(bytes, GetAnsiCodePage());
  case teUTF16LE:
  case teUTF16BE: {
    std::u16string w = CodePageToUtf16(bytes, GetAnsiCodePage());
    std::string out = encoding == teUTF16LE ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : w) {
      char lo = char(c & 0xFF), hi = char(c >> 8);
      out += encoding == teUTF16LE ? lo : hi;
      out += encoding == teUTF16LE ? hi : lo;
    }
    return out;
  }
  default:
    return bytes;
  }
}

// Reads from the current position, not from the start, to the end of the stream. At or past the
// end it returns an empty string without reading.
std::string ReadRest(TStream& stream) {
  int64_t size = stream.GetSize() - stream.Position();
  std::string raw(size_t(size > 0 ? size : 0), '\0');
  if (size > 0) stream.ReadBuffer(raw.data(), size);
  return raw;
}

} // namespace

AnsiString TAnsiStringsEnumerator::GetCurrent() const {
  return FStrings->Get(FIndex);
}

// Stays on the last item when it returns false, so FIndex does not run past the end. The count is
// read afresh on each call.
bool TAnsiStringsEnumerator::MoveNext() {
  if (FIndex >= FStrings->GetCount() - 1) return false;
  ++FIndex;
  return true;
}

// ---- TAnsiStrings -----------------------------------------------------------------------------------

void TAnsiStrings::Error(const std::string& message, int index) const {
  // Does not return; callers rely on the throw to stop them. The index is passed even for messages
  // that have no placeholder.
  throw EStringListError(Format(message, {index}));
}

// Replaces by deleting and inserting again, so the object has to be fetched before Delete drops
// it.
void TAnsiStrings::Put(int index, const AnsiString& s) {
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

void TAnsiStrings::InsertObject(int index, const AnsiString& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

int TAnsiStrings::Add(const AnsiString& s) {
  int n = GetCount();
  Insert(n, s);
  return n;
}

int TAnsiStrings::AddObject(const AnsiString& s, TObject* obj) {
  int i = Add(s);
  PutObject(i, obj);
  return i;
}

// The catch block closes the update before rethrowing; otherwise the count would stay raised and
// later changes would go unreported. The other bulk methods follow the same pattern.
void TAnsiStrings::AddStrings(const TAnsiStrings& other) {
  BeginUpdate();
  try {
    for (int i = 0; i < other.GetCount(); ++i)
      AddObject(other.Get(i), other.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TAnsiStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  try {
    for (int i = 0; i < other.GetCount(); ++i)
      AddObject(AnsiString::FromUtf8(other.Get(i)), other.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TAnsiStrings::Assign(const TAnsiStrings& other) {
  // Clear would otherwise empty the source before it is copied.
  if (&other == this) return;
  BeginUpdate();
  try {
    Clear();
    FDelimiter = other.FDelimiter;
    FLineBreak = other.FLineBreak;
    FQuoteChar = other.FQuoteChar;
    FNameValueSeparator = other.FNameValueSeparator;
    FStrictDelimiter = other.FStrictDelimiter;
    // Copies the object pointers, not the objects they point to.
    AddStrings(other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TAnsiStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    // Both texts and both objects are fetched first, because the first Put already overwrites one
    // of them.
    AnsiString s1 = Get(index1), s2 = Get(index2);
    TObject *o1 = GetObject(index1), *o2 = GetObject(index2);
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// newIndex is the position after removal: in A B C D, Move(0, 2) deletes A and inserts it at 2,
// giving B C A D.
void TAnsiStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    AnsiString s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Equality is decided by CompareStrings, so the case rule of the list applies.
int TAnsiStrings::IndexOf(const AnsiString& s) const {
  for (int i = 0; i < GetCount(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// Compares only the part before the first separator. Items without a separator have no name and
// are passed over.
int TAnsiStrings::IndexOfName(const AnsiString& name) const {
  for (int i = 0; i < GetCount(); ++i) {
    const AnsiString held = Get(i); // Bytes() refers into it
    const std::string& b = held.Bytes();
    size_t p = b.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(Bytes(std::string_view(b).substr(0, p)), name) == 0)
      return i;
  }
  return -1;
}

// Compares pointers, so a null argument finds the first item that has no object.
int TAnsiStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

// Order matters and texts are compared with ==, not with CompareStrings; objects take no part.
bool TAnsiStrings::Equals(const TAnsiStrings& other) const {
  if (GetCount() != other.GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!(Get(i) == other.Get(i))) return false;
  return true;
}

AnsiString TAnsiStrings::Names(int index) const {
  const AnsiString held = Get(index); // Bytes() refers into it
  const std::string& b = held.Bytes();
  size_t p = b.find(FNameValueSeparator);
  return p == std::string::npos ? AnsiString() : Bytes(std::string_view(b).substr(0, p));
}

// An empty result can mean an unknown name as well as an item with nothing after its separator.
AnsiString TAnsiStrings::Values(const AnsiString& name) const {
  int i = IndexOfName(name);
  return i < 0 ? AnsiString() : ValueFromIndex(i);
}

// An empty value removes the item, so a name cannot be stored here without a value. Otherwise the
// first item of that name is replaced, or a new one is appended through Add.
void TAnsiStrings::SetValues(const AnsiString& name, const AnsiString& value) {
  int i = IndexOfName(name);
  AnsiString item = name;
  item += FNameValueSeparator;
  item += value;
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(item);
  } else {
    Put(i, item);
  }
}

AnsiString TAnsiStrings::ValueFromIndex(int index) const {
  const AnsiString held = Get(index); // Bytes() refers into it
  const std::string& b = held.Bytes();
  size_t p = b.find(FNameValueSeparator);
  // Cuts at the first separator only: with '=' as separator, "a=b=c" has the value "b=c".
  return p == std::string::npos ? AnsiString() : Bytes(std::string_view(b).substr(p + 1));
}

// Each item is followed by the line break, the last one included. SetTextStr adds no empty item
// for that final break, so the count survives a round trip.
AnsiString TAnsiStrings::GetTextStr() const {
  std::string out;
  for (int i = 0; i < GetCount(); ++i) {
    out += Get(i).Bytes();
    out += FLineBreak.Bytes();
  }
  return Bytes(out);
}

void TAnsiStrings::SetTextStr(const AnsiString& text) {
  BeginUpdate();
  try {
    Clear();
    std::string_view t = text.Bytes();
    size_t nul = t.find('\0');
    // The text ends at the first NUL character; what follows is ignored.
    if (nul != std::string_view::npos) t = t.substr(0, nul);
    std::string_view lb = FLineBreak.Bytes();
    size_t i = 0;
    // A custom line break is matched exactly. With the CR LF pair or an empty setting, the other
    // branch accepts CR, LF or the pair as one break.
    if (lb != "\r\n" && !lb.empty()) {
      while (i < t.size()) {
        size_t p = t.find(lb, i);
        if (p == std::string_view::npos) {
          Add(Bytes(t.substr(i)));
          break;
        }
        Add(Bytes(t.substr(i, p - i)));
        i = p + lb.size();
      }
    } else {
      while (i < t.size()) {
        size_t p = t.find_first_of("\r\n", i);
        if (p == std::string_view::npos) {
          Add(Bytes(t.substr(i)));
          break;
        }
        Add(Bytes(t.substr(i, p - i)));
        i = p + 1;
        // Skips the LF of a CR LF pair, which would otherwise produce an extra empty item.
        if (t[p] == '\r' && i < t.size() && t[i] == '\n') ++i;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// With ',' and '"', the items a, b c and d"e give a,"b c","d""e". In strict mode a space does not
// call for quotes, so b c is written bare.
AnsiString TAnsiStrings::DelimitedText() const {
  int n = GetCount();
  // A single empty item is written as two quote characters, to tell it from an empty list, which
  // gives empty text.
  if (n == 1 && Get(0).empty()) return Bytes(std::string(2, FQuoteChar));
  std::string out;
  for (int i = 0; i < n; ++i) {
    const AnsiString held = Get(i); // Bytes() refers into it
    const std::string& s = held.Bytes();
    bool quote = false;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && u >= 1 && u <= 32)) {
        quote = true;
        break;
      }
    }
    if (i > 0) out += FDelimiter;
    if (quote) {
      out += FQuoteChar;
      for (char c : s) {
        if (c == FQuoteChar) out += FQuoteChar;
        out += c;
      }
      out += FQuoteChar;
    } else {
      out += s;
    }
  }
  return Bytes(out);
}

// Outside strict mode, characters 1 to 32 separate items just as the delimiter does, so "a b"
// yields two items; in strict mode it yields one. With ',' and '"', the text a, "b,c", yields a,
// then b,c, then an empty item.
void TAnsiStrings::SetDelimitedText(const AnsiString& text) {
  std::string_view t = text.Bytes();
  auto isBlank = [&](char c) { return !FStrictDelimiter && c >= 1 && c <= 32; };
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    while (i < t.size() && isBlank(t[i]))
      ++i;
    while (i < t.size()) {
      std::string item;
      if (t[i] == FQuoteChar) {
        ++i;
        while (i < t.size()) {
          if (t[i] == FQuoteChar) {
            // A doubled quote inside a quoted item stands for one quote character; a single one
            // closes the item. If none closes it, the item takes the rest of the text.
            if (i + 1 < t.size() && t[i + 1] == FQuoteChar) {
              item += FQuoteChar;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += t[i++];
        }
      } else {
        while (i < t.size() && t[i] != FDelimiter && !isBlank(t[i]))
          item += t[i++];
      }
      Add(Bytes(item));
      while (i < t.size() && isBlank(t[i]))
        ++i;
      if (i < t.size() && t[i] == FDelimiter) {
        ++i;
        // The outer loop ends here, so the empty item after a final delimiter has to be added now.
        if (i == t.size()) Add(AnsiString());
        while (i < t.size() && isBlank(t[i]))
          ++i;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Works on a copy, because this method is const and the list must keep its own delimiter and quote
// character. The strict flag comes over with Assign and still applies.
AnsiString TAnsiStrings::CommaText() const {
  TAnsiStringList copy;
  copy.Assign(*this);
  copy.SetDelimiter(',');
  copy.SetQuoteChar('"');
  return copy.DelimitedText();
}

// Borrows the comma and double quote for the parse and restores the former settings on both the
// normal and the failing path.
void TAnsiStrings::SetCommaText(const AnsiString& text) {
  char d = FDelimiter, q = FQuoteChar;
  FDelimiter = ',';
  FQuoteChar = '"';
  try {
    SetDelimitedText(text);
  } catch (...) {
    FDelimiter = d;
    FQuoteChar = q;
    throw;
  }
  FDelimiter = d;
  FQuoteChar = q;
}

void TAnsiStrings::BeginUpdate() {
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

// Only the outermost call, which brings the count back to zero, ends the update. TAnsiStringList
// then reports a single change for the whole block.
void TAnsiStrings::EndUpdate() {
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TAnsiStrings::LoadFromStream(TStream& stream) {
  SetTextStr(Bytes(ReadRest(stream)));
}

void TAnsiStrings::LoadFromStream(TStream& stream, TTextEncoding encoding) {
  SetTextStr(Bytes(ToCodePage(ReadRest(stream), encoding)));
}

void TAnsiStrings::LoadFromFile(const std::string& name) {
  // Other openers may still read the file, but not write to it, while it is loaded.
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TAnsiStrings::LoadFromFile(const std::string& name, TTextEncoding encoding) {
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f, encoding);
}

// With testFileExists set, a missing file is no error and the list keeps its present contents.
void TAnsiStrings::LoadFromFile(const std::string& name, bool testFileExists) {
  if (testFileExists && !FileExists(name)) return;
  LoadFromFile(name);
}

void TAnsiStrings::SaveToStream(TStream& stream) const {
  std::string text = GetTextStr().Bytes();
  if (!text.empty()) stream.WriteBuffer(text.data(), int64_t(text.size()));
}

void TAnsiStrings::SaveToStream(TStream& stream, TTextEncoding encoding) const {
  // The Unicode encodings write their byte-order mark even for an empty list.
  std::string bytes = FromCodePage(GetTextStr().Bytes(), encoding);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TAnsiStrings::SaveToFile(const std::string& name) const {
  TFileStream f(name, fmCreate);
  SaveToStream(f);
}

void TAnsiStrings::SaveToFile(const std::string& name, TTextEncoding encoding) const {
  TFileStream f(name, fmCreate);
  SaveToStream(f, encoding);
}

// Random(n) lies between 0 and n - 1, so an empty list has no index to draw and returns def.
AnsiString TAnsiStrings::GetRandom(const AnsiString& def) const {
  int n = GetCount();
  return n == 0 ? def : Get(Random(n));
}

// Swaps each position with a random one. Exchange carries the object along with its text.
void TAnsiStrings::Mix() {
  Randomize();
  int n = GetCount();
  BeginUpdate();
  try {
    for (int i = 0; i < n; ++i)
      Exchange(i, Random(n));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TAnsiStrings::CompareStrings(const AnsiString& a, const AnsiString& b) const {
  return Sign(AnsiCompareText(a, b));
}

// ---- TAnsiStringList -------------------------------------------------------------------------------

TAnsiStringList::~TAnsiStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  // Objects are freed only if the list owns them; otherwise they remain the caller's concern.
  if (FOwnsObject)
    for (Item& it : FList)
      delete it.Obj;
}

void TAnsiStringList::CheckIndex(int index) const {
  if (index < 0 || index >= int(FList.size())) Error("List index out of bounds (%d)", index);
}

AnsiString TAnsiStringList::Get(int index) const {
  CheckIndex(index);
  return FList[size_t(index)].S;
}

// Returns a reference into the vector, so it holds only until the list is next changed. Get
// returns a copy instead.
const AnsiString& TAnsiStringList::Strings(int index) const {
  CheckIndex(index);
  return FList[size_t(index)].S;
}

TObject* TAnsiStringList::GetObject(int index) const {
  CheckIndex(index);
  return FList[size_t(index)].Obj;
}

void TAnsiStringList::Put(int index, const AnsiString& s) {
  // A new text at a fixed index could break the order that the binary search in Find depends on.
  if (FSorted) Error("Operation not allowed on sorted list", 0);
  CheckIndex(index);
  Changing();
  FList[size_t(index)].S = s;
  Changed();
}

// Overwrites the pointer without deleting the former object, even when the list owns its objects.
void TAnsiStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  Changing();
  FList[size_t(index)].Obj = obj;
  Changed();
}

void TAnsiStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<Item> old;
  // The items are moved out before their objects are deleted, so a destructor that looks at the
  // list finds it already empty.
  old.swap(FList);
  FCapacity = 0;
  if (FOwnsObject)
    for (Item& it : old)
      delete it.Obj;
  Changed();
}

void TAnsiStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  TObject* obj = FList[size_t(index)].Obj;
  // Erased before the object is freed, so the list never holds a dangling pointer.
  FList.erase(FList.begin() + index);
  if (FOwnsObject) delete obj;
  Changed();
}

void TAnsiStringList::Insert(int index, const AnsiString& s) {
  InsertObject(index, s, nullptr);
}

void TAnsiStringList::InsertObject(int index, const AnsiString& s, TObject* obj) {
  if (FSorted) Error("Operation not allowed on sorted list", 0);
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > int(FList.size())) Error("List index out of bounds (%d)", index);
  InsertItem(index, s, obj);
}

int TAnsiStringList::Add(const AnsiString& s) {
  return AddObject(s, nullptr);
}

// An unsorted list appends without looking for duplicates. A sorted one takes the position from
// Find, which sets index whether or not the text is present.
int TAnsiStringList::AddObject(const AnsiString& s, TObject* obj) {
  int index;
  if (!FSorted) {
    index = int(FList.size());
  } else if (Find(s, index)) {
    switch (FDuplicates) {
    case dupIgnore:
      // The existing item is kept as it is, and the object passed in is not stored.
      return index;
    case dupError:
      // Error throws, so control does not fall into the next case.
      Error("String list does not allow duplicates", 0);
    case dupAccept:
      break;
    }
  }
  InsertItem(index, s, obj);
  return index;
}

// Starting from zero, the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first,
// then a quarter of the current size.
void TAnsiStringList::Grow() {
  int delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
  SetCapacity(FCapacity + delta);
}

// Does not check FSorted, so callers must pass an index that keeps a sorted list in order.
void TAnsiStringList::InsertItem(int index, const AnsiString& s, TObject* obj) {
  Changing();
  if (int(FList.size()) == FCapacity) Grow();
  FList.insert(FList.begin() + index, Item{s, obj});
  Changed();
}

void TAnsiStringList::SetCapacity(int n) {
  if (n < int(FList.size()) || n > kMaxListSize - 1) Error("List capacity out of bounds (%d)", n);
  // reserve does not shrink the vector, so a lower n changes only the recorded capacity.
  FList.reserve(size_t(n));
  FCapacity = n;
}

void TAnsiStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(FList[size_t(index1)], FList[size_t(index2)]);
  Changed();
}

// Erases the item directly and not through Delete, which would free an owned object that is only
// changing place.
void TAnsiStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Changing();
  Item it = FList[size_t(curIndex)];
  FList.erase(FList.begin() + curIndex);
  FList.insert(FList.begin() + newIndex, it);
  Changed();
}

int TAnsiStringList::IndexOf(const AnsiString& s) const {
  if (!FSorted) return TAnsiStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

void TAnsiStringList::SetTextStr(const AnsiString& text) {
  TAnsiStrings::SetTextStr(text);
}

int TAnsiStringList::CompareStrings(const AnsiString& a, const AnsiString& b) const {
  return Sign(FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b));
}

// Binary search; the list must already be ordered by CompareStrings. On failure, index is where
// the text belongs. With dupAccept it goes on to the left after a match, so in a, b, b, c a search
// for b gives 1, the first of the equals.
bool TAnsiStringList::Find(const AnsiString& s, int& index) const {
  bool found = false;
  int lo = 0, hi = int(FList.size()) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(FList[size_t(mid)].S, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Puts lo above hi, which ends the loop at this match.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// Items are compared by index, so the pivot is tracked by its position p and not by a copy. Equal
// items may change their relative order.
void TAnsiStringList::QuickSort(int l, int r, const TAnsiStringListSortCompare& compare) {
  while (l < r) {
    int i = l, j = r, p = (l + r) / 2;
    while (i <= j) {
      while (compare(*this, i, p) < 0)
        ++i;
      while (compare(*this, j, p) > 0)
        --j;
      if (i <= j) {
        if (i != j) std::swap(FList[size_t(i)], FList[size_t(j)]);
        // Follows the pivot when a swap moves it. For 3, 1, 2 the pivot 1 at index 1 swaps with 3,
        // and p becomes 0.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    }
    // recurse into the smaller part so that the depth stays logarithmic
    if (j - l < r - i) {
      QuickSort(l, j, compare);
      l = i;
    } else {
      QuickSort(i, r, compare);
      r = j;
    }
  }
}

void TAnsiStringList::Sort() {
  CustomSort([](TAnsiStringList& list, int a, int b) {
    return list.CompareStrings(list.FList[size_t(a)].S, list.FList[size_t(b)].S);
  });
}

void TAnsiStringList::CustomSort(const TAnsiStringListSortCompare& compare) {
  // A sorted list is left alone, because another order would mislead Find.
  if (FSorted || FList.size() < 2) return;
  Changing();
  QuickSort(0, int(FList.size()) - 1, compare);
  Changed();
}

void TAnsiStringList::SetSorted(bool v) {
  if (FSorted == v) return;
  // Sorting has to come before the flag is set, since CustomSort returns at once on a sorted list.
  if (v) Sort();
  FSorted = v;
}

void TAnsiStringList::SetCaseSensitive(bool v) {
  if (FCaseSensitive == v) return;
  FCaseSensitive = v;
  if (FSorted) {
    // The new case rule can change the order, and the flag must be down for Sort to do anything.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}

void TAnsiStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// Silent while an update block is open; EndUpdate brings the report.
void TAnsiStringList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TAnsiStringList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

// ---- wide-list helpers -------------------------------------------------------------------------------

void StringsStrictAdd(TStrings& list, std::string_view text) {
  list.BeginUpdate();
  try {
    size_t i = 0;
    // Empty text still adds one empty item, which the loop alone would not do.
    if (text.empty()) list.Add(std::string());
    while (i < text.size()) {
      // Only the full CR LF pair splits, so a lone CR or LF stays inside its item.
      size_t p = text.find("\r\n", i);
      if (p == std::string_view::npos) {
        list.Add(std::string(text.substr(i)));
        break;
      }
      list.Add(std::string(text.substr(i, p - i)));
      i = p + 2;
    }
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// Appends to the list, converting each text from the code page to UTF-8 and passing on the same
// object pointer.
void StringsAddAnsiStrings(const TAnsiStrings& source, TStrings& list) {
  list.BeginUpdate();
  try {
    for (int i = 0; i < source.GetCount(); ++i)
      list.AddObject(source.Get(i).ToUtf8(), source.GetObject(i));
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void StringsAssignAnsiStrings(const TAnsiStrings& source, TStrings& list) {
  list.BeginUpdate();
  try {
    list.Clear();
    list.SetNameValueSeparator(source.NameValueSeparator());
    list.SetQuoteChar(source.QuoteChar());
    list.SetDelimiter(source.Delimiter());
    list.SetLineBreak(source.LineBreak().Bytes());
    list.SetStrictDelimiter(source.StrictDelimiter());
    // Opens a nested update inside this one.
    StringsAddAnsiStrings(source, list);
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}
