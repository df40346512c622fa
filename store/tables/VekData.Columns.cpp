/*
 * Implements how a column changes its definition, derives its storage size and display width, and
 * turns values into text. A typical setter compares first, then wraps the assignment between
 * Changing and Changed, passing a flag that says whether the layout is affected. Attribute setters
 * funnel through ChangeAttributes, and type changes go through ApplyDataType, which also resets
 * precision, decimals and length. UpdateDataSize works from fDataType and fLength, while
 * ActualSize narrows that result by fOccurences. The provider at the end lets expressions read the
 * record last set through Position.
 */
#include "store/tables/VekData.Columns.h"

#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/ExtVars.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "store/expressions/Parser.h"
#include "store/tables/VekData.Layout.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

// Flipping one of these makes ChangeAttributes report a layout change even when its caller passed
// false. Toggling caReadOnly alone, for example, stays a non-layout change.
constexpr TVekAttributes kLayoutAttributes{caCalculated, caCaseless,  caDelayedCalc,
                                           caVirtualKey, caDontStore, caLazyLookup};

} // namespace

TVekColumn::TVekColumn(const std::string& Name, TVekDataType DataType) : TVekName(nullptr, Name) {
  ApplyDataType(DataType);
}

// Sent from this destructor body, while the column's own fields still exist, so whoever receives
// it can still read the column.
TVekColumn::~TVekColumn() {
  NotifyDestroy();
}

// Must run before the field is altered and be paired with Changed carrying the same flag; the flag
// travels as 1 or 0 in the notification.
void TVekColumn::Changing(bool Layout) {
  Notify(acPrepareUpdate, nullptr, Layout ? 1 : 0);
}
void TVekColumn::Changed(bool Layout) {
  Notify(acConfirmUpdate, nullptr, Layout ? 1 : 0);
}

// Sends no notification itself: the constructor calls it directly, and the other callers bracket
// it. Earlier precision, decimals and length are overwritten, so customised values do not survive
// a change of type.
void TVekColumn::ApplyDataType(TVekDataType Value) {
  fDataType = Value;
  switch (Value) {
  case dtDouble:
    fPrecision = 15;
    // A negative Decimals means no fixed count; FormatValue then shows a double in general
    // notation with fPrecision digits.
    Decimals = -1;
    break;
  case dtCurrency:
    fPrecision = 18;
    // Copied from the process-wide settings at this moment, so a later change there does not reach
    // this column's Decimals.
    Decimals = FormatSettings().CurrencyDecimals;
    break;
  case dtFixed:
    fPrecision = 18;
    Decimals = -1;
    break;
  default:
    fPrecision = 0;
    Decimals = 0;
    break;
  }
  if (Value == dtChar)
    fLength = 1;
  else if (Value == dtAnsiString || Value == dtWideString || Value == dtMemoString)
    fLength = DefaultVariableLength;
  else
    fLength = 0;
  // Only integer types may auto-increment. ChangeAttributes keeps the same rule from the other
  // side by switching the type.
  if (!IsIntegerType(Value)) fAttributes.Exclude(caAutoInc);
  // Has to come last, because the size is computed from the fDataType and fLength set above.
  UpdateDataSize();
}

void TVekColumn::SetDataType(TVekDataType Value) {
  if (Value == fDataType) return;
  Changing(true);
  ApplyDataType(Value);
  Changed(true);
}

// Must be rerun whenever type or length changes. A length of 10 gives 13 for dtAnsiString and 2 *
// 10 + 4 = 24 for dtWideString; types outside the first three cases ignore the length and take
// their size from DataSizeMap.
void TVekColumn::UpdateDataSize() {
  switch (fDataType) {
  case dtChar:
    fDataSize = fLength;
    break;
  case dtAnsiString:
    fDataSize = fLength + 3;
    break;
  case dtWideString:
    fDataSize = 2 * fLength + 4;
    break;
  default:
    fDataSize = DataSizeMap[fDataType];
    break;
  }
}

