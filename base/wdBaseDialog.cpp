/*
 * Keeps one process-wide layout of dialog frames, so that dialogs that save their position reopen
 * where they were left. The first show records the designed position and tries to restore; a later
 * hide stores the frame, or drops its coordinates when the dialog is still centred as designed.
 * Restoring takes its candidate from a visible dialog with the same InstanceName, or else from the
 * held entry, and ApplyCandidate cascades it and checks that enough of it is visible. LoadDialogs
 * and SaveDialogs copy the layout in and out.
 */
#include "base/wdBaseDialog.h"

#include <memory>

#include <QGroupBox>
#include <QRadioButton>

#include "platform/vcl/Application.h"
#include "platform/vcl/Screens.h"

namespace {

std::unique_ptr<TDialogLayout>& Held() {
  static std::unique_ptr<TDialogLayout> held;
  return held;
}

TRect FrameOf(const QWidget* w) {
  QRect r = w->frameGeometry();
  return Bounds(r.x(), r.y(), r.width(), r.height());
}

TPoint CentreOf(const TRect& r) {
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// One pixel of slack absorbs integer halving: a frame 401 wide centred in 0..1920 runs from 759 to
// 1160, which gives a centre of 959 against 960.
bool Near(TPoint a, TPoint b) {
  return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

bool IsScreenCentred(TPosition p) {
  return p == poScreenCenter || p == poDesktopCenter;
}

} // namespace

TDialogPosition* TDialogLayout::Find(const std::string& name) {
  for (auto& d : Dialogs)
    if (d.Name == name) return &d;
  return nullptr;
}

TDialogPosition& TDialogLayout::FindOrAdd(const std::string& name) {
  if (TDialogPosition* d = Find(name)) return *d;
  TDialogPosition d;
  d.Name = name;
  Dialogs.push_back(d);
  return Dialogs.back();
}

const TDialogLayout* HeldDialogs() {
  return Held().get();
}

void LoadDialogs(const TDialogLayout* layout) {
  Held() = layout ? std::make_unique<TDialogLayout>(*layout) : nullptr;
}

void SaveDialogs(TDialogLayout* layout) {
  for (TdlgBase* d : ScreenDialogs())
    if (d->SavePosition()) d->StorePosition();
  if (layout && Held()) *layout = *Held();
}

std::vector<TdlgBase*> ScreenDialogs() {
  std::vector<TdlgBase*> out;
  for (TVornaForm* f : ScreenForms())
    if (auto* d = dynamic_cast<TdlgBase*>(f)) out.push_back(d);
  return out;
}

TdlgBase::TdlgBase(QWidget* owner, QWidget* popupParent) : TfmBase(owner, popupParent) {
  AddClassName("TdlgBase");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu | biHelp);
  SetPosition(poMainFormCenter);
  // Popup parent: the active form when it is modal, else the main form.
  if (!popupParent) {
    auto* active = dynamic_cast<TVornaForm*>(Application().ActiveForm());
    QWidget* parent = active && active->IsModal() ? active : Application().MainForm();
    if (parent && parent != this) SetPopupParent(parent);
  }
}

TdlgBase::~TdlgBase() = default;

bool TdlgBase::IsSizeable() const {
  return BorderStyle() == bsSizeable || BorderStyle() == bsSizeToolWin;
}

// Marks a size fixed by DoShow, released when the dialog is hidden.
static const char* const FixedOnShow = "wdFixedOnShow";

void TdlgBase::DoShow() {
  if (SavePosition() && !fAlreadyShown) {
    fAlreadyShown = true;
    // Taken before RestorePosition, which may change Position to poDesigned; IsCentred needs the
    // original value later.
    fDesignedPosition = Position();
    RestorePosition();
  }
  TfmBase::DoShow();
  // A dialog border is not resizable: with min == max the window manager draws no resize
  // handle and offers no maximise.
  if (!IsSizeable() && minimumSize() != maximumSize()) {
    setFixedSize(size());
    // Marks the limits as set here, so that hideEvent leaves alone a dialog whose minimum and
    // maximum were already equal.
    setProperty(FixedOnShow, true);
  }
}

// Stored when the dialog goes (a closed dialog is hidden first; its subclass still exists then).
void TdlgBase::hideEvent(QHideEvent* event) {
  if (fAlreadyShown && SavePosition()) StorePosition();
  if (property(FixedOnShow).toBool()) {
    setProperty(FixedOnShow, false);
    setMinimumSize(0, 0);  // zero: a layout manages the minimum again
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  TfmBase::hideEvent(event);
}

bool TdlgBase::IsCentred() const {
  TRect bounds = FrameOf(this);
  if (IsScreenCentred(fDesignedPosition))
    return Near(CentreOf(bounds), CentreOf(MonitorFromRect(bounds).WorkareaRect));
  if (fDesignedPosition == poMainFormCenter) {
    QWidget* main = Application().MainForm();
    return main && Near(CentreOf(bounds), CentreOf(FrameOf(main)));
  }
  return false;
}

void TdlgBase::StorePosition() {
  std::string name = InstanceName();
  if (IsCentred()) {
    // Without X and Y the next restore fails its coordinate check, so the designed centring
    // applies again, while W and H stay for sizeable dialogs.
    if (Held())
      if (TDialogPosition* d = Held()->Find(name)) d->X.reset(), d->Y.reset();
    return;
  }
  if (!Held()) Held() = std::make_unique<TDialogLayout>();
  TDialogPosition& d = Held()->FindOrAdd(name);
  TRect b = FrameOf(this);
  d.X = b.Left, d.Y = b.Top, d.W = b.Width(), d.H = b.Height();
  if (QWidget* main = Application().MainForm()) {
    TRect m = FrameOf(main);
    d.MainX = m.Left + m.Width() / 2;
    d.MainY = m.Top + m.Height() / 2;
  } else {
    d.MainX.reset(), d.MainY.reset();
  }
}

bool TdlgBase::RestorePosition() {
  if (!IsScreenCentred(fDesignedPosition) && fDesignedPosition != poMainFormCenter) return false;
  struct TLock {
    bool& flag;
    ~TLock() { flag = false; }
  } lock{LockRecreate = true};
  TRect current = FrameOf(this);
  TRect candidate;
  bool found = false;
  // A visible dialog of the same kind wins over the held entry; ApplyCandidate then shifts this
  // one off it, for example from 300, 200 to 324, 224.
  for (TdlgBase* other : ScreenDialogs())
    if (other != this && other->isVisible() && other->InstanceName() == InstanceName()) {
      candidate = FrameOf(other);
      found = true;
      break;
    }
  if (!found) {
    const TDialogPosition* d = Held() ? Held()->Find(InstanceName()) : nullptr;
    if (!d) return false;
    // A missing coordinate reads as -32768 and so fails this test.
    bool valid = d->GetX() >= -32767 && d->GetY() >= -32767;
    QWidget* main = Application().MainForm();
    // Coordinates count only while the main form is on the monitor that holds its stored centre;
    // an entry without that centre skips this test.
    if (valid && d->MainX && d->MainY && d->GetMainX() != TDialogPosition::Missing &&
        d->GetMainY() != TDialogPosition::Missing && main)
      valid = MonitorFromPoint({d->GetMainX(), d->GetMainY()}) == MonitorFromRect(FrameOf(main));
    int w = current.Width(), h = current.Height();
    if (IsSizeable()) {
      w = d->W.value_or(w), h = d->H.value_or(h);
      if (!valid) {
        // W and H include the frame but resize takes the client size: a stored W of 500 with a
        // current frame width of 416 and client width of 400 gives 484. The size is restored, yet
        // false leaves the position to the design.
        resize(w - (current.Width() - width()), h - (current.Height() - height()));
        return false;
      }
    }
    if (!valid) return false;
    candidate = Bounds(d->GetX(), d->GetY(), w, h);
  }
  bool ok = ApplyCandidate(candidate);
  TRect r;
  if (!ok && GetCenterRect(r)) {
    TRect size = IsSizeable() ? candidate : current;
    candidate = Bounds((r.Left + r.Right - size.Width()) / 2, (r.Top + r.Bottom - size.Height()) / 2,
                       size.Width(), size.Height());
    ok = ApplyCandidate(candidate);
  }
  if (ok) SetPosition(poDesigned);
  return ok;
}

bool TdlgBase::ApplyCandidate(TRect candidate) {
  // Another pass follows a shift, since the new place may hit a dialog already checked. Corners
  // match when both coordinates fall in the same 3-pixel step: 300 and 302 both give 100, while
  // 303 gives 101.
  for (bool moved = true; moved;) {
    moved = false;
    for (TdlgBase* other : ScreenDialogs()) {
      if (other == this || !other->isVisible() || other->InstanceName() != InstanceName()) continue;
      TRect o = FrameOf(other);
      if (o.Left / 3 == candidate.Left / 3 && o.Top / 3 == candidate.Top / 3) {
        OffsetRect(candidate, 24, 24);
        moved = true;
      }
    }
  }
  TRect current = FrameOf(this);
  int w = IsSizeable() ? candidate.Width() : current.Width();
  int h = IsSizeable() ? candidate.Height() : current.Height();
  TRect target = Bounds(candidate.Left, candidate.Top, w, h);
  TRect inside;
  if (!IntersectRect(inside, target, MonitorFromRect(target).WorkareaRect)) return false;
  // More than a quarter of the current frame's area must lie in the work area: for 400 x 300, an
  // overlap of 200 x 150 is exactly a quarter and is refused. The 64-bit products avoid overflow.
  if (int64_t(inside.Width()) * inside.Height() * 4 <= int64_t(current.Width()) * current.Height())
    return false;
  // In Qt, move places the frame's corner while resize sets the client size, so the border widths
  // are subtracted from the frame size.
  QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                 frameGeometry().right() - geometry().right(),
                 frameGeometry().bottom() - geometry().bottom());
  move(target.Left, target.Top);
  if (IsSizeable()) resize(w - frame.left() - frame.right(), h - frame.top() - frame.bottom());
  return true;
}

void TdlgBase::SetRadioGroupItemIndex(QGroupBox* group, int index, bool checkEnabled) {
  const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
  bool hadFocus = false;
  for (QRadioButton* b : buttons)
    hadFocus = hadFocus || b->hasFocus();
  if (checkEnabled && index >= 0 && index < buttons.size() && !buttons[index]->isEnabled()) {
    index = -1;
    for (int i = 0; i < buttons.size(); ++i)
      if (buttons[i]->isEnabled()) {
        index = i;
        break;
      }
  }
  if (index >= 0 && index < buttons.size()) {
    buttons[index]->setChecked(true);
    if (hadFocus) buttons[index]->setFocus();
  } else {
    // Qt does not let a checked auto-exclusive button be unchecked directly, so exclusivity is
    // lifted for each button while it is cleared.
    for (QRadioButton* b : buttons) {
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
    }
  }
}
