/*
 * Checks how a table is scaled, laid out and printed. The first tests feed made-up tables and
 * settings to the scale calculator, the font scaling and the resource lookup, without a table
 * window. The later ones share a fixture that starts a simulated data process, opens a table
 * window on it and waits for rows; the print action then runs while a hook answers the modal
 * preview by writing a PDF. That file is read back with pdftotext and pdftoppm, so both tools must
 * be on the path, and is compared with the report built from the same window.
 */
#include "terminal/shell/wdPrintableReportModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <QApplication>
#include <QImage>
#include <QPdfWriter>
#include <QPrintPreviewWidget>

#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/shell/wdPrintPreview.h"
#include "terminal/shell/wdPrintablePreviewPageSettings.h"
#include <QLineEdit>
#include <QRadioButton>
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/tests/SimSources.h"
#include "terminal/windows/tests/WindowsFixture.h"
#include "streaming/tests/Peers.h"
#include "tests/support/TestFiles.h"

namespace {

// A table of Rows rows and columns of the given widths, for the layout only.
TPrintTable Table(std::vector<double> widths, int rows, double rowHeight = 20, double header = 20) {
  TPrintTable t;
  for (double w : widths)
    t.Columns.push_back({"C", w, taLeftJustify});
  t.RowCount = rows;
  t.RowHeight = rowHeight;
  t.HeaderHeight100 = header;
  return t;
}

// Clearing UsePercentsScale makes the calculator fit the table into this many sheets instead of
// applying a percentage.
TScaleSettingsStorage Sheets(int across, int down) {
  TScaleSettingsStorage s;
  s.UsePercentsScale = false;
  s.SheetsWidthScale = across;
  s.SheetsHeightScale = down;
  return s;
}

// Leaves UsePercentsScale at its default, so the percentage is what counts: 150 gives a scale of
// 1.5.
TScaleSettingsStorage Percent(double p) {
  TScaleSettingsStorage s;
  s.PercentsScale = p;
  return s;
}

// Collects standard output only and ignores the exit status. A tool that is missing or fails
// therefore gives an empty or short text, and the search in the caller is what fails.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

} // namespace

// A sheet target may only shrink a table, down to the lower bound of 0.1. Forty columns of 700 are
// 28000 wide, which would need 700 / 28000 = 0.025 and so end at 0.1. Fifteen columns of 100 are
// wider than the page too, but with an undefined or zero target there is nothing to fit into and
// the scale stays 1.
TEST(ScaleCalculator, ScalesOfPercentagesAndSheets) {
  const double pw = 700, ph = 900;
  struct {
    TPrintTable table;
    TScaleSettingsStorage settings;
    double expected;
    const char* what;
  } cases[] = {
      {Table({100, 200}, 10), Sheets(1, 1), 1, "a table that fits"},
      {Table({100, 200}, 10), Percent(150), 1.5, "a percentage"},
      {Table({100, 200}, 10), Percent(TScaleSettingsStorage::UndefinedValue), 1, "an undefined percentage"},
      {Table(std::vector<double>(40, 700), 10), Sheets(1, 1), 0.1, "a huge table gives the lower bound"},
      {Table({100, 200}, 100000), Sheets(TScaleSettingsStorage::UndefinedValue, 1), 0.1, "a million-pixel height"},
      {Table(std::vector<double>(15, 100), 10), Sheets(TScaleSettingsStorage::UndefinedValue,
                                                       TScaleSettingsStorage::UndefinedValue),
       1, "undefined sheets"},
      {Table(std::vector<double>(15, 100), 10), Sheets(0, 0), 1, "a target of 0"},
  };
  for (auto& c : cases) {
    TScaleCalculator calc(c.table, pw, ph);
    EXPECT_NEAR(calc.Calc(c.settings), c.expected, 1e-9) << c.what;
  }
}

