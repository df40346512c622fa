#include "base/wdBaseFrame.h"

#include "base/wdBaseForm.h"
#include "controls/forms/VornaForms.h"

TfrBase::TfrBase(QWidget* parent)
    : QWidget(parent),
      fChain{"TObject", "TPersistent", "TComponent", "TControl", "TWinControl", "TScrollingWinControl",
             "TCustomFrame", "TFrame", "TfrBase"},
      fPublished(this, fChain) {
  TWidgetPublished::MarkContainer(this);
  resize(320, 240);
}

TfrBase::~TfrBase() = default;

void TfrBase::AddClassName(const std::string& name) {
  fChain.push_back(name);
  fPublished.SetClassChain(fChain);
}

void TfrBase::Localize() {
  LocalizeContainer(fPublished, "TFrame");
}

TVornaForm* TfrBase::ParentForm() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* form = dynamic_cast<TVornaForm*>(w)) return form;
  return nullptr;
}
