/*
 * Gives pugixml trees reference-counted interfaces for loading, building, querying, editing and
 * saving XML. Loading from text, a file or a resource ends in Parse, which enforces the size and
 * depth limits, decodes the bytes and has pugixml build the tree in place. Document and node
 * objects of one tree share a TXmlData, so the tree lives until the last of them is gone. Node
 * objects count themselves in Live, and removal consults those counts to choose between freeing a
 * node and parking it under Limbo. Limbo must be added after the top-level nodes, and the
 * document's output leaves it out.
 */
#include "platform/xml/zrXML.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>

#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlEncoding.h"
#include "platform/xml/XmlResources.h"

std::string DefaultIndentText = "  ";
// Applies in both directions: Parse refuses deeper text, and the document's XML refuses to write a
// deeper tree.
int XmlMaxDepth = 256;
// 64 shifted left by 20 is 67108864 bytes. The limit is compared with the file size, with the raw
// bytes and again with the decoded text.
size_t XmlMaxDocumentBytes = size_t(64) << 20;

namespace {

// One document's tree, shared by its document object and every node object. Nodes taken out of the
// tree while some node object still refers into them are kept under Limbo (a hidden child of the
// pugixml document), so no node object ever dangles; unreferenced ones are freed at once.
struct TXmlData {
  // Must not be changed, nor this struct moved, once Doc is parsed: a short string may keep its
  // characters inside the object itself, so even a move could leave names and values pointing
  // elsewhere.
  std::string Buffer; // the parsed text: pugixml parses in place and points into it
  pugi::xml_document Doc;
  pugi::xml_node Limbo;
  std::string Version = "1.0";
  // How many node objects refer to each pugixml node. The key stays valid when a node is moved
  // within the document, because pugixml relinks the same structure instead of copying it.
  std::unordered_map<pugi::xml_node_struct*, int> Live;

  // Called once the top-level nodes are in place; Limbo stays the last child.
  void AddLimbo() { Limbo = Doc.append_child("limbo"); }

  // The document element. Limbo is itself a top-level element, so it has to be excluded by handle;
  // a document with no other element gives an empty node.
  pugi::xml_node Root() const {
    for (pugi::xml_node n = Doc.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && n != Limbo) return n;
    return {};
  }
  // A node counts as containing itself, which AppendChild and Referenced both rely on.
  bool Contains(pugi::xml_node ancestor, pugi::xml_node n) const {
    for (; n; n = n.parent())
      if (n == ancestor) return true;
    return false;
  }
  // Looks at the keys of Live and not at the counts, so an entry has to be erased when its count
  // reaches zero. The cost is the number of live nodes times their depth.
  bool Referenced(pugi::xml_node subtree) const {
    for (const auto& [p, count] : Live)
      if (Contains(subtree, pugi::xml_node(p))) return true;
    return false;
  }
  // The top-level limbo child that holds n, or none when n is in the tree.
  pugi::xml_node LimboTop(pugi::xml_node n) const {
    for (; n; n = n.parent())
      if (n.parent() == Limbo) return n;
    return {};
  }
  // Takes n out of its parent either way. A reference to any descendant is enough to keep the
  // whole subtree: if only a grandchild is held, n moves to Limbo with everything below it, and
  // that grandchild still has its parents.
  void Detach(pugi::xml_node n) {
    if (Referenced(n))
      Limbo.append_move(n);
    else
      n.parent().remove_child(n);
  }
  // Undoes the count taken by the TXmlNode constructor. The count must drop before Referenced is
  // asked, or the node being released would keep its own subtree alive. Nodes still in the tree
  // have no limbo top and are left alone.
  void Release(pugi::xml_node n) {
    auto it = Live.find(n.internal_object());
    if (it != Live.end() && --it->second == 0) Live.erase(it);
    pugi::xml_node top = LimboTop(n);
    if (top && !Referenced(top)) Limbo.remove_child(top);
  }
};

using TDataRef = std::shared_ptr<TXmlData>;

// Bytes from 0x80 up are accepted unread, so the parts of a multi-byte UTF-8 character pass
// without decoding. The unsigned parameter also keeps isalpha from getting a negative value, which
// would be undefined.
bool IsNameStart(unsigned char c) {
  return c == '_' || c == ':' || std::isalpha(c) || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.';
}

// pugixml stores and writes names as given, so a name with a blank or a bracket would produce
// broken markup. "a1" passes; "1a" and the empty name throw.
void CheckName(std::string_view name, const char* what) {
  bool ok = !name.empty() && IsNameStart(name[0]);
  for (size_t i = 1; ok && i < name.size(); ++i)
    ok = IsNameChar(name[i]);
  if (!ok) throw EXmlError(Format("\"%s\" is not a valid XML %s name", {name, what}));
}

// A pugixml name against a view, without measuring the name first.
bool NameIs(const char* name, std::string_view wanted) {
  // With wanted "abc", the name "ab" fails when its terminator meets 'c', and "abcd" fails at the
  // final test for the terminator.
  for (char c : wanted)
    if (*name++ != c) return false;
  return *name == '\0';
}

// An optional sign and digits: no "$" hex, no blanks.
bool IsDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit((unsigned char)c)) return false;
  return true;
}

