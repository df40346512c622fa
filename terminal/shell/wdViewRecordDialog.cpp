/*
 * Steps through the rows of a table view in a dialog that can run modal or modeless. Display
 * stores the row and posts a message to a private window handle, whose handler then opens the
 * dialog. SetCurrentRow remembers the row as a table and an identifier, selects a view the first
 * time, and lets Locate find the position that UpdateControls turns into caption and button
 * states. Changes in the view come back through ProcessChanges, which refreshes the position or
 * forgets the row. UpdateControls relies on fIndexOfRow, so Locate has to run first whenever rows
 * may have moved.
 */
#include "terminal/shell/wdViewRecordDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/forms/VornaForms.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Messages.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"

TdlgViewRecord::TdlgViewRecord(QWidget* Owner) : TdlgBase(Owner) {
  AddClassName("TdlgViewRecord");
  setObjectName("dlgViewRecord");
  SetCaption("Record");
  auto* outer = new QVBoxLayout(this);
  Body = new QVBoxLayout();
  outer->addLayout(Body, 1);
  Controls = new QWidget(this);
  Controls->setObjectName("Controls");
  auto* row = new QHBoxLayout(Controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  auto button = [this, row](const char* Name, const char* Text) {
    auto* b = new QPushButton(QString::fromUtf8(Text), Controls);
    b->setObjectName(Name);
    row->addWidget(b);
    return b;
  };
  Back = button("Back", "< &Back");
  Next = button("Next", "&Next >");
  Close = button("Close", "&Close");
  SetButtonModalResult(Close, mrCancel);
  SetCancelButton(Close);
  outer->addWidget(Controls);
  QObject::connect(Back, &QPushButton::clicked, this, [this] { BackClick(); });
  QObject::connect(Next, &QPushButton::clicked, this, [this] { NextClick(); });
  // modeless, the Close button's result closes the form
  QObject::connect(Close, &QPushButton::clicked, this, [this] { UpdateActions(); });
  UnmarkTimer = new QTimer(this);
  UnmarkTimer->setObjectName("UnmarkTimer");
  UnmarkTimer->setInterval(500);
  UnmarkTimer->setSingleShot(false);
  QObject::connect(UnmarkTimer, &QTimer::timeout, this, [this] { UnmarkTimerTimer(); });
  // Receives the WM_USER that Display posts, so the dialog opens from the message loop and not
  // inside the caller's stack; other messages get the default handling.
  fHandle = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_USER)
      CMDisplay();
    else
      m.Result = DefWindowProc(HWND(fHandle), m.Msg, m.WParam, m.LParam);
  });
  SaveCaption = Caption();
  ViewHandler.OnHandle = [this](TVekView* View, PVekEvent Event) { ProcessChanges(View, Event); };
}

TdlgViewRecord::~TdlgViewRecord() {
  DeallocateHWnd(HWND(fHandle));
  // The handler lets go of the view before fView frees it, so it is never left pointing at a
  // destroyed view.
  ViewHandler.SetView(nullptr);
  fView.reset();
}

TVekRecord* TdlgViewRecord::CurrentRow() const {
  // looked up by identifier: a row deleted meanwhile is never read
  return fHasRow && fTable ? fTable->Records()->FindRowID(fRowID) : nullptr;
}

void TdlgViewRecord::Display(TVekRecord* Row, bool Interactive) {
  fInteractive = Interactive;
  if (Row) SetCurrentRow(Row);
  // While the dialog is open or its message is still queued, a further call only swaps the row; no
  // second WM_USER is posted.
  if (fShowing) return;
  fShowing = true;
  PostMessage(HWND(fHandle), WM_USER, 0, 0);
}

void TdlgViewRecord::CMDisplay() {
  if (IsModal()) return;
  ShowModal();
}

int TdlgViewRecord::ShowModal() {
  const TNGProfile* profile = Settings().GetProfile();
  if (profile && profile->ModalDialogs) {
    // Clears fShowing on every way out of this block, including an exception from the modal loop.
    struct TPending {
      bool& Flag;
      ~TPending() { Flag = false; }
    } pending{fShowing};
    const int result = TdlgBase::ShowModal();
    deleteLater(); // the form frees itself when closed
    return result;
  }
  // A result left from an earlier close would make UpdateActions close the dialog again right
  // after it is shown.
  SetModalResult(mrNone);
  show();
  raise();
  return mrNone;
}

// A modeless dialog has no modal loop to act on the Close button's result, so the result is turned
// into a close() here.
void TdlgViewRecord::UpdateActions() {
  if (!IsModal() && isVisible() && ModalResult() != mrNone) close();
}

void TdlgViewRecord::closeEvent(QCloseEvent* Event) {
  TdlgBase::closeEvent(Event);
  if (!Event->isAccepted()) return;
  fShowing = false;
  // In the modal case ShowModal schedules the deletion itself once the loop has returned.
  if (!IsModal()) deleteLater(); // the form frees itself when closed
}