void TVekColumn::ChangeAttributes(TVekAttributes Value, bool Layout) {
  if (Value == fAttributes) return;
  // Requesting caAutoInc on a non-integer column converts it to dtInt32, which forces a layout
  // change whatever the caller passed.
  bool toInt = Value.Contains(caAutoInc) && !IsIntegerType(fDataType);
  // The attributes present in just one of the two sets, that is, those being switched on or off.
  TVekAttributes diff = (Value - fAttributes) + (fAttributes - Value);
  Layout = Layout || toInt || !(diff * kLayoutAttributes).Empty();
  Changing(Layout);
  if (toInt) ApplyDataType(dtInt32);
  fAttributes = Value;
  Changed(Layout);
}

void TVekColumn::SetAttributes(TVekAttributes Value) {
  ChangeAttributes(Value, false);
}

namespace {
TVekAttributes With(TVekAttributes s, TVekAttribute a, bool on) {
  return on ? s.Include(a) : s.Exclude(a);
}
} // namespace

void TVekColumn::SetAllowNull(bool Value) {
  SetAttributes(With(fAttributes, caAllowNull, Value));
  // A lookup key that can no longer be null also takes the virtual key attribute off its target
  // column.
  if (!Value && IsLookupKey() && fTargetField) fTargetField->SetVirtualKey(false);
}
void TVekColumn::SetAutoIncrement(bool Value) {
  SetAttributes(With(fAttributes, caAutoInc, Value));
}
void TVekColumn::SetCalculated(bool Value) {
  SetAttributes(With(fAttributes, caCalculated, Value));
}
void TVekColumn::SetDelayedCalc(bool Value) {
  SetAttributes(With(fAttributes, caDelayedCalc, Value));
}
void TVekColumn::SetCaseSensitive(bool Value) {
  SetAttributes(With(fAttributes, caCaseless, !Value));
}
void TVekColumn::SetReadOnly(bool Value) {
  SetAttributes(With(fAttributes, caReadOnly, Value));
}

void TVekColumn::SetVirtualKey(bool Value) {
  // A virtual key is refused without an error when the source column is a non-null primary key;
  // the call then clears the attribute instead.
  if (Value && fSourceField && !fSourceField->AllowNull() && fSourceField->IsPrimaryKey()) Value = false;
  TVekAttributes a = With(fAttributes, caVirtualKey, Value);
  // Virtual key and lazy lookup exclude each other; SetLazyLookup enforces the other direction.
  if (Value) a.Exclude(caLazyLookup);
  SetAttributes(a);
}

void TVekColumn::SetLazyLookup(bool Value) {
  if (VirtualKey() || fOccurences.Contains(coVirtualKey)) Value = false;
  SetAttributes(With(fAttributes, caLazyLookup, Value));
}

void TVekColumn::SetCustomData(IRef<IVekCustomData> Value) {
  if (fDataType != dtCustomData) VekError("DataTypeUnsupported");
  fCustomData = std::move(Value);
}

void TVekColumn::SetDefaultValue(const Variant& Value) {
  // The type is compared as well as the value, so replacing integer 1 with floating-point 1 still
  // counts as a change.
  if (VarEqual(Value, fDefaultValue) && Value.VType() == fDefaultValue.VType()) return;
  Changing(true);
  fDefaultValue = Value;
  Changed(true);
}

void TVekColumn::SetDescription(const std::string& Value) {
  if (Value == fDescription) return;
  Changing(false);
  fDescription = Value;
  Changed(false);
}

void TVekColumn::SetDictionary(const std::string& Value) {
  if (Value == fDictionary) return;
  Changing(true);
  fDictionary = Value;
  // Drops the cached dictionary so that TVekStringManager::GetDictionary resolves the new
  // specification at its next call.
  fVocabulary = nullptr;
  Changed(true);
}

