#pragma once
// Groups loaded candles into candles of the chart's time step, fills short gaps, codes the prices and
// reports each changed index range. Qt-free.
#include <functional>
#include <memory>
#include <string>

#include "controls/charts/TimeSteps.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/StringList.h"
#include "terminal/charts/wdCandleSource.h"
#include "terminal/charts/wdHLOCs.h"
#include "terminal/charts/wdValueCoder.h"

enum TVolumeMode { vmQuantity, vmAmount, vmValue };

class TAggregator;
using TAggregatorNotifyEvent = std::function<void(TAggregator* sender, int lo, int hi)>;

class TAggregator {
public:
  // Source: the owner's candles; without one Repopulate raises EInvalidCast.
  explicit TAggregator(ICandleSource* source = nullptr);

  TTimeStep Step() const { return fStep; }
  void SetStep(TTimeStep step);
  const IRef<IPriceCoder>& Coder() const { return fCoder; }
  void SetCoder(const IRef<IPriceCoder>& coder);
  TAggregatorNotifyEvent OnPopulate;

  void FillEx(const TTimedHLOC* items, int high);
  void FillEx(const TTimedHLOCArray& items) { FillEx(items.data(), int(items.size()) - 1); }
  void FeedEx(const TTimedHLOC* items, int high);
  void FeedEx(const TTimedHLOCArray& items) { FeedEx(items.data(), int(items.size()) - 1); }
  void FeedEx(const TTimedHLOC& item) { FeedEx(&item, 0); }
  void Repopulate();
  void Reset();
  void Clear();
  void LockPopulation() { ++fLockCount; }
  void UnlockPopulation(bool andRepopulate);

  bool GetMinMax(double& minValue, double& maxValue, int lo, int hi) const;
  // Raises EInvalidOperation without a coder (the decimals come from it).
  std::unique_ptr<TStringList> SaveToText(const std::string& separator) const;
  double EncodePrice(double x) const { return fCoder ? fCoder->ComputePrice(x) : x; }

  // Read by the owner: entries 0..fCount-1 are valid; the arrays' lengths are capacities.
  int fCount = 0;
  THLOCArray fHData;
  TTimePriceArray fTime;

private:
  void Append(const THLOC& c, TDateTime t, THLOCArray& candles, TTimePriceArray& points, int& n) const;
  void Store(const THLOCArray& candles, const TTimePriceArray& points, int n);

  ICandleSource* fSource;
  TTimeStep fStep = tsM05;
  const TDateTimeAlign* Align;
  IRef<IPriceCoder> fCoder;
  int fLockCount = 0;
  THLOC fLast;
  TDateTime fLastTime = 0;
};
