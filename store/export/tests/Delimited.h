#pragma once
// A reader of delimited text for the export tests: records of fields, with quotes, doubled quotes
// and line breaks inside quotes.
#include <string>
#include <vector>

namespace exporttests {

// Records end at CR LF, and at a bare LF too when BareLf (a bare LF is otherwise part of the field);
// a last record without a line end is kept.
inline std::vector<std::vector<std::string>> ParseDelimited(const std::string& Text, char Delimiter,
                                                            bool BareLf = false) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (quoted) {
      if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    bool crlf = c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n';
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == Delimiter) {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (crlf || (BareLf && c == '\n')) {
      if (crlf) ++i;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace exporttests
