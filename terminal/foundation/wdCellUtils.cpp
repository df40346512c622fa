/*
 * Reads and writes one-byte character cells, unwraps custom data cells into plain variants, and
 * converts variants to numbers or number text. Characters cross between Unicode and the process's
 * 8-bit code page through one pair of helpers, where 0 stands for a character with no counterpart.
 * The number functions share one text step, so both accept either decimal mark.
 */
#include "terminal/foundation/wdCellUtils.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/values/VekTypes.h"

char32_t First(const Variant& Value) {
  if (!VarIsStr(Value)) return 0;
  const std::string s = VarToStr(Value);
  size_t pos = 0;
  return s.empty() ? 0 : Utf8Next(s, pos);
}

char32_t cellutils::AnsiToUnicode(uint8_t Byte) {
  if (Byte < 128) return Byte;
  const char32_t c = CodePageToUnicode(Byte, GetAnsiCodePage());
  // U+FFFD is the Unicode replacement character; turning it into 0 leaves callers a single value
  // to test.
  return c == 0xFFFD ? 0 : c;
}

uint8_t UnicodeToAnsi(char32_t Char) {
  if (Char < 128) return uint8_t(Char);
  const int b = UnicodeToCodePage(Char, GetAnsiCodePage());
  return b < 0 ? 0 : uint8_t(b);
}

char32_t GetVekChar(TVekRecord* Record, TVekColumn* Column) {
  if (!Record || !Column || Column->DataType() != dtChar) return 0;
  const void* data = nullptr;
  int32_t size = 0;
  if (!Record->GetDataP(Column, data, size) || !data || size < 1) return 0;
  return AnsiToUnicode(*static_cast<const uint8_t*>(data));
}

void SetVekChar(TVekRecord* Record, TVekColumn* Column, char32_t Char) {
  if (!Record || !Column || Column->DataType() != dtChar) return;
  const uint8_t b = UnicodeToAnsi(Char);
  Record->SetDataP(Column, &b, 1);
}

Variant GetVekVariant(TVekRecord* Record, TVekColumn* Column, bool KeepArray) {
  Variant v = Record->ValueC(Column);
  if (Column->DataType() != dtCustomData || !VarIsType(v, varUnknown)) return v;
  // Custom data that does not offer IVekExportable goes back as the interface variant it was.
  IRef<IVekExportable> e = Supports<IVekExportable>(v.AsInterface());
  if (!e) return v;
  v = e->AsVariant();
  if (VarIsArray(v) && !KeepArray) {
    // The bounds are read from the array, so the first element is found whatever index it starts
    // at; high below low means no elements.
    const int32_t low = VarArrayLowBound(v, 1), high = VarArrayHighBound(v, 1);
    return high >= low ? VarArrayGet(v, {low}) : Null();
  }
  return v;
}

std::string VarToDoubleStr(const Variant& Value, const TFormatSettings& Settings) {
  if (VarIsType(Value, varDouble) || VarIsType(Value, varDate))
    return FloatToStrF(Value.AsDouble(), ffGeneral, 18, 0, Settings);
  std::string s = VarToStr(Value);
  const char sep = Settings.DecimalSeparator;
  // With "," as separator, "1.5" becomes "1,5"; a text that already uses the separator stays as it
  // is.
  const size_t at = s.find(sep == '.' ? ',' : '.');
  if (at != std::string::npos) s[at] = sep;
  return s;
}

double VarToDouble(const Variant& Value, const TFormatSettings& Settings) {
  if (VarIsType(Value, varDouble) || VarIsType(Value, varDate)) return Value.AsDouble();
  return StrToFloat(VarToDoubleStr(Value, Settings), Settings);
}
