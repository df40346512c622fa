#pragma once
// The chart candle, the price basis of indicators and the series helpers they share. Qt-free.
#include <cstdint>
#include <vector>

enum THLOCType : uint8_t { htNormal, htSingle, htGap };

struct THLOC {
  double High = 0, Low = 0, Open = 0, Close = 0;
  double Qty = 0;
  double Volume = 0;
  double Value = 0;
  THLOCType Kind = htNormal;
};
using THLOCArray = std::vector<THLOC>;

// Ordinals are stored in XML and shown as list indices: never reorder.
enum THLOCBasis : uint8_t { hsHigh, hsLow, hsOpen, hsClose, hsMedium, hsTypical, hsWeighted };
constexpr int HLOCBasisCount = 7;

enum TMovingAverageMethod : uint8_t { maSimple, maWeight, maExponent };

using TDoubleArray = std::vector<double>;

// The price of a candle on a basis; hsTypical takes Open, not Low, as its third term.
double BasisPrice(const THLOC& c, THLOCBasis basis);

// Grows Series to Index + 1 entries (zero-filled) when shorter; never shrinks it.
void EnsureLargeEnough(TDoubleArray& series, int index);
// Series[0..First-1] = 0, Series[First..Last] = the basis price of each candle.
void ProduceSourceLine(const THLOCArray& candles, TDoubleArray& series, THLOCBasis basis, int first, int last);
// Series[First..Last] only, the rest left as it is: what an incremental tail needs (O(Last - First)).
void FillSourceLine(const THLOCArray& candles, TDoubleArray& series, THLOCBasis basis, int first, int last);
// Moving average over Period from max(Period - 1, First) to min(high of Source, Last). An exponential
// average started above Period - 1 continues from Series[First - 1].
void ComputeMovingAverage(const TDoubleArray& source, TDoubleArray& series, int period, TMovingAverageMethod method,
                          int first, int last);
