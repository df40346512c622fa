#pragma once
// TfrBaseChild: the base of every window on the desktop. A window class is described by a class
// reference (TChildClass): its layout name, behaviour flags, single instance and how to make one. The
// registry maps a layout name to a factory class and, per factory, a code to the class that shows it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QMetaObject>
#include <QPointer>

#include "base/wdBaseFrame.h"
#include "controls/controls/MDI.h"
#include "grid/action/VekMarketType.h"
#include "platform/vcl/Types.h"
#include "platform/xml/zrXML.h"
#include "terminal/foundation/wdSettings.h"

class QMenu;
class QAction;
class TfrBaseChild;
class TMDIManager;

enum TLayoutMode { lmComplete, lmTemplate, lmLastUsed };

enum TChildBehaviourOption { cbContextRequired, cbDuplicatable, cbAlwaysOnTop, cbNoInstanceIndex, cbCustomSortOrder };

struct TChildBehaviour {
  uint8_t Bits = 0;
  constexpr TChildBehaviour() = default;
  constexpr TChildBehaviour(std::initializer_list<TChildBehaviourOption> options) {
    for (auto o : options) Bits |= uint8_t(1u << o);
  }
  constexpr bool Contains(TChildBehaviourOption o) const { return Bits & (1u << o); }
  constexpr bool Empty() const { return Bits == 0; }
  constexpr bool operator==(const TChildBehaviour&) const = default;
};

class TChildClass;
// Class references of child windows.
using TBaseChildClass = const TChildClass*;
using TChildFactory = TBaseChildClass;
using TfrBaseChildClass = TBaseChildClass;

// A class reference: the class operations of a child window class. A class without its own layout
// name or behaviour takes its parent's. Subclass it to override GetChildClass or Singleton.
class TChildClass {
public:
  using TCreate = std::function<TfrBaseChild*(QWidget* owner)>;
  struct TTraits {
    std::optional<std::string> LayoutName = std::nullopt;
    std::optional<TChildBehaviour> Behaviour = std::nullopt;
    std::function<TfrBaseChild*()> Singleton = nullptr;
  };
  TChildClass(std::string className, TBaseChildClass parent, TCreate create);
  TChildClass(std::string className, TBaseChildClass parent, TCreate create, TTraits traits);
  virtual ~TChildClass() = default;
  TChildClass(const TChildClass&) = delete;
  TChildClass& operator=(const TChildClass&) = delete;

  const std::string& ClassName() const { return fClassName; }
  TBaseChildClass ClassParent() const { return fParent; }
  // This class or one derived from it.
  bool InheritsFrom(TBaseChildClass other) const;

  virtual std::string LayoutName() const;
  virtual TChildBehaviour Behaviour() const;
  virtual TfrBaseChild* Singleton() const;
  // This class when its layout name is empty, else the class mapped to the code in the factory of
  // that name, else the factory. EListError "Factory for %s not found" without a factory.
  virtual TBaseChildClass GetChildClass(const std::string& code) const;
  // A new window owned by owner; EAbstractError for a class that cannot be made.
  TfrBaseChild* Create(QWidget* owner) const;
  // Maps code to cls in the factory registered under this class's layout name.
  void RegisterChild(const std::string& code, TBaseChildClass cls) const;

private:
  std::string fClassName;
  TBaseChildClass fParent;
  TCreate fCreate;
  TTraits fTraits;
};

// A registered factory and its codes.
class TFactoryInfo {
public:
  explicit TFactoryInfo(TBaseChildClass factory) : Factory(factory) {}
  TBaseChildClass Factory;
  TBaseChildClass FindChild(const std::string& code) const;
  TBaseChildClass GetChild(const std::string& code) const;
  // A code registered before keeps its first class.
  void Register(const std::string& code, TBaseChildClass cls);
  int Count() const { return int(fMapping.size()); }

private:
  struct TLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, TBaseChildClass, TLess> fMapping;
};

// The offset added to saved bounds while the desktop copies an open window's layout for a new one.
extern TPoint LayoutShift;

