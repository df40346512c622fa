/*
 * Keeps the registry of window classes and runs a desktop window from creation to layout saving.
 * RegisterFactory has to come before RegisterChild for the same layout name; later a name and a
 * code are resolved to a TChildClass, whose Create makes the window. A new TfrBaseChild is hidden
 * and has no frame until SetFrame hands it one, and much of the instance code does nothing without
 * it. Layouts pass through LoadLayout and SaveLayout, which prepare snapping or the node and then
 * call the virtual DoLoadLayout and DoSaveLayout. The main window is reached through
 * IChildWindowHost, searched for up the owner chain.
 */
#include "terminal/shell/wdBaseChildFrame.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>

#include "base/wdXmlUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/wdMDI.h"

// DoSaveLayout adds this in every mode except lmTemplate, so it must be zero for an ordinary save.
// With {20, 20}, a window at 100,50 is stored at 120,70.
TPoint LayoutShift{0, 0};

namespace {

// QWidget::setFocus is not virtual, so the cast is what reaches the SetFocus of TWDFrame.
void FocusFrame(TMDIFrame* frame) {
  if (auto* f = dynamic_cast<TWDFrame*>(frame))
    f->SetFocus();
  else
    frame->setFocus();
}

struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// The process-wide registry: layout name -> factory, sorted case-insensitively.
std::map<std::string, std::unique_ptr<TFactoryInfo>, TNameLess>& Registry() {
  // Built on first use, so classes can register from static initialisers in other source files
  // whatever the order those run in.
  static std::map<std::string, std::unique_ptr<TFactoryInfo>, TNameLess> registry;
  return registry;
}

// The entry is held by a unique_ptr, so the returned pointer stays valid when more factories are
// added. The registry keeps ownership.
TFactoryInfo* FindFactory(const std::string& name) {
  auto& r = Registry();
  auto it = r.find(name);
  return it == r.end() ? nullptr : it->second.get();
}

[[noreturn]] void FactoryNotFound(const std::string& name) {
  throw EListError(Format("Factory for %s not found", {name}));
}

// Switches the desktop snapping off for a scope and restores it, also on failure.
class TSnapOff {
public:
  // A null snapping object is accepted and makes the scope do nothing. The result of Switch is
  // kept as the state to put back, so a nested scope leaves snapping off for the outer one.
  explicit TSnapOff(TSnapping* s) : fSnap(s), fWas(s ? s->Switch(false) : false) {}
  ~TSnapOff() {
    if (fSnap) fSnap->Switch(fWas);
  }

private:
  TSnapping* fSnap;
  bool fWas;
};

} // namespace

// ---- TChildClass

TChildClass::TChildClass(std::string className, TBaseChildClass parent, TCreate create)
    : TChildClass(std::move(className), parent, std::move(create), TTraits{}) {}

TChildClass::TChildClass(std::string className, TBaseChildClass parent, TCreate create, TTraits traits)
    : fClassName(std::move(className)), fParent(parent), fCreate(std::move(create)), fTraits(std::move(traits)) {}

// The walk starts at this class, so a class inherits from itself. A null argument gives false.
bool TChildClass::InheritsFrom(TBaseChildClass other) const {
  for (TBaseChildClass c = this; c; c = c->fParent)
    if (c == other) return true;
  return false;
}

std::string TChildClass::LayoutName() const {
  // A name that is set but empty also ends the search, so a class can drop its parent's layout
  // name; GetChildClass then returns the class itself.
  if (fTraits.LayoutName) return *fTraits.LayoutName;
  return fParent ? fParent->LayoutName() : std::string();
}

TChildBehaviour TChildClass::Behaviour() const {
  // Own flags replace the parent's and are not merged: a class with {cbDuplicatable} under a
  // parent with {cbAlwaysOnTop} has only cbDuplicatable.
  if (fTraits.Behaviour) return *fTraits.Behaviour;
  return fParent ? fParent->Behaviour() : TChildBehaviour{};
}

