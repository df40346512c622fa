/*
 * Answers questions about how the process was started and supplies small helpers for descriptors,
 * split texts and sorted lists. The debug answer is computed once, during static initialisation,
 * by running the arguments read from /proc through the same rule that callers can apply to a list
 * of their own. The sorted list orders and searches with one comparison function, which its
 * bisection depends on.
 */
#include "base/wdBaseUtils.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/rtl/RtlString.h"

namespace {

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Arguments end in NUL bytes, so "app\0-debug\0" gives "app" and "-debug". A file that cannot be
  // read gives an empty list and so no debug mode.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Read once, when the library starts.
const bool gDebugMode = HasDebugSwitch(ProcessArguments());

} // namespace

bool HasDebugSwitch(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Six characters are one switch sign plus the five letters, so "--debug" and "-debug=1" do not
    // match.
    if (a.size() == 6 && (a[0] == '-' || a[0] == '/') && SameText(std::string_view(a).substr(1), "debug"))
      return true;
  }
  return false;
}

bool IsDebugMode() { return gDebugMode; }

bool IsWineMode() { return false; }

bool CloseHandleAndNil(int& handle) {
  int old = handle;
  handle = 0;
  return ::close(old) == 0;
}

std::string ExtractStrHalf(std::string_view text, bool secondHalf) {
  size_t bar = text.find('|');
  if (bar == std::string_view::npos) return std::string(text);
  return std::string(secondHalf ? text.substr(bar + 1) : text.substr(0, bar));
}

TFastStringList::TFastStringList() {
  SetCaseSensitive(true);
  SetSorted(true);
}

int TFastStringList::CompareStrings(std::string_view a, std::string_view b) const {
  int r = CompareStr(a, b);
  return (r > 0) - (r < 0);
}

// Does not stop at a match, so duplicates give the first one: for "b" in a, b, b, c, mid 1 matches
// and hi becomes 0, then mid 0 is smaller and lo ends at 1.
bool TFastStringList::Find(std::string_view text, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStr(Get(mid), text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true; // keep going left to the first equal line
    }
  }
  index = lo;
  return found;
}
