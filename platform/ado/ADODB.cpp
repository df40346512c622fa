/*
 * Runs an ADO-like connection, query and rowset over the ODBC C API. TADOConnection::Open turns
 * its connection string into one for the driver manager, then keeps an environment and a
 * connection handle from which Execute, OpenSchema and TADOQuery make their statements. TADOQuery
 * rewrites :name parameters as question marks, prepares on first use and binds the current values
 * before each execution. ODBC failures that pass through Check become EADOError with the driver's
 * diagnostics. A connection must be open before a statement is made, and must outlive the queries
 * that use it.
 */
#include "platform/ado/ADODB.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/rtl/DateTime.h"

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values, so bytes above 0x7F go through unsigned char.
  for (auto& c : s)
    c = char(toupper((unsigned char)c));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Joins the handle's diagnostic records, which ODBC numbers from 1. They belong to the handle, so
// this must run before the handle is freed.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[6], msg[1024];
  SQLINTEGER native;
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1;
       SQLGetDiagRec(type, handle, i, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS; ++i) {
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<char*>(msg);
  }
  return text;
}

// SQL_NO_DATA passes as success, so callers that must tell it apart, such as ReadText and the
// fetch loop in OpenSchema, test rc themselves. Without a handle or without records the message is
// just the operation's name and "failed".
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  std::string d = handle ? Diagnostics(type, handle) : std::string();
  throw EADOError(std::string(what) + (d.empty() ? " failed" : ": " + d));
}

// A driver must be named as registered; a path would make the driver manager load any library.
void CheckDriver(const std::string& value) {
  auto drivers = OdbcDrivers();
  for (auto& d : drivers)
    if (Upper(d) == Upper(value)) return;
  throw EADOError("ODBC driver \"" + value + "\" is not registered");
}

// The [ODBC] section of a file DSN as a connection string.
std::string ReadFileDsn(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw EADOError("Cannot open data link file " + path);
  std::string line, out;
  bool inOdbc = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Every section header sets the flag anew, so lines before the first header and in other
      // sections are skipped.
      inOdbc = Upper(line) == "[ODBC]";
      continue;
    }
    if (!inOdbc) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!out.empty()) out += ';';
    // Braced again because the result is parsed once more: a value a;b becomes {a;b} and stays one
    // item.
    out += Trim(line.substr(0, eq)) + "=" + BraceValue(Trim(line.substr(eq + 1)));
  }
  return out;
}

// The connection string handed to the driver manager: file DSNs read here, drivers checked.
std::string DriverConnectionString(const std::string& text, int depth = 0) {
  std::string out;
  for (auto& [key, value] : ParseConnectionString(text)) {
    std::string k = Upper(key);
    if (k == "FILE NAME" || k == "FILEDSN") {
      if (depth > 0) throw EADOError("A data link file cannot name another one");
      // The file's items go through the same checks as the text itself. The raised depth makes a
      // file that names another file throw, which also rules out endless recursion.
      std::string inner = DriverConnectionString(ReadFileDsn(value), depth + 1);
      if (!inner.empty()) out += (out.empty() ? "" : ";") + inner;
      continue;
    }
    if (k == "SAVEFILE") throw EADOError("SAVEFILE is not accepted in a connection string");
    // the SQLite driver would load extension libraries named here
    if (k == "LOADEXT") throw EADOError("LoadExt is not accepted in a connection string");
    // The value has already lost its braces in ParseConnectionString, so {Name} and Name are both
    // looked up as Name.
    if (k == "DRIVER") CheckDriver(value);
    if (!out.empty()) out += ';';
    out += key + "=" + BraceValue(value);
  }
  return out;
}

// The ODBC codes run 1 to 4 while the results are separate bits, so they cannot be passed through:
// SQL_IC_MIXED is 4 in ODBC and gives 8 here. An unknown code counts as case-sensitive.
int32_t OleDbCase(SQLUSMALLINT v) {
  switch (v) {
  case SQL_IC_UPPER:
    return 1;
  case SQL_IC_LOWER:
    return 2;
  case SQL_IC_SENSITIVE:
    return 4;
  case SQL_IC_MIXED:
    return 8;
  }
  return 4;
}

