/*
 * Manages a desktop of boards, one for each chosen market type, whose sheets hold framed child
 * windows; sheet 0 of a board is the one on top of all others. The manager registers a factory so
 * that the base classes build the board, sheet and frame types defined here. AppendChild opens
 * windows, and the events arriving in Handle keep the frame list, instance numbers, tabs and
 * stored layouts in step. The status governs this: outside mdiRegular, Handle neither renumbers
 * windows nor stores their layouts. Bulk closing runs between ShowCurtain and HideCurtain, which
 * change the status and set it back.
 */
#include "terminal/shell/wdMDI.h"

#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QToolBar>

#include "base/wdXmlUtils.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/ScreenCursor.h"
#include "store/values/Progress.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/wdMDILayerEditDialog.h"
#include "platform/rtl/ScopeGuard.h"

// Read once by the constructor to decide which boards exist, so a change after that adds or
// removes none.
TVekMarketTypes TMDIManager::MarketTypes{mktAnything};

namespace {


std::string ConstText(const char* key, const char* english) {
  return Translator().Translate("Consts", key, english);
}

class TWDFactory : public TMDIFactory {
public:
  std::unique_ptr<TMDIBoard> CreateBoard(TMDIPanel* panel) override { return std::make_unique<TWDBoard>(panel); }
  std::unique_ptr<TMDIBoard> CopyBoard(const TMDIBoard& board) override { return std::make_unique<TWDBoard>(board); }
  std::unique_ptr<TMDILayer> CreateLayer(TMDIPanel* panel, const std::string& caption, const TGUID& layerID,
                                         bool autoID, int image) override {
    return std::make_unique<TWDLayer>(panel, caption, layerID, autoID, image);
  }
  TMDIFrame* CreateFrame(QWidget* owner) override { return new TWDFrame(owner); }
};

// A run of spaces and no-break spaces as one space, case folded.
std::string SheetKey(const std::string& name) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < name.size(); ++i) {
    bool sp = name[i] == ' ';
    size_t len = 1;
    // In UTF-8 a no-break space is the two bytes C2 A0. Both are consumed as one blank, so "My", a
    // no-break space, a space and "list" give "MY LIST".
    if (!sp && i + 1 < name.size() && uint8_t(name[i]) == 0xC2 && uint8_t(name[i + 1]) == 0xA0) sp = true, len = 2;
    if (sp) {
      if (!space) out += ' ';
      space = true;
      i += len - 1;
    } else {
      out += name[i];
      space = false;
    }
  }
  return AnsiUpperCase(out);
}

// Turns snapping and KeepInside off for a scope and puts both back on leaving it, also when an
// exception passes through. The old KeepInside is read in the initializer list, before the
// constructor body clears it.
class TSnapGuard {
public:
  explicit TSnapGuard(TSnapping& s) : fSnap(s), fWas(s.Switch(false)), fKeep(s.KeepInside) { s.KeepInside = false; }
  ~TSnapGuard() {
    fSnap.KeepInside = fKeep;
    fSnap.Switch(fWas);
  }

private:
  TSnapping& fSnap;
  bool fWas, fKeep;
};

struct TOutOfMemory {};

} // namespace

// ---- board, sheet, frame

TWDBoard::TWDBoard(TMDIPanel* panel) : TMDIBoard(panel) {
  // The base constructor has already made sheet 0. The rest of the code treats index 0 as the
  // on-top sheet and starts ordinary sheets at 1.
  Items(0)->SetCaption(TranslateSheetConst("AlwaysOnTopSheet", "[ On top of all sheets ]"));
}

bool TWDBoard::CanAdd(bool showWarning) {
  // Count() includes the on-top sheet, so a limit of 10 would leave room for nine ordinary sheets.
  if (Count() < TMDIManager::SheetsPerBoard) return true;
  if (showWarning)
    MessageDlg(MainForm(), TranslateSheetConst("SheetLimit", "No more sheets allowed"), mtInformation, {mrClose}, 0,
               mrClose);
  return false;
}

void TWDBoard::Clear() {
  TMDIBoard::Clear();
  fLayout.reset();
}

// Nothing is tested or removed here: the board gets a default sheet, which becomes the active one.
// False means that the sheet could not be added.
bool TWDBoard::Empty() {
  TMDILayer* l = Append(ConstText("DefaultSheetName", "Default"), 0);
  if (!l) return false;
  SetActive(IndexOf(l));
  return true;
}

bool TWDBoard::Visible() {
  bool visible = true;
  if (OnGetVisible) OnGetVisible(fMarket, visible);
  return visible;
}

// The document is created on first use, so merely asking a sheet for its storage gives it an empty
// one.
IRef<IXmlNode> TWDLayer::Storage() {
  if (!fStorage) {
    fDoc = CreateXmlDocument("Storage");
    fStorage = fDoc->DocumentElement();
  }
  return fStorage;
}

void TWDLayer::Clear() {
  TMDILayer::Clear();
  // The field is tested instead of calling Storage(), which would create a document just to empty
  // it.
  if (fStorage) fStorage->RemoveChildren();
}

TMDIManager* TWDFrame::Manager() const {
  TMDIBoard* board = Layer() ? Layer()->Owner() : nullptr;
  return board ? dynamic_cast<TMDIManager*>(board->Owner()) : nullptr;
}

