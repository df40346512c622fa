/*
 * Turns an expression tree into a flat vector of nodes and later runs them on raw row bytes. Add
 * and AddNumber walk the tree and append each node after its operands, so A and B of an operator
 * node point backwards and the root is the last node. Evaluate starts at that root; Test yields 1,
 * 0 or -1 for Boolean nodes, and Number and Text fetch the operands. While compiling, -1 means
 * that a part is not covered and the whole compile fails; while evaluating, it hands that row to
 * the tree.
 */
#include "store/tables/VekData.Filter.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "store/expressions/Libraries.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.KeyComparer.h"
#include "store/tables/VekData.Records.h"

namespace {

// Numbers the operators take as doubles: Double and the integers of up to 32 bits.
bool PlainNumber(const Variant& v, bool& isDouble) {
  isDouble = v.VType() == varDouble;
  // Int64 stays out because a double holds whole numbers exactly only up to 2^53; the narrower
  // integers convert without loss.
  return isDouble || (IsIntegerType(v) && v.VType() != varInt64);
}

bool PlainCell(TVekDataType t, bool& isDouble) {
  isDouble = t == dtDouble;
  switch (t) {
  case dtDouble:
  case dtInt8:
  case dtInt16:
  case dtInt32:
  case dtUInt8:
  case dtUInt16:
  case dtUInt32:
    return true;
  default:
    return false;
  }
}

bool IsRelation(TOperatorType t) {
  return t == zopLess || t == zopLessOrEqual || t == zopGreater || t == zopGreaterOrEqual || t == zopEqual ||
         t == zopUnequal;
}

bool Ascii(std::string_view s) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // the test.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

template <class T> T Load(const uint8_t* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr int32_t kPosIndex = 7; // Pos in the string library

} // namespace

void TVekCompiledFilter::Clear() noexcept {
  fNodes.clear();
  fProvider = nullptr;
  fColumns = nullptr;
}

bool TVekCompiledFilter::Compile(IExpressionEvaluator* Tree, const IExpressionProvider* Provider,
                                 const TVekColumnList* Columns) {
  Clear();
  if (!Tree || !Provider || !Columns) return false;
  fProvider = Provider;
  fColumns = Columns;
  if (Add(Tree, true, true) < 0) {
    Clear();
    return false;
  }
  return true;
}

// Returns the index of the new node or -1. The node is pushed last, because the recursive calls
// push its operands into the same vector.
int32_t TVekCompiledFilter::Add(IExpressionEvaluator* E, bool Boolean, bool Decisive) {
  if (!Boolean) return AddNumber(E);
  auto* o = dynamic_cast<TExpressionOperator*>(E);
  if (!o) return -1;
  TNode n;
  n.Task = o->Task();
  if (n.Task == zopLogicalAnd || n.Task == zopLogicalOr) {
    n.Op = n.Task == zopLogicalAnd ? kAnd : kOr;
    // In (p AND q) AND (r OR s) both ANDs are decisive; an AND placed inside the OR is not, since
    // its false does not settle the filter.
    n.Decisive = Decisive && n.Op == kAnd;
    n.A = Add(o->Left(), true, n.Decisive);
    if (n.A < 0) return -1;
    n.B = Add(o->Right(), true, n.Decisive);
    if (n.B < 0) return -1;
  } else if (n.Task == zopEqual || n.Task == zopUnequal) {
    // text = 'plain text' (either way round); plain ASCII compares equal only when its bytes are
    const TVekColumn* column = TextColumn(o->Left(), n.A);
    auto* constant = dynamic_cast<TExpressionConstant*>(o->Right());
    if (!column) {
      column = TextColumn(o->Right(), n.A);
      constant = dynamic_cast<TExpressionConstant*>(o->Left());
    }
    if (column && constant) {
      const Variant& v = constant->ValueRef();
      if (!IsStringType(v) || !Ascii(v.StringRef())) return -1;
      n.Op = kTextEqual;
      n.Column = column;
      n.Text = v.StringRef();
    } else {
      n.Op = kCompare;
      // TextColumn may already have written a column position into n.A; from here on it must be a
      // node index, so it is overwritten.
      n.A = AddNumber(o->Left());
      if (n.A < 0) return -1;
      n.B = AddNumber(o->Right());
      if (n.B < 0) return -1;
    }
  } else if (IsRelation(n.Task)) {
    n.Op = kCompare;
    n.A = AddNumber(o->Left());
    if (n.A < 0) return -1;
    n.B = AddNumber(o->Right());
    if (n.B < 0) return -1;
  } else {
    return -1;
  }
  fNodes.push_back(std::move(n));
  return int32_t(fNodes.size() - 1);
}

// Appends a number node and returns its index, or -1. Double decides further up whether arithmetic
// may be done here.
int32_t TVekCompiledFilter::AddNumber(IExpressionEvaluator* E) {
  TNode n;
  if (auto* c = dynamic_cast<TExpressionConstant*>(E)) {
    const Variant& v = c->ValueRef();
    if (!PlainNumber(v, n.Double)) return -1;
    n.Op = kConstant;
    n.Number = v.AsDouble();
  } else if (auto* f = dynamic_cast<TExpressionFunction*>(E)) {
    // Pos('plain text', text column)
    if (!dynamic_cast<TStringLibrary*>(f->Source()) || f->Index() != kPosIndex) return -1;
    TExpressionArguments& a = f->Arguments();
    if (a.Count() != 2) return -1;
    auto* what = dynamic_cast<TExpressionConstant*>(a.Get_Items(0));
    const TVekColumn* col = TextColumn(a.Get_Items(1), n.A);
    if (!what || !col) return -1;
    const Variant& v = what->ValueRef();
    // An empty text is refused, as find would report it at the start of every cell.
    if (!IsStringType(v) || v.StringRef().empty() || !Ascii(v.StringRef())) return -1;
    // Double stays false, so Pos counts as an integer: Pos(...) + 1 is refused further down while
    // Pos(...) / 2 compiles.
    n.Op = kPos;
    n.Text = v.StringRef();
    n.Column = col;
  } else if (auto* x = dynamic_cast<TExpressionVariable*>(E)) {
    if (x->Source() != fProvider || x->Index() < 0 || x->Index() >= fColumns->Count()) return -1;
    const TVekColumn* col = fColumns->Items(x->Index());
    if (!PlainCell(col->DataType(), n.Double) || !TVekKeyComparer::ReadsStoredCell(col)) return -1;
    n.Op = kCell;
    n.Column = col;
    n.A = x->Index();
  } else if (auto* o = dynamic_cast<TExpressionOperator*>(E)) {
    n.Task = o->Task();
    if (n.Task != zopAdd && n.Task != zopSub && n.Task != zopMul && n.Task != zopDiv) return -1;
    n.Op = kArithmetic;
    n.A = AddNumber(o->Left());
    if (n.A < 0) return -1;
    n.B = AddNumber(o->Right());
    if (n.B < 0) return -1;
    // integers alone add, subtract and multiply as integers: left to the tree
    if (n.Task != zopDiv && !fNodes[size_t(n.A)].Double && !fNodes[size_t(n.B)].Double) return -1;
    n.Double = true;
  } else {
    return -1;
  }
  fNodes.push_back(std::move(n));
  return int32_t(fNodes.size() - 1);
}

const TVekColumn* TVekCompiledFilter::TextColumn(IExpressionEvaluator* E, int32_t& Index) const {
  auto* x = dynamic_cast<TExpressionVariable*>(E);
  if (!x || dynamic_cast<TExpressionFunction*>(x) || x->Source() != fProvider) return nullptr;
  if (x->Index() < 0 || x->Index() >= fColumns->Count()) return nullptr;
  Index = x->Index();
  const TVekColumn* c = fColumns->Items(Index);
  return c->DataType() == dtAnsiString && TVekKeyComparer::ReadsStoredCell(c) ? c : nullptr;
}

int TVekCompiledFilter::Evaluate(const uint8_t* B) const {
  if (fNodes.empty() || !B) return -1;
  return Test(int32_t(fNodes.size() - 1), B);
}

int TVekCompiledFilter::Test(int32_t Index, const uint8_t* B) const {
  const TNode& n = fNodes[size_t(Index)];
  switch (n.Op) {
  case kAnd: {
    const int a = Test(n.A, B);
    // a false side decides a filter of ANDs alone, whatever the other side gives or raises
    if (a == 0 && n.Decisive) return 0;
    // The right side is run even when the left is unknown: with a = -1 and b = 0 a decisive AND
    // still gives 0, any other gives -1.
    const int b = Test(n.B, B);
    if (b == 0 && n.Decisive) return 0;
    if (a < 0 || b < 0) return -1;
    return a & b;
  }
  case kOr: {
    // No short cut here: a = 1 with b = -1 gives -1, since the tree might fail on the unknown
    // side.
    const int a = Test(n.A, B);
    const int b = Test(n.B, B);
    if (a < 0 || b < 0) return -1;
    return a | b;
  }
  case kTextEqual: {
    const std::string_view s = Text(n, B);
    // a null cell, or text stored other than as plain ASCII: the tree decides
    if (s.data() == nullptr || !Ascii(s)) return -1;
    // For <> with cell abc and text abd the inner test is false and so is the one on Task, so the
    // result is 1.
    return (s == n.Text) == (n.Task == zopEqual);
  }
  default: {
    const TNumber a = Number(n.A, B), b = Number(n.B, B);
    if (!a.Known || !b.Known) return -1;
    switch (n.Task) {
    case zopLess:
      return a.Value < b.Value;
    case zopLessOrEqual:
      return a.Value <= b.Value;
    case zopGreater:
      return a.Value > b.Value;
    case zopGreaterOrEqual:
      return a.Value >= b.Value;
    case zopEqual:
      return a.Value == b.Value;
    default:
      return a.Value != b.Value;
    }
  }
  }
}

std::string_view TVekCompiledFilter::Text(const TNode& N, const uint8_t* B) const {
  const TVekColumn* c = N.Column;
  // a column list changed since compiling, or a null cell: no text
  if (N.A >= fColumns->Count() || fColumns->Items(N.A) != c || !NullBitSet(B, c)) return {};
  // The cell starts with a 16-bit byte count, then the characters. An empty but non-null cell
  // gives a non-null data pointer, which is how callers tell it from null.
  const uint8_t* p = B + c->DataOffset();
  return std::string_view(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p));
}

