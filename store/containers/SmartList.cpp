/*
 * Stores untyped pointers in three independent ways. The deque maps positions to slots through its
 * head, so work at either end moves no other items, and inserts and deletes inside shift the
 * shorter side. The bucket list has at least one bucket from construction on, and its edits
 * correct the bucket and offset of the enumerators registered with it. The pointer set probes one
 * flat table where null ends a search and 1 marks a removed slot; it rehashes when live and
 * removed slots together fill three quarters of it, and shrinks when few pointers remain.
 */
#include "store/containers/SmartList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/Exception.h"

namespace {

// The ranges may overlap, hence memmove. Callers rely on n <= 0 doing nothing when a run turns out
// empty.
void MoveSlots(void** dst, void* const* src, int32_t n) {
  if (n > 0) std::memmove(dst, src, size_t(n) * sizeof(void*));
}

} // namespace

// ---- TDeque -------------------------------------------------------------------------------------

void TDeque::Swap(TDeque& o) noexcept {
  // Move assignment also comes through here, so the moved-from deque ends up with the target's
  // former items.
  std::swap(fList, o.fList);
  std::swap(fHead, o.fHead);
  std::swap(fCount, o.fCount);
  std::swap(fCapacity, o.fCapacity);
}

// Adds a quarter but at least 16 slots: 0, 16, 32, 48, 64, 80, 100.
void TDeque::Grow() {
  SetCapacity(fCapacity + std::max(fCapacity / 4, 16));
}

// Shrinking below fCount drops items from the back. The new array is filled before any field
// changes, so a failed allocation leaves the deque intact, and the items are unwrapped to start at
// slot 0.
void TDeque::SetCapacity(int32_t N) {
  if (N == fCapacity) return;
  if (N < 0) N = 0;
  int32_t keep = std::min(fCount, N);
  std::unique_ptr<void*[]> list;
  if (N > 0) {
    list.reset(new void*[size_t(N)]);
    if (keep > 0) CopyItems(list.get(), 0, keep);
  }
  fList = std::move(list);
  fCapacity = N;
  fHead = 0;
  fCount = keep;
}

void TDeque::SetCount(int32_t N) {
  if (N < 0) N = 0;
  if (N > fCapacity) SetCapacity(N);
  // Slots past the old count can hold leftovers of removed items, so they are set to null before
  // they become visible.
  for (int32_t i = fCount; i < N; i++)
    fList[Slot(i)] = nullptr;
  fCount = N;
}

void TDeque::Clear() {
  SetCount(0);
  SetCapacity(0);
}

int32_t TDeque::Add(void* Item) {
  if (fCount == fCapacity) Grow();
  fList[Slot(fCount)] = Item;
  return fCount++;
}

int32_t TDeque::AddFirst(void* Item) {
  if (fCount == fCapacity) Grow();
  fHead = fHead == 0 ? fCapacity - 1 : fHead - 1;
  fList[fHead] = Item;
  fCount++;
  return 0;
}

// Works from the back so that no item is overwritten before it has moved. Each pass handles one
// unbroken run of slots, and an item in the last slot wraps to slot 0. With capacity 4 and items
// in slots 3, 0, 1, the first pass moves slots 0-1 to 1-2, the second moves slot 3 to 0. The slot
// at position to must be free or disposable.
void TDeque::ShiftBack(int32_t from, int32_t to) {
  void** s = fList.get();
  int32_t end = to;
  while (end > from) {
    int32_t physEnd = Slot(end - 1) + 1;
    int32_t k = std::min(end - from, physEnd);
    if (physEnd == fCapacity) {
      s[0] = s[fCapacity - 1];
      MoveSlots(s + physEnd - k + 1, s + physEnd - k, k - 1);
    } else {
      MoveSlots(s + physEnd - k + 1, s + physEnd - k, k);
    }
    end -= k;
  }
}

