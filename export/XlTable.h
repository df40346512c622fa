#pragma once
// The "XlTable" clipboard format of a view's rows: a table block (rows, columns), then the cells row by
// row in blocks of float, string, Boolean and blank cells, consecutive cells of one kind sharing a block.
// A block that would pass 65535 data bytes (or blank cells) goes on in a new block of the same type.
#include <cstdint>

#include "store/export/VekExport.h"

#pragma pack(push, 1)
struct TXlBlock {
  uint16_t DataType;
  uint16_t DataSize;
};
#pragma pack(pop)
using PXlBlock = TXlBlock*;

class TXlTableExporter : public TVekExporter {
public:
  static constexpr uint16_t xlTable = 16;
  static constexpr uint16_t xlFloat = 1;
  static constexpr uint16_t xlString = 2;
  static constexpr uint16_t xlBoolean = 3;
  static constexpr uint16_t xlBlank = 5;

  TXlTableExporter(TVekView* aSource, const TStrings* aNaming);
  ~TXlTableExporter() override;

  bool ColumnNames() const { return Options.Contains(eoColumnNames); }
  void SetColumnNames(bool value);
  int32_t ColumnCount() const;
  // A table of the title row alone.
  void SaveCaptions(TStream& aStream);

  void WritePrefix() override;
  void WriteSuffix() override;
  void RecordFlush(int32_t Index) override;
  void WriteTitle(int32_t Index, TVekColumn* Column) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;

private:
  void StartBlock(uint16_t type, uint16_t size);
  // Room for size more bytes in an open block of type, else a new block.
  void Extend(uint16_t type, uint16_t size);
  void StringCell(const std::string& utf8);
  void BlankCell();
  void BooleanCell(bool value);
  void FloatCell(double value);
  void FlushBuffer();

  TVekExportBuffer fBuffer;
  size_t fHeader = 0;
  uint16_t fLastType = 0;
};
