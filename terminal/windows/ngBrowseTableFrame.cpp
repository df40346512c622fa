/*
 * Takes a table window from its context's code to a bound grid. Display acquires the resource on
 * the first call and keeps it in fRes; as soon as that resource reports its table built, BindTable
 * adjusts fields, order and filter, selects a view of the table and loads the last-used layout. A
 * later Display, such as the one after a resource switch, skips the acquisition and binds again.
 * Columns with hidden decimals are listed by mapping in fHideDecDigits, and each grid column's Tag
 * mirrors that list for the text handler.
 */
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdVekFormat.h"

#include <algorithm>

#include <QMenu>

#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/action/VekActionBase.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/windows/wdDisplayLayout.h"

namespace {

constexpr const char* UnknownResource = "Acquired frame is of unknown type.";
constexpr const char* ObsoleteSecs = "Some securities tables could not be presented since they are not traded now";

void RemoveField(TStringList& Fields, TStringList& Hidden, const char* Name) {
  // an empty list shows every column: the column is hidden instead
  if (Fields.Count() == 0) {
    // BindTable can run more than once for a context, so the name must not be added twice.
    if (Hidden.IndexOf(Name) < 0)
      Hidden.Add(Name);
    return;
  }
  // Runs backwards so that a deletion does not shift entries still to be visited; Trim also
  // matches names written with blanks after a comma.
  for (int i = Fields.Count() - 1; i >= 0; --i)
    if (CompareText(Trim(Fields[i]), Name) == 0)
      Fields.Delete(i);
}

} // namespace

const TChildClass& TfrBrowseTable::Class() {
  static const TChildClass cls("TfrBrowseTable", &TfrBaseBrowse::Class(), [](QWidget* o) { return new TfrBrowseTable(o); });
  return cls;
}

TfrBrowseTable::TfrBrowseTable(QWidget* owner) : TfrBaseBrowse(owner) {
  AddClassName("TfrBrowseTable");
  miRTDE = ContentMenu->addAction("Export...");
  miRTDE->setObjectName("miRTDE");
  ContentMenu->insertAction(RefreshTable, miRTDE);
  // The action is looked up at each click. Update runs first so that isEnabled reflects the
  // current state; without the action, or with it disabled, the click does nothing.
  QObject::connect(miRTDE, &QAction::triggered, this, [this] {
    // the main window's "Export Table..." (its export module's action)
    if (auto* a = window()->findChild<TVekCustomAction*>("RTDECreateCurrent"))
      if (a->Update(), a->isEnabled()) a->Execute();
  });
  HideDecimals = HeaderMenu->addAction("Hide Decimals");
  HideDecimals->setObjectName("HideDecimals");
  HideDecimals->setCheckable(true);
  HeaderMenu->insertAction(SetupSeparator, HideDecimals);
  HideDecimals->setVisible(false);
  QObject::connect(HideDecimals, &QAction::triggered, this, [this] { HideDecimalsClick(); });
  Grid->OnGetText = [this](TCustomVekGrid*, TVekGridColumn* c, TVekRecord*, std::string& t) { GridGetText(c, t); };
  CreateUrlBar();
}

TfrBrowseTable::~TfrBrowseTable() { ForgetResource(); }

// Unregisters the window from the resource before dropping the reference. Does nothing without a
// resource, so the destructor may follow an earlier call.
void TfrBrowseTable::ForgetResource() {
  if (fRes)
    fRes->Release(this);
  fRes.reset();
}

// The comparison is exact and case-sensitive: "Secs" is known, "secs" is not.
bool TfrBrowseTable::KnownCode(const std::string& Code) {
  for (const char* c : {"HistByDate", "HistByPeriod", "Listing", "Secs", "AllTrades", "SecTrades", "Quotes",
                        "Turnover", "News"})
    if (Code == c)
      return true;
  return false;
}

void TfrBrowseTable::Display() {
  IRef<IInterface> trace = Logger().TraceMethod(LOG_LEVEL_TRACE, "TfrBrowseTable.Display");
  if (!fContext)
    return;
  if (!fRes) {
    std::string code = fContext->GetCode();
    IDisplaySources* sources = DisplaySources();
    // An unknown code and missing sources end alike: fRes stays null, so a later Display tries
    // again.
    if (!KnownCode(code) || !sources) {
      MessageDlg(this, Translator().Translate("BaseBrowse", "UnknwnResource", UnknownResource), mtError, {mrOk});
      return;
    }
    fRes = sources->Acquire(code, fContext.get(), this);
    if (!fRes) {
      MessageDlg(this, Translator().Translate("BaseBrowse", "UnknwnResource", UnknownResource), mtError, {mrOk});
      return;
    }
    // The resource is given up before the message box opens, and fNotToReopen is set before the
    // throw, so that a layout saved afterwards already carries the flag.
    if (code == "Secs" && sources->AllowEmptyStatics(fRes.get())) {
      ForgetResource();
      MessageDlg(this, Translator().Translate("BaseBrowse", "ObsoleteSecs", ObsoleteSecs), mtError, {mrOk});
      fNotToReopen = true;
      throw EDisplayAborted(ObsoleteSecs);
    }
    TfrBaseDisplay::Display();
  }
  // A resource that is not built yet leaves the grid unbound; a later Display does the binding.
  if (fRes && fRes->Built())
    BindTable();
  if (fRes) {
    SetForbidden(fRes->Forbidden());
    SetDelayed(fRes->Delayed());
  }
}

