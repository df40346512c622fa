#pragma once
// Conveniences for code that works with known tables: helpers bound to a store table whose column
// fields are filled from a binding table (names with alternatives, optional parts), bulk-update
// brackets, and typed getters on rows with fallbacks instead of Variants.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"

class TVekColumn;
class TVekRecord;
class TVekStore;
class TVekTable;

enum TVekTableAttributeOption : uint8_t { taOptional };
enum TVekColumnAttributeOption : uint8_t { caOptional };

// A helper's table: one or more names separated by "," or ";", the first the store knows wins.
struct VekTableAttribute {
  std::string Name;
  bool Optional = false; // taOptional
};

// A column field of a helper and the names it binds to ("," or ";" between alternatives).
struct VekColumnAttribute {
  TVekColumn** Field;
  std::string Name;
  bool Optional = false; // caOptional
};

using TVekColumnReference = TVekColumn**;

class TBaseTableHelper : public IInterface {
public:
  TBaseTableHelper(TVekStore* Store, TVekTable* Table) : fStore(Store), fTable(Table) {}
  virtual ~TBaseTableHelper() = default;
  // not counted: the helper is owned by its creator
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // Freezes the table's controls; with DoClear clears the table (unlocking again when that fails).
  virtual void BeginUpdate(bool DoClear);
  virtual void EndUpdate();
  bool IsEmpty() const;
  TVekStore* Store() const noexcept { return fStore; }
  TVekTable* Table() const noexcept { return fTable; }

protected:
  TVekStore* fStore;
  TVekTable* fTable;
};

// A helper whose table and columns are found by name. A derived class passes its binding table to
// Initialize from its constructor (its own column fields are then in place).
class TNamedTableHelper : public TBaseTableHelper {
public:
  TNamedTableHelper(TVekStore* Store, TVekTable* Table, bool Optional, std::string ClassName)
      : TBaseTableHelper(Store, Table), fOptional(Optional), fClassName(std::move(ClassName)) {}

  bool Exists() const noexcept { return fTable != nullptr; }
  void Need() const;
  void Need(std::initializer_list<TVekColumnReference> Columns) const;
  virtual bool IsTableOptional(const VekTableAttribute* Attribute) const;
  virtual bool IsColumnOptional(const VekColumnAttribute* Attribute) const;

protected:
  void Initialize(const VekTableAttribute* Table, const std::vector<VekColumnAttribute>& Columns);

private:
  bool fOptional;
  std::string fClassName;
  std::vector<VekColumnAttribute> fColumns;
};

// Typed getters of rows (a name that is not a column raises NameNotFound, except in AsChar with a
// fallback).
char32_t AsChar(TVekRecord* Row, TVekColumn* Column);
char32_t AsChar(TVekRecord* Row, std::string_view Name);
char32_t AsChar(TVekRecord* Row, std::string_view Name, char32_t Fallback);
bool AsBoolean(TVekRecord* Row, TVekColumn* Column, bool Fallback = false);
bool AsBoolean(TVekRecord* Row, std::string_view Name, bool Fallback = false);
TDateTime AsDate(TVekRecord* Row, TVekColumn* Column);
TDateTime AsDate(TVekRecord* Row, std::string_view Name);
TDateTime AsTime(TVekRecord* Row, TVekColumn* Column);
TDateTime AsTime(TVekRecord* Row, std::string_view Name);
double AsDouble(TVekRecord* Row, TVekColumn* Column, double Fallback = 0);
double AsDouble(TVekRecord* Row, std::string_view Name, double Fallback = 0);
TFixed AsFixed(TVekRecord* Row, TVekColumn* Column, TFixed Fallback = TFixed());
TFixed AsFixed(TVekRecord* Row, std::string_view Name, TFixed Fallback = TFixed());
int32_t AsInteger(TVekRecord* Row, TVekColumn* Column, int32_t Fallback = 0);
int32_t AsInteger(TVekRecord* Row, std::string_view Name, int32_t Fallback = 0);
int64_t AsInt64(TVekRecord* Row, TVekColumn* Column, int64_t Fallback = 0);
int64_t AsInt64(TVekRecord* Row, std::string_view Name, int64_t Fallback = 0);
std::string AsString(TVekRecord* Row, TVekColumn* Column);
std::string AsString(TVekRecord* Row, std::string_view Name);
Variant Lookup(TVekRecord* Row, TVekColumn* Column);
Variant Lookup(TVekRecord* Row, std::string_view Name);
Variant Lookup(TVekRecord* Row, TVekColumn* Column, std::string_view TargetColumn);
Variant Lookup(TVekRecord* Row, std::string_view Name, std::string_view TargetColumn);

// The value of column Field in the master row of a lookup key's value; Value itself otherwise.
Variant LookupValue(const TVekColumn* Column, const Variant& Value, std::string_view Field);
