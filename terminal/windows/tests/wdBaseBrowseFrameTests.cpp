/*
 * Tests the browse window against a small in-memory store. The fixture fills two tables and a
 * context, Open() puts a new window over that context, and the tests act on the grid, menus or
 * filter and read back captions, column lists, template XML or grabbed pixels. The context
 * outlives each window and carries the order, filter and field lists, so a second Open() shows
 * what a new window takes from it. Objects local to a test that the window uses are released in a
 * set order, because the fixture's frame lives until TearDown.
 */
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "grid/action/VekAction.Display.h"
#include "grid/action/VekActionBase.h"
#include "grid/VornaGridStyle.h"
#include "grid/action/VekGroup.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"
#include "platform/xml/zrXML.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "controls/forms/ModalAnswer.h"
#include "terminal/windows/wdFilterBuilder.h"
#include "terminal/windows/wdSearcher.h"
#include "terminal/windows/wdVekFormat.h"
#include "support/locale/Translate.h"
#include "WindowsFixture.h"

namespace {

// A store with a board table (lookup target) and securities: BOARDID (lookup key), SECID, PRICE,
// NOTE (hidden in the store), BoardTitle.
struct BrowseFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("BrowseStore");
  // Raw pointers that SetUp hands to the store; nothing in the fixture deletes them.
  TVekTable* boards = new TVekTable("ENUM_BOARDS");
  TVekTable* secs = new TVekTable("SECS");
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBaseBrowse> frame;

  void SetUp() override {
    store->AddTable(boards);
    store->AddTable(secs);
    boards->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
    boards->Columns()->Add("TITLE", dtAnsiString)->SetLength(30);
    boards->Columns()->Add("DESCRIPTION", dtAnsiString)->SetLength(30);
    boards->SetPrimaryKey("CODE");
    boards->Insert({"TQBR", "Shares", "Main shares board"});
    boards->Insert({"TQOB", "Bonds", "Main bonds board"});
    secs->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("PRICE", dtDouble);
    secs->Columns()->Add("NOTE", dtAnsiString)->SetVisibility(viNothing);
    // A lookup column: BOARDID of this table is matched with CODE in ENUM_BOARDS and TITLE is
    // shown, so a TQOB row reads "Bonds".
    secs->Columns()->Add("BoardTitle", "ENUM_BOARDS", "BOARDID", "CODE", "TITLE");
    secs->Insert({"TQBR", "SBER", 250.5});
    secs->Insert({"TQBR", "GAZP", 160.25});
    secs->Insert({"TQOB", "SU26", 99.5});
    ctx = new TTestBrowseContext("Secs", secs);
    ctx->Caption = "Securities";
  }
  // Goes from the user to the used: the window shows the context, and the context refers to a
  // table of the store.
  void TearDown() override {
    frame.reset();
    ctx.reset();
    store.reset();
  }
  // Assigning the new frame destroys the previous one, so a reference from an earlier Open() is
  // dead after the next call. With display false the window has its context but its columns are
  // not built yet.
  TfrBaseBrowse& Open(bool display = true) {
    frame = std::make_unique<TfrBaseBrowse>(nullptr);
    frame->resize(500, 300);
    frame->SetBrowseContext(ctx.get());
    if (display)
      frame->Display();
    return *frame;
  }
  // Mappings of the columns in the order the grid shows them. Hidden columns are missing, which is
  // how the tests tell hidden from visible.
  std::vector<std::string> Shown() {
    std::vector<std::string> r;
    for (int i = 0; i < frame->Grid->ColCount(); ++i)
      r.push_back(frame->Grid->ColumnByCell(i)->Mapping());
    return r;
  }
};

TEST_F(BrowseFixture, ValidateOrder) {
  TfrBaseBrowse& f = Open(false);
  // Two arrays because validation has a state: only the first call on a window turns a lookup key
  // into its lookup column. The first array must therefore run before the second, on the same
  // window.
  struct Case {
    const char* Order;
    const char* Valid;
  } first[] = {
      {"BOARDID", "BoardTitle"},                          // a lookup key on the first validation
  }, later[] = {
      {"MISSING,SECID desc,PRICE nocase desc", "SECID desc,PRICE nocase desc"},
      {"BOARDID", "BOARDID"},                             // later validations keep the key
      {"BOARDID nolook", "BOARDID nolook"},
      {"", ""},
  };
  for (const Case& c : first)
    EXPECT_EQ(f.ValidateOrder(c.Order), c.Valid) << c.Order;
  for (const Case& c : later)
    EXPECT_EQ(f.ValidateOrder(c.Order), c.Valid) << c.Order;
  // once built, a hidden column is dropped
  f.Display();
  // Visibility can only be checked against built columns, so the cases above ran before Display()
  // and the ones below need it.
  ASSERT_TRUE(f.HasColumns());
  f.Grid->VekColumns().Find("PRICE")->SetOptions(f.Grid->VekColumns().Find("PRICE")->Options() &
                                                 ~ColumnOption(vcoVisible));
  // The hidden column goes together with its direction: "PRICE desc,SECID" becomes "SECID".
  EXPECT_EQ(f.ValidateOrder("PRICE desc,SECID"), "SECID");
  // a hidden lookup key stays while its lookup's column shows (a restored layout's order)
  auto hide = [&](const char* name) {
    f.Grid->VekColumns().Find(name)->SetOptions(f.Grid->VekColumns().Find(name)->Options() & ~ColumnOption(vcoVisible));
  };
  hide("BOARDID");
  EXPECT_EQ(f.ValidateOrder("BOARDID,SECID"), "BOARDID,SECID");
  // With the lookup's column hidden as well, nothing on screen stands for BOARDID any more, and
  // the key is dropped.
  hide("BoardTitle");
  EXPECT_EQ(f.ValidateOrder("BOARDID,SECID"), "SECID");
  ctx->Options.Include(boNoSorting);
  EXPECT_EQ(f.ValidateOrder("PRICE desc,SECID"), "PRICE desc,SECID") << "no sorting: hidden columns stay";
}

