#pragma once
// Per-field display options of the tables of a market, one map per engine, market and resource
// kind, filled from the field descriptions (market-book groups) that the data sources send.
#include <memory>
#include <string>
#include <vector>

#include "platform/json/SuperObject.h"

class IVornaTableResource;

class TFieldOptions {
public:
  explicit TFieldOptions(const ISuperObject& Field);
  std::string fField;
  std::string fTitle;
  std::string fHint;
  std::string fPossibleType;
  int fPrecision = -1;
  bool fDefaultHidden = false;
};

class TResourceFieldMap {
public:
  explicit TResourceFieldMap(const IVornaTableResource& Res);
  TResourceFieldMap(int EngId, int MarketId, std::string TableType);
  // Appends the descriptions of Group (an array; nil does nothing); the first description wins.
  void AppendGroup(const ISuperObject& Group);
  TFieldOptions* GetFieldOptions(const std::string& FieldName) const;
  // fAvkDefaultList as comma-separated text.
  std::string DefaultListText() const;
  bool Suits(int EngId, int MarketId, const std::string& TableType) const;

  int fEngId = 0;
  int fMarketId = 0;
  std::string fTableType;
  std::vector<std::string> fAvkDefaultList;
  std::vector<std::unique_ptr<TFieldOptions>> fItems;
};

class TMarketbookStorage {
public:
  TResourceFieldMap* GetFieldMap(const IVornaTableResource& Res) const;
  TFieldOptions* GetFieldOptions(const IVornaTableResource& Res, const std::string& FieldName) const;
  // The resource's map, made and added when none suits.
  TResourceFieldMap* EnsureFieldMap(const IVornaTableResource& Res);
  void Add(std::unique_ptr<TResourceFieldMap> Map) { fMaps.push_back(std::move(Map)); }
  int Count() const { return int(fMaps.size()); }
  void Clear() { fMaps.clear(); }

private:
  std::vector<std::unique_ptr<TResourceFieldMap>> fMaps;
};
