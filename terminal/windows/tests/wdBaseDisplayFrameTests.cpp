/*
 * Runs TfrBaseDisplay off screen through a small subclass that counts caption builds and resource
 * switches and can make a switch fail. Most tests take a fresh display from the fixture, edit the
 * parameters of its context or hand it a drag payload, and then check the returned value, the
 * counters and what is left in the parameters. The name, drop rule and payload tests call static
 * or free functions and need no display. Expected texts such as the board title for TQBR rest on
 * the data that the fixture headers set up.
 */
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseDisplayFrame.h"
#include "WindowsFixture.h"

namespace {

// The context is held by reference count, and GetContext hands out the same object, so a test that
// edits Context->Params changes what the base class reads through GetContext. SetContext and
// CopyToClipboard do nothing here.
class TTestDisplay : public TfrBaseDisplay {
public:
  explicit TTestDisplay(QWidget* owner = nullptr, std::string code = "Quotes")
      : TfrBaseDisplay(owner), Context(new TTestBrowseContext(std::move(code))) {}
  IRef<IVekContext> GetContext() override { return IRef<IVekContext>(Context.get()); }
  void SetContext(IVekContext*) override {}
  void CopyToClipboard(bool) override {}
  std::string LayoutCode() override { return Context->Code; }
  // Counts the build, then puts "Body" after the text of the base class, so a test sees exactly
  // which marks the base puts in front.
  std::string FormatCaption(bool Rebuild) override {
    ++Formats;
    return TfrBaseDisplay::FormatCaption(Rebuild) + "Body";
  }
  // The count goes up before the throw, so a failed switch is counted as well.
  void SwitchResource() override {
    ++Switches;
    if (FailSwitch)
      throw Exception("no such board");
  }
  void UrlBarOn() { CreateUrlBar(true); }
  IRef<TTestBrowseContext> Context;
  int Formats = 0, Switches = 0;
  bool FailSwitch = false;
};

// Qt needs the application object before the first widget, so it is set up once for the suite.
// Members are destroyed in reverse order: the display goes first, while scope still exists, so
// keep scope declared above it.
struct DisplayFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TTestDisplay> display = std::make_unique<TTestDisplay>();
};

TEST_F(DisplayFixture, CaptionMarks) {
  struct Case {
    bool Delayed, Forbidden;
    const char* Caption;
  } cases[] = {{false, false, "Body"},
               {true, false, "[Delayed] Body"},
               {false, true, "Access denied: Body"},
               {true, true, "Access denied: [Delayed] Body"}};
  // A new display for each case keeps the flags of one case out of the next. With both flags set
  // the access mark comes before the delay mark.
  for (const Case& c : cases) {
    TTestDisplay d;
    d.SetDelayed(c.Delayed);
    d.SetForbidden(c.Forbidden);
    d.UpdateCaption(true);
    EXPECT_EQ(d.Caption(), c.Caption);
  }
  display->SetDelayed(true);
  // Read after the first SetDelayed(true), which is a real change. The two calls that follow
  // repeat values already held, so the count must stay the same.
  int formats = display->Formats;
  display->SetDelayed(true);
  display->SetForbidden(false);
  EXPECT_EQ(display->Formats, formats) << "the same value again does not rebuild";
}

// Each parameter that is shown adds its text and " - ", so the result ends in a separator and an
// empty result has none.
TEST_F(DisplayFixture, DisplayParamsTakesEnabledVisibleParameters) {
  TVekStore store("DisplayParamsStore");
  auto* boards = new TVekTable("Boards");
  auto* t = new TVekTable("T");
  store.AddTable(boards);
  store.AddTable(t);
  boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
  boards->Columns()->Add("Title", dtAnsiString);
  boards->SetPrimaryKey("Code");
  boards->Insert({"TQBR", "T+ Shares"});
  t->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
  // A lookup column: it takes the row of Boards whose Code equals BOARDID and yields its Title, so
  // TQBR is shown as "T+ Shares".
  t->Columns()->Add("BoardTitle", "Boards", "BOARDID", "Code", "Title");
  t->Columns()->Add("SECID", dtAnsiString)->SetLength(8);

  TVekParams p;
  p.Add("BOARDID", "TQBR");                 // looked up
  p.Add("SECID;other", "  SBER ")->SetOptions({poNoLookup}); // raw, trimmed, name cut at ";"
  p.Add("FIRM", "F1")->SetOptions({poFirmId}); // no column, firm id
  p.Add("NOCOL", "x");                          // no column: nothing
  // These two reuse the name of a column that exists, so only the visible and enabled flags can
  // keep them out of the text.
  p.Add("SECID", "hidden")->SetVisible(false);
  p.Add("SECID", "off")->SetEnabled(false);
  EXPECT_EQ(TfrBaseDisplay::DisplayParams(t, &p), "T+ Shares - SBER - F1 - ");
  // With no table there is no column to match, so only the firm id, which needs none, is left.
  EXPECT_EQ(TfrBaseDisplay::DisplayParams(nullptr, &p), "F1 - ");
  EXPECT_EQ(TfrBaseDisplay::DisplayParams(t, nullptr), "");
}

