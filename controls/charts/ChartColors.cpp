/*
 * Fills the first ten slots with defaults and sends each effective change through Changed, which a
 * lock count keeps quiet.
 */
#include "controls/charts/ChartColors.h"

TChartColors::TChartColors() {
  const TColor defaults[10] = {RGB(0, 0, 0),      RGB(96, 96, 96),   RGB(192, 192, 192), RGB(216, 216, 216),
                               RGB(168, 216, 48), RGB(240, 48, 48),  RGB(168, 216, 48),  RGB(240, 48, 48),
                               RGB(64, 200, 255), RGB(88, 216, 248)};
  // Slots 10 to 15 keep their value-initialised state.
  for (int i = 0; i < 10; ++i) fColors[i] = defaults[i];
}

void TChartColors::SetColor(int index, TColor color) {
  TColor& slot = fColors.at(index);
  if (slot == color) return;
  slot = color;
  Changed();
}

void TChartColors::Changed() {
  if (fIsLocked <= 0 && OnChange) OnChange(this);
}

void TChartColors::EndUpdate() {
  // Counted down first, so that the outermost EndUpdate signals and a nested one stays silent.
  --fIsLocked;
  Changed();
}

void TChartColors::AssignTo(TChartColors& dest) const {
  dest.fColors = fColors;
  dest.Changed();
}
