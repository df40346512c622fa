// The multi-document system, its host panels, boards, history and factory.
#include "controls/controls/MDI.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include "platform/rtl/Exception.h"

namespace {
std::function<std::unique_ptr<TMDIFactory>()>& FactoryClass() {
  static std::function<std::unique_ptr<TMDIFactory>()> c;
  return c;
}
std::unique_ptr<TMDIFactory>& FactoryInstance() {
  static std::unique_ptr<TMDIFactory> f;
  return f;
}

template <class T> int IndexIn(const std::vector<std::unique_ptr<T>>& v, const T* p) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].get() == p) return int(i);
  return -1;
}

// Gives up an element without freeing it (it is being freed by its own destructor).
template <class T> void Extract(std::vector<std::unique_ptr<T>>& v, int i) {
  v[i].release();
  v.erase(v.begin() + i);
}

// Keeps a panel on the whole client area of its parent.
class TAlignFilter : public QObject {
public:
  // The filter is a QObject child of the panel, so it is deleted with it and Qt drops it from the
  // host's filters.
  TAlignFilter(QWidget* host, QWidget* child) : QObject(child), fChild(child) {
    host->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && fChild) fChild->setGeometry(static_cast<QWidget*>(o)->contentsRect());
    return false;
  }

private:
  QPointer<QWidget> fChild;
};

// Sets a flag for the scope and puts back its earlier value rather than false, so an inner lock
// does not end an outer one.
struct Lock {
  bool& f;
  bool old;
  explicit Lock(bool& flag) : f(flag), old(flag) { f = true; }
  ~Lock() { f = old; }
};
} // namespace

// ---- factory -------------------------------------------------------------------------------------------
std::unique_ptr<TMDIBoard> TMDIFactory::CreateBoard(TMDIPanel* panel) {
  return std::make_unique<TMDIBoard>(panel);
}

std::unique_ptr<TMDIBoard> TMDIFactory::CopyBoard(const TMDIBoard& board) {
  return std::make_unique<TMDIBoard>(board);
}

std::unique_ptr<TMDILayer> TMDIFactory::CreateLayer(TMDIPanel* panel, const std::string& caption,
                                                    const TGUID& layerID, bool autoID, int image) {
  return std::make_unique<TMDILayer>(panel, caption, layerID, autoID, image);
}

TMDIFrame* TMDIFactory::CreateFrame(QWidget* owner) {
  return new TMDIFrame(owner);
}

TMDIFactory& TMDIFactory::Instance() {
  if (!FactoryInstance())
    FactoryInstance() = FactoryClass() ? FactoryClass()() : std::make_unique<TMDIFactory>();
  return *FactoryInstance();
}

void TMDIFactory::Register(std::function<std::unique_ptr<TMDIFactory>()> clazz) {
  FactoryInstance().reset();
  FactoryClass() = std::move(clazz);
}

// ---- panel ---------------------------------------------------------------------------------------------
TMDIPanel::TMDIPanel(QWidget* parent) : QWidget(parent) {}

void TMDIPanel::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  update();
}

void TMDIPanel::paintEvent(QPaintEvent*) {
  if (ParentBackground) return;
  QPainter p(this);
  p.fillRect(rect(), ToQColor(ColorToRGB(fColor)));
}

void TMDIPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ClientSave = e->oldSize();
  ClientSize = e->size();
  if (ClientSave != ClientSize) WasResized = true;
  // The layer panels take the new size before OnResize runs, because the board's handler realigns
  // the frames inside them. WasResized stays set until that handler clears it.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* p = dynamic_cast<TMDIPanel*>(w); p && p->AlignClient) p->setGeometry(contentsRect());
  if (OnResize) OnResize(this);
}

// ---- visits --------------------------------------------------------------------------------------------
void TVisitList::Add(TMDILayer* layer) {
  // A layer may be in the list several times, once per visit. The 1001st entry pushes out the
  // oldest.
  fList.push_back(layer);
  if (int(fList.size()) > Capacity) fList.erase(fList.begin());
}