int32_t OleDbType(SQLSMALLINT t) {
  switch (t) {
  case SQL_SMALLINT:
    return DBTYPE_I2;
  case SQL_INTEGER:
    return DBTYPE_I4;
  case SQL_REAL:
    return DBTYPE_R4;
  case SQL_FLOAT:
  case SQL_DOUBLE:
    return DBTYPE_R8;
  case SQL_BIT:
    return DBTYPE_BOOL;
  case SQL_DECIMAL:
  case SQL_NUMERIC:
    return DBTYPE_NUMERIC;
  case SQL_TINYINT:
    return DBTYPE_I1;
  case SQL_BIGINT:
    return DBTYPE_I8;
  case SQL_CHAR:
  case SQL_VARCHAR:
  case SQL_LONGVARCHAR:
    return DBTYPE_STR;
  case SQL_WCHAR:
  case SQL_WVARCHAR:
  case SQL_WLONGVARCHAR:
    return DBTYPE_WSTR;
  case SQL_DATE:
  case SQL_TYPE_DATE:
    return DBTYPE_DBDATE;
  case SQL_TIME:
  case SQL_TYPE_TIME:
    return DBTYPE_DBTIME;
  case SQL_TIMESTAMP:
  case SQL_TYPE_TIMESTAMP:
    return DBTYPE_DBTIMESTAMP;
  }
  // Binary types and any type without a case above, including 0 for an unknown type, are reported
  // as bytes.
  return DBTYPE_BYTES;
}

// SQLite keeps every integer in up to 8 bytes whatever the declared type; its driver reports the
// declared SMALLINT, INTEGER or TINYINT, which would refuse 64-bit values the column holds.
int32_t SqliteOleDbType(SQLSMALLINT t) {
  return t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_TINYINT || t == SQL_BIGINT ? DBTYPE_I8
                                                                                      : OleDbType(t);
}

std::string DbmsName(SQLHDBC dbc) {
  char buf[256] = {};
  SQLSMALLINT len;
  Check(SQLGetInfo(dbc, SQL_DBMS_NAME, buf, sizeof buf, &len), SQL_HANDLE_DBC, dbc, "SQLGetInfo");
  return buf;
}

// Escapes a catalog argument so the driver takes it literally.
std::string EscapePattern(const std::string& s, const std::string& escape) {
  if (escape.empty()) return s;
  std::string r;
  for (char c : s) {
    // With a backslash as the escape, my_table becomes my\_table, so the underscore no longer
    // matches any character. The escape character itself is escaped too.
    if (c == '_' || c == '%' || escape.find(c) == 0) r += escape;
    r += c;
  }
  return r;
}

class TStmt {
public:
  // If the allocation fails the constructor throws and the destructor does not run, so no handle
  // is freed that was never made.
  explicit TStmt(SQLHDBC dbc) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
  }
  ~TStmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
  SQLHSTMT h = nullptr;
};

Variant ReadText(SQLHSTMT st, SQLUSMALLINT col) {
  std::string out;
  char buf[512];
  SQLLEN ind;
  for (;;) {
    SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, st, "SQLGetData");
    if (ind == SQL_NULL_DATA) return Variant::MakeNull();
    // A value longer than the buffer arrives in pieces. The indicator then gives the length still
    // left, or SQL_NO_TOTAL, and the buffer holds 511 bytes and a terminator. A text of 1000 bytes
    // comes as 511 with indicator 1000, then 489 with indicator 489 and SQL_SUCCESS, which ends
    // the loop.
    size_t n = (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf)) ? sizeof buf - 1 : size_t(ind);
    out.append(buf, n);
    if (rc == SQL_SUCCESS) break;
  }
  return Variant(out);
}

Variant ReadInt(SQLHSTMT st, SQLUSMALLINT col) {
  SQLBIGINT v = 0;
  SQLLEN ind;
  // The buffer length can be 0 because the driver knows the size of a fixed-length C type.
  Check(SQLGetData(st, col, SQL_C_SBIGINT, &v, 0, &ind), SQL_HANDLE_STMT, st, "SQLGetData");
  if (ind == SQL_NULL_DATA) return Variant::MakeNull();
  return Variant(int64_t(v));
}

// Some drivers match catalog arguments as patterns: rows whose name is another text are dropped; the
// letter case is left to the caller's rules.
bool TextEquals(const Variant& v, const std::string& s) {
  if (v.IsNull()) return false;
  std::string a = v.AsString();
  return a.size() == s.size() && Upper(a) == Upper(s);
}

