#pragma once
// The XML a data window adds to its layout element and its display template: the template's mode,
// columns, options, order and default action, the carry-over of an unbuilt window's layout, and the
// "Closed" mark. Styles, parameters and filters keep the shapes of base/wdXmlUtils.h.
#include <optional>
#include <string>
#include <vector>

#include "grid/VekGrid.h"
#include "platform/xml/zrXML.h"
#include "terminal/shell/wdBaseChildFrame.h"

struct TTemplateColumn {
  std::string Name;
  bool Fixed = false;
  // only when the user gave the column its own width
  std::optional<int> Width;
  bool operator==(const TTemplateColumn&) const = default;
};

// Header, grid and extra grid options of a table window.
struct TTemplateOptions {
  TVornaHeaderOptions Header = 0;
  TVornaGridOptions Grid = 0;
  TVekGridOptions GridEx = 0;
  bool operator==(const TTemplateOptions&) const = default;
};

// "Mode": the element's text, removed for an empty mode.
void SaveTemplateMode(const IRef<IXmlNode>& Template, const std::string& Mode);
std::string LoadTemplateMode(const IRef<IXmlNode>& Template);

// "Columns": emptied, then one "Column" per entry.
void SaveTemplateColumns(const IRef<IXmlNode>& Template, const std::vector<TTemplateColumn>& Columns);
// The "Column" entries; none when "Columns" is missing or empty. A "Width" that is not a number or lies
// outside MinWidth..MaxWidth is dropped (the column keeps its default width).
std::optional<std::vector<TTemplateColumn>> LoadTemplateColumns(const IRef<IXmlNode>& Template, int MinWidth = 1,
                                                                int MaxWidth = 10000);

// "Options": emptied; "Header" and "Global" only where Options differ from Defaults. "RowHilight" is
// not written for a multi-select grid.
void SaveTemplateOptions(const IRef<IXmlNode>& Template, const TTemplateOptions& Options,
                         const TTemplateOptions& Defaults);
// The defaults with what "Options" says (also when it is missing); "RowHilight" is ignored on a
// multi-select grid.
TTemplateOptions LoadTemplateOptions(const IRef<IXmlNode>& Template, const TTemplateOptions& Defaults);

// "Styles@HiliteStep": written only above 0; 0 when missing.
void SaveHiliteStep(const IRef<IXmlNode>& Styles, int Step);
int LoadHiliteStep(const IRef<IXmlNode>& Styles);

// "Order": the element's text; none when missing.
void SaveTemplateOrder(const IRef<IXmlNode>& Template, const std::string& Order);
std::optional<std::string> LoadTemplateOrder(const IRef<IXmlNode>& Template);

// "ContextMenu@DefaultAction": written only when it differs from the design default (removed otherwise);
// none when the template does not name one.
void SaveTemplateDefaultAction(const IRef<IXmlNode>& Template, const std::string& Action,
                               const std::string& DesignDefault);
std::optional<std::string> LoadTemplateDefaultAction(const IRef<IXmlNode>& Template);

// The element a template is read from or written to: the "Template" child in lmComplete and lmLastUsed
// (created when Force), the layout element itself in lmTemplate.
IRef<IXmlNode> TemplateNode(const IRef<IXmlNode>& Layout, TLayoutMode Mode, bool Force);

// A window whose data never arrived keeps the "Filter" and "Template" of the layout it was loaded from,
// and its "Position": in lmLastUsed only "w" and "h", otherwise the whole element while Connected.
void KeepUnbuiltLayout(const IRef<IXmlNode>& Layout, const IRef<IXmlNode>& Loaded, TLayoutMode Mode,
                       bool Connected);

// "Closed": "true" marks a window that is not reopened with the desktop.
void SaveClosed(const IRef<IXmlNode>& Layout, bool Closed);
bool LoadClosed(const IRef<IXmlNode>& Layout);

// "HideDecDigits": comma-separated column names.
void SaveHideDecDigits(const IRef<IXmlNode>& Layout, const std::vector<std::string>& Names);
std::optional<std::vector<std::string>> LoadHideDecDigits(const IRef<IXmlNode>& Layout);

// "Splitter": the article panel's height; Default when missing or not a number.
void SaveSplitter(const IRef<IXmlNode>& Layout, int Height);
int LoadSplitter(const IRef<IXmlNode>& Layout, int Default);