bool TVisitList::Back(TMDILayer*& layer) {
  if (fList.empty()) return false;
  layer = fList.back();
  fList.pop_back();
  return true;
}

void TVisitList::Delete(TMDILayer* layer) {
  fList.erase(std::remove(fList.begin(), fList.end(), layer), fList.end());
}

// ---- system --------------------------------------------------------------------------------------------
TMDISystem::TMDISystem() : fSnapping(std::make_unique<TSnapping>()), fContext(std::make_unique<QObject>()) {
  fSnapping->OnSwitch = [this](TSnapping* s) { SwitchSnap(s); };
}

// Boards go before their panels. Each board is deleted through its raw pointer because its
// destructor calls RemoveBoard, which edits fItems; clearing the vector would destroy elements
// that change it meanwhile. Observers still hear of the removals, but a derived class's Notify and
// Handle no longer run here. A panel already gone with its screen has left a null QPointer.
TMDISystem::~TMDISystem() {
  fDestroying = true;
  fContext.reset(); // no more panel notifications
  while (!fItems.empty())
    delete fItems.back().get(); // a board leaves the list itself
  for (auto& p : fPanels)
    delete p.data();
  fSnapping->OnSwitch = nullptr;
}

int TMDISystem::IndexOf(const TMDIBoard* board) const {
  return IndexIn(fItems, board);
}

void TMDISystem::SetItems(int index, const TMDIBoard& board) {
  Items(index)->Assign(board);
}

TMDIBoard* TMDISystem::Append(QWidget* screen) {
  TMDIPanel* panel = nullptr;
  if (screen) {
    panel = new TMDIPanel(screen);
    panel->setGeometry(screen->contentsRect());
    new TAlignFilter(screen, panel);
    panel->show();
    fPanels.push_back(panel);
    // fContext as the receiver ties the connection to the system: once it is freed, a dying panel
    // no longer calls in here.
    QObject::connect(panel, &QObject::destroyed, fContext.get(), [this](QObject* o) { PanelDestroyed(o); });
  }
  std::unique_ptr<TMDIBoard> board;
  try {
    board = TMDIFactory::Instance().CreateBoard(panel);
    // Released because SetOwner ends in InsertBoard, which takes the board into fItems. If an
    // observer throws after that, deleting the board takes it out of the list again, and the outer
    // handler then frees the panel.
    TMDIBoard* raw = board.release();
    try {
      raw->SetOwner(this);
    } catch (...) {
      delete raw;
      throw;
    }
    return raw;
  } catch (...) {
    delete panel;
    throw;
  }
}

// Takes ownership of the board but does not activate it: with no active board fActive stays -1.
// With board 1 active, an insertion at 0 makes fActive 2, still the same board.
void TMDISystem::InsertBoard(int index, TMDIBoard* board) {
  index = std::clamp(index, 0, Count());
  board->fOwner = this;
  fItems.insert(fItems.begin() + index, std::unique_ptr<TMDIBoard>(board));
  Notify(mdiBoardInsert, index, -1, -1);
  if (fActive >= 0 && index <= fActive) { // the active board keeps being the active one
    ++fActive;
    Notify(mdiBoardSwitch, fActive, -1, -1);
  }
}

void TMDISystem::RemoveBoard(TMDIBoard* board) {
  int i = IndexOf(board);
  if (i < 0) return;
  // The neighbour is activated while the board is still listed. Removing active board 0 of 3
  // switches to 1, and after the extraction fActive drops to 0 with a second switch event.
  // Removing active board 2 switches to 1 and needs no shift.
  if (i == fActive) SetActive(Count() == 1 ? -1 : (i == 0 ? 1 : i - 1));
  Notify(mdiBoardRemove, i, -1, -1);
  // Only takes the board off the list; freeing it is left to whoever called.
  Extract(fItems, i);
  board->fOwner = nullptr;
  if (i < fActive) {
    --fActive;
    Notify(mdiBoardSwitch, fActive, -1, -1);
  }
}

