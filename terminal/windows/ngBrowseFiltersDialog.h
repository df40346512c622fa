#pragma once
// TdlgBrowseFiltersNG: the saved filters of a table window, keyed by its layout code.
#include <string>

#include "terminal/windows/wdBrowseFiltersDialog.h"

class TdlgBrowseFiltersNG : public TdlgBrowseFilters {
public:
  explicit TdlgBrowseFiltersNG(QWidget* owner = nullptr);
  std::string BrowserCode;

protected:
  std::string FiltersCode() override { return BrowserCode; }
};
