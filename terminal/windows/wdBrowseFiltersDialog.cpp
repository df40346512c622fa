/*
 * Fills the preset list from a filters document, under the code of the browse context, and writes
 * renames straight back to it. Store picks the document at each call, so Filters and the context
 * have to be set before the dialog is shown, when DoPrepare adds the context's caption to the
 * title and the base asks EnumItems for the names. WriteFilter is static and needs no dialog, only
 * a store and a code.
 */
#include "terminal/windows/wdBrowseFiltersDialog.h"

#include <QLabel>

#include "base/wdXmlUtils.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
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

// When the old name is not found in the store, nothing is changed and nothing is saved.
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

void TdlgBrowseFilters::WriteFilter(TVornaFilters* Store, const std::string& Code, const std::string& Name,
                                    const TVekFilter* Filter) {
  TStringList names;
  Store->Enum(Code, names);
  // Entries that differ from Name only in case take its spelling first, so the lookup after the
  // loop meets the existing filter: saving "daily" over "Daily" reuses that element.
  for (int i = 0; i < names.Count(); ++i)
    if (names[i] != Name && AnsiSameText(names[i], Name))
      if (IRef<IXmlElement> old = Store->Find(Code, names[i], false)) old->SetAttr("Name", Name);
  IRef<IXmlElement> e = Store->Find(Code, Name, true);
  e->RemoveChildren();
  SaveFilter(IRef<IXmlNode>(e.get()), {}, Filter, false);
  Store->Save();
}
