/*
 * Declares widgets that build on each other: the combo edit extends the hover-reporting edit and
 * owns the button as its child. The button knows nothing of the edit and reports through a
 * callback. What is dropped down is left to descendants, which override ListAvailable, DropDown
 * and CloseUp.
 */
#pragma once
// Small controls of the grid library: a floating top-most window that never erases, an edit that reports
// the mouse entering and leaving, the drop-down button, and an edit with a drop-down button.
#include <functional>

#include <QLineEdit>
#include <QWidget>

#include "grid/VornaGridColumn.h"

// A frameless top-most tool window shown without activation; paints every pixel itself.
class TCustomFloatControl : public QWidget {
public:
  explicit TCustomFloatControl(QWidget* parent = nullptr);
};

// An override of DoMouseEnter or DoMouseLeave has to call the inherited method, which is what runs
// the callbacks.
class TCustomVornaEdit : public QLineEdit {
public:
  explicit TCustomVornaEdit(QWidget* parent = nullptr);
  bool MouseInside() const { return fMouseInside; }
  int GetTextHeight() const;
  std::function<void(TCustomVornaEdit*)> OnMouseEnter, OnMouseLeave;

protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();

private:
  bool fMouseInside = false;
};

// A click counts only when the left button is both pressed and released inside.
class TVornaComboButton : public QWidget {
public:
  explicit TVornaComboButton(QWidget* parent = nullptr);
  bool Flat() const { return fFlat; }
  void SetFlat(bool value);
  bool IsPressed() const { return fPressed; }
  bool MouseOver() const { return fMouseOver; }
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void SetPressed(bool value);
  bool fFlat = false, fPressed = false, fMouseOver = false;
};

class TCustomVornaComboEdit : public TCustomVornaEdit {
public:
  explicit TCustomVornaComboEdit(QWidget* parent = nullptr);
  ~TCustomVornaComboEdit() override;

  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment value);
  TVornaComboButton* Button() const { return fButton; }
  bool IsFocused() const { return fIsFocused; }
  bool IsDropped() const { return fIsDropped; }
  // While false, Enter is passed on to the parent; Ctrl+Enter is passed on in either case.
  bool WantReturns = false;
  bool WantTabs = false;

  // Decides whether the button is enabled. It is asked on text and enabled changes; a descendant
  // whose answer changes for another reason calls UpdateButtonStatus.
  virtual bool ListAvailable() { return true; }
  // The calls made by this class pass false, so taking over a list choice is up to the descendant.
  virtual void CloseUp(bool /*accept*/) {}
  virtual void DropDown() {}
  virtual void SelectAll() { QLineEdit::selectAll(); }

  TRect CalcDropRect() const;
  TRect CalcEditRect() const;
  void UpdateButtonStatus();
  void UpdateButtonBounds();
  void UpdateEditorBounds();
  void ButtonClicked();

protected:
  // Only sets the flag: DropDown and CloseUp overrides must call it, or the toggling and closing
  // logic works on a wrong state.
  void SetDropped(bool value) { fIsDropped = value; }
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;

private:
  TAlignment fAlignment = taLeftJustify;
  TVornaComboButton* fButton;
  bool fIsFocused = false;
  bool fIsDropped = false;
};
