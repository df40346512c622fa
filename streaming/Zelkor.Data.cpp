/*
 * Turns the JSON text of a streaming packet into typed columns and records, checked against the
 * metadata of its source. Parse goes to the shared default parser, where ParseText tries FastParse
 * on the raw text and otherwise builds the JSON tree for ParseJson. That reads headers, then
 * columns, then records, because each cell is converted by the column found for its position. A
 * cell text that does not fit its domain usually becomes an error value, while a packet of the
 * wrong shape raises EParserError. A destroyed packet offers its record table to a small locked
 * pool, from which TakeSpareRecords serves later packets.
 */
#include "streaming/Zelkor.Data.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VariantShare.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"

#include "streaming/Zelkor.DataConvert.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <mutex>
#include <typeinfo>

namespace {

constexpr uint32_t E_INVALIDARG = 0x80070057u;

// Marks a cell whose content cannot be read in its domain, so that one bad value does not cost the
// whole packet.
Variant ErrorValue() {
  TVarData d{};
  d.VType = varError;
  d.VLongWord = E_INVALIDARG;
  return Variant::FromVarData(d);
}

// "." as decimal point, no grouping; everything else from the user's settings.
const TFormatSettings& NumberFormat() {
  // Built once, on the first call: later changes to the user's settings do not reach the parser.
  static const TFormatSettings fs = [] {
    TFormatSettings s = FormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator.clear();
    return s;
  }();
  return fs;
}

// hh:mm[:ss[.zzz]] alone, as a time of day.
bool TryTimeOfDay(std::string_view s, TDateTime& t) {
  int h = 0, m = 0, sec = 0, ms = 0;
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return r.ec == std::errc() && r.ptr == s.data() + pos + len;
  };
  // num checks the length itself, but s[2] may only be read once the size test has passed, so the
  // order of these conditions matters.
  if (!num(0, 2, h) || s.size() < 5 || s[2] != ':' || !num(3, 2, m)) return false;
  size_t end = 5;
  if (s.size() > 5) {
    if (s[5] != ':' || !num(6, 2, sec)) return false;
    end = 8;
    if (s.size() > 8) {
      if (s[8] != '.' || s.size() < 10 || !num(9, std::min<size_t>(3, s.size() - 9), ms)) return false;
      end = 9 + std::min<size_t>(3, s.size() - 9);
    }
  }
  // Anything left over fails: "12:30:45.1234" stops at end = 12 with 13 characters, so a fourth
  // fraction digit is refused rather than cut off.
  if (end != s.size() || h > 23 || m > 59 || sec > 59) return false;
  return TryEncodeTime(h, m, sec, ms, t);
}

} // namespace

// Collects the digits as one integer and derives the scale from the digits after the point less
// the exponent. "-12.50" gives 1250 with scale 2, reduced to -125 with scale 1. The result is
// written only with zlkf_Done; after zlkf_Long or zlkf_Range the caller has to find the value
// another way.
TZelkorFixedText ZelkorFixedOfText(std::string_view text, TFixed& result) {
  // A JSON number text of up to 15 significant digits is exactly the decimal of its double at 15
  // significant digits, so it is read from the text alone (trailing zeros dropped).
  uint64_t digits = 0;
  int count = 0, fraction = 0, exponent = 0;
  bool negative = false, point = false, overflow = false;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') negative = true, ++i;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      // Leading zeros are not significant and do not use up the digit limit, but behind the point
      // they still move the scale: "0.05" gives digits 5, count 1 and fraction 2.
      if (digits == 0 && c == '0') {
        if (point) ++fraction;
        continue;
      }
      // Stopping at 18 digits keeps the number below 10^18, so neither the multiplication nor the
      // later cast to int64_t can overflow.
      if (count >= 18) {
        overflow = true;
        break;
      }
      digits = digits * 10 + uint64_t(c - '0');
      ++count;
      if (point) ++fraction;
    } else if (c == '.') {
      point = true;
    } else if (c == 'e' || c == 'E') {
      // from_chars accepts a minus but no plus, so a "+" as in "1e+5" is stepped over first.
      auto r = std::from_chars(text.data() + i + 1 + (i + 1 < text.size() && text[i + 1] == '+'),
                               text.data() + text.size(), exponent);
      if (r.ec != std::errc()) overflow = true;
      break;
    } else {
      overflow = true;
      break;
    }
  }
  if (overflow || count > 15) return zlkf_Long;
  if (digits == 0) {
    result = TFixed(0, 0);
    return zlkf_Done;
  }
  // The scale may be negative: "1.2e3" has digits 12, fraction 1 and exponent 3, hence scale -2,
  // which is 1200.
  long scale = long(fraction) - exponent;
  // Ends only because digits is not zero here; zero has returned above. "1200" becomes 12 with
  // scale -2, so equal numbers get the same form however they were written.
  while (digits % 10 == 0)
    digits /= 10, --scale;
  if (scale < -32768 || scale > 32767) return zlkf_Range;
  result = TFixed(negative ? -int64_t(digits) : int64_t(digits), int16_t(scale));
  return zlkf_Done;
}

