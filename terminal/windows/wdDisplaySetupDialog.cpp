/*
 * Builds the common part of a window's properties dialog and runs its cycle of loading, editing
 * and storing. SetupDisplay creates the dialog class the window asks for and shows it modally; the
 * first show event or modal preparation triggers ShowSetup, which collects the window's own pages.
 * Setup fills the controls under a lock, Changed counts edits made outside it, and Store writes
 * back on OK or Apply only if something was counted. The controls on the extra pages are borrowed
 * from the window and are handed back when the dialog closes.
 */
#include "terminal/windows/wdDisplaySetupDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/controls/CaptionPanel.h"
#include "platform/rtl/StringList.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/windows/wdBaseDisplayFrame.h"
#include "terminal/windows/wdDisplayTemplatesDialog.h"
#include "terminal/windows/wdStyleFrame.h"

namespace {

// The preview's caption panel: its one control fills the area below the title.
class TPreviewPanel : public TCustomCaptionPanel {
public:
  using TCustomCaptionPanel::TCustomCaptionPanel;
  // Turns null by itself when the widget is destroyed, so AlignControls then returns instead of
  // touching a dead widget.
  QPointer<QWidget> Content;
  void AlignControls() override {
    if (!Content) return;
    // The child area is shifted by the border but keeps its size: with a border of 2 and an area
    // starting at (0, 18), the content starts at (2, 20).
    const int nc = NonClientWidth();
    const TRect c = ChildsRect();
    Content->setGeometry(c.Left + nc, c.Top + nc, c.Width(), c.Height());
  }
};

} // namespace

QPushButton* TdlgDisplaySetup::NewButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* b = new QPushButton(QString::fromUtf8(Text), Parent);
  b->setObjectName(Name);
  return b;
}

TdlgDisplaySetup::TdlgDisplaySetup(QWidget* owner) : TdlgBase(owner) {
  AddClassName("TdlgDisplaySetup");
  setObjectName("dlgDisplaySetup");
  SetCaption("Properties");
  SetBorderStyle(bsDialog);
  setFixedSize(608, 519);

  Client = new QTabWidget(this);
  Client->setObjectName("Client");
  // Created without a parent; addTab below hands it to the tab widget, which then owns it.
  Styles = new QWidget;
  Styles->setObjectName("Styles");
  Client->addTab(Styles, "Appearance");

  Preview = new QFrame(Styles);
  Preview->setObjectName("Preview");
  Preview->setFrameShape(QFrame::StyledPanel);
  PreviewPane = new TPreviewPanel(Preview);
  PreviewPane->setObjectName("PreviewPane");
  PreviewPane->SetCaption("Demo");
  PreviewPane->Header().SetButtons(hbAll);
  auto* previewLayout = new QVBoxLayout(Preview);
  previewLayout->setContentsMargins(6, 6, 6, 6);
  previewLayout->addWidget(PreviewPane);

  gbStyles = new QGroupBox(" Fonts and colors ", Styles);
  gbStyles->setObjectName("gbStyles");
  StyleFrame = new TfrStyleScheme(gbStyles);
  auto* stylesLayout = new QVBoxLayout(gbStyles);
  stylesLayout->setContentsMargins(4, 4, 4, 4);
  stylesLayout->addWidget(StyleFrame);

  gbTitle = new QGroupBox(" Title ", Styles);
  gbTitle->setObjectName("gbTitle");
  rbTop = new QRadioButton("Top", gbTitle);
  rbTop->setObjectName("rbTop");
  rbTop->setChecked(true);
  rbLeft = new QRadioButton("Left", gbTitle);
  rbLeft->setObjectName("rbLeft");
  cbTiny = new QCheckBox("Tiny", gbTitle);
  cbTiny->setObjectName("cbTiny");
  cbShowTitle = new QCheckBox("Show title", gbTitle);
  cbShowTitle->setObjectName("cbShowTitle");
  // Position and size mean nothing without a title, so these start disabled until LoadHeader or
  // TitleClick finds the title shown.
  for (QWidget* w : {static_cast<QWidget*>(rbTop), static_cast<QWidget*>(rbLeft), static_cast<QWidget*>(cbTiny)})
    w->setEnabled(false);
  auto* titleLayout = new QVBoxLayout(gbTitle);
  titleLayout->setSpacing(2);
  titleLayout->setContentsMargins(6, 4, 6, 4);
  titleLayout->addWidget(cbShowTitle);
  titleLayout->addWidget(rbTop);
  titleLayout->addWidget(rbLeft);
  titleLayout->addWidget(cbTiny);
  titleLayout->addStretch(1);

  OptionsColumn = new QVBoxLayout;
  OptionsColumn->addWidget(gbTitle);
  OptionsColumn->addStretch(1);
  TopRow = new QHBoxLayout;
  TopRow->addWidget(Preview, 1);
  TopRow->addLayout(OptionsColumn);
  auto* page = new QVBoxLayout(Styles);
  page->setContentsMargins(6, 6, 6, 6);
  page->addLayout(TopRow, 0);
  page->addWidget(gbStyles, 1);

  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName("BottomPanel");
  btSaveTemplate = NewButton(BottomPanel, "btSaveTemplate", "Save Settings as Template...");
  btLoadTemplate = NewButton(BottomPanel, "btLoadTemplate", "Load...");
  btOk = NewButton(BottomPanel, "btOk", "OK");
  btApply = NewButton(BottomPanel, "btApply", "Apply");
  btCancel = NewButton(BottomPanel, "btCancel", "Cancel");
  auto* bottom = new QHBoxLayout(BottomPanel);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(btSaveTemplate);
  bottom->addWidget(btLoadTemplate);
  bottom->addStretch(1);
  bottom->addWidget(btOk);
  bottom->addWidget(btApply);
  bottom->addWidget(btCancel);
  SetDefaultButton(btOk);
  SetCancelButton(btCancel);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(8, 8, 8, 8);
  all->addWidget(Client, 1);
  all->addWidget(BottomPanel);

  // OK and Cancel only set the modal result. FormClose does the storing for OK, so both ways out
  // share one cleanup path.
  QObject::connect(btOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  QObject::connect(btCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  QObject::connect(btApply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  QObject::connect(btSaveTemplate, &QPushButton::clicked, this, [this] { SaveTemplateClick(); });
  QObject::connect(btLoadTemplate, &QPushButton::clicked, this, [this] { LoadTemplateClick(); });
  // The clicked signal comes from the user, not from setChecked, so loading the controls in
  // LoadHeader does not run TitleClick.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(rbTop), static_cast<QAbstractButton*>(rbLeft),
                             static_cast<QAbstractButton*>(cbTiny), static_cast<QAbstractButton*>(cbShowTitle)})
    QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { TitleClick(b); });
}