// The deepest element nesting below and including n, walked without recursion.
int DepthOf(pugi::xml_node top) {
  if (!top) return 0;
  // depth follows every kind of node on the way down so that climbing can undo it, but only
  // elements raise deepest. For <a><b>t</b></a> the text sits at depth 3 and the result is 2.
  int depth = 1, deepest = 1;
  for (pugi::xml_node n = top;;) {
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      if (c.type() == pugi::node_element) deepest = std::max(deepest, ++depth);
      else ++depth;
      continue;
    }
    // Climbs until a sibling is left to visit, stopping at top so that the walk does not stray
    // into the siblings of top itself.
    while (n != top && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n == top) break;
    n = n.next_sibling();
  }
  return deepest;
}

// Parse applies the same limit, so a tree built too deep in code fails here instead of producing a
// document that cannot be loaded again.
void CheckWritableDepth(pugi::xml_node root) {
  if (DepthOf(root) > XmlMaxDepth)
    throw EXmlError(Format("The XML document is nested deeper than %d levels and is not written", {XmlMaxDepth}));
}

class TXmlStringWriter : public pugi::xml_writer {
public:
  std::string Out;
  void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

// pugixml's own declaration is suppressed because TXmlDocument::XML writes one from Version.
constexpr unsigned kFormat = pugi::format_indent | pugi::format_no_declaration;

std::string PrintNode(pugi::xml_node n) {
  TXmlStringWriter w;
  n.print(w, DefaultIndentText.c_str(), kFormat, pugi::encoding_utf8);
  return w.Out;
}

// Joins text and CDATA in document order and passes over comments and processing instructions:
// <a>x<b>y</b>z</a> gives "xyz".
void CollectText(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      out += c.value();
    else if (c.type() == pugi::node_element)
      CollectText(c, out);
  }
}

// Declared ahead because the node list hands out node objects, while the node class in turn
// creates lists.
IRef<IXmlNode> Wrap(const TDataRef& data, pugi::xml_node n);
IRef<IXmlElement> WrapElement(const TDataRef& data, pugi::xml_node n);

// A fixed selection taken when the list is made: children added later do not show up. Node objects
// are created on request, so asking twice for an index gives two objects for one node.
class TXmlNodeList : public TInterfacedObject, public IXmlNodeList {
public:
  TXmlNodeList(TDataRef data, std::vector<pugi::xml_node> nodes)
      : FData(std::move(data)), FNodes(std::move(nodes)) {}
  int Count() const override { return int(FNodes.size()); }
  IRef<IXmlNode> Item(int index) const override {
    if (index < 0 || index >= Count()) return nullptr;
    return Wrap(FData, FNodes[index]);
  }
  // Gives null for an index out of range and also for a text, comment or other non-element node,
  // where Item would return an object.
  IRef<IXmlElement> Element(int index) const override {
    if (index < 0 || index >= Count()) return nullptr;
    return WrapElement(FData, FNodes[index]);
  }

private:
  TDataRef FData;
  std::vector<pugi::xml_node> FNodes;
};

