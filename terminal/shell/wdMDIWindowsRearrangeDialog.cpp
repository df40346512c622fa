/*
 * Computes grid and cascade layouts for the frames of a sheet, previews them at reduced scale and
 * applies the chosen one. Init collects the frames, most recently used first, and the grid limits;
 * Display then fills the controls, runs the dialog and calls Arrange on OK, while
 * ArrangeWithoutDialog checks a button and arranges at once. Each UpdateControls drops the cached
 * bitmap, and the next paint draws it again. fUnAllocated and fRects run in parallel, index for
 * index. Arrange works its rectangles out afresh in panel pixels, because fRects ends up in
 * preview scale.
 */
#include "terminal/shell/wdMDIWindowsRearrangeDialog.h"

#include <cmath>

#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>

#include "controls/controls/VornaNumberEdit.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ScreenCursor.h"
#include "terminal/shell/wdMDI.h"

namespace {

// One axis of the grid: n frames, E the extent the groups split, F the other one.
void AxisLimits(int n, double e, double f, int divisor, int& min, int& max, int& norm) {
  // With g groups a cell measures e / g by f * g / n, so its aspect ratio is x / g². A flat panel
  // (f of 0) would divide by zero and counts as square.
  double x = f > 0 ? n * e / f : n;
  // The smallest count whose cells are at most 9 times as long along E as along F.
  min = 1;
  while (x / (double(min) * min) > 9) ++min;
  // Solves x / g² = 0.9, which makes the cells nearly square. Four frames on 800 x 600 give x =
  // 5.33 for the columns, a root of 2.43 and so 2 columns.
  norm = int(std::lround(std::sqrt(x / 0.9)));
  norm = std::min(norm, n);
  // a very flat or narrow panel rounds the automatic count to 0: it never goes below one group
  if (n > 0) norm = std::max(norm, 1);
  // Without frames this brings min to 0, and max and norm are 0 as well.
  min = std::min(min, n);
  // The divisor is the least size of a group in pixels. On a panel too small for even that, min
  // wins, so the range is never inverted.
  max = std::max(std::min(int(e) / divisor, n), min);
}

} // namespace

// A column is allowed from 160 pixels of width, a line from 80 of height. Eight frames on 800 x
// 600 give 2 to 5 columns (automatic 3) and 1 to 7 lines (automatic 3).
TRearrangeLimits CalculateOptimalConsts(int n, int w, int h) {
  TRearrangeLimits r;
  AxisLimits(n, w, h, 160, r.Min.X, r.Max.X, r.Norm.X);
  AxisLimits(n, h, w, 80, r.Min.Y, r.Max.Y, r.Norm.Y);
  return r;
}

// Splits rect evenly into n strips and each strip evenly among its own frames, so strips with
// fewer frames have larger cells. The result follows the order of the frames, strip by strip.
std::vector<TRect> TileRects(int count, bool vertical, int n, const TRect& rect) {
  std::vector<TRect> out;
  if (count <= 0) return out;
  n = std::max(n, 1);
  double across = (vertical ? rect.Height() : rect.Width()) / double(n);
  double along = vertical ? rect.Width() : rect.Height();
  int left = count;
  for (int g = 0; g < n && left > 0; ++g) {
    // The frames left over the strips left, rounded up, so the earlier strips take the surplus: 8
    // frames in 3 groups go 3, 3, 2. With more groups than frames the last strips stay empty.
    int inGroup = (left + (n - g) - 1) / (n - g);
    double extent = along / inGroup;
    for (int k = 0; k < inGroup; ++k) {
      double l, t, w, h;
      if (vertical) {
        l = rect.Left + k * extent, t = rect.Top + g * across, w = extent, h = across;
      } else {
        l = rect.Left + g * across, t = rect.Top + k * extent, w = across, h = extent;
      }
      // Edges are rounded rather than sizes, so neighbours share an edge without gaps: a width of
      // 100 for three gives 0-33, 33-67, 67-100.
      out.push_back(Rect(int(std::lround(l)), int(std::lround(t)), int(std::lround(l + w)), int(std::lround(t + h))));
    }
    left -= inGroup;
  }
  return out;
}

