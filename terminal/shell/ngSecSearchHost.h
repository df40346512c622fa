#pragma once
// The main window's security finder: the search dialog's host over the terminal main window (its
// actions, markets tree, resource opener and finder toolbar) and the client's searches, and the route
// from "Find" to the dialog and from the answers back to it.
#include <memory>
#include <string>

#include "terminal/windows/ngSecSearchForm.h"

class TfmMain;
class TAVKSecSearch;

class TMainSecSearchHost : public ISecSearchHost {
public:
  TMainSecSearchHost(TfmMain& Main, TAVKSecSearch& Search);
  ~TMainSecSearchHost();

  TVekContextAction* MainAction(const std::string& Name) override;
  IVornaMarketsTree* MarketsTree() override;
  void GetSecBoards(const std::string& SecCode) override;
  int DefaultTimeStep() override;
  void OpenResource(TVekContextAction* Action, IVekContext* Context) override;
  QToolBar* SecFinderToolbar() override;

  // "Find": the search started, the dialog opened (or reused) waiting for its id.
  int Find(const std::string& Text);
  void ShowDialog(QWidget* Owner, int SearchId);

private:
  TfmMain& fMain;
  TAVKSecSearch& fSearch;
};
