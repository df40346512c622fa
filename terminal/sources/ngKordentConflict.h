#pragma once
// One answer to a sign-on conflict for every worker: the first worker whose conflict began after the
// last answer posts the question (1328) to the main window; the others wait for the same answer.
#include <cstdint>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"

enum TResolvedAction : uint8_t { raHalt, raCatch };

class TKordentConflictResolver {
public:
  TKordentConflictResolver(HWND hMain, TEvent* ResetEvent);
  // On a worker: blocks until the answer, or raHalt when the reset event ends the wait.
  TResolvedAction HandleConflict(TDateTime ConflictStart);
  // On the main thread: the user's answer.
  void ConflictResolved(TResolvedAction Action);
  void Lock() { fGuard.Enter(); }
  void Unlock() { fGuard.Leave(); }
  bool Resolving();
  // How many questions were posted.
  uint32_t QuestionCount() const { return fQuestions.load(); }

private:
  TCriticalSection fGuard;
  TEvent fResolvedEvent{true, false};
  TEvent* fResetEvent;
  TDateTime fResolvedTime = 0;
  TResolvedAction fResolvedAction = raHalt;
  bool fResolving = false;
  HWND fhMain;
  std::atomic<uint32_t> fQuestions{0};
};
