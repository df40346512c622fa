#pragma once
// The in-window multi-document manager: a system owns boards, a board is shown in a host panel and holds
// layers (the user's sheets), one of them active and visible, layer 0 ("[AlwaysOnTop]") always above it;
// layers hold the frames, caption panels that host the content of child windows. Every structural change
// goes to a virtual hook and the attached observers. A factory lets an application substitute its own
// board, layer and frame classes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "controls/controls/CaptionPanel.h"
#include "controls/controls/Location.h"
#include "controls/controls/MDISnapping.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Process.h"

class TMDISystem;
class TMDIBoard;
class TMDILayer;
class TMDIFrame;
class TImageList;

enum TMDIEventType {
  mdiBoardInsert,
  mdiBoardRemove,
  mdiBoardSwitch,
  mdiBoardUpdate,
  mdiLayerInsert,
  mdiLayerRemove,
  mdiLayerSwitch,
  mdiLayerUpdate,
  mdiFrameInsert,
  mdiFrameRemove,
  mdiFrameSwitch,
  mdiFrameOpened,
  mdiFrameClosed
};

struct TMDIEvent {
  TMDISystem* Owner = nullptr;
  TMDIEventType Event = mdiBoardInsert;
  int Board = -1;
  int Layer = -1;
  int Frame = -1;
};

class IMDIObserver {
public:
  virtual void HandleEvent(const TMDIEvent& event) = 0;

protected:
  virtual ~IMDIObserver() = default;
};

// A frame's content. Contents that are components count no references (TComponentInterface).
class IMDIChild : public virtual IInterface {
public:
  // The widget shown inside the frame (may be null).
  virtual QWidget* Interior() = 0;
  // The frame hosting the content, null when it leaves it.
  virtual void SetFrame(TMDIFrame* frame) = 0;
};

class IMDIDummy : public virtual IInterface {
public:
  virtual IRef<IMDIChild> GetChild() = 0;
};

class IMDIChildPreview : public virtual IInterface {
public:
  virtual void DrawPreview(TCanvas& canvas, const TRect& a, const TRect& b) = 0;
};

// The content's owning object: a frame frees it when the frame goes, and goes when it is destroyed.
class IInterfaceComponentReference : public virtual IInterface {
public:
  virtual QObject* GetComponent() = 0;
};

// IInterface for objects with an owner of their own: no counting, as the platform's components.
class TComponentInterface : public virtual IInterface {
public:
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
};

// A placeholder for a child in a detached model board.
class TMDIDummy : public TInterfacedObject, public IMDIDummy, public IMDIChild {
public:
  explicit TMDIDummy(IRef<IMDIChild> aChild) : fChild(std::move(aChild)) {}
  IRef<IMDIChild> GetChild() override { return fChild; }
  QWidget* Interior() override { return nullptr; }
  void SetFrame(TMDIFrame*) override {}

private:
  IRef<IMDIChild> fChild;
};

// The host panel of a board or a layer.
class TMDIPanel : public QWidget {
public:
  explicit TMDIPanel(QWidget* parent = nullptr);
  QSize ClientSave, ClientSize;
  bool WasResized = false;
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  // Drawn with its parent's background (layer panels) instead of its colour.
  bool ParentBackground = false;
  // Takes its parent's whole client area, following it.
  bool AlignClient = false;
  std::function<void(TMDIPanel*)> OnResize;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  TColor fColor = clBtnFace;
};

class TVisitList {
public:
  static constexpr int Capacity = 1000;
  void Add(TMDILayer* layer);
  bool Back(TMDILayer*& layer);
  bool CanBack() const { return !fList.empty(); }
  void Delete(TMDILayer* layer);
  void Clear() { fList.clear(); }
  int Count() const { return int(fList.size()); }
  TMDILayer* Item(int i) const { return fList.at(i); }

private:
  std::vector<TMDILayer*> fList;
};

class TMDIFactory {
public:
  virtual ~TMDIFactory() = default;
  virtual std::unique_ptr<TMDIBoard> CreateBoard(TMDIPanel* panel);
  virtual std::unique_ptr<TMDIBoard> CopyBoard(const TMDIBoard& board);
  virtual std::unique_ptr<TMDILayer> CreateLayer(TMDIPanel* panel, const std::string& caption,
                                                 const TGUID& layerID, bool autoID, int image);
  virtual TMDIFrame* CreateFrame(QWidget* owner);