// Three steps: the short text, then the long text read exactly, then the double. The last one also
// serves numbers whose scale is out of range and long texts that TryStrToFixed refuses.
TFixed ZelkorFixedOfDouble(std::string_view text, double value) {
  // The decimal of the double at 15 significant digits, without trailing zeros; a longer text is
  // taken exactly while it fits, so no digit the sender wrote is lost.
  TFixed f;
  TZelkorFixedText r = ZelkorFixedOfText(text, f);
  if (r == zlkf_Done || (r == zlkf_Long && TryStrToFixed(text, f, NumberFormat()))) return f;
  return ToFixed(value);
}

// Converts a JSON number for a field; i counts only when isInteger is set, d only when it is not.
// An integer in a float field stays an int64 in the Variant, so readers of such a column must
// accept both types.
Variant ZelkorNumberToValue(std::string_view text, bool isInteger, int64_t i, double d, TZelkorDomain D) {
  if (isInteger) {
    if (D == zlkd_Integer || D == zlkd_Float) return Variant(i);
    if (D == zlkd_Fixed) return Variant(TFixed(i, 0));
  } else {
    // The fraction is cut toward zero, so -2.7 gives -2. The range test is written as a negation
    // so that NaN, for which both comparisons are false, fails it too; the upper bound is
    // exclusive because 2^63 itself does not fit int64_t.
    if (D == zlkd_Integer) {
      // past int64 (or not finite) it has no integer value
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return ErrorValue();
      return Variant(int64_t(std::trunc(d)));
    }
    if (D == zlkd_Float) return Variant(d);
    if (D == zlkd_Fixed) return Variant(ZelkorFixedOfDouble(text, d));
  }
  // The other domains read the number as text: 1 in a Boolean field is true, and an enum keeps the
  // digits as they were sent.
  return TZelkorParser::TextToValue(text, D);
}

Variant ZelkorStringToValue(std::string_view text, TZelkorDomain D) {
  // Must come before TextToValue, which would turn the text "null" into a Null; in a string field
  // it stays a word of four letters.
  if (D == zlkd_String) return Variant(text);
  return TZelkorParser::TextToValue(text, D);
}

TFixed ZelkorFixedPair(int64_t unscaled, int64_t scale) {
  // Clamps the scale before the cast to int16_t, which could otherwise wrap: -1 becomes 0 and
  // 40000 becomes 32767.
  return TFixed(unscaled, int16_t(scale < 0 ? 0 : std::min<int64_t>(scale, 32767)));
}

[[noreturn]] void ZelkorNullPrimary(const TZelkorField& F) {
  throw EParserError("Primary key \"" + F.Name() + "\" cannot be null");
}

namespace {

// Reads a fixed-point value sent as an array of number and scale: [12345, 2] is 123.45. A missing
// or negative scale leaves -1, which means scale 0 for an integer and the number's own decimals
// for a double. A first element of another type is read as text, and the scale is then not used.
Variant FixedArray(const TSuperArray& a) {
  if (a.Length() == 0) throw EParserError("Invalid array value \"[]\"");
  const ISuperObject& first = a.GetO(0);
  int scale = -1;
  if (a.Length() >= 2) {
    int64_t s = a.GetI(1);
    if (s >= 0) scale = int(std::min<int64_t>(s, 32767));
  }
  TSuperType t = first ? first->DataType() : stNull;
  if (t == stDouble)
    return Variant(scale < 0 ? ZelkorFixedOfDouble(first->NumberText(), first->AsDouble())
                             : ToFixed(first->AsDouble(), scale));
  if (t == stInt) return Variant(ZelkorFixedPair(first->AsInteger(), scale));
  std::string text = first ? first->AsString() : std::string("null");
  return Variant(StrToFixed(text, NumberFormat()));
}

} // namespace

// ---- TZelkorValues