// Needs both fContext and a built fRes. It may run repeatedly for one window, so its steps replace
// earlier settings instead of piling up.
void TfrBrowseTable::BindTable() {
  TTableResourceKind kind = fRes->Kind();
  fContext->SetTable(fRes->Table());
  UpdatePopupMenu(PopupPart(ppActions) | PopupPart(ppTemplates) | PopupPart(ppFilters));
  if (kind == trkSecs && fRes->MarketId() > 0) {
    Grid->SetOptions(Grid->Options() | GridOption(vgoDragRows));
    DefaultGridOptions |= GridOption(vgoDragRows);
  }
  if (kind == trkTurnover && fRes->MarketId() == 0) {
    Grid->SetOptions(Grid->Options() | GridOption(vgoHideSort));
    DefaultGridOptions |= GridOption(vgoHideSort);
  }
  TStringList* fields = fContext->GetFields();
  // Defaults fill only an empty list, so chosen fields stay. This must precede RemoveField:
  // defaults "BOARDID,SECID,PRICE" then shrink to "SECID,PRICE" for a single board, whereas a list
  // still empty would send BOARDID to the hidden fields.
  if (!fRes->DefaultFields().empty() && fields->Count() == 0)
    fields->SetCommaText(fRes->DefaultFields());
  if (kind == trkListing || kind == trkTrades) {
    // With one board or one security the column would repeat the same value in each row; board
    // "ALL" keeps its column.
    if (CompareText(fRes->BoardId(), "ALL") != 0)
      RemoveField(*fields, *fContext->GetHiddenFields(), "BOARDID");
    if (!fRes->SecCode().empty())
      RemoveField(*fields, *fContext->GetHiddenFields(), "SECID");
  }
  // Matches only an order by this one field, whatever its case or outer blanks; an order with
  // further words stays as it is.
  if (kind == trkTrades && fRes->RecordNumbered() && UpperCase(Trim(fContext->GetOrder())) == "TRADENO")
    fContext->SetOrder("RECNO");
  if (fContext->GetFilter()->Active())
    FilterChanged();
  // Removed first, since a second bind would otherwise register the handler twice.
  fContext->GetParams()->RemoveHandler(this);
  fContext->GetParams()->AppendHandler(this, [this](TCollection*, TCollectionItem*) { ParamsChanged(); });
  fContext->GetFilter()->OnChange = [this](TVekFilter*) { FilterChanged(); };
  fContext->SetOrder(ValidateOrder(fContext->GetOrder()));
  if (TVekTable* t = fRes->Table()) {
    ResetColumns();
    // The view asks ApplyFilter, a virtual method, about its rows, so a derived window such as
    // TfrBrowseNews can decide them itself.
    TVekView* v = t->Select(fContext->GetOrder(), {},
                            [this](TVekView* view, TVekRecord* row, bool& accept) { ApplyFilter(view, row, accept); });
    SetSourceView(v);
    // Reads the order back, so the context holds the one the view really uses.
    fContext->SetOrder(v->OrderBy());
  }
  if (LayoutNode()) {
    IRef<IXmlNode> node = LayoutNode();
    LoadLayout(node, lmLastUsed);
  }
  UpdateCaption(true);
}

// Security "ABC", board "Main" and caption "Trades" give "ABC - Main - Trades"; without a security
// name the result is "Main - Trades". Without Rebuild, or without a context, the stored template
// is returned unchanged.
std::string TfrBrowseTable::PrepareCaptionTemplate(bool Rebuild) {
  std::string name = SecName(fRes.get());
  std::string prefix = name.empty() ? std::string() : Format("%s - ", {name});
  if (Rebuild && fContext)
    fCaptionTemplate = Format("%s%s - %s", {prefix, BoardName(), fContext->GetCaption()});
  return fCaptionTemplate;
}

std::string TfrBrowseTable::BoardName() {
  if (fRes && fRes->Kind() == trkTurnover)
    if (IDisplaySources* s = DisplaySources())
      return s->TurnoverName(fRes.get());
  return TfrBaseBrowse::BoardName();
}

std::string TfrBrowseTable::LayoutCodeShort() { return fContext ? fContext->GetCode() : std::string(); }

