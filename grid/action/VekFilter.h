#pragma once
// The user filter of a display: an on/off switch and a parameter set, with batched change notification.
// Compiled row filters: a parameter set turned into byte tests on the cells of one store table.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/action/VekParams.h"
#include "grid/action/VekForwarder.h"
#include "platform/rtl/Interfaces.h"
#include "store/tables/VekData.Tables.h"

class TVekFilter {
public:
  explicit TVekFilter(void* owner = nullptr);
  TVekFilter(const TVekFilter&) = delete;
  TVekFilter& operator=(const TVekFilter&) = delete;
  ~TVekFilter();

  void* Owner() const { return fOwner; }
  bool Active() const { return fActive; }
  void SetActive(bool value);
  TVekParams& Params() { return *fParams; }
  const TVekParams& Params() const { return *fParams; }
  // Copies the set (which signals through its update), then one change more when Active.
  void SetParams(const TVekParams& value);
  // While entered, changes are counted; the outermost LeaveChanges fires OnChange once if any was.
  void EnterChanges() { ++fLock; }
  void LeaveChanges();
  bool Locked() const { return fLock > 0; }
  // At least one parameter, and the set Enabled.
  bool Filled() const { return fParams->Count() > 0 && fParams->Enabled(); }
  void AssignTo(TVekFilter& target) const;

  std::function<void(TVekFilter*)> OnChange;

protected:
  void Changed();

private:
  void* fOwner;
  bool fActive = false;
  std::unique_ptr<TVekParams> fParams;
  int fLock = 0, fCounted = 0;
};

// One compiled condition. Data and Addon hold the cell bytes of the value and of the upper bound.
struct TFilterElement {
  TVekColumn* Column = nullptr;
  std::vector<TVekColumn*> Columns; // alternatives, lead included; empty for one column
  TVekRelation Relation = prEQ;
  bool IsNull = false, IsEmpty = false, IsList = false;
  TVekParamOptions Options;
  std::vector<std::string> Strings; // sorted cell bytes of a value list
  std::string CharList;             // the one-byte entries, for a Char(1) column
  std::string Data, Addon;          // value bytes (UTF-16 for WideString); DataLen is the cell size
  int DataLen = 0, AddonLen = 0;
  std::string Upper; // the value's text upper-cased, for contains on WideString cells
  // The value and bound encoded for each column: the lead first, then the alternatives (as Columns).
  struct TEncoded {
    std::string Data, Addon;
    int DataLen = 0, AddonLen = 0;
  };
  std::vector<TEncoded> Encoded;
  IRef<IInterface> Operand, Bound; // a CustomData column's parsed value and upper bound; Data/Addon hold their addresses
};

// A filter over one table. It forgets the table when the table is destroyed and then matches every
// row; after a failed Setup it matches none until a Setup succeeds.
class TCustomFilter {
public:
  explicit TCustomFilter(TVekTable* table);
  TCustomFilter(const TCustomFilter&) = delete;
  TCustomFilter& operator=(const TCustomFilter&) = delete;
  virtual ~TCustomFilter();
  TVekTable* Table() const { return fTable; }
  // At least one condition compiled.
  bool Active() const { return !fElements.empty(); }
  bool Failed() const { return fFailed; }
  const std::vector<std::unique_ptr<TFilterElement>>& Elements() const { return fElements; }
  // Some condition tests that column.
  bool Contains(const TVekColumn* column) const;
  void Clear();
  bool Match(TVekRecord* row) const;
  void SubjectDestroyed(TVekItem* subject);

protected:
  std::vector<std::unique_ptr<TFilterElement>> fElements;
  bool fFailed = false;

private:
  TVekTable* fTable;
  IRef<TWeakSexton<TCustomFilter>> fForwarder;
};

class TParamsFilter : public TCustomFilter {
public:
  using TCustomFilter::TCustomFilter;
  // Compiles every enabled, valid parameter. A parameter that cannot compile raises EVekError naming it;
  // the filter then matches no row.
  void Setup(const TVekParams* params);
};

// Every filter matches (owning; an empty list matches).
class TFilterList {
public:
  void Add(std::unique_ptr<TCustomFilter> filter) { fItems.push_back(std::move(filter)); }
  void Delete(int index) { fItems.erase(fItems.begin() + index); }
  void Clear() { fItems.clear(); }
  int Count() const { return int(fItems.size()); }
  TCustomFilter* Items(int index) const { return fItems.at(index).get(); }
  bool Match(TVekRecord* row) const;

protected:
  std::vector<std::unique_ptr<TCustomFilter>> fItems;
};

// Any filter matches; an empty list matches.
class TAnyFilterList : public TFilterList {
public:
  bool Match(TVekRecord* row) const;
};

class TComplexFilter {
public:
  TFilterList AllFilters;
  TAnyFilterList AnyFilters;
  bool Match(TVekRecord* row) const { return AllFilters.Match(row) && AnyFilters.Match(row); }
};