void TdlgViewRecord::SetCurrentRow(TVekRecord* Row) {
  // Setting the same row again neither refreshes the contents nor restarts the read timer; a null
  // row passes through and empties the dialog.
  if (Row && Row == CurrentRow()) return;
  fHasRow = Row != nullptr;
  if (Row) {
    fTable = Row->Table();
    fRowID = Row->RowID();
    // The view is selected once, with the order and filter stored so far, and is owned by fView;
    // later rows are located in that same view.
    if (!ViewHandler.View()) {
      fView.reset(fTable->Select(fOrderBy, fFilter));
      ViewHandler.SetView(fView.get());
    }
  }
  Locate();
  UpdateContents();
  // Starting a running QTimer begins its interval anew, so a row left within 500 ms is not marked
  // by the timer.
  UnmarkTimer->start();
}

void TdlgViewRecord::Locate() {
  TVekRecord* r = CurrentRow();
  TVekView* v = ViewHandler.View();
  fIndexOfRow = r && v ? v->IndexOf(r) : -1;
}

std::string TdlgViewRecord::GetFilter() const {
  return ViewHandler.View() ? ViewHandler.View()->Filter() : fFilter;
}

void TdlgViewRecord::SetFilter(const std::string& Filter) {
  if (Filter == GetFilter()) return;
  if (TVekView* v = ViewHandler.View()) v->SetFilter(Filter);
  // Kept besides the live view's own filter, so that a filter set before the first row is used
  // when the view is selected.
  fFilter = Filter;
  Locate();
  UpdateControls();
}

std::string TdlgViewRecord::GetOrderBy() const {
  return ViewHandler.View() ? ViewHandler.View()->OrderBy() : fOrderBy;
}

void TdlgViewRecord::SetOrderBy(const std::string& Order) {
  if (Order == GetOrderBy()) return;
  if (TVekView* v = ViewHandler.View()) v->SetOrderBy(Order);
  fOrderBy = Order;
  Locate();
  UpdateControls();
}

void TdlgViewRecord::UpdateContents() {
  UpdateControls();
}

void TdlgViewRecord::UpdateControls() {
  TVekView* v = ViewHandler.View();
  if (fIndexOfRow < 0 || !v) {
    Back->setEnabled(false);
    Next->setEnabled(false);
    SetCaption(SaveCaption);
    return;
  }
  const int32_t count = v->Count();
  // The neighbours come from the virtual step methods, so a subclass can change the stride. With 5
  // rows and index 0, Next asks for 1 and is enabled, Back gets -1 and is disabled, and the
  // caption ends in "1/5".
  Next->setEnabled(GetNextIndex(fIndexOfRow) < count);
  Back->setEnabled(GetPrevIndex(fIndexOfRow) >= 0);
  SetCaption(Format("%s - %d/%d", {SaveCaption, fIndexOfRow + 1, count}));
}

// The first Back or Next click turns a passive display into an interactive one and marks the row
// being left, which the timer had skipped until then.
void TdlgViewRecord::GoInteractive() {
  if (fInteractive) return;
  fInteractive = true;
  if (TVekRecord* r = CurrentRow()) MarkAsRead(r);
}

void TdlgViewRecord::BackClick() {
  GoInteractive();
  TVekView* v = ViewHandler.View();
  if (!v || fIndexOfRow < 0) return;
  const int32_t i = GetPrevIndex(fIndexOfRow);
  if (i >= 0 && i < v->Count()) SetCurrentRow(v->Records()[i]);
}

void TdlgViewRecord::NextClick() {
  GoInteractive();
  TVekView* v = ViewHandler.View();
  if (!v || fIndexOfRow < 0) return;
  const int32_t i = GetNextIndex(fIndexOfRow);
  if (i >= 0 && i < v->Count()) SetCurrentRow(v->Records()[i]);
}

void TdlgViewRecord::UnmarkTimerTimer() {
  // The timer is repeating, so it is stopped here to fire once for each row shown.
  UnmarkTimer->stop();
  if (fInteractive)
    if (TVekRecord* r = CurrentRow()) MarkAsRead(r);
}

void TdlgViewRecord::ProcessChanges(TVekView*, PVekEvent Event) {
  switch (Event->Reason) {
  case evSourceChange:
    if (!ViewHandler.View()) {
      fHasRow = false;
      fIndexOfRow = -1;
      UpdateContents();
    }
    break;
  case evRecordDelete:
    // Loss of the shown row is handled at whatever moment the event reports, while for other rows
    // the position is recomputed only at ctNormal. The table is compared as well as the
    // identifier.
    if (fHasRow && Event->Origin && fTable && Event->Origin->Table() == fTable &&
        Event->Origin->RowID() == fRowID) {
      // the shown row goes: forget it
      fHasRow = false;
      fIndexOfRow = -1;
      UpdateContents();
    } else if (Event->Moment == ctNormal) {
      Locate();
      UpdateControls();
    }
    break;
  case evStatusChange:
    // A status change may also have removed the row; the lookup by identifier tells whether it
    // still exists.
    if (fHasRow && !CurrentRow()) {
      fHasRow = false;
      fIndexOfRow = -1;
      UpdateContents();
    } else {
      Locate();
      UpdateControls();
    }
    break;
  case evRecordInsert:
    if (Event->Moment == ctNormal) {
      Locate();
      UpdateControls();
    }
    break;
  default:
    break;
  }
}
