/*
 * Computes the geometry of a scrollable grid and drives its focus, selection, keyboard and
 * painting through an abstract surface. HandleLayout turns columns, fonts and options into axis
 * extents, Realign and UpdateScrollRange turn those into scroll bars and areas, and the bounds and
 * hit methods read the result. Row operations adjust the same axes step by step and move existing
 * pixels where they can. Update and layout counters hold back nested work, so changes made inside
 * a batch must be closed by the matching Finish call. Column index -1 means the indicator, row
 * index -1 the header, and -2 outside the grid.
 */
#include "grid/VornaGridModel.h"

#include <chrono>
#include <cmath>

#include "platform/vcl/DrawText.h"

namespace {

// Lowers a counter when it goes out of scope, also on error.
struct TCounterGuard {
  explicit TCounterGuard(std::function<void()> done) : fDone(std::move(done)) {}
  ~TCounterGuard() { fDone(); }
  std::function<void()> fDone;
};

uint64_t SteadyTicks() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is changed, so differences between two
  // calls are usable as elapsed milliseconds.
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r;
  IntersectRect(r, a, b);
  return r;
}

} // namespace

TVornaGridModel::TPainterFactory& TVornaGridModel::PainterClass() {
  // One static factory serves all grids. The caller gets a reference and installs a factory by
  // assigning to it; while it is empty, Painter may return null.
  static TPainterFactory factory;
  return factory;
}

TVornaGridModel::TVornaGridModel(IVornaGridSurface* surface) : fSurface(surface), fColors(this), fHeader(this) {
  fColumns = std::make_unique<TVornaGridColumns>(this, [this] { return std::unique_ptr<TCollectionItem>(GetColumnClass()); });
  fColumns->OnUpdate = [this](TVornaGridColumn* item) { ColumnsChanged(item); };
  fHeader.FollowGridFont(fFont);
  // Negative sizes mean that the bars take the system metric. They are set before OnChange is
  // attached, so this setup does not start a Realign on a half-built object.
  fScrollSize.SetX(-1);
  fScrollSize.SetY(-1);
  fScrollSize.OnChange = [this](TLocation*) { Realign(); InvalidateAll(); };
  AxisX.Bind(this, &TVornaGridModel::ItemExtentX);
  AxisY.Bind(this, &TVornaGridModel::ItemExtentY);
  TickCount = SteadyTicks;
}

TVornaGridModel::~TVornaGridModel() {
  fDestroying = true;
  // Columns may still report changes while they are destroyed, and the callback would then run in
  // a model that is being torn down.
  fColumns->OnUpdate = nullptr;
}

void TVornaGridModel::DestroyMarks() {
  // The flag makes further calls do nothing, so the lists are not deleted twice.
  if (fMarksDeleted)
    return;
  fMarksDeleted = true;
  if (Has(vgoMultiSelect))
    DeleteSelection();
  if (Has(vgoCheckboxes))
    DeleteCheckList();
}

std::unique_ptr<TVornaGridColumn> TVornaGridModel::GetColumnClass() {
  return std::make_unique<TVornaGridColumn>();
}

// Properties

void TVornaGridModel::SetColor(TColor value) {
  if (fColor == value)
    return;
  fColor = value;
  InvalidateAll();
}

void TVornaGridModel::SetFont(const TFont& value) {
  // The layout stays open while the fonts are replaced, so the new sizes are worked out once, when
  // the guard closes it. FollowGridFont sends no notice and skips columns and a header with their
  // own font.
  LaunchLayout();
  TCounterGuard done([this] { FinishLayout(); });
  fFont.Assign(value);
  fHeader.FollowGridFont(fFont);
  for (int i = 0; i < fColumns->Count(); ++i)
    fColumns->Items(i)->FollowGridFont(fFont);
}

void TVornaGridModel::SetHiliteStep(int value) {
  if (fHiliteStep == value)
    return;
  fHiliteStep = value;
  InvalidateAll();
}

void TVornaGridModel::SetLineWidth(int value) {
  if (fLineWidth == value)
    return;
  fLineWidth = value;
  // Without lines LineExtent is 0, so the line width has no influence on the layout.
  if (Has(vgoColLines) || Has(vgoRowLines))
    UpdateLayout();
}

void TVornaGridModel::SetOptions(TVornaGridOptions value) {
  if (fOptions == value)
    return;
  const TVornaGridOptions old = fOptions;
  fOptions = value;
  // These options change sizes, rows or the mark lists. A change to others, such as vgoRowHilight,
  // just needs a repaint.
  const TVornaGridOptions layout = GridOption(vgoIndicator) | GridOption(vgoColLines) | GridOption(vgoRowLines) |
                                   GridOption(vgoVarHeight) | GridOption(vgoCheckboxes) | GridOption(vgoFitWidth) |
                                   GridOption(vgoMultiSelect);
  const TVornaGridOptions changed = old ^ value;
  if ((changed & layout) == 0) {
    InvalidateAll();
    return;
  }
  // Both tests need a changed bit. Going from checkboxes to multi-select, off(vgoCheckboxes) and
  // on(vgoMultiSelect) are true, so the check list goes before the selection is created.
  auto off = [&](TVornaGridOption o) { return (changed & GridOption(o)) && !(value & GridOption(o)); };
  auto on = [&](TVornaGridOption o) { return (changed & GridOption(o)) && (value & GridOption(o)); };
  if (off(vgoCheckboxes))
    DeleteCheckList();
  if (off(vgoMultiSelect))
    DeleteSelection();
  if (on(vgoCheckboxes))
    CreateCheckList();
  if (on(vgoMultiSelect))
    CreateSelection();
  UpdateLayout();
}

std::shared_ptr<IVornaPainter> TVornaGridModel::Painter() {
  // Created on first use, so a factory installed after the grid was built still counts. The result
  // is null when neither a painter nor a factory is set.
  if (!fPainter && PainterClass())
    fPainter = PainterClass()();
  return fPainter;
}

void TVornaGridModel::SetPainter(std::shared_ptr<IVornaPainter> value) {
  fPainter = std::move(value);
  InvalidateAll();
}

void TVornaGridModel::SetScrollPos(TPoint p) {
  SetBarPosition(false, p.X);
  SetBarPosition(true, p.Y);
}

int TVornaGridModel::CellByColumn(const TVornaGridColumn* column) const {
  // The result is a position among the visible columns, not in the collection. A hidden or unknown
  // column gives -1.
  for (size_t i = 0; i < fVisible.size(); ++i)
    if (fVisible[i] == column)
      return int(i);
  return -1;
}

bool TVornaGridModel::ThemesActive() const {
  return false;
}

// Item extents

int TVornaGridModel::ItemExtentX(int index) const {
  // Indexes outside the visible columns have no width. DrawCells relies on this when it asks for
  // the column after the last one.
  return index >= 0 && index < int(fVisible.size()) ? fVisible[index]->ActualWidth() : 0;
}

int TVornaGridModel::ItemExtentY(int index) const {
  // Rows outside the grid have no height, which lets DrawCells ask for the row after the last one.
  if (index < 0 || index >= fRowCount)
    return 0;
  return Has(vgoVarHeight) && index < int(fHeights.size()) ? fHeights[index] : DefaultRowHeight;
}

int64_t TVornaGridModel::RowsExtent(int count) const {
  // The product is taken in 64 bits: 200,000,000 rows of 20 pixels and a 1-pixel line make
  // 4,200,000,000, which does not fit in an int.
  return int64_t(count) * (DefaultRowHeight + AxisY.LineExtent);
}

// Batches

void TVornaGridModel::LaunchUpdate() {
  if (fUpdateCount < 255)
    ++fUpdateCount;
}

void TVornaGridModel::FinishUpdate() {
  // A surplus call is ignored, so the counter cannot drop below zero.
  if (fUpdateCount == 0)
    return;
  --fUpdateCount;
  // Tested after the decrement, so the surface hears of the end when the last open batch closes
  // and not on inner levels.
  if (!Batching())
    fSurface->BatchEnded();
}

void TVornaGridModel::LaunchLayout() {
  // A layout level is an update level too, so painting shortcuts are off during a layout. The
  // collection's update is opened once, by the outermost level.
  LaunchUpdate();
  if (fLayoutCount == 0)
    fColumns->BeginUpdate();
  ++fLayoutCount;
}

void TVornaGridModel::FinishLayout() {
  if (fLayoutCount == 0)
    return;
  // Guards run in reverse order: first close, then lower. The counter is thus still 1 during
  // HandleLayout and EndUpdate, and a column notice sent from there finds UpdateLayout blocked
  // instead of starting another layout. Both steps also run when HandleLayout throws.
  TCounterGuard lower([this] {
    --fLayoutCount;
    FinishUpdate();
  });
  TCounterGuard close([this] {
    if (fLayoutCount == 1) {
      fColumns->EndUpdate();
      InvalidateAll();
    }
  });
  if (fLayoutCount == 1)
    HandleLayout();
}

void TVornaGridModel::UpdateLayout() {
  // Does nothing inside a batch or a layout. In an open layout the outermost FinishLayout does the
  // work.
  if (fUpdateCount != 0 || fLayoutCount != 0)
    return;
  LaunchLayout();
  FinishLayout();
}

// Layout