class TXmlDocument;

class TXmlNode : public TInterfacedObject, public IXmlElement {
public:
  // Every object adds one to its node's count and the destructor takes it back, so two objects for
  // one node count as two.
  TXmlNode(TDataRef data, pugi::xml_node node) : FData(std::move(data)), FNode(node) {
    ++FData->Live[FNode.internal_object()];
  }
  ~TXmlNode() override { FData->Release(FNode); }

  pugi::xml_node Node() const { return FNode; }
  const TDataRef& Data() const { return FData; }

  TXmlNodeType NodeType() const override {
    switch (FNode.type()) {
    case pugi::node_pcdata:
      return ntText;
    case pugi::node_cdata:
      return ntCData;
    case pugi::node_comment:
      return ntComment;
    case pugi::node_pi:
      return ntProcessingInstruction;
    default:
      return ntElement;
    }
  }
  std::string NodeName() const override {
    switch (FNode.type()) {
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    default:
      return FNode.name();
    }
  }
  // The document element and the top of a detached subtree both report no parent; the document
  // node and Limbo stay hidden from callers.
  IRef<IXmlElement> ParentNode() const override {
    pugi::xml_node p = FNode.parent();
    if (!p || p == FData->Limbo || p.type() == pugi::node_document) return nullptr;
    return WrapElement(FData, p);
  }
  IRef<IXmlDocument> OwnerDocument() const override;
  // Compares the underlying nodes, since two different objects may stand for the same one.
  bool SameNode(const IRef<IXmlNode>& other) const override {
    auto* o = dynamic_cast<const TXmlNode*>(other.get());
    return o && o->FNode == FNode;
  }