TVekCompiledFilter::TNumber TVekCompiledFilter::Number(int32_t Index, const uint8_t* B) const {
  const TNode& n = fNodes[size_t(Index)];
  switch (n.Op) {
  case kConstant:
    return {n.Number, true};
  case kCell: {
    const TVekColumn* c = n.Column;
    // a column list changed since compiling, or a null cell: the tree decides
    if (n.A >= fColumns->Count() || fColumns->Items(n.A) != c || !NullBitSet(B, c)) return {0, false};
    const uint8_t* p = B + c->DataOffset();
    switch (c->DataType()) {
    case dtDouble:
      return {Load<double>(p), true};
    case dtInt8:
      return {double(Load<int8_t>(p)), true};
    case dtInt16:
      return {double(Load<int16_t>(p)), true};
    case dtInt32:
      return {double(Load<int32_t>(p)), true};
    case dtUInt8:
      return {double(p[0]), true};
    case dtUInt16:
      return {double(Load<uint16_t>(p)), true};
    default:
      return {double(Load<uint32_t>(p)), true};
    }
  }
  case kPos: {
    const std::string_view s = Text(n, B);
    // stored in the code page, read as UTF-8: plain ASCII places the same in both
    if (s.data() == nullptr || !Ascii(s)) return {0, false};
    const size_t at = s.find(n.Text);
    // find counts from 0 and Pos from 1: b in abc is found at 1 and gives 2.
    return {at == std::string_view::npos ? 0.0 : double(at + 1), true};
  }
  default: {
    const TNumber a = Number(n.A, B), b = Number(n.B, B);
    if (!a.Known || !b.Known) return {0, false};
    double v;
    switch (n.Task) {
    case zopAdd:
      v = a.Value + b.Value;
      break;
    case zopSub:
      v = a.Value - b.Value;
      break;
    case zopMul:
      v = a.Value * b.Value;
      break;
    default:
      // A zero divisor is left to the tree before the division is done; default stands for zopDiv,
      // the only operator left.
      if (b.Value == 0) return {0, false};
      v = a.Value / b.Value;
      break;
    }
    // a result the variants refuse raises their error in the tree
    return {v, std::isfinite(v)};
  }
  }
}
