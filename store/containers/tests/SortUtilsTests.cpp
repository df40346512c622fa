/*
 * Tests routines that sort lists of pointers: the single-threaded building blocks, the merge sort
 * spread over threads, the choice of thread count, and what is left behind when a comparison
 * throws. MakeRows builds rows with a key and their original position, Pointers makes the list to
 * sort, and ExpectStablySorted checks order, ties and completeness. The comparer looks at keys
 * alone, so a tie put in the wrong order shows up in the positions. The thread cap is process-wide
 * state, which tests hold through a TThreadCap in their scope. The command line switch is tested
 * by starting this program again as a child.
 */
#include "store/containers/SortUtils.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/rtl/Exception.h"

namespace {

struct TRow {
  int32_t Key;
  int32_t Seq; // original position: equal keys must keep it ascending after a stable sort
};

int32_t CompareRows(void* a, void* b) {
  int32_t x = static_cast<TRow*>(a)->Key, y = static_cast<TRow*>(b)->Key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

enum class Shape { Random, FewKeys, Sorted, Reverse, Equal, Runs, Organ };

std::vector<TRow> MakeRows(int32_t n, Shape shape, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TRow> rows(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    int32_t key = 0;
    switch (shape) {
    case Shape::Random:
      key = int32_t(rng() % 1000000);
      break;
    case Shape::FewKeys:
      key = int32_t(rng() % 7);
      break;
    case Shape::Sorted:
      // Gives 0 0 0 1 1 1 and so on, so even sorted input has ties whose order can be broken.
      key = i / 3;
      break;
    case Shape::Reverse:
      key = n - i;
      break;
    case Shape::Equal:
      key = 5;
      break;
    case Shape::Runs:
      // A sawtooth of ascending stretches 97 long, with a little noise that breaks them up.
      key = (i % 97) + int32_t(rng() % 3);
      break;
    case Shape::Organ:
      // Rises and then falls: for n = 10 the keys are 0 1 2 3 4 5 4 3 2 1.
      key = i < n / 2 ? i : n - i;
      break;
    }
    rows[size_t(i)] = {key, i};
  }
  return rows;
}

// The list points into rows, so that vector has to outlive the list and must not be resized
// meanwhile.
std::vector<void*> Pointers(std::vector<TRow>& rows) {
  std::vector<void*> p;
  for (auto& r : rows)
    p.push_back(&r);
  return p;
}

void ExpectStablySorted(const std::vector<void*>& items, size_t n) {
  ASSERT_EQ(items.size(), n);
  // Lost or doubled pointers get their own check, so that the message names the problem instead of
  // reporting a wrong order.
  std::set<void*> distinct(items.begin(), items.end());
  ASSERT_EQ(distinct.size(), n) << "items lost or duplicated";
  for (size_t i = 1; i < items.size(); i++) {
    auto* a = static_cast<TRow*>(items[i - 1]);
    auto* b = static_cast<TRow*>(items[i]);
    ASSERT_TRUE(a->Key < b->Key || (a->Key == b->Key && a->Seq < b->Seq))
        << "at " << i << ": " << a->Key << "/" << a->Seq << " then " << b->Key << "/" << b->Seq;
  }
}

// Restores the process-wide thread cap after a test changes it.
struct TThreadCap {
  explicit TThreadCap(int32_t n) { SetMaxSortingThreads(n); }
  // Runs on an early return from a failed ASSERT too, so one failing test does not pass its cap on
  // to the next.
  ~TThreadCap() { SetMaxSortingThreads(0); }
};

const Shape AllShapes[] = {Shape::Random, Shape::FewKeys, Shape::Sorted, Shape::Reverse,
                           Shape::Equal,  Shape::Runs,    Shape::Organ};

} // namespace

TEST(SortUtils, TimSortIsStableForEveryShapeAndSize) {
  // The sizes sit just below, on and just above 32, 64 and 512, besides the very short lists and
  // some large ones.
  for (int32_t n : {0, 1, 2, 3, 31, 32, 33, 63, 64, 65, 200, 511, 512, 513, 1541, 1542, 5000, 40000}) {
    for (Shape shape : AllShapes) {
      auto rows = MakeRows(n, shape, uint32_t(n) * 7 + uint32_t(shape));
      auto items = Pointers(rows);
      // The last index is inclusive, so an empty list has no item to name as its end and the call
      // is left out.
      if (n > 0) TimSortList(items.data(), 0, n - 1, CompareRows);
      SCOPED_TRACE(testing::Message() << "n=" << n << " shape=" << int(shape));
      ExpectStablySorted(items, size_t(n));
    }
  }
}

TEST(SortUtils, MergeSortListIsStableOnAnyThreadCount) {
  // With 8192 items to a task, these cases give task counts that are odd as well as powers of two,
  // and lengths that do not divide evenly: 5 * 8192 + 17 runs as 5 tasks, and 100003 under a cap
  // of 6 as 6.
  struct Case {
    int32_t Count;
    int32_t Cap;
  } cases[] = {{8191, 8},    {16384, 2},  {3 * 8192, 3}, {5 * 8192 + 17, 5}, {7 * 8192 + 1, 7},
               {200000, 16}, {200000, 1}, {131072, 8},   {100003, 6}};
  for (const Case& c : cases) {
    TThreadCap cap(c.Cap);
    for (Shape shape : AllShapes) {
      auto rows = MakeRows(c.Count, shape, uint32_t(c.Count) + uint32_t(shape));
      auto items = Pointers(rows);
      MergeSortList(items.data(), 0, c.Count - 1, CompareRows);
      SCOPED_TRACE(testing::Message() << "n=" << c.Count << " cap=" << c.Cap << " shape=" << int(shape));
      ExpectStablySorted(items, size_t(c.Count));
    }
  }
}

TEST(SortUtils, MergeSortListSortsASubrangeOnly) {
  TThreadCap cap(4);
  auto rows = MakeRows(70000, Shape::Random, 3);
  auto items = Pointers(rows);
  auto before = items;
  // Both bounds are inclusive, so 1000 to 60000 is 59001 items. Those on either side must stay
  // exactly where they were.
  MergeSortList(items.data(), 1000, 60000, CompareRows);
  EXPECT_TRUE(std::equal(items.begin(), items.begin() + 1000, before.begin()));
  EXPECT_TRUE(std::equal(items.begin() + 60001, items.end(), before.begin() + 60001));
  std::vector<void*> middle(items.begin() + 1000, items.begin() + 60001);
  ExpectStablySorted(middle, 59001);
}

TEST(SortUtils, TaskCountFollowsChunkSizeSwitchAndCallerLimit) {
  // The expected value is Count div 8192, held between 1 and the smallest of the cap, 16 and the
  // caller's limit, where a limit of 0 means none. 40000 gives 4, 16383 still gives 1, and 1000000
  // gives 122, cut to 16 under a cap of 32.
  struct Case {
    int32_t Cap, Count, Limit, Expected;
  } cases[] = {
      {4, 8191, 0, 1},      {4, 8192, 0, 1},    {4, 16384, 0, 2},      {4, 16383, 0, 1},
      {32, 1000000, 0, 16}, {8, 1000000, 0, 8}, {1, 1000000, 0, 1},    {32, 1000000, 3, 3},
      {2, 1000000, 5, 2},   {32, 40000, 0, 4},  {16, 10000000, 0, 16}, {16, 0, 0, 1},
  };
  for (const Case& c : cases) {
    TThreadCap cap(c.Cap);
    EXPECT_EQ(MergeSortTaskCount(c.Count, c.Limit), c.Expected)
        << "cap " << c.Cap << ", " << c.Count << " items, limit " << c.Limit;
  }
}

TEST(SortUtils, SwitchValueParsing) {
  // An absent, empty, non-numeric, zero, negative or too large value falls back to the processor
  // count, and a count of 0 becomes 1. A good value may exceed the processors: 64 stands on a
  // machine with 8.
  struct Case {
    bool Found;
    const char* Value;
    int32_t Processors, Expected;
  } cases[] = {{false, "", 8, 8},  {true, "3", 8, 3},          {true, "", 8, 8},    {true, "0", 8, 8},
               {true, "-2", 8, 8}, {true, "x", 8, 8},          {true, "12a", 8, 8}, {true, "64", 8, 64},
               {false, "", 0, 1},  {true, "99999999999", 4, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseMaxSortingThreads(c.Found, c.Value, c.Processors), c.Expected) << "'" << c.Value << "'";
}

TEST(SortUtils, SortsRunOnTheExpectedNumberOfThreads) {
  struct Case {
    int32_t Cap, Count;
    size_t Threads;
  } cases[] = {{1, 100000, 1}, {4, 8191, 1}, {4, 16384, 2}, {3, 3 * 8192, 3}};
  for (const Case& c : cases) {
    TThreadCap cap(c.Cap);
    std::mutex lock;
    std::set<std::thread::id> seen;
    auto rows = MakeRows(c.Count, Shape::Random, 11);
    auto items = Pointers(rows);
    // Each comparison notes the thread it runs on. Several threads may do so at once, hence the
    // lock, which is let go before the rows are compared.
    MergeSortList(items.data(), 0, c.Count - 1, [&](void* a, void* b) {
      {
        std::lock_guard<std::mutex> l(lock);
        seen.insert(std::this_thread::get_id());
      }
      return CompareRows(a, b);
    });
    EXPECT_EQ(seen.size(), c.Threads) << "cap " << c.Cap << ", " << c.Count << " items";
    EXPECT_TRUE(seen.count(std::this_thread::get_id())) << "the caller serves a task";
    ExpectStablySorted(items, size_t(c.Count));
  }
}

TEST(SortUtils, RunSortingTasksRunsEachTaskOnceAndRaisesTheFirstError) {
  TThreadCap cap(4);
  for (int32_t count : {1, 3, 8}) {
    // Tasks on different threads count their runs here, so the counters are atomic. Afterwards
    // each must be exactly 1: no task skipped and none run twice.
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    std::mutex lock;
    std::set<std::thread::id> seen;
    RunSortingTasks(count, [&](int32_t t) {
      runs[size_t(t)].fetch_add(1);
      std::lock_guard<std::mutex> l(lock);
      seen.insert(std::this_thread::get_id());
    });
    for (int32_t t = 0; t < count; ++t)
      EXPECT_EQ(runs[size_t(t)].load(), 1) << count << " tasks, task " << t;
    EXPECT_TRUE(seen.count(std::this_thread::get_id())) << "the caller serves a task";
    if (count > 1) {
      EXPECT_GT(seen.size(), 1u) << count << " tasks";
    }
  }
  // every task ends before the error of the lowest failing task reaches the caller
  std::atomic<int> ended{0};
  try {
    RunSortingTasks(6, [&](int32_t t) {
      ended.fetch_add(1);
      // Tasks 2 and 4 may fail in either order in time, yet the caller must get the error of task
      // 2. The counter goes up before the throw, so a total of 6 shows that the failures did not
      // keep other tasks from running.
      if (t == 2 || t == 4) throw std::runtime_error("task " + std::to_string(t));
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
  EXPECT_EQ(ended.load(), 6);
  // tasks within a task run on the caller of the inner call
  std::atomic<int> inner{0};
  RunSortingTasks(3, [&](int32_t) { RunSortingTasks(3, [&](int32_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 9);
  RunSortingTasks(0, [&](int32_t) { ADD_FAILURE() << "no task was asked for"; });
}

TEST(SortUtils, RaisingComparisonLeavesTheRangeAsItWas) {
  // Fails after a share of the comparisons a full sort makes (counted by a dry run), on the calling
  // thread or on a sorting thread: early fails hit the chunk sorts, late ones the merge levels.
  struct Case {
    int32_t Cap, Count;
    double Share;
    bool OnWorker;
  } cases[] = {{1, 40, 0.5, false},       {1, 5000, 0.01, false},    {1, 5000, 0.95, false},
               {4, 100000, 0.0001, true}, {4, 100000, 0.5, true},    {4, 100000, 0.97, true},
               {4, 100000, 0.97, false},  {3, 3 * 8192, 0.99, true}, {8, 200000, 0.96, true},
               {16, 300000, 0.999, false}};
  for (const Case& c : cases) {
    TThreadCap cap(c.Cap);
    auto rows = MakeRows(c.Count, Shape::Random, uint32_t(c.Share * 1000) + uint32_t(c.Count));
    auto items = Pointers(rows);
    auto before = items;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int64_t> calls{0};
    // The comparer captures this by reference. At the maximum the dry run counts without failing,
    // and the value set afterwards applies to the real run. It changes only between sorts, while
    // no sorting thread reads it.
    int64_t failAfter = INT64_MAX;
    auto comparer = [&](void* a, void* b) -> int32_t {
      // In worker cases the caller's comparisons are neither counted nor failed, so the error is
      // sure to start on another thread.
      bool eligible = !c.OnWorker || std::this_thread::get_id() != caller;
      if (eligible && ++calls > failAfter) throw EConvertError("bad cell");
      return CompareRows(a, b);
    };
    auto dry = items;
    MergeSortList(dry.data(), 0, c.Count - 1, comparer);
    // With 1000 counted calls and a share of 0.95, the 951st throws. The lower bound of 1 lets at
    // least one comparison through when the share rounds down to 0.
    failAfter = std::max<int64_t>(1, int64_t(double(calls.load()) * c.Share));
    calls = 0;
    SCOPED_TRACE(testing::Message() << "cap " << c.Cap << ", " << c.Count << " items, after " << failAfter);
    EXPECT_THROW(MergeSortList(items.data(), 0, c.Count - 1, comparer), EConvertError);
    EXPECT_TRUE(items == before);
    // the sorting threads are still usable afterwards
    MergeSortList(items.data(), 0, c.Count - 1, CompareRows);
    ExpectStablySorted(items, size_t(c.Count));
  }
}

// Unlike MergeSortList, these routines may leave the items in a different order after an error.
// They must still hold the same pointers, hence the comparison as multisets.
TEST(SortUtils, RaisingComparisonInBuildingBlocksKeepsEveryItem) {
  for (int64_t failAfter : {1, 3, 10, 50, 200}) {
    auto rows = MakeRows(64, Shape::Random, uint32_t(failAfter));
    auto items = Pointers(rows);
    std::multiset<void*> before(items.begin(), items.end());
    int64_t calls = 0;
    auto failing = [&](void* a, void* b) -> int32_t {
      if (++calls > failAfter) throw EConvertError("bad cell");
      return CompareRows(a, b);
    };
    calls = 0;
    EXPECT_THROW(InsertSortList(items.data(), 0, 63, failing), EConvertError);
    EXPECT_EQ(std::multiset<void*>(items.begin(), items.end()), before);
    calls = 0;
    EXPECT_THROW(QuickSortList(items.data(), 0, 63, failing), EConvertError);
    EXPECT_EQ(std::multiset<void*>(items.begin(), items.end()), before);
    // two sorted halves, then a merge that fails midway
    std::sort(items.begin(), items.begin() + 20, [](void* a, void* b) { return CompareRows(a, b) < 0; });
    std::sort(items.begin() + 20, items.end(), [](void* a, void* b) { return CompareRows(a, b) < 0; });
    calls = 0;
    // Merging 20 and 44 items may take fewer comparisons than the larger limits allow, so an error
    // is possible here but not required.
    try {
      MergeSortedLists(items.data(), 0, 20, 20, 44, failing);
    } catch (const EConvertError&) {
    }
    EXPECT_EQ(std::multiset<void*>(items.begin(), items.end()), before);
  }
}

TEST(SortUtils, InconsistentComparisonNeverCorruptsTheList) {
  TThreadCap cap(4);
  int raised = 0;
  for (uint32_t seed = 1; seed <= 30; seed++) {
    // Odd seeds give 3000 items, which one task sorts, and even seeds 50000, which is split into 4
    // under this cap.
    auto rows = MakeRows(seed % 2 ? 3000 : 50000, Shape::Random, seed);
    auto items = Pointers(rows);
    auto before = items;
    std::atomic<uint32_t> state{seed};
    auto chaotic = [&](void*, void*) -> int32_t {
      uint32_t s = state.fetch_add(0x9E3779B9u) * 2654435761u;
      // The top three bits give 0 to 7, so the result runs from -3 to 4 whatever the two items
      // are. The atomic state lets several sorting threads draw from it at once.
      return int32_t(s >> 29) - 3;
    };
    try {
      MergeSortList(items.data(), 0, int32_t(items.size()) - 1, chaotic);
      std::set<void*> distinct(items.begin(), items.end());
      EXPECT_EQ(distinct.size(), items.size());
    } catch (const EInvalidArgument& e) {
      raised++;
      EXPECT_STREQ(e.what(), "Comparison method violates its general contract!");
      EXPECT_EQ(items, before);
    }
  }
  RecordProperty("contract_violations", raised);
}

TEST(SortUtils, BuildingBlocks) {
  auto rows = MakeRows(300, Shape::FewKeys, 5);
  auto items = Pointers(rows);
  EXPECT_TRUE(IsSortedList(items.data(), 0, 0, CompareRows));
  // A range whose end lies before its start is empty and counts as sorted, as does the single item
  // above.
  EXPECT_TRUE(IsSortedList(items.data(), 5, 4, CompareRows));

  auto a = items;
  InsertSortList(a.data(), 0, 299, CompareRows);
  ExpectStablySorted(a, 300);
  EXPECT_TRUE(IsSortedList(a.data(), 0, 299, CompareRows));

  auto b = items;
  // The fourth argument is the first index not yet in order. At 0 nothing is taken as sorted,
  // while the next call relies on items 0 to 99 being sorted beforehand.
  BinarySortList(b.data(), 0, 299, 0, CompareRows);
  ExpectStablySorted(b, 300);

  // Start past a sorted prefix
  auto c = items;
  std::stable_sort(c.begin(), c.begin() + 100, [](void* x, void* y) { return CompareRows(x, y) < 0; });
  BinarySortList(c.data(), 0, 299, 100, CompareRows);
  ExpectStablySorted(c, 300);

  for (int32_t n : {2, 5, 6, 7, 100, 5000}) {
    for (Shape shape : AllShapes) {
      auto qr = MakeRows(n, shape, uint32_t(n));
      auto q = Pointers(qr);
      QuickSortList(q.data(), 0, n - 1, CompareRows);
      // The order of ties is left unchecked, as QuickSortList is held to sorting and to keeping
      // each item, not to stability.
      EXPECT_TRUE(IsSortedList(q.data(), 0, n - 1, CompareRows)) << n << " " << int(shape);
      EXPECT_EQ(std::set<void*>(q.begin(), q.end()).size(), size_t(n));
    }
  }

  auto d = items;
  auto less = [](void* x, void* y) { return CompareRows(x, y) < 0; };
  std::stable_sort(d.begin(), d.begin() + 137, less);
  std::stable_sort(d.begin() + 137, d.end(), less);
  // Makes sure the merge has work to do: each part is sorted, but the whole is not.
  EXPECT_FALSE(IsSortedList(d.data(), 0, 299, CompareRows));
  MergeSortedLists(d.data(), 0, 137, 137, 163, CompareRows);
  ExpectStablySorted(d, 300);
}

// A quicksort with poor pivots turns quadratic on such input. For 300000 rows that would be about
// 45 billion comparisons, or recursion nearly as deep as the list is long.
TEST(SortUtils, QuickSortHandlesLargeAdversarialRanges) {
  for (Shape shape : {Shape::Sorted, Shape::Reverse, Shape::Equal, Shape::Organ}) {
    auto rows = MakeRows(300000, shape, 1);
    auto items = Pointers(rows);
    QuickSortList(items.data(), 0, int32_t(items.size()) - 1, CompareRows);
    EXPECT_TRUE(IsSortedList(items.data(), 0, int32_t(items.size()) - 1, CompareRows));
  }
}

TEST(SortUtils, SortWithinAComparisonRunsOnTheCaller) {
  // A comparison that sorts on its own (not sensible, but it must not deadlock the pool).
  TThreadCap cap(4);
  auto rows = MakeRows(40000, Shape::Random, 9);
  auto items = Pointers(rows);
  std::atomic<int> nested{0};
  MergeSortList(items.data(), 0, 39999, [&](void* a, void* b) {
    // fetch_add returns the old value, so exactly one comparison sees 1000 and starts the inner
    // sort, on whichever thread it happens to run. Its 20000 items would be enough for two tasks
    // by themselves.
    if (nested.fetch_add(1) == 1000) {
      auto inner = MakeRows(20000, Shape::Random, 4);
      auto p = Pointers(inner);
      MergeSortList(p.data(), 0, 19999, CompareRows);
      EXPECT_TRUE(IsSortedList(p.data(), 0, 19999, CompareRows));
    }
    return CompareRows(a, b);
  });
  ExpectStablySorted(items, 40000);
}

// Runs in a child process started by CommandLineSwitchCapsEverySort, with the switch on its command
// line; on its own it has nothing to check.
TEST(SortUtils, SwitchChildProcess) {
  const char* expected = std::getenv("QUELLBAR_SORT_SWITCH_EXPECT");
  // In a normal run of the whole suite the variable is not set, and the test passes without
  // checking anything.
  if (!expected) return;
  EXPECT_EQ(MaxSortingThreads(), std::atoi(expected));
  std::set<std::thread::id> seen;
  std::mutex lock;
  auto rows = MakeRows(100000, Shape::Random, 2);
  auto items = Pointers(rows);
  MergeSortList(items.data(), 0, 99999, [&](void* a, void* b) {
    {
      std::lock_guard<std::mutex> l(lock);
      seen.insert(std::this_thread::get_id());
    }
    return CompareRows(a, b);
  });
  // 100000 items are enough for 12 tasks, 100000 div 8192, so a larger cap would not bring in more
  // threads.
  EXPECT_EQ(seen.size(), size_t(std::min(std::atoi(expected), 12)));
  ExpectStablySorted(items, 100000);
}

TEST(SortUtils, CommandLineSwitchCapsEverySort) {
  struct Case {
    std::vector<std::string> Args;
    const char* Expected;
  } cases[] = {{{"-maxsortingthreads", "1"}, "1"}, {{"/MaxSortingThreads", "3"}, "3"}};
  for (const Case& c : cases) {
    // The filter limits the child to the one test. Without it the child would run this test too
    // and start children of its own.
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=SortUtils.SwitchChildProcess"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not change from here until the
    // child has been started. posix_spawn needs both arrays to end with a null pointer.
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env = std::string("QUELLBAR_SORT_SWITCH_EXPECT=") + c.Expected;
    std::vector<char*> envp;
    // The child gets the whole environment of this process plus the expected value, not the value
    // alone.
    for (char** e = environ; *e; e++)
      envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed check makes the child exit with a nonzero code, and a crash means that it did not
    // exit normally. Both count as failure here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.Args[0] << " " << c.Args[1];
  }
}
