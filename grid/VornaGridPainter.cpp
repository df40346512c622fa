/*
 * Paints the parts of a grid onto a canvas: empty space, gripper, corner, row markers, headers and
 * data cells. Draw stores the request through Init and picks a method by place and index; the
 * methods then read the shared fInfo, fGrid and fStyled. Backgrounds come from the application
 * style when themes are on and from hand-drawn edges otherwise. A data cell is first formatted,
 * then filled, then given its check box, and last rendered by the grid. Marker images, sort images
 * and the rank font are loaded on first use and shared by all painters.
 */
#include "grid/VornaGridPainter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/vcl/DrawText.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

TVornaGridImages* gImages = nullptr;

// Runs as a Qt post routine when the application object is destroyed, so the images and the font
// go then and not during static destruction. The null lets Instance build a new set if it is
// called again.
void FreeImages() {
  delete gImages;
  gImages = nullptr;
}

// The strip is cut into w by h images, and fuchsia pixels become transparent. Converting to RGB32
// first drops any alpha channel, leaving plain colours to compare with the mask colour.
std::unique_ptr<TImageList> LoadStrip(const char* resource, int w, int h) {
  auto list = std::make_unique<TImageList>(w, h);
  TBitmap strip;
  strip.Assign(QImage(QString(":/zrGrid/") + resource).convertToFormat(QImage::Format_RGB32));
  list->AddMasked(strip, clFuchsia);
  return list;
}

} // namespace

TVornaGridImages& TVornaGridImages::Instance() {
  if (!gImages) {
    gImages = new TVornaGridImages;
    qAddPostRoutine(FreeImages);
  }
  return *gImages;
}

TImageList& TVornaGridImages::GetMarkers() {
  if (!fMarkers)
    fMarkers = LoadStrip("VORNAGRID_MARKERS", 16, 16);
  return *fMarkers;
}

TImageList& TVornaGridImages::GetSorters() {
  if (!fSorters)
    fSorters = LoadStrip("VORNAGRID_SORTERS", 8, 8);
  return *fSorters;
}

TFont& TVornaGridImages::RankFont() {
  if (!fRankFont) {
    fRankFont = std::make_unique<TFont>();
    // Takes only the family of the system's smallest readable font. The negative height asks for
    // characters 8 pixels high, matching the 8-pixel box in DrawSortMarker.
    fRankFont->SetName(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).family().toStdString());
    fRankFont->SetHeight(-8);
  }
  return *fRankFont;
}

// Before the application exists it answers 13 by 13 without storing it, so an early call does not
// fix the fallback. Once read from the style, the size is kept, and a later change of style does
// not alter it.
TSize CheckboxSize() {
  static TSize size{-1, -1};
  if (size.cx < 0 && qApp) {
    QStyle* s = QApplication::style();
    size = {s->pixelMetric(QStyle::PM_IndicatorWidth), s->pixelMetric(QStyle::PM_IndicatorHeight)};
  }
  return size.cx < 0 ? TSize{13, 13} : size;
}

// Dispatch

void TVornaGridPainter::Draw(const TVornaDrawInfo& info, const TRect& rect) {
  // Must come first: the drawing methods take the grid, the canvas and the states from the fields
  // set here.
  Init(info);
  switch (info.Place) {
  case vdpSpace: DrawEmptySpace(rect); break;
  case vdpGripper: DrawGripper(rect); break;
  case vdpIndex:
    // {-1, -1} is the corner, {-1, 5} the marker of row 5, {3, -1} the header of column 3 and {3,
    // 5} a data cell. The corner is tested first because it would also match the marker test.
    if (info.Index.X == -1 && info.Index.Y == -1)
      DrawCornerCell(rect);
    else if (info.Index.X == -1)
      DrawMarkerCell(rect);
    else if (info.Index.Y == -1)
      DrawHeaderCell(rect, info.Index.X);
    else
      DrawSimpleCell(rect, info.Index);
    break;
  }
}