TEST_F(BrowseFixture, NoLookOnTheFirstValidationKeepsTheKey) {
  // Needs a window of its own, since the key is replaced only on the first validation. "nolook"
  // prevents that and stays in the result, as does "desc".
  TfrBaseBrowse& f = Open(false);
  EXPECT_EQ(f.ValidateOrder("BOARDID nolook desc"), "BOARDID nolook desc");
}

TEST_F(BrowseFixture, CaptionsCountRowsAndMarkUserFilters) {
  TfrBaseBrowse& f = Open();
  EXPECT_EQ(f.Caption(), "3 - Securities");
  secs->Insert({"TQBR", "LKOH", 7000.0});
  QApplication::processEvents();
  f.UpdateCaption(false);
  EXPECT_EQ(f.Caption(), "4 - Securities");
  // Only SU26 is on TQOB, so one row is left and the star marks the user's filter. The caption
  // follows the filter's activation without a call to UpdateCaption().
  ctx->Filter.Params().Add("BOARDID", "TQOB");
  ctx->Filter.SetActive(true);
  EXPECT_EQ(f.Caption(), "* 1 - Securities");

  ctx = new TTestBrowseContext("Quotes", secs);
  ctx->Caption = "Book";
  ctx->Options.Include(boNoRowCount);
  // This Open() destroys the window behind f; from here on only q may be used.
  TfrBaseBrowse& q = Open();
  EXPECT_EQ(q.Caption(), "Book");
  secs->Insert({"TQBR", "MTSS", 300.0});
  q.GridRowNoChange();
  EXPECT_EQ(q.Caption(), "Book") << "no count, no change with rows";
  // The parts have a fixed order whatever was set first: the denial, the delay mark, the
  // parameter's value, then the context's caption.
  ctx->Params.Add("SECID", "SBER");
  q.SetDelayed(true);
  q.SetForbidden(true);
  EXPECT_EQ(q.Caption(), "Access denied: [Delayed] SBER - Book");
}

TEST_F(BrowseFixture, ColumnsFromTheTableOrTheFieldList) {
  Open();
  // NOTE is absent because the store gives it viNothing.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"BOARDID", "SECID", "PRICE", "BoardTitle"}));
  ctx->Fields.Add("PRICE");
  ctx->Fields.Add("BOARDID");
  ctx->Fields.Add("NOPE");
  Open();
  // The field list decides both choice and order, and the unknown NOPE is skipped without an
  // error.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"PRICE", "BOARDID"}));
  ctx->Hidden.Add("BOARDID"); // a lookup key without its own column shows its target
  Open();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"PRICE", "BoardTitle"}));
  ctx->Hidden.Clear();
  ctx->Fields.Clear();
  // With the field list empty again, the columns come from the table and Hidden only takes SECID
  // out.
  ctx->Hidden.Add("SECID");
  Open();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"BOARDID", "PRICE", "BoardTitle"}));
}

TEST_F(BrowseFixture, FixedColumnsStayAtTheLeft) {
  TfrBaseBrowse& f = Open();
  f.SetupColumns(nullptr, 2);
  auto col = [&](int i) { return f.Grid->Columns().Items(i); };
  ASSERT_TRUE(col(0)->Has(vcoFixed));
  ASSERT_TRUE(col(1)->Has(vcoFixed));
  // Moving is two steps here: SetIndex changes the place, then GridColumnMoved gets the new index
  // and corrects the fixed flag. With A and B fixed in A B C D, moving A to 3 gives B C D A and A
  // loses the flag. Moving D from 2 to 0 gives D B C A, and D becomes fixed because it now stands
  // before the fixed B.
  col(0)->SetIndex(3);
  f.GridColumnMoved(3);
  EXPECT_FALSE(col(3)->Has(vcoFixed)) << "moved right of the unfixed ones";
  col(2)->SetIndex(0);
  f.GridColumnMoved(0);
  EXPECT_TRUE(col(0)->Has(vcoFixed)) << "moved among the fixed ones";
}