// The step is 20 pixels both ways. With a period of n + 1 the offsets do not start over within n
// frames; ten frames on 800 x 600 are 600 x 400 each.
TCascadeSize CascadeSize(int w, int h, int n) {
  TCascadeSize c{w - 20 * n, h - 20 * n, n + 1};
  // Too many frames would leave slivers, so the width becomes a third of the panel and the offsets
  // start over once they have used up the other two thirds.
  if (c.W < w / 4) {
    c.W = w / 3;
    c.Period = (2 * c.W) / 20 + 1;
    c.H = h - 20 * c.Period;
  }
  // This tests the height the branch above may have just set, and replaces its period too. For 31
  // frames on 800 x 600 the first branch gives W 266, Period 27, H 60; 60 is below 150, so the
  // result is H 200, Period 21, W 380.
  if (c.H < h / 4) {
    c.H = h / 3;
    c.Period = (2 * c.H) / 20 + 1;
    c.W = w - 20 * c.Period;
  }
  return c;
}

// Shows the dialog's cached bitmap and has it drawn on the first paint after UpdateControls
// dropped it. With an empty preview area there is no bitmap and only the background appears.
class TRearrangePreview : public QWidget {
public:
  TRearrangePreview(TdlgWindowsRearrange* dialog, QWidget* parent) : QWidget(parent), fDialog(dialog) {}

protected:
  void paintEvent(QPaintEvent*) override {
    if (!fDialog->fBitmap) fDialog->PaintPreview();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (fDialog->fBitmap) p.drawImage(fDialog->fCurrentPos.X, fDialog->fCurrentPos.Y, fDialog->fBitmap->Image());
  }

private:
  TdlgWindowsRearrange* fDialog;
};

TdlgWindowsRearrange::TdlgWindowsRearrange(QWidget* owner) : TdlgBaseOkCancel(owner) {
  AddClassName("TdlgWindowsRearrange");
  setObjectName("dlgWindowsRearrange");
  SetCaption("Rearrange Windows");
  SetHelpContext(20550);
  resize(540, 260);
  auto* manner = new QGroupBox(" Manner ", this);
  manner->setObjectName("gbManner");
  manner->setGeometry(8, 8, 250, 200);
  rbTile = new QRadioButton("Tile", manner);
  rbTile->setObjectName("rbTile");
  rbTile->setGeometry(12, 24, 200, 22);
  rbCascade = new QRadioButton("Cascade", manner);
  rbCascade->setObjectName("rbCascade");
  rbCascade->setGeometry(12, 52, 200, 22);
  rbVertical = new QRadioButton("Top to bottom, columns:", manner);
  rbVertical->setObjectName("rbVertical");
  rbVertical->setGeometry(12, 84, 180, 22);
  neVertical = new TVornaNumberEdit(manner);
  neVertical->setObjectName("neVertical");
  neVertical->SetMaxLength(2);
  neVertical->setGeometry(194, 84, 44, 22);
  rbHorizontal = new QRadioButton("Left to right, lines:", manner);
  rbHorizontal->setObjectName("rbHorizontal");
  rbHorizontal->setGeometry(12, 116, 180, 22);
  neHorizontal = new TVornaNumberEdit(manner);
  neHorizontal->setObjectName("neHorizontal");
  neHorizontal->SetMaxLength(2);
  neHorizontal->setGeometry(194, 116, 44, 22);
  for (QWidget* w : {static_cast<QWidget*>(rbVertical), static_cast<QWidget*>(rbHorizontal),
                     static_cast<QWidget*>(neVertical), static_cast<QWidget*>(neHorizontal)})
    w->setEnabled(false);
  Preview = new TRearrangePreview(this, this);
  Preview->setObjectName("Preview");
  Preview->setGeometry(268, 14, 262, 194);
  Ok->setGeometry(374, 224, 75, 25);
  Cancel->setGeometry(456, 224, 75, 25);
  // Connected after Preview and the buttons exist, since UpdateControls uses them. A change of
  // choice toggles two buttons; only the one switched on triggers an update.
  for (QRadioButton* b : {rbTile, rbCascade, rbVertical, rbHorizontal})
    QObject::connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) UpdateControls();
    });
  // ClampEdit may change the text from within its own signal; that settles at once because a value
  // in range is left alone.
  QObject::connect(neVertical, &QLineEdit::textChanged, this, [this] {
    ClampEdit(neVertical, fLimits.Min.X, fLimits.Max.X);
    if (fShowing) UpdateControls();
  });
  QObject::connect(neHorizontal, &QLineEdit::textChanged, this, [this] {
    ClampEdit(neHorizontal, fLimits.Min.Y, fLimits.Max.Y);
    if (fShowing) UpdateControls();
  });
}

