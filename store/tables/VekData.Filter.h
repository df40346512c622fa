#pragma once
// A view filter compiled once against a table's columns: comparisons and double arithmetic over number
// cells, a text cell equal or unequal to a plain text, Pos of a plain text in a text cell, AND and OR, read in place from a row buffer with no
// Variants. It gives the expression tree's own result, or tells the caller to evaluate the tree where
// a row leaves the compiled ground (a null cell, a result beyond finite doubles, text that is not
// plain ASCII). A tree with any other part does not compile and the caller evaluates it the general way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/expressions/Evaluator.h"

class TVekColumn;
class TVekColumnList;

class TVekCompiledFilter {
public:
  // Compiles Tree whose variables come from Provider over Columns; false leaves it uncompiled.
  bool Compile(IExpressionEvaluator* Tree, const IExpressionProvider* Provider, const TVekColumnList* Columns);
  void Clear() noexcept;
  bool Compiled() const noexcept { return !fNodes.empty(); }
  // 1 when the tree gives Boolean true for the row with buffer B, 0 when it gives anything else or
  // fails, -1 when the row must be evaluated through the tree. Columns must be the list compiled for.
  int Evaluate(const uint8_t* B) const;

private:
  enum TOp : uint8_t {
    kAnd,       // Boolean: A and B
    kOr,        // Boolean: A or B
    kCompare,   // Boolean: A <relation> B over numbers
    kTextEqual, // Boolean: the text cell of Column = or <> Text
    kConstant,  // number: Number
    kCell,      // number: the cell of Column
    kArithmetic,// number: A <+ - * /> B, a double
    kPos        // number: the 1-based place of Text in the text cell of Column, 0 when absent
  };
  struct TNode {
    TOp Op;
    TOperatorType Task = zopEqual;
    bool Double = false;   // a number node whose variant is a Double (else an integer of up to 32 bits)
    bool Decisive = false; // an AND whose false decides the whole filter (only ANDs above it)
    int32_t A = -1, B = -1;
    double Number = 0;
    const TVekColumn* Column = nullptr;
    std::string Text;
  };
  struct TNumber {
    double Value;
    bool Known;
  };

  int32_t Add(IExpressionEvaluator* E, bool Boolean, bool Decisive);
  int32_t AddNumber(IExpressionEvaluator* E);
  // the column of a variable read from a stored text cell (Index: its place in the list), or nil
  const TVekColumn* TextColumn(IExpressionEvaluator* E, int32_t& Index) const;
  int Test(int32_t Index, const uint8_t* B) const;
  TNumber Number(int32_t Index, const uint8_t* B) const;
  // the cell of a text node's column (data nil when null)
  std::string_view Text(const TNode& N, const uint8_t* B) const;

  std::vector<TNode> fNodes;
  const IExpressionProvider* fProvider = nullptr;
  const TVekColumnList* fColumns = nullptr;
};
