#pragma once
// The change shader: a row that changed is marked (row flag rfHighlight) for LifeTime milliseconds so
// grids can paint it highlighted. A message-layer timer on the creating thread counts the marks down.
#include <cstdint>
#include <vector>

#include <QObject>

#include "grid/action/VekContext.h"
#include "platform/win/Messages.h"
#include "store/tables/VekData.Tables.h"

class TVekRecord;

class IShaderManager : public virtual IInterface {
public:
  static constexpr const char* IID = "{99E9D8EF-ACA0-4E41-B1CC-9615A2A4B8E5}";
  virtual void Highlight(TVekRecord* Row) = 0;
};

class TShaderManager : public QObject, public TComponentInterface, public IShaderManager, public IVekSexton {
public:
  static constexpr uint32_t Interval = 1000;
  explicit TShaderManager(QObject* Owner = nullptr);
  ~TShaderManager() override;

  // Marks the row (or restarts its countdown); nothing while disabled or when LifeTime < Interval.
  void Highlight(TVekRecord* Row) override;
  void SubjectDestroyed(TVekItem* Subject) override;
  // One timer tick (the timer calls it; tests call it directly).
  void Tick();

  uint32_t LifeTime = 5000;
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  int Count() const { return int(fRows.size()); }
  TVekRecord* Rows(int Index) const { return fRows[size_t(Index)]; }
  uint32_t Remaining(int Index) const { return fRemaining[size_t(Index)]; }

private:
  void Unmark(size_t Index, bool ClearFlag);
  std::vector<TVekRecord*> fRows;
  std::vector<uint32_t> fRemaining;
  bool fEnabled = true;
  HWND fWindow = 0;
};
