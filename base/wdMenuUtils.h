#pragma once
// Helpers over menu items: a QAction is an item; one with a menu() is a submenu, whose sub-items are the
// menu's actions. A leaf that is no separator carries a command (our action class drives such QActions).
#include <functional>

class QAction;

// How an item's command is brought up to date before it is counted (our action class binds its update
// pass here); nothing when unset.
std::function<void(QAction*)>& MenuActionUpdate();

int CountVisibleItems(QAction* item);
// Visible and either a command or a submenu with an active sub-item.
bool IsItemActive(QAction* item);
// 0 for null.
int CountActiveItems(QAction* item);
// The index-th active sub-item, or null.
QAction* ActiveItemByIndex(QAction* item, int index);
// Updates the commands last to first and makes the item visible only when something under it is usable
// (separators never count); returns that visibility.
bool UpdateSubMenu(QAction* item);
