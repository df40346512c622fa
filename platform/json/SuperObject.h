#pragma once
// JSON object model: reference-counted values (null, Boolean, integer, number, string, object, array),
// parsed by simdjson, with members by name and path, typed reads that default for absent members,
// set and delete, deep copy, iteration and indented or compact serialisation.
//
// Numbers keep the text they were parsed from, so a decimal can be read exactly (NumberText,
// AsCurrency) instead of through a double.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

QB_DECLARE_EXCEPTION(ESuperObjectError, Exception)

// In the order the value-type queries report them.
enum TSuperType { stNull, stBoolean, stDouble, stCurrency, stInt, stObject, stArray, stString, stMethod };

class TSuperObject;
using ISuperObject = IRef<TSuperObject>;

// The items of an array value, owned by that value (or alone, by its creator).
class TSuperArray {
public:
  int Length() const { return int(FItems.size()); }
  // Item i as a value; raises ESuperObjectError when i is out of range. A JSON null item is a null value.
  const ISuperObject& GetO(int i) const;
  std::string GetS(int i) const;
  int64_t GetI(int i) const;
  double GetD(int i) const;
  bool GetB(int i) const;
  void Add(ISuperObject value);
  void Add(int64_t value);
  void Add(double value);
  void Add(std::string_view value);
  void Add(const char* value) { Add(std::string_view(value)); }
  void Add(bool value);
  void AddNull();
  void Delete(int i);
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  friend class TSuperObject;
  std::vector<ISuperObject> FItems;
};

struct TSuperMember {
  std::string Name;
  ISuperObject Value;
};

// The member table of an object value: insertion order, name look-up through an index once it grows.
class TSuperAvlTree {
public:
  using TSuperAvlIterator = std::vector<TSuperMember>::const_iterator;
  int Count() const { return int(FMembers.size()); }
  // The member's value, or null when absent.
  TSuperObject* Find(std::string_view name) const;
  // Sets (replaces) a member.
  void Put(std::string_view name, ISuperObject value);
  bool Delete(std::string_view name);
  TSuperAvlIterator begin() const { return FMembers.begin(); }
  TSuperAvlIterator end() const { return FMembers.end(); }

private:
  int IndexOf(std::string_view name) const;
  void Reindex() const;
  std::vector<TSuperMember> FMembers;
  mutable std::unordered_map<std::string_view, int> FIndex; // built past a few members
};
using TSuperAvlIterator = TSuperAvlTree::TSuperAvlIterator;

class TSuperObject final : public TInterfacedObject {
public:
  explicit TSuperObject(TSuperType type = stObject);
  static ISuperObject Create(TSuperType type = stObject) { return ISuperObject(new TSuperObject(type)); }
  static ISuperObject CreateNull() { return Create(stNull); }
  static ISuperObject FromInt(int64_t v);
  static ISuperObject FromDouble(double v);
  // A number from its JSON text (kept exactly); raises on text that is not a JSON number.
  static ISuperObject FromNumberText(std::string_view text);
  static ISuperObject FromString(std::string_view v);
  static ISuperObject FromBool(bool v);

  TSuperType DataType() const { return FType; }
  bool IsType(TSuperType t) const { return FType == t; }

  // The value itself.
  bool AsBoolean() const;
  // The integer part; raises ESuperObjectError for a number past int64's range, 0 for what holds no number.
  int64_t AsInteger() const;
  // The integer part, or false (and 0) when there is none in int64's range.
  bool TryAsInteger(int64_t& out) const;
  enum class TIntRead { Ok, None, OutOfRange };
  TIntRead ReadInteger(int64_t& out) const;
  double AsDouble() const;
  // A count of ten-thousandths, rounded half to even; exact from the number's text.
  int64_t AsCurrency() const;
  // A string's own text, the JSON text of a number ("." as decimal point) or of any other value.
  std::string AsString() const;
  // The number's JSON text as parsed (or as written for numbers set in code); empty for non-numbers.
  std::string NumberText() const;
  TSuperArray* AsArray() { return FType == stArray ? FArray.get() : nullptr; }
  const TSuperArray* AsArray() const { return FType == stArray ? FArray.get() : nullptr; }
  TSuperAvlTree* AsObject() { return FType == stObject ? FObject.get() : nullptr; }
  const TSuperAvlTree* AsObject() const { return FType == stObject ? FObject.get() : nullptr; }

  // Members by path: names separated by '.', array items as [i] ("data.rows[2].price").
  // A missing member reads as a null reference, 0, 0.0, empty text or false.
  ISuperObject O(std::string_view path) const;
  // A missing member or JSON null reads as a JSON null value, never a null reference.
  ISuperObject N(std::string_view path) const;
  int64_t I(std::string_view path) const;
  double D(std::string_view path) const;
  std::string S(std::string_view path) const;
  bool B(std::string_view path) const;
  int64_t C(std::string_view path) const;
  TSuperArray* A(std::string_view path) const;

  // Set members by path; missing objects on the way are created.
  void SetO(std::string_view path, ISuperObject value);
  void SetI(std::string_view path, int64_t v) { SetO(path, FromInt(v)); }
  void SetD(std::string_view path, double v) { SetO(path, FromDouble(v)); }
  void SetS(std::string_view path, std::string_view v) { SetO(path, FromString(v)); }
  void SetB(std::string_view path, bool v) { SetO(path, FromBool(v)); }
  void SetNull(std::string_view path) { SetO(path, CreateNull()); }
  // Removes a member; true when it was there.
  bool Delete(std::string_view path);

  ISuperObject Clone() const;

  // Array items or member values.
  std::vector<ISuperObject> Values() const;

  // JSON text. indent: two spaces a level; escapeUnicode: non-ASCII as \uXXXX.
  std::string AsJSon(bool indent = false, bool escapeUnicode = false) const;
  void WriteJSon(std::string& out, bool indent, bool escapeUnicode, int level = 0) const;

private:
  TSuperObject* Resolve(std::string_view path, bool create, std::string* lastName, int* lastIndex,
                        TSuperObject** parent) const;

  TSuperType FType;
  bool FBool = false;
  int64_t FInt = 0;
  double FDouble = 0;
  std::string FText; // string content, or a number's JSON text
  std::unique_ptr<TSuperAvlTree> FObject;
  std::unique_ptr<TSuperArray> FArray;
};

// Bounds of a text parsed: values nested deeper than JsonMaxDepth, or a text longer than
// JsonMaxDocumentBytes, do not parse ("nesting deeper than 512 levels", "larger than ... bytes"). The
// defaults are far above the service's answers and anything the system writes.
extern int JsonMaxDepth;            // 512
extern size_t JsonMaxDocumentBytes; // 256 MiB, the HTTP layer's body cap
// Parses JSON text; a text that does not parse gives a null reference.
ISuperObject SO(std::string_view text);
// Parses JSON text; raises ESuperObjectError with the reason and offset when it does not parse.
ISuperObject SOParse(std::string_view text);
// A new empty object.
inline ISuperObject SO() { return TSuperObject::Create(stObject); }
// Appends s as a quoted JSON string.
void JsonQuote(std::string& out, std::string_view s, bool escapeUnicode = false);
