/*
 * Copies rows of a store view into a table of an external database through ADO and keeps that
 * table in step with later changes. The settings supply the connection text, the table name and
 * the column map. Activation opens the connection, asks the provider how it treats names, finds
 * the table in the catalog, builds one insert, one update and one delete statement, then types and
 * prepares their parameters. These steps depend on each other in that order. Afterwards each row
 * event passes through a transaction wrapper to a shared execute step, which fills the parameters
 * from the row by way of bindings common to the three statements.
 */
#include "export/RTADO.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/win/CryptProtect.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.ViewStorage.h"
#include "store/values/VekTypes.h"

namespace {

// Takes an unsigned char so that the bytes of a multi-byte UTF-8 character, 0x80 and up, compare
// as large values and count as no letter, whatever the locale.
bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Encodes one UTF-16 unit as one, two or three bytes. U+00AB becomes 0xC2 0xAB: 0xC0 with the
// upper bits 2, then 0x80 with the lower six bits 0x2B. Surrogate pairs are not combined.
std::string Utf8Of(char16_t c) {
  std::string r;
  if (c < 0x80)
    r += char(c);
  else if (c < 0x800)
    r += char(0xC0 | (c >> 6)), r += char(0x80 | (c & 0x3F));
  else
    r += char(0xE0 | (c >> 12)), r += char(0x80 | ((c >> 6) & 0x3F)), r += char(0x80 | (c & 0x3F));
  return r;
}

// The first character of a UTF-8 text (0 for an empty one or a character outside the BMP).
char16_t FirstChar(const std::string& s) {
  // The text has to be exactly one character long. "[[" gives 0 too, because an ASCII lead byte is
  // accepted only at size 1, and a four-byte character is turned away here.
  if (s.size() != 1 && s.size() != 2 && s.size() != 3) return 0;
  unsigned char c = s[0];
  if (c < 0x80) return s.size() == 1 ? c : 0;
  // The lead byte tells the length: 110 in its top three bits means two bytes, 1110 in its top
  // four means three. A lead byte that disagrees with the size falls through to 0.
  if ((c >> 5) == 6 && s.size() == 2) return char16_t(((c & 0x1F) << 6) | (s[1] & 0x3F));
  if ((c >> 4) == 14 && s.size() == 3)
    return char16_t(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
  return 0;
}

// The longest text a number of the type converts to.
int64_t NumberTextLength(TVekDataType t) {
  switch (t) {
  case dtInt8:
    return 4; // -128
  case dtInt16:
    return 6;
  case dtInt32:
    return 11;
  case dtUInt8:
    return 3;
  case dtUInt16:
    return 5;
  case dtUInt32:
    return 10;
  case dtInt64:
  case dtUInt64:
    // Both extremes take 20 characters: the sign and 19 digits of -9223372036854775808, and the 20
    // digits of 18446744073709551615.
    return 20;
  case dtCurrency:
    return 17; // 15 significant digits, a sign and the separator; never an exponent
  default:
    return 22; // -1.23456789012345E-308
  }
}

// Rule 1 folds to upper case and rule 2 to lower case; with other values the text stays as it is.
// Equals treats rule 8 itself before it comes here.
std::string Fold(const std::string& s, int32_t rule) {
  return rule == 1 ? AnsiUpperCase(s) : rule == 2 ? AnsiLowerCase(s) : s;
}

// The key is a copy, so trimming leaves the caller's text alone. A key of blanks only becomes
// empty in the first erase; the second then erases from position 0 of an empty string, which is
// allowed.
bool IsPasswordKey(std::string key) {
  key.erase(0, key.find_first_not_of(" \t"));
  key.erase(key.find_last_not_of(" \t") + 1);
  return AnsiSameText(key, "Password") || AnsiSameText(key, "PWD");
}

// Calls Fn(valueStart, valueEnd) for the value of each password item of a connection text.
template <class F> void EachPassword(const std::string& s, F Fn) {
  // The offsets handed to Fn count from the start of s. They stop being right for later items as
  // soon as a replacement changes the length of the text.
  for (auto& item : ConnectionItemSpans(s))
    if (IsPasswordKey(s.substr(item.KeyStart, item.KeyEnd - item.KeyStart)))
      Fn(item.ValueStart, item.ValueEnd);
}

// Replaces each password value by Fn(plain value).
template <class F> std::string MapPasswords(const std::string& s, F Fn) {
  // The spans are collected first and replaced from last to first, so a longer or shorter value
  // moves no span still to be done. With values at 4 to 5 and 15 to 17, growing the first by ten
  // characters would push the second to 25; done last, it disturbs nothing.
  std::vector<std::pair<size_t, size_t>> spans;
  EachPassword(s, [&](size_t b, size_t e) { spans.emplace_back(b, e); });
  std::string out = s;
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    out.replace(it->first, it->second - it->first, Fn(s.substr(it->first, it->second - it->first)));
  return out;
}

// An empty folder stands for the default one. Load and Save both resolve it here, so a password is
// unprotected with the same folder it was protected with.
std::string ProtectFolderOf(const std::string& f) {
  return f.empty() ? DefaultProtectFolder() : f;
}

} // namespace

// ---- names -------------------------------------------------------------------------------------------

void SplitFullName(const std::string& FullName, std::string& Schema, std::string& Table) {
  // Only the first dot separates: "a.b.c" gives schema "a" and table "b.c". Without a dot the
  // schema is cleared, which later means that any schema may match.
  size_t dot = FullName.find('.');
  if (dot == std::string::npos) {
    Schema.clear();
    Table = FullName;
  } else {
    Schema = FullName.substr(0, dot);
    Table = FullName.substr(dot + 1);
  }
}

// Joins the names without quotes, for messages. The name used in SQL is put together from encoded
// parts in OpenTarget.
std::string UniteFullName(const std::string& Schema, const std::string& Table) {
  return Schema.empty() ? Table : Schema + "." + Table;
}

// Overwriting byte by byte keeps the length, so the offsets measured on Connection fit the copy
// for each password in it and no reverse order is needed here.
std::string MaskPasswords(const std::string& Connection) {
  std::string out = Connection;
  EachPassword(Connection, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      out[i] = '*';
  });
  return out;
}

// ---- features ----------------------------------------------------------------------------------------

