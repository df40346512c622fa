#include "terminal/windows/wdBrowseFiltersDialog.h"

#include <QLabel>

#include "grid/action/VekContext.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"

TdlgBrowseFilters::TdlgBrowseFilters(QWidget* owner) : TdlgBasePresets(owner) {
  AddClassName("TdlgBrowseFilters");
  setObjectName("dlgBrowseFilters");
  fCaption = Translator().Translate("dlgBrowseFilters", "Caption", "Filter List");
  SetCaption(fCaption);
  Prompt->setText(
      QString::fromUtf8(Translator().Translate("dlgBrowseFilters", "Prompt.Caption", "Filter name:")));
  fNamePrompt = Translator().Translate("dlgBrowseFilters", "NamePrompt", "Filter name:");
  fNameExists = Translator().Translate("dlgBrowseFilters", "NameExists", "Filter %s already exists");
  SetHelpContext(20060);
}

TdlgBrowseFilters::~TdlgBrowseFilters() = default;

void TdlgBrowseFilters::SetContext(IVekBrowseContext* Context) {
  fContext = Context;
}

std::string TdlgBrowseFilters::FiltersCode() {
  return fContext ? fContext->GetCode() : std::string();
}

TVornaFilters* TdlgBrowseFilters::Store() {
  return Filters ? Filters : Settings().GetFilters();
}

void TdlgBrowseFilters::EnumItems(TStrings& List) {
  Store()->Enum(FiltersCode(), List);
}

void TdlgBrowseFilters::RunRename(const std::string& OldName, const std::string& NewName) {
  TVornaFilters* store = Store();
  if (IRef<IXmlElement> e = store->Find(FiltersCode(), OldName, false)) {
    e->SetAttr("Name", NewName);
    store->Save();
  }
}

void TdlgBrowseFilters::DoPrepare() {
  if (fContext) SetCaption(Format("%s - %s", {fCaption, fContext->GetCaption()}));
  TdlgBasePresets::DoPrepare();
}
