#pragma once
// General containers of untyped pointers: the ring-buffer deque, the bucket list and the
// open-addressing pointer set. None of them owns what it points to. Not thread-safe.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "store/containers/SortUtils.h"

enum TListEnumeratorDirection : int32_t { ledForward = 0, ledReverse = 1 };

// Reference-counted enumerator of a store list. A list keeps its live enumerators on their current
// item across insertions and deletions; the list must outlive them.
class IListEnumerator : public virtual IInterface {
public:
  virtual void* GetCurrent() = 0;
  virtual bool MoveNext() = 0;
  void* Current() { return GetCurrent(); }
};

// A ring buffer: item i lives in slot (head + i) mod Capacity. Positions are not checked.
class TDeque {
public:
  TDeque() = default;
  explicit TDeque(int32_t capacity) { SetCapacity(capacity); }
  TDeque(const TDeque&) = delete;
  TDeque& operator=(const TDeque&) = delete;
  TDeque(TDeque&& o) noexcept { Swap(o); }
  TDeque& operator=(TDeque&& o) noexcept {
    Swap(o);
    return *this;
  }

  int32_t Count() const noexcept { return fCount; }
  int32_t Capacity() const noexcept { return fCapacity; }

  int32_t Add(void* Item);
  int32_t AddFirst(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  void* Get(int32_t Index) const noexcept { return fList[Slot(Index)]; }
  void Put(int32_t Index, void* Item) noexcept { fList[Slot(Index)] = Item; }
  void* operator[](int32_t Index) const noexcept { return Get(Index); }
  void* First() const noexcept { return fList[fHead]; }
  void* Last() const noexcept { return fList[Slot(fCount - 1)]; }
  // Brings the slot of the item at Index into the cache (a hint; Index within the items).
  void Fetch(int32_t Index) const noexcept { __builtin_prefetch(&fList[Slot(Index)]); }
  void* PopFirst();
  void* PopLast();
  void Exchange(int32_t Index1, int32_t Index2);
  void Move(int32_t Index, int32_t NewIndex);
  int32_t IndexOf(void* Item) const;
  int32_t Remove(void* Item);
  void* Extract(void* Item);
  void Append(const TDeque& Source);
  void Prepand(const TDeque& Source);
  // Copies Count items from position Start into Target; returns Count.
  int32_t CopyItems(void** Target, int32_t Start, int32_t Count) const;
  // Makes the items start at slot 0 and returns the slot array.
  void** Normalize();
  // Replaces the items with Items[0..N) (not the deque's own); room is made first, so a failed
  // allocation leaves the deque as it was.
  void Assign(void* const* Items, int32_t N);
  void SetCapacity(int32_t N);
  void SetCount(int32_t N);
  void Clear();
  // Stable merge sort of all items (MaximumThreadCount 0: no limit of the caller's). A raising
  // comparison leaves the items as they were.
  void Sort(const TComparator& Comparer, int32_t MaximumThreadCount = 0);
  // Bisection in a deque sorted by Comparer (called with stored item, sought item). On a miss Index is
  // where the item would be inserted.
  bool Find(void* Item, int32_t& Index, const TComparator& Comparer) const;
  // The same bisection with Compare(stored item) comparing against what is sought, inlined.
  template <class F> bool FindBy(int32_t& Index, F&& Compare) const {
    int32_t lo = 0, hi = fCount - 1;
    bool result = false;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      int32_t c = Compare(Get(mid));
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          result = true;
          lo = mid;
        }
      }
    }
    Index = lo;
    return result;
  }
  void QuickSort(int32_t Index1, int32_t Index2, const TComparator& Comparer);
  void InsertSort(int32_t Index1, int32_t Index2, const TComparator& Comparer);

  void Swap(TDeque& o) noexcept;

private:
  int32_t Slot(int32_t Index) const noexcept {
    int32_t s = fHead + Index;
    return s >= fCapacity ? s - fCapacity : s;
  }
  void Grow();
  // Shift positions [from, to) one slot towards the back / the front of the ring.
  void ShiftBack(int32_t from, int32_t to);
  void ShiftFront(int32_t from, int32_t to);
  // Runs a sort over a copy of Index1..Index2 and writes it back when it succeeds.
  void SortRange(int32_t Index1, int32_t Index2, const std::function<void(void**, int32_t, int32_t)>& sort);

  std::unique_ptr<void*[]> fList;
  int32_t fHead = 0;
  int32_t fCount = 0;
  int32_t fCapacity = 0;
};

