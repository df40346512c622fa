/*
 * Serves named values to an expression and counts the reads. Contains turns a name into an index
 * by a linear scan, so the first of two equal names wins; Evaluate takes that index back. Items
 * are only appended, which keeps an index valid.
 */
#pragma once
// A small variable source for expression tests: named values, the row set through Position.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "store/expressions/Evaluator.h"

class TTestProvider : public TInterfacedObject, public IExpressionProvider {
public:
  void Add(std::string name, Variant value) { fItems.emplace_back(std::move(name), std::move(value)); }
  bool Contains(std::string_view name, int32_t& index) override {
    for (size_t i = 0; i < fItems.size(); ++i)
      if (AnsiSameText(fItems[i].first, name)) {
        index = static_cast<int32_t>(i);
        return true;
      }
    return false;
  }
  Variant Evaluate(int32_t index) override {
    ++Evaluations;
    // A hook replaces the stored value, and its reads are counted too.
    if (OnEvaluate) return OnEvaluate(index);
    return fItems.at(index).second;
  }
  void Position(intptr_t value) override { Row = value; }

  intptr_t Row = 0;
  int Evaluations = 0;
  std::function<Variant(int32_t)> OnEvaluate;

private:
  std::vector<std::pair<std::string, Variant>> fItems;
};
