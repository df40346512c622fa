/*
 * Turns expression text into a tree of evaluator nodes and keeps the list of function libraries.
 * TExpressionParser holds the text and caches the tree, while a TParserEngine made for a single
 * parse does the work. Inside it, Next cuts tokens, Expression descends through the eight operator
 * levels, and Primary reads operands, returning to Expression for brackets and signs. Names are
 * resolved during the parse, so libraries and provider must be in place before it. The registry's
 * lock covers changes and copies of the list, not the lookups.
 */
#include "store/expressions/Parser.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"

namespace {

// ---- library registry -----------------------------------------------------------------------------

struct TLibraryRegistry {
  std::mutex Lock;
  std::vector<IRef<IExpressionLibrary>> Items;
  // A lookup takes the first match, so a library appended later can't replace a function of a
  // built-in one that is still registered.
  TLibraryRegistry() {
    Items.emplace_back(new TGeneralLibrary);
    Items.emplace_back(new TMathLibrary);
    Items.emplace_back(new TConstantLibrary);
    Items.emplace_back(new TStringLibrary);
    Items.emplace_back(new TDateTimeLibrary);
  }
};

TLibraryRegistry& Registry() {
  static TLibraryRegistry registry;
  return registry;
}

// ---- tokens ---------------------------------------------------------------------------------------

enum : int {
  tkEnd = 0,
  tkIdentifier = 1,
  tkString = 2,
  tkInteger = 3,
  tkFloat = 4,
  tkOperator = 6,
  // Other characters serve as their own kind. This value is one past the highest Unicode code
  // point, 0x10FFFF, so none of them can equal it.
  tkControl = 0x110000
};

// Text must be in upper case, because MatchesAt raises only the scanned side. In the table a
// longer sign must precede its own prefix: with < ahead of <=, a<=b would yield < and then =.
struct TOperatorText {
  std::string_view Text;
  TOperatorType Type;
};

// Tried in this order; the first that matches wins.
constexpr TOperatorText kOperators[] = {
    {"<<", zopShl},         {"SHL", zopShl},        {">>", zopShr},
    {"SHR", zopShr},        {"<>", zopUnequal},     {"!=", zopUnequal},
    {"<=", zopLessOrEqual}, {"<", zopLess},         {">=", zopGreaterOrEqual},
    {">", zopGreater},      {"==", zopEqual},       {"=", zopEqual},
    {"+", zopAdd},          {"-", zopSub},          {"OR", zopLogicalOr},
    {"||", zopLogicalOr},   {"AND", zopLogicalAnd}, {"&&", zopLogicalAnd},
    {"|", zopBitwiseOr},    {"&", zopBitwiseAnd},   {"XOR", zopBitwiseXor},
    {"*", zopMul},          {"/", zopDiv},          {"%", zopMod},
    {"^", zopPower},        {":=", zopAssign},
};

// Must stay equal to the level LevelOf gives zopPower, since Expression and Primary both use it to
// place signs.
constexpr int kPowerLevel = 5;

// Higher levels bind tighter: in 1 + 2 * 3 the level 4 product becomes the right side of the level
// 3 sum. AND and OR stand above the comparisons, so A = 1 AND B groups as A = (1 AND B).
int LevelOf(TOperatorType t) {
  switch (t) {
  case zopAssign:
    return 0;
  case zopLess:
  case zopLessOrEqual:
  case zopGreater:
  case zopGreaterOrEqual:
  case zopEqual:
  case zopUnequal:
    return 1;
  case zopLogicalOr:
  case zopLogicalAnd:
    return 2;
  case zopAdd:
  case zopSub:
    return 3;
  case zopMul:
  case zopDiv:
  case zopMod:
    return 4;
  case zopPower:
    return 5;
  case zopBitwiseOr:
  case zopBitwiseAnd:
  case zopBitwiseXor:
    return 6;
  case zopShl:
  case zopShr:
    return 7;
  }
  return -1;
}

// Ё and ё lie outside the range below and Й and й inside it, so both pairs are tested first.
bool IsCyrillicLetter(char32_t c) {
  if (c == 0x0401 || c == 0x0451) return true;  // Ё ё
  if (c == 0x0419 || c == 0x0439) return false; // Й й
  return c >= 0x0410 && c <= 0x044F;
}

bool IsIdentStart(char32_t c) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsCyrillicLetter(c);
}