TdlgWindowsRearrange::~TdlgWindowsRearrange() {
  // The manager must not go on notifying a destroyed observer.
  if (fAttached && fMDIManager) fMDIManager->Detach(this);
}

// Has to run before Arrange or UpdateControls, which rely on the frame list and limits. A null
// sheet gives an empty list and limits of 0.
void TdlgWindowsRearrange::Init(TMDILayer* sheet) {
  fLayer = sheet;
  fMDIManager = sheet && sheet->Owner() ? dynamic_cast<TMDIManager*>(sheet->Owner()->Owner()) : nullptr;
  fUnAllocated.clear();
  fRects.clear();
  fShrinked = false;
  // Collects in most recently used order, with the current bounds in panel pixels; UpdateControls
  // scales those once, as long as fShrinked is false.
  auto take = [&](TMDILayer* l) {
    for (int i = 0; i < l->Count(); ++i) {
      TMDIFrame* f = l->GetMRU(i);
      fUnAllocated.push_back(f);
      fRects.push_back(f->BoundsRect());
    }
  };
  // the windows above all sheets share the sheet's area, so they are arranged with it
  if (sheet) take(sheet);
  // Index 0 is the sheet above all others; the test keeps its frames from being taken twice when
  // it is itself the one arranged.
  if (sheet && sheet->Owner() && sheet->Index() > 0) take(sheet->Owner()->Items(0));
  QSize panel = sheet && sheet->Panel() ? sheet->Panel()->size() : QSize();
  fLimits = CalculateOptimalConsts(int(fUnAllocated.size()), panel.width(), panel.height());
}

int TdlgWindowsRearrange::Display(TMDILayer* sheet) {
  Init(sheet);
  // Attached before the modal loop so that frames closed meanwhile reach HandleEvent, and only
  // once however often Display is called.
  if (fMDIManager && !fAttached) {
    fMDIManager->Attach(this);
    fAttached = true;
  }
  Showing();
  int result = ShowModal();
  if (result == mrOk) Arrange();
  return result;
}

void TdlgWindowsRearrange::ArrangeWithoutDialog(TMDILayer* sheet, bool tile) {
  Init(sheet);
  (tile ? rbTile : rbCascade)->setChecked(true);
  Arrange();
}

void TdlgWindowsRearrange::Showing() {
  fHasActiveFrame = fMDIManager && fLayer && fMDIManager->GetActiveFrame(false) &&
                    fMDIManager->GetActiveFrame(false)->Layer() == fLayer;
  // Set before the texts, so that filling the edits already clamps them and refreshes the preview.
  fShowing = true;
  int n = int(fUnAllocated.size());
  // Suggests the columns that go with the automatic number of lines: 8 frames in 3 lines give 2.
  neVertical->SetText(std::to_string(fLimits.Norm.Y > 0 ? n / fLimits.Norm.Y : 0));
  neHorizontal->SetText(std::to_string(fLimits.Norm.Y));
  for (QRadioButton* b : {rbTile, rbVertical, rbHorizontal}) b->setEnabled(true);
  UpdateControls();
}

// The test against 1 matters without frames, when the limits are 0 and would let a 0 through.
bool TdlgWindowsRearrange::EditValid(TVornaNumberEdit* edit, int min, int max) const {
  if (!edit->Valid() || edit->Text().empty()) return false;
  int64_t v = edit->AsInteger();
  return v >= min && v <= max && v >= 1;
}

void TdlgWindowsRearrange::ClampEdit(TVornaNumberEdit* edit, int min, int max) {
  // Empty or unfinished input is left alone so that the user can clear the field and type;
  // EditValid keeps OK disabled meanwhile.
  if (!edit->Valid() || edit->Text().empty()) return;
  int64_t v = edit->AsInteger();
  if (v < min)
    edit->SetAsInteger(min);
  else if (v > max)
    edit->SetAsInteger(max);
}

