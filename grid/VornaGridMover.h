/*
 * Declares the widgets shown while a column header is dragged. The owner sizes the mover, calls
 * Init to fill its image, then moves it and calls ShowArrows or HideArrows as the drop place
 * changes.
 */
#pragma once
// The floating image of a dragged header cell and the two red arrows at its drop place.
#include <QImage>

#include "grid/GridControls.h"
#include "platform/vcl/Types.h"

class TCustomVornaGrid;
class TVornaGridColumn;

enum TArrowKind { akNone, akUp, akDown };

class TVornaGridArrow : public TCustomFloatControl {
public:
  explicit TVornaGridArrow(QWidget* parent, TArrowKind kind);
  TArrowKind Kind() const { return fKind; }
  void SetKind(TArrowKind value);
  static std::vector<TPoint> Shape(TArrowKind kind);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  TArrowKind fKind = akNone;
};

class TVornaGridMover : public TCustomFloatControl {
public:
  explicit TVornaGridMover(TCustomVornaGrid* grid);
  ~TVornaGridMover() override;
  void Init(TPoint cell);
  void ShowArrows(TPoint screenPoint);
  void HideArrows();
  TVornaGridArrow* UpArrow() const { return fUp; }
  TVornaGridArrow* DownArrow() const { return fDown; }
  // Left to the code that runs the drag, like GrabOffset: the mover's own methods neither read nor
  // set them, and the column is not owned.
  TVornaGridColumn* Column = nullptr;
  TPoint GrabOffset;
  const QImage& Image() const { return fImage; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  TCustomVornaGrid* fGrid;
  TVornaGridArrow* fUp;
  TVornaGridArrow* fDown;
  QImage fImage;
};
