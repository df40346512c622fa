/*
 * Tracks whether a control or one of its children has the focus and reports changes of that state.
 * One shared monitor turns Qt's focus signal into posted messages and passes them to its
 * listeners; it is created with the first listener and freed after the last. An activator is such
 * a listener for its target: it recomputes the state on each message, remembers the child focused
 * last and gives the focus back to it. The control owns an activator aimed at itself while it has
 * a parent, and redraws its frame when the state changes.
 */
#include "controls/controls/ActiveControl.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>

#include "platform/win/Messages.h"

namespace {
std::unique_ptr<TFocusMonitor>& Monitor() {
  static std::unique_ptr<TFocusMonitor> m;
  return m;
}
bool gFreePending = false;

using WeakWidget = QPointer<QWidget>;
// Frees both weak pointers of a focus message that WndProc does not get to own.
void DropWeak(WPARAM w, LPARAM l) {
  delete reinterpret_cast<WeakWidget*>(w);
  delete reinterpret_cast<WeakWidget*>(l);
}
} // namespace

TFocusMonitor::TFocusMonitor() {
  hWnd = AllocateHWnd([this](TMessage& m) { WndProc(m.Msg, m.WParam, m.LParam, m.Result); });
  Hook = std::make_unique<QObject>();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QApplication::focusChanged, Hook.get(), [this](QWidget* old, QWidget* now) {
      try {
        // The message is handled later, when either widget may be gone; a QPointer then reads as
        // null. WndProc takes ownership of both, and if posting fails they are freed here.
        auto* gained = new WeakWidget(now);
        auto* lost = new WeakWidget(old);
        if (!PostMessage(hWnd, WM_FOCUSMONITOR, WPARAM(gained), LPARAM(lost), DropWeak))
          DropWeak(WPARAM(gained), LPARAM(lost));
      } catch (...) {
      }
    });
}

TFocusMonitor::~TFocusMonitor() {
  // Cuts the signal connection first, so that nothing is posted to a window being released.
  Hook.reset();
  if (hWnd) DeallocateHWnd(hWnd);
}

void TFocusMonitor::WndProc(unsigned msg, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
  if (msg != WM_FOCUSMONITOR) {
    result = DefWindowProc(hWnd, msg, wParam, lParam);
    return;
  }
  std::unique_ptr<WeakWidget> gained(reinterpret_cast<WeakWidget*>(wParam));
  std::unique_ptr<WeakWidget> lost(reinterpret_cast<WeakWidget*>(lParam));
  std::vector<IFocusListener*> snapshot = List; // the count taken once
  ++Dispatching;
  // A listener may withdraw itself or others during the calls. Looking each one up in the live
  // list skips those that left, and those added meanwhile wait for the next message.
  for (IFocusListener* l : snapshot)
    if (std::find(List.begin(), List.end(), l) != List.end()) l->FocusChanged(gained->data(), lost->data());
  --Dispatching;
}

void TFocusMonitor::RegisterFocusListener(IFocusListener* listener) {
  if (!Monitor()) Monitor().reset(new TFocusMonitor);
  // A free that is still queued must not take the monitor from the new listener.
  gFreePending = false;
  Monitor()->List.push_back(listener);
}

void TFocusMonitor::WithdrawFocusListener(IFocusListener* listener) {
  auto& m = Monitor();
  if (!m) return;
  auto it = std::find(m->List.begin(), m->List.end(), listener);
  if (it != m->List.end()) m->List.erase(it);
  if (!m->List.empty()) return;
  // During a dispatch the monitor's own method is still on the stack, so deleting it here would
  // pull the object from under the loop.
  if (m->Dispatching == 0) {
    m.reset();
  } else if (!gFreePending) {
    // freed once the window procedure that runs now has returned
    gFreePending = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          // Checked again because a listener may have registered between the request and this
          // call.
          if (gFreePending && Monitor() && Monitor()->List.empty()) Monitor().reset();
          gFreePending = false;
        },
        Qt::QueuedConnection);
  }
}

bool TFocusMonitor::Exists() {
  return bool(Monitor());
}

uintptr_t TFocusMonitor::Window() {
  return Monitor() ? Monitor()->hWnd : 0;
}

QWidget* GetParentForm(QWidget* w) {
  if (!w || w->isWindow()) return nullptr;
  return w->window();
}

