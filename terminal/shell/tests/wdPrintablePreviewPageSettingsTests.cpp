/*
 * Drives the page settings dialog of the print preview: the values it shows, the keys its edits
 * accept, the limits applied when an edit is left, and what OK hands back. The page is held in
 * millimetres while the edits show centimetres, so a margin of 15 reads "1.5". Values pass through
 * two stages, a key filter while typing and ValidateEdit afterwards; a correction makes the next
 * OK keep the dialog open. After an accepted OK, the tests read the page, the scale settings and
 * whether the report must be rebuilt.
 */
#include "terminal/shell/wdPrintablePreviewPageSettings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class PageSettings : public testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    // The order is left, top, right, bottom, so the edits show 1.5 for the top and 2 for the
    // bottom.
    Page.Margins = QMarginsF(10, 15, 10, 20);
    dlg = std::make_unique<TfmPrintablePreviewPageSettings>(nullptr, Page, Settings);
    dlg->show();
    dlg->activateWindow();
    // Focus changes take effect only in an active window, and validation depends on them. A
    // failure here skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  }
  // Types Text into the edit (through its key filter) and leaves it.
  void Enter(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
    dlg->OKB->setFocus(); // leaving the edit validates it
  }
  TPrintPage Page;
  TScaleSettingsStorage Settings;
  // Declared last and so destroyed first, before the page and settings it was built from.
  std::unique_ptr<TfmPrintablePreviewPageSettings> dlg;
};

} // namespace

TEST_F(PageSettings, ShownValuesOfThePageAndTheScale) {
  EXPECT_EQ(dlg->edPaperWidth->text(), "21");
  EXPECT_EQ(dlg->edPaperHeight->text(), "29.7");
  EXPECT_EQ(dlg->edMarginTop->text(), "1.5");
  EXPECT_EQ(dlg->edMarginBottom->text(), "2");
  EXPECT_EQ(dlg->edPercents->text(), "100");
  EXPECT_EQ(dlg->edWidth->text(), "1");
  EXPECT_TRUE(dlg->rbPercentsScale->isChecked());
  EXPECT_TRUE(dlg->ApplyToAllRB->isChecked());
  EXPECT_EQ(dlg->gbScale->title(), "Scale");
  EXPECT_EQ(dlg->rbPercentsScale->text(), "Set ");
  EXPECT_EQ(dlg->rbSheetsScale->text(), "Fit width no more ");
  EXPECT_EQ(dlg->edPercents->maxLength(), 6);
  EXPECT_EQ(dlg->edWidth->maxLength(), 5);
  // stored values out of range are normalised; undefined ones leave their edits empty
  TScaleSettingsStorage odd;
  // Zero percent becomes 100 and -5 sheets becomes 1, but the undefined value is not treated as
  // out of range: it shows as an empty edit.
  odd.PercentsScale = 0;
  odd.SheetsWidthScale = -5;
  odd.SheetsHeightScale = int32_t(TScaleSettingsStorage::UndefinedValue);
  odd.UsePercentsScale = false;
  TfmPrintablePreviewPageSettings other(nullptr, Page, odd);
  EXPECT_EQ(other.edPercents->text(), "100");
  EXPECT_EQ(other.edWidth->text(), "1");
  EXPECT_EQ(other.edHeight->text(), "");
  EXPECT_TRUE(other.rbSheetsScale->isChecked());
}

// Comma and point both turn into the decimal separator in use, and other characters are dropped.
// The sheet counts are whole numbers, so "3.5" loses its point and becomes "35".
TEST_F(PageSettings, KeyFilters) {
  const char sep = FormatSettings().DecimalSeparator;
  struct {
    QLineEdit* edit;
    const char* typed;
    std::string shown;
  } cases[] = {
      {dlg->edMarginLeft, "1,5", std::string("1") + sep + "5"},
      {dlg->edMarginLeft, "2.25", std::string("2") + sep + "25"},
      {dlg->edPaperWidth, "2a1-", "21"},
      {dlg->edWidth, "3.5", "35"},
      {dlg->edHeight, "x7", "7"},
  };
  for (auto& c : cases) {
    c.edit->setFocus();
    c.edit->clear();
    QTest::keyClicks(c.edit, c.typed);
    EXPECT_EQ(c.edit->text().toStdString(), c.shown) << c.typed;
  }
  // typing in a scale edit chooses its kind of scale
  QTest::keyClicks(dlg->edWidth, "2");
  EXPECT_TRUE(dlg->rbSheetsScale->isChecked());
  // Switches the choice back, which shows that it follows the edit last typed in.
  QTest::keyClicks(dlg->edPercents, "5");
  EXPECT_TRUE(dlg->rbPercentsScale->isChecked());
}

