#include "controls/forms/ModalAnswer.h"

namespace {
TModalAnswerHook& Hook() {
  static TModalAnswerHook hook;
  return hook;
}
} // namespace

TModalAnswerHook SetModalAnswerHook(TModalAnswerHook hook) {
  TModalAnswerHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

bool HasModalAnswerHook() {
  return bool(Hook());
}

int AskModalAnswerHook(TModalQuestion& question) {
  // A copy, so that a hook may replace itself while it answers.
  TModalAnswerHook hook = Hook();
  return hook ? hook(question) : 0;
}
