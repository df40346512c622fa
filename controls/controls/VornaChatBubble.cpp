/*
 * Measures and paints chat bubbles: a header over wrapped body text, single items whose text flows
 * along shared lines, and a bubble built of such items. Measuring and drawing share one path:
 * Setup splits the rectangle into header and text and asks the virtual CalcTextHeight for the
 * height, and Draw runs Setup again before painting. In a bubble of items each item starts where
 * the previous one stopped, handed over from TextStop to TextStart, and the bubble then evens out
 * the line heights. Text is measured in the font the canvas holds, so SetupStyle has to precede
 * measuring as well as drawing.
 */
#include "controls/controls/VornaChatBubble.h"

#include <algorithm>
#include <map>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

namespace {
void Shrink(TRect& r, int by) {
  InflateRect(r, -by, -by);
}

// Only ASCII blanks count. No byte of a multibyte UTF-8 character equals one of them, so splitting
// at blanks cannot cut a character apart.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
} // namespace

// ---- the bubble ------------------------------------------------------------------------------------------
TTeskBubbleText::TTeskBubbleText() {
  fHeaderTextFont.SetColor(clWindowText);
  fTextFont.SetColor(clWindowText);
  fEndDelimiterFont.SetColor(clWindowText);
  // A virtual call in a constructor reaches only this class's version, so TTeskBubbleItem calls
  // InitFormat again in its own constructor.
  InitFormat();
}

TTeskBubbleText::~TTeskBubbleText() = default;

void TTeskBubbleText::InitFormat() {
  fFormat = tfLeft | tfTop | tfWordBreak | tfExternalLeading;
}

void TTeskBubbleText::SetTextFont(const TFont& font) {
  fTextFont.Assign(font);
  TColor keep = fEndDelimiterFont.Color();
  fEndDelimiterFont.Assign(font);
  fEndDelimiterFont.SetColor(keep);
  fEndDelimiterFont.SetStyle(0);
}

// The base class throws for sEndDelimiter; only the override in TTeskBubbleItem handles that
// style.
void TTeskBubbleText::SetupStyle(TZRCustomCanvas& canvas, TStyle style) {
  switch (style) {
  case sBody:
    canvas.AssignFont(fTextFont);
    canvas.InitBrush(BackgroundColor);
    // Without a border the pen takes the background colour, so the outline is still drawn but
    // blends into the fill.
    canvas.InitPen(ShowBorder ? BorderColor : BackgroundColor, 1, psSolid);
    break;
  case sHeader:
    canvas.DropBrush();
    canvas.AssignFont(fHeaderTextFont);
    break;
  default:
    throw Exception("Unknown style kind");
  }
}

// The text wraps inside the margins, and both margins are added back to the height. With
// TextMargin 7, a rectangle 200 wide wraps at 186, and text 40 high gives 54.
int TTeskBubbleText::CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                                    TTextFormat formats) {
  TRect r = rect;
  Shrink(r, TextMargin);
  std::string s = text;
  return canvas.TextMetrics(r, s, formats | tfCalcRect).cy + 2 * TextMargin;
}

// Only the left, top and width of rect matter on entry; its bottom is overwritten with the
// measured height. The header rectangle keeps the full width, while the text rectangle is inset.
void TTeskBubbleText::Setup(TZRCustomCanvas& canvas, TRect& rect, TRect& headerRect, TRect& textRect) {
  textRect = rect;
  if (HorizOffset < textRect.Width()) {
    // HorizOffset is the wide gap on the side away from the alignment. With a width of 200, Margin
    // 7 and HorizOffset 20, the text is 173 wide: 7 to 180 on the left, 20 to 193 when AlignRight
    // is set.
    int w = textRect.Width() - Margin - HorizOffset;
    textRect.Left += AlignRight ? HorizOffset : Margin;
    textRect.Right = textRect.Left + w;
  }
  SetupStyle(canvas, sHeader);
  int headerH = HeaderText.empty() ? 0 : canvas.TextExtent(HeaderText).cy + 2 * TextMargin;
  OffsetRect(textRect, 0, headerH);
  // The header was measured in its own font, so the body font must be selected before the text is
  // measured.
  SetupStyle(canvas, sBody);
  std::string text = DisplayTextEx();
  textRect.Bottom = textRect.Top + CalcTextHeight(canvas, text, textRect, fFormat);
  rect.Bottom = rect.Top + headerH + textRect.Height();
  headerRect = Rect(rect.Left, rect.Top, rect.Right, rect.Top + headerH);
}

