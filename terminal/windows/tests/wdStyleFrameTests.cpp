// The fonts-and-colours frame: its items and rows, the edited copies, and the colours reaching the
// preview and the window.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "base/wdColorBoxFrame.h"
#include "terminal/windows/wdStyleFrame.h"
#include "SetupFixture.h"

namespace {

// Every value of a style set, to compare before and after.
std::vector<std::string> Values(TVornaCustomStyles& s) {
  // Everything is turned into text, so one vector comparison covers colours, font and entries, and
  // a failure shows the value that differs.
  std::vector<std::string> r{std::to_string(s.Color()), std::to_string(s.Owns()), s.Font().Name(),
                             std::to_string(s.Font().Size()), std::to_string(s.Font().Color()),
                             std::to_string(s.Font().Style())};
  auto entry = [&](const TVornaCustomColors& e) {
    r.push_back(e.Name() + ":" + std::to_string(e.Specified()) + ":" + std::to_string(e.BackColor()) + ":" +
                std::to_string(e.ForeColor()));
  };
  // The fixed entries come first and the collection after them; an added or removed item changes
  // the vector's length and is noticed too.
  for (const auto& p : s.ColorsProperties())
    entry(*p.Colors);
  for (int i = 0; i < s.Items().Count(); ++i)
    entry(*s.Items().Items(i));
  return r;
}

// The font dialog answered by the test.
struct TFontDialogScope {
  // FontDialog is one static hook shared by all frames. The member is initialised before the
  // constructor's body replaces the hook, so it holds the former one, and the destructor puts that
  // back even when an ASSERT leaves the test early.
  decltype(TfrStyleScheme::FontDialog) old = TfrStyleScheme::FontDialog;
  explicit TFontDialogScope(decltype(TfrStyleScheme::FontDialog) f) { TfrStyleScheme::FontDialog = std::move(f); }
  ~TFontDialogScope() { TfrStyleScheme::FontDialog = old; }
};

struct StyleFrameFixture : SetupFixture {};

TEST_F(StyleFrameFixture, ItemsAndOwnValueBoxes) {
  scheme.GetStyles().Items().Add()->SetName("Extra");
  // "Extra" is the first item of the collection and offers a fore colour only; the last part of
  // the test relies on that.
  scheme.GetStyles().Items().Items(0)->SetAvailable(Bit(vcvForeColor));
  styler.SetScheme(&scheme);
  TfrStyleScheme f;
  f.resize(400, 300);
  f.show();
  // A window's styles may follow the scheme, so they show boxes for own values, while the scheme's
  // own styles show none. "Extra" belongs to the scheme's collection and is expected in the first
  // list only.
  struct Case {
    const char* What;
    TVornaCustomStyles* Styles;
    bool OwnBoxes;
    std::vector<std::string> Items;
  } cases[] = {{"the scheme's own styles", &scheme.GetStyles(), false,
                {"Tables", "Title", "Fixed", "Focus", "Current", "Extra"}},
               {"a window's styles", &styler.Styles(), true, {"Tables", "Title", "Fixed", "Focus", "Current"}}};
  for (const Case& c : cases) {
    TfrStyleScheme g;
    g.resize(400, 300);
    g.show();
    g.Init(&scheme, c.Styles, false);
    // Lets the layout settle before visibility and label positions are read.
    QApplication::processEvents();
    std::vector<std::string> items;
    for (int i = 0; i < g.lbItems->count(); ++i)
      items.push_back(g.lbItems->item(i)->text().toStdString());
    EXPECT_EQ(items, c.Items) << c.What << ": the set by the scheme's caption, its entries, its collection";
    EXPECT_EQ(g.ItemIndex(), 0);
    EXPECT_EQ(g.cbColor->isVisible(), c.OwnBoxes) << c.What;
    EXPECT_EQ(g.cbFont->isVisible(), c.OwnBoxes) << c.What;
    EXPECT_TRUE(g.ColorRow->isVisible() && g.FontRow->isVisible()) << c.What;
    // Item 0 is the set itself, with a colour and a font; back and fore colours belong to the
    // entries after it.
    EXPECT_FALSE(g.BackColorRow->isVisible() || g.ForeColorRow->isVisible()) << c.What;
    EXPECT_EQ(g.txFont->text().toStdString(),
              c.Styles->Font().Name() + ", " + std::to_string(c.Styles->Font().Size()));
    // the label sits right of its check box only while the box shows
    EXPECT_EQ(g.lbColor->x() > 0, c.OwnBoxes) << c.What;
  }
  // an entry offering only a fore colour: in preview mode its back row goes, and the fore row moves up
  f.Init(&scheme, &scheme.GetStyles(), false);
  // Index 5 is "Extra", behind Tables at 0 and the four fixed entries at 1 to 4.
  f.SetItemIndex(5);
  EXPECT_FALSE(f.ColorRow->isVisible());
  // Outside preview mode a row that is not offered stays in its place, merely disabled.
  EXPECT_TRUE(f.BackColorRow->isVisible());
  EXPECT_FALSE(f.cbBackColor->isEnabled());
  EXPECT_FALSE(f.clBackColor->isEnabled());
  int top = f.BackColorRow->y();
  f.SetPreview(true);
  QApplication::processEvents();
  EXPECT_FALSE(f.BackColorRow->isVisible());
  EXPECT_TRUE(f.ForeColorRow->isVisible());
  EXPECT_EQ(f.ForeColorRow->y(), top) << "hidden rows take no place";
}

TEST_F(StyleFrameFixture, OwnValuesAndTheLabels) {
  styler.SetScheme(&scheme);
  TfrStyleScheme f;
  f.resize(400, 300);
  f.show();
  f.Init(&scheme, &styler.Styles(), false);
  EXPECT_FALSE(f.cbColor->isChecked());
  EXPECT_FALSE(f.clColor->isEnabled());
  QTest::mouseClick(f.lbColor, Qt::LeftButton);
  EXPECT_TRUE(f.cbColor->isChecked()) << "a click on the label clicks its box";
  EXPECT_TRUE(f.clColor->isEnabled());
  EXPECT_TRUE(f.GetStyles()->HasColor());
  EXPECT_EQ(f.fChanges, 1);
  EXPECT_FALSE(styler.Styles().HasColor()) << "only the copy so far";
  // Stands in for the user: it changes the font it is handed and returns true for an accepted
  // dialog.
  TFontDialogScope fonts([](QWidget*, TFont& font) {
    font.SetName("DejaVu Serif");
    font.SetSize(12);
    return true;
  });
  EXPECT_FALSE(f.btFont->isEnabled());
  // The box has to come first. The font button is disabled until then, and click() on a disabled
  // button does nothing.
  f.cbFont->click();
  f.btFont->click();
  EXPECT_EQ(f.GetStyles()->Font().Name(), "DejaVu Serif");
  EXPECT_EQ(f.txFont->text(), "DejaVu Serif, 12");
  EXPECT_EQ(f.txFont->font().family(), "DejaVu Serif") << "shown in that font";
  // an unreadable colour box follows the default
  f.clColor->SetSelected(clNone);
  // Choosing clNone drops the own colour, and Color() falls back to the scheme's value.
  EXPECT_FALSE(f.GetStyles()->HasColor());
  EXPECT_EQ(f.GetStyles()->Color(), scheme.GetStyles().Color()) << "the inherited colour again";
  // Init again keeps the edited copy; with Force it starts again from the origin
  f.Init(&scheme, &styler.Styles(), false);
  EXPECT_EQ(f.GetStyles()->Font().Name(), "DejaVu Serif");
  f.Init(&scheme, &styler.Styles(), true);
  EXPECT_NE(f.GetStyles()->Font().Name(), "DejaVu Serif");
  EXPECT_EQ(f.fChanges, 0);
  // Force has thrown away the edited font and its check box state, so both clicks are needed again
  // before Save has anything to write.
  f.cbFont->click();
  f.btFont->click();
  // Save carries the copy over to the window's styles, marks the frame as modified and sets the
  // change count back to 0.
  f.Save();
  EXPECT_EQ(styler.Styles().Font().Name(), "DejaVu Serif");
  EXPECT_TRUE(f.fModified);
  EXPECT_EQ(f.fChanges, 0);
}

TEST_F(StyleFrameFixture, CancelLeavesSchemeAndWindowStylesAsTheyWere) {
  TSetupTestWindow& w = Open();
  (void)w;
  // Taken before the dialog opens, so the later comparison covers every value and not only those
  // edited below.
  std::vector<std::string> schemeBefore = Values(scheme.GetStyles()), windowBefore = Values(styler.Styles());
  RunSetup("Styles", [](TdlgBrowseSetup& d) {
    TfrStyleScheme* f = d.StyleFrame;
    f->cbColor->click();
    f->clColor->SetSelected(clYellow);
    // Edits an entry as well as the set itself, so that cancelling has both kinds of value to
    // leave alone.
    f->SetItemIndex(1); // Title
    f->cbBackColor->click();
    f->clBackColor->SetSelected(clRed);
    f->cbForeColor->click();
    // Without this check the test would also pass if none of the clicks had changed anything.
    EXPECT_GT(f->fChanges, 0);
    return mrCancel;
  });
  EXPECT_EQ(Values(scheme.GetStyles()), schemeBefore);
  EXPECT_EQ(Values(styler.Styles()), windowBefore);
  // the next dialog starts from the window's styles again
  RunSetup("Styles", [](TdlgBrowseSetup& d) {
    EXPECT_EQ(d.StyleFrame->fChanges, 0);
    EXPECT_FALSE(d.StyleFrame->GetStyles()->HasColor());
    return mrCancel;
  });
}

TEST_F(StyleFrameFixture, ABackColourReachesThePreviewAndAfterOkTheWindow) {
  TSetupTestWindow& w = Open();
  // Counts the pixels of exactly clRed in a fresh picture of the whole grid.
  auto red = [](TCustomVornaGrid* g) {
    QImage img = g->grab().toImage();
    return CountColor(img, clRed, Bounds(0, 0, img.width(), img.height()));
  };
  RunSetup("Styles", [&](TdlgBrowseSetup& d) -> int {
    TfrStyleScheme* f = d.StyleFrame;
    f->SetItemIndex(0); // the style set itself
    // Starting from zero, any red found later must come from the colour chosen here.
    EXPECT_EQ(red(d.PreviewGrid), 0);
    f->cbColor->click();
    f->clColor->SetSelected(clRed);
    QApplication::processEvents();
    EXPECT_GT(red(d.PreviewGrid), 1000) << "the preview's cells at once";
    EXPECT_EQ(red(w.Grid), 0) << "the window's not yet";
    return mrOk;
  });
  // The window's grid has to repaint after the dialog closes before its picture is taken.
  QApplication::processEvents();
  EXPECT_GT(red(w.Grid), 1000);
  EXPECT_TRUE(styler.Styles().HasColor());
  EXPECT_EQ(styler.Styles().Color(), clRed);
  EXPECT_EQ(scheme.GetStyles().Color(), clWindow) << "the scheme's own styles untouched";
}

} // namespace
