#pragma once
// Value axes and value scales of the time-band chart. Qt-free.
#include <array>
#include <cstdint>
#include <string>

#include "controls/controls/Collection.h"

// 10^e for e in -15..15 from the table, beyond it computed.
double Power10(int e);
extern const double PowerOfTen[31];   // 10^-15 .. 10^15
// 10^0 .. 10^15
inline constexpr std::array<int64_t, 16> IntPowerOfTen = [] {
  std::array<int64_t, 16> p{};
  int64_t v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

// Conversions that saturate to the int range (a NaN gives 0) instead of being undefined.
int SaturatedTrunc(double value);
int SaturatedRound(double value); // half to even

enum TAxisLayout { alLeft, alRight };
enum TAxisOption { aoGrid, aoStripes, aoFreeScale };
using TAxisOptions = uint8_t; // a set of TAxisOption bits
constexpr TAxisOptions AxisOption(TAxisOption o) { return TAxisOptions(1u << o); }

class TAxisLine : public TCollectionItem {
public:
  TAxisLine() = default;

  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool value);
  // The caption, or Name when the caption is empty.
  std::string Caption() const;
  void SetCaption(const std::string& value);
  bool IsCaptionStored() const { return !fCaption.empty() && fCaption != fName; }
  TAxisLayout Layout() const { return fLayout; }
  void SetLayout(TAxisLayout value);
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value) { fName = value; }
  TAxisOptions Options() const { return fOptions; }
  void SetOptions(TAxisOptions value);
  bool HasOption(TAxisOption o) const { return (fOptions & AxisOption(o)) != 0; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);
  int Width() const { return fWidth; }
  // Signals only when AutoSize is off.
  void SetWidth(int value);
  std::string GetDisplayName() const;
  // AutoSize, Width, Layout, Options and Visible; not Name and Caption.
  void AssignTo(TAxisLine& dest) const;

private:
  bool fAutoSize = true;
  std::string fCaption;
  TAxisLayout fLayout = alRight;
  std::string fName;
  TAxisOptions fOptions = AxisOption(aoGrid) | AxisOption(aoStripes);
  bool fVisible = true;
  int fWidth = 38;
};

class TAxisLines : public TExtendedCollection {
public:
  explicit TAxisLines(void* owner);
  TAxisLine* Add() { return static_cast<TAxisLine*>(TCollection::Add()); }
  TAxisLine* Items(int index) const { return static_cast<TAxisLine*>(TCollection::Items(index)); }
};

// What a scale needs of its chart: whether the user froze the main band's scales.
class TScaleOwner {
public:
  virtual ~TScaleOwner() = default;
  virtual bool ScaleTouched() const = 0;
};

class TScale {
public:
  explicit TScale(const TScaleOwner* owner) : fOwner(owner) {}
  virtual ~TScale() = default;

  // Rounds the range out to a step of 1, 2 or 5 x 10^e and sets the pixels per unit for a band of
  // FullHeight; further axes follow the first axis' step count unless the axis has aoFreeScale.
  void ComputeScale(int fullHeight, int charHeight, const TAxisLine* axis, bool main);
  void Fix() {
    PreMinValue = fMinValue;
    PreMaxValue = fMaxValue;
  }

  bool Folded() const { return fMaxValue == fMinValue; }
  double Range() const { return fMaxValue - fMinValue; }
  int StepCount() const { return Inited ? SaturatedRound(Range() / Shift) : 0; }
  double MinValue() const { return fMinValue; }
  double MaxValue() const { return fMaxValue; }
  void SetRange(double minValue, double maxValue) {
    fMinValue = minValue;
    fMaxValue = maxValue;
  }
  const TScale* Master() const { return fMaster; }
  const TScaleOwner* Owner() const { return fOwner; }
  // Pixels below the top label line of Value: Trunc((max - Value) x Scale), saturated.
  int Offset(double value) const;

  double PreMinValue = 0, PreMaxValue = 0;
  int Decimals = 0;
  double Start = 0, Limit = 0, Shift = 0, Scale = 0;
  bool Inited = false;

protected:
  const TScaleOwner* fOwner;
  double fMinValue = 0, fMaxValue = 0;
  const TScale* fMaster = nullptr;
};

class TComplementaryScale : public TScale {
public:
  explicit TComplementaryScale(const TScale* master) : TScale(master->Owner()) { fMaster = master; }
};
