#pragma once
// Exports of a live view in fixed layouts defined outside the terminal: a layout names, for one action
// and one layout version, the output fields with their dBase names, types, lengths, decimals and the
// column or expression each is computed from. Layouts come from "compatibility.xml" beside the
// executable, else from a table the caller supplies (KTVMap). Two exporters write them: delimited text
// and dBase.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "store/export/VekExport.DBase.h"
#include "store/export/VekExport.Text.h"

class TStrings;
class IExpressionEvaluator;
class IExpressionProvider;

constexpr int KTVMaxFields = 129;
constexpr int KTVMaxLayouts = 1024;
constexpr int KTVFieldNameBytes = 11;   // 8-bit (code page 1251) name bytes
constexpr int KTVExpressionLength = 113; // characters
constexpr int KTVActionNameLength = 63;
constexpr int KTVVersionLength = 31;

struct TKTVFieldMapping {
  std::string FieldName; // at most 11 bytes of code page 1251
  char FieldType = 0;    // the dBase type letter
  uint8_t FieldLen = 0;
  uint8_t Decimals = 0;
  std::string Expression; // a column of the source, or an expression over its columns (UTF-8)
};

struct TKTVTableMapping {
  std::string ActionName;
  std::string Version;
  int32_t FieldCount = 0;
  std::vector<TKTVFieldMapping> FieldMap;
};

// A default length and decimals of a type letter in one layout version.
struct TDBFTypeInfo {
  std::string Version;
  char FieldType = 0;
  uint8_t FieldLen = 0;
  uint8_t Decimals = 0;
};

// The caller's layouts, searched when the file has none that matches; the first entry without fields
// ends the table. Not owned.
extern const std::vector<TKTVTableMapping>* KTVMap;

// The layout file: "compatibility.xml" in the executable's folder, unless replaced (tests).
std::string KTVLayoutFileName();
void SetKTVLayoutFileName(const std::string& FileName);

// The distinct versions of the file's layouts, sorted ignoring case; empty when the file is missing or
// unreadable. Never raises.
void EnumKTVVersions(TStrings& List);
// Version when the file lists no versions or lists it, else the last listed version.
std::string CheckKTVVersion(const std::string& Version);
// The layout of an action in a version: from the file, else from KTVMap; null when neither has it or
// either argument is empty. The result is the caller's own: later lookups do not change it.
std::shared_ptr<const TKTVTableMapping> FindKTVTableMapping(const std::string& ActionName, const std::string& Version);
// The type list of the last lookup.
std::vector<TDBFTypeInfo> KTVTypeList();

// The export columns of a layout over a view: a source column where a field names one, else the
// compiled expression (none for an empty expression or one that does not parse: an empty field).
class TKTVExportHelper {
public:
  explicit TKTVExportHelper(const TKTVTableMapping& Mapping);
  ~TKTVExportHelper();
  void Build(TVekExporter& Exporter);
  void RecordStart(TVekRecord* Row);
  void RecordFlush();
  const TKTVTableMapping& Mapping() const { return fMapping; }
  // the formula of the field at Index, or null
  IExpressionEvaluator* Formula(int32_t Index) const;

private:
  TKTVTableMapping fMapping; // a copy: the export does not depend on later lookups
  std::vector<IRef<IExpressionEvaluator>> fFormulas;
  IRef<IExpressionProvider> fProvider;
};

class TKTVTextExporter : public TVekTextExporter {
public:
  TKTVTextExporter(TVekView* aSource, const TStrings* aNaming, const TKTVTableMapping& Mapping);
  static std::unique_ptr<TKTVTextExporter> Create(TVekView* Source, const TKTVTableMapping& Mapping);

  void BuildFields(const TStrings* aFields, const TStrings* aHidden) override;
  void SetupFormat() override;
  void RecordStart(int32_t Index) override;
  void RecordFlush(int32_t Index) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;

private:
  TKTVExportHelper fHelper;
};

class TKTVDBaseExporter : public TVekDBaseExporter {
public:
  TKTVDBaseExporter(TVekView* aSource, const TStrings* aNaming, const TKTVTableMapping& Mapping);
  static std::unique_ptr<TKTVDBaseExporter> Create(TVekView* Source, const TKTVTableMapping& Mapping);

  void BuildFields(const TStrings* aFields, const TStrings* aHidden) override;
  void SetupFormat() override;
  void RecordStart(int32_t Index) override;
  void RecordFlush(int32_t Index) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;
  int32_t ExpandRatio() override { return 4; }
  // the field descriptors of the layout, in its order
  void StructureDB() override;

private:
  TKTVExportHelper fHelper;
  std::vector<int32_t> fFieldOffsets;
};
