/*
 * Holds lists of integers or texts as cell values and moves them between variants, text and stream
 * bytes. The handler is the way in: Parse and its helpers or Read end in the TVekArray
 * constructor, which converts the elements to one item type and builds the display text through
 * Lookup. The handler's Format later returns that ready text and looks nothing up. With a lookup
 * table the constructor also keeps uppercased display texts, on which CompareTo and partial
 * MatchTo work, while full matching uses the raw elements.
 */
#include "store/tables/VekArray.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

bool IsStringItem(TVekDataType t) {
  return IsStringType(t);
}

void CheckItemType(TVekDataType t) {
  if (!IsStringItem(t) && !IsIntegerType(t)) VekError("CannotConvertValue");
}

std::string PlainText(const Variant& V) {
  return VarToStr(V);
}

// Wraps just those elements that would break the list form and doubles inner quotes: a,b stays one
// element as "a,b", and x"y becomes "x""y".
std::string Quoted(const std::string& T) {
  if (T.find_first_of("[],\"") == std::string::npos) return T;
  std::string q = "\"";
  for (char c : T) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

[[noreturn]] void Corrupt() {
  VekError("StreamReadError");
}

// The rest of the stream is measured first, so a length taken from damaged data cannot start a
// read past the end.
void ReadExact(TStream* S, void* Buffer, int64_t Count) {
  if (Count < 0 || Count > S->Size() - S->Position() || S->Read(Buffer, Count) != Count) Corrupt();
}

// Crosses from any interface pointer back to the class. Null or a foreign implementation ends in
// the exception.
TVekArray* AsArray(IInterface* I) {
  auto* a = dynamic_cast<TVekArray*>(I);
  if (!a) throw EInvalidCast("Invalid class typecast");
  return a;
}

} // namespace

TVekArray::TVekArray(const std::vector<Variant>& Values, TVekDataType ItemType,
                     const TLookupValueProc& Lookup, bool Upper)
    : fItemType(ItemType) {
  CheckItemType(ItemType);
  fData.reserve(Values.size());
  try {
    for (const Variant& v : Values)
      fData.push_back(IsStringItem(ItemType) ? Variant(VarToStr(v)) : Variant((long long)v.AsInt64()));
  } catch (const EVariantError&) {
    VekError("CannotConvertValue");
  } catch (const EConvertError&) {
    VekError("CannotConvertValue");
  }
  // The text is fixed here. Later changes in the lookup table show up once the value is parsed or
  // read again.
  fText = Format(Lookup, false, Upper);
}

std::string TVekArray::Format(const TLookupValueProc& Lookup, bool Brackets, bool Upper) {
  // With Upper the call also replaces fStrs, which then holds one unquoted, uppercased display
  // text per element. Without Upper fStrs stays as it was.
  if (Upper) fStrs.assign(fData.size(), std::string());
  std::string out;
  for (size_t i = 0; i < fData.size(); ++i) {
    std::string t = Lookup ? Lookup(fData[i]) : PlainText(fData[i]);
    if (Upper) fStrs[i] = AnsiUpperCase(t);
    if (i) out += ',';
    // a lone empty text is quoted, or the text would read as no elements at all
    out += fData.size() == 1 && t.empty() ? std::string("\"\"") : Quoted(t);
  }
  return Brackets ? "[" + out + "]" : out;
}

std::string TVekArray::AsString() {
  return Format(nullptr, true, false);
}

Variant TVekArray::AsVariant() {
  return VarArrayOf(fData);
}

int TVekArray::CompareTo(IInterface* Other) {
  TVekArray* o = AsArray(Other);
  // Lookup texts on either side switch the order from keys to what is shown: if 1 shows as Pear
  // and 2 as Apple, [1] sorts after [2].
  bool texts = !fStrs.empty() || !o->fStrs.empty();
  size_t n = std::min(fData.size(), o->fData.size());
  for (size_t i = 0; i < n; ++i) {
    int r;
    if (texts) {
      const std::string& a = i < fStrs.size() ? fStrs[i] : fData[i].StringRef();
      const std::string& b = i < o->fStrs.size() ? o->fStrs[i] : o->fData[i].StringRef();
      r = AnsiCompareStr(a, b);
    } else if (IsStringItem(fItemType) && IsStringItem(o->fItemType)) {
      r = AnsiCompareStr(fData[i].StringRef(), o->fData[i].StringRef());
    } else if (IsIntegerType(fItemType) && IsIntegerType(o->fItemType)) {
      int64_t a = fData[i].AsInt64(), b = o->fData[i].AsInt64();
      r = a < b ? -1 : a > b ? 1 : 0;
    } else {
      VekError("CannotConvertValue");
    }
    if (r) return r < 0 ? -1 : 1;
  }
  // When the common part is equal the shorter array comes first: [1,2] before [1,2,0].
  return fData.size() < o->fData.size() ? -1 : fData.size() > o->fData.size() ? 1 : 0;
}

