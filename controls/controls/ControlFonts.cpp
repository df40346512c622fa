/*
 * Carries a Qt font's family, size and style over to a canvas font.
 */
#include "controls/controls/ControlFonts.h"

#include <QFont>

#include "platform/vcl/Graphics.h"

void AssignQFont(TFont& t, const QFont& f) {
  t.SetName(f.family().toStdString());
  // pixelSize() is -1 for a font sized in points, which is converted and rounded instead.
  if (f.pixelSize() > 0)
    t.SetHeight(-f.pixelSize());
  else
    t.SetHeight(-int(f.pointSizeF() * PixelsPerInch / 72 + 0.5));
  t.SetStyle((f.bold() ? FontStyle(fsBold) : 0) | (f.italic() ? FontStyle(fsItalic) : 0) |
             (f.underline() ? FontStyle(fsUnderline) : 0) | (f.strikeOut() ? FontStyle(fsStrikeOut) : 0));
}
