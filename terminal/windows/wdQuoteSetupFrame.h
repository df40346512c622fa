#pragma once
// TfrSetupQuotes: the order book's page "Quotes" of its setup dialog: the display mode with a preview
// picture, and the four display options with their enabling rules. A plain widget; the dialog that
// hosts it gets the change reports through IVornaPropertySheets.
#include <string>

#include "base/wdBaseFrame.h"
#include "platform/rtl/Interfaces.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

class TfrSetupQuotes : public TfrBase {
public:
  explicit TfrSetupQuotes(QWidget* parent = nullptr);

  // sheet mode indexes
  enum { smClassic = 0, smAlternative = 1, smSimple = 2 };

  QGroupBox* gbMode;
  QRadioButton *rbClassic, *rbAlternative, *rbSimple;
  QLabel* Preview;
  QGroupBox* gbOptions;
  QCheckBox *cbHilight, *cbReverse, *cbInView, *cbKeepDepth;

  // The dialog that hosts the page; null: changes are not reported.
  IRef<IVornaPropertySheets> Sheets;
  // The window can pad its sides to a stable depth.
  bool CanKeepDepth = true;

  // -1 when no mode is chosen
  int ModeIndex() const;
  // Chooses a mode and applies the enabling rules without reporting a change.
  void SetModeIndex(int Index);
  // "Quotes<mode><sell on top><highlight>" upper case; empty without a mode.
  std::string PreviewName() const;
  void UpdatePreview();

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ModeClick();
  void OptionClick(bool RenewPreview);
  void ApplyEnabling();
  bool fSilent = false;
};
