#pragma once
// Published properties of Qt object trees, for the translator's Localize and ExpandClassVars: a form or
// frame is the container; its components are the descendants with an objectName, found by name (a
// frame's own components are reached through the frame: "frSample.lbName.Caption").
//
// Properties: "Caption" (a window's title, a label's, button's or action's text, a group box's title, a
// tab page's tab text, a menu's title), "Text" (edits), "Hint" (tool tip), "Items" (the lines of list and
// combo boxes). An object that implements IPublished itself is used as it is.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "support/locale/Published.h"

class TWidgetPublished : public IPublished {
public:
  TWidgetPublished(QObject* object, std::vector<std::string> classChain);
  ~TWidgetPublished() override;

  std::vector<std::string> ClassChain() const override { return fChain; }
  std::vector<TPublishedProperty> Properties() override;
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override;
  IPublished* FindComponent(std::string_view name) override;

  // The components of the container, in creation order, not descending into nested containers (frames).
  std::vector<QObject*> Components() const;
  // The published view of a component (or the container itself).
  IPublished* Published(QObject* object);

  // Appends a subclass's name to the class chain (constructors of forms and frames).
  void AddClassName(const std::string& name) { fChain.push_back(name); }

  // Marks a widget as a nested container (a frame): its components are its own.
  static void MarkContainer(QObject* object);
  static bool IsContainer(const QObject* object);

private:
  QPointer<QObject> fObject;
  std::vector<std::string> fChain;
  std::map<QObject*, std::unique_ptr<IPublished>> fViews;
};
