/*
 * Shared behaviour of the windows that show store data: captions, context parameters, row filters,
 * display templates, layouts and securities dropped on a window. Most of it starts from
 * GetContext(), whose parameters feed the caption, are saved with a complete layout, and are
 * rewritten by a drop before SwitchResource is called. Row filters belong to the unique_ptr handed
 * to ModifyFilter, while fFilters holds raw pointers to them for ApplyFilter, so the two must
 * change together. Frames also register in one process-wide list, through which a template change
 * in one window refreshes the menus of the windows with the same LayoutCode.
 */
#include "terminal/windows/wdBaseDisplayFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QVBoxLayout>

#include "base/wdXmlUtils.h"
#include "grid/VekGrid.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/wdDisplayLayout.h"
#include "terminal/windows/wdDisplayTemplatesDialog.h"

// A replaceable hook: its bool is true for saving a template and false for the setup. A true
// result makes the click handlers rebuild the template menus; with an empty hook the clicks do
// nothing.
std::function<bool(TfrBaseDisplay*, bool)> TfrBaseDisplay::TemplatesDialog = SetupDisplayTemplates;

namespace {

// every display frame; destroyed frames read as null
std::vector<QPointer<TfrBaseDisplay>>& FrameList() {
  // Built on the first call, so it does not depend on the order in which static objects of
  // different units are initialised.
  static std::vector<QPointer<TfrBaseDisplay>> list;
  return list;
}

// Null, empty and unconvertible values all read as 0, so a caller cannot tell a missing number
// from a real 0.
int IntOf(const Variant& v) {
  try {
    return v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger();
  } catch (const Exception&) {
    return 0;
  }
}

} // namespace

// Turns a parameter value into text for captions and comparisons; null, empty and values whose
// conversion raises an Exception all give an empty string.
std::string ParamText(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    return {};
  try {
    return Value.AsString();
  } catch (const Exception&) {
    return {};
  }
}

const TChildClass& TfrBaseDisplay::Class() {
  static const TChildClass cls("TfrBaseDisplay", &TfrBaseChild::Class(), nullptr);
  return cls;
}

TfrBaseDisplay::TfrBaseDisplay(QWidget* owner) : TfrBaseChild(owner) {
  setObjectName("frBaseDisplay");
  ContentMenu = new QMenu(this);
  ContentMenu->setObjectName("ContentMenu");
  TemplatesMenu = ContentMenu->addMenu(QString::fromUtf8(Translator().Translate("TFrame", "TemplatesMenu.Caption", "Templates")));
  TemplatesMenu->setObjectName("TemplatesMenu");
  TemplatesMenu->menuAction()->setObjectName("TemplatesMenu");
  // The anchor of the menu: UpdatePopupMenu inserts the saved templates before this separator,
  // which keeps them above Save and Setup.
  siTemplates = TemplatesMenu->addSeparator();
  siTemplates->setObjectName("siTemplates");
  TemplatesSave = TemplatesMenu->addAction("Save...");
  TemplatesSave->setObjectName("TemplatesSave");
  // The icon is optional. Index 7 needs a list of at least eight images, hence the test for more
  // than 7.
  if (IChildWindowHost* host = FindChildWindowHost(owner))
    if (TImageList* images = host->ChildImages16(); images && images->Count() > 7)
      TemplatesSave->setIcon(QIcon(QPixmap::fromImage(images->Image(7))));
  TemplatesSetup = TemplatesMenu->addAction("Setup...");
  TemplatesSetup->setObjectName("TemplatesSetup");
  // Stays disabled until UpdatePopupMenu finds at least one saved template.
  TemplatesSetup->setEnabled(false);
  QObject::connect(TemplatesSave, &QAction::triggered, this, [this] { TemplatesSaveClick(); });
  QObject::connect(TemplatesSetup, &QAction::triggered, this, [this] { TemplatesSetupClick(); });
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  // CreateUrlBar casts layout() to QVBoxLayout without a check, so the frame's layout must stay of
  // this type.
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  FrameList().emplace_back(this);
}