  static TMDIFactory& Instance();
  // Frees the current instance; the next Instance makes one of this class (the base one when empty).
  static void Register(std::function<std::unique_ptr<TMDIFactory>()> clazz);
};

class TMDISystem {
public:
  TMDISystem();
  virtual ~TMDISystem();
  TMDISystem(const TMDISystem&) = delete;
  TMDISystem& operator=(const TMDISystem&) = delete;

  TSnapping& Snapping() { return *fSnapping; }
  void SetSnapping(const TSnapping& v) { fSnapping->Assign(v); }
  int Active() const { return fActive; }
  // Raises EListError for an index outside -1..Count-1.
  void SetActive(int index);
  int Count() const { return int(fItems.size()); }
  TMDIBoard* Items(int index) const { return fItems.at(index).get(); }
  void SetItems(int index, const TMDIBoard& board);
  int IndexOf(const TMDIBoard* board) const;

  // A board over a new panel filling screen (no panel without one).
  TMDIBoard* Append(QWidget* screen);
  void InsertBoard(int index, TMDIBoard* board);
  void RemoveBoard(TMDIBoard* board);

  void Attach(IMDIObserver* observer);
  void Detach(IMDIObserver* observer);
  bool HasObserverList() const { return bool(fObservers); }
  virtual void Notify(TMDIEventType event, int board, int layer, int frame);
  void SwitchSnap(TSnapping* sender);

protected:
  virtual void Handle(const TMDIEvent& event);

private:
  void PanelDestroyed(QObject* panel);
  std::unique_ptr<TSnapping> fSnapping;
  std::unique_ptr<std::vector<IMDIObserver*>> fObservers;
  int fActive = -1;
  std::vector<std::unique_ptr<TMDIBoard>> fItems;
  std::unique_ptr<QObject> fContext;        // receiver of the panels' signals
  std::vector<QPointer<TMDIPanel>> fPanels; // the host panels Append made: they go with the system
  bool fDestroying = false;
};

class TMDIBoard {
public:
  explicit TMDIBoard(TMDIPanel* aPanel);
  // A detached model of aBoard: no panel, no owner, placeholders for the children.
  explicit TMDIBoard(const TMDIBoard& aBoard);
  virtual ~TMDIBoard();
  TMDIBoard& operator=(const TMDIBoard&) = delete;

  TColor Color() const;
  void SetColor(TColor v);
  TMDIPanel* Panel() const { return fPanel; }
  TMDISystem* Owner() const { return fOwner; }
  void SetOwner(TMDISystem* system);
  int Active() const { return fActive; }
  void SetActive(int index);
  int Count() const { return int(fItems.size()); }
  TMDILayer* Items(int index) const { return fItems.at(index).get(); }
  int IndexOf(const TMDILayer* layer) const;
  int GetIndex() const;
  TVisitList& Visits() { return fVisits; }

  void Notify(TMDIEventType event, int layer, int frame);
  void InsertLayer(int index, TMDILayer* layer);
  void RemoveLayer(TMDILayer* layer);
  std::unique_ptr<TMDILayer> CreateLayer(const std::string& caption, const TGUID& layerID, bool autoID,
                                         int image);
  virtual std::unique_ptr<TMDILayer> CreateLayer(const TMDILayer& layer);
  virtual bool CanAdd(bool showWarning);
  TMDILayer* Append(const std::string& caption, int iconIndex, const std::string& sid = {});
  TMDILayer* Insert(int index, const std::string& caption, int iconIndex, const std::string& sid = {});
  void Delete(int index);
  void MoveTo(int oldIndex, int newIndex);
  virtual void Clear();
  int FindLayer(const TGUID& id) const;
  int FindLayer(const std::string& sid) const;
  TMDIFrame* FindFrame(const IRef<IMDIChild>& child) const;
  // Merges a model into this live board, matching layers by LayerID.
  void Assign(const TMDIBoard& value);
  void GoBack();
  bool CanGoBack() const { return fVisits.CanBack(); }
  void PanelResized(TMDIPanel* sender);

