// Exports a 1M-row view of market columns (code, Cyrillic name, prices, volumes, a date-time, a
// Boolean) to a file under $TMPDIR in each format. Counter rows_per_s: view rows walked per second;
// written_rows and written_rows_per_s: rows that reached the file (Excel stops at 65,535 data rows;
// the rest are walked and dropped, so compare its written_rows_per_s with the others' rows_per_s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/export/VekExport.DBase.h"
#include "store/export/VekExport.Excel.h"
#include "store/export/VekExport.Text.h"
#include "store/export/VekExport.Xml.h"

namespace {

constexpr int32_t kRows = 1000000;

struct Market {
  std::unique_ptr<TVekStore> Store;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;
  std::unique_ptr<TVekViewList> OwnViews;
  std::string Dir;

  Market() {
    Store = std::make_unique<TVekStore>("ExportBench");
    Table = new TVekTable("Securities");
    Store->AddTable(Table);
    Table->SetCaption("Инструменты");
    Table->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    Table->Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(30);
    TVekColumn* c = Table->Columns()->Add("LAST", dtDouble);
    c->Decimals = 2;
    c = Table->Columns()->Add("WAPRICE", dtDouble);
    c->Decimals = 4;
    c = Table->Columns()->Add("PREVPRICE", dtCurrency);
    c->Decimals = 2;
    Table->Columns()->Add("VOLTODAY", dtInt64);
    Table->Columns()->Add("VALTODAY", dtDouble);
    Table->Columns()->Add("NUMTRADES", dtInt32);
    Table->Columns()->Add("UPDATETIME", dtDateTime);
    Table->Columns()->Add("ACTIVE", dtBoolean);
    const char* names[] = {"Сурабанк ао", "Горнгаз", "ЛАДОЙЛ", "Нордметал", "Ясофта", "МКС-ао"};
    for (int32_t i = 0; i < kRows; ++i) {
      TVekRecord* r = Table->NewRow(false);
      std::unique_ptr<TVekRecord> hold(r);
      r->SetValueN("SECID", "SEC" + std::to_string(i));
      r->SetValueN("SHORTNAME", std::string(names[i % 6]) + " " + std::to_string(i % 1000));
      r->SetValueN("LAST", 100.0 + (i % 10000) * 0.01);
      r->SetValueN("WAPRICE", 100.0 + (i % 77777) * 0.0001);
      r->SetValueN("PREVPRICE", 99.5 + (i % 500) * 0.05);
      r->SetValueN("VOLTODAY", (long long)(i)*1000 + 7);
      r->SetValueN("VALTODAY", i * 1234.5);
      r->SetValueN("NUMTRADES", i % 100000);
      r->SetValueN("UPDATETIME", Variant::FromDate(46000.0 + (i % 86400) / 86400.0));
      r->SetValueN("ACTIVE", i % 3 != 0);
      Table->Records()->Add(r);
      hold.release();
    }
    View = MakeView(Table);
    std::string tmpl = (std::filesystem::temp_directory_path() / "quellbar-exportbench-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) Dir = buf.data();
  }
  ~Market() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    OwnViews.reset();
    Store.reset();
  }
  template <class T> TVekView* MakeView(T* t) {
    if constexpr (requires { t->Views(); }) {
      return t->Views()->Add("All");
    } else {
      OwnViews = std::make_unique<TVekViewList>(t);
      TVekView* v = OwnViews->Add("All");
      OwnViews->StatusChanged();
      return v;
    }
  }
};

Market& Data() {
  static Market m;
  return m;
}

template <class T> void Run(benchmark::State& state, const char* File, int32_t Written) {
  Market& m = Data();
  if (m.Dir.empty() || m.View->Count() != kRows) {
    state.SkipWithError("no temporary folder or the view is short");
    return;
  }
  auto e = TVekExporter::Create<T>(m.View);
  std::string path = m.Dir + "/" + File;
  for (auto _ : state)
    e->SaveToFile(path);
  state.counters["rows_per_s"] =
      benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["written_rows"] = Written;
  state.counters["written_rows_per_s"] =
      benchmark::Counter(double(Written) * double(state.iterations()), benchmark::Counter::kIsRate);
  std::error_code ec;
  state.counters["file_MB"] = double(std::filesystem::file_size(path, ec)) / 1e6;
}

void BM_ExportText(benchmark::State& state) {
  Run<TVekTextExporter>(state, "quotes.csv", kRows);
}
void BM_ExportXml(benchmark::State& state) {
  Run<TVekXmlExporter>(state, "quotes.xml", kRows);
}
void BM_ExportDBase(benchmark::State& state) {
  Run<TVekDBaseExporter>(state, "quotes.dbf", kRows);
}
void BM_ExportExcel(benchmark::State& state) {
  state.SetLabel("Excel stops at 65,535 data rows");
  Run<TVekExcelExporter>(state, "quotes.xls", TVekExcelExporter::MaxDataRows);
}

BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportDBase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportExcel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
