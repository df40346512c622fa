/*
 * Translates shortcuts between their 16-bit form, menu text and Qt keys, with the virtual-key code
 * in the low byte as the common middle step. Text goes through KeyName and Qt keys through
 * QtKeyToVirtualKey. The way back searches these same functions for a match, apart from a few code
 * ranges that are computed directly, so a name or key added to the forward mapping must stay
 * unambiguous. An empty string, 0 or an empty sequence reports that there is no such key. No state
 * is kept between calls.
 */
#include "grid/action/VekShortCut.h"

#include <QKeyEvent>

#include "platform/rtl/RtlString.h"

namespace {

struct TKeyName {
  uint16_t Key;
  const char* Name;
};

// The menus' names of keys that are not letters, digits or function keys.
constexpr TKeyName KeyNames[] = {
    {0x08, "BkSp"},   {0x09, "Tab"},     {0x0D, "Enter"},  {0x1B, "Esc"},    {0x20, "Space"},
    {0x21, "PgUp"},   {0x22, "PgDn"},    {0x23, "End"},    {0x24, "Home"},   {0x25, "Left"},
    {0x26, "Up"},     {0x27, "Right"},   {0x28, "Down"},   {0x2D, "Ins"},    {0x2E, "Del"},
    {0x13, "Pause"},  {0x2C, "PrtSc"},   {0x6A, "Num *"},  {0x6B, "Num +"},  {0x6D, "Num -"},
    {0x6E, "Num Del"}, {0x6F, "Num /"},  {0xBA, ";"},      {0xBB, "="},      {0xBC, ","},
    {0xBD, "-"},      {0xBE, "."},       {0xBF, "/"},      {0xC0, "`"},      {0xDB, "["},
    {0xDC, "\\"},     {0xDD, "]"},       {0xDE, "'"}};

// Letters and digits have their ASCII code as key code, so they are returned as they are. The two
// numbered ranges are computed: 0x74 - 0x6F gives "F5" and 0x63 - 0x60 gives "Num 3". The rest
// comes from the table.
std::string KeyName(uint16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= 0x70 && key <= 0x87) return "F" + std::to_string(key - 0x6F);
  if (key >= 0x60 && key <= 0x69) return "Num " + std::to_string(key - 0x60);
  for (const auto& k : KeyNames)
    if (k.Key == key) return k.Name;
  // Both text conversions take the empty name as "no such key", so a key must not be given an
  // empty name in the table.
  return {};
}

} // namespace

// The key is looked up first, so modifiers without a named key give an empty text and not "Ctrl+".
// For 0x6074 the low byte 0x74 is F5 and the bits 0x2000 and 0x4000 are set, which gives
// "Shift+Ctrl+F5".
std::string ShortCutToText(TShortCut shortCut) {
  const std::string name = KeyName(shortCut & 0xFF);
  if (name.empty()) return {};
  std::string r;
  if (shortCut & scShift) r += "Shift+";
  if (shortCut & scCtrl) r += "Ctrl+";
  if (shortCut & scAlt) r += "Alt+";
  return r + name;
}

// For "ctrl+shift+f5" the first round strips "ctrl+", the second "shift+", and the third finds
// nothing and ends the loop. The rest, "f5", matches key 0x74, so the result is 0x6074.
TShortCut TextToShortCut(const std::string& text) {
  TShortCut mods = 0;
  std::string rest = text;
  // strips one modifier prefix at a time; a lone "+" or "-" is a key
  for (bool again = true; again;) {
    again = false;
    for (auto [prefix, bit] : {std::pair{"shift+", scShift}, {"ctrl+", scCtrl}, {"alt+", scAlt}}) {
      const size_t n = std::char_traits<char>::length(prefix);
      // The text must be longer than the prefix, so something is always left to look up as the
      // key. "Ctrl+" alone stays whole, matches no name and gives 0.
      if (rest.size() > n && SameText(rest.substr(0, n), prefix)) {
        mods |= bit;
        rest.erase(0, n);
        again = true;
      }
    }
  }
  // Searching through KeyName keeps parsing and printing in step. Code 0 is left out because a
  // result of 0 means no key.
  for (uint16_t key = 1; key < 256; ++key) {
    const std::string name = KeyName(key);
    if (!name.empty() && SameText(name, rest)) return TShortCut(key | mods);
  }
  return 0;
}

