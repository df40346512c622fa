// Every export of a table as a user does it: the securities window saved through the Data menu's
// "File..." to each file type and read back (the Excel sheet by headless LibreOffice), the table
// printed to PDF from the preview and read back by pdftotext, the chart saved to a picture.
#include <iconv.h>
#include <sys/wait.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e/E2EFixture.h"

namespace {

using TRecords = std::vector<std::vector<std::string>>;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Text in an 8-bit code page as UTF-8 ("?" where it cannot be read).
std::string ToUtf8(const std::string& text, const char* codePage) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  if (cd == iconv_t(-1)) return "no code page " + std::string(codePage);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size(), outLeft = out.size();
  char* o = out.data();
  while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
    *o++ = '?';
    --outLeft;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Runs a shell command line; its exit status.
int Shell(const std::string& line) {
  const int rc = std::system(line.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Delimited text: quoted fields ("" inside), lines ending in CR LF or LF.
TRecords ParseDelimited(const std::string& text, char delimiter) {
  TRecords out;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"')
        quoted = false;
      else
        field += c;
    } else if (c == '"')
      quoted = any = true;
    else if (c == delimiter) {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\r') {
    } else if (c == '\n') {
      row.push_back(field);
      out.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty()) {
    row.push_back(field);
    out.push_back(row);
  }
  return out;
}

// <records><record><FIELD>text</FIELD>...</record>...</records>: one row a record, its values aligned
// by element name (a record leaves out its empty values).
TRecords ParseXml(const std::string& text) {
  std::vector<std::map<std::string, std::string>> records;
  std::vector<std::string> names;
  QXmlStreamReader x(QByteArray::fromStdString(text));
  int depth = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement()) {
      ++depth;
      if (x.name() == QLatin1String("record"))
        records.emplace_back();
      else if (depth == 3 && !records.empty()) {
        const std::string name = x.name().toString().toStdString();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        records.back()[name] = x.readElementText().toStdString();
        --depth;
      }
    } else if (x.isEndElement())
      --depth;
  }
  TRecords out;
  for (auto& r : records) {
    out.emplace_back();
    for (const std::string& n : names) out.back().push_back(r[n]);
  }
  if (x.hasError()) out.push_back({"XML error: " + x.errorString().toStdString()});
  return out;
}

// dBase III: the header's record count and sizes, the field widths, fixed-width records after a
// deletion flag; values trimmed. The first record holds the field names.
TRecords ParseDbf(const std::string& data) {
  TRecords out;
  if (data.size() < 32) return out;
  auto u16 = [&](size_t at) { return unsigned(uint8_t(data[at])) | unsigned(uint8_t(data[at + 1])) << 8; };
  const uint32_t count = u16(4) | uint32_t(u16(6)) << 16;
  const size_t header = u16(8), record = u16(10);
  std::vector<std::string> names;
  std::vector<size_t> widths;
  for (size_t at = 32; at + 32 <= header && data[at] != '\x0D'; at += 32) {
    names.push_back(std::string(data.c_str() + at));
    widths.push_back(uint8_t(data[at + 16]));
  }
  out.push_back(names);
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  for (uint32_t r = 0; r < count; ++r) {
    size_t at = header + r * record;
    if (at + record > data.size()) {
      out.push_back({"short file"});
      break;
    }
    std::vector<std::string> row;
    ++at; // deletion flag
    for (size_t w : widths) {
      row.push_back(trim(data.substr(at, w)));
      at += w;
    }
    out.push_back(row);
  }
  return out;
}

// The Excel sheet read back by headless LibreOffice, as comma-separated UTF-8 text.
TRecords ParseXlsByLibreOffice(const std::string& path, const std::string& work, std::string& error) {
  const std::string out = work + "/lo-out";
  std::filesystem::create_directories(out);
  const std::string line = "soffice -env:UserInstallation=file://" + work + "/lo-profile --headless --norestore " +
                           "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " + Quote(out) + " " +
                           Quote(path) + " >" + Quote(work + "/lo.log") + " 2>&1";
  if (Shell(line) != 0) error = "soffice failed: " + ReadWholeFile(work + "/lo.log");
  const std::string csv = out + "/" + std::filesystem::path(path).stem().string() + ".csv";
  if (!std::filesystem::exists(csv)) {
    error += "no " + csv + ": " + ReadWholeFile(work + "/lo.log");
    return {};
  }
  return ParseDelimited(ReadWholeFile(csv), ',');
}