void TVornaGridModel::HandleLayout() {
  // The visible list is rebuilt from the collection's order, so CellByColumn and all column
  // indexes are outdated until this loop has run.
  fVisible.clear();
  fSortedCount = 0;
  for (int i = 0; i < fColumns->Count(); ++i) {
    TVornaGridColumn* c = fColumns->Items(i);
    c->FollowGridFont(fFont);
    if (c->Has(vcoVisible)) {
      fVisible.push_back(c);
      if (c->SortMode() != 0)
        ++fSortedCount;
    }
  }
  if (Has(vgoVarHeight))
    fHeights.resize(size_t(LayoutRowCount / 16 + 1) * 16);
  AxisX.LineExtent = Has(vgoColLines) ? fLineWidth : 0;
  AxisX.BodyOffset = Has(vgoIndicator) && !fVisible.empty() ? 12 : 0;
  AxisX.FixedCount = 0;
  AxisX.TotalCount = int(fVisible.size());
  AxisY.LineExtent = Has(vgoRowLines) ? fLineWidth : 0;
  AxisY.FixedCount = 0;
  AxisY.TotalCount = LayoutRowCount;
  AxisY.BodyOffset = AxisY.FullExtent = AxisY.FixedBound = 0;
  // Without a window text cannot be measured. Counts and line widths are set by now, and the
  // vertical extents stay 0 until a later layout.
  if (!fSurface->HasWindow() || Loading())
    return;
  const int oldDefault = DefaultRowHeight;
  // The text "Wg" reaches both high and low, so its height covers a normal line. With a text
  // height of 16 the default row gets 18 pixels.
  DefaultRowHeight = fSurface->TextExtent(fFont, "Wg").cy + 2;
  if (OnDefaultRowHeight)
    OnDefaultRowHeight(this, DefaultRowHeight);
  // A handler may have returned zero or less, and row positions are found by dividing by this
  // height.
  DefaultRowHeight = std::max(DefaultRowHeight, 1);
  int header = 0;
  if (fHeader.Has(vhoVisible))
    header = fHeader.Has(vhoTinySize) ? 5 : MeasureHeader();
  AxisY.BodyOffset = AxisY.FullExtent = AxisY.FixedBound = header;
  int64_t full = header;
  if (Has(vgoVarHeight)) {
    for (int i = 0; i < LayoutRowCount; ++i) {
      // Measured heights are kept while the default stays the same, so a repeated layout does not
      // call the measuring event for each row again.
      if (oldDefault != DefaultRowHeight)
        UpdateRowHeight(i);
      full += fHeights[i];
    }
    full += int64_t(LayoutRowCount) * AxisY.LineExtent;
  } else {
    full += RowsExtent(LayoutRowCount);
  }
  // The sum is built in 64 bits and capped here, because FullExtent is an int.
  AxisY.FullExtent = int(std::min<int64_t>(full, MaxExtent));
  // Must come before ComputeExtentsX: an automatic column takes its width from DefaultWidth, which
  // UpdateWidth refreshes.
  for (TVornaGridColumn* c : fVisible)
    c->UpdateWidth();
  ComputeExtentsX();
  Realign();
}

int TVornaGridModel::MeasureHeader() {
  // One line of header text plus 6 pixels is the least height; wrapped captions can raise it but
  // not lower it.
  int height = fSurface->TextExtent(fHeader.Font(), "Wg").cy + 6;
  if (fHeader.Has(vhoWordWrap)) {
    for (TVornaGridColumn* c : fVisible) {
      // The room left for the caption. A column 80 wide with a 1-pixel line gives 75, and 65 when
      // 10 pixels are kept free for the sort mark.
      int left = 0, right = c->ActualWidth() + AxisX.LineExtent - 6;
      if (!Has(vgoHideSort) && c->SortMode() != 0 && right > 12)
        left += 10;
      // A column too narrow for text would wrap to an absurd height, so it has no say in the
      // header height.
      if (right <= left)
        continue;
      uint32_t flags = DT_NOPREFIX | DT_WORDBREAK;
      const TAlignment a = fHeader.Has(vhoAlwaysLeft) ? taLeftJustify : c->ActualAlignment();
      flags |= a == taRightJustify ? DT_RIGHT : a == taCenter ? DT_CENTER : DT_LEFT;
      height = std::max(height, fSurface->WrappedTextHeight(fHeader.Font(), c->ActualCaption(), right - left, flags) + 6);
    }
  }
  return height;
}

int TVornaGridModel::MeasureRowHeight(int index) {
  int h = DefaultRowHeight;
  if (OnMeasureRowHeight)
    OnMeasureRowHeight(this, index, h);
  // The event may lower the height, but a row keeps at least one pixel, so it can be found by
  // position.
  return std::max(h, 1);
}

void TVornaGridModel::UpdateRowHeight(int index) {
  fHeights[index] = MeasureRowHeight(index);
}

void TVornaGridModel::ComputeExtentsX() {
  // Just the unbroken run of fixed columns from the left is frozen; a fixed column after a movable
  // one scrolls. With an indicator of 12, a fixed column of 50, a movable one of 60 and 1-pixel
  // lines, FullExtent goes 12, 63, 124 and FixedBound stays at 63.
  AxisX.FullExtent = AxisX.FixedBound = AxisX.BodyOffset;
  AxisX.FixedCount = 0;
  bool frozen = true;
  for (TVornaGridColumn* c : fVisible) {
    AxisX.FullExtent += c->ActualWidth() + AxisX.LineExtent;
    frozen = frozen && c->Has(vcoFixed);
    if (frozen) {
      ++AxisX.FixedCount;
      AxisX.FixedBound = AxisX.FullExtent;
    }
  }
}

void TVornaGridModel::Realign() {
  if (!fSurface->HasWindow())
    return;
  const TSize client = fSurface->ClientSize();
  // Both bar areas start with no thickness at the client edge, so a hidden bar takes nothing from
  // ContentArea. With a client of 300 by 200 and two bars of 17, ContentArea becomes 283 by 183
  // and the corner between the bars belongs to neither.
  VScrollArea = {client.cx, 0, client.cx, client.cy};
  HScrollArea = {0, client.cy, client.cx, client.cy};
  // Decides which bars are visible, so it has to run before the areas are cut.
  UpdateScrollRange();
  if (fVBar.Visible) {
    VScrollArea.Left -= VBarWidth();
    if (fHBar.Visible)
      VScrollArea.Bottom -= HBarHeight();
  }
  if (fHBar.Visible) {
    HScrollArea.Top -= HBarHeight();
    if (fVBar.Visible)
      HScrollArea.Right -= VBarWidth();
  }
  ContentArea = {0, 0, VScrollArea.Left, HScrollArea.Top};
  fSurface->ScrollBarsChanged();
}

int TVornaGridModel::VBarWidth() {
  // A width of 0 or more set in fScrollSize replaces the system metric.
  return fScrollSize.X() >= 0 ? fScrollSize.X() : fSurface->ScrollBarMetric(true);
}

int TVornaGridModel::HBarHeight() {
  return fScrollSize.Y() >= 0 ? fScrollSize.Y() : fSurface->ScrollBarMetric(false);
}

void TVornaGridModel::SetBarParams(TGridScrollBar& bar, int mn, int mx, int step, int page) {
  bar.Min = mn;
  bar.Max = mx;
  bar.Step = step;
  bar.Page = page;
}

void TVornaGridModel::UpdateScrollRange() {
  if (!fSurface->HasWindow())
    return;
  // Fitting changes AxisX.FullExtent, so it must come before the test for a horizontal bar.
  if (Has(vgoFitWidth))
    UpdateColumnFit();
  const TSize client = fSurface->ClientSize();
  int w = client.cx, h = client.cy;
  const int vw = VBarWidth(), hh = HBarHeight();
  // One bar takes room from the other direction and can make the second one necessary. In a client
  // of 100 by 100 with bars of 17, content of 90 by 150 needs the vertical bar; that leaves 83 of
  // width, less than 90, so the horizontal bar appears too.
  bool needH = w < AxisX.FullExtent, needV = h < AxisY.FullExtent;
  if (needH && needV) {
    w -= vw;
    h -= hh;
  } else if (needH) {
    h -= hh;
    if (h < AxisY.FullExtent) {
      needV = true;
      w -= vw;
    }
  } else if (needV) {
    w -= vw;
    if (w < AxisX.FullExtent) {
      needH = true;
      h -= hh;
    }
  }
  AxisX.ClientSize = w;
  AxisY.ClientSize = h;
  fHBar.Visible = needH;
  fVBar.Visible = needV;
  // The ranges cover the scrolling part alone. Fixed columns and the header stay in place and
  // count neither in the range nor in the page.
  SetBarParams(fHBar, 0, AxisX.FullExtent - AxisX.FixedBound - 1, DefaultColWidth, w - AxisX.FixedBound);
  SetBarParams(fVBar, 0, AxisY.FullExtent - AxisY.FixedBound - 1, DefaultRowHeight + AxisY.LineExtent,
               h - AxisY.FixedBound);
  // the bars clamp their positions to the new ranges
  SetBarPosition(false, fHBar.Position);
  SetBarPosition(true, fVBar.Position);
  // Called even if no position moved, because a new client size or row count also changes which
  // cells are visible.
  UpdateAxisActuals();
  fSurface->ScrollBarsChanged();
}

void TVornaGridModel::UpdateAxisActuals() {
  // Asks for the cells at the corners of the scrolling part. A corner outside the cells gives an
  // unusable index, which is replaced by the first or last one, so an empty axis ends with 0 and
  // -1. OnScroll is raised on each call, moved or not.
  TPoint first, last;
  GetCellRange({AxisX.FixedBound, AxisY.FixedBound, std::min(AxisX.FullExtent, AxisX.ClientSize),
                std::min(AxisY.FullExtent, AxisY.ClientSize)},
               first, last);
  AxisX.FirstIndex = first.X >= 0 && first.X < AxisX.TotalCount ? first.X : 0;
  AxisY.FirstIndex = first.Y >= 0 && first.Y < AxisY.TotalCount ? first.Y : 0;
  AxisX.FinalIndex = last.X >= 0 && last.X < AxisX.TotalCount ? last.X : AxisX.TotalCount - 1;
  AxisY.FinalIndex = last.Y >= 0 && last.Y < AxisY.TotalCount ? last.Y : AxisY.TotalCount - 1;
  if (OnScroll)
    OnScroll(this);
}

