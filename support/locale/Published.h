#pragma once
// Published properties as explicit tables, so that the translator can set captions, hints and list
// texts by path ("Label1.Caption", "Items.2.Caption") on any object tree: GUI code implements IPublished
// over its widgets, tests over plain objects.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"

class IPublished;

enum class TPublishedKind {
  pkString,  // a text property
  pkStrings, // a string list; Get and Set read and write its whole text (lines joined by CR LF)
  pkObject,  // a class-type property: GetObject gives the object it holds (may be null)
  pkOther,   // any other type; never set by path
};

struct TPublishedProperty {
  std::string Name;
  TPublishedKind Kind = TPublishedKind::pkOther;
  std::function<std::string()> Get;
  std::function<void(const std::string&)> Set; // empty for a read-only property
  std::function<IPublished*()> GetObject;
  // The typed value, for pkOther properties that the XML object shape stores (enumerations and sets
  // by name, Booleans as Booleans); empty for properties that are not stored.
  std::function<Variant()> GetValue = {};
  std::function<void(const Variant&)> SetValue = {};
  // Whether the XML object shape writes the property; always when empty.
  std::function<bool()> Stored = {};
};

class IPublished {
public:
  virtual ~IPublished() = default;
  // Class names from the root class down to the object's own class: {"TObject", ..., "TfmPrint"}.
  virtual std::vector<std::string> ClassChain() const = 0;
  // The published properties, in declaration order, bound to this object.
  virtual std::vector<TPublishedProperty> Properties() = 0;

  // Components have a name and own other components.
  virtual bool IsComponent() const { return false; }
  virtual std::string ComponentName() const { return {}; }
  // The owned component of that name (ASCII case-insensitive), or null.
  virtual IPublished* FindComponent(std::string_view /*name*/) { return nullptr; }

  // Collections hold items.
  virtual bool IsCollection() const { return false; }
  virtual int ItemCount() const { return 0; }
  virtual IPublished* Item(int /*index*/) { return nullptr; }
  // Name of a collection item as lists show it; the class name unless the item says otherwise.
  virtual std::string DisplayName() const;

  std::string ClassName() const;
};

// The property of that name (ASCII case-insensitive) in a property table, or null.
const TPublishedProperty* FindPublishedProperty(const std::vector<TPublishedProperty>& props,
                                                std::string_view name);

// Sets the property path of Object to Value: "Caption", "Font.Name", "Label1.Caption" (owned component),
// "Items.2.Caption" (collection item by index), "Items.Total1.Caption" (by display name reduced to
// 0-9, A-Z, a-z and "_"), "Lines.Text" (a string list's whole text). False when the path names nothing
// settable (a null object or an empty path included); a failing setter raises. With textFallback, a
// missing "Caption" falls back to a "Text" property.
bool SetPublishedPath(IPublished* object, std::string_view path, const std::string& value,
                      bool textFallback = false);
