// The desktop manager's navigation: sheet tabs on the sheets toolbar, the Window menu's list of windows,
// sheet changes by direction and the thumbnail that pops up over a tab.
#include <algorithm>
#include <cmath>

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QContextMenuEvent>
#include <QMouseEvent>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ScreenCursor.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdMDILayerEditDialog.h"
#include "terminal/shell/wdMDIWindowListDialog.h"

namespace {

constexpr UINT_PTR PreviewTimerID = 100;
constexpr uint32_t PreviewDelay = 500;
// When a thumbnail has been hidden less than this many ticks ago, ItemSelect shows the next tab's
// one at once instead of waiting PreviewDelay.
constexpr uint64_t PreviewRepeatWindow = 100;
// Drawing budget for one thumbnail. Both DrawLayerPreview passes in DrawBitmap measure from the
// same start tick, so they share it.
constexpr uint64_t PreviewTimeLimit = 1000;

// Holds the sheet's address as a quintptr. Its presence is also what tells a tab from the other
// actions on the toolbar, see Tabs.
const char* const SheetProperty = "quellbarSheet";

// Fallback for ItemSelect when no ShowPreviews callback is set; without a profile thumbnails are
// on.
bool ProfilePreviews() {
  TNGProfile* p = Settings().GetProfile();
  return !p || p->ShowLayerPreviews;
}

// Forwards a tool button's pointer entering and leaving to the manager; its right click opens the
// tab's own menu (not the toolbar's list of toolbars), its double click edits the sheet.
class TTabHoverFilter : public QObject {
public:
  TTabHoverFilter(TMDIManager* manager, QAction* tab, QObject* parent) : QObject(parent), fManager(manager), fTab(tab) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // The action can be deleted before its button is. From then on events pass through untouched.
    if (!fTab) return false;
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      fManager->ItemSelect(fTab, e->type() == QEvent::Enter);
      // Not consumed, so the button still gets its own hover handling.
      return false;
    case QEvent::ContextMenu: {
      const QPoint at = static_cast<QContextMenuEvent*>(e)->globalPos();
      if (QMenu* menu = fManager->TabMenu(fTab)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
      }
      // Consumed even when TabMenu gave no menu; otherwise the event would travel on to the
      // button's parents.
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      // after the double click's own events: the dialog is modal
      QTimer::singleShot(0, fManager->GetToolbar(), [m = fManager, tab = fTab] {
        if (tab) m->EditTabSheet(tab);
      });
      return true;
    default:
      return false;
    }
  }

private:
  TMDIManager* fManager;
  QPointer<QAction> fTab;
};

} // namespace

// ---- tabs

QAction* TMDIManager::TabOf(TMDILayer* sheet) const {
  for (QAction* a : Tabs())
    if (TabLayer(a) == sheet) return a;
  return nullptr;
}

// The tabs in toolbar order, which RenumberTabs relies on for the shortcut numbers.
std::vector<QAction*> TMDIManager::Tabs() const {
  std::vector<QAction*> out;
  if (!fTabsBar) return out;
  for (QAction* a : fTabsBar->actions())
    if (a->property(SheetProperty).isValid()) out.push_back(a);
  return out;
}

// The property does not follow the sheet's life, so the result may only be dereferenced while the
// sheet exists. Comparing it, as TabOf does, needs no live sheet.
TMDILayer* TMDIManager::TabLayer(QAction* tab) const {
  return tab ? reinterpret_cast<TMDILayer*>(tab->property(SheetProperty).value<quintptr>()) : nullptr;
}

