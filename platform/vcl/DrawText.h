#pragma once
// Formatted text as the platform's DrawText lays it out: alignment, word breaks, ellipses, prefixes,
// tabs, rectangle calculation and string modification.
#include <cstdint>
#include <string>

#include "platform/vcl/Types.h"

class TCanvas;

// DrawText flags.
constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                   DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
                   DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000,
                   DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
                   DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
                   DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;

// The text-format set as a mask: element n is bit n.
using TTextFormat = uint32_t;
constexpr TTextFormat tfBottom = 1u << 0;
constexpr TTextFormat tfCalcRect = 1u << 1;
constexpr TTextFormat tfCenter = 1u << 2;
constexpr TTextFormat tfEditControl = 1u << 3;
constexpr TTextFormat tfEndEllipsis = 1u << 4;
constexpr TTextFormat tfPathEllipsis = 1u << 5;
constexpr TTextFormat tfExpandTabs = 1u << 6;
constexpr TTextFormat tfExternalLeading = 1u << 7;
constexpr TTextFormat tfLeft = 1u << 8;
constexpr TTextFormat tfModifyString = 1u << 9;
constexpr TTextFormat tfNoClip = 1u << 10;
constexpr TTextFormat tfNoPrefix = 1u << 11;
constexpr TTextFormat tfRight = 1u << 12;
constexpr TTextFormat tfRtlReading = 1u << 13;
constexpr TTextFormat tfSingleLine = 1u << 14;
constexpr TTextFormat tfTop = 1u << 15;
constexpr TTextFormat tfVerticalCenter = 1u << 16;
constexpr TTextFormat tfWordBreak = 1u << 17;
constexpr TTextFormat tfHidePrefix = 1u << 18;
constexpr TTextFormat tfNoFullWidthCharBreak = 1u << 19;
constexpr TTextFormat tfPrefixOnly = 1u << 20;
constexpr TTextFormat tfTabStop = 1u << 21;
constexpr TTextFormat tfWordEllipsis = 1u << 22;
constexpr TTextFormat tfComposited = 1u << 23;

// The DrawText flags of a text-format set (composited has none).
uint32_t TextFormatToDT(TTextFormat format);

// Draws (or with DT_CALCRECT measures) text in rect with the canvas's font, on the brush colour unless the
// brush is clear. DT_CALCRECT sets rect's right and bottom to the laid-out text; DT_MODIFYSTRING writes an
// ellipsed text back. Returns the height of the text (from rect's top to the text's bottom when centred
// or bottom-aligned).
int DrawText(TCanvas& canvas, std::string& text, TRect& rect, uint32_t flags);
