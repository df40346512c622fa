/*
 * Wraps QAction so that an action keeps its own caption, hint, enabled, visible and checked state
 * and passes changes on to Qt. A click on a menu item or button arrives through triggered, goes to
 * Fire and from there to Execute, which refreshes the state with Update before the execute hook or
 * OnExecute runs. Actions register with one shared updater while they live, and it calls Update on
 * them when the event loop goes idle. The last part describes the properties as entries with
 * getters and setters bound to the living action.
 */
#include "grid/action/VekActionBase.h"

#include <algorithm>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

TVekCustomAction::TVekCustomAction(QObject* owner) : QAction(owner) {
  TVekActionUpdater::Instance().Add(this);
  connect(this, &QAction::triggered, this, [this] {
    // the widget that fired: a menu showing this action or a tool button standing for it
    QObject* component = nullptr;
    // A menu match replaces a button found earlier, while a button counts only when nothing has
    // been found yet, so the menu wins in whatever order the objects come.
    for (QObject* o : associatedObjects()) {
      if (auto* m = qobject_cast<QMenu*>(o); m && m->activeAction() == this) component = m;
      else if (auto* b = qobject_cast<QToolButton*>(o); b && !component && (b->isDown() || b->underMouse()))
        component = b;
    }
    Fire(component);
  });
}

TVekCustomAction::~TVekCustomAction() { TVekActionUpdater::Instance().Remove(this); }

std::string TVekCustomAction::Name() const { return objectName().toStdString(); }

void TVekCustomAction::SetName(const std::string& value) { setObjectName(QString::fromStdString(value)); }

void TVekCustomAction::ApplyText() {
  // Qt menus show the part after a tab in the shortcut column: caption "Open" with the keys
  // "Ctrl+O" becomes "Open", a tab and "Ctrl+O".
  QString t = QString::fromStdString(fCaption);
  const std::string keys = ShortCutToText(fShortCut);
  if (!keys.empty()) t += '\t' + QString::fromStdString(keys);
  setText(t);
}

void TVekCustomAction::SetCaption(const std::string& value) {
  if (value == fCaption) return;
  fCaption = value;
  ApplyText();
}

void TVekCustomAction::SetHint(const std::string& value) {
  if (value == fHint) return;
  fHint = value;
  // "short|long": the tool tip shows the first part, the status line the second
  const size_t bar = value.find('|');
  // Without a bar, substr(0, npos) is the whole text, so both places show the same. "Save|Writes
  // the file" gives the tip "Save" and the status "Writes the file".
  setToolTip(QString::fromStdString(value.substr(0, bar)));
  setStatusTip(QString::fromStdString(bar == std::string::npos ? value : value.substr(bar + 1)));
}

void TVekCustomAction::SetEnabled(bool value) {
  // Compared with the own field, not with isEnabled(), because QAction can also report false for
  // reasons of its own, such as a disabled QActionGroup.
  if (value == fEnabled) return;
  fEnabled = value;
  setEnabled(value);
}

void TVekCustomAction::SetVisible(bool value) {
  if (value == fVisible) return;
  fVisible = value;
  setVisible(value);
}

void TVekCustomAction::SetChecked(bool value) {
  if (value == fChecked) return;
  fChecked = value;
  // QAction ignores setChecked(true) while it is not checkable, so this has to come first.
  if (value) setCheckable(true);
  setChecked(value);
}

void TVekCustomAction::SetAutoCheck(bool value) {
  fAutoCheck = value;
  if (value) setCheckable(true);
}

void TVekCustomAction::SetShortCut(TShortCut value) {
  if (value == fShortCut) return;
  fShortCut = value;
  ApplyText();
}

bool TVekCustomAction::IsShortCut(TShortCut key) const {
  // Zero means no shortcut; without this test a key of 0 would match an action that has none set.
  if (!key) return false;
  return key == fShortCut || std::find(SecondaryShortCuts.begin(), SecondaryShortCuts.end(), key) != SecondaryShortCuts.end();
}