void TVornaGridPainter::Init(const TVornaDrawInfo& info) {
  fInfo = info;
  fGrid = info.Target;
  // Themed drawing calls QApplication::style(), so it needs an application object as well as
  // active themes.
  fStyled = ThemeServicesEnabled() && qApp;
}

namespace {

// A header section of the application style over the canvas.
void StyledHeader(TCanvas& canvas, const TRect& r, bool pressed, bool hot) {
  QPainter* p = canvas.Painter();
  if (!p)
    return;
  QStyleOptionHeader opt;
  opt.rect = QRect(r.Left, r.Top, r.Width(), r.Height());
  opt.state = QStyle::State_Enabled | QStyle::State_Horizontal | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
  if (hot)
    opt.state |= QStyle::State_MouseOver;
  opt.position = QStyleOptionHeader::Middle;
  QApplication::style()->drawControl(QStyle::CE_HeaderSection, &opt, p);
}

} // namespace

void TVornaGridPainter::FillEmptySpace(const TRect& r, TColor color) {
  Canvas()->Brush().SetColor(color);
  Canvas()->Brush().SetStyle(bsSolid);
  Canvas()->FillRect(r);
}

void TVornaGridPainter::DrawEmptySpace(const TRect& r) {
  FillEmptySpace(r, fGrid->Has(vgoGraySpace) ? fGrid->GetLineColor() : fGrid->Color());
}

void TVornaGridPainter::DrawGripper(const TRect& r) {
  FillEmptySpace(r, clBtnFace);
}

// LineTo leaves out its end point, so the last line aims at Left - 1 to cover the left pixel. For
// {0, 0, 10, 5} the light lines run up column 0 and along row 0 to x = 8; the dark ones take
// column 9 and row 4, repainting the lower left corner. Sunken swaps the two colours.
void TVornaGridPainter::DrawEdge(const TRect& r, bool sunken) {
  TCanvas& c = *Canvas();
  const TColor light = sunken ? clBtnShadow : clBtnHighlight, dark = sunken ? clBtnHighlight : clBtnShadow;
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetColor(light);
  c.MoveTo(r.Left, r.Bottom - 1);
  c.LineTo(r.Left, r.Top);
  c.LineTo(r.Right - 1, r.Top);
  c.Pen().SetColor(dark);
  c.MoveTo(r.Right - 1, r.Top);
  c.LineTo(r.Right - 1, r.Bottom - 1);
  c.LineTo(r.Left - 1, r.Bottom - 1);
}

void TVornaGridPainter::DrawCornerCell(const TRect& r) {
  FillEmptySpace(r, fGrid->Header().Color());
  if (fStyled)
    StyledHeader(*Canvas(), r, false, false);
  else
    DrawEdge(r, false);
  // At heights of 7 pixels or less, an added shadow line marks the right border from Top + 1 to
  // Bottom - 2.
  if (r.Height() <= 7) {
    Canvas()->Pen().SetColor(clBtnShadow);
    Canvas()->MoveTo(r.Right - 1, r.Top + 1);
    Canvas()->LineTo(r.Right - 1, r.Bottom - 1);
  }
}

void TVornaGridPainter::DrawMarkerCell(TRect r) {
  FillEmptySpace(r, fGrid->Header().Color());
  if (fStyled)
    StyledHeader(*Canvas(), r, false, false);
  else
    DrawEdge(r, false);
  InflateRect(r, -2, -2);
  if (HasState(fInfo.States, vekCurrent) || HasState(fInfo.States, vekPressed))
    DrawMarkerSign(r);
}

void TVornaGridPainter::DrawMarkerSign(const TRect& r) {
  const bool cur = HasState(fInfo.States, vekCurrent), sel = HasState(fInfo.States, vekPressed);
  // Image 3 means current and selected, 4 selected only, 0 current only. With neither state it
  // would also give 0, so DrawMarkerCell checks for one of them before calling.
  const int image = cur && sel ? 3 : sel ? 4 : 0;
  TImageList& markers = TVornaGridImages::Instance().GetMarkers();
  markers.Draw(*Canvas(), (r.Left + r.Right - markers.Width()) / 2, (r.Top + r.Bottom - markers.Height()) / 2, image);
}

