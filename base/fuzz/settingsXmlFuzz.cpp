// Loads arbitrary bytes as a settings file, leniently and strictly, reads every element with the value,
// geometry, parameter, filter and market shapes, and checks that what a lenient load keeps saves and
// loads again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Settings.h"
#include "base/wdXmlUtils.h"
#include "grid/action/VekFilter.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/StringList.h"

namespace {

struct TFolder {
  std::string Path;
  TSettingsManager Manager;
  TFolder() {
    // tmpfs where there is one: every load of a bad file writes a .bak with fsync
    char shm[] = "/dev/shm/settingsXmlFuzzXXXXXX";
    char tmp[] = "/tmp/settingsXmlFuzzXXXXXX";
    const char* made = mkdtemp(shm);
    Path = made ? made : mkdtemp(tmp);
    SettingsHooks().LogFailure = [](const std::string&) {};
    Manager.SetFolder(Path);
  }
};

void Walk(const IRef<IXmlNode>& node, int depth) {
  if (!node || depth > 64) return;
  LoadValue(node, Variant(1));
  LoadInteger(node, 0);
  LoadBoolean(node, false);
  TRect r = Rect(1, 2, 3, 4), parent = Rect(0, 0, 800, 600);
  LoadBounds(node, r, true, &parent);
  TAnchors a = 0;
  LoadAnchors(node, a);
  TStringList list;
  LoadStrings(node, &list, "Items", "Item");
  TVekParams params;
  params.Put("Known", Variant(1));
  LoadParams(node, "", &params, plOnlyKnown);
  LoadParams(node, "", &params, plAllListed, [](TVekParam*, bool& accept) { accept = !accept; });
  StrToParams(ParamsToStr(&params), &params);
  TVekFilter filter;
  LoadFilter(node, "", &filter, false);
  LoadMarket(node, mktNone);
  auto children = node->ChildNodes();
  for (int i = 0; i < children->Count(); ++i)
    Walk(children->Item(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFolder* folder = new TFolder;
  const std::string file = folder->Path + "/config.xml";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TSettingsStorage storage("config.xml", "Config");
  storage.SetManager(&folder->Manager);
  auto doc = storage.Document();
  if (!doc || !doc->DocumentElement() || doc->DocumentElement()->NodeName().empty()) __builtin_trap();
  Walk(doc->DocumentElement(), 0);
  try {
    storage.DoLoad(false);
  } catch (const Exception&) {
  }
  // what loaded saves and loads back to the same text
  const std::string text = storage.Document()->XML();
  if (LoadXmlDocumentFromXML(text)->XML() != text) __builtin_trap();
  folder->Manager.Remove(&storage); // leaves without the save
  std::remove((file + ".bak").c_str());
  return 0;
}
