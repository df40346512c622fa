/*
 * Plain value types for pixel geometry and the free functions that build, move and intersect them.
 * Rectangles are half-open, so a width is Right - Left and neighbours can share an edge without
 * sharing a pixel. Nothing is normalised: swapped edges give a negative width and count as empty.
 */
#pragma once
// Points, sizes and rectangles with the platform's conventions: Right and Bottom lie outside the rectangle.
#include <algorithm>
#include <cstdint>
#include <vector>

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TSize&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
  bool operator==(const TRect&) const = default;
};

using TPointDynArray = std::vector<TPoint>;

inline TPoint Point(int x, int y) {
  return {x, y};
}
inline TRect Rect(int l, int t, int r, int b) {
  return {l, t, r, b};
}
// Takes a size where Rect takes edges: Bounds(10, 20, 30, 5) is {10, 20, 40, 25}.
inline TRect Bounds(int l, int t, int w, int h) {
  return {l, t, l + w, t + h};
}
// False (and an empty result) when the rectangles do not overlap.
inline bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) {
  // The whole result is built before dst is assigned, so dst may be the same object as a or b.
  // Rectangles that merely touch give Left == Right, which is empty.
  dst = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
         std::min(a.Bottom, b.Bottom)};
  if (dst.IsEmpty()) {
    dst = {};
    return false;
  }
  return true;
}
inline void OffsetRect(TRect& r, int dx, int dy) {
  r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy;
}
// Grows each side, so the width changes by 2 * dx; negative values shrink it.
inline void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx, r.Right += dx, r.Top -= dy, r.Bottom += dy;
}
inline bool PtInRect(const TRect& r, TPoint p) {
  return r.Contains(p);
}
