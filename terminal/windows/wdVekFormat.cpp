/*
 * Turns store values into what a grid cell shows: number text, date forms, cleaned text, colours
 * and small images. The number functions round in decimal digits or whole currency units first and
 * leave the layout to the RTL formatter. The renderers read a key or a signed value from the row,
 * then set canvas colours, or draw from one process-wide image list and shrink the cell rectangle
 * by the space used. InstallVekRenderers connects them to the registry and to the two factories
 * for renderers that need columns or tables of their own.
 */
#include "terminal/windows/wdVekFormat.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <QFile>
#include <QImage>

#include "platform/rtl/Exception.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/wdVekRegistry.h"

// ---- numbers and text ---------------------------------------------------------------------------

double RoundHalfUp(double Value, int Decimals) {
  if (!std::isfinite(Value) || Value == 0)
    return Value;
  // the shortest decimal form, "d.ddde±x", rounded by its digits
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double. So
  // 1.005 arrives as "1.005e+00", although the binary value lies slightly below it, and the tie is
  // seen as a tie.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific);
  if (ec != std::errc())
    return Value;
  std::string_view s(buf, size_t(end - buf));
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.')
      digits += c;
  int exp10 = std::atoi(std::string(s.substr(e + 1)).c_str()); // value = 0.digits * 10^(exp10 + 1)
  // For 1.005 and 2 decimals the digits are "1005", exp10 is 0 and keep is 3. The digit at index 3
  // is '5', so "100" becomes "101" and "0.101e1" reads back as 1.01.
  int keep = exp10 + 1 + Decimals;                               // digits left of the cut
  // No digit lies beyond the cut, so the value is returned bit for bit.
  if (keep >= int(digits.size()))
    return Value;
  // The first digit lies at least one place beyond the rounding digit, as with 0.004 to 1 decimal
  // (keep is -1), so the result is zero with the sign kept. With keep 0 the first digit still
  // decides: 0.05 to 1 decimal gives 0.1.
  if (keep < 0)
    return std::copysign(0.0, Value);
  bool up = digits[size_t(keep)] >= '5';
  digits.resize(size_t(keep));
  int scale = exp10 + 1;
  if (up) {
    int i = keep - 1;
    // The carry runs left through the nines. If it passes the first digit, a new leading 1 raises
    // the scale: 9.995 to 2 decimals goes from "999" to "1000" with scale 2, which is 10.
    for (; i >= 0 && digits[size_t(i)] == '9'; --i)
      digits[size_t(i)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++scale;
    } else
      ++digits[size_t(i)];
  }
  // Reached with keep 0 and no rounding up; there are no digits left to parse.
  if (digits.empty())
    return std::copysign(0.0, Value);
  std::string text = "0." + digits + "e" + std::to_string(scale);
  double r = std::strtod(text.c_str(), nullptr);
  return Value < 0 ? -r : r;
}

void UseTerminalDateForm(TFormatSettings& Settings) {
  // The form below has its dots written in, so the separator matters for forms that use '/', which
  // QtShortDateFormat replaces with it.
  Settings.DateSeparator = '.';
  Settings.ShortDateFormat = "dd.MM.yyyy";
}

std::string QtShortDateFormat(const TFormatSettings& Settings) {
  std::string out;
  // Letters other than d, m, M and y are quoted so that Qt takes them as plain text. With '.' as
  // separator, "yyyy/m/d" becomes "yyyy.M.d".
  for (char c : Settings.ShortDateFormat) {
    if (c == 'm')
      out += 'M'; // a month in a date form; Qt's m is minutes
    else if (c == '/')
      out += Settings.DateSeparator;
    else if (std::isalpha(static_cast<unsigned char>(c)) && c != 'd' && c != 'M' && c != 'y')
      out += std::string("'") + c + "'";
    else
      out += c;
  }
  return out;
}

bool IsNumberingColumn(const TVekColumn* Column) {
  if (!Column || !IsIntegerType(Column->DataType())) return false;
  const std::string name = UpperCase(Column->Name());
  // The name is compared in upper case, and the size test keeps out a column named just "NO".
  return name == "SEQNUM" || (name.size() > 2 && name.compare(name.size() - 2, 2, "NO") == 0);
}

std::string WithoutThousands(std::string Text, const TFormatSettings& Settings) {
  const std::string& sep = Settings.ThousandSeparator;
  // An empty separator would be found at position 0 each time and the loop below would never end.
  if (sep.empty()) return Text;
  for (size_t at; (at = Text.find(sep)) != std::string::npos;) Text.erase(at, sep.size());
  return Text;
}

