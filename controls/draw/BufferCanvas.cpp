/*
 * Draws into a 32-bit memory image, whose painting is ended before the pixels are read, and keeps
 * one such canvas for reuse until a request exceeds it in either dimension.
 */
#include "controls/draw/BufferCanvas.h"

namespace {
QImage MakeBitmap(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  return QImage(w, h, QImage::Format_RGB32);
}
} // namespace

TBufferCanvas::TBufferCanvas(int width, int height)
    : TCanvas(static_cast<QPaintDevice*>(nullptr)), fWidth(width), fHeight(height),
      fBitmap(MakeBitmap(width, height)) {
  if (!fBitmap.isNull()) Rebind(&fBitmap);
}

TBufferCanvas::~TBufferCanvas() {
  // fBitmap is destroyed before the base class, so painting on it must end here.
  Release();
}

const QImage& TBufferCanvas::Image() {
  Release();
  return fBitmap;
}

TBufferCanvas* TBufferKeeper::Acquire(int aWidth, int aHeight) {
  if (fBuffer && (fBuffer->Width() < aWidth || fBuffer->Height() < aHeight)) fBuffer.reset();
  if (!fBuffer)
    fBuffer = std::make_unique<TBufferCanvas>(aWidth, aHeight);
  else
    fBuffer->SelectClipRect({0, 0, aWidth, aHeight});
  return fBuffer.get();
}
