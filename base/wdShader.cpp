/*
 * Marks changed rows with a flag and takes it off after a number of timer ticks. fRows and
 * fRemaining are parallel: an index means the same row in both, so they grow and shrink together.
 * Each marked row has one deacon registration on its table, made in Highlight and taken back in
 * Unmark or the destructor.
 */
#include "base/wdShader.h"

#include <algorithm>

#include "store/tables/VekData.Records.h"

namespace {
constexpr UINT_PTR TimerId = 1;
constexpr UINT WM_TIMER_ = 0x0113;
} // namespace

TShaderManager::TShaderManager(QObject* Owner) : QObject(Owner) {
  fWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER_ && m.WParam == TimerId) Tick();
  });
  SetTimer(fWindow, TimerId, Interval);
}

TShaderManager::~TShaderManager() {
  // The window goes first, so no timer message can reach Tick during the clean-up.
  if (fWindow) DeallocateHWnd(fWindow);
  // The rows keep their flags; only the registrations go.
  for (size_t i = fRows.size(); i-- > 0;)
    if (TVekTable* t = fRows[i]->Table()) t->RemoveDeacon(this);
}

// While disabled no ticks come, so rows already marked stay marked and their countdown resumes
// later.
void TShaderManager::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  if (Value)
    SetTimer(fWindow, TimerId, Interval);
  else
    KillTimer(fWindow, TimerId);
}

void TShaderManager::Highlight(TVekRecord* Row) {
  if (!Row || !fEnabled || LifeTime < Interval) return;
  auto it = std::find(fRows.begin(), fRows.end(), Row);
  if (it != fRows.end()) {
    fRemaining[size_t(it - fRows.begin())] = LifeTime;
    return;
  }
  fRows.push_back(Row);
  fRemaining.push_back(LifeTime);
  Row->Table()->AppendDeacon(IRef<IVekSexton>(this));
  Row->SetRowFlags(Row->RowFlags() + TVekRecordFlags{rfHighlight});
}

void TShaderManager::Unmark(size_t Index, bool ClearFlag) {
  TVekRecord* row = fRows[Index];
  fRows.erase(fRows.begin() + long(Index));
  fRemaining.erase(fRemaining.begin() + long(Index));
  row->Table()->RemoveDeacon(this);
  if (ClearFlag) row->SetRowFlags(row->RowFlags() - TVekRecordFlags{rfHighlight});
}

void TShaderManager::Tick() {
  // Runs backwards because Unmark erases the entry at i. A LifeTime of 5000 goes to 4000, 3000,
  // 2000 and 1000, and the fifth tick unmarks the row.
  for (size_t i = fRows.size(); i-- > 0;) {
    const uint32_t before = fRemaining[i];
    fRemaining[i] = before > Interval ? before - Interval : 0;
    if (before <= Interval) Unmark(i, true);
  }
}

void TShaderManager::SubjectDestroyed(TVekItem* Subject) {
  auto it = std::find(fRows.begin(), fRows.end(), static_cast<TVekRecord*>(Subject));
  if (it != fRows.end()) Unmark(size_t(it - fRows.begin()), false);
}