bool TVekArray::MatchTo(IInterface* Other, bool Partial) {
  TVekArray* o = AsArray(Other);
  // Asks whether a display text of this array contains one of Other's. An array built without
  // Upper has no such texts and matches nothing; an empty text in Other is contained in every
  // text.
  if (Partial) {
    for (const std::string& mine : fStrs)
      for (const std::string& theirs : o->fStrs)
        if (mine.find(theirs) != std::string::npos) return true;
    return false;
  }
  bool strings = IsStringItem(fItemType);
  if (strings != IsStringItem(o->fItemType)) return false;
  // One equal pair is enough, whatever the positions: [1,2] matches [5,2].
  for (const Variant& a : fData)
    for (const Variant& b : o->fData)
      if (strings ? a.StringRef() == b.StringRef() : a.AsInt64() == b.AsInt64()) return true;
  return false;
}

// Nine header bytes, then the elements: eight bytes for an integer, or a four-byte count of UTF-16
// units followed by the units. The single text ab takes 9 + 4 + 4 = 17 bytes. Display texts are
// not written; Read rebuilds them.
void TVekArray::Write(TStream* S) const {
  S->WriteUInt32(VekArrayVersion);
  S->WriteUInt8(uint8_t(fItemType));
  S->WriteInt32(int32_t(fData.size()));
  for (const Variant& v : fData) {
    if (IsStringItem(fItemType)) {
      std::u16string w = Utf8ToUtf16(v.StringRef());
      S->WriteInt32(int32_t(w.size()));
      for (char16_t u : w)
        S->WriteUInt16(uint16_t(u));
    } else {
      S->WriteInt64(v.AsInt64());
    }
  }
}

TVekArray* TVekArray::Read(TStream* S, TVekDataType ItemType, const TLookupValueProc& Lookup, bool Upper) {
  uint8_t head[9];
  ReadExact(S, head, 9);
  uint32_t version =
      uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
  // The item type must agree as well, because it decides how the element bytes are laid out.
  if (version != VekArrayVersion || head[4] != uint8_t(ItemType)) Corrupt();
  int32_t count =
      int32_t(uint32_t(head[5]) | uint32_t(head[6]) << 8 | uint32_t(head[7]) << 16 | uint32_t(head[8]) << 24);
  // every element takes at least four bytes
  if (count < 0 || int64_t(count) * 4 > S->Size() - S->Position()) Corrupt();
  std::vector<Variant> values;
  // The check above bounds this reservation by the bytes really left in the stream.
  values.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    if (IsStringItem(ItemType)) {
      int32_t n;
      ReadExact(S, &n, 4);
      // n counts units of two bytes. The product is taken in 64 bits so that it cannot overflow,
      // and tested before the string is allocated.
      if (n < 0 || int64_t(n) * 2 > S->Size() - S->Position()) Corrupt();
      std::u16string w(size_t(n), u'\0');
      ReadExact(S, w.data(), int64_t(n) * 2);
      values.emplace_back(Utf16ToUtf8(w));
    } else {
      int64_t v;
      ReadExact(S, &v, 8);
      values.emplace_back((long long)v);
    }
  }
  return new TVekArray(values, ItemType, Lookup, Upper);
}

// ---- handler

TVekArrayHandler::TVekArrayHandler(TVekDataType ItemType) : fItemType(ItemType) {
  CheckItemType(ItemType);
}

TVekArrayHandler::TVekArrayHandler(TVekDataType ItemType, TVekTable* LookupTable, TVekColumn* LookupField,
                                   TVekColumn* ResultField)
    : fItemType(ItemType), fLookupTable(LookupTable), fLookupField(LookupField), fResultField(ResultField) {
  CheckItemType(ItemType);
  if (!LookupTable || !LookupField || !ResultField) VekError("LookupReference");
}

TLookupValueProc TVekArrayHandler::LookupProc() {
  // A bare this is enough, because the TVekArray constructor calls the function and does not keep
  // it.
  return [this](const Variant& V) { return Lookup(V); };
}