TfrBaseDisplay::~TfrBaseDisplay() {
  auto& list = FrameList();
  // The QPointer to this frame is not yet null while this destructor runs, so the frame is also
  // matched by address; otherwise EnumerateFrames could still return a half-destroyed window.
  // Entries already null are dropped in the same pass.
  std::erase_if(list, [this](const QPointer<TfrBaseDisplay>& p) { return p.isNull() || p.data() == this; });
}

void TfrBaseDisplay::CreateUrlBar(bool Force) {
  // Creates the bar at most once, and only when forced or when the command line has the urlbar
  // switch. Without a bar, SetLastUrl and UrlBarDblClick do nothing.
  if (fUrlBar || !(Force || FindCmdLineSwitch("urlbar")))
    return;
  fUrlBar = new QStatusBar(this);
  fUrlBar->setObjectName("UrlBar");
  fUrlBar->setSizeGripEnabled(false);
  // Double clicks on the bar arrive in eventFilter, which passes them to UrlBarDblClick.
  fUrlBar->installEventFilter(this);
  static_cast<QVBoxLayout*>(layout())->addWidget(fUrlBar);
  fUrlBar->show();
}

// ---- captions

void TfrBaseDisplay::UpdateCaption(bool Rebuild) { SetCaption(FormatCaption(Rebuild)); }

// Gives only the state prefix, built from the inside out: delayed alone gives "[Delayed] ", and
// delayed plus forbidden gives "Access denied: [Delayed] ". The trailing space lets a title follow
// directly; with neither flag set the result is empty.
std::string TfrBaseDisplay::FormatCaption(bool) {
  std::string prefix;
  if (fResourceDelayed)
    prefix = Format("[%s] %s", {Translator().Translate("BaseChild", "Delayed", "Delayed"), prefix});
  if (fResourceForbidden)
    prefix = Format("%s: %s", {Translator().Translate("BaseChild", "Denied", "Access denied"), prefix});
  return prefix;
}

void TfrBaseDisplay::SetDelayed(bool Value) {
  if (Value == fResourceDelayed)
    return;
  // The flag has to change before UpdateCaption, because FormatCaption reads it.
  fResourceDelayed = Value;
  UpdateCaption(false);
}

void TfrBaseDisplay::SetForbidden(bool Value) {
  if (Value == fResourceForbidden)
    return;
  fResourceForbidden = Value;
  UpdateCaption(true);
}

void TfrBaseDisplay::SetLastUrl(const std::string& Url) {
  if (fUrlBar)
    fUrlBar->showMessage(QString::fromUtf8(Url));
}

void TfrBaseDisplay::ClosedByResource() {
  if (Frame())
    Frame()->Close();
}

void TfrBaseDisplay::FrameSetup() {
  TfrBaseChild::FrameSetup();
  if (Frame()) {
    // The surrounding window frame takes drops too, and its events come to eventFilter, so a
    // security can be dropped on the border or header as well as on the content.
    Frame()->setAcceptDrops(true);
    Frame()->installEventFilter(this);
  }
}

void TfrBaseDisplay::Display() {
  if (Frame()) {
    std::string wait = Translator().Translate("Consts", "WaitResourceLoading", "Please wait while loading data...");
    // The waiting text is set before the base class's Display runs, so whatever caption that call
    // sets is not overwritten by it.
    SetCaption(wait);
    Frame()->SetCaption(wait);
  }
  TfrBaseChild::Display();
}

void TfrBaseDisplay::RequestUpdate() {
  TfrBaseChild::RequestUpdate();
  IRef<IVekContext> ctx = GetContext();
  // A context without visible parameters leaves the caption as it is.
  if (ctx && ctx->GetParams() && ctx->GetParams()->VisibleCount() > 0)
    UpdateCaption(true);
}

