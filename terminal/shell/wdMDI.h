#pragma once
// TMDIManager: the terminal's window manager inside the main window. Boards (one per market type) hold
// sheets (layer 0 is the always-on-top sheet), sheets hold frames, each frame one child window. It adds
// the limits, the rules for opening, copying and moving windows, instance numbers, the curtain and the
// desktop's layout subtree.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include <QIcon>

#include "controls/controls/MDI.h"
#include "grid/action/VekMarketType.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/win/Messages.h"
#include "platform/xml/zrXML.h"
#include "terminal/shell/wdBaseChildFrame.h"

class QMenu;
class QAction;
class QToolBar;
class IProgressIndicator;

enum TMDIStatus { mdiRegular, mdiLoading, mdiClosing };
enum TMDILoadMode { mdiNormal, mdiSkipExisting, mdiReplaceExisting };

// The main window as the desktop's host. The context methods stand for the context actions and the
// role check; the main window binds them to its action modules.
class IMDIManagerHost {
public:
  virtual TImageList* GetPageImages() = 0;
  virtual TImageList* GetImages16() = 0;
  virtual QAction* GetGoToWindowAction() = 0;
  virtual int GetToolBarStartIndex() = 0;
  // Finds the context action of a code, checks the role's right for the market and prepares its
  // context; false when any of that fails (the window is then not re-created).
  virtual bool PrepareContext(const std::string& code, TVekMarketType market, IRef<IInterface>& context) = 0;
  // A fresh context like the window's own, for its copy (null when it has none).
  virtual IRef<IInterface> CopyContext(TfrBaseChild* child) = 0;
  // The window's context (null when it shows none), applying one, and their equality.
  virtual IRef<IInterface> ChildContext(TfrBaseChild* child) = 0;
  virtual void SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) = 0;
  virtual bool EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) = 0;
  // The default display template of a window kind and code, or null.
  virtual IRef<IXmlNode> FindTemplate(const std::string& kind, const std::string& code) = 0;
  // The sheet icons the sheet dialogs offer: item i of their lists is page image IndexToIcon(i).
  virtual int PageImagesCount() { return GetPageImages() ? GetPageImages()->Count() : 0; }
  virtual int IndexToIcon(int index) { return index; }
  virtual int IconToIndex(int icon) { return icon; }

protected:
  virtual ~IMDIManagerHost() = default;
};

// The owner as dock site and monitor provider.
class IDesktopDockSite {
public:
  virtual QWidget* DockSite() = 0;

protected:
  virtual ~IDesktopDockSite() = default;
};

class TMDIManager;

class TWDBoard : public TMDIBoard {
public:
  explicit TWDBoard(TMDIPanel* panel);
  explicit TWDBoard(const TMDIBoard& board) : TMDIBoard(board) {}
  TVekMarketType Market() const { return fMarket; }
  void SetMarket(TVekMarketType m) { fMarket = m; }
  bool CanAdd(bool showWarning) override;
  void Clear() override;
  bool Empty();
  bool Visible();
  IRef<IXmlNode>& Layout() { return fLayout; }
  std::function<void(TVekMarketType, bool&)> OnGetVisible;

private:
  TVekMarketType fMarket = mktAnything;
  IRef<IXmlNode> fLayout;
};

class TWDLayer : public TMDILayer {
public:
  using TMDILayer::TMDILayer;
  // The elements of windows closed on this sheet (remembered layouts).
  IRef<IXmlNode> Storage();
  void Clear() override;
  int Limit() const { return Count(); }

private:
  IRef<IXmlDocument> fDoc;
  IRef<IXmlNode> fStorage;
};

class TWDFrame : public TMDIFrame {
public:
  explicit TWDFrame(QWidget* owner) : TMDIFrame(owner) {}
  // Makes its board and sheet active (while regular), then focuses its first control.
  void SetFocus();
  // The desktop manager of its sheet, null while it lies on none.
  TMDIManager* Manager() const;

protected:
  // A sheet window the user activates comes into view: maximised windows above all sheets step back.
  void Activated() override;
};

class TMDIManager : public TMDISystem {
public:
  static constexpr int SheetsPerBoard = 101; // sheet 0 included
  static constexpr int WindowsPerSheet = 200;
  static constexpr int WindowsPerApp = 2000;
  // The market types that get a board (the terminal: mktAnything alone).
  static TVekMarketTypes MarketTypes;

  // Owner must be an IMDIManagerHost and an IDesktopDockSite (EInvalidCast otherwise).
  TMDIManager(QWidget* owner, QWidget* desktop, QToolBar* toolbar);
  ~TMDIManager() override;