struct TExportCase {
  const char* Name;
  const char* Filter; // the file type as the save dialog lists it
  const char* Ext;
};

void PrintTo(const TExportCase& c, std::ostream* os) { *os << c.Name; }

class E2EExportFixture : public E2EFixture {
protected:
  // The terminal with the securities window open, filled and active; its index.
  int OpenSecurities(std::unique_ptr<TE2ETerminal>& t) {
    t = Start();
    if (!t->WaitForSession()) return -1;
    if (!t->Fire("tbxi_grp17_Secs")) return -1;
    const int w = t->WaitForWindow("TfrBrowseTable", 10);
    if (w < 0 || !t->Command("focus " + std::to_string(w)).value("ok").toBool()) return -1;
    return w;
  }
  // The window's rows as the user sees them, and its column names.
  static TRecords GridRows(TE2ETerminal& t, int w, std::vector<std::string>& columns) {
    const QJsonObject o = t.Command("rows " + std::to_string(w) + " 100000");
    TRecords rows;
    for (const QJsonValue r : o.value("rows").toArray()) {
      rows.emplace_back();
      for (const QJsonValue c : r.toArray()) rows.back().push_back(c.toString().toStdString());
    }
    columns.clear();
    for (const QJsonValue c : o.value("columns").toArray()) columns.push_back(c.toString().toStdString());
    return rows;
  }
  std::string File(const std::string& name) { return Dir->Path() + "/" + name; }
};

class E2EExport : public E2EExportFixture, public ::testing::WithParamInterface<TExportCase> {};

// The same value: equal text, or for a number column equal numbers (the grid groups thousands).
bool Same(const std::string& file, const std::string& grid, bool number) {
  if (!number) return file == grid;
  std::string plain;
  for (char c : grid)
    if (c != ',') plain += c;
  char* end = nullptr;
  const double g = std::strtod(plain.c_str(), &end);
  if (plain.empty() || *end) return false;
  const double f = std::strtod(file.c_str(), &end);
  return !file.empty() && !*end && std::abs(f - g) <= 1e-9 * std::max(1.0, std::abs(g));
}

// The column a record holds the grid's Column in, judged by the first rows; -1.
int ColumnOf(const TRecords& records, size_t first, const TRecords& grid, int column, bool number) {
  if (records.size() <= first || grid.empty()) return -1;
  for (size_t f = 0; f < records[first].size(); ++f) {
    bool all = true;
    for (size_t r = 0; r < 3 && r < grid.size() && all; ++r)
      all = first + r < records.size() && f < records[first + r].size() &&
            Same(records[first + r][f], grid[r][size_t(column)], number);
    if (all) return int(f);
  }
  return -1;
}

