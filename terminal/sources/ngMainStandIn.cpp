/*
 * Receives the client's posted messages in a hidden window and turns them into log entries and
 * questions. WndProc hands each known message to its handler; the two question handlers run
 * ShowDialog with a hook or the real dialog, then pass the answer to fClient and, where it means a
 * logout, to OnLogout.
 */
#include "terminal/sources/ngMainStandIn.h"

#include "support/wininet/VornaWinInet.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngGoOnlineDialog.h"
#include "terminal/sources/ngKordentConflictDialog.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/sources/ngQuery.h"

TMainStandIn::TMainStandIn() {
  fHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TMainStandIn::~TMainStandIn() {
  DeallocateHWnd(fHandle);
}

void TMainStandIn::WndProc(TMessage& Msg) {
  switch (Msg.Msg) {
  case WM_UPDATEAVKLOGS:
    UpdateAVKLogs(reinterpret_cast<TQueryRecord*>(Msg.LParam));
    break;
  case WM_GOONLINE:
    GoOnline();
    break;
  case WM_KORDENTCONFLICT:
    KordentConflict();
    break;
  default:
    Msg.Result = DefWindowProc(fHandle, Msg.Msg, Msg.WParam, Msg.LParam);
  }
}

void TMainStandIn::UpdateAVKLogs(TQueryRecord* Record) {
  // The message carries ownership of the record in LParam, so it is freed on return unless Records
  // or OnRecord takes it.
  std::unique_ptr<TQueryRecord> own(Record);
  ++RecordMessages;
  if (!Record) return;
  // A negative size counts as 0, since -1 cast to uint64_t would add a huge number to the total.
  BytesCompressed += uint64_t(std::max<int32_t>(0, Record->fCompressed));
  BytesUncompressed += uint64_t(std::max<int32_t>(0, Record->fUncompressed));
  if (fClient) fClient->LogQueryRecord(Record->AsString());
  if (KeepRecords)
    Records.push_back(std::move(own));
  else if (OnRecord)
    OnRecord(own);
}

// Messages are served while Open is set, so the same question can arrive again inside this loop.
// Each question has its own flag, so one kind does not block the other. With DialogMs 0 the loop
// is skipped and Answer runs at once.
int TMainStandIn::ShowDialog(bool& Open, const std::function<int()>& Answer) {
  if (Open) return 0;
  Open = true;
  uint64_t until = GetTickCount64() + DialogMs;
  while (GetTickCount64() < until)
    if (!ProcessMessages()) TThread::Sleep(5);
  int result = Answer();
  Open = false;
  return result;
}

void TMainStandIn::GoOnline() {
  ++GoOnlineMessages;
  Logger().Send(LOG_LEVEL_DIALOG, "WM_GOONLINE");
  if (!fClient || !fClient->ConnectedState() || fGoOnlineOpen) return;
  ++GoOnlineDialogs;
  int result = ShowDialog(fGoOnlineOpen, GoOnlineAnswer ? GoOnlineAnswer : [] { return GoOnlineDialog(nullptr); });
  if (result == 1) {
    TWinInternet::SetGlobalOffline(false);
    fClient->SetIEOnline(true);
  } else if (result == 2) {
    fClient->SetIEOnline(false);
    if (OnLogout) OnLogout(true);
  }
}

void TMainStandIn::KordentConflict() {
  ++ConflictMessages;
  if (!fClient || fConflictOpen) return;
  ++ConflictDialogs;
  int result =
      ShowDialog(fConflictOpen, ConflictAnswer ? ConflictAnswer : [] { return KordentConflictDialog(nullptr); });
  switch (result) {
  case 6:
    fClient->SetResolvedKordentConflict(false);
    break;
  case 7:
    fClient->SetResolvedKordentConflict(true);
    // the logon that follows the logout goes on anonymously without asking
    if (TNGProfile* profile = Settings().GetProfile()) profile->AuthMode = amAnonymousAutomatic;
    if (OnLogout) OnLogout(false);
    break;
  case 2:
    fClient->SetResolvedKordentConflict(true);
    if (OnLogout) OnLogout(true);
    break;
  default:
    break;
  }
}