  TMDIStatus Status() const { return fStatus; }
  TWDBoard* BoardOfMarket(TVekMarketType market);
  void SwitchToMarket(TVekMarketType market);
  TMDIBoard* GetActiveBoard();
  TMDILayer* GetActiveLayer();
  TMDIFrame* GetActiveFrame(bool onlyWhenFormActive);
  TfrBaseChild* GetActiveChild();
  void ActivateBoard(int index);
  TWDBoard* FindFirstVisible();
  TColor GetColor();
  void SetColor(TColor c);
  void Empty();
  void Clear();
  void UpdateChildren();
  void FailViews(int viewID);
  void LowResources();
  bool LayerWasDeleted(const std::string& id) const { return fDeletedLayers.count(id) > 0; }

  TfrBaseChild* AppendChild(TBaseChildClass cls, const IRef<IInterface>& context, const IRef<IXmlNode>& layout,
                            bool forceNew);
  TfrBaseChild* FindSimilar(TBaseChildClass cls, const IRef<IInterface>& context);
  bool CanOpenChild(TBaseChildClass cls, bool hasLayout, TMDILayer*& layer);
  IRef<IXmlNode> FindLayout(TMDILayer* layer, const std::string& name, const std::string& code, TfrBaseChild* except);
  void CopyChild();
  bool CanMoveChild(TMDILayer* layer);
  bool MoveToLayer(TMDIFrame* frame, TMDILayer* layer);
  void PopulateMoveToLayerMenu(QMenu* menu);
  enum TNumerateOp { nmInsert, nmRemove };
  void Numerate(TfrBaseChild* child, TNumerateOp op);
  void CloseFrames(std::vector<TMDIFrame*> list);
  // Runs the sheet edit dialog (or OnNewSheet) for a new sheet at index (negative: the end); null when
  // cancelled or refused.
  TMDILayer* AppendLayer(TMDIBoard* board, int index);
  void DeleteLayer(TMDILayer* layer);

  void Load(const IRef<IXmlNode>& node, TMDILoadMode mode);
  void Save(const IRef<IXmlNode>& node);

  void ShowCurtain(TMDIStatus status, int count);
  void HideCurtain();
  bool CurtainShown() const { return bool(fCurtain); }
  QToolBar* GetToolbar() const { return fToolbar; }
  // Every open frame in the order of first display.
  const std::vector<TMDIFrame*>& Frames() const { return fFrames; }
  IMDIManagerHost* Host() const { return fHost; }
  // A framed window's destructor: it closes while its object is still whole.
  void ChildDestroying(TMDIFrame* frame, TfrBaseChild* child);

  // ---- sheet tabs, the window list and sheet thumbnails (wdMDISheetTabs.cpp)
  // Direction: 0 next, 1 previous, 2 first, 3 last, 4 the sheet shown before.
  void ChooseLayer(int direction);
  bool CanChooseLayer(int direction);
  // The tab of a sheet of the current board, null for none; the tabs in toolbar order.
  QAction* TabOf(TMDILayer* sheet) const;
  std::vector<QAction*> Tabs() const;
  TMDILayer* TabLayer(QAction* tab) const;
  void SelectLayerClick(QAction* tab);
  // A tab's own menu (a right click): its sheet edited, or a new sheet after it; the tab's sheet is
  // not switched to. A double click edits the sheet. True when the sheet or the board changed.
  QMenu* TabMenu(QAction* tab);
  bool EditTabSheet(QAction* tab);
  void PopulateLayerFramesMenu(QMenu* menu);
  void SelectFrameClick(QAction* item);
  void SelectFrame(TMDIFrame* frame);
  // The pointer entered (selecting) or left a tab.
  void ItemSelect(QAction* tab, bool selecting);
  void ShowPreview(QAction* tab, TMDILayer* sheet);
  void HidePreview();
  QWidget* Preview() const { return fPreview.data(); }
  bool PreviewPending() const { return fPreviewTimer; }
  HWND WindowHandle() const { return fWindow; }
  // Milliseconds of the thumbnail rules (tests replace it).
  std::function<uint64_t()> TickCount;
  // Profile options "ShowLayerPreviews" and "ShowLayerCaptions" as the tabs read them (tests replace them).
  std::function<bool()> ShowPreviews;
  // Gives every tab the display mode of ShowLayerCaptions.
  void UpdateTabsDisplay();

  std::function<void(TVekMarketType, bool&)> OnGetBoardVisible;
  std::function<void(const IRef<IXmlNode>&, TfrBaseChild*)> StoreOnFrameClose;
  std::function<void(TfrBaseChild*)> OnAfterChildCopy;
  // Replaces the sheet edit dialog for a new sheet: returns the caption and icon, false when cancelled.
  std::function<bool(TMDIBoard*, std::string& caption, int& icon)> OnNewSheet;
  // Held modifier keys for AppendChild (tests replace it): Ctrl asks for the template, Shift forces.
  std::function<Qt::KeyboardModifiers()> KeyState;
  // Profile option "ShowLayerCaptions" as the layout subtree reads and writes it.
  bool ShowLayerCaptions = true;

