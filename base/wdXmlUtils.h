#pragma once
// How settings objects are written into XML nodes and read back. Every routine takes a node of the
// XML package; a null node makes it a no-op (loads leave their target alone and return the default),
// except that LoadStrings still empties its list.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"
#include "platform/vcl/Anchors.h"
#include "platform/vcl/Types.h"
#include "grid/action/VekMarketType.h"
#include "platform/xml/zrXML.h"

class IPublished;
class TStrings;
class TVekFilter;
class TVekParam;
class TVekParams;
class TVornaCustomStyles;
struct TDialogLayout;

// ---- node helpers
// Removes all child nodes and all attributes.
void ClearNode(const IRef<IXmlNode>& node);
// Removes the first child element of that name when there is one.
void DropChild(const IRef<IXmlNode>& node, std::string_view name);
// Appends to target a deep copy of every child node of source, in order.
void CopyChildren(const IRef<IXmlNode>& source, const IRef<IXmlNode>& target);
// A copy of the element with its attributes and its children, outside the tree.
IRef<IXmlNode> CloneNode(const IRef<IXmlNode>& node);

// ---- one value on one element: "null"="1", "text" for strings, "value" for everything else
// (VarToText). Writing first drops what an earlier value left; an unassigned value writes nothing.
void SaveValue(const IRef<IXmlNode>& node, const Variant& value);
// "null", "text", "value", then the older form ("type"="null", else the element's own text).
Variant LoadValue(const IRef<IXmlNode>& node, const Variant& aDefault);
Variant LoadValue(const IRef<IXmlNode>& node);
// Never raise: a value that does not convert gives the default.
int LoadInteger(const IRef<IXmlNode>& node, int aDefault);
bool LoadBoolean(const IRef<IXmlNode>& node, bool aDefault);

// ---- geometry
// "x", "y" (only with the origin), "w", "h".
void SaveBounds(const IRef<IXmlNode>& node, const TRect& rect, bool withOrigin);
// Each attribute defaults to the rectangle's current value. Positions are clamped to +-32000, sizes to
// 1..32000 (a size below 1 keeps the current one). With a parent, "snapright"/"snapbottom" stretch the
// size to the parent's edge when that is more than a quarter of the size away.
void LoadBounds(const IRef<IXmlNode>& node, TRect& rect, bool withOrigin, const TRect* parent = nullptr);
// "l", "t", "r", "b", written only for the anchors in the set.
void SaveAnchors(const IRef<IXmlNode>& node, TAnchors anchors);
void LoadAnchors(const IRef<IXmlNode>& node, TAnchors& anchors);

// ---- string lists: a container child with the list object's shape, then one item element per string.
// A list that is also IPublished stores its published properties in the container.
void SaveStrings(const IRef<IXmlNode>& node, TStrings* list, std::string_view container,
                 std::string_view item);
void LoadStrings(const IRef<IXmlNode>& node, TStrings* list, std::string_view container,
                 std::string_view item);

// ---- parameter lists: a container ("Enabled"="0" when the list is off) of one "Param" per storable
// parameter: "Name", the value on the element itself (or an "Items" list of "Item"), "Alias", "Relate"
// (codes of RelationCodes), "Addon" for between, and the flags that differ from the default.
enum TParamsLoading { plOnlyKnown, plAllListed };
// Asked for each parameter new to the list, Accept starting true for plAllListed and false for
// plOnlyKnown; one left unaccepted is removed.
using TParamEvent = std::function<void(TVekParam* param, bool& accept)>;
// The "Relate" code of a relation, and the relation of a code (prNN for one outside 0..11).
int RelationToCode(int relation);
int CodeToRelation(int64_t code);
// container: a child of that name, or empty for the node itself. An empty list writes nothing.
void SaveParams(const IRef<IXmlNode>& node, std::string_view container, const TVekParams* params);
void LoadParams(const IRef<IXmlNode>& node, std::string_view container, TVekParams* params,
                TParamsLoading mode = plAllListed, const TParamEvent& onParam = {});