void TVornaGridPainter::DrawHeaderBack(const TRect& r, TVornaGridColumn*) {
  FillEmptySpace(r, fGrid->Header().Color());
  if (fStyled)
    StyledHeader(*Canvas(), r, HasState(fInfo.States, vekPressed), HasState(fInfo.States, vekHotOver));
  else
    DrawEdge(r, HasState(fInfo.States, vekPressed));
}

void TVornaGridPainter::DrawHeaderCell(TRect r, int index) {
  TVornaGridColumn* column = fGrid->ColumnByCell(index);
  // Taken from the paint overrides, not from Header().Options(), so the mover can have a full
  // caption drawn for a tiny header.
  const TVornaHeaderOptions ho = fGrid->PaintHeaderOptions();
  const bool tiny = ho & HeaderOption(vhoTinySize);
  DrawHeaderBack(r, column);
  r.Left += 2;
  r.Right -= 2;
  r.Top += 1;
  r.Bottom -= 3;
  // Stays empty unless the hot header has a combo, and DrawTitleCombo returns at once for an empty
  // rectangle. The button is placed before the marker and margins narrow r, and it is drawn last,
  // over the caption.
  TRect combo;
  TComboButtonState cs = 0;
  if ((ho & HeaderOption(vhoCombobox)) && !tiny && HasState(fInfo.States, vekHotOver) && fGrid->IsColumnCombo(index)) {
    combo = fGrid->GetHeaderComboBounds(r);
    if (fGrid->HitPoint == vhpOnCombo)
      cs |= cbsOver;
    if (fGrid->Mode == vgmOnCombo)
      cs |= cbsDown;
  }
  r.Top += 1;
  // For a cell of {0, 0, 100, 20}, r is {2, 2, 98, 17} here. The marker moves Left to 12 and the
  // right margin then gives a caption area of {12, 2, 96, 17}. Below 14 pixels of width the marker
  // is left out in favour of the caption.
  if (column->SortMode() != 0 && !(fGrid->PaintOptions() & GridOption(vgoHideSort)) && !tiny && r.Width() >= 14) {
    DrawSortMarker(r, column->SortMode());
    r.Left += 10;
  }
  r.Right -= 2;
  if (!tiny && !r.IsEmpty()) {
    Canvas()->SetFont(fGrid->Header().Font());
    if (!fGrid->Enabled())
      Canvas()->Font().SetColor(clGrayText);
    Canvas()->Brush().SetStyle(bsClear);
    DrawHeaderText(r, column, column->ActualCaption());
  }
  DrawTitleCombo(combo, cs);
}

