/*
 * Shows a view's rows in a checkable grid and reports, through a modal result, how the user closed
 * the popup. The owner hands over a view, calls Fit to size the window to its rows and shows it;
 * FormShow then takes the starting count of checks. Each later change of the checks passes through
 * UpdateCounter and UpdateActions, which derive the caption, the box state and the OK button from
 * the grid's check list. Closing ends in hideEvent, where OnHide tells the owner.
 */
#include "terminal/windows/wdLookupPopup.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QEvent>
#include <QPushButton>

#include "grid/VekGrid.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Views.h"

TfmLookupPopup::TfmLookupPopup(QWidget* owner) : TfmBase(owner) {
  AddClassName("TfmLookupPopup");
  setObjectName("fmLookupPopup");
  SetBorderStyle(bsNone);
  setWindowFlag(Qt::Tool, true);
  resize(392, 230);
  Selected = new QCheckBox("Selected", this);
  Selected->setObjectName("Selected");
  Selected->setTristate(true);
  fSelectedCaption = "Selected";
  Grid = new TVekGrid(this);
  Grid->setObjectName("Grid");
  Grid->SetOptions((Grid->Options() | GridOption(vgoCheckboxes) | GridOption(vgoMultiSelect)) &
                   ~(GridOption(vgoIndicator) | GridOption(vgoRowHilight)));
  ButtonPanel = new QWidget(this);
  ButtonPanel->setObjectName("ButtonPanel");
  auto button = [this](QWidget* parent, const char* name, const char* text, int result) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, this, [this, result] { CloseWith(result); });
    return b;
  };
  Ok = button(this, "Ok", "OK", mrOk);
  Cancel = button(this, "Cancel", "Cancel", mrCancel);
  Substring = button(this, "Substring", "Filter by matching substring", mrRetry);
  TurnOff = button(ButtonPanel, "TurnOff", "Turn off column filter", mrAbort);
  Complex = button(ButtonPanel, "Complex", "Open the complex filter dialog", mrYes);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  Grid->OnChecksChanged = [this](TVornaGridModel*) {
    UpdateCounter();
    UpdateActions();
  };
  Grid->OnFormatCell = [this](TVornaGridModel*, TCanvas& canvas, TRect&, TPoint cell, TVornaDrawStates) {
    if (Grid->GetRowChecked(cell.Y)) canvas.Font().SetStyle(canvas.Font().Style() | FontStyle(fsBold));
  };
  // Clicking an empty tristate box moves it to partially checked, so any state but unchecked means
  // "check all". UpdateCounter then sets the state that fits the rows; as setCheckState does not
  // emit clicked, this handler is not entered again.
  QObject::connect(Selected, &QCheckBox::clicked, this, [this] {
    bool all = Selected->checkState() != Qt::Unchecked;
    for (int r = 0; r < Grid->RowCount(); ++r)
      Grid->SetRowChecked(r, all);
    Grid->InvalidateData();
    UpdateCounter();
    UpdateActions();
  });
}

// The grid lets go of the view before it is deleted, so it never holds a dangling pointer.
TfmLookupPopup::~TfmLookupPopup() {
  TVekView* v = View();
  Grid->SetView(nullptr);
  delete v;
}

void TfmLookupPopup::SetView(TVekView* View) {
  TVekView* old = this->View();
  Grid->SetView(View);
  // Setting the view already shown must not free it; another one is freed only after the grid has
  // switched.
  if (old != View) delete old;
}

TVekView* TfmLookupPopup::View() const {
  return Grid->GetView();
}

int TfmLookupPopup::CheckedCount() const {
  return Grid->CheckList() ? Grid->CheckList()->Count() : 0;
}

void TfmLookupPopup::UpdateCounter() {
  int n = CheckedCount();
  Selected->setText(QString::fromUtf8(Format("%s: %d", {fSelectedCaption, n})));
  // Zero is tested first, so an empty grid shows unchecked although 0 >= RowCount would hold too.
  Selected->setCheckState(n == 0                  ? Qt::Unchecked
                          : n >= Grid->RowCount() ? Qt::Checked
                                                  : Qt::PartiallyChecked);
  QFont f = Selected->font();
  f.setBold(n > 0);
  Selected->setFont(f);
}

void TfmLookupPopup::UpdateActions() {
  int n = CheckedCount();
  // With no row checked OK still works if some were checked on show, so a criterion can be
  // emptied. With 10001 checked rows it is off.
  Ok->setEnabled((n > 0 || InitialCount > 0) && n <= MaxChecked);
}

void TfmLookupPopup::Fit(int WorkAreaHeight) {
  int rows = Grid->RowCount();
  int perRow = Grid->DefaultRowHeight + Grid->LineWidth();
  int h = Grid->GetDesiredHeight(rows);
  // With a work area of 900 and 20 pixels per row, a grid higher than 450 is cut to 900 / 60 = 15
  // rows. The inner max avoids a division by zero, the outer one keeps at least one row.
  if (h > WorkAreaHeight / 2)
    h = Grid->GetDesiredHeight(std::max(1, WorkAreaHeight / (3 * std::max(perRow, 1))));
  Grid->OptimizeColumns();
  int w = std::max(175, int(std::lround(Grid->DesiredWidth() * 1.2)) + 4);
  const int bar = 24, buttons = ButtonPanel->isHidden() ? 0 : 27, bottom = 29;
  resize(w, bar + h + buttons + bottom + 4);
  Selected->setGeometry(4, 2, w - 8, 20);
  Grid->setGeometry(2, bar, w - 4, h);
  int y = bar + h + 3;
  int x = 2;
  for (QPushButton* b : {TurnOff, Complex}) {
    int bw = b->fontMetrics().horizontalAdvance(b->text()) + 16;
    // These two are children of ButtonPanel, so their y is relative to the panel, not to the form.
    b->setGeometry(x, 0, bw, 23);
    x += bw + 4;
  }
  ButtonPanel->setGeometry(0, y, w, buttons);
  y += buttons;
  x = 2;
  for (QPushButton* b : {Substring, Ok, Cancel}) {
    if (b->isHidden()) continue;
    int bw = b->fontMetrics().horizontalAdvance(b->text()) + 16;
    b->setGeometry(x, y, bw, 23);
    x += bw + 4;
  }
}

void TfmLookupPopup::FormShow() {
  Grid->SetOptions(Grid->Options() | GridOption(vgoFitWidth));
  UpdateCounter();
  // Must be taken before UpdateActions, which compares against it.
  InitialCount = CheckedCount();
  int row = StartRow;
  for (int r = 0; row < 0 && r < Grid->RowCount(); ++r)
    if (Grid->GetRowChecked(r)) row = r;
  if (row >= 0 && row < Grid->RowCount()) Grid->MoveFocusTo({0, row}, true, smNavigate);
  UpdateActions();
}

void TfmLookupPopup::CloseWith(int Result) {
  if (Result == mrOk && !Ok->isEnabled()) return;
  // The result is set before hide, because hide runs OnHide and its handler may read the result.
  SetModalResult(Result);
  if (!IsModal()) hide();
}

void TfmLookupPopup::hideEvent(QHideEvent* event) {
  TfmBase::hideEvent(event);
  if (OnHide) OnHide(this);
}

void TfmLookupPopup::changeEvent(QEvent* event) {
  TfmBase::changeEvent(event);
  // A non-modal popup closes when another window becomes active; no result is set on this path.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !IsModal()) hide();
}
