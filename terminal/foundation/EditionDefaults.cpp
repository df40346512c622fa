/*
 * Supplies the default hosts and end points of the edition in use. The accessors go through
 * Current, which prefers a set installed with SetEditionDefaults and otherwise picks a built-in
 * one by the value QuellbarType has at that moment. Nothing here takes a lock, so the flag and the
 * override have to be settled before other threads read.
 */
#include "terminal/foundation/EditionDefaults.h"

#include <optional>

#include "platform/rtl/RtlString.h"

TQuellbarType QuellbarType = qbtVorna;

namespace {

// Our exchanges' service names under each edition's domain; the operator's installation writes its real
// hosts into config.xml.
TEditionDefaults Edition(const std::string& d) {
  // The values are positional and must follow the member order of TEditionDefaults; two swapped
  // strings would still compile.
  return TEditionDefaults{
      "iss." + d, "update." + d, "passport." + d, "news." + d, "www." + d, "",
      "wss://beta-stream." + d + "/ws", "anonymous", "Streaming",
      {"iss1." + d, "iss2." + d, "info." + d, "online." + d},
      {"passport1." + d, "passport2." + d, "login." + d, "auth." + d, "sso." + d, "iss." + d, "www." + d},
      {"news1." + d, "news2." + d, "rss." + d, "press." + d},
  };
}

const TEditionDefaults VornaDefaults = Edition("vorna.example");
const TEditionDefaults RuvoDefaults = Edition("ruvo.example");

// A function-local static is built on first use, so it exists whenever it is first asked for.
std::optional<TEditionDefaults>& Override() {
  static std::optional<TEditionDefaults> o;
  return o;
}

const TEditionDefaults& Current() {
  return Override() ? *Override() : BuiltInEditionDefaults(QuellbarType);
}

} // namespace

const TEditionDefaults& BuiltInEditionDefaults(TQuellbarType Edition) {
  return Edition == qbtRuvo ? RuvoDefaults : VornaDefaults;
}

void SetEditionDefaults(const TEditionDefaults& Defaults) { Override() = Defaults; }
void ResetEditionDefaults() { Override().reset(); }

std::string DefHttpAddr() { return Current().HttpAddr; }
std::string DefHttpAppUpdateHost() { return Current().HttpAppUpdateHost; }
std::string DefHttpsAddr() { return Current().HttpsAddr; }
std::string DefNewsAddr() { return Current().NewsAddr; }
std::string DefHttpName() { return Current().HttpName; }
std::string DefEndPoint() { return Current().EndPoint; }
std::string DefEndPointBeta() { return Current().EndPointBeta; }
std::string DefDomain() { return Current().Domain; }
std::string DefZLKName() { return Current().ZLKName; }
// The lists are returned by reference into the current set, unlike the strings above. Setting or
// resetting the override can change or destroy them, so copy a list that must last.
const std::vector<std::string>& DefHttpAddr_Obsolet() { return Current().HttpAddr_Obsolet; }
const std::vector<std::string>& DefHttpsAddr_Obsolet() { return Current().HttpsAddr_Obsolet; }
const std::vector<std::string>& DefNewsAddr_Obsolet() { return Current().NewsAddr_Obsolet; }

bool IsObsoleteHost(const std::vector<std::string>& List, const std::string& Host) {
  for (const auto& h : List)
    if (SameText(h, Host)) return true;
  return false;
}
