/*
 * Edits the program's options in a tabbed dialog and writes them back only when it is accepted.
 * The constructor builds the pages; each showing runs Prepare and then Init, which fills the
 * controls from the global settings, the profile and the desktop. Connections and caption items
 * are edited in private copies, so a cancel drops their changes. FormClose calls Save for an
 * accepted result and keeps the page, scheme and style position in static members for the next
 * dialog. Erasing the cache is the exception: it acts at once.
 */
#include "terminal/shell/wdBaseSetupDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QActionGroup>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/wdColorBoxFrame.h"
#include "controls/charts/TimeSteps.h"
#include "controls/controls/VornaNumberEdit.h"
#include "controls/style/VornaStyle.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdChartsModule.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngConnectionDialog.h"
#include "terminal/shell/ngConnectionFrame.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngCache.h"
#include "terminal/windows/wdStyleFrame.h"

// Smallest refresh intervals, indexed by the kind kept in an edit's "Tag" property. They are in
// the unit the edit shows, so Save applies them before scaling minutes to seconds.
const int SetupMinimumIntervals[5] = {1, 1, 1, 10, 5};

// The object name of the page to open on. It is static, so it outlives the dialog: FormClose
// stores the last page here and Init looks it up.
std::string TdlgBaseSetup::InitialSetupPage;
int TdlgBaseSetup::LastSchemeIndex = 0;
int TdlgBaseSetup::LastStyleIndex = 0;
// Init offers a translator language only if its name occurs in this text.
std::string TdlgBaseSetup::SupportedLanguages = "English,Russian";

namespace {

// The caption list: drops inside it move the selected rows (the dialog does the moving).
class TTitleList : public QListWidget {
public:
  // onDrop receives the row to insert before, in the numbering that holds before the move.
  TTitleList(QWidget* parent, std::function<void(int)> onDrop) : QListWidget(parent), fOnDrop(std::move(onDrop)) {}

protected:
  void dropEvent(QDropEvent* e) override {
    // Rows can only come from this list itself; anything dragged in from elsewhere is refused.
    if (e->source() != this) return e->ignore();
    QListWidgetItem* at = itemAt(e->position().toPoint());
    e->setDropAction(Qt::IgnoreAction); // the view must not move the rows itself
    e->accept();
    // A drop below the last item has no item under it and counts as the end of the list.
    if (fOnDrop) fOnDrop(at ? row(at) : count());
  }

private:
  std::function<void(int)> fOnDrop;
};

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(name);
  return c;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption) {
  auto* l = new QLabel(QString::fromUtf8(caption), parent);
  l->setObjectName(name);
  return l;
}

// The tag matters only for the five interval edits, where it indexes SetupMinimumIntervals. The
// others pass 0 or -1, and their tag is never used as an index.
TVornaNumberEdit* NumberEdit(QWidget* parent, const char* name, int digits, int tag) {
  auto* e = new TVornaNumberEdit(parent);
  e->setObjectName(name);
  e->SetFormat(nefInteger);
  e->SetMaxLength(digits);
  e->setProperty("Tag", tag);
  e->setMaximumWidth(70);
  return e;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

std::string TimeStepName(int step) {
  const std::u16string name(TimeStepInfo[step].Name);
  const std::string text = QString::fromStdU16String(name).toStdString();
  // The built-in name serves both as the lookup key and as the text shown when there is no
  // translation.
  return Translator().Translate("BaseChart", text, text);
}

// The number an edit holds when it is a valid one.
bool EditNumber(TVornaNumberEdit* e, int64_t& value) {
  // Blank or invalid text returns false and leaves value untouched, which lets Save keep the old
  // setting for such an edit.
  if (!e->Valid() || Trim(e->Text()).empty()) return false;
  value = e->AsInteger();
  return true;
}

// Rebuilds the target in the source's order. An entry whose key has no registered kind is left
// out, so the result can be shorter than the source.
void CopyTitleConstants(const TAppTitleConstants& from, TAppTitleConstants& to) {
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) {
    const TAppTitleConstant* c = from.Items(i);
    if (const TAppTitleKind* kind = AppTitleKinds().Kind(c->Key())) to.Add(*kind)->Visible = c->Visible;
  }
}

} // namespace

// Returns the old row numbers in their new order, with the selected rows gathered into one block
// at Position. Position means "insert before this row" in the old numbering. For Count 5, Selected
// {1, 3} and Position 5 the result is 0, 2, 4, 1, 3.
std::vector<int> RepositionedRows(int Count, const std::vector<int>& Selected, int Position) {
  std::vector<int> rows(size_t(std::max(Count, 0)));
  for (int i = 0; i < Count; ++i) rows[size_t(i)] = i;
  std::vector<int> chosen = Selected;
  std::sort(chosen.begin(), chosen.end());
  // Duplicates and rows outside the list must go, because each remaining number is erased exactly
  // once by its index below.
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [&](int r) { return r < 0 || r >= Count; }), chosen.end());
  // Callers may pass positions beyond either end: -1 becomes 0, and anything above Count becomes
  // Count.
  int p = std::clamp(Position, 0, Count);
  // Erasing from the back keeps the smaller indexes valid. Each erased row in front of the target
  // pulls it down by one: with {1, 3} and position 5, p goes to 4 and then 3, the end of the
  // remaining 0, 2, 4.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    rows.erase(rows.begin() + *it);
    if (*it < p) --p; // a row dropped on itself stays where it is
  }
  p = std::max(p, 0);
  rows.insert(rows.begin() + p, chosen.begin(), chosen.end());
  return rows;
}

// False only when the selection is already a solid block at the top. {0, 1} spans two rows and has
// two, so nothing can move; {0, 2} spans three with two rows, so a move can still close the gap.
bool CanMoveRowsUp(int Count, const std::vector<int>& Selected) {
  if (Selected.empty() || Count <= 0) return false;
  std::vector<int> s = Selected;
  std::sort(s.begin(), s.end());
  if (s.front() != 0) return true;
  return s.back() - s.front() + 1 != int(s.size()); // a block from row 0 with gaps
}

// The mirror of CanMoveRowsUp: with five rows, {3, 4} is stuck at the bottom, while {2, 4} can
// still close its gap.
bool CanMoveRowsDown(int Count, const std::vector<int>& Selected) {
  if (Selected.empty() || Count <= 0) return false;
  std::vector<int> s = Selected;
  std::sort(s.begin(), s.end());
  if (s.back() != Count - 1) return true;
  return s.back() - s.front() + 1 != int(s.size());
}

