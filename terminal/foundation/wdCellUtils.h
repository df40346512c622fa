#pragma once
// Store cells as variants and characters, and numbers in the locale's decimal form.
#include <cstdint>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

class TVekColumn;
class TVekRecord;

// The first character of a string variant; 0 for an empty string or any other variant.
char32_t First(const Variant& Value);
// A Char column's byte as a character (0 when null or another column type); SetVekChar stores the
// character's 8-bit form.
char32_t GetVekChar(TVekRecord* Record, TVekColumn* Column);
void SetVekChar(TVekRecord* Record, TVekColumn* Column, char32_t Char);
// The cell; a CustomData value that is exportable as its variant, an array of it (unless KeepArray)
// as its first element, or Null when empty.
Variant GetVekVariant(TVekRecord* Record, TVekColumn* Column, bool KeepArray = false);
// Through the process's 8-bit code page; below 128 unchanged, 0 when it has no such character. In a
// namespace of its own: the application base has a function of the same name with other rules.
namespace cellutils {
char32_t AnsiToUnicode(uint8_t Byte);
}
using cellutils::AnsiToUnicode;
uint8_t UnicodeToAnsi(char32_t Char);
// A Double or date as general text of up to 18 digits; other values as their text with the decimal
// point made the locale's (the first "," when the separator is ".", else the first ".").
std::string VarToDoubleStr(const Variant& Value, const TFormatSettings& Settings = FormatSettings());
// Raises EConvertError for a text that is no number.
double VarToDouble(const Variant& Value, const TFormatSettings& Settings = FormatSettings());
