/*
 * Keeps a point within optional per-axis ranges and reports its changes. A setter compares with
 * the stored value first, then clamps. Changing a range reuses that setter, so OnChange fires only
 * if the coordinate had to move.
 */
#include "controls/controls/Location.h"

bool EqualPoint(const TPoint& a, const TPoint& b) {
  return a.X == b.X && a.Y == b.Y;
}

int32_t MatchRange(const TRange& range, int32_t value) {
  if ((range.Min == 0 && range.Max == 0) || range.Min >= range.Max) return value;
  return value < range.Min ? range.Min : (value > range.Max ? range.Max : value);
}

void TLocation::Changed() {
  if (OnChange) OnChange(this);
}

void TLocation::SetX(int32_t value) {
  if (value == fX) return;
  fX = MatchRange(fRangeX, value);
  Changed();
}

void TLocation::SetY(int32_t value) {
  if (value == fY) return;
  fY = MatchRange(fRangeY, value);
  Changed();
}

void TLocation::SetAsPoint(const TPoint& p) {
  if (EqualPoint(p, AsPoint())) return;
  // Both axes are stored before the single event, so a handler sees the whole move.
  fX = MatchRange(fRangeX, p.X);
  fY = MatchRange(fRangeY, p.Y);
  Changed();
}

void TLocation::SetRangeX(int32_t aMin, int32_t aMax) {
  fRangeX = {aMin, aMax};
  SetX(MatchRange(fRangeX, fX));
}

void TLocation::SetRangeY(int32_t aMin, int32_t aMax) {
  fRangeY = {aMin, aMax};
  SetY(MatchRange(fRangeY, fY));
}

void TLocation::AssignTo(TLocation& dest) const {
  if (&dest == this || EqualPoint(dest.AsPoint(), AsPoint())) return;
  // Written directly: dest's setters would fire once for each axis.
  dest.fRangeX = fRangeX;
  dest.fRangeY = fRangeY;
  dest.fX = fX;
  dest.fY = fY;
  dest.Changed();
}