TdlgBaseSetup::TdlgBaseSetup(QWidget* owner, TSetupLinks links) : TdlgBaseOkCancel(owner), fLinks(std::move(links)) {
  AddClassName("TdlgBaseSetup");
  setObjectName("dlgBaseSetup");
  SetCaption("Options");
  SetHelpContext(20030);
  // A default is put in when the caller gives no proxy query, so Init can call the link without a
  // check.
  if (!fLinks.ProxyEnabled) fLinks.ProxyEnabled = [](std::string& h, std::string& p) { return TAVKClient::ProxyEnabled(h, p); };
  TNGGlobals* globals = Settings().GetGlobals();
  // The profile buttons and the connection frame work on this copy; the shared list changes only
  // in Save.
  fConnectionsCopy = globals->Connections().EditingCopy();
  fAppTitleConstsCopy = std::make_unique<TAppTitleConstants>();
  if (TNGProfile* profile = Settings().GetProfile()) CopyTitleConstants(profile->AppTitleConstants(), *fAppTitleConstsCopy);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  BuildGeneralPage();
  BuildToolsPage();
  BuildViewPage();
  BuildDataPage();
  BuildSignalsPage();
  BuildKeyboardPage();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);
  resize(560, 520);
}

TdlgBaseSetup::~TdlgBaseSetup() = default;

void TdlgBaseSetup::BuildGeneralPage() {
  GeneralPage = new QWidget;
  GeneralPage->setObjectName("GeneralPage");
  // Tag 1 keeps a page visible when no user options are shown; pages with 0 are hidden then. Init
  // reads it.
  GeneralPage->setProperty("Tag", 1);
  auto* v = new QVBoxLayout(GeneralPage);
  auto* row = new QHBoxLayout;
  row->addWidget(Label(GeneralPage, "lProfile", "Active profile:"));
  cbProfile = new QComboBox(GeneralPage);
  cbProfile->setObjectName("cbProfile");
  row->addWidget(cbProfile, 1);
  btAddProfile = Button(GeneralPage, "btAddProfile", "Add...");
  btModifyProfile = Button(GeneralPage, "btModifyProfile", "Modify...");
  btDeleteProfile = Button(GeneralPage, "btDeleteProfile", "Delete");
  for (QPushButton* b : {btAddProfile, btModifyProfile, btDeleteProfile}) row->addWidget(b);
  v->addLayout(row);
  frmConnection = new TfrmNGConnection(GeneralPage);
  frmConnection->SetEditable(false);
  v->addWidget(frmConnection);
  cbLERepeat = Check(GeneralPage, "cbLERepeat", "Repeat connection loss notification every 30 sec.");
  v->addWidget(cbLERepeat);
  // the proxy comes from the environment here, not from a browser's settings
  gbProxy = new QGroupBox(" Proxy - system settings (http_proxy) ", GeneralPage);
  gbProxy->setObjectName("gbProxy");
  auto* g = new QGridLayout(gbProxy);
  cbUseProxy = Check(gbProxy, "cbUseProxy", "Use proxy:");
  cbUseProxy->setEnabled(false); // display only
  edProxyHost = new QLineEdit(gbProxy);
  edProxyHost->setObjectName("edProxyHost");
  edProxyHost->setReadOnly(true);
  edProxyPort = new QLineEdit(gbProxy);
  edProxyPort->setObjectName("edProxyPort");
  edProxyPort->setReadOnly(true);
  edProxyPort->setMaximumWidth(60);
  cbProxyAuth = Check(gbProxy, "cbProxyAuth", "Authorization required:");
  edProxyUser = new QLineEdit(gbProxy);
  edProxyUser->setObjectName("edProxyUser");
  edProxyUser->setMaxLength(255);
  edProxyPass = new QLineEdit(gbProxy);
  edProxyPass->setObjectName("edProxyPass");
  edProxyPass->setMaxLength(255);
  edProxyPass->setEchoMode(QLineEdit::Password);
  g->addWidget(cbUseProxy, 0, 0);
  g->addWidget(Label(gbProxy, "lProxyHost", "Host:"), 0, 1);
  g->addWidget(edProxyHost, 0, 2);
  g->addWidget(Label(gbProxy, "lProxyPort", "Port:"), 0, 3);
  g->addWidget(edProxyPort, 0, 4);
  g->addWidget(cbProxyAuth, 1, 0);
  g->addWidget(Label(gbProxy, "lProxyUser", "User:"), 1, 1);
  g->addWidget(edProxyUser, 1, 2);
  g->addWidget(Label(gbProxy, "lProxyPass", "Password:"), 1, 3);
  g->addWidget(edProxyPass, 1, 4);
  g->setColumnStretch(2, 1);
  v->addWidget(gbProxy);
  v->addStretch(1);
  PageControl->addTab(GeneralPage, "Connection");

  // activated fires only for a choice made by the user, so code that changes the combo itself has
  // to call ProfileChange.
  QObject::connect(cbProfile, &QComboBox::activated, this, [this](int i) { ProfileChange(i); });
  QObject::connect(btAddProfile, &QPushButton::clicked, this, [this] { AddProfileClick(); });
  QObject::connect(btModifyProfile, &QPushButton::clicked, this, [this] { ModifyProfileClick(); });
  QObject::connect(btDeleteProfile, &QPushButton::clicked, this, [this] { DeleteProfileClick(); });
  QObject::connect(cbProxyAuth, &QCheckBox::toggled, this, [this] { UpdateProxyControls(); });
}

