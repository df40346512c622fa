/*
 * Sets up one QApplication for tests and gives them images to draw on and pixel probes.
 * InitOffscreenApplication has to run before fonts are used. The counting functions and AsciiArt
 * read through PixelAt, so they compare colours as TColor.
 */
#include "platform/vcl/OffscreenHarness.h"

#include <cstdlib>

#include <QApplication>
#include <QFontDatabase>

namespace {
const char* const kFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
}

void InitOffscreenApplication() {
  // An application created elsewhere also ends the call here, before the fonts are registered.
  if (QCoreApplication::instance()) return;
  // The final 0 keeps a value already in the environment. It must be set before the constructor
  // below, which picks the platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps referring to argc and argv for its whole life, hence the statics.
  static int argc = 1;
  static char name[] = "quellbar-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv); // lives until the process ends
  for (const char* f : kFontFiles)
    QFontDatabase::addApplicationFont(QString::fromUtf8(f));
}

void PinFont(TFont& font) {
  font.SetName("DejaVu Sans");
  font.SetSize(8);
  font.SetColor(clBlack);
  font.SetStyle(0);
}

QImage MakeTestImage(int width, int height, TColor fill) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(ToQColor(fill));
  return img;
}

TColor PixelAt(const QImage& image, int x, int y) {
  if (!image.valid(x, y)) return clNone;
  // QColor built from a QRgb ignores alpha, so a translucent pixel is judged by its colour alone.
  return FromQColor(QColor(image.pixel(x, y)));
}

int CountColor(const QImage& image, TColor color, const TRect& area) {
  int n = 0;
  // Right and Bottom are exclusive: an area from -5 to 3 covers columns 0, 1 and 2.
  for (int y = std::max(area.Top, 0); y < std::min(area.Bottom, image.height()); ++y)
    for (int x = std::max(area.Left, 0); x < std::min(area.Right, image.width()); ++x)
      if (PixelAt(image, x, y) == color) ++n;
  return n;
}

int CountColor(const QImage& image, TColor color) {
  return CountColor(image, color, {0, 0, image.width(), image.height()});
}

int CountBlends(const QImage& image, TColor a, TColor b, const TRect& area) {
  int n = 0;
  for (int y = std::max(area.Top, 0); y < std::min(area.Bottom, image.height()); ++y)
    for (int x = std::max(area.Left, 0); x < std::min(area.Right, image.width()); ++x) {
      TColor c = PixelAt(image, x, y);
      // Any third colour counts, whether or not it lies between a and b.
      if (c != a && c != b) ++n;
    }
  return n;
}

std::string AsciiArt(const QImage& image, const TRect& area, TColor background, TColor ink) {
  std::string out;
  // The area is not clipped, so the text keeps its full size; pixels outside the image read as
  // clNone and normally show as '+'.
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      TColor c = PixelAt(image, x, y);
      out += c == background ? '.' : c == ink ? '#' : '+';
    }
    out += '\n';
  }
  return out;
}
