#pragma once
// Array values of CustomData cells: lists of integers or texts, shown in square brackets, optionally
// with a lookup that shows each element through a table; and the column handler that parses,
// stores and formats them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Columns.h"
#include "store/values/VekTypes.h"

constexpr uint32_t VekArrayVersion = 1;

// The display text of one element.
using TLookupValueProc = std::function<std::string(const Variant& Value)>;

class TVekArray : public TInterfacedObject, public IVekExportable, public IVekComparable {
public:
  TVekArray(const std::vector<Variant>& Values, TVekDataType ItemType, const TLookupValueProc& Lookup,
            bool Upper);

  std::string AsString() override;
  Variant AsVariant() override;
  int CompareTo(IInterface* Other) override;
  bool MatchTo(IInterface* Other, bool Partial) override;
  void Write(TStream* Stream) const;
  // Raises StreamReadError for another version or item type, or a value the stream cannot hold.
  static TVekArray* Read(TStream* Stream, TVekDataType ItemType, const TLookupValueProc& Lookup, bool Upper);
  std::string Format(const TLookupValueProc& Lookup, bool Brackets, bool Upper);

  TVekDataType ItemType() const noexcept { return fItemType; }
  const std::vector<Variant>& Data() const noexcept { return fData; }
  const std::string& Text() const noexcept { return fText; }

private:
  TVekDataType fItemType;
  std::vector<Variant> fData;
  std::vector<std::string> fStrs;
  std::string fText;
};

class TVekArrayHandler : public TInterfacedObject, public IVekCustomData {
public:
  explicit TVekArrayHandler(TVekDataType ItemType);
  // All three must be given, else LookupReference.
  TVekArrayHandler(TVekDataType ItemType, TVekTable* LookupTable, TVekColumn* LookupField,
                   TVekColumn* ResultField);

  TVekDataType OrdinalType() override { return fItemType; }
  IRef<IInterface> Parse(const Variant& Value) override;
  void Write(TStream* Stream, TVekColumn* Column, TVekRecord* Row, IInterface* Data) override;
  IRef<IInterface> Read(TStream* Stream, TVekColumn* Column, TVekRecord* Row) override;
  std::string Format(TVekColumn* Column, TVekRecord* Row, IInterface* Data) override;
  bool IsForeignKey(TVekTable*& Table, std::string& LookupField, std::string& ResultField) override;

  IRef<IInterface> ParseArray(const std::vector<Variant>& Values);
  IRef<IInterface> ParseString(const std::string& Text);
  std::string Lookup(const Variant& Value);

private:
  TLookupValueProc LookupProc();

  TVekDataType fItemType;
  TVekTable* fLookupTable = nullptr;
  TVekColumn* fLookupField = nullptr;
  TVekColumn* fResultField = nullptr;
};