// Picks the SQL type from the declared type and, when that has no case here, from the type of the
// value. Unsigned types go to the next wider signed type: 65535 does not fit SQL_SMALLINT, so
// adUnsignedSmallInt becomes SQL_INTEGER. Whatever remains is sent as wide text.
SQLSMALLINT SqlTypeOf(int32_t dataType, const Variant& v) {
  switch (dataType) {
  case adBoolean:
    return SQL_BIT;
  case adTinyInt:
  case adUnsignedTinyInt:
  case adSmallInt:
    return SQL_SMALLINT;
  case adUnsignedSmallInt:
  case adInteger:
    return SQL_INTEGER;
  case adUnsignedInt:
  case adBigInt:
    return SQL_BIGINT;
  // Values above 9223372036854775807 do not fit SQL_BIGINT.
  case adUnsignedBigInt:
    return SQL_NUMERIC;
  case adSingle:
  case adDouble:
  case adCurrency:
    return SQL_DOUBLE;
  case adDate:
  case adDBTimeStamp:
    return SQL_TYPE_TIMESTAMP;
  case adDBTime:
    return SQL_TYPE_TIME;
  case adDBDate:
    return SQL_TYPE_DATE;
  case adVarChar:
  case adVarWChar:
    return SQL_WVARCHAR;
  }
  switch (v.VType()) {
  case varBoolean:
    return SQL_BIT;
  case varShortInt:
  case varSmallint:
  case varInteger:
  case varByte:
  case varWord:
    return SQL_INTEGER;
  case varInt64:
  case varLongWord:
    return SQL_BIGINT;
  case varUInt64:
    return SQL_NUMERIC;
  case varSingle:
  case varDouble:
  case varCurrency:
    return SQL_DOUBLE;
  case varDate:
    return SQL_TYPE_TIMESTAMP;
  }
  return SQL_WVARCHAR;
}

// Decodes UTF-8 by the lead byte, which gives the sequence length n and the first bits of the code
// point. Code points from 0x10000 need a surrogate pair: 0x1F600 leaves 0xF600 after the
// subtraction, whose upper ten bits give 0xD83D and lower ten 0xDE00.
std::u16string Utf16(const std::string& s) {
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp;
    int n;
    if (c < 0x80)
      cp = c, n = 1;
    else if ((c >> 5) == 6)
      cp = c & 0x1f, n = 2;
    else if ((c >> 4) == 14)
      cp = c & 0x0f, n = 3;
    else
      cp = c & 0x07, n = 4;
    // The size check stops a sequence cut off at the end of the text from reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (s[i + k] & 0x3f);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += char16_t(0xD800 + (cp >> 10));
      r += char16_t(0xDC00 + (cp & 0x3ff));
    } else {
      r += char16_t(cp);
    }
  }
  return r;
}

// Storage for one bound parameter. The driver reads it at execute time, so a binding whose types, size
// and buffer stay the same is not made again.
struct TBound {
  // The driver gets the address of this field and reads it at execute time. Apply therefore leaves
  // it out of its comparison: a new length or NULL mark takes effect without a new binding.
  SQLLEN ind = 0;
  union {
    unsigned char bit;
    SQLSMALLINT i16;
    SQLINTEGER i32;
    SQLBIGINT i64;
    double d;
    SQL_TIMESTAMP_STRUCT ts;
    SQL_TIME_STRUCT tm;
    SQL_DATE_STRUCT dt;
  } u{};
  std::u16string w;
  std::string a;
  // The fields from here on record the last successful SQLBindParameter call, for Apply to compare
  // with.
  bool bound = false;
  SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
  SQLULEN size = 0;
  void* data = nullptr;
  SQLLEN buflen = 0;
};

void Apply(SQLHSTMT st, SQLUSMALLINT pos, TBound& b, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
           SQLSMALLINT digits, void* data, SQLLEN buflen) {
  if (b.bound && b.cType == cType && b.sqlType == sqlType && b.size == size && b.digits == digits &&
      b.data == data && b.buflen == buflen)
    return;
  // Cleared first, so that a failed call leaves the parameter marked as unbound and the next
  // execution binds it again.
  b.bound = false;
  Check(SQLBindParameter(st, pos, SQL_PARAM_INPUT, cType, sqlType, size, digits, data, buflen, &b.ind),
        SQL_HANDLE_STMT, st, "SQLBindParameter");
  b.bound = true;
  b.cType = cType;
  b.sqlType = sqlType;
  b.size = size;
  b.digits = digits;
  b.data = data;
  b.buflen = buflen;
}

// Text parameters declare a size in steps, so that most values keep the binding.
SQLULEN TextSize(size_t n) {
  // Rounds up to a multiple of 256, with 256 as the least: 0 and 256 give 256, 257 gives 512. The
  // count is in UTF-16 units, not bytes.
  return std::max<SQLULEN>(256, (n + 255) / 256 * 256);
}