std::function<bool(TVekCustomAction*)>& TVekCustomAction::ExecuteHook() {
  static std::function<bool(TVekCustomAction*)> hook;
  return hook;
}

std::function<bool(TVekCustomAction*)>& TVekCustomAction::UpdateHook() {
  static std::function<bool(TVekCustomAction*)> hook;
  return hook;
}

std::function<void(TVekCustomAction*, const Exception&)>& TVekCustomAction::ErrorHandler() {
  static std::function<void(TVekCustomAction*, const Exception&)> handler = [](TVekCustomAction* a, const Exception& e) {
    qWarning("action %s: %s", a->Name().c_str(), e.Message.c_str());
  };
  return handler;
}

bool TVekCustomAction::DoExecute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TVekCustomAction::Execute() {
  // a checkable action of Qt has flipped its state already; ours follows AutoCheck
  if (isCheckable() && isChecked() != fChecked) setChecked(fChecked);
  // The last pass may be older than the change that disables the action, so the state is refreshed
  // first; OnUpdate can clear fEnabled here and the next line then refuses.
  Update();
  if (!fEnabled) return false;
  // A checked action with a group index above 0 stays checked when run again, as a radio item
  // does; with index 0 it toggles. The flip comes before the hook and OnExecute, so both see the
  // new state.
  if (fAutoCheck && !(fChecked && fGroupIndex > 0)) SetChecked(!fChecked);
  if (auto& hook = ExecuteHook(); hook && hook(this)) return true;
  return DoExecute();
}

bool TVekCustomAction::Update() {
  if (auto& hook = UpdateHook(); hook && hook(this)) return true;
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TVekCustomAction::Fire(QObject* component) {
  // A handler may run a nested event loop, such as a modal dialog, in which the action can be
  // triggered again; that second call is dropped.
  if (fFiring) return;
  fFiring = true;
  // OnExecute may delete the action, for example by closing the form that owns it, so members are
  // touched afterwards only while this guarded pointer is still set.
  QPointer<TVekCustomAction> self(this);
  fActionComponent = component;
  try {
    Execute();
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    if (self && ErrorHandler()) ErrorHandler()(this, e);
  } catch (const std::exception& e) {
    if (self && ErrorHandler()) ErrorHandler()(this, Exception(e.what()));
  }
  if (!self) return;
  fActionComponent = nullptr;
  fFiring = false;
}

struct TVekActionUpdater::TState {
  std::vector<TVekCustomAction*> Actions;
  QMetaObject::Connection Idle;
  // Invalid until a first pass has ended, so the first idle call runs at once.
  QElapsedTimer Last;
  QTimer* Delay = nullptr;
  bool Running = false;
};

TVekActionUpdater& TVekActionUpdater::Instance() {
  // never destroyed: actions held by other static objects may leave it at process exit
  static auto* updater = new TVekActionUpdater;
  return *updater;
}

TVekActionUpdater::TVekActionUpdater() : fState(new TState) {}

void TVekActionUpdater::Add(TVekCustomAction* action) {
  fState->Actions.push_back(action);
  auto* app = QCoreApplication::instance();
  // Hooks the event loop once, at the first Add on the GUI thread with an application object
  // present. Actions created earlier stay in the list and are served once a later Add connects.
  if (!fState->Idle && app && QThread::currentThread() == app->thread())
    if (auto* d = QAbstractEventDispatcher::instance(app->thread())) {
      fState->Idle = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, app, [this] { Idle(); });
      fState->Delay = new QTimer(app);
      fState->Delay->setSingleShot(true);
      QObject::connect(fState->Delay, &QTimer::timeout, app, [this] { Idle(); });
      // the application's end frees the timer and the connection
      QObject::connect(app, &QObject::destroyed, [this] {
        fState->Idle = {};
        fState->Delay = nullptr;
      });
    }
}

