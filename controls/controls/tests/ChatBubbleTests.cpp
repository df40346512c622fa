// Chat bubbles: the bubble's geometry, inline items sharing lines, words split by code points, the end
// delimiter's colour and areas too narrow for a character.
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "controls/controls/VornaChatBubble.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/DrawText.h"

namespace {

// A test image with the two canvases that draw on it. Members are destroyed in reverse order, so
// the canvases go before the image they refer to. BeginDraw stays open between calls, and the
// destructor closes it.
struct Surface {
  QImage image;
  std::unique_ptr<TCanvas> raw;
  std::unique_ptr<TZRCustomCanvas> canvas;
  Surface(int w, int h) {
    InitOffscreenApplication();
    image = MakeTestImage(w, h);
    raw = std::make_unique<TCanvas>(&image);
    canvas = CreateZRCanvas(raw.get(), Rect(0, 0, w, h), false);
    canvas->BeginDraw();
  }
  ~Surface() { canvas->EndDraw(); }
  // Ending the drawing and releasing the raw canvas gets the output into the image before it is
  // returned. Drawing is begun again so that the destructor's EndDraw still has its partner.
  QImage Done() {
    canvas->EndDraw();
    raw->Release();
    canvas->BeginDraw();
    return image;
  }
};

// Header and body get the same pinned font, so one measuring canvas can check both.
void Pin(TTeskBubbleText& b) {
  TFont f;
  PinFont(f);
  b.SetTextFont(f);
  b.HeaderTextFont().Assign(f);
}

TEST(ChatBubble, WrappedBodyGeometry) {
  Surface s(300, 300);
  TTeskBubbleText b;
  Pin(b);
  b.HeaderText = "A";
  b.SetDisplayText("Quotes for the morning session arrive late today because of the exchange maintenance");
  TRect r = Rect(0, 0, 200, 0), header, text;
  b.Setup(*s.canvas, r, header, text);
  // independent measures through the canvas
  TCanvas m;
  m.SetFont(b.TextFont());
  std::string body = b.DisplayText();
  // Of the 200 pixels, 7 go to the margin and 20 to the offset, which leaves a body of 173 from x
  // 7 to 180. The text keeps another 7 from each side: 14 to 173.
  TRect area = Rect(7 + 7, 0, 7 + 173 - 7, 0);
  int bodyH = DrawText(m, body, area, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EXTERNALLEADING | DT_CALCRECT);
  int headerH = m.TextExtent("A").cy + 14;
  EXPECT_EQ(text.Left, 7);
  EXPECT_EQ(text.Width(), 200 - 7 - 20);
  EXPECT_EQ(header.Height(), headerH);
  EXPECT_EQ(text.Top, headerH);
  EXPECT_EQ(text.Height(), bodyH + 14);
  EXPECT_GT(bodyH, m.TextExtent("A").cy) << "wrapped onto several lines";
  EXPECT_EQ(r.Height(), headerH + bodyH + 14);
  // Setup has changed the height of r, so Draw gets a fresh rectangle to work out its own.
  TRect d = Rect(0, 0, 200, 0);
  b.Draw(*s.canvas, d);
  EXPECT_EQ(b.DisplayTextRect(), Rect(14, headerH + 7, 7 + 173 - 7, headerH + bodyH + 7));
  s.Done().save(ArtifactPath("chatBubble.png"));
}

TEST(ChatBubble, AlignRightAndNarrow) {
  Surface s(300, 100);
  TTeskBubbleText b;
  Pin(b);
  // Aligned right, the offset of 20 moves to the left side: the body starts at 10 + 20 = 30 and
  // keeps its width of 173.
  b.AlignRight = true;
  b.SetDisplayText("x");
  TRect r = Rect(10, 0, 210, 0), header, text;
  b.Setup(*s.canvas, r, header, text);
  EXPECT_EQ(text.Left, 10 + 20);
  EXPECT_EQ(text.Width(), 200 - 7 - 20);
  // Margin and offset need 27 pixels, more than the 15 given here.
  TRect n = Rect(0, 0, 15, 0);
  b.Setup(*s.canvas, n, header, text);
  EXPECT_EQ(text.Left, 0) << "no room for the offset: the rectangle as given";
  EXPECT_EQ(text.Width(), 15);
  EXPECT_THROW(b.SetupStyle(*s.canvas, TTeskBubbleText::sEndDelimiter), Exception);
}

TEST(ChatBubble, ItemsShareALineCountedOnce) {
  Surface s(400, 200);
  TTeskBubbleItems bubble;
  Pin(bubble);
  bubble.TextMargin = 7;
  TTeskBubbleItem* a = bubble.AddItem();
  a->SetDisplayText("Hello");
  TTeskBubbleItem* b = bubble.AddItem();
  b->SetDisplayText("world");
  EXPECT_EQ(a->EndDelimiter, " ") << "the items' delimiter";
  TRect r = Rect(0, 0, 300, 0);
  bubble.CalcBounds(*s.canvas, r);
  ASSERT_EQ(a->TextRanges().size(), 1u);
  ASSERT_EQ(b->TextRanges().size(), 1u);
  const TRect ra = a->TextRanges()[0]->RangeTextRect; // copies: CalcBounds below makes the ranges anew
  const TRect rb = b->TextRanges()[0]->RangeTextRect;
  EXPECT_EQ(rb.Left, ra.Right) << "the second starts where the first stopped";
  EXPECT_EQ(rb.Top, ra.Top);
  int line = ra.Height();
  EXPECT_EQ(r.Height(), line + 2 * 7) << "one line, counted once";

  // two lines: an item that does not fit goes on to the next line
  TTeskBubbleItem* c = bubble.AddItem();
  TCanvas m;
  m.SetFont(c->TextFont());
  int n = 1;
  const int lineWidth = 300 - 7 - 20 - 2 * 7; // less the margin, the offset and the text margins
  // Finds the longest run of w that still fits a line: n + 1 is tested, so n is the last count
  // that passed. The usable width is 300 - 7 - 20 - 14 = 259, and 2 pixels are kept spare.
  while (m.TextWidth(std::string(n + 1, 'w')) < lineWidth - 2)
    ++n;
  c->SetDisplayText(std::string(n, 'w')); // fits a whole line, not the rest of this one
  TRect r2 = Rect(0, 0, 300, 0);
  bubble.CalcBounds(*s.canvas, r2);
  ASSERT_FALSE(c->TextRanges().empty());
  EXPECT_GT(c->TextRanges()[0]->RangeTextRect.Top, ra.Top);
  EXPECT_GT(r2.Height(), r.Height());
}

TEST(ChatBubble, LongCyrillicWordSplitByCodePoints) {
  Surface s(200, 400);
  TTeskBubbleItems bubble;
  Pin(bubble);
  TTeskBubbleItem* item = bubble.AddItem();
  const std::string word = "Превосходительствование";
  item->SetDisplayText(word);
  TRect r = Rect(0, 0, 80, 0);
  bubble.CalcBounds(*s.canvas, r);
  ASSERT_GE(item->TextRanges().size(), 2u);
  std::string joined;
  int lineWidth = 80 - 2 * bubble.TextMargin;
  for (auto& range : item->TextRanges()) {
    size_t pos = 0;
    while (pos < range->RangeText.size())
      EXPECT_NE(Utf8Next(range->RangeText, pos), U'\uFFFD') << range->RangeText;
    EXPECT_LE(range->RangeTextRect.Width(), lineWidth + 1);
    joined += range->RangeText;
  }
  // The pieces must add up to the word exactly: no letter lost or doubled at a break, and no
  // hyphen put in.
  EXPECT_EQ(joined, word);
}

TEST(ChatBubble, EndDelimiterInItsColour) {
  Surface s(300, 60);
  TTeskBubbleItems bubble;
  Pin(bubble);
  bubble.BackgroundColor = clWhite;
  TTeskBubbleItem* a = bubble.AddItem();
  a->SetDisplayText("Sber");
  a->EndDelimiter = ", ";
  a->EndDelimiterFont().SetColor(clRed);
  TTeskBubbleItem* b = bubble.AddItem();
  b->SetDisplayText("Gazp");
  TRect r = Rect(0, 0, 300, 0);
  bubble.Draw(*s.canvas, r);
  QImage img = s.Done();
  img.save(ArtifactPath("chatBubbleDelimiter.png"));
  const TRect ra = a->TextRanges()[0]->RangeTextRect; // copies: CalcBounds below makes the ranges anew
  TCanvas m;
  m.SetFont(a->TextFont());
  int textW = m.TextWidth("Sber");
  // Counts clearly red pixels between two columns. The loose limits also accept the blended edges
  // of smoothed text.
  auto reddish = [&](int l, int rr) {
    int n = 0;
    for (int x = l; x < rr; ++x)
      for (int y = ra.Top; y < ra.Bottom; ++y) {
        QRgb p = img.pixel(x, y);
        if (qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110) ++n;
      }
    return n;
  };
  EXPECT_GT(reddish(ra.Left + textW, ra.Right), 0) << "the comma is red";
  // Stops a column short of the text's end, where the comma's edge may already begin.
  EXPECT_EQ(reddish(ra.Left, ra.Left + textW - 1), 0) << "the text is not";
}

TEST(ChatBubble, OnePixelAreaGivesNoRanges) {
  Surface s(50, 50);
  TTeskBubbleItems bubble;
  Pin(bubble);
  bubble.TextMargin = 0;
  TTeskBubbleItem* item = bubble.AddItem();
  item->SetDisplayText("abc def");
  // No character fits into a width of 1 or 0; the layout has to give up with no ranges instead of
  // trying the same word for ever.
  for (int w : {1, 0}) {
    TRect r = Rect(0, 0, w, 0);
    bubble.CalcBounds(*s.canvas, r);
    EXPECT_TRUE(item->TextRanges().empty()) << w;
  }
  TTeskBubbleItem lone;
  TEvalText rest{"abc", 0, {}};
  int space = 0;
  TRangeMetrics m;
  EXPECT_FALSE(lone.NextRange(*s.canvas, rest, 0, space, m));
}

// Words keep the blanks that follow them and drop those at the start of the text, while
// DisplayTextEx returns the text whole. An empty text gets no delimiter either.
TEST(ChatBubble, WordsKeepTheirBlanks) {
  TTeskBubbleItem item;
  item.SetDisplayText("  one two  three");
  ASSERT_EQ(item.Words().size(), 3u);
  EXPECT_EQ(item.Words()[0], "one ");
  EXPECT_EQ(item.Words()[1], "two  ");
  EXPECT_EQ(item.Words()[2], "three");
  item.EndDelimiter = ";";
  EXPECT_EQ(item.DisplayTextEx(), "  one two  three;");
  item.SetDisplayText("");
  EXPECT_EQ(item.DisplayTextEx(), "");
  item.SetAlignBottom();
  EXPECT_TRUE(item.AlignBottom());
  EXPECT_FALSE(item.AlignTop());
}

} // namespace
