#pragma once
// The page settings of the print preview: paper, orientation, margins, which pages they apply to, and
// the scale (a percentage of the actual size, or fitting into at most so many sheets across and down).
// Sizes are in centimetres. A value out of range or unreadable is replaced when its edit is left, and the
// next OK then keeps the dialog open once so that the user sees the correction.
#include <string>

#include "base/wdBaseDialog.h"
#include "terminal/shell/wdPrintReport.h"
#include "terminal/shell/wdPrintableReportModule.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmPrintablePreviewPageSettings : public TdlgBase {
public:
  TfmPrintablePreviewPageSettings(QWidget* owner, const TPrintPage& page, const TScaleSettingsStorage& settings);

  // After OK: the page, the scale settings, and whether every page is laid out again (all pages chosen,
  // or the scale changed) rather than only the shown page changed.
  const TPrintPage& Page() const { return fPage; }
  const TScaleSettingsStorage& ScaleSettings() const { return fSettings; }
  bool NeedRebuild() const { return fNeedRebuild; }
  bool StayOpen() const { return fStayOpen; }

  // Leaving an edit: true when its value was replaced (by a bound or the default).
  bool ValidateEdit(QLineEdit* edit);
  // The OK button.
  void OKBClick();

  QComboBox* cbPaperSize;
  QLineEdit *edPaperWidth, *edPaperHeight, *edMarginLeft, *edMarginTop, *edMarginRight, *edMarginBottom;
  QRadioButton *rbPortrait, *rbLandscape, *ApplyToAllRB, *ApplyToCurRB;
  QGroupBox* gbScale;
  QRadioButton *rbPercentsScale, *rbSheetsScale;
  QLineEdit *edPercents, *edWidth, *edHeight;
  QPushButton *OKB, *CancelB;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  enum TEditKind { ekPaper, ekMargin, ekPercent, ekSheets };
  TEditKind KindOf(QLineEdit* edit) const;
  std::string DefaultOf(QLineEdit* edit) const;
  void SetText(QLineEdit* edit, const std::string& text);
  void PaperChanged();
  TPrintPage fPage, fOriginal;
  TScaleSettingsStorage fSettings, fOriginalSettings;
  QPageLayout::Orientation fFirstOrientation;
  bool fStayOpen = false, fNeedRebuild = false;
};

// A number as the page settings show it: up to two decimals, the locale's decimal separator.
std::string PageSettingsNumber(double value);