// The sheet must already be in the board at `index`. Sheet 0 is on top of all the others and gets
// no tab, so valid indexes run from 1 to Count() - 1.
void TMDIManager::AddTab(TMDIBoard* board, int index) {
  if (!fTabsBar || !board || index < 1 || index >= board->Count()) return;
  TMDILayer* sheet = board->Items(index);
  auto* tab = new QAction(fToolbar);
  tab->setObjectName(QStringLiteral("SheetTab"));
  tab->setProperty(SheetProperty, QVariant::fromValue(quintptr(sheet)));
  tab->setCheckable(true);
  tab->setShortcutContext(Qt::WidgetShortcut); // the main window's shortcut search reaches the tabs
  tab->setActionGroup(fTabGroup);
  RefreshTab(tab, sheet);
  QList<QAction*> all = fToolbar->actions();
  // Positions refer to the actions before the insert. With a start index of 2, sheet 1 goes in
  // front of the action at position 3; a position past the end gives nullptr, which makes
  // insertAction append.
  int at = fHost->GetToolBarStartIndex() + index;
  fToolbar->insertAction(at >= 0 && at < all.size() ? all[at] : nullptr, tab);
  // Alt+1 to Alt+9 go to the first nine sheets, later ones get none. An insert in the middle
  // shifts the numbers of the tabs behind it, and RenumberTabs sets those.
  if (fStatus != mdiRegular) tab->setShortcut(index <= 9 ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + index)) : QKeySequence());
  // setChecked emits toggled but not triggered, so marking the tab does not run SelectLayerClick.
  tab->setChecked(board->Active() == index);
  QObject::connect(tab, &QAction::triggered, fToolbar, [this, tab] { SelectLayerClick(tab); });
  // The toolbar creates the button during insertAction, so this lookup has to come after it. The
  // button owns the filter, which therefore goes away with it.
  if (QWidget* button = fToolbar->widgetForAction(tab)) {
    button->installEventFilter(new TTabHoverFilter(this, tab, button));
    if (auto* tb = qobject_cast<QToolButton*>(button))
      tb->setToolButtonStyle(ShowLayerCaptions ? Qt::ToolButtonTextBesideIcon : fToolbar->toolButtonStyle());
  }
}

void TMDIManager::RefreshTab(QAction* tab, TMDILayer* sheet) {
  tab->setText(QString::fromUtf8(sheet->DisplayName()));
  tab->setToolTip(QString::fromUtf8(sheet->Caption()));
  tab->setIcon(ImageListIcon(fHost->GetPageImages(), sheet->Icon()));
}

// Deleting the action also takes it out of the toolbar and the tab group. The sheet is only
// compared by address here.
void TMDIManager::RemoveTab(TMDILayer* sheet) {
  if (QAction* tab = TabOf(sheet)) delete tab;
}

void TMDIManager::RemoveAllTabs() {
  // Works on a copy of the list, because each delete changes the toolbar's own list of actions.
  std::vector<QAction*> tabs = Tabs();
  for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) delete *it;
}

// Counts from 1 in toolbar order. When the third of five tabs is removed, the former fourth gets
// Alt+3 and the fifth Alt+4.
void TMDIManager::RenumberTabs() {
  int n = 0;
  for (QAction* tab : Tabs()) {
    ++n;
    tab->setShortcut(n <= 9 ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + n)) : QKeySequence());
  }
}

void TMDIManager::UpdateTabsDisplay() {
  if (!fTabsBar) return;
  for (QAction* tab : Tabs())
    if (auto* tb = qobject_cast<QToolButton*>(fToolbar->widgetForAction(tab)))
      tb->setToolButtonStyle(ShowLayerCaptions ? Qt::ToolButtonTextBesideIcon : fToolbar->toolButtonStyle());
}

// Builds a new menu at each call, or returns null for an action without a sheet or outside the
// mdiRegular state. The caller has to see to its deletion; TTabHoverFilter sets WA_DeleteOnClose
// for that.
QMenu* TMDIManager::TabMenu(QAction* tab) {
  TMDILayer* sheet = TabLayer(tab);
  TMDIBoard* board = GetActiveBoard();
  if (!sheet || !board || fStatus != mdiRegular) return nullptr;
  HidePreview();
  auto* menu = new QMenu(fToolbar);
  menu->setObjectName("SheetTabMenu");
  // The tab may be deleted while the menu is open, so both commands test this guard before they
  // use it.
  QPointer<QAction> guard(tab);
  QAction* edit = menu->addAction(QString::fromUtf8(TranslateSheetConst("EditSheet", "Edit Sheet...")));
  edit->setObjectName("EditSheet");
  QObject::connect(edit, &QAction::triggered, fToolbar, [this, guard] {
    if (guard) EditTabSheet(guard);
  });
  QAction* add = menu->addAction(QString::fromUtf8(TranslateSheetConst("AddSheet", "Add Sheet") + "..."));
  add->setObjectName("AddSheet");
  add->setEnabled(board->CanAdd(false));
  QObject::connect(add, &QAction::triggered, fToolbar, [this, guard] {
    // Board and index are looked up when the command runs, since they can change while the menu is
    // open. The new sheet goes right behind the tab's own: for a tab at index 2, AppendLayer gets
    // 3.
    TMDIBoard* b = GetActiveBoard();
    TMDILayer* l = guard ? TabLayer(guard) : nullptr;
    if (b && l && b->IndexOf(l) > 0) AppendLayer(b, b->IndexOf(l) + 1);
  });
  return menu;
}

