/*
 * Computes where a frame lands when it is moved or resized, and holds the settings that steer
 * this. SnapBounds loads the proposed bounds into a Snapper and runs up to four steps in a fixed
 * order: keep inside the sheet, snap to its edges, snap to neighbours, snap to the grid. The steps
 * share two edge masks: a fixed edge is not moved by later snaps, so earlier steps win, and an
 * aligned edge lies on a line it was matched to. Callers are expected to ask CanSnap first, which
 * compares the held modifier keys with the settings.
 */
#include "controls/controls/MDISnapping.h"

#include <cstdlib>

#include <QGuiApplication>

namespace {
// A function-local static is built on first use, so a provider can be set from another file's
// static initializer.
std::function<TSnapKeys()>& KeyState() {
  static std::function<TSnapKeys()> f;
  return f;
}

constexpr int kMin = 1, kMax = 128;

std::unique_ptr<TLocation> MakeSize(int v) {
  auto l = std::make_unique<TLocation>();
  // The ranges are set before the point, so that the point is held to them.
  l->SetRangeX(kMin, kMax);
  l->SetRangeY(kMin, kMax);
  l->SetAsPoint({v, v});
  return l;
}

void CopyClamped(TLocation& dest, const TLocation& src) {
  dest.SetAsPoint({src.X(), src.Y()}); // dest's own 1..128 ranges clamp
}

enum Edge : uint8_t { eLeft = 1, eTop = 2, eRight = 4, eBottom = 8, eAll = 15 };

// One snapping pass over the proposed bounds.
struct Snapper {
  TRect R;
  bool ResizeX, ResizeY;
  uint8_t Fixed = 0, Aligned = 0;
  int SnapX, SnapY;

  bool AllFixed() const { return Fixed == eAll; }
  void Shift(int dx, int dy) { OffsetRect(R, dx, dy); }

  // The other three edge methods follow this pattern. Take an edge pair at 7 and 107 snapped left
  // to 0: a resize gives 0 to 107 and fixes the left edge, a move gives 0 to 100 and fixes both,
  // since the width must not change.
  void SnapLeft(int x) {
    // Noted even for a fixed edge: it cannot move, but it does lie on the line, and the anchors
    // depend on that.
    if (x == R.Left) Aligned |= eLeft;
    if (Fixed & eLeft) return;
    if (ResizeX) {
      R.Left = x;
    } else {
      if (Fixed & eRight) return;
      Shift(x - R.Left, 0);
      Fixed |= eRight;
    }
    Aligned |= eLeft;
    Fixed |= eLeft;
  }
  void SnapRight(int x) {
    if (x == R.Right) Aligned |= eRight;
    if (Fixed & eRight) return;
    if (ResizeX) {
      R.Right = x;
    } else {
      if (Fixed & eLeft) return;
      Shift(x - R.Right, 0);
      Fixed |= eLeft;
    }
    Aligned |= eRight;
    Fixed |= eRight;
  }
  void SnapTop(int y) {
    if (y == R.Top) Aligned |= eTop;
    if (Fixed & eTop) return;
    if (ResizeY) {
      R.Top = y;
    } else {
      if (Fixed & eBottom) return;
      Shift(0, y - R.Top);
      Fixed |= eBottom;
    }
    Aligned |= eTop;
    Fixed |= eTop;
  }
  void SnapBottom(int y) {
    if (y == R.Bottom) Aligned |= eBottom;
    if (Fixed & eBottom) return;
    if (ResizeY) {
      R.Bottom = y;
    } else {
      if (Fixed & eTop) return;
      Shift(0, y - R.Bottom);
      Fixed |= eTop;
    }
    Aligned |= eBottom;
    Fixed |= eBottom;
  }
  // Both edges are in reach. A resize sends each free edge to its own line; a move can satisfy
  // only the nearer one, the left on a tie. Moving 5 to 98 against 0 to 100 compares 5 with 2 and
  // gives 7 to 100.
  void SnapLeftRight(int x1, int x2) {
    if (ResizeX) {
      if (!(Fixed & eLeft)) R.Left = x1, Fixed |= eLeft;
      if (!(Fixed & eRight)) R.Right = x2, Fixed |= eRight;
    } else if (std::abs(R.Left - x1) <= std::abs(R.Right - x2)) {
      SnapLeft(x1);
    } else {
      SnapRight(x2);
    }
    // After a move the opposite edge can fit too, when the widths are equal.
    if (R.Left == x1) Aligned |= eLeft;
    if (R.Right == x2) Aligned |= eRight;
  }
  void SnapTopBottom(int y1, int y2) {
    if (ResizeY) {
      if (!(Fixed & eTop)) R.Top = y1, Fixed |= eTop;
      if (!(Fixed & eBottom)) R.Bottom = y2, Fixed |= eBottom;
    } else if (std::abs(R.Top - y1) <= std::abs(R.Bottom - y2)) {
      SnapTop(y1);
    } else {
      SnapBottom(y2);
    }
    if (R.Top == y1) Aligned |= eTop;
    if (R.Bottom == y2) Aligned |= eBottom;
  }
  void SnapToRect(const TRect& o) {
    // The comparison is strict: a snap size of 12 catches distances up to 11.
    if (std::abs(R.Left - o.Left) < SnapX) {
      if (std::abs(R.Right - o.Right) < SnapX)
        SnapLeftRight(o.Left, o.Right);
      else
        SnapLeft(o.Left);
    } else if (std::abs(R.Right - o.Right) < SnapX) {
      SnapRight(o.Right);
    }
    if (std::abs(R.Top - o.Top) < SnapY) {
      if (std::abs(R.Bottom - o.Bottom) < SnapY)
        SnapTopBottom(o.Top, o.Bottom);
      else
        SnapTop(o.Top);
    } else if (std::abs(R.Bottom - o.Bottom) < SnapY) {
      SnapBottom(o.Bottom);
    }
  }

