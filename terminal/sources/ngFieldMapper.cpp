/*
 * Turns the XML field mapping into lookup tables and builds JSON column descriptors from them.
 * LoadData fills three maps keyed by table code, in a fixed order: structures, then the mapped
 * fields read by those structures, then the adapter's own field names pointing at the same mapped
 * field objects. The work is done once in the constructor, and later calls only look up.
 * MetaConstructor walks an adapter map, lets the structure decide which members to write, and
 * prefers the streaming source's values where it has them.
 */
#include "terminal/sources/ngFieldMapper.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"

std::string TCustomMappedField::GetAttr(const std::string& Name) const {
  for (auto& [N, V] : fAttrs)
    if (N == Name) return V;
  return {};
}

// Attributes are matched by exact case, but the name check ignores case, so "Name" and "NAME" are
// two attributes and the one set last gives Name().
void TCustomMappedField::SetAttr(const std::string& Name, const std::string& Value) {
  bool Found = false;
  for (auto& [N, V] : fAttrs)
    if (N == Name) {
      V = Value;
      Found = true;
      break;
    }
  if (!Found) fAttrs.emplace_back(Name, Value);
  if (LowerCase(Name) == "name") fName = Value;
}

TMappedFieldRef TNGFieldMap::MappedFieldByField(const std::string& Key) const {
  auto It = fIndex.find(Key);
  return It == fIndex.end() ? nullptr : fItems[It->second].second;
}

std::vector<std::string> TNGFieldMap::Fields() const {
  std::vector<std::string> R;
  for (auto& I : fItems)
    R.push_back(I.first);
  return R;
}

std::vector<TMappedFieldRef> TNGFieldMap::MappedFields() const {
  std::vector<TMappedFieldRef> R;
  for (auto& I : fItems)
    R.push_back(I.second);
  return R;
}

// Adding A, B and then A again keeps the order A, B and gives A the new field. fIndex holds
// positions in fItems, so items must not be removed or reordered without rebuilding it.
void TNGFieldMap::Add(const std::string& Key, TMappedFieldRef Field) {
  auto It = fIndex.find(Key);
  if (It != fIndex.end()) {
    fItems[It->second].second = std::move(Field);
    return;
  }
  // The size before the append is the new item's position, so this must precede emplace_back.
  fIndex[Key] = fItems.size();
  fItems.emplace_back(Key, std::move(Field));
}

std::unique_ptr<INGFieldMapper> TNGFieldMapper::DoCreate(const std::string& Name,
                                                         const IRef<IXmlElement>& Mapping) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<INGFieldMapper>(new TNGFieldMapper(Name, Mapping));
}

TNGFieldMapper::TNGFieldMapper(std::string aName, IRef<IXmlElement> Mapping)
    : fName(std::move(aName)), fMappingConfig(std::move(Mapping)) {
  LoadData(fName);
  // The maps hold their own strings, so the XML element is needed only during LoadData.
  fMappingConfig = {};
}

namespace {
// A null node or list gives an empty result, which lets LoadData walk optional sections without
// checks.
std::vector<IRef<IXmlElement>> Children(const IRef<IXmlElement>& Node, const char* Name) {
  std::vector<IRef<IXmlElement>> R;
  if (!Node) return R;
  auto List = Node->SelectChildren(Name);
  for (int i = 0; List && i < List->Count(); ++i)
    if (auto E = List->Element(i)) R.push_back(E);
  return R;
}
} // namespace

// An empty name or a missing element loads nothing, and the lookups then return null.
void TNGFieldMapper::LoadData(const std::string& Name) {
  if (Name.empty() || !fMappingConfig) return;
  auto Tables = Children(fMappingConfig->SelectChild("MappedData"), "Table");
  bool Complete = true;
  for (auto& Table : Tables) {
    std::string Code = Table->GetAttr("Code");
    std::vector<TStructureLine> Lines;
    for (auto& Item : Children(Table->SelectChild("Structure"), "Item")) {
      std::string N = Item->GetAttr("Name"), M = Item->GetAttr("MappedName");
      if (!N.empty() && !M.empty()) Lines.emplace_back(N, M);
    }
    // One table without a code or a usable structure item discards the structures of all tables,
    // and no mapped fields are read at all.
    if (Code.empty() || Lines.empty())
      Complete = false;
    else
      fStuctures[Code] = std::move(Lines);
  }
  if (Complete)
    for (auto& Table : Tables) {
      std::string Code = Table->GetAttr("Code");
      auto Fields = Table->SelectChild("Fields");
      if (Code.empty() || !Fields) continue;
      auto Map = std::make_unique<TNGFieldMap>(Code);
      const auto& Lines = fStuctures[Code];
      for (auto& F : Children(Fields, "Field")) {
        auto Field = std::make_shared<TCustomMappedField>(Code);
        // Only attributes listed in the structure are copied. The field gets its name this way
        // too, so a structure without a "Name" item leaves its fields nameless and they are
        // dropped below.
        for (auto& Line : Lines)
          Field->SetAttr(Line.first, F->GetAttr(Line.first));
        if (!Field->Name().empty()) Map->Add(Field->Name(), Field);
      }
      fMappedDatas[Code] = std::move(Map);
    }
  else
    fStuctures.clear();

  IRef<IXmlElement> Adapter = fMappingConfig->SelectChild("Adapter", "Name", Name);
  for (auto& Table : Children(Adapter, "Table")) {
    std::string Code = Table->GetAttr("Code");
    auto Fields = Table->SelectChild("Fields");
    if (Code.empty() || !Fields) continue;
    auto Data = fMappedDatas.find(Code);
    auto Map = std::make_unique<TNGFieldMap>(Code);
    for (auto& F : Children(Fields, "Field")) {
      std::string N = F->GetAttr("Name"), M = F->GetAttr("MappedName");
      if (N.empty() || M.empty()) continue;
      // Raised only on reaching a field with both names filled; a table without such fields passes
      // and gets an empty map.
      if (Data == fMappedDatas.end())
        throw EListError("FieldMapping: no mapped data for table \"" + Code + "\"");
      // A MappedName unknown to the mapped data is skipped silently. The field object is shared by
      // both maps, not copied.
      if (auto Mapped = Data->second->MappedFieldByField(M)) Map->Add(N, Mapped);
    }
    fMaps[Code] = std::move(Map);
  }
}

