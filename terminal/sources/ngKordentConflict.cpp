/*
 * Lets several workers share one answer: HandleConflict posts the question and blocks, and
 * ConflictResolved stores the answer and sets the event that wakes the waiters.
 */
#include "terminal/sources/ngKordentConflict.h"

#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKThread.h"

TKordentConflictResolver::TKordentConflictResolver(HWND hMain, TEvent* ResetEvent)
    : fResetEvent(ResetEvent), fhMain(hMain) {}

TResolvedAction TKordentConflictResolver::HandleConflict(TDateTime ConflictStart) {
  {
    std::lock_guard<TCriticalSection> g(fGuard);
    // A conflict that began at 10:00:05, with the last answer given at 10:00:07, asks nothing: the
    // event is still set from that answer, so the worker takes the stored action at once.
    if (!fResolving && ConflictStart > fResolvedTime) {
      fResolving = true;
      fResolvedEvent.ResetEvent();
      ++fQuestions;
      PostMessage(fhMain, WM_KORDENTCONFLICT, 0, 0);
    }
  }
  int index = -1;
  TWaitResult r = TEvent::WaitForAny({&fResolvedEvent, fResetEvent}, INFINITE, &index);
  std::lock_guard<TCriticalSection> g(fGuard);
  if (r == wrSignaled && index == 0) return fResolvedAction;
  return raHalt;
}

void TKordentConflictResolver::ConflictResolved(TResolvedAction Action) {
  std::lock_guard<TCriticalSection> g(fGuard);
  fResolving = false;
  fResolvedTime = TAVKClient::LocalNow();
  fResolvedAction = Action;
  fResolvedEvent.SetEvent();
}

bool TKordentConflictResolver::Resolving() {
  std::lock_guard<TCriticalSection> g(fGuard);
  return fResolving;
}
