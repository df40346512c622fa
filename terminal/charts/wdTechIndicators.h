/*
 * Declares the chart indicators, which turn candles into series of doubles and paint them on a
 * band of the chart. The averages, bands and SAR derive from TOverlayIndicator, the rest from
 * TStandaloneIndicator. Calculate has to fill the series before DrawBody can show them, and
 * DrawBody skips the leading entries whose window is not yet full. What several indicators have in
 * common sits in TBaseMovingAverage and TBaseOscillator. Many parameters are plain public fields,
 * so assigning one leaves the old results in place until Calculate runs again.
 */
#pragma once
// The sixteen technical indicators. Each keeps its parameters and result series indexed like the
// candles; Calculate(Lo, Hi) touches only what the range needs (the SAR and the spectrum recompute all).
#include <complex>

#include "terminal/charts/wdIndicators.h"

// The classes in registration order.
std::vector<TIndicatorClass> TechIndicatorClasses();

// Three parallel series share one scale. DrawBody takes its last index from Averages alone, so
// Positive and Negative must be kept at the same length.
class TAverageDirection : public TStandaloneIndicator {
public:
  explicit TAverageDirection(TCustomTimeBandChart* chart);
  // The address of this object is the identity that ClassType returns. A new indicator needs its
  // own Class and its own ClassType override, otherwise it would report itself as its parent.
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  // Drawing starts at index Period - 1, the first candle with a full window behind it: 12 gives
  // index 11, which covers candles 0 to 11. Keep it at 1 or more so that this index is not
  // negative.
  int Period = 12;
  TColor PositiveColor = 0x008000, NegativeColor = 0xFF0000;
  TDoubleArray Positive, Negative, Averages;

private:
  TDoubleArray fUp, fDown, fDx;
};