void BindOne(SQLHSTMT st, SQLUSMALLINT pos, const TParameter& p, TBound& b) {
  SQLSMALLINT sqlType = SqlTypeOf(p.DataType, p.Value);
  const Variant& v = p.Value;
  if (v.IsNull() || v.IsEmpty()) {
    // The indicator alone marks the NULL, so no data pointer is passed. The declared SQL type is
    // kept, except that SQL_NUMERIC goes as SQL_VARCHAR.
    b.ind = SQL_NULL_DATA;
    SQLSMALLINT cType = sqlType == SQL_WVARCHAR ? SQL_C_WCHAR : SQL_C_CHAR;
    if (sqlType == SQL_NUMERIC) sqlType = SQL_VARCHAR;
    Apply(st, pos, b, cType, sqlType, 1, 0, nullptr, 0);
    return;
  }
  SQLSMALLINT cType;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  b.ind = 0;
  switch (sqlType) {
  case SQL_BIT:
    cType = SQL_C_BIT;
    b.u.bit = v.AsBoolean() ? 1 : 0;
    break;
  case SQL_SMALLINT:
    cType = SQL_C_SSHORT;
    b.u.i16 = SQLSMALLINT(v.AsInteger());
    break;
  case SQL_INTEGER:
    cType = SQL_C_SLONG;
    b.u.i32 = v.AsInteger();
    break;
  case SQL_BIGINT:
    cType = SQL_C_SBIGINT;
    b.u.i64 = v.AsInt64();
    break;
  case SQL_DOUBLE:
    cType = SQL_C_DOUBLE;
    b.u.d = v.AsDouble();
    break;
  case SQL_NUMERIC: {
    // unsigned 64-bit values travel as their decimal text
    b.a = std::to_string(v.AsUInt64());
    // The largest value, 18446744073709551615, has 20 digits, which is the precision declared
    // below. Reserving 24 keeps the buffer at one address from then on, so later values reuse the
    // binding and only the indicator changes.
    b.a.reserve(24);
    b.ind = SQLLEN(b.a.size());
    Apply(st, pos, b, SQL_C_CHAR, SQL_NUMERIC, 20, 0, b.a.data(), 24);
    return;
  }
  case SQL_TYPE_TIMESTAMP:
  case SQL_TYPE_TIME:
  case SQL_TYPE_DATE: {
    TDateTime t = v.AsDate();
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    if (sqlType == SQL_TYPE_TIMESTAMP) {
      cType = SQL_C_TYPE_TIMESTAMP;
      // The fraction of an ODBC timestamp counts nanoseconds, so 123 ms becomes 123000000. Size 23
      // is the length of yyyy-mm-dd hh:mm:ss.fff, with three digits after the point.
      b.u.ts = {SQLSMALLINT(y),   SQLUSMALLINT(mo), SQLUSMALLINT(d),           SQLUSMALLINT(h),
                SQLUSMALLINT(mi), SQLUSMALLINT(s),  SQLUINTEGER(ms) * 1000000u};
      size = 23;
      digits = 3;
    } else if (sqlType == SQL_TYPE_TIME) {
      cType = SQL_C_TYPE_TIME;
      // Milliseconds are dropped here, since the ODBC time structure has no fraction. Size 8 is
      // the length of hh:mm:ss.
      b.u.tm = {SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s)};
      size = 8;
    } else {
      cType = SQL_C_TYPE_DATE;
      b.u.dt = {SQLSMALLINT(y), SQLUSMALLINT(mo), SQLUSMALLINT(d)};
      size = 10;
    }
    break;
  }
  default: {
    b.w = Utf16(v.AsString());
    // The indicator wants bytes, and each UTF-16 unit takes two.
    b.ind = SQLLEN(b.w.size() * 2);
    Apply(st, pos, b, SQL_C_WCHAR, SQL_WVARCHAR, TextSize(b.w.size()), 0, b.w.data(), b.ind);
    return;
  }
  }
  // Every fixed-length value sits in the union at the same address, so a changed value of the same
  // type needs no new binding.
  Apply(st, pos, b, cType, sqlType, size, digits, &b.u, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

std::vector<TConnectionItemSpan> ConnectionItemSpans(const std::string& Text) {
  // Splits the text into items and gives offsets into it, untrimmed and with braces kept. For
  // A=1;B={x;y} the spans are 0, 1, 2, 3 and 4, 5, 6, 11, as key start, key end, value start and
  // value end. An item without an equals sign is all key, with an empty value at its end.
  std::vector<TConnectionItemSpan> items;
  size_t i = 0, n = Text.size();
  while (i < n) {
    size_t eq = Text.find('=', i), semi = Text.find(';', i);
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      size_t e = semi == std::string::npos ? n : semi;
      items.push_back({i, e, e, e});
      if (semi == std::string::npos) break;
      i = semi + 1;
      continue;
    }
    size_t k = eq + 1;
    while (k < n && Text[k] == ' ')
      ++k;
    if (k < n && Text[k] == '{') {
      // A semicolon inside braces belongs to the value, so the search for the end of the item
      // starts behind the closing brace. A doubled brace stands for one and does not close.
      // Without a closing brace the value runs to the end of the text.
      for (++k; k < n; ++k) {
        if (Text[k] != '}') continue;
        if (k + 1 < n && Text[k + 1] == '}') {
          ++k;
          continue;
        }
        ++k;
        break;
      }
    }
    size_t end = Text.find(';', k);
    if (end == std::string::npos) end = n;
    items.push_back({i, eq, eq + 1, end});
    i = end + 1;
  }
  return items;
}

