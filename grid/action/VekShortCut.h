#pragma once
// Shortcuts in the platform's 16-bit form: scShift, scCtrl, scAlt plus a virtual-key code, with the
// English key names of the menus, and the conversions from and to Qt key events.
#include <cstdint>
#include <string>
#include <vector>

#include <QKeySequence>

class QKeyEvent;

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

constexpr TShortCut ShortCut(uint16_t key, TShortCut modifiers) { return TShortCut((key & 0xFF) | modifiers); }

// "Shift+Ctrl+F5", "Alt+1"; empty for 0 or a key without a name.
std::string ShortCutToText(TShortCut shortCut);
// Modifiers in any order and case ("ctrl+shift+f5"); 0 when the text names no key.
TShortCut TextToShortCut(const std::string& text);

// The shortcut of a key press (0 for a bare modifier or a key without a virtual-key code).
TShortCut ShortCutFromKeyEvent(const QKeyEvent* event);
// Virtual-key code of a Qt key (0 when none) and back.
uint16_t QtKeyToVirtualKey(int qtKey, bool keypad = false);
QKeySequence ShortCutToKeySequence(TShortCut shortCut);

using TShortCutList = std::vector<TShortCut>;