// The limit counts letters, not bytes. Up to 35 letters stay whole, and 36 are cut to 32 plus
// "...". The Cyrillic letter takes two bytes, so 35 letters are 70 bytes and must survive, while
// 36 are 72 bytes and are cut after byte 64.
TEST(DisplayNames, ItemDisplayName) {
  std::string cyr;
  for (int i = 0; i < 36; ++i)
    cyr += "\xD0\x96"; // Ж
  struct Case {
    std::string Name, Shown;
  } cases[] = {
      {std::string(35, 'a'), std::string(35, 'a')},
      {std::string(36, 'a'), std::string(32, 'a') + "..."},
      {cyr.substr(0, 70), cyr.substr(0, 70)},
      {cyr, cyr.substr(0, 64) + "..."},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TfrBaseDisplay::ItemDisplayName(c.Name), c.Shown) << c.Name;
}

TEST(DisplayDrop, RuleByCodeAndIgnoredActions) {
  const char* codes[] = {"Quotes", "SecTrades", "HistByPeriod", "Chart", "Secs", "AllTrades", "News"};
  // Paired by index with the first four codes: Quotes is refused by iaNoQuotes, SecTrades by
  // iaNoTrades and so on. Keep both arrays in the same order.
  TIgnoreAction refusing[] = {iaNoQuotes, iaNoTrades, iaNoHistory, iaNoChart};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(TfrBaseDisplay::DropRuleAccepts(codes[c], 0), c < 4) << codes[c];
    for (TIgnoreAction a : {iaNoTrades, iaNoQuotes, iaNoChart, iaNoHistory, iaNoListing}) {
      // The test c < 4 must come first, because refusing has four entries while c runs to 6.
      // iaNoListing matches none of them, so it refuses no code.
      bool want = c < 4 && refusing[c] != a;
      EXPECT_EQ(TfrBaseDisplay::DropRuleAccepts(codes[c], IgnoreBit(a)), want) << codes[c] << " ignoring " << a;
    }
  }
}

// A payload is exactly three lines: market number, board and security. The bad samples have too
// few or too many fields, a market that is no number, is negative or does not fit 32 bits, an
// empty board, or a space or tab inside a code.
TEST(DisplayDrop, PayloadIsParsedStrictly) {
  EXPECT_EQ(ParseDragSecurity(EncodeDragSecurity({1, "TQBR", "SBER"})), (TDragSecurity{1, "TQBR", "SBER"}));
  for (const char* bad : {"", "1\nTQBR", "1\nTQBR\nSBER\nX", "x\nTQBR\nSBER", "-1\nTQBR\nSBER", "1\n\nSBER",
                          "1\nTQ BR\nSBER", "99999999999\nTQBR\nSBER", "1\nTQBR\nSB\tER"})
    EXPECT_FALSE(ParseDragSecurity(bad)) << bad;
  QMimeData other;
  // The text itself has the right three fields, so the refusal can only come from its being stored
  // as plain text and not under the security format.
  other.setText("1\nTQBR\nSBER");
  EXPECT_FALSE(SecurityFromMime(&other)) << "plain text is not a security";
}

