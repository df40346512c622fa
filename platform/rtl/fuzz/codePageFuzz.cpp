// Decodes arbitrary bytes as UTF-8, UTF-16 and every supported 8-bit code page, and checks the
// round trips the rest of the system relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/RtlString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // UTF-8: walking the text, sanitizing it, counting and copying characters
  size_t count = 0;
  for (size_t pos = 0; pos < bytes.size(); ++count)
    (void)Utf8Next(bytes, pos);
  if (count != Utf8Length(bytes)) __builtin_trap();
  std::string clean = Utf8Sanitize(bytes);
  if (!IsValidUtf8(clean)) __builtin_trap();
  if (IsValidUtf8(bytes) && clean != bytes) __builtin_trap();
  if (Utf16ToUtf8(Utf8ToUtf16(clean)) != clean) __builtin_trap();
  if (Utf32ToUtf8(Utf8ToUtf32(clean)) != clean) __builtin_trap();
  (void)Utf8Copy(bytes, size % 7, size % 5);
  (void)Utf8Offset(bytes, size % 11);
  (void)AnsiUpperCase(bytes);
  (void)AnsiLowerCase(bytes);

  // UTF-16 from the bytes as code units, unpaired surrogates among them
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2)
    units[i / 2] = char16_t(data[i] | data[i + 1] << 8);
  if (!IsValidUtf8(Utf16ToUtf8(units))) __builtin_trap();

  for (unsigned page : {CP_1251, CP_866, CP_KOI8_R, CP_ISO8859_5, CP_LATIN1}) {
    // every byte of an 8-bit text survives the trip through UTF-8 and UTF-16
    std::string utf8 = CodePageToUtf8(bytes, page);
    if (!IsValidUtf8(utf8)) __builtin_trap();
    if (Utf8ToCodePage(utf8, page) != bytes) __builtin_trap();
    if (Utf16ToCodePage(CodePageToUtf16(bytes, page), page) != bytes) __builtin_trap();
    // UTF-8 text into the page: one byte a character, the missing ones counted
    size_t replaced = 0;
    std::string back = Utf8ToCodePage(clean, page, '?', &replaced);
    if (back.size() != Utf8Length(clean) || replaced > back.size()) __builtin_trap();
  }
  return 0;
}
