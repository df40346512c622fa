#pragma once
// The XML exporter: <records> with one <record> per row and one element per non-empty value,
// UTF-8 by default or windows-1251.
#include <cstdint>
#include <string>
#include <vector>

#include "store/export/VekExport.h"

class TVekXmlExporter : public TVekExporter {
public:
  TVekXmlExporter(TVekView* aSource, const TStrings* aNaming);
  ~TVekXmlExporter() override;

  const TVekEncoding* GetDefaultEncoding() override;
  void SetupFormat() override;
  int32_t ExpandRatio() override;
  void WritePrefix() override;
  void WriteSuffix() override;
  void WriteTitle(int32_t Index, TVekColumn* Column) override;
  void RecordStart(int32_t Index) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;
  void RecordFlush(int32_t Index) override;
  // Text types (and the text of custom data) are escaped; the rest as the base formats it.
  int32_t FormatBuffer(TVekExportBuffer& Buffer, const void* Data, int32_t Size, TVekDataType DataType,
                       TPlaces Places) override;

protected:
  TVekExportBuffer fBuffer;

private:
  const std::string& ElementName(TPoint Cell, TVekColumn* Column);
  // element names of the export columns in the run's encoding
  std::vector<std::string> fNames;
  const TVekEncoding* fNamesEncoding = nullptr;
};
