/*
 * Answers whether a command on the focused or selected rows of a table window may run now. The
 * display overloads cast to a browser and pass null when the cast fails, so a window that is no
 * browser gets false. The ByAction tests join the row test to a search for the window's context
 * code among an owner's actions. Nothing is stored between calls.
 */
#include "terminal/foundation/wdRecordOps.h"

#include "grid/VekBookmarks.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Tables.h"

namespace {

IVekBrowser* AsBrowser(IVekDisplay* Display) {
  return dynamic_cast<IVekBrowser*>(Display);
}

std::string ContextCode(IVekBrowser* Browser) {
  IRef<IVekBrowseContext> context = Browser->GetBrowseContext();
  return context ? context->GetCode() : std::string();
}

} // namespace

bool SingleRecOpEnabled(IVekBrowser* Browser, bool NeedCurrent) {
  if (!Browser) return false;
  TVekRecord* current = Browser->GetCurrent();
  if (NeedCurrent && !current) return false;
  TVekGridBookmarks* selection = Browser->GetSelection();
  if (!selection || selection->Count() == 0) return true;
  // A single selected row counts only when it is also the focused one: with row 5 selected and row
  // 7 focused the answer is false, whatever NeedCurrent says.
  return selection->Count() == 1 && current && selection->Contains(current);
}

bool SingleRecOpEnabled(IVekDisplay* Display, bool NeedCurrent) {
  return SingleRecOpEnabled(AsBrowser(Display), NeedCurrent);
}

bool MultiRecOpEnabled(IVekBrowser* Browser, bool AllowSingle) {
  if (!Browser) return false;
  TVekRecord* current = Browser->GetCurrent();
  if (!current) return false;
  TVekGridBookmarks* selection = Browser->GetSelection();
  if (selection && selection->Count() > 0 && !selection->Contains(current)) return false;
  // The focused row is known to be in the selection here, or nothing is selected, so the single
  // test fails only from two selected rows up. With AllowSingle false, three selected rows give
  // true, one or none false.
  return AllowSingle || !SingleRecOpEnabled(Browser, true);
}

bool MultiRecOpEnabled(IVekDisplay* Display, bool AllowSingle) {
  return MultiRecOpEnabled(AsBrowser(Display), AllowSingle);
}

bool MatchSource(const std::string& Code, QObject* Actions) {
  if (!Actions) return false;
  for (TVekContextAction* a : Actions->findChildren<TVekContextAction*>(Qt::FindDirectChildrenOnly))
    if (a->GetCode() == Code) return true;
  return false;
}

bool MatchSource(const std::string& Code, QObject* Actions1, QObject* Actions2) {
  return MatchSource(Code, Actions1) || MatchSource(Code, Actions2);
}

bool MatchBrowser(IVekBrowser* Browser, QObject* BrowseActions) {
  if (!Browser || !BrowseActions) return false;
  IRef<IVekBrowseContext> context = Browser->GetBrowseContext();
  TVekTable* table = context ? context->GetTable() : nullptr;
  if (!table) return false;
  for (TVekBrowseAction* a : BrowseActions->findChildren<TVekBrowseAction*>(Qt::FindDirectChildrenOnly))
    if (SameText(a->Table(), table->Name())) return true;
  return false;
}

bool SingleOpEnabledByAction(IVekBrowser* Browser, QObject* Actions) {
  // The row test must stay first: it is false for a null Browser, which ContextCode would
  // dereference.
  return SingleRecOpEnabled(Browser, true) && MatchSource(ContextCode(Browser), Actions);
}

bool MultiOpEnabledByAction(IVekBrowser* Browser, QObject* Actions, bool AllowSingle) {
  return MultiRecOpEnabled(Browser, AllowSingle) && MatchSource(ContextCode(Browser), Actions);
}