TZelkorValue& TZelkorValues::Add(const std::string& Name) {
  // The items are allocated one by one, so a reference returned here stays good while the vector
  // grows. The name is not checked for duplicates; Need is the way to avoid a second item.
  fItems.push_back(std::make_unique<TZelkorValue>());
  fItems.back()->fName = Name;
  return *fItems.back();
}

// Compares without regard to case and returns the first match, so a later item of the same name
// stays hidden.
TZelkorValue* TZelkorValues::Find(std::string_view Name) const {
  for (auto& v : fItems)
    if (AnsiSameText(v->fName, Name)) return v.get();
  return nullptr;
}

TZelkorValue& TZelkorValues::Need(const std::string& Name) {
  TZelkorValue* v = Find(Name);
  return v ? *v : Add(Name);
}

TZelkorValue& TZelkorValues::Put(const std::string& Name, const Variant& Value) {
  TZelkorValue& v = Need(Name);
  v.fValue = Value;
  return v;
}

void TZelkorValues::Assign(const TZelkorValues& other) {
  if (&other == this) return;
  // The copy is complete before fItems changes, so an exception while copying leaves the old
  // values whole. Pointers and references to the old items end with the move.
  std::vector<std::unique_ptr<TZelkorValue>> copy;
  for (auto& v : other.fItems)
    copy.push_back(std::make_unique<TZelkorValue>(*v));
  fItems = std::move(copy);
}

// ---- TZelkorPacket

namespace {

// A few record tables kept for reuse, from any thread; large ones are freed.
struct TSpareRecords {
  static constexpr size_t kTables = 4;
  static constexpr size_t kMaxCells = 1 << 20;
  std::mutex Lock;
  std::vector<std::vector<TZelkorRecord>> Tables;
};

TSpareRecords& SpareRecords() {
  static TSpareRecords* spare = new TSpareRecords; // never destroyed: packets may outlive static objects
  return *spare;
}

} // namespace

namespace {

// Numbers, dates, Booleans and the like, and fixed-point values (held in the cell itself): a cell of
// these holds nothing to release.
bool HoldsNothing(TVarType t, TVarType fixed) {
  // Relies on the order of the type codes: empty, null and the plain numbers come up to varDate,
  // the first types with something to release after it.
  return t <= varDate || t == varError || t == varBoolean || (t >= varShortInt && t <= varUInt64) || t == fixed;
}

// Releases what the cells of a table hold, in one pass, the rows keeping their size for the next packet
// of the same shape, which writes over every cell: cells of one column that share a text block
// (repeated codes and sides) give up their references together, through one cell kept aside until the
// end; other texts and values go one by one; cells that hold nothing to release stay as they are.
void ReleaseTexts(std::vector<TZelkorRecord>& rows) noexcept {
  const TVarType fixed = varFixed();
  constexpr size_t kRuns = 4, kInline = 8; // blocks followed per column; columns without a heap block
  struct TRun {
    const void* Block = nullptr;
    Variant Kept; // holds its reference until the others' go
    int32_t Count = 0;
  };
  // Taken from the first row; cells beyond it in a longer row fail the c < width test and are
  // released singly.
  size_t width = rows.empty() ? 0 : rows.front().size();
  TRun inlineRuns[kInline * kRuns];
  uint8_t inlineUsed[kInline] = {};
  std::unique_ptr<TRun[]> heapRuns;
  std::unique_ptr<uint8_t[]> heapUsed;
  TRun* runs = inlineRuns;
  uint8_t* used = inlineUsed;
  if (width > kInline) {
    // The function is noexcept and runs in a destructor, so a failed allocation must not throw;
    // width 0 then keeps the null arrays from being touched.
    heapRuns.reset(new (std::nothrow) TRun[width * kRuns]);
    heapUsed.reset(new (std::nothrow) uint8_t[width]());
    runs = heapRuns.get();
    used = heapUsed.get();
    if (!runs || !used) width = 0; // every cell then releases its own reference
  }
  for (auto& r : rows) {
    Variant* cells = r.data();
    const size_t n = r.size(); // read once: the stores below could be to it, for all the compiler knows
    for (size_t c = 0; c < n; ++c) {
      Variant& v = cells[c];
      if (HoldsNothing(v.VType(), fixed)) continue;
      if (c < width && VarIsSharedText(v)) {
        const void* block = v.Data().VString;
        TRun* run = &runs[c * kRuns];
        size_t i = 0, count = used[c];
        while (i < count && run[i].Block != block)
          ++i;
        if (i < count) {
          // The cell gives up its pointer without touching the reference count; the debt is noted
          // in Count and settled at the end. With 1000 rows sharing one block, the first cell
          // moves to Kept and the other 999 are released by one call. A fifth distinct block in a
          // column finds no free run and goes the ordinary way below.
          VarForget(v);
          ++run[i].Count;
          continue;
        }
        if (count < kRuns) {
          run[i].Block = block;
          run[i].Kept = std::move(v);
          VarForget(v);
          ++used[c];
          continue;
        }
      }
      // Destroyed and rebuilt as an empty Variant in place, so the row keeps its size and the cell
      // can be assigned again.
      v.~Variant();
      ::new (static_cast<void*>(&v)) Variant();
    }
  }
  // Only now, with all rows passed, are the counts final. Kept's own reference goes afterwards,
  // when the run arrays are destroyed.
  for (size_t c = 0; c < width; ++c)
    for (size_t i = 0; i < used[c]; ++i)
      VarReleaseRefs(runs[c * kRuns + i].Kept, runs[c * kRuns + i].Count);
}

} // namespace