// The scale is found to within a step, not as an exact quotient, so the test brackets it: the
// result must fit, and two accuracies more must not. A plain division would give 700 / 1050 =
// 0.667, but columns are not split over pages and the laid-out width is what has to fit.
TEST(ScaleCalculator, OneAndAHalfPageWidthsIntoOneSheet) {
  const double pw = 700;
  // 15 columns of 70: 1050 wide, 1.5 page widths
  TPrintTable t = Table(std::vector<double>(15, 70), 10);
  TScaleCalculator calc(t, pw, 900);
  EXPECT_GT(calc.LaidOutWidth(1), pw);
  const double s = calc.WidthScale(1);
  EXPECT_GE(s, TScaleCalculator::MinScale);
  EXPECT_LT(s, 1);
  EXPECT_LE(calc.LaidOutWidth(s), pw + TScaleCalculator::CompareAccuracy) << "the scale fits";
  EXPECT_GT(calc.LaidOutWidth(s + 2 * TScaleCalculator::Accuracy), pw) << "the next step up does not";
  // two sheets across take it at 100 %
  EXPECT_EQ(calc.WidthScale(2), 1);
  // the height: a page's worth of rows into one sheet
  TPrintTable tall = Table({100}, 90, 20, 20);
  // 90 rows of 20 and a header of 20 come to 1820, about twice the page height of 900, so one
  // sheet down needs a scale below 1. Calc with both targets takes the smaller of the two scales,
  // so neither direction overflows.
  TScaleCalculator c2(tall, pw, 900);
  const double h = c2.HeightScale(1);
  EXPECT_LE(c2.LaidOutHeight(h), 900 + 1e-6);
  EXPECT_GT(c2.LaidOutHeight(h + 2 * TScaleCalculator::Accuracy), 900);
  EXPECT_DOUBLE_EQ(c2.Calc(Sheets(1, 1)), std::min(c2.WidthScale(1), h));
}

// A column or row that does not fit moves to the next page as a whole, and the page it left counts
// in full, unused rest included. The laid-out extent is therefore larger than the plain sum of the
// sizes.
TEST(ScaleCalculator, LaidOutExtentsStartAPageForWhatDoesNotFit) {
  TPrintTable t = Table({300, 300, 300}, 0);
  t.GridLinesWidth = 1;
  TScaleCalculator calc(t, 700, 100);
  // 301 + 301 fit, the third starts a page: 300 + 2 plus one full page
  EXPECT_DOUBLE_EQ(calc.LaidOutWidth(1), 302 + 700);
  // The header is repeated on each page, so a page of 100 takes two rows: 20 + 30 + 30 = 80. Five
  // rows fill two such pages and leave one row, 20 + 30 = 50, on a third.
  TPrintTable rows = Table({10}, 5, 30, 20);
  TScaleCalculator c2(rows, 700, 100);
  // 20 + 30 + 30 = 80; the third row starts a page: 20 + 30, then 80, then the fifth: 20 + 30 again
  EXPECT_DOUBLE_EQ(c2.LaidOutHeight(1), 50 + 2 * 100);
}

// The scaled size is cut, not rounded: 9 x 0.55 = 4.95 gives 4. Where cutting would give 0, as
// with 8 x 0.1 = 0.8, the size is held at 1.
TEST(ScaleCalculator, PrintedFontsNeverFallBelowOne) {
  struct {
    int size;
    double scale;
    int expected;
  } cases[] = {{8, 1, 8}, {8, 0.5, 4}, {9, 0.55, 4}, {8, 0.1, 1}, {10, 0.09, 1}, {8, 1.5, 12}};
  for (auto& c : cases)
    EXPECT_EQ(ScaledFontSize(c.size, c.scale), c.expected) << c.size << " x " << c.scale;
}