// A document of root "Params" as XML text, and back; StrToParams never raises (a bad text leaves the
// list cleared and switched off).
std::string ParamsToStr(const TVekParams* params);
void StrToParams(const std::string& text, TVekParams* params);

// ---- filters: the parameter-list shape in the container itself, plus "Active" when asked for.
// A filter without parameters writes nothing.
void SaveFilter(const IRef<IXmlNode>& node, std::string_view container, const TVekFilter* filter,
                bool storeActive);
void LoadFilter(const IRef<IXmlNode>& node, std::string_view container, TVekFilter* filter,
                bool forceActive);

// ---- style sets: "Color", "Font", "Extent" (the colour-entry properties), "Items" (the entries)
void SaveStyles(const IRef<IXmlNode>& node, TVornaCustomStyles* styles);
// Raises EConvertError for a "Color" text that is no colour; the styles' change bracket is closed all
// the same and they always send one change notification.
void LoadStyles(const IRef<IXmlNode>& node, TVornaCustomStyles* styles);

// ---- toolbar positions: one "Bar" element per toolbar ("Name"), one child per stored value.
class TXmlToolbarPositions {
public:
  explicit TXmlToolbarPositions(IRef<IXmlNode> node) : fNode(std::move(node)) {}
  void WriteInt(std::string_view toolbar, std::string_view value, int data);
  void WriteString(std::string_view toolbar, std::string_view value, std::string_view data);
  // 0 / "" when the toolbar has no "Bar"; the default when the value is missing.
  int ReadInt(std::string_view toolbar, std::string_view value, int aDefault) const;
  std::string ReadString(std::string_view toolbar, std::string_view value, std::string_view aDefault) const;

private:
  IRef<IXmlElement> Bar(std::string_view toolbar) const;
  IRef<IXmlNode> fNode;
};
// The toolbar layer's saver or loader runs over the node's positions.
void SaveToolbarPositions(const IRef<IXmlNode>& node,
                          const std::function<void(TXmlToolbarPositions&)>& saver);
void LoadToolbarPositions(const IRef<IXmlNode>& node,
                          const std::function<void(TXmlToolbarPositions&)>& loader);

// ---- published properties: one child per property. props: comma-separated names, empty for all
// (on save all but "Name" and "Tag"). Class-typed properties nest; properties without a stored value
// are skipped.
void SaveObject(const IRef<IXmlNode>& node, IPublished* object, std::string_view props = {});
void LoadObject(const IRef<IXmlNode>& node, IPublished* object, std::string_view props = {});

// ---- an enumeration stored by name: attribute = the name without its prefix, at most maxLength
// characters; read ignoring case, a name that matches nothing gives the default.
void SaveEnumName(const IRef<IXmlNode>& node, std::string_view attribute,
                  const std::vector<std::string_view>& names, int ordinal, std::string_view prefix,
                  int maxLength = 32);
int LoadEnumName(const IRef<IXmlNode>& node, std::string_view attribute,
                 const std::vector<std::string_view>& names, std::string_view prefix, int aDefault);

// ---- market: attribute "Market" = the market type's name without "mkt"; read ignoring case, a name
// that is no market gives the default.
void SaveMarket(const IRef<IXmlNode>& node, TVekMarketType market);
TVekMarketType LoadMarket(const IRef<IXmlNode>& node, TVekMarketType aDefault);

// ---- dialog positions: a "Dialogs" element of "Dialog" elements ("Name", "x", "y", "w", "h", "mainX",
// "mainY"); a missing or malformed attribute reads as absent, and only present values are written.
void LoadDialogLayout(const IRef<IXmlNode>& dialogs, TDialogLayout& layout);
void SaveDialogLayout(const IRef<IXmlNode>& dialogs, const TDialogLayout& layout);
// The held dialog layout becomes node's child "Dialogs" (none when node is null or has no such child).
void LoadDialogs(const IRef<IXmlNode>& node);
// Stores the position of every dialog on the screen that saves it; then, with a node given and a layout
// held, node's child "Dialogs" is made to exist and replaced by the held layout.
void SaveDialogs(const IRef<IXmlNode>& node);
