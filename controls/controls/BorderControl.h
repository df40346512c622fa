#pragma once
// The custom-drawn control with a single-line border: a 1-pixel frame, or a 2-pixel sunken edge with
// Ctl3D, drawn by the control in its own contents margins (which stand in for the non-client area).
#include <QWidget>

#include "platform/vcl/Graphics.h"

class QPainter;

enum class TBorderStyle { bsNone, bsSingle };

// Edge drawing of the platform (EDGE_SUNKEN, EDGE_RAISED): two rings; r shrinks inside them.
void DrawSunkenEdge(TCanvas& canvas, TRect& r);
void DrawRaisedEdge(TCanvas& canvas, TRect& r);

class TCustomBorderedControl : public QWidget {
public:
  explicit TCustomBorderedControl(QWidget* parent = nullptr);

  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool value);
  // The colour behind the client area (clWindow by default).
  TColor Color() const { return fColor; }
  void SetColor(TColor value);

  // Redraws the frame strips, only where they meet r (window coordinates), or all of them.
  virtual void InvalidateFrame(const TRect* r = nullptr);
  void InvalidateFrame(const TRect& r) { InvalidateFrame(&r); }
  // Re-applies the margins and repaints; the widget keeps its state ("recreate the window").
  void RecreateWnd();
  // Counted: tests see whether a change recreated the window.
  int RecreateCount() const { return fRecreateCount; }
  // Thickness of the border the style gives (0, 1 or 2).
  int BorderThickness() const;
  // The whole non-client thickness; subclasses add their own frames.
  virtual int NonClientWidth() const { return BorderThickness(); }
  // The client rectangle in window coordinates.
  TRect ClientRectInWindow() const;

protected:
  void paintEvent(QPaintEvent* e) override;
  // Draws the frame in the margins (window coordinates).
  virtual void PaintFrame(TCanvas& canvas);
  // Draws the client area (client coordinates, origin moved); fills with Color by default.
  virtual void PaintClient(TCanvas& canvas, const TRect& clip);

private:
  TBorderStyle fBorderStyle = TBorderStyle::bsSingle;
  bool fCtl3D = true;
  TColor fColor = clWindow;
  int fRecreateCount = 0;
};

// The bordered control for placing on forms (single border by default).
class TBorderPanel : public TCustomBorderedControl {
public:
  using TCustomBorderedControl::TCustomBorderedControl;
};
