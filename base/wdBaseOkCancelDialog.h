#pragma once
// TdlgBaseOkCancel: a dialog with "OK" (default, modal result OK) and "Cancel" (cancel, modal result
// Cancel), client 335 x 150 as designed.
#include <QPushButton>

#include "base/wdBaseDialog.h"

class TdlgBaseOkCancel : public TdlgBase {
public:
  explicit TdlgBaseOkCancel(QWidget* owner = nullptr, QWidget* popupParent = nullptr);
  QPushButton* Ok;
  QPushButton* Cancel;
};
