/*
 * Holds a filter that can be switched and edited, and compiles filter parameters into tests on
 * table rows. Changes to TVekFilter end in OnChange, merged into one call while a lock is open.
 * TParamsFilter turns each enabled, valid parameter into an element, resolving columns and
 * converting values to cell form once, so that testing a row need not convert them again. Match
 * rejects a row at the first element that fails. Elements point at the table's columns and are
 * dropped when the table is destroyed.
 */
#include "grid/action/VekFilter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Records.h"
#include "store/values/ExtVars.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"
#include "store/values/VekTypes.h"
#include "support/locale/Translate.h"

TVekFilter::TVekFilter(void* owner) : fOwner(owner), fParams(std::make_unique<TVekParams>(this)) {
  fParams->OnUpdate = [this](TCollection*, TCollectionItem*) { Changed(); };
}

TVekFilter::~TVekFilter() {
  // fParams is destroyed only after this body, so a change it reports while going down would reach
  // a filter already in destruction.
  fParams->OnUpdate = nullptr;
}

void TVekFilter::SetActive(bool value) {
  if (fActive == value) return;
  fActive = value;
  Changed();
}

void TVekFilter::SetParams(const TVekParams& value) {
  fParams->Assign(value);
  if (fActive) Changed();
}

void TVekFilter::LeaveChanges() {
  if (fLock == 0 || --fLock > 0) return;
  if (fCounted > 0) {
    // Cleared before the call, so that a handler that opens a lock of its own starts from zero.
    // Three changes under one lock give one OnChange.
    fCounted = 0;
    Changed();
  }
}

void TVekFilter::Changed() {
  if (fLock > 0) {
    ++fCounted;
    return;
  }
  if (OnChange) OnChange(this);
}

void TVekFilter::AssignTo(TVekFilter& target) const {
  if (&target == this) return;
  // The lock folds the changes to active state and parameters into one OnChange; the catch gives
  // it back, so a failed copy does not leave the target silent.
  target.EnterChanges();
  try {
    target.SetActive(fActive);
    target.SetParams(*fParams);
  } catch (...) {
    target.LeaveChanges();
    throw;
  }
  target.LeaveChanges();
}

// ---- compiled row filters -------------------------------------------------------------------------

namespace {

std::string FilterText(std::string_view key, std::string_view text, std::initializer_list<TVarRec> args) {
  return Format(Translator().Translate("Vek.Errors", std::string(key), std::string(text)), args);
}

[[noreturn]] void CannotConvert(const TVekParam& p, const Variant& value, TVekColumn* column) {
  std::string shown;
  try {
    shown = VarToStr(value);
  } catch (const Exception&) {
    shown = "?";
  }
  throw EVekError(FilterText("FilterCannotConvert", "Filter parameter \"%s\": value %s does not convert to column %s",
                             {p.Name(), shown, column->Name()}));
}

// Keeps a value from being cut to the cell's width: 200 against a dtInt8 column is refused instead
// of turning into -56. Types not listed, the 64-bit ones among them, pass.
bool FitsColumn(TVekDataType t, int64_t v) {
  switch (t) {
  case dtInt8:
    return v >= INT8_MIN && v <= INT8_MAX;
  case dtUInt8:
    return v >= 0 && v <= UINT8_MAX;
  case dtInt16:
    return v >= INT16_MIN && v <= INT16_MAX;
  case dtUInt16:
    return v >= 0 && v <= UINT16_MAX;
  case dtInt32:
    return v >= INT32_MIN && v <= INT32_MAX;
  case dtUInt32:
    return v >= 0 && v <= int64_t(UINT32_MAX);
  default:
    return true;
  }
}

// The cell bytes of a non-null value; raises the conversion error for anything the cell cannot hold.
std::string Encode(const TVekParam& p, TVekColumn* column, const Variant& value, int& len) {
  const TVekDataType t = column->DataType();
  if (t == dtUnknown || t == dtExtended || t == dtCustomData) CannotConvert(p, value, column);
  try {
    std::string text;
    if (IsStringType(t)) {
      text = VarToStr(value);
      // A character that the ANSI code page lacks would come back changed and the filter would
      // look for other text, so a round trip that differs counts as a failed conversion.
      if (IsAnsiStringType(t) && AnsiToUtf8(Utf8ToAnsi(text)) != text) CannotConvert(p, value, column);
    } else if (IsIntegerType(t) && t != dtUInt64 && t != dtInt64 && !FitsColumn(t, value.AsInt64())) {
      CannotConvert(p, value, column);
    }
    // Room for UTF-16: a UTF-8 text of n bytes needs at most n units of two bytes, plus a
    // terminator. Ten bytes of text give 24; a number gets the minimum of 16.
    std::string bytes(std::max<size_t>(16, 2 * (text.size() + 2)), '\0');
    int size = 0;
    VarToBuffer(t, value, bytes.data(), size);
    len = size;
    // For wide text the size is a count of characters, not bytes.
    bytes.resize(t == dtWideString ? size_t(size) * 2 : size_t(size));
    return bytes;
  } catch (const EVekError&) {
    throw;
  } catch (const Exception&) {
    CannotConvert(p, value, column);
  }
}

bool IsListType(TVekDataType t) {
  return IsIntegerType(t) || IsStringType(t);
}

bool NullLike(TVekColumn* column, const void* data, int32_t size) {
  // Only columns marked caZeroEmpty treat an empty text or a cell of zero bytes as null.
  if (!column->Attributes().Contains(caZeroEmpty)) return false;
  const TVekDataType t = column->DataType();
  if (IsStringType(t)) return size == 0;
  const auto* b = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < column->DataSize(); ++i)
    if (b[i]) return false;
  return true;
}