// Mirror of ShiftBack: runs are taken from the front, and an item in slot 0 wraps to the last
// slot. The slot before position from is overwritten.
void TDeque::ShiftFront(int32_t from, int32_t to) {
  void** s = fList.get();
  int32_t p = from;
  while (p < to) {
    int32_t phys = Slot(p);
    int32_t k = std::min(to - p, fCapacity - phys);
    if (phys == 0) {
      s[fCapacity - 1] = s[0];
      MoveSlots(s, s + 1, k - 1);
    } else {
      MoveSlots(s + phys - 1, s + phys, k);
    }
    p += k;
  }
}

void TDeque::Insert(int32_t Index, void* Item) {
  if (fCount == fCapacity) Grow();
  // Moves the smaller side: among 10 items, inserting at 2 shifts two items forward and steps the
  // head back, while inserting at 8 shifts two items back. Growing first guarantees the free slot
  // that both shifts need.
  if (Index < fCount - Index) {
    ShiftFront(0, Index);
    fHead = fHead == 0 ? fCapacity - 1 : fHead - 1;
  } else {
    ShiftBack(Index, fCount);
  }
  fList[Slot(Index)] = Item;
  fCount++;
}

void TDeque::Delete(int32_t Index) {
  // The shift overwrites the deleted item with its neighbours from the shorter side. When the
  // front side moves, its old first slot is left spare, so the head steps past it.
  if (Index < fCount - Index - 1) {
    ShiftBack(0, Index);
    fHead = fHead + 1 == fCapacity ? 0 : fHead + 1;
  } else {
    ShiftFront(Index + 1, fCount);
  }
  fCount--;
}

// The deque must not be empty; fCount is not checked here or in PopLast.
void* TDeque::PopFirst() {
  void* item = fList[fHead];
  fHead = fHead + 1 == fCapacity ? 0 : fHead + 1;
  fCount--;
  return item;
}

void* TDeque::PopLast() {
  void* item = fList[Slot(fCount - 1)];
  fCount--;
  return item;
}

void TDeque::Exchange(int32_t Index1, int32_t Index2) {
  std::swap(fList[Slot(Index1)], fList[Slot(Index2)]);
}

void TDeque::Move(int32_t Index, int32_t NewIndex) {
  if (Index == NewIndex) return;
  void* item = Get(Index);
  // NewIndex counts positions after the removal, so moving 0 to 2 in A B C D gives B C A D. Delete
  // frees a slot, so Insert has no need to grow.
  Delete(Index);
  Insert(NewIndex, item);
}

int32_t TDeque::IndexOf(void* Item) const {
  for (int32_t i = 0; i < fCount; i++)
    if (fList[Slot(i)] == Item) return i;
  return -1;
}