  IRef<IXmlNodeList> ChildNodes() const override {
    std::vector<pugi::xml_node> v;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
      v.push_back(c);
    return IRef<IXmlNodeList>(new TXmlNodeList(FData, std::move(v)));
  }
  // Within one document the node itself moves and the argument is returned. A node of another
  // document is copied and the copy is returned, so the caller must go on with the result: the
  // argument still refers to the original. Null gives null.
  IRef<IXmlNode> AppendChild(const IRef<IXmlNode>& node) override {
    auto* o = dynamic_cast<TXmlNode*>(node.get());
    if (!o) return nullptr;
    if (o->FData == FData) {
      // Moving a node below itself would cut the subtree off from the tree in a loop.
      if (FData->Contains(o->FNode, FNode))
        throw EXmlError("A node cannot be appended to itself or its descendant");
      if (o->FNode.parent() == FNode && o->FNode == FNode.last_child()) return node;
      // pugixml returns an empty node when the target cannot hold children, as with text or a
      // comment.
      if (!FNode.append_move(o->FNode)) throw EXmlError("The node cannot be appended here");
      return node;
    }
    pugi::xml_node c = FNode.append_copy(o->FNode);
    if (!c) throw EXmlError("The node cannot be appended here");
    return Wrap(FData, c);
  }
  IRef<IXmlElement> AppendElement(std::string_view name) override {
    CheckName(name, "element");
    pugi::xml_node c = FNode.append_child(std::string(name).c_str());
    if (!c) throw EXmlError(Format("An element \"%s\" cannot be appended here", {name}));
    return WrapElement(FData, c);
  }
  // The name is validated only when a child has to be created, by AppendElement.
  IRef<IXmlElement> EnsureChild(std::string_view name) override {
    if (auto c = FindChild(name)) return WrapElement(FData, c);
    return AppendElement(name);
  }
  IRef<IXmlElement> SelectChild(std::string_view name) const override {
    pugi::xml_node c = FindChild(name);
    return c ? WrapElement(FData, c) : nullptr;
  }
  // The first child element that satisfies both conditions. A missing attribute does not match,
  // even when attrValue is empty.
  IRef<IXmlElement> SelectChild(std::string_view name, std::string_view attrName,
                                std::string_view attrValue) const override {
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling()) {
      if (!IsElementNamed(c, name)) continue;
      pugi::xml_attribute a = FindAttr(c, attrName);
      if (a && std::string_view(a.value()) == attrValue) return WrapElement(FData, c);
    }
    return nullptr;
  }
  IRef<IXmlNodeList> SelectChildren(std::string_view name) const override {
    std::vector<pugi::xml_node> v;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
      if (IsElementNamed(c, name)) v.push_back(c);
    return IRef<IXmlNodeList>(new TXmlNodeList(FData, std::move(v)));
  }
  bool HasChildNodes() const override { return bool(FNode.first_child()); }
  // Does nothing for null, for a node of another document and for one that is not a direct child.
  void RemoveChild(const IRef<IXmlNode>& node) override {
    auto* o = dynamic_cast<TXmlNode*>(node.get());
    if (!o || o->FData != FData || o->FNode.parent() != FNode) return;
    FData->Detach(o->FNode);
  }
  void RemoveChildren() override {
    // Detach unlinks the first child whether it frees or parks it, so the loop comes to an end.
    while (pugi::xml_node c = FNode.first_child())
      FData->Detach(c);
  }

  bool HasAttribute(std::string_view name) const override { return bool(FindAttr(FNode, name)); }
  std::vector<std::pair<std::string, std::string>> Attributes() const override {
    std::vector<std::pair<std::string, std::string>> v;
    for (pugi::xml_attribute a = FNode.first_attribute(); a; a = a.next_attribute())
      v.emplace_back(a.name(), a.value());
    return v;
  }
  std::string GetAttr(std::string_view name, std::string_view aDefault) const override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    return a ? std::string(a.value()) : std::string(aDefault);
  }
  std::string GetRequiredAttr(std::string_view name) const override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    if (!a) throw EXmlError(Format("Element \"%s\" has no attribute \"%s\"", {NodeName(), name}));
    return a.value();
  }
  bool GetBoolAttr(std::string_view name, bool aDefault) const override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    // Left unset on purpose of the conditional below: it is read only after the conversion has
    // succeeded.
    bool v;
    return a && TryXmlTextToBool(a.value(), v) ? v : aDefault;
  }
  int64_t GetIntAttr(std::string_view name, int64_t aDefault) const override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    if (!a) return aDefault;
    int64_t v;
    // The digit test comes first, so "$1F" or " 5" gives the default whatever the conversion would
    // accept.
    return IsDecimal(a.value()) && TryStrToInt64(a.value(), v) ? v : aDefault;
  }
  TDateTime GetDateTimeAttr(std::string_view name, TDateTime aDefault) const override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    if (!a) return aDefault;
    TDateTime v;
    // ISO 8601, the form SetDateTimeAttr writes, is tried before the looser conversion, and text
    // that neither accepts gives the default.
    if (TryISO8601ToDate(a.value(), v, false)) return v;
    if (TryStrToDateTime(a.value(), v)) return v;
    return aDefault;
  }
  void SetAttr(std::string_view name, std::string_view value) override {
    pugi::xml_attribute a = FindAttr(FNode, name);
    if (!a) {
      // An existing attribute was found by this very name, so only a new one needs the check.
      CheckName(name, "attribute");
      a = FNode.append_attribute(std::string(name).c_str());
    }
    a.set_value(std::string(value).c_str());
  }
  void SetBoolAttr(std::string_view name, bool value) override { SetAttr(name, XmlBoolText(value)); }
  void SetIntAttr(std::string_view name, int64_t value) override { SetAttr(name, IntToStr(value)); }
  void SetDateTimeAttr(std::string_view name, TDateTime value) override {
    SetAttr(name, FormatISO8601(value, 'T', MilliSecondOf(value) != 0));
  }
  void RemoveAttribute(std::string_view name) override {
    if (pugi::xml_attribute a = FindAttr(FNode, name)) FNode.remove_attribute(a);
  }
  void RemoveAttributes() override { FNode.remove_attributes(); }

  std::string Text() const override {
    if (FNode.type() != pugi::node_element) return FNode.value();
    std::string s;
    CollectText(FNode, s);
    return s;
  }
  // On an element this replaces all children, including child elements, with one text node; empty
  // text leaves no child at all. Child nodes still held by callers survive in Limbo.
  void SetText(std::string_view text) override {
    std::string t(text);
    if (FNode.type() != pugi::node_element) {
      FNode.set_value(t.c_str());
      return;
    }
    RemoveChildren();
    if (!t.empty()) FNode.append_child(pugi::node_pcdata).set_value(t.c_str());
  }
  Variant NodeValue() const override { return Variant(Text()); }
  void SetNodeValue(const Variant& value) override { SetText(VarToStr(value)); }
  // The default stands in for a missing child only; a child that is present but empty gives an
  // empty string.
  std::string ChildText(std::string_view name, std::string_view aDefault) const override {
    pugi::xml_node c = FindChild(name);
    if (!c) return std::string(aDefault);
    std::string s;
    CollectText(c, s);
    return s;
  }
  void SetChildText(std::string_view name, std::string_view text) override {
    EnsureChild(name)->SetText(text);
  }

  // The clone starts out in Limbo, without a parent, and is freed with its last node object unless
  // it is appended somewhere. A shallow clone of an element takes the name and attributes but no
  // children.
  IRef<IXmlNode> CloneNode(bool deep) const override {
    pugi::xml_node c;
    if (deep || FNode.type() != pugi::node_element) {
      c = FData->Limbo.append_copy(FNode);
    } else {
      c = FData->Limbo.append_child(FNode.name());
      for (pugi::xml_attribute a = FNode.first_attribute(); a; a = a.next_attribute())
        c.append_copy(a);
    }
    return Wrap(FData, c);
  }
  std::string XML() const override { return PrintNode(FNode); }

