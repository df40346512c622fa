#pragma once
// Presenting values: number formatting, the text cleaner, colour helpers, the render images and the
// named cell renderers the store-table builder attaches to store columns.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "grid/VekGrid.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"
#include "store/tables/VekData.Columns.h"

class TVekRecord;
class TVekTable;

// ---- numbers and text ---------------------------------------------------------------------------

// Rounded half away from zero to Decimals places (clamped to 0..15), thousands separators, exactly
// Decimals decimals at 16 digits; a value past 16 integer digits becomes 12-digit exponent text.
std::string FormatDouble(double Value, int Decimals);
// The same for a currency amount (Decimals clamped to 0..4), with the limit 18.
std::string FormatMoney(Currency Value, int Decimals);
// FormatDouble with the row's own decimals (0 without a row).
std::string FormatPrice(double Value, TVekRecord* Row);
// Half away from zero at the value's shortest decimal form, so 1.005 rounds to 1.01.
double RoundHalfUp(double Value, int Decimals);
// Every run of code points 1 to 32 becomes one blank.
std::string RemoveUnreadableChars(std::string_view Text);

// The terminal's date form in the process's format settings: day, month and year joined by dots
// ("24.10.2025"), the form the history captions and the explorers write, so that grids, date edits,
// filter descriptions and news dates show one form.
void UseTerminalDateForm(TFormatSettings& Settings);
// The short date form of the settings as a Qt date edit's display format.
std::string QtShortDateFormat(const TFormatSettings& Settings);
// A column that numbers things (trade, order and record numbers, sequence numbers): an integer
// column named "...NO" or SEQNUM. Such numbers read as identifiers, without digit grouping.
bool IsNumberingColumn(const TVekColumn* Column);
// The text without the settings' thousands separators.
std::string WithoutThousands(std::string Text, const TFormatSettings& Settings);

// ---- colours ------------------------------------------------------------------------------------

// Round(0.3 R + 0.59 G + 0.11 B) of the colour, system colours resolved.
int Brightness(TColor Color);
TColor Enlight(TColor Color, double Factor);
// The foreground kept readable on the background.
TColor Emphasize(TColor Background, TColor Foreground);
// First and second of a light ((c + 255) / 2) and a dark (4c / 5) variant, the dark first for a
// bright colour.
void ContrastColors(TColor Color, TColor& First, TColor& Second);

// ---- render images ------------------------------------------------------------------------------

// Arrows 0 (fell) and 1 (rose), check marks 6 to 14, export states 20 to 22.
constexpr int RenderArrowDown = 0, RenderArrowUp = 1, RenderFirstMark = 6, RenderFirstState = 20;
// Fills the list with the render images of that size (16 or 32 pixels).
void LoadRenderImages(TImageList& List, int Size);
// The list the renderers draw from: the one set by SetRenderImages, else our 16-pixel images.
TImageList& RenderImages();
// The shell gives its own list (null: back to ours); the caller keeps it alive.
void SetRenderImages(TImageList* List);

// ---- formatters and renderers -------------------------------------------------------------------

class IHintProvider : public virtual IInterface {
public:
  virtual std::string GetHint(TVekColumn* Column, TVekRecord* Row) = 0;
};

class TBaseFormatter : public TInterfacedObject, public IVekFormat {
public:
  std::string Format(TVekColumn* Column, TVekRecord* Row, const Variant& Value) override;
};

class TBaseRenderer : public TInterfacedObject, public IVekRender {
public:
  void Adjust(int&) override {}
  bool Format(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return true; }
  bool Render(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return false; }
  // Draws the image in a slot at the left (or right) of Rect and takes the slot off Rect; nothing
  // when the slot does not fit. A negative Index only takes the slot.
  static void DrawImage(TCanvas& Canvas, TRect& Rect, int Index, bool RightAlign);

protected:
  // the column's source column, else the row table's "ID"
  static TVekColumn* KeyColumn(TVekColumn* Column, TVekRecord* Row);
};

// Signed numbers in dark green and red, kept readable on the cell's background.
class TPlusMinusRenderer : public TBaseRenderer {
public:
  bool Format(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;
};

// An arrow left of the price by the sign of the change column.
class TPriceUpDownRenderer : public TBaseRenderer {
public:
  explicit TPriceUpDownRenderer(TVekColumn* DeltaColumn) : fDeltaColumn(DeltaColumn) {}
  void Adjust(int& Width) override;
  bool Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;

private:
  TVekColumn* fDeltaColumn;
};

class TImageRenderer : public TBaseRenderer {
public:
  bool RightAlign = false;
  virtual int GetImageIndex(TVekColumn* Column, TVekRecord* Row) = 0;
  void Adjust(int& Width) override;
  bool Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;
};

// An image by the first code point of the key cell: the i-th of Chars shows image Offset + i.
class TCharMapImageRenderer : public TImageRenderer {
public:
  TCharMapImageRenderer(std::string_view Chars, int Offset);
  int GetImageIndex(TVekColumn* Column, TVekRecord* Row) override;
  int Offset;

private:
  // code points of the basic plane only; others have no image
  std::unordered_map<char32_t, int> fMap;
};

// The user's mark "A" to "I" as images 6 to 14, centred in a 50-pixel column.
class TCheckMarkRenderer : public TBaseRenderer {
public:
  void Adjust(int& Width) override { Width = 50; }
  bool Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;
};

// "N" on red, "Y" on green; the hint is the status row's DESCRIPTION.
class TEntryStatusRenderer : public TBaseRenderer, public IHintProvider {
public:
  void Adjust(int& Width) override { Width = 50; }
  bool Format(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;
  std::string GetHint(TVekColumn* Column, TVekRecord* Row) override;
};

enum TRendererMode { rmUninitialized, rmDisabled, rmEnabled, rmEnabledWithSingleBoard };

// The user's mark of a security, right-aligned in the security-code column.
class TSecCodeRenderer : public TBaseRenderer {
public:
  using TGetSecuritiesEvent = std::function<void(TVekTable*& Securities)>;
  using TGetBoardMarketTypeEvent = std::function<void(bool& SingleBoardMarket, Variant& SingleBoardID)>;
  TSecCodeRenderer(TVekTable* Table, TVekColumn* SecBoard, TVekColumn* SecCode, TVekTable* Securities);
  void Adjust(int& Width) override;
  bool Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) override;
  TRendererMode Mode() const { return fRendererMode; }
  TGetSecuritiesEvent fOnGetSecurities;
  TGetBoardMarketTypeEvent fOnGetBoardMarketType;

private:
  void Initialize();
  TVekTable* fTable;
  TVekTable* fSecurities;
  TVekColumn* fSecBoard;
  TVekColumn* fSecCode;
  Variant fBoard;
  TRendererMode fRendererMode = rmUninitialized;
};

// Gives "PlusMinus", "CheckMark", "EntryStatus" and "RtdeStatus" to the renderer registry.
void RegisterVekRenderers(const std::function<void(const std::string& Name, IRef<IInterface> Intf)>& Register);
// The library's start-up: the four renderers into the registry and the builder's PriceUpDown and
// SecCode constructors replaced by the real renderers.
void InstallVekRenderers();