void TMDISystem::SetActive(int index) {
  if (index < -1 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  if (index == fActive) return;
  fActive = index;
  Notify(mdiBoardSwitch, index, -1, -1);
}

void TMDISystem::Attach(IMDIObserver* observer) {
  if (!fObservers) fObservers = std::make_unique<std::vector<IMDIObserver*>>();
  if (std::find(fObservers->begin(), fObservers->end(), observer) == fObservers->end())
    fObservers->push_back(observer);
}

void TMDISystem::Detach(IMDIObserver* observer) {
  if (!fObservers) return;
  fObservers->erase(std::remove(fObservers->begin(), fObservers->end(), observer), fObservers->end());
  if (fObservers->empty()) fObservers.reset();
}

void TMDISystem::Notify(TMDIEventType event, int board, int layer, int frame) {
  TMDIEvent e{this, event, board, layer, frame};
  Handle(e);
  if (!fObservers) return;
  // The copy is walked while each entry is looked up in the current list, so an observer detached
  // by an earlier one is skipped, and one attached meanwhile hears from the next event on. Detach
  // frees the list with its last entry, hence the null test in the loop.
  std::vector<IMDIObserver*> list = *fObservers; // an observer may detach itself
  for (IMDIObserver* o : list)
    if (fObservers && std::find(fObservers->begin(), fObservers->end(), o) != fObservers->end())
      o->HandleEvent(e);
}

// For derived classes; Notify calls it before the observers.
void TMDISystem::Handle(const TMDIEvent&) {}

void TMDISystem::SwitchSnap(TSnapping*) {
  if (!fSnapping->Enabled()) return;
  for (auto& b : fItems)
    for (int i = 0; i < b->Count(); ++i)
      b->Items(i)->Validate(nullptr);
}

void TMDISystem::PanelDestroyed(QObject* panel) {
  if (fDestroying) return;
  // Backwards, since a deleted board leaves fItems. The index is tested again because an observer
  // of one removal may remove further boards.
  for (int i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    TMDIBoard* b = Items(i);
    if (b->fPanel.isNull() || b->fPanelObject == panel) delete b;
  }
}

// ---- board ---------------------------------------------------------------------------------------------
TMDIBoard::TMDIBoard(TMDIPanel* aPanel) : fPanel(aPanel), fPanelObject(aPanel) {
  auto layer = TMDIFactory::Instance().CreateLayer(aPanel, "[AlwaysOnTop]", CreateGUID(), true, -1);
  InsertLayer(0, layer.release());
}

// The layers keep their LayerIDs, by which Assign matches the model to a live board later. With no
// panel and no owner, nothing is shown and nobody is notified. In a constructor the virtual
// CreateLayer is this class's own, even when a derived board is being built.
TMDIBoard::TMDIBoard(const TMDIBoard& aBoard) : fColor(aBoard.Color()) {
  for (int i = 0; i < aBoard.Count(); ++i) {
    TMDILayer* src = aBoard.Items(i);
    TMDILayer* l = CreateLayer(*src).release();
    InsertLayer(Count(), l);
    for (int j = 0; j < src->Count(); ++j) {
      TMDIFrame* sf = src->Items(j);
      TMDIFrame* f = l->Append(IRef<IMDIChild>(new TMDIDummy(sf->Child())));
      f->SetCaption(sf->Caption());
      f->SetImages(sf->Images());
      f->SetImageIndex(sf->ImageIndex());
    }
  }
  // Set directly: SetActive would also reorder the layers and record a visit.
  fActive = aBoard.Active();
}

TMDIBoard::~TMDIBoard() {
  // The flag keeps RemoveLayer from activating a neighbour for each layer that goes. Leaving the
  // system comes next, so the layer removals below reach no observer.
  fDestroying = true;
  SetOwner(nullptr);
  while (!fItems.empty())
    delete fItems.back().get(); // a layer leaves the list itself
  fVisits.Clear();
}

int TMDIBoard::IndexOf(const TMDILayer* layer) const {
  return IndexIn(fItems, layer);
}

int TMDIBoard::GetIndex() const {
  return fOwner ? fOwner->IndexOf(this) : -1;
}

// fOwner itself is written by RemoveBoard and InsertBoard. The panel reports its resizes only
// while the board belongs to a system.
void TMDIBoard::SetOwner(TMDISystem* system) {
  if (system == fOwner) return;
  if (fOwner) {
    fOwner->RemoveBoard(this);
    if (fPanel) fPanel->OnResize = nullptr;
  }
  if (system) {
    if (fPanel) fPanel->OnResize = [this](TMDIPanel* p) { PanelResized(p); };
    system->InsertBoard(system->Count(), this);
  }
}

void TMDIBoard::Notify(TMDIEventType event, int layer, int frame) {
  if (!fOwner) return;
  int i = fOwner->IndexOf(this);
  if (i >= 0) fOwner->Notify(event, i, layer, frame);
}

TColor TMDIBoard::Color() const {
  if (fColor == clNone && fPanel) return fPanel->Color();
  return fColor;
}

void TMDIBoard::SetColor(TColor v) {
  if (v == Color()) return;
  fColor = v;
  if (fPanel) {
    // clNone means no colour of its own: the panel takes the host's window colour, and Color()
    // then reports the panel's.
    if (v == clNone) {
      QWidget* host = fPanel->parentWidget();
      fPanel->SetColor(host ? FromQColor(host->palette().window().color()) : clBtnFace);
    } else {
      fPanel->SetColor(v);
    }
  }
  Notify(mdiBoardUpdate, -1, -1);
}

void TMDIBoard::InsertLayer(int index, TMDILayer* layer) {
  index = std::clamp(index, 0, Count());
  layer->fOwner = this;
  fItems.insert(fItems.begin() + index, std::unique_ptr<TMDILayer>(layer));
  Notify(mdiLayerInsert, index, -1);
  // Count() > 1 leaves out the first layer: inserted at 0 while fActive is 0, it would push
  // fActive to 1, past the end.
  if (Count() > 1 && index <= fActive) { // the shown layer stays the active one
    ++fActive;
    if (!fLockSwitch) Notify(mdiLayerSwitch, fActive, -1);
  }
}

void TMDIBoard::RemoveLayer(TMDILayer* layer) {
  fVisits.Delete(layer);
  int i = IndexOf(layer);
  if (i < 0) return;
  // The next layer takes over, or the previous one when the last goes. With four layers and 2
  // active, 3 is activated and becomes 2 after the extraction; with 3 active, 2 is activated and
  // stays 2.
  if (i == fActive && !fDestroying) {
    if (Count() == 2 && i == 1)
      SetActive(0);
    else if (i + 1 < Count())
      SetActive(i + 1);
    else
      SetActive(i - 1);
    fVisits.Delete(layer); // the switch recorded it: a freed layer never stays in the history
  }
  Notify(mdiLayerRemove, i, -1);
  Extract(fItems, i);
  layer->fOwner = nullptr;
  // Layer 0 uses the board's own panel, which must outlive it; any other layer's panel goes with
  // the layer.
  if (layer->fPanel && layer->fPanel != fPanel) delete layer->fPanel.data();
  if (i < fActive) {
    --fActive;
    if (!fLockSwitch) Notify(mdiLayerSwitch, fActive, -1);
  }
}

std::unique_ptr<TMDILayer> TMDIBoard::CreateLayer(const std::string& caption, const TGUID& layerID,
                                                  bool autoID, int image) {
  TMDIPanel* panel = nullptr;
  if (fPanel) {
    // Starts hidden and beneath its siblings, so creating a layer does not disturb the one being
    // shown. A board without a panel gives its layers none.
    panel = new TMDIPanel(fPanel);
    panel->ParentBackground = true;
    panel->AlignClient = true;
    panel->hide();
    panel->setGeometry(fPanel->contentsRect());
    panel->lower();
  }
  try {
    return TMDIFactory::Instance().CreateLayer(panel, caption, layerID, autoID, image);
  } catch (...) {
    delete panel;
    throw;
  }
}

std::unique_ptr<TMDILayer> TMDIBoard::CreateLayer(const TMDILayer& layer) {
  auto l = CreateLayer(layer.Caption(), layer.LayerID(), layer.AutoID(), layer.Icon());
  l->FileName = layer.FileName;
  return l;
}

bool TMDIBoard::CanAdd(bool) {
  return true;
}

TMDILayer* TMDIBoard::Append(const std::string& caption, int iconIndex, const std::string& sid) {
  return Insert(Count(), caption, iconIndex, sid);
}

TMDILayer* TMDIBoard::Insert(int index, const std::string& caption, int iconIndex, const std::string& sid) {
  TGUID id = CreateGUID();
  bool autoID = true;
  TGUID parsed;
  // An empty or malformed sid is no error: the layer keeps the generated ID and autoID stays true.
  if (!sid.empty() && TryStringToGUID(sid, parsed)) id = parsed, autoID = false;
  std::unique_ptr<TMDILayer> layer = CreateLayer(caption, id, autoID, iconIndex);
  TMDILayer* raw = layer.release();
  try {
    InsertLayer(index, raw);
  } catch (...) {
    delete raw;
    throw;
  }
  return raw;
}

void TMDIBoard::Delete(int index) {
  // Layer 0 cannot be deleted this way, and an index out of range is ignored.
  if (index > 0 && index < Count()) delete Items(index);
}

void TMDIBoard::MoveTo(int oldIndex, int newIndex) {
  if (oldIndex < 1 || oldIndex >= Count() || newIndex < 1 || newIndex >= Count()) return;
  TMDILayer* active = fActive >= 0 && fActive < Count() ? Items(fActive) : nullptr;
  // Observers get a move as a removal and an insertion, though the layer is not freed. newIndex is
  // the final position: in 0, A, B, C, moving 1 to 3 gives 0, B, C, A, and an active B goes from
  // index 2 to 1.
  Notify(mdiLayerRemove, oldIndex, -1);
  auto moved = std::move(fItems[oldIndex]);
  fItems.erase(fItems.begin() + oldIndex);
  fItems.insert(fItems.begin() + newIndex, std::move(moved));
  Notify(mdiLayerInsert, newIndex, -1);
  // the active layer stays the same layer, shown as it was, without a visit
  int now = active ? IndexOf(active) : fActive;
  if (now != fActive) {
    fActive = now;
    if (!fLockSwitch) Notify(mdiLayerSwitch, fActive, -1);
  }
}

void TMDIBoard::Clear() {
  // With layer 0 active first, the deletions below cause no further switches. The history is
  // cleared last because this switch may add to it.
  SetActive(0);
  for (int i = Count() - 1; i >= 1; --i)
    Delete(i);
  if (Count() > 0) Items(0)->Clear();
  fVisits.Clear();
}

int TMDIBoard::FindLayer(const TGUID& id) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->LayerID() == id) return i;
  return -1;
}

