#pragma once
// The expression parser: text in, a tree of evaluator nodes out, with variables resolved against a
// provider and functions from the registered libraries.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/expressions/Evaluator.h"
#include "store/expressions/Libraries.h"

enum TParserStatus : uint8_t { psEmpty, psParse, psReady };

class IExpressionParser : public virtual IInterface {
public:
  virtual std::string Get_Expression() = 0;
  virtual void Set_Expression(std::string_view text) = 0;
  virtual IRef<IExpressionProvider> Get_Provider() = 0;
  virtual void Set_Provider(IRef<IExpressionProvider> provider) = 0;
  // The tree (parsed on the first call after a new text); null for an empty text.
  virtual IRef<IExpressionEvaluator> Parse() = 0;
};

class TExpressionParser : public TInterfacedObject, public IExpressionParser {
public:
  std::string Get_Expression() override { return fExpression; }
  void Set_Expression(std::string_view text) override;
  IRef<IExpressionProvider> Get_Provider() override { return fProvider; }
  void Set_Provider(IRef<IExpressionProvider> provider) override { fProvider = std::move(provider); }
  IRef<IExpressionEvaluator> Parse() override;
  TParserStatus Status() const noexcept { return fStatus; }

private:
  TParserStatus fStatus = psEmpty;
  std::string fExpression;
  IRef<IExpressionEvaluator> fElement;
  IRef<IExpressionProvider> fProvider;
};

struct CoExpressionParser {
  static IRef<IExpressionParser> Create();
};

// The library registry (the built-in libraries are appended when it is first used).
void AppendLibrary(IRef<IExpressionLibrary> library);
void RemoveLibrary(IExpressionLibrary* library);
// The first library, in registration order, that knows Name; index of its function, or -1.
IRef<IExpressionLibrary> LocateLibrary(std::string_view name, int32_t& index);

// Parses Text against Provider in one call (the parser's Set_Expression, Set_Provider, Parse).
IRef<IExpressionEvaluator> ParseExpression(std::string_view text, IRef<IExpressionProvider> provider = {});
