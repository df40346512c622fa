// TfmBaseMain's actions on the active table or chart window: filters, search, export to a file and to the
// clipboard, copies, display styles and refresh; the context actions' enabling and the window's handler
// that opens a window for a context executed without one.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "base/ActnList.h"
#include "controls/controls/CommonDialogs.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekGroup.h"
#include "grid/action/VekParams.h"
#include "grid/VekGrid.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ScreenCursor.h"
#include "store/export/VekExport.DBase.h"
#include "store/export/VekExport.Excel.h"
#include "store/export/VekExport.Text.h"
#include "store/export/VekExport.Xml.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdRecordOps.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdDisplaySetupDialog.h"
#include "terminal/windows/wdVekFormat.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.RecordList.h"
#include "grid/VekBookmarks.h"

namespace {

// Restores the cursor however the work ends.
struct THourGlass {
  // Initialised before the constructor body runs, so it holds the cursor from before the
  // hourglass; nested instances therefore unwind to the outer cursor.
  TCursor Saved = ScreenCursor();
  THourGlass() { SetScreenCursor(crHourGlass); }
  ~THourGlass() { SetScreenCursor(Saved); }
};

// The order of the pairs is a contract with ExportTable, which switches on the 1-based
// FilterIndex: 1 is CSV, 2 tab-separated text, 3 XML, 4 DBF and 5 Excel.
const char* const ExportFilter = "CSV (comma-separated) (*.csv)|*.csv|Text files (tab-separated) (*.txt)|*.txt|"
                                 "XML files (*.xml)|*.xml|DBF (dBASE III) (*.dbf)|*.dbf|"
                                 "Microsoft Excel workbook (*.xls)|*.xls";
// ExportChart relies on this order: indexes 1 and 2 save a picture, 3 and 4 save the data as text.
const char* const ChartExportFilter = "PNG (portable network graphics) (*.png)|*.png|"
                                      "Bitmap files (raster graphics) (*.bmp)|*.bmp|"
                                      "CSV (comma-separated) (*.csv)|*.csv|Text files (tab-separated) (*.txt)|*.txt";

} // namespace

// The handlers look up the active window when triggered, so the menu can be built before the MDI
// manager exists. With no before menu, Data goes to the end of the bar.
void TfmBaseMain::BuildContextActions(QMenuBar* bar, QMenu* before) {
  auto* data = new QMenu("&Data", bar);
  data->setObjectName("miData");
  bar->insertMenu(before ? before->menuAction() : nullptr, data);
  auto add = [this, data](const char* name, const char* caption, auto handler) {
    // AddAction also records the name, which is how UpdateContextActions finds these entries
    // later.
    QAction* a = AddAction(data, name, caption);
    QObject::connect(a, &QAction::triggered, this, handler);
    return a;
  };
  add("FilterActive", "Filter Active", [this] {
    if (IVekBrowser* b = ActiveBrowser())
      if (TVekFilter* f = b->GetBrowseContext() ? b->GetBrowseContext()->GetFilter() : nullptr) f->SetActive(!f->Active());
  })->setCheckable(true);
  add("FilterBuilder", "Filter...", [this] {
    if (auto* t = dynamic_cast<TfrBaseBrowse*>(ActiveBrowser())) t->FilterBuilder->trigger();
  });
  add("FilterColumn", "Column Filter...", [this] {
    if (auto* t = dynamic_cast<TfrBaseBrowse*>(ActiveBrowser())) t->FilterColumn->trigger();
  });
  add("TableFind", "Find...", [this] {
    if (auto* t = dynamic_cast<TfrBaseBrowse*>(ActiveBrowser())) t->ColumnSearch();
  });
  data->addSeparator();
  add("ExportToFile", "&File...", [this] { ExportToFileExecute(); });
  add("ExportToClipboard", "&Clipboard", [this] { CopyDisplay(true); });
  add("CopyObject", "&Copy Image", [this] { CopyDisplay(false); });
  add("CopyCell", "&Copy Cell", [this] { CopyDisplay(false); });
  // the table window's own check-mark items, listed as the menu opens
  QMenu* marks = data->addMenu("Mark With");
  marks->setObjectName("miMarkWith");
  QObject::connect(marks, &QMenu::aboutToShow, this, [this, marks] { CheckMarkPopup(marks); });
  data->addSeparator();
  add("SetupStyles", "Properties...", [this] {
    // the display setup of the active table or chart window, on its page "Styles"
    if (auto* d = dynamic_cast<QWidget*>(ActiveDisplay())) SetupDisplay(d, "Styles");
  });
  add("RefreshTable", "Refresh", [this] { RefreshTableExecute(); });
  // Enabling, visibility and the filter's check mark are recomputed each time the menu opens,
  // which also corrects the toggle Qt makes by itself on a checkable action.
  QObject::connect(data, &QMenu::aboutToShow, this, [this] { UpdateContextActions(); });
}