// Joins the enabled and visible parameters into caption text, each followed by " - ", the last one
// included: values A and B give "A - B - ".
std::string TfrBaseDisplay::DisplayParams(TVekTable* Table, TVekParams* Params) {
  std::string r;
  if (!Params)
    return r;
  for (int i = 0; i < Params->Count(); ++i) {
    TVekParam* p = Params->Items(i);
    if (!p->Enabled() || !p->Visible())
      continue;
    // Only the part before the first semicolon names the column: "A;B" looks up "A". Without a
    // semicolon, find returns npos and substr keeps the whole name.
    std::string name = p->Name().substr(0, p->Name().find(';'));
    TVekColumn* col = Table ? Table->Columns()->Find(name) : nullptr;
    // These two options show the stored value; other parameters go through the column's lookup,
    // and fall back to the stored value if it raises an Exception. A parameter without a column is
    // shown only with poFirmId and is skipped otherwise.
    bool raw = p->Options().Contains(poFirmId) || p->Options().Contains(poNoLookup);
    std::string text;
    if (col) {
      try {
        text = raw ? ParamText(p->Value()) : ParamText(col->LookupValue(p->Value()));
      } catch (const Exception&) {
        text = ParamText(p->Value());
      }
    } else if (p->Options().Contains(poFirmId))
      text = ParamText(p->Value());
    else
      continue;
    r += Trim(text) + " - ";
  }
  return r;
}

// Names of up to 35 characters stay whole; from 36 on, the first 32 and three dots remain, again
// 35. Only the label is shortened, so two long names can look alike in the menu.
std::string TfrBaseDisplay::ItemDisplayName(const std::string& Name) {
  if (Utf8Length(Name) < 36)
    return Name;
  return Utf8Copy(Name, 0, 32) + "...";
}

std::string TfrBaseDisplay::BoardName() {
  IRef<IVekContext> ctx = GetContext();
  TVekParams* params = ctx ? ctx->GetParams() : nullptr;
  if (!params)
    return {};
  // The board code is the fallback result when there is no markets tree, no matching node, or an
  // Exception during the search.
  std::string board = ParamText(params->Get("BOARDID"));
  IDisplaySources* sources = DisplaySources();
  IVornaMarketsTree* tree = sources ? sources->MarketsTree() : nullptr;
  if (!tree)
    return board;
  try {
    int market = IntOf(params->Get("MARKETID"));
    // BGROUPID is optional, so it is looked for before it is read. A group above 0 takes
    // precedence over the board: 5 searches for group 5, while 0 or a missing parameter searches
    // by BOARDID.
    int group = params->Find("BGROUPID") ? IntOf(params->Get("BGROUPID")) : 0;
    TMarketEntity* node = group > 0 ? tree->BGroupById(market, group) : tree->BoardById(market, board);
    // A board without siblings is shown under its parent's title.
    if (node && node->EType == etBoards && node->SiblingCount() == 0 && node->Parent)
      node = node->Parent;
    if (node)
      return node->Title;
  } catch (const Exception&) {
  }
  return board;
}

std::string TfrBaseDisplay::SecName(ITableResource* Resource) {
  IRef<IVekContext> ctx = GetContext();
  TVekParams* params = ctx ? ctx->GetParams() : nullptr;
  std::string code = params ? ParamText(params->Get("SECCODE")) : std::string();
  if (code.empty() || !Resource)
    return code;
  try {
    // The code is the key into the SecUniq table. Any failure on the way, including exceptions of
    // other types, leaves the plain code as the name.
    TVekTable* secs = Resource->SecUniq();
    Variant key(code);
    TVekRecord* row = secs ? secs->Records()->Find(&key, 1) : nullptr;
    if (!row)
      return code;
    // The first of these columns that the table has decides the name; the choice depends on the
    // column's presence, not on its value.
    for (const char* c : {"SHORTNAME", "SECNAME", "NAME"})
      if (secs->Columns()->Find(c))
        return ParamText(row->ValueN(c));
  } catch (...) {
  }
  return code;
}

// ---- parameters and filters

void TfrBaseDisplay::CopyParams(TVekParams* Target) {
  // Replaces the content of Target with the context's enabled parameters. Without a context or its
  // parameters Target is left untouched, not cleared.
  IRef<IVekContext> ctx = GetContext();
  if (!Target || !ctx || !ctx->GetParams())
    return;
  InParamsUpdate(Target, [&] {
    Target->Clear();
    AppendEnabled(ctx->GetParams(), Target);
  });
}

// Adds to what Target already holds, without clearing it or looking for equal names. A null Source
// adds nothing. The two must be different lists, since Count() is read again at each step.
void TfrBaseDisplay::AppendEnabled(const TVekParams* Source, TVekParams* Target) {
  for (int i = 0; Source && i < Source->Count(); ++i)
    if (Source->Items(i)->Enabled())
      Source->Items(i)->AssignTo(*Target->Add());
}