// True only if the dialog reports an edit. The tab is searched for again afterwards, as it may
// have gone while the modal dialog was open.
bool TMDIManager::EditTabSheet(QAction* tab) {
  TMDILayer* sheet = TabLayer(tab);
  if (!sheet || fStatus != mdiRegular) return false;
  HidePreview();
  TdlgLayerEdit dialog(nullptr, fHost);
  if (!dialog.Edit(sheet)) return false;
  if (QAction* t = TabOf(sheet)) RefreshTab(t, sheet);
  return true;
}

void TMDIManager::SelectLayerClick(QAction* tab) {
  TMDILayer* sheet = TabLayer(tab);
  fClickedLayer = sheet;
  HidePreview();
  // HidePreview clears fClickedLayer, so it has to be set after that call. It then keeps
  // ItemSelect from showing a thumbnail over the tab just clicked until the pointer leaves.
  fClickedLayer = sheet;
  TMDIBoard* board = GetActiveBoard();
  if (board && sheet) {
    int i = board->IndexOf(sheet);
    if (i > 0) board->SetActive(i);
  }
}

// ---- sheet by direction

namespace {
// Directions are 0 next, 1 previous, 2 first and 3 last; the callers handle 4, going back,
// themselves. The result is unchecked: with Count() 4 and sheet 3 active, next gives 4, and with
// sheet 1 active, previous gives 0. Callers must reject both, the second because sheet 0 cannot be
// chosen.
int TargetLayer(TMDIBoard* board, int direction) {
  switch (direction) {
  case 0: return board->Active() + 1;
  case 1: return board->Active() - 1;
  case 2: return 1;
  case 3: return board->Count() - 1;
  default: return -1;
  }
}
} // namespace

bool TMDIManager::CanChooseLayer(int direction) {
  TMDIBoard* board = GetActiveBoard();
  if (!board) return false;
  if (direction == 4) return board->CanGoBack();
  int i = TargetLayer(board, direction);
  // Unlike ChooseLayer this also refuses the sheet that is already active, so "first" is
  // unavailable while on sheet 1.
  return i >= 1 && i < board->Count() && i != board->Active();
}

void TMDIManager::ChooseLayer(int direction) {
  TMDIBoard* board = GetActiveBoard();
  if (!board) return;
  if (direction == 4) {
    if (board->CanGoBack()) board->GoBack();
    return;
  }
  int i = TargetLayer(board, direction);
  if (i >= 1 && i < board->Count()) board->SetActive(i);
}

// ---- the window list