void TfmBaseMain::ActionsUpdate(TVekCustomAction* action, bool& handled) {
  handled = ContextActionUpdate(action);
  // the window's own states once per update cycle
  uint64_t pass = TVekActionUpdater::Instance().Pass();
  // This runs once for each action in an update cycle, but the pass number is the same throughout
  // the cycle, so the window's own states are refreshed only for the first one.
  if (pass != fLastUpdatePass) {
    fLastUpdatePass = pass;
    UpdateWindowActions();
  }
}

IVekDisplay* TfmBaseMain::ActiveDisplay() {
  // Before FormCreate makes the manager and after FormDestroy drops it there is no active display;
  // callers must accept null.
  if (!fMDIManager) return nullptr;
  return dynamic_cast<IVekDisplay*>(ChildByFrame(fMDIManager->GetActiveFrame(false)));
}

IVekBrowser* TfmBaseMain::ActiveBrowser() {
  // A cross-cast from the display: null when there is no display or when it is not a table, so
  // callers need just one test.
  return dynamic_cast<IVekBrowser*>(ActiveDisplay());
}

IVekChart* TfmBaseMain::ActiveChart() {
  return dynamic_cast<IVekChart*>(ActiveDisplay());
}

bool TfmBaseMain::IsOfflineAction(TVekCustomAction* action) const {
  return std::find(fOfflineActions.begin(), fOfflineActions.end(), action) != fOfflineActions.end();
}

// Returns true when the enabling was settled here. The optional extra may decide by itself: it
// writes the candidate through its reference and returns true, which bypasses the standard rule.
// An invisible action is not a candidate and is disabled, even if it has its own updater.
bool TfmBaseMain::ContextActionUpdate(TVekCustomAction* action, const std::function<bool(bool&)>& extra) {
  auto* a = dynamic_cast<TVekContextAction*>(action);
  if (!a) return false;
  bool candidate = false;
  if (a->Visible() && !(extra && extra(candidate)))
    candidate = AllowedToOpenTables() || (fOfflineMode && IsOfflineAction(a));
  // an action with its own update or enabler decides for itself
  if (candidate && (a->OnUpdate || a->Activator())) return false;
  a->SetEnabled(candidate);
  return true;
}

