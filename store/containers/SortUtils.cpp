/*
 * Sorts arrays of pointers by a caller's comparison, moving the pointers and not the objects
 * behind them. MergeSortList picks a task count: with one task TimSortRange runs on the calling
 * thread, with more ParallelMergeSort sorts equal chunks and then merges neighbouring runs back
 * and forth between the list and a buffer. Parallel steps go through RunTasks, which keeps each
 * task's exception, to one TSortingThreads pool shared by the process. The inner sorts take an
 * exclusive hi while the exported ones take an inclusive Hi, so the wrappers add 1. When a
 * comparison throws, items held outside the list are put back first, so no pointer is lost or
 * doubled.
 */
#include "store/containers/SortUtils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"

namespace {

// Ranges shorter than this skip the run stack and are finished by one binary insertion sort.
constexpr int32_t MinMerge = 32;
constexpr int32_t MinGallop = 7;
// A task gets at least this many items, so the parallel path starts at 16384 items, where two full
// chunks exist.
constexpr int32_t MinChunk = 8192;
constexpr int32_t MaxTasks = 16;
// With the collapse rule that also looks at the fourth run from the top, 85 pending runs cover any
// length that fits in 64 bits.
constexpr int32_t RunStackSize = 85;

// memmove, because the merges shift items within one array and source and target often overlap. A
// count of zero is normal here: callers pass whatever is left of a run.
void MoveItems(void** dst, void* const* src, int32_t n) {
  if (n > 0) std::memmove(dst, src, size_t(n) * sizeof(void*));
}

// Items are mostly rows that the comparison reads: a merge asks for the rows this many items ahead
// in each run, so their cache misses overlap instead of coming one comparison after the other.
// A prefetch never faults, so items that are no pointers cost nothing but the hint.
constexpr int32_t PrefetchAhead = 12;

// The slot itself is read to get the address, so it must lie inside the array; callers check the
// remaining length first.
inline void PrefetchItem(void* const* at) {
  __builtin_prefetch(*at, 0, 3);
}

void PrefetchItems(void* const* from, void* const* to) {
  for (; from < to; ++from)
    PrefetchItem(from);
}

// Stable insertion by bisection of a[lo..hi) when a[lo..start) is sorted.
void BinarySort(void** a, int32_t lo, int32_t hi, int32_t start, const TComparator& c) {
  // A single item is already sorted, so insertion begins with the second one.
  if (start == lo) start++;
  for (; start < hi; start++) {
    void* pivot = a[start];
    int32_t left = lo, right = start;
    while (left < right) {
      int32_t mid = int32_t((uint32_t(left) + uint32_t(right)) >> 1);
      // On a tie the search goes right, which puts the pivot after its equals and keeps the sort
      // stable.
      if (c(pivot, a[mid]) < 0)
        right = mid;
      else
        left = mid + 1;
    }
    // The array is touched only after the search has ended, so a comparison that throws leaves
    // every item in place.
    MoveItems(a + left + 1, a + left, start - left);
    a[left] = pivot;
  }
}

// Length of the run at a[lo..hi); a strictly descending run is reversed in place.
int32_t CountRunAndMakeAscending(void** a, int32_t lo, int32_t hi, const TComparator& c) {
  // Needs lo < hi. For 5, 3, 1, 4 the descending run is 5, 3, 1; it becomes 1, 3, 5 and the result
  // is 3.
  int32_t runHi = lo + 1;
  if (runHi == hi) return 1;
  if (c(a[runHi++], a[lo]) < 0) {
    // The run must fall strictly: reversing equal items would swap their order and break
    // stability.
    while (runHi < hi && c(a[runHi], a[runHi - 1]) < 0)
      runHi++;
    std::reverse(a + lo, a + runHi);
  } else {
    while (runHi < hi && c(a[runHi], a[runHi - 1]) >= 0)
      runHi++;
  }
  return runHi - lo;
}

// Halves n until it is below 32 and adds 1 if any bit shifted out was set, so that n divided by
// the result is a power of two or just under it, which keeps merges balanced. 1000 goes 500, 250,
// 125, 62, 31 and gives 31 + 1 = 32, hence 32 runs. An n below 32 is returned as it is.
int32_t MinRunLength(int32_t n) {
  int32_t r = 0;
  while (n >= MinMerge) {
    r |= n & 1;
    n >>= 1;
  }
  return n + r;
}

// Leftmost position in a[base..base+len) where key belongs (before equal items).
int32_t GallopLeft(void* key, void* const* a, int32_t base, int32_t len, int32_t hint, const TComparator& c) {
  // Probes at distances 1, 3, 7, 15 from hint until the key is bracketed, then bisects inside the
  // bracket, so a near position costs few comparisons. With 1, 3, 5 .. 19, key 12 and hint 0, the
  // probes read 3, 7 and 15, and bisecting offsets 4 to 7 returns 6. Needs len > 0 and hint within
  // 0..len-1.
  int32_t lastOfs = 0, ofs = 1;
  if (c(key, a[base + hint]) > 0) {
    int32_t maxOfs = len - hint;
    while (ofs < maxOfs && c(key, a[base + hint + ofs]) > 0) {
      lastOfs = ofs;
      ofs = (ofs << 1) + 1;
      if (ofs <= 0) ofs = maxOfs;
    }
    if (ofs > maxOfs) ofs = maxOfs;
    lastOfs += hint;
    ofs += hint;
  } else {
    int32_t maxOfs = hint + 1;
    while (ofs < maxOfs && c(key, a[base + hint - ofs]) <= 0) {
      lastOfs = ofs;
      ofs = (ofs << 1) + 1;
      if (ofs <= 0) ofs = maxOfs;
    }
    if (ofs > maxOfs) ofs = maxOfs;
    // The probes ran leftwards, so the two distances swap roles when turned back into offsets from
    // base.
    int32_t t = lastOfs;
    lastOfs = hint - ofs;
    ofs = hint - t;
  }
  // Here the item at lastOfs is below the key and the one at ofs is not. lastOfs may be -1 and ofs
  // may be len; neither of those slots is read.
  lastOfs++;
  while (lastOfs < ofs) {
    int32_t m = lastOfs + ((ofs - lastOfs) >> 1);
    if (c(key, a[base + m]) > 0)
      lastOfs = m + 1;
    else
      ofs = m;
  }
  return ofs;
}

// Rightmost position in a[base..base+len) where key belongs (after equal items).
int32_t GallopRight(void* key, void* const* a, int32_t base, int32_t len, int32_t hint,
                    const TComparator& c) {
  // Same search as GallopLeft with the tie going the other way: in 2, 4, 4, 6 the key 4 gives 3
  // here and 1 there. The merges pick between the two so that equal items of the left run stay
  // ahead of those of the right run.
  int32_t ofs = 1, lastOfs = 0;
  if (c(key, a[base + hint]) < 0) {
    int32_t maxOfs = hint + 1;
    while (ofs < maxOfs && c(key, a[base + hint - ofs]) < 0) {
      lastOfs = ofs;
      ofs = (ofs << 1) + 1;
      if (ofs <= 0) ofs = maxOfs;
    }
    if (ofs > maxOfs) ofs = maxOfs;
    int32_t t = lastOfs;
    lastOfs = hint - ofs;
    ofs = hint - t;
  } else {
    int32_t maxOfs = len - hint;
    while (ofs < maxOfs && c(key, a[base + hint + ofs]) >= 0) {
      lastOfs = ofs;
      ofs = (ofs << 1) + 1;
      if (ofs <= 0) ofs = maxOfs;
    }
    if (ofs > maxOfs) ofs = maxOfs;
    lastOfs += hint;
    ofs += hint;
  }
  lastOfs++;
  while (lastOfs < ofs) {
    int32_t m = lastOfs + ((ofs - lastOfs) >> 1);
    if (c(key, a[base + m]) < 0)
      ofs = m;
    else
      lastOfs = m + 1;
  }
  return ofs;
}

// Reached when a merge uses up a run that a consistent comparison could not have emptied. The list
// holds all its items at that point, but their order is not reliable.
[[noreturn]] void ContractViolated() {
  throw EInvalidArgument("Comparison method violates its general contract!");
}

// Holds the state of one sort: the stack of pending runs, the merge buffer and the gallop
// threshold. Sort pushes runs from left to right and merges neighbours as it goes; Merge can also
// be called alone for two adjacent runs. It borrows the items and the comparison, so both must
// outlive it.
class TTimSort {
public:
  TTimSort(void** items, int32_t itemsLen, const TComparator& comparer)
      : fItems(items), fItemsLen(itemsLen), fComparer(comparer) {
    // Starts with half the items for short lists, as a merge buffers only the shorter run, and
    // with 256 slots otherwise; EnsureCapacity grows it when a merge needs more.
    fTmpLen = itemsLen < 2 * 256 ? int32_t(uint32_t(itemsLen) >> 1) : 256;
    fTmp.reset(new void*[size_t(std::max(fTmpLen, 1))]);
  }