void TVornaGridModel::FitColumnWidths(bool reserveBar) {
  const int n = int(fVisible.size());
  if (n == 0)
    return;
  const int line = AxisX.LineExtent;
  std::vector<int> m(n), w(n);
  std::vector<double> p(n);
  std::vector<bool> s(n, true);
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    // Minimum, rounded and precise widths all include the line, so their sums compare directly
    // with the room; the line is taken off again at the end.
    m[i] = fVisible[i]->MinWidth() + line;
    w[i] = fVisible[i]->ActualWidth() + line;
    p[i] = fVisible[i]->PreciseWidth() + line;
    total += w[i];
  }
  int64_t avail = fSurface->ClientSize().cx - AxisX.BodyOffset - (reserveBar ? VBarWidth() : 0);
  int first = 0;
  // While the user drags a column edge, the columns up to that one keep their width and just those
  // to its right share the remaining room.
  const int clicked = Mode == vgmColSize ? ClickedCell.X : -1;
  if (clicked >= 0 && clicked < n) {
    for (int i = 0; i <= clicked; ++i) {
      avail -= w[i];
      total -= w[i];
    }
    first = clicked + 1;
  }
  if (avail == total)
    return;
  // The precise widths are scaled, not the rounded ones. A total of 200 in a room of 300 gives
  // 1.5, so 80 and 120 become 120 and 180.
  const double ratio = total > 0 ? double(avail) / double(total) : 1.0;
  for (int i = first; i < n; ++i) {
    p[i] *= ratio;
    w[i] = int(std::nearbyint(p[i])); // the default rounding mode takes halves to even
    // A column held at its minimum takes more than its share. Clearing s keeps it out of the
    // shrinking below, which makes the others pay for it.
    if (w[i] < m[i]) {
      w[i] = m[i];
      s[i] = false;
    }
  }
  // What rounding and minimum widths left over, or overdrew when negative.
  int64_t rest = avail;
  for (int i = first; i < n; ++i)
    rest -= w[i];
  // The columns to the right cannot shrink enough, so the dragged column has to give way as well.
  if (rest < 0 && clicked >= 0 && clicked < n)
    first = clicked;
  // Hands out or takes back one pixel per column from the right until the sum is exact. Three
  // columns of 50 in a room of 200 round to 67 each, one too many, and end as 67, 67, 66. When all
  // columns are at their minimum nothing changes and the loop ends with an overdraft.
  while (rest != 0) {
    bool changed = false;
    for (int i = n - 1; i >= first && rest != 0; --i) {
      if (rest > 0) {
        ++w[i];
        --rest;
        changed = true;
      } else if (s[i] && w[i] > m[i]) {
        --w[i];
        ++rest;
        changed = true;
      } else if (w[i] <= m[i]) {
        s[i] = false;
      }
    }
    if (!changed)
      break;
  }
  // A raised counter keeps SetWidth from starting a layout or reporting a resize through
  // ColumnResized. LaunchLayout would not do, as its closing call runs HandleLayout, which leads
  // back here.
  ++fLayoutCount;
  TCounterGuard lower([this] { --fLayoutCount; });
  for (int i = first; i < n; ++i) {
    fVisible[i]->SetWidth(w[i] - line);
    // Has to follow SetWidth, which overwrites the precise width with the rounded one.
    fVisible[i]->SetPreciseWidth(p[i] - line);
  }
  ComputeExtentsX();
}

void TVornaGridModel::UpdateColumnFit() {
  const int clientH = fSurface->ClientSize().cy;
  if (fHeader.Has(vhoVisible) && fHeader.Has(vhoWordWrap) && !fHeader.Has(vhoTinySize)) {
    auto remeasure = [this] {
      // A wrapped header changes height with the column widths. The rows move with it, so offset,
      // full extent and fixed bound shift by the same amount: from 22 to 38 all three grow by 16.
      const int d = MeasureHeader() - AxisY.BodyOffset;
      AxisY.BodyOffset += d;
      AxisY.FullExtent += d;
      AxisY.FixedBound += d;
    };
    // Widths depend on the vertical bar, the bar on the header height and that height on the
    // widths. The first pass looks at the rows alone, the second at rows and header as measured
    // with the new widths.
    FitColumnWidths(clientH < AxisY.FullExtent - AxisY.BodyOffset);
    remeasure();
    FitColumnWidths(clientH < AxisY.FullExtent);
    remeasure();
  } else {
    FitColumnWidths(clientH < AxisY.FullExtent);
  }
  // The columns have moved under the header, so its cells are repainted.
  InvalidateRow(-1);
}

// Column notices

void TVornaGridModel::ColumnsChanged(TVornaGridColumn* item) {
  if (Loading())
    return;
  // A null item means that more than one column may have changed. A single changed column needs
  // just its own strip repainted, and a hidden one nothing.
  if (!item) {
    UpdateLayout();
    return;
  }
  const int pos = CellByColumn(item);
  if (pos >= 0)
    InvalidateCol(pos);
}

void TVornaGridModel::ColumnResized(TVornaGridColumn* column) {
  if (Loading())
    return;
  // The layout comes first, so the reported index is looked up in the fresh visible list. During
  // an outer layout or a fit the counter is above 0 and no report is made.
  UpdateLayout();
  if (fLayoutCount == 0)
    DoColumnSized(CellByColumn(column));
}

void TVornaGridModel::ColumnMoved(TVornaGridColumn* column) {
  if (Loading())
    return;
  UpdateLayout();
  if (fLayoutCount == 0)
    DoColumnMoved(CellByColumn(column));
}

void TVornaGridModel::HeaderChanged(bool relayout) {
  if (relayout)
    UpdateLayout();
  else
    InvalidateAll();
}

// Bounds

TRect TVornaGridModel::GetVirtualColBounds(int index) const {
  // Virtual coordinates start at the first data cell and ignore scrolling, so the indicator and
  // header lie at negative positions. With widths of 50 and 60 and 1-pixel lines, column 1 runs
  // from 51 to 111; the line after it is not included.
  if (index == -2)
    return {};
  TRect r;
  r.Top = -AxisY.BodyOffset;
  r.Bottom = AxisY.FullExtent - AxisY.BodyOffset;
  if (index < 0) {
    r.Left = -AxisX.BodyOffset;
    r.Right = 0;
  } else {
    int left = 0;
    for (int i = 0; i < index; ++i)
      left += AxisX.ItemExtent(i) + AxisX.LineExtent;
    r.Left = left;
    r.Right = left + AxisX.ItemExtent(index);
  }
  return r;
}

TRect TVornaGridModel::GetVirtualRowBounds(int index) const {
  // Works like the column version. With equal heights the top is a single product: row 3 with 20
  // pixels and a 1-pixel line starts at 63. With variable heights the rows above are summed.
  if (index == -2)
    return {};
  TRect r;
  r.Left = -AxisX.BodyOffset;
  r.Right = AxisX.FullExtent - AxisX.BodyOffset;
  if (index < 0) {
    r.Top = -AxisY.BodyOffset;
    r.Bottom = 0;
  } else {
    int64_t top;
    if (Has(vgoVarHeight)) {
      top = 0;
      for (int i = 0; i < index; ++i)
        top += AxisY.ItemExtent(i) + AxisY.LineExtent;
    } else {
      top = int64_t(index) * (DefaultRowHeight + AxisY.LineExtent);
    }
    r.Top = int(top);
    r.Bottom = r.Top + AxisY.ItemExtent(index);
  }
  return r;
}

TRect TVornaGridModel::GetVirtualCellBounds(TPoint cell) const {
  if (cell.X == -2 || cell.Y == -2)
    return {};
  const TRect c = GetVirtualColBounds(cell.X), r = GetVirtualRowBounds(cell.Y);
  // The cell is the overlap of its column strip and its row strip.
  return {std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right), std::min(c.Bottom, r.Bottom)};
}

TRect TVornaGridModel::GetActualColBounds(int index) const {
  if (index == -2)
    return {};
  TRect r = GetVirtualColBounds(index);
  // Turns virtual into client coordinates. Frozen columns and the indicator have an index below
  // FixedCount, so the scroll offset does not move them.
  OffsetRect(r, AxisX.BodyOffset - (index >= AxisX.FixedCount ? AxisX.ViewOffset : 0), AxisY.BodyOffset);
  return r;
}

TRect TVornaGridModel::GetActualRowBounds(int index) const {
  if (index == -2)
    return {};
  TRect r = GetVirtualRowBounds(index);
  // AxisY.FixedCount is 0 after a layout, so data rows scroll and the header, index -1, stays.
  OffsetRect(r, AxisX.BodyOffset, AxisY.BodyOffset - (index >= AxisY.FixedCount ? AxisY.ViewOffset : 0));
  return r;
}

TRect TVornaGridModel::GetActualCellBounds(TPoint cell) const {
  if (cell.X == -2 || cell.Y == -2)
    return {};
  TRect r = GetVirtualCellBounds(cell);
  OffsetRect(r, AxisX.BodyOffset - (cell.X >= AxisX.FixedCount ? AxisX.ViewOffset : 0),
             AxisY.BodyOffset - (cell.Y >= AxisY.FixedCount ? AxisY.ViewOffset : 0));
  return r;
}

bool TVornaGridModel::RowHasGroupHeader(int index, int& height) const {
  // The height is 0 unless a handler sets it. The event is raised on each call, so a handler
  // should give the same answer for the same row.
  height = 0;
  if (index < 0 || !OnMeasureGroupHeader)
    return false;
  OnMeasureGroupHeader(const_cast<TVornaGridModel*>(this), index, height);
  return height > 0;
}

TRect TVornaGridModel::GetDataRowBounds(int index) const {
  TRect r = GetActualRowBounds(index);
  int h;
  if (RowHasGroupHeader(index, h))
    r.Top += h;
  return r;
}

TRect TVornaGridModel::GetDataCellBounds(TPoint cell) const {
  TRect r = GetActualCellBounds(cell);
  int h;
  if (RowHasGroupHeader(cell.Y, h))
    r.Top += h;
  return r;
}

TRect TVornaGridModel::GetHeaderComboBounds(const TRect& r) const {
  const int cw = fSurface->ScrollBarMetric(true), ch = fSurface->ScrollBarMetric(false);
  // The button sits 2 pixels from the right edge and at the bottom, no higher than the header. For
  // an area of 100 by 20 and metrics of 17 the result is 81 to 98 across and 3 to 20 down. A
  // column too narrow for it gets an empty rectangle.
  const int right = r.Right - 2;
  if (right < r.Left + cw)
    return {};
  return {right - cw, std::max(r.Bottom - ch, r.Top), right, r.Bottom};
}

// Hit cells

