// Layers of a board and the frames on them: order, activation, snapping, anchoring and placement.
#include <algorithm>

#include <QApplication>

#include "controls/controls/MDI.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/SystemMetrics.h"

namespace {
// Removing the first match is enough for the lists filled through Join, because Join admits no
// duplicates. A frame that is not listed leaves the vector as it was.
bool Erase(std::vector<TMDIFrame*>& v, const TMDIFrame* f) {
  auto it = std::find(v.begin(), v.end(), f);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}
void Join(std::vector<TMDIFrame*>& v, TMDIFrame* f) {
  if (std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
}
bool Holds(const std::vector<TMDIFrame*>& v, const TMDIFrame* f) {
  return std::find(v.begin(), v.end(), f) != v.end();
}
} // namespace

// Unwraps one level only. A null child fails the cast like any child that is not a dummy, and
// comes back unchanged.
IRef<IMDIChild> UnwrapChild(const IRef<IMDIChild>& child) {
  if (auto* d = dynamic_cast<IMDIDummy*>(child.get())) return d->GetChild();
  return child;
}

// ---- layer ---------------------------------------------------------------------------------------------
TMDILayer::TMDILayer(TMDIPanel* aPanel, const std::string& caption, const TGUID& layerID, bool autoID,
                     int image)
    : fPanel(aPanel), fCaption(caption), fImage(image), fLayerID(layerID), fAutoID(autoID) {}

// fDestroying has to be set before the frames go: each deleted frame calls RemoveFrame, which then
// stops before choosing a new active frame from an order that is already empty.
TMDILayer::~TMDILayer() {
  fDestroying = true;
  SetOwner(nullptr);
  fOrder.clear();
  while (!fItems.empty())
    delete fItems.back(); // a frame leaves the list itself
}

// Leaves the old board before joining the new one, where the layer goes to the end. Null only
// detaches it.
void TMDILayer::SetOwner(TMDIBoard* board) {
  if (board == fOwner) return;
  if (fOwner) fOwner->RemoveLayer(this);
  if (board) board->InsertLayer(board->Count(), this);
}

int TMDILayer::Index() const {
  return fOwner ? fOwner->IndexOf(this) : -1;
}

int TMDILayer::IndexOf(const TMDIFrame* frame) const {
  auto it = std::find(fItems.begin(), fItems.end(), frame);
  return it == fItems.end() ? -1 : int(it - fItems.begin());
}

// Silent for a layer that has no board or that its board does not list, so the setters can call it
// at any time. Callers pass -1 when no frame is meant.
void TMDILayer::Notify(TMDIEventType event, int frame) {
  if (!fOwner) return;
  int i = fOwner->IndexOf(this);
  if (i >= 0) fOwner->Notify(event, i, frame);
}

void TMDILayer::SetCaption(const std::string& v) {
  if (v == fCaption) return;
  fCaption = v;
  Notify(mdiLayerUpdate, -1);
}

void TMDILayer::SetImage(int v) {
  if (v == fImage) return;
  fImage = v;
  Notify(mdiLayerUpdate, -1);
}

std::string TMDILayer::DisplayName() const {
  // A caption of 35 characters is still returned whole. From 36 on, the first 32 plus three dots
  // give 35, so the result is never longer than that.
  if (Utf8Length(fCaption) < 36) return fCaption;
  return Utf8Copy(fCaption, 0, 32) + "...";
}

// The frame is hidden before it receives its child and joins the layer, and it stays hidden until
// something such as Display shows it. If attaching or inserting throws, the frame is deleted here
// and the caller gets the exception.
TMDIFrame* TMDILayer::Append(const IRef<IMDIChild>& aChild) {
  QWidget* owner = fOwner ? fOwner->Panel() : nullptr;
  TMDIFrame* f = TMDIFactory::Instance().CreateFrame(owner);
  try {
    f->SetAlignment(taLeftJustify);
    f->hide();
    f->Header().SetButtons(hbAll);
    f->SetChild(aChild);
    InsertFrame(Count(), f);
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

void TMDILayer::InsertFrame(int index, TMDIFrame* frame) {
  index = std::clamp(index, 0, Count());
  // fOrder runs from the most recently used frame to the least, so the position is mirrored. With
  // three frames, inserting at index 3 gives position 0, the most recent, while index 0 gives
  // position 3, the back. Neither changes fActive.
  int pos = std::clamp(int(fOrder.size()) - index, 0, int(fOrder.size()));
  fItems.insert(fItems.begin() + index, frame);
  fOrder.insert(fOrder.begin() + pos, frame);
  frame->fLayer = this;
  if (frame->parentWidget() != fPanel.data()) {
    bool shown = !frame->isHidden();
    frame->setParent(fPanel); // Qt hides a widget that changes parent
    if (shown) frame->show();
  }
  Validate(frame);
  Notify(mdiFrameInsert, index);
}

void TMDILayer::DropFromLists(TMDIFrame* frame) {
  Erase(Maximized, frame);
  Erase(AnchoredR, frame);
  Erase(AnchoredB, frame);
  Erase(AnchoredW, frame);
  Erase(AnchoredH, frame);
}

// Undoes InsertFrame and repairs the active index. A frame that is not in this layer is ignored.
void TMDILayer::RemoveFrame(TMDIFrame* frame) {
  int i = IndexOf(frame);
  if (i < 0) return;
  // Sent while the frame is still listed, so that index i still refers to it for the receiver.
  Notify(mdiFrameRemove, i);
  fItems.erase(fItems.begin() + i);
  Erase(fOrder, frame);
  DropFromLists(frame);
  frame->fLayer = nullptr;
  if (fDestroying) return; // the layer goes with its frames: nothing to activate
  if (!fItems.empty()) {
    if (i == fActive) {
      SetActive(fOrder.empty() ? nullptr : GetMRU(0)); // a layer being freed has no order left
    } else if (i < fActive) {
      // The same frame stays active but its index moves down: with frame 2 active, removing frame
      // 0 makes it 1.
      --fActive;
      Notify(mdiFrameSwitch, fActive);
    }
  } else {
    fActive = -1;
    Notify(mdiFrameSwitch, -1);
  }
}

// Turns a frame into the active index and moves it to the front of fOrder. Null, or a frame of
// another layer, gives -1. The switch event goes out even when the active frame stays the same.
void TMDILayer::SetActive(TMDIFrame* frame) {
  if (!frame) {
    fActive = -1;
  } else {
    fActive = IndexOf(frame);
    if (fActive >= 0) {
      Erase(fOrder, frame);
      fOrder.insert(fOrder.begin(), frame);
      QWidget* form = frame->window();
      QWidget* focus = form ? form->focusWidget() : nullptr;
      // Focus moves only inside the window the user is already working in, and only for the
      // board's active layer. If the focus is on the frame or on a control within it, it stays
      // there, so activating a frame does not pull the cursor out of an edit field.
      if (form && form != frame && QApplication::activeWindow() == form && fOwner &&
          fOwner->Active() == Index() && CanFocus(frame) &&
          !(focus && (focus == frame || frame->isAncestorOf(focus))))
        frame->setFocus(Qt::OtherFocusReason);
    }
  }
  Notify(mdiFrameSwitch, fActive);
}

// Layer 0 lies over the others. While its active frame is in use, this layer is shown without
// activating anything; otherwise its most recently used frame becomes active.
void TMDILayer::PutInFront() {
  if (fPanel) fPanel->show();
  if (!fOwner || Index() == 0 || fOrder.empty()) return;
  TMDILayer* top = fOwner->Count() > 0 ? fOwner->Items(0) : nullptr;
  TMDIFrame* topActive = top ? top->ActiveFrame() : nullptr;
  if (!topActive || topActive->Activity() == acInactive) SetActive(GetMRU(0));
}

void TMDILayer::SendToBack() {
  if (fPanel) fPanel->hide();
}

// Each frame removes itself from fItems in its destructor, which is what ends the loop.
// fDestroying is not set here, so deleting the active frame activates the next one in the order.
// Resetting AutoCount starts the cascade again at the corner.
void TMDILayer::Clear() {
  while (!fItems.empty())
    delete fItems.back();
  AutoCount = 0;
}

// ---- snapping, anchoring, placement --------------------------------------------------------------------
TRect TMDILayer::SheetRect() const {
  if (!fPanel) return {};
  QRect c = fPanel->contentsRect();
  return Bounds(c.x(), c.y(), c.width(), c.height());
}

// Adjusts the proposed bounds in rect and keeps the Maximized and anchor lists in step with the
// result.
void TMDILayer::SnapFrame(TMDIFrame* frame, TRect& rect) {
  // RealignFrames holds this flag while it places frames. Without the test its computed bounds
  // could be snapped again and the anchor lists rewritten halfway through the loop.
  if (Aligning) return;
  TRect p = SheetRect();
  if (frame->Status() == wsMaximized) {
    Join(Maximized, frame);
    Erase(AnchoredR, frame), Erase(AnchoredW, frame), Erase(AnchoredB, frame), Erase(AnchoredH, frame);
    rect = p;
    return;
  }
  Erase(Maximized, frame);
  TRect b = frame->BoundsRect();
  TMDISystem* system = fOwner ? fOwner->Owner() : nullptr;
  // On this return both rect and the anchor lists stay as they were. Past it fOwner is known to be
  // set, because system was reached through it.
  if (frame->Resizing() || !system || !system->Snapping().CanSnap() || rect == b) return;
  TSnapInput in{p, b, rect, {}, frame->Status(), frame->Header().Position()};
  auto add = [&](const TMDILayer* l) {
    for (TMDIFrame* f : l->fItems)
      if (f != frame && f->isVisible()) in.Neighbours.push_back(f->BoundsRect());
  };
  // Frames of layer 0 are neighbours for every layer. A layer above index 0 adds its own frames,
  // while layer 0 adds those of the board's active layer.
  int me = Index();
  if (fOwner->Count() > 0) add(fOwner->Items(0));
  if (me > 0)
    add(this);
  else if (me == 0 && fOwner->Active() > 0 && fOwner->Active() < fOwner->Count())
    add(fOwner->Items(fOwner->Active()));
  TSnapResult r = SnapBounds(system->Snapping(), in);
  rect = r.Rect;
  // An unset anchor means the sheet-edge step did not run, so the earlier membership stands. A set
  // value of None takes the frame off both lists.
  if (r.AnchorX) {
    Erase(AnchoredR, frame), Erase(AnchoredW, frame);
    if (*r.AnchorX == TAnchorX::Right) Join(AnchoredR, frame);
    if (*r.AnchorX == TAnchorX::Width) Join(AnchoredW, frame);
  }
  if (r.AnchorY) {
    Erase(AnchoredB, frame), Erase(AnchoredH, frame);
    if (*r.AnchorY == TAnchorY::Bottom) Join(AnchoredB, frame);
    if (*r.AnchorY == TAnchorY::Height) Join(AnchoredH, frame);
  }
}

// Rebuilds list membership from the bounds a frame really has; null means all frames of the layer.
// Edges must match the sheet exactly: on a sheet from 0 to 800, a frame from 600 to 800 is
// anchored right, one from 0 to 800 by width, and one ending at 799 not at all.
void TMDILayer::Validate(TMDIFrame* frame) {
  if (!fPanel) return;
  TRect p = SheetRect();
  auto one = [&](TMDIFrame* f) {
    if (f->Status() == wsMaximized) {
      Erase(AnchoredR, f), Erase(AnchoredW, f), Erase(AnchoredB, f), Erase(AnchoredH, f);
      Join(Maximized, f);
      return;
    }
    Erase(Maximized, f);
    TRect b = f->BoundsRect();
    Erase(AnchoredR, f), Erase(AnchoredW, f);
    if (b.Right == p.Right) Join(b.Left == p.Left ? AnchoredW : AnchoredR, f);
    Erase(AnchoredB, f), Erase(AnchoredH, f);
    if (b.Bottom == p.Bottom) Join(b.Top == p.Top ? AnchoredH : AnchoredB, f);
  };
  if (frame)
    one(frame);
  else
    for (TMDIFrame* f : fItems)
      one(f);
}

// Fits the frames to the current sheet by the lists that SnapFrame and Validate filled. If the
// sheet grows from 800 to 1000, a right-anchored frame at 600 to 800 moves to 800 to 1000, and a
// width-anchored one stretches to 0 to 1000.
void TMDILayer::RealignFrames() {
  // Clears the flag on every way out, exceptions included; left set, it would switch snapping off
  // for the layer.
  struct Flag {
    bool& f;
    explicit Flag(bool& x) : f(x) { f = true; }
    ~Flag() { f = false; }
  } aligning(Aligning);
  TRect p = SheetRect();
  // A copy, so that the loop's iterators stay valid if SetBounds leads to a change in fItems.
  std::vector<TMDIFrame*> frames = fItems;
  for (TMDIFrame* f : frames) {
    TRect b = f->BoundsRect();
    if (Holds(Maximized, f)) {
      b = p;
    } else {
      if (Holds(AnchoredW, f))
        b.Left = p.Left, b.Right = p.Right;
      else if (Holds(AnchoredR, f))
        OffsetRect(b, p.Right - b.Right, 0);
      if (Holds(AnchoredH, f))
        b.Top = p.Top, b.Bottom = p.Bottom;
      else if (Holds(AnchoredB, f))
        OffsetRect(b, 0, p.Bottom - b.Bottom);
    }
    f->SetBounds(b);
  }
}

// Cascades over eight places: AutoCount runs from 0 to 7 and then returns to 0. With a step of 25,
// the offsets are 0, 25 and so on up to 175.
TPoint TMDILayer::AutoLocation(TMDIFrame*) {
  int step = GetSystemMetrics(SM_CYSMCAPTION) + GetSystemMetrics(SM_CYFRAME);
  int n = AutoCount;
  AutoCount = n + 1 > 7 ? 0 : n + 1;
  return {n * step, n * step};
}

// ---- frame ---------------------------------------------------------------------------------------------
TMDIFrame::TMDIFrame(QWidget* owner) : TCustomCaptionPanel(owner) {
  SetColor(clWindow);
  SetBounds(0, 0, 200, 100);
}

// Reports the close only for a frame that was still visible, and must run while the frame is in
// its layer, or IndexOf would give -1.
void TMDIFrame::BeforeDestruction() {
  if (!isHidden()) {
    hide();
    if (fLayer) fLayer->Notify(mdiFrameClosed, fLayer->IndexOf(this));
  }
}

TMDIFrame::~TMDIFrame() {
  fDestroying = true;
  BeforeDestruction();
  // Kept in a local pointer because SetChild(nullptr) clears fComponent. Being a QPointer, it
  // turns null if releasing the child already destroyed the component, which prevents a second
  // delete.
  QPointer<QObject> component = fComponent;
  SetLayer(nullptr);
  SetChild(nullptr);
  if (component) delete component.data(); // unless it is already going
  Location.reset();
}

// Releases the old child completely, connections included, before taking the new one, so a late
// destroyed signal from old content cannot reach this frame.
void TMDIFrame::SetChild(const IRef<IMDIChild>& child) {
  if (fChild) {
    if (!fFreeing) fChild->SetFrame(nullptr);
    QObject::disconnect(fInteriorGone);
    QObject::disconnect(fComponentGone);
    fInterior = nullptr;
    fComponent = nullptr;
    fChild.reset();
  }
  fChild = child;
  if (!child) return;
  fChildIsObject = dynamic_cast<QObject*>(child.get()) != nullptr;
  if (auto* ref = dynamic_cast<IInterfaceComponentReference*>(child.get())) {
    fComponent = ref->GetComponent();
    if (fComponent)
      fComponentGone = connect(fComponent, &QObject::destroyed, this, [this] { ContentDestroyed(); });
  }
  if (QWidget* w = child->Interior()) {
    fInterior = w;
    // When the interior is the component itself, one connection is enough, and a single
    // destruction is reported once.
    if (static_cast<QObject*>(w) != fComponent.data())
      fInteriorGone = connect(w, &QObject::destroyed, this, [this] { ContentDestroyed(); });
    else
      fInteriorGone = {};
    // Qt hides a widget when its parent changes, hence the show() that follows.
    w->setParent(this);
    w->show();
    AlignControls();
  }
  // Comes last, so the child meets a frame whose interior is already in place.
  child->SetFrame(this);
}

void TMDIFrame::ContentDestroyed() {
  // The frame's own destructor also destroys content, and a component may take its interior with
  // it; either way this must not run a second time.
  if (fDestroying || fFreeing) return;
  // the content is half gone: never call it again, leave the layer now, go later
  fFreeing = true;
  fComponent = nullptr;
  fInterior = nullptr;
  QObject::disconnect(fInteriorGone);
  QObject::disconnect(fComponentGone);
  if (!isHidden()) {
    hide();
    if (fLayer) fLayer->Notify(mdiFrameClosed, fLayer->IndexOf(this));
  }
  SetLayer(nullptr);
  if (fChildIsObject) {
    fChild.detach(); // the child is the object going: never call it again
  } else if (fChild) {
    fChild->SetFrame(nullptr);
    fChild.reset();
  }
  // This runs inside the destroyed signal of the content, so the frame is deleted later, from the
  // event loop. By then it is hidden and has no layer, so no second close event follows.
  deleteLater();
}

void TMDIFrame::SetLayer(TMDILayer* layer) {
  if (layer == fLayer) return;
  if (fLayer) fLayer->RemoveFrame(this);
  if (layer) layer->InsertFrame(layer->Count(), this);
}

void TMDIFrame::Activated() {
  if (fLayer) fLayer->SetActive(this);
}

void TMDIFrame::AdjustBounds(TRect& bounds) {
  // Snapping comes first, so the base class has the last word on the bounds.
  if (fLayer) fLayer->SnapFrame(this, bounds);
  TCustomCaptionPanel::AdjustBounds(bounds);
}

void TMDIFrame::AlignControls() {
  if (!fInterior) return;
  int nc = NonClientWidth();
  TRect c = ChildsRect();
  fInterior->setGeometry(c.Left + nc, c.Top + nc, c.Width(), c.Height());
}

TPoint TMDIFrame::GetLocation() const {
  if (Location) return Location->AsPoint();
  return {x(), y()};
}

// Only stores the place; the frame does not move until Display uses it. Until then GetLocation
// reports the stored point, not the widget's position.
void TMDIFrame::SetLocation(int x, int y) {
  if (!Location) Location = std::make_unique<TLocation>();
  Location->SetAsPoint({x, y});
}

void TMDIFrame::RequestSize(int w, int h) {
  SetClientSize(w, h);
}

// A stored location is used once and then dropped, so a later call without a new SetLocation takes
// the next cascade place. The size is kept, and the opened event is sent only if the frame was
// hidden.
void TMDIFrame::Display() {
  TPoint p;
  if (Location) {
    p = Location->AsPoint();
    Location.reset();
  } else {
    p = fLayer ? fLayer->AutoLocation(this) : TPoint{0, 0};
  }
  SetBounds(p.X, p.Y, width(), height());
  if (fLayer) fLayer->Validate(this);
  if (isHidden()) {
    show();
    if (fLayer) fLayer->Notify(mdiFrameOpened, fLayer->IndexOf(this));
  }
}
