/*
 * Binds helper objects to a store table and its columns by name, and reads typed values out of
 * rows. Initialize settles the table first and then fills the column pointers of a derived class;
 * the Need calls later test those same pointers. Most getters come in pairs: the form with a name
 * finds the column and hands over to the form with a column, which checks the data type, then
 * null, and then copies the cell's bytes or goes through the row's Variant. EndUpdate must follow
 * each BeginUpdate that returns normally, and must not follow one whose Clear threw.
 */
#include "store/tables/VekHelpers.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "store/values/FixedVariant.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/values/VekUtils.h"

namespace {

// Splits at either separator, trims each piece and drops the empty ones, so "Orders; ,Deals" gives
// Orders and Deals. The comma added to the text flushes the last name inside the loop.
std::vector<std::string> Names(const std::string& Text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Text + ",") {
    if (c == ',' || c == ';') {
      std::string t = Trim(cur);
      if (!t.empty()) out.push_back(t);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The getters that take a name pass this pointer on unchecked, so a missing column has to raise
// here.
TVekColumn* ColumnOf(TVekRecord* Row, std::string_view Name) {
  TVekColumn* c = Row->Table()->Columns()->Find(Name);
  if (!c) VekError("NameNotFound", {std::string(Name)});
  return c;
}

// Cells sit at byte offsets that need not suit T's alignment, so the bytes are copied instead of
// reading through a cast pointer. T must be trivially copyable.
template <class T> T Load(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

// The cell's bytes, or false for null.
bool Cell(TVekRecord* Row, TVekColumn* Column, const void*& Data, int32_t& Size) {
  // A null pointer counts as null as well, so callers may read through Data once this returns
  // true.
  return Row->GetDataP(Column, Data, Size) && Data;
}

// 8-bit text: ASCII as it is, the rest through the code page.
std::string AnsiText(const void* Data, int32_t Size) {
  return CodePageToUtf8(std::string_view(static_cast<const char*>(Data), size_t(Size)), GetAnsiCodePage());
}

} // namespace

// ---- helpers

void TBaseTableHelper::BeginUpdate(bool DoClear) {
  fTable->FreezeControls();
  if (!DoClear) return;
  try {
    fTable->Clear();
  } catch (...) {
    // The caller sees an exception and will not reach its EndUpdate, so the freeze is undone here;
    // otherwise the controls would stay frozen.
    fTable->UnlockControls();
    throw;
  }
}

void TBaseTableHelper::EndUpdate() {
  fTable->UnlockControls();
}

bool TBaseTableHelper::IsEmpty() const {
  // A helper without a table counts as empty, so this may be asked before Exists or Need.
  return !fTable || fTable->Records()->Count() == 0;
}

bool TNamedTableHelper::IsTableOptional(const VekTableAttribute* Attribute) const {
  return fOptional || (Attribute && Attribute->Optional);
}

bool TNamedTableHelper::IsColumnOptional(const VekColumnAttribute* Attribute) const {
  return Attribute && Attribute->Optional;
}

void TNamedTableHelper::Initialize(const VekTableAttribute* Table,
                                   const std::vector<VekColumnAttribute>& Columns) {
  // The copy serves Need, which later finds a column's name from the address of its field. Those
  // addresses must stay valid as long as the helper is used.
  fColumns = Columns;
  // A table given to the constructor wins and the names are then ignored. Otherwise they are tried
  // from left to right: "Deals;Trades" reaches Trades only if the store has no Deals.
  if (!fTable && Table && fStore)
    for (const std::string& n : Names(Table->Name))
      if ((fTable = fStore->FindTable(n))) break;
  if (!fTable) {
    // When an optional table is missing, the column fields are not touched at all.
    if (!IsTableOptional(Table)) VekError("NameNotFound", {fClassName});
    return;
  }
  for (const VekColumnAttribute& a : fColumns) {
    // A field that is already set keeps its column. The fields must therefore start as null, or an
    // uninitialized pointer would pass for a bound one.
    if (!a.Field || *a.Field) continue;
    for (const std::string& n : Names(a.Name))
      if ((*a.Field = fTable->Columns()->Find(n))) break;
    // Under a constructor this virtual call reaches the overrides of the class being constructed,
    // not those of classes derived further. The message shows the whole list of alternatives.
    if (!*a.Field && !IsColumnOptional(&a)) VekError("NameNotFound", {fTable->Name() + "." + a.Name});
  }
}

void TNamedTableHelper::Need() const {
  if (!fTable) VekError("NameNotFound", {fClassName});
}

// Insists on columns that Initialize let pass as optional. References are compared by the address
// of the field, not by the column in it, so two unbound fields are still told apart.
void TNamedTableHelper::Need(std::initializer_list<TVekColumnReference> Columns) const {
  Need();
  for (const VekColumnAttribute& a : fColumns)
    for (TVekColumnReference r : Columns)
      if (r == a.Field && !*a.Field) VekError("NameNotFound", {fTable->Name() + "." + a.Name});
}

// ---- typed getters

char32_t AsChar(TVekRecord* Row, TVekColumn* Column) {
  const void* d;
  int32_t n;
  TVekDataType t = Column->DataType();
  // Another type, a null and an empty text all give 0.
  if (!IsStringType(t) || !Cell(Row, Column, d, n) || n <= 0) return 0;
  if (t == dtWideString) return char32_t(Load<char16_t>(d));
  uint8_t b = *static_cast<const uint8_t*>(d);
  if (b < 128) return b;
  // One byte is decoded and widened: under code page 1251, 0xC0 becomes U+0410.
  std::u32string s = Utf8ToUtf32(AnsiText(d, 1));
  return s.empty() ? 0 : s[0];
}
char32_t AsChar(TVekRecord* Row, std::string_view Name) {
  return AsChar(Row, ColumnOf(Row, Name));
}
char32_t AsChar(TVekRecord* Row, std::string_view Name, char32_t Fallback) {
  // Fallback stands in for a missing column only; a null cell in an existing column still gives 0.
  TVekColumn* c = Row->Table()->Columns()->Find(Name);
  return c ? AsChar(Row, c) : Fallback;
}

bool AsBoolean(TVekRecord* Row, TVekColumn* Column, bool Fallback) {
  const void* d;
  int32_t n;
  TVekDataType t = Column->DataType();
  if (t == dtBoolean) return Cell(Row, Column, d, n) ? Load<uint8_t>(d) != 0 : Fallback;
  // Fallback is not used for text: null and empty cells give character 0, which is not Y, and so
  // false. A lower-case y is false too.
  if (IsStringType(t)) return AsChar(Row, Column) == U'Y';
  return Fallback;
}
bool AsBoolean(TVekRecord* Row, std::string_view Name, bool Fallback) {
  return AsBoolean(Row, ColumnOf(Row, Name), Fallback);
}

TDateTime AsDate(TVekRecord* Row, TVekColumn* Column) {
  TVekDataType t = Column->DataType();
  if (t != dtDateTime && t != dtDate) return 0;
  Variant v = Row->ValueC(Column);
  if (v.IsNull() || v.IsEmpty()) return 0;
  double d = v.AsDouble();
  // The whole part of a TDateTime counts days and the fraction is the time, so 45000.75 gives
  // 45000.
  return t == dtDate ? d : std::trunc(d);
}
TDateTime AsDate(TVekRecord* Row, std::string_view Name) {
  return AsDate(Row, ColumnOf(Row, Name));
}

TDateTime AsTime(TVekRecord* Row, TVekColumn* Column) {
  TVekDataType t = Column->DataType();
  if (t != dtDateTime && t != dtTime) return 0;
  Variant v = Row->ValueC(Column);
  if (v.IsNull() || v.IsEmpty()) return 0;
  double d = v.AsDouble();
  // The time of day is a positive fraction even before day zero: -1.25 gives 0.25, which is 6:00.
  return t == dtTime ? d : std::fabs(d - std::trunc(d));
}
TDateTime AsTime(TVekRecord* Row, std::string_view Name) {
  return AsTime(Row, ColumnOf(Row, Name));
}

double AsDouble(TVekRecord* Row, TVekColumn* Column, double Fallback) {
  TVekDataType t = Column->DataType();
  const void* d;
  int32_t n;
  if (!IsNumericType(t) || !Cell(Row, Column, d, n)) return Fallback;
  if (t == dtDouble) return Load<double>(d);
  // Currency cells hold whole ten-thousandths: 1234500 is 123.45.
  if (t == dtCurrency) return double(Load<int64_t>(d)) / 10000.0;
  Variant v = Row->ValueC(Column);
  if (t == dtFixed) return FixedToDouble(VarToFixed(v));
  return v.AsDouble();
}
double AsDouble(TVekRecord* Row, std::string_view Name, double Fallback) {
  return AsDouble(Row, ColumnOf(Row, Name), Fallback);
}

TFixed AsFixed(TVekRecord* Row, TVekColumn* Column, TFixed Fallback) {
  TVekDataType t = Column->DataType();
  const void* d;
  int32_t n;
  if (!IsNumericType(t) || !Cell(Row, Column, d, n)) return Fallback;
  if (t == dtDouble) return ToFixed(Load<double>(d));
  // The stored integer is taken over with four decimals, so the amount never passes through a
  // double and keeps each digit.
  if (t == dtCurrency) return TFixed(Load<int64_t>(d), 4);
  Variant v = Row->ValueC(Column);
  if (t == dtFixed) return VarToFixed(v);
  return TFixed(int64_t(v.AsInt64()), 0);
}
TFixed AsFixed(TVekRecord* Row, std::string_view Name, TFixed Fallback) {
  return AsFixed(Row, ColumnOf(Row, Name), Fallback);
}

namespace {
// Integer cells read straight from the buffer; false for the kinds that need a conversion (wide:
// also the kinds that do not fit 32 bits).
bool LoadInteger(TVekDataType t, const void* d, bool wide, int64_t& out) {
  switch (t) {
  case dtInt8:
    out = Load<int8_t>(d);
    return true;
  case dtInt16:
    out = Load<int16_t>(d);
    return true;
  case dtInt32:
    out = Load<int32_t>(d);
    return true;
  case dtUInt8:
    out = Load<uint8_t>(d);
    return true;
  case dtUInt16:
    out = Load<uint16_t>(d);
    return true;
  case dtInt64:
    // The value is loaded but declined for a narrow caller, which then converts through the
    // Variant. Use out only after true.
    out = Load<int64_t>(d);
    return wide;
  case dtUInt32:
    out = Load<uint32_t>(d);
    return wide;
  default:
    return false;
  }
}
} // namespace

int32_t AsInteger(TVekRecord* Row, TVekColumn* Column, int32_t Fallback) {
  TVekDataType t = Column->DataType();
  const void* d;
  int32_t n;
  if (!IsNumericType(t) || !Cell(Row, Column, d, n)) return Fallback;
  int64_t v;
  // The cast loses nothing, because without wide only kinds that fit a signed 32-bit integer
  // return true.
  if (LoadInteger(t, d, false, v)) return int32_t(v);
  return Row->ValueC(Column).AsInteger();
}
int32_t AsInteger(TVekRecord* Row, std::string_view Name, int32_t Fallback) {
  return AsInteger(Row, ColumnOf(Row, Name), Fallback);
}

int64_t AsInt64(TVekRecord* Row, TVekColumn* Column, int64_t Fallback) {
  TVekDataType t = Column->DataType();
  const void* d;
  int32_t n;
  if (!IsNumericType(t) || !Cell(Row, Column, d, n)) return Fallback;
  int64_t v;
  if (LoadInteger(t, d, true, v)) return v;
  return Row->ValueC(Column).AsInt64();
}
int64_t AsInt64(TVekRecord* Row, std::string_view Name, int64_t Fallback) {
  return AsInt64(Row, ColumnOf(Row, Name), Fallback);
}

std::string AsString(TVekRecord* Row, TVekColumn* Column) {
  TVekDataType t = Column->DataType();
  const void* d;
  int32_t n;
  if (IsStringType(t)) {
    if (!Cell(Row, Column, d, n) || n <= 0) return {};
    // The size of a wide cell counts UTF-16 units, not bytes, so it is the length of the view as
    // it stands.
    if (t == dtWideString)
      return Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(d), size_t(n)));
    return AnsiText(d, n);
  }
  // Other kinds get the general Variant text, not the column's display format.
  Variant v = Row->ValueC(Column);
  return v.IsNull() || v.IsEmpty() ? std::string() : VarToStr(v);
}
std::string AsString(TVekRecord* Row, std::string_view Name) {
  return AsString(Row, ColumnOf(Row, Name));
}

Variant Lookup(TVekRecord* Row, TVekColumn* Column) {
  return Column->LookupValue(Row->ValueC(Column));
}
Variant Lookup(TVekRecord* Row, std::string_view Name) {
  return Lookup(Row, ColumnOf(Row, Name));
}
Variant Lookup(TVekRecord* Row, TVekColumn* Column, std::string_view TargetColumn) {
  return LookupValue(Column, Row->ValueC(Column), TargetColumn);
}
Variant Lookup(TVekRecord* Row, std::string_view Name, std::string_view TargetColumn) {
  return Lookup(Row, ColumnOf(Row, Name), TargetColumn);
}

Variant LookupValue(const TVekColumn* Column, const Variant& Value, std::string_view Field) {
  if (!Column->IsLookupKey() || !Column->TargetField() || !Column->MasterTable()) return Value;
  TVekTable* master = Column->MasterTable();
  TVekColumn* field = master->Columns()->Find(Field);
  if (!field) return Value;
  // The key has a single value. A row that is found gives its cell even when that is null; only a
  // missing row falls back to Value.
  TVekRecord* row = master->Records()->Find({Value});
  return row ? row->ValueC(field) : Value;
}