// Decides for a cell that is null. For lists, IsEmpty says whether there was an empty entry, so
// prEQ with "A or empty" lets the null cell through and prNE with the same list keeps it out.
// Relations not named, such as prGT and prBW, fail.
bool TestNull(const TFilterElement& e) {
  switch (e.Relation) {
  case prEQ:
    return e.IsList ? e.IsEmpty : e.IsNull;
  case prGE:
  case prLE:
  case prCS:
    return e.IsNull;
  case prNE:
    return e.IsList ? !e.IsEmpty : !e.IsNull;
  case prNS:
    return !e.IsNull;
  case prEN:
  case prEE:
    return true;
  default:
    return false;
  }
}

// The three-way comparison of a cell with the encoded value (and, for between, the bound) decides.
bool CompareHolds(TVekRelation r, TVekDataType t, const void* data, int32_t size, const TFilterElement::TEncoded& v,
                  TVekCompareOptions options) {
  // The cell is the left operand, so a positive result means that the cell is greater. Between
  // includes both ends: a cell of 20 in 10 to 20 compares as 0 with the bound and holds.
  const int c = CompareData(t, data, v.Data.data(), size, v.DataLen, options);
  switch (r) {
  case prEQ:
    return c == 0;
  case prNE:
    return c != 0;
  case prGT:
    return c > 0;
  case prGE:
    return c >= 0;
  case prLT:
    return c < 0;
  case prLE:
    return c <= 0;
  default: // prBW
    return c >= 0 && CompareData(t, data, v.Addon.data(), size, v.AddonLen, options) <= 0;
  }
}

// A CustomData cell: a list or contains asks the value's own match test, the rest its comparison.
bool TestCustom(const TFilterElement& e, TVekRelation r, const void* data, const TFilterElement::TEncoded& v) {
  try {
    IRef<IInterface> cell = BufferToIntf(data);
    if (e.IsList || r == prCS || r == prNS) {
      // A cell value without IVekComparable counts as no match, so the negated relations let it
      // pass, while the plain comparison below rejects it.
      auto* comparable = dynamic_cast<IVekComparable*>(cell.get());
      const bool yes = comparable && comparable->MatchTo(e.Operand.get(), r == prCS || r == prNS);
      return r == prNE || r == prNS ? !yes : yes;
    }
    if (!dynamic_cast<IVekComparable*>(cell.get())) return false;
    return CompareHolds(r, dtCustomData, data, 8, v, {});
  } catch (const Exception&) {
    return false;
  }
}