// Adds the market's long name to the code: "Secs" in a market named "Shares" gives "Secs/Shares".
// An absent market or tree, an empty name or an exception leaves the plain code, so asking for it
// never fails on the market lookup.
std::string TfrBrowseTable::LayoutCode() {
  std::string code = LayoutCodeShort();
  try {
    IDisplaySources* s = DisplaySources();
    IVornaMarketsTree* tree = s ? s->MarketsTree() : nullptr;
    Variant market = fContext ? fContext->GetParams()->Get("MARKETID") : Variant();
    if (tree && !market.IsNull() && !market.IsEmpty()) {
      std::string name = tree->MarketLongName(market.AsInteger(), true);
      if (!name.empty())
        code += "/" + name;
    }
  } catch (...) {
  }
  return code;
}

void TfrBrowseTable::BuildColumns(TVekTable* Table) {
  TfrBaseBrowse::BuildColumns(Table);
  for (int i = 0; i < Grid->Columns().Count(); ++i) {
    auto* c = static_cast<TVekGridColumn*>(Grid->Columns().Items(i));
    // Tags belong to the grid columns, so they are derived again from the list whenever columns
    // are built.
    c->Tag = std::find(fHideDecDigits.begin(), fHideDecDigits.end(), c->Mapping()) != fHideDecDigits.end() ? 1 : 0;
  }
}

void TfrBrowseTable::HeaderMenuPopup(TPoint Cell) {
  TfrBaseBrowse::HeaderMenuPopup(Cell);
  HideDecimals->setVisible(false);
  if (fRes && fRes->Kind() == trkQuotes)
    return;
  TVekColumn* c = TargetColumn ? TargetColumn->Binding() : nullptr;
  bool numeric = c && (c->DataType() == dtDouble || c->DataType() == dtCurrency || c->DataType() == dtFixed);
  HideDecimals->setVisible(numeric);
  HideDecimals->setChecked(numeric && std::find(fHideDecDigits.begin(), fHideDecDigits.end(), c->Name()) !=
                                          fHideDecDigits.end());
}

// Changes the list, which the layout saves, and the Tag, which GridGetText reads, together; the
// repaint then shows the new text.
void TfrBrowseTable::HideDecimalsClick() {
  if (!TargetColumn)
    return;
  auto it = std::find(fHideDecDigits.begin(), fHideDecDigits.end(), TargetColumn->Mapping());
  if (it == fHideDecDigits.end()) {
    fHideDecDigits.push_back(TargetColumn->Mapping());
    TargetColumn->Tag = 1;
  } else {
    fHideDecDigits.erase(it);
    TargetColumn->Tag = 0;
  }
  Grid->InvalidateData();
}

void TfrBrowseTable::GridGetText(TVekGridColumn* Column, std::string& Text) {
  if (Column && IsNumberingColumn(Column->Binding())) {
    Text = WithoutThousands(std::move(Text), FormatSettings());
    return;
  }
  if (!Column || Column->Tag <= 0)
    return;
  // cut, not rounded
  size_t p = Text.find(FormatSettings().DecimalSeparator);
  // With "." as separator "12.97" becomes "12"; a text without a separator stays whole.
  if (p != std::string::npos)
    Text.resize(p);
}

void TfrBrowseTable::ClosedByResource() {
  TfrBaseBrowse::ClosedByResource();
  // Only drops the reference, without calling Release, so the destructor finds nothing left to
  // release.
  fRes.reset();
}

void TfrBrowseTable::ResourceSwitched() {
  Display();
  TfrBaseBrowse::ResourceSwitched();
}

void TfrBrowseTable::SwitchResource() {
  IDisplaySources* s = DisplaySources();
  if (!s)
    throw Exception("no data sources");
  // fRes goes by reference, so the sources can put the new resource in place before
  // ResourceSwitched displays it.
  s->SwitchTableRes(fContext.get(), fRes, this);
}

void TfrBrowseTable::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  // A layout without such a list leaves the current one untouched.
  if (auto names = LoadHideDecDigits(Node))
    fHideDecDigits = *names;
  TfrBaseBrowse::DoLoadLayout(Node, Mode);
}

void TfrBrowseTable::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseBrowse::DoSaveLayout(Node, Mode);
  SaveHideDecDigits(Node, fHideDecDigits);
  // An unbuilt table has no columns of its own to write, so the node loaded earlier is handed on
  // together with the connection state.
  if (!fRes || !fRes->Built()) {
    IDisplaySources* s = DisplaySources();
    KeepUnbuiltLayout(Node, LayoutNode(), Mode, s && s->Connected());
  }
  // A listing is recognised by its resource or, when none is held, by the context's code.
  SaveClosed(Node, fNotToReopen || (fRes && fRes->Kind() == trkListing) ||
                       (fContext && fContext->GetCode() == "Listing"));
}
