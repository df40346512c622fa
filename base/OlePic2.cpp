/*
 * Decodes a picture from bytes, a stream, a file or a Qt resource, and keeps it with its physical
 * size in hundredths of a millimetre. The other loaders gather the bytes and end in LoadFromBytes.
 * Width and height are worked out from that physical size and the screen's resolution, not read
 * from the pixel count.
 */
#include "base/OlePic2.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <cmath>

#include "platform/rtl/Streams.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/PictureFormats.h"

namespace {

int ScreenDpi(bool horizontal) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 96;
  return int(std::lround(horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()));
}

// The file's resolution in dots per inch; 96 when it declares none.
double FileDpi(int dotsPerMeter) {
  // An inch is 0.0254 metres, so 3780 dots per metre give 96.012.
  return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 96.0;
}

} // namespace

void TOleGraphic2::LoadFromBytes(const QByteArray& bytes) {
  // Cleared before decoding, so a failed load leaves an empty picture and not the previous one.
  fImage = QImage();
  fHimetricWidth = fHimetricHeight = 0;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull())
    throw EInvalidGraphic("Invalid picture: " + reader.errorString().toStdString());
  // An inch is 2540 units, so 300 pixels at 300 dots per inch give 2540.
  fHimetricWidth = int(std::lround(image.width() * 2540.0 / FileDpi(image.dotsPerMeterX())));
  fHimetricHeight = int(std::lround(image.height() * 2540.0 / FileDpi(image.dotsPerMeterY())));
  fImage = std::move(image);
}

void TOleGraphic2::LoadFromStream(TStream& stream) {
  QByteArray bytes;
  char chunk[65536];
  for (;;) {
    int64_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, qsizetype(n));
  }
  LoadFromBytes(bytes);
}

void TOleGraphic2::LoadFromFile(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly)) {
    fImage = QImage();
    fHimetricWidth = fHimetricHeight = 0;
    throw EInvalidGraphic("Cannot open picture " + fileName);
  }
  LoadFromBytes(file.readAll());
}

std::unique_ptr<TOleGraphic2> TOleGraphic2::CreateFromResource(const std::string& resName) {
  auto graphic = std::make_unique<TOleGraphic2>();
  // The prefix ":/" marks a Qt resource path, so "logo.png" and ":/logo.png" open the same
  // resource.
  std::string path = resName.rfind(":/", 0) == 0 ? resName : ":/" + resName;
  graphic->LoadFromFile(path);
  return graphic;
}

int TOleGraphic2::GetWidth() const { return HimetricToPixels(fHimetricWidth, ScreenDpi(true)); }

int TOleGraphic2::GetHeight() const { return HimetricToPixels(fHimetricHeight, ScreenDpi(false)); }

namespace {

// jpg, jpeg and gif open through this class while the library is loaded
struct TOleGraphic2Formats {
  TOleGraphic2Formats() {
    auto load = [](const std::string& file) {
      TOleGraphic2 g;
      g.LoadFromFile(file);
      return g.Image();
    };
    // The three extensions share one class name, which is what the destructor unregisters by.
    RegisterFileFormat("jpg", "JPEG images", "TOleGraphic2", load);
    RegisterFileFormat("jpeg", "JPEG images", "TOleGraphic2", load);
    RegisterFileFormat("gif", "GIF images", "TOleGraphic2", load);
  }
  ~TOleGraphic2Formats() { UnregisterGraphicClass("TOleGraphic2"); }
} oleGraphic2Formats;

} // namespace