void TfrBaseDisplay::FillParams(TVekParams* Target) {
  IRef<IVekContext> ctx = GetContext();
  if (!Target || !ctx || !ctx->GetParams())
    return;
  // "%NAME" takes the value of the context's parameter of that name
  TVekParams* own = ctx->GetParams();
  for (int i = 0; i < Target->Count(); ++i) {
    TVekParam* p = Target->Items(i);
    if (p->Value().IsNull() || p->Value().IsEmpty())
      continue;
    // Only text longer than one character can be a reference, so a lone "%" stays as it is, and so
    // does a name the context lacks. With "%SECCODE" the parameter takes over the value of SECCODE
    // itself, not its text.
    std::string v = ParamText(p->Value());
    if (v.size() > 1 && v[0] == '%')
      if (TVekParam* src = own->Find(v.substr(1)))
        p->SetValue(src->Value());
  }
}

namespace {

// The parameters a row filter compiles: those naming a column of the table (a context also carries
// parameters for its request, MARKETID and the like, that are no columns).
void SetupOnColumns(TParamsFilter& Filter, TVekTable* Table, TVekParams* Params) {
  // A list that lives only for this call, so the filter must not keep the pointer passed to Setup.
  // Without a table or parameters the filter is set up from an empty list.
  TVekParams own;
  for (int i = 0; Params && Table && i < Params->Count(); ++i)
    if (Table->Columns()->Find(Params->Items(i)->Name()))
      Params->Items(i)->AssignTo(*own.Add());
  Filter.Setup(&own);
}

} // namespace

// Returns null when no condition is active, so an existing filter always has something to test.
// The registered raw pointer stays valid when the unique_ptr is moved, but it must leave fFilters
// before the filter is destroyed.
std::unique_ptr<TParamsFilter> TfrBaseDisplay::CreateFilter(TVekTable* Table, TVekParams* Params) {
  auto f = std::make_unique<TParamsFilter>(Table);
  SetupOnColumns(*f, Table, Params);
  if (!f->Active())
    return nullptr;
  fFilters.push_back(f.get());
  return f;
}

// Brings one filter in line with Params: an existing one is set up again or cleared, and a missing
// one is created if enabled. A filter left without active conditions is removed, so the caller's
// pointer may be null afterwards.
void TfrBaseDisplay::ModifyFilter(std::unique_ptr<TParamsFilter>& Filter, TVekTable* Table, TVekParams* Params,
                                  bool Enable) {
  if (Filter) {
    if (Enable)
      SetupOnColumns(*Filter, Table, Params);
    else
      Filter->Clear();
    if (Filter->Active())
      FixUserFilter();
    else {
      // Unregister first, then destroy; in the other order fFilters would hold a dangling pointer
      // that ApplyFilter follows.
      std::erase(fFilters, Filter.get());
      Filter.reset();
    }
    // Also needed after a removal, because the rows it hid have to be tested again.
    UpdateFilter(true);
  } else if (Enable) {
    Filter = CreateFilter(Table, Params);
    // If no filter came out, the row conditions have not changed and no update is needed.
    if (Filter) {
      FixUserFilter();
      UpdateFilter(true);
    }
  }
}

void TfrBaseDisplay::ApplyFilter(TVekView*, TVekRecord* Row, bool& Accept) {
  // Filters combine as a logical AND: the first one that does not match rejects the row, and with
  // no filters every row is accepted.
  Accept = true;
  for (TParamsFilter* f : fFilters)
    if (!f->Match(Row)) {
      Accept = false;
      return;
    }
}

// ---- frames and menus

std::vector<TfrBaseDisplay*> TfrBaseDisplay::EnumerateFrames(const std::string& Code) {
  std::vector<TfrBaseDisplay*> r;
  // Skips destroyed frames and compares the LayoutCode exactly. The result holds raw pointers,
  // valid only as long as no frame is destroyed.
  for (const QPointer<TfrBaseDisplay>& p : FrameList())
    if (p && p->LayoutCode() == Code)
      r.push_back(p.data());
  return r;
}

