/*
 * Lets the user choose boards of a market group, either all of them or a single one, and returns
 * the choice as a string. SelectBoards answers by itself where no question is needed and otherwise
 * calls SelectBoardsDialog, which runs Prepare, the modal loop and ResultIds in that order. In the
 * dialog the radio buttons drive the list's selection mode and the OK button, and an event filter
 * turns a press on the list into a custom choice. List rows and fCodes indexes must stay equal,
 * because the result is looked up by row.
 */
#include "terminal/sources/ngBoardsSelectForm.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPushButton>

#include "terminal/sources/ngMarketsTree.h"

TdlgSelectBoards::TdlgSelectBoards(QWidget* owner) : TdlgBaseOkCancel(owner) {
  AddClassName("TdlgSelectBoards");
  setObjectName("dlgSelectBoards");
  setWindowTitle("Boards Selecting");
  rbAll = new QRadioButton("All available boards", this);
  rbAll->setObjectName("rbAll");
  rbAll->setChecked(true);
  rbCustom = new QRadioButton("Board from list:", this);
  rbCustom->setObjectName("rbCustom");
  BoardList = new QListWidget(this);
  BoardList->setObjectName("BoardList");
  BoardList->setMinimumSize(295, 180);
  BoardList->addItem("<Available boards>");
  Bevel = new QFrame(this);
  Bevel->setObjectName("Bevel");
  Bevel->setFrameShape(QFrame::HLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  Bevel->setFixedHeight(2);
  // laid out by their contents: whatever the font and the scale, every control stays whole inside
  auto* column = new QVBoxLayout(this);
  column->setSizeConstraint(QLayout::SetMinimumSize);
  column->setContentsMargins(12, 10, 16, 13);
  column->setSpacing(4);
  column->addWidget(rbAll);
  column->addWidget(rbCustom);
  auto* list = new QHBoxLayout;
  list->setContentsMargins(16, 0, 0, 0);
  list->addWidget(BoardList);
  column->addLayout(list, 1);
  column->addSpacing(8);
  column->addWidget(Bevel);
  column->addSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(13);
  buttons->addStretch(1);
  for (QPushButton* b : {Ok, Cancel}) {
    b->setMinimumWidth(75);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  resize(335, 300);
  // A change of choice makes both buttons emit toggled, one going off and one going on; testing
  // the new state makes RadioButtonClick run once per change.
  for (QRadioButton* rb : {rbAll, rbCustom})
    QObject::connect(rb, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        RadioButtonClick();
    });
  // An item view receives its mouse events on the viewport, not on the list widget, so the filter
  // has to sit there.
  BoardList->viewport()->installEventFilter(this);
}

void TdlgSelectBoards::Prepare(TMarketEntity* BoardGroup) {
  setWindowTitle(QString::fromStdString(BoardGroup->Title));
  BoardList->clear();
  fCodes.clear();
  for (int i = 0; i < BoardGroup->Count(); ++i) {
    TMarketEntity* b = BoardGroup->GetChildNode(i);
    // A skipped board adds neither a row nor a code. With children A, B (not traded) and C, row 1
    // shows C and fCodes[1] holds C's Name.
    if (!b->IsTraded())
      continue;
    BoardList->addItem(QString::fromStdString(b->Title));
    fCodes.push_back(b->Name);
  }
  // Called directly because a new dialog already has rbAll checked, so no toggled signal would
  // come to select the new rows.
  RadioButtonClick();
}

void TdlgSelectBoards::RadioButtonClick() {
  bool all = rbAll->isChecked();
  // The mode goes first: selectAll needs a mode that allows several selected items.
  BoardList->setSelectionMode(all ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  if (all)
    BoardList->selectAll();
  else
    BoardList->clearSelection();
  Ok->setEnabled(all);
}

void TdlgSelectBoards::BoardListMouseDown(const QPoint& Pos) {
  // Must precede the selection below: when this changes the button, RadioButtonClick runs at once,
  // clears the selection and disables OK.
  rbCustom->setChecked(true);
  if (QListWidgetItem* item = BoardList->itemAt(Pos)) {
    BoardList->setCurrentItem(item);
    item->setSelected(true);
  }
  Ok->setEnabled(BoardList->currentItem() != nullptr);
}

void TdlgSelectBoards::BoardListDblClick() {
  // The first press of a double click has already gone through BoardListMouseDown, so only the
  // confirmation is left to do.
  if (Ok->isEnabled())
    Ok->click();
}

bool TdlgSelectBoards::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BoardList->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      BoardListMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      BoardListDblClick();
      return true;
    }
  }
  return TdlgBaseOkCancel::eventFilter(watched, event);
}

std::string TdlgSelectBoards::ResultIds() const {
  if (rbAll->isChecked())
    return "ALL";
  std::string ids;
  // The bound by fCodes covers the constructor's placeholder row, which has no code before
  // Prepare.
  for (int i = 0; i < BoardList->count() && i < int(fCodes.size()); ++i)
    if (BoardList->item(i)->isSelected())
      ids = fCodes[size_t(i)];
  return ids;
}

bool SelectBoardsDialog(TMarketEntity* BoardGroup, std::string& Ids, QWidget* Owner) {
  Ids.clear();
  TdlgSelectBoards dlg(Owner);
  dlg.Prepare(BoardGroup);
  if (dlg.ShowModal() != mrOk)
    return false;
  Ids = dlg.ResultIds();
  return true;
}

bool SelectBoards(TMarketEntity* BoardGroup, bool All, std::string& Ids, QWidget* Owner) {
  Ids.clear();
  if (!BoardGroup)
    return false;
  int n = BoardGroup->TradedCount();
  if (n == 0)
    return false;
  if (n == 1) {
    // Count includes untraded children, so the single traded one may stand at any index and has to
    // be searched for.
    for (int i = 0; i < BoardGroup->Count(); ++i)
      if (BoardGroup->GetChildNode(i)->IsTraded()) {
        Ids = BoardGroup->GetChildNode(i)->Name;
        break;
      }
    return true;
  }
  if (All) {
    Ids = "ALL";
    return true;
  }
  return SelectBoardsDialog(BoardGroup, Ids, Owner);
}
