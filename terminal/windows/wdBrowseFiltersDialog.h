#pragma once
// TdlgBrowseFilters: the saved filters of a browse context's code in "filters.xml". Saving, deleting
// and loading go to the caller's events; a rename renames the stored filter itself.
#include "terminal/windows/wdBasePresetDialog.h"

#include "platform/rtl/Interfaces.h"

class IVekBrowseContext;
class TVekFilter;
class TVornaFilters;

class TdlgBrowseFilters : public TdlgBasePresets {
public:
  explicit TdlgBrowseFilters(QWidget* owner = nullptr);
  ~TdlgBrowseFilters() override;
  IVekBrowseContext* Context() const { return fContext.get(); }
  void SetContext(IVekBrowseContext* Context);
  // The filters document; the settings manager's when not set.
  TVornaFilters* Filters = nullptr;
  // Writes the filter (without "Active") into the stored filter of that name, replacing its content and
  // saving the document. A stored name of other case is that filter, renamed as given.
  static void WriteFilter(TVornaFilters* Store, const std::string& Code, const std::string& Name,
                          const TVekFilter* Filter);

protected:
  // The Table code the saved filters are kept under.
  virtual std::string FiltersCode();
  TVornaFilters* Store();
  void EnumItems(TStrings& List) override;
  void RunRename(const std::string& OldName, const std::string& NewName) override;
  void DoPrepare() override;
  IRef<IVekBrowseContext> fContext;
  std::string fCaption; // as designed
};