// Reads the active display once and derives all entries from it, so they agree with each other.
// Visibility mostly follows whether the window is usable, enabling follows what the display
// offers.
void TfmBaseMain::UpdateContextActions() {
  const bool usable = Usable(), allowed = AllowedToOpenTables();
  IVekDisplay* d = ActiveDisplay();
  IVekBrowser* b = dynamic_cast<IVekBrowser*>(d);
  IVekChart* c = dynamic_cast<IVekChart*>(d);
  IRef<IVekBrowseContext> bc = b ? b->GetBrowseContext() : IRef<IVekBrowseContext>();
  auto set = [this](const char* name, bool visible, bool enabled) {
    // Names that are not registered are skipped.
    if (QAction* a = Action(name)) {
      a->setVisible(visible);
      a->setEnabled(enabled);
    }
  };
  TVekFilter* filter = bc ? bc->GetFilter() : nullptr;
  set("FilterActive", usable && !c, filter && filter->Filled());
  // Relies on BuildContextActions having registered FilterActive, as the result of the lookup is
  // used directly.
  Action("FilterActive")->setChecked(filter && filter->Active());
  set("FilterBuilder", usable && !c, bool(b));
  bool columnFilter = false;
  if (auto* t = dynamic_cast<TfrBaseBrowse*>(b); t && bc && !bc->GetOptions().Contains(boNoFilters)) {
    TPoint cell = t->GetFocused();
    // The focus can lie outside the columns, for example at -1, so the range is tested before the
    // grid is asked. The column must then also pass the window's own CanFilter.
    TVekGridColumn* g = cell.X >= 0 && cell.X < t->Grid->ColCount() ? t->Grid->ColumnByCell(cell.X) : nullptr;
    columnFilter = g && t->CanFilter(g->Binding());
  }
  set("FilterColumn", usable && !c, columnFilter);
  const bool row = b && b->GetCurrent();
  set("TableFind", usable && !c, row);
  set("ExportToFile", usable, usable && d);
  set("ExportToClipboard", usable, usable && d);
  set("CopyObject", usable, usable && d && (!b || row));
  set("CopyCell", usable, usable && b && row);
  set("SetupStyles", usable, bool(d));
  set("RefreshTable", true, allowed && bc && bc->GetOptions().Contains(boRefreshable));
  if (QMenu* marks = findChild<QMenu*>("miMarkWith")) {
    TVekTable* table = bc ? bc->GetTable() : nullptr;
    // Mark With makes sense only for a table that has the column CheckMarkClick writes to.
    bool visible = usable && table && table->Columns()->Find("SYS_CHECKMARK");
    marks->menuAction()->setVisible(visible);
    marks->menuAction()->setEnabled(visible && MultiRecOpEnabled(b, true));
    // The entries are dropped while the window is unusable; CheckMarkPopup fills the menu again
    // when it opens.
    if (!usable) marks->clear();
  }
  ContextActionsUpdated();
}

// Enables the action if one of its listed browsers has the active context's code. An item that
// requires a record also needs SingleRecOpEnabled; if that fails the loop goes on, since a later
// item with the same code may not require one.
void TfmBaseMain::VekExecuteActionUpdate(QObject* sender) {
  auto* a = dynamic_cast<TVekExecuteAction*>(sender);
  if (!a) return;
  IVekDisplay* d = ActiveDisplay();
  IRef<IVekContext> context = d ? d->GetContext() : IRef<IVekContext>();
  bool on = false;
  for (int i = 0; context && !on && i < a->Browsers().Count(); ++i) {
    TVekActionItem* item = a->Browsers().Items(i);
    auto* browse = dynamic_cast<TVekContextAction*>(item->Action());
    if (!browse || browse->GetCode() != context->GetCode()) continue;
    on = !item->Options().Contains(aoRequireRecord) || SingleRecOpEnabled(d, true);
  }
  a->SetEnabled(on);
}

// ExportToClipboard passes true, while CopyObject and CopyCell both pass false; what is copied
// then depends on the active display.
void TfmBaseMain::CopyDisplay(bool whole) {
  if (IVekDisplay* d = ActiveDisplay()) {
    THourGlass wait;
    d->CopyToClipboard(whole);
  }
}

void TfmBaseMain::ExportToFileExecute() {
  if (IVekBrowser* b = ActiveBrowser())
    ExportTable(b);
  else if (IVekChart* c = ActiveChart())
    ExportChart(c);
}

