/*
 * Converts a window's settings to and from XML elements and attributes, as matching Save and Load
 * functions that keep no state of their own. A null node is accepted throughout the public
 * functions: savers then do nothing, and loaders give a default or no value. Columns and options
 * empty their element before writing, so nothing of an earlier save survives beside the new
 * content. TemplateNode finds the element that serves as the template for a layout mode, while
 * KeepUnbuiltLayout copies whole elements from an earlier layout without interpreting them.
 */
#include "terminal/windows/wdDisplayLayout.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* True = "true";

// Removes the child that SelectChild finds and does nothing when there is none. Node must not be
// null; the callers check it first.
void Drop(const IRef<IXmlNode>& Node, std::string_view Name) {
  if (IRef<IXmlElement> c = Node->SelectChild(Name))
    Node->RemoveChild(IRef<IXmlNode>(c.get()));
}

// Bit is a position, not a mask: Bit 3 tests the value 8. It must stay within 0..31.
bool Has(uint32_t Set, int Bit) { return (Set >> Bit) & 1u; }

void Toggle(uint32_t& Set, int Bit, bool On) {
  if (On)
    Set |= 1u << Bit;
  else
    Set &= ~(1u << Bit);
}

} // namespace

void SaveTemplateMode(const IRef<IXmlNode>& Template, const std::string& Mode) {
  if (!Template)
    return;
  if (Mode.empty())
    Drop(Template, "Mode");
  else
    Template->SetChildText("Mode", Mode);
}

std::string LoadTemplateMode(const IRef<IXmlNode>& Template) {
  return Template ? Template->ChildText("Mode") : std::string();
}

void SaveTemplateColumns(const IRef<IXmlNode>& Template, const std::vector<TTemplateColumn>& Columns) {
  if (!Template)
    return;
  IRef<IXmlElement> list = Template->EnsureChild("Columns");
  // EnsureChild may return the element of an earlier save, so its columns and attributes go first.
  // With no Columns the element stays behind empty, which LoadTemplateColumns reports as none.
  list->RemoveChildren();
  list->RemoveAttributes();
  for (const TTemplateColumn& c : Columns) {
    IRef<IXmlElement> e = list->AppendElement("Column");
    e->SetAttr("Name", c.Name);
    // Fixed and Width are written only when set; the loader reads a missing attribute as not fixed
    // and as no width of its own.
    if (c.Fixed)
      e->SetAttr("Fixed", True);
    if (c.Width)
      e->SetIntAttr("Width", *c.Width);
  }
}

std::optional<std::vector<TTemplateColumn>> LoadTemplateColumns(const IRef<IXmlNode>& Template, int MinWidth,
                                                                int MaxWidth) {
  IRef<IXmlElement> list = Template ? Template->SelectChild("Columns") : nullptr;
  if (!list)
    return std::nullopt;
  std::vector<TTemplateColumn> r;
  IRef<IXmlNodeList> items = list->SelectChildren("Column");
  for (int i = 0; i < items->Count(); ++i) {
    IRef<IXmlElement> e = items->Element(i);
    if (!e)
      continue;
    TTemplateColumn c;
    c.Name = e->GetAttr("Name");
    c.Fixed = e->GetBoolAttr("Fixed", false);
    int w = 0;
    // With the default limits "0" and "10001" leave Width unset and "10000" is taken. The column
    // itself is kept either way.
    if (e->HasAttribute("Width") && TryStrToInt(e->GetAttr("Width"), w) && w >= MinWidth && w <= MaxWidth)
      c.Width = w;
    r.push_back(std::move(c));
  }
  // No usable entry counts as nothing saved, so a caller that gets a list can rely on at least one
  // column.
  if (r.empty())
    return std::nullopt;
  return r;
}

