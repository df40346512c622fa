#pragma once
// String lists and a recording progress indicator for the export tests, made in a unit of their own:
// the string lists' header (which the progress header includes) cannot share a unit with the views'
// header (both declare TDuplicates), and the export fixture needs the views.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStrings;
class IProgressIndicator;

struct TStringsDeleter {
  void operator()(TStrings* List) const;
};
using TStringsPtr = std::unique_ptr<TStrings, TStringsDeleter>;

// A string list of these lines.
TStringsPtr MakeStrings(const std::vector<std::string>& Lines);

struct TIndicatorLog {
  std::vector<std::string> Log; // "start <status> <count>[ %]", "range <n>", "stop"
  int64_t Steps = 0;
};
// A new uncounted indicator that records into Log (which must outlive it); hand it to an owner.
IProgressIndicator* NewRecordingIndicator(TIndicatorLog& Log);
