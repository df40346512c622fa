#pragma once
// A stand-in main window for the desktop's tests: the host interfaces, a desktop panel, contexts as
// plain text, and a test window class registered by code.
#include <map>
#include <set>
#include <memory>
#include <string>

#include <stdlib.h>

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/rtl/Interfaces.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdBaseChildFrame.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdSessionSource.h"
#include "tests/support/TestFiles.h"

// Temporary XDG folders for the process (settings, runtime, state), made once; a child process of a test
// that shares its parent's folders sets QUELLBAR_TEST_KEEP_XDG.
inline void UseTemporaryXdgFolders() {
  static bool done = false;
  if (done || getenv("QUELLBAR_TEST_KEEP_XDG")) return;
  done = true;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    std::string dir = testfiles::MakeTempDir("quellbar-shell");
    if (!dir.empty()) setenv(var, dir.c_str(), 1);
  }
}

// A data manager that is open, with the information-service client in a state the test sets.
class TFakeDataManager : public IShellDataManager {
public:
  bool Connect(const std::string&, const std::string&) override { return true; }
  void Disconnect(bool, bool, bool) override {}
  TShellDataState State() override { return sdsOpen; }
  TVornaClientState ClientState() override { return Client; }
  bool ClientConnected() override { return Client == vcsConnected; }
  void SetUseCacheData(bool) override {}
  std::string Login() override { return "trader"; }
  TVornaClientState Client = vcsConnected;
};

// A context: a code and a text that decides equality.
class TTestContext : public TInterfacedObject {
public:
  TTestContext(std::string code, std::string key) : Code(std::move(code)), Key(std::move(key)) {}
  std::string Code, Key;
};

class TTestChild : public TfrBaseChild {
public:
  explicit TTestChild(QWidget* owner) : TfrBaseChild(owner) { AddClassName("TTestChild"); }
  static const TChildClass& Class() {
    static const TChildClass cls("TTestChild", &TfrBaseChild::Class(), [](QWidget* o) { return new TTestChild(o); },
                                 {.LayoutName = std::string("TestWin"),
                                  .Behaviour = TChildBehaviour{cbContextRequired, cbDuplicatable}});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
  std::string LayoutCode() override { return Context ? Context->Code : std::string(); }
  IRef<TTestContext> Context;
  int Defaults = 0;
  void SetDefaultLayout() override { ++Defaults; }
};

// The host side of test contexts (a context per code, windows captioned by it), over a host class.
template <class Base> class TTestContexts : public Base {
public:
  using Base::Base;
  bool PrepareContext(const std::string& code, TVekMarketType, IRef<IInterface>& context) override {
    if (Refused.count(code)) return false;
    context = IRef<IInterface>(new TTestContext(code, code));
    return true;
  }
  IRef<IInterface> CopyContext(TfrBaseChild* child) override {
    auto* t = dynamic_cast<TTestChild*>(child);
    return t && t->Context ? IRef<IInterface>(new TTestContext(t->Context->Code, t->Context->Key)) : nullptr;
  }
  IRef<IInterface> ChildContext(TfrBaseChild* child) override {
    auto* t = dynamic_cast<TTestChild*>(child);
    return t && t->Context ? IRef<IInterface>(t->Context.get()) : nullptr;
  }
  void SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) override {
    if (auto* t = dynamic_cast<TTestChild*>(child)) {
      t->Context = dynamic_cast<TTestContext*>(context.get());
      if (t->Context) t->SetCaption("Window " + t->Context->Code);
    }
  }
  bool EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) override {
    auto* x = dynamic_cast<TTestContext*>(a.get());
    auto* y = dynamic_cast<TTestContext*>(b.get());
    return x && y && x->Key == y->Key;
  }
  // Codes whose context the role check refuses.
  std::set<std::string> Refused;
};

class TTestHostBase : public QWidget, public IMDIManagerHost, public IDesktopDockSite, public IChildWindowHost {
public:
  // With a toolbar the manager keeps its sheet tabs there.
  explicit TTestHostBase(bool withToolbar = false) {
    setObjectName("TestMain");
    resize(800, 600);
    Desktop = new QWidget(this);
    Desktop->setGeometry(0, 0, 800, 600);
    Application().SetMainForm(this);
    if (withToolbar) {
      Toolbar = new QToolBar(this);
      Toolbar->addSeparator(); // the tabs begin after it, as on the main window
    }
    Manager = std::make_unique<TMDIManager>(this, Desktop, Toolbar);
    Manager->KeyState = [this] { return Keys; };
    for (const char* n : {"CopyWindow", "AlwaysOnTop", "CloseWindow"}) {
      auto* a = new QAction(QString::fromLatin1(n), this);
      a->setObjectName(n);
      Actions[n] = a;
    }
  }
  ~TTestHostBase() override {
    Manager.reset();
    if (Application().MainForm() == this) Application().SetMainForm(nullptr);
  }
  // IMDIManagerHost
  TImageList* GetPageImages() override { return &Pages; }
  TImageList* GetImages16() override { return &Images; }
  QAction* GetGoToWindowAction() override { return nullptr; }
  int GetToolBarStartIndex() override { return 0; }
  IRef<IXmlNode> FindTemplate(const std::string&, const std::string&) override { return nullptr; }
  // IDesktopDockSite
  QWidget* DockSite() override { return this; }
  // IChildWindowHost
  TMDIManager* DesktopManager() override { return Manager.get(); }
  TImageList* ChildImages16() override { return &Images; }
  TImageList* ChildPageImages() override { return &Pages; }
  QAction* ChildMenuAction(const std::string& name) override {
    auto it = Actions.find(name);
    return it == Actions.end() ? nullptr : it->second;
  }
  void PopulateMoveToSheet(QMenu* menu) override { Manager->PopulateMoveToLayerMenu(menu); }

  // Opens a test window for a context key and displays it.
  TTestChild* Open(const std::string& key, bool force = false) {
    IRef<IInterface> ctx(new TTestContext("Code" + key, key));
    auto* c = static_cast<TTestChild*>(Manager->AppendChild(&TTestChild::Class(), ctx, nullptr, force));
    if (c) c->Display();
    return c;
  }

  QWidget* Desktop;
  QToolBar* Toolbar = nullptr;
  std::unique_ptr<TMDIManager> Manager;
  TImageList Images, Pages;
  std::map<std::string, QAction*> Actions;
  Qt::KeyboardModifiers Keys = Qt::NoModifier;
};

using TTestHost = TTestContexts<TTestHostBase>;