private:
  static bool IsElementNamed(pugi::xml_node c, std::string_view name) {
    return c.type() == pugi::node_element && NameIs(c.name(), name);
  }
  static pugi::xml_attribute FindAttr(pugi::xml_node n, std::string_view name) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (NameIs(a.name(), name)) return a;
    return {};
  }
  pugi::xml_node FindChild(std::string_view name) const {
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
      if (IsElementNamed(c, name)) return c;
    return {};
  }

  TDataRef FData;
  pugi::xml_node FNode;
};

class TXmlDocument : public TInterfacedObject, public IXmlDocument {
public:
  explicit TXmlDocument(TDataRef data) : FData(std::move(data)) {}
  IRef<IXmlElement> DocumentElement() const override {
    pugi::xml_node r = FData->Root();
    return r ? WrapElement(FData, r) : nullptr;
  }
  // The new element waits in Limbo until AppendChild moves it into the tree.
  IRef<IXmlElement> CreateElement(std::string_view name) override {
    CheckName(name, "element");
    return WrapElement(FData, FData->Limbo.append_child(std::string(name).c_str()));
  }
  std::string Version() const override { return FData->Version; }
  std::string XML() const override {
    CheckWritableDepth(FData->Root());
    std::string s = "<?xml version=\"" + FData->Version + "\" encoding=\"UTF-8\"?>\n";
    // Top-level nodes are printed one by one, so comments and processing instructions around the
    // document element are kept while Limbo is skipped.
    for (pugi::xml_node n = FData->Doc.first_child(); n; n = n.next_sibling())
      if (n != FData->Limbo && n.type() != pugi::node_declaration) s += PrintNode(n);
    return s;
  }
  void Save(const std::string& fileName) const override {
    try {
      // The text is complete before WriteFileAtomic is called, so a tree that is too deep throws
      // before any writing begins.
      WriteFileAtomic(fileName, XML());
    } catch (const EStreamError& e) {
      throw EXmlError(e.Message);
    }
  }

private:
  TDataRef FData;
};

// Defined here because it needs the complete TXmlDocument. Each call makes a new object over the
// same shared data.
IRef<IXmlDocument> TXmlNode::OwnerDocument() const {
  return IRef<IXmlDocument>(new TXmlDocument(FData));
}

IRef<IXmlNode> Wrap(const TDataRef& data, pugi::xml_node n) {
  if (!n) return nullptr;
  return IRef<IXmlNode>(static_cast<IXmlElement*>(new TXmlNode(data, n)));
}