void TAdoFeatures::Update(TADOConnection* Connection) {
  // The pointer is kept even when the connection is closed or null, because FindTargetTable tests
  // it later. In that case the features keep their earlier values.
  FConnection = Connection;
  if (!Connection || !Connection->Connected()) return;
  // Each property is read in a try of its own, so one that the provider does not offer costs only
  // its own value. Without transactions RowChange and DoReloadAll write straight through, with no
  // begin, commit or rollback.
  try {
    SupportsTransactions = Connection->Properties("Transaction DDL").AsInteger() > 0;
  } catch (...) {
    SupportsTransactions = false;
  }
  try {
    SimpleIdentifierCase = Connection->Properties("Identifier Case Sensitivity").AsInteger();
  } catch (...) {
    // The fallback treats plain names as folded to upper case, so "price" finds a catalog name
    // "PRICE".
    SimpleIdentifierCase = 1;
  }
  try {
    QuotedIdentifierCase = Connection->Properties("Quoted Identifier Sensitivity").AsInteger();
  } catch (...) {
    // With 4, Fold changes nothing: quoted names are taken to keep their case.
    QuotedIdentifierCase = 4;
  }
  try {
    DatabaseProductName = Connection->Properties("DBMS Name").AsString();
  } catch (...) {
    DatabaseProductName.clear();
  }
  InvalidChars.clear();
  // Zero means "not reported yet". A QUOTE row fills only the sides still unset, while a prefix or
  // suffix row overwrites its own side and lends its character to the other if that is unset. So a
  // provider reporting "[" and "]" besides a plain quote ends up with the brackets, and one
  // reporting only a quote uses it on both sides.
  char16_t prefix = 0, suffix = 0;
  try {
    auto rs = Connection->OpenSchema(siDBInfoLiterals);
    for (rs->First(); !rs->Eof(); rs->Next()) {
      std::string name = rs->FieldByName("LITERALNAME").AsString();
      if (AnsiSameText(name, "CHAR_LITERAL")) {
        const Variant& v = rs->FieldByName("INVALIDCHARS");
        InvalidChars = v.IsNull() ? std::string() : v.AsString();
        continue;
      }
      bool quote = AnsiSameText(name, "QUOTE"), pre = AnsiSameText(name, "QUOTE_PREFIX"),
           suf = AnsiSameText(name, "QUOTE_SUFFIX");
      if (!quote && !pre && !suf) continue;
      const Variant& v = rs->FieldByName("LITERALVALUE");
      char16_t c = v.IsNull() ? 0 : FirstChar(v.AsString());
      if (quote) {
        if (!prefix) prefix = c;
        if (!suffix) suffix = c;
      } else if (pre) {
        prefix = c;
        if (!suffix) suffix = c;
      } else {
        suffix = c;
        if (!prefix) prefix = c;
      }
    }
  } catch (...) {
  }
  // A provider without usable literals, or one whose literal rowset cannot be opened, gets the
  // double quote of standard SQL. Neither side is left at zero, which Utf8Of would turn into a NUL
  // byte inside the statements.
  QuotePrefix = prefix ? prefix : u'"';
  QuoteSuffix = suffix ? suffix : u'"';
}

bool TAdoFeatures::IsQuoted(const std::string& S) const {
  // The text must be longer than both quotes together, so a bare pair of quotes with nothing
  // between them is not a quoted name.
  std::string p = Utf8Of(QuotePrefix), s = Utf8Of(QuoteSuffix);
  return S.size() > p.size() + s.size() && S.compare(0, p.size(), p) == 0 &&
         S.compare(S.size() - s.size(), s.size(), s) == 0 && Utf8Length(S) > 2;
}

bool TAdoFeatures::NeedQuotes(const std::string& S) const {
  // A plain name starts with an ASCII letter or underscore, goes on with letters, digits and
  // underscores, and is none of the words listed below in any case. Encode quotes names anyway;
  // the answer here only decides whether the name is folded before that.
  for (char c : S)
    if (InvalidChars.find(c) != std::string::npos) return true;
  if (S.empty()) return false;
  if (S[0] != '_' && !IsAsciiLetter(S[0])) return true;
  for (size_t i = 1; i < S.size(); ++i)
    if (S[i] != '_' && !IsAsciiLetter(S[i]) && !IsDigit(S[i])) return true;
  static const char* const words[] = {"DATE", "DATETIME", "DESCRIPTION", "INDEX", "LAST",
                                      "NAME", "OPEN",     "TEXT",        "TIME",  "VALUE"};
  for (const char* w : words)
    if (AnsiSameText(S, w)) return true;
  return false;
}

std::string TAdoFeatures::MakeQuoted(const std::string& S) const {
  // The closing quote is doubled inside the name so that it does not end the identifier early:
  // with brackets, a]b becomes [a]]b]. The opening quote needs no doubling. Equals undoes this
  // step.
  std::string suffix = Utf8Of(QuoteSuffix), out = Utf8Of(QuotePrefix);
  for (size_t i = 0; i < S.size();) {
    if (S.compare(i, suffix.size(), suffix) == 0) {
      out += suffix + suffix;
      i += suffix.size();
    } else {
      out += S[i++];
    }
  }
  return out + suffix;
}

std::string TAdoFeatures::Encode(const std::string& Name) const {
  if (Name.empty()) return {};
  // A quoted name may follow another case rule than a plain one. With plain names folded to upper
  // case and rule 4 for quoted ones, "Price" sets fold but stays "Price" between its quotes; with
  // rule 1 for quoted ones it goes out as "PRICE".
  bool fold = NeedQuotes(Name) || (SimpleIdentifierCase == 1 && Name != AnsiUpperCase(Name)) ||
              (SimpleIdentifierCase == 2 && Name != AnsiLowerCase(Name));
  // every identifier is quoted; the case folding applies where the provider would fold the plain name
  return MakeQuoted(fold ? Fold(Name, QuotedIdentifierCase) : Name);
}

// Replaces byte by byte what cannot stand in a parameter name, a leading digit included:
// "2nd-Price" becomes "_nd_Price". Different names can come out the same, as "A-B" and "A_B" do,
// so BuildStatements makes them unique afterwards.
std::string TAdoFeatures::EncodeParamName(const std::string& ParamName) {
  std::string r = ParamName;
  for (size_t i = 0; i < r.size(); ++i) {
    unsigned char c = r[i];
    if (c != '_' && !IsAsciiLetter(c) && (i == 0 || !IsDigit(c))) r[i] = '_';
  }
  return r;
}