void TfrBaseDisplay::UpdateAllPopups(const std::string& Code, TPopupParts Parts) {
  // Guarded copies of the raw pointers: if updating one window destroys another, that entry reads
  // as null and is skipped.
  std::vector<QPointer<TfrBaseDisplay>> frames;
  for (TfrBaseDisplay* f : EnumerateFrames(Code))
    frames.emplace_back(f);
  for (const QPointer<TfrBaseDisplay>& f : frames)
    if (f)
      f->UpdatePopupMenu(Parts);
}

void TfrBaseDisplay::UpdatePopupMenu(TPopupParts Parts) {
  // Only the templates part is handled here; a call without it changes nothing.
  if (!(Parts & PopupPart(ppTemplates)))
    return;
  // Removes just the items added by an earlier call; the separator, Save and Setup remain.
  for (QAction* a : fTemplateItems) {
    TemplatesMenu->removeAction(a);
    delete a;
  }
  fTemplateItems.clear();
  TStringList names;
  // If reading the settings raises an Exception, the menu is still rebuilt from the names gathered
  // so far, possibly none.
  try {
    if (TVornaTemplates* t = Settings().GetTemplates())
      t->Enum(ClassType().LayoutName(), LayoutCode(), names);
  } catch (const Exception&) {
  }
  for (int i = 0; i < names.Count(); ++i) {
    std::string name = names[i];
    auto* item = new QAction(QString::fromUtf8(ItemDisplayName(name)), TemplatesMenu);
    // The label may be shortened, so the full name is kept in the item's data and in the click
    // handler, which needs it to find the template.
    item->setData(QString::fromUtf8(name));
    QObject::connect(item, &QAction::triggered, this, [this, name] { TemplateClick(name); });
    TemplatesMenu->insertAction(siTemplates, item);
    fTemplateItems.push_back(item);
  }
  TemplatesSetup->setEnabled(names.Count() > 0);
}

void TfrBaseDisplay::TemplateClick(const std::string& Name) {
  // A template that can no longer be found, or a missing template store, brings back the default
  // layout.
  IRef<IXmlElement> node;
  if (TVornaTemplates* t = Settings().GetTemplates())
    node = t->Find(ClassType().LayoutName(), LayoutCode(), Name, false, false);
  if (node)
    LoadLayout(IRef<IXmlNode>(node.get()), lmTemplate);
  else
    SetDefaultLayout();
}

void TfrBaseDisplay::TemplatesSaveClick() {
  if (TemplatesDialog && TemplatesDialog(this, true))
    UpdateAllPopups(LayoutCode(), PopupPart(ppTemplates));
}

void TfrBaseDisplay::TemplatesSetupClick() {
  if (TemplatesDialog && TemplatesDialog(this, false))
    UpdateAllPopups(LayoutCode(), PopupPart(ppTemplates));
}

// ---- layout

void TfrBaseDisplay::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  fLayoutNode = Node;
  TfrBaseChild::DoLoadLayout(Node, Mode);
  IRef<IVekContext> ctx = GetContext();
  // Parameters are read only from a complete layout, so applying a template changes how the window
  // looks but not which data its context names. They are loaded before LoadTemplate, which can
  // thus rely on them.
  if (Mode == lmComplete && ctx && ctx->GetParams())
    LoadParams(Node, "Params", ctx->GetParams(), plAllListed,
               [this](TVekParam* p, bool& accept) { ParamLoaded(p, accept); });
  if (IRef<IXmlNode> t = TemplateNode(Node, Mode, false))
    LoadTemplate(t);
}

void TfrBaseDisplay::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseChild::DoSaveLayout(Node, Mode);
  IRef<IVekContext> ctx = GetContext();
  // Mirrors DoLoadLayout: the same "Params" name and the same lmComplete condition, so what is
  // written here can be read back.
  if (Mode == lmComplete && ctx && ctx->GetParams())
    SaveParams(Node, "Params", ctx->GetParams());
  if (IRef<IXmlNode> t = TemplateNode(Node, Mode, true))
    SaveTemplate(t);
}

// ---- dropping a security