std::string FormatDouble(double Value, int Decimals) {
  Decimals = std::clamp(Decimals, 0, 15);
  if (!std::isfinite(Value))
    return FloatToStrF(Value, ffNumber, 16, Decimals);
  // Rounding comes first so that the decimal tie is decided by RoundHalfUp and not by the
  // formatter.
  std::string s = FloatToStrF(RoundHalfUp(Value, Decimals), ffNumber, 16, Decimals);
  // An 'E' in long text shows that the number form has given way to an exponent; the text is then
  // made again from the unrounded value with 12 digits.
  if (s.size() > 16 && s.find('E') != std::string::npos)
    s = FloatToStrF(Value, ffExponent, 12, 2);
  return s;
}

std::string FormatMoney(Currency Value, int Decimals) {
  Decimals = std::clamp(Decimals, 0, 4);
  // The raw amount counts ten-thousandths, and unit is one step of the last shown decimal: 100 for
  // 2 decimals, 1 for 4, where nothing is rounded.
  int64_t unit = 1;
  for (int i = Decimals; i < 4; ++i)
    unit *= 10;
  int64_t v = Value.Value;
  // The remainder takes the sign of v, so both signs round away from zero. Raw 10050 with 2
  // decimals leaves 50, which is half of 100, and becomes 10100 (1.01); -10050 becomes -10100.
  int64_t rest = v % unit;
  v -= rest;
  if (2 * std::abs(rest) >= unit)
    v += rest < 0 ? -unit : unit;
  std::string s = CurrToStrF(Currency::FromRaw(v), ffNumber, Decimals);
  if (s.size() > 18 && s.find('E') != std::string::npos)
    s = FloatToStrF(double(Value.Value) / Currency::Scale, ffExponent, 18, 2);
  return s;
}

std::string FormatPrice(double Value, TVekRecord* Row) { return FormatDouble(Value, Row ? Row->Decimals() : 0); }

std::string RemoveUnreadableChars(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  bool run = false;
  // Working by bytes does not split UTF-8 characters, since the bytes of a multi-byte one are all
  // above 127. A zero byte is kept and ends a run; runs at either end shrink to one blank and are
  // not trimmed.
  for (char c : Text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 1 && u <= 32) {
      if (!run)
        r += ' ';
      run = true;
    } else {
      r += c;
      run = false;
    }
  }
  return r;
}

// ---- colours ------------------------------------------------------------------------------------

int Brightness(TColor Color) {
  TColor c = ColorToRGB(Color);
  return int(Round(0.3 * GetRValue(c) + 0.59 * GetGValue(c) + 0.11 * GetBValue(c)));
}

TColor Enlight(TColor Color, double Factor) {
  TColor c = ColorToRGB(Color);
  double l = Brightness(c);
  // Each channel grows by its own share of the brightness, capped at 255. RGB(100, 100, 100) with
  // Factor 0.3 gives RGB(109, 118, 103); black has brightness 0 and stays black.
  auto add = [&](int v, double w) { return uint8_t(std::min<int64_t>(255, v + Round(Factor * w * l))); };
  return RGB(add(GetRValue(c), 0.3), add(GetGValue(c), 0.59), add(GetBValue(c), 0.11));
}

TColor Emphasize(TColor Background, TColor Foreground) {
  int lb = Brightness(Background), lf = Brightness(Foreground);
  // On a dark background the foreground must be at least 30 brighter to be kept. RGB(0, 102, 0)
  // has brightness 60: it stays on black, but on a background of 40 it becomes RGB(54, 208, 20).
  if (lb <= 128)
    return lf >= lb + 30 ? Foreground : Enlight(Foreground, 3);
  return lf + 30 <= lb ? Foreground : Enlight(Foreground, 0.3);
}

void ContrastColors(TColor Color, TColor& First, TColor& Second) {
  TColor c = ColorToRGB(Color);
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  TColor light = RGB(uint8_t((r + 255) / 2), uint8_t((g + 255) / 2), uint8_t((b + 255) / 2));
  TColor dark = RGB(uint8_t(4 * r / 5), uint8_t(4 * g / 5), uint8_t(4 * b / 5));
  // One high channel is enough, whatever Brightness says: pure blue counts as bright here although
  // its brightness is 28, so First is RGB(0, 0, 204) and Second RGB(127, 127, 255).
  bool bright = r > 192 || g > 192 || b >= 192;
  First = bright ? dark : light;
  Second = bright ? light : dark;
}