class TfrBaseChild : public TfrBase, public ISettingsObserver, public IMDIChild, public TComponentInterface {
public:
  // Made with the main window as owner (the Qt parent until the window is framed).
  explicit TfrBaseChild(QWidget* owner);
  ~TfrBaseChild() override;

  // ---- class operations
  static const TChildClass& Class();
  // The class of this object; every subclass overrides it.
  virtual const TChildClass& ClassType() const { return Class(); }
  // Registers a factory under its layout name; an empty or taken name is ignored.
  static void RegisterFactory(TBaseChildClass factory);
  static void RegisterChild(TBaseChildClass factory, const std::string& code, TBaseChildClass cls) {
    factory->RegisterChild(code, cls);
  }
  static TBaseChildClass GetChildFactory(const std::string& name);
  // The first class mapped to code in any factory, factories in layout-name order; null when none.
  static TBaseChildClass FindChildClass(const std::string& code);
  // The registered factories by layout name (tests, diagnostics).
  static const TFactoryInfo* FactoryInfo(const std::string& name);

  // ---- instance operations
  virtual int GetViewID() { return 0; }
  virtual void SetViewID(int) {}
  virtual std::string LayoutCode() { return {}; }
  virtual std::string LayoutCodeShort() { return LayoutCode(); }
  virtual void SetDefaultLayout() {}
  virtual void FrameSetup();
  virtual void Activate(const IRef<IInterface>& context);
  virtual void Display();
  virtual void RequestUpdate() {}
  virtual TVekMarketType Market();
  void SettingsChanged() override {}

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& text);
  int InstanceIndex() const { return fInstanceIndex; }
  void SetInstanceIndex(int n);
  int DisplayCount() const { return fDisplayCount; }
  TMDIFrame* Frame() const { return fFrame; }
  QWidget* Owner() const { return fOwner; }
  // The desktop manager of the main window up the owner chain; null when none.
  TMDIManager* Desktop() const { return fDesktop; }
  QMenu* CaptionMenu() const { return fCaptionMenu; }

  // IMDIChild
  QWidget* Interior() override { return this; }
  void SetFrame(TMDIFrame* frame) override;

  void LoadLayout(const IRef<IXmlNode>& node, TLayoutMode mode);
  void SaveLayout(const IRef<IXmlNode>& node, TLayoutMode mode);
  bool OutOfScreen();
  void UpdateCaption();
  // The caption menu's handlers (public for the desktop and tests).
  void CaptionMenuPopup();
  void HeaderPositionClick(QAction* sender);

  // The design size requested as the frame's client size.
  virtual QSize DesignSize() const { return {800, 416}; }

protected:
  virtual void DoLoadLayout(const IRef<IXmlNode>& node, TLayoutMode mode);
  virtual void DoSaveLayout(const IRef<IXmlNode>& node, TLayoutMode mode);
  // Qt's Loaded: localises once the subclass is complete (first polish).
  bool event(QEvent* e) override;

private:
  void CreateCaptionMenu();
  TSnapping* DesktopSnapping() const;
  std::string fCaption;
  int fInstanceIndex = 0;
  int fDisplayCount = 0;
  TMDIFrame* fFrame = nullptr;
  QPointer<QWidget> fOwner;
  TMDIManager* fDesktop = nullptr;
  QMenu* fCaptionMenu = nullptr;
  QMetaObject::Connection fMenuConnection;
  bool fLoaded = false;
};

// How the child windows find their desktop manager and the main window's images and actions: the
// main window implements it; the owner chain is searched for it.
class IChildWindowHost {
public:
  virtual TMDIManager* DesktopManager() = 0;
  virtual TImageList* ChildImages16() = 0;
  virtual TImageList* ChildPageImages() = 0;
  // The main window's action of that name ("CopyWindow", "AlwaysOnTop", "CloseWindow"), or null.
  virtual QAction* ChildMenuAction(const std::string& name) = 0;
  // Fills the "Move To Sheet" submenu when it opens.
  virtual void PopulateMoveToSheet(QMenu* menu) = 0;

protected:
  virtual ~IChildWindowHost() = default;
};

IChildWindowHost* FindChildWindowHost(QWidget* owner);