TEST_F(BrowseFixture, HeaderSortsAndTheOrderGoesBackToTheContext) {
  TfrBaseBrowse& f = Open();
  // Row -1 is the header. The popup call sets TargetColumn, the column the sort actions then work
  // on, so it has to come before any trigger.
  f.HeaderMenuPopup({f.Grid->VekColumns().Find("PRICE")->Index(), -1});
  ASSERT_TRUE(f.TargetColumn);
  EXPECT_TRUE(f.SortAscending->isEnabled());
  EXPECT_FALSE(f.SortNothing->isEnabled()) << "not sorted yet";
  f.SortDescending->trigger();
  EXPECT_EQ(ctx->Order, "PRICE desc");
  // SBER has the highest price, 250.5, so it leads a descending order.
  EXPECT_EQ(f.Grid->RowAt(0)->ValueN("SECID").AsString(), "SBER");
  // The menu is opened again before its check mark is read.
  f.HeaderMenuPopup({f.TargetColumn->Index(), -1});
  EXPECT_TRUE(f.SortDescending->isChecked());
  // a click on a header cell: the grid sorts and the context follows
  f.Grid->DoClickCell({f.Grid->VekColumns().Find("SECID")->Index(), -1});
  // Compared with the view's own order, not with a literal, so the test does not depend on which
  // direction a header click picks.
  EXPECT_EQ(ctx->Order, f.Grid->GetView()->OrderBy());
  EXPECT_NE(ctx->Order.find("SECID"), std::string::npos);
  f.SortNothing->trigger();
  f.HeaderMenuPopup({f.TargetColumn->Index(), -1});
  EXPECT_TRUE(f.HeaderMenu->findChild<QAction*>("SortAscending"));
  EXPECT_EQ(f.SortAscending->text().toStdString(), "Sort &Ascending");
}

TEST_F(BrowseFixture, MenusCarryTheirNamesAndContextActions) {
  TVekActionItems items;
  TVekCustomAction chart, quotes;
  chart.setObjectName("Chart");
  chart.SetCaption("Chart");
  quotes.setObjectName("Quotes");
  quotes.SetCaption("Quotes");
  int ran = 0;
  quotes.OnExecute = [&](QObject*) { ++ran; };
  items.Add(&chart, {aoNoImage});
  // A null action stands for a separator, which turns up as menu[1].
  items.Add(nullptr);
  items.Add(&quotes, {aoDefault});
  // Supplies the action list through GetItems(), which the window reads when it builds its context
  // menu.
  struct TItemsContext : TTestBrowseContext {
    using TTestBrowseContext::TTestBrowseContext;
    TVekActionItems* Items = nullptr;
    TVekActionItems* GetItems() override { return Items; }
  };
  IRef<TItemsContext> c(new TItemsContext("Secs", secs));
  c->Items = &items;
  // Both references hold the same object, so the fixture's Open() uses the derived context. Items
  // must be set before that call.
  ctx = c.get();
  TfrBaseBrowse& f = Open();
  QList<QAction*> menu = f.ContentMenu->actions();
  ASSERT_GE(menu.size(), 4);
  EXPECT_EQ(menu[0]->text(), "Chart");
  EXPECT_TRUE(menu[1]->isSeparator());
  EXPECT_EQ(menu[2]->text(), "Quotes");
  EXPECT_TRUE(menu[2]->font().bold());
  EXPECT_EQ(f.GetDefaultAction(), menu[2]);
  EXPECT_EQ(menu[3]->objectName(), "TemplatesMenu") << "in front of the first item as built";
  EXPECT_FALSE(f.CheckMarkMenu->menuAction()->isVisible()) << "no SYS_CHECKMARK";
  // A double click runs the default action, here Quotes, exactly once.
  f.GridDblClick();
  EXPECT_EQ(ran, 1);
  // The name is matched without regard to case, "chart" finding "Chart", and an empty name leaves
  // no default action.
  f.SetDefaultActionByName("chart");
  EXPECT_EQ(f.GetDefaultAction(), menu[0]);
  f.SetDefaultActionByName("");
  EXPECT_EQ(f.GetDefaultAction(), nullptr);
  for (const char* n : {"miClipboard", "FindMenu", "FilterSave", "FilterList", "StylesSetup", "BrowseSeparator"})
    EXPECT_TRUE(f.findChild<QAction*>(n)) << n;
  EXPECT_EQ(f.miClipboard->text(), "Copy Table");
  EXPECT_EQ(f.StylesSetup->text(), "Properties...");
  EXPECT_EQ(f.fCantSwitchSheet, "You must Apply your changes before you can switch to another tab\nApply changes?");
}

