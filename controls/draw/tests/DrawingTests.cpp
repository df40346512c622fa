/*
 * Checks the drawing classes from the base canvas up to finished pixels. A recording back end
 * shows which calls the base class makes and when it turns antialiasing on and off, and the switch
 * tests show which back end a graphics kind or a command line selects. The pixel tests draw
 * through a real back end into a memory image and count colours there. Their order matters: the
 * back end wraps a platform canvas, and that canvas is released before the image is read. The last
 * tests cover buffers that are kept and reused.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "controls/draw/BufferCanvas.h"
#include "controls/draw/zrCanvasD2D.h"
#include "controls/draw/zrCanvasGDI.h"
#include "controls/draw/zrCanvasGDIPluse.h"
#include "controls/draw/zrDrawing.h"
#include "platform/rtl/Process.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// Records what the base class asks of a back end.
class TProbeCanvas : public TZRCustomCanvas {
public:
  using TZRCustomCanvas::TZRCustomCanvas;
  TPoint GetPenPos() override { return Pos; }
  void SetPenPos(TPoint v) override { Pos = v; }
  void MoveTo(int x, int y) override { Pos = {x, y}; }
  TPoint Pos;
  std::vector<std::string> Calls;
  // Makes DoLineTo fail after it has logged its call, to test the clean-up on an exception.
  bool Throw = false;

protected:
  void DoSetAntialiased(bool v) override { Calls.push_back(v ? "aa on" : "aa off"); }
  void DoLineTo(int x, int y) override {
    // Logs the antialiasing state at the moment of the call, which shows that the switch came
    // before the drawing and not after it.
    Calls.push_back(Antialiased() ? "line aa" : "line");
    Pos = {x, y};
    if (Throw) throw Exception("draw failed");
  }
  void DoCircle(int x, int y, int r) override {
    Calls.push_back("circle " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(r));
  }
  void DoStretchDraw(const TRect&, const TGraphic&) override {
    Calls.push_back(Antialiased() ? "stretch aa" : "stretch");
  }
};

TEST(CanvasBase, AntialiasingOnlyForSlopedLinesAndOffAfterwards) {
  TProbeCanvas c(nullptr, {}, false);
  // A line counts as sloped when both coordinates change: (0, 0) to (10, 5) is wrapped in "aa on"
  // and "aa off", while the two straight ones reach the back end directly.
  struct Case {
    TPoint From, To;
    std::vector<std::string> Calls;
  } cases[] = {
      {{0, 0}, {10, 0}, {"line"}},
      {{0, 0}, {0, 10}, {"line"}},
      {{0, 0}, {10, 5}, {"aa on", "line aa", "aa off"}},
  };
  for (auto& k : cases) {
    c.Calls.clear();
    c.Line(k.From.X, k.From.Y, k.To.X, k.To.Y);
    EXPECT_EQ(c.Calls, k.Calls);
    EXPECT_FALSE(c.Antialiased());
    EXPECT_EQ(c.PenPos(), k.To);
  }
  c.Calls.clear();
  c.Throw = true;
  // The pen is at (10, 5) after the last case, so this line is sloped and smoothing is on when the
  // exception leaves. It must be off again afterwards, or later straight lines would blur.
  EXPECT_THROW(c.LineTo(50, 70), Exception);
  EXPECT_FALSE(c.Antialiased());
  EXPECT_EQ(c.Calls.back(), "aa off");
}

TEST(CanvasBase, SetAntialiasedCallsTheBackEndOnlyOnChange) {
  TProbeCanvas c(nullptr, {}, false);
  // Antialiasing starts off, so this call and the second "true" change nothing and are not passed
  // on; four calls give two log entries.
  c.SetAntialiased(false);
  c.SetAntialiased(true);
  c.SetAntialiased(true);
  c.SetAntialiased(false);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"aa on", "aa off"}));
}

TEST(CanvasBase, OnePointPolylineIsACircle) {
  TProbeCanvas c(nullptr, {}, false);
  TPoint pt{7, 9};
  // The second argument is the index of the last point, not a count: 0 means one point and draws a
  // circle of radius 1, -1 means none. Without points the smoothing is still switched on and off,
  // hence the bare pairs in the log.
  c.Polyline(&pt, 0);
  c.Polygon(&pt, 0);
  c.Polyline(&pt, -1);
  TPolyline none;
  c.Polyline(none);
  c.Curve(TPolyline{1, {{3, 4}}});
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"aa on", "circle 7,9,1", "aa off", "aa on", "circle 7,9,1",
                                               "aa off", "aa on", "aa off", "aa on", "aa off", "aa on",
                                               "circle 3,4,1", "aa off"}));
}

TEST(CanvasBase, StretchDrawSmoothsOnlyWhenResized) {
  TProbeCanvas c(nullptr, {}, false);
  // The first target has the bitmap's size of 10 by 8 and is copied without smoothing; the second
  // is twice as wide and gets it.
  TBitmap bmp(10, 8);
  c.StretchDraw({0, 0, 10, 8}, bmp);
  c.StretchDraw({0, 0, 20, 8}, bmp);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"stretch", "aa on", "stretch aa", "aa off"}));
}

TEST(CanvasBase, AbstractSlotsRaise) {
  TProbeCanvas c(nullptr, {}, false);
  // The probe does not override these operations, so the calls end in the base class and raise.
  // Layers are optional and do nothing there.
  EXPECT_THROW(c.FillRect({0, 0, 1, 1}), EAbstractError);
  EXPECT_THROW(c.TextWidth("x"), EAbstractError);
  EXPECT_THROW(c.BeginDraw(), EAbstractError); // SetupRegion is abstract
  c.PushLayer({0, 0, 1, 1}, 0.5);              // no layers: nothing
  c.PopLayer();
  EXPECT_FALSE(TZRCustomCanvas::Animatable());
}

// ---- the back-end switch ----

class GraphicsSwitch : public ::testing::Test {
protected:
  // Direct2D support, the chosen kind and the command line are global and outlast a test, so each
  // test hands them back in a known state.
  void TearDown() override {
    SetDirect2DSupported(true);
    InitGraphicsKind(gkGDI);
    SetCommandLine(std::vector<std::string>{"test"});
  }
};

TEST_F(GraphicsSwitch, KindsAndCaptions) {
  struct Case {
    bool D2D;
    std::vector<TGraphicsKind> Kinds;
    const char* Class;
    const char* Caption;
  } cases[] = {
      {true, {gkDefault}, "TZRCanvasD2D", "DirectX 2D"},
      {false, {gkDefault}, "TZRCanvasGDIPlus", "GDI Plus"},
      {true, {gkGDI}, "TZRCanvasGDI", "GDI"},
      {true, {gkGDIPlus}, "TZRCanvasGDIPlus", "GDI Plus"},
      {true, {gkGDI, gkUnknown}, "TZRCanvasGDI", "GDI"},
      {false, {gkGDIPlus, gkD2D}, "TZRCanvasGDIPlus", "GDI Plus"},
      {true, {gkGDI, gkD2D}, "TZRCanvasD2D", "DirectX 2D"},
  };
  // Kinds are applied in turn and the last usable one stays. GDI followed by gkUnknown remains
  // GDI, and GDI+ followed by gkD2D remains GDI+ when Direct2D is not supported. gkDefault takes
  // Direct2D if it can and GDI+ otherwise.
  for (auto& c : cases) {
    SetDirect2DSupported(c.D2D);
    for (auto k : c.Kinds)
      InitGraphicsKind(k);
    EXPECT_STREQ(ZRCanvasClass()->ClassName, c.Class);
    EXPECT_EQ(ZRCanvasClassCaption(), c.Caption);
  }
  InitGraphicsKind(gkD2D);
  EXPECT_TRUE(ZRCanvasClass()->Animatable());
  InitGraphicsKind(gkGDIPlus);
  EXPECT_FALSE(ZRCanvasClass()->Animatable());
}

TEST_F(GraphicsSwitch, CommandLine) {
  struct Case {
    std::vector<std::string> Args;
    bool D2D;
    const char* Caption;
  } cases[] = {
      {{"prog"}, true, "DirectX 2D"},
      {{"prog", "-Graphics", "gdi+"}, true, "GDI Plus"},
      {{"prog", "/GRAPHICS", "GDI"}, true, "GDI"},
      {{"prog", "-graphics", "Direct2D"}, true, "DirectX 2D"}, // unknown value keeps the default
      {{"prog", "-graphics", "DIRECTX"}, false, "GDI Plus"},
      {{"prog", "-graphics", "directx"}, true, "DirectX 2D"},
      {{"prog", "-graphics"}, false, "GDI Plus"},
  };
  for (auto& c : cases) {
    // Starts from GDI, so a result of Direct2D or GDI+ must come from InitializeZRDrawing. Support
    // and command line are set before it because it decides by them.
    InitGraphicsKind(gkGDI);
    SetDirect2DSupported(c.D2D);
    SetCommandLine(c.Args);
    InitializeZRDrawing();
    EXPECT_EQ(ZRCanvasClassCaption(), c.Caption) << c.Args.back();
  }
  EXPECT_EQ(GraphicsKindFromSwitch("gdi+"), gkGDIPlus);
  EXPECT_EQ(GraphicsKindFromSwitch("DirectX"), gkD2D);
  // The whole word must match, in upper or lower case; a known name with a letter added is
  // unknown.
  EXPECT_EQ(GraphicsKindFromSwitch("GDIX"), gkUnknown);
}

// ---- pixels through each back end ----

class BackEnds : public ::testing::TestWithParam<TGraphicsKind> {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // A fresh white image for each test, with the font pinned so that the text measurements do not
  // hang on the machine's default font.
  void SetUp() override {
    img = MakeTestImage(200, 120);
    raw = std::make_unique<TCanvas>(&img);
    PinFont(raw->Font());
  }
  // The target rectangle is also the clip that BeginDraw sets; mono asks for monochrome drawing.
  std::unique_ptr<TZRCustomCanvas> Make(const TRect& target, bool mono = false) {
    switch (GetParam()) {
    case gkGDIPlus:
      return TZRCanvasGDIPlus::ClassInfo.Create(raw.get(), target, mono);
    case gkD2D:
      return TZRCanvasD2D::ClassInfo.Create(raw.get(), target, mono);
    default:
      return TZRCanvasGDI::ClassInfo.Create(raw.get(), target, mono);
    }
  }
  // Ends the platform canvas's painting on the image before handing it out, so pixels must be read
  // through this after all drawing is done.
  const QImage& Done() {
    raw->Release();
    return img;
  }
  bool Smooth() const { return GetParam() != gkGDI; }
  QImage img;
  // Declared after img and therefore destroyed first, so the canvas never outlives the image it
  // paints on.
  std::unique_ptr<TCanvas> raw;
};

TEST_P(BackEnds, AntialiasingOnlyOnSlopedLines) {
  auto c = Make({0, 0, 200, 120});
  c->BeginDraw();
  c->InitPen(clBlack);
  c->Line(10, 10, 100, 10);
  c->Line(10, 20, 10, 60);
  c->Line(30, 30, 120, 70);
  c->Line(10, 100, 100, 100); // after the sloped one: sharp again
  c->EndDraw();
  const QImage& out = Done();
  // Each rectangle holds one of the straight lines and keeps clear of the sloped one, so a single
  // blended pixel here is a failure.
  EXPECT_EQ(CountBlends(out, clWhite, clBlack, {0, 0, 200, 25}), 0);
  EXPECT_EQ(CountBlends(out, clWhite, clBlack, {0, 25, 25, 65}), 0);
  EXPECT_EQ(CountBlends(out, clWhite, clBlack, {0, 90, 200, 120}), 0);
  // The line from 10 to 100 has 90 or 91 pixels, depending on whether the back end draws the end
  // point.
  EXPECT_GE(CountColor(out, clBlack, {0, 95, 200, 105}), 90);
  int blends = CountBlends(out, clWhite, clBlack, {25, 25, 130, 80});
  if (Smooth())
    EXPECT_GT(blends, 20);
  else
    EXPECT_EQ(blends, 0);
}

TEST_P(BackEnds, OnePointPolylineDrawsARadiusOneCircle) {
  auto c = Make({0, 0, 200, 120});
  c->BeginDraw();
  c->InitPen(clBlack);
  // Pen and brush are both black, so the circle is one blot and any pixel that is not white
  // belongs to it.
  c->InitBrush(clBlack);
  TPoint pt{50, 50};
  c->Polyline(&pt, 0);
  c->Polyline(&pt, -1);
  c->EndDraw();
  const QImage& out = Done();
  int inked = 200 * 120 - CountColor(out, clWhite);
  // The window around the point is 6 by 6, so 36 less its white pixels is the ink near the point.
  int nearPoint = 36 - CountColor(out, clWhite, {47, 47, 53, 53});
  EXPECT_GT(inked, 0);
  EXPECT_EQ(inked, nearPoint); // all of it within a radius around the point
}

TEST_P(BackEnds, ClipReturnsToTheTargetAfterIntersecting) {
  auto c = Make({20, 20, 120, 80});
  c->BeginDraw();
  c->InitBrush(clRed);
  c->FillRect({0, 0, 200, 120});
  // Cut with the target (20, 20, 120, 80) this leaves (100, 20, 120, 40), a square of 20 by 20 for
  // the blue fill.
  c->IntersectClipRect({100, 0, 200, 40}); // partly outside the target
  c->InitBrush(clBlue);
  c->FillRect({0, 0, 200, 120});
  // Without an argument the clip goes back to the target, not to the whole image, so the lime fill
  // covers 100 by 10 pixels from y = 20 to 30.
  c->SelectClipRgn();
  c->InitBrush(clLime);
  c->FillRect({0, 0, 200, 30});
  c->EndDraw();
  c->InitBrush(clYellow);
  c->FillRect({0, 0, 5, 5}); // after EndDraw nothing clips
  const QImage& out = Done();
  // Lime covers the upper half of the blue square: 400 - 200 = 200 blue pixels remain. Red keeps
  // 6000 - 200 - 1000 = 4800.
  EXPECT_EQ(CountColor(out, clBlue), 20 * 20 - 20 * 10);
  EXPECT_EQ(CountColor(out, clLime), 100 * 10);
  EXPECT_EQ(CountColor(out, clRed), 100 * 60 - 20 * 10 - 100 * 10);
  EXPECT_EQ(CountColor(out, clYellow), 25);
}

TEST_P(BackEnds, ClipWithViewportOrigin) {
  // The target is given in logical coordinates and must move with the origin, so (0, 0, 100, 50)
  // ends up at (10, 20, 110, 70) in the image.
  raw->SetViewportOrg(10, 20);
  auto c = Make({0, 0, 100, 50});
  c->BeginDraw();
  c->InitBrush(clRed);
  c->FillRect({-50, -50, 300, 300});
  c->EndDraw();
  const QImage& out = Done();
  EXPECT_EQ(CountColor(out, clRed), 100 * 50);
  EXPECT_EQ(CountColor(out, clRed, {10, 20, 110, 70}), 100 * 50);
}

TEST_P(BackEnds, DropBrushSkipsFillsUntilTheNextBrush) {
  auto c = Make({0, 0, 200, 120});
  c->BeginDraw();
  c->InitPen(clBlack);
  c->InitBrush(clBlue);
  // From here FillRect draws nothing and Rectangle draws its outline alone, until InitBrush gives
  // a new brush.
  c->DropBrush();
  c->FillRect({0, 0, 50, 50});
  c->Rectangle({60, 10, 80, 30});
  c->InitBrush(clBlue);
  c->FillRect({100, 10, 110, 20});
  c->EndDraw();
  const QImage& out = Done();
  // Just the 10 by 10 square filled after the second InitBrush is blue.
  EXPECT_EQ(CountColor(out, clBlue), 100);
  EXPECT_EQ(CountColor(out, clWhite, {62, 12, 78, 28}), 16 * 16);
  EXPECT_GT(CountColor(out, clBlack, {60, 10, 80, 30}), 60);
}

TEST_P(BackEnds, AlphaOnlyWhereSupported) {
  auto c = Make({0, 0, 200, 120});
  c->BeginDraw();
  c->InitPenAlpha(clBlack, 128, 1, psSolid);
  c->Line(10, 10, 100, 10);
  c->InitBrushAlpha(clBlack, 64);
  c->FillRect({10, 20, 20, 30});
  c->EndDraw();
  const QImage& out = Done();
  TColor line = PixelAt(out, 50, 10), fill = PixelAt(out, 15, 25);
  // GDI ignores the opacity and draws solid black. The others blend with white: 255 - 128 = 127
  // for the line and 255 - 64 = 191 for the fill.
  if (GetParam() == gkGDI) {
    EXPECT_EQ(line, clBlack);
    EXPECT_EQ(fill, clBlack);
  } else {
    EXPECT_NEAR(GetRValue(line), 127, 2);
    EXPECT_NEAR(GetRValue(fill), 191, 2);
  }
}

TEST_P(BackEnds, TextMetricsOfEmptyAndWrappedText) {
  auto c = Make({0, 0, 200, 120});
  c->BeginDraw();
  c->AssignFont(raw->Font());
  TRect r{0, 0, 60, 100};
  std::string empty;
  EXPECT_EQ(c->TextMetrics(r, empty, tfCalcRect | tfWordBreak).cy, 0);
  std::string one = "Word";
  std::string many = "one two three four five six";
  // Measuring with tfCalcRect may change the rectangle, so it is set again before each call.
  r = {0, 0, 60, 100};
  int h1 = c->TextMetrics(r, one, tfCalcRect | tfWordBreak).cy;
  r = {0, 0, 60, 100};
  TSize m = c->TextMetrics(r, many, tfCalcRect | tfWordBreak);
  // The width returned is that of the rectangle passed in, not of the longest line.
  EXPECT_EQ(m.cx, 60);
  EXPECT_GT(h1, 8);
  EXPECT_GE(m.cy, 3 * h1);
  c->EndDraw();
  // Measuring must leave no ink, so the whole image is still white.
  EXPECT_EQ(CountColor(Done(), clWhite), 200 * 120);
}

INSTANTIATE_TEST_SUITE_P(All, BackEnds, ::testing::Values(gkGDI, gkGDIPlus, gkD2D), [](const auto& info) {
  return std::string(info.param == gkGDI ? "GDI" : info.param == gkGDIPlus ? "GDIPlus" : "D2D");
});

// ---- GDI ----

class Gdi : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    img = MakeTestImage(200, 120);
    raw = std::make_unique<TCanvas>(&img);
    PinFont(raw->Font());
  }
  QImage img;
  std::unique_ptr<TCanvas> raw;
};

TEST_F(Gdi, EndDrawRestoresThePlatformCanvas) {
  // Values unlike the ones drawn with below, so that a setting which is not restored shows up.
  raw->Pen().SetColor(clMaroon);
  raw->Pen().SetWidth(2);
  raw->Pen().SetMode(pmXor);
  raw->Brush().SetColor(clTeal);
  raw->Font().SetStyle(FontStyle(fsItalic));
  raw->MoveTo(3, 4);
  TPen pen;
  // Copies are taken before the back end is made, because the platform canvas's own objects change
  // while drawing.
  pen.Assign(raw->Pen());
  TBrush brush;
  brush.Assign(raw->Brush());
  TFont font;
  font.Assign(raw->Font());
  TZRCanvasGDI c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  c.InitPen(clGreen, 3, psDash);
  c.InitBrush(clYellow);
  c.SetFont(14, clRed);
  c.Line(10, 10, 90, 40);
  // Leaves the brush dropped when EndDraw comes, which must still bring back the solid teal one.
  c.DropBrush();
  c.TextOut(5, 50, "text");
  c.EndDraw();
  EXPECT_EQ(raw->Pen().Color(), pen.Color());
  EXPECT_EQ(raw->Pen().Width(), 2);
  EXPECT_EQ(raw->Pen().Mode(), pmXor);
  EXPECT_EQ(raw->Brush().Color(), brush.Color());
  EXPECT_EQ(raw->Brush().Style(), bsSolid);
  EXPECT_TRUE(raw->Font().Equals(font));
  EXPECT_EQ(raw->PenPos(), (TPoint{3, 4}));
  EXPECT_FALSE(raw->HasClipRgn());
}

TEST_F(Gdi, DashedLinesLeaveGapsAndTheBrushComesBack) {
  raw->Brush().SetColor(clBlue);
  raw->FillRect({0, 0, 200, 120});
  TZRCanvasGDI c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  c.InitBrush(clYellow);
  c.InitPen(clBlack, 1, psDash);
  c.Line(10, 10, 150, 10);
  // Checked before EndDraw, so it is the dashed line itself that has put the brush back.
  EXPECT_EQ(raw->Brush().Style(), bsSolid);
  EXPECT_EQ(raw->Brush().Color(), clYellow);
  c.EndDraw();
  raw->Release();
  EXPECT_GT(CountColor(img, clBlack, {10, 10, 150, 11}), 40);
  EXPECT_GT(CountColor(img, clBlue, {10, 10, 150, 11}), 20); // gaps show what was there
  // The yellow brush must not fill the gaps between the dashes.
  EXPECT_EQ(CountColor(img, clYellow), 0);
}

TEST_F(Gdi, MonochromePensAreWhite) {
  raw->Brush().SetColor(clBlack);
  raw->FillRect({0, 0, 200, 120});
  // The last argument makes the canvas monochrome: each pen colour asked for turns into white,
  // visible on the black ground.
  TZRCanvasGDI c(raw.get(), {0, 0, 200, 120}, true);
  c.BeginDraw();
  for (TColor col : {clRed, clBlue, clGreen}) {
    c.InitPen(col);
    EXPECT_EQ(raw->Pen().Color(), clWhite);
  }
  c.Line(0, 5, 50, 5);
  c.EndDraw();
  raw->Release();
  // GDI leaves out a line's end point, so 0 to 50 marks the pixels 0 to 49.
  EXPECT_EQ(CountColor(img, clWhite), 50);
}

TEST_F(Gdi, TextMetricsDrawsUnlessCalcRect) {
  TZRCanvasGDI c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  c.AssignFont(raw->Font());
  c.InitBrush(clWhite);
  TRect r{10, 10, 150, 60};
  std::string t = "Measured";
  TSize calc = c.TextMetrics(r, t, tfCalcRect | tfSingleLine);
  // The size returned has the width given, 150 - 10 = 140, while the rectangle itself shrinks to
  // the width of the text.
  EXPECT_EQ(calc.cx, 140);
  EXPECT_EQ(r.Width(), raw->TextWidth("Measured"));
  raw->Release();
  EXPECT_EQ(CountColor(img, clWhite), 200 * 120);
  // Restores the full width, which the measuring call has reduced; the drawing call must report
  // the same size.
  r = {10, 10, 150, 60};
  TSize drawn = c.TextMetrics(r, t, tfSingleLine);
  EXPECT_EQ(drawn, (TSize{140, calc.cy}));
  c.EndDraw();
  raw->Release();
  EXPECT_GT(CountBlends(img, clWhite, clWhite, {10, 10, 150, 60}), 10);
}

// ---- GDI+ ----

class GdiPlus : public Gdi {};

TEST_F(GdiPlus, RectangleEdgeCases) {
  // Each rectangle gets its own image and canvas, and painting ends before the image is returned
  // for comparison.
  auto draw = [&](const TRect& r) {
    QImage im = MakeTestImage(50, 50);
    TCanvas rc(&im);
    TZRCanvasGDIPlus c(&rc, {0, 0, 50, 50}, false);
    c.BeginDraw();
    c.InitPen(clBlack);
    c.InitBrush(clBlue);
    c.Rectangle(r);
    c.EndDraw();
    rc.Release();
    return im;
  };
  // A rectangle of 1 by 1 marks (10, 10) and (11, 11), one pixel beyond its right and bottom
  // bounds.
  QImage dot = draw({10, 10, 11, 11});
  EXPECT_EQ(PixelAt(dot, 10, 10), clBlack);
  EXPECT_EQ(PixelAt(dot, 11, 11), clBlack);
  // With a height of 1 it becomes a line of 20 pixels, 10 to 29, with no second edge below it.
  QImage hline = draw({10, 10, 30, 11});
  EXPECT_EQ(CountColor(hline, clBlack, {0, 10, 50, 11}), 20);
  EXPECT_EQ(PixelAt(hline, 29, 10), clBlack);
  EXPECT_EQ(PixelAt(hline, 30, 10), clWhite);
  EXPECT_EQ(CountColor(hline, clBlack), 20);
  // Swapped corners describe the same rectangle and must give the same picture.
  QImage a = draw({10, 10, 30, 30}), b = draw({30, 30, 10, 10});
  EXPECT_EQ(a, b);
  EXPECT_EQ(PixelAt(a, 29, 29), clBlack);
  EXPECT_EQ(PixelAt(a, 30, 30), clWhite);
  // The border takes one pixel on each side of the 20 by 20 square, which leaves 18 by 18 for the
  // fill.
  EXPECT_EQ(CountColor(a, clBlue), 18 * 18);
}

TEST_F(GdiPlus, ClearPenDrawsSolidAndOpacityBlends) {
  TZRCanvasGDIPlus c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  // A clear pen still draws a solid line here. Both end points are included, so 10 to 100 gives 91
  // black pixels.
  c.InitPen(clBlack, 1, psClear);
  c.Line(10, 10, 100, 10);
  c.InitBrushAlpha(clBlue, 128);
  c.FillRect({10, 20, 20, 30});
  c.EndDraw();
  raw->Release();
  EXPECT_EQ(CountColor(img, clBlack), 91);
  // Blue at 128 over white lowers red to 255 - 128 = 127, while blue stays at 255 in both colours.
  TColor half = PixelAt(img, 15, 25);
  EXPECT_NEAR(GetRValue(half), 127, 2);
  EXPECT_EQ(GetBValue(half), 255);
}

TEST_F(GdiPlus, CurvesAreSplinesAndOnePointCountsAsPolyline) {
  TPolyline line{4, {{10, 60}, {50, 20}, {90, 60}, {130, 20}}};
  QImage curve = MakeTestImage(200, 120), poly = MakeTestImage(200, 120);
  // Both images get the same points and pen, so a difference can come only from Curve against
  // Polyline.
  for (QImage* im : {&curve, &poly}) {
    TCanvas rc(im);
    TZRCanvasGDIPlus c(&rc, {0, 0, 200, 120}, false);
    c.BeginDraw();
    c.InitPen(clBlack);
    if (im == &curve)
      c.Curve(line);
    else
      c.Polyline(line);
    c.EndDraw();
    rc.Release();
  }
  EXPECT_NE(curve, poly);
  for (auto& p : line.Items) // through every point
    EXPECT_GT(CountBlends(curve, clWhite, clWhite, {p.X - 1, p.Y - 1, p.X + 2, p.Y + 2}), 0) << p.X;
  QImage one = MakeTestImage(200, 120);
  {
    TCanvas rc(&one);
    TZRCanvasGDIPlus c(&rc, {0, 0, 200, 120}, false);
    c.InitPen(clBlack);
    TPolyline l1 = line;
    // Count is 1 but Items still holds four points. The result equals the full polyline, so Curve
    // has passed the points on rather than drawn a spline.
    l1.Count = 1;
    c.Curve(l1);
    rc.Release();
  }
  EXPECT_EQ(one, poly);
}

TEST_F(GdiPlus, FontIsAlwaysRegularAndDropsTheBrush) {
  TFont bold;
  PinFont(bold);
  bold.SetStyle(FontStyle(fsBold) | FontStyle(fsItalic));
  TZRCanvasGDIPlus c(raw.get(), {0, 0, 200, 120}, false);
  EXPECT_TRUE(c.BrushDropped()); // the constructor's font drops it
  c.InitBrush(clRed);
  // Setting a font drops the brush, so a caller that wants to fill afterwards has to call
  // InitBrush again.
  c.AssignFont(bold);
  EXPECT_TRUE(c.BrushDropped());
  // Family and size are taken from the font, but bold and italic are not.
  EXPECT_FALSE(c.GPFont().bold());
  EXPECT_FALSE(c.GPFont().italic());
  EXPECT_EQ(c.FontSize(), 8);
  c.SetFont(12, clBlue);
  EXPECT_EQ(c.FontSize(), 12);
  EXPECT_EQ(c.GPFont().family(), QString("DejaVu Sans"));
}

TEST_F(GdiPlus, RoundRectWithHugeCornersStaysInside) {
  TZRCanvasGDIPlus c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  c.InitPen(clBlack);
  c.InitBrush(clBlue);
  // Corners of 500 are far larger than the 40 by 30 rectangle and have to be limited to it, or the
  // arcs would run outside.
  c.RoundRect(10, 10, 50, 40, 500, 500);
  c.EndDraw();
  raw->Release();
  int inked = 200 * 120 - CountColor(img, clWhite);
  EXPECT_EQ(inked, 40 * 30 - CountColor(img, clWhite, {10, 10, 50, 40})); // nothing outside
  EXPECT_EQ(PixelAt(img, 10, 10), clWhite);                               // corners cut away
  EXPECT_EQ(PixelAt(img, 48, 38), clWhite);
  EXPECT_EQ(PixelAt(img, 30, 25), clBlue);
  EXPECT_NE(PixelAt(img, 30, 10), clWhite); // the edges' middles are drawn
  EXPECT_NE(PixelAt(img, 10, 25), clWhite);
}

TEST_F(GdiPlus, BoldFontsDrawRegular) {
  auto text = [&](TFontStyles style) {
    QImage im = MakeTestImage(120, 30);
    TCanvas rc(&im);
    TFont f;
    PinFont(f);
    f.SetStyle(style);
    TZRCanvasGDIPlus c(&rc, {0, 0, 120, 30}, false);
    c.BeginDraw();
    c.AssignFont(f);
    c.TextOut(2, 2, "Bold?");
    c.EndDraw();
    rc.Release();
    return im;
  };
  QImage regular = text(0);
  // Makes sure that text was drawn at all; two blank images would also be equal.
  EXPECT_GT(CountBlends(regular, clWhite, clWhite, {0, 0, 120, 30}), 10);
  EXPECT_EQ(text(FontStyle(fsBold)), regular);
}

TEST_F(GdiPlus, TextFormatWalk) {
  using F = TZRCanvasGDIPlus;
  // Has lists flags that must be set and HasNot flags that must be clear; a 0 demands nothing.
  struct Case {
    TTextFormat Format;
    int Has, HasNot;
    int Trimming;
    bool NoWrap;
  } cases[] = {
      {0, Qt::AlignLeft | Qt::AlignTop, Qt::TextWordWrap, 0, true},
      {tfWordBreak, Qt::TextWordWrap, 0, 2, false},
      {tfSingleLine | tfVerticalCenter, Qt::AlignVCenter, Qt::TextWordWrap, 0, true},
      {tfVerticalCenter, Qt::AlignTop, Qt::AlignVCenter, 0, true},
      {tfCenter | tfRight, Qt::AlignRight, Qt::AlignHCenter, 0, true},
      {tfEndEllipsis | tfPathEllipsis, 0, 0, 3, true},
      {tfEndEllipsis | tfWordEllipsis, 0, 0, 4, true},
      {tfHidePrefix, Qt::TextHideMnemonic, 0, 0, true},
      {tfNoClip | tfBottom, Qt::TextDontClip | Qt::AlignBottom, 0, 0, true},
  };
  // Right wins over centre, and vertical centring counts only together with tfSingleLine. A second
  // ellipsis flag changes the trimming: tfEndEllipsis gives 3 with tfPathEllipsis and 4 with
  // tfWordEllipsis.
  for (auto& c : cases) {
    F::TGPTextFormat f = F::ToGPTextFormat(c.Format);
    EXPECT_EQ(f.Flags & c.Has, c.Has) << c.Format;
    EXPECT_EQ(f.Flags & c.HasNot, 0) << c.Format;
    EXPECT_EQ(f.Trimming, c.Trimming) << c.Format;
    EXPECT_EQ(f.NoWrap, c.NoWrap) << c.Format;
  }
}

// ---- Direct2D ----

class D2D : public Gdi {};

TEST_F(D2D, NestedLayersPopOnceAtTheOuterPop) {
  TZRCanvasD2D c(raw.get(), {0, 0, 200, 120}, false);
  c.BeginDraw();
  c.PushLayer({10, 10, 60, 60}, 0.5);
  // A layer is already open, so this one is only counted as skipped, and its rectangle and opacity
  // of 0.9 have no effect.
  c.PushLayer({20, 20, 40, 40}, 0.9);
  EXPECT_EQ(c.SkippedLayers(), 1);
  c.InitBrush(clBlack);
  c.FillRect({10, 10, 60, 60});
  // Uses up the skipped layer and leaves the outer one open; pushes and pops must therefore be
  // paired.
  c.PopLayer();
  EXPECT_TRUE(c.LayerPushed());
  raw->Release();
  EXPECT_EQ(CountColor(img, clWhite), 200 * 120); // nothing reached the canvas yet
  c.PopLayer();
  EXPECT_FALSE(c.LayerPushed());
  c.EndDraw();
  raw->Release();
  TColor mid = PixelAt(img, 30, 30);
  // Black at 0.5 over white gives about 128. The same colour over all 50 by 50 pixels shows that
  // the inner layer changed nothing.
  EXPECT_NEAR(GetRValue(mid), 128, 2);
  EXPECT_EQ(PixelAt(img, 5, 5), clWhite);
  EXPECT_EQ(CountColor(img, mid), 50 * 50);
  EXPECT_EQ(c.ClipCount(), 0);
}

TEST_F(D2D, ClipsArePushedOneAtATime) {
  TZRCanvasD2D c(raw.get(), {0, 0, 100, 100}, false);
  c.BeginDraw();
  EXPECT_EQ(c.ClipCount(), 1);
  c.IntersectClipRect({50, 50, 300, 300});
  // Clips add up within the one that is pushed: the target, (50, 50, 300, 300) and (0, 0, 70, 70)
  // share (50, 50, 70, 70), which is 20 by 20. The old clip is replaced, so the count stays 1.
  c.IntersectClipRect({0, 0, 70, 70});
  EXPECT_EQ(c.ClipCount(), 1);
  c.InitBrush(clRed);
  c.FillRect({0, 0, 200, 120});
  c.SelectClipRgn();
  EXPECT_EQ(c.ClipCount(), 1);
  c.EndDraw();
  EXPECT_EQ(c.ClipCount(), 0);
  raw->Release();
  EXPECT_EQ(CountColor(img, clRed), 20 * 20);
  EXPECT_EQ(CountColor(img, clRed, {50, 50, 70, 70}), 20 * 20);
}

TEST_F(D2D, TextMetricsDropsPrefixes) {
  TZRCanvasD2D c(raw.get(), {0, 0, 200, 120}, false);
  c.AssignFont(raw->Font());
  // Measures a copy and checks on each call that the text is left unchanged, although prefixes are
  // ignored in measuring, and that the width comes back as given.
  auto height = [&](const std::string& s, TTextFormat f, int width) {
    TRect r{0, 0, width, 100};
    std::string t = s;
    TSize sz = c.TextMetrics(r, t, f);
    EXPECT_EQ(t, s);
    EXPECT_EQ(sz.cx, width);
    return sz.cy;
  };
  // Just wide enough for "Save as" on one line, so any extra character forces a second line and
  // shows in the height.
  int w = c.TextWidth("Save as") + 1;
  EXPECT_EQ(height("Save &as", tfWordBreak, w), height("Save as", tfWordBreak, w));
  // with the ampersands kept the text no longer fits one line
  EXPECT_GT(height("Save &as", tfWordBreak | tfNoPrefix, w), height("Save as", tfWordBreak, w));
  int w2 = c.TextWidth("a&b") + 1;
  // A doubled ampersand stands for one, so "a&&b" measures like a plain "a&b" with prefixes
  // switched off.
  EXPECT_EQ(height("a&&b", tfWordBreak, w2), height("a&b", tfWordBreak | tfNoPrefix, w2));
  EXPECT_EQ(height("", 0, 50), 0);
  // tfSingleLine overrides word breaking: four words in a width of 30 are as high as one letter.
  EXPECT_EQ(height("one two three four", tfWordBreak | tfSingleLine, 30), height("x", 0, 30));
}

TEST_F(D2D, MonochromeTextIsBlack) {
  TFont red;
  PinFont(red);
  red.SetColor(clRed);
  TZRCanvasD2D c(raw.get(), {0, 0, 200, 120}, true);
  c.BeginDraw();
  c.AssignFont(red);
  // Checked after AssignFont and again after SetFont, as both take a colour and both must replace
  // it by black.
  EXPECT_EQ(FromQColor(c.FontColor()), clBlack);
  c.SetFont(10, clRed);
  EXPECT_EQ(FromQColor(c.FontColor()), clBlack);
  c.TextOut(10, 10, "Monochrome");
  c.EndDraw();
  raw->Release();
  EXPECT_GT(CountColor(img, clBlack), 10);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      TColor p = PixelAt(img, x, y);
      // Equal red, green and blue mean a grey, so smoothing is allowed but coloured fringes are
      // not. The assertion stops at the first bad pixel instead of reporting thousands.
      ASSERT_TRUE(GetRValue(p) == GetGValue(p) && GetGValue(p) == GetBValue(p)) << x << "," << y;
    }
}

// ---- buffer keeper ----

TEST(BufferKeeper, ReusesAndGrows) {
  InitOffscreenApplication();
  TBufferKeeper keeper;
  TBufferCanvas* a = keeper.Acquire(100, 50);
  // A new buffer has exactly the size asked for and needs no clip; a reused one may be larger and
  // gets one.
  EXPECT_FALSE(a->HasClipRgn());
  a->Brush().SetColor(clWhite);
  a->FillRect({0, 0, 100, 50});
  // 80 by 40 fits into 100 by 50, so the same canvas comes back, clipped to the smaller size. The
  // 200 by 200 fill below therefore colours just 80 by 40 pixels.
  TBufferCanvas* b = keeper.Acquire(80, 40);
  EXPECT_EQ(a, b);
  b->Brush().SetColor(clRed);
  b->FillRect({0, 0, 200, 200});
  EXPECT_EQ(CountColor(b->Image(), clRed), 80 * 40);
  EXPECT_EQ(CountColor(b->Image(), clWhite), 100 * 50 - 80 * 40); // content is kept
  // 120 is wider than the held 100, so the buffer is replaced although its height would do. The
  // old canvas is deleted, and a and b must not be used from here on.
  TBufferCanvas* c = keeper.Acquire(120, 30);
  EXPECT_EQ(c->Width(), 120);
  EXPECT_EQ(c->Height(), 30);
  EXPECT_FALSE(c->HasClipRgn());
  c->Brush().SetColor(clBlue);
  c->FillRect({0, 0, 500, 500});
  EXPECT_EQ(CountColor(c->Image(), clBlue), 120 * 30);
  // An equal size is no reason for a new buffer.
  EXPECT_EQ(keeper.Acquire(120, 30), c);
  // drawing through a back end into the held buffer
  auto zr = TZRCanvasGDIPlus::ClassInfo.Create(c, {0, 0, 120, 30}, false);
  zr->BeginDraw();
  zr->InitBrush(clLime);
  zr->FillRect({0, 0, 10, 10});
  zr->EndDraw();
  EXPECT_EQ(CountColor(c->Image(), clLime), 100);
}

TEST(BufferKeeper, EmptyKeeperAndEmptyBuffer) {
  InitOffscreenApplication();
  { TBufferKeeper idle; }
  TBufferKeeper keeper;
  // A width of 0 gives a canvas without a bitmap, which still accepts drawing calls.
  TBufferCanvas* b = keeper.Acquire(0, 10);
  b->Brush().SetColor(clRed);
  b->FillRect({0, 0, 10, 10}); // no bitmap: no effect, no error
  EXPECT_TRUE(b->Image().isNull());
  // The held width of 0 is less than 5, so a real buffer takes the place of the empty one, and b
  // is no longer valid.
  EXPECT_NE(keeper.Acquire(5, 5), nullptr);
}

} // namespace
