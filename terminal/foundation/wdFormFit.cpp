/*
 * Enlarges a form so that its grid gets the size it asks for, within the work area of the form's
 * monitor.
 */
#include "terminal/foundation/wdFormFit.h"

#include <QWidget>

#include <algorithm>

#include "grid/VekGrid.h"
#include "platform/vcl/Screens.h"

void ExpandFormToFitGrid(QWidget* Form, TCustomVekGrid* Grid) {
  if (!Form || !Grid) return;
  const QRect g = Form->frameGeometry();
  const TRect work = MonitorFromRect(TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1}).WorkareaRect;
  int width = Form->width(), height = Form->height();
  const int desiredWidth = Grid->DesiredWidth();
  // Form 500 and grid 460 wide, 700 wanted: the 40 beside the grid makes 740, if the screen allows
  // it.
  if (Grid->width() < desiredWidth)
    width = std::max(width, std::min(desiredWidth + (Form->width() - Grid->width()), work.Width() - 2 * 96));
  const int desiredHeight = Grid->GetDesiredHeight(Grid->RowCount());
  if (Grid->height() < desiredHeight)
    height =
        std::max(height, std::min(desiredHeight + (Form->height() - Grid->height()), work.Height() - 2 * 64));
  if (width != Form->width() || height != Form->height()) Form->resize(width, height);
}