int TVornaGridModel::GetColAtPoint(int x) const {
  if (x < 0 || x > AxisX.FullExtent)
    return -2;
  if (x < AxisX.BodyOffset)
    return -1;
  int i;
  // Frozen columns are searched from the first one without the scroll offset, the others from
  // FixedCount with it. With FixedBound 63 and an offset of 30, x = 70 becomes 37 within the
  // scrolling columns.
  if (x < AxisX.FixedBound) {
    i = 0;
    x -= AxisX.BodyOffset;
  } else {
    i = AxisX.FixedCount;
    x += AxisX.ViewOffset - AxisX.FixedBound;
  }
  while (i < AxisX.TotalCount) {
    const int e = AxisX.ItemExtent(i) + AxisX.LineExtent;
    if (x < e)
      break;
    x -= e;
    ++i;
  }
  // Equals TotalCount when the point lies behind the last column, so callers have to check or
  // limit the result.
  return i;
}

int TVornaGridModel::GetRowAtPoint(int y) const {
  if (y < 0 || y > AxisY.FullExtent)
    return -2;
  if (y < AxisY.BodyOffset)
    return -1;
  const int64_t v = int64_t(y) + AxisY.ViewOffset - AxisY.BodyOffset;
  // The line below a row counts as part of it. With a header of 20, an offset of 40 and a step of
  // 21, y = 65 gives 85 / 21 = row 4. The lower bound of 1 prevents a division by zero.
  if (!Has(vgoVarHeight))
    return int(v / std::max(DefaultRowHeight + AxisY.LineExtent, 1));
  // With variable heights the default height gives a first guess, and the loops then walk up or
  // down to the row that holds the point. Below the last row the result can be fRowCount.
  int row = int(v / std::max(DefaultRowHeight, 1));
  row = std::min(row, std::max(fRowCount - 1, 0));
  TRect b = GetVirtualRowBounds(row);
  while (row > 0 && v < b.Top) {
    --row;
    b = GetVirtualRowBounds(row);
  }
  while (row < fRowCount && v > b.Bottom + AxisY.LineExtent - 1 && v > b.Bottom) {
    ++row;
    b = GetVirtualRowBounds(row);
  }
  return row;
}

void TVornaGridModel::GetColRange(const TRect& r, int& first, int& last) const {
  first = GetColAtPoint(r.Left);
  // The right edge is exclusive, so the last pixel inside is one less. GetRowRange treats the
  // bottom edge in the same way.
  last = GetColAtPoint(r.Right - 1);
}

void TVornaGridModel::GetRowRange(const TRect& r, int& first, int& last) const {
  first = GetRowAtPoint(r.Top);
  last = GetRowAtPoint(r.Bottom - 1);
}

void TVornaGridModel::GetCellRange(const TRect& r, TPoint& first, TPoint& last) const {
  GetColRange(r, first.X, last.X);
  GetRowRange(r, first.Y, last.Y);
}

TVornaHitPoint TVornaGridModel::GetHitPoint(TPoint p, TPoint& cell) {
  cell = INVALID_POINT;
  if (p.X < 0 || p.X > AxisX.FullExtent || p.Y < 0 || p.Y > AxisY.FullExtent)
    return vhpNowhere;
  cell = GetCellAtPoint(p);
  const bool colOk = cell.X >= 0 && cell.X < ColCount();
  const bool rowOk = cell.Y >= 0 && cell.Y < fRowCount;
  if (cell.X == -1 && rowOk)
    return vhpRowOver;
  if (colOk && cell.Y == -1) {
    TRect b = GetActualCellBounds(cell);
    // The line after a header cell belongs to its column, otherwise a point on it would miss the
    // resize edge.
    b.Right += AxisX.LineExtent;
    // The button is tested before the resize edges, so it wins where the two overlap.
    if (fHeader.Has(vhoVisible) && fHeader.Has(vhoCombobox) && !fHeader.Has(vhoTinySize)) {
      const TRect c = GetHeaderComboBounds({b.Left + 2, b.Top + 1, b.Right - 2, b.Bottom - 3});
      if (c.Contains(p) && IsColumnCombo(cell.X))
        return vhpOnCombo;
    }
    const bool last = cell.X == ColCount() - 1;
    // A column spanning 51 to 112 is resized from 109 on. The last one cannot be pulled here in
    // fit mode, where it has to end at the client edge.
    if (p.X >= b.Right - 3 && ColumnByCell(cell.X)->Has(vcoResizable) && !(last && Has(vgoFitWidth)))
      return vhpColSize;
    if (cell.X > 0 && p.X <= b.Left + 3 && ColumnByCell(cell.X - 1)->Has(vcoResizable)) {
      // The first pixels of a column, here up to 54, resize its left neighbour, so the reported
      // cell moves one to the left.
      cell.X -= 1;
      return vhpColSize;
    }
    return vhpColOver;
  }
  if (colOk && rowOk) {
    int h;
    // A point on a group header belongs to no cell, and the cell is reset for the caller.
    if (RowHasGroupHeader(cell.Y, h) && p.Y < GetActualRowBounds(cell.Y).Top + h) {
      cell = INVALID_POINT;
      return vhpOnGroupHeader;
    }
    return vhpOnCells;
  }
  return vhpNowhere;
}

bool TVornaGridModel::IsColumnCombo(int index) {
  // Without a handler each column may show the button.
  bool allow = true;
  if (OnCanColCombo)
    OnCanColCombo(this, index, allow);
  return allow;
}

// Invalidation

void TVornaGridModel::InvalidateAll() {
  if (fSurface->HasWindow()) {
    const TSize c = fSurface->ClientSize();
    fSurface->Invalidate({0, 0, c.cx, c.cy});
  }
}

void TVornaGridModel::InvalidateCell(TPoint cell) {
  if (!fSurface->HasWindow())
    return;
  TRect r = GetActualCellBounds(cell);
  // Header cells are painted over the line to their right, so that strip has to be repainted too.
  if (cell.Y == -1)
    r.Right += AxisX.LineExtent;
  r = Intersect(r, ContentArea);
  if (!r.IsEmpty())
    fSurface->Invalidate(r);
}

void TVornaGridModel::InvalidateCol(int index) {
  if (!fSurface->HasWindow())
    return;
  TRect r = GetActualColBounds(index);
  if (index == -1)
    r.Right += AxisX.LineExtent;
  r = Intersect(r, ContentArea);
  if (!r.IsEmpty())
    fSurface->Invalidate(r);
}

void TVornaGridModel::InvalidateRow(int index, bool propagate) {
  if (!fSurface->HasWindow())
    return;
  TRect r = GetActualRowBounds(index);
  // Used when the row's height or position changed, since then everything below it has moved as
  // well.
  if (propagate)
    r.Bottom = ContentArea.Bottom;
  r = Intersect(r, ContentArea);
  if (!r.IsEmpty())
    fSurface->Invalidate(r);
}

void TVornaGridModel::InvalidateFocus(TPoint cell) {
  if (!IsValidCell(cell))
    return;
  // Highlighting and selection colour the whole row. Otherwise the focus shows in one cell and, if
  // present, the indicator beside it.
  if (Has(vgoRowHilight) || Has(vgoMultiSelect)) {
    InvalidateRow(cell.Y);
  } else {
    InvalidateCell(cell);
    if (Has(vgoIndicator))
      InvalidateCell({-1, cell.Y});
  }
}

void TVornaGridModel::InvalidateData() {
  if (!fSurface->HasWindow())
    return;
  TRect r = ContentArea;
  // Leaves out the header but keeps frozen columns and the indicator, which show row data or row
  // marks.
  r.Top = AxisY.FixedBound;
  r.Right = std::min(r.Right, AxisX.FullExtent);
  if (!r.IsEmpty())
    fSurface->Invalidate(r);
}

// Scrolling

void TVornaGridModel::SetBarPosition(bool vertical, int position) {
  TGridScrollBar& bar = vertical ? fVBar : fHBar;
  // When the content fits, the limit can fall below the minimum; the inner max then pins the
  // position to the minimum.
  position = std::max(bar.Min, std::min(position, std::max(bar.Limit(), bar.Min)));
  if (position == bar.Position)
    return;
  // Stored before ScrollBarScrolled, which works out the movement from the bar positions.
  bar.Position = position;
  fSurface->ScrollBarsChanged();
  ScrollBarScrolled();
}

void TVornaGridModel::ScrollBarScrolled() {
  const int dx = fHBar.Position - AxisX.ViewOffset, dy = fVBar.Position - AxisY.ViewOffset;
  if (dx == 0 && dy == 0)
    return;
  // The offsets must be current before UpdateAxisActuals, which looks up the visible cells through
  // them.
  AxisX.ViewOffset = fHBar.Position;
  AxisY.ViewOffset = fVBar.Position;
  UpdateAxisActuals();
  // Inside a batch just the offsets and indexes change; no pixels move, so the caller has to
  // arrange the repainting.
  if (fUpdateCount > 0 || !fSurface->HasWindow())
    return;
  const TRect full{0, 0, AxisX.FullExtent, AxisY.FullExtent};
  auto scroll = [&](TRect r, int sx, int sy) {
    r = Intersect(r, full);
    if (!r.IsEmpty())
      fSurface->ScrollRect(r, sx, sy);
  };
  const TRect& c = ContentArea;
  // A diagonal move shifts three parts differently: the cells both ways, the header sideways, and
  // the frozen columns with the indicator up or down.
  if (dx != 0 && dy != 0) {
    scroll({AxisX.FixedBound, AxisY.FixedBound, c.Right, c.Bottom}, -dx, -dy);
    scroll({AxisX.FixedBound, c.Top, c.Right, AxisY.FixedBound}, -dx, 0);
    scroll({c.Left, AxisY.FixedBound, AxisX.FixedBound, c.Bottom}, 0, -dy);
  } else if (dy != 0) {
    scroll({c.Left, AxisY.FixedBound, c.Right, c.Bottom}, 0, -dy);
  } else {
    scroll({AxisX.FixedBound, c.Top, c.Right, c.Bottom}, -dx, 0);
  }
}

