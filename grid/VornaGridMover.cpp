/*
 * Shows a header cell floating under the mouse during a drag, with one arrow above and one below
 * the drop place. Init renders the cell once through the grid's own painter into an image, and
 * paintEvent only copies that image. The arrows are solid red widgets cut to shape by a mask. They
 * are children of the grid, so the mover deletes them itself.
 */
#include "grid/VornaGridMover.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include "grid/VornaGrid.h"

// fKind starts as akNone, so SetKind returns early for that kind and leaves the widget an unmasked
// 9 by 9 square; the other kinds set their mask here.
TVornaGridArrow::TVornaGridArrow(QWidget* parent, TArrowKind kind) : TCustomFloatControl(parent) {
  resize(9, 9);
  SetKind(kind);
}

std::vector<TPoint> TVornaGridArrow::Shape(TArrowKind kind) {
  switch (kind) {
  case akUp: return {{-1, 5}, {4, -1}, {9, 5}, {6, 5}, {6, 9}, {3, 9}, {3, 4}, {0, 5}};
  case akDown: return {{5, 0}, {3, 0}, {3, 4}, {0, 4}, {4, 9}, {9, 4}, {6, 4}, {6, 0}};
  default: return {};
  }
}

void TVornaGridArrow::SetKind(TArrowKind value) {
  if (fKind == value)
    return;
  fKind = value;
  const auto pts = Shape(value);
  if (pts.empty()) {
    // Without this the widget would keep the outline of its former kind.
    clearMask();
    return;
  }
  QPolygon poly;
  for (const TPoint& p : pts)
    poly << QPoint(p.X, p.Y);
  setMask(QRegion(poly, Qt::WindingFill));
}

void TVornaGridArrow::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), QColor(255, 0, 0));
}

TVornaGridMover::TVornaGridMover(TCustomVornaGrid* grid) : TCustomFloatControl(grid), fGrid(grid) {
  fUp = new TVornaGridArrow(grid, akUp);
  fDown = new TVornaGridArrow(grid, akDown);
  fUp->hide();
  fDown->hide();
}

TVornaGridMover::~TVornaGridMover() {
  // The arrows have the grid as parent, so Qt would not delete them with the mover. Deleting a
  // child also takes it off its parent's list.
  delete fUp;
  delete fDown;
}

// Size the mover first, since the image takes its width and height; the minimum of 1 keeps the
// QImage from being null. A cell with Y = -1 and X of 0 or more leads the painter to the header
// drawing.
void TVornaGridMover::Init(TPoint cell) {
  fImage = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  fImage.fill(Qt::white);
  TCanvas canvas(&fImage);
  TVornaDrawInfo info;
  info.Target = fGrid;
  info.Canvas = &canvas;
  info.Place = vdpIndex;
  info.Index = cell;
  // the image shows the caption without a sort marker, also for a tiny header; the grid's options stay
  fGrid->SetPaintOverrides(GridOption(vgoHideSort), HeaderOption(vhoTinySize));
  // Clears the overrides on leaving the scope, even if the painter throws.
  struct TRestore {
    TCustomVornaGrid* g;
    ~TRestore() { g->SetPaintOverrides(0, 0); }
  } restore{fGrid};
  if (auto painter = fGrid->Painter())
    painter->Draw(info, {0, 0, width(), height()});
  canvas.Release();
  update();
}

// For p = (100, 50) and a BodyOffset of 20, the up arrow goes to (96, 70) and the down arrow to
// (96, 41), so its 9 pixels end at y = 50. Both are centred on p.X.
void TVornaGridMover::ShowArrows(TPoint p) {
  fUp->move(p.X - fUp->width() / 2, p.Y + fGrid->AxisY.BodyOffset);
  fDown->move(p.X - fDown->width() / 2, p.Y - fUp->height());
  fUp->show();
  fDown->show();
}

void TVornaGridMover::HideArrows() {
  fUp->hide();
  fDown->hide();
}

void TVornaGridMover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, fImage);
}