bool TAdoFeatures::Equals(const std::string& AnyName, const std::string& AdoName) const {
  // Identical names match before any quoting or folding is considered, so a table whose own name
  // begins and ends with quote characters can still be found.
  if (AnyName == AdoName) return true;
  // the name as the provider reads it: a quoted one without its quotes, a plain one folded
  const bool quoted = IsQuoted(AnyName);
  std::string name = AnyName;
  if (quoted) {
    std::string p = Utf8Of(QuotePrefix), s = Utf8Of(QuoteSuffix);
    name = name.substr(p.size(), name.size() - p.size() - s.size());
    // Turns each doubled closing quote back into one: in a]]b the erase at 1 leaves a]b, and the
    // search goes on behind the bracket that stays, so the survivor is not paired again.
    for (size_t at = 0; (at = name.find(s + s, at)) != std::string::npos; at += s.size())
      name.erase(at, s.size());
  }
  // Only the asked name is folded; the catalog name is compared as it stands. Under rule 1 "price"
  // equals "PRICE" but not "Price", whereas rule 8 ignores case on both sides.
  const int32_t rule = quoted ? QuotedIdentifierCase : SimpleIdentifierCase;
  if (rule == 8) return AnsiCompareText(name, AdoName) == 0;
  return Fold(name, rule) == AdoName;
}

void TAdoFeatures::FindTargetTable(std::string& SchemaName, std::string& TableName) const {
  // the first match, unless a later table has the very names (PostgreSQL may hold "T" and "t")
  auto scan = [&](const std::string& schemaAsked, const std::string& tableAsked, std::string& schemaFound,
                  std::string& tableFound) {
    // The restrictions are catalog, schema and table, null leaving one open. They only narrow the
    // rowset; whether a row matches is decided below against the caller's names, not against the
    // folded ones a second scan may ask for.
    auto rs = FConnection->OpenSchema(
        siTables, {Variant::MakeNull(), schemaAsked.empty() ? Variant::MakeNull() : Variant(schemaAsked),
                   Variant(tableAsked)});
    bool found = false;
    for (rs->First(); !rs->Eof(); rs->Next()) {
      const Variant& type = rs->FieldByName("TABLE_TYPE");
      // Types beginning with SYSTEM, such as a system table or view, are passed over. A row
      // without a type is kept.
      if (!type.IsNull() && AnsiUpperCase(type.AsString()).rfind("SYSTEM", 0) == 0) continue;
      const Variant& schema = rs->FieldByName("TABLE_SCHEMA");
      std::string rowSchema = schema.IsNull() ? std::string() : schema.AsString();
      std::string rowTable = rs->FieldByName("TABLE_NAME").AsString();
      if (!SchemaName.empty() && !Equals(SchemaName, rowSchema)) continue;
      if (!Equals(TableName, rowTable)) continue;
      const bool exact = rowTable == TableName && (SchemaName.empty() || rowSchema == SchemaName);
      if (!found || exact) {
        found = true;
        schemaFound = rowSchema;
        tableFound = rowTable;
      }
      if (exact) break;
    }
    return found;
  };
  if (FConnection && FConnection->Connected()) {
    // The result goes into locals first, so a failed search leaves the caller's names as they were
    // and the exception shows what was asked for.
    std::string schema, table;
    bool found = scan(SchemaName, TableName, schema, table);
    // a driver that matches catalog names exactly (psqlODBC) is asked again for the names folded as
    // the provider folds plain ones
    if (!found && !IsQuoted(TableName) && !IsQuoted(SchemaName)) {
      const std::string s = Fold(SchemaName, SimpleIdentifierCase), t = Fold(TableName, SimpleIdentifierCase);
      // A second query makes sense only if folding changed something. With lower-case folding
      // "Quotes" is asked again as "quotes", and Equals then accepts that row for the original
      // "Quotes".
      if (s != SchemaName || t != TableName) found = scan(s, t, schema, table);
    }
    if (found) {
      SchemaName = schema;
      TableName = table;
      return;
    }
  }
  // A missing or closed connection ends here as well, with the same message as an unknown table.
  throw Exception(Format("Target table %s not found", {UniteFullName(SchemaName, TableName)}));
}

