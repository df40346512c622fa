// Evaluator nodes built by hand: caching per row, circular references, kinds the operators refuse.
#include <gtest/gtest.h>

#include "store/expressions/tests/ExpressionFixture.h"
#include "store/expressions/Evaluator.h"
#include "store/expressions/Parser.h"

namespace {

using Node = IRef<IExpressionEvaluator>;

Node Const(Variant v) {
  return Node(new TExpressionConstant(std::move(v)));
}

// X is ten times the row, so the value is 30 times the row: on row 2 it is 20 + 20 * 2 = 60.
// Resetting the counter for each row shows that moving on brings a fresh read.
TEST(Evaluator, VariableReadsOncePerRow) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("X", int32_t(0));
  p->OnEvaluate = [&](int32_t) { return Variant(static_cast<int32_t>(p->Row * 10)); };
  Node e = ParseExpression("X + X * 2", IRef<IExpressionProvider>(p));
  for (intptr_t row = 1; row <= 3; ++row) {
    p->Evaluations = 0;
    e->Position(0);
    e->Position(row);
    EXPECT_EQ(e->Get_Value().AsInteger(), row * 30);
    EXPECT_EQ(p->Evaluations, 2); // one node per occurrence, each read once
    EXPECT_EQ(e->Get_Value().AsInteger(), row * 30);
    EXPECT_EQ(p->Evaluations, 2); // cached until the next Position
  }
}

// The tree reads SELF, the provider evaluates the tree again, and the second visit to SELF finds
// the first still running. The message names the variable, not the operator above it.
TEST(Evaluator, CircularReferenceIsReported) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("SELF", int32_t(0));
  Node e = ParseExpression("SELF + 1", IRef<IExpressionProvider>(p));
  auto* op = e.get();
  int depth = 0;
  p->OnEvaluate = [&](int32_t) {
    // Ends the recursion after three rounds if the variable fails to report it, so the test fails
    // instead of exhausting the stack.
    if (++depth > 3) return Variant(int32_t(1));
    return op->Get_Value(); // the source evaluates the tree that reads it
  };
  try {
    e->Get_Value();
    ADD_FAILURE() << "no error";
  } catch (const EExpressionError& x) {
    EXPECT_EQ(x.Message, "Circular reference for SELF detected");
  }
  // the mark is gone after the error
  p->OnEvaluate = nullptr;
  e->Position(0);
  EXPECT_EQ(e->Get_Value().AsInteger(), 1);
}

// Here the function is entered first and also met first on the way back, so the error names ABS
// and not X.
TEST(Evaluator, FunctionReenteredThroughItsSourceIsCircular) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("X", int32_t(0));
  Node e = ParseExpression("Abs(X)", IRef<IExpressionProvider>(p));
  auto* root = e.get();
  p->OnEvaluate = [&](int32_t) { return root->Get_Value(); };
  try {
    e->Get_Value();
    ADD_FAILURE() << "no error";
  } catch (const EExpressionError& x) {
    EXPECT_EQ(x.Message, "Circular reference for ABS detected");
  }
  p->OnEvaluate = nullptr;
  e->Position(0);
  EXPECT_EQ(e->Get_Value().AsInt64(), 0);
}

// The source's own exception type comes through unchanged. The second Get_Value runs without a
// Position in between, so the failed read must leave neither a cached value nor a circular mark: 5
// * 2 is 10.
TEST(Evaluator, SourceErrorsPropagateAndLeaveNoMark) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("X", int32_t(5));
  bool fail = true;
  p->OnEvaluate = [&](int32_t) -> Variant {
    if (fail) throw EConvertError("bad cell");
    return int32_t(5);
  };
  Node e = ParseExpression("X * 2", IRef<IExpressionProvider>(p));
  EXPECT_THROW(e->Get_Value(), EConvertError);
  fail = false;
  EXPECT_EQ(e->Get_Value().AsInteger(), 10);
}

