#pragma once
// The action list: a named component that groups the actions of a form or data module and asks its
// OnUpdate handler first whenever one of them is updated.
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

class TVekCustomAction;

// The action's own list is asked first (the application's update hook calls this before anything else):
// true when the list's OnUpdate handled the update.
bool ActionListUpdate(TVekCustomAction* Action);

class TActionList : public QObject {
public:
  explicit TActionList(QObject* Owner = nullptr);
  // Adds the action once; a destroyed action leaves the list.
  void Add(TVekCustomAction* Action);
  void Remove(TVekCustomAction* Action);
  int Count() const;
  TVekCustomAction* Actions(int Index) const;
  // The action list's update event: Handled set true ends the action's own update.
  bool UpdateAction(TVekCustomAction* Action);
  std::function<void(TVekCustomAction* Action, bool& Handled)> OnUpdate;

  // The list an action was added to, or null.
  static TActionList* ListOf(TVekCustomAction* Action);

private:
  void Prune() const;
  mutable std::vector<QPointer<TVekCustomAction>> fActions;
};
