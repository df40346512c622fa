#pragma once
// The board selection dialog: all traded boards of a board group, or one of them.
#include <string>

#include <QFrame>
#include <QListWidget>
#include <QRadioButton>

#include "base/wdBaseOkCancelDialog.h"

class TMarketEntity;

class TdlgSelectBoards : public TdlgBaseOkCancel {
public:
  explicit TdlgSelectBoards(QWidget* owner = nullptr);
  // Caption, the traded boards by title in group order, and the radio rule once.
  void Prepare(TMarketEntity* BoardGroup);
  // "ALL", or the code of the selected board (the last one in list order when several are).
  std::string ResultIds() const;

  QRadioButton* rbAll;
  QRadioButton* rbCustom;
  QListWidget* BoardList;
  QFrame* Bevel;

  void RadioButtonClick();
  void BoardListMouseDown(const QPoint& Pos);
  void BoardListDblClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::vector<std::string> fCodes; // BoardList's rows
};

// Shows the dialog for the group; false when it was not answered OK (Ids empty then).
bool SelectBoardsDialog(TMarketEntity* BoardGroup, std::string& Ids, QWidget* Owner = nullptr);
// No traded board: false; one: its code; with All: "ALL"; else the dialog.
bool SelectBoards(TMarketEntity* BoardGroup, bool All, std::string& Ids, QWidget* Owner = nullptr);
