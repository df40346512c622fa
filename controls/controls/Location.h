#pragma once
// A persistent integer point with optional per-axis ranges and a change event.
#include <cstdint>
#include <functional>

#include "platform/vcl/Types.h"

struct TRange {
  int32_t Min = 0;
  int32_t Max = 0;
  bool operator==(const TRange&) const = default;
};

bool EqualPoint(const TPoint& a, const TPoint& b);
// Value unchanged unless the range is in force (not (0, 0) and Min < Max), else clamped to it.
int32_t MatchRange(const TRange& range, int32_t value);

class TLocation {
public:
  using TNotifyEvent = std::function<void(TLocation* sender)>;

  TLocation() = default;
  TLocation(const TLocation&) = delete;
  TLocation& operator=(const TLocation&) = delete;
  virtual ~TLocation() = default;

  int32_t X() const { return fX; }
  int32_t Y() const { return fY; }
  // A different value is stored clamped and OnChange fires, even when clamping gives the old value back.
  void SetX(int32_t value);
  void SetY(int32_t value);
  TPoint AsPoint() const { return {fX, fY}; }
  void SetAsPoint(const TPoint& p);
  const TRange& RangeX() const { return fRangeX; }
  const TRange& RangeY() const { return fRangeY; }
  void SetRangeX(int32_t aMin, int32_t aMax);
  void SetRangeY(int32_t aMin, int32_t aMax);
  // Copies ranges and coordinates into dest, firing its OnChange, unless the points are already equal
  // (then nothing is copied, ranges included).
  void AssignTo(TLocation& dest) const;
  void Assign(const TLocation& source) { source.AssignTo(*this); }

  TNotifyEvent OnChange;

private:
  void Changed();
  int32_t fY = 0;
  int32_t fX = 0;
  TRange fRangeX;
  TRange fRangeY;
};