// Brings the frame's board and then its sheet forward before moving the keyboard focus, so that
// the focus goes to a window that is on show.
void TWDFrame::SetFocus() {
  TMDIManager* manager = Manager();
  if (manager && manager->Status() == mdiRegular) {
    // A non-null manager was reached through the sheet and its board, so neither needs another
    // check.
    TMDIBoard* board = Layer()->Owner();
    int bi = board->GetIndex();
    if (bi >= 0 && bi != manager->Active()) manager->ActivateBoard(bi);
    int li = Layer()->Index();
    // The on-top sheet is never made the active one; focusing a window on it leaves the current
    // sheet as it is.
    if (li > 0) board->SetActive(li);
  }
  if (!isHidden()) {
    QWidget* first = Child() ? Child()->Interior() : nullptr;
    // An interior that takes no focus passes it to the next widget in the focus chain, but only if
    // that widget lies inside it; otherwise the focus could land in another window.
    if (first && first->focusPolicy() == Qt::NoFocus) {
      if (QWidget* next = first->nextInFocusChain(); next && first->isAncestorOf(next)) first = next;
    }
    (first ? first : static_cast<QWidget*>(this))->setFocus();
    Activated();
  }
}

void TWDFrame::Activated() {
  TMDIFrame::Activated();
  TMDIManager* manager = Manager();
  TMDIBoard* board = Layer() ? Layer()->Owner() : nullptr;
  // Only a window on an ordinary sheet goes on from here. A maximized window of the on-top sheet
  // would cover it, so those are restored to their normal size below.
  if (!manager || manager->Status() != mdiRegular || !board || Layer()->Index() <= 0) return;
  TMDILayer* above = board->Items(0);
  for (int i = 0; i < above->Count(); ++i)
    if (TMDIFrame* f = above->Items(i); f->Status() == wsMaximized && f->isVisible()) f->Restore();
}

// ---- free routines

void FreeChildWindow(TfrBaseChild* child) {
  // Callers pass a guarded pointer, which is null when the child has already been destroyed; then
  // there is nothing left to free.
  if (!child) return;
  if (TMDIFrame* f = child->Frame())
    delete f;
  else
    delete child;
}

TfrBaseChild* ChildByFrame(TMDIFrame* frame) {
  if (!frame || !frame->Child()) return nullptr;
  // The frame may hold a wrapper around the child, hence the unwrapping. The result is null for a
  // child of another kind, and the caller does not own it.
  return dynamic_cast<TfrBaseChild*>(UnwrapChild(frame->Child()).get());
}

std::string TranslateSheetConst(const std::string& key, const std::string& aDefault) {
  return Translator().Translate("SheetConsts", key, aDefault);
}

std::string SheetCantBeRenamed() {
  return TranslateSheetConst("DupSheetName", "Sheet with the name specified already exists");
}

// Names are compared through SheetKey, so "My  list" clashes with "my list". The sheet itself is
// skipped and may keep its name, while the caption of the on-top sheet counts as taken.
bool CanSheetBeRenamed(TMDIBoard* board, TMDILayer* sheet, const std::string& name) {
  if (!board) return true;
  std::string key = SheetKey(name);
  for (int i = 0; i < board->Count(); ++i) {
    TMDILayer* l = board->Items(i);
    if (l != sheet && SheetKey(l->Caption()) == key) return false;
  }
  return true;
}

std::string GetUniqueSheetName(TMDIBoard* board, TMDILayer* sheet, const std::string& name) {
  std::string n = name;
  // The number is added to the original name each time, not to the last attempt: "Main", "Main
  // (1)", "Main (2)". A board has finitely many sheets, so a free name is found.
  for (int i = 1; !CanSheetBeRenamed(board, sheet, n); ++i) n = Format("%s (%d)", {TVarRec(name), TVarRec(i)});
  return n;
}

// Removes a leading count but keeps the marks before it: for "*[12 - Quotes" p stops at 2 and q at
// 4, and the result is "*[Quotes". No-break spaces among the digits belong to the count.
std::string StripRecordCount(const std::string& caption) {
  size_t p = 0;
  while (p < caption.size() && std::string_view(" *[{").find(caption[p]) != std::string_view::npos) ++p;
  size_t q = p;
  while (q < caption.size()) {
    if (caption[q] >= '0' && caption[q] <= '9')
      ++q;
    else if (q + 1 < caption.size() && uint8_t(caption[q]) == 0xC2 && uint8_t(caption[q + 1]) == 0xA0)
      q += 2;
    else
      break;
  }
  // At least one digit and the exact " - " are required, so "12 Quotes" comes back unchanged. q
  // never passes the end of the string, which keeps compare valid.
  if (q > p && caption.compare(q, 3, " - ") == 0) return caption.substr(0, p) + caption.substr(q + 3);
  return caption;
}

// ---- manager