bool TestColumn(const TFilterElement& e, TVekColumn* column, const TFilterElement::TEncoded& v, TVekRecord* row) {
  const void* data;
  int32_t size;
  if (!row->GetDataP(column, data, size)) return TestNull(e);
  const bool nullLike = NullLike(column, data, size);
  if (e.Relation == prEN) return nullLike;
  if (e.Relation == prNN) return !nullLike;
  if (e.IsNull) return true; // a Null value does not restrict rows with data
  if (e.Relation == prEE && nullLike) return true;
  const TVekDataType t = column->DataType();
  // The empty side of prEE was settled above, so what remains is plain equality.
  const TVekRelation r = e.Relation == prEE ? prEQ : e.Relation;
  if (t == dtCustomData) return TestCustom(e, r, data, v);
  if (e.IsList) {
    // the list holds the lead column's cell form: text of any declared length (UTF-16 apart), integers
    // of the lead's width
    const TVekDataType lead = e.Column->DataType();
    // Alternative columns can be of another type than the lead; their bytes cannot be compared
    // with the list, so they hold for no relation, not even prNE.
    if (!IsListType(t) || IsStringType(t) != IsStringType(lead)) return false;
    if (IsStringType(t) ? (t == dtWideString) != (lead == dtWideString) : column->DataSize() != e.Column->DataSize())
      return false;
    bool found;
    if (!e.CharList.empty() || (t == dtChar && column->Length() == 1 && e.Strings.empty())) {
      found = size > 0 && e.CharList.find(char(*static_cast<const uint8_t*>(data))) != std::string::npos;
    } else {
      // Wide sizes count characters and integers take the column's width, which gives the same
      // byte form as the entries that Compile stored.
      const size_t n = t == dtWideString ? size_t(size) * 2 : IsIntegerType(t) ? size_t(column->DataSize()) : size_t(size);
      // Needs the entries sorted by bytes, as Compile leaves them; for integers that order is not
      // numeric, which does not matter when looking for equality.
      found = std::binary_search(e.Strings.begin(), e.Strings.end(),
                                 std::string_view(static_cast<const char*>(data), n),
                                 [](std::string_view a, std::string_view b) { return a < b; });
    }
    return r == prNE ? !found : found;
  }
  if (r == prCS || r == prNS) {
    bool found;
    if (t == dtWideString)
      found = AnsiUpperCase(VarToStr(BufferToVar(t, data, size))).find(e.Upper) != std::string::npos;
    else
      found = FastMemIPos(v.Data.data(), data, v.DataLen, size) != nullptr;
    return r == prCS ? found : !found;
  }
  const TVekCompareOptions options =
      e.Options.Contains(poPartial) ? TVekCompareOptions{coPartial} : TVekCompareOptions{};
  return CompareHolds(r, t, data, size, v, options);
}

bool TestElement(const TFilterElement& e, TVekRecord* row) {
  if (e.Columns.empty()) return TestColumn(e, e.Column, e.Encoded[0], row);
  // Not-contains must hold for all columns, another relation for at least one: with "NAME;CODE" a
  // text found only in CODE fails prNS and passes prCS.
  const bool all = e.Relation == prNS;
  for (size_t i = 0; i < e.Columns.size(); ++i) {
    const bool holds = TestColumn(e, e.Columns[i], e.Encoded[i], row);
    if (all && !holds) return false;
    if (!all && holds) return true;
  }
  return all;
}

bool Compatible(TVekDataType a, TVekDataType b) {
  if (IsStringType(a) || IsStringType(b)) return IsStringType(a) && IsStringType(b);
  if (IsNumericType(a) || IsNumericType(b)) return IsNumericType(a) && IsNumericType(b);
  const auto dated = [](TVekDataType t) { return t == dtDateTime || t == dtDate || t == dtTime; };
  if (dated(a) || dated(b)) return dated(a) && dated(b);
  return a == b;
}

