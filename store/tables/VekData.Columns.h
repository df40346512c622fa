/*
 * Declares the column object, which keeps its definition in private fields, reads them through
 * inline getters and changes them through setters that can notify listeners. Two sets describe a
 * column: fAttributes holds what the setters request, while fOccurences drives the reference,
 * lookup and storage-size tests. Links to tables and other columns are raw pointers, whereas
 * interface members are reference counted. A provider sits on top of a column list: names are
 * resolved to indexes first, and values are then read by index from the current record.
 */
#pragma once
// Column definitions: type and length, attributes, default and expression, links to other tables,
// display properties and the text form of values; the plain column list and the expression provider
// that exposes a column list's current row as variables.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"
#include "store/expressions/Evaluator.h"
#include "store/tables/VekData.Items.h"
#include "store/values/VekTypes.h"

class TVekColumn;
class TVekRecord;
class TVekTable;
class TVekDictionary;

using TVekGetValueEvent = std::function<void(TVekColumn* Column, TVekRecord* Row, Variant& Value)>;

// Formatting hook held in TVekColumn::Formatter. The column's own FormatValue does not consult it.
class IVekFormat : public virtual IInterface {
public:
  virtual std::string Format(TVekColumn* Column, TVekRecord* Row, const Variant& Value) = 0;
};

// Supplies the behaviour of dtCustomData values, which travel as interface references. Parse and
// Read hand back a counted reference, but Write and Format receive a raw pointer.
class IVekCustomData : public virtual IInterface {
public:
  virtual TVekDataType OrdinalType() = 0;
  virtual IRef<IInterface> Parse(const Variant& Value) = 0;
  virtual void Write(TStream* Stream, TVekColumn* Column, TVekRecord* Row, IInterface* Data) = 0;
  virtual IRef<IInterface> Read(TStream* Stream, TVekColumn* Column, TVekRecord* Row) = 0;
  // FormatValue passes a pointer obtained from a temporary reference, so an implementation that
  // wants to keep Data beyond the call must take its own reference.
  virtual std::string Format(TVekColumn* Column, TVekRecord* Row, IInterface* Data) = 0;
  // Besides the returned flag, the answer comes back through the three reference parameters.
  virtual bool IsForeignKey(TVekTable*& Table, std::string& LookupField, std::string& ResultField) = 0;
};

// Setters here never write fOccurences directly, so Calculated(), which reads an attribute, and
// CalculationNotStored(), which reads occurrences, can give different answers for one column.
class TVekColumn : public TVekName {
public:
  TVekColumn(const std::string& Name, TVekDataType DataType);
  ~TVekColumn() override;

  // read-only
  TVekDataType DataType() const noexcept { return fDataType; }
  int32_t DisplayWidth() const;
  bool Visible() const;
  bool IsPrimaryKey() const;
  bool IsForeignKey() const noexcept { return fOccurences.Contains(coForeignKey); }
  // Both flags are required: a foreign key without coLookupKey is not translated by LookupValue.
  bool IsLookupKey() const noexcept {
    return fOccurences.Contains(coForeignKey) && fOccurences.Contains(coLookupKey);
  }
  bool IsReference() const noexcept { return fOccurences.Contains(coReference); }
  // The last number handed out, not the next one; GetAutoIncValue adds the step before returning.
  int32_t AutoIncSeed() const noexcept { return fAutoIncSeed; }
  int32_t AutoIncStep() const noexcept { return fAutoIncStep; }
  int32_t IndexOrig() const noexcept { return fIndexOrig; }
  TVekTable* MasterTable() const noexcept { return fMasterTable; }
  TVekColumn* MasterField() const noexcept { return fMasterField; }
  TVekColumn* SourceField() const noexcept { return fSourceField; }
  TVekColumn* TargetField() const noexcept { return fTargetField; }
  // The size implied by type and length alone. ActualSize can differ, for example 0 for an
  // unstored calculation.
  int32_t DataSize() const noexcept { return fDataSize; }
  int32_t DataOffset() const noexcept { return fDataOffset; }
  int32_t NullOffset() const noexcept { return fNullOffset; }
  uint32_t NullMask() const noexcept { return fNullMask; }
  TVekOccurences Occurences() const noexcept { return fOccurences; }
  IExpressionEvaluator* Evaluator() const noexcept { return fEvaluator.get(); }