  // Needs lo < hi, because the loop body runs before the remaining count is tested.
  void Sort(int32_t lo, int32_t hi) { // hi exclusive
    int32_t remaining = hi - lo;
    int32_t minRun = MinRunLength(remaining);
    PrefetchItems(fItems + lo, fItems + std::min(lo + minRun, hi));
    do {
      // the rows of the next run are on their way while this one is sorted
      PrefetchItems(fItems + std::min(lo + minRun, hi), fItems + std::min(lo + 2 * minRun, hi));
      int32_t runLen = CountRunAndMakeAscending(fItems, lo, hi, fComparer);
      // A natural run that is too short is extended by insertion. With minRun 32 and a natural run
      // of 5, the next 27 items are inserted into it; at the tail only what remains is taken.
      if (runLen < minRun) {
        int32_t force = remaining <= minRun ? remaining : minRun;
        BinarySort(fItems, lo, lo + force, lo + runLen, fComparer);
        runLen = force;
      }
      PushRun(lo, runLen);
      MergeCollapse();
      lo += runLen;
      remaining -= runLen;
    } while (remaining != 0);
    MergeForceCollapse();
  }

  // Merge of two adjacent sorted runs.
  void Merge(int32_t base1, int32_t len1, int32_t base2, int32_t len2) {
    void* const* a = fItems;
    // Trims what is already in place. For 1, 2, 5, 8 and 3, 4, 6, 9, 10 the items 1, 2 and 9, 10
    // stay, and only 5, 8 is merged with 3, 4, 6. Afterwards the first right item is below the
    // first left one and the last left item is above the last right one; MergeLo and MergeHi
    // depend on both.
    int32_t k = GallopRight(a[base2], a, base1, len1, 0, fComparer);
    base1 += k;
    len1 -= k;
    if (len1 == 0) return;
    len2 = GallopLeft(a[base1 + len1 - 1], a, base2, len2, len2 - 1, fComparer);
    if (len2 == 0) return;
    // The shorter run goes to the buffer, which bounds the extra space by half the merged length.
    if (len1 <= len2)
      MergeLo(base1, len1, base2, len2);
    else
      MergeHi(base1, len1, base2, len2);
  }

private:
  void PushRun(int32_t base, int32_t len) {
    if (fStackSize == RunStackSize) ContractViolated(); // unreachable with the collapse rule below
    fRunBase[fStackSize] = base;
    fRunLen[fStackSize] = len;
    fStackSize++;
  }

