/*
 * Builds the order book's settings page and keeps its controls consistent with the chosen mode.
 * User clicks go through ModeClick or OptionClick, which report the change to Sheets and refresh
 * what depends on it, while SetModeIndex loads a mode without a report. The preview picture is
 * derived from the mode and two of the options, and is loaded only while the page is visible.
 */
#include "terminal/windows/wdQuoteSetupFrame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

QString Tr(const char* key, const char* text) {
  return QString::fromUtf8(Translator().Translate("TfrSetupQuotes", key, text).c_str());
}

} // namespace

TfrSetupQuotes::TfrSetupQuotes(QWidget* parent) : TfrBase(parent) {
  setObjectName("frSetupQuotes");
  auto* box = new QVBoxLayout(this);
  gbMode = new QGroupBox(Tr("gbMode.Caption", " Display mode "), this);
  gbMode->setObjectName("gbMode");
  auto* modeRow = new QHBoxLayout(gbMode);
  auto* radios = new QVBoxLayout;
  rbClassic = new QRadioButton(Tr("rbClassic.Caption", "Classic"), gbMode);
  rbClassic->setObjectName("rbClassic");
  rbAlternative = new QRadioButton(Tr("rbAlternative.Caption", "Alternative"), gbMode);
  rbAlternative->setObjectName("rbAlternative");
  rbSimple = new QRadioButton(Tr("rbSimple.Caption", "Simple"), gbMode);
  rbSimple->setObjectName("rbSimple");
  for (QRadioButton* r : {rbClassic, rbAlternative, rbSimple}) {
    radios->addWidget(r);
    // The clicked signal comes from the user and not from setChecked, so loading a mode does not
    // pass for a change.
    QObject::connect(r, &QRadioButton::clicked, this, [this] { ModeClick(); });
  }
  radios->addStretch(1);
  Preview = new QLabel(gbMode);
  Preview->setObjectName("Preview");
  Preview->setFixedSize(120, 150);
  modeRow->addLayout(radios, 1);
  modeRow->addWidget(Preview);
  gbOptions = new QGroupBox(Tr("gbOptions.Caption", " Additional settings "), this);
  gbOptions->setObjectName("gbOptions");
  auto* options = new QVBoxLayout(gbOptions);
  cbHilight = new QCheckBox(Tr("cbHilight.Caption", "Highlight buy/sell areas"), gbOptions);
  cbHilight->setObjectName("cbHilight");
  cbReverse = new QCheckBox(Tr("cbReverse.Caption", "Show sell orders on top"), gbOptions);
  cbReverse->setObjectName("cbReverse");
  cbInView = new QCheckBox(Tr("cbInView.Caption", "Keep best quotes always visible"), gbOptions);
  cbInView->setObjectName("cbInView");
  cbKeepDepth = new QCheckBox(Tr("cbKeepDepth.Caption", "Keep stable depth"), gbOptions);
  cbKeepDepth->setObjectName("cbKeepDepth");
  for (QCheckBox* c : {cbHilight, cbReverse, cbInView, cbKeepDepth}) {
    options->addWidget(c);
    // cbInView is not part of the picture's name, so clicking it reports a change but leaves the
    // preview alone.
    QObject::connect(c, &QCheckBox::clicked, this, [this, c] { OptionClick(c != cbInView); });
  }
  box->addWidget(gbMode);
  box->addWidget(gbOptions);
  box->addStretch(1);
}

int TfrSetupQuotes::ModeIndex() const {
  if (rbClassic->isChecked())
    return smClassic;
  if (rbAlternative->isChecked())
    return smAlternative;
  if (rbSimple->isChecked())
    return smSimple;
  return -1;
}

void TfrSetupQuotes::SetModeIndex(int Index) {
  // While this flag is set, ModeClick and OptionClick return at once. It is cleared only after the
  // enabling rules have run, as they may uncheck options.
  fSilent = true;
  QRadioButton* r = Index == smClassic ? rbClassic : Index == smAlternative ? rbAlternative : Index == smSimple ? rbSimple : nullptr;
  if (r)
    r->setChecked(true);
  else
    for (QRadioButton* b : {rbClassic, rbAlternative, rbSimple}) {
      // An auto-exclusive group does not let its checked button be unchecked, so exclusivity is
      // lifted for each button while it is cleared. An unknown index thus leaves no mode chosen.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
    }
  ApplyEnabling();
  fSilent = false;
  UpdatePreview();
}

void TfrSetupQuotes::ApplyEnabling() {
  // Having no mode (-1) counts as two columns here, so only the alternative mode turns these
  // options off.
  bool twoColumns = ModeIndex() != smAlternative;
  cbReverse->setEnabled(twoColumns);
  cbKeepDepth->setEnabled(twoColumns && CanKeepDepth);
  // A disabled option is also unchecked, so it cannot stay on out of the user's reach. Returning
  // to another mode enables it again but does not restore its check.
  for (QCheckBox* c : {cbReverse, cbKeepDepth})
    if (!c->isEnabled())
      c->setChecked(false);
}

void TfrSetupQuotes::ModeClick() {
  if (fSilent)
    return;
  if (Sheets)
    Sheets->CustomSheetChanged();
  // The rules run before the preview, because they may uncheck cbReverse, which is part of the
  // picture's name.
  ApplyEnabling();
  UpdatePreview();
}

void TfrSetupQuotes::OptionClick(bool RenewPreview) {
  if (fSilent)
    return;
  if (Sheets)
    Sheets->CustomSheetChanged();
  if (RenewPreview)
    UpdatePreview();
}

std::string TfrSetupQuotes::PreviewName() const {
  int mode = ModeIndex();
  if (mode < 0)
    return {};
  // Classic mode with sell orders on top and no highlight gives "QUOTES010".
  return UpperCase(Format("Quotes%d%d%d", {mode, cbReverse->isChecked() ? 1 : 0, cbHilight->isChecked() ? 1 : 0}));
}

void TfrSetupQuotes::UpdatePreview() {
  std::string name = PreviewName();
  // A hidden page holds no picture; showEvent loads it once the page is visible.
  if (!isVisible() || name.empty()) {
    Preview->clear();
    return;
  }
  Preview->setPixmap(QPixmap(QString::fromStdString(":/wdInfo/" + name)));
}

void TfrSetupQuotes::showEvent(QShowEvent* e) {
  TfrBase::showEvent(e);
  UpdatePreview();
}
