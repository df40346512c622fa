// A look at the grid by hand: a million rows with frozen columns, check boxes, multi-select and striping.
// gridDemo --png FILE writes the picture offscreen instead of opening a window.
#include <cstring>
#include <set>
#include <string>

#include <QApplication>

#include "grid/VornaGrid.h"
#include "platform/vcl/DrawText.h"

namespace {

// Row marks kept as a set of indices, one class for both the selection and the check boxes. A row
// appended twice is stored once, so Count gives distinct rows, and removing an unmarked row
// changes nothing.
class TDemoMarks : public IVornaBookmarks {
public:
  void Clear() override { fRows.clear(); }
  bool Contains(int i) const override { return fRows.count(i) != 0; }
  int Count() const override { return int(fRows.size()); }
  void Append(int i) override { fRows.insert(i); }
  void Remove(int i) override { fRows.erase(i); }
  void Update() override {}
  void Reserve(int) override {}

private:
  std::set<int> fRows;
};

class TDemoGrid : public TVornaGrid {
public:
  TDemoGrid() {
    // The text is worked out from the cell's coordinates at paint time, so the million rows need
    // no stored data.
    OnRenderCell = [](TVornaGridModel* g, TCanvas& c, TRect& r, TPoint cell, TVornaDrawStates) {
      std::string text;
      switch (cell.X) {
      case 0: text = "SEC" + std::to_string(cell.Y % 9973); break;
      case 1: text = std::to_string(cell.Y + 1); break;
      // Row 5 of column 2 gives (185 + 202) % 10000 / 100.0 = 3.87; to_string makes that 3.870000
      // and the cut at five characters leaves 3.870.
      default: text = std::to_string((cell.Y * 37 + cell.X * 101) % 10000 / 100.0).substr(0, 5);
      }
      // r refers to the caller's rectangle, so the 2-pixel side margins go on a copy.
      TRect t = r;
      InflateRect(t, -2, 0);
      const TAlignment a = g->ColumnByCell(cell.X)->ActualAlignment();
      DrawText(c, text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (a == taRightJustify ? DT_RIGHT : DT_LEFT));
    };
  }
  // DestroyMarks is called here because in a base destructor the overrides below would no longer
  // be reached and both sets would already be gone.
  ~TDemoGrid() override { DestroyMarks(); }
  void CreateSelection() override { fSel = std::make_unique<TDemoMarks>(); }
  void DeleteSelection() override { fSel.reset(); }
  void CreateCheckList() override { fChecks = std::make_unique<TDemoMarks>(); }
  void DeleteCheckList() override { fChecks.reset(); }
  IVornaBookmarks* GetSelection() const override { return fSel.get(); }
  IVornaBookmarks* GetCheckList() const override { return fChecks.get(); }

private:
  std::unique_ptr<TDemoMarks> fSel, fChecks;
};

} // namespace

int main(int argc, char** argv) {
  const char* png = nullptr;
  // Stopping one short of the end keeps argv[i + 1] a real argument; a trailing --png with no file
  // name is ignored and the window opens.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--png") == 0)
      png = argv[i + 1];
  // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
  // set before that.
  if (png)
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TDemoGrid grid;
  grid.setWindowTitle("gridDemo");
  grid.resize(760, 420);
  grid.LaunchLayout();
  const char* captions[] = {"Security", "No.", "Last", "Bid", "Ask", "Change", "Volume", "Turnover"};
  for (int i = 0; i < 8; ++i) {
    TVornaGridColumn* c = grid.Columns().Add();
    c->SetCaption(captions[i]);
    if (i < 2)
      c->SetOptions(c->Options() | ColumnOption(vcoFixed));
    if (i > 0)
      c->DefaultAlignment = taRightJustify;
    c->SetWidth(i == 0 ? 110 : 80);
  }
  grid.SetOptions(grid.Options() | GridOption(vgoCheckboxes) | GridOption(vgoMultiSelect) |
                  GridOption(vgoColRibbon) | GridOption(vgoSearchable));
  grid.SetHiliteStep(1);
  grid.FinishLayout();
  grid.SetupRows(1000000, false);
  for (int r : {2, 3, 4})
    grid.SetRowSelected(r, true);
  for (int r : {1, 3, 6})
    grid.SetRowChecked(r, true);
  grid.MoveFocusTo({2, 5}, true, 0);
  if (png) {
    grid.show();
    const bool ok = grid.grab().save(png);
    return ok ? 0 : 1;
  }
  grid.show();
  return app.exec();
}