TEST_P(E2EExport, TheFileHoldsTheWindowsRows) {
  const TExportCase& c = GetParam();
  std::unique_ptr<TE2ETerminal> t;
  const int w = OpenSecurities(t);
  ASSERT_GE(w, 0) << (t ? t->Output() : "");
  std::vector<std::string> columns;
  const TRecords grid = GridRows(*t, w, columns);
  ASSERT_GE(grid.size(), 10u);
  const std::string path = File(std::string("securities.") + c.Ext);
  t->Answer({{"match", "TSaveDialog"}, {"result", 1}, {"edit", QString::fromStdString(path)},
             {"set", QJsonObject{{"fileTypeCombo", c.Filter}}}});
  const QJsonObject fired = t->Command("fire ExportToFile");
  ASSERT_TRUE(fired.value("ok").toBool()) << Text(fired);
  ASSERT_TRUE(std::filesystem::exists(path)) << Text(t->Command("questions")) << t->Output();
  const std::string data = ReadWholeFile(path);
  TRecords records;
  std::string error;
  const std::string ext = c.Ext;
  // delimited text in the ANSI code page, dBase in the OEM one, XML in UTF-8
  if (ext == "csv") {
    // the list separator of the run's locale
    const std::string first = data.substr(0, data.find('\n'));
    records = ParseDelimited(ToUtf8(data, "CP1251"),
                             first.find(';') != std::string::npos && first.find(',') == std::string::npos ? ';' : ',');
  } else if (ext == "txt")
    records = ParseDelimited(ToUtf8(data, "CP1251"), '\t');
  else if (ext == "xml")
    records = ParseXml(data);
  else if (ext == "dbf") {
    records = ParseDbf(data);
    for (auto& r : records)
      for (auto& f : r) f = ToUtf8(f, "CP866");
  }
  else
    records = ParseXlsByLibreOffice(path, Dir->Path(), error);
  ASSERT_TRUE(error.empty()) << error;
  // a title line everywhere but in XML, whose elements carry the names
  const size_t first = ext == "xml" ? 0 : 1;
  ASSERT_EQ(records.size(), grid.size() + first) << data.substr(0, 2000);
  // the code and both names (Cyrillic, quotes inside), the lot, the face value and the issue size (a
  // number beyond Excel's small integers), row by row in the window's order
  const std::pair<const char*, bool> checked[] = {{"SECID", false},   {"SHORTNAME", false}, {"SECNAME", false},
                                                  {"LOTSIZE", true},  {"FACEVALUE", true},  {"ISSUESIZE", true}};
  for (const auto& [name, number] : checked) {
    const auto col = std::find(columns.begin(), columns.end(), name);
    ASSERT_NE(col, columns.end()) << name << " in " << Text(t->Command("rows " + std::to_string(w) + " 2"));
    const int gc = int(col - columns.begin());
    const int f = ColumnOf(records, first, grid, gc, number);
    ASSERT_GE(f, 0) << name << " not found in " << data.substr(0, 300) << Text(t->Command("questions"));
    for (size_t r = 0; r < grid.size(); ++r)
      EXPECT_TRUE(Same(records[first + r].at(size_t(f)), grid[r][size_t(gc)], number))
          << name << " row " << r << ": " << records[first + r].at(size_t(f)) << " against " << grid[r][size_t(gc)];
  }
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

const TExportCase Cases[] = {
    {"Csv", "CSV (comma-separated) (*.csv)", "csv"},
    {"Tab", "Text files (tab-separated) (*.txt)", "txt"},
    {"Xml", "XML files (*.xml)", "xml"},
    {"DBase", "DBF (dBASE III) (*.dbf)", "dbf"},
    {"Excel", "Microsoft Excel workbook (*.xls)", "xls"},
};

INSTANTIATE_TEST_SUITE_P(Types, E2EExport, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TExportCase>& i) { return std::string(i.param.Name); });

using E2EExportMore = E2EExportFixture;

// A cancelled save dialog writes nothing and asks nothing more.
TEST_F(E2EExportMore, CancelledExportWritesNothing) {
  std::unique_ptr<TE2ETerminal> t;
  const int w = OpenSecurities(t);
  ASSERT_GE(w, 0) << (t ? t->Output() : "");
  const std::string path = File("cancelled.csv");
  t->Answer({{"match", "TSaveDialog"}, {"result", 2}, {"edit", QString::fromStdString(path)}});
  ASSERT_TRUE(t->Command("fire ExportToFile").value("ok").toBool());
  EXPECT_FALSE(std::filesystem::exists(path));
  const QJsonArray asked = t->Questions();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.last().toObject().value("object").toString(), "TSaveDialog") << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