// For items this is more than a measurement: Setup calls their CalcTextHeight, which rebuilds the
// ranges and TextStop.
void TTeskBubbleText::CalcBounds(TZRCustomCanvas& canvas, TRect& rect) {
  TRect h, t;
  Setup(canvas, rect, h, t);
}

void TTeskBubbleText::DrawHeader(TZRCustomCanvas& canvas, const TRect& headerRect) {
  if (HeaderText.empty()) return;
  SetupStyle(canvas, sHeader);
  int x = AlignRight ? headerRect.Right - TextMargin - canvas.TextWidth(HeaderText)
                     : headerRect.Left + TextMargin;
  canvas.TextOut(x, headerRect.Top + TextMargin, HeaderText);
}

void TTeskBubbleText::Draw(TZRCustomCanvas& canvas, TRect& rect) {
  TRect header, text;
  Setup(canvas, rect, header, text);
  SetupStyle(canvas, sBody);
  if (RoundRectBody)
    canvas.RoundRect(text, 5, 5);
  else
    canvas.Rectangle(text);
  DrawHeader(canvas, header);
  // DrawHeader may have left the header font on the canvas.
  SetupStyle(canvas, sBody);
  TRect r = text;
  Shrink(r, TextMargin);
  std::string s = DisplayTextEx();
  canvas.DropBrush();
  canvas.TextRect(r, s, fFormat);
  fDisplayTextRect = r;
}

// ---- an inline item --------------------------------------------------------------------------------------
TTeskBubbleItem::TTeskBubbleItem() {
  Margin = 0;
  InitFormat();
}

void TTeskBubbleItem::InitFormat() {
  // NextRange has already broken the text into pieces that are drawn on one line each, so drawing
  // must not wrap them again.
  fFormat = tfSingleLine;
}

// An empty item yields no delimiter either, so it takes no room on the line.
std::string TTeskBubbleItem::DisplayTextEx() const {
  return fDisplayText.empty() ? std::string() : fDisplayText + EndDelimiter;
}

// Keeps the text and splits it into the words NextRange wraps by. "Hello  big world" gives "Hello
// ", "big " and "world"; text of blanks alone gives no words.
void TTeskBubbleItem::SetDisplayText(const std::string& text) {
  fDisplayText = text;
  fWords.clear();
  size_t i = 0;
  while (i < text.size()) { // each run of non-blanks with the blanks after it
    while (i < text.size() && IsBlank(text[i]))
      ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i]))
      ++i;
    if (i == start) break;
    while (i < text.size() && IsBlank(text[i]))
      ++i;
    fWords.push_back(text.substr(start, i - start));
  }
}

void TTeskBubbleItem::SetupStyle(TZRCustomCanvas& canvas, TStyle style) {
  if (style != sEndDelimiter) return TTeskBubbleText::SetupStyle(canvas, style);
  canvas.AssignFont(fEndDelimiterFont);
  canvas.InitBrush(BackgroundColor);
  canvas.InitPen(ShowBorder ? BorderColor : BackgroundColor, 1, psSolid);
}