void TdlgBaseSetup::BuildToolsPage() {
  ToolsPage = new QWidget;
  ToolsPage->setObjectName("ToolsPage");
  ToolsPage->setProperty("Tag", 1);
  auto* v = new QVBoxLayout(ToolsPage);
  auto* row = new QHBoxLayout;
  row->addWidget(Label(ToolsPage, "lLang", "Application language:"));
  cbLang = new QComboBox(ToolsPage);
  cbLang->setObjectName("cbLang");
  row->addWidget(cbLang, 1);
  v->addLayout(row);
  ConfirmQuit = Check(ToolsPage, "ConfirmQuit", "Request quit confirmation");
  AutoLogon = Check(ToolsPage, "AutoLogon", "Show Login dialog at program startup");
  v->addWidget(ConfirmQuit);
  v->addWidget(AutoLogon);
  gbTitle = new QGroupBox(" Show in main window caption ", ToolsPage);
  gbTitle->setObjectName("gbTitle");
  auto* h = new QHBoxLayout(gbTitle);
  // The list only reports where the rows were dropped; MoveTitleItems reorders the copy and
  // refills the list.
  vtTitleConsts = new TTitleList(gbTitle, [this](int row) { MoveTitleItems(row); });
  vtTitleConsts->setObjectName("vtTitleConsts");
  vtTitleConsts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtTitleConsts->setDragDropMode(QAbstractItemView::InternalMove);
  h->addWidget(vtTitleConsts, 1);
  auto* side = new QVBoxLayout;
  btUp = Button(gbTitle, "btUp", "&Up");
  btDown = Button(gbTitle, "btDown", "&Down");
  side->addWidget(btUp);
  side->addWidget(btDown);
  side->addStretch(1);
  h->addLayout(side);
  v->addWidget(gbTitle, 1);
  PageControl->addTab(ToolsPage, "Tools");

  // Carries a tick straight into the copy. This relies on list rows and copy entries having the
  // same order, and the check on FShowUserOptions keeps out the placeholder row that stands for an
  // unregistered user.
  QObject::connect(vtTitleConsts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int r = vtTitleConsts->row(item);
    if (!FShowUserOptions || r < 0 || r >= fAppTitleConstsCopy->Count()) return;
    fAppTitleConstsCopy->Items(r)->Visible = item->checkState() == Qt::Checked;
  });
  auto selectedRows = [this] {
    std::vector<int> rows;
    for (QListWidgetItem* i : vtTitleConsts->selectedItems()) rows.push_back(vtTitleConsts->row(i));
    // Qt promises no order for selectedItems, and the buttons below need the first and last
    // selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  QObject::connect(btUp, &QPushButton::clicked, this, [this, selectedRows] {
    auto rows = selectedRows();
    // One row above the block; from the top row this gives -1, which RepositionedRows turns into
    // 0.
    if (!rows.empty()) MoveTitleItems(rows.front() - 1);
  });
  QObject::connect(btDown, &QPushButton::clicked, this, [this, selectedRows] {
    auto rows = selectedRows();
    // The position is counted before the move, so passing the next row means inserting before the
    // one after it. With four rows and row 1 selected the position is 3, giving 0, 2, 1, 3.
    if (!rows.empty()) MoveTitleItems(rows.back() + 2);
  });
}

void TdlgBaseSetup::BuildViewPage() {
  ViewPage = new QWidget;
  ViewPage->setObjectName("ViewPage");
  ViewPage->setProperty("Tag", 0);
  auto* v = new QVBoxLayout(ViewPage);
  auto* colors = new QGroupBox(" Colors ", ViewPage);
  colors->setObjectName("gbColors");
  auto* cv = new QVBoxLayout(colors);
  auto* row = new QHBoxLayout;
  row->addWidget(Label(colors, "lSchemes", "Scheme:"));
  cbSchemes = new QComboBox(colors);
  cbSchemes->setObjectName("cbSchemes");
  row->addWidget(cbSchemes, 1);
  cbSkins = new QComboBox(colors);
  cbSkins->setObjectName("cbSkins");
  cbSkins->hide();
  row->addWidget(cbSkins);
  cv->addLayout(row);
  frmStyles = new TfrStyleScheme(colors);
  frmStyles->setObjectName("frmStyles");
  cv->addWidget(frmStyles, 1);
  v->addWidget(colors, 1);

  auto* desktop = new QGroupBox(" Desktop ", ViewPage);
  desktop->setObjectName("gbDesktop");
  auto* g = new QGridLayout(desktop);
  g->addWidget(Label(desktop, "lBackground", "Background color:"), 0, 0);
  clDesktop = new TfrmColorBox(desktop);
  clDesktop->setObjectName("clDesktop");
  g->addWidget(clDesktop, 0, 1, 1, 3);
  KeepInsideCb = Check(desktop, "KeepInsideCb", "Keep windows inside");
  SnapToGridCb = Check(desktop, "SnapToGridCb", "Snap to grid");
  SnapToParent = Check(desktop, "SnapToParent", "Snap to borders");
  SnapToChild = Check(desktop, "SnapToChild", "Snap to neighbors");
  neGridX = NumberEdit(desktop, "neGridX", 3, 0);
  neGridY = NumberEdit(desktop, "neGridY", 3, 0);
  neSnapX = NumberEdit(desktop, "neSnapX", 3, 0);
  neSnapY = NumberEdit(desktop, "neSnapY", 3, 0);
  g->addWidget(KeepInsideCb, 1, 0, 1, 2);
  g->addWidget(SnapToGridCb, 2, 0);
  g->addWidget(Label(desktop, "lGridSize", "Grid size:"), 2, 1);
  g->addWidget(neGridX, 2, 2);
  g->addWidget(neGridY, 2, 3);
  g->addWidget(SnapToParent, 3, 0);
  g->addWidget(SnapToChild, 4, 0);
  g->addWidget(Label(desktop, "lSnapSize", "Snap distance:"), 3, 1);
  g->addWidget(neSnapX, 3, 2);
  g->addWidget(neSnapY, 3, 3);
  v->addWidget(desktop);
  PageControl->addTab(ViewPage, "View");

  QObject::connect(cbSchemes, &QComboBox::activated, this, [this] { SchemesChange(); });
  for (QCheckBox* c : {SnapToGridCb, SnapToParent, SnapToChild})
    QObject::connect(c, &QCheckBox::toggled, this, [this] { UpdateSnapEdits(); });
  // Ties an edit to the limits of the desktop's grid or snap size. They are read at each change
  // rather than stored here; without a desktop the edit has no limits.
  auto ranged = [this](TVornaNumberEdit* e, bool grid, bool x) {
    e->OnChange = [this, grid, x](TVornaNumberEdit* edit) {
      if (!fLinks.Desktop) return;
      const TLocation& l = grid ? fLinks.Desktop->Snapping().GridSize() : fLinks.Desktop->Snapping().SnapSize();
      const TRange& r = x ? l.RangeX() : l.RangeY();
      RangeChange(edit, r.Min, r.Max);
    };
    // Lets eventFilter see the focus leaving, the moment when blank or invalid text is replaced.
    e->installEventFilter(this);
  };
  ranged(neGridX, true, true);
  ranged(neGridY, true, false);
  ranged(neSnapX, false, true);
  ranged(neSnapY, false, false);
}