bool TAdoFeatures::CheckCompatible(TVekColumn* Column, const TADODataSet& Rowset, bool Silent,
                                   int32_t& FieldType, TConversionRule& Conversion) const {
  // Reads the target column from the row on which Rowset stands; the caller does the positioning.
  // A null length counts as 0, so a character column that reports no length is refused for a
  // number.
  std::string target = Rowset.FieldByName("COLUMN_NAME").AsString();
  const Variant& typeV = Rowset.FieldByName("DATA_TYPE");
  int32_t type = typeV.IsNull() ? 0 : typeV.AsInteger();
  const Variant& lenV = Rowset.FieldByName("CHARACTER_MAXIMUM_LENGTH");
  int64_t length = lenV.IsNull() ? 0 : lenV.AsInt64();
  const Variant& nullV = Rowset.FieldByName("IS_NULLABLE");
  bool nullable = !nullV.IsNull() && nullV.AsBoolean();
  bool text = type == DBTYPE_STR || type == DBTYPE_WSTR;

  // The outputs are reset before any test, so a refused column leaves no rule from an earlier call
  // behind. NullAsValue makes ApplyConversion write a single blank for null in nullable text
  // columns of a DBASE source.
  Conversion.ConversionType = ctNone;
  Conversion.NullAsValue = nullable && text && DatabaseProductName == "DBASE";
  FieldType = adEmpty;

  // Both kinds of refusal end here: with Silent the caller gets false, otherwise an exception
  // naming the two columns.
  auto fail = [&](bool lengthFault) {
    if (Silent) return false;
    throw Exception(Format(lengthFault ? "Target field %s length is less than required for source field %s"
                                       : "Target field %s type does not match source field %s",
                           {target, Column->Name()}));
  };
  auto in = [&](std::initializer_list<int32_t> set) {
    return type <= 255 && std::find(set.begin(), set.end(), type) != set.end();
  };
  using enum TConversionType;
  // integers: the accepted set, the parameter type, and the text conversion for character targets
  // a number's text must fit: the longest its conversion gives (sign, digits, separator, exponent)
  auto integer = [&](std::initializer_list<int32_t> set, int32_t param, TConversionType toText) {
    // The type is tested before the length. An Int32 needs 11 characters for -2147483648, so a
    // text column of 10 is refused and one of 11 is accepted with a text parameter and the
    // conversion in toText. Numeric targets take the parameter type given and no conversion.
    if (!in(set)) return fail(false);
    if (text && length < NumberTextLength(Column->DataType())) return fail(true);
    FieldType = text ? int32_t(adVarChar) : param;
    if (text) Conversion.ConversionType = toText;
    return true;
  };
  constexpr int32_t I2 = DBTYPE_I2, I4 = DBTYPE_I4, R4 = DBTYPE_R4, R8 = DBTYPE_R8, CY = DBTYPE_CY,
                    DEC = DBTYPE_DECIMAL, I1 = DBTYPE_I1, UI1 = DBTYPE_UI1, UI2 = DBTYPE_UI2,
                    UI4 = DBTYPE_UI4, I8 = DBTYPE_I8, UI8 = DBTYPE_UI8, STR = DBTYPE_STR, WSTR = DBTYPE_WSTR,
                    NUM = DBTYPE_NUMERIC, VNUM = DBTYPE_VARNUMERIC;
  switch (Column->DataType()) {
  case dtBoolean:
    if (!in({DBTYPE_BOOL, STR, WSTR})) return fail(false);
    // One character is enough, because the conversion writes Y or N.
    if (text && length < 1) return fail(true);
    FieldType = text ? adVarChar : adBoolean;
    if (text) Conversion.ConversionType = ctBoolToStr;
    return true;
  case dtInt8:
    return integer({I2, I4, R4, R8, CY, DEC, I1, UI1, UI2, UI4, I8, UI8, STR, WSTR, NUM, VNUM}, adSmallInt,
                   ctInt32ToStr);
  case dtInt16:
    // Types narrower than the source drop out of the set: the one-byte types here, and for Int32
    // the two-byte types as well.
    return integer({I2, I4, R4, R8, CY, DEC, UI2, UI4, I8, UI8, STR, WSTR, NUM, VNUM}, adSmallInt,
                   ctInt32ToStr);
  case dtInt32:
    return integer({I4, R4, R8, CY, DEC, UI4, I8, UI8, STR, WSTR, NUM, VNUM}, adInteger, ctInt32ToStr);
  case dtInt64:
    // A 64-bit integer bound for a floating-point column is passed as a double with no conversion
    // rule. Other numeric targets take a 64-bit integer parameter.
    if (in({R4, R8})) {
      FieldType = adDouble;
      return true;
    }
    return integer({CY, DEC, I8, UI8, STR, WSTR, NUM, VNUM}, adBigInt, ctInt64ToStr);
  case dtUInt8:
    // An unsigned source leaves out the signed type of its own width, whose upper limit is too
    // low: 255 does not fit I1. For the same reason UInt16 omits I2, UInt32 omits I4 and UInt64
    // omits I8.
    return integer({I2, I4, R4, R8, CY, DEC, UI1, UI2, UI4, I8, UI8, STR, WSTR, NUM, VNUM},
                   adUnsignedSmallInt, ctInt32ToStr);
  case dtUInt16:
    return integer({I4, R4, R8, CY, DEC, UI2, UI4, I8, UI8, STR, WSTR, NUM, VNUM}, adUnsignedSmallInt,
                   ctInt32ToStr);
  case dtUInt32:
    // values from 2^31 need 64 bits
    return integer({R4, R8, CY, DEC, UI4, I8, UI8, STR, WSTR, NUM, VNUM}, adBigInt, ctInt64ToStr);
  case dtUInt64:
    if (in({R4, R8})) {
      FieldType = adDouble;
      return true;
    }
    return integer({CY, DEC, UI8, STR, WSTR, NUM, VNUM}, adUnsignedBigInt, ctInt64ToStr);
  case dtDouble:
  case dtCurrency:
  case dtFixed:
    return integer({R4, R8, CY, DEC, STR, WSTR, NUM, VNUM}, adDouble, ctFloatToStr);
  case dtChar:
  case dtAnsiString:
  case dtWideString:
  case dtMemoString:
    if (!in({STR, WSTR})) return fail(false);
    // A target of exactly the declared source length passes. Text then goes over without a
    // conversion.
    if (length < Column->Length()) return fail(true);
    FieldType = adVarChar;
    return true;
  case dtDateTime:
  case dtDate:
  case dtTime: {
    if (!in({DBTYPE_DATE, STR, WSTR, DBTYPE_DBDATE, DBTYPE_DBTIME, DBTYPE_DBTIMESTAMP})) return fail(false);
    TVekDataType st = Column->DataType();
    if (text) {
      // The lengths are those of the formats ApplyConversion writes: 19 for yyyy/mm/dd hh:nn:ss,
      // 10 for the date alone and 8 for the time alone.
      if (length < (st == dtDateTime ? 19 : st == dtDate ? 10 : 8)) return fail(true);
      FieldType = adVarChar;
      Conversion.ConversionType = st == dtDateTime ? ctDateTimeToStr
                                  : st == dtDate   ? ctDateToStr
                                                   : ctTimeToStr;
      return true;
    }
    if (st == dtDateTime) {
      // The parameter stays a full date; the half that a date-only or time-only target cannot hold
      // is zeroed by the conversion.
      FieldType = adDate;
      if (type == DBTYPE_DBDATE) Conversion.ConversionType = ctTruncTime;
      if (type == DBTYPE_DBTIME) Conversion.ConversionType = ctTruncDate;
    } else if (st == dtDate) {
      // A date has nothing to give to a time-only column, so that column receives zero. Other
      // targets receive the date with its time part cut off.
      FieldType = type == DBTYPE_DBTIME ? adDBTime : type == DBTYPE_DBTIMESTAMP ? adDBTimeStamp : adDate;
      Conversion.ConversionType = type == DBTYPE_DBTIME ? ctEmptyDateTime : ctTruncTime;
    } else {
      // A time going into a column with both parts needs a date, so today's is added. A date-only
      // column can take nothing from it and receives zero, and a time-only column receives the
      // value as it is.
      FieldType = type == DBTYPE_DATE || type == DBTYPE_DBDATE ? adDate
                  : type == DBTYPE_DBTIMESTAMP                 ? adDBTimeStamp
                                                               : adDBTime;
      if (type == DBTYPE_DATE || type == DBTYPE_DBTIMESTAMP) Conversion.ConversionType = ctAddToday;
      if (type == DBTYPE_DBDATE) Conversion.ConversionType = ctEmptyDateTime;
    }
    return true;
  }
  default:
    return false;
  }
}