TdlgDisplaySetup::~TdlgDisplaySetup() = default;

void TdlgDisplaySetup::AssignDisplay(TfrBaseDisplay* Display) { fDisplay = Display; }

void TdlgDisplaySetup::SetPreviewContent(QWidget* Content) {
  // The cast holds because the constructor creates PreviewPane as a TPreviewPanel. The content is
  // aligned at once, since it arrives after the panel was built.
  auto* pane = static_cast<TPreviewPanel*>(PreviewPane);
  Content->setParent(pane);
  pane->Content = Content;
  pane->AlignControls();
}

void TdlgDisplaySetup::FormShow() {
  TdlgBase::FormShow();
  SetUpOnce();
}

void TdlgDisplaySetup::PrepareModal() {
  TdlgBase::PrepareModal();
  SetUpOnce();
}

void TdlgDisplaySetup::SetUpOnce() {
  // FormShow and PrepareModal both lead here, and whichever comes first does the work. hideEvent
  // and FormClose clear the flag so that the next show sets up again.
  if (fSetUp) return;
  fSetUp = true;
  ShowSetup();
}

void TdlgDisplaySetup::hideEvent(QHideEvent* event) {
  TdlgBase::hideEvent(event);
  // A spontaneous hide comes from the window system, for example on minimizing. The dialog is
  // still open then, and setting it up again would rebuild its pages.
  if (!event->spontaneous()) fSetUp = false;
}

void TdlgDisplaySetup::ShowSetup() {
  FirstTime = true;
  // The sheets of the previous show must go before the window adds its pages, or each show would
  // add the same tabs again.
  RemoveCustomSheets();
  if (fDisplay) fDisplay->MakePropertySheets(this);
  // Runs from the event loop, because FocusActivePage looks only at visible widgets. With this as
  // context the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { FocusActivePage(); });
}

void TdlgDisplaySetup::PaintPreviewInBoardColor() {
  if (!fDisplay || !fDisplay->Desktop()) return;
  QPalette p = Preview->palette();
  p.setColor(QPalette::Window, ToQColor(fDisplay->Desktop()->GetColor()));
  Preview->setPalette(p);
  // A plain child widget does not paint its palette background by itself; without this the colour
  // would have no effect.
  Preview->setAutoFillBackground(true);
}