TZelkorPacket::~TZelkorPacket() {
  if (fRecords.capacity() == 0) return;
  // Counts capacity rather than size, since that is the memory the pool would hold on to.
  size_t cells = fRecords.capacity();
  for (const auto& r : fRecords) cells += r.capacity();
  if (cells > TSpareRecords::kMaxCells) return;
  ReleaseTexts(fRecords);
  TSpareRecords& spare = SpareRecords();
  // Taken only after the texts are released, so other threads do not wait for that pass. If the
  // pool is full, the table is freed with the members, after the lock is gone.
  std::lock_guard lock(spare.Lock);
  if (spare.Tables.size() < TSpareRecords::kTables) {
    try {
      spare.Tables.push_back(std::move(fRecords));
    } catch (const std::bad_alloc&) { // the table is simply freed
    }
  }
}

// The table comes back with its former rows, and cells of plain types still hold old values. The
// taker must set the row count and write each cell before anyone reads it; an empty result means
// there was nothing to reuse.
std::vector<TZelkorRecord> TZelkorPacket::TakeSpareRecords() {
  TSpareRecords& spare = SpareRecords();
  std::lock_guard lock(spare.Lock);
  if (spare.Tables.empty()) return {};
  std::vector<TZelkorRecord> t = std::move(spare.Tables.back());
  spare.Tables.pop_back();
  return t;
}

void TZelkorPacket::Recycle() {
  fRecords.clear();
  fColumns.clear();
  fHeaders.clear();
  fSeqNumber = Variant(int32_t(-1));
}

IRef<IZelkorPacket> TZelkorPacket::Parse(const TZelkorSource* Target, std::string_view Text) {
  return TZelkorParser::Parse(Target, Text);
}
IRef<IZelkorPacket> TZelkorPacket::Parse(const TZelkorSource* Target, const TBytes& Buffer) {
  return TZelkorParser::Parse(Target, Buffer);
}

// ---- TZelkorParser

const TZelkorParser& TZelkorParser::Default() {
  static const TZelkorParser parser;
  return parser;
}

IRef<IZelkorPacket> TZelkorParser::Parse(const TZelkorSource* Target, std::string_view Text) {
  return Default().ParseText(Target, Text);
}

IRef<IZelkorPacket> TZelkorParser::Parse(const TZelkorSource* Target, const TBytes& Buffer) {
  return Default().ParseText(Target,
                             std::string_view(reinterpret_cast<const char*>(Buffer.data()), Buffer.size()));
}

// The exact type is compared because FastParse would bypass the steps a descendant overrides. A
// null from FastParse is no error: the tree is then built and decides. A null Target also goes
// that way and raises in ParseJson.
IRef<IZelkorPacket> TZelkorParser::ParseText(const TZelkorSource* Target, std::string_view Text) const {
  // The default steps read straight from the text; a descendant's steps need the whole tree.
  if (Target && typeid(*this) == typeid(TZelkorParser))
    if (IRef<IZelkorPacket> p = FastParse(*Target, Text)) return p;
  ISuperObject json = SOParse(Text);
  return ParseJson(Target, *json);
}

