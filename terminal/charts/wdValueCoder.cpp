/*
 * Stores two borrowed pointers and formats volumes, passing zero as the number of decimals.
 */
#include "terminal/charts/wdValueCoder.h"

#include "platform/rtl/SysUtils.h"

TBaseCoder::TBaseCoder(ISettingsObserver* owner, TVekParams* params) : fParams(params), fOwner(owner) {}

std::string TBaseCoder::DisplayVolume(double value) {
  return FloatToStrF(value, ffNumber, 18, 0, FormatSettings());
}
