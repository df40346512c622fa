#pragma once
// The store-table builder: turns the built-in configuration, the service's column metadata and the
// market-book field options into tables of the main store, and writes answer rows into them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/SuperObject.h"
#include "platform/rtl/Interfaces.h"
#include "platform/xml/zrXML.h"
#include "store/values/VekTypes.h"

class TVekColumn;
class TVekRecord;
class TVekStore;
class TVekTable;
class TMarketbookStorage;
class IVornaTableResource;
class TRowPacket;

// The built-in configuration, loaded anew on every call. Raises "AVKConfiguration (config.xml)
// resource not found" when the library holds none.
IRef<IXmlDocument> LoadConfiguration();
// Tests: the Qt resource folder that is listed (":/wdInfo/config" by default), or a source of
// their own in place of the resources (an empty function restores them).
void SetConfigurationFolder(const std::string& Folder);
void SetConfigurationSource(std::function<IRef<IXmlDocument>()> Source);

// A caption of the configuration: "$key" through the translator (section "config.xml").
std::string ConfigCaption(std::string_view Text, std::string_view Default = {});
// TVekDataType of a configuration type word (the first word of the store's type names); dtUnknown
// when none matches.
TVekDataType ConfigTypeByName(std::string_view Name);

class TVornaObject {
public:
  virtual ~TVornaObject() = default;
  // Text with a character 0 splits into caption and description.
  void SetCaption(const std::string& Text);
  std::string fName;
  std::string fCaption;
  std::string fDescription;
};

class TVornaEnumConst {
public:
  std::string fCaption;
  std::string fDescription;
  std::string fId;
  std::string fIndex;
};

class TVornaEnumType : public TVornaObject {
public:
  std::string SimpleName() const;
  std::string VekName() const;
  int ConstCount() const { return int(fConsts.size()); }
  const TVornaEnumConst& GetConst(int Index) const { return *fConsts[size_t(Index)]; }
  void Add(std::unique_ptr<TVornaEnumConst> Const) { fConsts.push_back(std::move(Const)); }
  int MaxCaptionLength() const;
  int MaxDescriptionLength() const;
  bool HasIndices() const;

  int fSize = 1;
  IRef<IInterface> fRenderer;
  bool fVirtualKey = true;

private:
  std::vector<std::unique_ptr<TVornaEnumConst>> fConsts;
};

class TVornaEnumTypes {
public:
  int Count() const { return int(fList.size()); }
  TVornaEnumType* GetEnumType(int Index) const { return fList[size_t(Index)].get(); }
  // case-insensitive; nil when none
  TVornaEnumType* Find(std::string_view Name) const;
  void Add(std::unique_ptr<TVornaEnumType> Type);

private:
  std::vector<std::unique_ptr<TVornaEnumType>> fList;
};

struct TFillRecordWithDataResult {
  bool NeedHighlight = false;
  TVekRecord* Rec = nullptr;
};

class TVornaIface : public TVornaObject {
public:
  explicit TVornaIface(TVekStore* Store, void* Owner = nullptr);
  ~TVornaIface() override;

  TVekStore* Store() const { return fStore; }
  TVornaEnumTypes& EnumList() { return *fEnumList; }
  TMarketbookStorage& MBS() { return *fMBS; }

  void BuildSystemTables();
  void PopulateEnumTables();
  void BuildConfigTables(const std::vector<std::string>& Names);
  void ModifyConfigTables(const std::vector<std::string>& Names);
  void BuildSecUniqs(const std::vector<std::string>& Names);
  static void FillSecUniq(TVekTable* SecsTable, TVekTable* SecUniqTable);
  void BuildTableStructure(IVornaTableResource& Res, const ISuperObject& Meta);
  void ModifyResourceTable(IVornaTableResource& Res);
  static std::vector<TVekColumn*> ColumnsByMeta(TVekTable* Table, const ISuperObject& Meta);
  static std::vector<TVekColumn*> ColumnsByRails(TVekTable* Table, const ISuperObject& Columns);
  static void FillRecordWithData(TFillRecordWithDataResult& Result, TVekTable* Table, const TRowPacket& Row,
                                 const std::vector<TVekColumn*>& Columns, TVekRecord* Rec, int Ind);
  void Disconnected();

private:
  void LoadEnums();
  void BuildEnumTables();
  IRef<IXmlElement> ConfigRoot() const;
  // The root's child Section (nil when either is missing), its XML logged under LogText.
  IRef<IXmlElement> ConfigSection(std::string_view Section, const std::string& LogText) const;
  void ProceedLevel(IVornaTableResource& Res, const IRef<IXmlElement>& Level);
  void EnumLookup(TVekTable* Table, TVekColumn* Column, TVekTable* LookupTable, bool TakeRenderer);

  void* fOwner;
  TVekStore* fStore;
  std::unique_ptr<TVornaEnumTypes> fEnumList;
  std::unique_ptr<TMarketbookStorage> fMBS;
};