void TdlgBaseSetup::BuildDataPage() {
  DataPage = new QWidget;
  DataPage->setObjectName("DataPage");
  DataPage->setProperty("Tag", 0);
  auto* v = new QVBoxLayout(DataPage);
  auto* caching = new QGroupBox(" Caching ", DataPage);
  caching->setObjectName("gbCaching");
  auto* ch = new QHBoxLayout(caching);
  lCacheVersion = Label(caching, "lCacheVersion", "Cache version: %s");
  // The text with its placeholder is kept apart because Init overwrites the label; a second Init
  // could not format the version into text already filled in.
  lCacheVersion->setProperty("Template", lCacheVersion->text());
  cbUseCaching = Check(caching, "cbUseCaching", "Use cache for AVK data");
  btClearCache = Button(caching, "btClearCache", "Erase Cache");
  ch->addWidget(cbUseCaching);
  ch->addWidget(lCacheVersion, 1);
  ch->addWidget(btClearCache);
  v->addWidget(caching);

  auto* chart = new QGroupBox(" Chart options ", DataPage);
  chart->setObjectName("gbChart");
  auto* cg = new QGridLayout(chart);
  cg->addWidget(Label(chart, "lRefresh", "Refresh intervals:"), 0, 0);
  cg->addWidget(Label(chart, "lIntraday", "Intraday:"), 0, 1);
  neIntradayUpdate = NumberEdit(chart, "neIntradayUpdate", 2, tckIntraday);
  cg->addWidget(neIntradayUpdate, 0, 2);
  cg->addWidget(Label(chart, "lIntradayUnit", "sec."), 0, 3);
  cg->addWidget(Label(chart, "lOffday", "Other:"), 1, 1);
  neOffdayUpdate = NumberEdit(chart, "neOffdayUpdate", 3, tckOffday);
  cg->addWidget(neOffdayUpdate, 1, 2);
  cg->addWidget(Label(chart, "lOffdayUnit", "min."), 1, 3);
  cg->addWidget(Label(chart, "lDefTimestep", "Default chart interval:"), 2, 0);
  DefTimestep = new QToolButton(chart);
  DefTimestep->setObjectName("DefTimestep");
  // Splits the button: a click on its face steps to the next interval, and the arrow opens the
  // menu with all of them.
  DefTimestep->setPopupMode(QToolButton::MenuButtonPopup);
  DefTimestep->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  DefTimestep->setMenu(new QMenu(DefTimestep));
  DefTimestep->setMinimumWidth(80);
  cg->addWidget(DefTimestep, 2, 1, 1, 2);
  cg->setColumnStretch(4, 1);
  v->addWidget(chart);

  auto* table = new QGroupBox(" Table options ", DataPage);
  table->setObjectName("gbTable");
  auto* tg = new QGridLayout(table);
  tg->addWidget(Label(table, "lUpdate", "Update intervals, sec.:"), 0, 0);
  neSecsUpdate = NumberEdit(table, "neSecsUpdate", 3, tckSecs);
  neTradesUpdate = NumberEdit(table, "neTradesUpdate", 2, tckTrades);
  neQuotesUpdate = NumberEdit(table, "neQuotesUpdate", 2, tckQuotes);
  tg->addWidget(Label(table, "lSecs", "Securities:"), 0, 1);
  tg->addWidget(neSecsUpdate, 0, 2);
  tg->addWidget(Label(table, "lTrades", "Trades:"), 1, 1);
  tg->addWidget(neTradesUpdate, 1, 2);
  tg->addWidget(Label(table, "lQuotes", "Quotes:"), 2, 1);
  tg->addWidget(neQuotesUpdate, 2, 2);
  tg->addWidget(Label(table, "lLifeTime", "Highlight securities when last price changes for, sec.:"), 3, 0, 1, 2);
  neSecsLifeTime = NumberEdit(table, "neSecsLifeTime", 3, -1);
  tg->addWidget(neSecsLifeTime, 3, 2);
  tg->setColumnStretch(3, 1);
  v->addWidget(table);
  PrettyColumnNames = Check(DataPage, "PrettyColumnNames", "Use column captions instead of identifiers while exporting data");
  v->addWidget(PrettyColumnNames);
  v->addStretch(1);
  PageControl->addTab(DataPage, "Data");

  for (TVornaNumberEdit* e : {neSecsUpdate, neTradesUpdate, neQuotesUpdate, neIntradayUpdate, neOffdayUpdate}) {
    const int kind = e->property("Tag").toInt();
    // Checked at each keystroke with Leaving false, so a number that could still grow to the
    // minimum is not replaced while it is typed.
    e->OnChange = [this, kind](TVornaNumberEdit* edit) { IntervalChange(edit, SetupMinimumIntervals[kind], false); };
    e->installEventFilter(this);
  }
  // Shown in seconds, while the profile keeps milliseconds; Init and Save convert.
  neSecsLifeTime->OnChange = [this](TVornaNumberEdit* edit) { RangeChange(edit, 0, 999); };
  neSecsLifeTime->installEventFilter(this);
  QObject::connect(btClearCache, &QPushButton::clicked, this, [this] {
    if (fLinks.ClearCache) fLinks.ClearCache(); // at once, without asking
  });
  QObject::connect(DefTimestep, &QToolButton::clicked, this, [this] { DefTimestepClick(); });
}

// Init keeps this page's tab hidden, yet its controls are still filled from the profile and
// written back by Save. They must therefore exist and hold the right values.
void TdlgBaseSetup::BuildSignalsPage() {
  SignalsPage = new QWidget;
  SignalsPage->setObjectName("SignalsPage");
  SignalsPage->setProperty("Tag", 0);
  auto* v = new QVBoxLayout(SignalsPage);
  SignalSoundOn = Check(SignalsPage, "SignalSoundOn", "Enable sounds");
  ShowUrgentMessages = Check(SignalsPage, "ShowUrgentMessages", "Interrupt when urgent message received");
  SignalTaskButton = Check(SignalsPage, "SignalTaskButton",
                           "Flash application button on the taskbar when application is inactive");
  RepeatSignalsOnReconnect = Check(SignalsPage, "RepeatSignalsOnReconnect", "Repeat signals when reconnected");
  // This text stands for "no own sound file": Prepare remembers it, and Save compares against it.
  edSoundFile = new QLineEdit("< Standard >", SignalsPage);
  edSoundFile->setObjectName("edSoundFile");
  edSoundFile->setReadOnly(true);
  for (QWidget* w : std::initializer_list<QWidget*>{SignalSoundOn, ShowUrgentMessages, SignalTaskButton,
                                                    RepeatSignalsOnReconnect, edSoundFile})
    v->addWidget(w);
  v->addStretch(1);
  PageControl->addTab(SignalsPage, "Signals");
}

void TdlgBaseSetup::BuildKeyboardPage() {
  KeyboardPage = new QWidget;
  KeyboardPage->setObjectName("KeyboardPage");
  KeyboardPage->setProperty("Tag", 0);
  auto* v = new QVBoxLayout(KeyboardPage);
  // The editor comes from the caller. Without one, or without a widget in it, a label fills the
  // page; Init and Save test the pointer before they use it.
  if (fLinks.MakeKeyMapEditor) fKeyMapEditor = fLinks.MakeKeyMapEditor(KeyboardPage);
  if (fKeyMapEditor && fKeyMapEditor->Widget()) {
    fKeyMapEditor->Widget()->setObjectName("KeyMapEditor");
    v->addWidget(fKeyMapEditor->Widget(), 1);
  } else {
    auto* none = Label(KeyboardPage, "lNoKeyMapEditor", "The hot-key editor is not available.");
    none->setAlignment(Qt::AlignCenter);
    v->addWidget(none, 1);
  }
  PageControl->addTab(KeyboardPage, "Hot Keys");
}