void TMDIManager::PopulateLayerFramesMenu(QMenu* menu) {
  TMDIBoard* board = GetActiveBoard();
  if (!menu || !board) return;
  TMDIFrame* active = GetActiveFrame(false);
  TImageList* images = fHost->GetImages16();
  std::vector<TMDIFrame*> frames;
  TMDILayer* top = board->Items(0);
  TMDILayer* sheet = GetActiveLayer();
  for (int i = 0; i < top->Count(); ++i) frames.push_back(top->Items(i));
  // Windows on top of all sheets come first. Eleven of them already fill the menu and call for the
  // "Other Windows" item, so the sheet's own windows are then not collected.
  if (frames.size() <= 10 && sheet && sheet != top)
    for (int i = 0; i < sheet->Count(); ++i) frames.push_back(sheet->Items(i));
  bool marked = false;
  int n = 0;
  for (TMDIFrame* f : frames) {
    // Reached only when an eleventh window exists; exactly ten windows are all listed. The item
    // carries no window data, which makes SelectFrameClick open the dialog, and the return leaves
    // out the "Go to Window" item.
    if (n == 10) {
      QAction* other = menu->addAction(QString::fromUtf8(TranslateSheetConst("OtherWindows", "&Other Windows...")));
      other->setObjectName("OtherWindows");
      QObject::connect(other, &QAction::triggered, menu, [this, other] { SelectFrameClick(other); });
      return;
    }
    ++n;
    // The tenth window gets the digit 0, since 10 % 10 is 0, so each item keeps a one-key
    // mnemonic.
    QAction* item = menu->addAction(
        QString::fromUtf8(Format("&%d. %s", {TVarRec(n % 10), TVarRec(StripRecordCount(f->Caption()))})));
    item->setObjectName("WindowItem");
    item->setData(QVariant::fromValue(quintptr(f)));
    if (f->Layer() == top) item->setProperty("hotLight", true);
    if (f == active) {
      item->setCheckable(true);
      item->setChecked(true);
      marked = true;
    } else {
      item->setIcon(ImageListIcon(images, f->ImageIndex()));
    }
    // The window can close while the menu is open; the guard is then null and the click does
    // nothing.
    QPointer<TMDIFrame> guard(f);
    QObject::connect(item, &QAction::triggered, menu, [this, guard] {
      if (guard) SelectFrame(guard);
    });
  }
  QAction* goTo = fHost->GetGoToWindowAction();
  QAction* last = menu->addAction(goTo ? goTo->text() : QString::fromUtf8(TranslateSheetConst("GoToWindow", "Go to Window...")));
  last->setObjectName("GoToWindowItem");
  if (goTo) {
    last->setShortcut(goTo->shortcut());
    last->setIcon(goTo->icon());
  }
  // No listed window is the active one, so the check mark goes to this item instead.
  if (!marked) {
    last->setCheckable(true);
    last->setChecked(true);
  }
  QObject::connect(last, &QAction::triggered, menu, [this, last] { SelectFrameClick(last); });
}

// An item with window data selects that window; an item without it, or no item at all, opens the
// window list dialog.
void TMDIManager::SelectFrameClick(QAction* item) {
  if (item) {
    if (auto* f = reinterpret_cast<TMDIFrame*>(item->data().value<quintptr>())) {
      // The stored address may be stale, so it is looked up among the live frames by comparison
      // before it is used.
      if (std::find(fFrames.begin(), fFrames.end(), f) != fFrames.end()) SelectFrame(f);
      return;
    }
  }
  TMDIBoard* board = GetActiveBoard();
  if (!board) return;
  int a = board->Active();
  TMDILayer* sheet = board->Items(a >= 0 && a < board->Count() ? a : 0);
  TdlgWindowList dialog(nullptr);
  if (dialog.Display(sheet) == mrOk)
    if (TMDIFrame* f = dialog.Selected()) SelectFrame(f);
}

// A frame with a child is activated through the child; a bare frame is displayed, flashed and
// focused directly.
void TMDIManager::SelectFrame(TMDIFrame* frame) {
  if (!frame) return;
  if (TfrBaseChild* c = ChildByFrame(frame)) {
    c->Activate(nullptr);
    return;
  }
  frame->Display();
  frame->Flash(true);
  frame->setFocus();
}

// ---- thumbnails

void TMDIManager::ItemSelect(QAction* tab, bool selecting) {
  bool previews = ShowPreviews ? ShowPreviews() : ProfilePreviews();
  TMDILayer* sheet = TabLayer(tab);
  if (!previews || !selecting || !sheet || sheet == fClickedLayer) {
    HidePreview(); // also forgets the clicked sheet: its tab shows a thumbnail once the pointer returns
    return;
  }
  // Zero means no thumbnail was hidden yet. After one was hidden at tick 5000, entering a tab at
  // 5080 shows the next at once, while at 5100 the full delay applies again.
  if (fPreviewHideTime && TickCount() - fPreviewHideTime < PreviewRepeatWindow) {
    ShowPreview(tab, sheet);
    return;
  }
  fPreviewViewer = tab;
  fPreviewLayer = sheet;
  // SetTimer with the same window and ID replaces a running timer, so entering another tab
  // restarts the delay.
  fPreviewTimer = SetTimer(fWindow, PreviewTimerID, PreviewDelay) != 0;
}

