/*
 * Shows a borderless form under an anchor rectangle, edits one column's criterion on a private
 * filter copy and assigns that copy to the browser's filter when confirmed. Execute builds the
 * form and starts the editor's own popup. Its OnFinished result either leads to closing or, when
 * it is mrNone, to a posted message that displays the form with the inline editor. Buttons, lost
 * activation and window closing go through CloseWith, which lets Analyze act on the modal result
 * before the form is hidden and scheduled for deletion. The destructor then calls the handler.
 */
#include "terminal/windows/wdFilterColumn.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPushButton>

#include "grid/action/VekContext.h"
#include "store/tables/VekData.Columns.h"
#include "terminal/windows/wdFilterEditor.h"

namespace {
constexpr int Margin = 2, ButtonsHeight = 29;
}

// Windows gives the same number for the same string throughout a session, so the static only saves
// repeated lookups.
UINT TdlgColumnFilter::PopupEditorMessage() {
  static UINT m = RegisterWindowMessage("TdlgColumnFilter.PopupEditor");
  return m;
}

UINT TdlgColumnFilter::DisplayFormMessage() {
  static UINT m = RegisterWindowMessage("TdlgColumnFilter.DisplayForm");
  return m;
}

TdlgColumnFilter* TdlgColumnFilter::Execute(IVekBrowser* Browser, TVekColumn* Column, const TRect& Anchor,
                                            const Variant& Default, THandler Handler) {
  auto* d = new TdlgColumnFilter(Browser, Column, Anchor, Default, std::move(Handler));
  d->Start();
  return d;
}

TdlgColumnFilter::TdlgColumnFilter(IVekBrowser* Browser, TVekColumn* Column, const TRect& Anchor,
                                   const Variant& Default, THandler Handler)
    : TfmBase(nullptr), fBrowser(Browser), fAnchor(Anchor), fHandler(std::move(Handler)) {
  AddClassName("TdlgColumnFilter");
  setObjectName("dlgColumnFilter");
  SetBorderStyle(bsNone);
  setWindowFlag(Qt::Tool, true);
  // A reference column is filtered through its source field when it has one, so the criterion is
  // found and stored under the source's name.
  fColumn = Column->IsReference() && Column->SourceField() ? Column->SourceField() : Column;
  // Both requests arrive as posted messages, so they run from the message loop after the posting
  // callback has returned, not nested inside it.
  fHandle = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == PopupEditorMessage()) {
      if (Editor) Editor->Popup({fAnchor.Left, fAnchor.Bottom}, {fAnchor.Right, fAnchor.Bottom});
      m.Result = 1;
    } else if (m.Msg == DisplayFormMessage()) {
      Display();
      m.Result = 1;
    }
  });
  IRef<IVekBrowseContext> ctx = Browser->GetBrowseContext();
  // Edits go to this copy, so the browser's filter stays untouched until Confirm assigns it back.
  ctx->GetFilter()->AssignTo(fSubject);
  // an inactive filter does not seed the popup
  if (!ctx->GetFilter()->Active()) fSubject.Params().Clear();

  Content = new QWidget(this);
  Content->setObjectName("Content");
  auto button = [this](const char* name, const char* text, int result) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, this, [this, result] { CloseWith(result); });
    return b;
  };
  Ok = button("Ok", "OK", mrOk);
  Cancel = button("Cancel", "Cancel", mrCancel);
  TurnOff = button("TurnOff", "Turn off column filter", mrAbort);
  Complex = button("Complex", "Open the complex filter dialog", mrYes);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);

  Editor = TfrmFilterEditor::CreateFor(Content, Browser, fColumn, "");
  Editor->SetAlone(true);
  TVekParam* p = fSubject.Params().Find(fColumn->Name());
  if (!p) {
    p = fSubject.Params().Add();
    p->SetName(fColumn->Name());
    p->SetValue(Default.IsEmpty() ? Variant() : Default);
    TfrmFilterEditor::ApplyTypeDefaults(p, fColumn);
    p->SetEnabled(false); // the editor's setup switches it on
  }
  Editor->SetParam(p);
  Editor->SetDefault(Default);
  int w = 330;
  Content->setGeometry(Margin, Margin, w - 2 * Margin, Editor->height());
  Editor->resize(Content->width(), Editor->height());
  // Must be set before Place: setup can already enlarge the editor for prBW, and Content has to
  // follow.
  Editor->OnChanged = [this](TfrmFilterEditor*) {
    if (Editor->Reheight()) Content->resize(Content->width(), Editor->height());
    Display();
  };
  Editor->Place(Content);
}