TfrBaseChild* TChildClass::Singleton() const {
  // An own function is final even when it returns null; the parent is asked only when no function
  // is set.
  if (fTraits.Singleton) return fTraits.Singleton();
  return fParent ? fParent->Singleton() : nullptr;
}

TBaseChildClass TChildClass::GetChildClass(const std::string& code) const {
  // The name may be inherited, so a subclass without its own name searches its ancestor's factory.
  std::string name = LayoutName();
  if (name.empty()) return this;
  TFactoryInfo* info = FindFactory(name);
  if (!info) FactoryNotFound(name);
  return info->GetChild(code);
}

TfrBaseChild* TChildClass::Create(QWidget* owner) const {
  if (!fCreate) throw Exception(Format("Abstract class %s cannot be created", {fClassName}));
  return fCreate(owner);
}

// The factory must be registered first, otherwise this throws EListError. An empty layout name
// throws as well, since RegisterFactory never stores one.
void TChildClass::RegisterChild(const std::string& code, TBaseChildClass cls) const {
  std::string name = LayoutName();
  TFactoryInfo* info = FindFactory(name);
  if (!info) FactoryNotFound(name);
  info->Register(code, cls);
  Logger().Send(LOG_LEVEL_REGISTER, "RegisterChild: Code=\"%s\" Class=\"%s\"",
                {TVarRec(code), TVarRec(cls ? cls->ClassName() : std::string())});
}

// ---- TFactoryInfo

bool TFactoryInfo::TLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

TBaseChildClass TFactoryInfo::FindChild(const std::string& code) const {
  auto it = fMapping.find(code);
  return it == fMapping.end() ? nullptr : it->second;
}

TBaseChildClass TFactoryInfo::GetChild(const std::string& code) const {
  TBaseChildClass c = FindChild(code);
  // The factory class doubles as the fallback, so a caller cannot tell an unmapped code from one
  // mapped to the factory. FindChild makes that difference visible by returning null.
  return c ? c : Factory;
}

void TFactoryInfo::Register(const std::string& code, TBaseChildClass cls) {
  fMapping.emplace(code, cls);
}

// ---- TfrBaseChild: class operations

const TChildClass& TfrBaseChild::Class() {
  // Classes are compared by address in InheritsFrom, so there must be a single object per class.
  // The null parent ends the chain, and the null creator makes Create throw.
  static const TChildClass cls("TfrBaseChild", nullptr, nullptr);
  return cls;
}

void TfrBaseChild::RegisterFactory(TBaseChildClass factory) {
  if (!factory) return;
  std::string name = factory->LayoutName();
  // The name can come from a parent: a subclass without its own name is ignored here if its parent
  // is already registered.
  if (name.empty() || FindFactory(name)) return;
  Registry().emplace(name, std::make_unique<TFactoryInfo>(factory));
  Logger().Send(LOG_LEVEL_REGISTER, "RegisterFactory: " + factory->ClassName());
}

TBaseChildClass TfrBaseChild::GetChildFactory(const std::string& name) {
  TFactoryInfo* info = FindFactory(name);
  return info ? info->Factory : nullptr;
}

TBaseChildClass TfrBaseChild::FindChildClass(const std::string& code) {
  // Only mapped codes count; the fallback to the factory class is not used, so null means that no
  // factory maps the code.
  for (auto& [name, info] : Registry())
    if (TBaseChildClass c = info->FindChild(code)) return c;
  return nullptr;
}

const TFactoryInfo* TfrBaseChild::FactoryInfo(const std::string& name) {
  return FindFactory(name);
}

// ---- TfrBaseChild: instance

IChildWindowHost* FindChildWindowHost(QWidget* owner) {
  // The owner itself is tested first, then its parents. A null owner gives null.
  for (QWidget* w = owner; w; w = w->parentWidget())
    if (auto* host = dynamic_cast<IChildWindowHost*>(w)) return host;
  return nullptr;
}

