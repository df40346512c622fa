#pragma once
// The grid control: the grid model in a window. Paints through the process-wide buffer keeper, scrolls
// window pixels, and turns mouse, keyboard, wheel, focus, hint and context-menu events into the model's
// operations, column moving and sizing.
#include <functional>
#include <memory>

#include <QPointer>
#include <QRegion>
#include <QTimer>

#include "controls/controls/BorderControl.h"
#include "controls/controls/ScrollBar.h"
#include "grid/VornaGridModel.h"
#include "grid/VornaGridPainter.h"
#include "platform/vcl/ScreenCursor.h"

class QMenu;
class TBufferKeeper;
class TVornaGridMover;

constexpr TCursor crRemover = 200;
// MIME type of dragged grid rows.
inline constexpr const char* VornaGridRowsMime = "application/x-quellbar-grid-rows";

class TCustomVornaGrid : public TCustomBorderedControl, public IVornaGridSurface, public TVornaGridModel {
public:
  explicit TCustomVornaGrid(QWidget* parent = nullptr);
  ~TCustomVornaGrid() override;

  // Header popup, offered over header cells; the control's own popup elsewhere.
  QMenu* HeaderPopupMenu = nullptr;
  QMenu* PopupMenu = nullptr;
  TPoint PopupPosition() const { return fPopupPos; }
  // Starts a row drag with the cursor (crDrag or crMultiDrag); returns when the drag ended.
  std::function<void(TCustomVornaGrid* grid, TCursor cursor)> StartRowDrag;
  std::function<void(TCustomVornaGrid* grid, TPoint cell, std::string& hint)> OnShowHint;
  std::function<void(TCustomVornaGrid* grid)> OnDblClick;

  TVornaScrollBar* HScrollBarControl() const { return fHBarCtl; }
  TVornaScrollBar* VScrollBarControl() const { return fVBarCtl; }
  // Column moving and sizing state, for painting and tests.
  int DropIndex() const { return fDropIndex; }
  TVornaGridMover* Mover() const { return fMover.get(); }
  int RibbonPos() const { return fRibbonPos; }
  bool AutoScrolling() const { return fAutoScroll; }
  // Runs one tick of the column auto-scroll (timer 1 calls it every 50 ms).
  void ScrollTimerStep();
  void CancelMode();
  TPoint ClientToWidget(TPoint p) const;
  TPoint WidgetToClient(TPoint p) const;
  // The painted image of the client area (tests: the screenshot of the grid).
  static TBufferKeeper& Keeper();

  // IVornaGridSurface
  bool HasWindow() const override { return fCreated; }
  TSize ClientSize() const override;
  TSize TextExtent(const TFont& font, const std::string& text) override;
  int WrappedTextHeight(const TFont& font, const std::string& text, int width, uint32_t dtFlags) override;
  int ScrollBarMetric(bool vertical) override;
  TSize CheckboxSize() override;
  void Invalidate(const TRect& r) override;
  void ScrollRect(const TRect& r, int dx, int dy) override;
  void ScrollBarsChanged() override;
  bool Focused() const override { return hasFocus(); }
  bool CanFocus() const override { return focusPolicy() != Qt::NoFocus && isEnabled(); }
  bool Enabled() const override { return isEnabled(); }
  void BatchEnded() override;

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

  void MoveHoverTo(TPoint cell);
  bool InCheckbox(TPoint p) const;
  void ColumnMoveInit();
  void ColumnMoveStep();
  void ColumnMoveDone();
  void ColumnMoveStop();
  void ColumnSizeInit();
  void ColumnSizeStep();
  void ColumnSizeDone();
  void ColumnSizeStop();
  void ScrollTimerInit();
  void ScrollTimerStop();
  void UpdateCursor();

private:
  void PlaceScrollBars();
  void MouseDownCells(Qt::MouseButton button, Qt::KeyboardModifiers mods, TPoint cell);
  void RowDrag(TCursor cursor);
  bool TryHeaderShortcut(QKeyEvent* e);
  void RepaintHovered(TPoint cell, bool rowChanged);

  bool fCreated = false;
  TVornaScrollBar* fVBarCtl = nullptr;
  TVornaScrollBar* fHBarCtl = nullptr;
  int fSyncing = 0;
  QRegion fPending;
  TPoint fPopupPos = INVALID_MOUSE;
  TPoint fMousePos{-1, -1};
  TPoint fPressPos{-1, -1};
  TVornaHitPoint fHoverHit = vhpNowhere;
  bool fPressed = false;
  bool fPendingDrag = false;
  bool fDragging = false;
  int fWheelDelta = 0;
  int fRibbonPos = -1, fBorderPos = -1;
  bool fAutoScroll = false;
  QTimer fScrollTimer;
  int fDropIndex = -2;
  std::unique_ptr<TVornaGridMover> fMover;
};

using TVornaGrid = TCustomVornaGrid;
