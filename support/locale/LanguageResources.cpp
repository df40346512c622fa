/*
 * Keeps named texts per module in one process-wide table behind a mutex and hands them out by
 * module handle. Registration finds or appends the module and stores a copy of the bytes;
 * enumeration lists the names that mark language texts, and loading takes a handle and a name from
 * that list. Each public function holds the lock for its whole run and gives out copies, so no
 * caller keeps a reference into the table.
 */
#include "support/locale/LanguageResources.h"

#include <map>
#include <memory>
#include <mutex>

#include "support/locale/MemIniStorage.h"

namespace {

struct TModule {
  std::string Name;
  TLanguageModule Handle;
  TFastStrings<std::string> Texts; // sorted by name, as resource enumeration gives them
};

struct TRegistry {
  std::mutex Lock;
  std::vector<std::unique_ptr<TModule>> Modules; // index + 1 is the handle
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry; // outlives every library's shutdown
  return *r;
}

// Module names must match exactly, letter case included, unlike the text names. The caller holds
// the registry lock.
TModule* FindModule(TRegistry& r, std::string_view module) {
  for (auto& m : r.Modules)
    if (m->Name == module) return m.get();
  return nullptr;
}

bool EndsWithLng(std::string_view name) {
  return name.size() >= 4 && SameTextAscii(name.substr(name.size() - 4), "_lng");
}

} // namespace

TLanguageModule RegisterLanguageResource(std::string_view name, std::string_view bytes,
                                         std::string_view module) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  TModule* m = FindModule(r, module);
  if (!m) {
    // The size is read before the push, so the first module gets handle 1 and sits at index 0.
    r.Modules.push_back(std::make_unique<TModule>(TModule{std::string(module), r.Modules.size() + 1, {}}));
    m = r.Modules.back().get();
  }
  // A text that is already there is overwritten in place and keeps the spelling of its first
  // registration.
  m->Texts.FindOrAdd(name, [] { return std::make_unique<std::string>(); }) = std::string(bytes);
  return m->Handle;
}

TLanguageModule FindLanguageModule(std::string_view module) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  TModule* m = FindModule(r, module);
  return m ? m->Handle : 0;
}

std::vector<TLanguageResource> EnumLanguageResources() {
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  std::vector<TLanguageResource> out;
  for (auto& m : r.Modules)
    for (int i = 0; i < m->Texts.Count(); ++i)
      if (EndsWithLng(m->Texts[i].Name)) out.push_back({m->Texts[i].Name, m->Handle});
  return out;
}

std::string LoadLanguageResource(TLanguageModule module, std::string_view name) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  // Handle 0, which FindLanguageModule gives for an unknown module, fails this test and ends in
  // the exception.
  if (module >= 1 && module <= r.Modules.size())
    if (const std::string* text = r.Modules[module - 1]->Texts.Find(name)) return *text;
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

void ClearLanguageResources() {
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  // Handles stay stable: modules keep their slot, their texts go.
  for (auto& m : r.Modules)
    m->Texts.Clear();
}