void TdlgBaseSetup::FormShow() {
  TdlgBaseOkCancel::FormShow();
  Prepare();
}

void TdlgBaseSetup::PrepareModal() {
  TdlgBaseOkCancel::PrepareModal();
  Prepare();
}

// Reached from both FormShow and PrepareModal. The flag lets only the first of them fill the
// controls; a second Init would throw away what was entered in between. FormClose clears it for
// the next showing.
void TdlgBaseSetup::Prepare() {
  if (fPrepared) return;
  fPrepared = true;
  // Must be read before Init, which may put the name of a sound file in its place.
  fStandardSoundStr = edSoundFile->text().toStdString();
  Init();
}

void TdlgBaseSetup::Init() {
  TNGGlobals* globals = Settings().GetGlobals();
  // Stays null without user options, and then the profile section below is skipped as a whole.
  TNGProfile* profile = FShowUserOptions ? Settings().GetProfile() : nullptr;
  // 1. pages
  QTabBar* tabs = PageControl->tabBar();
  for (int i = 0; i < PageControl->count(); ++i) {
    QWidget* page = PageControl->widget(i);
    bool shown = page != SignalsPage && (page->property("Tag").toInt() == 1 || FShowUserOptions);
    tabs->setTabVisible(i, shown);
  }
  // The fallback for when the remembered page is empty, unknown or hidden now.
  PageControl->setCurrentWidget(GeneralPage);
  for (int i = 0; i < PageControl->count(); ++i)
    if (tabs->isTabVisible(i) && !InitialSetupPage.empty() &&
        SameText(PageControl->widget(i)->objectName().toStdString(), InitialSetupPage))
      PageControl->setCurrentIndex(i);

  // 2. schemes and the style item
  cbSchemes->clear();
  // The items hold plain pointers to schemes owned elsewhere, so the schemes must outlive the
  // dialog.
  for (TVornaCustomScheme* s : fLinks.Schemes)
    cbSchemes->addItem(QString::fromStdString(s->Caption()), QVariant::fromValue<void*>(s));
  if (cbSchemes->count() > 0) {
    // The remembered index may come from a dialog with more schemes, so it is checked against this
    // list.
    cbSchemes->setCurrentIndex(LastSchemeIndex >= 0 && LastSchemeIndex < cbSchemes->count() ? LastSchemeIndex : 0);
    // Setting the index in code does not raise activated, so the frame is loaded here. It has to
    // come before the style item below, whose valid range depends on the loaded scheme.
    SchemesChange();
    if (LastStyleIndex >= 0 && LastStyleIndex < frmStyles->ItemCount()) frmStyles->SetItemIndex(LastStyleIndex);
  }

  // 3. connections: the file's list, edited in a copy
  globals->Connections().Reload();
  fConnectionsCopy->Assign(globals->Connections());
  FillProfileCombo(fConnectionsCopy->Current());
  // The frame still shows values from before the reload. With no connection attached,
  // ProfileChange loads the new one without first storing those.
  fFrameConnection = nullptr;
  ProfileChange(cbProfile->currentIndex());

  // 4. proxy
  std::string host, port;
  const bool proxy = fLinks.ProxyEnabled(host, port);
  // The box cannot be clicked, but Save reads it to learn whether a proxy was in use.
  cbUseProxy->setChecked(proxy);
  edProxyHost->setText(proxy ? QString::fromStdString(host) : QString());
  edProxyPort->setText(proxy ? QString::fromStdString(port) : QString());
  cbProxyAuth->setEnabled(proxy);
  cbProxyAuth->setChecked(proxy && globals->ProxyAuth);
  if (proxy) {
    edProxyUser->setText(QString::fromStdString(globals->ProxyUser));
    std::string pass = globals->ProxyPass.Plain();
    edProxyPass->setText(QString::fromStdString(pass));
    // The edit holds the password now, so the plain local copy is wiped at once.
    SecureWipeString(pass);
  } else {
    edProxyUser->clear();
    edProxyPass->clear();
  }
  // Called directly, because toggled is not raised when setChecked leaves the box as it was, and
  // its enabled state may have changed alone.
  UpdateProxyControls();

  // 5. languages
  cbLang->clear();
  std::vector<std::string> languages;
  Translator().Enumerate(languages);
  for (const std::string& l : languages)
    if (SupportedLanguages.find(l) != std::string::npos) cbLang->addItem(QString::fromStdString(l));
  // A language that is not on offer gives index -1, an empty choice; Save then leaves the stored
  // language alone.
  cbLang->setCurrentIndex(cbLang->findText(QString::fromStdString(globals->Language)));

  // 6. options and the desktop
  ConfirmQuit->setChecked(globals->ConfirmQuit);
  AutoLogon->setChecked(globals->AutoLogon);
  cbLERepeat->setChecked(globals->LinkErrorRepeat);
  // Without a desktop these controls keep their initial values, and Save skips them under the same
  // condition.
  if (TMDIManager* d = fLinks.Desktop) {
    clDesktop->SetSelected(d->GetColor());
    const TSnapping& s = d->Snapping();
    KeepInsideCb->setChecked(s.KeepInside);
    SnapToGridCb->setChecked(s.SnapToGrid);
    SnapToParent->setChecked(s.ParentSnap);
    SnapToChild->setChecked(s.FriendSnap);
    neGridX->SetAsInteger(s.GridSize().X());
    neGridY->SetAsInteger(s.GridSize().Y());
    neSnapX->SetAsInteger(s.SnapSize().X());
    neSnapY->SetAsInteger(s.SnapSize().Y());
  }
  UpdateSnapEdits();

  // 7. the profile's values
  gbTitle->setEnabled(profile != nullptr);
  if (profile) {
    TAVKConfig& avk = profile->AvkConfig();
    cbUseCaching->setChecked(avk.Caching);
    neSecsUpdate->SetAsInteger(avk.SecsUpdate);
    neTradesUpdate->SetAsInteger(avk.TradesUpdate);
    neQuotesUpdate->SetAsInteger(avk.QuotesUpdate);
    neIntradayUpdate->SetAsInteger(avk.IntradayUpdate);
    // Stored in seconds, shown in minutes: 300 appears as 5.
    neOffdayUpdate->SetAsInteger(avk.OffdayUpdate / 60);
    // Stored in milliseconds, shown in seconds: 5000 appears as 5.
    neSecsLifeTime->SetAsInteger(profile->ShaderSettings().LifeTime / 1000);
    PrettyColumnNames->setChecked(profile->PrettyColumnNames);
    ShowUrgentMessages->setChecked(profile->ShowUrgentMessages);
    TSignalSettings& sounds = profile->SignalSettings();
    SignalSoundOn->setChecked(sounds.SoundOn);
    SignalTaskButton->setChecked(sounds.FlashOn);
    RepeatSignalsOnReconnect->setChecked(sounds.Replay);
    if (!sounds.SoundWav.empty()) edSoundFile->setText(QString::fromStdString(sounds.SoundWav));
    lCacheVersion->setText(QString::fromStdString(Format(lCacheVersion->property("Template").toString().toStdString(),
                                                         {TVarRec(TCacheManager::GetCacheVersion())})));
    QMenu* menu = DefTimestep->menu();
    menu->clear();
    // An action group is exclusive by default, so ticking one interval clears the one before.
    auto* group = new QActionGroup(menu);
    for (int step = 0; step < TimeStepCount; ++step) {
      QAction* a = menu->addAction(ScaleItemDrawImage(TTimeStep(step)), QString::fromStdString(TimeStepName(step)));
      a->setObjectName(QString("DefTimestep%1").arg(step));
      a->setCheckable(true);
      a->setActionGroup(group);
      QObject::connect(a, &QAction::triggered, this, [this, step] { SetDefTimestep(step); });
    }
    // Comes after the menu is filled, since SetDefTimestep ticks the item at that index. A stored
    // step outside the table falls back to the first.
    SetDefTimestep(avk.DefTimestep < TimeStepCount ? avk.DefTimestep : 0);
  }
  FillTitleList();

  // 8. hot keys
  if (fKeyMapEditor) fKeyMapEditor->Init();
}

