/*
 * Lets frames translate their own widgets through the same LocalizeContainer as forms, and find
 * the form they lie on.
 */
#include "base/wdBaseFrame.h"

#include "base/wdBaseForm.h"
#include "controls/forms/VornaForms.h"

TfrBase::TfrBase(QWidget* parent)
    : QWidget(parent),
      TWidgetPublished(this, {"TObject", "TPersistent", "TComponent", "TControl", "TWinControl",
                              "TScrollingWinControl", "TCustomFrame", "TFrame", "TfrBase"}) {
  TWidgetPublished::MarkContainer(this);
  resize(320, 240);
}

TfrBase::~TfrBase() = default;

void TfrBase::Localize() {
  LocalizeContainer(*this, "TFrame");
}

TVornaForm* TfrBase::ParentForm() const {
  // The search runs at each call, so it follows a frame moved to another parent.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* form = dynamic_cast<TVornaForm*>(w)) return form;
  return nullptr;
}
