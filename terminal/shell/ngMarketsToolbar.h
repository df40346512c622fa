#pragma once
// The markets toolbar: trading engines, their markets and board groups as submenus, each ending in the
// market-level actions (Secs, AllTrades, HistByDate, Listing); then AllTurnover and News. An item
// carries its node as the "Tag" property and passes itself to its action as "ActionComponent".
#include <string>

#include "terminal/foundation/EditionDefaults.h"

class QAction;
class QObject;
class QToolBar;
class TImageList;
class TMarketEntity;

// Ranks engines by the engine order; an unlisted engine comes last.
struct TEnginesComparer {
  static int Rank(const std::string& Name);
  static int Compare(const TMarketEntity* Left, const TMarketEntity* Right);
};
// The engine image list's index of an engine (1 to 11), -1 when not listed.
int EngineImageIndex(const std::string& Name);
// "&" doubled, so that a title shows it instead of marking a shortcut.
std::string EscapeAmpersands(const std::string& Text);

struct TMarketsToolbarActions {
  QAction* Secs = nullptr;
  QAction* AllTrades = nullptr;
  QAction* HistByDate = nullptr;
  QAction* Listing = nullptr;
  QAction* AllTurnover = nullptr;
  QAction* News = nullptr; // shown when visible
  TImageList* EngineImages = nullptr;
  TImageList* Images16 = nullptr;
};

void PopulateMarketsToolbar(QToolBar* Bar, const TMarketEntity* Root, const TMarketsToolbarActions& Actions,
                            TQuellbarType Edition);
// Removes every item and hides the toolbar.
void ClearMarketsToolbar(QToolBar* Bar);
// The node an item (the "ActionComponent" of an action) carries; null when none.
const TMarketEntity* ComponentNode(QObject* Component);
