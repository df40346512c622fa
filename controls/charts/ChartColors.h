#pragma once
// The chart's colours: ten named slots and six spare ones, with batched change notification.
#include <array>
#include <functional>

#include "platform/vcl/Graphics.h"

enum TChartColorIndex {
  ccBackColor,
  ccGridColor,
  ccLineColor,
  ccFrameColor,
  ccBullCandle,
  ccBearCandle,
  ccBullPrice,
  ccBearPrice,
  ccBullVolume,
  ccBearVolume,
};

class TChartColors {
public:
  TChartColors();
  virtual ~TChartColors() = default;

  TColor GetColor(int index) const { return fColors.at(index); }
  // Stores and signals only a different colour.
  void SetColor(int index, TColor color);
  // Fires OnChange unless locked.
  virtual void Changed();
  void BeginUpdate() { ++fIsLocked; }
  // Always signals, also when nothing changed.
  void EndUpdate();
  // All sixteen slots, then the target's Changed.
  void AssignTo(TChartColors& dest) const;

  TColor BackColor() const { return fColors[ccBackColor]; }
  TColor GridColor() const { return fColors[ccGridColor]; }
  TColor LineColor() const { return fColors[ccLineColor]; }
  TColor FrameColor() const { return fColors[ccFrameColor]; }

  std::function<void(TChartColors* sender)> OnChange;

private:
  std::array<TColor, 16> fColors{};
  int fIsLocked = 0;
};