void TdlgBaseSetup::FillTitleList() {
  // Adding items and setting their ticks would otherwise raise itemChanged and write back into the
  // copy while the list is being built.
  const QSignalBlocker block(vtTitleConsts);
  vtTitleConsts->clear();
  if (!FShowUserOptions) {
    vtTitleConsts->addItem(QString::fromStdString(Translator().Translate("Consts", "UserNotRegistered", "User not registered")));
    return;
  }
  for (int i = 0; i < fAppTitleConstsCopy->Count(); ++i) {
    const TAppTitleConstant* c = fAppTitleConstsCopy->Items(i);
    auto* item = new QListWidgetItem(QString::fromStdString(c->Name()), vtTitleConsts);
    // ItemIsDropEnabled is left out: rows can be dragged, but none is a drop target itself.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(c->Visible ? Qt::Checked : Qt::Unchecked);
  }
}

// Moves the selected rows in front of Row, a position counted before the move that may lie beyond
// either end. The reordered items go into a new list, which replaces the copy before the view is
// refilled from it.
void TdlgBaseSetup::MoveTitleItems(int Row) {
  if (!FShowUserOptions) return;
  std::vector<int> selected;
  for (QListWidgetItem* i : vtTitleConsts->selectedItems()) selected.push_back(vtTitleConsts->row(i));
  if (selected.empty()) return;
  const int count = fAppTitleConstsCopy->Count();
  const std::vector<int> order = RepositionedRows(count, selected, Row);
  auto moved = std::make_unique<TAppTitleConstants>();
  moved->Clear();
  for (int from : order) {
    const TAppTitleConstant* c = fAppTitleConstsCopy->Items(from);
    if (const TAppTitleKind* kind = AppTitleKinds().Kind(c->Key())) moved->Add(*kind)->Visible = c->Visible;
  }
  fAppTitleConstsCopy = std::move(moved);
  FillTitleList();
  // the moved block stays selected
  std::sort(selected.begin(), selected.end());
  // Refilling lost the selection. order[r] is the old number of the row now at r: for the order 0,
  // 2, 1, 3 with old row 1 selected, new row 2 is selected.
  for (int r = 0; r < int(order.size()); ++r)
    if (std::binary_search(selected.begin(), selected.end(), order[size_t(r)])) vtTitleConsts->item(r)->setSelected(true);
}

void TdlgBaseSetup::UpdateActions() {
  TdlgBaseOkCancel::UpdateActions();
  btAddProfile->setEnabled(true);
  btModifyProfile->setEnabled(SelectedProfile() != nullptr);
  // At least one profile has to remain; DeleteProfileClick checks this again.
  btDeleteProfile->setEnabled(fConnectionsCopy->Count() > 1);
  // Stays empty without user options, which disables both move buttons even if the placeholder row
  // is selected.
  std::vector<int> rows;
  if (FShowUserOptions)
    for (QListWidgetItem* i : vtTitleConsts->selectedItems()) rows.push_back(vtTitleConsts->row(i));
  btUp->setEnabled(CanMoveRowsUp(vtTitleConsts->count(), rows));
  btDown->setEnabled(CanMoveRowsDown(vtTitleConsts->count(), rows));
}

void TdlgBaseSetup::UpdateProxyControls() {
  // Without a proxy the authorization box itself is disabled, so both conditions are needed to
  // open the fields.
  const bool enabled = cbProxyAuth->isEnabled() && cbProxyAuth->isChecked();
  edProxyUser->setEnabled(enabled);
  edProxyPass->setEnabled(enabled);
}

void TdlgBaseSetup::UpdateSnapEdits() {
  neGridX->setEnabled(SnapToGridCb->isChecked());
  neGridY->setEnabled(SnapToGridCb->isChecked());
  // Snapping to borders and to neighbors shares one distance, so either of them opens its edits.
  const bool snap = SnapToParent->isChecked() || SnapToChild->isChecked();
  neSnapX->setEnabled(snap);
  neSnapY->setEnabled(snap);
}

void TdlgBaseSetup::SchemesChange() {
  auto* scheme = static_cast<TVornaCustomScheme*>(cbSchemes->currentData().value<void*>());
  // An empty combo yields a null pointer, and the frame keeps what it shows.
  if (scheme) frmStyles->Init(scheme, &scheme->Styles(), false);
}

// Raises a number below Minimum, either now or once the edit is left. Blank or invalid text is not
// touched, so Save later keeps the stored interval. If setting the value raises OnChange again,
// that call returns at once because the minimum is met.
void TdlgBaseSetup::IntervalChange(TVornaNumberEdit* Edit, int Minimum, bool Leaving) {
  int64_t v = 0;
  if (!EditNumber(Edit, v) || v >= Minimum) return;
  // at once when no further digit can reach the minimum (0, a full edit); else when the edit is left, so
  // that "45" can be typed into an edit whose minimum is 10
  int64_t reach = v;
  // Fills the free digits with nines to get the largest number still possible. In a two-digit edit
  // with minimum 10, "4" can reach 49 and is left alone; in a three-digit edit with minimum 5,
  // "003" is full, stays 3 and is raised.
  for (size_t d = Trim(Edit->Text()).size(); d < size_t(std::max(Edit->MaxLength(), 0)); ++d) reach = reach * 10 + 9;
  if (Leaving || v <= 0 || reach < Minimum) Edit->SetAsInteger(Minimum);
}

