/*
 * Moves settings between memory and an XML tree: values, rectangles, string lists, parameters,
 * filters, styles, toolbar and dialog positions, and objects with published properties. Savers
 * often leave a default out, and the loader reads the absence back, so the two functions of a pair
 * must change together. SaveValue and LoadValue carry the values of parameters and published
 * properties, and filters are stored through the parameter functions. Loaders that open a change
 * bracket on their target also close it when an exception passes through.
 */
#include "base/wdXmlUtils.h"

#include <algorithm>

#include <climits>
#include <optional>

#include "base/wdBaseDialog.h"
#include "controls/style/VornaStyle.h"
#include "grid/action/VekFilter.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/Graphics.h"
#include "store/values/ExtVars.h"
#include "support/locale/Published.h"

namespace {

// The element's own text nodes, not those of its children: a "Param" element holds its value beside
// child elements.
std::string OwnText(const IRef<IXmlNode>& node) {
  std::string s;
  auto children = node->ChildNodes();
  for (int i = 0; i < children->Count(); ++i) {
    auto c = children->Item(i);
    if (c->NodeType() == ntText || c->NodeType() == ntCData) s += c->Text();
  }
  return s;
}

// Cuts at commas, trims the parts and drops empty ones: "Left, Top,,Width" gives three names. The
// last part runs to the end of the text; start then becomes size + 1, which ends the loop.
std::vector<std::string> PropertyNames(std::string_view props) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= props.size()) {
    size_t comma = props.find(',', start);
    if (comma == std::string_view::npos) comma = props.size();
    std::string name = Trim(props.substr(start, comma - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = comma + 1;
  }
  return names;
}

// The properties a props list names (in list order), or all of them.
std::vector<TPublishedProperty> SelectProperties(IPublished* object, std::string_view props, bool forSave) {
  std::vector<TPublishedProperty> all = object->Properties();
  if (props.empty()) {
    if (!forSave) return all;
    std::vector<TPublishedProperty> v;
    // With no list given, saving leaves out Name and Tag, whereas loading accepts them if the XML
    // has them.
    for (auto& p : all)
      if (!SameText(p.Name, "Name") && !SameText(p.Name, "Tag")) v.push_back(std::move(p));
    return v;
  }
  std::vector<TPublishedProperty> v;
  // A listed name that the object does not publish is skipped. Name and Tag are not filtered here,
  // so a list can ask for them.
  for (const auto& name : PropertyNames(props))
    if (const TPublishedProperty* p = FindPublishedProperty(all, name)) v.push_back(*p);
  return v;
}

// A missing child and unreadable text both give clDefault; c is set again after a failed
// IdentToColor so that the result does not depend on what the call left in it.
TColor ColorOrDefault(const IRef<IXmlElement>& item, std::string_view child) {
  TColor c = clDefault;
  if (auto e = item->SelectChild(child))
    if (!IdentToColor(e->Text(), c)) c = clDefault;
  return c;
}

// A null item resets both colours, so LoadStyles can pass on the result of a search that found
// nothing.
void LoadColors(TVornaCustomColors* colors, const IRef<IXmlElement>& item) {
  colors->SetValue(vcvBackColor, item ? ColorOrDefault(item, "BackColor") : clDefault);
  colors->SetValue(vcvForeColor, item ? ColorOrDefault(item, "ForeColor") : clDefault);
}

void SaveColors(const IRef<IXmlNode>& container, const std::string& name, const TVornaCustomColors& colors) {
  auto item = container->AppendElement("Item");
  item->SetAttr("Name", name);
  TColor back = colors.GetValue(vcvBackColor), fore = colors.GetValue(vcvForeColor);
  // clDefault is stored as the absence of the child, which ColorOrDefault turns back into
  // clDefault.
  if (back != clDefault) item->SetChildText("BackColor", ColorToString(back));
  if (fore != clDefault) item->SetChildText("ForeColor", ColorToString(fore));
}

} // namespace

// ---- node helpers

void ClearNode(const IRef<IXmlNode>& node) {
  if (!node) return;
  node->RemoveChildren();
  node->RemoveAttributes();
}

// Removes the one child that SelectChild gives, not every child of that name.
void DropChild(const IRef<IXmlNode>& node, std::string_view name) {
  if (!node) return;
  if (auto c = node->SelectChild(name)) node->RemoveChild(c);
}

// Appends deep clones, so the source keeps its own nodes and whatever the target already holds
// stays in front of them.
void CopyChildren(const IRef<IXmlNode>& source, const IRef<IXmlNode>& target) {
  if (!source || !target) return;
  auto children = source->ChildNodes();
  for (int i = 0; i < children->Count(); ++i)
    target->AppendChild(children->Item(i)->CloneNode(true));
}

