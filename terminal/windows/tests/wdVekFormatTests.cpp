/*
 * Checks how the terminal turns table values into text, colours and images: number, money and
 * price formats, text clean-up, colour arithmetic, cell renderers, date forms and numbering
 * columns. The plain functions run over lists of inputs with their expected results. Renderers are
 * called on a bare canvas, after which the tests read the brush, font, rectangle or pixels, or
 * they are attached to columns of a real grid that is painted and grabbed into a picture. Their
 * rows come from a shared fixture whose "ID" column supplies the key for images and, without a
 * source column, for the status colours. Renderer registration is global, so the test that
 * installs the renderers also removes them.
 */
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "grid/VekGrid.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/wdVekRegistry.h"
#include "terminal/windows/wdVekFormat.h"

namespace {

TEST(VekFormatNumbers, FormatDouble) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero, so 0.5 gives "1" and -0.5 gives "-1", and a carry may add a
  // digit, as 99.995 becomes "100.00". Decimals are held between 0 and 15: -1 acts as 0, and 127
  // prints 15 places. The values of 1e20 and above leave the fixed form for an exponent whatever
  // the decimals, and the long one is shortened to 12 significant digits.
  struct Case {
    double Value;
    int Decimals;
    const char* Text;
  } cases[] = {
      {1234.5, 0, "1,235"},
      {-0.5, 0, "-1"},
      {0.5, 0, "1"},
      {1.005, 2, "1.01"},        // by its decimal form, not its binary one
      {-2.675, 2, "-2.68"},
      {1234567.125, 3, "1,234,567.125"},
      {99.995, 2, "100.00"},
      {0.0001, 2, "0.00"},
      {12.3, -1, "12"},          // a signed byte of -1 reaches it
      {12.345, 127, "12.345000000000000"},
      {1e20, 2, "1E20"},
      {1.23456789012345e20, 0, "1.23456789012E+20"},
      {nan, 2, "NAN"},
      {inf, 2, "INF"},
      {-inf, 0, "-INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDouble(c.Value, c.Decimals), c.Text) << c.Value << " with " << c.Decimals;
}

TEST(VekFormatNumbers, FormatMoneyAndPrice) {
  // The raw value counts ten-thousandths: 12345678 is 1234.5678 and shows as "1,234.57", and -5000
  // is -0.5 and rounds to "-1". Asking for 9 decimals gives no more than the four that the type
  // holds.
  EXPECT_EQ(FormatMoney(Currency::FromRaw(12345678), 2), "1,234.57");
  EXPECT_EQ(FormatMoney(Currency::FromRaw(-5000), 0), "-1");
  EXPECT_EQ(FormatMoney(Currency::FromRaw(12345), 9), "1.2345");
  TVekTable t("T");
  t.Columns()->Add("P", dtDouble);
  TVekRecord* r = t.Records()->Add({Variant(1.0)});
  // The price takes its decimals from the record. 127 is cut to 15 places, as in FormatDouble.
  r->SetDecimals(127);
  EXPECT_EQ(FormatPrice(2.5, r), "2.500000000000000");
  r->SetDecimals(1);
  // 2.25 is exact in binary, so this shows a half going up to 2.3 and not to the even digit 2.2.
  EXPECT_EQ(FormatPrice(2.25, r), "2.3");
  // Without a record the price has no decimals, so 2.5 rounds to 3.
  EXPECT_EQ(FormatPrice(2.5, nullptr), "3");
}

TEST(VekFormatText, RemoveUnreadableChars) {
  // A run of control characters and blanks shrinks to one blank: the four characters "\r\n" and
  // two blanks between a and b leave a single one. Nothing is trimmed, so a leading control
  // character leaves a blank in front, and two blanks alone leave one.
  std::map<std::string, std::string> cases = {
      {"a\tb", "a b"},
      {"a\r\n  b", "a b"},
      {"  ", " "},
      {"\x01x\x20", " x "},
      {"\xD0\x90\xD0\x91 \xD0\x92", "\xD0\x90\xD0\x91 \xD0\x92"}, // Cyrillic stays
      {"", ""},
  };
  for (auto& [in, out] : cases)
    EXPECT_EQ(RemoveUnreadableChars(in), out);
}

TEST(VekFormatColours, BrightnessEnlightEmphasizeAndContrast) {
  EXPECT_EQ(Brightness(clWhite), 255);
  // The channels are weighted: a plain average of 0, 102 and 0 would be 34, while green alone
  // brings it to 60.
  EXPECT_EQ(Brightness(RGB(0, 102, 0)), 60);
  EXPECT_EQ(Enlight(RGB(10, 20, 30), 0), RGB(10, 20, 30));
  // Channels stop at 255 instead of overflowing into their neighbours.
  EXPECT_EQ(Enlight(RGB(200, 200, 200), 3), RGB(255, 255, 255));
  // a white font on black stays, a dark grey one is lightened
  EXPECT_EQ(Emphasize(clBlack, clWhite), clWhite);
  EXPECT_EQ(Emphasize(clBlack, RGB(40, 40, 40)), RGB(40, 40, 40)) << "30 brighter is enough";
  // Only 20 brighter than the background is too little, so the channels are raised by 18, 35 and
  // 7. Green gains most, and the grey comes out slightly green.
  EXPECT_EQ(Emphasize(clBlack, RGB(20, 20, 20)), RGB(38, 55, 27));
  // on white a dark font stays, a light one is lightened further
  EXPECT_EQ(Emphasize(clWhite, RGB(0, 102, 0)), RGB(0, 102, 0));
  // Red and green stop at 255, while blue goes from 240 to 248.
  EXPECT_EQ(Emphasize(clWhite, RGB(240, 240, 240)), RGB(255, 255, 248));

  // Each colour yields a darker form with four fifths of every channel and a lighter one halfway
  // to white, both rounded down: 193 gives 154 and 224, and 0 gives 0 and 127. Which comes first
  // depends on the colour: the red and the blue put the darker form first, the grey and the cyan
  // the lighter one.
  struct Case {
    TColor Color, First, Second;
  } cases[] = {
      {RGB(100, 100, 100), RGB(177, 177, 177), RGB(80, 80, 80)},
      {RGB(193, 0, 0), RGB(154, 0, 0), RGB(224, 127, 127)},
      {RGB(0, 0, 192), RGB(0, 0, 153), RGB(127, 127, 223)},
      {RGB(0, 192, 191), RGB(127, 223, 223), RGB(0, 153, 152)},
  };
  for (const Case& c : cases) {
    TColor f = 0, s = 0;
    ContrastColors(c.Color, f, s);
    EXPECT_EQ(f, c.First) << std::hex << c.Color;
    EXPECT_EQ(s, c.Second) << std::hex << c.Color;
  }
}

TEST(VekFormatImages, BothSizesLoadAllPositions) {
  InitOffscreenApplication();
  for (int size : {16, 32}) {
    TImageList list;
    LoadRenderImages(list, size);
    EXPECT_EQ(list.Width(), size);
    // Must stop the test on failure, since the loop below reads positions up to 22, the last of
    // the 23.
    ASSERT_EQ(list.Count(), 23);
    for (int i : {0, 1, 6, 14, 20, 22})
      EXPECT_GT(CountBlends(list.Image(i).convertToFormat(QImage::Format_RGB32), clBlack, clBlack,
                            {0, 0, size, size}),
                0)
          << "image " << i << " has ink";
  }
}

// A store with a status master table and a table with an ID (the images' key) and a value.
struct RendererFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("RendererStore");
  TVekTable* status = new TVekTable("ENUM_STATUS");
  TVekTable* table = new TVekTable("T");
  void SetUp() override {
    store->AddTable(status);
    store->AddTable(table);
    status->Columns()->Add("CODE", dtAnsiString)->SetLength(1);
    status->Columns()->Add("DESCRIPTION", dtAnsiString)->SetLength(40);
    status->SetPrimaryKey("CODE");
    status->Insert({"N", "Not accepted"});
    status->Insert({"Y", "Accepted"});
    // Four long, enough for the four UTF-8 bytes of the emoji used as an unknown character below.
    table->Columns()->Add("ID", dtAnsiString)->SetLength(4);
    table->Columns()->Add("V", dtDouble);
  }
  // Gives exactly the values for ID and V. Tests that add more columns call Records()->Add
  // themselves, with the values in column order.
  TVekRecord* Row(const Variant& id, const Variant& v) { return table->Records()->Add({id, v}); }
  TVekColumn* Col(const char* n) { return table->Columns()->Names(n); }
};

TEST_F(RendererFixture, ImageMapsAndMarksDrawOnlyKnownCharacters) {
  // The image index is the first state's position plus the character's place in the map: A, C and
  // F are places 0, 1 and 2 and give 20, 21 and 22. A character outside the map, an empty text and
  // null give -1.
  TCharMapImageRenderer rtde("ACF", RenderFirstState);
  struct Case {
    const char* Id;
    int Index;
  } cases[] = {{"A", 20}, {"C", 21}, {"F", 22}, {"B", -1}, {"\xF0\x9F\x98\x80", -1}, {"\xD0\x90", -1}, {"", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(rtde.GetImageIndex(Col("ID"), Row(c.Id, 1.0)), c.Index) << c.Id;
  EXPECT_EQ(rtde.GetImageIndex(Col("ID"), Row(Variant::MakeNull(), 1.0)), -1);

  // nothing drawn: the canvas stays white
  for (const char* id : {"B", "\xF0\x9F\x98\x80"}) {
    QImage img = MakeTestImage(60, 20);
    TCanvas canvas(&img);
    TRect r{0, 0, 60, 20};
    rtde.Render(canvas, Col("ID"), Row(id, 1.0), r);
    // Ends the painting before the image is read; the same order is kept for the marks below.
    canvas.Release();
    EXPECT_EQ(CountColor(img, clWhite), 60 * 20) << id;
  }
  TCheckMarkRenderer marks;
  int w = 0;
  marks.Adjust(w);
  // The marks ask for a fixed column width of 50, here starting from 0.
  EXPECT_EQ(w, 50);
  QImage img = MakeTestImage(50, 20);
  TCanvas canvas(&img);
  TRect r{0, 0, 50, 20};
  // Render answers true although nothing is drawn, so its result says nothing about ink; the pixel
  // count below does.
  EXPECT_TRUE(marks.Render(canvas, Col("ID"), Row("J", 1.0), r));
  canvas.Release();
  EXPECT_EQ(CountColor(img, clWhite), 50 * 20) << "J draws nothing";
}

TEST_F(RendererFixture, EntryStatusColoursAndHints) {
  table->Columns()->Add("ST", dtAnsiString)->SetLength(1);
  // A lookup column: the value of ST is searched as CODE in ENUM_STATUS, and DESCRIPTION is shown.
  // ST is the source column from which the renderer takes its key.
  TVekColumn* text = table->Columns()->Add("STTEXT", "ENUM_STATUS", "ST", "CODE", "DESCRIPTION");
  TVekColumn* plain = Col("V");
  TEntryStatusRenderer r;
  TCanvas canvas;
  TRect rect{0, 0, 50, 16};
  struct Case {
    const char* St;
    TColor Brush, Font;
    const char* Hint;
  } cases[] = {{"N", RGB(255, 43, 5), clWhite, "Not accepted"},
               {"Y", RGB(0, 251, 158), clBlack, "Accepted"},
               {"Q", clYellow, clBlue, ""}}; // no status row: colours kept, empty hint
  for (const Case& c : cases) {
    // Set anew for every case. The unknown status "Q" must leave exactly these two colours, and no
    // colour of the case before may remain.
    canvas.Brush().SetColor(clYellow);
    canvas.Font().SetColor(clBlue);
    TVekRecord* row = table->Records()->Add({"x", 1.0, c.St});
    EXPECT_FALSE(r.Format(canvas, text, row, rect)) << c.St;
    EXPECT_EQ(canvas.Brush().Color(), c.Brush) << c.St;
    EXPECT_EQ(canvas.Font().Color(), c.Font) << c.St;
    EXPECT_EQ(r.GetHint(text, row), c.Hint) << c.St;
  }
  // The ID holds the known code "N", yet it does not replace the null status: Format answers true,
  // unlike for the cells with a value, and the hint stays empty.
  TVekRecord* nullStatus = table->Records()->Add({"N", 1.0, Variant::MakeNull()});
  EXPECT_TRUE(r.Format(canvas, text, nullStatus, rect)) << "null cell";
  EXPECT_EQ(r.GetHint(text, nullStatus), "");
  // without a source column the key is the row table's "ID"
  canvas.Brush().SetColor(clWhite);
  // ID is "N" and ST is "Y", so the colour expected below, that of "N", shows that the key came
  // from ID.
  EXPECT_FALSE(r.Format(canvas, plain, table->Records()->Add({"N", 1.0, "Y"}), rect));
  EXPECT_EQ(canvas.Brush().Color(), RGB(255, 43, 5));
  EXPECT_EQ(r.GetHint(plain, table->Records()->Add({"N", 1.0, "Y"})), "") << "no source column";
}

TEST_F(RendererFixture, RegistrationGivesTheFourNamedRenderers) {
  std::map<std::string, IRef<IInterface>> got;
  // Collected in a map, so the four counted below are four different names.
  RegisterVekRenderers([&](const std::string& n, IRef<IInterface> i) { got[n] = i; });
  ASSERT_EQ(got.size(), 4u);
  for (auto& [n, i] : got)
    EXPECT_TRUE(Supports<IVekRender>(i)) << n;
  EXPECT_TRUE(Supports<IHintProvider>(got["EntryStatus"]));
  auto rtde = Supports<TCharMapImageRenderer>(got["RtdeStatus"]);
  ASSERT_TRUE(rtde);
  // The same first image as in the mapping test above, where A gave 20.
  EXPECT_EQ(rtde->Offset, 20);
}

TEST_F(RendererFixture, InstalledIntoTheRegistryInPlaceOfTheStandIns) {
  // Starts from an empty registry, so nothing registered earlier can satisfy the lookups.
  ClearVekInterfaces();
  RegisterPlainTextRenderers();
  // Names are found without regard to case; "checkmark" and "CheckMark" reach the same entry here
  // and below.
  ASSERT_TRUE(Supports<TPlainTextRenderer>(FindVekInterface("checkmark")));
  InstallVekRenderers();
  EXPECT_FALSE(Supports<TPlainTextRenderer>(FindVekInterface("CheckMark")));
  EXPECT_TRUE(Supports<IVekRender>(FindVekInterface("checkmark")));
  EXPECT_TRUE(Supports<TPriceUpDownRenderer>(MakePriceUpDownRenderer(nullptr)));
  // The factories and the registry outlive the test, so both are emptied to keep the installed
  // renderers out of later tests.
  SetPriceUpDownFactory({});
  SetSecCodeFactory({});
  ClearVekInterfaces();
}

TEST_F(RendererFixture, DrawImageSlotIsSkippedWhenItDoesNotFit) {
  TCanvas canvas;
  TRect narrow{0, 0, 10, 16};
  // Index -1 has no picture, so only the rectangle matters. Ten pixels cannot hold an image 16
  // wide, and the rectangle is left as it was.
  TBaseRenderer::DrawImage(canvas, narrow, -1, false);
  EXPECT_EQ(narrow, (TRect{0, 0, 10, 16}));
  TRect wide{10, 0, 100, 16};
  // The slot is taken even without a picture: 16 for the image and 4 for the gap move Left from 10
  // to 30. Texts in rows with and without an image therefore start at the same place.
  TBaseRenderer::DrawImage(canvas, wide, -1, false);
  EXPECT_EQ(wide.Left, 10 + 16 + 4);
  TRect right{10, 0, 100, 16};
  // With true the slot is taken from the right edge instead, and Right goes from 100 to 80.
  TBaseRenderer::DrawImage(canvas, right, -1, true);
  EXPECT_EQ(right.Right, 100 - 16 - 4);
}

TEST_F(RendererFixture, SecCodeModes) {
  TVekTable& secs = *new TVekTable("SECS");
  store->AddTable(&secs);
  secs.Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
  secs.Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  secs.Columns()->Add("SYS_CHECKMARK", dtAnsiString)->SetLength(1);
  // Board and code form the key together, so a renderer needs both values to find a security's
  // row.
  secs.SetPrimaryKey("BOARDID,SECID");
  secs.Insert({"TQBR", "SBER", "C"});
  TVekColumn* board = table->Columns()->Add("BOARDID", dtAnsiString);
  board->SetLength(8);
  TVekColumn* code = table->Columns()->Add("SECID", dtAnsiString);
  code->SetLength(8);
  TVekRecord* row = table->Records()->Add({"x", 1.0, "TQBR", "SBER"});
  TCanvas canvas;
  TRect rect{0, 0, 100, 16};

  // Without a code column there is nothing to look up, and the mode is already disabled before any
  // Render.
  TSecCodeRenderer noCode(table, board, nullptr, &secs);
  EXPECT_EQ(noCode.Mode(), rmDisabled);

  TSecCodeRenderer plain(table, board, code, &secs);
  plain.Render(canvas, code, row, rect);
  EXPECT_EQ(plain.Mode(), rmEnabled);
  EXPECT_EQ(rect.Right, 100 - 16 - 4) << "the mark takes its slot";

  TSecCodeRenderer single(table, nullptr, code, nullptr);
  // The table has no board column for this renderer, so the callbacks supply what is missing: the
  // securities table, and the single board "TQBR" to pair with each row's code.
  single.fOnGetSecurities = [&](TVekTable*& s) { s = &secs; };
  single.fOnGetBoardMarketType = [](bool& one, Variant& b) {
    one = true;
    b = "TQBR";
  };
  // Render narrows the rectangle passed to it, so it is set again before each call whose result is
  // measured.
  rect = {0, 0, 100, 16};
  single.Render(canvas, code, row, rect);
  EXPECT_EQ(single.Mode(), rmEnabledWithSingleBoard);
  EXPECT_EQ(rect.Right, 80);

  // Has the securities table but neither a board column nor a single board, so the key stays
  // incomplete and Render switches it off.
  TSecCodeRenderer noBoard(table, nullptr, code, &secs);
  rect = {0, 0, 100, 16};
  noBoard.Render(canvas, code, row, rect);
  EXPECT_EQ(noBoard.Mode(), rmDisabled);

  // A record of SECS itself, while `plain` was made for the rows of `table`.
  TVekRecord* foreign = secs.Records()->Find({Variant("TQBR"), Variant("SBER")});
  plain.Render(canvas, code, foreign, rect);
  EXPECT_EQ(plain.Mode(), rmDisabled) << "a row of another table disables it for good";
  rect = {0, 0, 100, 16};
  plain.Render(canvas, code, row, rect);
  // The same row took a slot before; now the rectangle keeps its full width, because the renderer
  // stays disabled.
  EXPECT_EQ(rect.Right, 100);
}

// Pixel probes: grids over a table with renderers attached.
struct RenderedGridFixture : RendererFixture {
  std::unique_ptr<TVekGrid> grid;
  // Keeps the grid in the member, so a test can still ask it for cell bounds that fit the returned
  // picture. The view is set and the events are processed before the grab, so the cells are laid
  // out and painted by then.
  QImage Shot(TVekView* view) {
    grid = std::make_unique<TVekGrid>();
    TFont f;
    PinFont(f);
    grid->SetFont(f);
    grid->resize(400, 120);
    grid->SetView(view);
    grid->show();
    QApplication::processEvents();
    QImage img = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // QImage::save does not create folders, and the tests save their pictures here after this
    // call.
    QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
    return img;
  }
  void TearDown() override { grid.reset(); }
  // pixels of a column's cells whose hue leans to the colour's strongest channel (text is antialiased)
  int Count(const QImage& img, TColor c, int col) {
    // Only the left and right edges come from row 0. The scan runs from its top to the bottom of
    // the picture and so takes in all rows of the column.
    TRect cell = grid->GetActualCellBounds({col, 0});
    int n = 0;
    for (int y = cell.Top; y < img.height(); ++y)
      for (int x = cell.Left; x < cell.Right; ++x) {
        TColor p = PixelAt(img, x, y);
        int r = GetRValue(p), g = GetGValue(p), b = GetBValue(p);
        // Blended letter edges rarely hit the exact colour, so a lead of one channel is enough:
        // green must exceed red and blue by more than 40, and red must exceed green by more than
        // 60 and blue by more than 30.
        if (GetGValue(c) > GetRValue(c) ? g > r + 40 && g > b + 40 : r > g + 60 && r > b + 30)
          ++n;
      }
    return n;
  }
};

TEST_F(RenderedGridFixture, PlusMinusColoursAreDrawn) {
  Row("a", 12.5);
  Row("b", -7.25);
  Col("V")->Renderer = IRef<IInterface>(new TPlusMinusRenderer);
  TVekView* view = table->Views()->Add("All", "", "");
  QImage img = Shot(view);
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/PlusMinusRenderer.png");
  int vcol = grid->VekColumns().Find("V")->Index();
  EXPECT_GT(Count(img, RGB(0, 102, 0), vcol), 3) << "positive in dark green";
  EXPECT_GT(Count(img, RGB(223, 0, 41), vcol), 3) << "negative in red";
  // The neighbouring column has no renderer, so it must stay free of red.
  EXPECT_EQ(Count(img, RGB(223, 0, 41), vcol - 1), 0);
}

TEST_F(RenderedGridFixture, PriceArrowIsLeftOfTheTextAndMarkIsCentred) {
  TVekColumn* delta = table->Columns()->Add("D", dtDouble);
  TVekColumn* mark = table->Columns()->Add("M", dtAnsiString);
  mark->SetLength(1);
  // Values in column order: ID "C", V 101.5, D 2.0 and M "A". The positive D calls for the up
  // arrow beside V, and the mark follows ID, not the "A" in its own cell.
  table->Records()->Add({"C", 101.5, 2.0, "A"});
  Col("V")->Renderer = IRef<IInterface>(new TPriceUpDownRenderer(delta));
  mark->Renderer = IRef<IInterface>(new TCheckMarkRenderer);
  TVekView* view = table->Views()->Add("All", "", "");
  QImage img = Shot(view);
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/PriceUpDownRenderer.png");
  TVekGridColumn* v = grid->VekColumns().Find("V");
  TRect cell = grid->GetActualCellBounds({v->Index(), 0});
  // the arrow's green and the text's leftmost ink
  int arrowRight = -1, textLeft = 1 << 30;
  for (int y = cell.Top; y < cell.Bottom; ++y)
    for (int x = cell.Left; x < cell.Right; ++x) {
      TColor c = PixelAt(img, x, y);
      // The arrow is matched by its exact green and the text by being dark in all three channels;
      // 150 in green keeps the arrow's own pixels out of the second test.
      if (c == RGB(0, 150, 0))
        arrowRight = std::max(arrowRight, x);
      else if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100)
        textLeft = std::min(textLeft, x);
    }
  ASSERT_GE(arrowRight, 0) << "the up arrow is drawn";
  EXPECT_LT(arrowRight, textLeft) << "left of the text";

  TVekGridColumn* m = grid->VekColumns().Find("M");
  ASSERT_TRUE(m);
  int w = 0;
  TCheckMarkRenderer().Adjust(w);
  // The column takes the width that the marks ask for. This changes the layout, so the picture is
  // grabbed again and the cell bounds are read afterwards.
  m->SetWidth(w);
  img = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/CheckMarkRenderer.png");
  TRect mc = grid->GetActualCellBounds({m->Index(), 0});
  int minX = 1 << 30, maxX = -1;
  for (int y = mc.Top; y < mc.Bottom; ++y)
    for (int x = mc.Left; x < mc.Right; ++x)
      if (PixelAt(img, x, y) == RGB(230, 200, 0)) { // mark C by the row's ID
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  ASSERT_GE(maxX, 0) << "mark C is drawn";
  int centre = (mc.Left + mc.Right) / 2;
  // Together these two checks make the flag start no further right than just past the centre and
  // end no more than 8 pixels short of it. The last two keep more than 10 pixels free at the left
  // and about as many at the right.
  EXPECT_LE(minX, centre + 1);
  EXPECT_GE(maxX + 8, centre) << "the flag lies around the cell's centre";
  EXPECT_GT(minX, mc.Left + 10);
  EXPECT_LT(maxX, mc.Right - 10);
}

} // namespace

namespace {

// One date form: the terminal's settings give "24.10.2025" wherever the format settings are read
// (grids, filter descriptions), and a date edit shows the same form.
TEST(VekDateForm, TheTerminalsFormReachesTextsAndDateEdits) {
  TFormatSettings fs;
  UseTerminalDateForm(fs);
  const TDateTime day = EncodeDate(2025, 10, 24);
  EXPECT_EQ(DateToStr(day, fs), "24.10.2025");
  // "ddddd" stands for the short date format, so this text changes along with the settings and
  // must agree with DateToStr.
  EXPECT_EQ(FormatDateTime("ddddd", day, fs), "24.10.2025");
  // A slash in the short format stands for the date separator, so "d/m/yy" with '-' becomes
  // "d-M-yy", while a dot written out is kept. The month turns into a capital M because Qt reads a
  // small m as minutes.
  struct {
    const char* Short;
    char Separator;
    const char* Qt;
  } cases[] = {{"dd.MM.yyyy", '.', "dd.MM.yyyy"}, {"MM/dd/yyyy", '/', "MM/dd/yyyy"}, {"d/m/yy", '-', "d-M-yy"},
               {"yyyy/mm/dd", '.', "yyyy.MM.dd"}};
  for (const auto& c : cases) {
    TFormatSettings s;
    s.ShortDateFormat = c.Short;
    s.DateSeparator = c.Separator;
    EXPECT_EQ(QtShortDateFormat(s), c.Qt) << c.Short;
  }
  EXPECT_EQ(QtShortDateFormat(fs), "dd.MM.yyyy");
}

// Numbers of things read as identifiers: trade, order and record numbers and sequence numbers lose
// their digit grouping; quantities and values keep it.
TEST(VekDateForm, NumberingColumnsShowNoDigitGrouping) {
  TVekTable t("Trades");
  // Both name and type count: BUYSELLNO ends like ORDERNO but is a char column, and QUANTITY is an
  // integer with another kind of name. RecNo is accepted in mixed case, while a bare NO is not.
  struct {
    const char* Name;
    TVekDataType Type;
    bool Numbering;
  } cases[] = {{"TRADENO", dtInt64, true}, {"ORDERNO", dtInt64, true}, {"RecNo", dtInt32, true},
               {"SEQNUM", dtInt64, true}, {"QUANTITY", dtInt64, false}, {"VALUE", dtDouble, false},
               {"BUYSELLNO", dtChar, false}, {"NO", dtInt32, false}};
  for (const auto& c : cases) EXPECT_EQ(IsNumberingColumn(t.Columns()->Add(c.Name, c.Type)), c.Numbering) << c.Name;
  EXPECT_FALSE(IsNumberingColumn(nullptr));
  TFormatSettings fs;
  EXPECT_EQ(WithoutThousands("1,234,567,890", fs), "1234567890");
  // The separator is a string and may take several bytes; the no-break space is removed as a
  // whole, both bytes at once.
  fs.ThousandSeparator = "\xC2\xA0";
  EXPECT_EQ(WithoutThousands("1\xC2\xA0" "234\xC2\xA0" "567", fs), "1234567");
  fs.ThousandSeparator.clear();
  // With an empty separator there is nothing to remove, and a blank is not taken for one by
  // itself.
  EXPECT_EQ(WithoutThousands("1 234", fs), "1 234");
}

} // namespace
