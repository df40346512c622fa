#pragma once
// Whether an operation on the current or the selected rows of a table window may run.
#include <string>

class QObject;
class IVekBrowser;
class IVekDisplay;

// A current row (when needed), and no selection, or only the focused row selected.
bool SingleRecOpEnabled(IVekBrowser* Browser, bool NeedCurrent);
bool SingleRecOpEnabled(IVekDisplay* Display, bool NeedCurrent);
// A current row that is among the selected ones (when any); unless AllowSingle, more than that row alone.
bool MultiRecOpEnabled(IVekBrowser* Browser, bool AllowSingle);
bool MultiRecOpEnabled(IVekDisplay* Display, bool AllowSingle);
// Actions: the owner of the context actions (its children). Code equals one's code, case-sensitive.
bool MatchSource(const std::string& Code, QObject* Actions);
bool MatchSource(const std::string& Code, QObject* Actions1, QObject* Actions2);
// The browser's table is one of the browse actions' tables (ASCII case ignored).
bool MatchBrowser(IVekBrowser* Browser, QObject* BrowseActions);
bool SingleOpEnabledByAction(IVekBrowser* Browser, QObject* Actions);
bool MultiOpEnabledByAction(IVekBrowser* Browser, QObject* Actions, bool AllowSingle);
