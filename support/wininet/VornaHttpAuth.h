#pragma once
// One-line Base64 and uuencode of byte strings (the Basic authorization value).
#include "platform/rtl/RtlString.h"

#include <cstddef>

enum THttpEncoding { encUUEncode, encBase64, encMime };

AnsiString EncodeLine(THttpEncoding Encoding, const void* Data, size_t Len);
AnsiString EncodeStr(THttpEncoding Encoding, const AnsiString& Str);
