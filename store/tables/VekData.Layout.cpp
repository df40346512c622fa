/*
 * Keeps a table's columns in order and computes from them where each cell lies in a row: null bits
 * first, then the cells at even offsets. Adding a column sets its index and, for keys and lookups,
 * its links to the master table before it is appended. Handle receives the notifications of such
 * changes: the prepare actions ask the table for permission, the confirm actions call Restructure.
 * Restructure rebuilds offsets, traits, the sorted name index and the expression evaluators from
 * scratch, so no layout state carries over except the version counter.
 */
#include "store/tables/VekData.Layout.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/RtlString.h"
#include "store/expressions/Parser.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

TVekTableColumnList::TVekTableColumnList(TVekTable* Table)
    : TVekColumnList(Table, true, true), fTable(Table) {}

// The exceptions of Clear are swallowed because one that leaves a destructor ends the program.
TVekTableColumnList::~TVekTableColumnList() {
  NotifyDestroy();
  try {
    TVekList::Clear();
  } catch (...) {
  }
}

TVekColumn* TVekTableColumnList::Add(TVekColumn* Column) {
  // The index is set before Append because Sort orders by it: with three columns present the new
  // one gets 3 and stays last.
  Column->fIndex = Column->fIndexOrig = Count();
  Append(Column);
  return Column;
}

TVekColumn* TVekTableColumnList::AddOwned(TVekColumn* Column) {
  // Holds the column until it is in the list, so an exception from Add frees it; release then
  // hands it over.
  std::unique_ptr<TVekColumn> hold(Column);
  Add(Column);
  return hold.release();
}

TVekColumn* TVekTableColumnList::Add(const std::string& Name, TVekDataType DataType) {
  return AddOwned(new TVekColumn(Name, DataType));
}

namespace {
void CheckPrimaryField(TVekTable* master, TVekColumn* field, const std::string& name) {
  // A name that was not found arrives here as a null field and raises the same error as a column
  // that is no primary key.
  if (!field || !field->IsPrimaryKey()) VekError("FieldPrimaryKey", {name, master->Name()});
}
} // namespace

TVekColumn* TVekTableColumnList::Add(const std::string& Name, const std::string& MasterTable,
                                     const std::string& MasterField) {
  if (!fTable->Store()) VekError("TablePartOfStore", {fTable->Name()});
  TVekTable* master = GetTable(MasterTable);
  TVekColumn* field = master->Columns()->Find(MasterField);
  CheckPrimaryField(master, field, MasterField);
  auto column = std::make_unique<TVekColumn>(Name, field->DataType());
  // The key takes length, precision and caselessness from the master's field, so both sides
  // describe their values alike.
  column->fLength = field->Length();
  column->UpdateDataSize();
  if (!field->CaseSensitive()) column->fAttributes.Include(caCaseless);
  column->fPrecision = field->Precision();
  column->fMasterTable = master;
  column->fMasterField = field;
  Add(column.get());
  return column.release();
}

TVekColumn* TVekTableColumnList::Add(const std::string& Name, const std::string& LookupTable,
                                     const std::string& SourceField, const std::string& LookupField,
                                     const std::string& ResultField) {
  if (!fTable->Store()) VekError("TablePartOfStore", {fTable->Name()});
  TVekTable* master = GetTable(LookupTable);
  TVekColumn* key = master->Columns()->Find(LookupField);
  CheckPrimaryField(master, key, LookupField);
  TVekColumn* result = master->Columns()->Names(ResultField);
  TVekColumn* source = Names(SourceField);
  // A source column can refer to one master only. The check also means the rollback below can set
  // the link back to null without losing an earlier one.
  if (source->fMasterTable) VekError("ColumnForeignKey", {source->Name(), source->fMasterTable->Name()});
  auto column = std::make_unique<TVekColumn>(Name, result->DataType());
  column->fLength = result->Length();
  column->UpdateDataSize();
  if (!result->CaseSensitive()) column->fAttributes.Include(caCaseless);
  column->fPrecision = result->Precision();
  column->fVisibility = result->Visibility();
  column->fMasterTable = master;
  column->fMasterField = key;
  column->fSourceField = source;
  column->fTargetField = result;
  // the key refers to the master before the column arrives, so one restructure places both
  source->fMasterTable = master;
  // With fTargetField set, Restructure treats the source as a lookup key and places the new column
  // together with it.
  source->fMasterField = key;
  source->fTargetField = column.get();
  try {
    Add(column.get());
  } catch (...) {
    // The unique_ptr frees the new column as the exception leaves, so the source must not keep
    // pointing to it.
    source->fMasterTable = nullptr;
    source->fMasterField = nullptr;
    source->fTargetField = nullptr;
    throw;
  }
  return column.release();
}

