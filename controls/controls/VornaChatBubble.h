#pragma once
// Chat-style message bubbles measured and drawn on a drawing canvas: a bubble with a header line and
// wrapped body text, inline text items that flow on shared lines with their own fonts, end delimiter and
// vertical alignment, and a bubble of such items. Not controls: they compute rectangles and draw.
#include <memory>
#include <string>
#include <vector>

#include "controls/draw/zrDrawing.h"
#include "platform/vcl/Graphics.h"

class TTeskBubbleText {
public:
  enum TStyle { sBody, sHeader, sEndDelimiter };

  TTeskBubbleText();
  virtual ~TTeskBubbleText();

  TColor BackgroundColor = clBtnFace;
  TColor BorderColor = clBtnFace;
  bool AlignRight = false;
  bool ShowBorder = false;
  bool RoundRectBody = true;
  int HorizOffset = 20;
  int TextMargin = 7;
  int Margin = 7;
  std::string HeaderText;

  const std::string& DisplayText() const { return fDisplayText; }
  TFont& HeaderTextFont() { return fHeaderTextFont; }
  TFont& TextFont() { return fTextFont; }
  TFont& EndDelimiterFont() { return fEndDelimiterFont; }
  // The end-delimiter font takes the same face, keeping its own colour and no style.
  void SetTextFont(const TFont& font);
  TTextFormat Format() const { return fFormat; }
  void SetFormat(TTextFormat f) { fFormat = f; }
  const TRect& DisplayTextRect() const { return fDisplayTextRect; }

  virtual std::string DisplayTextEx() const { return fDisplayText; }
  virtual void SetDisplayText(const std::string& text) { fDisplayText = text; }
  virtual void InitFormat();
  virtual int CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                             TTextFormat formats);
  virtual void SetupStyle(TZRCustomCanvas& canvas, TStyle style);
  virtual void Draw(TZRCustomCanvas& canvas, TRect& rect);

  void Setup(TZRCustomCanvas& canvas, TRect& rect, TRect& headerRect, TRect& textRect);
  // Rect's height for its width.
  void CalcBounds(TZRCustomCanvas& canvas, TRect& rect);

protected:
  void DrawHeader(TZRCustomCanvas& canvas, const TRect& headerRect);
  std::string fDisplayText;
  TFont fHeaderTextFont, fTextFont, fEndDelimiterFont;
  TTextFormat fFormat = 0;
  TRect fDisplayTextRect;
};

// What is left of an item's text to place.
struct TEvalText {
  std::string Text;
  int WordsStartIndex = 0;
  std::string WordCutPart;
};

struct TRangeMetrics {
  bool NewLine = false;
  std::string Text;
  int TextHeight = -1, TextWidth = -1;
};

class TTeskBubbleItem : public TTeskBubbleText {
public:
  class TTextRange {
  public:
    TRect RangeTextRect;
    std::string RangeText;
    bool ApplyVerticalAligment = false;
    int BoundTop = 0;
  };
  struct TTextRangeIOMetrics {
    int BoundLeft = 0, BoundRight = 0, BoundTop = 0, LineHeight = 0;
    bool ApplyVertAligment = false;
  };

  TTeskBubbleItem();
  std::string DisplayTextEx() const override;
  void SetDisplayText(const std::string& text) override;
  void InitFormat() override;
  int CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                     TTextFormat formats) override;
  void SetupStyle(TZRCustomCanvas& canvas, TStyle style) override;
  void Draw(TZRCustomCanvas& canvas, TRect& rect) override;
  // The ranges as laid out last (what Draw does after its Setup).
  void DrawRanges(TZRCustomCanvas& canvas);

  // One range of Remaining for a line of LineWidth with Space left on it.
  bool NextRange(TZRCustomCanvas& canvas, TEvalText& remaining, int lineWidth, int& space,
                 TRangeMetrics& metrics);

  const std::vector<std::unique_ptr<TTextRange>>& TextRanges() const { return fTextRanges; }
  std::vector<std::unique_ptr<TTextRange>>& TextRanges() { return fTextRanges; }
  TTextRangeIOMetrics TextStart, TextStop;
  const std::vector<std::string>& Words() const { return fWords; }
  std::string EndDelimiter;
  bool AlignTop() const { return fAlignVertical == tfTop; }
  bool AlignVerticalCenter() const { return fAlignVertical == tfVerticalCenter; }
  bool AlignBottom() const { return fAlignVertical == tfBottom; }
  void SetAlignTop() { fAlignVertical = tfTop; }
  void SetAlignVerticalCenter() { fAlignVertical = tfVerticalCenter; }
  void SetAlignBottom() { fAlignVertical = tfBottom; }

private:
  std::vector<std::unique_ptr<TTextRange>> fTextRanges;
  std::vector<std::string> fWords;
  TTextFormat fAlignVertical = tfTop;
};

class TTeskBubbleItems : public TTeskBubbleText {
public:
  TTeskBubbleItem* AddItem();
  void ClearItems() { fItems.clear(); }
  const std::vector<std::unique_ptr<TTeskBubbleItem>>& Items() const { return fItems; }
  std::string ItemsDelimiter = " ";

  int CalcTextHeight(TZRCustomCanvas& canvas, std::string& text, const TRect& rect,
                     TTextFormat formats) override;
  void Draw(TZRCustomCanvas& canvas, TRect& rect) override;

private:
  std::vector<std::unique_ptr<TTeskBubbleItem>> fItems;
};