  bool SwitchLocked() const { return fLockSwitch; }

private:
  friend class TMDISystem;
  TColor fColor = clNone;
  QPointer<TMDIPanel> fPanel;
  // the panel's identity, compared while it is being destroyed (when it is no longer a TMDIPanel)
  const QObject* fPanelObject = nullptr;
  TMDISystem* fOwner = nullptr;
  int fActive = 0;
  std::vector<std::unique_ptr<TMDILayer>> fItems;
  TVisitList fVisits;
  bool fLockSwitch = false; // notification of layer switches suppressed
  bool fLockVisits = false; // recording of visits suppressed
  bool fDestroying = false;
};

class TMDILayer {
public:
  TMDILayer(TMDIPanel* aPanel, const std::string& caption, const TGUID& layerID, bool autoID, int image);
  virtual ~TMDILayer();
  TMDILayer(const TMDILayer&) = delete;
  TMDILayer& operator=(const TMDILayer&) = delete;

  TMDIPanel* Panel() const { return fPanel; }
  TMDIBoard* Owner() const { return fOwner; }
  void SetOwner(TMDIBoard* board);
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v);
  int Icon() const { return fImage; }
  void SetImage(int v);
  const TGUID& LayerID() const { return fLayerID; }
  bool AutoID() const { return fAutoID; }
  std::string FileName;
  int Active() const { return fActive; }
  TMDIFrame* ActiveFrame() const { return fActive >= 0 && fActive < Count() ? fItems[fActive] : nullptr; }
  void SetActive(TMDIFrame* frame);
  int Count() const { return int(fItems.size()); }
  TMDIFrame* Items(int index) const { return fItems.at(index); }
  int IndexOf(const TMDIFrame* frame) const;
  TMDIFrame* GetMRU(int index) const { return fOrder.at(index); }
  int Index() const;
  // The caption, cut to its first 32 code points and "..." from 36 on.
  std::string DisplayName() const;

  void Notify(TMDIEventType event, int frame);
  virtual TMDIFrame* Append(const IRef<IMDIChild>& aChild);
  void InsertFrame(int index, TMDIFrame* frame);
  void RemoveFrame(TMDIFrame* frame);
  void PutInFront();
  void SendToBack();
  virtual void Clear();

  // Snapping and anchoring.
  void SnapFrame(TMDIFrame* frame, TRect& rect);
  void Validate(TMDIFrame* frame);
  void RealignFrames();
  TPoint AutoLocation(TMDIFrame* frame);
  TRect SheetRect() const;
  bool Aligning = false;
  std::vector<TMDIFrame*> Maximized, AnchoredR, AnchoredB, AnchoredW, AnchoredH;
  int AutoCount = 0;

private:
  friend class TMDIBoard;
  void DropFromLists(TMDIFrame* frame);
  QPointer<TMDIPanel> fPanel;
  TMDIBoard* fOwner = nullptr;
  std::string fCaption;
  int fImage;
  TGUID fLayerID;
  bool fAutoID;
  int fActive = -1;
  std::vector<TMDIFrame*> fItems; // owned: freed with the layer
  std::vector<TMDIFrame*> fOrder; // most recent first
  bool fDestroying = false;
};

class TMDIFrame : public TCustomCaptionPanel {
public:
  explicit TMDIFrame(QWidget* owner = nullptr);
  ~TMDIFrame() override;

  const IRef<IMDIChild>& Child() const { return fChild; }
  void SetChild(const IRef<IMDIChild>& child);
  TMDILayer* Layer() const { return fLayer; }
  void SetLayer(TMDILayer* layer);
  TPoint GetLocation() const;
  void SetLocation(int x, int y);
  void ResetLocation() { Location.reset(); }
  bool HasLocation() const { return bool(Location); }
  void RequestSize(int w, int h);
  void Display();

protected:
  void AdjustBounds(TRect& bounds) override;
  void Activated() override;
  void AlignControls() override;

private:
  friend class TMDILayer;
  void ContentDestroyed();
  void BeforeDestruction();
  IRef<IMDIChild> fChild;
  TMDILayer* fLayer = nullptr;
  std::unique_ptr<TLocation> Location;
  QPointer<QWidget> fInterior;
  QPointer<QObject> fComponent;
  QMetaObject::Connection fInteriorGone, fComponentGone;
  bool fDestroying = false;
  bool fFreeing = false;
  bool fChildIsObject = false; // the child is a QObject (a component or a widget) itself
};

// The content itself when it is a placeholder's child, else the child.
IRef<IMDIChild> UnwrapChild(const IRef<IMDIChild>& child);
