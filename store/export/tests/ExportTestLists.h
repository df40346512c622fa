#pragma once
// String lists and a recording progress indicator for the export tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "store/values/Progress.h"

using TStringsPtr = std::unique_ptr<TStrings>;

// A string list of these lines.
TStringsPtr MakeStrings(const std::vector<std::string>& Lines);

struct TIndicatorLog {
  std::vector<std::string> Log; // "start <status> <count>[ %]", "range <n>", "stop"
  int64_t Steps = 0;
};
// A new uncounted indicator that records into Log (which must outlive it); hand it to an owner.
IProgressIndicator* NewRecordingIndicator(TIndicatorLog& Log);