void TVornaGridModel::ScrollIntoView(TPoint cell) {
  TRect b = GetActualCellBounds(cell);
  b.Right += AxisX.LineExtent;
  b.Bottom += AxisY.LineExtent;
  TPoint p = ScrollPos();
  if (cell.X >= 0) {
    // The right edge is handled first and the left edge last, so a cell wider than the view shows
    // its start. With a content edge of 200, a left limit of 60 and a cell from 100 to 300, the
    // position goes up 100 and back 60, and the cell starts at 60.
    if (b.Right > ContentArea.Right) {
      const int d = b.Right - ContentArea.Right;
      p.X += d;
      b.Left -= d;
    }
    const int l = cell.X < AxisX.FixedCount ? AxisX.BodyOffset : AxisX.FixedBound;
    if (b.Left < l)
      p.X -= l - b.Left;
  }
  if (cell.Y >= 0) {
    if (b.Bottom > ContentArea.Bottom) {
      const int d = b.Bottom - ContentArea.Bottom;
      p.Y += d;
      b.Top -= d;
    }
    if (b.Top < AxisY.FixedBound)
      p.Y -= AxisY.FixedBound - b.Top;
  }
  SetScrollPos(p);
}

void TVornaGridModel::CenterIntoView(TPoint cell) {
  const TRect v{AxisX.FixedBound, AxisY.FixedBound, std::min(AxisX.FullExtent, AxisX.ClientSize),
                std::min(AxisY.FullExtent, AxisY.ClientSize)};
  TPoint p = ScrollPos();
  // brings [lead, lead + ext) between the target edge and target + ext
  auto center = [](int& pos, int lead, int ext, int vLead, int vTrail, int index, int lowest, auto extent) {
    // Builds the target from whole items above the cell, so an item starts exactly at the view's
    // edge. For a view from 20 to 220 and rows of 20, middle is 100 and the target climbs 20, 40,
    // 60, 80, 100, leaving four rows above. Near the start the items run out earlier and the
    // target stays nearer the edge.
    int target = vLead;
    const int middle = (vLead + vTrail) / 2 - ext;
    for (int i = index - 1; i >= lowest && target < middle; --i)
      target += extent(i);
    if (lead + ext > target + ext) {
      pos += lead - target;
      lead = target;
    }
    if (lead < target)
      pos -= target - lead;
  };
  // A frozen column is in view anyway and does not scroll, so it is skipped.
  if (cell.X >= AxisX.FixedCount) {
    const TRect b = GetActualColBounds(cell.X);
    center(p.X, b.Left, b.Width() + AxisX.LineExtent, v.Left, v.Right, cell.X, AxisX.FixedCount,
           [this](int i) { return AxisX.ItemExtent(i) + AxisX.LineExtent; });
  }
  if (cell.Y >= 0) {
    const TRect b = GetActualRowBounds(cell.Y);
    center(p.Y, b.Top, b.Height() + AxisY.LineExtent, v.Top, v.Bottom, cell.Y, 0,
           [this](int i) { return AxisY.ItemExtent(i) + AxisY.LineExtent; });
  }
  SetScrollPos(p);
}

void TVornaGridModel::ScrollStrip(const TRect& r, int dy) {
  const TRect s = Intersect(r, ContentArea);
  if (!s.IsEmpty() && fSurface->HasWindow())
    fSurface->ScrollRect(s, 0, dy);
}

// Row operations

void TVornaGridModel::ClearRows() {
  const int old = fRowCount;
  {
    LaunchUpdate();
    TCounterGuard done([this] { FinishUpdate(); });
    // The counts must be zero before the scroll range, marks and focus are updated, as these read
    // them.
    fRowCount = LayoutRowCount = 0;
    fHeights.clear();
    AxisY.TotalCount = 0;
    AxisY.FullExtent = AxisY.BodyOffset;
    if (fLayoutCount == 0)
      UpdateScrollRange();
    if (Has(vgoMultiSelect) && GetSelection())
      GetSelection()->Clear();
    if (Has(vgoCheckboxes) && GetCheckList())
      GetCheckList()->Clear();
    MoveFocusTo(INVALID_POINT, true, smNavigate);
    if (old != 0)
      DoRowNoChange();
  }
  InvalidateData();
}

void TVornaGridModel::GrowHeights(int count) {
  const size_t need = size_t(count / 16 + 1) * 16;
  // The size is kept while it lies between need and need + 16, so small changes do not reallocate.
  // For 40 rows, sizes from 48 to 64 are left alone.
  if (fHeights.size() < need || fHeights.size() > need + 16)
    fHeights.resize(need);
}

void TVornaGridModel::SetupRows(int count, bool updateBookmarks) {
  count = std::max(count, 0);
  // With equal heights the total is known in advance, so the error is thrown before anything has
  // changed.
  if (!Has(vgoVarHeight) && int64_t(AxisY.BodyOffset) + RowsExtent(count) > MaxExtent)
    throw EVornaGridError("The grid cannot show " + std::to_string(count) + " rows: their height exceeds 2^31 pixels");
  const TPoint oldFocus = FocusedCell;
  const int oldCount = fRowCount;
  const bool oldFocusRow = oldFocus.Y >= 0 && oldFocus.Y < oldCount;
  // The focused row's old screen position, used below to keep it in the same place.
  const int oldTop = oldFocusRow ? GetActualRowBounds(oldFocus.Y).Top : 0;
  {
    LaunchUpdate();
    TCounterGuard done([this] { FinishUpdate(); });
    fRowCount = LayoutRowCount = AxisY.TotalCount = count;
    int64_t full = AxisY.BodyOffset;
    if (Has(vgoVarHeight)) {
      fHeights.assign(size_t(count / 16) * 16 + 16, 0);
      for (int i = 0; i < count; ++i) {
        UpdateRowHeight(i);
        full += fHeights[i] + AxisY.LineExtent;
      }
      if (full > MaxExtent) {
        // With variable heights the total is known after measuring, when the counts are already
        // replaced. They are set to zero rows before the error leaves, and the guard still ends
        // the batch.
        fRowCount = LayoutRowCount = AxisY.TotalCount = 0;
        AxisY.FullExtent = AxisY.BodyOffset;
        throw EVornaGridError("The grid cannot show " + std::to_string(count) +
                              " rows: their height exceeds 2^31 pixels");
      }
    } else {
      full += RowsExtent(count);
    }
    AxisY.FullExtent = int(full);
    if (fLayoutCount == 0)
      UpdateScrollRange();
    if (updateBookmarks) {
      if (Has(vgoMultiSelect) && GetSelection())
        GetSelection()->Update();
      if (Has(vgoCheckboxes) && GetCheckList())
        GetCheckList()->Update();
    }
    // The selection follows the focus when the grid was empty or one row was selected. A larger
    // selection is left as it is.
    const bool followSel = Has(vgoMultiSelect) && (oldCount == 0 || (GetSelection() && GetSelection()->Count() == 1));
    const TSelectionModes modes = followSel ? smNavigate : 0;
    const bool show = oldCount == 0;
    if (!Has(vgoKeepOnLast) || count == 0) {
      // The focus was on a row other than the last, so it stays there instead of jumping to the
      // new end.
      UpdateFocus();
    } else if (oldCount > 0 && oldFocusRow && oldFocus.Y != oldCount - 1) {
      if (oldFocus.Y == 0) {
        MoveFocusTo({oldFocus.X, 0}, show, modes);
        SetBarPosition(true, 0);
      } else {
        UpdateFocus();
        if (FocusedCell.Y >= 0)
          SetBarPosition(true, GetActualRowBounds(FocusedCell.Y).Top + AxisY.ViewOffset - oldTop);
      }
    } else {
      const bool top = Has(vgoLastOnTop);
      MoveFocusTo({std::max(oldFocus.X, 0), top ? 0 : count - 1}, show, modes);
      // fVBar.Max lies past the reachable end; SetBarPosition cuts it back to the limit.
      SetBarPosition(true, top ? 0 : fVBar.Max);
    }
    if (count != oldCount)
      DoRowNoChange();
  }
  InvalidateData();
}

void TVornaGridModel::InsertRow(int index) {
  index = std::max(0, std::min(index, fRowCount));
  const int rowH = Has(vgoVarHeight) ? 0 : DefaultRowHeight;
  if (int64_t(AxisY.FullExtent) + rowH + AxisY.LineExtent > MaxExtent)
    throw EVornaGridError("The grid cannot take another row: the rows' height would exceed 2^31 pixels");
  const TPoint oldFocus = FocusedCell;
  bool keepLast = false;
  {
    LaunchUpdate();
    TCounterGuard done([this] { FinishUpdate(); });
    ++fRowCount;
    LayoutRowCount = fRowCount;
    if (Has(vgoVarHeight)) {
      if (int(fHeights.size()) <= fRowCount)
        fHeights.resize(size_t(fRowCount / 16 + 1) * 16);
      // The ranges overlap, so the copy runs from the end. Heights a, b, c with index 1 become a,
      // b, b, c, and the second entry is then measured anew.
      std::copy_backward(fHeights.begin() + index, fHeights.begin() + fRowCount - 1, fHeights.begin() + fRowCount);
      UpdateRowHeight(index);
    }
    const int d = RowHeight(index) + AxisY.LineExtent;
    ++AxisY.TotalCount;
    AxisY.FullExtent += d;
    if (fLayoutCount == 0)
      UpdateScrollRange();
    if (fRowCount < 2) {
      MoveFocusTo({0, 0}, true, 0);
      InvalidateRow(index, true);
    } else {
      const int focusRow = oldFocus.Y;
      // The focus stays on the same data: with the focus on row 5, inserting at 5 or above moves
      // it to 6.
      const int newFocus = focusRow >= index ? focusRow + 1 : focusRow;
      if (index < AxisY.FirstIndex) {
        // The new row lies above the view. Scrolling by its height leaves the visible rows where
        // they are, so nothing has to be repainted.
        SetBarPosition(true, fVBar.Position + d);
      } else if (index >= AxisY.FinalIndex) {
        InvalidateRow(index, true);
      } else if (index < focusRow) {
        const int before = fVBar.Position;
        SetBarPosition(true, before + d);
        // Inserted in view above the focus: the rows above move up and the focused row stays
        // still. This works if the bar could take the whole step; at the end of its range the rows
        // have moved by less, and they are repainted instead.
        if (fVBar.Position - before == d)
          ScrollStrip({ContentArea.Left, AxisY.FixedBound, ContentArea.Right,
                       GetActualRowBounds(index).Bottom + AxisY.LineExtent},
                      -d);
        else
          InvalidateRow(index, true);
      } else {
        // Inserted in view at or below the focus: the rows below are pushed down by the new
        // height.
        ScrollStrip({ContentArea.Left, GetActualRowBounds(index).Top, ContentArea.Right, ContentArea.Bottom}, d);
      }
      MoveFocusTo({oldFocus.X, newFocus}, false, 0);
    }
    DoRowNoChange();
    // A row was added at the end while the focus was on the row that had been last, so the focus
    // is to follow it.
    keepLast = Has(vgoKeepOnLast) && index == fRowCount - 1 && oldFocus.Y == index - 1 && fRowCount > 1;
  }
  // Done after the batch, because focus marks are not repainted and pixels do not scroll while one
  // is open.
  if (keepLast) {
    const bool one = Has(vgoMultiSelect) && GetSelection() && GetSelection()->Count() == 1;
    MoveFocusTo({std::max(FocusedCell.X, 0), fRowCount - 1}, true, one ? smNavigate : 0);
  }
}