int TMDIBoard::FindLayer(const std::string& sid) const {
  TGUID id;
  if (sid.empty() || !TryStringToGUID(sid, id)) return -1;
  return FindLayer(id);
}

TMDIFrame* TMDIBoard::FindFrame(const IRef<IMDIChild>& child) const {
  // Both sides are unwrapped, so a live child finds its placeholder in a model and a placeholder
  // finds its live frame.
  IRef<IMDIChild> target = UnwrapChild(child);
  for (int i = 0; i < Count(); ++i) {
    TMDILayer* l = Items(i);
    for (int j = 0; j < l->Count(); ++j) {
      const IRef<IMDIChild>& c = l->Items(j)->Child();
      if (c && (UnwrapChild(c) == target || c == target)) return l->Items(j);
    }
  }
  return nullptr;
}

void TMDIBoard::SetActive(int index) {
  if (Count() == 0) return;
  index = std::clamp(index, 0, Count() - 1);
  if (index == fActive) return;
  int prev = fActive;
  fActive = index;
  Items(index)->PutInFront();
  // Layer 0 is neither sent back nor recorded as a visit when another layer takes over.
  if (prev > 0 && prev < Count()) {
    Items(prev)->SendToBack();
    if (!fLockVisits) fVisits.Add(Items(prev));
  }
  if (!fLockSwitch) Notify(mdiLayerSwitch, index, -1);
}