TEST(PrintResources, LogosAndLanguagesWithFallBacks) {
  InitOffscreenApplication();
  // The size tells which picture was loaded: the unknown language must give the same 401 x 110 as
  // English.
  struct {
    const char* code;
    const char* language;
    QSize size;
  } cases[] = {{"PrintingLogo", "English", {401, 110}},
               {"PrintingLogo", "Russian", {433, 110}},
               {"PrintingLogo", "Klingon", {401, 110}},
               {"RuvoPrintingLogo", "English", {244, 28}}};
  for (auto& c : cases)
    EXPECT_EQ(LoadLogo(c.code, c.language).size(), c.size) << c.code << c.language;
  // Only the language falls back. An unknown resource code raises, and the message names the code.
  try {
    LoadLogo("NoLogo", "English");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resource \"NoLogo\" not found");
  }
  // The language set here is kept outside the test and read by PreviewText, so the order of calls
  // matters: switching from Russian to an unknown language must not leave the Russian text in
  // place.
  InitLanguage("Russian");
  EXPECT_EQ(PreviewText("PrintB", "Print"), "Печать");
  InitLanguage("Klingon");
  EXPECT_EQ(PreviewText("PrintB", "Print"), "Print") << "English is the fall-back";
}

// ---- printing a live table window ----------------------------------------------------------------

namespace {

// The main window as the printing module sees it.
class TPrintHost : public QWidget,
                   public TComponentInterface,
                   public IActionsModuleHost,
                   public ISystemInfo,
                   public IOfflineActionsHost {
public:
  // Handled stays false, so the host never claims to have decided the state of an action itself.
  void ContextActionUpdate(TVekCustomAction*, TActionEnabledFunc, bool& Handled) override { Handled = false; }
  bool IsAdministrator() override { return true; }
  void VekExecuteActionUpdate(QObject*) override {}
  bool ActionAccessible(TVekContextAction*) override { return true; }
  // The tests choose the window to print by setting Active; null stands for no table window.
  IVekBrowser* GetActiveBrowser() override { return Active; }
  ISignalManager* GetSignalManager() override { return nullptr; }
  IShaderManager* GetShaderManager() override { return nullptr; }
  TBroardcastManager* GetBroadcastManager() override { return nullptr; }
  TVekStore* GetMainStore() override { return nullptr; }
  void UpdateStatusText(const std::string&) override {}
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}
  // A fixed clock, noon of one day since 0.5 is half a day, keeps anything that asks the host for
  // the time repeatable.
  TDateTime SystemDateTime() override { return EncodeDate(2026, 12, 17) + 0.5; }
  void AddOfflineAction(TVekCustomAction* a) override { Offline.push_back(a); }
  // The host is not reference counted: it is a plain member of the fixture, and releasing an
  // interface to it must not delete it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  IVekBrowser* Active = nullptr;
  std::vector<TVekCustomAction*> Offline;
};