Variant ApplyConversion(const TConversionRule& Rule, const Variant& V, TDateTime Today,
                        const TFormatSettings& Settings) {
  // Null is settled before the conversion type is looked at, so an empty cell is not formatted as
  // 0, N or a zero date.
  if (V.IsNull() || V.IsEmpty()) return Rule.NullAsValue ? Variant(" ") : Variant::MakeNull();
  // The variant's own type picks the formatter. Read as signed, the bits of 18446744073709551615
  // would be -1.
  auto isUnsigned = [&] {
    TVarType t = V.VType();
    return t == varByte || t == varWord || t == varLongWord || t == varUInt64;
  };
  switch (Rule.ConversionType) {
  case ctNone:
    return V;
  case ctBoolToStr:
    return Variant(V.AsBoolean() ? "Y" : "N");
  case ctInt32ToStr:
    return Variant(isUnsigned() ? UIntToStr(V.AsUInt64()) : IntToStr(V.AsInteger()));
  case ctInt64ToStr:
    return Variant(isUnsigned() ? UIntToStr(V.AsUInt64()) : IntToStr(V.AsInt64()));
  case ctFloatToStr:
    return Variant(FloatToStr(V.AsDouble(), Settings));
  case ctDateTimeToStr:
    return Variant(FormatDateTime("yyyy/mm/dd hh:nn:ss", V.AsDate(), Settings));
  case ctDateToStr:
    return Variant(FormatDateTime("yyyy/mm/dd", V.AsDate(), Settings));
  case ctTimeToStr:
    return Variant(FormatDateTime("hh:nn:ss", V.AsDate(), Settings));
  case ctTruncDate: {
    // The whole part of a date value counts days and the fraction is the time of day: 45000.75
    // gives 0.75, which is 18:00. Before day zero the value is negative while its fraction still
    // counts forward, hence fabs: -1.25 gives 0.25, which is 06:00.
    double t = V.AsDate();
    return Variant::FromDate(std::fabs(t - std::trunc(t)));
  }
  case ctTruncTime:
    return Variant::FromDate(std::trunc(V.AsDate()));
  case ctEmptyDateTime:
    return Variant(int32_t(0));
  case ctAddToday: {
    // Today loses its own time first: 45000.3 with a value of 0.5 gives 45000.5, noon today.
    double t = V.AsDate();
    return Variant::FromDate(std::trunc(Today) + std::fabs(t - std::trunc(t)));
  }
  }
  return V;
}

// ---- settings ----------------------------------------------------------------------------------------

std::string TRtdAdoSettings::ProtectFolder;

TRtdAdoSettings::TRtdAdoSettings() {
  // Edits made directly on the list report a change this way too, which is why SetColumnMap has no
  // Change call of its own.
  FColumnMap.OnChange = [this](TObject*) { Change(); };
}

void TRtdAdoSettings::SetConnection(const std::string& v) {
  if (v == FConnection) return;
  FConnection = v;
  Change();
}

void TRtdAdoSettings::SetTableName(const std::string& v) {
  if (v == FTableName) return;
  FTableName = v;
  Change();
}

void TRtdAdoSettings::SetColumnMap(const TStrings& v) {
  // The count is compared besides the text, since one entry containing a line break and two
  // separate entries can give the same text.
  if (v.Text() == FColumnMap.Text() && v.Count() == FColumnMap.Count()) return;
  FColumnMap.Assign(v);
}

void TRtdAdoSettings::SetClearBefore(bool v) {
  if (v == FClearBefore) return;
  FClearBefore = v;
  Change();
}

bool TRtdAdoSettings::Valid() const {
  // The minimum for DoActivate to try at all. Whether the table and the mapped columns exist is
  // found out only once the connection is open.
  return !FConnection.empty() && !FTableName.empty() && FColumnMap.Count() > 0;
}

void TRtdAdoSettings::Assign(const TRtdSettings& Source) {
  auto* s = dynamic_cast<const TRtdAdoSettings*>(&Source);
  // Settings of another class have none of these fields, so the base method decides what to do
  // with them.
  if (!s) return TRtdSettings::Assign(Source);
  Frozen([&] {
    SetConnection(s->FConnection);
    SetTableName(s->FTableName);
    SetClearBefore(s->FClearBefore);
    SetColumnMap(s->FColumnMap);
  });
}

void TRtdAdoSettings::Load(const IXmlNode* Source) {
  if (!Source) return;
  Frozen([&] {
    std::string folder = ProtectFolderOf(ProtectFolder);
    // A protected password is turned back into plain text and braced again; one that is not
    // protected passes through exactly as written. A connection typed into the file by hand
    // therefore loads, and the next Save protects it.
    SetConnection(MapPasswords(Source->GetAttr("connection"), [&](const std::string& v) {
      std::string plain = UnbraceValue(v);
      return IsProtectedText(plain) ? BraceValue(UnprotectText(plain, folder)) : v;
    }));
    SetTableName(Source->GetAttr("table"));
    SetClearBefore(Source->GetBoolAttr("clear", true));
    // The columns go into a temporary list first, so SetColumnMap can compare them and an
    // unchanged map reports no change.
    TStringList columns;
    LoadStrings(Source, columns, "column");
    SetColumnMap(columns);
  });
}

void TRtdAdoSettings::Save(IXmlNode* Target) const {
  if (!Target) return;
  std::string folder = ProtectFolderOf(ProtectFolder);
  // Mirrors Load: the braces come off before protecting and go round the result. An empty password
  // stays as written. FConnection itself keeps the plain text, because OpenTarget passes it to the
  // connection.
  Target->SetAttr("connection", MapPasswords(FConnection, [&](const std::string& v) {
                    std::string plain = UnbraceValue(v);
                    return plain.empty() ? v : BraceValue(ProtectText(plain, folder));
                  }));
  Target->SetAttr("table", FTableName);
  Target->SetBoolAttr("clear", FClearBefore);
  SaveStrings(Target, FColumnMap, "column");
}