void TVekColumn::SetDisplayLabel(const std::string& Value) {
  // Compared with the effective label, so assigning the column's name while no label is set stores
  // nothing and the label keeps following the name.
  if (Value == DisplayLabel()) return;
  Changing(false);
  fDisplayLabel = Value;
  Changed(false);
}

void TVekColumn::SetDisplayMask(const std::string& Value) {
  std::string v = Trim(Value);
  if (v == fDisplayMask) return;
  Changing(false);
  fDisplayMask = v;
  Changed(false);
}

// An expression or a handler alone is enough to make the column calculated, and both must be gone
// to undo it. It writes fAttributes directly, so callers must already be between Changing and
// Changed.
void TVekColumn::UpdateCalculated() {
  if (!fExpression.empty() || fOnGetValue) {
    fAttributes.Include(caCalculated);
    fAttributes.Exclude(caReadOnly);
  } else {
    fAttributes.Exclude(caCalculated);
  }
}

void TVekColumn::SetExpression(const std::string& Value) {
  if (Value == fExpression) return;
  Changing(true);
  fExpression = Value;
  UpdateCalculated();
  Changed(true);
}

void TVekColumn::SetOnGetValue(TVekGetValueEvent Value) {
  // Function objects cannot be compared for equality, so each assignment notifies, even with the
  // same handler.
  Changing(true);
  fOnGetValue = std::move(Value);
  UpdateCalculated();
  Changed(true);
}

void TVekColumn::SetIndex(int32_t Value) {
  if (Value == fIndex) return;
  Changing(true);
  fIndex = Value;
  Changed(true);
}

void TVekColumn::SetLength(int32_t Value) {
  if (Value == fLength) return;
  // For other types the length is stored without notification or size update; DisplayWidth uses it
  // as an upper limit for numeric columns.
  if (!IsStringType(fDataType)) {
    fLength = Value;
    return;
  }
  Changing(true);
  fLength = Value;
  UpdateDataSize();
  Changed(true);
}

void TVekColumn::SetLookupFilter(const std::string& Value) {
  if (Value == fLookupFilter) return;
  if (!Value.empty()) {
    TVekColumnList* columns = fMasterTable ? fMasterTable->Columns() : nullptr;
    IRef<IExpressionProvider> provider;
    if (columns) provider = IRef<IExpressionProvider>(new TVekProvider(columns));
    // The parse result is discarded. Running it before Changing means that an exception here
    // leaves the old filter in place with no notification sent. Names resolve against the master
    // table's columns when there is one.
    ParseExpression(Value, provider);
  }
  Changing(false);
  fLookupFilter = Value;
  Changed(false);
}

void TVekColumn::SetPrecision(int32_t Value) {
  if (Value == fPrecision) return;
  Changing(false);
  fPrecision = Value;
  Changed(false);
}

void TVekColumn::SetVisibility(TVekVisibility Value) {
  if (Value == fVisibility) return;
  Changing(false);
  fVisibility = Value;
  Changed(false);
}

// Advances first and returns the new seed, so the defaults -1 and 1 yield 0, then 1, then 2.
int32_t TVekColumn::GetAutoIncValue() {
  fAutoIncSeed += fAutoIncStep;
  return fAutoIncSeed;
}

// The order of tests matters: an unstored calculation takes no space, a reference takes 2 or 8
// bytes whatever its data type, and a virtual key takes the same unless it is also a lookup key,
// which takes none. The remaining columns use fDataSize.
int32_t TVekColumn::ActualSize() const {
  if (CalculationNotStored()) return 0;
  int32_t refSize = fOccurences.Contains(coShortLookup) ? 2 : 8;
  if (fOccurences.Contains(coReference)) return refSize;
  if (fOccurences.Contains(coVirtualKey)) return fOccurences.Contains(coLookupKey) ? 0 : refSize;
  return fDataSize;
}

// Null when the column has no owner or sits in a list that does not belong to a table.
TVekTable* TVekColumn::Table() const {
  auto* list = dynamic_cast<TVekTableColumnList*>(fOwner);
  return list ? list->Table() : nullptr;
}

