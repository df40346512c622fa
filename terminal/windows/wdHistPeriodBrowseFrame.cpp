/*
 * Shows one security's history between two dates, adding a second picker to the inherited one. The
 * first picker writes TRADEDATE's value and the second its addon, while FillEdits carries the
 * resource's borders and the stored period back into both. Moving a picker only changes the
 * parameter; history is requested from FillEdits, when the borders have changed.
 */
#include "terminal/windows/wdHistPeriodBrowseFrame.h"

#include <algorithm>

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"

const TChildClass& TfrPeriodHistBrowse::Class() {
  static const TChildClass cls("TfrPeriodHistBrowse", &TfrHistBrowse::Class(),
                               [](QWidget* o) { return new TfrPeriodHistBrowse(o); });
  return cls;
}

TfrPeriodHistBrowse::TfrPeriodHistBrowse(QWidget* owner) : TfrHistBrowse(owner) {
  AddClassName("TfrPeriodHistBrowse");
  lDateFrom->setText(QString::fromUtf8(Translator().Translate("TfrPeriodHistBrowse", "lDateFrom.Caption", "From:").c_str()));
  lDateTill = new QLabel(
      QString::fromUtf8(Translator().Translate("TfrPeriodHistBrowse", "lDateTill.Caption", "Till:").c_str()), Controls);
  lDateTill->setObjectName("lDateTill");
  dTill = new QDateEdit(Controls);
  dTill->setObjectName("dTill");
  PrepareDateEdit(dTill);
  auto* row = static_cast<QHBoxLayout*>(Controls->layout());
  // before the stretch
  row->insertWidget(2, lDateTill);
  // The base row is label 0, picker 1, stretch 2; the two inserts push the stretch to 4.
  row->insertWidget(3, dTill);
  SetEditDate(dTill, Date());
  QObject::connect(dTill, &QDateEdit::dateChanged, this, [this] {
    if (!fEditsLock)
      dTillChange();
  });
}

void TfrPeriodHistBrowse::FillEdits(IHistoryResource* History, TVekParam* Date, bool DatesChanged) {
  TDateTime lo = History->MinDate(), hi = History->MaxDate();
  fEditsLock = true;
  for (QDateEdit* e : {dFrom, dTill})
    SetEditRange(e, lo, hi);
  // The stored period is cut to the borders: with borders 100 to 200, a stored 50 to 250 becomes
  // 100 to 200. A blank side takes its border.
  SetEditDate(dFrom, !Date || DateIsBlank(Date->Value()) ? lo : std::max(Date->Value().AsDate(), lo));
  fEditsLock = false;
  dFromChange(false);
  fEditsLock = true;
  SetEditDate(dTill, !Date || DateIsBlank(Date->Addon()) ? hi : std::min(Date->Addon().AsDate(), hi));
  fEditsLock = false;
  dTillChange();
  // Comes last, when both ends of the period are in the parameter.
  if (DatesChanged)
    History->PumpSecurityHistory();
}

// Replaces the base version without calling it, so BOARDID, the market history request and the
// caption are left alone here.
void TfrPeriodHistBrowse::dFromChange(bool) {
  if (TVekParam* p = TradeDate())
    p->SetValue(Variant::FromDate(DateOfEdit(dFrom)));
}

void TfrPeriodHistBrowse::dTillChange() {
  if (TVekParam* p = TradeDate())
    p->SetAddon(Variant::FromDate(DateOfEdit(dTill)));
}

void TfrPeriodHistBrowse::SetForbidden(bool Value) {
  TfrHistBrowse::SetForbidden(Value);
  dTill->setEnabled(!Value);
}

std::string TfrPeriodHistBrowse::FormatCaption(bool Rebuild) {
  // Without Rebuild the stored template is kept and only the row count and filter mark are
  // renewed.
  if (Rebuild)
    fCaptionTemplate = Format("%s - %s - %s", {SecName(Resource()), BoardName(),
                                               fContext ? fContext->GetCaption() : std::string()});
  return RowsCaption();
}
