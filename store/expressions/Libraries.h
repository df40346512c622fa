/*
 * Declares the contract through which named functions reach the expression language, a shared base
 * class and five libraries built on it. A library is itself a provider: Contains turns a name into
 * an index, and that index then selects the function in the other calls. An index means something
 * only together with the library that gave it, which is why the parser stores both in the function
 * node.
 */
#pragma once
// Function libraries of the expression language and the five built-in ones.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Variant.h"
#include "store/expressions/Evaluator.h"

class IExpressionLibrary : public IExpressionProvider {
public:
  // Get_Count, Get_Items, CheckArguments and EvaluateFunction share one numbering, so a function
  // added or moved in one of them must be added or moved in the others.
  virtual int32_t Get_Count() = 0;
  virtual std::string Get_Items(int32_t index) = 0;
  virtual bool CheckArguments(int32_t index, const TExpressionArguments& arguments) = 0;
  virtual Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) = 0;
};

class TExpressionLibrary : public TInterfacedObject, public IExpressionLibrary {
public:
  // The first function whose name equals Name without regard to case.
  bool Contains(std::string_view name, int32_t& index) override;
  Variant Evaluate(int32_t index) override;
  // Does nothing, because a library has no current row to move to.
  void Position(intptr_t) override {}

  std::string Name, Description, Vendor;
};

// Registered first, so its names win over equal names in the other four.
class TGeneralLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override;
  std::string Get_Items(int32_t index) override;
  bool CheckArguments(int32_t index, const TExpressionArguments& arguments) override;
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) override;
};

class TMathLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override;
  std::string Get_Items(int32_t index) override;
  bool CheckArguments(int32_t index, const TExpressionArguments& arguments) override;
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) override;
};

class TConstantLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override;
  std::string Get_Items(int32_t index) override;
  bool CheckArguments(int32_t index, const TExpressionArguments& arguments) override;
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) override;
};

class TStringLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override;
  std::string Get_Items(int32_t index) override;
  bool CheckArguments(int32_t index, const TExpressionArguments& arguments) override;
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) override;
};

// Registered last of the five, so a name here is found only when the others lack it.
class TDateTimeLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override;
  std::string Get_Items(int32_t index) override;
  bool CheckArguments(int32_t index, const TExpressionArguments& arguments) override;
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& arguments) override;
};

// Type tests of the argument checks.
bool IsStringType(const Variant& v);
bool IsIntegerType(const Variant& v);
bool IsOrdinalType(const Variant& v);
bool IsDecimalType(const Variant& v);
bool IsNumericType(const Variant& v);