// Asks for the file, then picks the exporter by the chosen filter. Returns quietly without a
// context or data set, and on a cancelled dialog.
void TfmBaseMain::ExportTable(IVekBrowser* b) {
  IRef<IVekBrowseContext> bc = b->GetBrowseContext();
  TVekView* view = b->GetDataSet();
  if (!bc || !view) return;
  // The action registered for the context's code supplies the caption and hidden fields; without
  // one the table's caption is suggested and no fields are hidden.
  TVekContextAction* action = fBrdMgr ? fBrdMgr->FindContextAction(this, bc->GetCode()) : nullptr;
  auto* browse = dynamic_cast<TVekBrowseAction*>(action);
  TVekTable* table = view->Table();
  TVornaSaveDialog dialog;
  dialog.SetPopupParent(this);
  dialog.Title = "Save";
  dialog.Filter = ExportFilter;
  dialog.DefaultExt = "txt";
  dialog.FileName = browse ? browse->GetDisplayCaption() : (table ? table->Caption() : std::string());
  TStringList hidden;
  if (browse && browse->HiddenFields().Count() > 0) hidden.Assign(browse->HiddenFields());
  TStringList naming;
  // Each entry has the form name=label, the pair layout of a string list.
  for (auto& [name, label] : TfrBaseBrowse::GetColumnNameMapping(table, bc.get())) naming.Add(name + "=" + label);
  if (!dialog.Execute()) return;
  std::unique_ptr<TVekExporter> e;
  // An empty list is passed as null, so the exporter receives a list only when it has entries.
  const TStrings* h = hidden.Count() ? &hidden : nullptr;
  const TStrings* n = naming.Count() ? &naming : nullptr;
  switch (dialog.FilterIndex) {
  case 1:
  case 2: {
    auto t = TVekExporter::Create<TVekTextExporter>(view, nullptr, h, n);
    // The step through uint8_t keeps a separator above 127 from being sign-extended where char is
    // signed: 0xA7 becomes 0x00A7 and not 0xFFA7.
    t->SetDelimiter(dialog.FilterIndex == 1 ? char16_t(uint8_t(FormatSettings().ListSeparator)) : u'\t');
    e = std::move(t);
    break;
  }
  case 3: e = TVekExporter::Create<TVekXmlExporter>(view, nullptr, h, n); break;
  case 4: e = TVekExporter::Create<TVekDBaseExporter>(view, nullptr, h, n); break;
  // Excel is filter 5, and this branch also catches an index outside the list, so e is set on
  // every path.
  default: e = TVekExporter::Create<TVekExcelExporter>(view, nullptr, h, n); break;
  }
  // Placed after the dialog, so the hourglass covers the export and not the user's choice.
  THourGlass wait;
  TNGProfile* profile = Settings().GetProfile();
  // Readable column names are the default when there is no profile.
  e->SetPrettyNames(!profile || profile->PrettyColumnNames);
  e->SaveToFile(dialog.FileName, HWND(Handle()));
}

void TfmBaseMain::ExportChart(IVekChart* c) {
  IRef<IVekChartContext> cc = c->GetChartContext();
  if (!cc) return;
  TVekContextAction* action = fBrdMgr ? fBrdMgr->FindContextAction(this, cc->GetCode()) : nullptr;
  // Only a context whose registered action is a chart action can be exported; otherwise the
  // command ends without a dialog.
  if (!dynamic_cast<TVekChartAction*>(action)) return;
  TVornaSaveDialog dialog;
  dialog.SetPopupParent(this);
  dialog.Title = "Save Image/Chart Data";
  dialog.Filter = ChartExportFilter;
  dialog.DefaultExt = "txt";
  dialog.FilterIndex = 1;
  // The security code, if the chart has that parameter, is the suggested file name.
  if (TVekParams* p = cc->GetParams())
    if (TVekParam* code = p->Find("SECCODE")) dialog.FileName = VarToStr(code->Value());
  if (!dialog.Execute()) return;
  THourGlass wait;
  if (dialog.FilterIndex <= 2) {
    // the chart's picture at its own size
    auto* child = dynamic_cast<TfrBaseChild*>(c);
    // Prefers the child's interior, so the picture shows the content; a chart without one is
    // grabbed as a whole widget.
    QWidget* w = child && child->Interior() ? child->Interior() : dynamic_cast<QWidget*>(c);
    if (!w) return;
    QImage picture = w->grab().toImage();
    if (!picture.save(QString::fromStdString(dialog.FileName), dialog.FilterIndex == 1 ? "PNG" : "BMP"))
      throw Exception("Cannot write \"" + dialog.FileName + "\"");
    return;
  }
  std::string text = c->SaveToText(dialog.FilterIndex == 3 ? FormatSettings().ListSeparator : '\t');
  QFile file(QString::fromStdString(dialog.FileName));
  // A short write counts as a failure just like a file that cannot be opened, so a truncated
  // export does not pass unnoticed.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
    throw Exception("Cannot write \"" + dialog.FileName + "\"");
}

void TfmBaseMain::Prepare(IVekContext* context) {
  // Parameters are taken from the active window only while the MDI manager is in its regular
  // state.
  if (!fMDIManager || fMDIManager->Status() != mdiRegular) return;
  if (IVekDisplay* d = ActiveDisplay(); d && context) d->FillParams(context->GetParams());
}

