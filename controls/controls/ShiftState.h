#pragma once
// The key-modifier set of the controls and the grid: Shift, Alt and Ctrl as bits.
#include <cstdint>

using TShiftState = uint8_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;
