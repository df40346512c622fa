#pragma once
// XML documents and nodes over pugixml. Every object is reference counted; a missing node is a null
// reference. Names compare case-sensitively. Text is UTF-8 in memory and on save; loading decodes
// the bytes by their byte-order mark or XML declaration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"

// Any failure of the XML layer: malformed text, unknown encoding, a missing required attribute, a
// bad name, a file that cannot be read or written.
QB_DECLARE_EXCEPTION(EXmlError, Exception)

// Malformed text or an encoding that cannot be decoded. Source is the file name or "text".
class EXmlParseError : public EXmlError {
public:
  EXmlParseError(std::string message, std::string source, int line)
      : EXmlError(std::move(message)), Source(std::move(source)), Line(line) {}
  const char* ClassName() const noexcept override { return "EXmlParseError"; }
  std::string Source;
  int Line = 0;
};

enum TXmlNodeType { ntElement, ntText, ntCData, ntComment, ntProcessingInstruction };

class IXmlNode;
class IXmlElement;
class IXmlDocument;

// A snapshot of nodes in document order.
class IXmlNodeList : public virtual IInterface {
public:
  virtual int Count() const = 0;
  virtual IRef<IXmlNode> Item(int index) const = 0;       // null out of range
  virtual IRef<IXmlElement> Element(int index) const = 0; // null out of range or not an element
};

class IXmlNode : public virtual IInterface {
public:
  virtual TXmlNodeType NodeType() const = 0;
  // The element's name; "#text", "#cdata-section", "#comment" or the target of other nodes.
  virtual std::string NodeName() const = 0;
  // The parent element; null for the document element and for nodes outside the tree.
  virtual IRef<IXmlElement> ParentNode() const = 0;
  virtual IRef<IXmlDocument> OwnerDocument() const = 0;
  virtual bool SameNode(const IRef<IXmlNode>& other) const = 0;

  // ---- children
  virtual IRef<IXmlNodeList> ChildNodes() const = 0;
  // Appends Node: moved when it belongs to this document, else a deep copy is appended. Returns
  // the appended node. Raises EXmlError for a node that contains this one.
  virtual IRef<IXmlNode> AppendChild(const IRef<IXmlNode>& node) = 0;
  virtual IRef<IXmlElement> AppendElement(std::string_view name) = 0;
  // The first child element of that name, appended when there is none.
  virtual IRef<IXmlElement> EnsureChild(std::string_view name) = 0;
  virtual IRef<IXmlElement> SelectChild(std::string_view name) const = 0;
  // The first child element of that name whose attribute attrName is attrValue.
  virtual IRef<IXmlElement> SelectChild(std::string_view name, std::string_view attrName,
                                        std::string_view attrValue) const = 0;
  virtual IRef<IXmlNodeList> SelectChildren(std::string_view name) const = 0;
  virtual bool HasChildNodes() const = 0;
  // Takes Node out of this node's children; a node that is not a child is left alone.
  virtual void RemoveChild(const IRef<IXmlNode>& node) = 0;
  virtual void RemoveChildren() = 0;

  // ---- attributes
  virtual bool HasAttribute(std::string_view name) const = 0;
  virtual std::vector<std::pair<std::string, std::string>> Attributes() const = 0;
  virtual std::string GetAttr(std::string_view name, std::string_view aDefault = {}) const = 0;
  // Raises EXmlError naming the element and the attribute when it is absent.
  virtual std::string GetRequiredAttr(std::string_view name) const = 0;
  // "1", "0", "True", "False" in any case; anything else gives the default.
  virtual bool GetBoolAttr(std::string_view name, bool aDefault) const = 0;
  // A decimal integer; anything else gives the default.
  virtual int64_t GetIntAttr(std::string_view name, int64_t aDefault) const = 0;
  // ISO 8601 ("2026-12-17T10:30:00"), else the date-time text of FormatSettings(); else the default.
  virtual TDateTime GetDateTimeAttr(std::string_view name, TDateTime aDefault) const = 0;
  virtual void SetAttr(std::string_view name, std::string_view value) = 0;
  virtual void SetBoolAttr(std::string_view name, bool value) = 0; // "1" / "0"
  virtual void SetIntAttr(std::string_view name, int64_t value) = 0;
  virtual void SetDateTimeAttr(std::string_view name, TDateTime value) = 0;
  virtual void RemoveAttribute(std::string_view name) = 0;
  virtual void RemoveAttributes() = 0;

  // ---- text
  // An element's text is the text of all its descendants in order; setting it replaces the
  // children by one text node. Other nodes: their value.
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual Variant NodeValue() const = 0; // the text as a string variant
  virtual void SetNodeValue(const Variant& value) = 0;
  // The text of the first child element of that name, or the default when there is none.
  virtual std::string ChildText(std::string_view name, std::string_view aDefault = {}) const = 0;
  // Sets the text of the first child element of that name, appended when missing.
  virtual void SetChildText(std::string_view name, std::string_view text) = 0;

  // A copy outside the tree of the same document: with its attributes, and with its descendants when
  // deep.
  virtual IRef<IXmlNode> CloneNode(bool deep) const = 0;
  // The node's XML text, indented by DefaultIndentText.
  virtual std::string XML() const = 0;
};

class IXmlElement : public virtual IXmlNode {};

class IXmlDocument : public virtual IInterface {
public:
  virtual IRef<IXmlElement> DocumentElement() const = 0;
  // A new element of this document, outside the tree until appended.
  virtual IRef<IXmlElement> CreateElement(std::string_view name) = 0;
  virtual std::string Version() const = 0;
  // UTF-8 with the declaration <?xml version="1.0" encoding="UTF-8"?>, indented by DefaultIndentText.
  // Raises EXmlError for a document nested deeper than XmlMaxDepth.
  virtual std::string XML() const = 0;
  // Replaces the file with XML() atomically (WriteFileAtomic); raises EXmlError when it cannot.
  virtual void Save(const std::string& fileName) const = 0;
};

// Indentation per nesting level on save; the application base sets two blanks at start-up.
extern std::string DefaultIndentText;

// Bounds of a document read or written. A text with elements nested deeper than XmlMaxDepth, or
// longer than XmlMaxDocumentBytes (as read and once decoded), is malformed input: EXmlParseError.
// Save and XML() of a document nested deeper raise EXmlError. The defaults are far above anything
// the system writes (a desktop layout nests about fifteen levels).
extern int XmlMaxDepth;            // 256
extern size_t XmlMaxDocumentBytes; // 64 MiB
// The deepest nesting of elements below and including node (1 for an element without children).
int XmlElementDepth(const IRef<IXmlNode>& node);

IRef<IXmlDocument> CreateXmlDocument(std::string_view rootName, std::string_view version = "1.0");
// An element outside any document's tree.
IRef<IXmlElement> CreateXmlElement(std::string_view name);
// Raises EXmlParseError ("text" as the source) for malformed text or an unknown encoding.
IRef<IXmlDocument> LoadXmlDocumentFromXML(std::string_view bytes);
// Raises EXmlError when the file cannot be read, EXmlParseError (the file as the source) when it
// does not parse.
IRef<IXmlDocument> LoadXmlDocument(const std::string& fileName);
// A document compiled into a library (XmlResources.h); raises EXmlError when there is none.
IRef<IXmlDocument> LoadXmlDocument(uint64_t module, std::string_view resourceName);

// The XML text of a Boolean attribute.
inline const char* XmlBoolText(bool value) {
  return value ? "1" : "0";
}
// Reads a Boolean attribute's text; false when it is none of "1", "0", "True", "False".
bool TryXmlTextToBool(std::string_view text, bool& value);