int32_t TDeque::Remove(void* Item) {
  int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void* TDeque::Extract(void* Item) {
  int32_t i = IndexOf(Item);
  if (i < 0) return nullptr;
  Delete(i);
  return Item;
}

void TDeque::Append(const TDeque& Source) {
  // Appending a deque to itself needs a copy: each Add would raise Source.fCount as well, and the
  // loop below would never catch up with it.
  if (&Source == this) {
    std::vector<void*> copy(static_cast<size_t>(fCount));
    CopyItems(copy.data(), 0, fCount);
    if (fCapacity < 2 * fCount) SetCapacity(2 * fCount);
    for (void* p : copy)
      Add(p);
    return;
  }
  if (fCapacity < fCount + Source.fCount) SetCapacity(fCount + Source.fCount);
  for (int32_t i = 0; i < Source.fCount; i++)
    Add(Source.Get(i));
}

void TDeque::Prepand(const TDeque& Source) {
  // Here a copy is needed because each AddFirst moves the positions that Source.Get would read
  // next.
  if (&Source == this) {
    std::vector<void*> copy(static_cast<size_t>(fCount));
    CopyItems(copy.data(), 0, fCount);
    for (size_t i = copy.size(); i-- > 0;)
      AddFirst(copy[i]);
    return;
  }
  if (fCapacity < fCount + Source.fCount) SetCapacity(fCount + Source.fCount);
  // Going from last to first keeps the source's order: prepending A B to C adds B, then A.
  for (int32_t i = Source.fCount - 1; i >= 0; i--)
    AddFirst(Source.Get(i));
}

int32_t TDeque::CopyItems(void** Target, int32_t Start, int32_t Count) const {
  if (Count <= 0) return Count;
  int32_t first = Slot(Start);
  // At most two runs: up to the end of the array, then on from slot 0. With capacity 8 and head 6,
  // five items are copied as 2 and 3.
  int32_t k = std::min(Count, fCapacity - first);
  MoveSlots(Target, fList.get() + first, k);
  MoveSlots(Target + k, fList.get(), Count - k);
  return Count;
}

void** TDeque::Normalize() {
  if (fHead == 0) return fList.get();
  // An unwrapped run can slide down in place. A wrapped one goes through a new array, so slot
  // pointers obtained earlier become invalid.
  if (fHead + fCount <= fCapacity) {
    MoveSlots(fList.get(), fList.get() + fHead, fCount);
  } else {
    std::unique_ptr<void*[]> list(new void*[size_t(fCapacity)]);
    CopyItems(list.get(), 0, fCount);
    fList = std::move(list);
  }
  fHead = 0;
  return fList.get();
}

void TDeque::Assign(void* const* Items, int32_t N) {
  if (N > fCapacity) {
    // The old items are not carried over, since all of them are about to be replaced.
    std::unique_ptr<void*[]> list(new void*[size_t(N)]);
    fList = std::move(list);
    fCapacity = N;
  }
  MoveSlots(fList.get(), Items, N);
  fHead = 0;
  fCount = std::max(N, 0);
}

void TDeque::Sort(const TComparator& Comparer, int32_t MaximumThreadCount) {
  if (fCount <= 1) return;
  // The sort takes a plain array with inclusive bounds, so the ring is straightened first.
  MergeSortList(Normalize(), 0, fCount - 1, Comparer, MaximumThreadCount, true);
}

bool TDeque::Find(void* Item, int32_t& Index, const TComparator& Comparer) const {
  return FindBy(Index, [&](void* stored) { return Comparer(stored, Item); });
}

void TDeque::SortRange(int32_t Index1, int32_t Index2,
                       const std::function<void(void**, int32_t, int32_t)>& sort) {
  int32_t n = Index2 - Index1 + 1;
  if (n <= 1) return;
  // The copy also gives the sort one contiguous array where the range wraps around the ring. Both
  // indexes are inclusive: 3 to 7 is five items.
  std::vector<void*> items(static_cast<size_t>(n));
  CopyItems(items.data(), Index1, n);
  sort(items.data(), 0, n - 1);
  for (int32_t i = 0; i < n; i++)
    Put(Index1 + i, items[size_t(i)]);
}

void TDeque::QuickSort(int32_t Index1, int32_t Index2, const TComparator& Comparer) {
  SortRange(Index1, Index2, [&](void** a, int32_t lo, int32_t hi) { QuickSortList(a, lo, hi, Comparer); });
}

void TDeque::InsertSort(int32_t Index1, int32_t Index2, const TComparator& Comparer) {
  SortRange(Index1, Index2, [&](void** a, int32_t lo, int32_t hi) { InsertSortList(a, lo, hi, Comparer); });
}

// ---- TSmartList ---------------------------------------------------------------------------------

TSmartList::TSmartList(int32_t BucketDefaultLength, int32_t BucketReleaseLength)
    : fBucketDefaultLength(std::max(BucketDefaultLength, 1)),
      fBucketReleaseLength(std::max(BucketReleaseLength, 0)) {
  // An empty list still has one bucket, so BucketFor and the enumerators can use fHead and fTail
  // without null checks.
  fHead = fTail = NewBucket();
}

TSmartList::~TSmartList() {
  for (TListBucket* b = fHead; b;) {
    TListBucket* next = b->fNext;
    delete b;
    b = next;
  }
  // With fItems null, a surviving enumerator's MoveNext returns false and its destructor leaves
  // the list alone. Its Bucket is gone, so GetCurrent must no longer be called.
  if (fEnums)
    for (TSmartListEnumerator* e : *fEnums)
      e->fItems = nullptr;
}

TListBucket* TSmartList::NewBucket() {
  auto* b = new TListBucket;
  b->Items.reserve(size_t(fBucketDefaultLength));
  return b;
}

int32_t TSmartList::BucketCount() const noexcept {
  int32_t n = 0;
  for (TListBucket* b = fHead; b; b = b->fNext)
    n++;
  return n;
}

// Walks from the nearer end. From the tail, Offset starts relative to the tail bucket and turns
// non-negative in the right one: with buckets of 1000, 1000 and 500, index 1900 gives -100, then
// 900 in the middle bucket. Index equal to fTotal yields the tail and the offset just past its
// last item, which Insert uses to append.
TListBucket* TSmartList::BucketFor(int32_t Index, int32_t& Offset) const {
  TListBucket* b;
  if (Index < fTotal / 2) {
    b = fHead;
    Offset = Index;
    while (Offset >= b->Count() && b != fTail) {
      Offset -= b->Count();
      b = b->fNext;
    }
  } else {
    b = fTail;
    Offset = Index + fTail->Count() - fTotal;
    while (Offset < 0 && b != fHead) {
      b = b->fPrev;
      Offset += b->Count();
    }
  }
  return b;
}

void* TSmartList::GetItem(int32_t Index) const {
  int32_t offset;
  TListBucket* b = BucketFor(Index, offset);
  return b->Items[size_t(offset)];
}

void TSmartList::Insert(int32_t Index, void* Value) {
  int32_t offset;
  TListBucket* b = BucketFor(Index, offset);
  // Buckets before the tail take new items whatever their size; only a full tail is split, at the
  // insertion point. With a default length of 4 and a tail A B C D, inserting X at 1 leaves A X
  // and B C D, while appending X puts it alone in the new bucket.
  if (b != fTail || b->Count() < fBucketDefaultLength) {
    b->Items.insert(b->Items.begin() + offset, Value);
  } else {
    TListBucket* nb = NewBucket();
    nb->fPrev = b;
    b->fNext = nb;
    fTail = nb;
    nb->Items.assign(b->Items.begin() + offset, b->Items.end());
    b->Items.resize(size_t(offset));
    // enumerators on moved items (or waiting after the last one) follow them
    MoveEnums(b, nb, -offset, offset);
    if (nb->Items.empty()) {
      b = nb;
      offset = 0;
    }
    b->Items.insert(b->Items.begin() + offset, Value);
  }
  fTotal++;
  // Enumerators at or after the new item step along to stay on their item. A reverse one waiting
  // past the end moves too, so it will still visit an appended item.
  if (fEnums)
    for (TSmartListEnumerator* e : *fEnums)
      if (e->Bucket == b && e->Offset >= offset) e->Offset++;
}

// The bucket's own fNext and fPrev stay set; FreeBucket reads them afterwards.
void TSmartList::Unlink(TListBucket* b) {
  if (b->fPrev)
    b->fPrev->fNext = b->fNext;
  else
    fHead = b->fNext;
  if (b->fNext)
    b->fNext->fPrev = b->fPrev;
  else
    fTail = b->fPrev;
}

// The default fromOffset takes in all positions, including the -1 of a forward enumerator that
// stands before the first item.
void TSmartList::MoveEnums(TListBucket* from, TListBucket* to, int32_t shift, int32_t fromOffset) {
  if (!fEnums) return;
  for (TSmartListEnumerator* e : *fEnums)
    if (e->Bucket == from && e->Offset >= fromOffset) {
      e->Bucket = to;
      e->Offset += shift;
    }
}

// The bucket is empty and another one must exist. Its enumerators are placed so that their next
// MoveNext continues in their direction: before the next bucket's first item or past the previous
// one's last. Where no bucket lies ahead, they stand on the end item and MoveNext returns false.
void TSmartList::FreeBucket(TListBucket* b) {
  Unlink(b);
  if (fEnums)
    for (TSmartListEnumerator* e : *fEnums)
      if (e->Bucket == b) {
        if (e->fOrder == ledForward) {
          if (b->fNext) {
            e->Bucket = b->fNext;
            e->Offset = -1;
          } else {
            e->Bucket = b->fPrev;
            e->Offset = b->fPrev->Count() - 1;
          }
        } else if (b->fPrev) {
          e->Bucket = b->fPrev;
          e->Offset = b->fPrev->Count();
        } else {
          e->Bucket = b->fNext;
          e->Offset = 0;
        }
      }
  delete b;
}

void TSmartList::Delete(int32_t Index) {
  int32_t offset;
  TListBucket* b = BucketFor(Index, offset);
  b->Items.erase(b->Items.begin() + offset);
  fTotal--;
  // A forward enumerator on the deleted item steps back, so MoveNext reaches the item that took
  // its place. A reverse one stays, since its MoveNext goes to Offset - 1 anyway. Deleting B from
  // A B C leads them to C and A.
  if (fEnums)
    for (TSmartListEnumerator* e : *fEnums)
      if (e->Bucket == b && e->Offset >= offset && !(e->fOrder == ledReverse && e->Offset == offset))
        e->Offset--;
  if (b->Items.empty()) {
    if (fHead != fTail) FreeBucket(b);
  } else if (b->Count() <= fBucketReleaseLength && b->fPrev) {
    TListBucket* prev = b->fPrev;
    // Taken before the insert, because this is where the moved items will begin. Enumerators must
    // be moved before the bucket is deleted.
    int32_t shift = prev->Count();
    prev->Items.insert(prev->Items.end(), b->Items.begin(), b->Items.end());
    MoveEnums(b, prev, shift);
    Unlink(b);
    delete b;
  } else if (b->fNext && b->fNext->Count() <= fBucketReleaseLength) {
    TListBucket* next = b->fNext;
    int32_t shift = b->Count();
    b->Items.insert(b->Items.end(), next->Items.begin(), next->Items.end());
    MoveEnums(next, b, shift);
    Unlink(next);
    delete next;
  }
}

void TSmartList::Clear() {
  for (TListBucket* b = fHead; b;) {
    TListBucket* next = b->fNext;
    delete b;
    b = next;
  }
  fHead = fTail = NewBucket();
  fTotal = 0;
  if (fEnums)
    for (TSmartListEnumerator* e : *fEnums) {
      // Live enumerators start afresh and will see items added later.
      e->Bucket = fHead;
      e->Offset = e->fOrder == ledForward ? -1 : 0;
    }
}

void TSmartList::Sort(const TComparator& Comparer) {
  if (fTotal <= 1) return;
  std::vector<void*> items;
  items.reserve(size_t(fTotal));
  for (TListBucket* b = fHead; b; b = b->fNext)
    items.insert(items.end(), b->Items.begin(), b->Items.end());
  QuickSortList(items.data(), 0, fTotal - 1, Comparer);
  // Bucket sizes stay the same and enumerators keep their positions, so one may stand on a
  // different item afterwards.
  size_t i = 0;
  for (TListBucket* b = fHead; b; b = b->fNext)
    for (void*& p : b->Items)
      p = items[i++];
}

IRef<IListEnumerator> TSmartList::GetEnumerator(TListEnumeratorDirection Direction) {
  return IRef<IListEnumerator>(new TSmartListEnumerator(this, Direction));
}

TSmartListEnumerator::TSmartListEnumerator(TSmartList* Items, TListEnumeratorDirection Order)
    : fItems(Items), fOrder(Order) {
  // Starts outside the items, so MoveNext must succeed before GetCurrent is called.
  if (Order == ledForward) {
    Bucket = Items->fHead;
    Offset = -1;
  } else {
    Bucket = Items->fTail;
    Offset = Bucket->Count();
  }
  // The registry exists only while an enumerator is live; the destructor drops it with the last
  // one.
  if (!Items->fEnums) Items->fEnums = std::make_unique<std::vector<TSmartListEnumerator*>>();
  Items->fEnums->push_back(this);
}

TSmartListEnumerator::~TSmartListEnumerator() {
  if (!fItems || !fItems->fEnums) return;
  auto& v = *fItems->fEnums;
  v.erase(std::find(v.begin(), v.end(), this));
  if (v.empty()) fItems->fEnums.reset();
}

bool TSmartListEnumerator::MoveNext() {
  if (!fItems) return false;
  if (fOrder == ledForward) {
    // Bucket and Offset change only on success, so after a false result the enumerator keeps its
    // place and a later append can still be reached.
    int32_t o = Offset + 1;
    TListBucket* b = Bucket;
    while (o >= b->Count() && b->fNext) {
      b = b->fNext;
      o = 0;
    }
    if (o >= b->Count()) return false;
    Bucket = b;
    Offset = o;
    return true;
  }
  int32_t o = Offset - 1;
  TListBucket* b = Bucket;
  while (o < 0 && b->fPrev) {
    b = b->fPrev;
    o = b->Count() - 1;
  }
  if (o < 0) return false;
  Bucket = b;
  Offset = o;
  return true;
}

// ---- TPointerSet --------------------------------------------------------------------------------

TPointerSet::TPointerSet(int32_t InitialSize) {
  // Sizes follow 89, 179, 359 and so on; asking for 200 gives 359. Shrinking by (n - 1) / 2 walks
  // the same series back.
  int32_t n = 89;
  while (n < InitialSize && n < (INT32_MAX - 1) / 2)
    n = 2 * n + 1;
  fInitialSize = n;
  Clear();
}

int32_t TPointerSet::Home(void* p) const noexcept {
  // The shift drops bits that are zero in pointers aligned to 8 bytes. Only the low 32 bits of the
  // address count, so pointers a multiple of 4 GB apart share a home slot.
  uint32_t h = (uint32_t(uintptr_t(p)) >> 3) * 2654435761u;
  return int32_t(h % uint32_t(fHashSize));
}

void TPointerSet::Clear() {
  fCount = 0;
  fDeleted = 0;
  fHashSize = fInitialSize;
  fItems.assign(size_t(fHashSize), nullptr);
  fCachedIndex = fCachedSlot = -1;
}

void TPointerSet::Rehash(int32_t N) {
  TPointerDynArray old(static_cast<size_t>(N), nullptr);
  // After the swap, old holds the former table. Append may enlarge fItems again if N is too small,
  // which does not disturb this loop. Removed marks are not carried over.
  old.swap(fItems);
  fHashSize = N;
  fCount = 0;
  fDeleted = 0;
  fCachedIndex = fCachedSlot = -1;
  for (void* p : old)
    if (uintptr_t(p) > 1) Append(p);
}

void TPointerSet::Resize(int32_t N) {
  if (N == fHashSize) return;
  // At least one slot, because Home divides by fHashSize.
  Rehash(std::max(N, 1));
}

void TPointerSet::SetSize(int32_t N) {
  int64_t n = fHashSize;
  // Only grows, until N pointers fit under Append's load limit: for 100, 89 slots allow 66 and 179
  // allow 134.
  while (n * 3 / 4 < N && n < INT32_MAX / 2)
    n = 2 * n + 1;
  if (n > fHashSize) Resize(int32_t(n));
}

bool TPointerSet::Append(void* Item) {
  if (uintptr_t(Item) <= 1) return false; // the empty and deleted marks
  // Checked before the search, so even a duplicate can cause a rehash and change the slot order.
  if (int64_t(fCount) + fDeleted >= int64_t(fHashSize) * 3 / 4) {
    if (int64_t(fCount) >= int64_t(fHashSize) * 3 / 4)
      Resize(2 * fHashSize + 1);
    else
      Rehash(fHashSize); // mostly deleted slots: clean them out
  }
  fCachedIndex = fCachedSlot = -1;
  int32_t slot = Home(Item), free = -1;
  for (int32_t probes = 0; probes < fHashSize; probes++) {
    void* p = fItems[size_t(slot)];
    if (p == Item) return false;
    if (p == nullptr) break;
    // The first removed slot is remembered but not used yet, since Item may still be stored
    // further along the chain.
    if (uintptr_t(p) == 1 && free < 0) free = slot;
    if (++slot == fHashSize) slot = 0;
  }
  if (free >= 0) {
    slot = free;
    fDeleted--;
  }
  fItems[size_t(slot)] = Item;
  fCount++;
  return true;
}

bool TPointerSet::Contains(void* Item) const {
  if (uintptr_t(Item) <= 1) return false;
  int32_t slot = Home(Item);
  for (int32_t probes = 0; probes < fHashSize; probes++) {
    void* p = fItems[size_t(slot)];
    if (p == Item) return true;
    if (p == nullptr) return false;
    if (++slot == fHashSize) slot = 0;
  }
  return false;
}

bool TPointerSet::Remove(void* Item) {
  // Shrinks before searching, because a rehash moves the slots; this happens even if Item is
  // absent.
  if (!fLockResize && fHashSize > fInitialSize && fCount < fHashSize / 4) Resize((fHashSize - 1) / 2);
  fCachedIndex = fCachedSlot = -1;
  if (uintptr_t(Item) <= 1) return false;
  int32_t slot = Home(Item);
  for (int32_t probes = 0; probes < fHashSize; probes++) {
    void* p = fItems[size_t(slot)];
    if (p == Item) {
      // Null here would cut the chain: if P and Q share home slot 5 and Q sits in 6, clearing 5
      // would hide Q from Contains.
      fItems[size_t(slot)] = reinterpret_cast<void*>(uintptr_t(1));
      fCount--;
      fDeleted++;
      return true;
    }
    if (p == nullptr) return false;
    if (++slot == fHashSize) slot = 0;
  }
  return false;
}

void* TPointerSet::GetItem(int32_t Index) {
  if (Index < 0 || Index >= fCount)
    throw Exception("Invalid index in TPointerSet.GetItem(" + std::to_string(Index) + "). Valid range 0.." +
                    std::to_string(fCount - 1));
  auto stored = [&](int32_t s) { return uintptr_t(fItems[size_t(s)]) > 1; };
  int32_t pos, slot;
  // Walks on from the last position found, so an ascending loop costs about one pass over the
  // table. The first and last index are found from the ends instead. Append, Remove, Clear and
  // Rehash reset the cached position.
  if (fCachedIndex >= 0 && Index != 0 && Index != fCount - 1) {
    pos = fCachedIndex;
    slot = fCachedSlot;
    while (pos < Index)
      if (stored(++slot)) pos++;
    while (pos > Index)
      if (stored(--slot)) pos--;
  } else if (Index < fCount / 2) {
    pos = -1;
    slot = -1;
    while (pos < Index)
      if (stored(++slot)) pos++;
  } else {
    pos = fCount;
    slot = fHashSize;
    while (pos > Index)
      if (stored(--slot)) pos--;
  }
  fCachedIndex = Index;
  fCachedSlot = slot;
  return fItems[size_t(slot)];
}

void TPointerSet::ForEach(const std::function<void(void* Item)>& Callback) {
  // Lifts the lock also when the callback raises.
  struct TUnlock {
    bool& flag;
    ~TUnlock() { flag = false; }
  } unlock{fLockResize};
  // Holds back only the shrink in Remove, so slots stay put while the callback removes pointers.
  // The callback must not append, since Append can still rehash under the scan.
  fLockResize = true;
  int32_t left = fCount;
  for (int32_t s = 0; s < fHashSize && left > 0; s++) {
    void* p = fItems[size_t(s)];
    if (uintptr_t(p) > 1) {
      left--;
      Callback(p);
    }
  }
  fLockResize = false;
  // Makes up for the shrinking held back above, in one rehash: with 719 slots, an initial 89 and
  // 30 pointers left, k goes 359, 179, 89.
  int32_t k = fHashSize;
  while (fInitialSize < k && fCount < k / 4)
    k = (k - 1) / 2;
  k = std::max(k, fInitialSize);
  if (k < fHashSize) Resize(k);
}
