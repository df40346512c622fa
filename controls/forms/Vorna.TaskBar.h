#pragma once
// The application's task-bar button: progress, an overlay icon and flashing on behalf of requesters
// (modal dialogs, signals). One per process, through TaskBarButton().
//
// Flashing is Qt's alert (the urgent hint); the desktop clears it when the window is activated, so there
// is no "flash off". Progress and overlay go through a shell back end; Linux desktops offer none by
// default, so without one they do nothing and still report success once a window is known.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "platform/rtl/Interfaces.h"

enum TTaskBarProgressState : int {
  tbpsNone = 0,
  tbpsIndeterminate = 1,
  tbpsNormal = 2,
  tbpsError = 4,
  tbpsPaused = 8,
};

// A desktop's task-bar list (progress and overlay of a window's button).
class ITaskBarShell {
public:
  virtual ~ITaskBarShell() = default;
  virtual void SetProgressState(QWidget* window, int flag) = 0;
  virtual void SetProgressValue(QWidget* window, uint64_t completed, uint64_t total) = 0;
  virtual void SetOverlayIcon(QWidget* window, const QIcon& icon, const std::string& description) = 0;
};

class ITaskBarButton : public virtual IInterface {
public:
  virtual QWidget* GetWindow() = 0;
  virtual void SetWindow(QWidget* window) = 0;
  virtual void SetFlasher(const void* requester, bool add) = 0;
  virtual void UpdateFlashing() = 0;
  virtual bool GetFlashEnabled() = 0;
  virtual void SetFlashEnabled(bool value) = 0;
  virtual bool SetOverlayIcon(const QIcon& icon, const std::string& description) = 0;
  virtual TTaskBarProgressState GetProgressState() = 0;
  virtual bool SetProgressState(TTaskBarProgressState state) = 0;
  virtual bool SetProgressValue(uint32_t completed, uint32_t total) = 0;
};

class TTaskBarButton : public TInterfacedObject, public ITaskBarButton {
public:
  // Shell: the task-bar list back end (may be null); Alert: flashes a window (Qt's alert by default).
  explicit TTaskBarButton(std::shared_ptr<ITaskBarShell> shell = nullptr,
                          std::function<void(QWidget*)> alert = nullptr);

  QWidget* GetWindow() override;
  void SetWindow(QWidget* window) override;
  void SetFlasher(const void* requester, bool add) override;
  void UpdateFlashing() override;
  bool GetFlashEnabled() override { return fFlashEnabled; }
  void SetFlashEnabled(bool value) override;
  bool SetOverlayIcon(const QIcon& icon, const std::string& description) override;
  TTaskBarProgressState GetProgressState() override { return fProgressState; }
  bool SetProgressState(TTaskBarProgressState state) override;
  bool SetProgressValue(uint32_t completed, uint32_t total) override;

  int FlasherCount() const { return int(fFlashers.size()); }
  bool Flashing() const { return fFlashing; }

private:
  // The window, taken from the application when none was set; false while there is none.
  bool Prepare();

  QPointer<QWidget> fWindow;
  bool fInitialized = false;
  bool fFlashEnabled = false;
  bool fFlashing = false;
  std::vector<const void*> fFlashers;
  std::shared_ptr<ITaskBarShell> fShellFactory;
  std::shared_ptr<ITaskBarShell> fTaskBarList; // the shell, once a window is known
  std::function<void(QWidget*)> fAlert;
  TTaskBarProgressState fProgressState = tbpsNone;
};

// The process's button, made on first use with the shell set by SetTaskBarShell.
ITaskBarButton* TaskBarButton();
// The desktop's back end for the process's button; set it before the first use.
void SetTaskBarShell(std::shared_ptr<ITaskBarShell> shell);