bool IsIdentChar(char32_t c) {
  return IsIdentStart(c) || c == '.' || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// pos must not exceed text.size(), or the unsigned subtraction wraps and the length test passes.
bool MatchesAt(std::string_view text, size_t pos, std::string_view op) {
  if (text.size() - pos < op.size()) return false;
  for (size_t i = 0; i < op.size(); ++i)
    if (UpCase(text[pos + i]) != op[i]) return false;
  return true;
}

struct TToken {
  int Kind = tkEnd;
  std::string Text;
  TOperatorType Op = zopAssign;
  size_t Start = 0;    // byte offset of the token
  bool Spaced = false; // blanks came before it
};

class TParserEngine {
public:
  // Keeps a view and a bare pointer, so text and provider must outlive the engine. Variable nodes
  // take their own reference in Resolve.
  TParserEngine(std::string_view text, IExpressionProvider* provider) : fText(text), fProvider(provider) {}

  // Expression stops at the first token it can't use, so anything but the end here is an error: in
  // 1 2 the 2 is left over.
  IRef<IExpressionEvaluator> Run() {
    IRef<IExpressionEvaluator> root = Expression(0, true);
    TToken t = Next();
    if (t.Kind != tkEnd) Fail("InvalidExpression", {std::string(fText)}, t);
    return root;
  }

private:
  std::string_view fText;
  IExpressionProvider* fProvider;
  size_t fPos = 0;
  // Where the last Next began, blanks included. Back can therefore undo one token, not two.
  size_t fBack = 0;
  // Bounds that keep parsing and evaluation off the end of the stack.
  static constexpr int kMaxNesting = 256;
  // A chain such as 1+1+1 is read in a loop without nesting, yet each operator makes the tree one
  // deeper, hence a separate bound: a sum of 4096 ones passes, 4097 fail.
  static constexpr int kMaxDepth = 4096;
  int fNesting = 0;
  std::unordered_map<const IExpressionEvaluator*, int> fDepths;

  int DepthOf(const IRef<IExpressionEvaluator>& node) const {
    auto it = fDepths.find(node.get());
    return it == fDepths.end() ? 1 : it->second;
  }

  IRef<IExpressionEvaluator> Grown(IRef<IExpressionEvaluator> node, int depth, const TToken& at) {
    if (depth > kMaxDepth) Fail("InvalidExpression", {std::string(fText)}, at);
    fDepths[node.get()] = depth;
    return node;
  }

  // Lowers the count on each way out of Primary, including the throw from Fail.
  struct TNesting {
    int& Level;
    ~TNesting() { --Level; }
  };

  // The reported position is one-based and counted by Utf8Length, so after multi-byte letters it
  // differs from the byte offset in Start.
  [[noreturn]] void Fail(std::string_view key, std::initializer_list<TVarRec> args, const TToken& at) {
    ExpressionError(key, args, static_cast<int>(Utf8Length(fText.substr(0, at.Start))) + 1);
  }

  void Back() { fPos = fBack; }

  TToken Next() {
    fBack = fPos;
    TToken t;
    while (fPos < fText.size() && fText[fPos] == ' ')
      ++fPos;
    t.Spaced = fPos > fBack;
    t.Start = fPos;
    if (fPos >= fText.size()) return t;
    size_t p = fPos;
    const char32_t c = Utf8Next(fText, p);
    if (IsIdentStart(c)) {
      size_t end = p;
      for (size_t q = end; q < fText.size();) {
        if (!IsIdentChar(Utf8Next(fText, q))) break;
        end = q;
      }
      t.Text.assign(fText.substr(fPos, end - fPos));
      fPos = end;
      t.Kind = tkIdentifier;
      // A word is an operator only when it matches in full: or is one, while ORDER stays a name.
      for (const TOperatorText& op : kOperators)
        if (op.Text.size() == t.Text.size() && MatchesAt(t.Text, 0, op.Text)) {
          t.Kind = tkOperator;
          t.Op = op.Type;
          break;
        }
      return t;
    }
    for (const TOperatorText& op : kOperators)
      if (MatchesAt(fText, fPos, op.Text)) {
        t.Kind = tkOperator;
        t.Op = op.Type;
        t.Text.assign(fText.substr(fPos, op.Text.size()));
        fPos += op.Text.size();
        return t;
      }
    if (c == '\'' || c == '#') return StringToken(t);
    if (c < 0x80 && IsDigit(static_cast<char>(c))) return NumberToken(t);
    // characters whose codes are token kinds (NUL is not the end, ^B no string) get a kind of their own
    t.Kind = c <= tkOperator ? tkControl : static_cast<int>(c);
    t.Text.assign(fText.substr(fPos, p - fPos));
    fPos = p;
    return t;
  }

  // Joins adjacent quoted runs and #codes: 'A'#66'C' gives ABC. A quote directly after a closing
  // quote adds a quote character, so 'it''s' gives it's; after a #code it just opens a new run.
  TToken StringToken(TToken& t) {
    t.Kind = tkString;
    bool afterQuote = false;
    while (fPos < fText.size()) {
      const char c = fText[fPos];
      if (c == '\'') {
        if (afterQuote) t.Text += '\'';
        const size_t close = fText.find('\'', fPos + 1);
        if (close == std::string_view::npos) Fail("UnterminatedString", {}, t);
        t.Text.append(fText.substr(fPos + 1, close - fPos - 1));
        fPos = close + 1;
        afterQuote = true;
      } else if (c == '#') {
        size_t q = fPos + 1;
        while (q < fText.size() && IsDigit(fText[q]))
          ++q;
        const std::string_view digits = fText.substr(fPos + 1, q - fPos - 1);
        uint32_t code = 0;
        // A long run of digits may wrap the unsigned code below, but its length has already ruled
        // it out.
        bool valid = !digits.empty() && digits.size() <= 3;
        for (char d : digits)
          code = code * 10 + static_cast<uint32_t>(d - '0');
        if (!valid || code > 254) Fail("InvalidCharacterCode", {digits}, t);
        Utf8Append(t.Text, code);
        fPos = q;
        afterQuote = false;
      } else {
        break;
      }
    }
    return t;
  }

  TToken NumberToken(TToken& t) {
    size_t q = fPos;
    auto digits = [&] {
      while (q < fText.size() && IsDigit(fText[q]))
        ++q;
    };
    t.Kind = tkInteger;
    digits();
    if (q < fText.size() && fText[q] == '.') {
      t.Kind = tkFloat;
      ++q;
      digits();
    }
    if (q < fText.size() && (fText[q] == 'E' || fText[q] == 'e')) {
      t.Kind = tkFloat;
      ++q;
      digits();
      if (q < fText.size() && fText[q] == '.') {
        ++q;
        digits();
      }
    }
    t.Text.assign(fText.substr(fPos, q - fPos));
    fPos = q;
    return t;
  }

  // Reads the operators of one level, taking operands from tighter ones. The loop groups to the
  // left: 10 - 3 - 2 is (10 - 3) - 2, and 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2. The sign flag lets the first
  // operand open with + or - and is passed down the left side, so 1 + -2 is refused while 1 + (-2)
  // is accepted. The result is null when the text ends before an operand.
  IRef<IExpressionEvaluator> Expression(int level, bool sign) {
    IRef<IExpressionEvaluator> left = level == 7 ? Primary(sign) : Expression(level + 1, sign);
    for (;;) {
      TToken t = Next();
      if (t.Kind != tkOperator || LevelOf(t.Op) != level) {
        Back();
        return left;
      }
      if (!left) Fail("MissingArgument", {t.Text}, t);
      // only an exponent may start with a sign (2 ^ -1)
      IRef<IExpressionEvaluator> right =
          level == 0 || level == 7 ? Primary(false) : Expression(level + 1, level == kPowerLevel);
      if (!right) Fail("MissingArgument", {t.Text}, t);
      // Must come before the moves below, which leave left and right empty.
      const int depth = std::max(DepthOf(left), DepthOf(right)) + 1;
      left =
          Grown(IRef<IExpressionEvaluator>(new TExpressionOperator(t.Op, std::move(left), std::move(right))),
                depth, t);
    }
  }

  // NOT and ! become a call of the library function NOT, so a registered library has to supply it.
  // The argument is a single primary, so NOT A = B groups as (NOT A) = B.
  IRef<IExpressionEvaluator> NotCall(const TToken& t) {
    int32_t index = -1;
    IRef<IExpressionLibrary> library = LocateLibrary("NOT", index);
    if (!library) Fail("CannotResolveEntry", {t.Text}, t);
    IRef<IExpressionEvaluator> argument = Primary(false);
    if (!argument) Fail("MissingArgument", {t.Text}, t);
    auto* node = new TExpressionFunction("NOT", library, index);
    IRef<IExpressionEvaluator> result(node);
    const int depth = DepthOf(argument) + 1;
    node->Arguments().Add(std::move(argument));
    return Grown(std::move(result), depth, t);
  }

  IRef<IExpressionEvaluator> Primary(bool sign) {
    TToken t = Next();
    TNesting nesting{++fNesting};
    if (fNesting > kMaxNesting) Fail("InvalidExpression", {std::string(fText)}, t);
    switch (t.Kind) {
    case tkEnd:
      Back();
      return {};
    case tkIdentifier:
      // Caught before Resolve, where NOT would take an argument only in parentheses.
      if (AnsiSameText(t.Text, "NOT")) return NotCall(t);
      return Resolve(t, true);
    case '!':
      return NotCall(t);
    case tkString:
      return IRef<IExpressionEvaluator>(
          new TExpressionConstant(Variant(std::string_view(t.Text), varUString)));
    case tkInteger: {
      int64_t v = 0;
      for (char d : t.Text) {
        v = v * 10 + (d - '0');
        // Checked after each digit, so v can't overflow int64_t. 2147483647 passes and 2147483648
        // fails, even behind a minus, because the sign is applied afterwards.
        if (v > INT32_MAX) Fail("InvalidNumberFormat", {t.Text}, t);
      }
      return IRef<IExpressionEvaluator>(new TExpressionConstant(Variant(static_cast<int32_t>(v))));
    }
    case tkFloat: {
      // Expressions write a dot in every locale, while TryStrToFloat expects the separator from
      // FormatSettings.
      std::string text = t.Text;
      for (char& ch : text)
        if (ch == '.') ch = FormatSettings().DecimalSeparator;
      double v = 0;
      if (!TryStrToFloat(text, v, FormatSettings())) Fail("InvalidNumberFormat", {t.Text}, t);
      return IRef<IExpressionEvaluator>(new TExpressionConstant(Variant(v)));
    }
    case tkOperator: {
      if (!sign || (t.Op != zopAdd && t.Op != zopSub)) Fail("IllegalUnaryToken", {t.Text}, t);
      // the sign takes a power with its operands (-2 ^ 2 is -4) and binds tighter than the other
      // arithmetic operators (-1 + 2 is 1)
      IRef<IExpressionEvaluator> operand = Expression(kPowerLevel, false);
      if (!operand) Fail("MissingArgument", {t.Text}, t);
      if (t.Op == zopAdd) return operand;
      const int depth = DepthOf(operand) + 1;
      return Grown(IRef<IExpressionEvaluator>(new TExpressionOperator(
                       zopSub, IRef<IExpressionEvaluator>(new TExpressionConstant(Variant(uint8_t(0)))),
                       std::move(operand))),
                   depth, t);
    }
    case '(': {
      IRef<IExpressionEvaluator> e = Expression(0, true);
      if (Next().Kind != ')') Fail("MissingCloseBracket", {")"}, t);
      return e;
    }
    case '[': {
      // Brackets skip the libraries, so [MAX] reaches a provider entry that a function of that
      // name would otherwise hide.
      TToken name = Next();
      if (name.Kind != tkIdentifier) Fail("InvalidBracketUsage", {"["}, t);
      IRef<IExpressionEvaluator> e = Resolve(name, false);
      if (Next().Kind != ']') Fail("MissingCloseBracket", {"]"}, t);
      return e;
    }
    case '{':
      return DateLiteral(t);
    default:
      Fail("TokenNotSupported", {t.Text}, t);
    }
  }

  // For {1.2.2020 10:30} joined is 1.2.202010:30 and spaced is 1.2.2020 10:30; for {1. 2. 2020}
  // joined closes the gaps to 1.2.2020. In spaced a run of blanks shrinks to one.
  IRef<IExpressionEvaluator> DateLiteral(const TToken& open) {
    std::string joined, spaced;
    for (;;) {
      TToken t = Next();
      if (t.Kind == tkEnd) Fail("MissingCloseBracket", {"}"}, open);
      if (t.Kind == '}') break;
      if (t.Spaced && !spaced.empty()) spaced += ' ';
      joined += t.Text;
      spaced += t.Text;
    }
    TDateTime v = 0;
    // the tokens joined as they are; failing that, with the blanks that separated a date from a time
    if (!TryStrToDateTime(joined, v, FormatSettings()) && !TryStrToDateTime(spaced, v, FormatSettings()))
      Fail("InvalidDateFormat", {joined}, open);
    return IRef<IExpressionEvaluator>(new TExpressionConstant(Variant::FromDate(v)));
  }

  // Libraries are asked before the provider, so a function hides a variable of the same name
  // unless functions is false.
  IRef<IExpressionEvaluator> Resolve(const TToken& t, bool functions) {
    std::string name = AnsiUpperCase(t.Text);
    int32_t index = -1;
    if (functions) {
      if (IRef<IExpressionLibrary> library = LocateLibrary(name, index)) {
        auto* node = new TExpressionFunction(name, library, index);
        // Takes ownership before Arguments, which can throw, so a failed parse releases the node.
        IRef<IExpressionEvaluator> result(node);
        Arguments(*node, name);
        int depth = 1;
        // A call is one deeper than its deepest argument: Abs(1 + 2) has depth 3.
        for (int i = 0; i < node->Arguments().Count(); ++i)
          depth = std::max(depth, DepthOf(IRef<IExpressionEvaluator>(node->Arguments().Get_Items(i))) + 1);
        return Grown(std::move(result), depth, t);
      }
    }
    if (fProvider && fProvider->Contains(name, index))
      return IRef<IExpressionEvaluator>(
          new TExpressionVariable(name, IRef<IExpressionProvider>(fProvider), index));
    Fail("CannotResolveEntry", {t.Text}, t);
  }

  // Parentheses are optional, so a bare name is a call without arguments, just like F(). Each
  // argument starts again at level 0 and may open with a sign.
  void Arguments(TExpressionFunction& node, const std::string& name) {
    TToken t = Next();
    if (t.Kind != '(') {
      Back();
      return;
    }
    const TToken open = t;
    for (;;) {
      t = Next();
      if (t.Kind == ')') return;
      if (t.Kind == tkEnd) Fail("MissingCloseBracket", {")"}, open);
      if (t.Kind == ',') {
        if (node.Arguments().Count() == 0) Fail("MissingArgument", {name}, t);
        continue;
      }
      Back();
      node.Arguments().Add(Expression(0, true));
    }
  }
};

} // namespace