void TMDIManager::WndProc(TMessage& m) {
  if (m.Msg == WM_TIMER && m.WParam == PreviewTimerID) {
    // A WM_TIMER timer repeats until it is killed; killing it here makes the delay a one-shot.
    KillTimer(fWindow, PreviewTimerID);
    fPreviewTimer = false;
    if (fPreviewViewer && fPreviewLayer) ShowPreview(fPreviewViewer, fPreviewLayer);
    return;
  }
  m.Result = DefWindowProc(fWindow, m.Msg, m.WParam, m.LParam);
}

// Cancels a pending thumbnail and removes a shown one. The hide time is noted only if one was on
// screen, so merely brushing over tabs does not open the quick repeat window.
void TMDIManager::HidePreview() {
  if (fPreviewTimer) KillTimer(fWindow, PreviewTimerID);
  fPreviewTimer = false;
  fPreviewViewer = nullptr;
  fPreviewLayer = nullptr;
  if (fPreview) {
    fPreview->hide();
    fPreview->deleteLater(); // never freed inside one of its own events
    fPreview = nullptr;
    fPreviewHideTime = TickCount ? TickCount() : GetTickCount64();
  }
  fClickedLayer = nullptr;
}

void TMDIManager::ShowPreview(QAction* tab, TMDILayer* sheet) {
  // HidePreview forgets the clicked sheet, so it is saved and put back. It also clears
  // fPreviewViewer and fPreviewLayer, which WndProc passes in, but the parameters are copies and
  // stay valid.
  TMDILayer* clicked = fClickedLayer;
  HidePreview();
  fClickedLayer = clicked;
  TMDIBoard* board = sheet ? sheet->Owner() : nullptr;
  if (!board || !board->Panel()) return;
  QWidget* button = fToolbar && tab ? fToolbar->widgetForAction(tab) : nullptr;
  QScreen* screen = fToolbar && fToolbar->screen() ? fToolbar->screen() : nullptr;
  if (!screen && fHostLayout->DockSite()) screen = fHostLayout->DockSite()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  // The longer side of the thumbnail becomes an eighth of the longer side of the work area. For
  // 1920 x 1040 the base is 240; a panel of 1600 x 900 then has scale 0.15 and a thumbnail of 240
  // x 135.
  int base = std::max(work.width() / 8, work.height() / 8);
  QSize panel = board->Panel()->size();
  int largest = std::max(panel.width(), panel.height());
  if (largest <= 0) return;
  double scale = double(base) / largest;
  auto* w = new TPreviewHintWindow(this, sheet, scale, board->Panel());
  QSize client(int(std::lround(panel.width() * scale)), int(std::lround(panel.height() * scale)));
  w->resize(client);
  QSize outer = client;
  QRect bar = fToolbar ? QRect(fToolbar->mapToGlobal(QPoint(0, 0)), fToolbar->size()) : QRect();
  QRect item = button ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size()) : bar;
  QMainWindow* mw = fToolbar ? qobject_cast<QMainWindow*>(fToolbar->parentWidget()) : nullptr;
  Qt::ToolBarArea area = mw ? mw->toolBarArea(fToolbar) : Qt::BottomToolBarArea;
  QPoint at;
  if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea) {
    // The inner max keeps the upper bound from falling below the lower one when the thumbnail is
    // taller than the work area, as std::clamp requires.
    at = {bar.right() + 1, std::clamp(item.top(), work.top(), std::max(work.top(), work.bottom() + 1 - outer.height()))};
    if (at.x() + outer.width() > work.right() + 1) at.setX(bar.left() - outer.width());
  } else {
    at = {std::clamp(item.left(), work.left(), std::max(work.left(), work.right() + 1 - outer.width())), bar.bottom() + 1};
    // No room below the toolbar, so it goes above. In a work area from 0 to 1040 with the bar at
    // 1010, 30 high, y starts as 1040; 1040 + 135 is too far down, so y becomes 1010 - 135 = 875.
    // The +1s are there because QRect::bottom() is the last row inside.
    if (at.y() + outer.height() > work.bottom() + 1) at.setY(bar.top() - outer.height());
  }
  w->move(at);
  fPreview = w;
  w->show();
}

TPreviewHintWindow::TPreviewHintWindow(TMDIManager* manager, TMDILayer* sheet, double scaleBy, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), fMDIManager(manager), fLayer(sheet), fScaleBy(scaleBy) {
  setObjectName("SheetPreview");
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The thumbnail must not take activation away from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
}