void TdlgWindowsRearrange::UpdateControls() {
  int n = int(fUnAllocated.size());
  if (n == 0)
    for (QRadioButton* b : {rbTile, rbCascade, rbVertical, rbHorizontal}) {
      // An auto-exclusive button cannot be unchecked by itself, so exclusivity is lifted for the
      // moment.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
      b->setEnabled(false);
    }
  bool colsOk = EditValid(neVertical, fLimits.Min.X, fLimits.Max.X);
  bool linesOk = EditValid(neHorizontal, fLimits.Min.Y, fLimits.Max.Y);
  bool ok = n > 0 && (rbTile->isChecked() || rbCascade->isChecked() || (rbVertical->isChecked() && colsOk) ||
                      (rbHorizontal->isChecked() && linesOk));
  Ok->setEnabled(ok);
  neVertical->setEnabled(rbVertical->isChecked());
  neHorizontal->setEnabled(rbHorizontal->isChecked());
  // The sizes are kept at 1 or more because they are divisors below.
  QSize panel = fLayer && fLayer->Panel() ? fLayer->Panel()->size() : QSize(1, 1);
  int W = std::max(1, panel.width()), H = std::max(1, panel.height());
  int pw = Preview->width(), ph = Preview->height();
  TRect area;
  // Fits the panel into the preview with its proportions kept and centres it. A 1000 x 500 panel
  // in 262 x 194 is limited by the width: scale 0.262, height 131, top 31.
  if (double(W) / H > double(pw) / ph) {
    fScaleBy = double(pw) / W;
    int h = int(std::lround(H * fScaleBy));
    area = Bounds(0, (ph - h) / 2, pw, h);
  } else {
    fScaleBy = double(ph) / H;
    int w = int(std::lround(W * fScaleBy));
    area = Bounds((pw - w) / 2, 0, w, ph);
  }
  fCurrentPos = area.TopLeft();
  // The rectangles count from the bitmap's own corner; fCurrentPos holds the bitmap's place in the
  // widget.
  fCurrentRect = Rect(0, 0, area.Width(), area.Height());
  if (ok) {
    if (rbCascade->isChecked()) {
      // The cascade is laid out in panel pixels and scaled afterwards, since its step of 20 pixels
      // belongs to the panel.
      TCascadeSize c = CascadeSize(W, H, n);
      for (int i = 0; i < n; ++i) {
        // CascadeRect counts from the least recently used frame, the list from the most recent,
        // hence the reversal.
        TRect r = CascadeRect(c, n - 1 - i);
        fRects[i] = Rect(int(std::lround(r.Left * fScaleBy)), int(std::lround(r.Top * fScaleBy)),
                         int(std::lround(r.Right * fScaleBy)), int(std::lround(r.Bottom * fScaleBy)));
      }
    } else {
      bool vertical;
      int groups;
      if (rbTile->isChecked()) {
        // The axis with the wider range of counts sets the groups, columns on a tie. Eight frames
        // on 800 x 600 have ranges of 3 and 6, so they go into 3 lines. Arrange repeats this
        // choice and must agree with it.
        vertical = (fLimits.Max.X - fLimits.Min.X) < (fLimits.Max.Y - fLimits.Min.Y);
        groups = vertical ? fLimits.Norm.Y : fLimits.Norm.X;
      } else {
        vertical = rbHorizontal->isChecked();
        groups = int((vertical ? neHorizontal : neVertical)->AsInteger());
      }
      fRects = TileRects(n, vertical, groups, fCurrentRect);
    }
    fShrinked = true;
  } else if (!fShrinked) {
    for (TRect& r : fRects)
      r = Rect(int(std::lround(r.Left * fScaleBy)), int(std::lround(r.Top * fScaleBy)), int(std::lround(r.Right * fScaleBy)),
               int(std::lround(r.Bottom * fScaleBy)));
    fShrinked = true;
  }
  fBitmap.reset();
  Preview->update();
}

void TdlgWindowsRearrange::PaintPreview() {
  if (fCurrentRect.IsEmpty()) return;
  TCursor saved = ScreenCursor();
  SetScreenCursor(crHourGlass);
  fBitmap = std::make_unique<TBitmap>(fCurrentRect.Width(), fCurrentRect.Height());
  TCanvas& c = fBitmap->Canvas();
  TColor desktop = fMDIManager ? fMDIManager->GetColor() : clNone;
  c.Brush().SetColor(desktop == clNone ? clAppWorkSpace : desktop);
  c.FillRect(fCurrentRect);
  c.Pen().SetColor(clInactiveCaption);
  // Drawn from the least recently used frame up, so that the most recent, index 0, covers the
  // others and alone gets the active colour.
  for (int i = int(fUnAllocated.size()) - 1; i >= 0; --i) {
    if (i == 0 && fHasActiveFrame) c.Pen().SetColor(clActiveCaption);
    TMDIFrame* f = fUnAllocated[i];
    auto* preview = f->Child() ? dynamic_cast<IMDIChildPreview*>(UnwrapChild(f->Child()).get()) : nullptr;
    if (preview) {
      preview->DrawPreview(c, Rect(0, 0, f->width() - 2, f->height() - 2), fRects[i]);
    } else {
      c.Brush().SetColor(clWindow);
      c.Rectangle(fRects[i]);
    }
  }
  c.Release();
  SetScreenCursor(saved);
}