TMDIManager::TMDIManager(QWidget* owner, QWidget* desktop, QToolBar* toolbar)
    : fTabsBar(toolbar), fOwner(owner), fToolbar(toolbar) {
  // Both interfaces are mandatory and are used later without a null check, so construction fails
  // here if the owner lacks either one.
  fHost = dynamic_cast<IMDIManagerHost*>(owner);
  if (!fHost) throw EInvalidCast("Owner MUST implement IMDIManagerHost");
  fHostLayout = dynamic_cast<IDesktopDockSite*>(owner);
  if (!fHostLayout) throw EInvalidCast("Owner MUST implement IDesktopDockSite");
  // This must come before the Append calls below: the static_casts to TWDBoard throughout the
  // manager rely on the boards coming from this factory.
  TMDIFactory::Register([] { return std::make_unique<TWDFactory>(); });
  // Takes the nearest progress indicator among the owner and its parents, unless one is set
  // already. None is needed; each use checks for null.
  for (QObject* o = owner; o && !Progress; o = o->parent()) Progress = dynamic_cast<IProgressIndicator*>(o);
  fParent = desktop ? desktop->window() : owner;
  for (int m = 0; m < MarketTypeCount; ++m) {
    if (!MarketTypes.Contains(TVekMarketType(m))) continue;
    auto* board = static_cast<TWDBoard*>(Append(desktop));
    // The manager's own handler is looked up at the time of the call, so OnGetBoardVisible can be
    // assigned after construction.
    board->OnGetVisible = [this](TVekMarketType market, bool& visible) {
      if (OnGetBoardVisible) OnGetBoardVisible(market, visible);
    };
    board->SetMarket(TVekMarketType(m));
    if (board->Panel()) board->Panel()->hide();
  }
  KeyState = [] { return QGuiApplication::queryKeyboardModifiers(); };
  TickCount = [] { return GetTickCount64(); };
  // The window procedure captures this, so the destructor has to release the window.
  fWindow = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  if (fToolbar) {
    fTabGroup = new QActionGroup(fToolbar);
    fTabGroup->setExclusive(true);
  }
  // Handle ignores a switch to the board that CurrentBoard already names, so it has to start out
  // equal to the active one.
  CurrentBoard = Active();
}

// With the status at mdiClosing, the frame events raised by the deletions neither renumber windows
// nor store layouts. The loop ends only because deleting a board also takes it out of Items.
TMDIManager::~TMDIManager() {
  // the windows go while this object is whole: their closing reaches back here
  fStatus = mdiClosing;
  HidePreview();
  if (fCurtain) delete fCurtain.data();
  while (Count() > 0) delete Items(Count() - 1);
  RemoveAllTabs();
  DeallocateHWnd(fWindow);
}

// A single board serves every market, and mktAnything means the first board. With several boards
// and no match the result is null.
TWDBoard* TMDIManager::BoardOfMarket(TVekMarketType market) {
  if (Count() == 0) return nullptr;
  if (Count() == 1 || market == mktAnything) return static_cast<TWDBoard*>(Items(0));
  for (int i = 0; i < Count(); ++i)
    if (static_cast<TWDBoard*>(Items(i))->Market() == market) return static_cast<TWDBoard*>(Items(i));
  return nullptr;
}

void TMDIManager::SwitchToMarket(TVekMarketType market) {
  if (market == mktAnything) return;
  TWDBoard* b = BoardOfMarket(market);
  // Without the visibility test ActivateBoard would fall back to the first visible board, and
  // asking for a hidden market would jump to an unrelated one.
  if (b && b->Visible()) ActivateBoard(IndexOf(b));
}

TMDIBoard* TMDIManager::GetActiveBoard() {
  if (Count() == 0) return nullptr;
  // While a desktop loads, the board being filled takes the place of the current one, so that new
  // windows go to it. GetActiveLayer does the same with sheets.
  if (fStatus == mdiLoading && LoadingBoard >= 0 && LoadingBoard < Count()) return Items(LoadingBoard);
  int i = CurrentBoard < 0 ? 0 : CurrentBoard;
  return i < Count() ? Items(i) : nullptr;
}

TMDILayer* TMDIManager::GetActiveLayer() {
  TMDIBoard* b = GetActiveBoard();
  if (!b) return nullptr;
  if (fStatus == mdiLoading && LoadingLayer >= 0 && LoadingLayer < b->Count()) return b->Items(LoadingLayer);
  int i = b->Active();
  // An active index outside the range falls back to the on-top sheet.
  return b->Items(i >= 0 && i < b->Count() ? i : 0);
}

TMDIFrame* TMDIManager::GetActiveFrame(bool onlyWhenFormActive) {
  QWidget* form = fParent ? fParent->window() : nullptr;
  // a tool window of the form (a floating toolbar) leaves the form's active frame as it was
  QWidget* active = QApplication::activeWindow();
  const bool formsTool = active && active->windowType() == Qt::Tool && active->parentWidget() &&
                         active->parentWidget()->window() == form;
  // Another active window of the application means that no frame counts. With no active window at
  // all the test passes, and the form's remembered focus decides.
  if (onlyWhenFormActive && active && active != form && !formsTool) return nullptr;
  // A form remembers its focus widget while it is inactive. The frame is the first TWDFrame found
  // on the way up through the parents.
  QWidget* w = form ? form->focusWidget() : QApplication::focusWidget();
  for (; w; w = w->parentWidget())
    if (auto* f = dynamic_cast<TWDFrame*>(w)) return f;
  return nullptr;
}

TfrBaseChild* TMDIManager::GetActiveChild() {
  return ChildByFrame(GetActiveFrame(true));
}