class TSmartList;
class TSmartListEnumerator;

// A bucket of a TSmartList.
class TListBucket {
public:
  std::vector<void*> Items;
  TListBucket* fNext = nullptr;
  TListBucket* fPrev = nullptr;
  int32_t Count() const noexcept { return int32_t(Items.size()); }
};

// A list split into linked buckets; only the tail bucket is split, small buckets merge back.
class TSmartList {
public:
  TSmartList(int32_t BucketDefaultLength = 1024, int32_t BucketReleaseLength = 256);
  ~TSmartList();
  TSmartList(const TSmartList&) = delete;
  TSmartList& operator=(const TSmartList&) = delete;

  int32_t Count() const noexcept { return fTotal; }
  int32_t BucketDefaultLength() const noexcept { return fBucketDefaultLength; }
  int32_t BucketReleaseLength() const noexcept { return fBucketReleaseLength; }
  void* GetItem(int32_t Index) const;
  void* operator[](int32_t Index) const { return GetItem(Index); }
  void Insert(int32_t Index, void* Value);
  void Delete(int32_t Index);
  void Clear();
  // Quick sort (not stable). A raising comparison leaves the list as it was.
  void Sort(const TComparator& Comparer);
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction = ledForward);
  TListBucket* BucketFor(int32_t Index, int32_t& Offset) const;

  // Buckets from the head, for inspection.
  TListBucket* Head() const noexcept { return fHead; }
  TListBucket* Tail() const noexcept { return fTail; }
  int32_t BucketCount() const noexcept;

private:
  friend class TSmartListEnumerator;
  TListBucket* NewBucket();
  void FreeBucket(TListBucket* b);
  void Unlink(TListBucket* b);
  void MoveEnums(TListBucket* from, TListBucket* to, int32_t shift, int32_t fromOffset = INT32_MIN);

  int32_t fTotal = 0;
  TListBucket* fHead = nullptr;
  TListBucket* fTail = nullptr;
  std::unique_ptr<std::vector<TSmartListEnumerator*>> fEnums;
  int32_t fBucketDefaultLength;
  int32_t fBucketReleaseLength;
};

class TSmartListEnumerator : public TInterfacedObject, public IListEnumerator {
public:
  TSmartListEnumerator(TSmartList* Items, TListEnumeratorDirection Order);
  ~TSmartListEnumerator() override;
  void* GetCurrent() override { return Bucket->Items[size_t(Offset)]; }
  bool MoveNext() override;

  TSmartList* fItems;
  TListEnumeratorDirection fOrder;
  TListBucket* Bucket;
  int32_t Offset;
};

using TPointerDynArray = std::vector<void*>;

// Open-addressing hash set of pointers with linear probing. Pointers 0 and 1 cannot be stored.
class TPointerSet {
public:
  explicit TPointerSet(int32_t InitialSize = 0);

  int32_t Count() const noexcept { return fCount; }
  int32_t Size() const noexcept { return fHashSize; }
  int32_t InitialSize() const noexcept { return fInitialSize; }
  // The stored pointers in slot order; raises for an index outside 0..Count-1.
  void* GetItem(int32_t Index);
  void* operator[](int32_t Index) { return GetItem(Index); }
  bool Append(void* Item);
  bool Remove(void* Item);
  bool Contains(void* Item) const;
  // Calls Callback once for each pointer held at the start; the callback may remove pointers.
  void ForEach(const std::function<void(void* Item)>& Callback);
  void Clear();
  void SetSize(int32_t N);
  void Resize(int32_t N);

private:
  int32_t Home(void* p) const noexcept;
  void Rehash(int32_t N);

  int32_t fCachedIndex = -1;
  int32_t fCachedSlot = -1;
  int32_t fCount = 0;
  int32_t fDeleted = 0; // deleted slots; they count towards the load so that probes always end
  int32_t fHashSize = 0;
  int32_t fInitialSize = 89;
  TPointerDynArray fItems;
  bool fLockResize = false;
};