// Gives each test a live table window. The simulated process is started first, the sources connect
// to its port, and the window browses them through the context.
struct PrintTable : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TSimProcess> sim = std::make_unique<TSimProcess>(100);
  std::unique_ptr<TSimSources> sources;
  TPrintHost host;
  std::unique_ptr<TfrBrowseTable> window;
  IRef<TTestBrowseContext> ctx;
  TMDIFrame* frame = nullptr;
  TTempDir dir;
  TModalAnswerHook oldHook;
  int previews = 0;

  void SetUp() override {
    ASSERT_TRUE(sim->Started());
    sources = std::make_unique<TSimSources>(sim->InfoPort, 200);
    ctx = new TTestBrowseContext("Secs");
    ctx->Caption = "Securities";
    ctx->Params.Add("MARKETID", 1)->SetVisible(false);
    ctx->Params.Add("BOARDID", "KBMN")->SetVisible(false);
    window = std::make_unique<TfrBrowseTable>(&host);
    frame = new TMDIFrame(&host);
    // The frame gets a reference to the window, while the unique_ptr of the fixture stays the one
    // that deletes it.
    frame->SetChild(IRef<IMDIChild>(window.get()));
    frame->SetBounds(0, 0, 900, 400);
    window->SetBrowseContext(ctx.get());
    window->Display();
    // Rows arrive asynchronously after Display. The tests read cells and print at once, so none
    // may begin on an empty grid.
    ASSERT_TRUE(WaitUntil([&] { return window->Grid->GetView() && window->Grid->GetView()->Count() > 0; }));
    host.Active = window.get();
  }
  // The window goes before the context it browses, and both go before the sources that supply the
  // rows.
  void TearDown() override {
    SetModalAnswerHook(oldHook);
    window.reset();
    ctx.reset();
    sources.reset();
  }
  // Runs Print... with the preview answered by printing into a PDF file; the file's name.
  std::string PrintThroughTheAction(TmdlPrintableReport& module, const std::string& name) {
    const std::string pdf = dir.Path() + "/" + name;
    // The hook stays installed after this method has returned, so the file name is captured by
    // value.
    oldHook = SetModalAnswerHook([&, pdf](TModalQuestion& q) {
      if (auto* p = dynamic_cast<TfmPrintPreview*>(q.Form)) {
        ++previews;
        EXPECT_EQ(p->Preview()->zoomMode(), QPrintPreviewWidget::FitInView) << "the whole page first";
        p->PrintToPdf(pdf);
      }
      // Cancelling ends the preview without a printer; the PDF is already written by then. Any
      // other modal question is cancelled as well, and since previews counts only preview forms, a
      // test can tell whether one came up.
      return int(mrCancel);
    });
    // Enabled holds the result of the last Update, so it has to be refreshed before it is checked.
    module.PrintTable->Update();
    EXPECT_TRUE(module.PrintTable->Enabled());
    module.PrintTable->Execute();
    return pdf;
  }
};

} // namespace

// The module gets its services by casting the owner to interfaces, so a plain widget is refused in
// the constructor. The action is handed to the host's offline list only when the irFormCreate
// broadcast arrives, not on construction.
TEST_F(PrintTable, TheModuleNeedsItsOwnersInterfaces) {
  QWidget plain;
  EXPECT_THROW(TmdlPrintableReport{&plain}, EInvalidCast);
  TmdlPrintableReport module(&host);
  EXPECT_EQ(module.PrintTable->Caption(), "Print...");
  EXPECT_EQ(module.PrintTable->ImageIndex(), 47);
  EXPECT_EQ(module.PrintTable->ShortCut(), TShortCut(scCtrl | 'P'));
  TBroadcast created(irFormCreate);
  module.HandleBroadcast(&created);
  ASSERT_EQ(host.Offline.size(), 1u);
  EXPECT_EQ(host.Offline[0], module.PrintTable);
  host.Active = nullptr;
  module.PrintTable->Update();
  EXPECT_FALSE(module.PrintTable->Enabled()) << "no table window";
}