void SaveTemplateOptions(const IRef<IXmlNode>& Template, const TTemplateOptions& Options,
                         const TTemplateOptions& Defaults) {
  if (!Template)
    return;
  IRef<IXmlElement> opts = Template->EnsureChild("Options");
  opts->RemoveChildren();
  opts->RemoveAttributes();
  // The header set is compared as a whole, but the attributes describe the state in Options, not
  // the single bits that differ.
  if (Options.Header != Defaults.Header) {
    IRef<IXmlElement> h = opts->AppendElement("Header");
    if (!Has(Options.Header, vhoVisible))
      h->SetAttr("Hidden", True);
    if (Has(Options.Header, vhoWordWrap))
      h->SetAttr("WordWrap", True);
    if (Has(Options.Header, vhoTinySize))
      h->SetAttr("Tiny", True);
  }
  // Stays null until the grid or the extra options need it, so both groups share one "Global"
  // element instead of appending two.
  IRef<IXmlElement> g;
  if (Options.Grid != Defaults.Grid) {
    g = opts->AppendElement("Global");
    // The line options are written only when off, the other grid options only when on.
    // LoadTemplateOptions mirrors this by reading the lines with a default of true.
    if (!Has(Options.Grid, vgoColLines))
      g->SetAttr("ColLines", "false");
    if (!Has(Options.Grid, vgoRowLines))
      g->SetAttr("RowLines", "false");
    if (Has(Options.Grid, vgoIndicator))
      g->SetAttr("Indicator", True);
    if (Has(Options.Grid, vgoFitWidth))
      g->SetAttr("FitWidth", True);
    if (Has(Options.Grid, vgoRowHilight) && !Has(Options.Grid, vgoMultiSelect))
      g->SetAttr("RowHilight", True);
  }
  if (Options.GridEx != Defaults.GridEx) {
    if (!g)
      g = opts->AppendElement("Global");
    if (Has(Options.GridEx, egoSkipRendering))
      g->SetAttr("SkipRendering", True);
  }
}

TTemplateOptions LoadTemplateOptions(const IRef<IXmlNode>& Template, const TTemplateOptions& Defaults) {
  TTemplateOptions r = Defaults;
  IRef<IXmlElement> opts = Template ? Template->SelectChild("Options") : nullptr;
  IRef<IXmlElement> h = opts ? opts->SelectChild("Header") : nullptr;
  IRef<IXmlElement> g = opts ? opts->SelectChild("Global") : nullptr;
  // A null element yields the default, so a missing "Options", "Header" or "Global" needs no
  // separate case. Each call passes the default that triggers no change, which leaves the bit as
  // Defaults has it.
  auto flag = [](const IRef<IXmlElement>& e, const char* name, bool def) {
    return e ? e->GetBoolAttr(name, def) : def;
  };
  if (flag(h, "Hidden", false))
    Toggle(r.Header, vhoVisible, false);
  if (flag(h, "WordWrap", false))
    Toggle(r.Header, vhoWordWrap, true);
  if (flag(h, "Tiny", false))
    Toggle(r.Header, vhoTinySize, true);
  if (flag(g, "Indicator", false))
    Toggle(r.Grid, vgoIndicator, true);
  if (flag(g, "FitWidth", false))
    Toggle(r.Grid, vgoFitWidth, true);
  if (flag(g, "RowHilight", false) && !Has(r.Grid, vgoMultiSelect))
    Toggle(r.Grid, vgoRowHilight, true);
  if (!flag(g, "ColLines", true))
    Toggle(r.Grid, vgoColLines, false);
  if (!flag(g, "RowLines", true))
    Toggle(r.Grid, vgoRowLines, false);
  if (flag(g, "SkipRendering", false))
    r.GridEx |= VekGridOption(egoSkipRendering);
  return r;
}

void SaveHiliteStep(const IRef<IXmlNode>& Styles, int Step) {
  if (!Styles)
    return;
  // A step of 0 or less removes the attribute, so -3 is read back as 0.
  if (Step > 0)
    Styles->SetIntAttr("HiliteStep", Step);
  else
    Styles->RemoveAttribute("HiliteStep");
}

int LoadHiliteStep(const IRef<IXmlNode>& Styles) {
  return Styles ? int(Styles->GetIntAttr("HiliteStep", 0)) : 0;
}

void SaveTemplateOrder(const IRef<IXmlNode>& Template, const std::string& Order) {
  if (Template)
    Template->SetChildText("Order", Order);
}

std::optional<std::string> LoadTemplateOrder(const IRef<IXmlNode>& Template) {
  IRef<IXmlElement> e = Template ? Template->SelectChild("Order") : nullptr;
  // Only a missing element gives none; one that is present but has no text gives an empty string.
  if (!e)
    return std::nullopt;
  return e->Text();
}

void SaveTemplateDefaultAction(const IRef<IXmlNode>& Template, const std::string& Action,
                               const std::string& DesignDefault) {
  if (!Template)
    return;
  // The comparison ignores case, so "Open" and "OPEN" count as the same action. Dropping the
  // element lets the window follow its design default.
  if (CompareText(Action, DesignDefault) == 0) {
    Drop(Template, "ContextMenu");
    return;
  }
  // An empty Action that differs from the design default is written as an empty attribute. The
  // loader tests for the attribute's presence, so this stays distinct from a template that names
  // no action.
  Template->EnsureChild("ContextMenu")->SetAttr("DefaultAction", Action);
}