  // read/write
  TVekAttributes Attributes() const noexcept { return fAttributes; }
  void SetAttributes(TVekAttributes Value);
  bool AllowNull() const noexcept { return fAttributes.Contains(caAllowNull); }
  void SetAllowNull(bool Value);
  bool AutoIncrement() const noexcept { return fAttributes.Contains(caAutoInc); }
  void SetAutoIncrement(bool Value);
  bool Calculated() const noexcept { return fAttributes.Contains(caCalculated); }
  void SetCalculated(bool Value);
  bool DelayedCalc() const noexcept { return fAttributes.Contains(caDelayedCalc); }
  void SetDelayedCalc(bool Value);
  // Stored inverted as caCaseless, so a column without that attribute is case sensitive.
  bool CaseSensitive() const noexcept { return !fAttributes.Contains(caCaseless); }
  void SetCaseSensitive(bool Value);
  bool ReadOnly() const noexcept { return fAttributes.Contains(caReadOnly); }
  void SetReadOnly(bool Value);
  bool VirtualKey() const noexcept { return fAttributes.Contains(caVirtualKey); }
  void SetVirtualKey(bool Value);
  bool LazyLookup() const noexcept { return fAttributes.Contains(caLazyLookup); }
  void SetLazyLookup(bool Value);
  IVekCustomData* CustomData() const noexcept { return fCustomData.get(); }
  // Accepted only when the type is already dtCustomData, so set the type first.
  void SetCustomData(IRef<IVekCustomData> Value);
  const Variant& DefaultValue() const noexcept { return fDefaultValue; }
  void SetDefaultValue(const Variant& Value);
  const std::string& Description() const noexcept { return fDescription; }
  void SetDescription(const std::string& Value);
  const std::string& Dictionary() const noexcept { return fDictionary; }
  void SetDictionary(const std::string& Value);
  // An empty stored label means the column name is shown. The result is a copy, not a reference
  // into the column.
  std::string DisplayLabel() const { return fDisplayLabel.empty() ? fName : fDisplayLabel; }
  void SetDisplayLabel(const std::string& Value);
  const std::string& DisplayMask() const noexcept { return fDisplayMask; }
  void SetDisplayMask(const std::string& Value);
  const std::string& Expression() const noexcept { return fExpression; }
  void SetExpression(const std::string& Value);
  int32_t Index() const noexcept { return fIndex; }
  void SetIndex(int32_t Value);
  int32_t Length() const noexcept { return fLength; }
  void SetLength(int32_t Value);
  const std::string& LookupFilter() const noexcept { return fLookupFilter; }
  void SetLookupFilter(const std::string& Value);
  int32_t Precision() const noexcept { return fPrecision; }
  void SetPrecision(int32_t Value);
  TVekVisibility Visibility() const noexcept { return fVisibility; }
  void SetVisibility(TVekVisibility Value);
  const TVekGetValueEvent& OnGetValue() const noexcept { return fOnGetValue; }
  void SetOnGetValue(TVekGetValueEvent Value);
  // changes the type as a new column of that type would have it (notifies)
  void SetDataType(TVekDataType Value);

  // plain fields
  int32_t Decimals = -1;
  // Assigning these public members, Decimals included, sends no notification, unlike going through
  // the setters.
  TVekColumn* ExpressionOrig = nullptr;
  IRef<IVekFormat> Formatter;
  IRef<IInterface> Renderer;

  // Not a plain getter: each call uses up a number by moving the seed forward.
  int32_t GetAutoIncValue();
  int32_t ActualSize() const;
  void UpdateDataSize();
  // Both conditions must hold; a calculated column without coDontStore still occupies space.
  bool CalculationNotStored() const noexcept {
    return fOccurences.Contains(coCalculated) && fOccurences.Contains(coDontStore);
  }
  void ForeignKey(const std::string& MasterTable, const std::string& MasterField);
  std::string FormatValue(const Variant& Value, TVekRecord* Source) const;
  // The same with the given settings in place of the process-wide ones.
  std::string FormatValue(const Variant& Value, TVekRecord* Source, const TFormatSettings& Settings) const;
  Variant LookupValue(const Variant& Value) const;
  TVekTable* Table() const;
  // A column sends notifications but ignores those it receives.
  void Handle(PNotification) override {}