TEST_F(BrowseFixture, TemplateRoundTripThroughTheGrid) {
  TfrBaseBrowse& f = Open();
  // A window nobody has changed writes no Header, Global or ContextMenu part into its template.
  IRef<IXmlNode> t(CreateXmlElement("Template").get());
  f.SaveTemplate(t);
  std::string xml = t->XML();
  EXPECT_EQ(xml.find("<Header"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Global"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("ContextMenu"), std::string::npos) << xml;

  TVekGridColumn* price = f.Grid->VekColumns().Find("PRICE");
  price->SetWidth(123);
  price->SetIndex(0);
  f.Grid->SetOptions(f.Grid->Options() & ~GridOption(vgoRowLines));
  f.SwitchOrderBy("PRICE desc");
  // Saves into the same element a second time, so the new values must appear in a node that
  // already holds a template.
  f.SaveTemplate(t);
  xml = t->XML();
  EXPECT_NE(xml.find("Width=\"123\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("RowLines=\"false\""), std::string::npos) << xml;

  // a new window takes the template
  TfrBaseBrowse& g = Open();
  g.LoadTemplate(t);
  EXPECT_EQ(Shown().front(), "PRICE");
  EXPECT_EQ(g.Grid->VekColumns().Find("PRICE")->Width(), 123);
  EXPECT_FALSE(g.Grid->Options() & GridOption(vgoRowLines));
  EXPECT_EQ(ctx->Order, "PRICE desc");

  // a template naming unknown columns shows the known ones in its order, the rest hidden
  IRef<IXmlNode> odd = IRef<IXmlNode>(LoadXmlDocumentFromXML(
      "<Template><Columns><Column Name=\"NOPE\"/><Column Name=\"SECID\" Fixed=\"true\"/></Columns></Template>")
                                          ->DocumentElement()
                                          .get());
  // SECID is the only known name, so it alone shows. The row lines, off since the previous
  // template, return to their default because this one has no Options.
  g.LoadTemplate(odd);
  EXPECT_EQ(Shown(), std::vector<std::string>{"SECID"});
  EXPECT_TRUE(g.Grid->Options() & GridOption(vgoRowLines)) << "no Options: the defaults";
}

TEST_F(BrowseFixture, HintsDebugCopyAndCheckMarks) {
  TfrBaseBrowse& f = Open();
  int title = f.Grid->VekColumns().Find("BoardTitle")->Index();
  int sbRow = -1;
  // The row is looked up by its SECID, so the test makes no assumption about the view's order.
  for (int i = 0; i < f.Grid->GetView()->Count(); ++i)
    if (f.Grid->RowAt(i)->ValueN("SECID").AsString() == "SU26")
      sbRow = i;
  ASSERT_GE(sbRow, 0);
  EXPECT_EQ(TfrBaseBrowse::ShowGridHint(f.Grid, {title, sbRow}), "Main bonds board") << "ENUM_ master row";
  // A row beyond the view gives an empty hint.
  EXPECT_EQ(TfrBaseBrowse::ShowGridHint(f.Grid, {title, 99}), "");

  // The carriage return in a caption splits it into two para elements of the same entry.
  f.Grid->VekColumns().Find("SECID")->SetCaption("Code\rof the security");
  std::string d = f.ColumnDescription();
  EXPECT_NE(d.find("<row>\r\n<entry><para>BOARDID</para></entry>"), std::string::npos) << d;
  EXPECT_NE(d.find("<entry><para>Code</para><para>of the security</para></entry>"), std::string::npos) << d;
  // Clearing all options also hides the column, and the description marks it with an asterisk.
  f.Grid->VekColumns().Find("PRICE")->SetOptions(0);
  EXPECT_NE(f.ColumnDescription().find("<para>PRICE*</para>"), std::string::npos);

  // without SYS_CHECKMARK.TEXT nothing happens
  f.ShowCheckMarkColumn();
  EXPECT_FALSE(f.Grid->VekColumns().Find("SYS_CHECKMARK.TEXT"));
}

TEST_F(BrowseFixture, FilterBuilderComesThroughTheWindowsOwnMessage) {
  TfrBaseBrowse& f = Open();
  int opened = 0;
  // The hook answers modal dialogs in place of a user. The cast yields null for other forms, so
  // only a filter builder with the expected caption counts. The previous hook is kept and put back
  // at the end.
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    auto* b = dynamic_cast<TdlgFilterBuilder*>(q.Form);
    opened += b && b->Caption() == "Filter: Securities";
    return int(mrCancel);
  });
  // Posting only queues a message, so the count stays 0 until ProcessMessages() delivers it.
  f.PostFilterBuilder();
  EXPECT_EQ(opened, 0) << "deferred";
  ProcessMessages();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(TfrBaseBrowse::FilterBuilderMessage(), RegisterWindowMessage("TfrBaseBrowse.FilterBuilder"));
  f.PostFilterBuilder();
  frame.reset(); // a message left for a destroyed window is dropped
  ProcessMessages();
  EXPECT_EQ(opened, 1);
  SetModalAnswerHook(old);
}