  // Right and bottom are handled before left and top, so a frame larger than the sheet ends at its
  // top left corner. On a sheet from 0 to 100, a moved frame at 10 to 130 goes to -20 to 100 and
  // then to 0 to 120. That second shift takes the right edge off the sheet's edge, so its aligned
  // bit is cleared.
  void KeepInside(const TRect& p) {
    if (R.Right > p.Right) {
      if (ResizeX)
        R.Right = p.Right;
      else
        Shift(p.Right - R.Right, 0);
      Fixed |= eRight, Aligned |= eRight;
    }
    if (R.Left < p.Left) {
      if (ResizeX) {
        R.Left = p.Left;
      } else {
        Shift(p.Left - R.Left, 0);
        Aligned &= ~eRight;
      }
      Fixed |= eLeft, Aligned |= eLeft;
    }
    if (R.Bottom > p.Bottom) {
      if (ResizeY)
        R.Bottom = p.Bottom;
      else
        Shift(0, p.Bottom - R.Bottom);
      Fixed |= eBottom, Aligned |= eBottom;
    }
    if (R.Top < p.Top) {
      if (ResizeY) {
        R.Top = p.Top;
      } else {
        Shift(0, p.Top - R.Top);
        Aligned &= ~eBottom;
      }
      Fixed |= eTop, Aligned |= eTop;
    }
  }

  void Neighbour(const TRect& f, const TRect& p) {
    // Sides are joined only if the frames overlap or touch in the other direction. A neighbour's
    // edge lying on the sheet's own edge is no target here, as nothing fits beyond it.
    if (f.Top <= R.Bottom && R.Top <= f.Bottom) {
      if (std::abs(R.Right - f.Left) < SnapX && f.Left > p.Left)
        SnapRight(f.Left);
      else if (std::abs(R.Left - f.Right) < SnapX && f.Right < p.Right)
        SnapLeft(f.Right);
    }
    if (f.Left <= R.Right && R.Left <= f.Right) {
      if (std::abs(R.Bottom - f.Top) < SnapY && f.Top > p.Top)
        SnapBottom(f.Top);
      else if (std::abs(R.Top - f.Bottom) < SnapY && f.Bottom < p.Bottom)
        SnapTop(f.Bottom);
    }
    // Once the two frames stand side by side, their tops and bottoms are lined up as well; the
    // block after it does the same for frames stacked one above the other.
    if (((Aligned & eLeft) && R.Left == f.Right) || ((Aligned & eRight) && R.Right == f.Left)) {
      if (std::abs(R.Bottom - f.Bottom) < SnapY) {
        if (std::abs(R.Top - f.Top) < SnapY)
          SnapTopBottom(f.Top, f.Bottom);
        else
          SnapBottom(f.Bottom);
      } else if (std::abs(R.Top - f.Top) < SnapY) {
        SnapTop(f.Top);
      }
    }
    if (((Aligned & eTop) && R.Top == f.Bottom) || ((Aligned & eBottom) && R.Bottom == f.Top)) {
      if (std::abs(R.Right - f.Right) < SnapX) {
        if (std::abs(R.Left - f.Left) < SnapX)
          SnapLeftRight(f.Left, f.Right);
        else
          SnapRight(f.Right);
      } else if (std::abs(R.Left - f.Left) < SnapX) {
        SnapLeft(f.Left);
      }
    }
  }
};
} // namespace

// A provider takes precedence. Without a GUI application there is no keyboard to query, so no keys
// count as held.
TSnapKeys HeldSnapKeys() {
  if (KeyState()) return KeyState()();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  TSnapKeys k = 0;
  if (m & Qt::ShiftModifier) k |= SnapKey(skShift);
  if (m & Qt::AltModifier) k |= SnapKey(skAlt);
  if (m & Qt::ControlModifier) k |= SnapKey(skCtrl);
  return k;
}

