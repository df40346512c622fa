#pragma once
// The dBase III exporter: a 32-byte header, one descriptor per field, fixed-width text records in
// the OEM code page (language driver 0x26, code page 866) and the end-of-file byte. Field names and
// text are always in the code page the language driver names, whatever the run's encoding.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/export/VekExport.h"

using TDbfObjectName = char[11];

enum TFieldReq : uint8_t { dbfUnique, dbfDuplicates };
enum TSortByIndex : uint8_t { dbfAscending, dbfDescending, dbfAlternative };

#pragma pack(push, 1)
// The file header; multi-byte numbers are little-endian on disk (Bytes() writes them so).
struct TDbfHeader {
  uint8_t version = 0;
  uint8_t year = 0; // years since 1900
  uint8_t month = 0;
  uint8_t day = 0;
  int32_t numRecs = 0;
  uint16_t headLen = 0;
  uint16_t recLen = 0;
  uint16_t Reserved2 = 0;
  uint8_t transaction = 0;
  uint8_t encrypted = 0;
  uint8_t Reserved12[12] = {};
  uint8_t mdxfile = 0;
  uint8_t LangDrv = 0;
  uint16_t labeled = 0;

  // The 32 bytes as they stand in the file.
  void Bytes(uint8_t* Out) const;
};

// A field descriptor; what = #0 marks one that is neither written nor given room in a record.
struct TDbfField {
  TDbfObjectName name = {};
  char what = 0;
  uint32_t data = 0;
  uint8_t len = 0;
  uint8_t places = 0;
  TFieldReq idxtyp = dbfUnique;
  TSortByIndex idxsrt = dbfAscending;
  uint8_t dfIdent = 0;
  TDbfObjectName idx = {};

  void Bytes(uint8_t* Out) const;
  std::string_view Name() const noexcept;
};
#pragma pack(pop)
static_assert(sizeof(TDbfHeader) == 32 && sizeof(TDbfField) == 32);

constexpr uint8_t DbfLanguageDriver866 = 0x26;

class TVekDBaseExporter : public TVekExporter {
public:
  TVekDBaseExporter(TVekView* aSource, const TStrings* aNaming);
  ~TVekDBaseExporter() override;

  // One descriptor per export column, each through AddDBFField; raises EVekError
  // "DataTypeUnsupported" for a column that has no dBase form.
  virtual void StructureDB();
  // Appends a copy; a typed descriptor grows the header and the record.
  void AddDBFField(const TDbfField& Field);
  // The first 10 characters of Name; a cut name already taken gets a number in its last places.
  std::string UniqueDbfFieldName(const std::string& Name) const;

  const TDbfHeader& DbfHeader() const noexcept { return fDbfHeader; }
  const std::vector<TDbfField>& DbfFields() const noexcept { return fDbfFields; }
  int32_t Decimals() const noexcept { return fDecimals; }
  bool ShowZeroes() const noexcept { return fShowZeroes; }
  void SetShowZeroes(bool Value) noexcept { fShowZeroes = Value; }
  // Records written by the last run (the header's count once the run ends).
  int32_t RecordsWritten() const noexcept { return fWritten; }
  // The code page of the file's text: the one its language driver names (866 for 0x26), else the
  // ANSI code page. Names and values are converted into it in ANSI and UTF-8 runs alike.
  unsigned TextCodePage() const;

  // Warns once a run when a name or a value held characters the file's code page lacks (written
  // as '?').
  TWarningEvent OnCharactersReplaced;
  static std::string CharactersReplacedText(unsigned CodePage);

  void BuildFields(const TStrings* aFields, const TStrings* aHidden) override;
  void SetupFormat() override;
  void WritePrefix() override;
  void WriteSuffix() override;
  void RecordStart(int32_t Index) override;
  void RecordFlush(int32_t Index) override;
  void WriteTitle(int32_t Index, TVekColumn* Column) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;

protected:
  std::vector<uint8_t> fBuffer;
  int32_t fDecimals = 0;
  bool fShowZeroes = false;
  TDbfHeader fDbfHeader;
  std::vector<TDbfField> fDbfFields;
  uint8_t* BuffPtr = nullptr;

private:
  void WriteField(const TDbfField& D, uint8_t* Field, TVekColumn* Column, TVekRecord* Row);
  // The bytes of a field name in the file's code page, at most 10; Replaced counts characters
  // the page lacks.
  std::string NameBytes(const std::string& Name, size_t* Replaced = nullptr) const;
  void Replaced();

  std::vector<int32_t> fOffsets; // of each descriptor in a record, -1 when untyped
  TVekExportBuffer fScratch{1024};
  std::string fDateFormat{"yyyymmdd"};
  int16_t fOem[256] = {}; // ANSI byte to the file's code page, -1 where the page lacks it
  bool fToOem = false;
  unsigned fCodePage = 0;
  bool fNamesReplaced = false;
  bool fWarned = false;
  int64_t fHeaderAt = -1;
  int32_t fWritten = 0;
};