void TVornaGridPainter::DrawHeaderText(const TRect& r, TVornaGridColumn* column, const std::string& caption) {
  const TVornaHeaderOptions ho = fGrid->PaintHeaderOptions();
  const TAlignment a = (ho & HeaderOption(vhoAlwaysLeft)) ? taLeftJustify : column->ActualAlignment();
  uint32_t flags = DT_NOPREFIX | ((ho & HeaderOption(vhoWordWrap)) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
  std::string text = caption;
  TRect m = r;
  // Measures first, on a copy, because DT_CALCRECT writes the size into the rectangle. A caption
  // wider than the cell gets no alignment flag and is drawn from the left, so its beginning stays
  // visible.
  DrawText(*Canvas(), text, m, flags | DT_CALCRECT);
  if (m.Width() <= r.Width())
    flags |= a == taRightJustify ? DT_RIGHT : a == taCenter ? DT_CENTER : DT_LEFT;
  TRect d = r;
  text = caption;
  DrawText(*Canvas(), text, d, flags);
}

// The sign of sortMode is the direction and its size the rank: -2 draws image 1 with the digit 2.
// The digit appears only when more than one column is sorted.
void TVornaGridPainter::DrawSortMarker(const TRect& r, int sortMode) {
  TImageList& sorters = TVornaGridImages::Instance().GetSorters();
  sorters.Draw(*Canvas(), r.Left, r.Top, sortMode > 0 ? 0 : 1);
  if (fGrid->SortedCount() > 1) {
    TCanvas& c = *Canvas();
    c.SetFont(TVornaGridImages::Instance().RankFont());
    c.Font().SetColor(clBtnText);
    c.Brush().SetStyle(bsClear);
    TRect box{r.Left, r.Top + 6, r.Left + 10, r.Top + 6 + 8};
    uint32_t flags = DT_RIGHT | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;
    // In a low header the box is cut at the bottom and the digit is aligned to that edge. With Top
    // = 2 the box is 8 to 16; a Bottom of 12 cuts it to 8 to 12, and DT_NOCLIP lets the digit
    // reach above it.
    if (box.Bottom > r.Bottom) {
      box.Bottom = r.Bottom;
      flags |= DT_BOTTOM;
    }
    std::string digits = std::to_string(sortMode < 0 ? -sortMode : sortMode);
    DrawText(c, digits, box, flags);
  }
}

void TVornaGridPainter::DrawTitleCombo(const TRect& r, TComboButtonState state) {
  if (r.IsEmpty())
    return;
  TCanvas& c = *Canvas();
  FillEmptySpace(r, clBtnFace);
  DrawEdge(r, state & cbsDown);
  TVornaGridCombo& combo = fGrid->Header().Combo();
  TRect in = r;
  InflateRect(in, -2, -2);
  if (combo.Style() == cbsImage && combo.IsImageValid()) {
    combo.DrawImage(c, in);
    return;
  }
  // a small arrow pointing down
  const int cx = (r.Left + r.Right) / 2 + ((state & cbsDown) ? 1 : 0), cy = (r.Top + r.Bottom) / 2 - 1;
  // Four rows of 7, 5, 3 and 1 pixels, since LineTo leaves out its end point: the first runs from
  // cx - 3 to cx + 3. While pressed, the arrow sits one pixel further right.
  c.Pen().SetColor(clBtnText);
  for (int i = 0; i < 4; ++i) {
    c.MoveTo(cx - 3 + i, cy + i);
    c.LineTo(cx + 4 - i, cy + i);
  }
}

// Leaves the canvas brush and pen changed when it draws by hand, so callers that still need their
// colours must save them. The hand-drawn form also serves when themes are on but the canvas has no
// QPainter.
void TVornaGridPainter::DrawCheckState(const TRect& r, bool checked) {
  TCanvas& c = *Canvas();
  const bool enabled = fGrid->Enabled();
  if (fStyled) {
    if (QPainter* p = c.Painter()) {
      QStyleOptionButton opt;
      opt.rect = QRect(r.Left, r.Top, r.Width(), r.Height());
      opt.state = (checked ? QStyle::State_On : QStyle::State_Off) | (enabled ? QStyle::State_Enabled : QStyle::State_None);
      QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, p);
      return;
    }
  }
  FillEmptySpace(r, enabled ? clWindow : clBtnFace);
  c.Brush().SetColor(clBtnShadow);
  c.FrameRect(r);
  if (!checked)
    return;
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetColor(enabled ? clWindowText : clGrayText);
  // The tick is one stroke drawn three times, a pixel lower each time. In a 13-pixel box it starts
  // at (3, 5), turns at (5, 7) and aims at (10, 2), all counted from the corner, so it stays
  // inside the frame.
  const int x = r.Left + 3, y = r.Top + r.Height() / 2 - 1;
  for (int i = 0; i < 3; ++i) {
    c.MoveTo(x, y + i);
    c.LineTo(x + 2, y + 2 + i);
    c.LineTo(x + 7, y - 3 + i);
  }
}

// Data cells

