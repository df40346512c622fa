// The desktop manager's part of a layout document: boards, sheets, windows and remembered layouts.
#include <new>

#include "base/wdXmlUtils.h"
#include "store/values/Progress.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/wdMDI.h"

namespace {

// Children of at most 101 sheets, 200 each, 2000 in all.
int EstimateWindows(const IRef<IXmlNode>& board) {
  // The result only sizes the progress display in Load. Element children are counted whatever
  // their kind: a sheet with 250 of them adds 200, and eleven such sheets add up to 2200 but
  // return 2000.
  int total = 0;
  IRef<IXmlNode> sheets = board ? board->SelectChild("Sheets") : nullptr;
  if (!sheets) return 0;
  IRef<IXmlNodeList> list = sheets->SelectChildren("Sheet");
  for (int i = 0; i < list->Count() && i < TMDIManager::SheetsPerBoard; ++i) {
    IRef<IXmlNodeList> kids = list->Item(i)->ChildNodes();
    int n = 0;
    for (int k = 0; k < kids->Count(); ++k)
      if (kids->Element(k)) ++n;
    total += std::min(n, int(TMDIManager::WindowsPerSheet));
  }
  return std::min(total, int(TMDIManager::WindowsPerApp));
}

bool Blank(const std::string& s) {
  return Trim(s).empty();
}

} // namespace

// Writes the windows of one layer under node, each by its own SaveLayout. A window class with an
// empty LayoutName is left out of the document.
void TMDIManager::SaveLayer(TMDILayer* layer, const IRef<IXmlNode>& node) {
  // least recently used first, so that loading makes the most recent window last
  for (int i = layer->Count() - 1; i >= 0; --i) {
    TfrBaseChild* c = ChildByFrame(layer->GetMRU(i));
    if (!c) continue;
    std::string name = c->ClassType().LayoutName();
    if (name.empty()) continue;
    c->SaveLayout(node->AppendElement(name), lmComplete);
  }
  // Storage holds the elements marked Closed that LoadLayer set aside without building a window.
  // Copying them here keeps them in the document across a load and a save.
  if (auto* wl = dynamic_cast<TWDLayer*>(layer)) CopyChildren(wl->Storage(), node);
}

void TMDIManager::Save(const IRef<IXmlNode>& node) {
  if (!node) return;
  for (int b = 0; b < Count(); ++b) {
    auto* board = static_cast<TWDBoard*>(Items(b));
    IRef<IXmlNode> e = node->AppendElement("Board");
    // The market is written only when there are several market types and the board is bound to
    // one; Load reads a missing market as mktAnything.
    if (MarketTypes.Count() > 1 && board->Market() != mktAnything) SaveMarket(e, board->Market());
    if (board->Visible()) {
      IRef<IXmlNode> sheets = e->EnsureChild("Sheets");
      sheets->SetBoolAttr("ShowLayerCaptions", ShowLayerCaptions);
      // Layer 0 holds the windows on top of all sheets and is written as TopOne below, so the
      // sheets start at 1.
      for (int i = 1; i < board->Count(); ++i) {
        TMDILayer* l = board->Items(i);
        IRef<IXmlNode> s = sheets->AppendElement("Sheet");
        s->SetAttr("Name", l->Caption());
        // A generated identifier is not written, so on loading such a sheet matches no existing
        // one and is appended as new.
        if (!l->AutoID()) s->SetAttr("ID", GUIDToString(l->LayerID()));
        if (!l->FileName.empty())
          s->SetAttr("FileName", l->FileName);
        else
          s->SetIntAttr("Icon", l->Icon());
        SaveLayer(l, s);
      }
      SaveLayer(board->Items(0), e->EnsureChild("TopOne"));
      // Sheets are numbered from 0 in the document but from 1 on the board: layer 3 is stored as
      // 2, and LoadBoard adds the 1 back.
      e->SetIntAttr("Active", board->Active() - 1);
    } else if (IRef<IXmlNode> kept = board->Layout()) {
      // A board that is not visible was never built from its element, so the copy Load kept is
      // written back. CopyChildren is followed by a separate copy of Active, which is an attribute
      // and not a child.
      CopyChildren(kept, e);
      if (kept->HasAttribute("Active")) e->SetAttr("Active", kept->GetAttr("Active"));
    }
  }
  node->SetIntAttr("Board", Active());
  // The old list goes first, so that an empty set leaves no outdated identifiers in node.
  DropChild(node, "DeletedLayers");
  if (!fDeletedLayers.empty()) {
    TStringList list;
    for (const std::string& id : fDeletedLayers) list.Add(id);
    SaveStrings(node, &list, "DeletedLayers", "ID");
  }
}

