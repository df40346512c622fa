#pragma once
// The least of a store that tables need: a named owner of tables with shared string dictionaries,
// a visibility, and the process-wide list of stores that qualified table names ("store:table") use.
#include <string>
#include <string_view>

#include "store/VekData.Dictionary.h"
#include "store/VekData.Items.h"
#include "store/VekTypes.h"

class TVekTable;

class TVekStore : public TVekName {
public:
  explicit TVekStore(const std::string& Name);
  ~TVekStore() override;
  TVekNameList* Tables() noexcept { return &fTables; }
  TVekTable* FindTable(std::string_view Name) const;
  // The table becomes the store's (and is freed with it).
  void AddTable(TVekTable* Table);
  TVekStringManager* Strings() noexcept { return &fStrings; }
  TVekVisibility Visibility() const noexcept { return fVisibility; }
  void SetVisibility(TVekVisibility Value);
  void Handle(PNotification P) override { fTables.Handle(P); }

private:
  TVekNameList fTables;
  TVekStringManager fStrings;
  TVekVisibility fVisibility = viRegular;
};

// The stores of the process, by name (case-insensitive).
TVekStore* FindStore(std::string_view Name);
