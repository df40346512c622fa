#pragma once
// One hook that answers every modal dialog of the program in place of the user: the forms' ShowModal,
// the task dialogs, InputQuery and the file dialogs ask it first. End-to-end tests drive the terminal
// through it.
#include <functional>
#include <string>
#include <vector>

class QWidget;

struct TModalQuestion {
  QWidget* Form = nullptr;     // the dialog, built and laid out; the hook may show and inspect it
  std::string ObjectName;      // "TTaskDialog", "TOpenDialog", a form's objectName
  std::string Caption;         // window caption
  std::string MainInstruction; // task dialogs
  std::string Content;         // task dialogs: the content text
  std::vector<int> Buttons;    // the modal results the dialog offers, left to right
  bool HasCheckBox = false;
  bool CheckBox = false; // the hook may tick it
  bool HasEdit = false;
  std::string Edit; // the edit's text (InputQuery, a file dialog's file name); the hook may fill it
};

// Returns the modal result to close with, or 0 to let the dialog show itself to the user.
using TModalAnswerHook = std::function<int(TModalQuestion& question)>;

// Installs the hook (an empty function removes it); returns the previous one.
TModalAnswerHook SetModalAnswerHook(TModalAnswerHook hook);
bool HasModalAnswerHook();
// The hook's answer, 0 without a hook.
int AskModalAnswerHook(TModalQuestion& question);