// The table printed to PDF from the print preview: pdftotext finds every security's code and the
// column titles.
TEST_F(E2EExportMore, TablePrintedToPdf) {
  std::unique_ptr<TE2ETerminal> t;
  const int w = OpenSecurities(t);
  ASSERT_GE(w, 0) << (t ? t->Output() : "");
  std::vector<std::string> columns;
  const TRecords grid = GridRows(*t, w, columns);
  ASSERT_GE(grid.size(), 10u);
  const std::string path = File("securities.pdf");
  t->Answer({{"match", "Export to PDF"}, {"result", 1}, {"edit", QString::fromStdString(path)}});
  t->Answer({{"match", "fmPrintPreview"}, {"result", 2}, {"press", QJsonArray{"PdfB"}}});
  const QJsonObject fired = t->Command("fire PrintTable");
  ASSERT_TRUE(fired.value("ok").toBool()) << Text(fired);
  ASSERT_TRUE(std::filesystem::exists(path)) << Text(t->Command("questions"));
  ASSERT_EQ(Shell("pdftotext -layout " + Quote(path) + " " + Quote(path + ".txt")), 0);
  const std::string text = ReadWholeFile(path + ".txt");
  ASSERT_EQ(Shell("pdfinfo " + Quote(path) + " >" + Quote(path + ".info")), 0);
  EXPECT_NE(ReadWholeFile(path + ".info").find("Pages:"), std::string::npos);
  // every security's code and its Cyrillic short name
  for (const char* name : {"SECID", "SHORTNAME"}) {
    const int id = int(std::find(columns.begin(), columns.end(), name) - columns.begin());
    ASSERT_LT(id, int(columns.size())) << name;
    for (const auto& row : grid) EXPECT_NE(text.find(row[size_t(id)]), std::string::npos) << row[size_t(id)] << " not printed";
  }
  EXPECT_NE(text.find("Security code"), std::string::npos) << text.substr(0, 2000);
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

struct TChartCase {
  const char* Name;
  const char* Filter;
  const char* Ext;
};

void PrintTo(const TChartCase& c, std::ostream* os) { *os << c.Name; }

class E2EExportChart : public E2EExportFixture, public ::testing::WithParamInterface<TChartCase> {};

// The candle chart of the securities window's row saved through the same "File...": a picture that
// shows more than a background, or the candles as text, one line each after the title.
TEST_P(E2EExportChart, ChartSaved) {
  const TChartCase& c = GetParam();
  std::unique_ptr<TE2ETerminal> t;
  ASSERT_GE(OpenSecurities(t), 0) << (t ? t->Output() : "");
  ASSERT_TRUE(t->Fire("Chart"));
  const int chart = t->WaitForWindow("TfrBaseHLOCChart", 10);
  ASSERT_GE(chart, 0) << Text(t->Command("windows"));
  ASSERT_TRUE(t->Command("focus " + std::to_string(chart)).value("ok").toBool());
  // saved once it shows its candles, as the user sees them
  const QJsonObject shown = t->WaitFor("chart " + std::to_string(chart),
                                       [](const QJsonObject& o) { return o.value("shown").toInt() >= 10; });
  ASSERT_FALSE(shown.isEmpty()) << Text(t->Command("chart " + std::to_string(chart)));
  const int candles = shown.value("shown").toInt();
  const std::string path = File(std::string("chart.") + c.Ext);
  t->Answer({{"match", "TSaveDialog"}, {"result", 1}, {"edit", QString::fromStdString(path)},
             {"set", QJsonObject{{"fileTypeCombo", c.Filter}}}});
  const QJsonObject fired = t->Command("fire ExportToFile");
  ASSERT_TRUE(fired.value("ok").toBool()) << Text(fired);
  ASSERT_TRUE(std::filesystem::exists(path)) << Text(t->Command("questions"));
  const std::string ext = c.Ext;
  if (ext == "png" || ext == "bmp") {
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(path), ext == "png" ? "PNG" : "BMP"));
    EXPECT_GE(picture.width(), 100);
    EXPECT_GE(picture.height(), 100);
    // candles, bands and axes: no colour covers nine tenths of it ("Awaiting data..." would)
    std::map<QRgb, int> colours;
    int probes = 0;
    for (int y = 0; y < picture.height(); y += 4)
      for (int x = 0; x < picture.width(); x += 4, ++probes) ++colours[picture.pixel(x, y)];
    int most = 0;
    for (const auto& [colour, n] : colours) most = std::max(most, n);
    EXPECT_LT(most * 10, probes * 9) << "a nearly blank picture";
    EXPECT_GE(colours.size(), 4u);
  } else {
    const TRecords lines = ParseDelimited(ReadWholeFile(path), ext == "txt" ? '\t' : ',');
    // the title and at least the candles the window showed before (it may have grown since)
    EXPECT_GE(int(lines.size()), candles + 1) << ReadWholeFile(path).substr(0, 1000);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(lines[1].size(), 5u) << "open, high, low, close and time at least";
  }
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

const TChartCase ChartCases[] = {
    {"Png", "PNG (portable network graphics) (*.png)", "png"},
    {"Bmp", "Bitmap files (raster graphics) (*.bmp)", "bmp"},
    {"Csv", "CSV (comma-separated) (*.csv)", "csv"},
    {"Tab", "Text files (tab-separated) (*.txt)", "txt"},
};

INSTANTIATE_TEST_SUITE_P(Types, E2EExportChart, ::testing::ValuesIn(ChartCases),
                         [](const ::testing::TestParamInfo<TChartCase>& i) { return std::string(i.param.Name); });

} // namespace