TfrBaseChild::TfrBaseChild(QWidget* owner) : TfrBase(owner), fOwner(owner) {
  AddClassName("TfrBaseChild");
  setObjectName(QString());
  hide();
  // A virtual call in a constructor does not reach subclasses, so this applies the base size of
  // 800 by 416. A subclass's own size takes effect in FrameSetup.
  resize(DesignSize());
  if (IChildWindowHost* host = FindChildWindowHost(owner)) fDesktop = host->DesktopManager();
  CreateCaptionMenu();
}

TfrBaseChild::~TfrBaseChild() {
  if (!fFrame) return;
  // The popup handler uses this object and its menu, so it is cut off before the desktop is told
  // that the child is going.
  QObject::disconnect(fMenuConnection);
  if (fDesktop) fDesktop->ChildDestroying(fFrame, this);
}

bool TfrBaseChild::event(QEvent* e) {
  if (e->type() == QEvent::Polish && !fLoaded) {
    // Set before the call, so that a polish event arriving during Localize does not start it
    // again.
    fLoaded = true;
    Localize();
  }
  return TfrBase::event(e);
}

// The object names set here are keys: CaptionMenuPopup finds items by them and HeaderPositionClick
// chooses its action by them. Renaming one means changing those methods too.
void TfrBaseChild::CreateCaptionMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("CaptionMenu");
  fCaptionMenu = menu;
  auto add = [&](QMenu* m, const char* name, const char* text) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    return a;
  };
  // The host and its action are looked up at each click, not when the menu is built. If the owner
  // is gone, fOwner is null and the click does nothing.
  auto forward = [this](QAction* item, const char* mainAction) {
    QObject::connect(item, &QAction::triggered, this, [this, mainAction] {
      if (IChildWindowHost* host = FindChildWindowHost(fOwner))
        if (QAction* a = host->ChildMenuAction(mainAction)) a->trigger();
    });
  };
  forward(add(menu, "NewWindow", "New Window"), "CopyWindow");
  QMenu* move = menu->addMenu("Move To Sheet");
  move->setObjectName("MoveToSheetMenu");
  move->menuAction()->setObjectName("MoveToSheet");
  QObject::connect(move, &QMenu::aboutToShow, this, [this, move] {
    if (IChildWindowHost* host = FindChildWindowHost(fOwner)) host->PopulateMoveToSheet(move);
  });
  forward(add(menu, "AlwaysOnTop", "On Top of All Sheets"), "AlwaysOnTop");
  menu->addSeparator();
  QMenu* header = menu->addMenu("Window Header");
  header->setObjectName("WinHeaderMenu");
  header->menuAction()->setObjectName("WinHeader");
  auto* group = new QActionGroup(this);
  for (auto [name, text] : {std::pair{"CaptionTop", "Top"}, std::pair{"CaptionLeft", "Left"}}) {
    QAction* a = add(header, name, text);
    a->setCheckable(true);
    group->addAction(a);
  }
  menu->addSeparator();
  QAction* hide = add(menu, "CaptionHide", "Hide");
  hide->setCheckable(true);
  // The item is out of sight but must exist, because CaptionMenuPopup sets its check mark like the
  // others.
  hide->setVisible(false);
  QAction* tiny = add(menu, "CaptionTiny", "Tiny");
  tiny->setCheckable(true);
  // Top and Left are taken by position, so they must stay the first two entries of the header
  // menu. The signal is triggered rather than toggled, so the setChecked calls in CaptionMenuPopup
  // do not run the handler.
  for (QAction* a : {header->actions()[0], header->actions()[1], hide, tiny})
    QObject::connect(a, &QAction::triggered, this, [this, a] { HeaderPositionClick(a); });
  menu->addSeparator();
  forward(add(menu, "TBXItem1", "Close"), "CloseWindow");
  QObject::connect(menu, &QMenu::aboutToShow, this, [this] { CaptionMenuPopup(); });
}