// Undoes BraceValue: {a}}b} gives a}b. Text after the closing brace is ignored, spaces inside the
// braces are kept, and a value without braces is only trimmed.
std::string UnbraceValue(const std::string& v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  if (v[b] != '{') return Trim(v);
  std::string r;
  for (size_t i = b + 1; i < v.size(); ++i) {
    if (v[i] == '}') {
      if (i + 1 < v.size() && v[i + 1] == '}') {
        r += '}';
        ++i;
        continue;
      }
      break;
    }
    r += v[i];
  }
  return r;
}

std::string BraceValue(const std::string& v) {
  // Spaces call for braces as well, because UnbraceValue would trim them from the ends of a plain
  // value. A closing brace inside is doubled: a}b becomes {a}}b}.
  if (v.find_first_of(";{} ") == std::string::npos) return v;
  std::string r = "{";
  for (char c : v) {
    r += c;
    if (c == '}') r += '}';
  }
  return r + "}";
}

std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& Text) {
  std::vector<std::pair<std::string, std::string>> items;
  for (auto& s : ConnectionItemSpans(Text)) {
    std::string key = Trim(Text.substr(s.KeyStart, s.KeyEnd - s.KeyStart));
    // Drops the empty items that doubled semicolons leave behind. Duplicate keys are all kept, in
    // their order.
    if (!key.empty())
      items.emplace_back(key, UnbraceValue(Text.substr(s.ValueStart, s.ValueEnd - s.ValueStart)));
  }
  return items;
}

std::vector<std::string> OdbcDrivers() {
  std::vector<std::string> out;
  SQLHENV env = nullptr;
  // No environment gives an empty list: AdoAvailable then returns false and CheckDriver refuses
  // every name.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return out;
  // The version must be set before the environment can list drivers.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLCHAR name[512], attrs[2048];
  SQLSMALLINT nl, al;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nl, attrs, sizeof attrs, &al))) {
    out.emplace_back(reinterpret_cast<char*>(name));
    dir = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

bool AdoAvailable() {
  return !OdbcDrivers().empty();
}

// ---------------------------------------------------------------------------------------------------

TADODataSet::TADODataSet(std::vector<std::string> Fields, std::vector<std::vector<Variant>> Rows)
    : FFields(std::move(Fields)), FRows(std::move(Rows)) {}

// Finds the field without regard to case, and the first one wins if names repeat. The result
// refers into the rowset, so it must not be used after the rowset is gone. An unknown name is
// reported even at the end of the rows.
const Variant& TADODataSet::FieldByName(const std::string& Name) const {
  std::string u = Upper(Name);
  for (size_t i = 0; i < FFields.size(); ++i)
    if (Upper(FFields[i]) == u) {
      if (Eof()) throw EADOError("Rowset is at its end");
      return FRows[FRow][i];
    }
  throw EADOError("Field " + Name + " not found");
}

// ---------------------------------------------------------------------------------------------------

TADOConnection::TADOConnection() = default;

TADOConnection::~TADOConnection() {
  // An exception leaving a destructor would end the process.
  try {
    Close();
  } catch (...) {
  }
}

bool TADOConnection::Connected() const {
  return FConnected;
}

void TADOConnection::Open() {
  if (FConnected) return;
  // Done before any handle exists, so a refused connection string leaves nothing to free.
  std::string cs = DriverConnectionString(ConnectionString);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), 0, nullptr, "SQLAllocHandle");
  // ODBC refuses to allocate a connection on an environment whose version is not set.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(rc)) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EADOError("SQLAllocHandle failed");
  }
  SQLSMALLINT outLen;
  rc =
      SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, &outLen, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The text must be fetched before the handle that holds it is freed.
    std::string d = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EADOError("Cannot connect: " + (d.empty() ? std::string("unknown error") : d));
  }
  // The members are set only after success, so a failed Open leaves the object closed and Open can
  // be called again.
  FEnv = env;
  FDbc = dbc;
  FConnected = true;
  FInTransaction = false;
}

void TADOConnection::Close() {
  if (!FConnected) return;
  if (FInTransaction) {
    // SQLDisconnect fails while a transaction is open, so unfinished work is rolled back first.
    SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    FInTransaction = false;
  }
  SQLDisconnect(FDbc);
  // ODBC wants this order: disconnect, then free the connection, then the environment it was
  // allocated from.
  SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
  FDbc = FEnv = nullptr;
  FConnected = false;
}

