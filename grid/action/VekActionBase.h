#pragma once
// The action base of the platform's action lists over QAction: the fields and events of a custom action,
// the component that fired it, the standard execute and update, and the update pass that runs when the
// GUI event loop is about to block.
#include <cstdint>
#include <functional>
#include <string>

#include <QAction>
#include <QPointer>

#include "grid/action/VekShortCut.h"
#include "support/locale/Published.h"

class Exception;

enum THelpType : uint8_t { htKeyword, htContext };

// Property-table entries: a text (stored when not empty), and a typed value with its own stored test.
TPublishedProperty PublishedText(std::string name, std::function<std::string()> get,
                                 std::function<void(const std::string&)> set);
TPublishedProperty PublishedValue(std::string name, std::function<Variant()> get,
                                  std::function<void(const Variant&)> set, std::function<bool()> stored = {});

class TVekCustomAction : public QAction, public IPublished {
public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  using THintEvent = std::function<void(std::string& HintStr, bool& CanShow)>;

  // Owner: the Qt parent (the form or data module whose owner chain the action belongs to).
  explicit TVekCustomAction(QObject* owner = nullptr);
  ~TVekCustomAction() override;

  // The component name (objectName).
  std::string Name() const;
  void SetName(const std::string& value);

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& value);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& value);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);
  bool Checked() const { return fChecked; }
  void SetChecked(bool value);
  bool AutoCheck() const { return fAutoCheck; }
  void SetAutoCheck(bool value);
  int GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int value) { fGroupIndex = value; }
  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int value) { fHelpContext = value; }
  const std::string& HelpKeyword() const { return fHelpKeyword; }
  void SetHelpKeyword(const std::string& value) { fHelpKeyword = value; }
  THelpType HelpType() const { return fHelpType; }
  void SetHelpType(THelpType value) { fHelpType = value; }
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int value) { fImageIndex = value; }
  TShortCut ShortCut() const { return fShortCut; }
  // The menu shows the shortcut; the shell dispatches it (Qt's own shortcut matching is not used).
  void SetShortCut(TShortCut value);
  TShortCutList SecondaryShortCuts;
  // Whether the key is this action's shortcut or one of its secondary ones.
  bool IsShortCut(TShortCut key) const;
  int Tag = 0;

  // The control or menu that fired the action; null when run by code.
  QObject* ActionComponent() const { return fActionComponent; }
  void SetActionComponent(QObject* value) { fActionComponent = value; }

  // The standard execution: the process-wide execute hook, then OnExecute; true when handled.
  virtual bool Execute();
  // The standard update: the process-wide update hook, then OnUpdate; true when handled.
  virtual bool Update();
  // Fired by a menu, a button or a shortcut: records the component, executes and keeps exceptions
  // out of the event loop (they go to the error handler).
  void Fire(QObject* component);

  TNotifyEvent OnExecute, OnUpdate;
  THintEvent OnHint;

  // The application's OnActionExecute / OnActionUpdate: true means handled.
  static std::function<bool(TVekCustomAction*)>& ExecuteHook();
  static std::function<bool(TVekCustomAction*)>& UpdateHook();
  // Where an exception of a fired action goes (EAbort is silent); the default writes a warning.
  static std::function<void(TVekCustomAction*, const Exception&)>& ErrorHandler();

  // The published properties: the standard ones of a custom action in its order.
  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override { return Name(); }
  // One standard property by name ("Caption", "ShortCut", "SecondaryShortCuts" ...), bound to this action.
  TPublishedProperty StandardProperty(const std::string& name);

protected:
  // The basic execute: OnExecute when set; the context actions replace it with their own.
  virtual bool DoExecute();
  void ApplyText();

private:
  std::string fCaption, fHint, fHelpKeyword;
  bool fEnabled = true, fVisible = true, fChecked = false, fAutoCheck = false;
  int fGroupIndex = 0, fHelpContext = 0, fImageIndex = -1;
  THelpType fHelpType = htKeyword;
  TShortCut fShortCut = 0;
  QPointer<QObject> fActionComponent;
  bool fFiring = false;
};

// Updates every live action when the GUI event loop is about to block, at most every 100 ms.
class TVekActionUpdater {
public:
  static TVekActionUpdater& Instance();
  // One pass over every action now (not re-entered).
  void UpdateActions();
  // Passes run so far; caches that live for one pass compare it.
  uint64_t Pass() const { return fPass; }
  int Interval = 100;
  bool Enabled = true;

private:
  friend class TVekCustomAction;
  TVekActionUpdater();
  void Add(TVekCustomAction* action);
  void Remove(TVekCustomAction* action);
  void Idle();
  struct TState;
  TState* fState;
  uint64_t fPass = 0;
};