IRef<IInterface> TVekArrayHandler::ParseArray(const std::vector<Variant>& Values) {
  // No elements means no value: an empty text and [] both parse to null.
  if (Values.empty()) return nullptr;
  // The table pointer doubles as the Upper flag, so uppercased texts exist just for arrays with a
  // lookup.
  return IRef<IInterface>(
      static_cast<IVekExportable*>(new TVekArray(Values, fItemType, LookupProc(), fLookupTable)));
}

IRef<IInterface> TVekArrayHandler::ParseString(const std::string& Text) {
  std::string body = Text;
  if (body.size() >= 2 && body.front() == '[' && body.back() == ']') body = body.substr(1, body.size() - 2);
  // Elements are split at commas; an element in the quoted form that AsString writes (it holds a
  // bracket, comma or quote) is read back as its text, so the store's own text form round-trips.
  // Anything else is taken as it stands.
  std::vector<Variant> values;
  size_t from = 0;
  while (!body.empty()) {
    size_t end = body.find(',', from);
    // For "a,b",c the closing quote is at 4 and the comma at 5, so the value is a,b and the scan
    // goes on at 6.
    if (from < body.size() && body[from] == '"') {
      std::string text;
      size_t i = from + 1;
      for (; i < body.size(); ++i) {
        if (body[i] != '"') {
          text += body[i];
        } else if (i + 1 < body.size() && body[i + 1] == '"') {
          text += '"';
          ++i;
        } else {
          break;
        }
      }
      // A closing quote counts if a comma or the end follows it. Otherwise the element is taken
      // raw up to the next comma, so "a"b keeps its quotes.
      if (i < body.size() && (i + 1 == body.size() || body[i + 1] == ',')) {
        values.emplace_back(text);
        if (i + 1 == body.size()) break;
        from = i + 2;
        continue;
      }
    }
    values.emplace_back(body.substr(from, end - from));
    // After a trailing comma from equals the size, which still adds one empty element: a, gives a
    // and an empty text.
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return ParseArray(values);
}

IRef<IInterface> TVekArrayHandler::Parse(const Variant& Value) {
  if (VarIsArray(Value)) {
    std::vector<Variant> values;
    for (int32_t i = VarArrayLowBound(Value, 1); i <= VarArrayHighBound(Value, 1); ++i)
      values.push_back(Value[i]);
    return ParseArray(values);
  }
  return ParseString(VarToStr(Value));
}

void TVekArrayHandler::Write(TStream* Stream, TVekColumn*, TVekRecord*, IInterface* Data) {
  // Null leaves no trace in the stream, while Read expects a full header, so the caller must know
  // which cells have a value.
  if (Data) AsArray(Data)->Write(Stream);
}

IRef<IInterface> TVekArrayHandler::Read(TStream* Stream, TVekColumn*, TVekRecord*) {
  return IRef<IInterface>(static_cast<IVekExportable*>(
      TVekArray::Read(Stream, fItemType, LookupProc(), fLookupTable != nullptr)));
}

std::string TVekArrayHandler::Format(TVekColumn*, TVekRecord*, IInterface* Data) {
  // Cells show the list without the brackets of AsString; ParseString accepts both forms.
  return Data ? AsArray(Data)->Text() : std::string();
}

bool TVekArrayHandler::IsForeignKey(TVekTable*& Table, std::string& LookupField, std::string& ResultField) {
  Table = fLookupTable;
  LookupField = fLookupField ? fLookupField->Name() : std::string();
  ResultField = fResultField ? fResultField->Name() : std::string();
  return fLookupTable != nullptr;
}

std::string TVekArrayHandler::Lookup(const Variant& Value) {
  if (!fLookupTable) return PlainText(Value);
  TVekTableRecordList* rows = fLookupTable->Records();
  TVekPrimaryIndex* index = fLookupTable->PrimaryIndex();
  TVekRecord* found = nullptr;
  // The index can serve if it covers the lookup field alone. The scan compares texts instead, so
  // integer 7 finds a cell holding the text 7, and the first hit wins.
  if (index && index->Columns().Count() == 1 &&
      SameText(index->Columns().Items(0)->Name(), fLookupField->Name())) {
    found = rows->Find({Value});
  } else {
    std::string key = PlainText(Value);
    for (int32_t i = 0; i < rows->Count() && !found; ++i)
      if (PlainText(rows->Items(i)->ValueC(fLookupField)) == key) found = rows->Items(i);
  }
  // An element without a row in the lookup table is shown as its own value.
  return found ? found->Format(fResultField) : PlainText(Value);
}