// Clamps while typing: with 0 and 999, -1 becomes 0. Blank or invalid text is passed over here and
// handled by eventFilter when the edit is left.
void TdlgBaseSetup::RangeChange(TVornaNumberEdit* Edit, int Minimum, int Maximum) {
  int64_t v = 0;
  if (!EditNumber(Edit, v)) return;
  if (v < Minimum) Edit->SetAsInteger(Minimum);
  else if (v > Maximum) Edit->SetAsInteger(Maximum);
}

void TdlgBaseSetup::SetDefTimestep(int Step) {
  // An index outside the table is ignored, and the previous choice stays.
  if (Step < 0 || Step >= TimeStepCount) return;
  fDefTimestep = Step;
  const QList<QAction*> items = DefTimestep->menu()->actions();
  // setChecked does not raise triggered, so ticking the item does not call back into this method.
  // The size check covers a menu that has not been filled yet.
  if (Step < items.size()) items[Step]->setChecked(true);
  DefTimestep->setText(QString::fromStdString(TimeStepName(Step)));
}

void TdlgBaseSetup::DefTimestepClick() {
  // With no choice yet it starts at the first step; after the last one the remainder brings it
  // back to 0.
  SetDefTimestep(fDefTimestep < 0 ? 0 : (fDefTimestep + 1) % TimeStepCount);
}

// ---- profiles

TNGConnection* TdlgBaseSetup::SelectedProfile() const {
  // The combo items carry plain pointers into fConnectionsCopy, so an item must go whenever its
  // connection is removed. Null when nothing is selected.
  return static_cast<TNGConnection*>(cbProfile->currentData().value<void*>());
}

void TdlgBaseSetup::FillProfileCombo(TNGConnection* Selected) {
  const QSignalBlocker block(cbProfile);
  cbProfile->clear();
  for (int i = 0; i < fConnectionsCopy->Count(); ++i) {
    TNGConnection* c = fConnectionsCopy->Items(i);
    cbProfile->addItem(QString::fromStdString(c->Name), QVariant::fromValue<void*>(c));
  }
  // A connection that is not in the list, or a null one, gives -1 and so selects the first entry.
  cbProfile->setCurrentIndex(std::max(0, fConnectionsCopy->IndexOf(Selected)));
}

void TdlgBaseSetup::ProfileChange(int index) {
  // The frame's values go back to the connection it was showing before another is loaded. The
  // lookup keeps them from being written to one that has since been removed.
  if (fFrameConnection && fConnectionsCopy->IndexOf(fFrameConnection) >= 0) frmConnection->Save(fFrameConnection);
  auto* chosen = index >= 0 ? static_cast<TNGConnection*>(cbProfile->itemData(index).value<void*>()) : nullptr;
  fFrameConnection = chosen;
  if (!chosen) return;
  // The choice becomes the current profile of the copy only; Save carries it to the shared list.
  fConnectionsCopy->InitCurrent(chosen);
  frmConnection->Load(chosen);
}

// The nested dialog works on an entry of the copy, so even an accepted edit is lost if this dialog
// is cancelled.
bool TdlgBaseSetup::EditProfile(TNGConnection* Connection, const std::string& Caption) {
  TdlgNGConnection dialog(this, fConnectionsCopy.get(), Connection);
  dialog.SetCaption(Caption);
  return dialog.ShowModal() == mrOk;
}

void TdlgBaseSetup::AddProfileClick() {
  // Stored first, so the new profile, which starts as a copy of the current one, includes what the
  // frame shows.
  if (fFrameConnection) frmConnection->Save(fFrameConnection);
  TNGConnection* current = fConnectionsCopy->Current();
  TNGConnection* added = fConnectionsCopy->Add();
  if (current) added->Assign(*current);
  // Set after Assign, so a name taken over from the current profile cannot remain.
  added->Name = "<new>";
  fFrameConnection = nullptr; // the frame's values are stored; the dialog edits the new profile
  if (EditProfile(added, Translator().Translate("Consts", "NewProfile", "New Connection Profile"))) {
    FillProfileCombo(added);
  } else {
    // Cancelled: the entry added in advance is taken out, and the earlier profile is selected
    // again.
    fConnectionsCopy->Remove(added);
    FillProfileCombo(current);
  }
  // The combo was refilled with its signals blocked, so the frame must be loaded here.
  ProfileChange(cbProfile->currentIndex());
}

void TdlgBaseSetup::ModifyProfileClick() {
  TNGConnection* current = SelectedProfile();
  if (!current) return;
  frmConnection->Save(current);
  // Detached after saving; otherwise ProfileChange below would write the frame's old values over
  // what the dialog has just changed.
  fFrameConnection = nullptr;
  if (EditProfile(current, Translator().Translate("Consts", "EditProfile", "Edit Connection Profile"))) {
    // the renamed item goes to the end of the combo, selected
    const QSignalBlocker block(cbProfile);
    // The pointer identifies the item, so two profiles with the same name are not confused.
    cbProfile->removeItem(cbProfile->findData(QVariant::fromValue<void*>(current)));
    cbProfile->addItem(QString::fromStdString(current->Name), QVariant::fromValue<void*>(current));
    cbProfile->setCurrentIndex(cbProfile->count() - 1);
  }
  ProfileChange(cbProfile->currentIndex());
}

void TdlgBaseSetup::DeleteProfileClick() {
  if (fConnectionsCopy->Count() <= 1) return;
  const int index = cbProfile->currentIndex();
  if (index < 0) return;
  auto* doomed = static_cast<TNGConnection*>(cbProfile->itemData(index).value<void*>());
  // The neighbor below takes over, or the one above when the last is deleted: of three items,
  // deleting index 0 selects 1 and deleting index 2 selects 1.
  const int next = index + 1 < cbProfile->count() ? index + 1 : index - 1;
  {
    const QSignalBlocker block(cbProfile);
    cbProfile->setCurrentIndex(next);
  }
  // Run while the doomed connection still exists, as the frame's values are first stored in it.
  // Afterwards the frame points to the neighbor and the removal below leaves no stale pointer in
  // it.
  ProfileChange(next);
  cbProfile->removeItem(index);
  fConnectionsCopy->Remove(doomed);
  // Removal shifts the list, so the current profile is set again from the combo's selection.
  fConnectionsCopy->InitCurrent(SelectedProfile());
}

// ---- closing