// Unlike Wrap, gives null for a node that is not an element.
IRef<IXmlElement> WrapElement(const TDataRef& data, pugi::xml_node n) {
  if (!n || n.type() != pugi::node_element) return nullptr;
  return IRef<IXmlElement>(new TXmlNode(data, n));
}

// The offset of the first start tag nested deeper than maxDepth, or npos. A scan of the markup only:
// comments, CDATA sections, processing instructions, declarations and quoted attribute values are
// skipped; whether the text is well-formed is pugixml's to say.
size_t TooDeepAt(std::string_view t, int maxDepth) {
  // An unclosed construct yields the end of the text, which ends the scan and leaves the error to
  // pugixml.
  auto skipPast = [&](size_t from, std::string_view end) {
    size_t p = t.find(end, from);
    return p == std::string_view::npos ? t.size() : p + end.size();
  };
  int depth = 0;
  for (size_t i = t.find('<'); i < t.size(); i = t.find('<', i)) {
    std::string_view rest = t.substr(i);
    // Comments and CDATA must be tested before the general "<!" case, which their openings would
    // also match.
    if (rest.substr(0, 4) == "<!--") {
      i = skipPast(i + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      i = skipPast(i + 9, "]]>");
    } else if (rest.substr(0, 2) == "<?") {
      i = skipPast(i + 2, "?>");
    } else if (rest.substr(0, 2) == "<!") {
      // a DOCTYPE's internal subset ends with "]>"
      size_t gt = t.find('>', i), br = t.find('[', i);
      i = br < gt ? skipPast(br, "]>") : skipPast(i, ">");
    } else if (rest.substr(0, 2) == "</") {
      --depth;
      i = skipPast(i, ">");
    } else {
      // With maxDepth 2 and <a><b/><c><d/></c></a>, a and c raise depth to 2, b leaves it
      // unchanged, and d would be level 3, so its offset 10 is returned.
      const size_t start = i++;
      char quote = 0;
      for (; i < t.size(); ++i) {
        const char c = t[i];
        // A '>' inside quotes, as in <a b="x>y">, does not end the tag.
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (i >= t.size()) break;
      // an empty element nests as deep as one with content, but closes at once
      const bool empty = t[i - 1] == '/';
      if (depth + 1 > maxDepth) return start;
      if (!empty) ++depth;
      ++i;
    }
  }
  return std::string_view::npos;
}

[[noreturn]] void FailTooLarge(const std::string& source) {
  throw EXmlParseError(Format("Error in XML %s: the document is larger than %d bytes",
                              {source, int64_t(XmlMaxDocumentBytes)}),
                       source, 1);
}

// The steps build on each other: size, decoding, depth, parsing, then the checks pugixml leaves
// out. source only labels the error messages. With these parse options, text made up solely of
// white space between tags gets no node.
IRef<IXmlDocument> Parse(std::string_view bytes, const std::string& source) {
  if (bytes.size() > XmlMaxDocumentBytes) FailTooLarge(source);
  auto data = std::make_shared<TXmlData>();
  data->Buffer = xmlenc::DecodeXmlBytes(bytes, source);
  // Decoding can enlarge the text, since a character of one byte in a single-byte encoding may
  // take two or more in UTF-8.
  if (data->Buffer.size() > XmlMaxDocumentBytes) FailTooLarge(source);
  // before pugixml builds a node for every level
  if (size_t at = TooDeepAt(data->Buffer, XmlMaxDepth); at != std::string::npos) {
    int line = xmlenc::LineOfOffset(data->Buffer, at);
    throw EXmlParseError(Format("Error in XML %s, line %d: Elements nested deeper than %d levels",
                                {source, line, XmlMaxDepth}),
                         source, line);
  }
  // No DOCTYPE processing and no entities beyond the five predefined ones and character references.
  pugi::xml_parse_result r = data->Doc.load_buffer_inplace(
      data->Buffer.data(), data->Buffer.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi,
      pugi::encoding_utf8);
  // in-place parsing overwrote delimiters: lines are counted on the text as it came
  auto lineOf = [&](ptrdiff_t offset) {
    return offset >= 0 ? xmlenc::LineOfOffset(xmlenc::DecodeXmlBytes(bytes, source), size_t(offset)) : 0;
  };
  if (!r) {
    int line = lineOf(r.offset);
    throw EXmlParseError(Format("Error in XML %s, line %d: %s", {source, line, r.description()}), source,
                         line);
  }
  // pugixml lets these through; they are not well-formed XML
  auto fail = [&](pugi::xml_node at, const char* what) {
    int line = lineOf(at.offset_debug());
    throw EXmlParseError(Format("Error in XML %s, line %d: %s", {source, line, what}), source, line);
  };
  // Only a second element has to be looked for: pugixml already fails on a document without any.
  bool root = false;
  for (pugi::xml_node n = data->Doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (root) fail(n, "More than one document element");
    root = true;
  }
  std::vector<const char*> names;
  for (pugi::xml_node n = data->Doc.first_child(); n;) {
    names.clear();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      names.push_back(a.name());
    // Compares each pair once; the first characters are checked ahead of strcmp to dismiss most
    // pairs cheaply.
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t j = i + 1; j < names.size(); ++j)
        if (names[i][0] == names[j][0] && std::strcmp(names[i], names[j]) == 0)
          fail(n, "Duplicate attribute");
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    // After the last node this climbs past the document node to an empty one, which ends the outer
    // loop.
    while (n && !n.next_sibling())
      n = n.parent();
    if (n) n = n.next_sibling();
  }
  // Has to follow the checks above, or Limbo would be taken for a second document element.
  data->AddLimbo();
  return IRef<IXmlDocument>(new TXmlDocument(data));
}

} // namespace