bool CanFocus(QWidget* w) {
  return w && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus;
}

TActivator::TActivator(QObject* owner) : TWndProcHook(owner) {}

TActivator::~TActivator() {
  fDestroying = true;
  SetTarget(nullptr);
}

void TActivator::SetTarget(QWidget* value) {
  if (value == Target()) return;
  // Withdraws while the old target is still set; registration follows once the new one is in
  // place. Going from one target to another may thus free the monitor and create a new one.
  if (Target()) TFocusMonitor::WithdrawFocusListener(this);
  QObject::disconnect(fFocusChanged);
  TWndProcHook::SetTarget(value);
  if (Target()) {
    TFocusMonitor::RegisterFocusListener(this);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
      fFocusChanged = connect(app, &QApplication::focusChanged, this,
                              [this](QWidget*, QWidget* now) { FocusWidgetChanged(now); });
  }
  UpdateActive();
}

void TActivator::FocusChanged(QWidget*, QWidget*) {
  UpdateActive();
}

void TActivator::FocusWidgetChanged(QWidget* now) {
  QWidget* t = Target();
  // Only children count, not the target itself. When the focus leaves, the last child stays
  // remembered for RestoreSelected.
  if (t && now && now != t && t->isAncestorOf(now)) fSelected = now;
}

bool TActivator::RestoreSelected() {
  QWidget* t = Target();
  if (!GetParentForm(t)) return false;
  QWidget* c = fSelected;
  if (!CanFocus(c)) {
    c = nullptr;
    // the last tab-stop child in tab order, at any depth
    for (QWidget* w = t->nextInFocusChain(); w && w != t; w = w->nextInFocusChain())
      if (t->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && CanFocus(w)) c = w;
  }
  if (!CanFocus(c)) return false;
  c->setFocus(Qt::OtherFocusReason);
  return true;
}

void TActivator::HookMsg(QEvent* event, bool& handled) {
  switch (event->type()) {
  case QEvent::FocusIn:
    handled = RestoreSelected();
    UpdateActive();
    break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::ContextMenu:
    if (!RestoreSelected()) {
      QWidget* t = Target();
      // Reached when no child could take the focus: the target takes it itself if it can, or if it
      // has no parent form. The mouse event is not marked as handled, so it still reaches the
      // control.
      if (!GetParentForm(t) || CanFocus(t)) t->setFocus(Qt::MouseFocusReason);
    }
    UpdateActive();
    break;
  default:
    break;
  }
  TWndProcHook::HookMsg(event, handled);
}

void TActivator::UpdateActive() {
  QWidget* t = Target();
  QWidget* form = GetParentForm(t);
  TActivity a = acInactive;
  if (!fDestroying && form) {
    // A window remembers its focus widget while inactive. That tells acSelected, focus inside but
    // another window active, from acComplete.
    QWidget* ctl = form->focusWidget();
    if (ctl && (ctl == t || t->isAncestorOf(ctl)))
      a = QApplication::activeWindow() == form ? acComplete : acSelected;
  }
  SwitchActive(a);
}

void TActivator::SwitchActive(TActivity value) {
  if (value == fActivity) return;
  // Stored before the callback, so that the handler already reads the new state.
  fActivity = value;
  if (OnChange) OnChange(Target());
}

TCustomActiveControl::TCustomActiveControl(QWidget* parent)
    : TCustomBorderedControl(parent), fActivator(std::make_unique<TActivator>()) {
  fActivator->OnChange = [this](QWidget*) { ActiveChanged(); };
  if (parent) fActivator->SetTarget(this);
}

TCustomActiveControl::~TCustomActiveControl() {
  fDestroying = true;
  // The activator's destructor clears its target and may report a change; without this,
  // ActiveChanged would run on a control that is half destroyed.
  fActivator->OnChange = nullptr;
  fActivator.reset();
}

bool TCustomActiveControl::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange && fActivator && !fDestroying)
    fActivator->SetTarget(parentWidget() ? this : nullptr);
  return TCustomBorderedControl::event(e);
}

void TCustomActiveControl::ActiveChanged() {
  if (Activity() != acInactive) raise();
  InvalidateFrame(nullptr);
  if (Activity() != acInactive)
    Activated();
  else
    Deactivated();
}