TEST_F(DisplayFixture, DragOverFollowsTheMarketTheGridAndTheSource) {
  std::unique_ptr<QMimeData> shares(MakeSecurityMime({1, "TQBR", "SBER"}));
  std::unique_ptr<QMimeData> bonds(MakeSecurityMime({2, "TQOB", "SU26"}));
  std::unique_ptr<QMimeData> unknown(MakeSecurityMime({9, "X", "Y"}));
  QMimeData malformed;
  // Carries the right format but only two fields, so the refusal comes from parsing and not from a
  // missing format.
  malformed.setData(SecurityMimeType, "1\nTQBR");
  EXPECT_TRUE(display->FrameDragOver(display.get(), nullptr, shares.get()));
  EXPECT_FALSE(display->FrameDragOver(display.get(), nullptr, bonds.get())) << "bonds ignore order books";
  EXPECT_FALSE(display->FrameDragOver(display.get(), nullptr, unknown.get())) << "no such market";
  EXPECT_FALSE(display->FrameDragOver(display.get(), nullptr, &malformed));
  EXPECT_FALSE(display->FrameDragOver(nullptr, nullptr, shares.get())) << "no target display";

  // a grid row as source: the grid's table must have BOARDID and SECID
  TVekTable withSec("WithSec"), withoutSec("WithoutSec");
  withSec.Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  for (TVekTable* t : {&withSec, &withoutSec}) {
    t->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    t->Records()->Add({Variant("TQBR")});
  }
  TVekGrid good(display.get()), bad(display.get());
  good.SetView(withSec.Views()->Add("All", "", ""));
  bad.SetView(withoutSec.Views()->Add("All", "", ""));
  good.MoveFocusTo({0, 0}, false, smNavigate);
  bad.MoveFocusTo({0, 0}, false, smNavigate);
  // Both grids must have a focused row. Otherwise the refusal of the second one could come from a
  // missing row and not from the missing SECID column.
  ASSERT_TRUE(good.FocusedRow());
  ASSERT_TRUE(bad.FocusedRow());
  EXPECT_TRUE(display->FrameDragOver(display.get(), &good, shares.get()));
  EXPECT_FALSE(display->FrameDragOver(display.get(), &bad, shares.get())) << "a grid without SECID";
  EXPECT_TRUE(display->FrameDragOver(&bad, &bad, shares.get())) << "within its own grid";
  // The same bonds were refused above when there was no source. When source and target are one
  // control, the market is not looked at.
  EXPECT_TRUE(display->FrameDragOver(&bad, &bad, bonds.get())) << "the same control always";
  good.SetView(nullptr);
  bad.SetView(nullptr);

  TTestDisplay secs(nullptr, "Secs");
  EXPECT_FALSE(secs.FrameDragOver(&secs, nullptr, shares.get())) << "a code without drops";
}

// A drop writes the security into the context's parameters and then switches the resource. If the
// switch throws, the drop returns false and the earlier parameters are put back.
TEST_F(DisplayFixture, DropSwitchesAndAFailedSwitchLeavesTheContext) {
  TVekParams& p = display->Context->Params;
  p.Add("MARKETID", 1);
  p.Add("BOARDID", "TQBR");
  p.Add("SECCODE", "SBER");
  std::unique_ptr<QMimeData> gazp(MakeSecurityMime({1, "TQBR", "GAZP"}));
  EXPECT_TRUE(display->FrameDragDrop(display.get(), nullptr, gazp.get()));
  EXPECT_EQ(display->Switches, 1);
  EXPECT_EQ(p.Get("SECCODE").AsString(), "GAZP");
  // The market must still be an integer after the drop, not text taken from the payload.
  EXPECT_EQ(p.Get("MARKETID").VType(), varInteger);

  display->FailSwitch = true;
  std::unique_ptr<QMimeData> lkoh(MakeSecurityMime({1, "TQBR", "LKOH"}));
  EXPECT_FALSE(display->FrameDragDrop(display.get(), nullptr, lkoh.get()));
  EXPECT_EQ(display->Switches, 2);
  EXPECT_EQ(p.Get("SECCODE").AsString(), "GAZP") << "the old parameters are back";
  // Putting the parameters back must replace them, not add a second set.
  EXPECT_EQ(p.Count(), 3);

  // Unlike dragging over, which accepts the same control, dropping on itself returns false and
  // does not reach SwitchResource, so the count stays at 2.
  EXPECT_FALSE(display->FrameDragDrop(display.get(), display.get(), gazp.get())) << "a drop on itself";
  EXPECT_EQ(display->Switches, 2);
}

