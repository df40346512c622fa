#pragma once
// TdlgViewRecord: one row of a store table at a time, with Back and Next over a live view of the row's
// table. It follows the view: the caption shows the position, a deleted shown row is forgotten, and a
// row counts as read 500 ms after it was shown while the user walks through the rows.
#include <cstdint>
#include <memory>
#include <string>

#include "base/wdBaseDialog.h"
#include "store/tables/VekData.Views.h"

class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;
class TVekRecord;
class TVekTable;

class TdlgViewRecord : public TdlgBase {
public:
  explicit TdlgViewRecord(QWidget* Owner = nullptr);
  ~TdlgViewRecord() override;

  // Shows Row (when given) through a posted WM_USER: modal when the profile's ModalDialogs is set.
  void Display(TVekRecord* Row, bool Interactive);
  virtual void SetCurrentRow(TVekRecord* Row);
  // The row shown (null when none or deleted).
  TVekRecord* CurrentRow() const;
  int32_t IndexOfRow() const { return fIndexOfRow; }
  std::string GetFilter() const;
  void SetFilter(const std::string& Filter);
  std::string GetOrderBy() const;
  void SetOrderBy(const std::string& Order);
  TVekView* GetSourceView() const { return ViewHandler.View(); }
  bool Interactive() const { return fInteractive; }
  bool Showing() const { return fShowing; }

  int ShowModal() override;
  void UpdateActions() override;

  QWidget* Controls = nullptr;
  QPushButton *Back = nullptr, *Next = nullptr, *Close = nullptr;
  QTimer* UnmarkTimer = nullptr;
  std::string SaveCaption;

  void BackClick();
  void NextClick();
  void UnmarkTimerTimer();

protected:
  virtual int32_t GetNextIndex(int32_t Index) { return Index + 1; }
  virtual int32_t GetPrevIndex(int32_t Index) { return Index - 1; }
  virtual void UpdateContents();
  virtual void UpdateControls();
  virtual void MarkAsRead(TVekRecord*) {}
  void closeEvent(QCloseEvent* Event) override;
  // Where subclasses put their contents (above the buttons).
  QVBoxLayout* Body = nullptr;

private:
  void ProcessChanges(TVekView* View, PVekEvent Event);
  void GoInteractive();
  void CMDisplay();
  void Locate();

  TVekTable* fTable = nullptr;
  uint32_t fRowID = 0;
  bool fHasRow = false;
  int32_t fIndexOfRow = -1;
  TVekViewHandler ViewHandler;
  std::unique_ptr<TVekView> fView;
  bool fShowing = false;
  bool fInteractive = false;
  std::string fFilter, fOrderBy;
  uintptr_t fHandle = 0;
};
