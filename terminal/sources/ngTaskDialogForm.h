#pragma once
// The layout the two questions of the information-service client share, after the task dialogs: a
// window-coloured content pane with a 32-by-32 icon, a main instruction and a word-wrapped content
// text, and a bottom button panel under a top-line bevel.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "base/wdBaseDialog.h"

class TdlgTaskForm : public TdlgBase {
public:
  explicit TdlgTaskForm(QWidget* owner = nullptr);
  QLabel* MainIcon;
  QLabel* MainInstruction;
  QLabel* ContentText;
  QWidget* ContentPane;
  QWidget* ButtonPanel;

protected:
  // A button of the bottom panel, right of the ones before it.
  QPushButton* AddButton(const char* Name, const char* Text, int ModalResult);
  void showEvent(QShowEvent* Event) override;

private:
  QHBoxLayout* fButtons;
};

// Shows a dialog of class T modally and returns its result; 0 at once while one is open (Open).
template <class T> int ShowQuestionOnce(QPointer<T>& Open, QWidget* Owner) {
  if (Open) return 0;
  T dialog(Owner);
  Open = &dialog;
  int result = dialog.ShowModal();
  Open = nullptr;
  return result;
}

// The colour of main instructions ("hot light").
QColor MainInstructionColor();