// A null is ignored. A library added twice is stored twice, and RemoveLibrary takes out one entry
// per call.
void AppendLibrary(IRef<IExpressionLibrary> library) {
  if (!library) return;
  TLibraryRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  r.Items.push_back(std::move(library));
}

void RemoveLibrary(IExpressionLibrary* library) {
  TLibraryRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  for (auto it = r.Items.begin(); it != r.Items.end(); ++it)
    if (it->get() == library) {
      r.Items.erase(it);
      return;
    }
}

IRef<IExpressionLibrary> LocateLibrary(std::string_view name, int32_t& index) {
  // The copies hold references, so a library that another thread removes meanwhile lives until the
  // search ends.
  std::vector<IRef<IExpressionLibrary>> libraries;
  {
    // asked outside the lock, so a library may register others from its own code
    TLibraryRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    libraries = r.Items;
  }
  for (const IRef<IExpressionLibrary>& library : libraries)
    if (library->Contains(name, index)) return library;
  index = -1;
  return {};
}

// ---- TExpressionParser ----------------------------------------------------------------------------

void TExpressionParser::Set_Expression(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed == fExpression) return;
  fExpression = std::move(trimmed);
  fElement.reset();
  fStatus = psParse;
}

// If Run throws, the status stays psParse and the next call parses again. Changing the provider
// alone starts no new parse: the tree stays bound to the provider its names were resolved against.
IRef<IExpressionEvaluator> TExpressionParser::Parse() {
  if (fStatus == psParse) {
    fElement.reset();
    fElement = TParserEngine(fExpression, fProvider.get()).Run();
    fStatus = psReady;
  }
  return fElement;
}

IRef<IExpressionParser> CoExpressionParser::Create() {
  return IRef<IExpressionParser>(new TExpressionParser);
}

IRef<IExpressionEvaluator> ParseExpression(std::string_view text, IRef<IExpressionProvider> provider) {
  IRef<IExpressionParser> parser = CoExpressionParser::Create();
  parser->Set_Expression(text);
  // Has to precede Parse, which looks variable names up in the provider.
  parser->Set_Provider(std::move(provider));
  return parser->Parse();
}