TEST_F(BrowseFixture, TypedCharactersStartTheSearchAndFilteredHeadersAreDarker) {
  TfrBaseBrowse& f = Open();
  std::vector<std::string> searches;
  // The keys go to the grid, so a cell gets the focus first.
  f.Grid->MoveFocusTo({0, 0}, false, smNavigate);
  QTest::keyClick(f.Grid, Qt::Key_A, Qt::NoModifier, 0);
  ASSERT_TRUE(f.Searcher());
  searches.push_back(f.Searcher()->GetSearchText());
  // The key code is 0 and only the text is set, here one Cyrillic letter in two UTF-8 bytes, so
  // the search must start from the event's text. The letter replaces the earlier "a" and is not
  // appended to it.
  QKeyEvent cyr(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xD0\x96"));
  QApplication::sendEvent(f.Grid, &cyr);
  searches.push_back(f.Searcher()->GetSearchText());
  QTest::keyClick(f.Grid, Qt::Key_A, Qt::ControlModifier);
  searches.push_back(f.Searcher()->GetSearchText());
  EXPECT_EQ(searches, (std::vector<std::string>{"a", "\xD0\x96", "\xD0\x96"})) << "Ctrl+A is no search";
  // Once hidden, the searcher is no longer reported by the window.
  f.Searcher()->hide();
  EXPECT_FALSE(f.Searcher());

  // a user filter on SECID darkens its header
  f.resize(500, 200);
  f.show();
  // Taken before the filter is set, as the reference for the comparison below.
  QImage plain = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ctx->Filter.Params().Add("SECID", "SBER");
  ctx->Filter.SetActive(true);
  EXPECT_TRUE(f.IsColumnFiltered(f.Grid->VekColumns().Find("SECID")));
  QImage marked = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  marked.save(QUELLBAR_BINARY_DIR "/test-artifacts/FilteredHeader.png");
  TRect sec = f.Grid->GetActualCellBounds({f.Grid->VekColumns().Find("SECID")->Index(), -1});
  TRect price = f.Grid->GetActualCellBounds({f.Grid->VekColumns().Find("PRICE")->Index(), -1});
  // The probe lies 3 pixels inside the header's left edge at half its height, and the same point
  // is read in both pictures.
  int x = sec.Left + 3, y = (sec.Top + sec.Bottom) / 2;
  EXPECT_LT(Brightness(PixelAt(marked, x, y)), Brightness(PixelAt(plain, x, y)));
  EXPECT_EQ(PixelAt(marked, price.Left + 3, y), PixelAt(plain, price.Left + 3, y)) << "other headers stay";
}

// A filtered column's title stays whole left of its combo, right-aligned or not.
TEST_F(BrowseFixture, AFilteredHeaderKeepsItsTitleClearOfTheCombo) {
  TfrBaseBrowse& f = Open();
  f.resize(500, 200);
  f.show();
  const struct {
    const char* Column;
    const char* Value;
  } cases[] = {{"PRICE", "250.5"}, {"SECID", "SBER"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Column);
    TVekGridColumn* col = f.Grid->VekColumns().Find(k.Column);
    ASSERT_TRUE(col);
    // narrow enough that a right-aligned title reaches under the combo
    col->SetWidth(60);
    // The context keeps its filter from one pass to the next, so it is emptied first. Otherwise
    // the plain picture of the second column would still show the first column's filter.
    ctx->Filter.Params().Clear();
    ctx->Filter.SetActive(false);
    QImage plain = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ctx->Filter.Params().Add(k.Column, k.Value);
    ctx->Filter.SetActive(true);
    ASSERT_TRUE(f.IsColumnFiltered(col));
    QImage marked = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TRect cell = f.Grid->GetActualCellBounds({col->Index(), -1});
    // The combo's place is worked out from the header cell reduced by its margins.
    TRect box = f.Grid->GetHeaderComboBounds({cell.Left + 2, cell.Top + 1, cell.Right - 2, cell.Bottom - 3});
    ASSERT_FALSE(box.IsEmpty());
    // the columns of the title's strokes left of x = right
    auto inkSpan = [&](const QImage& img, int right) {
      // Each pixel column is scanned until its first dark pixel, then the next one begins. The
      // result is the distance from the first inked column to the last: ink from 10 to 40 gives
      // 30, and no ink at all gives -1 - -1 = 0.
      int first = -1, last = -1;
      for (int x = cell.Left + 1; x < right; ++x)
        for (int y = cell.Top + 1; y < cell.Bottom - 1; ++y)
          if (Brightness(PixelAt(img, x, y)) < 100) {
            first = first < 0 ? x : first;
            last = x;
            break;
          }
      return last - first;
    };
    int whole = inkSpan(plain, cell.Right - 1);
    // Makes sure there is a title to measure, since two empty spans would also be equal.
    EXPECT_GT(whole, 10);
    EXPECT_NEAR(inkSpan(marked, box.Left - 1), whole, 1) << "the whole title left of the combo";
  }
  ctx->Filter.Params().Clear();
  ctx->Filter.SetActive(false);
}

TEST_F(BrowseFixture, ColumnLabelsAndMinimumWidths) {
  // The section is the context's name plus ".Columns". The translator is shared by the whole
  // process, so both entries are deleted at the end of the test.
  Translator().Replace("Secs.Columns", "BoardTitle", "Board of the security");
  Translator().Replace("Secs.Columns", "PRICE", "Price, last");
  auto mapping = TfrBaseBrowse::GetColumnNameMapping(secs, ctx.get());
  // BOARDID has no label of its own and takes that of its lookup column, while SECID has neither
  // and is left out. Without a context the mapping is empty.
  EXPECT_EQ(mapping, (std::vector<std::pair<std::string, std::string>>{{"PRICE", "Price, last"},
                                                                         {"BOARDID", "Board of the security"},
                                                                         {"BoardTitle", "Board of the security"}}));
  EXPECT_TRUE(TfrBaseBrowse::GetColumnNameMapping(secs, nullptr).empty());
  TfrBaseBrowse& f = Open();
  TVekGridColumn* price = f.Grid->VekColumns().Find("PRICE");
  EXPECT_EQ(price->Caption(), "Price, last");
  EXPECT_EQ(price->Hint(), "Price, last");
  // the label is cut at the first non-letter from the third character, six at most
  TCanvas measure;
  measure.SetFont(f.Grid->Header().Font());
  // GridOptimize only raises the size it is given, so it starts from 0 to get the column's own
  // minimum.
  int size = 0;
  f.GridOptimize(price, size);
  // "Price, last" is cut at the comma, which leaves the five letters of "Price" plus 8 pixels.
  // Sorting by the column makes that 18, ten more for the mark.
  EXPECT_EQ(size, measure.TextWidth("Price") + 8);
  f.SwitchOrderBy("PRICE");
  size = 0;
  f.GridOptimize(price, size);
  EXPECT_EQ(size, measure.TextWidth("Price") + 18) << "room for the sort mark";
  size = 500;
  f.GridOptimize(f.Grid->VekColumns().Find("BoardTitle"), size);
  EXPECT_EQ(size, 500) << "only raised";
  Translator().Delete("Secs.Columns", "BoardTitle");
  Translator().Delete("Secs.Columns", "PRICE");
}

TEST_F(BrowseFixture, MaxHeaderSpaceTakesTheMaximizeButton) {
  // The first pass shows that the button normally stays, the second that boMaxHeaderSpace removes
  // it. The option remains in the context, so the pass without it has to come first.
  for (bool max : {false, true}) {
    if (max)
      ctx->Options.Include(boMaxHeaderSpace);
    QWidget desk;
    auto* mdi = new TMDIFrame(&desk);
    mdi->Header().SetButtons(HeaderButton(hbClose) | HeaderButton(hbMaximize));
    TfrBaseBrowse& f = Open(false);
    mdi->SetChild(IRef<IMDIChild>(&f));
    EXPECT_EQ(bool(mdi->Header().Buttons() & HeaderButton(hbMaximize)), !max);
    frame.reset(); // the window goes first, its frame with the desk
  }
}

TEST_F(BrowseFixture, TemplateCarriesTheStylersStyles) {
  TVornaGridStyler styler;
  // The window takes the styler over from its context, so it is set before Open().
  ctx->Styler = &styler;
  TfrBaseBrowse& f = Open();
  EXPECT_EQ(styler.GetTarget(), f.Grid) << "the styler paints the window's grid";
  styler.GetStyles().SetColor(clYellow);
  f.Grid->SetHiliteStep(3);
  IRef<IXmlNode> t(CreateXmlElement("Template").get());
  f.SaveTemplate(t);
  // The grid's hilite step is saved in the template's Styles node next to the styler's styles.
  EXPECT_EQ(t->SelectChild("Styles")->GetAttr("HiliteStep"), "3");

  // A second, untouched styler: the yellow can only reach it through the template.
  TVornaGridStyler other;
  ctx->Styler = &other;
  TfrBaseBrowse& g = Open();
  g.LoadTemplate(t);
  EXPECT_EQ(other.GetStyles().Color(), clYellow) << t->XML();
  EXPECT_EQ(g.Grid->HiliteStep(), 3);
  // Both stylers are locals and die before TearDown, so the window goes first and the context lets
  // go of its pointer.
  frame.reset();
  ctx->Styler = nullptr;
}

// Templates of the window's kind and code from "template.xml" in a private settings folder.
TEST_F(BrowseFixture, TemplatesSubmenuListsTheTemplatesOfItsCode) {
  char tmpl[] = "/tmp/wdtXXXXXX";
  // mkdtemp replaces the X characters in the array itself, which is why the array is writable.
  std::string dir = mkdtemp(tmpl);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    setenv(v, (dir + "/" + v).c_str(), 1);
  // Drops the settings already loaded, so the next Settings() call starts with the folder the
  // variables now name.
  FreeSettings();
  ctx = new TTestBrowseContext("TestTemplates", secs);
  TfrBaseBrowse& f = Open();
  // Without templates the submenu has three entries. The two templates added below make it five.
  EXPECT_EQ(f.TemplatesMenu->actions().size(), 3);
  EXPECT_FALSE(f.TemplatesSetup->isEnabled());
  TVornaTemplates* t = Settings().GetTemplates();
  std::string longName(40, 'x');
  // The folder is new, so Find has to create the element here to return one.
  IRef<IXmlElement> e = t->Find("Table", "TestTemplates", longName, false, true);
  ASSERT_TRUE(e);
  e->SetChildText("Order", "PRICE desc");
  ASSERT_TRUE(t->Find("Table", "TestTemplates", "Plain", false, true));
  // Tells the open windows of this code to rebuild their template lists; the submenu is read only
  // after it.
  TfrBaseDisplay::UpdateAllPopups("TestTemplates", PopupPart(ppTemplates));
  QList<QAction*> items = f.TemplatesMenu->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0]->text().toStdString(), "Plain");
  // A 40-character name is cut to 32 characters and three dots. "Plain" stands before it although
  // it was created later.
  EXPECT_EQ(items[1]->text().toStdString(), std::string(32, 'x') + "...");
  EXPECT_TRUE(f.TemplatesSetup->isEnabled());
  items[1]->trigger();
  EXPECT_EQ(ctx->Order, "PRICE desc") << "the template was loaded";
  // The settings are released while the folder and the variables still exist. After that later
  // tests get the usual places back.
  FreeSettings();
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    unsetenv(v);
  std::filesystem::remove_all(dir);
}

