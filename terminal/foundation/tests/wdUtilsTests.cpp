/*
 * Checks the helpers of wdUtils: colour arithmetic, HSV conversion, file names, rounding of times,
 * day counts split by leap year, numeric text and name=value lists. Most tests compare fixed
 * inputs with fixed results, and the tables favour limits such as midnight, year ends and full
 * colour channels.
 */
#include <gtest/gtest.h>

#include "terminal/foundation/wdUtils.h"

TEST(wdUtils, ColourArithmetic) {
  EXPECT_EQ(RGB(50, 100, 128), Darker(RGB(100, 200, 255), 0.5)); // 127.5 rounds to even
  // Factors above 1 brighten, and 200 * 2 = 400 is held at 255.
  EXPECT_EQ(RGB(255, 255, 255), Darker(RGB(200, 200, 200), 2));
  // The amount is added to each channel, and 250 + 10 stops at 255.
  EXPECT_EQ(RGB(110, 255, 20), Lighter(RGB(100, 250, 10), 10));
  // Each channel is the mean of the two colours. Here 127.5 becomes 127, unlike in Darker above.
  EXPECT_EQ(RGB(50, 100, 127), MixColors(RGB(0, 0, 255), RGB(100, 200, 0)));
  EXPECT_TRUE(IsDark(RGB(127, 128, 128)));
  EXPECT_FALSE(IsDark(RGB(128, 128, 128)));
}

TEST(wdUtils, HsvBothWays) {
  struct Case {
    TColor Color;
    double H, S, V;
  } cases[] = {
      {RGB(255, 0, 0), 0, 1, 255},     {RGB(0, 255, 0), 120, 1, 255},    {RGB(0, 0, 255), 240, 1, 255},
      {RGB(255, 0, 255), 300, 1, 255}, {RGB(128, 128, 128), 0, 0, 128},  {RGB(0, 0, 0), 0, 0, 0},
      {RGB(255, 255, 0), 60, 1, 255},  {RGB(0, 128, 128), 180, 1, 128},
  };
  for (const auto& c : cases) {
    const THSVColor h = RGBToHSV(c.Color);
    EXPECT_DOUBLE_EQ(c.H, h.Hue) << std::hex << c.Color;
    EXPECT_DOUBLE_EQ(c.S, h.Saturation);
    EXPECT_DOUBLE_EQ(c.V, h.Value);
    // Converting back must give the very same colour, so rounding may not lose a step in either
    // direction.
    EXPECT_EQ(c.Color, HSVToRGB(h));
  }
  EXPECT_EQ(RGB(255, 0, 0), HSVToRGB({360, 1, 255})); // hue brought into 0..359
  EXPECT_EQ(RGB(255, 0, 0), HSVToRGB({-360, 1, 255}));
  EXPECT_EQ(RGB(255, 128, 128), Saturate(RGB(255, 0, 0), 0.5));
  // The saturation of about 0.5 times 3 would exceed 1 and is held there, which gives pure red
  // again.
  EXPECT_EQ(RGB(255, 0, 0), Saturate(RGB(255, 128, 128), 3));
}

TEST(wdUtils, NormalizeFileName) {
  // Each of the ten characters, the tab included, is replaced by one dash, so the length stays the
  // same.
  EXPECT_EQ("a-b-c-d-e-f-g-h-i-j-k", NormalizeFileName("a\\b/c:d*e?f\"g<h>i|j\tk"));
  EXPECT_EQ("Котировки 2024.csv", NormalizeFileName("Котировки 2024.csv"));
}

TEST(wdUtils, RoundTimeToMinutes) {
  struct Case {
    TDateTime In;
    TDateTime Out;
  } cases[] = {
      {EncodeDateTime(2024, 5, 1, 10, 15, 30, 500), EncodeTime(10, 16, 0, 0)},
      {EncodeDateTime(2024, 5, 1, 10, 59, 0, 0), EncodeTime(11, 0, 0, 0)},
      {EncodeDateTime(2024, 5, 1, 23, 59, 59, 999), EncodeTime(0, 0, 0, 0)},
  };
  // A part of a minute rounds up and a whole minute stays. The date is dropped, so 23:59:59.999
  // wraps round to 0:00.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.Out, RoundTimeToMinutes(c.In));
}

