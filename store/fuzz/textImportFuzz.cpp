// Imports arbitrary bytes as a delimited-text file into a table of every importable cell kind. The
// first byte picks the import mode, the options and the encoding; what loads must format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/rtl/Process.h"
#include "store/export/VekExport.h"
#include "store/export/VekImport.h"
#include "store/fuzz/FuzzTable.h"

namespace {

// The file the bytes are written to, in a folder of this run.
const std::string& InputFile() {
  static const std::string file = [] {
    std::string dir = GetTempDir() + "quellbar-import-fuzz-XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    return dir + "/input.csv";
  }();
  return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  {
    std::ofstream out(InputFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, std::streamsize(size - 1));
  }
  TVekTable* table = FuzzTable();
  auto keep = table->Records()->Count();
  TVekTextImporter importer(table);
  TVekImportMode mode = TVekImportMode(data[0] % 3);
  TVekImportOptions options;
  if (data[0] & 0x08) options.Include(ioRaiseErrors);
  if (data[0] & 0x20) options.Include(ioIgnoreWrongColumns);
  const TVekEncoding* encoding = data[0] & 0x10 ? TVekEncoding::UTF8() : TVekEncoding::ANSI();
  try {
    importer.LoadFromFile(InputFile(), mode, options, nullptr, encoding);
  } catch (const Exception&) {
  }
  for (int32_t i = 0; i < table->Records()->Count(); ++i) {
    TVekRecord* row = table->Records()->Items(i);
    for (int32_t c = 0; c < table->Columns()->Count(); ++c)
      (void)row->Format(table->Columns()->Items(c));
  }
  // the next input starts from the same rows
  while (table->Records()->Count() > keep)
    table->Records()->Items(table->Records()->Count() - 1)->Delete();
  return 0;
}