void TVornaGridModel::DeleteRow(int index) {
  if (index < 0 || index >= fRowCount)
    return;
  const TPoint oldOffsets = ScrollPos();
  // Position, height and visible range have to be read before the counts change, since the row
  // cannot be found afterwards.
  TRect old = GetActualRowBounds(index);
  const int d = RowHeight(index) + AxisY.LineExtent;
  const TPoint oldFocus = FocusedCell;
  const int first = AxisY.FirstIndex, final = AxisY.FinalIndex;
  {
    LaunchUpdate();
    TCounterGuard done([this] { FinishUpdate(); });
    --fRowCount;
    LayoutRowCount = fRowCount;
    if (Has(vgoVarHeight)) {
      // Closes the gap by moving later heights one place forward. fRowCount is already lowered,
      // hence the + 1 at the end of the range.
      std::copy(fHeights.begin() + index + 1, fHeights.begin() + fRowCount + 1, fHeights.begin() + index);
      fHeights.resize(size_t(fRowCount / 16 + 1) * 16);
    }
    --AxisY.TotalCount;
    AxisY.FullExtent -= d;
    if (fLayoutCount == 0)
      UpdateScrollRange();
    if (fRowCount == 0) {
      old.Bottom += AxisY.LineExtent;
      const TRect r = Intersect(old, ContentArea);
      if (!r.IsEmpty() && fSurface->HasWindow())
        fSurface->Invalidate(r);
      MoveFocusTo({0, 0}, true, 0);
    } else {
      const int focusRow = oldFocus.Y;
      // The focus keeps its data when an earlier row goes. If the focused row itself goes, the
      // next one takes over its index.
      const int newFocus = index < focusRow ? focusRow - 1 : focusRow;
      // With fewer rows UpdateScrollRange may have pulled the bar back. The rows have then moved
      // by another amount than the deleted height, so moving strips would be wrong and the data
      // area is repainted below.
      if (ScrollPos() == oldOffsets) {
        if (index < first) {
          // The deleted row was above the view, so the bar moves back by its height and the
          // picture stays.
          SetBarPosition(true, fVBar.Position - d);
        } else if (index >= final) {
          const TRect r = Intersect({ContentArea.Left, old.Top, ContentArea.Right, ContentArea.Bottom}, ContentArea);
          if (!r.IsEmpty() && fSurface->HasWindow())
            fSurface->Invalidate(r);
        } else if (index < focusRow) {
          const int before = fVBar.Position;
          SetBarPosition(true, before - d);
          // The rows above the gap move down if the bar took the full step. Rows below it, with
          // the focus among them, stay in place.
          if (before - fVBar.Position == d)
            ScrollStrip({ContentArea.Left, AxisY.FixedBound, ContentArea.Right, old.Bottom + AxisY.LineExtent}, d);
          else
            InvalidateRow(index, true);
        } else if (index > focusRow) {
          // Deleted below the focus: the rows after it move up over the gap.
          ScrollStrip({ContentArea.Left, old.Top, ContentArea.Right, ContentArea.Bottom}, -d);
        } else {
          InvalidateRow(index, true);
        }
      } else {
        const TRect r{ContentArea.Left, AxisY.FixedBound, ContentArea.Right, ContentArea.Bottom};
        if (!r.IsEmpty() && fSurface->HasWindow())
          fSurface->Invalidate(r);
      }
      MoveFocusTo({oldFocus.X, newFocus}, false, 0);
    }
    DoRowNoChange();
  }
}

void TVornaGridModel::UpdateRow(int index) {
  if (index < 0 || index >= fRowCount)
    return;
  if (Has(vgoVarHeight)) {
    const int old = fHeights[index];
    UpdateRowHeight(index);
    if (fHeights[index] != old) {
      AxisY.FullExtent += fHeights[index] - old;
      if (fLayoutCount == 0)
        UpdateScrollRange();
      // A new height moves all rows below, so the repaint runs to the bottom of the content.
      InvalidateRow(index, true);
      return;
    }
  }
  InvalidateRow(index);
}

void TVornaGridModel::ChangeRow(int oldIndex, int newIndex) {
  if (oldIndex == newIndex) {
    UpdateRow(oldIndex);
    return;
  }
  // Read before the delete and insert, which shift the focus to a neighbouring row. newIndex
  // counts the rows without the removed one.
  const bool hadFocus = FocusedCell.Y == oldIndex;
  const int col = FocusedCell.X;
  DeleteRow(oldIndex);
  InsertRow(newIndex);
  if (hadFocus)
    MoveFocusTo({col, newIndex}, false, 0);
}

// Focus and selection

TPoint TVornaGridModel::Current() const {
  // Callers get -1 for both parts when the stored focus no longer lies on a cell.
  return IsValidCell(FocusedCell) ? FocusedCell : TPoint{-1, -1};
}

void TVornaGridModel::MoveFocusTo(TPoint cell, bool show, TSelectionModes modes) {
  const TPoint old = FocusedCell;
  // The old cell is marked for repainting before the focus moves. In a batch the caller repaints.
  if (fUpdateCount == 0)
    InvalidateFocus(old);
  if (IsValidCell(cell)) {
    FocusedCell = cell;
    // Scrolling comes before the new cell is marked, because the mark uses its position on screen.
    if (show)
      ScrollIntoView(cell);
    if (fUpdateCount == 0)
      InvalidateFocus(cell);
  } else {
    FocusedCell = INVALID_POINT;
  }
  // Reported on each call, also when the focus stays the same or becomes invalid.
  DoFocusCell(FocusedCell);
  // Modes without select or toggle move just the focus and leave selection and anchor alone.
  if (!Has(vgoMultiSelect) || !(modes & (SelMode(smToggle) | SelMode(smSelect))))
    return;
  IVornaBookmarks* sel = GetSelection();
  SelectionChanges = 0;
  if (modes & SelMode(smAnchor))
    RangeAnchor = FocusedCell;
  else if (!GetRowSelected(RangeAnchor.Y))
    RangeAnchor = old;
  if ((modes & SelMode(smClear)) && sel && sel->Count() > 0) {
    ++SelectionChanges;
    if (fUpdateCount == 0 && fSurface->HasWindow()) {
      int first, last;
      // Rows out of view need no repaint, so the loop is limited to the visible ones. It runs
      // before Clear, while Contains still tells which rows were selected.
      GetRowRange({0, AxisY.FixedBound, 1, std::min(ContentArea.Bottom, AxisY.FullExtent)}, first, last);
      first = std::max(first, 0);
      last = std::min(last, fRowCount - 1);
      for (int r = first; r <= last; ++r)
        if (sel->Contains(r))
          InvalidateRow(r);
    }
    sel->Clear();
  }
  // The range works in both directions: anchor 6 and focus 3 select rows 3 to 6. If one end has a
  // negative row, nothing is selected.
  const int lo = std::min(RangeAnchor.Y, FocusedCell.Y), hi = std::max(RangeAnchor.Y, FocusedCell.Y);
  if (lo >= 0)
    for (int r = lo; r <= hi; ++r) {
      if (modes & SelMode(smToggle))
        ToggleSelected(r);
      else
        SetRowSelected(r, true);
    }
  // One event for the whole range, and none when handlers refused all changes.
  if (SelectionChanges > 0 && OnSelectionChanged)
    OnSelectionChanged(this);
}

void TVornaGridModel::UpdateFocus() {
  TPoint c = FocusedCell;
  if (!IsValidCell(c)) {
    // A column past the end moves to the last one in the same row, and a row past the end moves to
    // the last row. Other invalid positions go to the first cell. The grid does not scroll and the
    // selection stays.
    if (c.Y >= 0 && c.Y < fRowCount)
      c = c.X >= ColCount() ? TPoint{ColCount() - 1, c.Y} : TPoint{0, 0};
    else if (c.Y >= fRowCount)
      c = {std::min(c.X, ColCount() - 1), fRowCount - 1};
    else
      c = {0, 0};
  }
  MoveFocusTo(c, false, 0);
}

bool TVornaGridModel::GetRowChecked(int index) const {
  return Has(vgoCheckboxes) && index >= 0 && index < AxisY.TotalCount && GetCheckList() &&
         GetCheckList()->Contains(index);
}

void TVornaGridModel::SetRowChecked(int index, bool value) {
  if (!Has(vgoCheckboxes) || index < 0 || index >= AxisY.TotalCount || !GetCheckList())
    return;
  // Without a handler the change is allowed; a refusal leaves list and picture as they are and
  // skips OnRowChecked.
  bool allow = true;
  if (OnRowChecking)
    OnRowChecking(this, index, allow);
  if (!allow)
    return;
  if (value)
    GetCheckList()->Append(index);
  else
    GetCheckList()->Remove(index);
  if (fUpdateCount == 0)
    InvalidateRow(index);
  if (OnRowChecked)
    OnRowChecked(this, index);
}

