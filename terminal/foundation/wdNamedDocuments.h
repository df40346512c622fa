#pragma once
// The named settings documents: desktop layouts ("layout.xml"), display templates ("template.xml"),
// saved row filters ("filters.xml"), stored transactions ("params.xml") and datasets ("datasets.xml").
// Each indexes its named items; what an item holds is its user's. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Settings.h"

class TStrings;
class TVekParams;

// "layout.xml": "Layout" elements of "Type" "session" (restored at logon) or "custom" (named).
class TVornaLayouts : public TSettingsStorage {
public:
  explicit TVornaLayouts(const std::string& FileName = "layout.xml");
  // Only layouts whose "Mode" equals it take part; empty: all of them.
  std::string fMode;
  int Count();
  void Enum(TStrings& List);
  // With a name the custom layout of that name (case ignored), else the session layout; Force
  // appends one when there is none.
  IRef<IXmlElement> Find(const std::string& Name, bool Force);
  void Drop(const std::string& Name);
};

// "template.xml": one element per window kind with "Code", holding "Template" elements ("Name",
// "Default").
class TVornaTemplates : public TSettingsStorage {
public:
  explicit TVornaTemplates(const std::string& FileName = "template.xml");
  // Writes the built-in "DefaultTemplate" when the file is missing, and starts from it when the file
  // cannot be read.
  bool fMustExist = true;
  void Load() override;
  void Enum(const std::string& Kind, const std::string& Code, TStrings& List);
  IRef<IXmlElement> Find(const std::string& Kind, const std::string& Code, const std::string& Name,
                         bool Default, bool Force);
  // Removes every template of that name (case ignored).
  void Drop(const std::string& Kind, const std::string& Code, const std::string& Name);
};

// "filters.xml": "Table" elements ("Code") holding "Filter" elements ("Name").
class TVornaFilters : public TSettingsStorage {
public:
  explicit TVornaFilters(const std::string& FileName = "filters.xml");
  // Writes the built-in "DefaultFilters" when the file is missing.
  void Load() override;
  void Enum(const std::string& Code, TStrings& List);
  IRef<IXmlElement> Find(const std::string& Code, const std::string& Name, bool Force);
  // A "Table" left without filters goes too.
  void Drop(const std::string& Code, const std::string& Name);
};

enum TVornaStorageOption : uint8_t { vsoAlternativeSecuritySelectionMode };
using TVornaStorageOptions = uint32_t; // bit per TVornaStorageOption
extern const char* const VornaStorageOptionNames[1];

class TVornaStorageItem {
public:
  TVornaStorageItem();
  ~TVornaStorageItem();
  TVekParams* Params() const { return fParams.get(); }
  // Copies into the item's own list (made on first use).
  void SetParams(const TVekParams& Params);
  TVornaStorageOptions Options = 0;
  bool Empty() const;

private:
  std::unique_ptr<TVekParams> fParams;
};

// "params.xml": stored transaction parameters by name (case ignored, sorted).
class TVornaStorage : public TSettingsStorage {
public:
  explicit TVornaStorage(const std::string& FileName = "params.xml");
  ~TVornaStorage() override;
  int Count() const { return int(fItems.size()); }
  TVornaStorageItem* Items(int Index) const { return fItems.at(Index).second.get(); }
  const std::string& Names(int Index) const { return fItems.at(Index).first; }
  // The item of that name, made (empty) when missing.
  TVornaStorageItem* Find(const std::string& Name);
  TVornaStorageItem* GetName(const std::string& Name) { return Find(Name); }
  void Clear() { fItems.clear(); }
  void Load() override;
  void Save() override;

private:
  std::vector<std::pair<std::string, std::unique_ptr<TVornaStorageItem>>> fItems;
};

// "datasets.xml": value sets under the root. A machine-wide special folder makes it read-only and
// strict: shared, the folder itself; else a sub-folder per user.
class TVornaDatasets : public TSettingsStorage {
public:
  explicit TVornaDatasets(const std::string& FileName = "datasets.xml");
  std::string SpecialPath; // with a trailing "/"; empty when not configured
  bool IsPathShared = false;
  bool ReadOnly() const { return !SpecialPath.empty(); }
  std::string GetFilePath() const override;
  bool CanLoad(bool aRelative) override;
  void Load() override;
  void Save() override;
};

// The built-in "DefaultFilters" and "DefaultTemplate" documents (registered once; main module).
void RegisterDefaultDocuments();