void TfrBaseChild::CaptionMenuPopup() {
  IChildWindowHost* host = FindChildWindowHost(fOwner);
  for (auto [item, name] : {std::pair{"NewWindow", "CopyWindow"}, std::pair{"AlwaysOnTop", "AlwaysOnTop"},
                            std::pair{"TBXItem1", "CloseWindow"}}) {
    QAction* a = fCaptionMenu->findChild<QAction*>(item);
    QAction* main = host ? host->ChildMenuAction(name) : nullptr;
    if (!a) continue;
    // Without a host, or without an action of that name, the item is greyed out.
    a->setEnabled(main && main->isEnabled());
    if (main) {
      a->setCheckable(main->isCheckable());
      a->setChecked(main->isChecked());
      a->setIcon(main->icon());
    }
  }
  if (!fFrame) return;
  TPanelHeader& h = fFrame->Header();
  // With a hidden header neither position is checked, whatever position the header remembers.
  fCaptionMenu->findChild<QAction*>("CaptionTop")->setChecked(h.Visible() && h.Position() == hpTop);
  fCaptionMenu->findChild<QAction*>("CaptionLeft")->setChecked(h.Visible() && h.Position() == hpLeft);
  fCaptionMenu->findChild<QAction*>("CaptionTiny")->setChecked(h.TinySize());
  fCaptionMenu->findChild<QAction*>("CaptionHide")->setChecked(!h.Visible());
}

void TfrBaseChild::HeaderPositionClick(QAction* sender) {
  if (!fFrame || !sender) return;
  TPanelHeader& h = fFrame->Header();
  const QString name = sender->objectName();
  if (name == "CaptionHide") {
    h.SetVisible(false);
    return;
  }
  if (name == "CaptionTiny") {
    // Flips the header's own state and ignores the item's check mark.
    h.SetTinySize(!h.TinySize());
  } else if (name == "CaptionTop" || name == "CaptionLeft") {
    THeaderPosition p = name == "CaptionTop" ? hpTop : hpLeft;
    // A minimised frame is restored before its header moves to another side; choosing the present
    // side leaves it minimised.
    if (p != h.Position() && fFrame->Status() == wsMinimized) fFrame->Restore();
    h.SetPosition(p);
  } else {
    return;
  }
  // Choosing a position or Tiny also brings back a hidden header. Unknown items have returned
  // before this.
  h.SetVisible(true);
}

void TfrBaseChild::SetCaption(const std::string& text) {
  if (text == fCaption) return;
  fCaption = text;
  UpdateCaption();
}

void TfrBaseChild::SetInstanceIndex(int n) {
  if (n == fInstanceIndex) return;
  fInstanceIndex = n;
  UpdateCaption();
}

void TfrBaseChild::UpdateCaption() {
  if (!fFrame) return;
  std::string text = fCaption;
  // Caption "Quotes" with index 2 shows as "Quotes: 2"; with index 0 or cbNoInstanceIndex it stays
  // "Quotes". Text set before framing waits in fCaption until SetFrame calls this method.
  if (fInstanceIndex != 0 && !ClassType().Behaviour().Contains(cbNoInstanceIndex))
    text = Format("%s: %d", {TVarRec(fCaption), TVarRec(fInstanceIndex)});
  fFrame->SetCaption(text);
  fFrame->setToolTip(QString::fromUtf8(text));
}

// Passing null detaches the child. The old frame loses its menu connection first, so a right click
// there no longer opens this child's menu.
void TfrBaseChild::SetFrame(TMDIFrame* frame) {
  if (frame == fFrame) return;
  if (fFrame) {
    QObject::disconnect(fMenuConnection);
    fFrame->setContextMenuPolicy(Qt::DefaultContextMenu);
  }
  fFrame = frame;
  if (!fFrame) return;
  // the frame's popup menu: a right click on its title or border
  fFrame->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu is the connection's context object, so Qt drops the connection when the menu is
  // destroyed.
  fMenuConnection = QObject::connect(fFrame, &QWidget::customContextMenuRequested, fCaptionMenu,
                                     [this](const QPoint& p) { fCaptionMenu->popup(fFrame->mapToGlobal(p)); });
  FrameSetup();
  UpdateCaption();
}

