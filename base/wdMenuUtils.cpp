/*
 * Walks a menu tree through its QActions and hides submenus that have nothing usable under them.
 * UpdateSubMenu runs the bound update function over the commands; the counting functions only look
 * at visibility and update nothing, so they see the state of the last update.
 */
#include "base/wdMenuUtils.h"

#include <QAction>
#include <QMenu>

namespace {

QList<QAction*> SubItems(QAction* item) {
  return item && item->menu() ? item->menu()->actions() : QList<QAction*>();
}

bool IsCommand(QAction* item) { return item && !item->isSeparator() && !item->menu(); }

void UpdateCommand(QAction* item) {
  if (IsCommand(item) && MenuActionUpdate()) MenuActionUpdate()(item);
}

} // namespace

std::function<void(QAction*)>& MenuActionUpdate() {
  static std::function<void(QAction*)> update;
  return update;
}

int CountVisibleItems(QAction* item) {
  int n = 0;
  for (QAction* a : SubItems(item))
    if (a->isVisible()) ++n;
  return n;
}

bool IsItemActive(QAction* item) {
  if (!item || !item->isVisible() || item->isSeparator()) return false;
  if (IsCommand(item)) return true;
  for (QAction* a : SubItems(item))
    if (IsItemActive(a)) return true;
  return false;
}

int CountActiveItems(QAction* item) {
  int n = 0;
  for (QAction* a : SubItems(item))
    if (IsItemActive(a)) ++n;
  return n;
}

QAction* ActiveItemByIndex(QAction* item, int index) {
  if (index < 0) return nullptr;
  // The && lowers index only on active items: index 1 passes the first active one and returns the
  // second.
  for (QAction* a : SubItems(item))
    if (IsItemActive(a) && index-- == 0) return a;
  return nullptr;
}

// Works from the leaves up: the recursive call settles a submenu's visibility before its parent's
// result is known, and an empty menu ends up hidden.
bool UpdateSubMenu(QAction* item) {
  if (!item) return false;
  bool result = false;
  auto subs = SubItems(item);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    QAction* a = *it;
    if (a->menu()) {
      if (UpdateSubMenu(a)) result = true;
    } else {
      UpdateCommand(a);
      if (a->isVisible() && !a->isSeparator()) result = true;
    }
  }
  item->setVisible(result);
  return result;
}