  int CurrentBoard = -1;
  int LoadingBoard = -1;
  int LoadingLayer = -1;

protected:
  void Handle(const TMDIEvent& event) override;

private:
  void AddTab(TMDIBoard* board, int index);
  void RemoveTab(TMDILayer* sheet);
  void RefreshTab(QAction* tab, TMDILayer* sheet);
  void RenumberTabs();
  void RemoveAllTabs();
  void WndProc(TMessage& m);
  HWND fWindow = 0;
  QPointer<QWidget> fPreview;
  QPointer<QAction> fPreviewViewer;
  TMDILayer* fPreviewLayer = nullptr;
  uint64_t fPreviewHideTime = 0;
  TMDILayer* fClickedLayer = nullptr;
  bool fPreviewTimer = false;
  class QActionGroup* fTabGroup = nullptr;
  QPointer<QToolBar> fTabsBar; // the sheets toolbar while it lives
  void LoadBoard(TWDBoard* board, const IRef<IXmlNode>& node, TMDILoadMode mode, bool& go);
  void LoadLayer(TMDILayer* layer, const IRef<IXmlNode>& node, bool& go);
  void SaveLayer(TMDILayer* layer, const IRef<IXmlNode>& node);
  IRef<IXmlNode> StorageElement(TMDILayer* layer, const std::string& name, const std::string& code);
  void MessageLimit(const std::string& text, const std::string& detail);
  TMDIStatus fStatus = mdiRegular;
  QPointer<QWidget> fParent;
  QPointer<QWidget> fOwner;
  std::vector<TMDIFrame*> fFrames;
  QPointer<QWidget> fCurtain;
  QToolBar* fToolbar = nullptr;
  IProgressIndicator* Progress = nullptr;
  bool fShowingProgress = false;
  IMDIManagerHost* fHost = nullptr;
  IDesktopDockSite* fHostLayout = nullptr;
  bool fIsChildCopying = false;
  std::set<std::string> fDeletedLayers;
  std::set<TMDIFrame*> fDyingFrames;
  // What numbering needs of an open window, kept from its opening: a window destroyed by itself is
  // only its base part when its frame closes.
  struct TNumberKey {
    TBaseChildClass Class = nullptr;
    IRef<IInterface> Context;
    TVekMarketType Market = mktAnything;
  };
  std::map<TMDIFrame*, TNumberKey> fNumberKeys;
  void NumerateKey(TfrBaseChild* child, const TNumberKey& key, TNumerateOp op);
  TCursor fSaveCsr = 0;
};

// Frees a window with its frame (or alone while unframed); null does nothing.
void FreeChildWindow(TfrBaseChild* child);
// The child window behind a frame, null for none or another kind of content.
TfrBaseChild* ChildByFrame(TMDIFrame* frame);
std::string StripRecordCount(const std::string& caption);
std::string TranslateSheetConst(const std::string& key, const std::string& aDefault);
bool CanSheetBeRenamed(TMDIBoard* board, TMDILayer* sheet, const std::string& name);
std::string SheetCantBeRenamed();
std::string GetUniqueSheetName(TMDIBoard* board, TMDILayer* sheet, const std::string& name);

// The icon of an image of a list; none for a missing list or index.
QIcon ImageListIcon(TImageList* images, int index);

// Draws a sheet's frames, least recently used first, scaled into the bitmap; with Highlight the most recent
// in the active-caption colour. Stops and returns false once 1000 ms passed since StartTick (0: no limit).
// Now gives the milliseconds (null: the monotonic clock).
bool DrawLayerPreview(TMDILayer* sheet, TBitmap& bitmap, double scale, bool highlight, uint64_t startTick,
                      const std::function<uint64_t()>& now = nullptr);

// The sheet thumbnail: a popup with a sizing frame over a bitmap drawn once at its first showing.
class TPreviewHintWindow : public QWidget {
public:
  TPreviewHintWindow(TMDIManager* manager, TMDILayer* sheet, double scaleBy, QWidget* parent);
  TMDILayer* Layer() const { return fLayer; }
  double ScaleBy() const { return fScaleBy; }
  const TBitmap* Bitmap() const { return fBitmap.get(); }
  void DrawBitmap();

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

private:
  TMDIManager* fMDIManager;
  TMDILayer* fLayer;
  double fScaleBy;
  std::unique_ptr<TBitmap> fBitmap;
};
