/*
 * Builds string lists from plain vectors, and a progress indicator that turns the calls it
 * receives into entries of a caller's log, so a test can compare their sequence.
 */
#include "store/export/tests/ExportTestLists.h"

namespace {

class TRecordingIndicator : public TInterfacedObject, public IProgressIndicator {
public:
  explicit TRecordingIndicator(TIndicatorLog& Log) : fLog(Log) {}
  void Start(const std::string& Status, int64_t Count, TIndicatorCounterStyle Style) override {
    fLog.Log.push_back("start " + Status + " " + std::to_string(Count) + (Style == icsPercent ? " %" : ""));
  }
  void Range(int64_t Count) override { fLog.Log.push_back("range " + std::to_string(Count)); }
  // Steps are summed, not logged, so the entries do not depend on how finely the work was divided.
  void Step(int64_t Delta) override { fLog.Steps += Delta; }
  void Stop() override { fLog.Log.push_back("stop"); }

private:
  TIndicatorLog& fLog;
};

} // namespace

TStringsPtr MakeStrings(const std::vector<std::string>& Lines) {
  auto* list = new TStringList();
  for (const auto& s : Lines)
    list->Add(s);
  return TStringsPtr(list);
}

IProgressIndicator* NewRecordingIndicator(TIndicatorLog& Log) {
  return new TRecordingIndicator(Log);
}
