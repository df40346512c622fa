#pragma once
// The delimited-text exporter: an optional title line, then one line per row with the Delimiter
// between values, every line ending with CR LF; text quoted only when it must be.
#include <cstdint>

#include "store/export/VekExport.h"

class TVekTextExporter : public TVekExporter {
public:
  TVekTextExporter(TVekView* aSource, const TStrings* aNaming);
  ~TVekTextExporter() override;

  // Kept in the list separator of FormatSettings (the locale's at first); 0: no delimiter.
  char16_t Delimiter() const noexcept { return char16_t(uint8_t(FormatSettings.ListSeparator)); }
  void SetDelimiter(char16_t Value) noexcept { FormatSettings.ListSeparator = char(Value); }

  void SetupFormat() override;
  int32_t ExpandRatio() override;
  void WriteTitle(int32_t Index, TVekColumn* Column) override;
  void RecordStart(int32_t Index) override;
  void WriteDelimiter() override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;
  void RecordFlush(int32_t Index) override;

protected:
  TVekExportBuffer fBuffer;
};