bool TVekColumn::IsPrimaryKey() const {
  TVekTable* table = Table();
  return table && table->IsPrimaryKeyColumn(this);
}

bool TVekColumn::Visible() const {
  switch (fVisibility) {
  case viRegular:
    return true;
  // Shown only if the store itself is set to viSpecial, so a column outside a store stays hidden.
  case viSpecial: {
    TVekTable* table = Table();
    return table && table->Store() && table->Store()->Visibility() == viSpecial;
  }
  default:
    return false;
  }
}

// Width in characters, capped at 50. A dtInt32 without a length gets min(50, 11) = 11, and a
// dtDouble of precision 15 gets 15 + 2 = 17. String types use the raw length, so 200 becomes 50
// and 0 stays 0.
int32_t TVekColumn::DisplayWidth() const {
  int32_t L = fLength > 0 ? fLength : 50;
  int32_t w;
  switch (fDataType) {
  case dtBoolean:
    w = 5;
    break;
  case dtInt8:
    w = std::min(L, 4);
    break;
  case dtInt16:
    w = std::min(L, 6);
    break;
  case dtInt32:
    w = std::min(L, 11);
    break;
  case dtInt64:
    w = std::min(L, 21);
    break;
  case dtUInt8:
    w = std::min(L, 3);
    break;
  case dtUInt16:
    w = std::min(L, 5);
    break;
  case dtUInt32:
    w = std::min(L, 10);
    break;
  case dtUInt64:
    w = std::min(L, 20);
    break;
  case dtDouble:
  case dtCurrency:
  case dtFixed: {
    int32_t P = fPrecision > 0 ? fPrecision : (fDataType == dtDouble ? 16 : 20);
    w = std::min(L, P) + 2;
    break;
  }
  case dtDateTime:
    w = 27;
    break;
  case dtDate:
    w = 10;
    break;
  case dtTime:
    w = 8;
    break;
  case dtChar:
  case dtAnsiString:
  case dtWideString:
  case dtMemoString:
    w = fLength;
    break;
  default:
    w = 20;
    break;
  }
  return std::min(w, 50);
}

void TVekColumn::ForeignKey(const std::string& MasterTable, const std::string& MasterField) {
  TVekTable* table = Table();
  if (!table || !table->Store()) VekError("TablePartOfStore", {table ? table->Name() : fName});
  TVekTable* master = table->Columns()->GetTable(MasterTable);
  TVekColumn* field = master->Columns()->Names(MasterField);
  // ANSI string types may be mixed with one another; other types must match exactly. The links are
  // assigned only after this check, so a mismatch leaves the previous ones.
  bool ok =
      IsAnsiStringType(fDataType) ? IsAnsiStringType(field->DataType()) : fDataType == field->DataType();
  if (!ok) VekError("DataTypeMismatch", {table->Name(), fName, master->Name(), field->Name()});
  fMasterTable = master;
  fMasterField = field;
  Changed(true);
}

std::string TVekColumn::FormatValue(const Variant& Value, TVekRecord* Source) const {
  return FormatValue(Value, Source, FormatSettings());
}

