/*
 * Declares an interface that converts, formats and describes prices, and a base class that holds
 * the decimals, the lot size and two pointers. Initialize, InitializeEx, DecomputePrice and
 * DisplayPrice stay pure in the base, so a concrete coder has to supply them.
 */
#pragma once
// How a chart stores, shows and scales the prices of one security. Qt-free.
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"

class ISettingsObserver;
class TVekRecord;
class TVekParams;

class IPriceCoder : public virtual IInterface {
public:
  virtual int GetDecimals() const = 0;
  virtual void SetDecimals(int value) = 0;
  virtual TFixed GetLotSize() const = 0;
  virtual void Initialize(TVekRecord* row, bool flag) = 0;
  virtual void InitializeEx(const Variant& a, const Variant& b, bool flag) = 0;
  virtual double ComputePrice(double value) = 0;
  virtual double DecomputePrice(double value) = 0;
  virtual std::string DisplayPrice(double value) = 0;
  virtual std::string DisplayVolume(double value) = 0;
  virtual void SetNow(TDateTime time) = 0;
  virtual void ResetNow() = 0;
};

class TBaseCoder : public TInterfacedObject, public IPriceCoder {
public:
  // Owner is held weakly: the window owns the aggregator that holds this coder.
  TBaseCoder(ISettingsObserver* owner, TVekParams* params);

  int GetDecimals() const override { return fDecimals; }
  void SetDecimals(int value) override { fDecimals = value; }
  TFixed GetLotSize() const override { return fLotSize; }
  void SetLotSize(const TFixed& value) { fLotSize = value; }
  // Prices pass through unscaled unless a descendant overrides this; DecomputePrice has no such
  // default.
  double ComputePrice(double value) override { return value; }
  // Thousands separators, no decimals.
  std::string DisplayVolume(double value) override;
  // Time has no effect on this base; a coder whose results depend on it would override this
  // together with ResetNow.
  void SetNow(TDateTime) override {}
  void ResetNow() override {}

  ISettingsObserver* Owner() const { return fOwner; }
  TVekParams* Params() const { return fParams; }

protected:
  // Not freed here, so the parameters must outlive any use through this coder.
  TVekParams* fParams;
  int fDecimals = 0;
  TFixed fLotSize{1};
  ISettingsObserver* fOwner;
};