IRef<IXmlNode> CloneNode(const IRef<IXmlNode>& node) {
  if (!node) return nullptr;
  // Cloned without children, which CopyChildren then adds; a deep clone here would give each child
  // twice.
  IRef<IXmlNode> copy = node->CloneNode(false);
  CopyChildren(node, copy);
  return copy;
}

// ---- values

void SaveValue(const IRef<IXmlNode>& node, const Variant& value) {
  if (!node) return;
  // All three forms go first because LoadValue takes them in a fixed order: a "null" left from an
  // earlier save would hide a new "value".
  node->RemoveAttribute("null");
  node->RemoveAttribute("text");
  node->RemoveAttribute("value");
  // An unassigned value is stored as none of the three attributes, which leads LoadValue on to the
  // element's text or its default.
  if (VarIsEmpty(value)) return;
  // Strings have an attribute of their own so that the text "12" comes back as a string; other
  // types pass through VarToText and TextToVar.
  if (VarIsNull(value))
    node->SetBoolAttr("null", true);
  else if (VarIsStr(value))
    node->SetAttr("text", VarToStr(value));
  else
    node->SetAttr("value", VarToText(value));
}

// The order of the tests is the precedence: null mark, "text", "value", type "null", then the
// element's own text. Attributes are tested for presence, so text="" is an empty string and not a
// missing value. aDefault is returned only when none of them gives anything.
Variant LoadValue(const IRef<IXmlNode>& node, const Variant& aDefault) {
  if (!node) return aDefault;
  if (node->GetBoolAttr("null", false)) return Null();
  if (node->HasAttribute("text")) return Variant(node->GetAttr("text"));
  if (node->HasAttribute("value")) return TextToVar(node->GetAttr("value"));
  if (node->GetAttr("type") == "null") return Null();
  std::string text = OwnText(node);
  return text.empty() ? aDefault : TextToVar(text);
}

Variant LoadValue(const IRef<IXmlNode>& node) {
  return LoadValue(node, Unassigned());
}

// A stored value whose conversion raises an Exception gives aDefault, just as a missing one does,
// so callers need no handler for bad numbers.
int LoadInteger(const IRef<IXmlNode>& node, int aDefault) {
  try {
    return LoadValue(node, Variant(int32_t(aDefault))).AsInteger();
  } catch (const Exception&) {
    return aDefault;
  }
}

bool LoadBoolean(const IRef<IXmlNode>& node, bool aDefault) {
  try {
    return LoadValue(node, Variant(aDefault)).AsBoolean();
  } catch (const Exception&) {
    return aDefault;
  }
}

// ---- geometry

void SaveBounds(const IRef<IXmlNode>& node, const TRect& rect, bool withOrigin) {
  if (!node) return;
  if (withOrigin) {
    node->SetIntAttr("x", rect.Left);
    node->SetIntAttr("y", rect.Top);
  }
  node->SetIntAttr("w", rect.Width());
  node->SetIntAttr("h", rect.Height());
}

namespace {

// Far beyond any desktop, and small enough that sums of coordinates stay inside int.
constexpr int64_t kMaxCoordinate = 32000;

// The default is clamped along with the stored number: x="50000" gives 32000, and so does a
// missing x when the rectangle's own left is 50000.
int Coordinate(const IRef<IXmlNode>& node, const char* name, int aDefault) {
  return int(std::clamp<int64_t>(node->GetIntAttr(name, aDefault), -kMaxCoordinate, kMaxCoordinate));
}

// A size below 1 keeps the default (itself at least 1).
int Extent(const IRef<IXmlNode>& node, const char* name, int aDefault) {
  const int64_t fallback = std::clamp<int64_t>(aDefault, 1, kMaxCoordinate);
  // With a default of 300, w="0" gives 300 and w="50000" gives 32000; a missing w with a default
  // of 0 gives 1.
  const int64_t v = node->GetIntAttr(name, fallback);
  return int(v < 1 ? fallback : std::min(v, kMaxCoordinate));
}

} // namespace