void TfrBaseChild::FrameSetup() {
  if (!fFrame) return;
  if (IChildWindowHost* host = FindChildWindowHost(fOwner)) fFrame->SetImages(host->ChildImages16());
  QSize s = DesignSize();
  fFrame->RequestSize(s.width(), s.height());
}

// The manager reached through the frame's layer comes first; fDesktop, found once at construction,
// serves when that chain is incomplete.
TSnapping* TfrBaseChild::DesktopSnapping() const {
  if (fFrame && fFrame->Layer() && fFrame->Layer()->Owner() && fFrame->Layer()->Owner()->Owner())
    return &fFrame->Layer()->Owner()->Owner()->Snapping();
  if (fDesktop) return &fDesktop->Snapping();
  return nullptr;
}

// The board holding the frame decides, then the desktop's active board. A board that is not a
// TWDBoard is passed over, and mktAnything is the last resort.
TVekMarketType TfrBaseChild::Market() {
  if (fFrame && fFrame->Layer())
    if (auto* board = dynamic_cast<TWDBoard*>(fFrame->Layer()->Owner())) return board->Market();
  if (fDesktop)
    if (auto* board = dynamic_cast<TWDBoard*>(fDesktop->GetActiveBoard())) return board->Market();
  return mktAnything;
}

void TfrBaseChild::LoadLayout(const IRef<IXmlNode>& node, TLayoutMode mode) {
  // Stored bounds must be applied as they are, without snapping changing them.
  TSnapOff off(DesktopSnapping());
  DoLoadLayout(node, mode);
}

void TfrBaseChild::SaveLayout(const IRef<IXmlNode>& node, TLayoutMode mode) {
  if (!node) return;
  if (mode == lmTemplate) {
    node->RemoveChildren();
  } else {
    ClearNode(node);
    std::string code = LayoutCodeShort();
    if (!code.empty()) node->SetAttr("Code", code);
  }
  // Overrides of DoSaveLayout run after the clearing and after Code is set, so what they add is
  // kept.
  DoSaveLayout(node, mode);
}

void TfrBaseChild::DoLoadLayout(const IRef<IXmlNode>& node, TLayoutMode mode) {
  if (!node || !fFrame) return;
  IRef<IXmlNode> pos = node->SelectChild("Position");
  if (!pos) return;
  const bool full = mode != lmTemplate;
  TPanelHeader& h = fFrame->Header();
  if (full) {
    // A missing align or header attribute leaves the frame's present setting, while a missing tiny
    // switches it off.
    if (pos->GetAttr("align") == "left") h.SetPosition(hpLeft);
    if (pos->GetAttr("header") == "hide") h.SetVisible(false);
    h.SetTinySize(pos->GetBoolAttr("tiny", false));
  }
  TRect r = fFrame->BoundsRect();
  TRect parent = fFrame->parentWidget() ? TRect(0, 0, fFrame->parentWidget()->width(), fFrame->parentWidget()->height())
                                        : TRect{};
  LoadBounds(pos, r, full, fFrame->parentWidget() ? &parent : nullptr);
  if (full) fFrame->SetLocation(r.Left, r.Top);
  // The position is read back from the frame, so whatever SetLocation settled on is kept and only
  // the size changes. In template mode the frame stays where it is.
  fFrame->SetBounds(fFrame->x(), fFrame->y(), r.Width(), r.Height());
  if (full) {
    // Applied after the normal bounds are in place. If both attributes are set, minimized wins.
    if (pos->GetBoolAttr("minimized", false))
      fFrame->Minimize();
    else if (pos->GetBoolAttr("maximized", false))
      fFrame->Maximize();
  }
  if (mode == lmComplete)
    if (IRef<IXmlNode> inst = node->SelectChild("Instance")) SetInstanceIndex(LoadInteger(inst, fInstanceIndex));
}