void TMDIManager::ActivateBoard(int index) {
  // Only in the regular state is a bad or hidden index replaced by the first visible board, and
  // nothing happens if there is none. In other states the index goes through unchecked, which
  // allows -1.
  if (fStatus == mdiRegular) {
    if (index < 0 || index >= Count() || !static_cast<TWDBoard*>(Items(index))->Visible()) {
      TWDBoard* b = FindFirstVisible();
      if (!b) return;
      index = IndexOf(b);
    }
  }
  SetActive(index);
}

TWDBoard* TMDIManager::FindFirstVisible() {
  for (int i = 0; i < Count(); ++i)
    if (static_cast<TWDBoard*>(Items(i))->Visible()) return static_cast<TWDBoard*>(Items(i));
  return nullptr;
}

TColor TMDIManager::GetColor() {
  TMDIBoard* b = GetActiveBoard();
  return b ? b->Color() : clNone;
}

void TMDIManager::SetColor(TColor c) {
  for (int i = 0; i < Count(); ++i) Items(i)->SetColor(c);
}

void TMDIManager::Empty() {
  for (int i = 0; i < Count(); ++i) static_cast<TWDBoard*>(Items(i))->Empty();
  ActivateBoard(0);
}

// Deleting a frame makes Handle change fFrames, which Clear passes in, so the work is done on a
// copy. The guarded pointers turn null for frames that went away with another one.
void TMDIManager::CloseFrames(std::vector<TMDIFrame*> list) {
  std::vector<QPointer<TMDIFrame>> frames(list.begin(), list.end());
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (*it) delete it->data();
    // Stepped for vanished frames too, so that the total matches the count given to ShowCurtain.
    if (Progress) Progress->Step(1);
  }
}

void TMDIManager::Clear() {
  ShowCurtain(mdiClosing, int(fFrames.size()));
  try {
    CloseFrames(fFrames);
    for (int i = Count() - 1; i >= 0; --i) {
      Items(i)->Clear();
      if (Items(i)->Panel()) Items(i)->Panel()->hide();
    }
  } catch (...) {
    // The failure path does the same cleanup as the normal one; otherwise the curtain would stay
    // up and the status would remain mdiClosing.
    HideCurtain();
    SetActive(-1);
    fDeletedLayers.clear();
    throw;
  }
  HideCurtain();
  SetActive(-1);
  // Emptied last, because sheets removed during the closing are recorded in this set by Handle.
  fDeletedLayers.clear();
}

void TMDIManager::UpdateChildren() {
  // A copy with guarded pointers, since an update may open or close windows. ChildByFrame returns
  // null for a frame that is gone.
  std::vector<QPointer<TMDIFrame>> frames(fFrames.begin(), fFrames.end());
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (TfrBaseChild* c = ChildByFrame(*it)) c->RequestUpdate();
}

void TMDIManager::FailViews(int viewID) {
  // The frames are collected first because each deletion changes fFrames through Handle.
  std::vector<TMDIFrame*> doomed;
  for (TMDIFrame* f : fFrames)
    if (TfrBaseChild* c = ChildByFrame(f); c && c->GetViewID() == viewID) doomed.push_back(f);
  for (TMDIFrame* f : doomed) delete f;
}

void TMDIManager::LowResources() {
  // Frames are appended as they open, so the last entry is the newest window and is the one given
  // up.
  if (!fFrames.empty()) delete fFrames.back();
}

void TMDIManager::MessageLimit(const std::string& text, const std::string& detail) {
  MessageDlg(MainForm(), text, mtInformation, {mrClose}, 0, mrClose, nullptr, detail);
}

// Picks the sheet for a new window and applies the limits per sheet and per application. The layer
// is meaningful only when the result is true. Outside the regular state a refusal is silent, so
// loading a large desktop raises no dialogs.
bool TMDIManager::CanOpenChild(TBaseChildClass cls, bool hasLayout, TMDILayer*& layer) {
  layer = nullptr;
  TMDIBoard* board = GetActiveBoard();
  if (!board) return false;
  bool ok = false;
  // An always-on-top class goes to sheet 0 only when no layout is given and there is room;
  // otherwise it falls back to the active sheet.
  if (cls && !hasLayout && cls->Behaviour().Contains(cbAlwaysOnTop)) {
    layer = board->Items(0);
    ok = layer->Count() < WindowsPerSheet;
  }
  if (!ok) {
    layer = GetActiveLayer();
    ok = layer && layer->Count() < WindowsPerSheet;
    if (!ok && fStatus == mdiRegular)
      MessageLimit(Format(ConstText("WindowPerSheetLimit", "No more than %d windows per sheet allowed"),
                          {TVarRec(WindowsPerSheet)}),
                   ConstText("WindowsLimitHint",
                             "Close unnecessary windows or move them to another sheets and try again."));
  }
  if (!ok) return false;
  if (int(fFrames.size()) >= WindowsPerApp) {
    if (fStatus == mdiRegular)
      MessageLimit(Format(ConstText("WindowPerAppLimit", "No more than %d windows per application allowed"),
                          {TVarRec(WindowsPerApp)}),
                   ConstText("WindowsLimitHint",
                             "Close unnecessary windows or move them to another sheets and try again."));
    return false;
  }
  return cls != nullptr;
}