// Takes the next piece off remaining. True with NewLine set means no text was placed and the
// caller must start a line; true without it means metrics holds a piece; false ends the layout.
// Space is kept up to date for the following call.
bool TTeskBubbleItem::NextRange(TZRCustomCanvas& canvas, TEvalText& remaining, int lineWidth, int& space,
                                TRangeMetrics& metrics) {
  metrics = TRangeMetrics();
  // With a line width of 0 the new-line case below would be returned again and again.
  if (remaining.Text.empty() || lineWidth < 1) return false; // nowhere to put a character
  TSize all = canvas.TextExtent(remaining.Text);
  if (all.cx <= space) {
    metrics.Text = remaining.Text;
    metrics.TextHeight = all.cy;
    metrics.TextWidth = all.cx;
    space -= all.cx;
    remaining.Text.clear();
  } else {
    std::string range;
    int i = remaining.WordsStartIndex;
    for (; i < int(fWords.size()); ++i) {
      std::string word = fWords[i];
      // The beginning of this word was already placed by an earlier call, so only the rest is
      // measured.
      if (!remaining.WordCutPart.empty() &&
          word.compare(0, remaining.WordCutPart.size(), remaining.WordCutPart) == 0)
        word.erase(0, remaining.WordCutPart.size());
      // The words come from the text without its delimiter, while remaining.Text includes it.
      if (i == int(fWords.size()) - 1) word += EndDelimiter;
      if (word.empty()) continue;
      int w = canvas.TextWidth(word);
      if (w <= space) {
        range += word;
        space -= w;
        remaining.WordCutPart.clear();
        continue;
      }
      // The word goes to a fresh line if it fits there whole or nothing is left on this one. With
      // a line of 100 and 30 left, a word 50 wide moves down, while one 250 wide is cut to start
      // in the 30.
      if (range.empty() && (lineWidth >= w || space < 1)) {
        metrics.NewLine = true;
        space = lineWidth;
        return true;
      }
      if (range.empty()) { // wider than a whole line: its longest beginning that fits, by code points
        std::string cut;
        size_t pos = 0;
        while (pos < word.size()) {
          size_t next = pos;
          Utf8Next(word, next);
          // The cut stays strictly narrower than the space, which leaves room for the pixel added
          // to the width below.
          if (canvas.TextWidth(word.substr(0, next)) >= space) break;
          pos = next;
        }
        cut = word.substr(0, pos);
        remaining.WordCutPart += cut;
        range += cut;
        space = 0;
      }
      break;
    }
    // The next call resumes at the word that did not fit or was cut.
    remaining.WordsStartIndex = i;
    if (range.empty()) return false;
    TSize e = canvas.TextExtent(range);
    metrics.Text = range;
    metrics.TextHeight = e.cy;
    metrics.TextWidth = e.cx;
    size_t n = Utf8Length(range), pos = 0;
    for (size_t k = 0; k < n && pos < remaining.Text.size(); ++k)
      Utf8Next(remaining.Text, pos);
    remaining.Text.erase(0, pos);
  }
  metrics.TextHeight += 1;
  metrics.TextWidth += 1;
  if (space > 0) space -= 1;
  return true;
}

