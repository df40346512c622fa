#pragma once
// TVornaForm: the base of every form and dialog. It centres itself on the owner's or main form's monitor
// inside the work area, moves the pointer onto a modal dialog's default button when the desktop asks for
// it, retries Alt+letter accelerators of non-Latin letters in the other case, makes the task-bar button
// flash while it waits modally, and gives up a modal wait when the session ends.
//
// Forms are top-level QWidgets (a main form may hold a QMainWindow); ShowModal runs its own loop and
// returns the modal result (the platform's numbers, mrOk 1 ...).
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/Types.h"

class QEventLoop;
class QKeyEvent;

enum : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrHelp = 9,
  mrTryAgain = 10,
  mrContinue = 11,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter,
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TBorderIcons = int;
enum : int { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

class TVornaForm : public QWidget {
public:
  // Owner: the form that owns this one (the centring's "owner form"); PopupParent: the window this one
  // stays above (Qt's parent). Either may be null.
  explicit TVornaForm(QWidget* owner = nullptr, QWidget* popupParent = nullptr);
  ~TVornaForm() override;

  QWidget* Owner() const { return fOwner; }
  QWidget* PopupParent() const { return fPopupParent; }
  void SetPopupParent(QWidget* parent);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  TPosition Position() const { return fPosition; }
  void SetPosition(TPosition position) { fPosition = position; }
  TFormBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return fBorderIcons; }
  void SetBorderIcons(TBorderIcons icons);
  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int context) { fHelpContext = context; }
  // The form sees key presses of its controls first (KeyPreview).
  bool KeyPreview = false;

  int ModalResult() const { return fModalResult; }
  // A non-zero result ends a modal wait.
  void SetModalResult(int result);
  bool IsModal() const { return fModal; }
  bool WindowsShutdown() const { return fWindowsShutdown; }
  // Set only around the bounds change of the centring.
  bool LockRecreate = false;

  QAbstractButton* DefaultButton() const { return fDefaultButton; }
  void SetDefaultButton(QAbstractButton* button);
  QAbstractButton* CancelButton() const { return fCancelButton; }
  void SetCancelButton(QAbstractButton* button);

  virtual int ShowModal();
  // The rectangle the form is centred on: false when its position setting does not centre.
  virtual bool GetCenterRect(TRect& rect);
  // The form's bounds (its frame) in global coordinates.
  TRect BoundsRect() const;
  // Puts the pointer on the button (or the default button) when the desktop asks for that.
  void SnapToDefaultButton(QAbstractButton* button = nullptr);
  // The first showing default button in a depth-first walk of the controls, or null.
  QAbstractButton* FindDefaultButton() const;
  // The action update pass (run while the form waits modally, and by the modal dialogs on the main form).
  virtual void UpdateActions() {}

  // The session is ending (Qt's commitDataRequest): a modal form gives up its wait.
  void QueryEndSession();
  void EndSession(bool ending) { fWindowsShutdown = ending; }

protected:
  // Show handling: FormShow, then centring. Runs once per show.
  virtual void DoShow();
  // What the form does when it is about to show (OnShow).
  virtual void FormShow() {}
  // After a modal show has ended, however it ended (OnClose of a modal form).
  virtual void FormClose() {}
  // Makes the form ready to be seen without showing it (layout); the answer hook sees it so.
  virtual void PrepareModal() {}
  // What the answer hook is told, and what its answer does to the form.
  virtual void DescribeModal(TModalQuestion& question);
  virtual void ApplyModalAnswer(TModalQuestion& question, int result);
  // Results of a modal form closed through its close box and at session end.
  virtual int CloseModalResult() const { return mrCancel; }
  virtual int SessionEndModalResult() const { return mrCancel; }
  // KeyPreview: true consumes the key.
  virtual bool PreviewKey(QKeyEvent* /*event*/) { return false; }
  // F1 on any control of the form: true when the form showed help (the key is consumed).
  virtual bool HelpRequested() { return false; }
  // Alt+letter accelerators: true when a control took the character.
  bool DialogChar(QKeyEvent* event);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  friend class TVornaFormsFilter;
  void ApplyWindowFlags();

  QPointer<QWidget> fOwner;
  QPointer<QWidget> fPopupParent;
  TPosition fPosition = poDesigned;
  TFormBorderStyle fBorderStyle = bsSizeable;
  TBorderIcons fBorderIcons = biSystemMenu | biMinimize | biMaximize;
  int fHelpContext = 0;
  int fModalResult = mrNone;
  bool fModal = false;
  bool fWindowsShutdown = false;
  bool fSnapPending = false;
  QPointer<QAbstractButton> fDefaultButton;
  QPointer<QAbstractButton> fCancelButton;
  QEventLoop* fLoop = nullptr;
};

// The forms on the screen, the most recently activated first.
std::vector<TVornaForm*> ScreenForms();
// The TVornaForm a widget lies on, or null.
TVornaForm* ParentVornaForm(QWidget* widget);

// A button that closes its form with a modal result when clicked (TButton.ModalResult).
void SetButtonModalResult(QAbstractButton* button, int result);
int ButtonModalResult(const QAbstractButton* button);

// Library start-up, once the QApplication exists: the accelerator and key-preview filter, the idle
// monitor and the session-end handling. Safe to call twice.
void InitializeVornaForms();