void TVekActionUpdater::Remove(TVekCustomAction* action) {
  auto& a = fState->Actions;
  auto it = std::find(a.begin(), a.end(), action);
  if (it != a.end()) *it = nullptr; // compacted after a pass, so a running pass keeps its place
  if (!fState->Running) a.erase(std::remove(a.begin(), a.end(), nullptr), a.end());
}

void TVekActionUpdater::Idle() {
  // An Update that runs a nested event loop brings aboutToBlock here again; Running keeps that
  // from starting a pass inside the pass.
  if (!Enabled || fState->Running) return;
  // Too early for a pass, so the single-shot timer makes up for it; a loop without further events
  // would otherwise sleep on with stale states. With Interval 100 and 30 ms gone it is set to 71
  // ms, the extra 1 keeping it from firing just short of the interval.
  if (fState->Last.isValid() && fState->Last.elapsed() < Interval) {
    if (fState->Delay && !fState->Delay->isActive())
      fState->Delay->start(int(Interval - fState->Last.elapsed()) + 1);
    return;
  }
  UpdateActions();
}

void TVekActionUpdater::UpdateActions() {
  if (fState->Running) return;
  fState->Running = true;
  ++fPass;
  auto& a = fState->Actions;
  // actions made during the pass wait for the next one
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    // Read by index at each step: an Update may create actions and make the vector move its
    // storage, or remove one and leave null here.
    TVekCustomAction* action = a[i];
    if (!action) continue;
    try {
      action->Update();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
      if (TVekCustomAction::ErrorHandler()) TVekCustomAction::ErrorHandler()(action, e);
    } catch (const std::exception& e) {
      if (TVekCustomAction::ErrorHandler()) TVekCustomAction::ErrorHandler()(action, Exception(e.what()));
    }
  }
  a.erase(std::remove(a.begin(), a.end(), nullptr), a.end());
  fState->Running = false;
  fState->Last.start();
}

TPublishedProperty PublishedText(std::string name, std::function<std::string()> get,
                                 std::function<void(const std::string&)> set) {
  // Copied rather than moved, since the typed accessors and the stored test below capture get and
  // set as well.
  TPublishedProperty p{std::move(name), TPublishedKind::pkString, get, set, {}};
  p.GetValue = [get] { return Variant(get()); };
  p.SetValue = [set](const Variant& v) { set(v.AsString()); };
  p.Stored = [get] { return !get().empty(); };
  return p;
}

TPublishedProperty PublishedValue(std::string name, std::function<Variant()> get,
                                  std::function<void(const Variant&)> set, std::function<bool()> stored) {
  TPublishedProperty p{std::move(name), TPublishedKind::pkOther, {}, {}, {}};
  p.GetValue = std::move(get);
  p.SetValue = std::move(set);
  p.Stored = std::move(stored);
  return p;
}

std::vector<std::string> TVekCustomAction::ClassChain() const {
  return {"TObject", "TPersistent", "TComponent", "TBasicAction", "TContainedAction", "TCustomAction"};
}

std::vector<TPublishedProperty> TVekCustomAction::Properties() {
  std::vector<TPublishedProperty> r;
  for (const char* name : {"AutoCheck", "Caption", "Checked", "Enabled", "GroupIndex", "HelpContext", "HelpKeyword",
                           "HelpType", "Hint", "ImageIndex", "ShortCut", "SecondaryShortCuts", "Visible"})
    r.push_back(StandardProperty(name));
  return r;
}

