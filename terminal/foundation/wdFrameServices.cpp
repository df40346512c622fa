/*
 * Holds one replaceable function for the whole process; lookups answer null while it is empty.
 */
#include "terminal/foundation/wdFrameServices.h"

namespace {
TFrameChildLookup& Lookup() {
  static TFrameChildLookup f;
  return f;
}
} // namespace

QObject* FrameChildLookup(TMDIFrame* Frame) {
  return Frame && Lookup() ? Lookup()(Frame) : nullptr;
}

void SetFrameChildLookup(TFrameChildLookup Func) {
  Lookup() = std::move(Func);
}