void TdlgBaseSetup::FormClose() {
  // fSaved stops a repeated close from saving again. Save empties the password edit, so a second
  // run would store an empty proxy password.
  if ((ModalResult() == mrOk || ModalResult() == mrYes) && !fSaved) {
    fSaved = true;
    Save();
  }
  // The next showing goes through Init again and rereads the settings.
  fPrepared = false;
  InitialSetupPage = PageControl->currentWidget() ? PageControl->currentWidget()->objectName().toStdString() : std::string();
  LastSchemeIndex = std::max(0, cbSchemes->currentIndex());
  LastStyleIndex = std::max(0, frmStyles->ItemIndex());
  TdlgBaseOkCancel::FormClose();
}

// Writes the accepted values back: connections, global options, desktop and styles, profile, hot
// keys. Number edits without a valid number leave their setting as it was.
void TdlgBaseSetup::Save() {
  TNGGlobals* globals = Settings().GetGlobals();
  // 1. connections
  if (TNGConnection* c = SelectedProfile()) {
    // The frame's values are not yet in the copy for the profile on display, so they are stored
    // before the copy replaces the shared list.
    frmConnection->Save(c);
    fConnectionsCopy->InitCurrent(c);
  }
  globals->Connections().Assign(*fConnectionsCopy);
  globals->Connections().Flush();
  // 2. global options; the proxy credentials only mean something while a proxy is in use
  if (cbLang->currentIndex() >= 0) globals->Language = cbLang->currentText().toStdString();
  globals->ConfirmQuit = ConfirmQuit->isChecked();
  globals->AutoLogon = AutoLogon->isChecked();
  const bool proxy = cbUseProxy->isChecked();
  globals->ProxyAuth = proxy && cbProxyAuth->isChecked();
  // Without a proxy the stored user and password are emptied, not kept for later.
  globals->ProxyUser = proxy ? edProxyUser->text().toStdString() : std::string();
  std::string pass = proxy ? edProxyPass->text().toStdString() : std::string();
  globals->ProxyPass = pass;
  // The local copy and the edit's text are both cleared as soon as the setting has the password.
  SecureWipeString(pass);
  edProxyPass->clear();
  globals->LinkErrorRepeat = cbLERepeat->isChecked();
  // 3. the desktop, at once
  const bool view = PageControl->tabBar()->isTabVisible(PageControl->indexOf(ViewPage));
  // A hidden View page was never open to the user, so its controls are not written to the desktop.
  if (view && fLinks.Desktop) {
    TMDIManager* d = fLinks.Desktop;
    d->SetColor(clDesktop->Selected());
    // A reference, so each assignment below changes the live desktop directly.
    TSnapping& s = d->Snapping();
    s.KeepInside = KeepInsideCb->isChecked();
    s.SnapToGrid = SnapToGridCb->isChecked();
    s.ParentSnap = SnapToParent->isChecked();
    s.FriendSnap = SnapToChild->isChecked();
    int64_t v = 0;
    if (EditNumber(neGridX, v)) s.GridSize().SetX(int32_t(v));
    if (EditNumber(neGridY, v)) s.GridSize().SetY(int32_t(v));
    if (EditNumber(neSnapX, v)) s.SnapSize().SetX(int32_t(v));
    if (EditNumber(neSnapY, v)) s.SnapSize().SetY(int32_t(v));
  }
  if (view && cbSchemes->count() > 0) frmStyles->Save();
  // 4. the profile
  if (FShowUserOptions) {
    if (TNGProfile* profile = Settings().GetProfile()) {
      profile->ShowUrgentMessages = ShowUrgentMessages->isChecked();
      TSignalSettings& sounds = profile->SignalSettings();
      sounds.SoundOn = SignalSoundOn->isChecked();
      const std::string sound = edSoundFile->text().toStdString();
      // The standard text is stored as an empty name, which Init reads as "leave the standard
      // text".
      sounds.SoundWav = sound != fStandardSoundStr ? sound : std::string();
      sounds.FlashOn = SignalTaskButton->isChecked();
      sounds.Replay = RepeatSignalsOnReconnect->isChecked();
      int64_t v = 0;
      // Seconds become milliseconds: 5 is stored as 5000, and a negative entry as 0.
      if (EditNumber(neSecsLifeTime, v)) profile->ShaderSettings().LifeTime = int32_t(std::max<int64_t>(v, 0) * 1000);
      CopyTitleConstants(*fAppTitleConstsCopy, profile->AppTitleConstants());
      TAVKConfig& avk = profile->AvkConfig();
      auto interval = [&](TVornaNumberEdit* e, int32_t& value, int scale) {
        const int kind = e->property("Tag").toInt();
        // The minimum is applied once more, as an edit may still hold a number below it. It is
        // compared in the shown unit and scaled afterwards: 15 minutes are stored as 900 seconds.
        if (EditNumber(e, v)) value = int32_t(std::max<int64_t>(v, SetupMinimumIntervals[kind]) * scale);
      };
      interval(neSecsUpdate, avk.SecsUpdate, 1);
      interval(neTradesUpdate, avk.TradesUpdate, 1);
      interval(neQuotesUpdate, avk.QuotesUpdate, 1);
      interval(neIntradayUpdate, avk.IntradayUpdate, 1);
      interval(neOffdayUpdate, avk.OffdayUpdate, 60);
      // A negative value means no interval was chosen, and the stored one stays.
      if (fDefTimestep >= 0) avk.DefTimestep = uint8_t(fDefTimestep);
      profile->PrettyColumnNames = PrettyColumnNames->isChecked();
      avk.Caching = cbUseCaching->isChecked();
    }
  }
  // 5. hot keys
  if (fKeyMapEditor && fKeyMapEditor->Changed()) fKeyMapEditor->Apply();
}

// Finishes a number edit when the focus leaves it. An interval edit is now held to its minimum
// even if more digits would fit; left blank it stays blank, and Save keeps the old interval.
bool TdlgBaseSetup::eventFilter(QObject* Watched, QEvent* Event) {
  // leaving a highlighting, grid or snap edit with text that is no number leaves 0
  if (Event->type() == QEvent::FocusOut)
    if (auto* e = dynamic_cast<TVornaNumberEdit*>(Watched)) {
      const int kind = e->property("Tag").toInt();
      if (e == neSecsUpdate || e == neTradesUpdate || e == neQuotesUpdate || e == neIntradayUpdate || e == neOffdayUpdate)
        IntervalChange(e, SetupMinimumIntervals[kind], true);
      else if (!e->Valid() || Trim(e->Text()).empty())
        e->SetAsInteger(0);
    }
  // The event is passed on, so the edit still gets its normal focus handling.
  return TdlgBaseOkCancel::eventFilter(Watched, Event);
}
