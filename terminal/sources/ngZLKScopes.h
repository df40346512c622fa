#pragma once
// Markets to streaming scopes, keyed by the market's simplified long name ("stock/shares" -> "ZRSE").
#include <cstdint>
#include <map>
#include <string>

#include "platform/xml/zrXML.h"

class INGZLKScopes {
public:
  virtual ~INGZLKScopes() = default;
  // Replaces the map by every Item of Node whose Market and Scope are both set (a later item wins);
  // a null node empties it.
  virtual void Load(const IRef<IXmlNode>& Node) = 0;
  // The scope of the market's simplified long name in the shared markets tree; empty when none.
  virtual std::string MarketScope(int32_t MarketId) = 0;
};

class TZLKScopes : public INGZLKScopes {
public:
  void Load(const IRef<IXmlNode>& Node) override;
  std::string MarketScope(int32_t MarketId) override;
  // The scope of a simplified long name, compared exactly.
  std::string ScopeOf(const std::string& LongName) const;
  int Count() const { return int(fScopes.size()); }

private:
  std::map<std::string, std::string> fScopes;
};

// The shared map: made by wdInfo's initialisation (or on first use), freed at its finalisation.
INGZLKScopes& ZLKScopes();
void CreateZLKScopes();
void FreeZLKScopes();

// Loads the shared map from the ZLKScopes element of the built-in configuration; false without one.
bool LoadScopesConfiguration();
