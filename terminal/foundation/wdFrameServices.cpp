#include "terminal/foundation/wdFrameServices.h"

namespace {
TChildByFrameFunc& Lookup() {
  static TChildByFrameFunc f;
  return f;
}
} // namespace

QObject* ChildByFrame(TMDIFrame* Frame) {
  return Frame && Lookup() ? Lookup()(Frame) : nullptr;
}

void SetChildByFrame(TChildByFrameFunc Func) {
  Lookup() = std::move(Func);
}