// Lays the text out from TextStart, which may lie in the middle of a line begun by earlier items,
// and leaves the end point in TextStop. The result is the height from the topmost to the lowest
// range, or 0 without ranges.
int TTeskBubbleItem::CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                                    TTextFormat) {
  TRect area = rect;
  Shrink(area, TextMargin);
  fTextRanges.clear();
  int x = area.Left + TextStart.BoundLeft, y = area.Top + TextStart.BoundTop;
  int space = area.Width() - TextStart.BoundLeft;
  int lineHeight = TextStart.LineHeight;
  // If no range follows, TextStop still equals the start position, so the next item continues from
  // the same spot.
  TextStop = TextStart;
  TextStop.BoundRight = TextStart.BoundLeft;
  bool vert = TextStart.ApplyVertAligment;
  TEvalText remaining{text, 0, {}};
  TRangeMetrics m;
  while (NextRange(canvas, remaining, area.Width(), space, m)) {
    if (m.NewLine) {
      x = area.Left;
      y += lineHeight + 2 * TextMargin;
      // BoundTop moves in step with y and identifies the line: ranges with the same BoundTop share
      // one, across items too.
      TextStop.BoundTop += lineHeight + 2 * TextMargin;
      // Nothing was placed on the first line, so the item really starts on the new one.
      if (fTextRanges.empty()) {
        TextStart.BoundLeft = 0;
        TextStart.BoundTop = TextStop.BoundTop;
        TextStart.LineHeight = 0;
      }
      TextStop.BoundRight = 0;
      lineHeight = 0;
      vert = false;
      continue;
    }
    auto r = std::make_unique<TTextRange>();
    r->RangeText = m.Text;
    if (m.TextHeight > lineHeight) {
      if (lineHeight > 0) { // shorter ranges already on this line
        vert = true;
        // Reaches only this item's ranges; those of other items on the line are adjusted by
        // TTeskBubbleItems::CalcTextHeight.
        for (auto& o : fTextRanges)
          if (o->BoundTop == TextStop.BoundTop) o->ApplyVerticalAligment = true;
      }
      lineHeight = m.TextHeight;
      if (fTextRanges.empty()) TextStart.LineHeight = lineHeight;
    } else if (vert) {
      r->ApplyVerticalAligment = true;
    }
    r->RangeTextRect = Rect(x, y, x + m.TextWidth, y + lineHeight);
    r->BoundTop = TextStop.BoundTop;
    TextStop.BoundRight += m.TextWidth;
    x += m.TextWidth;
    fTextRanges.push_back(std::move(r));
  }
  TextStop.LineHeight = lineHeight;
  TextStop.ApplyVertAligment = vert;
  if (fTextRanges.empty()) return 0;
  int top = fTextRanges.front()->RangeTextRect.Top, bottom = top;
  for (auto& r : fTextRanges) {
    top = std::min(top, r->RangeTextRect.Top);
    bottom = std::max(bottom, r->RangeTextRect.Bottom);
  }
  return bottom - top;
}

// Needs a layout made beforehand. The vertical alignment is applied only to ranges flagged as
// shorter than their line.
void TTeskBubbleItem::DrawRanges(TZRCustomCanvas& canvas) {
  for (size_t i = 0; i < fTextRanges.size(); ++i) {
    TTextRange& range = *fTextRanges[i];
    SetupStyle(canvas, sBody);
    canvas.Rectangle(range.RangeTextRect);
    TRect r = range.RangeTextRect;
    Shrink(r, TextMargin);
    TTextFormat f = fFormat | (range.ApplyVerticalAligment ? fAlignVertical : 0);
    std::string s = range.RangeText;
    bool last = i + 1 == fTextRanges.size();
    // A delimiter that was split over two lines fails this test and is drawn in the text font.
    if (last && !EndDelimiter.empty() && s.size() >= EndDelimiter.size() &&
        s.compare(s.size() - EndDelimiter.size(), EndDelimiter.size(), EndDelimiter) == 0) {
      // whole in the delimiter's font, then the text again over it, so the delimiter keeps its colour
      // (clipped to the delimiter, so that antialiased edges of the first pass do not fringe the text)
      s.erase(s.size() - EndDelimiter.size());
      SetupStyle(canvas, sBody);
      int textW = canvas.TextWidth(s);
      SetupStyle(canvas, sEndDelimiter);
      canvas.DropBrush();
      TRect r1 = r;
      std::string whole = range.RangeText;
      canvas.IntersectClipRect(Rect(r.Left + textW, r.Top, r.Right, r.Bottom));
      canvas.TextRect(r1, whole, f);
      canvas.SelectClipRgn();
      SetupStyle(canvas, sBody);
    }
    canvas.DropBrush();
    canvas.TextRect(r, s, f);
  }
}

void TTeskBubbleItem::Draw(TZRCustomCanvas& canvas, TRect& rect) {
  TRect header, text;
  Setup(canvas, rect, header, text);
  DrawHeader(canvas, header);
  DrawRanges(canvas);
  fDisplayTextRect = text;
}