// The rectangle passed in supplies the default for each missing attribute. Without withOrigin its
// left and top stay, and only the size is read. The snaps come last because they measure from the
// final left and top to the parent's edges.
void LoadBounds(const IRef<IXmlNode>& node, TRect& rect, bool withOrigin, const TRect* parent) {
  if (!node) return;
  int width = Extent(node, "w", rect.Width());
  int height = Extent(node, "h", rect.Height());
  int left = rect.Left, top = rect.Top;
  if (withOrigin) {
    left = Coordinate(node, "x", left);
    top = Coordinate(node, "y", top);
  }
  if (parent) {
    // Snaps only when more than a quarter of the width fits. With left 1000 and width 400, a
    // parent right edge of 1200 leaves 200, above 100, so the width becomes 200; an edge of 1080
    // leaves 80 and the width stays 400.
    if (node->GetBoolAttr("snapright", false) && parent->Right - left > width / 4)
      width = parent->Right - left;
    if (node->GetBoolAttr("snapbottom", false) && parent->Bottom - top > height / 4)
      height = parent->Bottom - top;
  }
  rect = {left, top, left + width, top + height};
}

namespace {
// Indexed by TAnchorKind from akLeft to akBottom, so the order of the letters has to follow that
// enumeration.
constexpr const char* kAnchorNames[] = {"l", "t", "r", "b"};
}

void SaveAnchors(const IRef<IXmlNode>& node, TAnchors anchors) {
  if (!node) return;
  for (int a = akLeft; a <= akBottom; ++a)
    if (anchors & Anchor(TAnchorKind(a))) node->SetBoolAttr(kAnchorNames[a], true);
}

void LoadAnchors(const IRef<IXmlNode>& node, TAnchors& anchors) {
  if (!node) return;
  // Built up from an empty set, so an anchor without its attribute is cleared; SaveAnchors writes
  // only the anchors that are set. A null node returns earlier and leaves the set alone.
  anchors = 0;
  for (int a = akLeft; a <= akBottom; ++a)
    if (node->GetBoolAttr(kAnchorNames[a], false)) anchors |= Anchor(TAnchorKind(a));
}

// ---- string lists

void SaveStrings(const IRef<IXmlNode>& node, TStrings* list, std::string_view container,
                 std::string_view item) {
  if (!node) return;
  if (!list || list->Count() == 0) {
    // An empty or null list is stored as no container, which LoadStrings reads back as an empty
    // list.
    DropChild(node, container);
    return;
  }
  auto c = node->EnsureChild(container);
  // Both branches empty the container, SaveObject included, so the items have to be appended after
  // this step or they would be lost.
  if (auto* published = dynamic_cast<IPublished*>(list))
    SaveObject(c, published);
  else
    ClearNode(c);
  for (int i = 0; i < list->Count(); ++i)
    c->AppendElement(item)->SetText(list->Strings(i));
}

