#pragma once
// Whether the keyboard focus is inside a container, and whether its form is the active one: the focus
// monitor (one per process, alive while it has listeners), the activator (a hook on one container that
// works out its activity and remembers the child that had the focus last) and the active control.
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>

#include "controls/controls/BorderControl.h"
#include "controls/controls/WndProcHook.h"

enum TActivity { acInactive, acSelected, acComplete };

class IFocusListener {
public:
  // Either may be null (destroyed meanwhile, or no widget of this program).
  virtual void FocusChanged(QWidget* gained, QWidget* lost) = 0;

protected:
  virtual ~IFocusListener() = default;
};

// The message the monitor posts to its hidden window (wParam gained, lParam lost, as weak references).
constexpr unsigned WM_FOCUSMONITOR = 4096;

class TFocusMonitor {
public:
  static void RegisterFocusListener(IFocusListener* listener);
  static void WithdrawFocusListener(IFocusListener* listener);
  // Tests: whether the monitor exists, and its hidden window.
  static bool Exists();
  static uintptr_t Window();
  ~TFocusMonitor();

private:
  TFocusMonitor();
  void WndProc(unsigned msg, uintptr_t wParam, intptr_t lParam, intptr_t& result);
  uintptr_t hWnd = 0;
  std::unique_ptr<QObject> Hook; // receiver of QApplication::focusChanged
  std::vector<IFocusListener*> List;
  int Dispatching = 0;
};

class TActivator : public TWndProcHook, public IFocusListener {
public:
  explicit TActivator(QObject* owner = nullptr);
  ~TActivator() override;

  TActivity Activity() const { return fActivity; }
  QWidget* Selected() const { return fSelected; }
  void SetTarget(QWidget* value) override;
  void FocusChanged(QWidget* gained, QWidget* lost) override;
  // Focus back to the remembered child, else the last tab-stop child; false when neither takes it.
  bool RestoreSelected();
  void UpdateActive();

  std::function<void(QWidget* target)> OnChange;

protected:
  void HookMsg(QEvent* event, bool& handled) override;

private:
  void SwitchActive(TActivity value);
  void FocusWidgetChanged(QWidget* now);
  TActivity fActivity = acInactive;
  QPointer<QWidget> fSelected;
  QMetaObject::Connection fFocusChanged;
  bool fDestroying = false;
};

// The widget's form: its top-level window, or null when it is one itself.
QWidget* GetParentForm(QWidget* w);
// Whether the widget can take the focus now.
bool CanFocus(QWidget* w);

class TCustomActiveControl : public TCustomBorderedControl {
public:
  explicit TCustomActiveControl(QWidget* parent = nullptr);
  ~TCustomActiveControl() override;
  TActivity Activity() const { return fActivator->Activity(); }
  TActivator* Activator() const { return fActivator.get(); }

protected:
  bool event(QEvent* e) override;
  virtual void ActiveChanged();
  // The platform's CM_ACTIVATE / CM_DEACTIVATE.
  virtual void Activated() {}
  virtual void Deactivated() {}
  bool Destroying() const { return fDestroying; }

private:
  std::unique_ptr<TActivator> fActivator;
  bool fDestroying = false;
};
