/*
 * Sizes a polyline's points and count together, treating a negative count as zero.
 */
#include "base/wdGraphics.h"

bool GDIPlusAvailable() { return true; }

void InitPolyline(TPolyline& line, int count) {
  if (count < 0) count = 0;
  line.Count = count;
  line.Items.resize(size_t(count));
}