void LoadStrings(const IRef<IXmlNode>& node, TStrings* list, std::string_view container,
                 std::string_view item) {
  if (!list) return;
  list->BeginUpdate();
  try {
    // Cleared before the container is looked up, so a null node or a missing container gives an
    // empty list and not the old strings.
    list->Clear();
    if (auto c = node ? node->SelectChild(container) : nullptr) {
      // Published properties are loaded before the items, so they are already set when Add runs.
      if (auto* published = dynamic_cast<IPublished*>(list)) LoadObject(c, published);
      auto items = c->SelectChildren(item);
      for (int i = 0; i < items->Count(); ++i)
        list->Add(items->Item(i)->Text());
    }
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

// ---- parameter lists

namespace {

// "Relate" codes by relation ordinal (prEQ, prNE, prGT, prGE, prLT, prLE, prCS, prNS, prEN, prNN, prEE, prBW).
constexpr int kRelationCodes[12] = {0, 1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 10};

// Ties a flag attribute to a parameter option. SaveParam and LoadParam walk the same table, so one
// new entry covers both directions.
struct TOptionAttr {
  const char* Name;
  TVekParamOption Option;
};
constexpr TOptionAttr kOptionAttrs[] = {
    {"NoLookup", poNoLookup}, {"FirmId", poFirmId}, {"Partial", poPartial}, {"Auxiliary", poAuxiliary}};

// An empty name makes the node its own container. A named child that is missing gives null, which
// callers must test.
IRef<IXmlNode> Container(const IRef<IXmlNode>& node, std::string_view name) {
  if (name.empty()) return node;
  return node->SelectChild(name);
}

// The named child, got or made and emptied; or the node itself with its children removed (its
// attributes stay).
IRef<IXmlNode> EmptiedContainer(const IRef<IXmlNode>& node, std::string_view name) {
  if (name.empty()) {
    // Only the children go, because SaveFilter puts "Active" on its container and then has
    // SaveParams write into that same node under an empty name; clearing attributes here would
    // lose it.
    node->RemoveChildren();
    return node;
  }
  IRef<IXmlNode> c = node->EnsureChild(name);
  ClearNode(c);
  return c;
}

// Writes what departs from the defaults: "Relate" unless the relation is prEQ, "Enabled" and
// "Visible" only when false, options only when set. LoadParam relies on the same defaults when
// something is absent.
void SaveParam(const IRef<IXmlNode>& e, const TVekParam& p) {
  e->SetAttr("Name", p.Name());
  if (p.StoresAlias()) e->SetChildText("Alias", p.Alias());
  if (p.Relation() != prEQ) e->SetChildText("Relate", std::to_string(RelationToCode(p.Relation())));
  if (p.StoresValue()) SaveValue(e, p.Value());
  if (p.StoresAddon()) SaveValue(e->AppendElement("Addon"), p.Addon());
  if (p.StoresItems()) {
    auto items = e->AppendElement("Items");
    for (int i = 0; i < p.Items().Count(); ++i) {
      const TVekValue* v = p.Items().Items(i);
      auto item = items->AppendElement("Item");
      SaveValue(item, v->Value());
      // Hidden items carry the mark; an absent "visible" is read back as true.
      if (!v->Visible()) item->SetBoolAttr("visible", false);
    }
  }
  if (!p.Enabled()) e->SetBoolAttr("Enabled", false);
  if (!p.Visible()) e->SetBoolAttr("Visible", false);
  for (const auto& o : kOptionAttrs)
    if (p.Options().Contains(o.Option)) e->SetBoolAttr(o.Name, true);
}

void LoadParam(const IRef<IXmlElement>& e, TVekParam& p, const std::string& name) {
  p.Freeze();
  try {
    // Everything is reset first, so a part absent from the element takes the state Clear leaves,
    // not the parameter's earlier one.
    p.Clear();
    p.SetName(name);
    if (auto alias = e->SelectChild("Alias")) p.SetAlias(alias->Text());
    if (auto relate = e->SelectChild("Relate")) {
      // No relation has the code -1, so text that stoll cannot read ends as prNN. A missing
      // "Relate" keeps the relation that Clear left.
      int64_t code = -1;
      try {
        code = std::stoll(Trim(relate->Text()));
      } catch (const std::exception&) {
      }
      p.SetRelation(TVekRelation(CodeToRelation(code)));
    }
    // The presence of "Items" decides, even when it is empty: the element's own value is then not
    // read.
    if (auto items = e->SelectChild("Items")) {
      auto list = items->SelectChildren("Item");
      for (int i = 0; i < list->Count(); ++i) {
        auto item = list->Element(i);
        TVekValue* v = p.Items().Add();
        v->SetValue(LoadValue(item));
        v->SetVisible(item->GetBoolAttr("visible", true));
      }
    } else {
      Variant v = LoadValue(e);
      // The "Value" child is a fallback for an element that gives no value itself. An explicit
      // null is not empty, so it ends the search.
      if (VarIsEmpty(v))
        if (auto older = e->SelectChild("Value")) v = LoadValue(older);
      p.SetValue(v);
    }
    // An "Addon" is read for prBW alone, which is why the relation has to be set before this
    // point.
    if (p.Relation() == prBW)
      if (auto addon = e->SelectChild("Addon")) p.SetAddon(LoadValue(addon));
    p.SetEnabled(e->GetBoolAttr("Enabled", p.Enabled()));
    p.SetVisible(e->GetBoolAttr("Visible", p.Visible()));
    // Starts from the current options: the four in the table follow the XML, and others such as
    // poStorable stay as they are.
    TVekParamOptions options = p.Options();
    for (const auto& o : kOptionAttrs)
      if (e->GetBoolAttr(o.Name, false))
        options.Include(o.Option);
      else
        options.Exclude(o.Option);
    p.SetOptions(options);
  } catch (...) {
    p.Unlock();
    throw;
  }
  p.Unlock();
}

} // namespace

// Ordinals and stored codes part after prCS: prNS, ordinal 7, is stored as 11, and prEN, ordinal
// 8, as 7. An ordinal outside 0 to 11 gets the code of prNN, which is 8.
int RelationToCode(int relation) {
  return relation >= 0 && relation < 12 ? kRelationCodes[relation] : kRelationCodes[prNN];
}

// Searches the table for the code and returns its position: 11 gives 7, prNS. An unlisted code
// gives prNN, so unknown input still yields a valid relation.
int CodeToRelation(int64_t code) {
  for (int r = 0; r < 12; ++r)
    if (kRelationCodes[r] == code) return r;
  return prNN;
}

void SaveParams(const IRef<IXmlNode>& node, std::string_view container, const TVekParams* params) {
  // An empty list writes nothing and leaves the node as it was.
  if (!node || !params || params->Count() == 0) return;
  IRef<IXmlNode> c = EmptiedContainer(node, container);
  if (!params->Enabled()) c->SetBoolAttr("Enabled", false);
  for (int i = 0; i < params->Count(); ++i) {
    const TVekParam* p = params->Items(i);
    // Parameters without poStorable are passed over; LoadParams applies the same test before it
    // overwrites one.
    if (p->Options().Contains(poStorable)) SaveParam(c->AppendElement("Param"), *p);
  }
}

void LoadParams(const IRef<IXmlNode>& node, std::string_view container, TVekParams* params,
                TParamsLoading mode, const TParamEvent& onParam) {
  if (!node || !params) return;
  IRef<IXmlNode> c = Container(node, container);
  if (!c) return;
  auto list = c->SelectChildren("Param");
  // With no "Param" to read, the list is left alone, its Enabled state included.
  if (list->Count() == 0) return;
  params->BeginUpdate();
  try {
    for (int i = 0; i < list->Count(); ++i) {
      auto e = list->Element(i);
      const std::string name = e->GetAttr("Name");
      if (name.empty()) continue;
      // Asked before Need, which adds a missing name; afterwards the name would be found in either
      // case.
      const bool isNew = params->IndexOf(name) < 0;
      TVekParam* p = params->Need(name);
      if (p->Options().Contains(poStorable)) LoadParam(e, *p, name);
      if (isNew) {
        // a name new to the list stays when every listed one is wanted, or when the callback takes it
        bool accept = mode == plAllListed;
        // The mode gives the first answer and the callback may change it. It runs after LoadParam,
        // so it sees the parameter with its loaded values, and only for names that were new.
        if (onParam) onParam(p, accept);
        if (!accept) {
          // A refused parameter is taken out again. If Delete raises, the parameter stays and
          // loading goes on with the next one.
          try {
            params->Delete(p->Index());
          } catch (...) {
          }
        }
      }
    }
  } catch (...) {
    params->EndUpdate();
    throw;
  }
  params->EndUpdate();
  params->SetEnabled(c->GetBoolAttr("Enabled", true));
}

// The root element serves as the container, hence the empty name; StrToParams looks for that shape
// first. Null or empty params give a bare "Params" root.
std::string ParamsToStr(const TVekParams* params) {
  auto doc = CreateXmlDocument("Params", "1.0");
  SaveParams(doc->DocumentElement(), "", params);
  return doc->XML();
}

// The text replaces the whole list. A failure at any step empties the list again, parameters
// already loaded included, and the exception does not reach the caller, who sees just an empty
// list.
void StrToParams(const std::string& text, TVekParams* params) {
  if (!params) return;
  try {
    params->Clear();
    auto root = LoadXmlDocumentFromXML(text)->DocumentElement();
    // "Params" may be the root itself or a child of the root.
    IRef<IXmlNode> container = root && root->NodeName() == "Params" ? IRef<IXmlNode>(root) : nullptr;
    if (!container && root) container = root->SelectChild("Params");
    if (!container) throw EXmlError("no \"Params\" element");
    LoadParams(container, "", params, plAllListed);
  } catch (...) {
    try {
      params->Clear();
    } catch (...) {
    }
  }
}

// ---- filters

void SaveFilter(const IRef<IXmlNode>& node, std::string_view container, const TVekFilter* filter,
                bool storeActive) {
  if (!node || !filter || filter->Params().Count() == 0) return;
  IRef<IXmlNode> c = EmptiedContainer(node, container);
  if (storeActive) c->SetBoolAttr("Active", filter->Active());
  SaveParams(c, "", &filter->Params());
}

// The old parameters are cleared only after a container is found, so XML without one leaves the
// filter as it was. Clearing, loading and activation share one EnterChanges and LeaveChanges pair.
// An absent "Active" counts as true, and forceActive overrides a stored false.
void LoadFilter(const IRef<IXmlNode>& node, std::string_view container, TVekFilter* filter,
                bool forceActive) {
  if (!node || !filter) return;
  IRef<IXmlNode> c = Container(node, container);
  if (!c) return;
  filter->EnterChanges();
  try {
    filter->Params().Clear();
    LoadParams(c, "", &filter->Params(), plAllListed);
    filter->SetActive(forceActive || c->GetBoolAttr("Active", true));
  } catch (...) {
    filter->LeaveChanges();
    throw;
  }
  filter->LeaveChanges();
}

// ---- styles

void SaveStyles(const IRef<IXmlNode>& node, TVornaCustomStyles* styles) {
  if (!node || !styles) return;
  ClearNode(node);
  if (styles->HasColor()) node->AppendElement("Color")->SetText(ColorToString(styles->Color()));
  if (styles->HasFont()) {
    const TFont& f = styles->Font();
    auto font = node->AppendElement("Font");
    font->SetAttr("Name", f.Name());
    font->SetIntAttr("Size", f.Size());
    std::string style;
    // Indexed by TFontStyle from fsBold to fsStrikeOut, so the letters must keep that order. Bold
    // with underline is stored as "BU"; LoadStyles goes by the letters alone, in whatever order
    // they come.
    const char letters[] = {'B', 'I', 'U', 'S'};
    for (int s = fsBold; s <= fsStrikeOut; ++s)
      if (f.Style() & FontStyle(TFontStyle(s))) style += letters[s];
    if (!style.empty()) font->SetAttr("Style", style);
    font->SetAttr("Color", ColorToString(f.Color()));
  }
  // Made at the first customized entry, so a style set without any leaves no empty element;
  // "Items" below works the same way.
  IRef<IXmlElement> extent;
  for (const auto& p : styles->ColorsProperties()) {
    if (!p.Colors || !p.Colors->Customized()) continue;
    if (!extent) extent = node->AppendElement("Extent");
    SaveColors(extent, p.Name, *p.Colors);
  }
  IRef<IXmlElement> items;
  for (int i = 0; i < styles->Items().Count(); ++i) {
    TVornaColors* entry = styles->Items().Items(i);
    if (!entry->Customized()) continue;
    if (!items) items = node->AppendElement("Items");
    SaveColors(items, entry->Name(), *entry);
  }
}

void LoadStyles(const IRef<IXmlNode>& node, TVornaCustomStyles* styles) {
  if (!node || !styles) return;
  styles->BeginChanges();
  try {
    if (auto color = node->SelectChild("Color")) {
      // The element's presence decides ownership: "Color" sets the vsvColor bit and its absence
      // clears it, and "Font" does the same for vsvFont.
      styles->SetColor(StringToColor(color->Text()));
      styles->SetOwns(styles->Owns() | Bit(vsvColor));
    } else
      styles->SetOwns(styles->Owns() & ~Bit(vsvColor));
    if (auto font = node->SelectChild("Font")) {
      // Begins as a copy of the current font, so a missing Name, Size or Color keeps its present
      // value. The style instead begins at 0, so a missing "Style" means a plain font.
      TFont f;
      f.Assign(styles->Font());
      f.SetName(font->GetAttr("Name", f.Name()));
      f.SetSize(int(font->GetIntAttr("Size", f.Size())));
      TFontStyles style = 0;
      const std::string letters = font->GetAttr("Style");
      for (char ch : letters) {
        if (ch == 'B') style |= FontStyle(fsBold);
        if (ch == 'I') style |= FontStyle(fsItalic);
        if (ch == 'U') style |= FontStyle(fsUnderline);
        if (ch == 'S') style |= FontStyle(fsStrikeOut);
      }
      f.SetStyle(style);
      if (font->HasAttribute("Color")) f.SetColor(StringToColor(font->GetAttr("Color")));
      styles->SetFont(f);
      styles->SetOwns(styles->Owns() | Bit(vsvFont));
    } else
      styles->SetOwns(styles->Owns() & ~Bit(vsvFont));
    // A property without an item in "Extent" goes back to clDefault, since LoadColors resets on
    // null.
    if (auto extent = node->SelectChild("Extent"))
      for (const auto& p : styles->ColorsProperties())
        if (p.Colors) LoadColors(p.Colors, extent->SelectChild("Item", "Name", p.Name));
    if (auto items = node->SelectChild("Items")) {
      auto list = items->SelectChildren("Item");
      for (int i = 0; i < list->Count(); ++i) {
        auto item = list->Element(i);
        // An item whose name Find does not know is skipped.
        if (TVornaColors* entry = styles->Items().Find(item->GetAttr("Name"))) LoadColors(entry, item);
      }
    }
  } catch (...) {
    // Called while the change bracket is still open, on the failure path too, since some values
    // may have been replaced before the exception.
    styles->ForceChanged();
    styles->LeaveChanges();
    throw;
  }
  styles->ForceChanged();
  styles->LeaveChanges();
}

// ---- toolbar positions

IRef<IXmlElement> TXmlToolbarPositions::Bar(std::string_view toolbar) const {
  return fNode ? fNode->SelectChild("Bar", "Name", toolbar) : nullptr;
}

void TXmlToolbarPositions::WriteInt(std::string_view toolbar, std::string_view value, int data) {
  WriteString(toolbar, value, IntToStr(data));
}

// The first write for a toolbar makes its "Bar"; later writes find it by Name, so one element
// collects all values of that toolbar. WriteInt comes through here as well, with its number as
// text.
void TXmlToolbarPositions::WriteString(std::string_view toolbar, std::string_view value,
                                       std::string_view data) {
  if (!fNode) return;
  IRef<IXmlElement> bar = Bar(toolbar);
  if (!bar) {
    bar = fNode->AppendElement("Bar");
    bar->SetAttr("Name", toolbar);
  }
  bar->SetChildText(value, data);
}

int TXmlToolbarPositions::ReadInt(std::string_view toolbar, std::string_view value, int aDefault) const {
  IRef<IXmlElement> bar = Bar(toolbar);
  if (!bar) return 0;
  auto child = bar->SelectChild(value);
  // LoadInteger also gives aDefault for a child whose text does not convert.
  return child ? LoadInteger(child, aDefault) : aDefault;
}

std::string TXmlToolbarPositions::ReadString(std::string_view toolbar, std::string_view value,
                                             std::string_view aDefault) const {
  IRef<IXmlElement> bar = Bar(toolbar);
  if (!bar) return {};
  return bar->ChildText(value, aDefault);
}

void SaveToolbarPositions(const IRef<IXmlNode>& node,
                          const std::function<void(TXmlToolbarPositions&)>& saver) {
  if (!node || !saver) return;
  // Exists only for this call, so the callback must not keep the reference.
  TXmlToolbarPositions positions(node);
  saver(positions);
}

void LoadToolbarPositions(const IRef<IXmlNode>& node,
                          const std::function<void(TXmlToolbarPositions&)>& loader) {
  if (!node || !loader) return;
  TXmlToolbarPositions positions(node);
  loader(positions);
}

// ---- objects

void SaveObject(const IRef<IXmlNode>& node, IPublished* object, std::string_view props) {
  if (!node) return;
  // Emptied even for a null object, so old content never outlives a save. The recursive calls
  // clear just the child made a moment before.
  ClearNode(node);
  if (!object) return;
  for (const auto& p : SelectProperties(object, props, true)) {
    // A property without a Stored function is written every time.
    if (p.Stored && !p.Stored()) continue;
    switch (p.Kind) {
    case TPublishedKind::pkObject:
    case TPublishedKind::pkStrings: {
      auto child = node->AppendElement(p.Name);
      if (p.GetObject) SaveObject(child, p.GetObject());
      break;
    }
    case TPublishedKind::pkString:
      // Wrapped as a string Variant so that SaveValue picks the "text" attribute and TextToVar
      // does not interpret the string on loading.
      if (p.Get) SaveValue(node->AppendElement(p.Name), Variant(p.Get()));
      break;
    case TPublishedKind::pkOther:
      if (p.GetValue) SaveValue(node->AppendElement(p.Name), p.GetValue());
      break;
    }
  }
}

// A property without a child element keeps its value. Nested objects are filled in place through
// their getter; none is created or replaced, so a null one is passed over by the check at the top.
void LoadObject(const IRef<IXmlNode>& node, IPublished* object, std::string_view props) {
  if (!node || !object) return;
  for (const auto& p : SelectProperties(object, props, false)) {
    auto child = node->SelectChild(p.Name);
    if (!child) continue;
    switch (p.Kind) {
    case TPublishedKind::pkObject:
    case TPublishedKind::pkStrings:
      if (p.GetObject) LoadObject(child, p.GetObject());
      break;
    case TPublishedKind::pkString:
      if (p.Get && p.Set) {
        // The current value is the default, so an element without content sets the property to
        // what it already is.
        Variant v = LoadValue(child, Variant(p.Get()));
        if (!VarIsEmpty(v)) p.Set(VarToStr(v));
      }
      break;
    case TPublishedKind::pkOther:
      if (p.GetValue && p.SetValue) {
        Variant v = LoadValue(child, p.GetValue());
        if (!VarIsEmpty(v)) p.SetValue(v);
      }
      break;
    }
  }
}

// ---- enumerations by name

void SaveEnumName(const IRef<IXmlNode>& node, std::string_view attribute,
                  const std::vector<std::string_view>& names, int ordinal, std::string_view prefix,
                  int maxLength) {
  // An ordinal without a name writes nothing, so LoadEnumName falls back to its default if the
  // attribute was not there before.
  if (!node || ordinal < 0 || ordinal >= int(names.size())) return;
  std::string_view name = names[ordinal];
  // The common prefix is left out of the XML; LoadEnumName puts it back in front before it
  // compares.
  if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  node->SetAttr(attribute, Utf8Copy(name, 0, size_t(maxLength)));
}

int LoadEnumName(const IRef<IXmlNode>& node, std::string_view attribute,
                 const std::vector<std::string_view>& names, std::string_view prefix, int aDefault) {
  if (!node || !node->HasAttribute(attribute)) return aDefault;
  std::string wanted = std::string(prefix) + node->GetAttr(attribute);
  // The comparison ignores case, and text that matches no name gives aDefault, as a missing
  // attribute does.
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], wanted)) return int(i);
  return aDefault;
}

