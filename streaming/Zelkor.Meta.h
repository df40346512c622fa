#pragma once
// The metadata tree the streaming server sends at log-on: engines with enumerations and sources
// (streams, queries, actions), sources with parameters and typed output fields, captions in several
// languages. Built once per connection from JSON and read-only afterwards.
#include "platform/json/SuperObject.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum TZelkorDomain {
  zlkd_Bool,
  zlkd_String,
  zlkd_Integer,
  zlkd_Float,
  zlkd_Fixed,
  zlkd_Time,
  zlkd_Date,
  zlkd_DateTime,
  zlkd_Enum
};
enum TZelkorAccess { zlka_General, zlka_Private, zlka_Stealth };
enum TZelkorMethod { zlkm_Stream, zlkm_Query, zlkm_Action };

// The metadata language: a two-letter ISO 639 code; empty means the user's locale, read on next use.
std::string GetDefaultLanguage();
void SetDefaultLanguage(const std::string& Language);

std::string DomainToStr(TZelkorDomain Domain);
TZelkorDomain StrToDomain(const std::string& Text);
int32_t DomainDefaultLength(TZelkorDomain Domain);

// One text per language; fFirst is the language of the first text stored.
class TCaption {
public:
  TCaption() = default;
  TCaption(const std::string& aLanguage, const std::string& aText);
  explicit TCaption(const std::string& aText);
  void Put(const std::string& aLanguage, const std::string& aText);
  std::string Get() const;
  std::string Get(const std::string& aLanguage) const;
  bool IsEmpty() const { return fEntries.empty(); }
  int Count() const { return int(fEntries.size()); }
  const std::string& First() const { return fFirst; }
  // "lang=text" entries.
  void AddStrings(const std::vector<std::string>& Strings);
  std::vector<std::string> Strings() const;

private:
  std::string Value(const std::string& aLanguage) const;
  std::vector<std::pair<std::string, std::string>> fEntries;
  std::string fFirst;
};

class TZelkorSource;
class TZelkorEngine;

class TZelkorItem {
public:
  virtual ~TZelkorItem() = default;
  const std::string& Name() const { return fName; }
  const TCaption& Caption() const { return fCaption; }
  void SetCaption(const TCaption& Value) { fCaption = Value; }
  // The description, or the caption when there is none.
  const TCaption& Description() const { return fDescription ? *fDescription : fCaption; }
  bool HasDescription() const { return bool(fDescription); }
  void SetDescription(const TCaption* Value);
  void Assign(const TZelkorItem& Source);
  int Index() const { return fIndex; }

protected:
  friend class TZelkorReader;
  template <class T> friend class TZelkorList;
  TCaption fCaption;
  std::unique_ptr<TCaption> fDescription;
  std::string fName;
  int fIndex = -1;
};

class TZelkorConstant : public TZelkorItem {
public:
  const std::string& ID() const { return fName; }
};

// Items of one kind in declared order, with a name index (letter case ignored; the first indexed wins).
template <class T> class TZelkorList {
public:
  T& Add() {
    fItems.push_back(std::make_unique<T>());
    fItems.back()->fIndex = int(fItems.size() - 1);
    if (!fBatch) Reindex();
    return *fItems.back();
  }
  void BeginUpdate() { ++fBatch; }
  void EndUpdate() {
    if (--fBatch == 0) Reindex();
  }
  bool IsEmpty() const { return fItems.empty(); }
  int Count() const { return int(fItems.size()); }
  T& Items(int i) const { return *fItems.at(size_t(i)); }
  bool Find(std::string_view Name, int& Index) const;
  T* Find(std::string_view Name) const {
    int i;
    return Find(Name, i) ? fItems[size_t(i)].get() : nullptr;
  }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

private:
  void Reindex();
  std::vector<std::unique_ptr<T>> fItems;
  std::map<std::string, int> fNames; // lower-cased name -> index
  int fBatch = 0;
};

class TZelkorEnumeration : public TZelkorItem {
public:
  TZelkorList<TZelkorConstant>& Items() { return fItems; }
  const TZelkorList<TZelkorConstant>& Items() const { return fItems; }

private:
  TZelkorList<TZelkorConstant> fItems;
};