// An empty function brings the real keyboard query back.
void SetSnapKeyState(std::function<TSnapKeys()> provider) {
  KeyState() = std::move(provider);
}

TSnapping::TSnapping() : fGridSize(MakeSize(4)), fSnapSize(MakeSize(12)) {}

void TSnapping::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  if (OnSwitch) OnSwitch(this);
}

void TSnapping::SetGridSize(const TLocation& v) {
  CopyClamped(*fGridSize, v);
}

void TSnapping::SetSnapSize(const TLocation& v) {
  CopyClamped(*fSnapSize, v);
}

void TSnapping::AssignTo(TSnapping& dest) const {
  if (&dest == this) return;
  // This can fire dest's OnSwitch before the sizes and flags below are copied, so a handler still
  // sees the old ones. OnSwitch itself is not copied.
  dest.SetEnabled(fEnabled);
  dest.SetGridSize(*fGridSize);
  dest.SetSnapSize(*fSnapSize);
  dest.SnapKeys = SnapKeys;
  dest.FriendSnap = FriendSnap;
  dest.ParentSnap = ParentSnap;
  dest.SnapToGrid = SnapToGrid;
  dest.KeepInside = KeepInside;
}

bool TSnapping::CanSnap(TSnapKeys held) const {
  // The match is exact. With SnapKeys at 0, holding any of the three keys suspends snapping; with
  // Ctrl (4), Ctrl plus Shift gives 5 and fails.
  return fEnabled && (held & 7) == SnapKeys;
}

// The returned value lets a caller turn snapping off for a while and then restore it.
bool TSnapping::Switch(bool enable) {
  bool old = fEnabled;
  SetEnabled(enable);
  return old;
}

TSnapResult SnapBounds(const TSnapping& s, const TSnapInput& in) {
  Snapper k{in.Rect, in.Rect.Width() != in.B.Width(), in.Rect.Height() != in.B.Height(), 0, 0, 0, 0};
  k.SnapX = MatchRange({kMin, kMax}, s.SnapSize().X());
  k.SnapY = MatchRange({kMin, kMax}, s.SnapSize().Y());
  // In a resize, the edges that did not move are pinned. Dragging the right edge from 100 to 110
  // fixes left, top and bottom, and leaves only the right edge to snap. A pure move pins nothing.
  if (k.ResizeX || k.ResizeY) {
    if (k.R.Left == in.B.Left) k.Fixed |= eLeft;
    if (k.R.Top == in.B.Top) k.Fixed |= eTop;
    if (k.R.Right == in.B.Right) k.Fixed |= eRight;
    if (k.R.Bottom == in.B.Bottom) k.Fixed |= eBottom;
  }
  TSnapResult out;
  if (s.KeepInside && !k.AllFixed()) k.KeepInside(in.P);
  if (s.ParentSnap && !k.AllFixed()) {
    k.SnapToRect(in.P);
    // Read before the neighbour step, which also sets aligned bits, but for edges that need not
    // lie on the sheet's border.
    out.AnchorX =
        (k.Aligned & eRight) ? ((k.Aligned & eLeft) ? TAnchorX::Width : TAnchorX::Right) : TAnchorX::None;
    out.AnchorY =
        (k.Aligned & eBottom) ? ((k.Aligned & eTop) ? TAnchorY::Height : TAnchorY::Bottom) : TAnchorY::None;
  }
  if (s.FriendSnap)
    for (const TRect& f : in.Neighbours) {
      if (k.AllFixed()) break;
      k.Neighbour(f, in.P);
    }
  if (s.SnapToGrid && !k.AllFixed()) {
    // the grid step can never be 0: the locations keep 1..128
    int gx = MatchRange({kMin, kMax}, s.GridSize().X()), gy = MatchRange({kMin, kMax}, s.GridSize().Y());
    // A move snaps by its left edge, a resize by the edge being dragged. With a step of 4, a left
    // edge at 10 goes to 8 and one at -6 goes to -4.
    if ((in.Status != wsNormal && in.Header == hpLeft) || !k.ResizeX || !(k.Fixed & eLeft))
      k.SnapLeft(gx * (k.R.Left / gx)); // '/' truncates toward zero, as div
    else
      k.SnapRight(gx * (k.R.Right / gx));
    if ((in.Status != wsNormal && in.Header == hpTop) || !k.ResizeY || !(k.Fixed & eTop))
      k.SnapTop(gy * (k.R.Top / gy));
    else
      k.SnapBottom(gy * (k.R.Bottom / gy));
  }
  out.Rect = k.R;
  return out;
}
