// Table printing: a 20,000-row, 12-column table laid out and printed to PDF, beside a floor that draws
// the same cell texts at the same positions straight into a QPdfWriter (no fills, frames, header or
// bands). Counters: pages/s of both and ratio = our rate / the floor's. And the scale bisection (fit
// into one sheet down) over a million rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include "terminal/shell/wdPrintReport.h"
#include "terminal/shell/wdPrintableReportModule.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two hundred and forty thousand cells in all, so the cost per cell outweighs the fixed cost of
// opening a PDF.
constexpr int Rows = 20000, Cols = 12;

// Text captures this, so a TData must stay in place and outlive each copy of its Table that still
// asks for texts. Cells are stored row by row: with 12 columns, row 2, column 3 is element 2 * 12
// + 3 = 27 and reads (74 + 33) % 100000 = 107, giving "107.25".
struct TData {
  std::vector<std::string> Cells;
  TPrintTable Table;
  TData(int rows, int cols) {
    Cells.reserve(size_t(rows) * cols);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        Cells.push_back(c == 0 ? "SEC" + std::to_string(r) : std::to_string((r * 37 + c * 11) % 100000) + ".25");
    for (int c = 0; c < cols; ++c)
      Table.Columns.push_back({"Column " + std::to_string(c), 58, c == 0 ? taLeftJustify : taRightJustify});
    Table.RowCount = rows;
    Table.RowHeight = 17;
    Table.HeaderHeight100 = 17;
    Table.HiliteStep = 2;
    Table.HiliteColor = QColor(240, 244, 250);
    Table.Title = "Securities";
    Table.TimeStamp = "Quellbar, 17.12.2026 12:00:00";
    Table.CellFont = QFont("DejaVu Sans");
    Table.HeaderFont = Table.CellFont;
    Table.Text = [this, cols](int r, int c) { return Cells[size_t(r) * cols + c]; };
  }
};

std::string TempPdf(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("printBench-") + name + ".pdf")).string();
}

// Both writers get the same resolution and page layout, so the two timings differ in the drawing
// and not in the paper. It runs before painting starts, so the first page already has the layout.
void PdfWriterSetup(QPdfWriter& w, const TTableReport& report) {
  w.setResolution(1200);
  w.setPageLayout(report.Page.Layout());
}

// The same texts at the same places, nothing else.
void Floor(const TTableReport& report) {
  QPdfWriter w(QString::fromStdString(TempPdf("floor")));
  PdfWriterSetup(w, report);
  QPainter p(&w);
  // Positions are in units of 1/96 inch. At 1200 dpi k is 12.5, so a column 58 wide covers 725
  // device dots.
  const double k = w.logicalDpiX() / 96.0;
  QFont f = report.Table.CellFont;
  f.setPixelSize(11);
  const TPrintTable& t = report.Table;
  for (int i = 0; i < report.PageCount(); ++i) {
    // The writer starts with its first page open; a newPage for i = 0 would leave a blank page in
    // front.
    if (i > 0) w.newPage();
    // The transform outlives newPage. Without the reset the scales would multiply, 12.5 on the
    // first page and 156.25 on the second.
    p.resetTransform();
    p.scale(k, k);
    p.setFont(f);
    const TReportPage& page = report.Pages()[i];
    // Pages that begin at row 0 leave room for the title, including those that carry further
    // columns of the same rows; the others start right below the header's height.
    const double top = (page.FirstRow == 0 ? PrintBands::TitleHeight : 0) + t.HeaderHeight100;
    double y = top;
    for (int r = page.FirstRow; r < page.EndRow; ++r, y += t.RowHeight) {
      double x = 0;
      for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
        // Two units stay free on each side, so a 58-wide column gives its text 54.
        p.drawText(QRectF(x + 2, y, t.Columns[c].Width - 4, t.RowHeight),
                   (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromStdString(t.Text(r, c)));
        x += t.Columns[c].Width;
      }
    }
  }
}

// Prepare is timed along with the printing. Floor reads Pages() without preparing anything, so
// this must run before it.
void Ours(TTableReport& report) {
  report.Prepare();
  QPdfWriter w(QString::fromStdString(TempPdf("ours")));
  PdfWriterSetup(w, report);
  report.Print(w);
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_PrintToPdf(benchmark::State& state) {
  TData data(Rows, Cols);
  TTableReport report;
  // The copied table still reads its texts from data, which is declared before report and
  // therefore destroyed after it.
  report.Table = data.Table;
  report.Table.Text = data.Table.Text;
  double ours = 0, floor = 0;
  int pages = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Ours(report);
    auto t1 = Clock::now();
    Floor(report);
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    floor += Seconds(t1, t2);
    pages = report.PageCount();
  }
  const double n = double(state.iterations());
  state.counters["pages"] = pages;
  // ours sums the seconds of all iterations while pages counts one run: 100 pages, 2 iterations
  // and 4 s give 50 pages/s.
  state.counters["pages_per_s"] = pages * n / ours;
  state.counters["floor_pages_per_s"] = pages * n / floor;
  // Both sides draw the same pages, so the page count cancels out and the rates' ratio is the
  // inverse of the times': floor 1 s and ours 4 s give 0.25.
  state.counters["ratio"] = floor / ours;
  state.counters["ours_s"] = ours / n;
  state.counters["floor_s"] = floor / n;
  std::filesystem::remove(TempPdf("ours"));
  std::filesystem::remove(TempPdf("floor"));
}
// The fixed count keeps the library from repeating this long run until its minimum time is
// reached.
BENCHMARK(BM_PrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScaleBisectionMillionRows(benchmark::State& state) {
  TData data(1, Cols);
  // Only row 0 has cells behind it, so Text must not be asked for a later row here.
  data.Table.RowCount = 1000000;
  TPrintPage page;
  const double height = page.ClientHeight() - PrintBands::TitleHeight - PrintBands::FooterHeight;
  TScaleCalculator calc(data.Table, page.ClientWidth(), height);
  TScaleSettingsStorage s;
  s.UsePercentsScale = false;
  s.SheetsWidthScale = 1;
  s.SheetsHeightScale = 10000; // about half the height: the bisection runs its course
  double scale = 0;
  for (auto _ : state) {
    scale = calc.Calc(s);
    // Keeps the compiler from dropping a result that the loop itself never uses.
    benchmark::DoNotOptimize(scale);
  }
  state.counters["scale"] = scale;
}
BENCHMARK(BM_ScaleBisectionMillionRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while the application object is built, so it has to be set first. A
  // platform chosen by the caller is kept; otherwise no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