// The window's header painter sits over the one the browse action's styler put in: the action's
// OnFormat colours reach the cells, and the filtered header and the hidden-decimals mark still draw.
TEST_F(BrowseFixture, TheActionsCellFormattingAndTheHeaderMarksDrawTogether) {
  // Two colours not otherwise set in this test, so counting exact matches tells who painted a
  // pixel.
  const TColor shade = RGB(0, 251, 158), mark = RGB(20, 120, 250);
  // A strip of 37 images: those from 0 to 35 are wholly in the mask colour and so transparent, and
  // only image 36, from x = 576, has the mark's colour. The mark can be found in the header only
  // if that image was drawn.
  QImage strip(37 * 16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < strip.width(); ++x)
      strip.setPixel(x, y, x >= 36 * 16 ? qRgb(20, 120, 250) : qRgb(255, 0, 255));
  TBitmap bitmap;
  bitmap.Assign(strip);
  TImageList images;
  images.AddMasked(bitmap, clFuchsia);
  ASSERT_EQ(images.Count(), 37);
  // A static hook whose lambda refers to the local image list, so it is cleared before the test
  // returns.
  TBrowseGridPainter::MainImages = [&] { return &images; };

  TVekBrowseAction action;
  action.SetName("Secs");
  action.SetStore("BrowseStore");
  action.SetTable("SECS");
  TVornaColors* up = action.Colors().Add();
  up->SetName("Up");
  up->SetBackColor(shade);
  up->SetAvailable(TVornaColorValues(Bit(vcvBackColor)));
  up->SetSpecified(TVornaColorValues(Bit(vcvBackColor)));
  TVornaGridStyles* seen = nullptr;
  // Runs for the cells being painted and changes only the brush, for the GAZP row. It also keeps
  // the styles it was given, to compare them later with those of the context's styler.
  action.OnFormat = [&](TCustomVekGrid* grid, TVornaGridStyles* styles, TCanvas& canvas, TRect&, TPoint cell,
                        TVornaDrawStates) {
    seen = styles;
    TVekRecord* row = grid ? grid->RowAt(cell.Y) : nullptr;
    TVornaColors* c = styles ? styles->Items().Find("Up") : nullptr;
    if (row && c && row->Format(secs->Columns()->Find("SECID")) == "GAZP")
      canvas.Brush().SetColor(c->BackColor());
  };
  // The context comes from the action, with the action's styler in it, and not from the fixture.
  // That is why the window is built by hand below instead of through Open().
  IRef<IVekContext> made = action.CreateContext();
  auto* browse = dynamic_cast<IVekBrowseContext*>(made.get());
  ASSERT_TRUE(browse);

  frame = std::make_unique<TfrBaseBrowse>(nullptr);
  TfrBaseBrowse& f = *frame;
  f.resize(500, 200);
  f.SetBrowseContext(browse);
  f.Display();
  f.show();
  TVekGridColumn* board = f.Grid->VekColumns().Find("BOARDID");
  TVekGridColumn* price = f.Grid->VekColumns().Find("PRICE");
  TVekGridColumn* secid = f.Grid->VekColumns().Find("SECID");
  ASSERT_TRUE(board && price && secid);
  price->Tag = 1; // hidden decimals
  // Taken before the filter, with the same size and widths, so single pixels can be compared.
  QImage plain = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // a user filter on the board keeps SBER and GAZP
  browse->GetFilter()->Params().Add("BOARDID", "TQBR");
  browse->GetFilter()->SetActive(true);
  ASSERT_TRUE(f.IsColumnFiltered(board));
  ASSERT_EQ(f.Grid->RowCount(), 2);
  int gazp = -1, sber = -1;
  // The conditional picks the variable to assign to. With two rows left, the one that is not GAZP
  // is SBER.
  for (int y = 0; y < f.Grid->RowCount(); ++y)
    (f.Grid->RowAt(y)->Format(secs->Columns()->Find("SECID")) == "GAZP" ? gazp : sber) = y;
  ASSERT_TRUE(gazp >= 0 && sber >= 0);
  // the focus on the other row, so the shade is not blended with the selection
  f.Grid->MoveFocusTo({secid->Index(), sber}, false, smNavigate);
  QImage shot = f.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QUELLBAR_BINARY_DIR "/test-artifacts/BrowseActionFormatAndHeader.png");

  EXPECT_EQ(seen, dynamic_cast<TVornaGridStyles*>(&browse->GetStyler()->Styles())) << "the styler's styles";
  for (TVekGridColumn* c : {board, secid, price}) {
    SCOPED_TRACE(c->Mapping());
    TRect shaded = f.Grid->GetActualCellBounds({c->Index(), gazp});
    TRect other = f.Grid->GetActualCellBounds({c->Index(), sber});
    // More than half the area is enough, since the cell's text and lines cover some of the brush.
    // The other row must not have a single pixel of the shade.
    const int area = (shaded.Right - shaded.Left) * (shaded.Bottom - shaded.Top);
    EXPECT_GT(CountColor(shot, shade, shaded), area / 2) << "OnFormat's brush fills the cell";
    EXPECT_EQ(CountColor(shot, shade, other), 0);
  }
  TRect boardHead = f.Grid->GetActualCellBounds({board->Index(), -1});
  TRect priceHead = f.Grid->GetActualCellBounds({price->Index(), -1});
  TRect secHead = f.Grid->GetActualCellBounds({secid->Index(), -1});
  const int y = (boardHead.Top + boardHead.Bottom) / 2;
  EXPECT_LT(Brightness(PixelAt(shot, boardHead.Left + 3, y)), Brightness(PixelAt(plain, boardHead.Left + 3, y)))
      << "the filtered header is darker";
  TRect box = f.Grid->GetHeaderComboBounds(
      {boardHead.Left + 2, boardHead.Top + 1, boardHead.Right - 2, boardHead.Bottom - 3});
  // Counts dark pixels between the header's left edge and the combo, so a title hidden under the
  // combo would leave too few.
  int ink = 0;
  for (int x = boardHead.Left + 1; x < box.Left - 1; ++x)
    for (int yy = boardHead.Top + 1; yy < boardHead.Bottom - 1; ++yy)
      ink += Brightness(PixelAt(shot, x, yy)) < 100;
  EXPECT_GT(ink, 10) << "the filtered title left of its combo";
  // The mark belongs only to the column with a Tag of 1, so the SECID header must have none of its
  // colour.
  EXPECT_GT(CountColor(shot, mark, priceHead), 0) << "the hidden-decimals mark";
  EXPECT_EQ(CountColor(shot, mark, secHead), 0);
  EXPECT_EQ(PixelAt(shot, secHead.Left + 3, y), PixelAt(plain, secHead.Left + 3, y)) << "other headers stay";

  // The window goes before the context, the action and the images, all locals of this test.
  frame.reset();
  TBrowseGridPainter::MainImages = nullptr;
}