// ---- a bubble of items -----------------------------------------------------------------------------------
TTeskBubbleItem* TTeskBubbleItems::AddItem() {
  // The bubble owns the item; the returned pointer holds until ClearItems or the bubble's end.
  // Fonts and background are copied now, so later changes to the bubble do not reach it.
  auto item = std::make_unique<TTeskBubbleItem>();
  item->TextMargin = 0;
  item->HorizOffset = 0;
  item->HeaderTextFont().Assign(fHeaderTextFont);
  item->SetTextFont(fTextFont);
  item->BackgroundColor = BackgroundColor;
  // Only an item that gains a successor gets the default delimiter, and one set by the caller
  // stays.
  if (!fItems.empty() && fItems.back()->EndDelimiter.empty()) fItems.back()->EndDelimiter = ItemsDelimiter;
  fItems.push_back(std::move(item));
  return fItems.back().get();
}

// Chains the items through one flow below the bubble's own text. With TextMargin 7, own text 16
// high counts 30, and two item lines of 17 add 34, so the result is 30 + 34 + 14 = 78.
int TTeskBubbleItems::CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                                     TTextFormat formats) {
  // Measured first, while the canvas still holds the bubble's body font; laying out the items
  // changes it.
  int own = text.empty() ? 0 : TTeskBubbleText::CalcTextHeight(canvas, text, rect, formats);
  TRect area = rect;
  Shrink(area, TextMargin);
  TTeskBubbleItem* prev = nullptr;
  for (auto& item : fItems) {
    if (!prev) {
      // TextStart is written anew before each layout because the item's CalcTextHeight modifies
      // it.
      item->TextStart = {0, 0, own, 0, false};
    } else {
      const auto& s = prev->TextStop;
      item->TextStart = {s.BoundRight, s.BoundRight, s.BoundTop, s.LineHeight, s.ApplyVertAligment};
    }
    TRect r = area;
    item->CalcBounds(canvas, r);
    prev = item.get();
  }
  // a line shared by several items is as high as its tallest range; shorter ones are aligned in it
  std::map<int, int> lineHeights;
  for (auto& item : fItems)
    for (auto& r : item->TextRanges())
      lineHeights[r->BoundTop] = std::max(lineHeights[r->BoundTop], r->RangeTextRect.Height());
  int top = INT32_MAX, bottom = INT32_MIN;
  for (auto& item : fItems) {
    for (auto& r : item->TextRanges()) {
      int h = lineHeights[r->BoundTop];
      // Ranges 14 and 20 high on one line both end up 20 high, and the shorter one is flagged for
      // alignment.
      if (r->RangeTextRect.Height() != h) {
        r->ApplyVerticalAligment = true;
        r->RangeTextRect.Bottom = r->RangeTextRect.Top + h;
      }
      top = std::min(top, r->RangeTextRect.Top);
      bottom = std::max(bottom, r->RangeTextRect.Bottom);
    }
    if (lineHeights.count(item->TextStop.BoundTop))
      item->TextStop.LineHeight = lineHeights[item->TextStop.BoundTop];
  }
  // the items start below the own text
  int items = top == INT32_MAX ? 0 : std::max(bottom - (area.Top + own), 0);
  return own + items + 2 * TextMargin;
}

void TTeskBubbleItems::Draw(TZRCustomCanvas& canvas, TRect& rect) {
  TRect header, text;
  Setup(canvas, rect, header, text);
  // Setup left the canvas with the style of the last item measured.
  SetupStyle(canvas, sBody);
  canvas.RoundRect(text, 5, 5);
  DrawHeader(canvas, header);
  TRect r = text;
  Shrink(r, TextMargin);
  if (!fDisplayText.empty()) {
    SetupStyle(canvas, sBody);
    std::string s = fDisplayText;
    TRect t = r;
    canvas.DropBrush();
    canvas.TextRect(t, s, fFormat);
  }
  // DrawRanges rather than Draw, which would lay the item out again and lose the line heights
  // evened out across items.
  for (auto& item : fItems)
    item->DrawRanges(canvas);
  fDisplayTextRect = r;
}
