/*
 * Keeps shared renderers by name and builds per-column ones through two replaceable factories, all
 * in one process-wide object behind one mutex. The mutex is not recursive, so foreign code, such
 * as a factory or the release of a replaced entry, runs only after it is unlocked.
 */
#include "terminal/sources/wdVekRegistry.h"

#include <map>
#include <mutex>

#include "platform/rtl/RtlString.h"

namespace {

// Makes "plusminus" and "PlusMinus" one key. Replacing an entry keeps the spelling under which it
// was first added.
struct TCaselessLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareText(a, b) < 0;
  }
};

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, IRef<IInterface>, TCaselessLess> Items;
  TPriceUpDownFactory PriceUpDown;
  TSecCodeFactory SecCode;
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry; // lives to the process end: renderers may be asked late
  return *r;
}

} // namespace

void RegisterVekInterface(std::string_view Name, IRef<IInterface> Intf) {
  IRef<IInterface> old;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.Items.find(std::string(Name));
    if (it != r.Items.end()) {
      old = std::move(it->second);
      if (Intf)
        it->second = std::move(Intf);
      else
        r.Items.erase(it);
    } else if (Intf) {
      r.Items.emplace(std::string(Name), std::move(Intf));
    }
  }
  // old goes here, outside the lock
}

IRef<IInterface> FindVekInterface(std::string_view Name) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Items.find(std::string(Name));
  return it == r.Items.end() ? IRef<IInterface>() : it->second;
}

void ClearVekInterfaces() {
  // Declared before the guard, so it is destroyed after it: the entries are released once the
  // mutex is free.
  std::map<std::string, IRef<IInterface>, TCaselessLess> old;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  old.swap(r.Items);
}

void SetPriceUpDownFactory(TPriceUpDownFactory Factory) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.PriceUpDown = std::move(Factory);
}

void SetSecCodeFactory(TSecCodeFactory Factory) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.SecCode = std::move(Factory);
}

IRef<IInterface> MakePriceUpDownRenderer(TVekColumn* DeltaColumn) {
  TPriceUpDownFactory f;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // The copy lets the factory run unlocked, so it may use the registry itself, and a concurrent
    // replacement cannot destroy it during the call.
    f = r.PriceUpDown;
  }
  if (f)
    return f(DeltaColumn);
  if (!DeltaColumn)
    return nullptr;
  return IRef<IInterface>(new TPlainTextRenderer("PriceUpDown"));
}

IRef<IInterface> MakeSecCodeRenderer(TVekTable* Table, TVekColumn* SecBoard, TVekColumn* SecCode,
                                     TVekTable* Securities) {
  TSecCodeFactory f;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    f = r.SecCode;
  }
  if (f)
    return f(Table, SecBoard, SecCode, Securities);
  if (!Table || !SecBoard || !SecCode || !Securities)
    return nullptr;
  return IRef<IInterface>(new TPlainTextRenderer("SecCode"));
}

void RegisterPlainTextRenderers() {
  for (const char* name : {"PlusMinus", "CheckMark", "EntryStatus", "RtdeStatus"})
    if (!FindVekInterface(name))
      RegisterVekInterface(name, IRef<IInterface>(new TPlainTextRenderer(name)));
}
