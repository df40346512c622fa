#pragma once
// The export tests' table: every exportable column type, Cyrillic text, nulls in every data column,
// quotes, the delimiters ';' ',' and tab, CR/LF inside text, a lookup key, a Char(1) code with a
// formatter, zero-suppressed numbers and an array column. Row i's cells are computed from i alone
// (ExportFixture::Expected), so a test can compare what a reader reports with the view's values.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/export/VekExport.Text.h"

namespace exportfixture {

// The data columns in creation order (after the key column "No").
struct TColumnSpec {
  const char* Name;
  TVekDataType Type;
  int32_t Length;
};

inline const std::vector<TColumnSpec>& Columns() {
  static const std::vector<TColumnSpec> c = {
      {"Flag", dtBoolean, 0},      {"I8", dtInt8, 0},         {"I16", dtInt16, 0},
      {"I32", dtInt32, 0},         {"I64", dtInt64, 0},       {"U8", dtUInt8, 0},
      {"U16", dtUInt16, 0},        {"U32", dtUInt32, 0},      {"U64", dtUInt64, 0},
      {"Price", dtDouble, 0},      {"Money", dtCurrency, 0},  {"Fix", dtFixed, 0},
      {"Stamp", dtDateTime, 0},    {"Day", dtDate, 0},        {"At", dtTime, 0},
      {"Side", dtChar, 1},         {"Cls", dtChar, 4},        {"Name", dtAnsiString, 60},
      {"Note", dtMemoString, 200}, {"Tags", dtCustomData, 0}, {"Board", dtAnsiString, 8},
  };
  return c;
}

// Text values cycle through these (each then gets " <i>" appended): Cyrillic, quotes, the three
// delimiters, CR LF, XML specials.
inline const std::vector<std::string>& Texts() {
  static const std::vector<std::string> t = {
      "Сурабанк ао", "Say \"hi\"", "a;b", "a,b", "tab\there", "line1\r\nline2", "a<b & c", "Горнгаз",
  };
  return t;
}

inline const std::vector<std::string>& BoardCodes() {
  static const std::vector<std::string> b = {"KBMN", "KGOV", "KBOD"};
  return b;
}
inline const std::vector<std::string>& BoardTitles() {
  static const std::vector<std::string> b = {"Акции", "Облигации", "Неполные лоты"};
  return b;
}

// Whether data column k (0-based in Columns()) is null in row i: every column is null in some rows.
inline bool IsNull(int32_t i, size_t k) {
  return (i + int32_t(k)) % 11 == 0;
}

// The value row i holds in data column k (Null where IsNull), as written into the table.
inline Variant Expected(int32_t i, size_t k) {
  if (IsNull(i, k)) return Variant::MakeNull();
  const std::string name = Columns()[k].Name;
  const std::string& text = Texts()[size_t(i) % Texts().size()];
  if (name == "Flag") return Variant(i % 2 == 0);
  if (name == "I8") return Variant(int8_t(i % 256 - 128));
  if (name == "I16") return Variant(int16_t(i * 37 % 65536 - 32768));
  if (name == "I32") return Variant(int32_t(i % 5 == 0 ? 0 : i * 1000 - 5));
  if (name == "I64") return Variant((long long)((int64_t(i) << 33) - 7));
  if (name == "U8") return Variant(uint8_t(i % 256));
  if (name == "U16") return Variant(uint16_t(i * 13 % 65536));
  if (name == "U32") return Variant(uint32_t(4000000000u + uint32_t(i)));
  if (name == "U64") return Variant((unsigned long long)((1ull << 63) + uint64_t(i)));
  if (name == "Price") return Variant(i % 5 == 0 ? 0.0 : i * 1.25 - 1000.5);
  if (name == "Money") return Variant(i * 0.5 + 0.25);
  if (name == "Fix") return Variant(std::to_string(i) + ".05");
  if (name == "Stamp") return Variant::FromDate(45000.0 + i + (i % 4 == 0 ? 0.0 : (i * 7 % 86400) / 86400.0));
  if (name == "Day") return Variant::FromDate(45000.0 + i % 1000);
  if (name == "At") return Variant::FromDate((i * 7919 % 86400) / 86400.0);
  if (name == "Side") return Variant(i % 3 == 0 ? "B" : "S");
  if (name == "Cls") return Variant(i % 2 ? "EQ" : "БОНД");
  if (name == "Name") return Variant(text + " " + std::to_string(i));
  if (name == "Note") return Variant("Примечание " + std::to_string(i) + (i % 2 ? "\r\nвторая строка" : ""));
  if (name == "Tags") return Variant("[" + std::to_string(i) + "," + std::to_string(i % 7) + "]");
  if (name == "Board") return Variant(BoardCodes()[size_t(i) % BoardCodes().size()]);
  return Variant::MakeNull();
}

// Shows the Char(1) side code as a word.
class TSideFormat : public TInterfacedObject, public IVekFormat {
public:
  std::string Format(TVekColumn*, TVekRecord*, const Variant& Value) override {
    std::string s = Value.AsString();
    return s == "B" ? "Покупка" : s == "S" ? "Продажа" : s;
  }
};

// A live view "All" of the table in row order: from the table's own view list when it has one, else
// from a standalone list kept in Own.
template <class T> TVekView* MakeAllView(T* t, std::unique_ptr<TVekViewList>& Own) {
  if constexpr (requires { t->Views(); }) {
    return t->Views()->Add("All");
  } else {
    Own = std::make_unique<TVekViewList>(t);
    TVekView* v = Own->Add("All");
    Own->StatusChanged();
    return v;
  }
}

} // namespace exportfixture

