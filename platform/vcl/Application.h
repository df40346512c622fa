#pragma once
// The process's application object as the forms see it: title, main form, help, termination, and the
// desktop settings that Linux does not have (a flag of ours stands in).
#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

class TApplication {
public:
  // The title; the Qt application name until one is set.
  std::string Title() const;
  void SetTitle(std::string title);
  QWidget* MainForm() const { return fMainForm; }
  void SetMainForm(QWidget* form) { fMainForm = form; }
  // The main form's window drives the task-bar button (there is no separate application window here).
  bool MainFormOnTaskBar = true;
  bool Terminated() const { return fTerminated; }
  void Terminate() { fTerminated = true; }
  // The application counts as minimised while its main form is.
  bool IsMinimized() const;
  void Restore();
  // Shows the help topic of a context: through OnHelp when it takes it, else through the help system
  // with the current help file; false for context 0 or when nobody showed it.
  bool HelpContext(int context);
  std::function<bool(int context)> OnHelp;
  // The current help file (the host program sets it at start-up).
  std::string HelpFile;
  // The active top-level window, or null.
  QWidget* ActiveForm() const;

private:
  std::string fTitle;
  QPointer<QWidget> fMainForm;
  bool fTerminated = false;
};

TApplication& Application();

// Whether the pointer jumps to the default button of a dialog that comes up (the desktop's "snap to
// default button" setting; Linux has none, so it is off until set).
bool SnapToDefaultButtonEnabled();
void SetSnapToDefaultButtonEnabled(bool on);
// The face of the desktop's message font.
std::string MessageFontName();