// ---- render images ------------------------------------------------------------------------------

namespace {

TImageList* gRenderImages = nullptr;

TImageList& OwnImages() {
  // Built on the first call and never deleted, so the reference stays valid until the process
  // ends.
  static TImageList* list = [] {
    auto* l = new TImageList(16, 16);
    LoadRenderImages(*l, 16);
    return l;
  }();
  return *list;
}

// the first code point of a cell's text, 0 for a null cell
char32_t FirstChar(TVekRecord* Row, TVekColumn* Column) {
  if (!Row || !Column || Row->IsNullC(Column))
    return 0;
  std::string s = Row->ValueC(Column).AsString();
  size_t pos = 0;
  // Empty text gives 0 like a null cell, so callers need one test for "no character".
  return s.empty() ? 0 : Utf8Next(s, pos);
}

// a non-null cell as a number; false when it is none
bool CellDouble(TVekRecord* Row, TVekColumn* Column, double& Value) {
  if (!Row || !Column || Row->IsNullC(Column))
    return false;
  // Text that is not a number raises an exception on conversion. It counts as no number, as does
  // NaN, so callers can compare the sign directly.
  try {
    Value = Row->ValueC(Column).AsDouble();
  } catch (const Exception&) {
    return false;
  }
  return !std::isnan(Value);
}

} // namespace

void LoadRenderImages(TImageList& List, int Size) {
  // Qt requires this macro outside any namespace, so the function must stay at global scope. It
  // registers resources that a static library would otherwise not bring in.
  Q_INIT_RESOURCE(render);
  List.SetSize(Size, Size);
  QImage strip(QString(":/wdInfo/RENDER_IMAGES_%1").arg(Size));
  // Without a strip for this size the list keeps its new size but gets no images.
  if (strip.isNull())
    return;
  TBitmap bmp;
  bmp.Assign(strip.convertToFormat(QImage::Format_ARGB32));
  List.Add(bmp);
}

TImageList& RenderImages() { return gRenderImages ? *gRenderImages : OwnImages(); }

void SetRenderImages(TImageList* List) { gRenderImages = List; }

// ---- formatters and renderers -------------------------------------------------------------------

std::string TBaseFormatter::Format(TVekColumn* Column, TVekRecord* Row, const Variant& Value) {
  return Column ? Column->FormatValue(Value, Row) : Value.AsString();
}

void TBaseRenderer::DrawImage(TCanvas& Canvas, TRect& Rect, int Index, bool RightAlign) {
  TImageList& images = RenderImages();
  int w = images.Width(), h = images.Height();
  // The slot is the image width plus 2. A 16-pixel image in a cell from 0 to 19 would take 2 to 20
  // on the left, one pixel too far, and is pulled back to 1 to 19.
  int left = RightAlign ? Rect.Right - w - 4 : Rect.Left + 2;
  int right = RightAlign ? Rect.Right - 2 : Rect.Left + w + 4;
  // one pixel over the cell's edge is pulled back in
  if (right == Rect.Right + 1) {
    --left;
    --right;
  } else if (left == Rect.Left - 1) {
    ++left;
    ++right;
  }
  // A slot that does not fit leaves Rect untouched, so the text keeps the whole cell.
  if (left < Rect.Left || right > Rect.Right)
    return;
  // The slot is taken off even without an image, which keeps the texts of rows with and without
  // one aligned.
  if (Index >= 0)
    images.Draw(Canvas, left, (Rect.Top + Rect.Bottom - h) / 2, Index);
  if (RightAlign)
    Rect.Right = left;
  else
    Rect.Left = right;
}

TVekColumn* TBaseRenderer::KeyColumn(TVekColumn* Column, TVekRecord* Row) {
  if (Column && Column->SourceField())
    return Column->SourceField();
  if (Row && Row->Table())
    return Row->Table()->Columns()->Find("ID");
  return nullptr;
}

bool TPlusMinusRenderer::Format(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect&) {
  double v = 0;
  // Null, non-numeric and zero cells keep the colours already on the canvas.
  if (!CellDouble(Row, Column, v) || v == 0)
    return true;
  Canvas.Font().SetColor(v > 0 ? RGB(0, 102, 0) : RGB(223, 0, 41));
  // The brush must already hold the cell's background, because the sign colour is adjusted against
  // it.
  Canvas.Font().SetColor(Emphasize(Canvas.Brush().Color(), Canvas.Font().Color()));
  return true;
}