std::string TRtdAdoSettings::Describe() const {
  return Format(Translation("AdoInfo", "Table: %s; Connection: %s"),
                {FTableName, MaskPasswords(FConnection)});
}

// ---- publisher ---------------------------------------------------------------------------------------

TRtdAdoPublisher::TRtdAdoPublisher(TRtdManager* Manager)
    : TRtdPublisher(Manager), FSettings(std::make_unique<TRtdAdoSettings>()),
      FFeatures(std::make_unique<TAdoFeatures>()), FConnection(std::make_unique<TADOConnection>()),
      FInsert(std::make_unique<TADOQuery>(FConnection.get())),
      FUpdate(std::make_unique<TADOQuery>(FConnection.get())),
      FDelete(std::make_unique<TADOQuery>(FConnection.get())) {}

TRtdAdoPublisher::~TRtdAdoPublisher() {
  // Shutting down belongs in this destructor: the queries and the connection still exist, and
  // virtual calls still reach this class. In the base destructor neither would be true.
  Shutdown();
}

std::unique_ptr<TADODataSet> TRtdAdoPublisher::ColumnsRowset() const {
  // Asks the catalog for the columns of the table found, so FSchema and FTable must already hold
  // the catalog's spelling. The rowset may still contain other tables, and callers filter it with
  // OfTarget.
  auto rs = FConnection->OpenSchema(
      siColumns,
      {Variant::MakeNull(), FSchema.empty() ? Variant::MakeNull() : Variant(FSchema), Variant(FTable)});
  rs->First();
  return rs;
}

bool TRtdAdoPublisher::OfTarget(const TADODataSet& Row) const {
  // the catalog's names of the table found: another table that differs in case is not ours
  const Variant& t = Row.FieldByName("TABLE_NAME");
  const Variant& s = Row.FieldByName("TABLE_SCHEMA");
  return !t.IsNull() && t.AsString() == FTable &&
         (FSchema.empty() || (!s.IsNull() && s.AsString() == FSchema));
}

void TRtdAdoPublisher::DoActivate() {
  if (!FSettings->Valid()) throw Exception(Translation("BadConfig", "Invalid configuration"));
  // An exception at any step of opening would leave a connection open or statements half built.
  // DoShutdown undoes both before the error goes on to the caller.
  try {
    OpenTarget();
  } catch (...) {
    DoShutdown();
    throw;
  }
}

void TRtdAdoPublisher::OpenTarget() {
  FConnection->ConnectionString = FSettings->Connection();
  FConnection->Open();
  // The quote characters and case rules read here are needed by FindTargetTable to compare names
  // and by Encode to write them, so this comes before both.
  FFeatures->Update(FConnection.get());
  SplitFullName(FSettings->TableName(), FSchema, FTable);
  // Replaces the configured names by the catalog's own. The encoded name and the exact comparisons
  // in OfTarget rest on that.
  FFeatures->FindTargetTable(FSchema, FTable);
  FFullSqlName = FSchema.empty() ? FFeatures->Encode(FTable)
                                 : FFeatures->Encode(FSchema) + "." + FFeatures->Encode(FTable);
  std::vector<std::string> columns;
  auto rs = ColumnsRowset();
  for (; !rs->Eof(); rs->Next())
    if (OfTarget(*rs)) columns.push_back(rs->FieldByName("COLUMN_NAME").AsString());
  BuildStatements(columns);
  TypeParameters();
  // Preparing comes last, when the SQL text is final and the parameters have their types.
  FInsert->Prepare();
  FUpdate->Prepare();
  FDelete->Prepare();
}

void TRtdAdoPublisher::BuildStatements(const std::vector<std::string>& TargetColumns) {
  // The statements and maps are emptied before anything can throw, so a failed build leaves
  // nothing of an earlier target to be executed.
  FInsert->SetSQL("");
  FUpdate->SetSQL("");
  FDelete->SetSQL("");
  FTargetMap.clear();
  FParamMap.clear();
  FOldParams.clear();
  FBindings.clear();
  TVekView* view = DataSet() ? DataSet()->Source() : nullptr;
  TVekTable* table = view ? view->Table() : nullptr;
  if (!table) throw Exception(Translation("BadConfig", "Invalid configuration"));
  std::string tableName = UniteFullName(FSchema, FTable);
  std::set<std::string> used;
  // Update parameters for new and old values share one set of names. "A-B" and "A_B" both encode
  // to A_B, so the second becomes A_B_2.
  auto unique = [&](const std::string& base) {
    std::string name = base.empty() ? "_" : base;
    for (int i = 2; used.count(name); ++i)
      name = base + "_" + std::to_string(i);
    used.insert(name);
    return name;
  };
  std::string setList, keyCond, insCols, insVals;
  std::vector<TVekColumn*> keyColumns;
  const TStringList& map = FSettings->ColumnMap();
  for (int i = 0; i < map.Count(); ++i) {
    // An entry without a separator names the same column on both sides.
    std::string entry = map.Strings(i), source = entry, target = entry;
    size_t sep = entry.find(map.NameValueSeparator());
    if (sep != std::string::npos) {
      source = entry.substr(0, sep);
      target = entry.substr(sep + 1);
    }
    // the name as written first: a provider may hold both "PRICE" and "price"
    auto it = std::find(TargetColumns.begin(), TargetColumns.end(), target);
    if (it == TargetColumns.end())
      it = std::find_if(TargetColumns.begin(), TargetColumns.end(),
                        [&](const std::string& c) { return AnsiSameText(c, target); });
    if (it == TargetColumns.end())
      throw Exception(
          Format(Translation("FieldNotFound", "Field %s not found in table %s"), {target, tableName}));
    // From here on the target has the catalog's spelling, which TypeParameters compares exactly.
    target = *it;
    auto* column = static_cast<TVekColumn*>(table->Columns()->ItemByName(source));
    // FTargetMap and FBindings grow together, one entry each per mapped column, so one index
    // serves both. The parameter maps and the slots store that index.
    FTargetMap.emplace_back(target, column);
    std::string param = unique(TAdoFeatures::EncodeParamName(source));
    FParamMap[param] = FBindings.size();
    FBindings.push_back({column, {}});
    std::string e = FFeatures->Encode(target);
    setList += (setList.empty() ? "" : ", ") + e + "=:" + param;
    insCols += (insCols.empty() ? "" : ", ") + e;
    insVals += (insVals.empty() ? ":" : ", :") + param;
    // A key column gets a second parameter for the where clause, tied to the same binding and so
    // to the same conversion. The set list contains the key as well, so a changed key reaches the
    // target while the old value still finds the row.
    if (column->IsPrimaryKey()) {
      std::string old = unique("old_" + param);
      FOldParams[old] = FBindings.size() - 1;
      keyCond += (keyCond.empty() ? "" : " and ") + Format("(%s=:%s)", {e, old});
      keyColumns.push_back(column);
    }
  }
  // rows are found by their key: every key column of the store table must be mapped
  int32_t keyCount = 0;
  for (int32_t i = 0; i < table->Columns()->Count(); ++i)
    if (table->Columns()->Items(i)->IsPrimaryKey()) {
      ++keyCount;
      if (std::find(keyColumns.begin(), keyColumns.end(), table->Columns()->Items(i)) == keyColumns.end())
        throw Exception(Format("Column %s of the primary key is not mapped to a column of table %s",
                               {table->Columns()->Items(i)->Name(), tableName}));
    }
  // Without key columns the where clause would be empty and would select no particular row.
  if (keyCount == 0)
    throw Exception(
        Format("Store table %s has no primary key to find rows of table %s by", {table->Name(), tableName}));
  FInsert->SetSQL("insert into " + FFullSqlName + " (" + insCols + ") values (" + insVals + ")");
  // For the entries Id, a key, and Last=Price, with double quotes and case kept, this reads:
  // update the table set "Id"=:Id, "Price"=:Last where ("Id"=:old_Id).
  FUpdate->SetSQL("update " + FFullSqlName + " set " + setList + " where " + keyCond);
  FDelete->SetSQL("delete from " + FFullSqlName + " where " + keyCond);
  // The slots point at parameters of the query, so they are bound after its SQL is set.
  Bind(*FInsert, FInsertSlots);
  Bind(*FUpdate, FUpdateSlots);
  Bind(*FDelete, FDeleteSlots);
}