// Binds getter, setter and stored test to this, so an entry must not be used after the action is
// gone. The helpers capture locals by reference and run only within this call, whereas the lambdas
// kept in the entry hold what they need by value. An unknown name raises EArgumentException.
TPublishedProperty TVekCustomAction::StandardProperty(const std::string& name) {
  auto text = [&](std::function<std::string()> get, std::function<void(const std::string&)> set) {
    return PublishedText(name, std::move(get), std::move(set));
  };
  auto value = [&](std::function<Variant()> get, std::function<void(const Variant&)> set, std::function<bool()> stored) {
    return PublishedValue(name, std::move(get), std::move(set), std::move(stored));
  };
  // Stored when the value differs from fallback, so each fallback has to equal the field's initial
  // value in the class: Enabled is left out while true and stored when false.
  auto flag = [&](bool (TVekCustomAction::*get)() const, void (TVekCustomAction::*set)(bool), bool fallback) {
    return value([this, get] { return Variant((this->*get)()); }, [this, set](const Variant& v) { (this->*set)(v.AsBoolean()); },
                 [this, get, fallback] { return (this->*get)() != fallback; });
  };
  auto number = [&](int (TVekCustomAction::*get)() const, void (TVekCustomAction::*set)(int), int fallback) {
    return value([this, get] { return Variant(int32_t((this->*get)())); },
                 [this, set](const Variant& v) { (this->*set)(int(v.AsInt64())); },
                 [this, get, fallback] { return (this->*get)() != fallback; });
  };
  if (name == "AutoCheck") return flag(&TVekCustomAction::AutoCheck, &TVekCustomAction::SetAutoCheck, false);
  if (name == "Caption") return text([this] { return Caption(); }, [this](const std::string& s) { SetCaption(s); });
  if (name == "Checked") return flag(&TVekCustomAction::Checked, &TVekCustomAction::SetChecked, false);
  if (name == "Enabled") return flag(&TVekCustomAction::Enabled, &TVekCustomAction::SetEnabled, true);
  if (name == "Visible") return flag(&TVekCustomAction::Visible, &TVekCustomAction::SetVisible, true);
  if (name == "GroupIndex") return number(&TVekCustomAction::GroupIndex, &TVekCustomAction::SetGroupIndex, 0);
  if (name == "HelpContext") return number(&TVekCustomAction::HelpContext, &TVekCustomAction::SetHelpContext, 0);
  if (name == "ImageIndex") return number(&TVekCustomAction::ImageIndex, &TVekCustomAction::SetImageIndex, -1);
  if (name == "HelpKeyword") return text([this] { return HelpKeyword(); }, [this](const std::string& s) { SetHelpKeyword(s); });
  if (name == "Hint") return text([this] { return Hint(); }, [this](const std::string& s) { SetHint(s); });
  if (name == "HelpType")
    return value([this] { return Variant(HelpType() == htKeyword ? "htKeyword" : "htContext"); },
                 [this](const Variant& v) { SetHelpType(SameText(v.AsString(), "htContext") ? htContext : htKeyword); },
                 [this] { return HelpType() != htKeyword; });
  if (name == "ShortCut")
    return value([this] { return Variant(ShortCutToText(ShortCut())); },
                 [this](const Variant& v) { SetShortCut(VarIsStr(v) ? TextToShortCut(v.AsString()) : TShortCut(v.AsInt64())); },
                 [this] { return ShortCut() != 0; });
  if (name == "SecondaryShortCuts") {
    // one shortcut text a line
    TPublishedProperty p{name, TPublishedKind::pkStrings,
                         [this] {
                           std::string t;
                           for (TShortCut s : SecondaryShortCuts) t += ShortCutToText(s) + "\r\n";
                           return t;
                         },
                         [this](const std::string& t) {
                           SecondaryShortCuts.clear();
                           size_t i = 0;
                           while (i < t.size()) {
                             // Either character ends a piece, so "A\r\nB" splits into "A", an
                             // empty piece and "B"; a piece that parses to 0 is not added.
                             size_t j = t.find_first_of("\r\n", i);
                             if (j == std::string::npos) j = t.size();
                             if (TShortCut s = TextToShortCut(t.substr(i, j - i))) SecondaryShortCuts.push_back(s);
                             i = j + 1;
                           }
                         },
                         {}};
    p.Stored = [this] { return !SecondaryShortCuts.empty(); };
    return p;
  }
  throw EArgumentException("No standard action property \"" + name + "\"");
}