  // Merges until each run is longer than the next one and longer than the next two together, which
  // keeps the stack short. Lengths 30, 20, 10 break this as 30 <= 20 + 10: 20 and 10 merge to 30,
  // then 30 and 30 merge to 60.
  void MergeCollapse() {
    while (fStackSize > 1) {
      int32_t n = fStackSize - 2;
      if ((n > 0 && fRunLen[n - 1] <= fRunLen[n] + fRunLen[n + 1]) ||
          (n > 1 && fRunLen[n - 2] <= fRunLen[n] + fRunLen[n - 1])) {
        // The middle run joins its shorter neighbour. Only adjacent runs may be merged, or equal
        // items would change order.
        if (fRunLen[n - 1] < fRunLen[n + 1]) n--;
      } else if (fRunLen[n] > fRunLen[n + 1]) {
        break;
      }
      MergeAt(n);
    }
  }

  void MergeForceCollapse() {
    while (fStackSize > 1) {
      int32_t n = fStackSize - 2;
      if (n > 0 && fRunLen[n - 1] < fRunLen[n + 1]) n--;
      MergeAt(n);
    }
  }

  // Run i must be second or third from the top. In the latter case the top entry slides down one
  // place to close the gap left by the merged run.
  void MergeAt(int32_t i) {
    int32_t base1 = fRunBase[i], len1 = fRunLen[i];
    int32_t base2 = fRunBase[i + 1], len2 = fRunLen[i + 1];
    fRunLen[i] = len1 + len2;
    if (i == fStackSize - 3) {
      fRunBase[i + 1] = fRunBase[i + 2];
      fRunLen[i + 1] = fRunLen[i + 2];
    }
    fStackSize--;
    Merge(base1, len1, base2, len2);
  }

  // Grows to the power of two above need, capped by the item count: 300 gives 512. The old content
  // is dropped, so this must be called before the buffer is filled.
  void** EnsureCapacity(int32_t need) {
    if (fTmpLen < need) {
      int64_t n = 1;
      while (n <= need)
        n <<= 1;
      int32_t size = int32_t(std::min<int64_t>(n, std::max(fItemsLen, need)));
      fTmp.reset(new void*[size_t(size)]);
      fTmpLen = size;
    }
    return fTmp.get();
  }