// Port 443 gives https and port 80 gives http, both without a port in the address. Port 8080 gives
// http with the port written out.
TEST_F(DisplayFixture, UrlFormsAndTheCopiedUrl) {
  struct Case {
    int Port;
    const char* Url;
  } cases[] = {{443, "https://iss.example/avk/secs.json"},
               {80, "http://iss.example/avk/secs.json"},
               {8080, "http://iss.example:8080/avk/secs.json"}};
  for (const Case& c : cases)
    EXPECT_EQ(TfrBaseDisplay::ServiceUrl("iss.example", c.Port, "secs.json"), c.Url);

  EXPECT_FALSE(display->UrlBar()) << "only under the switch";
  display->UrlBarOn();
  ASSERT_TRUE(display->UrlBar());
  display->SetLastUrl("engines/stock/securities.json");
  // Set after SetLastUrl, yet the copied text has this port, so the full address is put together
  // at the double click and only the relative part is stored.
  scope.Sources.Port = 8080;
  display->UrlBarDblClick();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "http://iss.example:8080/avk/engines/stock/securities.json");
}

TEST_F(DisplayFixture, BoardAndSecurityNames) {
  TVekParams& p = display->Context->Params;
  p.Add("MARKETID", 1);
  p.Add("BOARDID", "TQBR");
  EXPECT_EQ(display->BoardName(), "T+ Shares");
  // The group wins although BOARDID is still there.
  p.Add("BGROUPID", 7);
  EXPECT_EQ(display->BoardName(), "Shares") << "a lone board group gives its market";
  p.Put("BOARDID", "NONE");
  // A group of 0 counts as no group, so the board is used again. NONE has no title, and the code
  // itself is returned.
  p.Put("BGROUPID", 0);
  EXPECT_EQ(display->BoardName(), "NONE");

  TTestResource res;
  // The name falls back in steps: no SECCODE gives an empty text, no table or no matching row
  // gives the code, and a matching row gives its SECNAME.
  EXPECT_EQ(display->SecName(&res), "");
  p.Add("SECCODE", "SBER");
  EXPECT_EQ(display->SecName(&res), "SBER") << "no securities table";
  TVekTable secs("SECUNIQ");
  secs.Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  secs.Columns()->Add("SECNAME", dtAnsiString)->SetLength(40);
  secs.SetPrimaryKey("SECID");
  secs.Insert({"SBER", "Sberbank"});
  res.Secs = &secs;
  EXPECT_EQ(display->SecName(&res), "Sberbank");
  p.Put("SECCODE", "GAZP");
  EXPECT_EQ(display->SecName(&res), "GAZP");
}

TEST_F(DisplayFixture, ModifyFilterKeepsOnlyActiveFilters) {
  TVekTable t("F");
  t.Columns()->Add("A", dtInt32);
  t.Insert({1});
  t.Insert({2});
  // The caller owns the filter and ModifyFilter creates or resets it through this pointer, while
  // the display lists the active ones in Filters().
  std::unique_ptr<TParamsFilter> f;
  TVekParams p;
  display->ModifyFilter(f, &t, &p, true);
  EXPECT_FALSE(f) << "nothing to test";
  p.Add("A", 2);
  display->ModifyFilter(f, &t, &p, true);
  ASSERT_TRUE(f);
  EXPECT_EQ(display->Filters().size(), 1u);
  bool accept = true;
  display->ApplyFilter(nullptr, t.Records()->Items(0), accept);
  EXPECT_FALSE(accept);
  // accept is still false from the row before and must come back true, so ApplyFilter sets the
  // flag both ways and does not merely clear it.
  display->ApplyFilter(nullptr, t.Records()->Items(1), accept);
  EXPECT_TRUE(accept);
  // Passing false removes the filter although the parameters still hold a condition.
  display->ModifyFilter(f, &t, &p, false);
  EXPECT_FALSE(f);
  EXPECT_TRUE(display->Filters().empty());
}