TVekTable* TVekTableColumnList::GetTable(std::string_view Name) const {
  // "Main:Orders" names table Orders in store Main, split at the first colon; a name without a
  // colon is sought in the table's own store.
  size_t colon = Name.find(':');
  TVekStore* store;
  std::string_view tableName = Name;
  if (colon != std::string_view::npos) {
    store = FindStore(Name.substr(0, colon));
    if (!store) VekError("NameNotFound", {std::string(Name.substr(0, colon))});
    tableName = Name.substr(colon + 1);
  } else {
    store = fTable->Store();
    if (!store) VekError("TablePartOfStore", {fTable->Name()});
  }
  TVekTable* table = store->FindTable(tableName);
  if (!table) VekError("NameNotFound", {std::string(Name)});
  return table;
}

TVekItem* TVekTableColumnList::FindByName(std::string_view Name) const {
  // The binary search relies on fNames holding upper-case names in sorted order, as Restructure
  // leaves them.
  std::string key = AnsiUpperCase(Name);
  auto it = std::lower_bound(fNames.begin(), fNames.end(), key,
                             [](const auto& p, const std::string& k) { return p.first < k; });
  if (it != fNames.end() && it->first == key) return it->second;
  // names not yet in the layout (during a restructure)
  return TVekNameList::FindByName(Name);
}

std::string TVekTableColumnList::QualifyName(std::string_view Name) const {
  return Format("%s.%s", {fTable->Name(), Name});
}

void TVekTableColumnList::Sort() {
  // The stable sort leaves columns with equal indexes in their list order.
  std::stable_sort(fItems.begin(), fItems.begin() + fCount, [](TVekItem* a, TVekItem* b) {
    return static_cast<TVekColumn*>(a)->fIndex < static_cast<TVekColumn*>(b)->fIndex;
  });
}

// Sets the column's traits and gathers them in the list's fOccurences, which lets callers ask
// whether some column has a trait. Caselessness is kept per column only. Flags are only added
// here, so the caller clears them first.
void TVekTableColumnList::ComputeFlags(TVekColumn* C) {
  TVekOccurences& o = C->fOccurences;
  if (C->fAttributes.Contains(caAutoInc)) {
    o.Include(coAutoInc);
    fOccurences.Include(coAutoInc);
  }
  if (C->fAttributes.Contains(caCalculated)) {
    o.Include(coCalculated);
    // Delayed wins over not stored when both attributes are set, and the list's coCalculated
    // stands only for columns that are neither.
    bool delayed = C->fAttributes.Contains(caDelayedCalc), notStored = C->fAttributes.Contains(caDontStore);
    if (!delayed && !notStored) fOccurences.Include(coCalculated);
    if (delayed) {
      o.Include(coDelayedCalc);
      fOccurences.Include(coDelayedCalc);
    } else if (notStored) {
      o.Include(coDontStore);
      fOccurences.Include(coDontStore);
      // Only a calculated column that is not stored is limited: 1023 bytes pass, 1024 are refused.
      if (C->fDataSize >= 1024) throw EVekError(Format("Column %s size exceeds limit", {C->Name()}));
    }
  }
  if (!C->fDefaultValue.IsEmpty()) {
    o.Include(coHasDefault);
    fOccurences.Include(coHasDefault);
  }
  if (!C->fExpression.empty()) {
    o.Include(coExpression);
    fOccurences.Include(coExpression);
  }
  bool sensitiveText = C->CaseSensitive() && (C->fDataType == dtChar || C->fDataType == dtAnsiString ||
                                              C->fDataType == dtWideString || C->fDataType == dtMemoString);
  // Columns that hold no text count as caseless too, so whoever reads this flag must also look at
  // the data type.
  if (!sensitiveText) o.Include(coCaseless);
  if (C->fDataType == dtMemoString) {
    o.Include(coMemoString);
    fOccurences.Include(coMemoString);
  }
  if (C->fDataType == dtCustomData) {
    o.Include(coCustomData);
    fOccurences.Include(coCustomData);
  }
}