void TfrBaseChild::DoSaveLayout(const IRef<IXmlNode>& node, TLayoutMode mode) {
  if (!node || !fFrame) return;
  const bool full = mode != lmTemplate;
  IRef<IXmlNode> pos = node->AppendElement("Position");
  // The normal bounds are stored even for a minimised or maximised window, since its status is
  // written separately below.
  TRect r = fFrame->NormalRect();
  if (full) OffsetRect(r, LayoutShift.X, LayoutShift.Y);
  SaveBounds(pos, r, full);
  if (full) {
    if (fFrame->Status() == wsMinimized) pos->SetBoolAttr("minimized", true);
    if (fFrame->Status() == wsMaximized) pos->SetBoolAttr("maximized", true);
    TPanelHeader& h = fFrame->Header();
    if (!h.Visible()) pos->SetAttr("header", "hide");
    if (h.Position() == hpLeft) pos->SetAttr("align", "left");
    if (h.TinySize()) pos->SetBoolAttr("tiny", true);
  }
  // Index 0 is stored by leaving the element out.
  if (mode == lmComplete && fInstanceIndex != 0) SaveValue(node->AppendElement("Instance"), Variant(fInstanceIndex));
}

bool TfrBaseChild::OutOfScreen() {
  if (!fFrame || !fFrame->parentWidget()) return false;
  TPoint p = fFrame->GetLocation();
  TRect fr(p.X, p.Y, p.X + fFrame->width(), p.Y + fFrame->height());
  TRect panel(0, 0, fFrame->parentWidget()->width(), fFrame->parentWidget()->height());
  TRect vis;
  if (!IntersectRect(vis, fr, panel)) return true;
  TSnapping* snap = DesktopSnapping();
  // With KeepInside, any part beyond the panel's edge counts as out of screen.
  if (snap && snap->KeepInside) return !(vis == fr);
  int64_t visible = int64_t(vis.Width()) * vis.Height();
  int64_t area = int64_t(fr.Width()) * fr.Height();
  // True when less than a quarter is visible. For a 400 by 300 frame, a visible strip 100 wide
  // gives 30000 * 4 = 120000, equal to the area, so it passes; 99 wide gives 118800 and fails. The
  // 64-bit products keep large sizes from overflowing.
  return visible * 4 < area;
}

void TfrBaseChild::Display() {
  if (fFrame) {
    if (OutOfScreen()) fFrame->ResetLocation();
    fFrame->Display();
    // Only the first display takes the focus, so showing the window again does not steal it from
    // another.
    if (fDisplayCount == 0 && (!fDesktop || fDesktop->Status() == mdiRegular)) FocusFrame(fFrame);
  }
  ++fDisplayCount;
}

void TfrBaseChild::Activate(const IRef<IInterface>&) {
  if (!fFrame) return;
  TSnapOff off(DesktopSnapping());
  // Restoring comes first, so that the checks below work on the restored bounds.
  if (fFrame->Status() == wsMinimized) fFrame->Restore();
  TRect b = fFrame->BoundsRect();
  // An empty frame could not be seen, and its zero area would upset the visibility test, so it
  // gets 200 by 100.
  if (b.Width() <= 0 || b.Height() <= 0) fFrame->SetBounds(b.Left, b.Top, 200, 100);
  // A frame above the top edge is moved down to 0 even when enough of it is visible for
  // OutOfScreen to accept it.
  if (fFrame->y() < 0) fFrame->SetBounds(fFrame->x(), 0, fFrame->width(), fFrame->height());
  if (OutOfScreen()) {
    fFrame->ResetLocation();
    fFrame->Display();
  }
  fFrame->Flash(true);
  FocusFrame(fFrame);
}