// The mapper owns the map, so the pointer must not outlive it. Null means an unconfigured table,
// while an empty map means one without usable fields.
const TNGFieldMap* TNGFieldMapper::FieldsMap(const std::string& TableCode) const {
  auto It = fMaps.find(TableCode);
  return It == fMaps.end() ? nullptr : It->second.get();
}

const TNGFieldMap* TNGFieldMapper::MappedData(const std::string& TableCode) const {
  auto It = fMappedDatas.find(TableCode);
  return It == fMappedDatas.end() ? nullptr : It->second.get();
}

const std::vector<TStructureLine>* TNGFieldMapper::Structure(const std::string& TableCode) const {
  auto It = fStuctures.find(TableCode);
  return It == fStuctures.end() ? nullptr : &It->second;
}

std::string ZLKTypeToTypeName(TZelkorDomain Domain) {
  switch (Domain) {
  case zlkd_String:
    return "string";
  case zlkd_Integer:
    return "int64";
  case zlkd_Float:
    return "number";
  case zlkd_Fixed:
    return "fixed";
  case zlkd_Time:
    return "time";
  case zlkd_Date:
    return "date";
  case zlkd_DateTime:
    return "datetime";
  default:
    return "unknown";
  }
}

// A missing mapper or map gives an empty array, not null. A key the source lacks still gets a
// descriptor, made from the configuration alone.
ISuperObject MetaConstructor(const INGFieldMapper* Mapper, const std::string& TableCode,
                             const TZelkorSource* Source) {
  ISuperObject Result = TSuperObject::Create(stArray);
  const TNGFieldMap* Map = Mapper ? Mapper->FieldsMap(TableCode) : nullptr;
  if (!Map) return Result;
  for (const std::string& Key : Map->Fields()) {
    TMappedFieldRef Mapped = Map->MappedFieldByField(Key);
    const TZelkorField* SourceField = Source ? Source->Fields().Find(Key) : nullptr;
    const std::vector<TStructureLine>* Lines = Mapper->Structure(Mapped->TableCode());
    ISuperObject Obj = SO();
    for (size_t i = 0; Lines && i < Lines->size(); ++i) {
      const auto& [Name, MappedName] = (*Lines)[i];
      std::string Value;
      if (!SourceField)
        Value = Mapped->GetAttr(Name);
      else if (Name == "Type") {
        Value = ZLKTypeToTypeName(SourceField->Domain());
        // A domain without a type name takes the type from the configuration instead of writing
        // "unknown".
        if (Value == "unknown") Value = Mapped->GetAttr("Type");
      } else if (Name == "Size")
        Value = SourceField->Length() >= 1 ? std::to_string(SourceField->Length()) : Mapped->GetAttr("Size");
      else
        Value = Mapped->GetAttr(Name);
      // A leading '$' marks a translation key: "$Price" is looked up as "Price". With no
      // translation the member stays unset, so the source's caption or description can fill it
      // below.
      if ((Name == "Title" || Name == "ShortTitle") && !Value.empty() && Value[0] == '$') {
        Value = Translator().Translate("Fileds", Value.substr(1), "");
        if (Value.empty()) continue;
      }
      Obj->SetS(MappedName, Value);
    }
    if (SourceField) {
      // These are fixed member names, so the check sees a configured title only if the structure
      // maps it to "short_title" or "title".
      if (Obj->S("short_title").empty()) Obj->SetS("short_title", SourceField->Caption().Get());
      if (Obj->S("title").empty()) Obj->SetS("title", SourceField->Description().Get());
      Obj->SetS("is_hidden", SourceField->IsHidden() ? "-1" : "0");
      // A fixed number with scale 2 gives "2" and with scale 0 gives "-1", while another domain
      // with scale 0 gives "0". This overwrites a configured precision.
      Obj->SetS("precision", SourceField->Domain() == zlkd_Fixed && SourceField->Scale() == 0
                                 ? std::string("-1")
                                 : std::to_string(SourceField->Scale()));
    }
    Result->AsArray()->Add(Obj);
  }
  return Result;
}
