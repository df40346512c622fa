/*
 * Draws on small in-memory images and checks the result by reading single pixels and counting
 * colours, so an expected number is usually the area or length of the shape. The Canvas fixture
 * supplies a fresh 200 x 100 image and a canvas with a pinned font for each test; the DrawText and
 * file tests build on it. A test draws first, calls Done to release the canvas, and then reads the
 * image. Text checks compare against measured widths and heights, because glyph sizes depend on
 * the font.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>

#include "platform/rtl/Streams.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class Canvas : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // The image must exist before the canvas that takes its address. Pinning the font keeps
  // measurements comparable with those of other canvases pinned the same way.
  void SetUp() override {
    img = MakeTestImage(200, 100);
    canvas = std::make_unique<TCanvas>(&img);
    PinFont(canvas->Font());
  }
  // Releases the canvas before the pixels are read. The reference is to the fixture's own image,
  // so it holds until the test ends. Measuring with the canvas still works afterwards, and several
  // tests do so.
  const QImage& Done() {
    canvas->Release();
    return img;
  }
  QImage img;
  // Declared after img so that it is destroyed first, while the image it points to still exists.
  std::unique_ptr<TCanvas> canvas;
};

// Each case names the last pixel that must be painted and the end point that must not be. Going
// right from x 10 to 20 paints 10 to 19; going left from 50 to 40 paints 50 to 41.
TEST_F(Canvas, LinesLeaveOutTheirEndPoint) {
  struct Case {
    TPoint From, To, LastIn, Excluded;
  } cases[] = {
      {{10, 10}, {20, 10}, {19, 10}, {20, 10}},     // horizontal
      {{30, 5}, {30, 15}, {30, 14}, {30, 15}},      // vertical
      {{50, 50}, {40, 50}, {41, 50}, {40, 50}},     // right to left
      {{60, 10}, {70, 20}, {69, 19}, {70, 20}},     // diagonal
      {{90, 40}, {80, 30}, {81, 31}, {80, 30}},     // diagonal, up and left
      {{100, 60}, {130, 50}, {129, 50}, {130, 50}}, // shallow
      {{160, 60}, {130, 70}, {131, 70}, {130, 70}}, // shallow, backwards
      {{150, 90}, {145, 75}, {145, 76}, {145, 75}}, // steep, upwards
  };
  canvas->Pen().SetColor(clBlack);
  for (auto& c : cases) {
    canvas->MoveTo(c.From.X, c.From.Y);
    canvas->LineTo(c.To.X, c.To.Y);
    // The pen still moves to the end point it left unpainted, so a following LineTo starts there
    // and paints it.
    EXPECT_EQ(canvas->PenPos(), c.To);
  }
  const QImage& out = Done();
  for (auto& c : cases) {
    EXPECT_EQ(PixelAt(out, c.From.X, c.From.Y), clBlack) << c.From.X;
    EXPECT_EQ(PixelAt(out, c.LastIn.X, c.LastIn.Y), clBlack) << c.From.X;
    EXPECT_EQ(PixelAt(out, c.Excluded.X, c.Excluded.Y), clWhite) << c.From.X;
  }
  // a line and its reverse cover the same pixels but for the ends
  QImage a = MakeTestImage(60, 60), b = MakeTestImage(60, 60);
  // Both images get the same segment, drawn from opposite ends. It spans 47 columns, so each
  // direction paints 47 pixels and leaves out a different end.
  for (QImage* im : {&a, &b}) {
    TCanvas c(im);
    if (im == &a)
      c.MoveTo(3, 7), c.LineTo(50, 29);
    else
      c.MoveTo(50, 29), c.LineTo(3, 7);
    c.Release();
  }
  EXPECT_EQ(PixelAt(a, 50, 29), clWhite);
  EXPECT_EQ(PixelAt(b, 3, 7), clWhite);
  // Each image loses its own starting pixel, the one the other direction left out. What remains in
  // both is columns 4 to 49, which is 46 pixels.
  a.setPixel(3, 7, 0xFFFFFFFF), b.setPixel(50, 29, 0xFFFFFFFF);
  EXPECT_LE(CountBlends(a, clWhite, clWhite, {0, 0, 60, 60}), 47);
  int differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      differ += a.pixel(x, y) != b.pixel(x, y);
  // A column where the two directions choose different rows counts as two differing pixels, so
  // this allows one such column.
  EXPECT_LE(differ, 2); // ties may round the other way
  EXPECT_EQ(CountColor(a, clBlack), 46);
  // The counted strip is 11 pixels wide, from x 10 to 20, and includes the excluded end, so the
  // answer is 10.
  EXPECT_EQ(CountColor(out, clBlack, {10, 10, 21, 11}), 10);
}

// Lines and fills must land in call order and obey the clip in force when they were called, even
// if either changes before the image is read.
TEST_F(Canvas, LinesAndFillsKeepTheirOrderAndClip) {
  canvas->Brush().SetColor(clBlue);
  canvas->FillRect({0, 0, 200, 100});
  canvas->MoveTo(0, 10);
  canvas->LineTo(100, 30);
  canvas->Brush().SetColor(clRed);
  canvas->FillRect({50, 0, 200, 100}); // covers the second half of the line
  // From here logical x is device x minus 5, so the lines from -5 to 195 run from device x 0 to
  // 200.
  canvas->SetViewportOrg(5, 0);
  canvas->SelectClipRect({0, 40, 60, 100}); // device pixels
  canvas->MoveTo(-5, 45);
  canvas->LineTo(195, 47);                   // clipped at device x 60
  // This rectangle is logical and becomes device columns 15 to 24. It cuts the clip in two, so the
  // next line must be painted in two pieces.
  canvas->ExcludeClipRect({10, 0, 20, 100}); // not one rectangle any more
  canvas->MoveTo(-5, 60);
  canvas->LineTo(195, 61);
  const QImage& out = Done();
  // The first line has 100 pixels, one per column, and the red fill hides those from x 50 on.
  EXPECT_EQ(CountColor(out, clBlack, {0, 0, 200, 40}), 50);
  EXPECT_EQ(CountColor(out, clBlack, {0, 40, 200, 55}), 60);
  // The clip lets through columns 0 to 59, less the 10 excluded ones.
  EXPECT_EQ(CountColor(out, clBlack, {0, 55, 200, 65}), 60 - 10);
  EXPECT_EQ(CountColor(out, clBlack, {60, 40, 200, 100}), 0);
}

TEST_F(Canvas, RectanglesAndFillsLeaveOutRightAndBottom) {
  canvas->Pen().SetColor(clRed);
  canvas->Brush().SetColor(clBlue);
  canvas->Rectangle(10, 10, 20, 16);
  canvas->FillRect({30, 10, 40, 16});
  canvas->Brush().SetColor(clLime);
  // FrameRect takes the brush's colour, not the pen's, and leaves the inside alone, so (55, 12)
  // stays white.
  canvas->FrameRect({50, 10, 60, 16});
  const QImage& out = Done();
  // outline on columns 10..19 and rows 10..15, inside filled
  EXPECT_EQ(PixelAt(out, 10, 10), clRed);
  EXPECT_EQ(PixelAt(out, 19, 15), clRed);
  EXPECT_EQ(PixelAt(out, 20, 15), clWhite);
  EXPECT_EQ(PixelAt(out, 19, 16), clWhite);
  EXPECT_EQ(PixelAt(out, 15, 12), clBlue);
  // A 10 x 6 outline has two full rows of 10 and two sides of 4, as the corners belong to the
  // rows: 28 pixels.
  EXPECT_EQ(CountColor(out, clRed), 2 * 10 + 2 * 4);
  // The counted area reaches one pixel past the fill on the right and bottom, so an overrun would
  // raise the count above 10 * 6.
  EXPECT_EQ(CountColor(out, clBlue, {30, 10, 41, 17}), 60);
  EXPECT_EQ(CountColor(out, clLime), 2 * 10 + 2 * 4);
  EXPECT_EQ(PixelAt(out, 55, 12), clWhite);
}

TEST_F(Canvas, RectangleWithoutPenOrBrush) {
  canvas->Pen().SetStyle(psClear);
  canvas->Brush().SetColor(clBlue);
  canvas->Rectangle(10, 10, 20, 20); // no pen: the fill is one pixel smaller
  canvas->Pen().SetStyle(psSolid);
  canvas->Brush().SetStyle(bsClear);
  canvas->Rectangle(30, 10, 40, 20);
  canvas->FillRect({50, 10, 60, 20}); // clear brush fills nothing
  const QImage& out = Done();
  // Without a pen the 10 x 10 rectangle fills 9 * 9 pixels, whereas FillRect would fill all 100.
  EXPECT_EQ(CountColor(out, clBlue), 81);
  EXPECT_EQ(PixelAt(out, 35, 15), clWhite);
  // The outline of a 10 x 10 square is 4 * 10 less the 4 corners counted twice.
  EXPECT_EQ(CountColor(out, clBlack, {30, 10, 40, 20}), 36);
  EXPECT_EQ(CountColor(out, clWhite, {50, 10, 60, 20}), 100);
}

// Xor is its own inverse, so drawing the same line again must bring back the exact background.
// Both passes must therefore touch the same pixels, each once.
TEST_F(Canvas, XorPenTwiceRestores) {
  canvas->Brush().SetColor(clBlue);
  canvas->FillRect({0, 0, 100, 100});
  canvas->Pen().SetMode(pmXor);
  canvas->Pen().SetColor(clWhite);
  canvas->MoveTo(10, 50);
  canvas->LineTo(90, 50);
  // Colours keep red in the low byte: 0xFF0000 xor 0xFFFFFF is 0x00FFFF, yellow. Reading here also
  // requires the line to be on the image before the canvas is released.
  EXPECT_EQ(canvas->Pixel(20, 50), clYellow); // blue xor white
  canvas->MoveTo(10, 50);
  canvas->LineTo(90, 50);
  const QImage& out = Done();
  EXPECT_EQ(CountColor(out, clBlue, {0, 0, 100, 100}), 10000);
}

// SelectClipRect takes device coordinates, while ClipRect and IntersectClipRect use logical ones.
// With the origin at (10, 20), the device clip {10, 20, 60, 50} reads back as {0, 0, 50, 30}.
TEST_F(Canvas, ClipsWithViewportOrigin) {
  canvas->SetViewportOrg(10, 20);
  canvas->SelectClipRect({10, 20, 60, 50}); // device coordinates
  canvas->Brush().SetColor(clRed);
  canvas->FillRect({-50, -50, 300, 300});
  EXPECT_EQ(canvas->ClipRect(), (TRect{0, 0, 50, 30}));
  // Cut down to logical {40, 0, 50, 10}, which is device {50, 20, 60, 30}: the 10 * 10 blue pixels
  // counted below.
  canvas->IntersectClipRect({40, 0, 100, 10}); // logical
  canvas->Brush().SetColor(clBlue);
  canvas->FillRect({-50, -50, 300, 300});
  // A null region removes the clip but not the origin, as the lime pixel shows.
  canvas->SelectClipRgn(nullptr);
  canvas->Brush().SetColor(clLime);
  canvas->FillRect({0, 0, 1, 1}); // logical (0,0) is device (10,20)
  const QImage& out = Done();
  // Blue and lime only repaint pixels that were red, so the three together still make up the first
  // clip's area.
  EXPECT_EQ(CountColor(out, clRed) + CountColor(out, clBlue) + CountColor(out, clLime), 50 * 30);
  EXPECT_EQ(CountColor(out, clBlue), 10 * 10);
  EXPECT_EQ(PixelAt(out, 50, 20), clBlue);
  EXPECT_EQ(PixelAt(out, 10, 20), clLime);
  EXPECT_EQ(PixelAt(out, 9, 19), clWhite);
}

TEST_F(Canvas, ExcludeClipRectLeavesAHole) {
  canvas->ExcludeClipRect({10, 10, 20, 20});
  canvas->Brush().SetColor(clRed);
  canvas->FillRect({0, 0, 30, 30});
  const QImage& out = Done();
  EXPECT_EQ(CountColor(out, clRed), 900 - 100);
}

TEST_F(Canvas, TextOutDrawsWithinItsExtent) {
  canvas->Brush().SetColor(clYellow);
  TSize ext = canvas->TextExtent("Hello");
  EXPECT_GT(ext.cx, 20);
  EXPECT_GE(ext.cy, 11);
  EXPECT_EQ(canvas->TextWidth(""), 0);
  canvas->TextOut(5, 5, "Hello");
  // TextOut advances the pen by the text's width and keeps its y at the top of the text.
  EXPECT_EQ(canvas->PenPos(), (TPoint{5 + ext.cx, 5}));
  const QImage& out = Done();
  TRect box{5, 5, 5 + ext.cx, 5 + ext.cy};
  EXPECT_GT(CountBlends(out, clYellow, clWhite, box), 10);
  // Equal counts for the whole image and the box mean that no glyph pixel fell outside the
  // measured extent.
  EXPECT_EQ(CountBlends(out, clYellow, clWhite, {0, 0, 200, 100}), CountBlends(out, clYellow, clWhite, box));
  EXPECT_EQ(PixelAt(out, 5, 5), clYellow); // opaque background
}

TEST_F(Canvas, TextRectClipsToItsRectangle) {
  canvas->Brush().SetColor(clAqua);
  // The brush fills the whole rectangle, not just the area behind the text, and the text starts 2
  // pixels inside it.
  canvas->TextRect({10, 10, 30, 30}, 12, 12, "Wide text that overflows");
  const QImage& out = Done();
  EXPECT_EQ(CountBlends(out, clWhite, clWhite, {30, 0, 200, 100}), 0);
  EXPECT_GT(CountBlends(out, clAqua, clAqua, {10, 10, 30, 30}), 5);
  // Glyph pixels and plain background together must make up the full 20 * 20, so no white is left
  // inside.
  EXPECT_EQ(CountBlends(out, clAqua, clAqua, {10, 10, 30, 30}) + CountColor(out, clAqua), 400);
}

// A canvas with no image must measure just like one with an image, as layout code may need sizes
// before there is anything to draw on. Drawing calls paint nothing but still move the pen.
TEST_F(Canvas, MeasuringCanvasWithoutDevice) {
  TCanvas m;
  PinFont(m.Font());
  EXPECT_FALSE(m.HandleAllocated());
  EXPECT_EQ(m.TextWidth("Hello"), canvas->TextWidth("Hello"));
  m.Rectangle(0, 0, 10, 10); // draws nothing, does not fail
  m.MoveTo(1, 1);
  m.LineTo(5, 5);
  EXPECT_EQ(m.PenPos(), (TPoint{5, 5}));
  TRect r{0, 0, 1000, 0};
  std::string t = "Two\nlines";
  EXPECT_EQ(DrawText(m, t, r, DT_CALCRECT), 2 * m.TextHeight("X"));
}

TEST_F(Canvas, FontSizeAndHeight) {
  TFont f;
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  // Heights are negative and match size * 96 / 72, rounded: 8 gives 10.67, so -11, and 10 gives
  // 13.33, so -13.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(10);
  EXPECT_EQ(f.Height(), -13);
  EXPECT_EQ(f.Size(), 10);
  // Setting the value it already has must not notify, so the count stays at 1.
  f.SetSize(10);
  EXPECT_EQ(changes, 1);
  f.SetStyle(FontStyle(fsBold));
  EXPECT_TRUE(f.ToQFont().bold());
  TFont g;
  g.Assign(f);
  EXPECT_TRUE(g.Equals(f));
  // The second change is the bold style. Copying from f into g does not notify f.
  EXPECT_EQ(changes, 2);
}

// ---- DrawText ----

class DrawTextTest : public Canvas {};

// With DT_CALCRECT the returned height must equal the height of the updated rectangle, and nothing
// may be painted. A line break counts only without DT_SINGLELINE, and \r\n is one break, not two.
TEST_F(DrawTextTest, CalcRectMeasuresWithoutDrawing) {
  int lineH = canvas->TextHeight("X");
  struct Case {
    const char* Text;
    uint32_t Flags;
    int Width; // of the starting rectangle
    int Lines;
  } cases[] = {
      {"Hello", DT_SINGLELINE, 500, 1},
      {"One\nTwo\r\nThree", 0, 500, 3},
      {"One\nTwo", DT_SINGLELINE, 500, 1},
      {"alpha beta gamma delta", DT_WORDBREAK, 60, 0},
      {"", 0, 500, 0},
  };
  for (auto& c : cases) {
    TRect r{10, 10, 10 + c.Width, 10};
    std::string t = c.Text;
    int h = DrawText(*canvas, t, r, c.Flags | DT_CALCRECT);
    EXPECT_EQ(h, r.Height()) << c.Text;
    // Lines of 0 leaves the number unchecked: for the wrapped text it depends on the font, and the
    // empty string need only agree with its rectangle.
    if (c.Lines) {
      EXPECT_EQ(h, c.Lines * lineH) << c.Text;
    }
    if (c.Flags & DT_WORDBREAK) {
      EXPECT_GE(h, 3 * lineH) << c.Text;
      EXPECT_LE(r.Width(), c.Width) << c.Text;
    }
  }
  TRect r{0, 0, 500, 0};
  std::string t = "Hello";
  DrawText(*canvas, t, r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.Width(), canvas->TextWidth("Hello"));
  // Every pixel is still white after all the measuring calls.
  EXPECT_EQ(CountColor(Done(), clWhite), 200 * 100);
}

// Shortened text must fit the 150 pixels, and the caller's string changes only with
// DT_MODIFYSTRING. The path form cuts in the middle, so the file name survives; the other two give
// no such promise.
TEST_F(DrawTextTest, EllipsesFitAndModifyTheString) {
  const std::string longText = "C:\\Program Files\\Quellbar\\data\\markets.xml";
  struct Case {
    uint32_t Flags;
    bool KeepsTail;
  } cases[] = {{DT_END_ELLIPSIS, false}, {DT_PATH_ELLIPSIS, true}, {DT_WORD_ELLIPSIS, false}};
  for (auto& c : cases) {
    std::string t = longText;
    TRect r{0, 0, 150, 20};
    DrawText(*canvas, t, r, c.Flags | DT_SINGLELINE | DT_MODIFYSTRING | DT_NOPREFIX);
    EXPECT_NE(t, longText) << c.Flags;
    EXPECT_NE(t.find("..."), std::string::npos) << t;
    EXPECT_LE(canvas->TextWidth(t), 150) << t;
    if (c.KeepsTail) {
      // The backslash and the file name are 12 characters.
      EXPECT_EQ(t.substr(t.size() - 12), "\\markets.xml") << t;
    }
    std::string kept = longText;
    DrawText(*canvas, kept, r, c.Flags | DT_SINGLELINE);
    EXPECT_EQ(kept, longText); // without modify-string the text stays
  }
  // Text that already fits is left alone even when changing it is allowed.
  std::string shortText = "short";
  TRect r{0, 0, 150, 20};
  DrawText(*canvas, shortText, r, DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(shortText, "short");
}

TEST_F(DrawTextTest, PrefixUnderlinesOneLetter) {
  // Draws one text on an image of its own, so that whole images can be compared. The clear brush
  // leaves the background white, which means that every non-white pixel is ink.
  auto ink = [&](const char* text, uint32_t flags) {
    QImage im = MakeTestImage(100, 30);
    TCanvas c(&im);
    PinFont(c.Font());
    c.Brush().SetStyle(bsClear);
    std::string t = text;
    TRect r{0, 0, 100, 30};
    DrawText(c, t, r, flags | DT_SINGLELINE);
    c.Release();
    return im;
  };
  QImage plain = ink("File", DT_NOPREFIX);
  QImage prefixed = ink("&File", 0);
  QImage hidden = ink("&File", DT_HIDEPREFIX);
  QImage doubled = ink("&&", 0);
  QImage literal = ink("&", DT_NOPREFIX);
  int lineH = canvas->TextHeight("X");
  // The band starts 3 rows above the bottom of the line, where the underline shows up as
  // additional ink.
  TRect below{0, lineH - 3, 100, 30};
  EXPECT_GT(CountBlends(prefixed, clWhite, clWhite, below), CountBlends(plain, clWhite, clWhite, below));
  // A hidden prefix must give the same image as the text without its ampersand, and a doubled one
  // the same as a single literal ampersand.
  EXPECT_EQ(hidden, plain);
  EXPECT_EQ(doubled, literal);
  // Only the underline is drawn: less ink than letter and underline together, but still some in
  // the band.
  QImage only = ink("&File", DT_PREFIXONLY);
  EXPECT_LT(CountBlends(only, clWhite, clWhite, {0, 0, 100, 30}),
            CountBlends(prefixed, clWhite, clWhite, {0, 0, 100, 30}));
  EXPECT_GT(CountBlends(only, clWhite, clWhite, below), 0);
}

// Word wrapping alone never splits a word; it widens the measured rectangle instead.
// DT_EDITCONTROL splits the word, so the width stays within 40 and the text takes more lines.
TEST_F(DrawTextTest, LongWordsBreakOnlyInEditControlMode) {
  int lineH = canvas->TextHeight("X");
  std::string word = "Supercalifragilistic";
  TRect r{0, 0, 40, 0};
  EXPECT_EQ(DrawText(*canvas, word, r, DT_CALCRECT | DT_WORDBREAK), lineH);
  EXPECT_EQ(r.Width(), canvas->TextWidth(word)); // wider than asked: the word stays whole
  // The first call widened r, so the 40-pixel limit has to be set again.
  r = {0, 0, 40, 0};
  EXPECT_GE(DrawText(*canvas, word, r, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL), 3 * lineH);
  EXPECT_LE(r.Width(), 40);
  std::string two = "ab\r\n\r\ncd"; // an empty line between
  r = {0, 0, 100, 0};
  EXPECT_EQ(DrawText(*canvas, two, r, DT_CALCRECT), 3 * lineH);
}

TEST_F(DrawTextTest, RightAlignedAndUnclipped) {
  canvas->Brush().SetColor(clYellow);
  std::string t = "Right";
  TRect r{0, 0, 100, 20};
  DrawText(*canvas, t, r, DT_SINGLELINE | DT_RIGHT);
  std::string wide = "This text is far too wide";
  TRect small{0, 40, 30, 60};
  DrawText(*canvas, wide, small, DT_SINGLELINE | DT_NOCLIP);
  const QImage& out = Done();
  int w = canvas->TextWidth("Right");
  // All the yellow in the top strip must lie in the last w columns before x 100. The next check
  // keeps this from passing with zero on both sides.
  EXPECT_EQ(CountColor(out, clYellow, {100 - w, 0, 100, 20}), CountColor(out, clYellow, {0, 0, 200, 20}));
  EXPECT_GT(CountColor(out, clYellow, {100 - w, 0, 100, 20}), 0);
  EXPECT_GT(CountColor(out, clYellow, {30, 40, 200, 60}), 0); // drawn past the rectangle
}

// For a vertically centred line the result is the distance from the rectangle's top to the line's
// bottom, not the line's height. With a line of 14 pixels, top is 43 and the result 57.
TEST_F(DrawTextTest, AlignmentAndVerticalCentre) {
  canvas->Brush().SetColor(clYellow);
  std::string t = "Mid";
  TRect r{0, 0, 200, 100};
  int lineH = canvas->TextHeight("X");
  int h = DrawText(*canvas, t, r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  int top = (100 - lineH) / 2;
  EXPECT_EQ(h, top + lineH);
  const QImage& out = Done();
  int w = canvas->TextWidth("Mid");
  int left = (200 - w) / 2;
  // The points sit a pixel or two off the computed edges, which leaves room for rounding. The
  // yellow text background marks the area the line covers.
  EXPECT_EQ(PixelAt(out, left + 1, top + 1), clYellow);
  EXPECT_EQ(PixelAt(out, left + 1, top - 1), clWhite);
  EXPECT_EQ(PixelAt(out, left - 2, top + 1), clWhite);
  EXPECT_EQ(CountColor(out, clYellow, {0, 0, left, 100}), 0);
}

TEST_F(DrawTextTest, ExpandTabsWidensText) {
  TRect b{0, 0, 500, 0};
  std::string t = "a\tb";
  DrawText(*canvas, t, b, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  // The default tab stop is eight average character widths. The "a" ends before the first stop, so
  // "b" starts exactly there and the width is the stop plus "b".
  double tab = 8 * canvas->Metrics().averageCharWidth();
  EXPECT_NEAR(b.Width(), tab + canvas->Metrics().horizontalAdvance("b"), 1.0);
}

TEST_F(DrawTextTest, TextFormatSetMapsToFlags) {
  EXPECT_EQ(TextFormatToDT(tfCalcRect | tfWordBreak | tfEndEllipsis),
            DT_CALCRECT | DT_WORDBREAK | DT_END_ELLIPSIS);
  EXPECT_EQ(TextFormatToDT(tfSingleLine | tfVerticalCenter | tfRight), DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  // This option has no matching flag and must add no bits.
  EXPECT_EQ(TextFormatToDT(tfComposited), 0u);
  // TextRect with a set: calc-rect updates the rectangle, modify-string the text
  TRect r{0, 0, 40, 0};
  std::string t = "A long text to cut";
  canvas->TextRect(r, t, tfSingleLine | tfEndEllipsis);
  EXPECT_EQ(t, "A long text to cut");
  canvas->TextRect(r, t, tfSingleLine | tfEndEllipsis | tfModifyString);
  EXPECT_NE(t, "A long text to cut");
  TRect c{0, 0, 500, 0};
  std::string u = "Hello";
  canvas->TextRect(c, u, tfCalcRect | tfSingleLine);
  EXPECT_EQ(c.Width(), canvas->TextWidth("Hello"));
}

// ---- Colours ----

TEST(Colors, TextFormsRoundTrip) {
  // Each pair is checked in both directions. A colour without a name is written as a dollar sign
  // and eight hex digits, padded with zeros.
  struct Case {
    TColor Color;
    const char* Text;
  } cases[] = {{clRed, "clRed"},         {clWindow, "clWindow"},  {clNone, "clNone"},
               {clDefault, "clDefault"}, {0x123456, "$00123456"}, {clBtnFace, "clBtnFace"}};
  for (auto& c : cases) {
    EXPECT_EQ(ColorToString(c.Color), c.Text);
    EXPECT_EQ(StringToColor(c.Text), c.Color);
  }
  EXPECT_EQ(StringToColor("CLRED"), clRed);
  // Plain decimal works too: 255 is 0x0000FF, and red is the low byte.
  EXPECT_EQ(StringToColor("255"), clRed);
  EXPECT_EQ(StringToColor("$FF"), clRed);
  TColor c;
  // Empty text, an unknown name, a prefix without digits, trailing letters and a number wider than
  // 32 bits all make IdentToColor return false, while StringToColor throws.
  for (const char* bad : {"", "clNotAColour", "$", "12x", "$1FFFFFFFFF"})
    EXPECT_FALSE(IdentToColor(bad, c)) << bad;
  EXPECT_THROW(StringToColor("nope"), EConvertError);
}

TEST(Colors, SystemColoursComeFromThePalette) {
  // These tests have no fixture, so the application that owns the palette is set up here.
  InitOffscreenApplication();
  QPalette pal = QGuiApplication::palette();
  EXPECT_EQ(ColorToRGB(clWindow), FromQColor(pal.color(QPalette::Base)));
  EXPECT_EQ(ColorToRGB(clHighlight), FromQColor(pal.color(QPalette::Highlight)));
  EXPECT_EQ(ColorToRGB(clBtnFace), FromQColor(pal.color(QPalette::Button)));
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  // The top byte is dropped from a plain colour, and clNone resolves to white.
  EXPECT_EQ(ColorToRGB(TColor(0x02123456)), 0x123456);
  EXPECT_EQ(ColorToRGB(clNone), clWhite);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201);
}

// ---- Bitmaps and image lists ----

class Files : public Canvas {
protected:
  void SetUp() override {
    // The base setup has to run here as well, or the inherited image and canvas would not exist.
    Canvas::SetUp();
    // mkdtemp writes the unique name into this buffer, so it must be a modifiable array and not a
    // literal.
    char tmpl[] = "/tmp/qbvclXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(Files, BitmapRoundTripsThroughPngAndBmp) {
  TBitmap bmp(20, 10);
  bmp.Canvas().Brush().SetColor(clRed);
  bmp.Canvas().FillRect({0, 0, 10, 10});
  bmp.Canvas().SetPixel(15, 5, clBlue);
  for (const char* name : {"/a.png", "/a.bmp"}) {
    bmp.SaveToFile(dir + name);
    TBitmap back;
    back.LoadFromFile(dir + name);
    ASSERT_EQ(back.Width(), 20);
    ASSERT_EQ(back.Height(), 10);
    EXPECT_EQ(PixelAt(back.Image(), 5, 5), clRed) << name;
    EXPECT_EQ(PixelAt(back.Image(), 15, 5), clBlue) << name;
    // Column 12 was never painted, so it shows that a new bitmap's white background survives both
    // formats.
    EXPECT_EQ(PixelAt(back.Image(), 12, 5), clWhite) << name;
  }
  TMemoryStream junk;
  junk.WriteBuffer("not an image", 12);
  // Writing leaves the position at the end; rewinding makes the load see the 12 bytes of text and
  // reject them as an image.
  junk.SetPosition(0);
  TBitmap bad;
  EXPECT_THROW(bad.LoadFromStream(junk), EInvalidGraphic);
}

TEST_F(Files, DrawAndStretchDraw) {
  TBitmap bmp(4, 4);
  bmp.Canvas().Brush().SetColor(clGreen);
  bmp.Canvas().FillRect({0, 0, 4, 4});
  bmp.Canvas().SetPixel(0, 0, clFuchsia);
  canvas->Draw(10, 10, bmp);
  // Each source pixel becomes a 2 x 2 block: 1 fuchsia pixel gives 4, and 15 green ones give 60.
  // The two add up to 8 * 8, so scaling blends no colours.
  canvas->StretchDraw({20, 10, 28, 18}, bmp);
  bmp.Transparent = true;
  bmp.TransparentColor = clFuchsia;
  // The same bitmap again, now with fuchsia left out, so its corner shows the white beneath.
  canvas->Draw(40, 10, bmp);
  const QImage& out = Done();
  EXPECT_EQ(PixelAt(out, 10, 10), clFuchsia);
  EXPECT_EQ(CountColor(out, clGreen, {10, 10, 14, 14}), 15);
  EXPECT_EQ(CountColor(out, clFuchsia, {20, 10, 28, 18}), 4);
  EXPECT_EQ(CountColor(out, clGreen, {20, 10, 28, 18}), 60);
  EXPECT_EQ(PixelAt(out, 40, 10), clWhite);
}

TEST_F(Files, ImageListMasksFuchsia) {
  // The strip holds two 16 x 16 images side by side, each an 8 x 8 square on fuchsia. The second
  // square starts at x 20, which is x 4 within its own image.
  TBitmap strip(32, 16);
  strip.Canvas().Brush().SetColor(clFuchsia);
  strip.Canvas().FillRect({0, 0, 32, 16});
  strip.Canvas().Brush().SetColor(clBlue);
  strip.Canvas().FillRect({4, 4, 12, 12});
  strip.Canvas().Brush().SetColor(clRed);
  strip.Canvas().FillRect({20, 4, 28, 12});
  TImageList list(16, 16);
  // AddMasked returns the index of the first image added, and the strip's width decides how many
  // there are: 32 / 16 = 2.
  EXPECT_EQ(list.AddMasked(strip), 0);
  EXPECT_EQ(list.Count(), 2);
  canvas->Brush().SetColor(clYellow);
  canvas->FillRect({0, 0, 100, 100});
  list.Draw(*canvas, 10, 10, 1);
  list.Draw(*canvas, 40, 10, 0, false);
  list.Draw(*canvas, 70, 10, 7); // no such image: nothing
  const QImage& out = Done();
  EXPECT_EQ(CountColor(out, clRed), 64);
  EXPECT_EQ(CountColor(out, clFuchsia), 0);
  EXPECT_EQ(PixelAt(out, 10, 10), clYellow);
  // Image 0 was drawn at (40, 10) with false as the last argument, which turns its blue square
  // grey. This point is (8, 8) within the image, inside the square.
  TColor grey = PixelAt(out, 48, 18);
  EXPECT_EQ(GetRValue(grey), GetGValue(grey));
  EXPECT_NE(grey, clBlue);
  // Only the two 64-pixel squares cover the yellow; the masked parts and the missing image leave
  // it as it was.
  EXPECT_EQ(CountColor(out, clYellow), 100 * 100 - 64 - 64);
  TImageList small(0, 0);
  // A list with no image size cannot divide the strip and answers -1, whereas deleting an index
  // out of range throws.
  EXPECT_EQ(small.AddMasked(strip), -1);
  EXPECT_THROW(list.Delete(5), EListError);
}

} // namespace