TdlgColumnFilter::~TdlgColumnFilter() {
  DeallocateHWnd(fHandle);
  // Members are still alive in the destructor body, so the handler can read the result and
  // Subject(). Moving it out first leaves nothing to call twice.
  if (THandler h = std::move(fHandler)) h(this);
}

void TdlgColumnFilter::Start() {
  Editor->OnFinished = [this](TfrmFilterEditor*) { EditPopupDone(); };
  Editor->Popup({fAnchor.Left, fAnchor.Bottom}, {fAnchor.Right, fAnchor.Bottom});
}

void TdlgColumnFilter::EditPopupDone() {
  SetModalResult(Editor->EditResult());
  if (ModalResult() == mrNone) {
    PostMessage(fHandle, DisplayFormMessage(), 0, 0);
    return;
  }
  Analyze();
  if (ModalResult() != mrNone) CloseWith(ModalResult());
}

void TdlgColumnFilter::Display() {
  int w = Content->width() + 2 * Margin;
  // QRect's bottom() is the last pixel inside, hence the + 1. A 27 pixel high Content ends at 28,
  // the buttons start at 32 and the form becomes 58 high.
  int top = Content->geometry().bottom() + 1 + 3;
  int x = Margin;
  for (QPushButton* b : {Ok, Cancel, TurnOff, Complex}) {
    int bw = b->fontMetrics().horizontalAdvance(b->text()) + 16;
    b->setGeometry(x, top, bw, 23);
    x += bw + 4;
  }
  w = std::max(w, x - 4 + Margin);
  resize(w, top + ButtonsHeight - 3);
  TRect r = StayOnScreen({fAnchor.Left, fAnchor.Bottom, fAnchor.Left + width(), fAnchor.Bottom + height()},
                         {fAnchor.Right, fAnchor.Bottom}, false);
  move(r.Left, r.Top);
  UpdateActions();
  // Only the first display takes focus; later calls, made after each change, just redo the layout
  // and leave the caret alone.
  if (!isVisible()) {
    show();
    activateWindow();
    Editor->FocusInput();
  }
}

void TdlgColumnFilter::UpdateActions() {
  Ok->setEnabled(Editor && Editor->Valid());
}

void TdlgColumnFilter::CloseWith(int Result) {
  if (fClosing) return;
  if (Result == mrOk && !(Editor && Editor->Valid())) return;
  SetModalResult(Result);
  Analyze();
  // Analyze resets mrRetry to mrNone, and the form must then survive to serve the posted popup
  // message.
  if (ModalResult() == mrNone) // re-opened: only hidden
    return;
  // Set before hide, because losing activation could otherwise lead back here through changeEvent.
  fClosing = true;
  hide();
  deleteLater();
}

void TdlgColumnFilter::Confirm() {
  // A filter left without any filled criterion is switched off.
  fSubject.SetActive(fSubject.Filled());
  TVekFilter* target = fBrowser->GetBrowseContext()->GetFilter();
  target->EnterChanges();
  try {
    fSubject.AssignTo(*target);
  } catch (...) {
    // LeaveChanges must match EnterChanges on the failing path too.
    target->LeaveChanges();
    throw;
  }
  target->LeaveChanges();
  SaveDelayedParam(nullptr);
}

void TdlgColumnFilter::Analyze() {
  switch (ModalResult()) {
  case mrOk:
    Confirm();
    break;
  case mrAbort:
    fSubject.Params().Delete(fColumn->Name());
    Confirm();
    break;
  case mrYes:
    // The browser's filter is not touched here; a valid criterion is only copied to the delayed
    // slot.
    if (Editor->Valid()) SaveDelayedParam(Editor->Param());
    break;
  case mrRetry:
    SetModalResult(mrNone);
    hide();
    PostMessage(fHandle, PopupEditorMessage(), 0, 0);
    break;
  default:
    break;
  }
}

void TdlgColumnFilter::changeEvent(QEvent* event) {
  TfmBase::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !fClosing)
    CloseWith(ModalResult() == mrNone ? int(mrCancel) : ModalResult());
}

void TdlgColumnFilter::closeEvent(QCloseEvent* event) {
  if (!fClosing) {
    // The event is refused so that the result is analyzed first; only a form already closing lets
    // it through.
    event->ignore();
    CloseWith(ModalResult() == mrNone ? int(mrCancel) : ModalResult());
    return;
  }
  TfmBase::closeEvent(event);
}
