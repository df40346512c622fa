#pragma once
// Expression trees: the evaluator nodes and the interfaces between a caller, a variable source and a
// node. A tree is built once and evaluated per row: Position(0), Position(row), then Value.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

// An error of the expression language. Position is the 1-based character position in the expression
// text of the token a parse error was found at; 0 for evaluation errors.
class EExpressionError : public Exception {
public:
  using Exception::Exception;
  EExpressionError(std::string message, int position) : Exception(std::move(message)), Position(position) {}
  const char* ClassName() const noexcept override { return "EExpressionError"; }
  int Position = 0;
};

// The text of an expression error key (section "Parser"), translated, with the English default.
std::string ExpressionErrorText(std::string_view key);
// Raises EExpressionError with the key's text formatted with args.
[[noreturn]] void ExpressionError(std::string_view key, std::initializer_list<TVarRec> args = {},
                                  int position = 0);

enum TOperatorType : uint8_t {
  zopShl,
  zopShr,
  zopUnequal,
  zopLessOrEqual,
  zopLess,
  zopGreaterOrEqual,
  zopGreater,
  zopEqual,
  zopAdd,
  zopSub,
  zopLogicalOr,
  zopLogicalAnd,
  zopBitwiseOr,
  zopBitwiseAnd,
  zopBitwiseXor,
  zopMul,
  zopDiv,
  zopMod,
  zopPower,
  zopAssign
};

class IExpressionEvaluator : public virtual IInterface {
public:
  virtual Variant Get_Value() = 0;
  virtual void Set_Value(const Variant& v) = 0;
  virtual bool Contains(std::string_view name) = 0;
  virtual void Position(intptr_t value) = 0;
};

// The source of variables (for a table: the columns of the current row).
class IExpressionProvider : public virtual IInterface {
public:
  virtual bool Contains(std::string_view name, int32_t& index) = 0;
  virtual Variant Evaluate(int32_t index) = 0;
  virtual void Position(intptr_t value) = 0;
};

// The argument nodes of a function. A library reads an argument's value through Value: the node is
// computed on first use in a call and its value kept until the call ends, so the check and the
// computing step see one value and nested calls are not computed again for every read.
class TExpressionArguments {
public:
  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  IExpressionEvaluator* Get_Items(int index) const { return fItems.at(index).get(); }
  const Variant& Value(int index) const;
  void Add(IRef<IExpressionEvaluator> item);
  // Forgets the values read (at the start of every call).
  void Reset() const noexcept;

private:
  std::vector<IRef<IExpressionEvaluator>> fItems;
  mutable std::vector<Variant> fValues;
  mutable std::vector<uint8_t> fKnown;
  // the values of constant arguments, read in place: only the function, their parent, could change them
  std::vector<const Variant*> fConstants;
};

class TExpressionElement : public TInterfacedObject, public IExpressionEvaluator {
public:
  bool Contains(std::string_view name) override;
  Variant Get_Value() override;
  void Position(intptr_t value) override;
  void Set_Value(const Variant& v) override;
};

class TExpressionConstant : public TExpressionElement {
public:
  explicit TExpressionConstant(Variant value) : fValue(std::move(value)) {}
  Variant Get_Value() override { return fValue; }
  void Set_Value(const Variant& v) override { fValue = v; }
  const Variant& ValueRef() const noexcept { return fValue; }

private:
  Variant fValue;
};

class TExpressionVariable : public TExpressionElement {
public:
  TExpressionVariable(std::string name, IRef<IExpressionProvider> source, int32_t index);
  bool Contains(std::string_view name) override;
  Variant Get_Value() override;
  void Position(intptr_t value) override;
  const std::string& Name() const noexcept { return fName; }
  int32_t Index() const noexcept { return fIndex; }
  IExpressionProvider* Source() const noexcept { return fSource.get(); }

protected:
  enum : uint8_t { stCached = 1, stEvaluating = 2 };
  int32_t fIndex;
  std::string fName;
  IRef<IExpressionProvider> fSource;
  Variant fCache;
  uint8_t fState = 0;
};

class IExpressionLibrary;

class TExpressionFunction : public TExpressionVariable {
public:
  TExpressionFunction(std::string name, IRef<IExpressionProvider> source, int32_t index);
  bool Contains(std::string_view name) override;
  Variant Get_Value() override;
  void Position(intptr_t value) override;
  TExpressionArguments& Arguments() noexcept { return fArguments; }

private:
  TExpressionArguments fArguments;
  IExpressionLibrary* fLibrary; // fSource as a library, or null
};

class TExpressionOperator : public TExpressionElement {
public:
  TExpressionOperator(TOperatorType task, IRef<IExpressionEvaluator> left, IRef<IExpressionEvaluator> right)
      : fTask(task), fLeft(std::move(left)), fRight(std::move(right)) {}
  Variant Get_Value() override;
  void Position(intptr_t value) override;
  TOperatorType Task() const noexcept { return fTask; }
  IExpressionEvaluator* Left() const noexcept { return fLeft.get(); }
  IExpressionEvaluator* Right() const noexcept { return fRight.get(); }

private:
  TOperatorType fTask;
  IRef<IExpressionEvaluator> fLeft;
  IRef<IExpressionEvaluator> fRight;
};