TEST_F(PrintTable, ASecuritiesWindowPrintsAsShown) {
  TmdlPrintableReport module(&host);
  TVekGrid* grid = window->Grid;
  // A step of 2 leaves two plain rows before each highlighted one: counted from 0, rows 2 and 5
  // are coloured.
  grid->SetHiliteStep(2);
  // a check-mark column in front, shown
  auto* mark = static_cast<TVekGridColumn*>(grid->Columns().Add());
  mark->SetMapping("SYS_CHECKMARK.TEXT");
  mark->SetCaption("ZZCHECKMARK");
  mark->SetIndex(0);
  mark->SetOptions(mark->Options() | ColumnOption(vcoVisible));
  ASSERT_EQ(grid->CellByColumn(mark), 0);
  const std::string pdf = PrintThroughTheAction(module, "secs.pdf");
  ASSERT_EQ(previews, 1);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = RunCommand("pdftotext -layout '" + pdf + "' -");
  // the caption as title
  EXPECT_NE(text.find(window->PrintableCaption()), std::string::npos) << text.substr(0, 2000);
  // the visible captions in order, without the check marks
  std::unique_ptr<TTableReport> report = module.CreateReport(window.get());
  std::vector<std::string> captions, shown;
  for (auto& c : report->Table.Columns)
    captions.push_back(c.Caption);
  // Cell 0 is the check-mark column, which the report leaves out, so the comparison starts at cell
  // 1.
  for (int i = 1; i < grid->ColCount(); ++i)
    shown.push_back(grid->ColumnByCell(i)->ActualCaption());
  EXPECT_EQ(captions, shown);
  EXPECT_EQ(text.find("ZZCHECKMARK"), std::string::npos);
  // Each search starts where the last caption was found, which checks the order and not just the
  // presence. Three captions are enough, as later columns may fall on another page.
  size_t at = 0;
  for (size_t i = 0; i < 3 && i < captions.size(); ++i) {
    const size_t p = text.find(captions[i], at);
    EXPECT_NE(p, std::string::npos) << captions[i];
    if (p != std::string::npos) at = p;
  }
  // cell texts, the footer and the page number
  for (int r = 0; r < 3; ++r)
    EXPECT_NE(text.find(report->Table.Text(r, 0)), std::string::npos) << report->Table.Text(r, 0);
  EXPECT_NE(text.find(module.AppTitle + ", "), std::string::npos) << text.substr(0, 3000);
  // pdftotext ends a page with a form feed, so the pattern wants a lone 1 as the last thing on a
  // page or in the text.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\s1\s*(\f|$))"))) << "the page number at the right";

  // pixels of the first page: the title band's colour, the logo, every third row highlighted
  ASSERT_EQ(std::system(("pdftoppm -r 96 -f 1 -l 1 -singlefile -png '" + pdf + "' '" + dir.Path() + "/page'").c_str()), 0);
  QImage page(QString::fromStdString(dir.Path() + "/page.png"));
  ASSERT_FALSE(page.isNull());
  // At 96 dpi the layout units can be used as pixel coordinates. The margin of 10 mm is 37.8 units
  // and becomes 38 pixels.
  const int m = int(std::lround(MmToUnits(10)));
  // Colours are compared per channel with a tolerance, as rendering may shift them slightly.
  auto near = [](QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  };
  const QColor band = page.pixelColor(m + 360, m + PrintBands::NameTop + 4);
  EXPECT_TRUE(near(band, QColor(0, 118, 191), 2)) << band.name().toStdString();
  // the logo: its blue mark in the top left corner
  int logoBlue = 0;
  for (int y = m; y < m + 36; ++y)
    for (int x = m; x < m + 40; ++x)
      if (near(page.pixelColor(x, y), QColor(0, 120, 191), 12)) ++logoBlue;
  EXPECT_GT(logoBlue, 50);
  const QColor hilite = report->Table.HiliteColor;
  // Walks down the page as it was printed: margin, title band, header, then whole rows and half a
  // row more, which hits the middle of the row. The sum holds only at a scale of 1.
  auto rowColour = [&](int row) {
    const double y = m + PrintBands::TitleHeight + std::round(report->Table.HeaderHeight100) +
                     row * report->Table.RowHeight + report->Table.RowHeight / 2;
    // a point between the cell text and the right edge of the first column
    return page.pixelColor(m + int(report->Table.Columns[0].Width) - 2, int(y));
  };
  // Both sides are truth values, so a highlight on a wrong row fails just like a missing one.
  for (int row = 0; row < 6; ++row)
    EXPECT_EQ(rowColour(row) == hilite, row % 3 == 2) << "row " << row << " " << rowColour(row).name().toStdString();
  EXPECT_NE(hilite, QColor(Qt::white));
  page.save(QUELLBAR_BINARY_DIR "/test-artifacts/printedPage.png");

  // offline: the simulator gone, the session kept, printing still works
  sim.reset();
  const std::string offline = PrintThroughTheAction(module, "offline.pdf");
  EXPECT_EQ(previews, 2);
  EXPECT_NE(RunCommand("pdftotext -layout '" + offline + "' -").find(captions[0]), std::string::npos);
}