void TPriceUpDownRenderer::Adjust(int& Width) { Width += RenderImages().Width(); }

bool TPriceUpDownRenderer::Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) {
  double change = 0;
  if (!Column || !Row || Row->IsNullC(Column) || !CellDouble(Row, fDeltaColumn, change) || change == 0)
    return false;
  TImageList& images = RenderImages();
  // The arrow's place depends on the width of the formatted price, so the canvas font must be set
  // beforehand. In a cell from 0 to 80 with 40-pixel text and 16-pixel images, the arrow starts at
  // 20 and Rect.Left moves to 36. If there is no room, Rect stays as it was.
  int tw = Canvas.TextWidth(Row->Format(Column));
  int x = Rect.Right - tw - 4 - images.Width();
  if (x >= Rect.Left) {
    images.Draw(Canvas, x, (Rect.Top + Rect.Bottom - images.Height()) / 2,
                change > 0 ? RenderArrowUp : RenderArrowDown);
    Rect.Left = Rect.Right - tw - 4;
  }
  return false;
}

// The extra 2 pixels match the slot that DrawImage takes off the cell.
void TImageRenderer::Adjust(int& Width) { Width += RenderImages().Width() + 2; }

bool TImageRenderer::Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) {
  // GetImageIndex receives the key column, not the displayed one; it may be null when neither a
  // source field nor an "ID" column exists.
  DrawImage(Canvas, Rect, GetImageIndex(KeyColumn(Column, Row), Row), RightAlign);
  return false;
}

TCharMapImageRenderer::TCharMapImageRenderer(std::string_view Chars, int aOffset) : Offset(aOffset) {
  size_t pos = 0;
  // The index counts characters outside the basic plane too, so those after them keep their image
  // numbers. For a repeated character emplace keeps the first position.
  for (int i = 0; pos < Chars.size(); ++i) {
    char32_t c = Utf8Next(Chars, pos);
    if (c <= 0xFFFF)
      fMap.emplace(c, i);
  }
}

int TCharMapImageRenderer::GetImageIndex(TVekColumn* Column, TVekRecord* Row) {
  char32_t c = FirstChar(Row, Column);
  if (c == 0 || c > 0xFFFF)
    return -1;
  auto it = fMap.find(c);
  return it == fMap.end() ? -1 : it->second + Offset;
}

bool TCheckMarkRenderer::Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) {
  char32_t c = FirstChar(Row, KeyColumn(Column, Row));
  // 'C' shows image 6 + 2 = 8. Other characters, and cells too narrow for the image, draw nothing
  // and leave Rect alone.
  if (c >= U'A' && c <= U'I') {
    TImageList& images = RenderImages();
    int w = images.Width(), h = images.Height();
    int x = (Rect.Left + Rect.Right - w) / 2;
    if (x >= Rect.Left && x + w <= Rect.Right) {
      images.Draw(Canvas, x, (Rect.Top + Rect.Bottom - h) / 2, RenderFirstMark + int(c - U'A'));
      Rect.Left = x + w;
    }
  }
  return true;
}

bool TEntryStatusRenderer::Format(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect&) {
  TVekColumn* key = KeyColumn(Column, Row);
  if (!key || !Row || Row->IsNullC(key))
    return true;
  // Only the first character counts. A status other than N or Y keeps the colours but still
  // returns false, unlike a null one.
  char32_t c = FirstChar(Row, key);
  if (c == U'N') {
    Canvas.Brush().SetColor(RGB(255, 43, 5));
    Canvas.Font().SetColor(clWhite);
  } else if (c == U'Y') {
    Canvas.Brush().SetColor(RGB(0, 251, 158));
    Canvas.Font().SetColor(clBlack);
  }
  return false;
}

std::string TEntryStatusRenderer::GetHint(TVekColumn* Column, TVekRecord* Row) {
  // KeyColumn's fallback to "ID" is not used here, since the hint comes from the master table of
  // the source column.
  TVekColumn* source = Column ? Column->SourceField() : nullptr;
  if (!source || !Row || Row->IsNullC(source) || !source->MasterTable())
    return {};
  try {
    Variant key = Row->ValueC(source);
    // The cell value is the whole one-part key of the master row; a missing row, a missing
    // DESCRIPTION column or an exception gives an empty hint.
    TVekRecord* master = source->MasterTable()->Records()->Find(&key, 1);
    if (!master || !master->Table()->Columns()->Find("DESCRIPTION"))
      return {};
    return master->ValueN("DESCRIPTION").AsString();
  } catch (const Exception&) {
    return {};
  }
}