// Opens a new window in two steps: the kind of context names the factory, and the factory picks
// the child class for the context's code. A context that is no display context raises an
// exception, while one that is neither table nor chart is ignored.
void TfmBaseMain::Execute(IVekContext* context) {
  auto* display = dynamic_cast<IVekDisplayContext*>(context);
  if (!display) throw Exception("Context type unknown! It`s time to implement");
  const char* factory = dynamic_cast<IVekBrowseContext*>(context)  ? "Table"
                        : dynamic_cast<IVekChartContext*>(context) ? "Chart"
                                                                   : nullptr;
  if (!factory || !fMDIManager) return;
  TBaseChildClass f = TfrBaseChild::GetChildFactory(factory);
  if (!f) return;
  TBaseChildClass cls = f->GetChildClass(context->GetCode());
  // AppendChild may give no window, and Display runs only on a child that was really added.
  if (TfrBaseChild* child = fMDIManager->AppendChild(cls, IRef<IInterface>(context), nullptr, false)) child->Display();
}

void TfmBaseMain::CheckMarkPopup(QMenu* Menu) {
  if (!Menu) return;
  // The menu is rebuilt on each opening, so it follows the store's current records and never
  // doubles its entries.
  Menu->clear();
  TVekTable* marks = fMainStore ? fMainStore->FindTable("ENUM_CHECKMARK") : nullptr;
  if (!marks) return;
  TVekTableRecordList* rows = marks->Records();
  const int count = rows->Count();
  for (int i = 0; i < count; ++i) {
    // The last record is the "no mark" entry: it gets a separator, the tag -100 and no picture.
    // With four records the tags are 0, 1, 2 and -100, and the object names end in A, B, C and
    // None.
    const bool last = i == count - 1;
    if (last) Menu->addSeparator();
    const int tag = last ? -100 : i;
    QAction* item = Menu->addAction(QString::fromStdString(VarToStrDef(rows->Items(i)->ValueN("DESCRIPTION"), "")));
    item->setObjectName(QString("miCheckMark%1").arg(last ? QString("None") : QString(QChar('A' + i))));
    item->setData(tag);
    // The pictures of the marks start at index 6, so mark A uses 6 and mark B uses 7.
    const QImage image = last ? QImage() : RenderImages().Image(i + 6);
    if (!image.isNull()) item->setIcon(QIcon(QPixmap::fromImage(image)));
    QObject::connect(item, &QAction::triggered, this, [this, tag] { CheckMarkClick(tag); });
  }
}

void TfmBaseMain::CheckMarkClick(int Tag) {
  IVekBrowser* browser = ActiveBrowser();
  if (!browser) return;
  // The inverse of the tags set in CheckMarkPopup: 0 becomes "A", 2 becomes "C", and a negative
  // tag becomes Null, which removes the mark.
  const Variant value = Tag < 0 ? Null() : Variant(std::string(1, char('A' + Tag)));
  auto mark = [&value](TVekRecord* row) {
    row->Edit();
    row->SetValueN("SYS_CHECKMARK", value);
    row->Post();
  };
  TVekGridBookmarks* selection = browser->GetSelection();
  if (selection && selection->Count() > 0) {
    // The records are collected before the first edit, so the writing loop does not read the
    // selection while rows change.
    std::vector<TVekRecord*> rows;
    for (int i = 0; i < selection->Count(); ++i)
      if (TVekRecord* r = selection->GetItem(i)) rows.push_back(r);
    THourGlass busy;
    TVekTable* table = rows.empty() ? nullptr : rows.front()->Table();
    if (table) table->FreezeControls();
    // Releases the table's controls even if an edit throws. Being declared after the hourglass it
    // is destroyed first, so the controls are unlocked before the cursor returns.
    struct TUnlock {
      TVekTable* t;
      ~TUnlock() {
        if (t) t->UnlockControls();
      }
    } unlock{table};
    for (TVekRecord* r : rows) mark(r);
  } else if (TVekRecord* row = browser->GetCurrent()) {
    mark(row);
  }
  if (auto* frame = dynamic_cast<TfrBaseBrowse*>(browser)) frame->ShowCheckMarkColumn();
  NotifySettingsChanged();
}
