/*
 * Keeps named items in XML settings documents. Layouts, templates and filters are searched and
 * changed directly in the document tree, and their Find methods append what is missing when Force
 * is set, so a lookup can alter the document. Stored transactions instead live in a sorted list
 * that Load fills from the document and Save writes back. Templates and filters put a built-in
 * document in place of a missing file before loading; datasets start from value sets taken out of
 * the profile.
 */
#include "terminal/foundation/wdNamedDocuments.h"

#include <algorithm>
#include <cerrno>

#include "base/wdXmlUtils.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlResources.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"

// Indexed by TVornaStorageOption: entry o names bit 1 << o. Files hold the names without "vso",
// which Save cuts off and Load puts back, so an entry must start with these three letters.
const char* const VornaStorageOptionNames[1] = {"vsoAlternativeSecuritySelectionMode"};

namespace {

// Registration comes first, so that the lookup that follows can find the documents. The module is
// searched by the "wdInfo" resource only while MainBplInstance is zero.
uint64_t DefaultsModule() {
  RegisterDefaultDocuments();
  return MainBplInstance ? MainBplInstance : FindXmlResourceModule("wdInfo");
}

// Writes a built-in document to a missing file; errors leave the document to start empty.
void WriteDefaultFile(const std::string& path, const char* resource) {
  try {
    // An existing file is left as it is, so what the user saved there survives.
    if (path.empty() || FileExists(path)) return;
    std::string bytes;
    if (FindXmlResource(DefaultsModule(), resource, &bytes)) WriteFileAtomic(path, bytes);
  } catch (...) {
  }
}

// The first child element of that name whose attribute equals the value.
IRef<IXmlElement> ChildBy(const IRef<IXmlNode>& node, const char* name, const char* attr,
                          const std::string& value, bool ignoreCase) {
  auto list = node->SelectChildren(name);
  for (int i = 0; i < list->Count(); ++i) {
    auto e = list->Element(i);
    const std::string v = e->GetAttr(attr);
    // Only TVornaTemplates::Drop asks to ignore case; the other callers need an exact match.
    if (ignoreCase ? SameText(v, value) : v == value) return e;
  }
  return nullptr;
}

// Lists the "Name" of the children, sorted without regard to case. A null node, which ChildBy
// returns for an unknown code, gives an empty list. The sort is stable, so names that compare
// equal keep their document order.
void SortedEnum(const IRef<IXmlNode>& node, const char* child, TStrings& List) {
  List.BeginUpdate();
  try {
    List.Clear();
    std::vector<std::string> names;
    if (node) {
      auto list = node->SelectChildren(child);
      for (int i = 0; i < list->Count(); ++i)
        names.push_back(list->Element(i)->GetAttr("Name"));
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    for (const auto& n : names)
      List.Add(n);
  } catch (...) {
    // EndUpdate must run on the failing path too, or the list would stay in its update state.
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

} // namespace

// ---- layouts

TVornaLayouts::TVornaLayouts(const std::string& FileName) : TSettingsStorage(FileName, "layouts", true) {}

namespace {
// Keeps document order, so with duplicate names Find returns the first. "Mode" is compared with
// its case, unlike "Type" and "Name".
std::vector<IRef<IXmlElement>> LayoutsOfMode(const IRef<IXmlElement>& root, const std::string& mode) {
  std::vector<IRef<IXmlElement>> v;
  auto list = root->SelectChildren("Layout");
  for (int i = 0; i < list->Count(); ++i) {
    auto e = list->Element(i);
    if (mode.empty() || e->GetAttr("Mode") == mode) v.push_back(e);
  }
  return v;
}
} // namespace

int TVornaLayouts::Count() {
  int n = 0;
  // The comparison adds 1 or 0: two custom layouts and one session layout give 2.
  for (const auto& e : LayoutsOfMode(Document()->DocumentElement(), fMode))
    n += SameText(e->GetAttr("Type"), "custom");
  return n;
}

void TVornaLayouts::Enum(TStrings& List) {
  List.BeginUpdate();
  List.Clear();
  for (const auto& e : LayoutsOfMode(Document()->DocumentElement(), fMode))
    if (SameText(e->GetAttr("Type"), "custom")) List.Add(e->GetAttr("Name"));
  List.EndUpdate();
}

IRef<IXmlElement> TVornaLayouts::Find(const std::string& Name, bool Force) {
  auto root = Document()->DocumentElement();
  for (const auto& e : LayoutsOfMode(root, fMode)) {
    if (Name.empty() ? SameText(e->GetAttr("Type"), "session")
                     : SameText(e->GetAttr("Type"), "custom") && SameText(e->GetAttr("Name"), Name))
      return e;
  }
  if (!Force) return nullptr;
  auto e = root->AppendElement("Layout");
  e->SetAttr("Type", Name.empty() ? "session" : "custom");
  if (!Name.empty()) e->SetAttr("Name", Name);
  // Without the mode written here, a later lookup under the same fMode would pass over the new
  // element.
  if (!fMode.empty()) e->SetAttr("Mode", fMode);
  return e;
}

void TVornaLayouts::Drop(const std::string& Name) {
  // For an empty name Find would return the session layout, so it is turned away here and only
  // custom layouts can be dropped.
  if (Name.empty()) return;
  if (auto e = Find(Name, false)) Document()->DocumentElement()->RemoveChild(e);
}

// ---- templates

TVornaTemplates::TVornaTemplates(const std::string& FileName) : TSettingsStorage(FileName, "templates") {}

// With fMustExist off this is the plain base load. Otherwise the steps depend on their order: fill
// a missing file, read it, and fall back to the built-in document in memory only when DoLoad
// reports failure.
void TVornaTemplates::Load() {
  if (!fMustExist) {
    TSettingsStorage::Load();
    return;
  }
  WriteDefaultFile(FullFileName(), "DefaultTemplate");
  if (DoLoad(true)) return;
  // a file that could not be read (set aside) leaves the built-in templates, not none
  try {
    SetDocument(LoadXmlDocument(DefaultsModule(), "DefaultTemplate"));
  } catch (const Exception&) {
  }
}

void TVornaTemplates::Enum(const std::string& Kind, const std::string& Code, TStrings& List) {
  SortedEnum(ChildBy(Document()->DocumentElement(), Kind.c_str(), "Code", Code, false), "Template", List);
}

// Searches two levels, first the window kind by element name and "Code", then the template inside
// it. Without Force a missing level returns null and nothing is added; with Force both levels are
// made as needed.
IRef<IXmlElement> TVornaTemplates::Find(const std::string& Kind, const std::string& Code,
                                        const std::string& Name, bool Default, bool Force) {
  auto root = Document()->DocumentElement();
  auto kind = ChildBy(root, Kind.c_str(), "Code", Code, false);
  if (!kind) {
    if (!Force) return nullptr;
    kind = root->AppendElement(Kind);
    kind->SetAttr("Code", Code);
  }
  auto templates = kind->SelectChildren("Template");
  // Default takes precedence over Name: asking for "A" with Default set returns the flagged
  // template even if it is called "B". Name then only serves to label a newly made one.
  if (Default || Name.empty()) {
    for (int i = 0; i < templates->Count(); ++i)
      if (templates->Element(i)->GetBoolAttr("Default", false)) return templates->Element(i);
    if (!Force) return nullptr;
    auto e = kind->AppendElement("Template");
    e->SetAttr("Name", Name.empty() ? "Default" : Name);
    e->SetBoolAttr("Default", true);
    return e;
  }
  if (auto e = ChildBy(kind, "Template", "Name", Name, false)) return e;
  if (!Force) return nullptr;
  auto e = kind->AppendElement("Template");
  e->SetAttr("Name", Name);
  e->SetBoolAttr("Default", false);
  return e;
}

void TVornaTemplates::Drop(const std::string& Kind, const std::string& Code, const std::string& Name) {
  auto kind = ChildBy(Document()->DocumentElement(), Kind.c_str(), "Code", Code, false);
  if (!kind) return;
  // Each round searches afresh, so no child list is used across a removal; the loop ends when no
  // match is left.
  while (auto e = ChildBy(kind, "Template", "Name", Name, true))
    kind->RemoveChild(e);
}

// ---- filters

TVornaFilters::TVornaFilters(const std::string& FileName) : TSettingsStorage(FileName, "filters") {}

void TVornaFilters::Load() {
  // Has to come before the base load, which then reads the built-in document like any other file.
  WriteDefaultFile(FullFileName(), "DefaultFilters");
  TSettingsStorage::Load();
}

void TVornaFilters::Enum(const std::string& Code, TStrings& List) {
  SortedEnum(ChildBy(Document()->DocumentElement(), "Table", "Code", Code, false), "Filter", List);
}

// Compares code and name exactly. Force may add a table and a filter in one call; without it the
// document stays unchanged.
IRef<IXmlElement> TVornaFilters::Find(const std::string& Code, const std::string& Name, bool Force) {
  auto root = Document()->DocumentElement();
  auto table = ChildBy(root, "Table", "Code", Code, false);
  if (!table) {
    if (!Force) return nullptr;
    table = root->AppendElement("Table");
    table->SetAttr("Code", Code);
  }
  if (auto e = ChildBy(table, "Filter", "Name", Name, false)) return e;
  if (!Force) return nullptr;
  auto e = table->AppendElement("Filter");
  e->SetAttr("Name", Name);
  return e;
}

void TVornaFilters::Drop(const std::string& Code, const std::string& Name) {
  auto root = Document()->DocumentElement();
  auto table = ChildBy(root, "Table", "Code", Code, false);
  if (!table) return;
  // Takes out one filter, the first with exactly this name, where the templates' Drop removes
  // every match.
  if (auto e = ChildBy(table, "Filter", "Name", Name, false)) table->RemoveChild(e);
  if (!table->HasChildNodes()) root->RemoveChild(table);
}

// ---- stored transactions

TVornaStorageItem::TVornaStorageItem() = default;
// Defined here because the header only forward-declares TVekParams, and unique_ptr needs the
// complete type to delete it.
TVornaStorageItem::~TVornaStorageItem() = default;

void TVornaStorageItem::SetParams(const TVekParams& Params) {
  if (!fParams) fParams = std::make_unique<TVekParams>();
  fParams->Assign(Params);
}

// Tests whether a list exists, not what it holds. An item given a list without parameters is not
// empty, so Save writes it and Load gives it a list again.
bool TVornaStorageItem::Empty() const {
  return !fParams && Options == 0;
}

TVornaStorage::TVornaStorage(const std::string& FileName) : TSettingsStorage(FileName, "storage", true) {}
TVornaStorage::~TVornaStorage() = default;

// Binary search over names ordered by CompareText. A missing name is inserted at the position
// found, which keeps the order the next search relies on: with "a" and "c" stored, "B" goes
// between them. The result is never null, and since items are held by pointer it stays valid
// through later insertions, until Clear or Load.
TVornaStorageItem* TVornaStorage::Find(const std::string& Name) {
  auto it = std::lower_bound(fItems.begin(), fItems.end(), Name, [](const auto& item, const std::string& n) {
    return CompareText(item.first, n) < 0;
  });
  if (it != fItems.end() && SameText(it->first, Name)) return it->second.get();
  it = fItems.emplace(it, Name, std::make_unique<TVornaStorageItem>());
  return it->second.get();
}

void TVornaStorage::Load() {
  TSettingsStorage::Load();
  // Destroys the items held so far, so pointers obtained from Find before a Load must not be used
  // after it.
  Clear();
  auto list = Document()->DocumentElement()->SelectChildren("Transaction");
  for (int i = 0; i < list->Count(); ++i) {
    auto e = list->Element(i);
    if (!e->HasAttribute("Name")) continue;
    // Elements whose names differ only in case share one item, and their option bits add up.
    TVornaStorageItem* item = GetName(e->GetAttr("Name"));
    if (auto params = e->SelectChild("Params")) {
      TVekParams temp;
      LoadParams(params, "", &temp, plAllListed);
      item->SetParams(temp);
    }
    const std::string options = e->GetAttr("Options");
    // Options need a bracketed list. Anything else is skipped, while the parameters read above
    // stay.
    if (options.size() < 2 || options.front() != '[' || options.back() != ']') continue;
    const std::string inner = options.substr(1, options.size() - 2);
    size_t start = 0;
    for (;;) {
      const size_t comma = inner.find(',', start);
      const std::string part =
          "vso" + inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // "[AlternativeSecuritySelectionMode]" loses its brackets, gets "vso" in front and matches
      // entry 0, so Options becomes 1. "[]" yields just "vso" and sets nothing, as does an unknown
      // name. Blanks around a comma are not trimmed.
      for (size_t o = 0; o < std::size(VornaStorageOptionNames); ++o)
        if (part == VornaStorageOptionNames[o]) item->Options |= 1u << o;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

void TVornaStorage::Save() {
  auto root = Document()->DocumentElement();
  ClearNode(root);
  for (const auto& [name, item] : fItems) {
    // Find makes an item for a name it does not know; if nobody fills it, it stays out of the
    // file.
    if (item->Empty()) continue;
    auto e = root->AppendElement("Transaction");
    e->SetAttr("Name", name);
    if (item->Params()) {
      // an empty list still marks the item as one with parameters
      auto params = e->AppendElement("Params");
      SaveParams(params, "", item->Params());
    }
    if (item->Options) {
      std::string text;
      for (size_t o = 0; o < std::size(VornaStorageOptionNames); ++o)
        if (item->Options & (1u << o)) {
          if (!text.empty()) text += ',';
          // Drops the "vso" prefix that Load adds again.
          text += std::string(VornaStorageOptionNames[o]).substr(3);
        }
      e->SetAttr("Options", "[" + text + "]");
    }
  }
  TSettingsStorage::Save();
}

// ---- datasets

TVornaDatasets::TVornaDatasets(const std::string& FileName) : TSettingsStorage(FileName, "datasets", true) {}

// With SpecialPath "/data/" and a user ID that normalizes to "u1", the folder is "/data/u1/", or
// "/data/" itself when shared. SpecialPath must end in "/", since the parts are simply joined.
std::string TVornaDatasets::GetFilePath() const {
  if (SpecialPath.empty()) return TSettingsStorage::GetFilePath();
  if (IsPathShared) return SpecialPath;
  return SpecialPath + NormalizePath(Manager() ? Manager()->UserID() : std::string()) + "/";
}

namespace {
[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
  throw EFOpenError(Format("Cannot open file \"%s\". %s", {path, SysErrorMessage(error)}));
}
} // namespace

// With a manager attached, a special folder turns "cannot load" into an exception, where the
// ordinary location just returns false.
bool TVornaDatasets::CanLoad(bool aRelative) {
  const bool can = TSettingsStorage::CanLoad(aRelative);
  if (Manager() && !can && !SpecialPath.empty()) RaiseOpenError(FullFileName(), ENOENT);
  return can;
}

// A missing file is an error under a special path. Elsewhere a new document is built, saved and
// then read back through DoLoad like an existing one.
void TVornaDatasets::Load() {
  const std::string path = FullFileName();
  if (!FileExists(path)) {
    if (!SpecialPath.empty()) RaiseOpenError(path, ENOENT);
    auto doc = CreateXmlDocument("datasets", "1.0");
    // the value sets lived in the profile before
    if (auto* manager = dynamic_cast<TVornaSettingsManager*>(Manager()))
      if (TNGProfile* profile = manager->GetProfile()) {
        auto profileRoot = profile->Document()->DocumentElement();
        if (auto sets = profileRoot->SelectChild("ValueSets")) {
          // The reference in sets keeps the element alive after it leaves the profile. Its
          // children are cloned with their subtrees, so the list being walked does not shrink.
          profileRoot->RemoveChild(sets);
          auto children = sets->ChildNodes();
          for (int i = 0; i < children->Count(); ++i)
            doc->DocumentElement()->AppendChild(children->Item(i)->CloneNode(true));
        }
      }
    try {
      doc->Save(path);
    } catch (const Exception&) {
      // The value sets have already left the profile, so dropping this document after a failed
      // save would lose them; it is kept in memory instead.
      SetDocument(doc);
      return;
    }
  }
  DoLoad(SpecialPath.empty());
}

void TVornaDatasets::Save() {
  // Returns without an error, so callers need not test ReadOnly first.
  if (ReadOnly()) return;
  TSettingsStorage::Save();
}
