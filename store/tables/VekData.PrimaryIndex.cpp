#include "store/tables/VekData.PrimaryIndex.h"

#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

TVekPrimaryIndex::TVekPrimaryIndex(TVekTable* Table, std::string_view OrderBy)
    : fTable(Table), fOrderBy(NormalizeOrderBy(OrderBy)), fName("UV_" + Table->Name()) {
  fColumns.Parse(Table, fOrderBy);
  if (fColumns.Count() == 0) VekError("InvalidUniqueKey");
  size_t start = 0;
  for (int32_t i = 0; i < fColumns.Count(); ++i) {
    size_t comma = fOrderBy.find(',', start);
    TVekSortOptions o;
    AnalyzeOptions(std::string_view(fOrderBy).substr(start, comma - start), o);
    fOptions.push_back(o);
    start = comma == std::string::npos ? comma : comma + 1;
  }
}

void TVekPrimaryIndex::UpdateOrderBy() {
  std::string text;
  for (int32_t i = 0; i < fColumns.Count(); ++i) {
    if (i > 0) text += ',';
    text += AppendSuffixes(fColumns.Items(i)->Name(), fOptions[size_t(i)]);
  }
  fOrderBy = text;
}

int TVekPrimaryIndex::CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Count) const {
  int32_t n = Count < 0 ? fColumns.Count() : std::min(Count, fColumns.Count());
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = fColumns.Items(i);
    const void *a, *b;
    int32_t na, nb;
    bool pa = TVekRecord::StoredData(c, A, 0, a, na), pb = TVekRecord::StoredData(c, B, 0, b, nb);
    int r;
    if (pa && pb) {
      TVekCompareOptions o;
      if (fColumns.Caseless(i)) o.Include(coNoCase);
      r = CompareData(c->DataType(), a, b, na, nb, o);
      if (fColumns.Descends(i)) r = -r;
    } else {
      r = int(!pa) - int(!pb);
    }
    if (r != 0) return r;
  }
  return 0;
}

namespace {
int32_t CompareIDs(const TVekRecord* a, const TVekRecord* b) {
  return a->RowID() < b->RowID() ? -1 : a->RowID() > b->RowID() ? 1 : 0;
}

} // namespace

bool TVekPrimaryIndex::Locate(TVekRecord* Probe, const uint8_t* B, int32_t Count, int32_t& Index) {
  // with a probe row, rows of equal key are told apart by row identifier
  return fItems.Find(nullptr, Index, [&](void* stored, void*) -> int32_t {
    auto* row = static_cast<TVekRecord*>(stored);
    int r = CompareKeys(row->CommittedBuffer(), B, Count);
    if (r != 0 || !Probe) return r;
    return CompareIDs(row, Probe);
  });
}

void TVekPrimaryIndex::Build(bool Unique) {
  fItems.Clear();
  TVekTableRecordList* rows = fTable->Records();
  for (int32_t i = 0, n = rows->Count(); i < n; ++i) {
    TVekRecord* row = rows->Items(i);
    TVekHeldValues key(fTable, row);
    int32_t at;
    Locate(nullptr, key.Get(), -1, at);
    bool dup = at < fItems.Count() && CompareKeys(Items(at)->CommittedBuffer(), key.Get()) == 0;
    if (Unique && dup) {
      fItems.Clear();
      VekError("DuplicateRecords", {fName});
    }
    Locate(row, key.Get(), -1, at);
    fItems.Insert(at, row);
  }
}

void TVekPrimaryIndex::Insert(TVekRecord* Row) {
  TVekHeldValues key(fTable, Row);
  int32_t at;
  Locate(Row, key.Get(), -1, at);
  fItems.Insert(at, Row);
}

void TVekPrimaryIndex::Remove(TVekRecord* Row) {
  if (fItems.Count() == 0) return;
  TVekHeldValues key(fTable, Row);
  int32_t at;
  if (key.Get() && Locate(Row, key.Get(), -1, at) && Items(at) == Row) {
    fItems.Delete(at);
    return;
  }
  int32_t i = fItems.IndexOf(Row);
  if (i >= 0) fItems.Delete(i);
}

TVekRecord* TVekPrimaryIndex::Find(TVekRecord* Probe, int32_t Count) {
  const uint8_t* b = Probe->FindBuffer();
  int32_t at;
  if (!b || !Locate(nullptr, b, Count, at)) return nullptr;
  return Items(at);
}

TVekRecord* TVekPrimaryIndex::FindOther(TVekRecord* Probe) {
  const uint8_t* b = Probe->FindBuffer();
  int32_t at;
  if (!b || !Locate(nullptr, b, -1, at)) return nullptr;
  // equal keys lie together: look on both sides of the hit for a row other than the probe
  for (int32_t i = at; i >= 0 && CompareKeys(Items(i)->CommittedBuffer(), b) == 0; --i)
    if (Items(i) != Probe) return Items(i);
  for (int32_t i = at + 1; i < Count() && CompareKeys(Items(i)->CommittedBuffer(), b) == 0; ++i)
    if (Items(i) != Probe) return Items(i);
  return nullptr;
}
