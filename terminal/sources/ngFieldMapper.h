#pragma once
// The field mapping of the streaming adapter: the configuration's FieldMapping section as mapped fields
// per table code, the streaming domains as the service's type names, and the column descriptors of a
// streamed table built from the mapping and the streaming metadata. Main thread only.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/SuperObject.h"
#include "platform/xml/zrXML.h"
#include "streaming/Zelkor.Meta.h"

// One mapped table column: its attributes by the structure's item names.
class IVornaDataField {
public:
  virtual ~IVornaDataField() = default;
  // Empty when absent.
  virtual std::string GetAttr(const std::string& Name) const = 0;
  virtual void SetAttr(const std::string& Name, const std::string& Value) = 0;
  virtual std::string Name() const = 0;
  virtual std::string TableCode() const = 0;
};

class TCustomMappedField : public IVornaDataField {
public:
  explicit TCustomMappedField(std::string aTableCode) : fTableCode(std::move(aTableCode)) {}
  std::string GetAttr(const std::string& Name) const override;
  // Replaces a line of that exact name; the attribute "name" (any case) also sets Name.
  void SetAttr(const std::string& Name, const std::string& Value) override;
  std::string Name() const override { return fName; }
  std::string TableCode() const override { return fTableCode; }

private:
  std::string fTableCode;
  std::vector<std::pair<std::string, std::string>> fAttrs;
  std::string fName;
};

using TMappedFieldRef = std::shared_ptr<IVornaDataField>;

// The mapped fields of one table code by key (exact case), in the order they were added.
class TNGFieldMap {
public:
  explicit TNGFieldMap(std::string aCode) : fCode(std::move(aCode)) {}
  TMappedFieldRef MappedFieldByField(const std::string& Key) const;
  bool ContainsField(const std::string& Key) const { return fIndex.count(Key) > 0; }
  std::vector<std::string> Fields() const;
  std::vector<TMappedFieldRef> MappedFields() const;
  void Add(const std::string& Key, TMappedFieldRef Field);
  int Count() const { return int(fItems.size()); }
  const std::string& Code() const { return fCode; }

private:
  std::string fCode;
  std::vector<std::pair<std::string, TMappedFieldRef>> fItems;
  std::map<std::string, size_t> fIndex;
};

// A structure line: the item's Name (the attribute of Fields) and MappedName (the descriptor member).
using TStructureLine = std::pair<std::string, std::string>;

class INGFieldMapper {
public:
  virtual ~INGFieldMapper() = default;
  virtual const TNGFieldMap* FieldsMap(const std::string& TableCode) const = 0;
  virtual const std::vector<TStructureLine>* Structure(const std::string& TableCode) const = 0;
};

class TNGFieldMapper : public INGFieldMapper {
public:
  // Loads the mapping of adapter Name from the FieldMapping element; raises when an adapter field
  // names a table code without mapped data.
  static std::unique_ptr<INGFieldMapper> DoCreate(const std::string& Name, const IRef<IXmlElement>& Mapping);
  const TNGFieldMap* FieldsMap(const std::string& TableCode) const override;
  const std::vector<TStructureLine>* Structure(const std::string& TableCode) const override;
  const TNGFieldMap* MappedData(const std::string& TableCode) const;

private:
  TNGFieldMapper(std::string aName, IRef<IXmlElement> Mapping);
  void LoadData(const std::string& Name);
  std::string fName;
  IRef<IXmlElement> fMappingConfig;
  std::map<std::string, std::unique_ptr<TNGFieldMap>> fMaps;
  std::map<std::string, std::unique_ptr<TNGFieldMap>> fMappedDatas;
  std::map<std::string, std::vector<TStructureLine>> fStuctures;
};

// "string", "int64", "number", "fixed", "time", "date", "datetime"; "unknown" for Bool, Enum and the rest.
std::string ZLKTypeToTypeName(TZelkorDomain Domain);

// The column descriptors (a JSON array) of a table of TableCode fed from Source (null: none in the
// metadata): the adapter map's keys in order, values from the source's fields over the configuration's.
ISuperObject MetaConstructor(const INGFieldMapper* Mapper, const std::string& TableCode,
                             const TZelkorSource* Source);
