/*
 * Cuts strips into cells of the list's size and keeps each as its own premultiplied image, ready
 * for source-over drawing. AddMasked and Add both go through AddImages, which clears key-coloured
 * pixels before that conversion. Draw and Image pass over a bad index quietly, while Delete raises
 * EListError.
 */
#include "platform/vcl/ImgList.h"

#include <QPainter>

#include "platform/rtl/Exception.h"

void TImageList::SetSize(int width, int height) {
  // Setting the present size again keeps the images; the list is emptied only when its cells would
  // no longer fit.
  if (width == fWidth && height == fHeight) return;
  fWidth = width, fHeight = height;
  fImages.clear();
}

int TImageList::AddImages(const QImage& strip, bool masked, TColor maskColor) {
  if (fWidth <= 0 || fHeight <= 0 || strip.width() < fWidth || strip.height() < fHeight) return -1;
  int first = Count();
  // A real key has its alpha bits forced on, so it is never 0 and 0 can mean no masking; clFuchsia
  // gives 0xFFFF00FF.
  QRgb key = masked && maskColor != clNone ? ToQColor(maskColor).rgb() | 0xFF000000u : 0;
  // A rest narrower than one cell is dropped: a strip 40 wide at cell width 16 gives cells at 0
  // and 16.
  for (int x0 = 0; x0 + fWidth <= strip.width(); x0 += fWidth) {
    QImage img = strip.copy(x0, 0, fWidth, fHeight).convertToFormat(QImage::Format_ARGB32);
    if (key) {
      for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
          if ((line[x] | 0xFF000000u) == key) line[x] = 0;
      }
    }
    fImages.push_back(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return first;
}

int TImageList::AddMasked(const TBitmap& strip, TColor maskColor) {
  return AddImages(strip.Image(), true, maskColor);
}

int TImageList::Add(const TBitmap& strip) {
  return AddImages(strip.Image(), false, clNone);
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  fImages.erase(fImages.begin() + index);
}

QImage TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  return fImages[size_t(index)];
}

void TImageList::GetBitmap(int index, TBitmap& bitmap) const {
  bitmap.Assign(Image(index));
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  QPainter* p = canvas.Painter();
  if (!p) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (enabled) {
    p->drawImage(QPoint(x, y), fImages[size_t(index)]);
    return;
  }
  // Straight alpha is needed here, since qGray on premultiplied values would darken translucent
  // pixels.
  QImage grey = fImages[size_t(index)].convertToFormat(QImage::Format_ARGB32);
  for (int yy = 0; yy < grey.height(); ++yy) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(yy));
    for (int xx = 0; xx < grey.width(); ++xx) {
      int g = qGray(line[xx]);
      // Black becomes 128 and white 128 + 127 = 255.
      g = 128 + g / 2; // lighter, as disabled images are
      line[xx] = qRgba(g, g, g, qAlpha(line[xx]));
    }
  }
  p->drawImage(QPoint(x, y), grey);
}
