#pragma once
// Double buffering: a canvas over a memory image, and a keeper that hands one out again and again,
// making a new one only when a larger one is needed.
#include <memory>

#include <QImage>

#include "platform/vcl/Graphics.h"

class TBufferCanvas : public TCanvas {
public:
  // A zero or negative size gives a canvas on which drawing has no effect.
  TBufferCanvas(int width, int height);
  ~TBufferCanvas() override;
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // The buffer's pixels (painting ended first), to copy to the screen.
  const QImage& Image();

private:
  int fWidth, fHeight;
  QImage fBitmap;
};

class TBufferKeeper {
public:
  // The held buffer, at least aWidth by aHeight, clipped to (0, 0, aWidth, aHeight) when reused; the
  // keeper owns it. Its content is not cleared.
  TBufferCanvas* Acquire(int aWidth, int aHeight);
  TBufferCanvas* Buffer() const { return fBuffer.get(); }

private:
  std::unique_ptr<TBufferCanvas> fBuffer;
};
