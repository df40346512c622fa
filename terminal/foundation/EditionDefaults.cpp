#include "terminal/foundation/EditionDefaults.h"

#include <memory>
#include <optional>

#include "platform/rtl/RtlString.h"

TQuellbarType QuellbarType = qbtVorna;

namespace {

// Our exchanges' service names; the operator's installation writes its real hosts into config.xml.
const TEditionDefaults VornaDefaults{
    "iss.vorna.example",
    "update.vorna.example",
    "passport.vorna.example",
    "news.vorna.example",
    "www.vorna.example",
    "",
    "wss://beta-stream.vorna.example/ws",
    "anonymous",
    "Streaming",
    {"iss1.vorna.example", "iss2.vorna.example", "info.vorna.example", "online.vorna.example"},
    {"passport1.vorna.example", "passport2.vorna.example", "login.vorna.example", "auth.vorna.example",
     "sso.vorna.example", "iss.vorna.example", "www.vorna.example"},
    {"news1.vorna.example", "news2.vorna.example", "rss.vorna.example", "press.vorna.example"},
};

const TEditionDefaults RuvoDefaults{
    "iss.ruvo.example",
    "update.ruvo.example",
    "passport.ruvo.example",
    "news.ruvo.example",
    "www.ruvo.example",
    "",
    "wss://beta-stream.ruvo.example/ws",
    "anonymous",
    "Streaming",
    {"iss1.ruvo.example", "iss2.ruvo.example", "info.ruvo.example", "online.ruvo.example"},
    {"passport1.ruvo.example", "passport2.ruvo.example", "login.ruvo.example", "auth.ruvo.example",
     "sso.ruvo.example", "iss.ruvo.example", "www.ruvo.example"},
    {"news1.ruvo.example", "news2.ruvo.example", "rss.ruvo.example", "press.ruvo.example"},
};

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
const std::vector<std::string>& DefHttpAddr_Obsolet() { return Current().HttpAddr_Obsolet; }
const std::vector<std::string>& DefHttpsAddr_Obsolet() { return Current().HttpsAddr_Obsolet; }
const std::vector<std::string>& DefNewsAddr_Obsolet() { return Current().NewsAddr_Obsolet; }

bool IsObsoleteHost(const std::vector<std::string>& List, const std::string& Host) {
  for (const auto& h : List)
    if (SameText(h, Host)) return true;
  return false;
}
