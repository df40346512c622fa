#pragma once
// The main window's part in the information-service client until the desktop shell has one: a hidden
// window that writes query records to the query log (1326) and asks the go-online (1327) and sign-on
// conflict (1328) questions. The answers come from hooks (tests) standing in for the two dialogs.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win/Messages.h"

class TAVKClient;
class TQueryRecord;

class TMainStandIn {
public:
  TMainStandIn();
  ~TMainStandIn();
  TMainStandIn(const TMainStandIn&) = delete;
  TMainStandIn& operator=(const TMainStandIn&) = delete;

  HWND Handle() const { return fHandle; }
  void SetClient(TAVKClient* Client) { fClient = Client; }

  // Answers in place of the dialogs (unset: the dialogs themselves). Go-online: 1 "Switch to online",
  // 2 "Continue autonomous". Conflict: 6 "Switch to active", 7 "Data with delay", 2 "Logout". An
  // answered question stays open DialogMs first (as a modal loop, serving other messages); a question
  // that arrives while one is open gets 0 and nothing happens.
  std::function<int()> GoOnlineAnswer;
  std::function<int()> ConflictAnswer;
  uint32_t DialogMs = 0;
  // The logout after an answer (WithSender false for "Data with delay", which also switches the
  // profile to anonymous automatic sign-on, so the logon that follows needs no answer).
  std::function<void(bool WithSender)> OnLogout;
  // Keep the records (the explorer's list) instead of freeing them.
  bool KeepRecords = false;
  // Otherwise, when set, each record goes here (the query log), which takes it or leaves it to be freed.
  std::function<void(std::unique_ptr<TQueryRecord>& Record)> OnRecord;
  std::vector<std::unique_ptr<TQueryRecord>> Records;

  uint32_t RecordMessages = 0;
  uint32_t GoOnlineMessages = 0, GoOnlineDialogs = 0;
  uint32_t ConflictMessages = 0, ConflictDialogs = 0;

  void UpdateAVKLogs(TQueryRecord* Record);
  void GoOnline();
  void KordentConflict();

private:
  void WndProc(TMessage& Msg);
  int ShowDialog(bool& Open, const std::function<int()>& Answer);
  HWND fHandle = 0;
  TAVKClient* fClient = nullptr;
  bool fGoOnlineOpen = false;
  bool fConflictOpen = false;
};