Variant TADOConnection::Properties(const std::string& Name) const {
  if (!FConnected) throw EADOError("Connection is closed");
  std::string n = Upper(Name);
  SQLUSMALLINT v = 0;
  if (n == "TRANSACTION DDL" || n == "IDENTIFIER CASE SENSITIVITY" || n == "QUOTED IDENTIFIER SENSITIVITY") {
    SQLUSMALLINT info = n == "TRANSACTION DDL"               ? SQL_TXN_CAPABLE
                        : n == "IDENTIFIER CASE SENSITIVITY" ? SQL_IDENTIFIER_CASE
                                                             : SQL_QUOTED_IDENTIFIER_CASE;
    Check(SQLGetInfo(FDbc, info, &v, sizeof v, nullptr), SQL_HANDLE_DBC, FDbc, "SQLGetInfo");
    if (n == "TRANSACTION DDL") return Variant(int32_t(v));
    // SQLite compares identifiers, quoted or not, without regard to case and keeps them as written;
    // its driver says they are case-sensitive
    if (DbmsName(FDbc) == "SQLite") return Variant(OleDbCase(SQL_IC_MIXED));
    return Variant(OleDbCase(v));
  }
  if (n == "DBMS NAME") return Variant(DbmsName(FDbc));
  throw EADOError("Property " + Name + " not found");
}

void TADOConnection::BeginTrans() {
  if (!FConnected) throw EADOError("Connection is closed");
  if (FInTransaction) throw EADOError("A transaction is already open");
  // ODBC has no call to begin a transaction. With autocommit off the next statement starts one,
  // and it lasts until SQLEndTran.
  Check(SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC, FDbc,
        "Begin transaction");
  FInTransaction = true;
}

void TADOConnection::CommitTrans() {
  if (!FInTransaction) throw EADOError("No transaction is open");
  FInTransaction = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_COMMIT);
  // From here on each statement commits by itself again.
  SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  Check(rc, SQL_HANDLE_DBC, FDbc, "Commit");
}

void TADOConnection::RollbackTrans() {
  if (!FInTransaction) throw EADOError("No transaction is open");
  FInTransaction = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  Check(rc, SQL_HANDLE_DBC, FDbc, "Rollback");
}