void TRtdAdoPublisher::Bind(TADOQuery& Query, std::vector<TSlot>& Slots) {
  Slots.clear();
  // Looks up each parameter once, so that writing a row needs no search by name. The stored
  // pointers are good only while the query keeps these parameters, so a new SQL text calls for a
  // new Bind. A name in neither map gets SIZE_MAX, which Execute writes as null.
  for (auto& p : Query.Parameters()) {
    auto it = FParamMap.find(p.Name);
    if (it != FParamMap.end()) {
      Slots.push_back({&p, it->second, false});
      continue;
    }
    auto old = FOldParams.find(p.Name);
    if (old != FOldParams.end())
      Slots.push_back({&p, old->second, true});
    else
      Slots.push_back({&p, SIZE_MAX, false});
  }
}

void TRtdAdoPublisher::TypeParameters() {
  auto rs = ColumnsRowset();
  // Marks the bindings that already have a type, so a further catalog row with the same column
  // name does not change one.
  std::vector<bool> typed(FBindings.size());
  for (; !rs->Eof(); rs->Next()) {
    if (!OfTarget(*rs)) continue;
    std::string name = rs->FieldByName("COLUMN_NAME").AsString();
    for (size_t b = 0; b < FTargetMap.size(); ++b) {
      // the map holds the catalog's names: another column that only folds alike is not this one
      if (typed[b] || FTargetMap[b].first != name) continue;
      int32_t fieldType = adEmpty;
      // Silent is false here: a column that does not fit throws and ends the activation before a
      // row is written.
      FFeatures->CheckCompatible(FBindings[b].Column, *rs, false, fieldType, FBindings[b].Rule);
      typed[b] = true;
      // The same column can stand in all three statements and, as a key, twice in the update; each
      // of its parameters gets the type.
      for (auto* slots : {&FInsertSlots, &FUpdateSlots, &FDeleteSlots})
        for (auto& s : *slots)
          if (s.Binding == b) {
            s.Param->DataType = fieldType;
            s.Param->Changed = true;
          }
      break;
    }
  }
}

void TRtdAdoPublisher::WriteRow(TWrite Kind, TVekRecord* Row) {
  if (Kind == wMerge) return MergeRow(Row);
  // DoShutdown empties the SQL, so a row arriving without an open target is dropped quietly.
  if ((Kind == wInsert ? *FInsert : Kind == wUpdate ? *FUpdate : *FDelete).SQL().empty()) return;
  int64_t affected = Execute(Kind, Row, false);
  // An update or delete must hit exactly one row. None means the target has lost the row, several
  // mean that the key is not unique there. The count of an insert is not examined.
  if (Kind != wInsert && affected != 1)
    throw Exception(Format(affected == 0 ? "No row of table %s has the key of the row to %s"
                                         : "More than one row of table %s has the key of the row to %s",
                           {UniteFullName(FSchema, FTable), Kind == wUpdate ? "update" : "delete"}));
}

void TRtdAdoPublisher::MergeRow(TVekRecord* Row) {
  // Tries an update first and lets the affected count decide: 1 ends it, 0 leads to an insert, and
  // 3, say, deletes the three duplicates and inserts one row in their place. The current key is
  // used throughout, because the row may be left from an earlier run and has no previous key to
  // look for.
  int64_t affected = FUpdate->SQL().empty() ? 0 : Execute(wUpdate, Row, true);
  if (affected == 1) return;
  if (affected > 1) Execute(wDelete, Row, true);
  Execute(wInsert, Row, true);
}