// Builds the windows of one layer from its child elements. A window that fails is logged and the
// next one is tried; running out of memory clears go, which also ends the loops in LoadBoard and
// Load.
void TMDIManager::LoadLayer(TMDILayer* layer, const IRef<IXmlNode>& node, bool& go) {
  IRef<IXmlNodeList> kids = node->ChildNodes();
  auto* wl = dynamic_cast<TWDLayer*>(layer);
  for (int i = 0; i < kids->Count() && go; ++i) {
    IRef<IXmlElement> e = kids->Element(i);
    if (!e) continue;
    // Stepped before any element is skipped, because EstimateWindows counts closed and unknown
    // elements too.
    if (Progress) Progress->Step(1);
    TfrBaseChild* made = nullptr;
    // A QPointer turns null if the window is destroyed while Display runs, so the handlers below
    // don't pass on a dangling pointer. It is also null when AppendChild itself throws.
    QPointer<TfrBaseChild> guard;
    try {
      if (e->GetBoolAttr("Closed", false)) {
        if (wl) wl->Storage()->AppendChild(e->CloneNode(true));
        continue;
      }
      TBaseChildClass factory = TfrBaseChild::GetChildFactory(e->NodeName());
      if (!factory) continue;
      std::string code = e->GetAttr("Code");
      IRef<IInterface> context;
      if (!code.empty()) {
        TMDIBoard* board = GetActiveBoard();
        TVekMarketType market = board ? static_cast<TWDBoard*>(board)->Market() : mktAnything;
        if (!fHost->PrepareContext(code, market, context)) continue;
      }
      TBaseChildClass cls = factory->GetChildClass(code);
      // Reached without a context when Code is empty or PrepareContext left it null; a class that
      // needs one is then skipped.
      if (!context && cls->Behaviour().Contains(cbContextRequired)) continue;
      made = AppendChild(cls, context, IRef<IXmlNode>(e.get()), true);
      guard = made;
      if (made) made->Display();
    } catch (const std::bad_alloc&) {
      go = false;
      FreeChildWindow(guard);
      Logger().Send(LOG_LEVEL_ERROR, "Frame Free: out of memory");
    } catch (const std::exception& ex) {
      FreeChildWindow(guard);
      Logger().Send(LOG_LEVEL_ERROR, std::string("Frame Free: ") + ex.what());
    }
  }
}

// Fills one board: first the on-top windows, then the sheets, then the choice of the active sheet.
// The mode decides what happens to a sheet whose identifier is already on the board.
void TMDIManager::LoadBoard(TWDBoard* board, const IRef<IXmlNode>& node, TMDILoadMode mode, bool& go) {
  board->SetActive(0);
  LoadingLayer = 0;
  IRef<IXmlNode> top = node->SelectChild("TopOne");
  if (!top) top = node->SelectChild("Global");
  if (top) LoadLayer(board->Items(0), top, go);
  // Taken before any sheet is added, so it is the document number of the first one to be appended:
  // with the on-top layer and two sheets Count is 3, the default is 2, and the new sheet lands at
  // layer 3.
  int defActive = board->Count() - 1;
  if (IRef<IXmlNode> sheets = node->SelectChild("Sheets")) {
    if (mode == mdiNormal) ShowLayerCaptions = sheets->GetBoolAttr("ShowLayerCaptions", ShowLayerCaptions);
    IRef<IXmlNodeList> list = sheets->SelectChildren("Sheet");
    for (int i = 0; i < list->Count() && go && board->CanAdd(false); ++i) {
      IRef<IXmlNode> s = list->Item(i);
      // no longer than the sheet dialog lets a name be
      std::string name = Utf8Copy(s->GetAttr("Name"), 0, 64);
      if (Blank(name)) name = Translator().Translate("Consts", "DefaultSheetName", "Default");
      std::string fileName = s->GetAttr("FileName");
      // external sheet icons come with the sheet dialogs; until then the sheet has none
      int icon = s->HasAttribute("FileName") ? -1 : int(s->GetIntAttr("Icon", -1));
      std::string sid = s->GetAttr("ID");
      TGUID id{};
      bool validID = !sid.empty() && TryStringToGUID(sid, id);
      int existing = validID ? board->FindLayer(id) : -1;
      // A sheet already on the board becomes the default active one, even if the mode then leaves
      // its windows alone.
      if (existing > 0) defActive = existing - 1;
      TMDILayer* layer = nullptr;
      // Normal mode appends each sheet; the other modes append only those not found. A found sheet
      // is emptied and refilled under mdiReplaceExisting, keeping its name and icon, and is
      // otherwise skipped.
      if (mode == mdiNormal || existing < 0) {
        // a sheet without a usable identifier gets a generated one, which is not written back
        layer = board->Append(GetUniqueSheetName(board, nullptr, name), icon, validID ? GUIDToString(id) : std::string());
        if (layer) layer->FileName = fileName;
      } else if (mode == mdiReplaceExisting) {
        layer = board->Items(existing);
        layer->Clear();
      } else {
        continue;
      }
      if (!layer) continue;
      if (layer->Panel()) layer->Panel()->show();
      LoadingLayer = board->IndexOf(layer);
      LoadLayer(layer, s, go);
      if (layer->Panel()) layer->Panel()->hide();
    }
  }
  // A count below 2 means only the on-top layer is there; the code below needs at least one sheet
  // at layer 1.
  if (board->Count() < 2) board->Append(Translator().Translate("Consts", "DefaultSheetName", "Default"), 0);
  int active = defActive;
  if (IRef<IXmlNode> a = node->SelectChild("Active"))
    active = LoadInteger(a, defActive);
  else
    active = int(node->GetIntAttr("Active", defActive));
  // With Count 4 there are three sheets, numbered 0 to 2; a stored 3 or a negative number falls
  // back to the first.
  if (active < 0 || active >= board->Count() - 1) active = 0;
  board->SetActive(active + 1);
  TMDILayer* act = board->Items(active + 1);
  if (act->Count() == 0 && board->Items(0)->Count() > 0) board->Items(0)->Items(0)->setFocus();
}

