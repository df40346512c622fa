#pragma once
// ADO stand-in over unixODBC: a connection (ODBC connection string or "FILE NAME=" file DSN), schema
// rowsets with the OLE DB field names, queries with ":name" parameters. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

QB_DECLARE_EXCEPTION(EADOError, Exception)

// ADO parameter types (DataTypeEnum).
enum TDataType : int32_t {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBoolean = 11,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18,
  adUnsignedInt = 19,
  adBigInt = 20,
  adUnsignedBigInt = 21,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adVarChar = 200,
  adVarWChar = 202,
};

// OLE DB type codes of the columns rowset's DATA_TYPE.
enum : int32_t {
  DBTYPE_I2 = 2,
  DBTYPE_I4 = 3,
  DBTYPE_R4 = 4,
  DBTYPE_R8 = 5,
  DBTYPE_CY = 6,
  DBTYPE_DATE = 7,
  DBTYPE_BOOL = 11,
  DBTYPE_DECIMAL = 14,
  DBTYPE_I1 = 16,
  DBTYPE_UI1 = 17,
  DBTYPE_UI2 = 18,
  DBTYPE_UI4 = 19,
  DBTYPE_I8 = 20,
  DBTYPE_UI8 = 21,
  DBTYPE_BYTES = 128,
  DBTYPE_STR = 129,
  DBTYPE_WSTR = 130,
  DBTYPE_NUMERIC = 131,
  DBTYPE_DBDATE = 133,
  DBTYPE_DBTIME = 134,
  DBTYPE_DBTIMESTAMP = 135,
  DBTYPE_VARNUMERIC = 139,
};

// Schema rowsets (SchemaEnum).
enum TSchemaEnum : int32_t { siColumns = 4, siTables = 20, siDBInfoLiterals = 31 };

// The length reported for text without a limit.
constexpr int64_t AdoUnlimitedLength = 2147483647;

// A rowset held in memory: a schema rowset.
class TADODataSet {
public:
  TADODataSet(std::vector<std::string> Fields, std::vector<std::vector<Variant>> Rows);
  void First() { FRow = 0; }
  void Next() { ++FRow; }
  bool Eof() const { return FRow >= FRows.size(); }
  int32_t RecordCount() const { return int32_t(FRows.size()); }
  // The field's value in the current row; EADOError for an unknown name or past the end.
  const Variant& FieldByName(const std::string& Name) const;
  const std::vector<std::string>& Fields() const { return FFields; }

private:
  std::vector<std::string> FFields;
  std::vector<std::vector<Variant>> FRows;
  size_t FRow = 0;
};

class TADOConnection {
public:
  TADOConnection();
  ~TADOConnection();
  TADOConnection(const TADOConnection&) = delete;
  TADOConnection& operator=(const TADOConnection&) = delete;

  std::string ConnectionString;
  // Opens without prompting; a DRIVER that is not a registered driver name (a library path) is refused
  // before anything is loaded.
  void Open();
  // Rolls back an open transaction first.
  void Close();
  bool Connected() const;

  // "Transaction DDL", "Identifier Case Sensitivity", "Quoted Identifier Sensitivity", "DBMS Name";
  // EADOError for any other name or when closed.
  Variant Properties(const std::string& Name) const;

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return FInTransaction; }

  // Restrictions by position (catalog, schema, table, column); an empty or null one restricts nothing.
  // A restriction is a name, not a pattern ("_" and "%" are letters); rows are matched without regard
  // to ASCII case, which callers then compare by the provider's rules.
  std::unique_ptr<TADODataSet> OpenSchema(TSchemaEnum Schema, const std::vector<Variant>& Restrictions = {});
  // Runs a statement without parameters; rows affected (-1 when unknown).
  int64_t Execute(const std::string& Sql);

  void* Handle() const { return FDbc; }
  void* EnvHandle() const { return FEnv; }

private:
  void* FEnv = nullptr;
  void* FDbc = nullptr;
  bool FConnected = false;
  bool FInTransaction = false;
};

class TParameter {
public:
  std::string Name;
  int32_t DataType = adEmpty;
  Variant Value;
  bool Changed = false;
};

class TADOQuery {
public:
  explicit TADOQuery(TADOConnection* Connection);
  ~TADOQuery();
  TADOQuery(const TADOQuery&) = delete;
  TADOQuery& operator=(const TADOQuery&) = delete;

  // Sets the text: ":name" outside quoted names and literals becomes a parameter ("::" stays).
  void SetSQL(const std::string& Text);
  const std::string& SQL() const { return FSQL; }
  // The text sent to the driver, with "?" for the parameters.
  const std::string& DriverSQL() const { return FDriverSQL; }
  // One entry per distinct name, in order of first occurrence.
  std::vector<TParameter>& Parameters() { return FParams; }
  TParameter* FindParam(const std::string& Name);
  void Prepare();
  bool Prepared() const { return FStmt != nullptr; }
  void Unprepare();
  // Binds the parameters by position and executes; rows affected.
  int64_t ExecSQL();

private:
  TADOConnection* FConnection;
  std::string FSQL, FDriverSQL;
  std::vector<TParameter> FParams;
  std::vector<size_t> FPositions; // parameter of each "?"
  void* FStmt = nullptr;
  std::shared_ptr<void> FBound; // the parameters' buffers while prepared
};

// Where each item of an ODBC connection string lies: key and value (as written, braces included).
struct TConnectionItemSpan {
  size_t KeyStart, KeyEnd, ValueStart, ValueEnd;
};
std::vector<TConnectionItemSpan> ConnectionItemSpans(const std::string& Text);
// A value as written without its braces (and "}}" as "}"); and the written form of a value.
std::string UnbraceValue(const std::string& Value);
std::string BraceValue(const std::string& Value);
// Splits an ODBC connection string into (key, value) items; braced values are unwrapped.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& Text);
// The registered ODBC driver names.
std::vector<std::string> OdbcDrivers();
// True when the driver manager lists at least one driver.
bool AdoAvailable();