// Searches the active sheet first and then the others, each from the most recently used window.
// Derived classes match too. Without a context nothing can match, so such a window is not reused.
TfrBaseChild* TMDIManager::FindSimilar(TBaseChildClass cls, const IRef<IInterface>& context) {
  TMDIBoard* board = GetActiveBoard();
  if (!board || !cls || !context) return nullptr;
  TMDILayer* active = GetActiveLayer();
  auto search = [&](TMDILayer* l) -> TfrBaseChild* {
    for (int i = 0; i < l->Count(); ++i) {
      TfrBaseChild* c = ChildByFrame(l->GetMRU(i));
      if (!c || !c->ClassType().InheritsFrom(cls)) continue;
      IRef<IInterface> ctx = fHost->ChildContext(c);
      if (ctx && fHost->EqualContext(context, ctx)) return c;
    }
    return nullptr;
  };
  if (active)
    if (TfrBaseChild* c = search(active)) return c;
  for (int i = 0; i < board->Count(); ++i)
    if (board->Items(i) != active)
      if (TfrBaseChild* c = search(board->Items(i))) return c;
  return nullptr;
}

// Null does not always mean failure: it is also returned when an existing similar window or a
// singleton was activated instead. The caller gets a child only when a new one was made.
TfrBaseChild* TMDIManager::AppendChild(TBaseChildClass cls, const IRef<IInterface>& context,
                                       const IRef<IXmlNode>& layout, bool forceNew) {
  if (!cls) return nullptr;
  bool useTemplate = false;
  if (fStatus == mdiRegular) {
    // Ctrl asks for the template layout and Shift for a new window. The keys are read only in the
    // regular state, so a held key cannot disturb loading.
    Qt::KeyboardModifiers k = KeyState ? KeyState() : Qt::NoModifier;
    if (k & Qt::ControlModifier) useTemplate = true;
    if (k & Qt::ShiftModifier) forceNew = true;
  } else {
    forceNew = true;
  }
  if (!forceNew)
    if (TfrBaseChild* similar = FindSimilar(cls, context)) {
      similar->Activate(context);
      return nullptr;
    }
  // This is checked even when a new window is forced, because such a class has a single instance.
  if (TfrBaseChild* single = cls->Singleton()) {
    single->Activate(context);
    return nullptr;
  }
  TMDILayer* layer = nullptr;
  if (!CanOpenChild(cls, bool(layout), layer)) return nullptr;
  QWidget* owner = Application().MainForm() ? Application().MainForm() : fOwner.data();
  TfrBaseChild* child = cls->Create(owner);
  // A failing step below may already have destroyed the child. The guard is then null, and the
  // cleanup does not delete it twice.
  QPointer<TfrBaseChild> guard(child);
  try {
    // The context is set before the child joins a sheet, because Handle reads it for the numbering
    // key when the frame opens.
    if (context) fHost->SetChildContext(child, context);
    layer->Append(IRef<IMDIChild>(static_cast<IMDIChild*>(child)));
    auto templateStep = [&] {
      IRef<IXmlNode> t = fHost->FindTemplate(cls->LayoutName(), child->LayoutCode());
      if (!t) t = fHost->FindTemplate(cls->LayoutName(), child->LayoutCodeShort());
      if (t)
        child->LoadLayout(t, lmTemplate);
      else
        child->SetDefaultLayout();
    };
    // The order of precedence is the template when Ctrl is held, then the layout passed in, then
    // one found by FindLayout, and last the template or the default layout.
    if (useTemplate) {
      templateStep();
    } else if (layout) {
      // CopyChild saves its temporary layout as lmLastUsed, so it has to be loaded in the same
      // mode.
      child->LoadLayout(layout, fIsChildCopying ? lmLastUsed : lmComplete);
    } else if (IRef<IXmlNode> found = FindLayout(layer, cls->LayoutName(), child->LayoutCode(), child)) {
      child->LoadLayout(found, lmLastUsed);
    } else {
      templateStep();
    }
  } catch (...) {
    FreeChildWindow(guard);
    throw;
  }
  return child;
}

// Looks for a layout of the same name and code among the open windows of the sheet, then in its
// storage, then in the same two places on the other sheets. The new child is passed as except,
// since it would otherwise match itself.
IRef<IXmlNode> TMDIManager::FindLayout(TMDILayer* layer, const std::string& name, const std::string& code,
                                       TfrBaseChild* except) {
  if (fStatus != mdiRegular || !layer) return nullptr;
  auto fromOpen = [&](TMDILayer* l) -> IRef<IXmlNode> {
    for (int i = 0; i < l->Count(); ++i) {
      TfrBaseChild* c = ChildByFrame(l->GetMRU(i));
      if (!c || c == except || c->ClassType().LayoutName() != name || c->LayoutCode() != code) continue;
      IRef<IXmlNode> node = CreateXmlDocument(name)->DocumentElement();
      // The shift applies to this one save only. Both ways out set it back to zero, or later saves
      // would see it too.
      LayoutShift = {16, 16};
      try {
        c->SaveLayout(node, lmLastUsed);
      } catch (...) {
        LayoutShift = {0, 0};
        throw;
      }
      LayoutShift = {0, 0};
      return node;
    }
    return nullptr;
  };
  auto fromStorage = [&](TMDILayer* l) -> IRef<IXmlNode> {
    auto* wl = dynamic_cast<TWDLayer*>(l);
    return wl ? IRef<IXmlNode>(wl->Storage()->SelectChild(name, "Code", code)) : nullptr;
  };
  if (auto n = fromOpen(layer)) return n;
  if (auto n = fromStorage(layer)) return n;
  TMDIBoard* board = layer->Owner();
  if (!board) return nullptr;
  for (int i = 0; i < board->Count(); ++i)
    if (board->Items(i) != layer)
      if (auto n = fromOpen(board->Items(i))) return n;
  for (int i = 0; i < board->Count(); ++i)
    if (board->Items(i) != layer)
      if (auto n = fromStorage(board->Items(i))) return n;
  return nullptr;
}

