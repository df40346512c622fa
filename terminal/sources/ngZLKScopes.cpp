/*
 * Resolves a market id to a streaming scope in two steps: the shared markets tree gives the id's
 * simplified long name, and a map filled from the configuration gives that name's scope. An absent
 * tree or an unlisted name yields an empty string, not an error.
 */
#include "terminal/sources/ngZLKScopes.h"

#include <memory>

#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"

namespace {
TZLKScopes* gScopes = nullptr; // freed by FreeZLKScopes only
}

void TZLKScopes::Load(const IRef<IXmlNode>& Node) {
  fScopes.clear();
  if (!Node) return;
  auto Items = Node->SelectChildren("Item");
  for (int i = 0; Items && i < Items->Count(); ++i) {
    auto Item = Items->Element(i);
    if (!Item) continue;
    std::string Market = Item->GetAttr("Market"), Scope = Item->GetAttr("Scope");
    if (!Market.empty() && !Scope.empty()) fScopes[Market] = Scope;
  }
}

std::string TZLKScopes::ScopeOf(const std::string& LongName) const {
  auto It = fScopes.find(LongName);
  return It == fScopes.end() ? std::string() : It->second;
}

std::string TZLKScopes::MarketScope(int32_t MarketId) {
  auto Tree = MarketsTree();
  if (!Tree) return {};
  return ScopeOf(Tree->MarketLongName(MarketId, true));
}

INGZLKScopes& ZLKScopes() {
  if (!gScopes) CreateZLKScopes();
  return *gScopes;
}

void CreateZLKScopes() {
  if (!gScopes) gScopes = new TZLKScopes;
}

void FreeZLKScopes() {
  // References got from ZLKScopes() end here; the null pointer makes the next call build a new,
  // empty map.
  delete gScopes;
  gScopes = nullptr;
}

bool LoadScopesConfiguration() {
  auto Doc = LoadConfiguration();
  auto Root = Doc ? Doc->DocumentElement() : IRef<IXmlElement>();
  auto Node = Root ? Root->SelectChild("ZLKScopes") : IRef<IXmlElement>();
  // Returning before Load, which clears the map first, keeps the scopes already loaded.
  if (!Node) return false;
  ZLKScopes().Load(Node);
  return true;
}