// Leaves value untouched when it returns false.
bool TryXmlTextToBool(std::string_view text, bool& value) {
  if (text == "1" || SameText(text, "True")) {
    value = true;
    return true;
  }
  if (text == "0" || SameText(text, "False")) {
    value = false;
    return true;
  }
  return false;
}

IRef<IXmlDocument> CreateXmlDocument(std::string_view rootName, std::string_view version) {
  CheckName(rootName, "element");
  auto data = std::make_shared<TXmlData>();
  data->Version = version.empty() ? "1.0" : std::string(version);
  data->Doc.append_child(std::string(rootName).c_str());
  data->AddLimbo();
  return IRef<IXmlDocument>(new TXmlDocument(data));
}

// Null, or a node object of some other implementation, gives 0.
int XmlElementDepth(const IRef<IXmlNode>& node) {
  auto* n = dynamic_cast<const TXmlNode*>(node.get());
  return n ? DepthOf(n->Node()) : 0;
}

// The element belongs to a new document of its own that has no document element. Appending it to
// another document therefore makes a copy, and later edits must go to the node AppendChild
// returns.
IRef<IXmlElement> CreateXmlElement(std::string_view name) {
  CheckName(name, "element");
  auto data = std::make_shared<TXmlData>();
  data->AddLimbo();
  return WrapElement(data, data->Limbo.append_child(std::string(name).c_str()));
}

IRef<IXmlDocument> LoadXmlDocumentFromXML(std::string_view bytes) {
  return Parse(bytes, "text");
}

IRef<IXmlDocument> LoadXmlDocument(const std::string& fileName) {
  std::string bytes;
  try {
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    // Tested before reading, so an oversized file is not pulled into memory; Parse then checks the
    // bytes really read.
    if (f.Size() > int64_t(XmlMaxDocumentBytes)) FailTooLarge(fileName);
    bytes = f.ReadAll();
  } catch (const EStreamError& e) {
    throw EXmlError(e.Message);
  }
  return Parse(bytes, fileName);
}

IRef<IXmlDocument> LoadXmlDocument(uint64_t module, std::string_view resourceName) {
  std::string bytes;
  if (!FindXmlResource(module, resourceName, &bytes))
    throw EXmlError(Format("Resource %s not found", {resourceName}));
  return Parse(bytes, std::string(resourceName));
}