void TMDIManager::Load(const IRef<IXmlNode>& node, TMDILoadMode mode) {
  if (!node) return;
  bool go = true;
  TSnapping& snap = Snapping();
  bool wasSnap = snap.Switch(false);
  bool keepInside = snap.KeepInside;
  snap.KeepInside = false;
  // True when node holds the content of a single board directly, and also when it holds no board
  // at all.
  bool oldShape = node->SelectChild("Global") || node->SelectChild("Sheets") || !node->SelectChild("Board");
  int estimate = 0;
  if (oldShape) {
    if (mode == mdiNormal) estimate = EstimateWindows(node);
  } else {
    IRef<IXmlNodeList> boards = node->SelectChildren("Board");
    for (int i = 0; i < boards->Count(); ++i) estimate += EstimateWindows(boards->Item(i));
  }
  ShowCurtain(mdiLoading, estimate);
  // Runs on success and on failure alike, and before ActivateBoard, so a board is activated with
  // the loading marks cleared and snapping restored.
  auto finish = [&] {
    HideCurtain();
    LoadingBoard = LoadingLayer = -1;
    snap.KeepInside = keepInside;
    snap.Switch(wasSnap);
  };
  try {
    SetActive(-1);
    if (mode == mdiNormal) {
      TStringList list;
      LoadStrings(node, &list, "DeletedLayers", "ID");
      fDeletedLayers.clear();
      for (int i = 0; i < list.Count(); ++i) fDeletedLayers.insert(list.Strings(i));
    }
    for (int i = 0; i < Count(); ++i) {
      auto* b = static_cast<TWDBoard*>(Items(i));
      if (b->Panel()) b->Panel()->hide();
      // Kept layouts are dropped first, so Save can't write back one from an earlier load.
      b->Layout().reset();
    }
    if (oldShape) {
      if (mode == mdiNormal && Count() > 0) {
        TWDBoard* b = FindFirstVisible();
        if (!b) b = static_cast<TWDBoard*>(Items(0));
        if (b->Panel()) b->Panel()->show();
        LoadingBoard = IndexOf(b);
        LoadBoard(b, node, mode, go);
        if (b->Panel()) b->Panel()->hide();
        for (int i = 0; i < Count(); ++i)
          if (Items(i)->Count() < 2) static_cast<TWDBoard*>(Items(i))->Empty();
      }
    } else {
      IRef<IXmlNodeList> boards = node->SelectChildren("Board");
      for (int i = 0; i < boards->Count() && go; ++i) {
        IRef<IXmlNode> e = boards->Item(i);
        TWDBoard* b = BoardOfMarket(LoadMarket(e, mktAnything));
        if (!b) continue;
        if (b->Panel()) b->Panel()->show();
        if (b->Visible()) {
          LoadingBoard = IndexOf(b);
          LoadBoard(b, e, mode, go);
        } else {
          // Its windows are not created now; the element is cloned and kept for Save to write
          // back.
          b->Layout() = e->CloneNode(true);
        }
        if (b->Panel()) b->Panel()->hide();
      }
    }
  } catch (...) {
    finish();
    ActivateBoard(int(node->GetIntAttr("Board", -1)));
    throw;
  }
  finish();
  ActivateBoard(int(node->GetIntAttr("Board", -1)));
}