TSecCodeRenderer::TSecCodeRenderer(TVekTable* Table, TVekColumn* SecBoard, TVekColumn* SecCode,
                                   TVekTable* Securities)
    : fTable(Table), fSecurities(Securities), fSecBoard(SecBoard), fSecCode(SecCode) {
  // Without a code column there is no key to search with. The mode is final, as Initialize runs
  // only from rmUninitialized.
  if (!fSecCode)
    fRendererMode = rmDisabled;
}

void TSecCodeRenderer::Adjust(int& Width) { Width += RenderImages().Width() + 2; }

void TSecCodeRenderer::Initialize() {
  // This runs at the first Render with a row of fTable, so the events can still be assigned after
  // construction. They are asked once; if no securities table results, the renderer stays
  // disabled.
  if (!fSecurities && fOnGetSecurities)
    fOnGetSecurities(fSecurities);
  if (!fSecurities) {
    fRendererMode = rmDisabled;
    return;
  }
  bool single = false;
  Variant board;
  if (fOnGetBoardMarketType)
    fOnGetBoardMarketType(single, board);
  // With a single board its ID serves for all rows and fSecBoard may be null; otherwise the board
  // must come from the row.
  if (single) {
    fBoard = board;
    fRendererMode = rmEnabledWithSingleBoard;
  } else
    fRendererMode = fSecBoard ? rmEnabled : rmDisabled;
}

bool TSecCodeRenderer::Render(TCanvas& Canvas, TVekColumn*, TVekRecord* Row, TRect& Rect) {
  if (!Row || fRendererMode == rmDisabled)
    return false;
  // The stored columns belong to fTable. One row of another table turns the renderer off for good,
  // also for later rows of fTable.
  if (Row->Table() != fTable) {
    fRendererMode = rmDisabled;
    return false;
  }
  if (fRendererMode == rmUninitialized)
    Initialize();
  if (fRendererMode == rmDisabled)
    return false;
  try {
    // The key order is board, then code, and must match the key of the securities table. A failed
    // lookup or conversion leaves the cell without a mark instead of breaking the painting.
    Variant key[2] = {fRendererMode == rmEnabledWithSingleBoard ? fBoard : Row->ValueC(fSecBoard),
                      Row->ValueC(fSecCode)};
    TVekRecord* sec = fSecurities->Records()->Find(key, 2);
    TVekColumn* mark = sec ? fSecurities->Columns()->Find("SYS_CHECKMARK") : nullptr;
    char32_t c = mark ? FirstChar(sec, mark) : 0;
    if (c >= U'A' && c <= U'I')
      DrawImage(Canvas, Rect, RenderFirstMark + int(c - U'A'), true);
  } catch (const Exception&) {
  }
  return false;
}

void RegisterVekRenderers(const std::function<void(const std::string& Name, IRef<IInterface> Intf)>& Register) {
  // These four take column and row with each call and keep no cell state, so one object per name
  // is enough.
  Register("PlusMinus", IRef<IInterface>(new TPlusMinusRenderer));
  Register("CheckMark", IRef<IInterface>(new TCheckMarkRenderer));
  Register("EntryStatus", IRef<IInterface>(new TEntryStatusRenderer));
  // A, C and F show images 20, 21 and 22.
  Register("RtdeStatus", IRef<IInterface>(new TCharMapImageRenderer("ACF", RenderFirstState)));
}

void InstallVekRenderers() {
  RegisterVekRenderers([](const std::string& Name, IRef<IInterface> Intf) { RegisterVekInterface(Name, Intf); });
  // The factories build a new renderer per call because its columns and tables are fixed at
  // construction.
  SetPriceUpDownFactory([](TVekColumn* Delta) { return IRef<IInterface>(new TPriceUpDownRenderer(Delta)); });
  // No events are assigned here, so with null Securities the renderer disables itself at its first
  // Render unless fOnGetSecurities has been set by then.
  SetSecCodeFactory([](TVekTable* Table, TVekColumn* SecBoard, TVekColumn* SecCode, TVekTable* Securities) {
    return IRef<IInterface>(new TSecCodeRenderer(Table, SecBoard, SecCode, Securities));
  });
}
