/*
 * Joins the security search dialog to the main window and the client's searches. Find and
 * GetSecBoards start a search on fSearch; the two callbacks set in the constructor pass its rows
 * to the dialog if one is open. ShowDialog opens or reuses that dialog and gives it the search id
 * to wait for. The other methods answer the dialog's questions from the main window and the
 * settings.
 */
#include "terminal/shell/ngSecSearchHost.h"

#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngSearchJobs.h"

TMainSecSearchHost::TMainSecSearchHost(TfmMain& Main, TAVKSecSearch& Search) : fMain(Main), fSearch(Search) {
  // the answers go to the open dialog: a search's rows only while it waits for that search
  fSearch.OnSecurities = [this](TSearchRows Rows, int SearchId) {
    // With false no dialog is created, so rows that come after it was closed are dropped.
    if (TdlgSecSearch* d = ::SecSearchDialog(&fMain, false)) d->SetSecuritiesdList(std::move(Rows), SearchId);
  };
  fSearch.OnBoards = [this](TSearchRows Rows, const std::string& SecCode) {
    if (TdlgSecSearch* d = ::SecSearchDialog(&fMain, false)) d->SetBoardList(std::move(Rows), SecCode);
  };
}

// The callbacks capture this host, and fSearch is only referred to and may outlive it.
TMainSecSearchHost::~TMainSecSearchHost() {
  fSearch.OnSecurities = nullptr;
  fSearch.OnBoards = nullptr;
}

TVekContextAction* TMainSecSearchHost::MainAction(const std::string& Name) {
  return dynamic_cast<TVekContextAction*>(fMain.Action(Name));
}

IVornaMarketsTree* TMainSecSearchHost::MarketsTree() {
  IRef<IVornaMarketsTree> tree = ::MarketsTree();
  return tree.get();
}

void TMainSecSearchHost::GetSecBoards(const std::string& SecCode) {
  fSearch.GetSecBoards(SecCode);
}

// 0 when there is no profile or reading the settings throws.
int TMainSecSearchHost::DefaultTimeStep() {
  try {
    if (TNGProfile* profile = Settings().GetProfile()) return profile->AvkConfig().DefTimestep;
  } catch (const std::exception&) {
  }
  return 0;
}

void TMainSecSearchHost::OpenResource(TVekContextAction* Action, IVekContext* Context) {
  fMain.OpenResourceExecute(Action, Context);
}

QToolBar* TMainSecSearchHost::SecFinderToolbar() {
  return fMain.SecFinderToolbar;
}

int TMainSecSearchHost::Find(const std::string& Text) {
  return fSearch.FindSecurities(Text);
}

void TMainSecSearchHost::ShowDialog(QWidget* Owner, int SearchId) {
  if (SearchId < 0) return;
  TdlgSecSearch* d = ::SecSearchDialog(Owner ? Owner : &fMain, true, this);
  if (!d) return;
  // A reused dialog gets the new id here in place of the earlier search's.
  d->fExpectedSID = SearchId;
  d->show();
  d->raise();
}
