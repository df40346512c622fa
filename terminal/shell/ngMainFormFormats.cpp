/*
 * Drawing callbacks that restyle one grid cell by setting the brush or font of the canvas they
 * receive; they draw nothing themselves and only read the row. Each finds its row through Cell.Y
 * and leaves the canvas as it came when the row, column or style entry it needs is missing. The
 * helpers pass null along, so a caller can test the last result of a chain of lookups.
 */
#include "terminal/shell/ngMainFormFormats.h"

#include <algorithm>
#include <cctype>

#include "controls/style/VornaStyle.h"
#include "grid/VekGrid.h"
#include "grid/VornaGridStyle.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

TVekRecord* RowOf(TCustomVekGrid* Grid, TPoint Cell) { return Grid ? Grid->RowAt(Cell.Y) : nullptr; }

// A column that is not null proves that Row was not null either; TurnoverFormat relies on this and
// tests only the column.
TVekColumn* ColumnOf(TVekRecord* Row, const char* Name) {
  return Row && Row->Table() && Row->Table()->Columns() ? Row->Table()->Columns()->Find(Name) : nullptr;
}

TVornaColors* Entry(TVornaGridStyles* Styles, const char* Name) { return Styles ? Styles->Items().Find(Name) : nullptr; }

} // namespace

void SecsFormat(TCustomVekGrid* Grid, TVornaGridStyles* Styles, TCanvas& Canvas, TRect&, TPoint Cell,
                TVornaDrawStates) {
  TVekRecord* row = RowOf(Grid, Cell);
  if (!row || !row->RowFlags().Contains(rfHighlight)) return;
  TVekColumn* change = ColumnOf(row, "LASTCHANGE");
  if (!change || row->IsNullC(change)) return;
  const double value = row->ValueC(change).AsDouble();
  // A change of 0.5 looks up "Up", -0.5 looks up "Down", and 0 gives null, which ends here just as
  // a missing entry does.
  TVornaColors* colors = value > 0 ? Entry(Styles, "Up") : value < 0 ? Entry(Styles, "Down") : nullptr;
  if (!colors) return;
  if (colors->HasBackColor()) Canvas.Brush().SetColor(colors->BackColor());
  if (colors->HasForeColor()) Canvas.Font().SetColor(colors->ForeColor());
}

void NewsFormat(TCustomVekGrid* Grid, TVornaGridStyles*, TCanvas& Canvas, TRect&, TPoint Cell, TVornaDrawStates) {
  TVekRecord* row = RowOf(Grid, Cell);
  // The bold flag is added to the current style, so an italic font stays italic.
  if (row && row->RowFlags().Contains(rfHighlight))
    Canvas.Font().SetStyle(Canvas.Font().Style() | FontStyle(fsBold));
}

void TurnoverFormat(TCustomVekGrid* Grid, TVornaGridStyles* Styles, TCanvas& Canvas, TRect&, TPoint Cell,
                    TVornaDrawStates) {
  try {
    TVekRecord* row = RowOf(Grid, Cell);
    TVekColumn* name = ColumnOf(row, "NAME");
    if (!name || row->IsNullC(name)) return;
    std::string text = row->Format(name);
    // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
    // plain char above 127 may be. "Totals" becomes "TOTALS" and matches.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (text != "TOTALS") return;
    TVornaColors* total = Entry(Styles, "Total");
    Canvas.Brush().SetColor(total && total->HasBackColor() ? total->BackColor() : clYellow);
  } catch (const std::exception&) {
    // a row that cannot be read keeps its colours
  }
}