bool TVornaGridPainter::FormatDataCell(TRect& r, TPoint cell) {
  TCanvas& c = *Canvas();
  TVornaGridColumn* column = fGrid->ColumnByCell(cell.X);
  c.SetFont(column->Font());
  TVornaGridColors& colors = fGrid->Colors();
  const TVornaDrawStates st = fInfo.States;
  TColor back, text;
  // The order decides which colour wins: the focused current cell, then selection, then the fixed
  // colour, then row banding, then the column's own colour.
  if (HasState(st, vekCurrent) && HasState(st, vekFocused)) {
    back = colors.GetColor(TVornaGridColors::FocusCellBack);
    text = colors.GetColor(TVornaGridColors::FocusCellText);
  } else if (HasState(st, vekPressed)) {
    back = colors.GetColor(TVornaGridColors::SelectionBack);
    text = colors.GetColor(TVornaGridColors::SelectionText);
  } else {
    // Bands the last row of each group of step + 1: a step of 1 shades rows 1, 3, 5 and a step of
    // 2 shades rows 2, 5, 8. Zero turns banding off, and the current cell is left unbanded.
    const int step = fGrid->HiliteStep();
    if (HasState(st, vekDisable)) {
      back = colors.GetColor(TVornaGridColors::FixedCellBack);
    } else if (!HasState(st, vekCurrent) && step > 0 && cell.Y % (step + 1) == step) {
      // System colours are not RGB values, so both are resolved before their channels are
      // averaged. The shade is halfway between them: 0xFF and 0xF0 give 0xF7.
      const TColor a = ColorToRGB(column->ActualColor()), b = ColorToRGB(colors.GetColor(TVornaGridColors::FixedCellBack));
      auto avg = [&](int s) { return ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s; };
      back = TColor(avg(0) | avg(8) | avg(16));
    } else {
      back = column->ActualColor();
    }
    text = column->Font().Color();
  }
  if (!fGrid->Enabled())
    text = clGrayText;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(back);
  c.Font().SetColor(text);
  // Remembers the colour chosen here, so that DrawSimpleCell can tell whether FormatCell put
  // another one on the brush.
  fBackColor = back;
  return fGrid->FormatCell(c, r, cell, st);
}

void TVornaGridPainter::RenderDataCell(TRect& r, TPoint cell) {
  fGrid->RenderCell(*Canvas(), r, cell, fInfo.States);
}

void TVornaGridPainter::DrawSimpleCell(TRect r, TPoint cell) {
  TCanvas& c = *Canvas();
  FormatDataCell(r, cell);
  const TVornaDrawStates st = fInfo.States;
  // A cell coloured by the formatter would hide its focus, selection or fixed state, so in those
  // states its colour is mixed with the one chosen by state.
  if (c.Brush().Color() != fBackColor &&
      (HasState(st, vekDisable) || HasState(st, vekFocused) || HasState(st, vekPressed)))
    c.Brush().SetColor(SelectColor(fBackColor, c.Brush().Color(), true));
  // Set again because the formatter had the canvas and may have changed the brush style.
  c.Brush().SetStyle(bsSolid);
  c.FillRect(r);
  if (HasState(st, vekSkipRendering))
    return;
  // the row the user picked must read, whatever the scheme or a cell's own colours made of it
  if (fGrid->Enabled() && (HasState(st, vekFocused) || HasState(st, vekPressed)))
    c.Font().SetColor(ReadableTextColor(c.Brush().Color(), c.Font().Color()));
  // Only the first visible column carries the box. In a 20-pixel row a 13-pixel box is centred at
  // (20 - 13) / 2 = 3 and ends at 16; in a row no higher than the box it starts at the top.
  if (fGrid->Has(vgoCheckboxes) && cell.X == 0) {
    const TSize cb = CheckboxSize();
    TRect box{r.Left, r.Top, r.Left + cb.cx, r.Top + cb.cy};
    if (r.Height() > cb.cy) {
      box.Top = (r.Top + r.Bottom - cb.cy) / 2;
      box.Bottom = box.Top + cb.cy;
    }
    // DrawCheckState can change the brush, and RenderDataCell should find the colours chosen
    // above.
    const TColor brush = c.Brush().Color(), font = c.Font().Color();
    DrawCheckState(box, fGrid->GetRowChecked(cell.Y));
    c.Brush().SetColor(brush);
    c.Font().SetColor(font);
    r.Left = box.Right;
  }
  // The background is already filled, so a clear brush keeps text output from painting over it.
  c.Brush().SetStyle(bsClear);
  RenderDataCell(r, cell);
}
