#pragma once
// The database publisher ("ADO"): mirrors a dataset's view into a database table through the ADO layer,
// with insert, update and delete statements built from the column mapping and the target's catalog;
// and the provider rules it needs (TAdoFeatures): quoting and case of identifiers, the catalog lookup of
// the target table, the type compatibility of store and target columns and the value conversions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/RTDE.h"
#include "platform/ado/ADODB.h"
#include "platform/rtl/SysUtils.h"

class TVekColumn;

enum TConversionType : uint8_t {
  ctNone,
  ctBoolToStr,
  ctInt32ToStr,
  ctInt64ToStr,
  ctFloatToStr,
  ctDateTimeToStr,
  ctDateToStr,
  ctTimeToStr,
  ctTruncDate,
  ctTruncTime,
  ctEmptyDateTime,
  ctAddToday,
};

struct TConversionRule {
  TConversionType ConversionType = ctNone;
  bool NullAsValue = false;
};

// At the first ".": schema before, table after; without one the schema is empty.
void SplitFullName(const std::string& FullName, std::string& Schema, std::string& Table);
std::string UniteFullName(const std::string& Schema, const std::string& Table);

// The value written for a cell under a rule; Today is the dataset's day.
Variant ApplyConversion(const TConversionRule& Rule, const Variant& Value, TDateTime Today,
                        const TFormatSettings& Settings = FormatSettings());

// The connection text with the value of every password item (Password=, PWD=, any case, braced values
// included) replaced by "*", one per character.
std::string MaskPasswords(const std::string& Connection);

class TAdoFeatures : public TObject {
public:
  void Update(TADOConnection* Connection);

  bool SupportsTransactions = false;
  int32_t SimpleIdentifierCase = 1;
  int32_t QuotedIdentifierCase = 4;
  std::string DatabaseProductName;
  std::string InvalidChars;
  char16_t QuotePrefix = u'"', QuoteSuffix = u'"';

  bool IsQuoted(const std::string& S) const;
  bool NeedQuotes(const std::string& S) const;
  std::string MakeQuoted(const std::string& S) const;
  // Always quoted (with the case folding of a name the provider would fold).
  std::string Encode(const std::string& Name) const;
  static std::string EncodeParamName(const std::string& ParamName);
  bool Equals(const std::string& AnyName, const std::string& AdoName) const;

  // Replaces both names by the catalog's; raises "Target table %s not found".
  void FindTargetTable(std::string& SchemaName, std::string& TableName) const;
  bool CheckCompatible(TVekColumn* Column, const TADODataSet& Rowset, bool Silent, int32_t& FieldType,
                       TConversionRule& Conversion) const;

private:
  TADOConnection* FConnection = nullptr;
};

class TRtdAdoSettings : public TRtdSettings {
public:
  TRtdAdoSettings();
  const char* ClassName() const override { return "TRtdAdoSettings"; }

  const std::string& Connection() const { return FConnection; }
  const std::string& TableName() const { return FTableName; }
  const TStringList& ColumnMap() const { return FColumnMap; }
  bool ClearBefore() const { return FClearBefore; }
  void SetConnection(const std::string& v);
  void SetTableName(const std::string& v);
  void SetColumnMap(const TStrings& v);
  void SetClearBefore(bool v);

  bool Valid() const override;
  void Assign(const TRtdSettings& Source) override;
  std::unique_ptr<TRtdSettings> NewInstance() const override { return std::make_unique<TRtdAdoSettings>(); }
  // "connection" holds password values protected for the current user; plain ones are accepted.
  void Load(const IXmlNode* Source) override;
  void Save(IXmlNode* Target) const override;
  std::string Describe() const override;

  // The folder of the protection key (empty: the user's default).
  static std::string ProtectFolder;

private:
  std::string FConnection, FTableName;
  TStringList FColumnMap;
  bool FClearBefore = false;
};

class TRtdAdoPublisher : public TRtdPublisher {
public:
  static constexpr const char* Name = "ADO";
  explicit TRtdAdoPublisher(TRtdManager* Manager);
  ~TRtdAdoPublisher() override;
  std::string PublisherName() const override { return Name; }
  TRtdSettings* GetSettings() const override { return FSettings.get(); }
  TRtdAdoSettings* Settings() const { return FSettings.get(); }
  TAdoFeatures* Features() const { return FFeatures.get(); }
  TADOConnection* AdoConnection() const { return FConnection.get(); }
  const std::string& FullSqlName() const { return FFullSqlName; }
  const TADOQuery& InsertQuery() const { return *FInsert; }
  const TADOQuery& UpdateQuery() const { return *FUpdate; }
  const TADOQuery& DeleteQuery() const { return *FDelete; }

protected:
  void DoActivate() override;
  void DoShutdown() override;
  void DoInsertAll(int32_t& Count) override;
  void DoDeleteAll() override;
  void DoReloadAll() override;
  void DoInsertRow(int32_t Index, TVekRecord* Row, bool Immediate) override;
  void DoUpdateRow(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate) override;
  void DoDeleteRow(int32_t Index, TVekRecord* Row, bool Immediate) override;
  void DoCommit() override;

private:
  struct TBinding {
    TVekColumn* Column = nullptr;
    TConversionRule Rule;
  };
  // One parameter of a statement: its binding and whether it takes the value before the change.
  struct TSlot {
    TParameter* Param;
    size_t Binding;
    bool Old;
  };
  // wMerge: an insert over a table that may hold the row already (MergeRow)
  enum TWrite { wInsert, wUpdate, wDelete, wMerge };
  void OpenTarget();
  void BuildStatements(const std::vector<std::string>& TargetColumns);
  void TypeParameters();
  void Bind(TADOQuery& Query, std::vector<TSlot>& Slots);
  // Writes a row change; an update or delete must find exactly one row.
  void WriteRow(TWrite Kind, TVekRecord* Row);
  // A row of a full reload into a table that is not cleared: updates the row with its key, else
  // inserts it; several rows with the key (left by an earlier run) become this one.
  void MergeRow(TVekRecord* Row);
  // Runs a statement (it has a text) for a row, the key parameters from the row's current values when
  // CurrentKey; the rows affected.
  int64_t Execute(TWrite Kind, TVekRecord* Row, bool CurrentKey);
  void RowChange(TWrite Kind, TVekRecord* Row, bool Immediate);
  std::unique_ptr<TADODataSet> ColumnsRowset() const;
  bool OfTarget(const TADODataSet& Row) const;

  std::unique_ptr<TRtdAdoSettings> FSettings;
  std::unique_ptr<TAdoFeatures> FFeatures;
  std::unique_ptr<TADOConnection> FConnection;
  std::unique_ptr<TADOQuery> FInsert, FUpdate, FDelete;
  std::vector<std::pair<std::string, TVekColumn*>> FTargetMap; // target column → store column
  std::map<std::string, size_t> FParamMap;                     // parameter name → binding
  std::vector<TBinding> FBindings;
  std::map<std::string, size_t> FOldParams; // key parameter (old value) → binding
  std::vector<TSlot> FInsertSlots, FUpdateSlots, FDeleteSlots;
  std::string FSchema, FTable, FFullSqlName;
};

// Registers "ADO" when the driver manager lists a driver.
void RegisterAdoPublisher();