// A store "Exports" with tables "Boards" (Code key, Title) and "Quotes" (No key, the data columns,
// the reference column BoardTitle through Board) and a live view "All" of Quotes in row order.
struct ExportFixture {
  std::unique_ptr<TVekStore> Store;
  TVekTable* Boards = nullptr;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;
  std::unique_ptr<TVekViewList> OwnViews; // only while tables have no view list of their own
  IRef<TVekArrayHandler> TagsHandler;

  explicit ExportFixture(int32_t Rows) {
    static int serial = 0;
    std::string store = "ExportFixture" + std::to_string(++serial);
    Store = std::make_unique<TVekStore>(store);
    Boards = new TVekTable("Boards");
    Table = new TVekTable("Quotes");
    Store->AddTable(Boards);
    Store->AddTable(Table);
    Boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
    Boards->Columns()->Add("Title", dtAnsiString)->SetLength(40);
    Boards->SetPrimaryKey("Code");
    for (size_t b = 0; b < exportfixture::BoardCodes().size(); ++b)
      Boards->Insert({Variant(exportfixture::BoardCodes()[b]), Variant(exportfixture::BoardTitles()[b])});

    Table->SetCaption("Котировки");
    TVekColumn* no = Table->Columns()->Add("No", dtInt32);
    no->SetAllowNull(false);
    TagsHandler = IRef<TVekArrayHandler>(new TVekArrayHandler(dtInt32));
    for (const auto& c : exportfixture::Columns()) {
      TVekColumn* col = Table->Columns()->Add(c.Name, c.Type);
      if (c.Length) col->SetLength(c.Length);
    }
    Column("I32")->SetAttributes(Column("I32")->Attributes().Include(caZeroEmpty));
    Column("Price")->SetAttributes(Column("Price")->Attributes().Include(caZeroEmpty));
    Column("Price")->Decimals = 2;
    Column("Price")->SetPrecision(15);
    Column("Money")->Decimals = 2;
    Column("Fix")->Decimals = 2;
    Column("Fix")->SetPrecision(18);
    Column("Side")->Formatter = IRef<IVekFormat>(new exportfixture::TSideFormat);
    Column("Name")->SetDisplayLabel("Наименование");
    Column("Tags")->SetCustomData(TagsHandler);
    Table->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
    Table->SetPrimaryKey("No");
    Fill(Rows);
    View = MakeView(Table);
  }
  ~ExportFixture() {
    OwnViews.reset();
    Store.reset();
  }

  TVekColumn* Column(const char* Name) const { return Table->Columns()->Names(Name); }

  void Fill(int32_t Rows) {
    for (int32_t i = 0; i < Rows; ++i) {
      TVekRecord* r = Table->NewRow(false);
      std::unique_ptr<TVekRecord> hold(r);
      r->SetValueN("No", i);
      for (size_t k = 0; k < exportfixture::Columns().size(); ++k) {
        if (exportfixture::IsNull(i, k)) continue;
        const char* name = exportfixture::Columns()[k].Name;
        Variant v = exportfixture::Expected(i, k);
        if (std::string(name) == "Tags") v = Variant(TagsHandler->ParseString(v.AsString()));
        r->SetValueN(name, v);
      }
      Table->Records()->Add(r);
      hold.release();
    }
  }

  // Writes the view as delimited text: a title line of column names, then every row.
  void SaveCsv(const std::string& FileName, char16_t Delimiter = u';',
               const TVekEncoding* Encoding = TVekEncoding::UTF8()) {
    auto e = TVekExporter::Create<TVekTextExporter>(View);
    e->SetDelimiter(Delimiter);
    e->SaveToFile(FileName, 0, 0, -1, Encoding);
  }

  template <class T> TVekView* MakeView(T* t) { return exportfixture::MakeAllView(t, OwnViews); }

  // A temporary folder of the test, removed with the fixture's TempDir.
  struct TempDir {
    std::string Path;
    TempDir() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "quellbar-export-XXXXXX").string();
      std::vector<char> buf(tmpl.begin(), tmpl.end());
      buf.push_back(0);
      if (mkdtemp(buf.data())) Path = buf.data();
    }
    ~TempDir() {
      std::error_code ec;
      if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& Name) const { return Path + "/" + Name; }
  };
};