  int32_t LookupHint() const noexcept { return fLookupHint; }

private:
  // These classes work on the private fields directly; TVekStringManager, for instance, fills
  // fVocabulary. Such writes bypass the setters and their notifications.
  friend class TVekTableColumnList;
  friend class TVekRecord;
  friend class TVekStringManager;
  friend class TVekTable;
  // Passing true for Layout forces a layout change; passing false lets the method decide from the
  // attributes that differ.
  void ChangeAttributes(TVekAttributes Value, bool Layout);
  void Changing(bool Layout);
  void Changed(bool Layout);
  void ApplyDataType(TVekDataType Value);
  void UpdateCalculated();

  TVekAttributes fAttributes{caAllowNull};
  // Starts one step below the first number, so the default step of 1 issues 0 first.
  int32_t fAutoIncSeed = -1;
  int32_t fAutoIncStep = 1;
  IRef<IVekCustomData> fCustomData;
  int32_t fDataOffset = 0;
  int32_t fDataSize = 0;
  TVekDataType fDataType = dtUnknown;
  Variant fDefaultValue;
  std::string fDescription;
  std::string fDictionary;
  std::string fDisplayLabel;
  std::string fDisplayMask;
  IRef<IExpressionEvaluator> fEvaluator;
  std::string fExpression;
  int32_t fIndex = 0;
  int32_t fIndexOrig = 0;
  int32_t fLength = 0;
  uint32_t fNullMask = 0;
  int32_t fNullOffset = 0;
  TVekOccurences fOccurences;
  int32_t fPrecision = 0;
  // None of these four links is owned. ForeignKey sets the first two; fSourceField restricts
  // virtual keys, and LookupValue follows fTargetField twice to reach the result column.
  TVekTable* fMasterTable = nullptr;
  TVekColumn* fMasterField = nullptr;
  TVekColumn* fSourceField = nullptr;
  TVekColumn* fTargetField = nullptr;
  TVekVisibility fVisibility = viRegular;
  TVekGetValueEvent fOnGetValue;
  // Cached result of GetDictionary, not owned by the column. Null means not resolved yet or no
  // dictionary named, and SetDictionary resets it.
  TVekDictionary* fVocabulary = nullptr;
  std::string fLookupFilter;
  // Mutable so that it can be updated through a const column.
  mutable int32_t fLookupHint = -1;
};

// Typed view of a name list. The casts are unchecked, so each item added must be a TVekColumn.
class TVekColumnList : public TVekNameList {
public:
  using TVekNameList::TVekNameList;
  TVekColumn* Items(int32_t Index) const { return static_cast<TVekColumn*>(DoGetItem(Index)); }
  TVekColumn* operator[](int32_t Index) const { return Items(Index); }
  TVekColumn* Names(std::string_view Name) const { return static_cast<TVekColumn*>(ItemByName(Name)); }
  TVekColumn* Find(std::string_view Name) const { return static_cast<TVekColumn*>(FindByName(Name)); }
};

// The columns of a list as expression variables; the current row is set through Position.
class TVekProvider : public TInterfacedObject, public IExpressionProvider {
public:
  // Keeps only a raw pointer, so the column list must outlive the provider.
  explicit TVekProvider(TVekColumnList* Columns) : fColumns(Columns) {}
  bool Contains(std::string_view Name, int32_t& Index) override;
  Variant Evaluate(int32_t Index) override;
  // The integer carries a TVekRecord pointer, and 0 clears the current record. The record is not
  // owned and must stay alive while expressions are evaluated.
  void Position(intptr_t Value) override { fPosition = reinterpret_cast<TVekRecord*>(Value); }
  TVekRecord* Current() const noexcept { return fPosition; }

private:
  TVekColumnList* fColumns;
  TVekRecord* fPosition = nullptr;
};