TEST_F(DisplayFixture, TemplatesMenuAndFrameList) {
  EXPECT_EQ(display->ContentMenu->objectName(), "ContentMenu");
  EXPECT_EQ(display->TemplatesSave->text(), "Save...");
  EXPECT_FALSE(display->TemplatesSetup->isEnabled());
  EXPECT_EQ(display->TemplatesMenu->actions().size(), 3) << "separator, Save..., Setup...";
  auto other = std::make_unique<TTestDisplay>(nullptr, "Quotes");
  // The fixture's own display also has the code Quotes, hence two.
  EXPECT_EQ(TfrBaseDisplay::EnumerateFrames("Quotes").size(), 2u);
  other.reset();
  EXPECT_EQ(TfrBaseDisplay::EnumerateFrames("Quotes").size(), 1u) << "destroyed frames are forgotten";
}

TEST_F(DisplayFixture, CopyParamsTakesEnabledOnes) {
  TVekParams& p = display->Context->Params;
  p.Add("A", 1);
  p.Add("B", 2)->SetEnabled(false);
  p.Add("C", "%A");
  TVekParams target;
  // Must be gone afterwards: CopyParams replaces the target's content and does not merge into it.
  // Of A, B and C the disabled B is left out, which makes two.
  target.Add("OLD", 0);
  display->CopyParams(&target);
  EXPECT_EQ(target.Count(), 2);
  EXPECT_FALSE(target.Find("OLD"));
  TVekParams fill;
  // A value of "%" and a name is replaced by that context parameter, so "%A" becomes 1. Other text
  // stays as it is.
  fill.Add("X", "%A");
  fill.Add("Y", "plain");
  display->FillParams(&fill);
  EXPECT_EQ(fill.Get("X").AsInteger(), 1);
  EXPECT_EQ(fill.Get("Y").AsString(), "plain");
}

TEST_F(DisplayFixture, PreviewFramesAndShrinksTheWindow) {
  display->resize(200, 100);
  // Makes Qt fill the widget with its palette colour, so a blue pixel proves that the window
  // itself was drawn.
  display->setAutoFillBackground(true);
  QPalette pal = display->palette();
  pal.setColor(QPalette::Window, Qt::blue);
  display->setPalette(pal);
  QImage img = MakeTestImage(120, 80);
  {
    TCanvas canvas(&img);
    canvas.Pen().SetColor(clRed);
    // The 200 by 100 window is drawn at half size into the rectangle from 10,10 to 110,60. Right
    // and bottom are exclusive, so the last framed pixel is 109,59.
    display->DrawPreview(canvas, {0, 0, 200, 100}, {10, 10, 110, 60});
  }
  EXPECT_EQ(PixelAt(img, 10, 30), clRed) << "the frame";
  EXPECT_EQ(PixelAt(img, 109, 59), clRed);
  EXPECT_EQ(PixelAt(img, 60, 35), clBlue) << "the window inside";
  EXPECT_EQ(PixelAt(img, 5, 5), clWhite) << "nothing outside";
}

TEST_F(DisplayFixture, FrameTitleTakesDropsAndCtrlZNeedsTheMaximizeButton) {
  QWidget desk;
  // The desk is the parent and deletes the frame, so the test must not.
  auto* frame = new TMDIFrame(&desk);
  frame->SetChild(IRef<IMDIChild>(display.get()));
  ASSERT_EQ(display->Frame(), frame);
  std::unique_ptr<QMimeData> shares(MakeSecurityMime({1, "TQBR", "SBER"}));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, shares.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &enter);
  EXPECT_TRUE(enter.isAccepted()) << "a security over the frame's title";
  std::unique_ptr<QMimeData> bonds(MakeSecurityMime({2, "TQOB", "SU26"}));
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, bonds.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &refused);
  EXPECT_FALSE(refused.isAccepted());

  frame->Header().SetButtons(HeaderButton(hbClose));
  // The key goes to the display, but the state that changes is the frame's. The buttons are looked
  // at on each press, so the same event works once the maximise button is there.
  QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendEvent(display.get(), &z);
  EXPECT_EQ(frame->Status(), wsNormal) << "no maximise button";
  frame->Header().SetButtons(HeaderButton(hbClose) | HeaderButton(hbMaximize));
  QApplication::sendEvent(display.get(), &z);
  EXPECT_EQ(frame->Status(), wsMaximized);
  display.reset(); // the window goes first, its frame with the desk
}

} // namespace
