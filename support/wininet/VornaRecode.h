#pragma once
// Recoding of 8-bit Cyrillic text between KOI8-R, Windows-1251, ISO 8859-5 and code page 866.
#include "platform/rtl/RtlString.h"

#include <cstddef>
#include <string>

enum TEncoding { encNone, encKoi8_r, encWindows, encWindows_1251, encIso8859_5, encDos, encUTF8 };

// Text (UTF-8) from the 8-bit string Str, recoded from From to To.
std::string recode_to_str(const AnsiString& Str, TEncoding From, TEncoding To);
// Recodes Len bytes in place; pairs without a table leave the bytes as they are.
void recode_buf(void* Buf, size_t Len, TEncoding From, TEncoding To);
TEncoding match_encoding(const std::string& Name);
std::string encoding_name(TEncoding E);