// Without a styler the frame's painter draws every cell itself; a second context does not stack it.
TEST_F(BrowseFixture, TheHeaderPainterIsNotStackedByAnotherContext) {
  TfrBaseBrowse& f = Open();
  IRef<TTestBrowseContext> other(new TTestBrowseContext("Other", secs));
  // The window starts with ctx, so going to the other context and back makes two real changes.
  IVekBrowseContext* const contexts[] = {other.get(), ctx.get()};
  for (IVekBrowseContext* c : contexts) {
    f.SetBrowseContext(c);
    auto* painter = dynamic_cast<TBrowseGridPainter*>(f.Grid->Painter().get());
    ASSERT_TRUE(painter);
    // The painter may have a predecessor, but not one of its own kind. A painter added per context
    // would draw the header marks several times.
    EXPECT_FALSE(dynamic_cast<TBrowseGridPainter*>(painter->Previous().get()));
  }
  frame.reset();
}

} // namespace

// Checks the position alone, with a static function and no window. Without a combo the image sits
// inside the box at Left + 1 and Top + 3, so 60, 4 gives 61, 7. With one it goes 18 pixels left of
// the box and to Top + 1: 42, 5. In the third case 62 - 18 = 44 lies left of the cell's edge at
// 50, so it is not drawn.
TEST(BrowseGridPainter, HiddenDecimalsImageSitsByTheComboBox) {
  struct Case {
    TRect cell, box;
    bool combo, drawn;
    TPoint at;
  };
  for (const Case& c : {Case{{0, 0, 80, 20}, {60, 4, 76, 20}, false, true, {61, 7}},
                        Case{{0, 0, 80, 20}, {60, 4, 76, 20}, true, true, {42, 5}},
                        Case{{50, 0, 80, 20}, {62, 4, 78, 20}, true, false, {44, 5}}}) {
    TPoint at;
    EXPECT_EQ(TBrowseGridPainter::HiddenDecimalsImageAt(c.cell, c.box, c.combo, at), c.drawn);
    // The position is filled in even when the function returns false, so it is compared in every
    // case.
    EXPECT_EQ(at.X, c.at.X);
    EXPECT_EQ(at.Y, c.at.Y);
  }
}