// Draws the sheet first and sheet 0 over it, as its windows lie on top of all sheets. The size
// must be set beforehand, because the bitmap takes it over.
void TPreviewHintWindow::DrawBitmap() {
  TCursor saved = ScreenCursor();
  SetScreenCursor(crHourGlass);
  // A very flat panel can round to a side of 0; the bitmap keeps at least one pixel each way.
  fBitmap = std::make_unique<TBitmap>(std::max(1, width()), std::max(1, height()));
  TCanvas& c = fBitmap->Canvas();
  TColor desktop = fMDIManager->GetColor();
  c.Brush().SetColor(desktop == clNone ? clAppWorkSpace : desktop);
  c.FillRect(Rect(0, 0, fBitmap->Width(), fBitmap->Height()));
  c.Pen().SetColor(clInactiveCaption);
  TMDIBoard* board = fLayer->Owner();
  TMDIFrame* active = fMDIManager->GetActiveFrame(false);
  // Only one pass highlights: this sheet's if the active window is on it, otherwise that of sheet
  // 0.
  bool onSheet = active && active->Layer() == fLayer;
  uint64_t start = fMDIManager->TickCount();
  bool done = DrawLayerPreview(fLayer, *fBitmap, fScaleBy, onSheet, start, fMDIManager->TickCount);
  if (done && board && fLayer != board->Items(0)) {
    // The highlighted frame, drawn last in the first pass, may have left the pen in the active
    // colour.
    c.Pen().SetColor(clInactiveCaption);
    DrawLayerPreview(board->Items(0), *fBitmap, fScaleBy, !onSheet, start, fMDIManager->TickCount);
  }
  c.Release();
  SetScreenCursor(saved);
}

void TPreviewHintWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!fBitmap) DrawBitmap();
}

void TPreviewHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (fBitmap) p.drawImage(0, 0, fBitmap->Image());
  p.setPen(palette().color(QPalette::Dark));
  // drawRect outlines reach one pixel past the given width and height, so the rectangle is shrunk
  // to keep the right and bottom edges visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A missing list or an index out of range gives an empty icon, so callers need not check.
QIcon ImageListIcon(TImageList* images, int index) {
  if (!images || index < 0 || index >= images->Count()) return {};
  return QIcon(QPixmap::fromImage(images->Image(index)));
}

// Returns false if time ran out and the picture is incomplete; a null sheet counts as done. A
// start tick of 0 turns the limit off.
bool DrawLayerPreview(TMDILayer* sheet, TBitmap& bitmap, double scale, bool highlight, uint64_t startTick,
                      const std::function<uint64_t()>& now) {
  if (!sheet) return true;
  TCanvas& c = bitmap.Canvas();
  auto tick = [&] { return now ? now() : GetTickCount64(); };
  // Goes backwards so that GetMRU(0) is painted last and ends up above the others; it is also the
  // one highlighted.
  for (int i = sheet->Count() - 1; i >= 0; --i) {
    TMDIFrame* f = sheet->GetMRU(i);
    QRect g = f->geometry();
    // Rounds the edges rather than the size, so frames that touch still touch when scaled: at
    // 0.15, a right edge and a neighbour's left edge at 103 both become 15.
    TRect r = Rect(int(std::lround(g.left() * scale)), int(std::lround(g.top() * scale)),
            int(std::lround((g.left() + g.width()) * scale)), int(std::lround((g.top() + g.height()) * scale)));
    if (highlight && i == 0) c.Pen().SetColor(clActiveCaption);
    auto* preview = f->Child() ? dynamic_cast<IMDIChildPreview*>(UnwrapChild(f->Child()).get()) : nullptr;
    if (preview) {
      QWidget* interior = f->Child()->Interior();
      QRect cr = interior ? interior->rect() : QRect(0, 0, g.width(), g.height());
      // QRect's right and bottom are the last pixels inside, while the TRect built here ends one
      // past them.
      preview->DrawPreview(c, Rect(cr.left(), cr.top(), cr.right() + 1, cr.bottom() + 1), r);
    } else {
      c.Brush().SetColor(clWindow);
      c.Rectangle(r);
    }
    // Checked after each frame, so at least one is drawn and a single slow preview can exceed the
    // limit.
    if (startTick != 0 && tick() - startTick > PreviewTimeLimit) return false;
  }
  return true;
}
