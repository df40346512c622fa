#pragma once
// The price coder of exchange securities: prices stored as they are, shown with the security's decimals.
#include "terminal/charts/wdValueCoder.h"

class TNGPriceCoder : public TBaseCoder {
public:
  TNGPriceCoder(ISettingsObserver* owner, int decimals, TVekParams* params);

  void Initialize(TVekRecord*, bool) override {}
  void InitializeEx(const Variant&, const Variant&, bool) override {}
  virtual void InitializeWithSecRow(TVekRecord*, bool) {}
  double DecomputePrice(double value) override { return value; }
  // Thousands separators and exactly Decimals decimals.
  std::string DisplayPrice(double value) override;
};