int64_t TRtdAdoPublisher::Execute(TWrite Kind, TVekRecord* Row, bool CurrentKey) {
  TADOQuery& q = Kind == wInsert ? *FInsert : Kind == wUpdate ? *FUpdate : *FDelete;
  std::vector<TSlot>& slots = Kind == wInsert ? FInsertSlots : Kind == wUpdate ? FUpdateSlots : FDeleteSlots;
  // One date serves the whole row, so columns that add today to a time agree even around midnight.
  TDateTime today = DataSet() ? DataSet()->Today() : Date();
  for (auto& s : slots) {
    if (s.Binding == SIZE_MAX) {
      s.Param->Value = Variant::MakeNull();
      continue;
    }
    const TBinding& b = FBindings[s.Binding];
    Variant v;
    // After a key changed from 5 to 7, the update has to write 7 where the key is still 5. The
    // original state lives only in this block, so the other slots read the present values.
    if (s.Old && !CurrentKey) {
      // the key as the row had it before this change
      TVekOriginalState original(Row);
      v = Row->ValueC(b.Column);
    } else {
      v = Row->ValueC(b.Column);
    }
    // the store hands UInt64 cells out as Int64 variants: take the bits back as unsigned
    if (b.Column->DataType() == dtUInt64 && (v.VType() == varInt64 || v.VType() == varInteger))
      v = Variant(uint64_t(v.AsInt64()));
    s.Param->Value = ApplyConversion(b.Rule, v, today);
  }
  return q.ExecSQL();
}

void TRtdAdoPublisher::RowChange(TWrite Kind, TVekRecord* Row, bool Immediate) {
  bool tx = FFeatures->SupportsTransactions;
  try {
    // Opens a transaction only if none is running. Rows that are not immediate gather in it until
    // DoCommit or a later immediate row commits them.
    if (tx && !FConnection->InTransaction()) FConnection->BeginTrans();
    WriteRow(Kind, Row);
    if (Immediate && tx) FConnection->CommitTrans();
  } catch (...) {
    // An immediate row that fails rolls back what the open transaction holds. In a batch the rows
    // written before the failing one are committed instead. An error while doing so is swallowed,
    // so the caller sees the original one.
    if (tx && FConnection->InTransaction()) {
      try {
        if (Immediate)
          FConnection->RollbackTrans();
        else
          FConnection->CommitTrans();
      } catch (...) {
      }
    }
    throw;
  }
}

void TRtdAdoPublisher::DoInsertRow(int32_t, TVekRecord* Row, bool Immediate) {
  // a table that is not cleared may hold the row from an earlier run: a table read again after a
  // start reports its old rows as new ones
  RowChange(FSettings->ClearBefore() ? wInsert : wMerge, Row, Immediate);
}
void TRtdAdoPublisher::DoUpdateRow(int32_t, int32_t, TVekRecord* Row, bool Immediate) {
  RowChange(wUpdate, Row, Immediate);
}
void TRtdAdoPublisher::DoDeleteRow(int32_t, TVekRecord* Row, bool Immediate) {
  RowChange(wDelete, Row, Immediate);
}

void TRtdAdoPublisher::DoCommit() {
  // Ends the batch begun by RowChange. With no transaction open there is nothing to do, as each
  // row is already written.
  if (FFeatures->SupportsTransactions && FConnection->InTransaction()) FConnection->CommitTrans();
}

void TRtdAdoPublisher::DoReloadAll() {
  bool tx = FFeatures->SupportsTransactions;
  try {
    // Row changes still waiting are committed first, so that rolling back a failed reload does not
    // take them along.
    if (tx && FConnection->InTransaction()) FConnection->CommitTrans();
    // The whole reload is one transaction: if it fails halfway, the rollback brings the earlier
    // contents back. Without transaction support, what was done up to the error remains.
    if (tx) FConnection->BeginTrans();
    TRtdPublisher::DoReloadAll();
    if (tx) FConnection->CommitTrans();
  } catch (...) {
    if (tx && FConnection->InTransaction()) {
      try {
        FConnection->RollbackTrans();
      } catch (...) {
      }
    }
    throw;
  }
}

void TRtdAdoPublisher::DoDeleteAll() {
  // Rows are removed only when the settings ask for it. Otherwise DoInsertAll merges, and target
  // rows that the view does not have stay.
  if (FSettings->ClearBefore()) FConnection->Execute("delete from " + FFullSqlName);
}

void TRtdAdoPublisher::DoInsertAll(int32_t& Count) {
  TVekView* view = DataSet() ? DataSet()->Source() : nullptr;
  // Count is set before the first row is written, and without a view it is 0, so the loop does not
  // run.
  Count = view ? view->Count() : 0;
  IRef<IProgressIndicator> indicator = FindProgress(Manager());
  try {
    if (indicator)
      indicator->Start(Format(Translation("Progress", "Complete export to %s"), {FFullSqlName}), Count,
                       icsPercent);
    // without clearing, the table may hold rows of an earlier run: each view row replaces its own
    const TWrite kind = FSettings->ClearBefore() ? wInsert : wMerge;
    for (int32_t i = 0; i < Count; ++i) {
      // Calls WriteRow directly, not RowChange, since the transaction round the reload is handled
      // in DoReloadAll.
      WriteRow(kind, view->Records().Items(i));
      if (indicator) indicator->Step(1);
    }
  } catch (...) {
    // The indicator is stopped on this path too, so that it does not stay on after an error.
    if (indicator) indicator->Stop();
    throw;
  }
  if (indicator) indicator->Stop();
}

void TRtdAdoPublisher::DoShutdown() {
  // Also runs after an activation that failed partway, so it makes no assumption about how far
  // opening got. The statements are unprepared while the connection is still open.
  FInsert->Unprepare();
  FUpdate->Unprepare();
  FDelete->Unprepare();
  FConnection->Close();
  FInsert->SetSQL("");
  FUpdate->SetSQL("");
  FDelete->SetSQL("");
  // The slots point into the parameters of the statements just emptied, so they are cleared along
  // with them.
  FInsertSlots.clear();
  FUpdateSlots.clear();
  FDeleteSlots.clear();
  FTargetMap.clear();
  FParamMap.clear();
  FOldParams.clear();
  FBindings.clear();
}

void RegisterAdoPublisher() {
  // Where ADO is not available the publisher is not registered, so the factory does not learn of
  // it from here.
  if (!AdoAvailable()) return;
  TRtdPublisherFactory::Instance().Register(TRtdAdoPublisher::Name, [](TRtdManager* m, const std::string& b) {
    return static_cast<TRtdPublisher*>(TRtdPublisher::Create<TRtdAdoPublisher>(m, b));
  });
}
