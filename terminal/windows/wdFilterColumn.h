#pragma once
// TdlgColumnFilter: the borderless popup under a grid header cell that edits the criterion of one column
// on a private copy of the window's user filter. Its modal result tells the window what happened:
// 1 OK, 2 cancel, 3 the column's criterion removed, 6 hand it over to the complex filter dialog.
#include <functional>
#include <memory>
#include <string>

#include "base/wdBaseForm.h"
#include "grid/action/VekFilter.h"
#include "platform/win/Messages.h"

class QPushButton;
class IVekBrowser;
class TVekColumn;
class TfrmFilterEditor;

class TdlgColumnFilter : public TfmBase {
public:
  using THandler = std::function<void(TdlgColumnFilter* Sender)>;
  // Opens the popup for the column of the browser, under Anchor (the header cell, screen coordinates);
  // Default is the clicked cell's value (Unassigned off the data rows). Handler runs once, when the popup
  // is freed. The popup frees itself when closed.
  static TdlgColumnFilter* Execute(IVekBrowser* Browser, TVekColumn* Column, const TRect& Anchor,
                                   const Variant& Default, THandler Handler);
  ~TdlgColumnFilter() override;

  QWidget* Content;
  QPushButton *Ok, *Cancel, *TurnOff, *Complex;
  TfrmFilterEditor* Editor = nullptr;
  TVekFilter& Subject() { return fSubject; }
  TVekColumn* Column() const { return fColumn; }
  // Closes with the result (buttons, lost activation).
  void CloseWith(int Result);
  void UpdateActions() override;
  static UINT PopupEditorMessage();
  static UINT DisplayFormMessage();

protected:
  TdlgColumnFilter(IVekBrowser* Browser, TVekColumn* Column, const TRect& Anchor, const Variant& Default,
                   THandler Handler);
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void Start();
  void EditPopupDone();
  void Analyze();
  void Confirm();
  void Display();
  IVekBrowser* fBrowser;
  TVekColumn* fColumn;
  TRect fAnchor;
  THandler fHandler;
  TVekFilter fSubject;
  HWND fHandle = 0;
  bool fClosing = false;
};