TEST(wdUtils, CBR_DaysBetween) {
  struct Case {
    TDateTime From, To;
    int Ordinary, Leap;
  } cases[] = {
      {EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31), 364, 0},
      {EncodeDate(2023, 12, 31), EncodeDate(2024, 1, 1), 0, 1},
      {EncodeDate(2023, 12, 1), EncodeDate(2024, 3, 1), 30, 61},
      {EncodeDate(2023, 6, 1), EncodeDate(2025, 6, 1), 365, 366},
      {EncodeDate(2020, 2, 28) + 0.9, EncodeDate(2020, 3, 1) + 0.1, 0, 2},
      {EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 1), 0, 0},
      {EncodeDate(2023, 5, 3), EncodeDate(2023, 5, 1), -2, 0},
      {EncodeDate(1999, 12, 31), EncodeDate(2001, 1, 1), 1, 366},
  };
  // The start day is not counted and the end day is. From 2023-12-01 to 2024-03-01 that gives 30
  // days in 2023 and 31 + 29 + 1 = 61 in 2024. Times of day are ignored, and reversed dates give
  // negative counts.
  for (const auto& c : cases) {
    // Starting from -99 shows that both results are written, even when they are 0.
    int o = -99, l = -99;
    CBR_DaysBetween(c.From, c.To, o, l);
    EXPECT_EQ(c.Ordinary, o) << c.From << " " << c.To;
    EXPECT_EQ(c.Leap, l) << c.From << " " << c.To;
  }
  // the cached current year gives the same split as any other
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  int o, l;
  // Runs from the last day of the previous year to the first day of the next, so it counts the
  // whole current year plus one day of the following one.
  CBR_DaysBetween(EncodeDate(y, 1, 1) - 1, EncodeDate(y + 1, 1, 1), o, l);
  auto isLeap = [](int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; };
  EXPECT_EQ((isLeap(y) ? 0 : 365) + (isLeap(y + 1) ? 0 : 1), o);
  EXPECT_EQ((isLeap(y) ? 366 : 0) + (isLeap(y + 1) ? 1 : 0), l);
}

TEST(wdUtils, TextHelpers) {
  EXPECT_EQ("a ", AddTrailingSpace("a"));
  EXPECT_EQ("", AddTrailingSpace(""));
  // The separator is a global setting, so it is saved here and restored after the two checks that
  // depend on it.
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ("-1234,5", CleanNumericString("- 1 234,5 руб."));
  // With a comma as the separator the dot is no decimal point and is dropped, which leaves 12.
  EXPECT_EQ("12", FormatAsPrice("1.2"));
  FormatSettings().DecimalSeparator = saved;
  EXPECT_TRUE(MatchStr("B", {"A", "B"}));
  EXPECT_FALSE(MatchStr("b", {"A", "B"}));
  // The lowest byte comes first: 0x7F is 127 and the highest byte, 0x01, is the last number.
  EXPECT_EQ("127.0.0.1", IpToStr(0x0100007F));
  EXPECT_TRUE(CtrlAPressed(65, ssCtrlFlag));
  EXPECT_FALSE(CtrlAPressed(65, 0));
  EXPECT_FALSE(CtrlAPressed(66, ssCtrlFlag));
}

TEST(wdUtils, StringsHelper) {
  TStringList list;
  list.SetText("A=1\r\nB= 2 \r\nx\r\nx");
  TStringsHelper h{list};
  EXPECT_TRUE(h.HasParam("B"));
  EXPECT_EQ("2", h.GetParam("B"));
  EXPECT_EQ("", h.GetParam("C"));
  // Only the first of the two equal lines goes, which takes the count from 4 to 3.
  h.Delete("x");
  EXPECT_EQ(3, list.Count());
  h.AppendParam("A", "9");
  // An empty value is not added unless the third argument asks for it, as the second attempt does.
  h.AppendParam("C", "");
  EXPECT_FALSE(h.HasParam("C"));
  h.AppendParam("C", "", true);
  EXPECT_TRUE(h.HasParam("C"));
  h.ReplaceParam("A", "5");
  EXPECT_EQ("5", h.GetParam("A"));
  // Replacing with an empty value removes the name, while replacing a name that is absent, as with
  // D below, adds it.
  h.ReplaceParam("A", "");
  EXPECT_FALSE(h.HasParam("A"));
  h.ReplaceParam("D", "4");
  h.DeleteParam("B");
  EXPECT_EQ("x\r\nC=\r\nD=4\r\n", list.Text());
}

TEST(wdUtils, WriteEventLogDoesNotFailWithoutADaemon) {
  WriteEventLog("QuellbarTest", "event log line", EVENTLOG_WARNING_TYPE, 1, 2);
  // A percent sign in the message must be taken as text and not as a format.
  WriteEventLog("QuellbarTest", "100% done", EVENTLOG_INFORMATION_TYPE);
}
