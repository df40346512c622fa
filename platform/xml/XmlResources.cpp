#include "platform/xml/XmlResources.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/rtl/RtlString.h"

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<std::string> Modules; // handle - 1 indexes this
  std::map<std::pair<TXmlResourceModule, std::string>, std::string> Items;
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

TXmlResourceModule FindModuleLocked(TRegistry& r, std::string_view module) {
  for (size_t i = 0; i < r.Modules.size(); ++i)
    if (SameText(r.Modules[i], module)) return i + 1;
  return 0;
}

} // namespace

TXmlResourceModule RegisterXmlResource(std::string_view name, std::string_view bytes,
                                       std::string_view module) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  TXmlResourceModule h = FindModuleLocked(r, module);
  if (h == 0) {
    r.Modules.emplace_back(module);
    h = r.Modules.size();
  }
  r.Items[{h, UpperCase(name)}] = std::string(bytes);
  return h;
}

TXmlResourceModule FindXmlResourceModule(std::string_view module) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  return FindModuleLocked(r, module);
}

bool FindXmlResource(TXmlResourceModule module, std::string_view name, std::string* bytes) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  auto it = r.Items.find({module, UpperCase(name)});
  if (it == r.Items.end()) return false;
  if (bytes) *bytes = it->second;
  return true;
}

void ClearXmlResources() {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  r.Items.clear();
  r.Modules.clear();
}