void TMDIManager::CopyChild() {
  fIsChildCopying = true;
  // Resets the flag on every way out, including the early returns and exceptions.
  auto reset = Finally([this] { fIsChildCopying = false; });
  TfrBaseChild* active = GetActiveChild();
  if (!active) return;
  IRef<IXmlNode> temp = CreateXmlDocument("Temp")->DocumentElement();
  active->SaveLayout(temp, lmLastUsed);
  IRef<IInterface> context = fHost->CopyContext(active);
  // Forcing a new window keeps FindSimilar from returning the original. The result can still be
  // null, because of a limit or a singleton.
  TfrBaseChild* child = AppendChild(&active->ClassType(), context, temp, true);
  if (!child) return;
  QPointer<TfrBaseChild> guard(child);
  try {
    if (child->Frame()) child->Frame()->ResetLocation();
    child->Display();
    if (OnAfterChildCopy) OnAfterChildCopy(child);
  } catch (...) {
    FreeChildWindow(guard);
    throw;
  }
}

// A null sheet is refused with the same message as a full one, and the message appears whatever
// the status.
bool TMDIManager::CanMoveChild(TMDILayer* layer) {
  if (layer && layer->Count() < WindowsPerSheet) return true;
  MessageLimit(ConstText("WindowMoveError", "Window can't be moved to specified sheet"),
               Format(ConstText("WindowPerSheetLimit", "No more than %d windows per sheet allowed"),
                      {TVarRec(WindowsPerSheet)}) +
                   ".");
  return false;
}

// A null layer asks for a new sheet. True means that the window was moved and can be seen now; a
// successful move to a sheet in the background returns false, so the result does not tell whether
// the move took place.
bool TMDIManager::MoveToLayer(TMDIFrame* frame, TMDILayer* layer) {
  if (!frame) return false;
  TMDIBoard* board = GetActiveBoard();
  if (!layer) {
    layer = AppendLayer(board, -1);
    if (!layer) return false;
  }
  // Choosing the on-top sheet for a window that is already there sends it back to the active
  // sheet, so the same command works as a toggle.
  if (board && layer == board->Items(0) && frame->Layer() == layer) layer = GetActiveLayer();
  if (layer == frame->Layer() || !CanMoveChild(layer)) return false;
  frame->SetLayer(layer);
  if ((board && layer == board->Items(0)) || layer == GetActiveLayer()) {
    if (auto* f = dynamic_cast<TWDFrame*>(frame))
      f->SetFocus();
    else
      frame->setFocus();
    return true;
  }
  return false;
}

void TMDIManager::PopulateMoveToLayerMenu(QMenu* menu) {
  if (!menu) return;
  menu->clear();
  // False accepts the form's remembered frame even while another window of the application is
  // active.
  TMDIFrame* active = GetActiveFrame(false);
  TMDIBoard* board = GetActiveBoard();
  if (!active || !board) return;
  TImageList* images = fHost->GetPageImages();
  // The on-top sheet at index 0 is not offered here.
  for (int i = 1; i < board->Count(); ++i) {
    TMDILayer* l = board->Items(i);
    QAction* a = menu->addAction(QString::fromUtf8(l->DisplayName()));
    a->setCheckable(true);
    a->setChecked(active->Layer() == l);
    if (images && l->Icon() >= 0 && l->Icon() < images->Count()) a->setIcon(QIcon(QPixmap::fromImage(images->Image(l->Icon()))));
    // The window may close before the command is chosen; the guarded pointer then makes the
    // command do nothing.
    QPointer<TMDIFrame> f(active);
    QObject::connect(a, &QAction::triggered, menu, [this, f, l] {
      if (f) MoveToLayer(f, l);
    });
  }
  menu->addSeparator();
  QAction* add = menu->addAction(QString::fromUtf8(TranslateSheetConst("AddNewSheet", "New Window...")));
  QPointer<TMDIFrame> f(active);
  QObject::connect(add, &QAction::triggered, menu, [this, f] {
    if (f) MoveToLayer(f, nullptr);
  });
}

void TMDIManager::Numerate(TfrBaseChild* child, TNumerateOp op) {
  if (!child) return;
  NumerateKey(child, {&child->ClassType(), fHost->ChildContext(child), child->Market()}, op);
}

