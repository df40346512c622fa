#pragma once
// Sorting of pointer lists with a caller's comparison: TimSort, the parallel merge sort on the
// process's sorting threads, and the building blocks (insertion, bisection and quick sort, in-place
// merge of two adjacent runs, sortedness test). Ranges are inclusive: Lo..Hi.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Negative when Item1 sorts before Item2, 0 when equal, positive when after.
using TComparator = std::function<int32_t(void* Item1, void* Item2)>;

bool IsSortedList(void* const* List, int32_t Lo, int32_t Hi, const TComparator& Comparer);
// Stable.
void InsertSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer);
// Not stable.
void QuickSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer);
// Stable insertion by bisection; Lo..Start-1 is already sorted.
void BinarySortList(void** List, int32_t Lo, int32_t Hi, int32_t Start, const TComparator& Comparer);
// Merges the sorted runs Base1 (Len1 items) and Base1 + Len1 (Len2 items) in place, stably.
void MergeSortedLists(void** List, int32_t Base1, int32_t Len1, int32_t Base2, int32_t Len2,
                      const TComparator& Comparer);
// Stable TimSort of Lo..Hi on the calling thread.
void TimSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer);
// Stable sort of Lo..Hi, on up to 16 tasks (chunks of at least 8192 items) when the range is large.
// MaximumThreadCount > 0 caps the tasks of this call. The comparison is called from several threads.
// When the comparison raises (on any thread), the exception reaches the caller; with RestoreOnError the
// range is left exactly as it was, otherwise it holds the same items in an unspecified order.
void MergeSortList(void** List, int32_t Lo, int32_t Hi, const TComparator& Comparer,
                   int32_t MaximumThreadCount = 0, bool RestoreOnError = true);

inline void MergeSortList(std::vector<void*>& List, const TComparator& Comparer,
                          int32_t MaximumThreadCount = 0) {
  if (List.size() > 1) MergeSortList(List.data(), 0, int32_t(List.size()) - 1, Comparer, MaximumThreadCount);
}

// The process-wide cap on sorting tasks: the value after the switch "maxsortingthreads", else the number
// of processors; at least 1. Read once, on first use.
int32_t MaxSortingThreads();
// Overrides the process-wide cap (0 goes back to the command line and processor count).
void SetMaxSortingThreads(int32_t Count);
// Parses the switch's value as the command line gives it; Processors when missing or not above 0.
int32_t ParseMaxSortingThreads(bool SwitchFound, const std::string& Value, int32_t Processors);
// Runs Task(0) .. Task(Count - 1) on the sorting threads and the calling thread and returns when
// all have ended; the first error in task order is raised then. Count is the caller's (cap it by
// MaxSortingThreads()). Runs every task on the calling thread while the threads serve another call.
void RunSortingTasks(int32_t Count, const std::function<void(int32_t Task)>& Task);
// How many tasks MergeSortList uses for Count items under the current cap and MaximumThreadCount.
int32_t MergeSortTaskCount(int32_t Count, int32_t MaximumThreadCount = 0);