  // Merges from the front with the left run in the buffer. The gap between dest and cursor2 is
  // always len1 slots wide, so writes never reach unread right items.
  void MergeLo(int32_t base1, int32_t len1, int32_t base2, int32_t len2) {
    void** a = fItems;
    void** tmp = EnsureCapacity(len1);
    const TComparator& c = fComparer;
    int32_t cursor1 = 0, cursor2 = base2, dest = base1;
    MoveItems(tmp, a + base1, len1);
    // After the trimming in Merge, the first right item is known to be smaller than every left one
    // and needs no comparison.
    a[dest++] = a[cursor2++];
    if (--len2 == 0) {
      MoveItems(a + dest, tmp + cursor1, len1);
      return;
    }
    if (len1 == 1) {
      MoveItems(a + dest, a + cursor2, len2);
      a[dest + len2] = tmp[cursor1];
      return;
    }
    int32_t minGallop = fMinGallop;
    PrefetchItems(a + cursor2, a + cursor2 + std::min(len2, PrefetchAhead));
    PrefetchItems(tmp + cursor1, tmp + cursor1 + std::min(len1, PrefetchAhead));
    try {
      for (;;) {
        int32_t count1 = 0, count2 = 0;
        do {
          // The right item goes first only when strictly smaller; on a tie the left one is taken,
          // which keeps the merge stable.
          if (c(a[cursor2], tmp[cursor1]) < 0) {
            a[dest++] = a[cursor2++];
            count2++;
            count1 = 0;
            if (--len2 == 0) goto done;
            // The first batch was requested before the loop, so each step asks only for the one
            // item that enters the window.
            if (len2 > PrefetchAhead) PrefetchItem(a + cursor2 + PrefetchAhead);
          } else {
            a[dest++] = tmp[cursor1++];
            count1++;
            count2 = 0;
            // Stops with one left item remaining: it is known to be the greatest of all, so the
            // rest of the right run can be moved in one block.
            if (--len1 == 1) goto done;
            if (len1 > PrefetchAhead) PrefetchItem(tmp + cursor1 + PrefetchAhead);
          }
        } while ((count1 | count2) < minGallop);
        // One run has won often enough in a row, so whole stretches are now located by galloping
        // and moved as blocks, for as long as either stretch has at least 7 items.
        do {
          count1 = GallopRight(a[cursor2], tmp, cursor1, len1, 0, c);
          if (count1 != 0) {
            MoveItems(a + dest, tmp + cursor1, count1);
            dest += count1;
            cursor1 += count1;
            len1 -= count1;
            if (len1 <= 1) goto done;
          }
          a[dest++] = a[cursor2++];
          if (--len2 == 0) goto done;
          count2 = GallopLeft(tmp[cursor1], a, cursor2, len2, 0, c);
          if (count2 != 0) {
            MoveItems(a + dest, a + cursor2, count2);
            dest += count2;
            cursor2 += count2;
            len2 -= count2;
            if (len2 == 0) goto done;
          }
          a[dest++] = tmp[cursor1++];
          if (--len1 == 1) goto done;
          minGallop--;
        } while (count1 >= MinGallop || count2 >= MinGallop);
        if (minGallop < 0) minGallop = 0;
        // Each gallop round lowered the threshold by one and leaving costs two. From 7, four
        // rounds lead to 3 + 2 = 5, so galloping resumes sooner; a single poor round leads to 6 +
        // 2 = 8.
        minGallop += 2;
      }
    } catch (...) {
      // The gap is exactly len1 wide, so the buffered items fill it and the list again holds each
      // item once.
      MoveItems(a + dest, tmp + cursor1, len1);
      throw;
    }
  done:
    // The tuned threshold carries over to the next merge of this sort and is kept at 1 or more.
    fMinGallop = minGallop < 1 ? 1 : minGallop;
    if (len1 == 1) {
      MoveItems(a + dest, a + cursor2, len2);
      a[dest + len2] = tmp[cursor1];
    } else if (len1 == 0) {
      ContractViolated();
    } else {
      MoveItems(a + dest, tmp + cursor1, len1);
    }
  }

  // Mirror of MergeLo: the right run is buffered and the merge fills from the back. The free slots
  // always number len2 and end at dest, so the buffered rest belongs at dest - (len2 - 1).
  void MergeHi(int32_t base1, int32_t len1, int32_t base2, int32_t len2) {
    void** a = fItems;
    void** tmp = EnsureCapacity(len2);
    const TComparator& c = fComparer;
    MoveItems(tmp, a + base2, len2);
    int32_t cursor1 = base1 + len1 - 1, cursor2 = len2 - 1, dest = base2 + len2 - 1;
    a[dest--] = a[cursor1--];
    if (--len1 == 0) {
      MoveItems(a + dest - (len2 - 1), tmp, len2);
      return;
    }
    if (len2 == 1) {
      // The last buffered item is smaller than all remaining left ones, so those shift up by one
      // slot and it lands in front of them.
      dest -= len1;
      cursor1 -= len1;
      MoveItems(a + dest + 1, a + cursor1 + 1, len1);
      a[dest] = tmp[cursor2];
      return;
    }
    int32_t minGallop = fMinGallop;
    PrefetchItems(a + cursor1 + 1 - std::min(len1, PrefetchAhead), a + cursor1 + 1);
    PrefetchItems(tmp + cursor2 + 1 - std::min(len2, PrefetchAhead), tmp + cursor2 + 1);
    try {
      for (;;) {
        int32_t count1 = 0, count2 = 0;
        do {
          if (c(tmp[cursor2], a[cursor1]) < 0) {
            a[dest--] = a[cursor1--];
            count1++;
            count2 = 0;
            if (--len1 == 0) goto done;
            if (len1 > PrefetchAhead) PrefetchItem(a + cursor1 - PrefetchAhead);
          } else {
            a[dest--] = tmp[cursor2--];
            count2++;
            count1 = 0;
            if (--len2 == 1) goto done;
            if (len2 > PrefetchAhead) PrefetchItem(tmp + cursor2 - PrefetchAhead);
          }
        } while ((count1 | count2) < minGallop);
        do {
          // Counts the left items greater than the buffered one: with 5, 8, 9 left and 6 buffered,
          // GallopRight gives 1 and two items move. Equal left items are not counted and so stay
          // in front.
          count1 = len1 - GallopRight(tmp[cursor2], a, base1, len1, len1 - 1, c);
          if (count1 != 0) {
            dest -= count1;
            cursor1 -= count1;
            len1 -= count1;
            MoveItems(a + dest + 1, a + cursor1 + 1, count1);
            if (len1 == 0) goto done;
          }
          a[dest--] = tmp[cursor2--];
          if (--len2 == 1) goto done;
          count2 = len2 - GallopLeft(a[cursor1], tmp, 0, len2, len2 - 1, c);
          if (count2 != 0) {
            dest -= count2;
            cursor2 -= count2;
            len2 -= count2;
            MoveItems(a + dest + 1, tmp + cursor2 + 1, count2);
            if (len2 <= 1) goto done;
          }
          a[dest--] = a[cursor1--];
          if (--len1 == 0) goto done;
          minGallop--;
        } while (count1 >= MinGallop || count2 >= MinGallop);
        if (minGallop < 0) minGallop = 0;
        minGallop += 2;
      }
    } catch (...) {
      MoveItems(a + dest - (len2 - 1), tmp, len2);
      throw;
    }
  done:
    fMinGallop = minGallop < 1 ? 1 : minGallop;
    if (len2 == 1) {
      dest -= len1;
      cursor1 -= len1;
      MoveItems(a + dest + 1, a + cursor1 + 1, len1);
      a[dest] = tmp[cursor2];
    } else if (len2 == 0) {
      ContractViolated();
    } else {
      MoveItems(a + dest - (len2 - 1), tmp, len2);
    }
  }