// Numbers windows of the same class, market and context so that they can be told apart; 0 marks a
// window that is alone. Dying frames are left out, as their children are being destroyed.
void TMDIManager::NumerateKey(TfrBaseChild* child, const TNumberKey& key, TNumerateOp op) {
  if (!key.Context || !key.Class) return;
  std::vector<TfrBaseChild*> similar;
  for (TMDIFrame* f : fFrames) {
    TfrBaseChild* c = ChildByFrame(f);
    if (!c || c == child || fDyingFrames.count(f) || !c->ClassType().InheritsFrom(key.Class) ||
        c->Market() != key.Market)
      continue;
    IRef<IInterface> other = fHost->ChildContext(c);
    if (other && fHost->EqualContext(key.Context, other)) similar.push_back(c);
  }
  if (op == nmInsert) {
    if (similar.empty())
      child->SetInstanceIndex(0);
    else if (similar.size() == 1)
      similar[0]->SetInstanceIndex(1);
    // The first window gets 0. The second changes the first to 1 and takes 2, and the third takes
    // 3.
    if (!similar.empty()) child->SetInstanceIndex(int(similar.size()) + 1);
  } else if (similar.size() == 1) {
    similar[0]->SetInstanceIndex(0);
  } else {
    // Higher numbers close the gap: if 2 of 1, 2 and 3 goes, 3 becomes 2. When a single window is
    // left, the branch above sets it back to 0.
    for (TfrBaseChild* c : similar)
      if (c->InstanceIndex() > child->InstanceIndex()) c->SetInstanceIndex(c->InstanceIndex() - 1);
  }
}

TMDILayer* TMDIManager::AppendLayer(TMDIBoard* board, int index) {
  if (!board || !board->CanAdd(true)) return nullptr;
  std::string caption;
  int icon = 0;
  // Without a handler the dialog creates the sheet itself. A handler supplies only the caption and
  // icon, and may cancel by returning false.
  if (!OnNewSheet) {
    TdlgLayerEdit dialog(nullptr, fHost);
    return dialog.MakeNew(board, index);
  }
  if (!OnNewSheet(board, caption, icon)) return nullptr;
  caption = GetUniqueSheetName(board, nullptr, caption);
  TMDILayer* l = index < 0 ? board->Append(caption, icon) : board->Insert(index, caption, icon);
  if (l) board->SetActive(board->IndexOf(l));
  return l;
}

void TMDIManager::DeleteLayer(TMDILayer* layer) {
  if (!layer) return;
  // The board is fetched first because the sheet is gone by the time it is needed.
  TMDIBoard* board = layer->Owner();
  ShowCurtain(mdiClosing, 0);
  try {
    layer->Clear();
    delete layer;
    // One remaining sheet means that only the on-top one is left, so the board gets a default
    // sheet again.
    if (board && board->Count() == 1) static_cast<TWDBoard*>(board)->Empty();
  } catch (...) {
    HideCurtain();
    throw;
  }
  HideCurtain();
}

IRef<IXmlNode> TMDIManager::StorageElement(TMDILayer* layer, const std::string& name, const std::string& code) {
  auto* wl = dynamic_cast<TWDLayer*>(layer);
  return wl ? IRef<IXmlNode>(wl->Storage()->SelectChild(name, "Code", code)) : nullptr;
}

// Must be called while the child can still give its instance number. Marking the frame tells
// Handle to leave the child alone when the close event follows.
void TMDIManager::ChildDestroying(TMDIFrame* frame, TfrBaseChild* child) {
  fDyingFrames.insert(frame);
  auto it = fNumberKeys.find(frame);
  // The key recorded at opening is used once and then removed, so a window is not taken out of the
  // numbering twice.
  if (it == fNumberKeys.end()) return;
  TNumberKey key = std::move(it->second);
  fNumberKeys.erase(it);
  if (fStatus == mdiRegular) NumerateKey(child, key, nmRemove);
}