int64_t TADOConnection::Execute(const std::string& Sql) {
  if (!FConnected) throw EADOError("Connection is closed");
  TStmt st(FDbc);
  Check(SQLExecDirect(st.h, (SQLCHAR*)Sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st.h, "Execute");
  // ODBC also gives -1 when the number of rows is not known, so a caller may see it after a
  // statement that succeeded.
  SQLLEN n = -1;
  SQLRowCount(st.h, &n);
  return n;
}

// Answers three kinds of schema request with rows copied into memory, so the result does not
// depend on the statement. The restrictions are read by position: 1 is the schema, 2 the table and
// 3 the column; entry 0 is not used.
std::unique_ptr<TADODataSet> TADOConnection::OpenSchema(TSchemaEnum Schema, const std::vector<Variant>& R) {
  if (!FConnected) throw EADOError("Connection is closed");
  // A missing, null or empty restriction comes back as empty text, which means no restriction.
  auto arg = [&](size_t i) -> std::string {
    return i < R.size() && !R[i].IsNull() && !R[i].IsEmpty() ? R[i].AsString() : std::string();
  };
  std::vector<std::vector<Variant>> rows;
  if (Schema == siDBInfoLiterals) {
    char q[8] = {};
    SQLSMALLINT len;
    Check(SQLGetInfo(FDbc, SQL_IDENTIFIER_QUOTE_CHAR, q, sizeof q, &len), SQL_HANDLE_DBC, FDbc, "SQLGetInfo");
    // ODBC reports a single space when the data source has no quoted identifiers; the rowset gives
    // an empty quote for that.
    std::string quote = std::string(q) == " " ? std::string() : std::string(q);
    rows.push_back({Variant("CHAR_LITERAL"), Variant(""), Variant("")});
    rows.push_back({Variant("QUOTE"), Variant(quote), Variant("")});
    return std::make_unique<TADODataSet>(
        std::vector<std::string>{"LITERALNAME", "LITERALVALUE", "INVALIDCHARS"}, std::move(rows));
  }
  if (Schema != siTables && Schema != siColumns) throw EADOError("Schema rowset not supported");
  char esc[8] = {};
  SQLSMALLINT len;
  // The result is not checked: on failure the buffer stays empty and the names go out without
  // escaping. The comparison of each fetched row then drops names that matched only as a pattern.
  SQLGetInfo(FDbc, SQL_SEARCH_PATTERN_ESCAPE, esc, sizeof esc, &len);
  std::string escape = esc;
  const bool sqlite = Schema == siColumns && DbmsName(FDbc) == "SQLite";
  std::string schema = arg(1), table = arg(2), column = Schema == siColumns ? arg(3) : std::string();
  std::string ps = EscapePattern(schema, escape), pt = EscapePattern(table, escape),
              pc = EscapePattern(column, escape);
  TStmt st(FDbc);
  // An absent restriction must be a null pointer, as an empty string would ask for objects whose
  // name is empty. The pointers lead into ps, pt and pc, which therefore have to live through the
  // call.
  auto p = [](const std::string& s) { return s.empty() ? nullptr : (SQLCHAR*)s.c_str(); };
  auto l = [](const std::string& s) { return s.empty() ? SQLSMALLINT(0) : SQLSMALLINT(SQL_NTS); };
  if (Schema == siTables)
    Check(SQLTables(st.h, nullptr, 0, p(ps), l(ps), p(pt), l(pt), nullptr, 0), SQL_HANDLE_STMT, st.h,
          "SQLTables");
  else
    Check(SQLColumns(st.h, nullptr, 0, p(ps), l(ps), p(pt), l(pt), p(pc), l(pc)), SQL_HANDLE_STMT, st.h,
          "SQLColumns");
  std::vector<std::string> fields;
  if (Schema == siTables)
    fields = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
  else
    fields = {"TABLE_CATALOG",
              "TABLE_SCHEMA",
              "TABLE_NAME",
              "COLUMN_NAME",
              "ORDINAL_POSITION",
              "DATA_TYPE",
              "CHARACTER_MAXIMUM_LENGTH",
              "NUMERIC_PRECISION",
              "NUMERIC_SCALE",
              "IS_NULLABLE"};
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, st.h, "SQLFetch");
    // Columns are read in rising order throughout the loop, because many drivers cannot go back to
    // an earlier column with SQLGetData.
    Variant cat = ReadText(st.h, 1), sch = ReadText(st.h, 2), tab = ReadText(st.h, 3);
    if (!table.empty() && !TextEquals(tab, table)) continue;
    if (!schema.empty() && !TextEquals(sch, schema)) continue;
    if (Schema == siTables) {
      rows.push_back({cat, sch, tab, ReadText(st.h, 4)});
      continue;
    }
    Variant name = ReadText(st.h, 4);
    if (!column.empty() && !TextEquals(name, column)) continue;
    // The numbers are the fixed positions in the SQLColumns result: 5 type, 7 size, 9 decimal
    // digits, 11 nullability, 17 ordinal.
    Variant sqlType = ReadInt(st.h, 5);
    Variant size = ReadInt(st.h, 7);
    Variant digits = ReadInt(st.h, 9);
    Variant nullable = ReadInt(st.h, 11);
    Variant ordinal = ReadInt(st.h, 17);
    SQLSMALLINT t = sqlType.IsNull() ? 0 : SQLSMALLINT(sqlType.AsInteger());
    int32_t code = sqlite ? SqliteOleDbType(t) : OleDbType(t);
    Variant maxLen = Variant::MakeNull(), prec = Variant::MakeNull(), scale = Variant::MakeNull();
    if (code == DBTYPE_STR || code == DBTYPE_WSTR) {
      // Long text types, and sizes that are missing or not positive, are reported as unlimited. A
      // VARCHAR of size 40 gives 40.
      bool unlimited = t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || size.IsNull() || size.AsInt64() <= 0;
      maxLen = Variant(int64_t(unlimited ? AdoUnlimitedLength : size.AsInt64()));
    } else if (code == DBTYPE_NUMERIC) {
      prec = size;
      scale = digits;
    } else if (code != DBTYPE_BYTES && code != DBTYPE_DBDATE && code != DBTYPE_DBTIME &&
               code != DBTYPE_DBTIMESTAMP && code != DBTYPE_BOOL) {
      // The remaining types are the integer and floating ones, which have a precision but no
      // scale.
      prec = size;
    }
    // A driver that does not know whether the column takes NULL yields false.
    bool isNullable = !nullable.IsNull() && nullable.AsInteger() == SQL_NULLABLE;
    rows.push_back({cat, sch, tab, name, ordinal, Variant(code), maxLen, prec, scale, Variant(isNullable)});
  }
  return std::make_unique<TADODataSet>(std::move(fields), std::move(rows));
}

// ---------------------------------------------------------------------------------------------------

TADOQuery::TADOQuery(TADOConnection* Connection) : FConnection(Connection) {}