void TdlgDisplaySetup::FocusActivePage() {
  if (QWidget* page = Client->currentWidget())
    for (QWidget* w : page->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::OtherFocusReason);
        return;
      }
}

void TdlgDisplaySetup::AddCustomSheet(const std::string& Caption, const std::string& Name, QWidget* Control) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QString::fromUtf8(Name));
  auto* l = new QVBoxLayout(sheet);
  l->setContentsMargins(0, 0, 0, 0);
  if (Control) {
    l->addWidget(Control);
    // FormClose hides a control it gives back, so one that is used again has to be shown
    // explicitly.
    Control->show();
    if (auto* published = dynamic_cast<TWidgetPublished*>(Control))
      LocalizeContainer(*published, "TFrame");
  }
  Client->addTab(sheet, QString::fromUtf8(Caption));
  // Both lists grow together, also for a null Control, because SheetControl pairs them by index.
  fCustomSheets.push_back(sheet);
  fCustomControls.emplace_back(Control);
}

QWidget* TdlgDisplaySetup::SheetControl(QWidget* Page) const {
  // A built-in page, or a sheet without a control, yields the page itself, so a valid Page never
  // gives null.
  for (size_t i = 0; i < fCustomSheets.size(); ++i)
    if (fCustomSheets[i] == Page && fCustomControls[i]) return fCustomControls[i];
  return Page;
}

QWidget* TdlgDisplaySetup::PageByName(const std::string& Name) const {
  for (int i = 0; i < Client->count(); ++i)
    if (Client->widget(i)->objectName().toStdString() == Name) return Client->widget(i);
  return nullptr;
}

std::string TdlgDisplaySetup::ActivePageName() const {
  return Client->currentWidget() ? Client->currentWidget()->objectName().toStdString() : std::string();
}

void TdlgDisplaySetup::Setup() {
  // Filling the controls may call Changed, which ignores calls while the lock is held. The lock is
  // released on an exception too; otherwise later edits would go uncounted.
  BeginChanges();
  try {
    SpecificSetup();
    if (fDisplay) fDisplay->InitPropertySheets();
    // The page is chosen once per show, so a later Setup from Apply or a loaded template keeps the
    // page the user is on. A name given by SetupDisplay is stored as the last page first, and an
    // unknown name leaves the current tab.
    if (FirstTime) {
      FirstTime = false;
      if (!fPageName.empty()) SetLastPageName(fPageName);
      if (QWidget* page = PageByName(GetLastPageName())) Client->setCurrentWidget(page);
    }
    RestoreStyleIndex();
  } catch (...) {
    LeaveChanges();
    throw;
  }
  // The counters are cleared before the lock is released, so the dialog starts from an unchanged
  // state.
  fChangeNo = 0;
  fModified = 0;
  LeaveChanges();
}

void TdlgDisplaySetup::Changed(int Flags) {
  if (Locked()) return;
  ++fChangeNo;
  fModified |= Flags;
}

void TdlgDisplaySetup::Store() {
  // The style frame counts its own changes, so both counters must be zero before the window can be
  // left untouched.
  if (fChangeNo == 0 && StyleFrame->fChanges == 0) return;
  if (fDisplay && fDisplay->Frame()) SaveHeader(fDisplay->Frame()->Header());
  SpecificStore();
  StyleFrame->Save();
  if (fDisplay) fDisplay->SavePropertySheets();
  if (StyleFrame->fModified) fModified |= dscStyleFrame;
  fChangeNo = 0;
}

void TdlgDisplaySetup::ApplyClick() {
  // Setup ends by restoring the saved style index. Without saving it first, Apply would move the
  // selection back to an older entry.
  SaveStyleIndex();
  Store();
  Setup();
}

void TdlgDisplaySetup::FormClose() {
  // Storing comes before DropPropertySheets, because Store has the window save its pages and these
  // must still be in place.
  if (ModalResult() == mrOk) Store();
  fSetUp = false;
  if (fDisplay) fDisplay->DropPropertySheets();
  // a page's control belongs to its window: a control the window left in its sheet is given back; the
  // empty sheets stay until the next show, so the page last shown is still the active one
  for (QWidget* sheet : fCustomSheets)
    for (QWidget* c : sheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      c->hide();
      // Without a parent the control survives the deletion of its sheet in RemoveCustomSheets.
      c->setParent(nullptr);
    }
  TdlgBase::FormClose();
}

void TdlgDisplaySetup::RemoveCustomSheets() {
  for (QWidget* sheet : fCustomSheets) {
    // removeTab only takes the page out of the tab widget, so the sheet is deleted separately.
    // deleteLater waits for the event loop, and the lists are cleared at once so they hold no dead
    // pointers.
    Client->removeTab(Client->indexOf(sheet));
    sheet->deleteLater();
  }
  fCustomSheets.clear();
  fCustomControls.clear();
}