void TVekTableColumnList::Restructure() {
  ++fLayoutVersion;
  Sort();
  fNames.clear();
  fOccurences = {};
  fNullOffset = 0;
  int32_t n = Count();
  // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2. The cells
  // start after them.
  fNullBytes = (n + 7) / 8;
  fRecordSize = fNullBytes;
  std::vector<TVekColumn*> work;
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = Items(i);
    // Renumbering closes the gaps a deleted column leaves, so the index equals the position in the
    // list.
    c->fIndex = i;
    c->fOccurences = {};
    work.push_back(c);
  }
  // Moves an odd size up by one, so a cell that would start at 3 starts at 4.
  auto even = [&] { fRecordSize += fRecordSize & 1; };
  auto addName = [&](TVekColumn* c) { fNames.emplace_back(AnsiUpperCase(c->Name()), c); };
  std::vector<bool> done(size_t(n), false);
  for (TVekColumn* C : work) {
    // A lookup result is placed along with its key and is skipped when its own turn comes later.
    if (done[size_t(C->fIndex)]) continue;
    done[size_t(C->fIndex)] = true;
    addName(C);
    even();
    C->fDataOffset = fRecordSize;
    if (!C->fMasterTable) {
      ComputeFlags(C);
      fRecordSize += C->ActualSize();
    } else if (!C->fSourceField) {
      C->fOccurences.Include(coForeignKey);
      fOccurences.Include(coForeignKey);
      ComputeFlags(C);
      if (TVekColumn* T = C->fTargetField) {
        bool staticMaster = C->fMasterTable->Options().Contains(vtoStaticData);
        C->fOccurences.Include(coLookupKey);
        fOccurences.Include(coLookupKey);
        // The key keeps its own value when the master is this same table, or the result asks for
        // no virtual key or is itself a primary key. Otherwise its cell holds a reference of 2
        // bytes for a static master, 8 for others.
        if (C->fMasterTable == fTable || !T->VirtualKey() || T->IsPrimaryKey()) {
          fRecordSize += C->fDataSize;
        } else {
          C->fOccurences.Include(coVirtualKey);
          fOccurences.Include(coVirtualKey);
          if (staticMaster) C->fOccurences.Include(coShortLookup);
          fRecordSize += staticMaster ? 2 : 8;
        }
        if (T->LazyLookup() && !C->fOccurences.Contains(coVirtualKey)) {
          C->fOccurences.Include(coLazyLookup);
          fOccurences.Include(coLazyLookup);
        }
        addName(T);
        T->fOccurences = {};
        T->fOccurences.Include(coReference);
        fOccurences.Include(coReference);
        if (staticMaster) T->fOccurences.Include(coShortLookup);
        // A virtual key and its result share one cell. Otherwise the result gets its own: after 1
        // null byte a 4-byte key lies at 2, and an 8-byte reference follows at 6, ending the row
        // at 14.
        if (C->fOccurences.Contains(coVirtualKey)) {
          T->fDataOffset = C->fDataOffset;
        } else {
          even();
          T->fDataOffset = fRecordSize;
          fRecordSize += staticMaster ? 2 : 8;
        }
        TVekOccurences keep = T->fOccurences;
        ComputeFlags(T);
        T->fOccurences = T->fOccurences + keep;
        if (T->fIndex >= 0 && T->fIndex < n) done[size_t(T->fIndex)] = true;
      } else {
        fRecordSize += C->ActualSize();
      }
    }
    // a reference met before its key only gets its name and offset here
    if (C->fOccurences.Contains(coDelayedCalc)) fRecordSize += 4;
  }
  std::sort(fNames.begin(), fNames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (fOccurences.Contains(coExpression))
    fProvider = IRef<IExpressionProvider>(new TVekProvider(this));
  else
    fProvider.reset();
  // The null bits are addressed in 32-bit words: column 35 gets offset 4 and mask 1 << 3.
  // Expressions are parsed in this second pass because the provider exists only now and every
  // column has its place.
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = Items(i);
    c->fNullOffset = 4 * (i / 32) + fNullOffset;
    c->fNullMask = 1u << (i % 32);
    if (c->fOccurences.Contains(coExpression))
      c->fEvaluator = ParseExpression(c->fExpression, fProvider);
    else
      c->fEvaluator.reset();
  }
}

void TVekTableColumnList::CheckRestructure() {
  // A table being destroyed skips the check, so its columns can go whatever it holds.
  if (fTable->Status() != vtsDestroy) fTable->CheckRestructure();
}

void TVekTableColumnList::Handle(PNotification P) {
  bool destroying = fTable->Status() == vtsDestroy;
  bool own = P->Sender == this;
  // Tells a change in one of the list's columns from a change of the list itself.
  bool ofColumn = P->Sender != this && P->Sender->Owner() == this;
  switch (P->Action) {
  case acPrepareInsert:
  case acPrepareDelete:
    if (own) CheckRestructure();
    break;
  case acConfirmInsert:
  case acConfirmDelete:
    if (own && !destroying) Restructure();
    break;
  case acPrepareRename:
    // A rename counts as a structure change because fNames holds the names.
    if (ofColumn) CheckRestructure();
    break;
  case acConfirmRename:
    if (ofColumn && !destroying) Restructure();
    break;
  case acPrepareUpdate:
    // Updates with index 0 leave the layout as it is and need no permission.
    if (ofColumn && P->Index != 0) CheckRestructure();
    break;
  case acConfirmUpdate:
    if (ofColumn && P->Index != 0 && !destroying) Restructure();
    break;
  default:
    break;
  }
  // The base class comes last: it sees the new layout after a confirm, and nothing at all when a
  // check above throws.
  TVekColumnList::Handle(P);
}
