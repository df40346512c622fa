/*
 * Hands the owner to the base dialog, then registers its class name.
 */
#include "terminal/windows/ngBrowseFiltersDialog.h"

TdlgBrowseFiltersNG::TdlgBrowseFiltersNG(QWidget* owner) : TdlgBrowseFilters(owner) {
  AddClassName("TdlgBrowseFiltersNG");
}
