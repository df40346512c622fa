#pragma once
// Snapping settings of the multi-document desktop, and snapping itself as a pure function of the settings,
// the held keys, the sheet, the frame's bounds, the proposed bounds, the neighbours and the frame's state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/controls/CaptionPanel.h"
#include "controls/controls/Location.h"

enum TSnapKey { skShift, skAlt, skCtrl };
using TSnapKeys = uint8_t; // bit n = element n
constexpr TSnapKeys SnapKey(TSnapKey k) {
  return TSnapKeys(1u << k);
}

// The held modifier keys; QGuiApplication::queryKeyboardModifiers unless replaced (tests).
TSnapKeys HeldSnapKeys();
void SetSnapKeyState(std::function<TSnapKeys()> provider);

class TSnapping {
public:
  TSnapping();
  TSnapping(const TSnapping&) = delete;
  TSnapping& operator=(const TSnapping&) = delete;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v); // fires OnSwitch when changed
  TLocation& GridSize() { return *fGridSize; }
  const TLocation& GridSize() const { return *fGridSize; }
  TLocation& SnapSize() { return *fSnapSize; }
  const TLocation& SnapSize() const { return *fSnapSize; }
  // Copy only the coordinates, clamped to 1..128: the ranges stay whatever the source has.
  void SetGridSize(const TLocation& v);
  void SetSnapSize(const TLocation& v);
  bool FriendSnap = true;
  bool ParentSnap = true;
  TSnapKeys SnapKeys = 0;
  bool SnapToGrid = true;
  bool KeepInside = true;

  // Enabled through its writer, both locations, then the keys and the four flags.
  void AssignTo(TSnapping& dest) const;
  void Assign(const TSnapping& source) { source.AssignTo(*this); }
  // Enabled and the held Shift, Alt and Ctrl are exactly SnapKeys.
  bool CanSnap(TSnapKeys held) const;
  bool CanSnap() const { return CanSnap(HeldSnapKeys()); }
  // Sets Enabled, returns the previous value.
  bool Switch(bool enable);

  std::function<void(TSnapping*)> OnSwitch;

private:
  bool fEnabled = true;
  std::unique_ptr<TLocation> fGridSize;
  std::unique_ptr<TLocation> fSnapSize;
};

enum class TAnchorX { None, Right, Width };   // AnchoredR, AnchoredW
enum class TAnchorY { None, Bottom, Height }; // AnchoredB, AnchoredH

struct TSnapInput {
  TRect P;    // the sheet
  TRect B;    // the frame's bounds now
  TRect Rect; // the proposed bounds
  std::vector<TRect> Neighbours;
  TWindowState Status = wsNormal;
  THeaderPosition Header = hpTop;
};

struct TSnapResult {
  TRect Rect;
  // Set when the sheet-edge step ran: the frame's anchor lists follow it.
  std::optional<TAnchorX> AnchorX;
  std::optional<TAnchorY> AnchorY;
};

// Snaps the proposed bounds of a frame that is neither maximized nor in a status change of its own; the
// caller checks CanSnap and that the bounds differ.
TSnapResult SnapBounds(const TSnapping& settings, const TSnapInput& in);