// The operand that the column's handler parses from the value (from all entries of a list); the
// element keeps it and Data holds its address. Columns of another type are dropped as alternatives.
void CompileCustom(const TVekParam& p, TVekColumn* lead, std::vector<TVekColumn*>& columns, TFilterElement& e) {
  std::erase_if(columns, [&](TVekColumn* c) { return c->DataType() != dtCustomData; });
  Variant value = p.Value();
  if (e.IsList) {
    std::vector<Variant> entries;
    for (int i = 0; i < p.Items().Count(); ++i) entries.push_back(p.Items().Items(i)->Value());
    value = VarArrayOf(entries);
  }
  if (e.Relation == prEN || e.Relation == prNN) return;
  if (!e.IsList && (value.IsNull() || value.IsEmpty() || (e.Relation == prBW && p.Addon().IsNull()))) {
    e.IsNull = true;
    return;
  }
  const auto parse = [&](TVekColumn* c, const Variant& v) {
    IRef<IInterface> operand;
    try {
      if (c->CustomData()) operand = c->CustomData()->Parse(v);
    } catch (const Exception&) {
    }
    if (!operand) CannotConvert(p, v, c);
    return operand;
  };
  const auto address = [](IInterface* intf) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &intf, sizeof intf);
    return bytes;
  };
  e.Operand = parse(lead, value);
  TFilterElement::TEncoded encoded{address(e.Operand.get()), {}, 8, 0};
  if (e.Relation == prBW) {
    IRef<IInterface> upper = parse(lead, p.Addon());
    encoded.Addon = address(upper.get());
    encoded.AddonLen = 8;
    // The address in Addon stays valid because moving the reference does not move the object, and
    // Bound now keeps it alive.
    e.Bound = std::move(upper);
  }
  e.Data = encoded.Data;
  e.DataLen = 8;
  e.Addon = encoded.Addon;
  e.AddonLen = encoded.AddonLen;
  e.Encoded.assign(columns.size(), encoded);
}

