#pragma once
// A colour picker: a read-only combo edit painted in the colour, whose drop-down is a menu of our colour
// palette, a separator and "&Custom Color..." (Qt's colour dialog).
#include <functional>

#include "base/wdBaseFrame.h"
#include "grid/GridControls.h"
#include "platform/vcl/Graphics.h"

class QMenu;
class QAction;
class TfrmColorBox;

class TColorCombobox : public TCustomVornaComboEdit {
public:
  explicit TColorCombobox(TfrmColorBox* frame);
  void DropDown() override;
  void CloseUp(bool accept) override;

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
  TfrmColorBox* fFrame;
};

class TfrmColorBox : public TfrBase {
public:
  explicit TfrmColorBox(QWidget* parent = nullptr);
  ~TfrmColorBox() override;

  // The palette's colour (clNone at first).
  TColor Selected() const { return fColor; }
  // System colours are resolved to RGB.
  void SetSelected(TColor color);
  std::function<void(TfrmColorBox*)> OnChange;

  TColorCombobox* Combo() const { return fCombo; }
  QMenu* ColorMenu() const { return fMenu; }
  QAction* CustomColor() const { return fCustom; }
  // The palette's colours, in menu order.
  static const std::vector<TColor>& PaletteColors();
  void CustomColorClick();

protected:
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  // The palette took a colour: repaint, OnChange.
  void ColorPaletteChange(TColor color);
  TColor fColor = clNone;
  QMenu* fMenu;
  QAction* fCustom;
  TColorCombobox* fCombo;
};