void TdlgWindowsRearrange::Arrange() {
  if (!fLayer || fUnAllocated.empty() || !fLayer->Panel()) return;
  QSize panel = fLayer->Panel()->size();
  TSnapping* snap = fMDIManager ? &fMDIManager->Snapping() : nullptr;
  bool wasSnapping = snap ? snap->Switch(false) : false;
  TCursor saved = ScreenCursor();
  SetScreenCursor(crHourGlass);
  // Puts snapping and cursor back on every way out, including the return for an invalid count and
  // an exception.
  struct TRestore {
    TSnapping* s;
    bool was;
    TCursor c;
    ~TRestore() {
      if (s) s->Switch(was);
      SetScreenCursor(c);
    }
  } restore{snap, wasSnapping, saved};
  int n = int(fUnAllocated.size());
  std::vector<TRect> rects;
  if (rbCascade->isChecked()) {
    TCascadeSize c = CascadeSize(panel.width(), panel.height(), n);
    for (int i = 0; i < n; ++i) rects.push_back(CascadeRect(c, n - 1 - i));
  } else if (rbTile->isChecked()) {
    bool vertical = (fLimits.Max.X - fLimits.Min.X) < (fLimits.Max.Y - fLimits.Min.Y);
    rects = TileRects(n, vertical, vertical ? fLimits.Norm.Y : fLimits.Norm.X, Rect(0, 0, panel.width(), panel.height()));
  } else if (rbVertical->isChecked() && EditValid(neVertical, fLimits.Min.X, fLimits.Max.X)) {
    rects = TileRects(n, false, int(neVertical->AsInteger()), Rect(0, 0, panel.width(), panel.height()));
  } else if (rbHorizontal->isChecked() && EditValid(neHorizontal, fLimits.Min.Y, fLimits.Max.Y)) {
    rects = TileRects(n, true, int(neHorizontal->AsInteger()), Rect(0, 0, panel.width(), panel.height()));
  } else {
    return;
  }
  // the least recently used frame goes first so that the most recent ends on top
  for (int i = n - 1; i >= 0; --i) {
    TMDIFrame* f = fUnAllocated[i];
    f->Restore();
    f->SetBounds(rects[i]);
  }
}

void TdlgWindowsRearrange::HandleEvent(const TMDIEvent& event) {
  // Only closings on this board count, and only on the arranged sheet or sheet 0.
  if (event.Event != mdiFrameClosed || !fLayer || !fLayer->Owner()) return;
  TMDIBoard* b = fLayer->Owner();
  if (b->GetIndex() != event.Board || (event.Layer != b->IndexOf(fLayer) && event.Layer != 0)) return;
  TMDILayer* layer = b->Items(event.Layer);
  if (event.Frame < 0 || event.Frame >= layer->Count()) return;
  // The event names the frame by its index, so this lookup needs the frame still in its layer.
  TMDIFrame* f = layer->Items(event.Frame);
  auto it = std::find(fUnAllocated.begin(), fUnAllocated.end(), f);
  if (it == fUnAllocated.end()) return;
  // The rectangle goes first, because erasing from fUnAllocated invalidates the iterator that
  // gives its position.
  fRects.erase(fRects.begin() + (it - fUnAllocated.begin()));
  fUnAllocated.erase(it);
  QSize panel = fLayer->Panel() ? fLayer->Panel()->size() : QSize();
  fLimits = CalculateOptimalConsts(int(fUnAllocated.size()), panel.width(), panel.height());
  ClampEdit(neVertical, fLimits.Min.X, fLimits.Max.X);
  ClampEdit(neHorizontal, fLimits.Min.Y, fLimits.Max.Y);
  // fRects already holds preview coordinates here, so UpdateControls must not scale them again.
  fShrinked = true;
  UpdateControls();
}