  void** fItems;
  int32_t fItemsLen;
  std::unique_ptr<void*[]> fTmp;
  int32_t fTmpLen = 0;
  const TComparator& fComparer;
  int32_t fMinGallop = MinGallop;
  int32_t fStackSize = 0;
  int32_t fRunBase[RunStackSize];
  int32_t fRunLen[RunStackSize];
};

// Needs no buffer below 32 items: the natural run at the start is found and the rest inserted into
// it.
void TimSortRange(void** a, int32_t lo, int32_t hi, const TComparator& c) { // hi exclusive
  int32_t n = hi - lo;
  if (n < 2) return;
  if (n < MinMerge) {
    int32_t initRun = CountRunAndMakeAscending(a, lo, hi, c);
    BinarySort(a, lo, hi, lo + initRun, c);
    return;
  }
  TTimSort(a, n, c).Sort(lo, hi);
}

// The process's sorting threads. The calling thread serves the last task of every run; the others go
// to threads kept for the process and created on first need.
class TSortingThreads {
public:
  // Created on first use; its destructor at process exit wakes and joins the threads.
  static TSortingThreads& Instance() {
    static TSortingThreads instance;
    return instance;
  }

  ~TSortingThreads() {
    {
      std::lock_guard<std::mutex> l(fLock);
      fStop = true;
    }
    fWake.notify_all();
    for (auto& t : fThreads)
      t.join();
  }

  // Runs task(i) for i in 0..count-1 and returns when all are done. Each task catches its own errors.
  void Run(int32_t count, const std::function<void(int32_t)>& task) {
    // Held for the whole call, since the pool has room for only one set of tasks at a time. A
    // caller that cannot get it does its own work instead of waiting.
    std::unique_lock<std::mutex> busy(fRunLock, std::try_to_lock);
    int32_t helpers = busy.owns_lock() ? EnsureThreads(count - 1) : 0;
    if (helpers == 0) { // the pool is in use (another sort, or a sort inside a comparison): run here
      for (int32_t i = 0; i < count; i++)
        task(i);
      return;
    }
    {
      // The task and its counters change together under the lock. The new generation number is
      // what tells a sleeping thread that there is work, so a stray wake-up does nothing.
      std::lock_guard<std::mutex> l(fLock);
      fTask = &task;
      fHelpers = helpers;
      fPending = helpers;
      fGeneration++;
    }
    fWake.notify_all();
    // The caller takes every index without a helper: with 4 tasks and 3 helpers that is task 3,
    // and with a single helper tasks 1 to 3.
    for (int32_t i = helpers; i < count; i++)
      task(i);
    std::unique_lock<std::mutex> l(fLock);
    // The helpers use the caller's function object through a pointer, so returning before the last
    // one is done would leave them with a dead object.
    fDone.wait(l, [&] { return fPending == 0; });
    fTask = nullptr;
  }

private:
  TSortingThreads() = default;

  int32_t EnsureThreads(int32_t n) {
    std::lock_guard<std::mutex> l(fLock);
    try {
      while (int32_t(fThreads.size()) < n) {
        int32_t index = int32_t(fThreads.size());
        fThreads.emplace_back([this, index] { Work(index); });
      }
    } catch (const std::system_error&) {
      // fewer threads than asked: the caller serves the rest
    }
    return std::min<int32_t>(n, int32_t(fThreads.size()));
  }

  void Work(int32_t index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> l(fLock);
    for (;;) {
      fWake.wait(l, [&] { return fStop || fGeneration != seen; });
      if (fStop) return;
      seen = fGeneration;
      // Threads beyond the number asked for go back to sleep. This also covers a thread just
      // created that still sees the previous generation: its index is not below the old helper
      // count, so it never touches the old task.
      if (index >= fHelpers) continue;
      const std::function<void(int32_t)>* task = fTask;
      // The lock is released while the task runs; otherwise the helpers would work one after the
      // other.
      l.unlock();
      (*task)(index);
      l.lock();
      if (--fPending == 0) fDone.notify_all();
    }
  }