bool TfrBaseDisplay::DropRuleAccepts(const std::string& Code, TIgnoreActions Ignore) {
  // A market can veto single kinds of window: with iaNoChart set, "Chart" refuses the drop while
  // "Quotes" still takes it. Windows with a code not listed here refuse every security.
  auto allowed = [&](TIgnoreAction a) { return (Ignore & IgnoreBit(a)) == 0; };
  if (Code == "Quotes")
    return allowed(iaNoQuotes);
  if (Code == "SecTrades")
    return allowed(iaNoTrades);
  if (Code == "HistByPeriod")
    return allowed(iaNoHistory);
  if (Code == "Chart")
    return allowed(iaNoChart);
  return false;
}

// Climbs from the control through its parents to the nearest display. A window frame is the parent
// of its display, so climbing alone would miss it; its children are searched, and Frame() must
// match so that a display belonging to another frame is not taken.
IVekDisplay* TfrBaseDisplay::FindDisplay(QObject* Control) {
  for (QObject* o = Control; o; o = o->parent()) {
    if (auto* d = dynamic_cast<IVekDisplay*>(o))
      return d;
    // a window frame takes drops for the window it holds
    if (auto* frame = dynamic_cast<TMDIFrame*>(o))
      for (QObject* c : frame->findChildren<QObject*>())
        if (auto* d = dynamic_cast<TfrBaseDisplay*>(c); d && d->Frame() == frame)
          return d;
  }
  return nullptr;
}

bool TfrBaseDisplay::FrameDragOver(QObject* Sender, QObject* Source, const QMimeData* Mime) {
  IVekDisplay* target = FindDisplay(Sender);
  std::optional<TDragSecurity> sec = SecurityFromMime(Mime);
  if (!target || !sec)
    return false;
  // Hovering over the drag's own source is accepted before the market rules are checked, but
  // FrameDragDrop refuses to drop there, so nothing changes.
  if (Sender && Sender == Source)
    return true;
  IDisplaySources* sources = DisplaySources();
  IVornaMarketsTree* tree = sources ? sources->MarketsTree() : nullptr;
  // The market supplies the ignore rules, so without a tree or a known market the drop is refused.
  TMarketEntity* market = tree ? tree->MarketById(sec->MarketId) : nullptr;
  IRef<IVekContext> ctx = target->GetContext();
  if (!market || !ctx || !DropRuleAccepts(ctx->GetCode(), market->IgnoreActions()))
    return false;
  // A grid with a focused row must show a table that has both BOARDID and SECID; for other sources
  // the security in the mime data is enough.
  if (auto* grid = dynamic_cast<TCustomVekGrid*>(Source); grid && grid->FocusedRow()) {
    TVekTable* t = grid->GetView() ? grid->GetView()->Table() : nullptr;
    return t && t->Columns()->Find("BOARDID") && t->Columns()->Find("SECID");
  }
  return true;
}

bool TfrBaseDisplay::FrameDragDrop(QObject* Sender, QObject* Source, const QMimeData* Mime) {
  if (Sender && Sender == Source)
    return false;
  // The cast to TfrBaseDisplay is needed for SwitchResource, called below; another kind of
  // IVekDisplay refuses the drop.
  auto* target = dynamic_cast<TfrBaseDisplay*>(FindDisplay(Sender));
  std::optional<TDragSecurity> sec = SecurityFromMime(Mime);
  IRef<IVekContext> ctx = target ? target->GetContext() : nullptr;
  if (!sec || !ctx || !ctx->GetParams())
    return false;
  TVekParams* params = ctx->GetParams();
  TVekParams saved;
  // Copied before the first Put: an exception in a later Put or in SwitchResource would otherwise
  // leave the new market mixed with the old security.
  saved.Assign(*params);
  try {
    params->Put("MARKETID", Variant(int32_t(sec->MarketId)));
    params->Put("BOARDID", Variant(sec->BoardId));
    params->Put("SECCODE", Variant(sec->SecId));
    target->SwitchResource();
    return true;
  } catch (...) {
    // the window keeps the context it showed
    try {
      params->Assign(saved);
    } catch (...) {
    }
    return false;
  }
}

