#pragma once
// A picture loaded from JPEG or GIF bytes (Qt's image plugins), sized as the screen shows it.
#include <QImage>
#include <memory>
#include <string>

class TStream;

class TOleGraphic2 {
public:
  // Replaces the picture; EInvalidGraphic when the bytes are no readable picture (the graphic is then
  // empty).
  void LoadFromStream(TStream& stream);
  void LoadFromBytes(const QByteArray& bytes);
  void LoadFromFile(const std::string& fileName);
  // From the Qt resource of that name (":/name" or a plain name under ":/").
  static std::unique_ptr<TOleGraphic2> CreateFromResource(const std::string& resName);

  bool Empty() const { return fImage.isNull(); }
  const QImage& Image() const { return fImage; }
  // The size in HIMETRIC (0.01 mm): pixels at the file's own resolution, 96 dpi when it gives none.
  int HimetricWidth() const { return fHimetricWidth; }
  int HimetricHeight() const { return fHimetricHeight; }
  // The HIMETRIC size at the screen's logical resolution.
  int GetWidth() const;
  int GetHeight() const;

  // (value * ppi + 1270) div 2540.
  static int HimetricToPixels(int himetric, int ppi) { return int((int64_t(himetric) * ppi + 1270) / 2540); }

private:
  QImage fImage;
  int fHimetricWidth = 0, fHimetricHeight = 0;
};