  std::mutex fRunLock;
  std::mutex fLock;
  std::condition_variable fWake;
  std::condition_variable fDone;
  std::vector<std::thread> fThreads;
  const std::function<void(int32_t)>* fTask = nullptr;
  int32_t fHelpers = 0;
  int32_t fPending = 0;
  uint64_t fGeneration = 0;
  bool fStop = false;
};

// Positions count from the start of the sorted range, not of the caller's list. Each task of a
// group carries the bounds of the group's whole run, so the first task of a group can speak for it
// at the next level.
struct TSortingTask {
  int32_t RunStart = 0, RunLen = 0; // the sorted run this task belongs to
  // its piece of the current merge level: a left and a right stretch, written from Out on
  int32_t Base1 = 0, Len1 = 0, Base2 = 0, Len2 = 0, Out = 0;
};

// Runs one step on every task; the first error (in task order) is rethrown once all have finished.
void RunTasks(int32_t count, const std::function<void(int32_t)>& step) {
  // Each task writes only its own slot, so no lock is needed; the slots are read after Run has
  // waited for all tasks.
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  TSortingThreads::Instance().Run(count, [&](int32_t i) {
    try {
      step(i);
    } catch (...) {
      errors[size_t(i)] = std::current_exception();
    }
  });
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

// Merges the stretches a[b1, b1 + n1) and a[b2, b2 + n2) into out; among equal items the left
// ones go first.
void MergeInto(void* const* a, int32_t b1, int32_t n1, int32_t b2, int32_t n2, void** out, const TComparator& c) {
  void* const* x = a + b1;
  void* const* xe = x + n1;
  void* const* y = a + b2;
  void* const* ye = y + n2;
  PrefetchItems(x, x + std::min(n1, PrefetchAhead));
  PrefetchItems(y, y + std::min(n2, PrefetchAhead));
  while (x < xe && y < ye) {
    if (c(*y, *x) < 0) {
      *out++ = *y++;
      if (ye - y > PrefetchAhead) PrefetchItem(y + PrefetchAhead);
    } else {
      *out++ = *x++;
      if (xe - x > PrefetchAhead) PrefetchItem(x + PrefetchAhead);
    }
  }
  // At most one stretch still has items, so one of these two moves does nothing.
  MoveItems(out, x, int32_t(xe - x));
  MoveItems(out + (xe - x), y, int32_t(ye - y));
}

// Splits the merge of the left and right runs of a group among its k tasks: task p takes a p-th
// of the left run and the right items that go before its end, and writes them where they end up.
void SplitMerge(void* const* a, TSortingTask* tasks, int32_t k, int32_t ls, int32_t ll, int32_t rs, int32_t rl,
                const TComparator& c) {
  // lc and rc hold the cut points in the left and right runs. With 1, 3, 5, 7 and 2, 4, 6, 8 and
  // two tasks, the left cut is 2 with key 5, and two right items are below 5: task 0 merges 1, 3
  // with 2, 4 and task 1 merges 5, 7 with 6, 8, writing from slot 4 on.
  std::vector<int32_t> lc(static_cast<size_t>(k) + 1), rc(static_cast<size_t>(k) + 1);
  int32_t step = ll / k;
  for (int32_t p = 1; p < k; p++) {
    lc[p] = lc[p - 1] + step;
    // Cuts never move backwards, so the search starts at the previous one and no piece gets a
    // negative length.
    int32_t lo = rc[p - 1], hi = rl;
    if (lc[p] < ll) {
      void* key = a[ls + lc[p]];
      while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        // Right items equal to the key fall into the later piece, which begins with the key
        // itself, so the left one still comes first.
        if (c(a[rs + mid], key) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
    } else {
      lo = rl;
    }
    rc[p] = lo;
  }
  // The last task takes the remainder: 10 left items for 4 tasks are cut at 0, 2, 4, 6, 10.
  lc[k] = ll;
  rc[k] = rl;
  for (int32_t p = 0; p < k; p++) {
    TSortingTask& t = tasks[p];
    t.Base1 = ls + lc[p];
    t.Len1 = lc[p + 1] - lc[p];
    t.Base2 = rs + rc[p];
    t.Len2 = rc[p + 1] - rc[p];
    // The two runs are adjacent, so the items in front of this piece are exactly those of the
    // earlier pieces. The targets of different tasks therefore never overlap.
    t.Out = ls + lc[p] + rc[p];
    t.RunStart = ls;
    t.RunLen = ll + rl;
  }
}

// Sorts runs on count tasks, then merges pairs of runs level by level, every task merging its piece
// from one array into the other (the list and a buffer in turn), so no level moves items twice.
// With a backup, each task first copies its run there (the copy and its page faults in parallel).
void ParallelMergeSort(void** a, int32_t lo, int32_t n, int32_t count, const TComparator& c, void** backup) {
  std::vector<TSortingTask> tasks(static_cast<size_t>(count));
  int32_t chunk = n / count;
  for (int32_t i = 0; i < count; i++) {
    tasks[i].RunStart = i * chunk;
    // The last chunk takes the remainder: 25000 items on 3 tasks make 8333, 8333 and 8334.
    tasks[i].RunLen = i == count - 1 ? n - i * chunk : chunk;
  }
  void** list = a + lo;
  RunTasks(count, [&](int32_t i) {
    if (backup) MoveItems(backup + tasks[i].RunStart, list + tasks[i].RunStart, tasks[i].RunLen);
    TimSortRange(list, tasks[i].RunStart, tasks[i].RunStart + tasks[i].RunLen, c);
  });
  std::unique_ptr<void*[]> buffer(new void*[size_t(n)]);
  void** src = list;
  void** dst = buffer.get();
  try {
    // The group size doubles until one run covers everything. Three tasks take two levels: first 0
    // merges with 1 while 2 is copied across, then all three share the final merge.
    for (int32_t group = 2; group / 2 < count; group *= 2) {
      for (auto& t : tasks)
        t.Len1 = t.Len2 = 0;
      for (int32_t g = 0; g < count; g += group) {
        int32_t k = std::min(group, count - g), half = group / 2;
        const TSortingTask left = tasks[g];
        if (k <= half) {
          // no right half at this level: the run is copied across in k pieces
          int32_t piece = left.RunLen / k;
          for (int32_t p = 0; p < k; p++) {
            TSortingTask& t = tasks[g + p];
            t.Base1 = t.Out = left.RunStart + p * piece;
            t.Len1 = p == k - 1 ? left.RunLen - p * piece : piece;
            t.Base2 = t.Len2 = 0;
            t.RunStart = left.RunStart;
            t.RunLen = left.RunLen;
          }
          continue;
        }
        const TSortingTask right = tasks[g + half];
        SplitMerge(src, &tasks[g], k, left.RunStart, left.RunLen, right.RunStart, right.RunLen, c);
      }
      RunTasks(count, [&](int32_t i) {
        const TSortingTask& t = tasks[i];
        if (t.Len1 > 0 || t.Len2 > 0) MergeInto(src, t.Base1, t.Len1, t.Base2, t.Len2, dst + t.Out, c);
      });
      // Swapped only after a level has fully succeeded, so src always names an array holding every
      // item in its latest order.
      std::swap(src, dst);
    }
    // An odd number of levels ends in the buffer, for instance one level for 2 tasks or three for
    // 5, and the result must be copied back.
    if (src != list) {
      int32_t piece = n / count;
      RunTasks(count, [&](int32_t i) {
        int32_t from = i * piece;
        MoveItems(list + from, src + from, i == count - 1 ? n - from : piece);
      });
    }
  } catch (...) {
    // the level that failed wrote only its target: its source holds every item
    if (src != list) MoveItems(list, src, n);
    throw;
  }
}

std::atomic<int32_t> gMaxOverride{0};

int32_t ProcessMaxSortingThreads() {
  // The static initializer runs once even when several threads arrive together, so later calls
  // cost no parsing. A processor count of 0, meaning unknown, becomes 1 in ParseMaxSortingThreads.
  static const int32_t value = [] {
    std::string text;
    bool found = FindCmdLineSwitch("maxsortingthreads", text, true);
    return ParseMaxSortingThreads(found, text, int32_t(std::thread::hardware_concurrency()));
  }();
  return value;
}

} // namespace

// Accepts digits with an optional leading plus: "+8" gives 8, while "-2", "4x", "0" and a lone "+"
// fall back to the processor count.
int32_t ParseMaxSortingThreads(bool SwitchFound, const std::string& Value, int32_t Processors) {
  int32_t fallback = std::max(Processors, 1);
  if (!SwitchFound || Value.empty()) return fallback;
  int64_t v = 0;
  size_t i = 0;
  if (Value[0] == '+') i = 1;
  if (i == Value.size()) return fallback;
  for (; i < Value.size(); i++) {
    if (Value[i] < '0' || Value[i] > '9') return fallback;
    v = v * 10 + (Value[i] - '0');
    // Checked after every digit, so v stays small enough that the next multiplication cannot
    // overflow 64 bits.
    if (v > INT32_MAX) return fallback;
  }
  return v > 0 ? int32_t(v) : fallback;
}

// MergeSortList reads the cap once when it picks its task count, so a change affects later sorts
// and not a running one.
int32_t MaxSortingThreads() {
  int32_t v = gMaxOverride.load(std::memory_order_relaxed);
  return v > 0 ? v : ProcessMaxSortingThreads();
}

void SetMaxSortingThreads(int32_t Count) {
  // Negative counts are stored as 0 and so also remove the override.
  gMaxOverride.store(std::max(Count, 0));
}

void RunSortingTasks(int32_t Count, const std::function<void(int32_t)>& Task) {
  if (Count <= 0) return;
  // A single task stays off the pool and its exception passes straight through.
  if (Count == 1) {
    Task(0);
    return;
  }
  RunTasks(Count, Task);
}

// The smallest limit wins. 100000 items allow 12 chunks; a cap of 8 threads makes that 8, and a
// MaximumThreadCount of 4 makes it 4. Fewer than 16384 items always give 1.
int32_t MergeSortTaskCount(int32_t Count, int32_t MaximumThreadCount) {
  int32_t t = Count / MinChunk;
  t = std::min(t, MaxSortingThreads());
  t = std::min(t, MaxTasks);
  if (MaximumThreadCount > 0 && MaximumThreadCount < t) t = MaximumThreadCount;
  return std::max(t, 1);
}

bool IsSortedList(void* const* List, int32_t Lo, int32_t Hi, const TComparator& Comparer) {
  // Hi is inclusive, so the last pair compared is Hi - 1 and Hi. Empty and one-item ranges count
  // as sorted, and equal neighbours are allowed.
  for (int32_t i = Lo; i < Hi; i++)
    if (Comparer(List[i], List[i + 1]) >= 1) return false;
  return true;
}

void InsertSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer) {
  for (int32_t i = Lo + 1; i <= Hi; i++) {
    void* x = List[i];
    int32_t j = i;
    try {
      // Only strictly greater items move up, so equal ones keep their order.
      while (j > Lo && Comparer(List[j - 1], x) > 0) {
        List[j] = List[j - 1];
        j--;
      }
    } catch (...) {
      // Slot j currently holds a duplicate of its neighbour; writing x there restores the full set
      // of items before the exception leaves.
      List[j] = x;
      throw;
    }
    List[j] = x;
  }
}

void QuickSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer) {
  void** a = List;
  // The smaller side recurses, the larger one loops, so the stack stays logarithmic.
  while (Hi - Lo >= 5) {
    // Orders the first, middle and last items and takes the middle one as pivot, so sorted input
    // splits evenly. In 9, 1, 8, 2, 7, 3 the three are 9, 8, 3 and the pivot is 8.
    int32_t mid = Lo + (Hi - Lo) / 2;
    if (Comparer(a[Lo], a[mid]) > 0) std::swap(a[Lo], a[mid]);
    if (Comparer(a[Lo], a[Hi]) > 0) std::swap(a[Lo], a[Hi]);
    if (Comparer(a[mid], a[Hi]) > 0) std::swap(a[mid], a[Hi]);
    // The pivot waits at Hi - 1 while the items between it and Lo are partitioned; the two ends
    // are already on their proper sides.
    std::swap(a[mid], a[Hi - 1]);
    void* pivot = a[Hi - 1];
    int32_t i = Lo, j = Hi - 1;
    for (;;) {
      // Bounds guard against a comparison that is not a consistent order.
      while (++i < Hi - 1 && Comparer(a[i], pivot) < 0) {
      }
      while (--j > Lo && Comparer(a[j], pivot) > 0) {
      }
      if (i < j)
        std::swap(a[i], a[j]);
      else
        break;
    }
    // Moves the pivot between the two sides, where it is final and takes no part in further
    // passes.
    if (i <= Hi) std::swap(a[i], a[Hi - 1]);
    if (j - Lo < Hi - (i + 1)) {
      QuickSortList(a, Lo, j, Comparer);
      Lo = i + 1;
    } else {
      QuickSortList(a, i + 1, Hi, Comparer);
      Hi = j;
    }
  }
  // Finishes the at most five items left, or none when the last side was empty.
  InsertSortList(a, Lo, Hi, Comparer);
}

