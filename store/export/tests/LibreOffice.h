#pragma once
// Reads a written file back through headless LibreOffice, an independent reader of dBase and Excel
// files: the file is converted to UTF-8 CSV with a private profile and the CSV is parsed.
#include <string>
#include <vector>

namespace libreoffice {

using TSheet = std::vector<std::vector<std::string>>;

// The first sheet's cells as text (numbers unformatted). InFilter names the import filter and its
// options ("dBase:30" reads a dBase file in code page 866); empty lets LibreOffice choose. A
// conversion that fails throws.
TSheet Read(const std::string& File, const std::string& InFilter = {});

// RFC 4180 fields of CSV text; quoted fields may hold line breaks.
TSheet ParseCsv(const std::string& Text);

// LibreOffice's number of a code page for the dBase filter's option (866 is 30, 1251 is 34; 0
// for the pages the tests do not use).
int TextEncodingOf(unsigned CodePage);

} // namespace libreoffice