uint16_t QtKeyToVirtualKey(int k, bool keypad) {
  // Keypad digits and signs have codes of their own, so they are tested before the main keys.
  // Other keys pressed on the keypad, such as Enter, fall through to the common mapping.
  if (keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t(0x60 + (k - Qt::Key_0));
    switch (k) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Period: return 0x6E;
    case Qt::Key_Slash: return 0x6F;
    default: break;
    }
  }
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(0x70 + (k - Qt::Key_F1));
  switch (k) {
  case Qt::Key_Backspace: return 0x08;
  // Qt reports Shift+Tab as Key_Backtab, so both must give the Tab code.
  case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
  case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
  case Qt::Key_Escape: return 0x1B;
  case Qt::Key_Space: return 0x20;
  case Qt::Key_PageUp: return 0x21;
  case Qt::Key_PageDown: return 0x22;
  case Qt::Key_End: return 0x23;
  case Qt::Key_Home: return 0x24;
  case Qt::Key_Left: return 0x25;
  case Qt::Key_Up: return 0x26;
  case Qt::Key_Right: return 0x27;
  case Qt::Key_Down: return 0x28;
  case Qt::Key_Insert: return 0x2D;
  case Qt::Key_Delete: return 0x2E;
  case Qt::Key_Pause: return 0x13;
  case Qt::Key_Print: return 0x2C;
  // From here on a sign and its shifted partner on a US layout share one code, because Qt reports
  // the character while the code stands for the physical key.
  case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
  case Qt::Key_Equal: case Qt::Key_Plus: return 0xBB;
  case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
  case Qt::Key_Minus: case Qt::Key_Underscore: return 0xBD;
  case Qt::Key_Period: case Qt::Key_Greater: return 0xBE;
  case Qt::Key_Slash: case Qt::Key_Question: return 0xBF;
  case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
  case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
  case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
  case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
  case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
  default: return 0;
  }
}

TShortCut ShortCutFromKeyEvent(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const uint16_t key = QtKeyToVirtualKey(e->key(), m & Qt::KeypadModifier);
  // Leaving before the modifiers are added keeps a bare Ctrl press from becoming a shortcut of
  // 0x4000 with no key.
  if (!key) return 0;
  TShortCut r = key;
  // a shifted digit or sign arrives as its shifted character; the virtual key is the same
  if (m & Qt::ShiftModifier) r |= scShift;
  if (m & Qt::ControlModifier) r |= scCtrl;
  if (m & Qt::AltModifier) r |= scAlt;
  return r;
}

QKeySequence ShortCutToKeySequence(TShortCut s) {
  const uint16_t key = s & 0xFF;
  int qt = 0;
  // Qt's codes for digits and capital letters are their ASCII codes too, so no conversion is
  // needed.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) qt = key;
  else if (key >= 0x70 && key <= 0x87) qt = Qt::Key_F1 + (key - 0x70);
  else if (key >= 0x60 && key <= 0x69) qt = (Qt::Key_0 + (key - 0x60)) | Qt::KeypadModifier;
  else
    for (int k : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp,
                  Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down,
                  Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Pause, Qt::Key_Print, Qt::Key_Semicolon, Qt::Key_Equal,
                  Qt::Key_Comma, Qt::Key_Minus, Qt::Key_Period, Qt::Key_Slash, Qt::Key_QuoteLeft,
                  Qt::Key_BracketLeft, Qt::Key_Backslash, Qt::Key_BracketRight, Qt::Key_Apostrophe})
      if (QtKeyToVirtualKey(k) == key) {
        // The first match wins, and the list names one Qt key per code: 0x09 comes back as
        // Key_Tab, not Key_Backtab.
        qt = k;
        break;
      }
  // Without a key the modifiers are dropped as well, and the sequence is empty.
  if (!qt) return {};
  if (s & scShift) qt |= Qt::ShiftModifier;
  if (s & scCtrl) qt |= Qt::ControlModifier;
  if (s & scAlt) qt |= Qt::AltModifier;
  return QKeySequence(qt);
}
