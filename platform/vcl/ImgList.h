#pragma once
// Image lists: equal-sized images cut from strips, with a mask colour (fuchsia by default) drawn as
// transparent.
#include <vector>

#include <QImage>

#include "platform/vcl/Graphics.h"

class TImageList {
public:
  TImageList(int width = 16, int height = 16) : fWidth(width), fHeight(height) {}
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Changing the size clears the list.
  void SetSize(int width, int height);
  int Count() const { return int(fImages.size()); }
  // Adds every Width-wide image of the strip; pixels of maskColor become transparent (clNone: none).
  // Returns the index of the first added image, -1 when the strip holds none.
  int AddMasked(const TBitmap& strip, TColor maskColor = clFuchsia);
  // Adds images keeping the strip's own alpha.
  int Add(const TBitmap& strip);
  void Delete(int index);
  void Clear() { fImages.clear(); }
  // Draws image index at (X, Y); a disabled image is drawn greyed.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;
  // The image with transparency (alpha 0); a null image for a bad index.
  QImage Image(int index) const;
  void GetBitmap(int index, TBitmap& bitmap) const;

private:
  int AddImages(const QImage& strip, bool masked, TColor maskColor);
  int fWidth, fHeight;
  std::vector<QImage> fImages;
};
