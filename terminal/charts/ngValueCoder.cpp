/*
 * Passes the security's decimals to the base coder and clamps them to 0..18 when formatting, so -1
 * shows none.
 */
#include "terminal/charts/ngValueCoder.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

TNGPriceCoder::TNGPriceCoder(ISettingsObserver* owner, int decimals, TVekParams* params) : TBaseCoder(owner, params) {
  SetDecimals(decimals);
}

std::string TNGPriceCoder::DisplayPrice(double value) {
  return FloatToStrF(value, ffNumber, 16, std::clamp(fDecimals, 0, 18), FormatSettings());
}