TEST_F(PageSettings, LimitsAndReplacements) {
  const char sep = FormatSettings().DecimalSeparator;
  // Percentages are held between 10 and 400. An empty edit falls back to a value, 100 percent or
  // the page's own size or margin, except for the sheet count, where empty is a valid entry. The
  // flag says whether the text had to be replaced.
  struct {
    QLineEdit* TfmPrintablePreviewPageSettings::*edit;
    const char* typed;
    std::string after;
    bool corrected;
  } cases[] = {
      {&TfmPrintablePreviewPageSettings::edPercents, "5", "10", true},
      {&TfmPrintablePreviewPageSettings::edPercents, "500", "400", true},
      {&TfmPrintablePreviewPageSettings::edPercents, "250", "250", false},
      {&TfmPrintablePreviewPageSettings::edPercents, "", "100", true},
      {&TfmPrintablePreviewPageSettings::edWidth, "0", "1", true},
      {&TfmPrintablePreviewPageSettings::edWidth, "", "", false},
      {&TfmPrintablePreviewPageSettings::edHeight, "x", "1", true}, // unreadable: the default
      {&TfmPrintablePreviewPageSettings::edPaperWidth, "5", "10", true},
      {&TfmPrintablePreviewPageSettings::edPaperWidth, "", "21", true},
      {&TfmPrintablePreviewPageSettings::edPaperHeight, "1..2", std::string("29") + sep + "7", true},
      {&TfmPrintablePreviewPageSettings::edMarginTop, "0", "0", false},
      {&TfmPrintablePreviewPageSettings::edMarginTop, "", std::string("1") + sep + "5", true},
  };
  for (auto& c : cases) {
    QLineEdit* e = dlg.get()->*c.edit;
    // setText goes round the key filter, so unreadable text such as "x" or "1..2" can reach the
    // validation.
    e->setText(QString::fromLatin1(c.typed).replace('.', QChar(sep)));
    EXPECT_EQ(dlg->ValidateEdit(e), c.corrected) << c.typed;
    EXPECT_EQ(e->text().toStdString(), c.after) << c.typed;
  }
}

// Leaving the edit has already corrected 5 to 10, so the user may not have noticed. The first OK
// uses up the stay-open mark and the second one closes the dialog.
TEST_F(PageSettings, ACorrectionKeepsTheDialogOpenOnce) {
  Enter(dlg->edPercents, "5");
  EXPECT_EQ(dlg->edPercents->text(), "10");
  EXPECT_TRUE(dlg->StayOpen());
  dlg->OKBClick();
  EXPECT_EQ(dlg->ModalResult(), mrNone) << "the first OK shows the correction";
  dlg->OKBClick();
  EXPECT_EQ(dlg->ModalResult(), mrOk);
  EXPECT_DOUBLE_EQ(dlg->ScaleSettings().PercentsScale, 10);
  EXPECT_TRUE(dlg->ScaleSettings().UsePercentsScale);
  EXPECT_TRUE(dlg->NeedRebuild());
}

// The edit still has the focus when OK runs, so no leaving has validated it and OK must do so
// itself. After the correction the focus stays there with the new text selected, ready to be typed
// over.
TEST_F(PageSettings, OkValidatesTheFocusedEditFirst) {
  dlg->edPercents->setFocus();
  dlg->edPercents->setText("999");
  dlg->OKBClick();
  EXPECT_EQ(dlg->edPercents->text(), "400");
  EXPECT_EQ(dlg->ModalResult(), mrNone);
  EXPECT_TRUE(dlg->edPercents->hasFocus());
  EXPECT_EQ(dlg->edPercents->selectedText(), "400");
  dlg->OKBClick();
  EXPECT_EQ(dlg->ModalResult(), mrOk);
}

TEST_F(PageSettings, SheetsPageAndScope) {
  dlg->rbSheetsScale->click();
  Enter(dlg->edWidth, "2");
  dlg->edHeight->clear(); // empty: any number of sheets down
  // Turning the paper swaps the sizes shown but not those stored: the width reads 29.7 while
  // PaperWidth stays 210 and Orientation carries the turn.
  dlg->rbLandscape->click();
  EXPECT_EQ(dlg->edPaperWidth->text(), "29.7") << "the paper turns";
  dlg->ApplyToCurRB->click();
  Enter(dlg->edMarginLeft, "2");
  dlg->OKBClick();
  ASSERT_EQ(dlg->ModalResult(), mrOk);
  const TScaleSettingsStorage& s = dlg->ScaleSettings();
  EXPECT_FALSE(s.UsePercentsScale);
  EXPECT_EQ(s.SheetsWidthScale, 2);
  // The emptied edit comes back as the undefined value, not as zero or one.
  EXPECT_EQ(s.SheetsHeightScale, int32_t(TScaleSettingsStorage::UndefinedValue));
  EXPECT_EQ(dlg->Page().Orientation, QPageLayout::Landscape);
  EXPECT_DOUBLE_EQ(dlg->Page().PaperWidth, 210) << "the portrait size is kept";
  EXPECT_DOUBLE_EQ(dlg->Page().Margins.left(), 20);
  EXPECT_TRUE(dlg->NeedRebuild()) << "the scale changed";
}

// A margin changed for the current page alone needs no rebuild. In the test above the scope is the
// same, but the changed scale forces one.
TEST_F(PageSettings, OnlyTheShownPageWhenNothingElseChanged) {
  dlg->ApplyToCurRB->click();
  Enter(dlg->edMarginLeft, "3");
  dlg->OKBClick();
  ASSERT_EQ(dlg->ModalResult(), mrOk);
  EXPECT_FALSE(dlg->NeedRebuild());
  EXPECT_DOUBLE_EQ(dlg->Page().Margins.left(), 30);
}