// ---- market

void SaveMarket(const IRef<IXmlNode>& node, TVekMarketType market) {
  SaveEnumName(node, "Market", {MarketTypeNames.begin(), MarketTypeNames.end()}, market, "mkt", 32);
}

TVekMarketType LoadMarket(const IRef<IXmlNode>& node, TVekMarketType aDefault) {
  return TVekMarketType(
      LoadEnumName(node, "Market", {MarketTypeNames.begin(), MarketTypeNames.end()}, "mkt", aDefault));
}

// ---- dialog positions

namespace {

std::optional<int> OptionalInt(const IRef<IXmlElement>& e, std::string_view name) {
  if (!e->HasAttribute(name)) return std::nullopt;
  // Lies outside the int range, so it cannot be mistaken for a stored position. Numbers that do
  // not fit an int count as absent too, not as clamped values.
  constexpr int64_t absent = INT64_MIN;
  int64_t v = e->GetIntAttr(name, absent);
  if (v == absent || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int(v);
}

void SetOptionalInt(const IRef<IXmlElement>& e, std::string_view name, const std::optional<int>& v) {
  if (v) e->SetIntAttr(name, *v);
}

} // namespace

void LoadDialogLayout(const IRef<IXmlNode>& dialogs, TDialogLayout& layout) {
  // Cleared before the null test, so a null node gives an empty layout.
  layout.Dialogs.clear();
  if (!dialogs) return;
  auto list = dialogs->SelectChildren("Dialog");
  for (int i = 0; i < list->Count(); ++i) {
    auto e = list->Element(i);
    TDialogPosition p;
    p.Name = e->GetAttr("Name");
    p.X = OptionalInt(e, "x");
    p.Y = OptionalInt(e, "y");
    p.W = OptionalInt(e, "w");
    p.H = OptionalInt(e, "h");
    p.MainX = OptionalInt(e, "mainX");
    p.MainY = OptionalInt(e, "mainY");
    layout.Dialogs.push_back(std::move(p));
  }
}

void SaveDialogLayout(const IRef<IXmlNode>& dialogs, const TDialogLayout& layout) {
  if (!dialogs) return;
  // The element is rewritten as a whole, so dialogs no longer in the layout disappear. A position
  // part without a value gets no attribute, which OptionalInt reads back as absent.
  ClearNode(dialogs);
  for (const TDialogPosition& p : layout.Dialogs) {
    auto e = dialogs->AppendElement("Dialog");
    e->SetAttr("Name", p.Name);
    SetOptionalInt(e, "x", p.X);
    SetOptionalInt(e, "y", p.Y);
    SetOptionalInt(e, "w", p.W);
    SetOptionalInt(e, "h", p.H);
    SetOptionalInt(e, "mainX", p.MainX);
    SetOptionalInt(e, "mainY", p.MainY);
  }
}

void LoadDialogs(const IRef<IXmlNode>& node) {
  IRef<IXmlElement> dialogs = node ? node->SelectChild("Dialogs") : nullptr;
  if (!dialogs) {
    // The cast names the overload that takes a layout, so the call does not come back into this
    // function; null tells it that there is no stored layout.
    LoadDialogs(static_cast<const TDialogLayout*>(nullptr));
    return;
  }
  TDialogLayout layout;
  LoadDialogLayout(dialogs, layout);
  LoadDialogs(&layout);
}

void SaveDialogs(const IRef<IXmlNode>& node) {
  TDialogLayout layout;
  // Runs without a node as well, then with null in place of a layout.
  SaveDialogs(node ? &layout : nullptr);
  // The "Dialogs" element is made or rewritten only when HeldDialogs() agrees; otherwise what the
  // node already stores stays.
  if (node && HeldDialogs()) SaveDialogLayout(node->EnsureChild("Dialogs"), layout);
}
