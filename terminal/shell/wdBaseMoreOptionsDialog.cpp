/*
 * Turns one hidden flag into geometry. The button's click flips the flag through SetOptionsHidden,
 * which shifts the siblings below the panel, resizes the form and swaps arrow and caption. Loaded
 * replaces the built-in captions.
 */
#include "terminal/shell/wdBaseMoreOptionsDialog.h"

#include "support/locale/Translate.h"

TdlgBaseMoreOptions::TdlgBaseMoreOptions(QWidget* owner) : TdlgBaseOkCancel(owner) {
  AddClassName("TdlgBaseMoreOptions");
  OptionsPanel = new QWidget(this);
  OptionsPanel->setObjectName("OptionsPanel");
  OptionsButton = new QToolButton(this);
  OptionsButton->setObjectName("OptionsButton");
  OptionsButton->setAutoRaise(true);
  OptionsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  OptionsButton->setArrowType(Qt::UpArrow);
  OptionsButton->setText("Hide &Options");
  fShowOptionsPrompt = "Show &Options";
  fHideOptionsPrompt = "Hide &Options";
  QObject::connect(OptionsButton, &QToolButton::clicked, this, [this] { SetOptionsHidden(!fOptionsHidden); });
}

void TdlgBaseMoreOptions::Loaded() {
  if (IsLoaded()) return;
  fShowOptionsPrompt = Translator().Translate("Consts", "ShowOptions", "Show &Options");
  TdlgBaseOkCancel::Loaded();
  // Read back after the base class has loaded, so a caption it changed on the button is the one
  // shown again later.
  fHideOptionsPrompt = OptionsButton->text().toStdString();
}

void TdlgBaseMoreOptions::SetOptionsHidden(bool hidden) {
  if (hidden == fOptionsHidden) return;
  if (!fDPIRescaleCompensated && isVisible()) {
    fDPIRescaleCompensated = true;
    OptionsPanel->resize(OptionsPanel->width(), OptionsPanel->height() * PixelsPerInch() / DesignPixelsPerInch);
  }
  fOptionsHidden = hidden;
  const int h = OptionsPanel->height();
  // With the panel at y 200 and 100 high, folding moves widgets from y 300 up by 100. They then
  // start at 200, so unfolding must take those from 200 on.
  const int below = OptionsPanel->y() + (hidden ? h : 0);
  const int shift = hidden ? -h : h;
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && w != OptionsPanel && !w->isWindow() && w->y() >= below) w->move(w->x(), w->y() + shift);
  }
  OptionsPanel->setVisible(!hidden);
  setFixedHeight(height() + shift);
  OptionsButton->setArrowType(hidden ? Qt::DownArrow : Qt::UpArrow);
  OptionsButton->setText(QString::fromStdString(hidden ? fShowOptionsPrompt : fHideOptionsPrompt));
}
