#pragma once
// A push button that draws itself into the class-wide buffer through the drawing canvas in force: a flat
// body in its own colours per state, optionally a rounded rectangle or an ellipse (then also the widget's
// mask), the image list's picture and the caption or a handler's drawing.
#include <functional>
#include <string>

#include <QPushButton>

#include "platform/vcl/ControlTypes.h"
#include "platform/vcl/Graphics.h"

class TImageList;

enum TVornaDrawButtonState { vbsNormal, vbsHot, vbsPressed, vbsDisabled, vbsDefault };
enum TVornaDrawButtonShape { vshDefault, vshRoundRect, vshEllipse };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TImageAlignment { iaLeft, iaRight, iaTop, iaBottom, iaCenter };

class TVornaDrawButton : public QPushButton {
public:
  using TDrawEvent = std::function<void(TVornaDrawButton* sender, TCanvas& canvas, TRect& rect,
                                        TVornaDrawButtonState state)>;

  explicit TVornaDrawButton(QWidget* parent = nullptr);
  ~TVornaDrawButton() override;

  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  TTextLayout Layout() const { return fLayout; }
  void SetLayout(TTextLayout v);
  bool ShowFocusRect() const { return fShowFocusRect; }
  void SetShowFocusRect(bool v);
  TColor BorderColor() const { return fBorderColor; }
  void SetBorderColor(TColor v);
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  TColor ColorHot() const { return fColorHot; }
  void SetColorHot(TColor v);
  TColor ColorPressed() const { return fColorPressed; }
  void SetColorPressed(TColor v);
  TVornaDrawButtonShape Shape() const { return fShape; }
  void SetShape(TVornaDrawButtonShape v);
  int Curvature() const { return fCurvature; }
  void SetCurvature(int v);
  bool Static() const { return fStatic; }
  void SetStatic(bool v);
  bool Shaped() const { return fShaped; }
  void SetShaped(bool v);
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v);
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& s);
  // Image 1 normal and hot, 2 pressed, 3 disabled, 4 default (index 0 unused, as the platform counts).
  void SetImages(const TImageList* images) { fImages = images, update(); }
  void SetImageAlignment(TImageAlignment a) { fImageAlignment = a, update(); }

  TDrawEvent OnDrawItem;

  // The state the button draws now; whether that state is drawn by our own code.
  TVornaDrawButtonState State() const;
  bool IsCustomButton(TVornaDrawButtonState state) const;
  // Curvature when above 0, else a sixth of the rectangle's smaller side.
  int GetCurvature(const TRect& r) const;
  // Sets (or clears) the mask of the shape; themes-flag changes call it again.
  void UpdateRegion();
  // The buffer canvas while drawing (null otherwise).
  TCanvas* Canvas() const { return fCanvas; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void DrawItem(TCanvas& canvas);
  void DrawBody(TCanvas& canvas, const TRect& r, TVornaDrawButtonState state);
  void DrawCaption(TCanvas& canvas, TRect r, TVornaDrawButtonState state);
  TRect DrawImage(TCanvas& canvas, TRect content, TVornaDrawButtonState state);
  int Scale(int v) const;

  TCanvas* fCanvas = nullptr;
  bool fMouseInControl = false;
  TAlignment fAlignment = taCenter;
  TTextLayout fLayout = tlCenter;
  bool fShowFocusRect = true;
  TColor fBorderColor = clBtnShadow;
  TColor fColor = clBtnFace;
  TColor fColorHot = clGradientInactiveCaption;
  TColor fColorPressed = clGradientActiveCaption;
  TVornaDrawButtonShape fShape = vshDefault;
  int fCurvature = 0;
  bool fStatic = false;
  bool fShaped = false;
  bool fWordWrap = false;
  const TImageList* fImages = nullptr;
  TImageAlignment fImageAlignment = iaLeft;
};
