#pragma once
// What the main window needs of the export module, without the action modules' interfaces (the
// desktop's headers and those interfaces do not meet in one unit): making the module over a host of
// links into the window, ending its session, and handing it built table resources.
#include <functional>
#include <string>

#include "platform/rtl/Interfaces.h"

class QObject;
class IVekBrowser;
class IVekContext;
class IXmlElement;
class TAVKTableResource;
class TBroardcastManager;
class TVekStore;
class TMainSources;
class TfmMain;

// The main window as the export module reads it.
struct TRTDEHostLinks {
  std::function<TVekStore*()> MainStore;
  // The active desktop window when it is a table window, else null.
  std::function<IVekBrowser*()> ActiveBrowser;
  // Whether the active desktop window is an information-service table window, and the name of its table
  // (empty when it has none).
  std::function<bool(std::string& Table)> ActiveTable;
  std::function<TBroardcastManager*()> BroadcastManager;
  std::function<void(const std::string&)> StatusText;
  // Opens (or brings up) the table window of a browse action's context.
  std::function<void(IVekContext*)> OpenWindow;
  // The change shader, null when the window has none.
  std::function<class IShaderManager*()> ShaderManager;
  // The signal manager, null before it is made.
  std::function<class ISignalManager*()> SignalManager;
};

// The terminal's data sources as the export module reads them.
struct TRTDETerminalLinks {
  // The table resource the context action of a saved initiator obtains (its code, its "Params"
  // element), without a window; null when there is none.
  std::function<TAVKTableResource*(const std::string& Code, const IRef<IXmlElement>& Initiator)> Acquire;
  // A fresh copy of a resource nobody used.
  std::function<void(TAVKTableResource*)> UpdateResource;
};

// The modules' host (a child of Parent) and the registered export module over it; the caller owns the
// module (its unit's global follows it).
QObject* CreateMainRTDEModule(QObject* Parent, TRTDEHostLinks Links);
// Ends the module's session (its exports and their views go), as at a session's close.
void DismissRTDEModule(QObject* Module);
// A built table resource becomes a source of the terminal's module (once per name).
void RTDEResourceBuilt(QObject* Module, TAVKTableResource* Resource);
void SetRTDETerminalLinks(QObject* Module, TRTDETerminalLinks Links);
// The terminal's main window gives its sources to its export module (ngMainRTDE.cpp).
void ConnectMainRTDE(TfmMain& Main, TMainSources& Sources);
// Start-up: the export library, the terminal's module, manager and factory classes; the export in use.
void InitializeNGRTDE();