void TfrBaseDisplay::dragEnterEvent(QDragEnterEvent* e) {
  // Qt sends move and drop events only after the enter event was accepted, so the full check is
  // made here already.
  if (FrameDragOver(this, e->source(), e->mimeData()))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TfrBaseDisplay::dragMoveEvent(QDragMoveEvent* e) {
  if (FrameDragOver(this, e->source(), e->mimeData()))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TfrBaseDisplay::dropEvent(QDropEvent* e) {
  if (FrameDragDrop(this, e->source(), e->mimeData()))
    e->acceptProposedAction();
}

bool TfrBaseDisplay::eventFilter(QObject* Watched, QEvent* e) {
  // This filter serves two objects, the URL bar and the window frame; events it does not handle go
  // on to the base class.
  if (Watched == fUrlBar && e->type() == QEvent::MouseButtonDblClick) {
    UrlBarDblClick();
    return true;
  }
  if (Frame() && Watched == Frame()) {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (FrameDragOver(this, d->source(), d->mimeData()))
          d->acceptProposedAction();
        else
          d->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (FrameDragDrop(this, d->source(), d->mimeData()))
          d->acceptProposedAction();
        return true;
      }
      default:
        break;
    }
  }
  return TfrBaseChild::eventFilter(Watched, e);
}

// ---- keys, URL bar, preview

bool TfrBaseDisplay::FrameKeyDown(QKeyEvent* e) {
  // Ctrl+Z switches the window between maximized and restored. The keypad flag is ignored, but an
  // added Shift or Alt makes the comparison fail.
  if (e->key() != Qt::Key_Z || (e->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || !Frame())
    return false;
  // A window whose header has no maximize button must not be maximized by key either; the key then
  // goes on to the base class.
  if (!(Frame()->Header().Buttons() & HeaderButton(hbMaximize)))
    return false;
  if (Frame()->Status() == wsMaximized)
    Frame()->Restore();
  else
    Frame()->Maximize();
  return true;
}

void TfrBaseDisplay::keyPressEvent(QKeyEvent* e) {
  if (FrameKeyDown(e))
    e->accept();
  else
    TfrBaseChild::keyPressEvent(e);
}

std::string TfrBaseDisplay::ServiceUrl(const std::string& Host, int Port, const std::string& Path) {
  std::string scheme = Port == 443 ? "https" : "http";
  std::string port = Port == 443 || Port == 80 ? std::string() : ":" + std::to_string(Port);
  return Format("%s://%s%s/avk/%s", {scheme, Host, port, Path});
}

void TfrBaseDisplay::UrlBarDblClick() {
  if (!fUrlBar || fUrlBar->currentMessage().isEmpty())
    return;
  IDisplaySources* sources = DisplaySources();
  if (!sources)
    return;
  // The bar shows only the path, so the full address is put together from the service's host and
  // port before it is copied.
  std::string url = ServiceUrl(sources->ServiceHost(), sources->ServicePort(), fUrlBar->currentMessage().toStdString());
  QApplication::clipboard()->setText(QString::fromUtf8(url));
  Activate({});
}

void TfrBaseDisplay::DrawPreview(TCanvas& Canvas, const TRect& Source, const TRect& Target) {
  TColor pen = Canvas.Pen().Color();
  TColor brush = Canvas.Brush().Color();
  // FrameRect draws with the brush, so the brush borrows the pen's colour for the border and gets
  // its own back afterwards.
  Canvas.Brush().SetColor(pen);
  Canvas.FrameRect(Target);
  Canvas.Brush().SetColor(brush);
  // The captured area is limited to the widget's size: a source 1000 wide on a widget 800 wide
  // takes 800. If nothing remains, only the border is drawn.
  int w = std::min(width(), Source.Right - Source.Left);
  int h = std::min(height(), Source.Bottom - Source.Top);
  if (w <= 0 || h <= 0)
    return;
  QPixmap shot = grab(QRect(Source.Left, Source.Top, w, h));
  TBitmap bmp;
  bmp.Assign(shot.toImage());
  // The picture is inset by one pixel on each side so that it does not cover the border: a target
  // from 0 to 100 is filled from 1 to 99.
  Canvas.StretchDraw({Target.Left + 1, Target.Top + 1, Target.Right - 1, Target.Bottom - 1}, bmp, true);
}