void BinarySortList(void** List, int32_t Lo, int32_t Hi, int32_t Start, const TComparator& Comparer) {
  if (Hi <= Lo) return;
  // Start is clamped so that any value is usable; Hi + 1 means everything is already sorted and
  // nothing is inserted.
  BinarySort(List, Lo, Hi + 1, std::clamp(Start, Lo, Hi + 1), Comparer);
}

void MergeSortedLists(void** List, int32_t Base1, int32_t Len1, int32_t Base2, int32_t Len2,
                      const TComparator& Comparer) {
  if (Len1 <= 0 || Len2 <= 0) return;
  // Indices are shifted so that the first run begins at 0. Base2 must equal Base1 + Len1, since
  // the merge treats both runs as one block.
  TTimSort(List + Base1, Len1 + Len2, Comparer).Merge(0, Len1, Base2 - Base1, Len2);
}

void TimSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer) {
  TimSortRange(List, Lo, Hi + 1, Comparer);
}

void MergeSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer,
                   int32_t MaximumThreadCount, bool RestoreOnError) {
  int32_t n = Hi - Lo + 1;
  if (n < 2) return;
  std::unique_ptr<void*[]> backup;
  // The task count decides the path: 1 sorts on the calling thread, more go to the parallel sort.
  // Both are stable, so a consistent comparison gives the same order either way.
  int32_t count = MergeSortTaskCount(n, MaximumThreadCount);
  if (RestoreOnError) {
    backup.reset(new void*[size_t(n)]);
    // the parallel sort has each task copy its run before sorting it; an error reaches here only
    // once every task has ended, so the backup is whole by then
    if (count <= 1) MoveItems(backup.get(), List + Lo, n);
  }
  try {
    if (count <= 1)
      TimSortRange(List, Lo, Hi + 1, Comparer);
    else
      ParallelMergeSort(List, Lo, n, count, Comparer, backup.get());
  } catch (...) {
    if (backup) MoveItems(List + Lo, backup.get(), n);
    throw;
  }
}