// The first of several equal captions stays as it is and the repeats are numbered from 1. Both the
// report and the printed header are checked.
TEST_F(PrintTable, EqualCaptionsAreNumbered) {
  TmdlPrintableReport module(&host);
  TVekGrid* grid = window->Grid;
  ASSERT_GE(grid->ColCount(), 3);
  for (int i = 0; i < 3; ++i) {
    grid->ColumnByCell(i)->SetCaption("Price");
    grid->ColumnByCell(i)->SetWidth(90); // all three on the first page
  }
  std::unique_ptr<TTableReport> report = module.CreateReport(window.get());
  std::vector<std::string> first3;
  for (int i = 0; i < 3; ++i)
    first3.push_back(report->Table.Columns[size_t(i)].Caption);
  EXPECT_EQ(first3, (std::vector<std::string>{"Price", "Price 1", "Price 2"}));
  const std::string pdf = PrintThroughTheAction(module, "price.pdf");
  // Kept for viewing. The artifacts directory must exist already, since copy_file throws when it
  // cannot write the target.
  std::filesystem::copy_file(pdf, QUELLBAR_BINARY_DIR "/test-artifacts/price.pdf", std::filesystem::copy_options::overwrite_existing);
  const std::string text = RunCommand("pdftotext -layout '" + pdf + "' -");
  std::regex header(R"(Price\s+Price 1\s+Price 2)");
  EXPECT_TRUE(std::regex_search(text, header)) << text.substr(0, 1500);
}

TEST_F(PrintTable, ThePreviewFindsTextsAndFitsToSheets) {
  TmdlPrintableReport module(&host);
  TVekGrid* grid = window->Grid;
  for (int i = 0; i < grid->ColCount(); ++i)
    grid->ColumnByCell(i)->SetWidth(120); // several pages across at 100 %, one at the fitted scale
  // One sheet can be reached only if the table fits at the smallest scale of 0.1, where a column
  // takes 12 units: 58 columns make 696 and still fit, 59 do not.
  ASSERT_LT(grid->ColCount() * 120 * 0.1, 700);
  int pagesBefore = 0, pagesAfter = 0, foundPage = 0, lastPage = 0;
  std::string lastText;
  // One hook answers two nested dialogs. The preview comes first; calling its OnPageSettings opens
  // the settings form, which enters the same hook again and is answered by the first branch.
  oldHook = SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* settings = dynamic_cast<TfmPrintablePreviewPageSettings*>(q.Form)) {
      settings->rbSheetsScale->setChecked(true);
      settings->edWidth->setText("1");
      settings->edHeight->setText("1");
      settings->OKBClick();
      return settings->ModalResult();
    }
    auto* p = dynamic_cast<TfmPrintPreview*>(q.Form);
    if (!p) return int(mrCancel);
    pagesBefore = p->PageCount();
    // the last column's first text lies on a later page across
    lastText = grid->GetCellText({grid->ColCount() - 1, 0});
    // A successful search moves the preview to the page of the match, so CurrentPage tells where
    // the text lies.
    if (p->Find(lastText)) foundPage = p->CurrentPage();
    EXPECT_FALSE(p->Find("no such text anywhere"));
    // Back to the first page, so that the page checked at the end does not depend on the search.
    p->SetCurrentPage(1);
    p->OnPageSettings(p);
    pagesAfter = p->PageCount();
    lastPage = p->CurrentPage();
    return int(mrCancel);
  });
  module.PrintTable->Execute();
  EXPECT_GT(pagesBefore, 1);
  EXPECT_GT(foundPage, 1) << lastText;
  EXPECT_EQ(pagesAfter, 1) << "one sheet across and down";
  // The choice made in the dialog is kept in the module, along with the percentage the fit arrived
  // at. That lies between 10, the lower bound of 0.1, and 100.
  EXPECT_FALSE(module.ScaleSettings.UsePercentsScale);
  EXPECT_LT(module.ScaleSettings.PercentsScale, 100) << "the effective percentage";
  EXPECT_GE(module.ScaleSettings.PercentsScale, 10);
  EXPECT_TRUE(module.NeedRecalcScale) << "sheets: the next print fits again";
  EXPECT_EQ(lastPage, 1);
}