std::string TVekColumn::FormatValue(const Variant& Value, TVekRecord* Source, const TFormatSettings& fs) const {
  if (Value.IsNull() || Value.IsEmpty()) return {};
  if (IsStringType(fDataType)) return VarToStr(Value);
  if (IsNumericType(fDataType)) {
    // A mask takes over completely: zero suppression, row decimals and the plus sign below do not
    // apply.
    if (!fDisplayMask.empty()) return FormatFloat(fDisplayMask, Value.AsDouble(), fs);
    std::string text;
    bool positive;
    if (VarIsFixed(Value)) {
      TFixed f = VarToFixed(Value);
      positive = f.Value > 0;
    } else {
      positive = Value.AsDouble() > 0;
    }
    if (fAttributes.Contains(caZeroEmpty) && !positive && Value.AsDouble() == 0) return {};
    if (IsIntegerType(fDataType)) {
      text = FixedToStr(TFixed(Value.AsInt64(), 0), fs, true, 0);
    } else {
      // The record's own decimals win when caRowDecimals is set and they are not negative;
      // otherwise the column's Decimals apply, where -1 is resolved separately in each branch
      // below.
      int32_t D = (fAttributes.Contains(caRowDecimals) && Source && Source->Decimals() >= 0)
                      ? Source->Decimals()
                      : Decimals;
      if (fDataType == dtCurrency && !VarIsFixed(Value)) {
        text = CurrToStrF(Value.AsCurrency(), fAttributes.Contains(caCurrency) ? ffCurrency : ffNumber,
                          D < 0 ? fs.CurrencyDecimals : D, fs);
      } else if (VarIsFixed(Value)) {
        text = FixedToStr(VarToFixed(Value), fs, true, D);
      } else if (VarIsOrdinal(Value)) {
        // Ordinals go through TFixed rather than a double, which could not hold large 64-bit
        // integers exactly.
        text = FixedToStr(TFixed(Value.AsInt64(), 0), fs, true, D < 0 ? 0 : D);
      } else if (D < 0) {
        text = FloatToStrF(Value.AsDouble(), ffGeneral, fPrecision > 0 ? fPrecision : 15, 0, fs);
      } else {
        text = FloatToStrF(Value.AsDouble(), ffNumber, fPrecision > 0 ? fPrecision : 15, D, fs);
      }
    }
    if (fAttributes.Contains(caShowSign) && positive) text = "+" + text;
    return text;
  }
  switch (fDataType) {
  case dtBoolean: {
    bool b = Value.AsBoolean();
    if (fDisplayMask.empty()) {
      if (!b && fAttributes.Contains(caZeroEmpty)) return {};
      return b ? "+" : "-";
    }
    // The mask holds the true text, then the false text after the first semicolon: "Yes;No" gives
    // Yes or No. Without a semicolon, false gives an empty string.
    size_t semi = fDisplayMask.find(';');
    if (semi == std::string::npos) return b ? fDisplayMask : std::string();
    return b ? fDisplayMask.substr(0, semi) : fDisplayMask.substr(semi + 1);
  }
  case dtDateTime:
  case dtDate:
  case dtTime: {
    TDateTime d = Value.AsDate();
    if (!fDisplayMask.empty()) return FormatDateTime(fDisplayMask, d, fs);
    if (d == 0 && fAttributes.Contains(caZeroEmpty)) return {};
    if (fDataType == dtDate) return DateToStr(d, fs);
    if (fDataType == dtTime) return TimeToStr(d, fs);
    return DateTimeToStr(d, fs);
  }
  case dtCustomData:
    if (!fCustomData) return "<custom>";
    return fCustomData->Format(const_cast<TVekColumn*>(this), Source, Value.AsInterface().get());
  default:
    return {};
  }
}

// Finds the master record by key, then reads the column that the target column itself points to.
// The key comes back unchanged if a link is missing or no record matches.
Variant TVekColumn::LookupValue(const Variant& Value) const {
  if (!IsLookupKey() || !fTargetField || !fMasterTable) return Value;
  TVekColumn* result = fTargetField->fTargetField;
  if (!result) return Value;
  TVekRecord* row = fMasterTable->Records()->Find({Value});
  return row ? row->ValueC(result) : Value;
}

// ---- TVekProvider

bool TVekProvider::Contains(std::string_view Name, int32_t& Index) {
  Index = fColumns->IndexOfName(Name);
  return Index >= 0;
}

Variant TVekProvider::Evaluate(int32_t Index) {
  // Until Position supplies a record, variables evaluate to null instead of failing.
  if (!fPosition) return Null();
  return fPosition->ValueI(Index);
}
