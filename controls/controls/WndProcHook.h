#pragma once
// A hook in front of another widget's event handling: a Qt event filter on the target. A handler (or a
// subclass) sees every event first and may swallow it; unhooking removes the filter, and freeing either
// side first leaves the target as it was.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

class TWndProcHook : public QObject {
public:
  // Sender is the hooked widget; Handled true keeps the event from it.
  using THookEvent = std::function<void(QWidget* sender, QEvent* event, bool& handled)>;

  explicit TWndProcHook(QObject* owner = nullptr);
  ~TWndProcHook() override;

  QWidget* Target() const { return fTarget; }
  virtual void SetTarget(QWidget* value);
  // At design time a target is remembered but never hooked.
  void SetDesigning(bool on) { fDesigning = on; }
  bool Designing() const { return fDesigning; }
  bool Hooked() const { return fHooked; }

  THookEvent OnHook;

protected:
  // Subclasses override and call this last.
  virtual void HookMsg(QEvent* event, bool& handled);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The target is being destroyed (before SetTarget(nullptr)).
  virtual void TargetDestroyed() {}

private:
  void Unhook();
  QPointer<QWidget> fTarget;
  QMetaObject::Connection fDestroyed;
  bool fDesigning = false;
  bool fHooked = false;
};