// Each kind is tried on both sides of the operator, and the result is an Empty value, not an
// exception.
TEST(Evaluator, UnsupportedKindsGiveEmpty) {
  for (Variant v : {Variant(), Variant(uint64_t(1)), Variant(IRef<IInterface>(new TTestProvider)),
                    VarArrayOf({Variant(1)})}) {
    SCOPED_TRACE(VarTypeAsText(v.VType()));
    for (TOperatorType op : {zopAdd, zopEqual, zopLogicalAnd, zopShl, zopMul}) {
      EXPECT_TRUE(TExpressionOperator(op, Const(v), Const(int32_t(1))).Get_Value().IsEmpty());
      EXPECT_TRUE(TExpressionOperator(op, Const(int32_t(1)), Const(v)).Get_Value().IsEmpty());
    }
  }
}

TEST(Evaluator, NullBesideAByteStaysNull) {
  // the 8-bit unsigned kind has no zero for a Null partner
  EXPECT_TRUE(TExpressionOperator(zopAdd, Const(Null()), Const(uint8_t(3))).Get_Value().IsNull());
  // Beside a 16-bit integer Null counts as zero, so the sum is 3.
  EXPECT_EQ(TExpressionOperator(zopAdd, Const(Null()), Const(int16_t(3))).Get_Value().AsInteger(), 3);
  EXPECT_TRUE(TExpressionOperator(zopAdd, Const(Null()), Const(Null())).Get_Value().IsNull());
  EXPECT_EQ(TExpressionOperator(zopAdd, Const(Null()), Const("x")).Get_Value().AsString(), "x");
}

// 0x100000001 keeps only its low half, 1, and 1 | 2 is 3. Shifting 0x80000000 right by 31 must
// give 1; a shift that copied the sign bit would give -1. An 8-bit unsigned operand raises an
// error here instead of giving Empty.
TEST(Evaluator, BitwiseTakesLow32Bits) {
  EXPECT_EQ(
      TExpressionOperator(zopBitwiseOr, Const(0x100000001LL), Const(int32_t(2))).Get_Value().AsInteger(), 3);
  EXPECT_EQ(
      TExpressionOperator(zopShr, Const(uint32_t(0x80000000u)), Const(int32_t(31))).Get_Value().AsInteger(),
      1);
  EXPECT_THROW(TExpressionOperator(zopBitwiseAnd, Const(uint8_t(1)), Const(int32_t(1))).Get_Value(),
               EExpressionError);
}

// The test keeps its own reference to the left node, so it can see that the assignment changed
// that very node, from an integer to a string, and also returned the new value.
TEST(Evaluator, AssignmentSetsAConstant) {
  Node left = Const(int32_t(1));
  TExpressionOperator assign(zopAssign, left, Const("v"));
  EXPECT_EQ(assign.Get_Value().AsString(), "v");
  EXPECT_EQ(left->Get_Value().AsString(), "v");
}

// A function node answers for the variables among its arguments, in any letter case, but not for
// its own name. Position has to pass through the comparison, the sum and the calls to reach the
// provider.
TEST(Evaluator, ContainsAndPositionReachEveryNode) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("PRICE", int32_t(1));
  p->Add("QTY", int32_t(2));
  Node f = ParseExpression("Max(price, 2, Qty)", IRef<IExpressionProvider>(p));
  EXPECT_TRUE(f->Contains("Price"));
  EXPECT_TRUE(f->Contains("QTY"));
  EXPECT_FALSE(f->Contains("MAX"));
  EXPECT_FALSE(f->Contains("VOLUME"));
  // operators and constants answer false
  EXPECT_FALSE(ParseExpression("PRICE + 1", IRef<IExpressionProvider>(p))->Contains("PRICE"));
  Node e = ParseExpression("Max(price, 2) + 1 > IIF(True, Qty, 0)", IRef<IExpressionProvider>(p));
  e->Position(77);
  EXPECT_EQ(p->Row, 77);
}

// With a null provider there is nothing to read or move, yet Contains still works because it
// compares the node's own name.
TEST(Evaluator, VariableWithoutSourceIsEmpty) {
  TExpressionVariable v("X", {}, 0);
  EXPECT_TRUE(v.Get_Value().IsEmpty());
  v.Position(5);
  EXPECT_TRUE(v.Contains("x"));
}

// The source is a provider but no library, so the node returns the provider's value for index 0,
// as a variable would.
TEST(Evaluator, FunctionOverAPlainSourceActsAsVariable) {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("X", int32_t(9));
  TExpressionFunction f("X", IRef<IExpressionProvider>(p), 0);
  EXPECT_EQ(f.Get_Value().AsInteger(), 9);
}

} // namespace
