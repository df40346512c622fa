/*
 * Writes a table as delimited lines. Titles go to the stream one by one through WriteText, while a
 * row is collected in fBuffer: RecordStart empties it, WriteDelimiter and WriteValue append, and
 * RecordFlush ends the line and writes it out. The delimiter lives in
 * FormatSettings.ListSeparator, so changing that setting changes the output format.
 */
#include "store/export/VekExport.Text.h"

#include <algorithm>
#include <string>

#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// Adds one byte per column for its delimiter and counts a negative length as 0: lengths 20 and -1
// give 4096 + 21 + 1 = 4118.
size_t LineCapacity(TVekView* View) {
  size_t n = 4096;
  if (View && View->Table()) {
    TVekColumnList* columns = View->Table()->Columns();
    for (int32_t i = 0, c = columns->Count(); i < c; ++i)
      n += size_t(std::max(columns->Items(i)->Length(), 0)) + 1;
  }
  return n;
}

} // namespace

TVekTextExporter::TVekTextExporter(TVekView* aSource, const TStrings* aNaming)
    : TVekExporter(aSource, aNaming), fBuffer(LineCapacity(aSource)) {}

TVekTextExporter::~TVekTextExporter() = default;

void TVekTextExporter::SetupFormat() {
  QuoteCharacter = u'"';
}

int32_t TVekTextExporter::ExpandRatio() {
  return 1;
}

void TVekTextExporter::WriteTitle(int32_t Index, TVekColumn* Column) {
  const char delimiter = char(Delimiter());
  const char quote = char(QuoteCharacter);
  std::string text;
  if (Index > 0 && delimiter) text += delimiter;
  std::string title = PrettyNames() ? ColumnCaption(Column) : Column->Name();
  // Inside a quoted title each quote is doubled so that it does not end the field: with ';' as
  // delimiter, a;"b" becomes "a;""b""".
  if (delimiter && quote && title.find(delimiter) != std::string::npos) {
    text += quote;
    for (char c : title) {
      text += c;
      if (c == quote) text += c;
    }
    text += quote;
  } else {
    text += title;
  }
  if (Index == fFields->Count() - 1) text += "\r\n";
  const TVekEncoding* enc = fEncoding ? fEncoding : GetDefaultEncoding();
  WriteText(enc->FromUtf8(text));
}

void TVekTextExporter::RecordStart(int32_t) {
  fBuffer.Clear();
}

void TVekTextExporter::WriteDelimiter() {
  if (char d = char(Delimiter())) fBuffer.Append(d);
}

void TVekTextExporter::WriteValue(TPoint, TVekColumn* Column, TVekRecord* Row) {
  const void* data;
  int32_t size;
  // Returning here leaves the field empty; its delimiter comes from WriteDelimiter, so later
  // values keep their places.
  if (!Row->GetDataP(Column, data, size)) return;
  if (SuppressedZero(Column, data, size)) return;
  TPlaces places = CellPlaces(Row, Column);
  FormatValue(Row, Column, data, size);
  // Marks where this value begins, so the search below does not hit delimiters of earlier fields.
  const size_t start = fBuffer.Size();
  int32_t n = FormatBuffer(fBuffer, data, size, Column->DataType(), places);
  // a number whose decimal separator is the delimiter is quoted, so the line still splits right
  const char delimiter = char(Delimiter()), quote = char(QuoteCharacter);
  if (n > 0 && delimiter && quote && IsNumericType(Column->DataType()) &&
      fBuffer.View().substr(start).find(delimiter) != std::string_view::npos) {
    // The value is copied because the view points into the buffer that is about to be cut and
    // rewritten.
    std::string value(fBuffer.View().substr(start));
    fBuffer.Truncate(start);
    fBuffer.Append(quote);
    fBuffer.Append(value);
    fBuffer.Append(quote);
  }
}

void TVekTextExporter::RecordFlush(int32_t) {
  fBuffer.Append("\r\n");
  WriteBufferNoLock(*fStream, fBuffer.Data(), int64_t(fBuffer.Size()));
}
