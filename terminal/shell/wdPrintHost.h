#pragma once
// TPrintHost: the printing module on the main window, with what the module needs of the window (the
// active table window, the server's time, the main store, the broadcasts, the offline actions) given
// as links. It keeps the main window's "Print" command in step with the module's "Print..." action.
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/DateTime.h"

class IVekBrowser;
class QAction;
class QObject;
class TBroardcastManager;
class TmdlPrintableReport;
class TVekCustomAction;
class TVekStore;

struct TPrintHostLinks {
  std::function<IVekBrowser*()> ActiveBrowser;
  // The exchange's time; 0 while unknown (the local time is used then).
  std::function<TDateTime()> SystemDateTime;
  std::function<TVekStore*()> MainStore;
  std::function<TBroardcastManager*()> BroadcastManager;
};

class TPrintHost {
public:
  // Owner: the main window (the module's preview opens over it).
  TPrintHost(QObject* owner, TPrintHostLinks links);
  ~TPrintHost();
  TPrintHost(const TPrintHost&) = delete;
  TPrintHost& operator=(const TPrintHost&) = delete;

  TmdlPrintableReport* Module() const;
  // The module's "Print..." action.
  TVekCustomAction* PrintAction() const;
  // The menu command fires the module's action and follows its enabled state; Ctrl+P.
  void BindCommand(QAction* command);
  // What the module asked to keep available offline.
  const std::vector<TVekCustomAction*>& OfflineActions() const;

  class TImpl;

private:
  TImpl* fImpl; // a child of the owner
};