std::optional<std::string> LoadTemplateDefaultAction(const IRef<IXmlNode>& Template) {
  IRef<IXmlElement> e = Template ? Template->SelectChild("ContextMenu") : nullptr;
  if (!e || !e->HasAttribute("DefaultAction"))
    return std::nullopt;
  return e->GetAttr("DefaultAction");
}

IRef<IXmlNode> TemplateNode(const IRef<IXmlNode>& Layout, TLayoutMode Mode, bool Force) {
  if (!Layout)
    return nullptr;
  if (Mode == lmTemplate)
    return Layout;
  // Without Force the result can be null, which the template functions above accept. In lmTemplate
  // Force plays no part, as the layout itself is returned.
  IRef<IXmlElement> t = Force ? Layout->EnsureChild("Template") : Layout->SelectChild("Template");
  return t ? IRef<IXmlNode>(t.get()) : nullptr;
}

void KeepUnbuiltLayout(const IRef<IXmlNode>& Layout, const IRef<IXmlNode>& Loaded, TLayoutMode Mode,
                       bool Connected) {
  if (!Layout || !Loaded)
    return;
  for (const char* name : {"Filter", "Template"}) {
    IRef<IXmlElement> old = Loaded->SelectChild(name);
    if (!old)
      continue;
    // The element already in Layout goes first, so the name does not occur twice. The deep copy
    // leaves Loaded intact, and a name missing in Loaded leaves Layout's own element alone.
    Drop(Layout, name);
    Layout->AppendChild(old->CloneNode(true));
  }
  IRef<IXmlElement> oldPos = Loaded->SelectChild("Position");
  if (!oldPos)
    return;
  if (Mode == lmLastUsed) {
    // Only the size is merged into the position, so other attributes Layout already has there
    // survive. A missing "w" or "h" is not written.
    IRef<IXmlElement> pos = Layout->EnsureChild("Position");
    for (const char* a : {"w", "h"})
      if (oldPos->HasAttribute(a))
        pos->SetAttr(a, oldPos->GetAttr(a));
  } else if (Connected) {
    Drop(Layout, "Position");
    Layout->AppendChild(oldPos->CloneNode(true));
  }
}

void SaveClosed(const IRef<IXmlNode>& Layout, bool Closed) {
  if (!Layout)
    return;
  if (Closed)
    Layout->SetAttr("Closed", True);
  else
    Layout->RemoveAttribute("Closed");
}

bool LoadClosed(const IRef<IXmlNode>& Layout) { return Layout && Layout->GetBoolAttr("Closed", false); }

void SaveHideDecDigits(const IRef<IXmlNode>& Layout, const std::vector<std::string>& Names) {
  if (!Layout)
    return;
  std::string text;
  // The comma comes before every name but the first: "Bid" and "Ask" give "Bid,Ask".
  for (const std::string& n : Names)
    text += (text.empty() ? "" : ",") + n;
  Layout->SetChildText("HideDecDigits", text);
}

std::optional<std::vector<std::string>> LoadHideDecDigits(const IRef<IXmlNode>& Layout) {
  IRef<IXmlElement> e = Layout ? Layout->SelectChild("HideDecDigits") : nullptr;
  if (!e)
    return std::nullopt;
  TStringList list;
  list.SetCommaText(e->Text());
  std::vector<std::string> r;
  // Blank entries are skipped, so "Bid,,Ask" gives two names. An element without names gives an
  // empty list, not none.
  for (int i = 0; i < list.Count(); ++i)
    if (!Trim(list[i]).empty())
      r.push_back(Trim(list[i]));
  return r;
}

void SaveSplitter(const IRef<IXmlNode>& Layout, int Height) {
  if (Layout)
    Layout->SetIntAttr("Splitter", Height);
}

int LoadSplitter(const IRef<IXmlNode>& Layout, int Default) {
  int v = Default;
  // A number is returned as it stands, without a range check. After a failed conversion Default is
  // returned rather than v, so the result does not depend on what the conversion left there.
  if (Layout && Layout->HasAttribute("Splitter") && TryStrToInt(Layout->GetAttr("Splitter"), v))
    return v;
  return Default;
}