void TMDIManager::Handle(const TMDIEvent& event) {
  auto boardAt = [&](int i) -> TMDIBoard* { return i >= 0 && i < Count() ? Items(i) : nullptr; };
  switch (event.Event) {
  case mdiBoardSwitch:
    if (event.Board != CurrentBoard) {
      // The tabs belong to the board on show, so they are taken down before CurrentBoard changes
      // and built anew for the next one. Index -1 leaves no tabs and no panel.
      RemoveAllTabs();
      if (TMDIBoard* old = boardAt(CurrentBoard); old && old->Panel()) old->Panel()->hide();
      CurrentBoard = event.Board;
      if (TMDIBoard* b = boardAt(CurrentBoard)) {
        for (int i = 1; i < b->Count(); ++i) AddTab(b, i);
        if (fStatus == mdiRegular) RenumberTabs();
        if (b->Panel()) b->Panel()->show();
        TMDILayer* l = b->Active() >= 0 && b->Active() < b->Count() ? b->Items(b->Active()) : nullptr;
        if (l && l->ActiveFrame() && fStatus == mdiRegular) l->ActiveFrame()->setFocus();
      }
    }
    break;
  case mdiLayerInsert:
    if (TMDIBoard* b = boardAt(event.Board)) {
      if (event.Board == CurrentBoard && event.Layer > 0 && event.Layer < b->Count()) {
        AddTab(b, event.Layer);
        if (fStatus == mdiRegular) RenumberTabs();
      }
      // A sheet with a fixed ID that comes back no longer counts as deleted.
      if (event.Layer >= 0 && event.Layer < b->Count() && !b->Items(event.Layer)->AutoID())
        fDeletedLayers.erase(GUIDToString(b->Items(event.Layer)->LayerID()));
    }
    break;
  case mdiLayerRemove:
    if (TMDIBoard* b = boardAt(event.Board); b && event.Layer >= 0 && event.Layer < b->Count()) {
      TMDILayer* l = b->Items(event.Layer);
      // The preview must not go on referring to a sheet that is about to disappear.
      if (fPreviewLayer == l || fClickedLayer == l) HidePreview();
      RemoveTab(l);
      if (fStatus == mdiRegular) RenumberTabs();
      if (!l->AutoID()) fDeletedLayers.insert(GUIDToString(l->LayerID()));
    }
    break;
  case mdiLayerSwitch:
    if (TMDIBoard* b = boardAt(event.Board); b && event.Layer >= 0 && event.Layer < b->Count())
      if (QAction* tab = TabOf(b->Items(event.Layer))) tab->setChecked(true);
    break;
  case mdiLayerUpdate:
    if (TMDIBoard* b = boardAt(event.Board); b && event.Layer >= 0 && event.Layer < b->Count())
      if (QAction* tab = TabOf(b->Items(event.Layer))) RefreshTab(tab, b->Items(event.Layer));
    break;
  case mdiFrameOpened:
  case mdiFrameClosed: {
    // The frame is found by its position, so it must still be in the sheet when its close event
    // arrives.
    TMDIBoard* b = boardAt(event.Board);
    TMDILayer* l = b && event.Layer >= 0 && event.Layer < b->Count() ? b->Items(event.Layer) : nullptr;
    TMDIFrame* f = l && event.Frame >= 0 && event.Frame < l->Count() ? l->Items(event.Frame) : nullptr;
    if (!f) break;
    bool opened = event.Event == mdiFrameOpened;
    bool dying = fDyingFrames.erase(f) > 0;
    auto it = std::find(fFrames.begin(), fFrames.end(), f);
    // An event that repeats what the list already shows neither adds the frame twice nor renumbers
    // again.
    bool known = it != fFrames.end();
    if (opened && !known) fFrames.push_back(f);
    if (!opened && known) fFrames.erase(it);
    // A dying frame only leaves the list; ChildDestroying has already done the numbering.
    if (dying) break;
    TfrBaseChild* c = ChildByFrame(f);
    // Recorded in every state, so that a window opened during loading can still be renumbered when
    // it closes later.
    if (opened && c) fNumberKeys[f] = {&c->ClassType(), fHost->ChildContext(c), c->Market()};
    TNumberKey key;
    if (!opened)
      if (auto k = fNumberKeys.find(f); k != fNumberKeys.end()) key = std::move(k->second), fNumberKeys.erase(k);
    if (fStatus != mdiRegular || !c) break;
    if (opened && !known) Numerate(c, nmInsert);
    if (!opened && known) NumerateKey(c, key, nmRemove);
    std::string name = c->ClassType().LayoutName(), code = c->LayoutCode();
    if (name.empty() || code.empty()) break;
    auto* wl = dynamic_cast<TWDLayer*>(l);
    if (!wl) break;
    IRef<IXmlNode> e = StorageElement(l, name, code);
    if (opened) {
      // An open window has no entry in the sheet's storage; closing it writes one that FindLayout
      // can use afterwards.
      if (e) wl->Storage()->RemoveChild(e);
    } else {
      if (!e) e = wl->Storage()->AppendElement(name);
      c->SaveLayout(e, lmLastUsed);
      e->SetBoolAttr("Closed", true);
      if (StoreOnFrameClose) StoreOnFrameClose(e, c);
    }
    break;
  }
  default:
    break;
  }
  // Each case leaves through break, so the base class receives every event after the work done
  // here.
  TMDISystem::Handle(event);
}

void TMDIManager::ShowCurtain(TMDIStatus status, int count) {
  // Curtains do not nest: a second call leaves the status and progress alone, and the first
  // HideCurtain ends the whole operation.
  if (fCurtain) return;
  fSaveCsr = ScreenCursor();
  SetScreenCursor(crAppStart);
  TMDIBoard* b = GetActiveBoard();
  QWidget* host = b && b->Panel() ? b->Panel()->parentWidget() : fParent.data();
  auto* curtain = new TMDIPanel(host);
  curtain->setObjectName("Curtain");
  curtain->SetColor(GetColor() == clNone ? clBtnFace : GetColor());
  curtain->AlignClient = true;
  if (host) curtain->setGeometry(host->rect());
  curtain->raise();
  curtain->show();
  fCurtain = curtain;
  fStatus = status;
  if (Progress && count > 0) {
    Progress->Start(std::string(), count, TIndicatorCounterStyle{});
    // Remembered so that HideCurtain stops the indicator only if it was started here.
    fShowingProgress = true;
  }
}

void TMDIManager::HideCurtain() {
  if (!fCurtain) return;
  delete fCurtain.data();
  SetScreenCursor(fSaveCsr);
  // The status becomes mdiRegular whatever it was before ShowCurtain.
  fStatus = mdiRegular;
  if (fShowingProgress && Progress) Progress->Stop();
  fShowingProgress = false;
}