// Unprepare asks the connection whether it is still open, so a query with a prepared statement
// must be destroyed before its connection.
TADOQuery::~TADOQuery() {
  Unprepare();
}

// Builds the driver's text and the parameter list in one pass. "a = :x OR b = :y OR c = :x"
// becomes "a = ? OR b = ? OR c = ?", with parameters x and y and positions 0, 1, 0. Earlier values
// are lost, and pointers from FindParam are no longer valid.
void TADOQuery::SetSQL(const std::string& Text) {
  Unprepare();
  FSQL = Text;
  FDriverSQL.clear();
  FParams.clear();
  FPositions.clear();
  auto isName = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
  size_t n = Text.size();
  for (size_t i = 0; i < n;) {
    char c = Text[i];
    // Quoted text and quoted names are copied unchanged, so a colon inside them does not start a
    // parameter.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n) {
        if (Text[j] == close) {
          // A doubled quote is part of the text and does not end it. Brackets have no such rule
          // here and end at the first closing one.
          if (close != ']' && j + 1 < n && Text[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Steps over the closing quote; when there is none, j is already n and must not pass it.
      j = std::min(j + 1, n);
      FDriverSQL.append(Text, i, j - i);
      i = j;
      continue;
    }
    // A double colon is a cast in some SQL dialects. Both characters are taken at once, or the
    // second would start a parameter in ::int.
    if (c == ':' && i + 1 < n && Text[i + 1] == ':') {
      FDriverSQL += "::";
      i += 2;
      continue;
    }
    if (c == ':' && i + 1 < n && isName(Text[i + 1])) {
      size_t j = i + 1;
      while (j < n && isName(Text[j]))
        ++j;
      std::string name = Text.substr(i + 1, j - i - 1);
      size_t k = 0;
      // Names are compared with regard to case, so :Id and :ID are two parameters.
      while (k < FParams.size() && FParams[k].Name != name)
        ++k;
      if (k == FParams.size()) {
        FParams.emplace_back();
        FParams.back().Name = name;
      }
      FPositions.push_back(k);
      FDriverSQL += '?';
      i = j;
      continue;
    }
    FDriverSQL += c;
    ++i;
  }
}

TParameter* TADOQuery::FindParam(const std::string& Name) {
  for (auto& p : FParams)
    if (p.Name == Name) return &p;
  return nullptr;
}

void TADOQuery::Prepare() {
  // Lets ExecSQL call this every time; only the first call after SetSQL or Unprepare does the
  // work.
  if (FStmt) return;
  if (!FConnection || !FConnection->Connected()) throw EADOError("Connection is closed");
  SQLHSTMT st = nullptr;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, FConnection->Handle(), &st), SQL_HANDLE_DBC, FConnection->Handle(),
        "SQLAllocHandle");
  SQLRETURN rc = SQLPrepare(st, (SQLCHAR*)FDriverSQL.c_str(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    std::string d = Diagnostics(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    throw EADOError("Prepare: " + d);
  }
  // Set only after SQLPrepare succeeded, so a failed attempt is repeated by the next call. There
  // is one binding for each question mark, not for each name.
  FStmt = st;
  // fixed for the statement's life: the driver keeps pointers into it
  FBound = std::shared_ptr<void>(new std::vector<TBound>(FPositions.size()),
                                 [](void* p) { delete static_cast<std::vector<TBound>*>(p); });
}

void TADOQuery::Unprepare() {
  if (!FStmt) return;
  // SQLDisconnect has already dropped the statements of a closed connection, so the handle is then
  // only forgotten. The bound buffers go after the statement, which holds pointers into them.
  if (FConnection && FConnection->Connected()) SQLFreeHandle(SQL_HANDLE_STMT, FStmt);
  FStmt = nullptr;
  FBound.reset();
}

int64_t TADOQuery::ExecSQL() {
  Prepare();
  SQLHSTMT st = FStmt;
  auto& bound = *static_cast<std::vector<TBound>*>(FBound.get());
  // ODBC counts parameters from 1. A name used twice is bound at both places, each with its own
  // copy of the value.
  for (size_t i = 0; i < FPositions.size(); ++i)
    BindOne(st, SQLUSMALLINT(i + 1), FParams[FPositions[i]], bound[i]);
  SQLRETURN rc = SQLExecute(st);
  // ODBC 3 returns SQL_NO_DATA for an update or delete that touched no row; that is a result of 0
  // here, not an error.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, st, "Execute");
  SQLLEN n = 0;
  if (rc != SQL_NO_DATA) SQLRowCount(st, &n);
  // Closes any open cursor but keeps the prepared statement and its bindings, so the next call can
  // execute again at once.
  SQLFreeStmt(st, SQL_CLOSE);
  return n;
}