IRef<IZelkorPacket> TZelkorParser::ParseJson(const TZelkorSource* Target, const TSuperObject& Body) const {
  if (!Target) throw EParserError("No metadata for the packet");
  const TSuperObject& root = Extract(*Target, Body);
  // Held by a counted reference from the start, so an exception in a later step frees the
  // half-filled packet.
  IRef<TZelkorPacket> packet(new TZelkorPacket);
  ISuperObject props = root.O("properties");
  ParseHeaders(*Target, *packet, props ? props->AsObject() : nullptr);
  ISuperObject columns = root.O("columns");
  ParseColumns(*Target, *packet, columns ? columns->AsArray() : nullptr);
  ISuperObject data = root.O("data");
  ParseRecords(*Target, *packet, data.get(), root);
  return IRef<IZelkorPacket>(packet.get());
}

// Lets a descendant pick the packet out of an envelope. It returns a reference, so the chosen
// object must live until ParseJson has finished.
const TSuperObject& TZelkorParser::Extract(const TZelkorSource&, const TSuperObject& Source) const {
  return Source;
}

bool TZelkorParser::AcceptRecord(const TZelkorSource&, const TSuperObject&) const {
  return true;
}

void TZelkorParser::ParseHeaders(const TZelkorSource& Target, TZelkorPacket& Packet,
                                 const TSuperAvlTree* Properties) const {
  if (!Properties) throw EParserError("No headers in packet for \"" + Target.Name() + "\"");
  TDateTime now = Now();
  // Defaults for headers that are absent: both times are now, and expiry is one day on, as a
  // TDateTime counts in days.
  Packet.fPublished = now;
  Packet.fTimeStamp = now;
  Packet.fExpiresAt = now + 1;
  for (auto& m : *Properties) {
    const TSuperObject* v = m.Value.get();
    if (m.Name == "seqnum") {
      int64_t seq = 0;
      if (v && !v->TryAsInteger(seq))
        throw EParserError("Invalid sequence number " + v->AsString() + " in packet for \"" + Target.Name() + "\"");
      Packet.fSeqNumber = Variant(seq);
    } else if (m.Name == "type") {
      std::string t = v ? v->AsString() : std::string();
      if (t == "snapshot")
        Packet.fProcessAs = zlkr_Snapshot;
      else if (t == "updates" || t == "update")
        Packet.fProcessAs = zlkr_Updates;
      else if (t == "removal")
        Packet.fProcessAs = zlkr_Removal;
      else
        throw EParserError("Unknown packet type \"" + t + "\"");
    } else if (m.Name == "published" || m.Name == "timestamp") {
      int64_t ms = 0;
      if (v && !v->TryAsInteger(ms))
        throw EParserError("Invalid " + m.Name + " " + v->AsString() + " in packet for \"" + Target.Name() + "\"");
      // Milliseconds are cut to whole seconds: 1700000000999 is taken as 1700000000.
      TDateTime t = UTCToLocal(UnixToDateTime(ms / 1000));
      (m.Name == "published" ? Packet.fPublished : Packet.fTimeStamp) = t;
    } else if (m.Name == "expires") {
      TDateTime t;
      // Unlike the other times, an unreadable expiry raises nothing and leaves the default of one
      // day.
      if (v && TryISO8601ToDate(v->AsString(), t, false)) Packet.fExpiresAt = t;
    } else {
      Packet.fHeaders.push_back(m.Name + "=" + (v ? v->AsString() : std::string("null")));
    }
  }
}

void TZelkorParser::ParseColumns(const TZelkorSource& Target, TZelkorPacket& Packet,
                                 const TSuperArray* Columns) const {
  if (!Columns) throw EParserError("No columns in packet for \"" + Target.Name() + "\"");
  int primary = 0;
  for (int i = 0; i < Columns->Length(); ++i) {
    std::string name = Columns->GetS(i);
    const TZelkorField* f = Target.Fields().Find(name);
    if (!f) throw EParserError("Field \"" + name + "\" not found in \"" + Target.Name() + "\"");
    // The packet keeps pointers into the metadata, so Target's fields must outlive it. The order
    // here is also the order of the cells in each record.
    Packet.fColumns.push_back(f);
    if (f->IsPrimary()) ++primary;
  }
  if (primary != Target.PrimaryKeyCount()) throw EParserError("\"Not enough primary key columns in packet\"");
}

const TSuperObject* TZelkorParser::GetValue(const TZelkorSource&, const TSuperObject& Record,
                                            const TSuperObject&, int Index) const {
  const TSuperArray* a = Record.AsArray();
  // Only a record that is too short raises; extra elements at its end are never asked for.
  if (!a || Index >= a->Length()) throw EParserError("Record value array length does not match Column count");
  return a->GetO(Index).get();
}