bool TVornaGridModel::GetRowSelected(int index) const {
  return Has(vgoMultiSelect) && index >= 0 && index < AxisY.TotalCount && GetSelection() &&
         GetSelection()->Contains(index);
}

void TVornaGridModel::SetRowSelected(int index, bool value) {
  if (!Has(vgoMultiSelect) || index < 0 || index >= AxisY.TotalCount || !GetSelection() ||
      GetRowSelected(index) == value)
    return;
  bool allow = true;
  if (OnRowSelecting)
    OnRowSelecting(this, index, allow);
  if (!allow)
    return;
  ++SelectionChanges;
  if (value)
    GetSelection()->Append(index);
  else
    GetSelection()->Remove(index);
  if (fUpdateCount == 0)
    InvalidateRow(index);
  if (OnRowSelected)
    OnRowSelected(this, index);
}

void TVornaGridModel::ToggleSelected(int index) {
  SetRowSelected(index, !GetRowSelected(index));
}

void TVornaGridModel::CheckSelectedRows(int index, bool value) {
  IVornaBookmarks* sel = GetSelection();
  // With several selected rows the value goes to all of them and the index is ignored, even if it
  // lies outside the selection.
  if (Has(vgoMultiSelect) && sel && sel->Count() > 1) {
    {
      // Inside the batch SetRowChecked does not repaint row by row; the data area is repainted
      // once afterwards.
      LaunchUpdate();
      TCounterGuard done([this] { FinishUpdate(); });
      for (int r = 0; r < fRowCount; ++r)
        if (sel->Contains(r))
          SetRowChecked(r, value);
    }
    InvalidateData();
  } else {
    SetRowChecked(index, value);
  }
  if (OnChecksChanged)
    OnChecksChanged(this);
}

void TVornaGridModel::SelectAll() {
  if (!Has(vgoMultiSelect) || !GetSelection())
    return;
  // Reset here, so the test below sees this call's changes alone and one event covers all rows.
  SelectionChanges = 0;
  {
    LaunchUpdate();
    TCounterGuard done([this] { FinishUpdate(); });
    GetSelection()->Reserve(fRowCount);
    for (int r = 0; r < fRowCount; ++r)
      SetRowSelected(r, true);
  }
  if (SelectionChanges > 0) {
    if (OnSelectionChanged)
      OnSelectionChanged(this);
    InvalidateData();
  }
}

// Navigation

bool TVornaGridModel::NavigateTo(TPoint cell, TSelectionModes modes) {
  MoveFocusTo(cell, true, modes);
  return true;
}

bool TVornaGridModel::Navigate(int key, TShiftState shift) {
  if (shift & ssAlt)
    return false;
  const TPoint oldFocus = FocusedCell, oldPos = ScrollPos();
  const bool ctrl = shift & ssCtrl, sh = shift & ssShift;
  // Shift selects from the anchor to the new cell in place of the old selection. Ctrl moves the
  // focus alone, and both together add the range to the selection.
  const TSelectionModes plain = sh ? SelMode(smClear) | SelMode(smSelect) : smNavigate;
  const TSelectionModes modes = ctrl ? (sh ? SelMode(smAppend) | SelMode(smSelect) : 0) : plain;
  SelectionChanges = 0;
  const TPoint f = FocusedCell;
  const int last = fRowCount - 1;
  switch (key) {
  case VK_SPACE:
    // Without Ctrl the space is refused here and is left to KeyPress.
    if (!(Has(vgoMultiSelect) && ctrl))
      return false;
    ToggleSelected(f.Y);
    if (SelectionChanges > 0)
      RangeAnchor = FocusedCell;
    return SelectionChanges > 0;
  case VK_PRIOR:
    // The first press goes to the top visible row; the page turns once the focus is there.
    if (AxisY.FirstIndex != f.Y || AxisY.FirstIndex == 0) {
      NavigateTo({f.X, AxisY.FirstIndex}, modes);
    } else {
      int r = AxisY.FirstIndex;
      // A partly hidden top row is not counted as seen, so the page is measured from the row after
      // it.
      if (GetActualRowBounds(r).Top < AxisY.FixedBound && r != last)
        ++r;
      int p = AxisY.ClientSize - AxisY.FixedBound;
      int e = RowHeight(r) + AxisY.LineExtent;
      // Steps back while a further row fits. With a page of 100 and rows of 25, starting at row
      // 10, the loop stops at row 7, so rows 7 to 10 are shown and the old top row becomes the
      // bottom one.
      while (r > 0 && p - e > 0) {
        --r;
        e = RowHeight(r) + AxisY.LineExtent;
        p -= e;
      }
      LaunchUpdate();
      {
        TCounterGuard done([this] { FinishUpdate(); });
        // The bar updates FirstIndex even inside the batch, and the next line depends on it.
        SetBarPosition(true, GetVirtualRowBounds(r).Top);
        NavigateTo({f.X, AxisY.FirstIndex}, modes);
      }
      InvalidateData();
    }
    break;
  case VK_NEXT:
    // Mirrors the page up: first to the bottom visible row, then a page further.
    if (AxisY.FinalIndex != f.Y || AxisY.FinalIndex == last) {
      NavigateTo({f.X, AxisY.FinalIndex}, modes);
    } else {
      // the focused last visible row becomes the first row shown
      const int r = AxisY.FinalIndex;
      LaunchUpdate();
      {
        TCounterGuard done([this] { FinishUpdate(); });
        SetBarPosition(true, GetVirtualRowBounds(r).Top);
        NavigateTo({f.X, AxisY.FinalIndex}, modes);
      }
      InvalidateData();
    }
    break;
  case VK_END:
    if (ctrl)
      NavigateTo({f.X, last}, plain);
    else
      NavigateTo({ColCount() - 1, f.Y}, modes);
    break;
  case VK_HOME:
    if (ctrl) {
      SetBarPosition(true, 0);
      NavigateTo({f.X, 0}, plain);
    } else {
      SetBarPosition(false, 0);
      NavigateTo({0, f.Y}, modes);
    }
    break;
  case VK_LEFT:
    if (f.X > 0)
      NavigateTo({f.X - 1, f.Y}, modes);
    break;
  case VK_RIGHT:
    if (f.X + 1 < ColCount())
      NavigateTo({f.X + 1, f.Y}, modes);
    break;
  case VK_UP:
    if (f.Y > 0)
      NavigateTo({f.X, f.Y - 1}, modes);
    break;
  case VK_DOWN:
    if (f.Y + 1 < fRowCount)
      NavigateTo({f.X, f.Y + 1}, modes);
    break;
  default:
    return false;
  }
  // Moving by key ends a running text search.
  fSearchText.clear();
  // True if focus, scroll position or selection changed, so a key without effect can be passed on.
  return !(SelectionChanges < 1 && FocusedCell == oldFocus && ScrollPos() == oldPos);
}