void TMDIBoard::GoBack() {
  TMDILayer* l = nullptr;
  if (!fVisits.Back(l)) return;
  int i = FindLayer(l->LayerID());
  if (i < 0) return;
  // Without the lock the switch would record the layer being left, and repeated calls would swing
  // between two layers. After going 1, 2, 3 the history is 1, 2; two calls lead to 2 and then 1.
  // Reading l is possible because RemoveLayer purges a layer from the history.
  Lock visits(fLockVisits);
  SetActive(i);
}

void TMDIBoard::Assign(const TMDIBoard& value) {
  if (&value == this) return;
  // Remembered by ID, since the merge shifts the indices.
  TGUID activeID = fActive >= 0 && fActive < Count() ? Items(fActive)->LayerID() : TGUID{};
  {
    // The locks cover just the merge, so its intermediate switches are silent and leave no visits.
    // The SetActive after this block reports the outcome.
    Lock sw(fLockSwitch), vi(fLockVisits);
    SetActive(0);
    // After pass i the positions up to i follow the model. With live layers 0, A, B and model 0,
    // B, C, B moves to 1, C is created at 2, and A is left at the end for the second loop to
    // delete.
    for (int i = 0; i < value.Count(); ++i) {
      TMDILayer* src = value.Items(i);
      int j = FindLayer(src->LayerID());
      TMDILayer* dst;
      if (j < 0) {
        dst = CreateLayer(*src).release();
        InsertLayer(std::min(i, Count()), dst);
      } else {
        dst = Items(j);
        dst->SetCaption(src->Caption());
        dst->SetImage(src->Icon());
        dst->FileName = src->FileName;
        int to = std::min(i, Count() - 1);
        if (j != to) {
          Notify(mdiLayerRemove, j, -1);
          auto moved = std::move(fItems[j]);
          fItems.erase(fItems.begin() + j);
          fItems.insert(fItems.begin() + to, std::move(moved));
          Notify(mdiLayerInsert, to, -1);
        }
      }
      // Moves the live frame of each child to the layer the model puts it in; a child with no live
      // frame here is passed over.
      for (int k = 0; k < src->Count(); ++k)
        if (TMDIFrame* live = FindFrame(src->Items(k)->Child())) live->SetLayer(dst);
    }
    // Must follow the first loop: a deleted layer frees the frames it still holds, so those wanted
    // elsewhere have to be moved out before. Frames whose child is not in the model are deleted.
    for (int i = Count() - 1; i >= 0; --i) {
      TMDILayer* l = Items(i);
      for (int k = l->Count() - 1; k >= 0; --k)
        if (!value.FindFrame(l->Items(k)->Child())) delete l->Items(k);
      int m = value.FindLayer(l->LayerID());
      if (m < 0) {
        if (i > 0) delete l; // layer 0 always stays
        continue;
      }
      // The model's active frame is taken over by position; a position the live layer does not
      // have leaves it without an active frame.
      int a = value.Items(m)->Active();
      l->SetActive(a >= 0 && a < l->Count() ? l->Items(a) : nullptr);
    }
  }
  // The layer active before stays active if it survived, else the model's choice applies, clamped
  // by SetActive.
  int keep = FindLayer(activeID);
  SetActive(keep >= 0 ? keep : value.Active());
}

void TMDIBoard::PanelResized(TMDIPanel* sender) {
  if (!sender || !sender->WasResized) return;
  // Cleared before the realignment, so a size change during it is noticed afresh. A resize event
  // that left the size unchanged does not get this far unless an earlier change is still pending.
  sender->WasResized = false;
  for (int i = Count() - 1; i >= 0; --i)
    Items(i)->RealignFrames();
}