class TZelkorTyped : public TZelkorItem {
public:
  TZelkorDomain Domain() const { return fDomain; }
  const TZelkorEnumeration* Enumeration() const { return fEnumeration; }
  const TZelkorSource* Reference() const { return fReference; }
  const std::string& ReferenceFieldName() const { return fReferenceFieldName; }
  // The declared length when above 0, else the domain's default.
  int32_t Length() const { return fLength > 0 ? fLength : DomainDefaultLength(fDomain); }
  // The declared scale for FIXED, else 0.
  int32_t Scale() const { return fDomain == zlkd_Fixed ? fScale : 0; }
  bool IsArray() const { return fIsArray; }

protected:
  friend class TZelkorReader;
  TZelkorDomain fDomain = zlkd_String;
  const TZelkorEnumeration* fEnumeration = nullptr;
  const TZelkorSource* fReference = nullptr;
  std::string fReferenceFieldName;
  int32_t fLength = 0;
  int32_t fScale = 0;
  bool fIsArray = false;
};

class TZelkorField : public TZelkorTyped {
public:
  bool IsHidden() const { return fIsHidden; }
  bool IsPrimary() const { return fIsPrimary; }
  bool IsStatic() const { return fIsStatic; }
  bool IsSystem() const { return fIsSystem; }
  bool HasPercent() const { return fHasPercent; }
  const std::string& TrendBy() const { return fTrendBy; }
  const std::string& Expression() const { return fExpression; }

private:
  friend class TZelkorReader;
  bool fIsHidden = false, fIsPrimary = false, fIsStatic = false, fIsSystem = false, fHasPercent = false;
  std::string fTrendBy;
  std::string fExpression;
};

class TZelkorParam : public TZelkorTyped {
public:
  bool Optional() const { return fOptional; }
  const std::string& DefValue() const { return fDefValue; }

private:
  friend class TZelkorReader;
  bool fOptional = false;
  std::string fDefValue;
};

class TZelkorSource : public TZelkorItem {
public:
  const TZelkorList<TZelkorField>& Fields() const { return fFields; }
  const TZelkorList<TZelkorParam>& Params() const { return fParams; }
  TZelkorAccess Access() const { return fAccess; }
  TZelkorMethod Method() const { return fMethod; }
  int32_t PrimaryKeyCount() const { return fPrimaryKeyCount; }
  bool IsReferred() const { return fIsReferred; }
  bool IsArray() const { return fIsArray; }
  // The engine that owns this source.
  const TZelkorEngine* Engine() const { return fEngine; }

private:
  friend class TZelkorReader;
  TZelkorList<TZelkorField> fFields;
  TZelkorList<TZelkorParam> fParams;
  TZelkorAccess fAccess = zlka_General;
  TZelkorMethod fMethod = zlkm_Stream;
  int32_t fPrimaryKeyCount = 0;
  bool fIsReferred = false;
  bool fIsArray = false;
  const TZelkorEngine* fEngine = nullptr;
};

class TZelkorEngine {
public:
  explicit TZelkorEngine(std::string aName) : fName(std::move(aName)) {}
  virtual ~TZelkorEngine() = default;
  const std::string& Name() const { return fName; }
  const TZelkorList<TZelkorEnumeration>& Enumerations() const { return fEnumerations; }
  const TZelkorList<TZelkorSource>& Resources() const { return fResources; }
  // Reads one engine object; raises EParserError (or ESuperObjectError) on a reading error.
  static std::unique_ptr<TZelkorEngine> Parse(const std::string& Name, const TSuperObject& Source);

private:
  friend class TZelkorReader;
  std::string fName;
  TZelkorList<TZelkorEnumeration> fEnumerations;
  TZelkorList<TZelkorSource> fResources;
};

class TZelkorStructure {
public:
  // The engine of that name (letter case ignored) or null.
  const TZelkorEngine* Find(std::string_view Name) const;
  int Count() const { return int(fItems.size()); }
  // In name order.
  const TZelkorEngine& Items(int i) const;
  void AddEngine(const std::string& Name, std::unique_ptr<TZelkorEngine> Engine);
  // Builds a structure from the "structure" object of the CONNECTED body.
  static std::unique_ptr<TZelkorStructure> Parse(const TSuperObject& Source);

private:
  std::map<std::string, std::unique_ptr<TZelkorEngine>> fItems; // lower-cased name
};