class TBollingerBands : public TOverlayIndicator {
public:
  explicit TBollingerBands(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  int Period = 20;
  // Width of the band in standard deviations on either side of Mid. With Mid at 100 and a
  // deviation of 1.5, a ratio of 2 puts Top at 103 and Btm at 97.
  double Ratio = 2.0;
  // The three must stay equally long, because DrawBody bounds all of them by the size of Mid.
  TDoubleArray Top, Btm, Mid;

private:
  TDoubleArray fX;
};

class TCommodityChannel : public TStandaloneIndicator {
public:
  explicit TCommodityChannel(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  int Period = 12;
  // Only Channel is drawn; the other three are public but never reach DrawBody.
  TDoubleArray Typical, Movings, Medians, Channel;
};

// Its axis and grid are fixed at levels between 0 and 1, so it overrides DrawAxis and DrawGrid
// instead of relying on the inherited ones.
class TDeMarker : public TStandaloneIndicator {
public:
  explicit TDeMarker(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int Period = 12;
  // Data is the painted line; DrawBody reads neither Mins nor Maxs.
  TDoubleArray Mins, Maxs, Data;

private:
  TDoubleArray fDeMin, fDeMax;
};

// Common part of TMovingAverage, which uses these three methods unchanged, and TEnvelope, which
// overrides them. It declares no Class or ClassType, so the concrete descendants supply their own.
class TBaseMovingAverage : public TOverlayIndicator {
public:
  using TOverlayIndicator::TOverlayIndicator;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  int Period = 21;
  TDoubleArray Base, Data;

protected:
  // Protected because only TMovingAverage offers it publicly. TEnvelope has no accessor for it and
  // starts out with maSimple.
  TMovingAverageMethod fMethod = maSimple;
};

// Inherits the average and its Period but paints only the two border lines, not the inherited
// Data.
class TEnvelope : public TBaseMovingAverage {
public:
  explicit TEnvelope(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  double Deviation = 0.3;
  TDoubleArray Top, Btm;
};

// Base of TMACD and TPriceOscillator, which both override Calculate. The two periods sit behind
// setters, unlike the plain Period fields elsewhere, because HigherEMA and FirstDiff depend on
// them.
class TBaseOscillator : public TStandaloneIndicator {
public:
  using TStandaloneIndicator::TStandaloneIndicator;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  int FastEMA() const { return fFastEMA; }
  int SlowEMA() const { return fSlowEMA; }
  void SetFastEMA(int value);
  void SetSlowEMA(int value);
  // Values derived from the periods, not settings of their own. With 12 and 26 the longer period
  // is 26, and 26 - 1 = 25 is the first index where both averages have a full window. DrawBody in
  // both descendants starts there.
  int HigherEMA = 26, FirstDiff = 25;
  TDoubleArray Fasts, Slows, Diffs;

protected:
  // Virtual so that a period change made through the base also reaches the further index TMACD
  // derives. A call during base construction would not get there, which is why the field
  // initialisers must already agree with each other.
  virtual void UpdateFirsts();
  int fFastEMA = 12, fSlowEMA = 26;
  TDoubleArray fX;
  // Gives TOscillatorProps direct access to the protected periods. Code that writes them that way
  // bypasses the setters and has to bring HigherEMA and FirstDiff up to date itself.
  friend struct TOscillatorProps;
};

class TMACD : public TBaseOscillator {
public:
  explicit TMACD(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int MACDSMA() const { return fMACDSMA; }
  void SetMACDSMA(int value);
  // First index where the average over the differences is full: 25 + 9 - 1 = 33, covering
  // differences 25 to 33. It depends on both FirstDiff and fMACDSMA, so a change to either must
  // refresh it.
  int FirstMACD = 33;
  TDoubleArray MACDs;

protected:
  void UpdateFirsts() override;
  int fMACDSMA = 9;
  // Friendship is not inherited, so the base's declaration does not cover fMACDSMA and it has to
  // be repeated here.
  friend struct TOscillatorProps;
};

// Swings around zero, so the only fixed grid line is the one at 0.
class TMomentum : public TStandaloneIndicator {
public:
  explicit TMomentum(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int Period = 14;
  TDoubleArray Data;
};

class TMovingAverage : public TBaseMovingAverage {
public:
  explicit TMovingAverage(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  TMovingAverageMethod Method() const { return fMethod; }
  // Only stores the method. Data still holds the previous kind of average until Calculate has run
  // over the candles again.
  void SetMethod(TMovingAverageMethod value) { fMethod = value; }
};

// Each stop follows from the one before it and from the state of the trend. Data is the only
// series kept, so a calculation cannot resume in the middle and has to start from the first
// candle.
class TParabolicSAR : public TOverlayIndicator {
public:
  explicit TParabolicSAR(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  // In the usual parabolic SAR the acceleration starts at Step, grows by Step at each new extreme
  // and is capped at Maximum. From 0.02 it reaches 0.2 after nine further extremes.
  double Step = 0.02, Maximum = 0.2;
  // Drawn from index 0 with no warm-up gap, so even the first entries must hold a value that can
  // be plotted.
  TDoubleArray Data;
};

class TPriceOscillator : public TBaseOscillator {
public:
  explicit TPriceOscillator(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  // The only series this class draws. It begins at the inherited FirstDiff, since a ratio needs
  // both averages.
  TDoubleArray Ratio;
};

class TRateOfChange : public TStandaloneIndicator {
public:
  explicit TRateOfChange(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  int Period = 14;
  TDoubleArray Data;
};

// Runs on a scale of 0 to 100, with fixed levels at 30, 50 and 70 for both axis and grid.
class TRelativeStrengthIndex : public TStandaloneIndicator {
public:
  explicit TRelativeStrengthIndex(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int Period = 14;
  TDoubleArray Data;

private:
  TDoubleArray fX;
};

class TStandardDeviation : public TStandaloneIndicator {
public:
  explicit TStandardDeviation(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  int Period = 14;
  // Data is the drawn line; Avrg does not appear on the chart.
  TDoubleArray Avrg, Data;

private:
  TDoubleArray fX;
};

class TStochasticOscillator : public TStandaloneIndicator {
public:
  explicit TStochasticOscillator(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int Period() const { return fStoPeriod; }
  void SetPeriod(int value);
  int MoaPeriod() const { return fMoaPeriod; }
  void SetMoaPeriod(int value);
  TColor MoaColor = 0xFFFF00;
  // Derived from the two periods: 14 - 1 = 13 is the first full window, and 13 + 3 - 1 = 15 the
  // first full average over it. Change the periods through the setters so these follow.
  int FirstDiff = 13, FirstAvrg = 15;
  TDoubleArray Diffs, Avrgs;

private:
  // Not virtual, unlike the method of the same name in TBaseOscillator; the two classes are
  // unrelated.
  void UpdateFirsts();
  int fStoPeriod = 14, fMoaPeriod = 3;
  friend struct TStochasticProps;
};

// The scale runs from -100 up to 0, which is why its levels are -75, -50 and -25.
class TWilliamsPercentRange : public TStandaloneIndicator {
public:
  explicit TWilliamsPercentRange(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) override;
  int Period = 14;
  TDoubleArray Data;
};

// Rows of |X[k+1]| of a 2^Period-point transform of the closes around each candle.
class TSpectre : public TStandaloneIndicator {
public:
  explicit TSpectre(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  const TPropList& PublishedProperties() const override;
  std::string EntityName() const override;
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  // The vertical axis carries row numbers from 0 to 2^(Period-1) - 1 rather than prices, so values
  // need their own text.
  std::string FormatValue(double value) const override;
  // The colour of a scaled magnitude c (before the "nothing at <= 1" rule).
  static TColor SpectrumColor(int64_t c);
  // An exponent: 9 means 512 points and 256 stored magnitudes per candle. DrawBody derives the row
  // length from the current value, so Data must be recalculated after a change. With 10, the
  // 256000 numbers of 1000 candles would be read as 500 rows of 512.
  int Period = 9;
  TDoubleArray Closes, Ress, Data;
  // Offset and divisor of the colour scale. While EMax is 0, as in a new object, DrawBody paints
  // nothing.
  double EMin = 0, EMax = 0;

private:
  std::vector<std::complex<double>> fWork, fTwiddle;
};