void TZelkorParser::ParseRecords(const TZelkorSource& Target, TZelkorPacket& Packet, const TSuperObject* Data,
                                 const TSuperObject& Root) const {
  if (!Data) throw EParserError("No records in packet for \"" + Target.Name() + "\"");
  auto readOne = [&](const TSuperObject& record) {
    if (!AcceptRecord(Target, record)) return;
    TZelkorRecord values;
    values.reserve(Packet.fColumns.size());
    for (size_t c = 0; c < Packet.fColumns.size(); ++c)
      values.push_back(JsonToValue(GetValue(Target, record, Root, int(c)), *Packet.fColumns[c]));
    Packet.fRecords.push_back(std::move(values));
  };
  // An array is a list of records, [[1,"A"],[2,"B"]] being two. Anything else is passed on as a
  // single record, which the default GetValue refuses because it needs an array.
  if (const TSuperArray* rows = Data->AsArray()) {
    Packet.fRecords.reserve(size_t(rows->Length()));
    for (auto& row : *rows) {
      if (!row) throw EParserError("Record value array length does not match Column count");
      readOne(*row);
    }
  } else {
    readOne(*Data);
  }
}

Variant TZelkorParser::TextToValue(std::string_view T, TZelkorDomain D) {
  if (T == "null") return Null();
  switch (D) {
  case zlkd_Bool:
    // No error value here: any text but these three, such as "no", is false.
    return Variant(AnsiSameText(T, "true") || AnsiSameText(T, "y") || T == "1");
  case zlkd_Integer: {
    int64_t v;
    auto r = std::from_chars(T.data(), T.data() + T.size(), v);
    // The whole text must be used up, so "12x" is an error value and not 12.
    if (r.ec == std::errc() && r.ptr == T.data() + T.size()) return Variant(v);
    return ErrorValue();
  }
  case zlkd_Float: {
    double d;
    return TryStrToFloat(T, d, NumberFormat()) ? Variant(d) : ErrorValue();
  }
  case zlkd_Fixed: {
    TFixed f;
    return TryStrToFixed(T, f, NumberFormat()) ? Variant(f) : ErrorValue();
  }
  case zlkd_Time: {
    TDateTime t;
    // Of a full date and time only the fraction of the day is kept: 45000.75 becomes 0.75, which
    // is 18:00. A bare time is tried second.
    if (TryISO8601ToDate(T, t)) return Variant::FromDate(t - std::floor(t));
    if (TryTimeOfDay(T, t)) return Variant::FromDate(t);
    return ErrorValue();
  }
  case zlkd_Date: {
    TDateTime t;
    return TryISO8601ToDate(T, t) ? Variant::FromDate(std::floor(t)) : ErrorValue();
  }
  case zlkd_DateTime: {
    TDateTime t;
    return TryISO8601ToDate(T, t) ? Variant::FromDate(t) : ErrorValue();
  }
  case zlkd_String:
  case zlkd_Enum:
    return Variant(T);
  }
  return ErrorValue();
}

// TopLevel is false for the elements of an array field, so arrays nest only one level, apart from
// fixed-point pairs. A null in a primary key field raises, also inside an array.
Variant TZelkorParser::JsonToValue(const TSuperObject* V, const TZelkorField& F, bool TopLevel) {
  TZelkorDomain D = F.Domain();
  if (!V || V->IsType(stNull)) {
    if (F.IsPrimary()) ZelkorNullPrimary(F);
    return Null();
  }
  switch (V->DataType()) {
  case stBoolean:
    // A JSON Boolean is kept as it is, whatever the domain of the field.
    return Variant(V->AsBoolean());
  case stDouble:
  case stCurrency:
    return ZelkorNumberToValue(V->NumberText(), false, 0, V->AsDouble(), D);
  case stInt:
    return ZelkorNumberToValue(V->NumberText(), true, V->AsInteger(), 0, D);
  case stArray:
    // This test comes before the fixed-point one: in a fixed-point array field [125,1] is the two
    // values 125 and 1, and [[125,1]] is the one value 12.5. In a field that is no array, [125,1]
    // is 12.5.
    if (F.IsArray() && TopLevel) {
      std::vector<Variant> items;
      for (auto& e : *V->AsArray())
        items.push_back(JsonToValue(e.get(), F, false));
      return VarArrayOf(items);
    }
    if (D == zlkd_Fixed) return FixedArray(*V->AsArray());
    throw EParserError("Invalid array value \"" + V->AsJSon() + "\"");
  case stString:
    return ZelkorStringToValue(V->AsString(), D);
  default:
    throw EParserError("Invalid value \"" + V->AsJSon() + "\"");
  }
}