bool TVornaGridModel::KeyPress(char32_t ch, TShiftState shift) {
  if (!IsValidCell(FocusedCell))
    return false;
  // Ctrl+Space is excluded because Navigate uses it to toggle the selection.
  if (ch == U' ' && Has(vgoCheckboxes) && !(shift & ssCtrl)) {
    ScrollIntoView(FocusedCell);
    // The focused row becomes the selection first. Otherwise the new state would go to other
    // selected rows and miss the one in focus.
    if (Has(vgoMultiSelect) && !GetRowSelected(FocusedCell.Y))
      MoveFocusTo(FocusedCell, true, smNavigate);
    CheckSelectedRows(FocusedCell.Y, !GetRowChecked(FocusedCell.Y));
    return true;
  }
  if (!Has(vgoSearchable))
    return false;
  // Backspace and Escape drop the whole search text, not one character.
  if (ch == 8 || ch == 27) {
    fSearchText.clear();
    return true;
  }
  if (ch < 32 || ch == 127)
    return false;
  ScrollIntoView(FocusedCell);
  const uint64_t now = TickCount();
  // More than two seconds without a key start a new search word.
  if (now - fSearchTick > 2000)
    fSearchText.clear();
  fSearchTick = now;
  std::string candidate = fSearchText;
  // the character as UTF-8
  if (ch < 0x80) {
    candidate += char(ch);
  } else if (ch < 0x800) {
    // The lead byte holds the high bits and each following byte six more: U+00E9 gives C3 A9, and
    // U+20AC takes the three-byte branch and gives E2 82 AC.
    candidate += char(0xC0 | (ch >> 6));
    candidate += char(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    candidate += char(0xE0 | (ch >> 12));
    candidate += char(0x80 | ((ch >> 6) & 0x3F));
    candidate += char(0x80 | (ch & 0x3F));
  } else {
    candidate += char(0xF0 | (ch >> 18));
    candidate += char(0x80 | ((ch >> 12) & 0x3F));
    candidate += char(0x80 | ((ch >> 6) & 0x3F));
    candidate += char(0x80 | (ch & 0x3F));
  }
  const int row = HandleSearch(ColumnByCell(FocusedCell.X), candidate);
  // The text grows on a match alone. After "ab", a key that finds nothing leaves "ab" in place, so
  // the next key can still match.
  if (row >= 0) {
    MoveFocusTo({FocusedCell.X, row}, true, smNavigate);
    fSearchText = candidate;
  }
  return true;
}

int TVornaGridModel::HandleSearch(TVornaGridColumn*, const std::string&) {
  // No search is done at this level, and -1 means that no row was found.
  return -1;
}

// Painting

bool TVornaGridModel::FormatCell(TCanvas& canvas, TRect& rect, TPoint cell, TVornaDrawStates states) {
  if (OnFormatCell) {
    // The handler gets a copy, so it can change the canvas settings but not the cell's rectangle.
    TRect copy = rect;
    OnFormatCell(this, canvas, copy, cell, states);
  }
  return true;
}

void TVornaGridModel::RenderCell(TCanvas& canvas, TRect& rect, TPoint cell, TVornaDrawStates states) {
  if (OnRenderCell)
    OnRenderCell(this, canvas, rect, cell, states);
}

TColor TVornaGridModel::GetLineColor() const {
  const TColor c = clBtnFace;
  // Compared as RGB, since two different system colours can resolve to the same value. Grey keeps
  // the lines visible on such a background.
  return ColorToRGB(c) == ColorToRGB(fColor) ? TColor(clGray) : c;
}

void TVornaGridModel::DrawPlace(TCanvas& canvas, TVornaDrawPlace place, TPoint index, TVornaDrawStates states,
                                const TRect& r) {
  auto painter = Painter();
  // Without a painter the place stays unpainted.
  if (!painter)
    return;
  TVornaDrawInfo info;
  info.Target = this;
  info.Canvas = &canvas;
  info.Place = place;
  info.Index = index;
  info.States = states;
  painter->Draw(info, r);
}

void TVornaGridModel::PaintTo(TCanvas& canvas, const TRect& clip) {
  const TRect a = Intersect(clip, ContentArea);
  if (!a.IsEmpty()) {
    // Cuts a part to the area to be painted and draws lines before cells. Header and indicator get
    // no lines; DrawCells extends their cells over that strip.
    auto region = [&](TRect r, bool lines) {
      r = Intersect(r, a);
      if (r.IsEmpty())
        return;
      if (lines)
        DrawGridLines(canvas, r);
      DrawCells(canvas, r);
    };
    // The parts are split at the frozen edges, so one part does not hold both moving and fixed
    // cells and a scrolled cell is cut off at the frozen columns.
    region({AxisX.FixedBound, AxisY.FixedBound, AxisX.FullExtent, AxisY.FullExtent}, true);
    region({AxisX.BodyOffset, AxisY.BodyOffset, AxisX.FixedBound, AxisY.FullExtent}, true);
    region({AxisX.FixedBound, 0, AxisX.FullExtent, AxisY.BodyOffset}, false);
    region({AxisX.BodyOffset, 0, AxisX.FixedBound, AxisY.BodyOffset}, false);
    region({0, AxisY.BodyOffset, AxisX.BodyOffset, AxisY.FullExtent}, false);
    const TRect corner{0, 0, AxisX.BodyOffset, AxisY.BodyOffset};
    if (!Intersect(corner, a).IsEmpty())
      DrawPlace(canvas, vdpIndex, {-1, -1}, 0, corner);
    if (AxisX.FullExtent < ContentArea.Right) {
      const TRect s = Intersect({AxisX.FullExtent, 0, ContentArea.Right, ContentArea.Bottom}, a);
      if (!s.IsEmpty())
        DrawPlace(canvas, vdpSpace, INVALID_POINT, 0, s);
    }
    if (AxisY.FullExtent < ContentArea.Bottom) {
      const TRect s = Intersect({0, AxisY.FullExtent, ContentArea.Right, ContentArea.Bottom}, a);
      if (!s.IsEmpty())
        DrawPlace(canvas, vdpSpace, INVALID_POINT, 0, s);
    }
  }
  if (fHBar.Visible && fVBar.Visible) {
    const TRect g{VScrollArea.Left, HScrollArea.Top, VScrollArea.Left + VBarWidth(), HScrollArea.Top + HBarHeight()};
    // Tested against clip instead of a, because the corner between the bars lies outside
    // ContentArea.
    if (!Intersect(g, clip).IsEmpty())
      DrawPlace(canvas, vdpGripper, INVALID_POINT, 0, g);
  }
  if (OnAfterPaint)
    OnAfterPaint(this, canvas, clip);
}

void TVornaGridModel::DrawGridLines(TCanvas& canvas, const TRect& r) {
  canvas.Pen().SetWidth(fLineWidth);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetMode(pmCopy);
  const TColor line = GetLineColor();
  if (Has(vgoColLines) && AxisX.TotalCount > 0) {
    int col = GetColAtPoint(r.Left);
    if (col < 0)
      col = 0;
    if (col < AxisX.TotalCount) {
      // Found once for the first column; the loop then adds each next width and line instead of
      // summing from the start.
      int x = GetActualColBounds(col).Right;
      const int lastCol = AxisX.TotalCount - 1;
      while (x <= r.Right) {
        // In fit mode the last column ends at the client edge, so its line takes the background
        // colour and disappears.
        canvas.Pen().SetColor(col == lastCol && Has(vgoFitWidth) ? fColor : line);
        canvas.MoveTo(x, r.Top);
        canvas.LineTo(x, r.Bottom);
        if (++col >= AxisX.TotalCount)
          break;
        x += AxisX.ItemExtent(col) + AxisX.LineExtent;
      }
    }
  }
  if (Has(vgoRowLines) && AxisY.TotalCount > 0) {
    canvas.Pen().SetColor(line);
    int row = GetRowAtPoint(r.Top);
    if (row < 0)
      row = 0;
    if (row < AxisY.TotalCount) {
      int y = GetActualRowBounds(row).Bottom;
      while (y <= r.Bottom) {
        canvas.MoveTo(r.Left, y);
        canvas.LineTo(r.Right, y);
        if (++row >= AxisY.TotalCount)
          break;
        y += AxisY.ItemExtent(row) + AxisY.LineExtent;
      }
    }
  }
}

void TVornaGridModel::DrawCells(TCanvas& canvas, const TRect& r) {
  TPoint first, last;
  GetCellRange(r, first, last);
  // The first cell decides the part and the start position; without one there is nothing to draw.
  if (first.X == -2 || first.Y == -2)
    return;
  last.X = std::min(last.X, AxisX.TotalCount - 1);
  last.Y = std::min(last.Y, AxisY.TotalCount - 1);
  // A range that ends outside the grid is drawn up to the last column or row.
  if (last.X == -2)
    last.X = AxisX.TotalCount - 1;
  if (last.Y == -2)
    last.Y = AxisY.TotalCount - 1;
  const bool focused = Focused();
  const bool showFocus = focused || !Has(vgoHideFocus);
  const TRect firstB = GetActualCellBounds(first);
  TRect b = firstB;
  for (int row = first.Y; row <= last.Y; ++row) {
    int gh;
    if (row >= 0 && RowHasGroupHeader(row, gh)) {
      TVornaGroupHeaderPart part;
      TRect pr;
      if (first.X == -1) {
        part = vgpIndicator;
        pr = {0, b.Top, AxisX.BodyOffset, b.Top + gh};
      } else if (first.X < AxisX.FixedCount) {
        part = vgpFixedCells;
        pr = {AxisX.BodyOffset, b.Top, AxisX.FixedBound - AxisX.LineExtent, b.Top + gh};
      } else {
        part = vgpGridCells;
        pr = {AxisX.FixedBound - AxisX.ViewOffset, b.Top, AxisX.FullExtent - AxisX.LineExtent - AxisX.ViewOffset,
              b.Top + gh};
      }
      const TRect clipR = Intersect(pr, r);
      bool defaultDraw = true;
      if (OnRenderGroupHeader) {
        // With a handler the default is not to paint; the handler sets the flag to get the
        // standard drawing as well.
        defaultDraw = false;
        OnRenderGroupHeader(this, canvas, pr, clipR, row, part, defaultDraw);
      }
      if (defaultDraw && !clipR.IsEmpty())
        DrawPlace(canvas, vdpIndex, {first.X, row},
                  DrawState(vekSkipRendering) | (part == vgpFixedCells ? DrawState(vekDisable) : 0), clipR);
      // The cells start below the group header while the bottom stays: a row from 0 to 60 with a
      // header of 20 leaves 20 to 60 for them.
      b.Top += gh;
    }
    for (int col = first.X; col <= last.X; ++col) {
      TVornaDrawStates st = 0;
      TRect cb = b;
      if (col == -1 && row >= 0) {
        // No row line was drawn beside the indicator, so its cell covers that strip itself.
        cb.Bottom += AxisY.LineExtent;
        if (row == FocusedCell.Y && showFocus)
          st |= DrawState(vekCurrent);
        if (GetRowSelected(row))
          st |= DrawState(vekPressed);
      } else if (row == -1) {
        cb.Right += AxisX.LineExtent;
        const TPoint cell{col, row};
        // While a column is pushed or a button is used, the clicked cell is marked and hovering
        // has no effect.
        switch (Mode) {
        case vgmRegular:
          if (cell == HoveredCell)
            st |= DrawState(vekHotOver);
          break;
        case vgmColPush:
          if (cell == ClickedCell)
            st |= DrawState(vekPressed);
          break;
        case vgmOnCombo:
          if (cell == ClickedCell)
            st |= DrawState(vekHotOver);
          break;
        default: break;
        }
      } else if (row >= 0 && col >= 0) {
        if (row == FocusedCell.Y && showFocus) {
          st |= DrawState(vekCurrent);
          if (Has(vgoRowHilight))
            st |= DrawState(vekPressed);
          if (col == FocusedCell.X) {
            // A grid that could take the focus but lacks it shows the cell as pressed. One that
            // cannot take it shows the cell as focused, since it would otherwise never look so.
            if (focused)
              st |= DrawState(vekFocused);
            else if (fSurface->CanFocus())
              st |= DrawState(vekPressed);
            else
              st |= DrawState(vekFocused);
          }
        }
        if (row == HoveredCell.Y)
          st |= DrawState(vekRowOver);
        if (TPoint{col, row} == HoveredCell)
          st |= DrawState(vekHotOver);
        if (GetRowSelected(row))
          st |= DrawState(vekPressed);
        if (col < AxisX.FixedCount)
          st |= DrawState(vekDisable);
      }
      DrawPlace(canvas, vdpIndex, {col, row}, st, cb);
      b.Left = b.Right + AxisX.LineExtent;
      // Past the last column the extent is 0, so this is harmless on the final pass. The row step
      // below relies on the same rule.
      b.Right = b.Left + AxisX.ItemExtent(col + 1);
    }
    b.Top = b.Bottom + AxisY.LineExtent;
    b.Bottom = b.Top + AxisY.ItemExtent(row + 1);
    // Back to the first column of the part; top and bottom have already moved to the next row.
    b.Left = firstB.Left;
    b.Right = firstB.Right;
  }
}
