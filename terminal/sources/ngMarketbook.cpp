/*
 * Turns the field descriptions of a market's tables into lookup maps. A storage holds one map for
 * each engine, market and resource class that EnsureFieldMap was asked for, and AppendGroup fills
 * a map with options and with the list of fields shown by default. Lookups are linear and give nil
 * when nothing fits.
 */
#include "terminal/sources/ngMarketbook.h"

#include "terminal/sources/ngResourceInfo.h"

TFieldOptions::TFieldOptions(const ISuperObject& Field) {
  if (!Field)
    return;
  fField = Field->S("name");
  fTitle = Field->S("short_title");
  fHint = Field->S("title");
  fPossibleType = Field->S("type");
  ISuperObject p = Field->O("precision");
  // A missing or null precision becomes -1, which keeps it apart from a real precision of 0.
  fPrecision = p && !p->IsType(stNull) ? int(p->AsInteger()) : -1;
  // the service sends is_hidden as 0 or 1; any non-zero value hides
  fDefaultHidden = Field->B("is_hidden");
}

TResourceFieldMap::TResourceFieldMap(const IVornaTableResource& Res)
    : TResourceFieldMap(Res.EngId(), Res.MarketId(), Res.ClassName()) {}

TResourceFieldMap::TResourceFieldMap(int EngId, int MarketId, std::string TableType)
    : fEngId(EngId), fMarketId(MarketId), fTableType(std::move(TableType)) {}

void TResourceFieldMap::AppendGroup(const ISuperObject& Group) {
  const TSuperArray* a = Group ? Group->AsArray() : nullptr;
  if (!a)
    return;
  for (const ISuperObject& item : *a) {
    auto opt = std::make_unique<TFieldOptions>(item);
    // A repeated field is skipped before the default list is touched, so its name cannot appear
    // there twice.
    if (GetFieldOptions(opt->fField))
      continue;
    if (!opt->fDefaultHidden)
      fAvkDefaultList.push_back(opt->fField);
    fItems.push_back(std::move(opt));
  }
}

TFieldOptions* TResourceFieldMap::GetFieldOptions(const std::string& FieldName) const {
  for (const auto& o : fItems)
    if (o->fField == FieldName)
      return o.get();
  return nullptr;
}

// Fields SECID and LAST give "SECID,LAST"; an empty list gives an empty text.
std::string TResourceFieldMap::DefaultListText() const {
  std::string s;
  for (const auto& n : fAvkDefaultList) {
    if (!s.empty())
      s += ',';
    s += n;
  }
  return s;
}

bool TResourceFieldMap::Suits(int EngId, int MarketId, const std::string& TableType) const {
  return fEngId == EngId && fMarketId == MarketId && fTableType == TableType;
}

TResourceFieldMap* TMarketbookStorage::GetFieldMap(const IVornaTableResource& Res) const {
  const std::string cls = Res.ClassName();
  for (const auto& m : fMaps)
    if (m->Suits(Res.EngId(), Res.MarketId(), cls))
      return m.get();
  return nullptr;
}

TFieldOptions* TMarketbookStorage::GetFieldOptions(const IVornaTableResource& Res,
                                                   const std::string& FieldName) const {
  TResourceFieldMap* m = GetFieldMap(Res);
  return m ? m->GetFieldOptions(FieldName) : nullptr;
}

TResourceFieldMap* TMarketbookStorage::EnsureFieldMap(const IVornaTableResource& Res) {
  if (TResourceFieldMap* m = GetFieldMap(Res))
    return m;
  fMaps.push_back(std::make_unique<TResourceFieldMap>(Res));
  // The vector owns the maps through unique_ptr, so pointers handed out earlier stay valid when it
  // grows; Clear ends them.
  return fMaps.back().get();
}