std::unique_ptr<TFilterElement> Compile(TVekTable* table, const TVekParam& p) {
  std::vector<TVekColumn*> columns;
  std::vector<std::string> names;
  // Splits "NAME; CODE" into "NAME" and "CODE". The first has to exist in the table; further names
  // that do not are skipped.
  for (size_t from = 0;;) {
    const size_t at = p.Name().find(';', from);
    names.push_back(Trim(p.Name().substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  TVekColumn* lead = table->Columns()->Find(names[0]);
  if (!lead)
    throw EVekError(FilterText("FilterNoColumn", "Filter parameter \"%s\": no column \"%s\" in table %s",
                               {p.Name(), names[0], table->Name()}));
  columns.push_back(lead);
  for (size_t i = 1; i < names.size(); ++i)
    if (TVekColumn* c = table->Columns()->Find(names[i])) columns.push_back(c);

  auto e = std::make_unique<TFilterElement>();
  e->Relation = p.Relation();
  e->Options = p.Options();
  // With entries present the parameter's own Value is not used.
  e->IsList = p.Items().Count() > 0;
  const bool text = e->Relation == prCS || e->Relation == prNS;
  if (lead->DataType() == dtCustomData) {
    CompileCustom(p, lead, columns, *e);
  } else if (!e->IsList) {
    // contains and the null tests on a lookup key look at the shown text
    if (lead->IsLookupKey() && (text || e->Relation == prEN || e->Relation == prNN))
      for (size_t i = columns.size(); i-- > 0;)
        if (TVekColumn* target = columns[i]->TargetField()) columns.insert(columns.begin() + ptrdiff_t(i), target);
    // The loop above runs backwards so that its insertions do not shift columns still to be
    // visited. For an integer key K with text target T the list is now T, K; K is dropped as
    // incompatible and lead moves to T, so the check for a text column below passes.
    if (text && columns.size() > 1) {
      TVekColumn* head = columns[0];
      std::erase_if(columns, [&](TVekColumn* c) { return c != head && !Compatible(c->DataType(), head->DataType()); });
      if (std::find(columns.begin(), columns.end(), lead) == columns.end()) lead = columns[0];
    }
    const Variant& value = p.Value();
    if (text && !value.IsNull() && !IsStringType(lead->DataType()))
      throw EVekError(FilterText("FilterNeedsText", "Filter parameter \"%s\": \"%s\" needs a text column, %s is not one",
                                 {p.Name(), RelationNames[e->Relation], lead->Name()}));
    if (e->Relation != prEN && e->Relation != prNN) {
      const bool between = e->Relation == prBW;
      if (value.IsNull() || (between && p.Addon().IsNull())) {
        // Nothing is encoded for an unset value; TestNull and TestColumn go by this flag.
        e->IsNull = true;
      } else {
        // each column gets the value in its own cell form
        for (TVekColumn* c : columns) {
          TFilterElement::TEncoded v;
          v.Data = Encode(p, c, value, v.DataLen);
          if (between) v.Addon = Encode(p, c, p.Addon(), v.AddonLen);
          e->Encoded.push_back(std::move(v));
        }
        e->Data = e->Encoded[0].Data;
        e->DataLen = e->Encoded[0].DataLen;
        e->Addon = e->Encoded[0].Addon;
        e->AddonLen = e->Encoded[0].AddonLen;
        e->Upper = AnsiUpperCase(VarToStr(value));
      }
    }
  } else {
    const TVekDataType t = lead->DataType();
    if (IsListType(t)) {
      for (int i = 0; i < p.Items().Count(); ++i) {
        const Variant& v = p.Items().Items(i)->Value();
        if (v.IsNull() || v.IsEmpty()) {
          e->IsEmpty = true;
          continue;
        }
        int len = 0;
        std::string bytes = Encode(p, lead, v, len);
        // Brought to the column's width, the length that TestColumn searches with.
        if (IsIntegerType(t)) bytes.resize(size_t(lead->DataSize()));
        if (IsStringType(t) && (bytes.empty() || (len == 1 && bytes[0] == 0))) {
          e->IsEmpty = true;
          continue;
        }
        e->Strings.push_back(std::move(bytes));
      }
      // The binary search in TestColumn needs this order, and unique removes only duplicates that
      // are adjacent.
      std::sort(e->Strings.begin(), e->Strings.end());
      e->Strings.erase(std::unique(e->Strings.begin(), e->Strings.end()), e->Strings.end());
      if (t == dtChar && lead->Length() == 1)
        for (const std::string& s : e->Strings)
          if (s.size() == 1) e->CharList += s;
    }
  }
  e->Column = lead;
  // Null tests, null values and lists encode nothing per column, yet TestElement indexes Encoded
  // by column, so blanks fill it up to the same length.
  if (e->Encoded.size() < columns.size()) e->Encoded.resize(columns.size());
  if (columns.size() > 1) e->Columns = std::move(columns);
  return e;
}

} // namespace

TCustomFilter::TCustomFilter(TVekTable* table) : fTable(table), fForwarder(new TWeakSexton<TCustomFilter>(this)) {
  if (fTable) fTable->AppendSexton(IRef<IVekSexton>(fForwarder.get()));
}

TCustomFilter::~TCustomFilter() {
  fForwarder->Detach();
  if (fTable) fTable->RemoveSexton(fForwarder.get());
}

// Also true for a visible column that is the target of a filtered lookup key, though the parameter
// may name only the key.
bool TCustomFilter::Contains(const TVekColumn* column) const {
  for (const auto& e : fElements) {
    const auto tests = [column](const TVekColumn* c) {
      return c == column || (c->IsLookupKey() && c->TargetField() == column && column->Visible());
    };
    if (e->Columns.empty() ? tests(e->Column) : std::any_of(e->Columns.begin(), e->Columns.end(), tests))
      return true;
  }
  return false;
}

void TCustomFilter::Clear() {
  fElements.clear();
}

bool TCustomFilter::Match(TVekRecord* row) const {
  // After a failed Setup no row passes; without this the emptied element list would let them all
  // through.
  if (fFailed) return false;
  for (const auto& e : fElements)
    if (!TestElement(*e, row)) return false;
  return true;
}

void TCustomFilter::SubjectDestroyed(TVekItem* subject) {
  if (subject != fTable) return;
  fTable = nullptr;
  // With the flag cleared and the elements gone, Match accepts whatever row it gets. The elements
  // must not outlive the table, since they point at its columns.
  fFailed = false;
  Clear();
}

void TParamsFilter::Setup(const TVekParams* params) {
  Clear();
  fFailed = false;
  if (!Table() || !params || !params->Enabled()) return;
  try {
    for (int i = 0; i < params->Count(); ++i) {
      const TVekParam* p = params->Items(i);
      if (p->Enabled() && p->Valid()) fElements.push_back(Compile(Table(), *p));
    }
  } catch (...) {
    // Elements compiled before the failing parameter would make a partial filter that lets through
    // rows the rest was to keep out, so they are dropped and fFailed makes Match refuse instead.
    Clear();
    fFailed = true;
    throw;
  }
}

bool TFilterList::Match(TVekRecord* row) const {
  for (const auto& f : fItems)
    if (!f->Match(row)) return false;
  return true;
}

bool TAnyFilterList::Match(TVekRecord* row) const {
  // Without this an empty list would reject each row, as no member could accept it; TFilterList
  // needs no such case.
  if (fItems.empty()) return true;
  for (const auto& f : fItems)
    if (f->Match(row)) return true;
  return false;
}
