#pragma once
// A table's column list: owns the columns, computes the row layout (null bitmap, offsets, traits),
// creates foreign-key and lookup columns and refuses structure changes of a table that holds rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Dictionary.h"

class TVekTableColumnList : public TVekColumnList {
public:
  explicit TVekTableColumnList(TVekTable* Table);
  ~TVekTableColumnList() override;

  TVekColumn* Add(TVekColumn* Column);
  TVekColumn* Add(const std::string& Name, TVekDataType DataType);
  TVekColumn* Add(const std::string& Name, const std::string& MasterTable, const std::string& MasterField);
  TVekColumn* Add(const std::string& Name, const std::string& LookupTable, const std::string& SourceField,
                  const std::string& LookupField, const std::string& ResultField);
  TVekTable* GetTable(std::string_view Name) const;
  TVekItem* FindByName(std::string_view Name) const override;
  std::string QualifyName(std::string_view Name) const override;
  void Sort();

  int32_t RecordSize() const noexcept { return fRecordSize; }
  int32_t NullBytes() const noexcept { return fNullBytes; }
  int32_t NullOffset() const noexcept { return fNullOffset; }
  TVekOccurences Occurences() const noexcept { return fOccurences; }
  IExpressionProvider* Provider() const noexcept { return fProvider.get(); }
  TVekTable* Table() const noexcept { return fTable; }
  // Changes with every new layout (offsets, types, flags): what was compiled from the columns is stale.
  uint32_t LayoutVersion() const noexcept { return fLayoutVersion; }

  void Handle(PNotification P) override;
  void Restructure();

private:
  TVekColumn* AddOwned(TVekColumn* Column);
  void ComputeFlags(TVekColumn* C);
  void CheckRestructure();

  std::vector<std::pair<std::string, TVekColumn*>> fNames; // upper-case names, sorted
  int32_t fNullOffset = 0;
  int32_t fNullBytes = 0;
  TVekOccurences fOccurences;
  IRef<IExpressionProvider> fProvider;
  int32_t fRecordSize = 0;
  uint32_t fLayoutVersion = 0;
  TVekTable* fTable;
};
