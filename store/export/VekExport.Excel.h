#pragma once
// The Excel worksheet exporter: one BIFF worksheet stream (BOF, a CODEPAGE record, one cell record per
// non-empty cell, EOF). Integers go out as RK or NUMBER cells, floating and decimal numbers as NUMBER
// cells, everything else as LABEL cells: 8-bit in the ANSI code page, or in a UTF-8 run the BIFF8
// form's Unicode labels; rows from view position 65535 on are dropped.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/export/VekExport.h"

class TVekExcelExporter : public TVekExporter {
public:
  // The sheet holds the title row and this many data rows.
  static constexpr int32_t MaxDataRows = 65535;
  // Integers of at most this magnitude are RK cells; larger ones are NUMBER cells.
  static constexpr int64_t MaxRKInteger = 536870911;

  // BIFF record identifiers.
  static constexpr uint16_t xlBOF = 0x0809;
  static constexpr uint16_t xlCodePage = 0x0042;
  static constexpr uint16_t xlLabel = 0x0204;
  static constexpr uint16_t xlNumber = 0x0203;
  static constexpr uint16_t xlRK = 0x027E;
  static constexpr uint16_t xlEOF = 0x000A;
  // The CODEPAGE of a BIFF8 worksheet, whose labels are Unicode.
  static constexpr uint16_t CodePageUnicode = 1200;

  TVekExcelExporter(TVekView* aSource, const TStrings* aNaming);
  ~TVekExcelExporter() override;

  // The too-many-rows warning, at most once a run.
  TWarningEvent OnTooManyRows;

  void WritePrefix() override;
  void WriteSuffix() override;
  void RecordStart(int32_t Index) override;
  void RecordFlush(int32_t Index) override;
  void WriteTitle(int32_t Index, TVekColumn* Column) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;

  // One LABEL cell at (XlsRow, XlsCol) from UTF-8 Text: Char and AnsiString columns' texts pass the
  // raw-cell formatting (CR dropped from multi-line texts); at most 255 bytes; empty texts write nothing.
  void WriteString(TVekColumn* Column, std::string_view Text);

  // The warning's text and caption (translated).
  static std::string TooManyRowsText();
  static std::string TooManyRowsCaption();

protected:
  int32_t XlsCol = 0;
  int32_t XlsRow = 0;

private:
  // A LABEL cell of text already in the run's encoding (8-bit, or UTF-8 for the Unicode labels).
  void WriteLabel(std::string_view Bytes);
  // A BIFF8 LABEL cell: one byte a character when every character is below U+0100, else UTF-16LE;
  // at most 255 characters.
  void WriteWideLabel(std::string_view Utf8);
  // A LABEL cell of a Char or AnsiString column's 8-bit (ANSI) text, through FormatBuffer.
  void WriteFormattedLabel(TVekColumn* Column, const void* Data, int32_t Size);
  void WriteNumber(double Value);
  void WriteRK(int32_t Value);
  void WriteInteger(int64_t Value);
  void CellHeader(uint16_t Id, uint16_t Length);
  // Writes what the cells of a record or title collected.
  void Flush();

  TVekExportBuffer fBuffer;
  TVekExportBuffer fScratch;
  bool fWarned = false;
  bool fWide = false; // a UTF-8 run: a BIFF8 worksheet with Unicode labels
};
