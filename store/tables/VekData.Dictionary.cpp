/*
 * Stores column strings as reference-counted blocks and shares equal ones through named hash
 * dictionaries. ReferString looks up or creates a string for a column, and ClearString gives it
 * back, removing the dictionary entry once no other holder remains. Each dictionary entry holds
 * one reference of its own, and the reference counts depend on that. The manager finds
 * dictionaries by name in a sorted list and caches them on the column.
 */
#include "store/tables/VekData.Dictionary.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/values/VekErrors.h"

// The returned block carries one reference, which belongs to the caller. The trailing zero is not
// counted in Length.
PVekSharedString NewSharedString(const void* Data, int32_t Len) {
  void* block = std::malloc(sizeof(TVekSharedString) + size_t(Len));
  if (!block) throw std::bad_alloc();
  auto* s = static_cast<PVekSharedString>(block);
  // malloc returns raw memory, so the atomic counter has to be constructed in place.
  new (&s->RefCount) std::atomic<int32_t>(1);
  s->Length = Len;
  if (Len > 0) std::memcpy(s->Data, Data, size_t(Len));
  s->Data[Len] = 0;
  return s;
}

void SharedStringRelease(PVekSharedString S) noexcept {
  if (S && S->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(S);
}

// ---- TVekDictionary

TVekDictionary::TVekDictionary(int32_t Size) : fBuckets(size_t(Size > 0 ? Size : 1), nullptr) {}

TVekDictionary::~TVekDictionary() {
  Clear();
}

// Unsigned arithmetic wraps on overflow. "ab" gives 97 * 31 + 98 = 3105.
uint32_t TVekDictionary::HashOf(const void* Data, int32_t Len) noexcept {
  uint32_t h = 0;
  const auto* p = static_cast<const uint8_t*>(Data);
  for (int32_t i = 0; i < Len; ++i)
    h = h * 31 + p[i];
  return h;
}

// Returns the link that points to the match, or the null link ending the chain, so Remove can
// unlink without searching for the predecessor.
PPHashItem TVekDictionary::Find(const void* Data, int32_t Len) {
  PPHashItem link = &fBuckets[HashOf(Data, Len) % fBuckets.size()];
  while (*link && ((*link)->Key->Length != Len || std::memcmp((*link)->Key->Data, Data, size_t(Len)) != 0))
    link = &(*link)->Next;
  return link;
}

// Does not look for duplicates; run Find first. The entry takes its own reference in addition to
// the caller's.
void TVekDictionary::Add(PVekSharedString Key) {
  int32_t len = Key ? Key->Length : 0;
  PHashItem& head = fBuckets[HashOf(Key ? Key->Data : "", len) % fBuckets.size()];
  SharedStringAddRef(Key);
  head = new THashItem{head, Key};
  if (len > 0) fStringMemory += len + 17;
  ++fCount;
}

void TVekDictionary::Remove(PPHashItem Link) {
  PHashItem item = Link ? *Link : nullptr;
  if (!item) return;
  *Link = item->Next;
  // Must read the length before the release below, which may free the key.
  if (item->Key && item->Key->Length > 0) fStringMemory -= item->Key->Length + 17;
  --fCount;
  SharedStringRelease(item->Key);
  delete item;
}

void TVekDictionary::Clear() {
  for (PHashItem& head : fBuckets) {
    while (head) {
      PHashItem next = head->Next;
      SharedStringRelease(head->Key);
      delete head;
      head = next;
    }
  }
  fCount = 0;
  fStringMemory = 0;
}

// ---- TVekStringList

namespace {
int AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
} // namespace

int TVekStringList::Compare(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (!fCaseSensitive) {
      x = AsciiUpper((unsigned char)x);
      y = AsciiUpper((unsigned char)y);
    }
    if (x != y) return x - y;
  }
  // When one string is a prefix of the other, the shorter sorts first.
  return int(a.size() > b.size()) - int(a.size() < b.size());
}

void TVekStringList::CheckName(std::string_view Name) {
  for (char c : Name)
    if ((unsigned char)c > 127)
      throw EVekError(Format("Object name cannot contain '%s' character", {std::string(1, c)}));
}

// Binary search that keeps moving left after a match, so Index is the first equal entry or, if
// none exists, the insertion point. In a, c, c, e, searching c gives 1.
bool TVekStringList::Find(std::string_view Name, int32_t& Index) const {
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = Compare(fItems[size_t(mid)].first, Name);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

int32_t TVekStringList::Add(std::string_view Name, void* Object) {
  CheckName(Name);
  int32_t i;
  Find(Name, i);
  fItems.insert(fItems.begin() + i, {std::string(Name), Object});
  return i;
}

// ---- TVekStringManager

TVekDictionary* TVekStringManager::GetDictionary(TVekColumn* Column) {
  if (Column->fVocabulary) return Column->fVocabulary;
  const std::string& spec = Column->Dictionary();
  if (spec.empty()) return nullptr;
  std::string name = spec;
  int32_t size = 11027;
  size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    name = spec.substr(0, colon);
    int64_t v;
    // "city:5000" asks for 5000 buckets; an invalid size keeps the default. The size matters only
    // to the column that first creates the dictionary.
    if (TryStrToInt64(spec.substr(colon + 1), v) && v > 0 && v <= 0x7fffffff) size = int32_t(v);
  }
  int32_t i;
  TVekDictionary* d;
  if (fDictionaries.Find(name, i)) {
    d = DictionaryList(i);
  } else {
    TVekStringList::CheckName(name);
    // The unique_ptr keeps ownership until the list insertion succeeds, so an exception there does
    // not leak the dictionary.
    auto owned = std::make_unique<TVekDictionary>(size);
    fDictionaries.Add(name, owned.get());
    d = owned.release();
  }
  Column->fVocabulary = d;
  return d;
}

void TVekStringManager::ReferString(PVekSharedString& S, TVekColumn* Column, const void* Data, int32_t Len) {
  PVekSharedString result;
  if (TVekDictionary* d = GetDictionary(Column)) {
    PPHashItem link = d->Find(Data, Len);
    if (*link) {
      result = (*link)->Key;
      SharedStringAddRef(result);
    } else {
      result = NewSharedString(Data, Len);
      d->Add(result);
    }
  } else {
    result = NewSharedString(Data, Len);
  }
  // The old string is released only after the new one is held, so Data may point into the old
  // string.
  if (S) ClearString(Column, S);
  S = result;
}

void TVekStringManager::ClearString(TVekColumn* Column, PVekSharedString& S) {
  if (!S) return;
  if (TVekDictionary* d = Column ? GetDictionary(Column) : nullptr) {
    // Two references mean the dictionary's and this one. Remove drops the count to 1, and the
    // release below then frees the block.
    if (S->RefCount.load(std::memory_order_relaxed) == 2) {
      PPHashItem link = d->Find(S);
      // An entry with equal text may be a different block, so identity is checked before removal.
      if (*link && (*link)->Key == S) d->Remove(link);
    }
  }
  SharedStringRelease(S);
  S = nullptr;
}

void TVekStringManager::Clear() {
  for (int32_t i = 0; i < fDictionaries.Count(); ++i)
    delete DictionaryList(i);
  fDictionaries.Clear();
}