void TdlgDisplaySetup::SaveHeader(TPanelHeader& Header) {
  // Serves both the window's header and the preview's, so the preview shows the same title
  // settings that Store writes.
  Header.Freeze();
  Header.SetTinySize(cbTiny->isChecked());
  Header.SetVisible(cbShowTitle->isChecked());
  Header.SetPosition(rbLeft->isChecked() ? hpLeft : hpTop);
  Header.Unlock();
}

void TdlgDisplaySetup::LoadHeader(const TPanelHeader& Header) {
  cbShowTitle->setChecked(Header.Visible());
  (Header.Position() == hpLeft ? rbLeft : rbTop)->setChecked(true);
  cbTiny->setChecked(Header.TinySize());
  // Repeated from TitleClick, which does not run when the title check box is set from code.
  for (QWidget* w : {static_cast<QWidget*>(rbTop), static_cast<QWidget*>(rbLeft), static_cast<QWidget*>(cbTiny)})
    w->setEnabled(Header.Visible());
  SaveHeader(PreviewPane->Header());
}

void TdlgDisplaySetup::TitleClick(QWidget* Sender) {
  if (Sender == cbShowTitle)
    for (QWidget* w : {static_cast<QWidget*>(rbTop), static_cast<QWidget*>(rbLeft), static_cast<QWidget*>(cbTiny)})
      w->setEnabled(cbShowTitle->isChecked());
  SaveHeader(PreviewPane->Header());
  if (!Locked()) Changed(dscTitle);
}

void TdlgDisplaySetup::SaveStyleIndex() { SetLastStyleIndex(StyleFrame->ItemIndex()); }

void TdlgDisplaySetup::RestoreStyleIndex() {
  int i = GetLastStyleIndex();
  // A remembered index may not fit the current list: 7 with five entries is ignored, as is -1, and
  // the selection stays as it is.
  if (i >= 0 && i < StyleFrame->ItemCount()) StyleFrame->SetItemIndex(i);
}

void TdlgDisplaySetup::UpdateLoadAction() {
  // Loading is offered only when at least one template exists for this window's layout name and
  // code. Without a window or a template store the button stays disabled.
  bool any = false;
  if (fDisplay)
    if (TVornaTemplates* t = Settings().GetTemplates()) {
      TStringList names;
      t->Enum(fDisplay->ClassType().LayoutName(), fDisplay->LayoutCode(), names);
      any = names.Count() > 0;
    }
  btLoadTemplate->setEnabled(any);
}

void TdlgDisplaySetup::RunTemplates(bool SaveMode) {
  if (!fDisplay) return;
  TdlgDisplayTemplates dlg(this);
  dlg.SaveMode = SaveMode;
  dlg.SetDisplay(fDisplay);
  // the template is on the window already: the dialog shows it and the list closes
  dlg.OnSelect = [this](TdlgBasePresets* Sender, const std::string&) {
    ReloadStyles = true;
    Setup();
    Sender->SetModalResult(mrOk);
  };
  dlg.ShowModal();
  // Popups and the Load button are refreshed after saving and loading alike, but only if the
  // template dialog reports a change.
  if (dlg.Modified()) {
    TfrBaseDisplay::UpdateAllPopups(fDisplay->LayoutCode(), PopupPart(ppTemplates));
    UpdateLoadAction();
  }
}

void TdlgDisplaySetup::SaveTemplateClick() { RunTemplates(true); }

void TdlgDisplaySetup::LoadTemplateClick() { RunTemplates(false); }

void SetupDisplay(QWidget* Child, const std::string& PageName) {
  auto* display = dynamic_cast<TfrBaseDisplay*>(Child);
  // A widget that is no display, or one without a setup class, gets no dialog.
  if (!display) return;
  TDisplaySetupClass cls = display->GetSetupClass();
  if (!cls) return;
  // Created without an owner, so the unique_ptr alone deletes it.
  std::unique_ptr<TdlgDisplaySetup> dlg(cls(nullptr));
  dlg->AssignDisplay(display);
  dlg->fPageName = PageName;
  dlg->ShowModal();
  // Page and style index are remembered whatever the modal result, so Cancel keeps the user's
  // place too. The active page can still be read here because FormClose leaves the sheets in the
  // tab widget.
  dlg->SetLastPageName(dlg->ActivePageName());
  dlg->SaveStyleIndex();
}
