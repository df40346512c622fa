/*
 * Turns the key events of one QLineEdit into a hot-key value through an event filter. eventFilter
 * translates a press or release and hands the value to UpdateShortCut, which stores it, rewrites
 * the edit's text, updates the modified flag and calls OnChange. A value is either complete
 * (fShortCut) or a modifier-only proposal (fProposed), and fComplete selects the one shown.
 * fOriginal is the value last set through SetShortCut and the one a proposal falls back to.
 */
#include "terminal/shell/wdShortCutEditHook.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "terminal/shell/wdKeyMapEdit.h"

namespace {

TShortCut ModifierOfKey(int key) {
  switch (key) {
  case Qt::Key_Shift: return scShift;
  case Qt::Key_Control: return scCtrl;
  case Qt::Key_Alt: return scAlt;
  default: return 0;
  }
}

TShortCut ModifierState(Qt::KeyboardModifiers m) {
  TShortCut r = 0;
  if (m & Qt::ShiftModifier) r |= scShift;
  if (m & Qt::ControlModifier) r |= scCtrl;
  if (m & Qt::AltModifier) r |= scAlt;
  return r;
}

// Tab and Shift+Tab move the focus, as a dialog's own keys, before the edit sees them.
bool IsFocusKey(const QKeyEvent* k) {
  const Qt::KeyboardModifiers m = k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  return (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && m == Qt::NoModifier;
}

} // namespace

TShortCutEditHook::TShortCutEditHook(QObject* owner) : QObject(owner) {}

TShortCutEditHook::~TShortCutEditHook() { SetEditor(nullptr); }

void TShortCutEditHook::SetEditor(QLineEdit* editor) {
  if (fEditor == editor) return;
  if (fEditor) {
    fEditor->removeEventFilter(this);
    QObject::disconnect(fEditor, nullptr, this, nullptr);
  }
  fEditor = editor;
  if (!fEditor) return;
  fEditor->installEventFilter(this);
  QObject::connect(fEditor, &QLineEdit::textChanged, this, [this] {
    if (!fIsLocked) Changed();
  });
  UpdateEditText();
}

void TShortCutEditHook::SetShortCut(TShortCut sc) {
  if (sc == fOriginal && sc == fShortCut && fComplete && !fModified) return;
  // UpdateModified can only raise fModified, so it is cleared here, and fOriginal must be set
  // before UpdateShortCut compares with it. If the value is already the complete one, OnChange is
  // not called.
  fModified = false;
  fOriginal = sc;
  UpdateShortCut(sc, true);
}

void TShortCutEditHook::UpdateShortCut(TShortCut sc, bool complete) {
  if (complete == fComplete && sc == (complete ? fShortCut : fProposed)) return;
  fComplete = complete;
  if (complete) {
    fShortCut = sc;
  } else {
    fProposed = sc;
    // With original Ctrl+A, typing Ctrl+B and then pressing Shift alone puts fShortCut back to
    // Ctrl+A.
    fShortCut = fOriginal;
  }
  UpdateEditText();
  UpdateModified();
  Changed();
}

void TShortCutEditHook::UpdateEditText() {
  if (!fEditor) return;
  // setText emits textChanged; the lock keeps that from calling OnChange a second time for one
  // update.
  fIsLocked = true;
  fEditor->setText(QString::fromStdString(ShortCutToTextEx(fComplete ? fShortCut : fProposed)));
  fEditor->setCursorPosition(fEditor->text().size());
  fIsLocked = false;
}

void TShortCutEditHook::UpdateModified() { fModified = fModified || fShortCut != fOriginal; }

void TShortCutEditHook::Changed() {
  if (OnChange) OnChange(this);
}

bool TShortCutEditHook::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fEditor) return QObject::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::ShortcutOverride: {
    // every key is the edit's: no mnemonic or shortcut of the window runs while typing a hot key
    if (IsFocusKey(static_cast<QKeyEvent*>(event))) return false;
    event->accept();
    return true;
  }
  case QEvent::KeyPress: {
    auto* k = static_cast<QKeyEvent*>(event);
    if (IsFocusKey(k)) return false;
    if (TShortCut mod = ModifierOfKey(k->key())) {
      UpdateShortCut(ModifierState(k->modifiers()) | mod, false);
    } else if (TShortCut sc = ShortCutFromKeyEvent(k)) {
      UpdateShortCut(sc, true);
    }
    // the key (and its character) never reaches the edit
    return true;
  }
  case QEvent::KeyRelease: {
    auto* k = static_cast<QKeyEvent*>(event);
    if (IsFocusKey(k)) return false;
    // With Ctrl+Shift proposed, releasing Shift leaves Ctrl, and releasing Ctrl then leaves 0,
    // still incomplete. After a complete hot key, releases change nothing.
    if (TShortCut mod = ModifierOfKey(k->key()); mod && !fComplete)
      UpdateShortCut(ModifierState(k->modifiers()) & ~mod, false);
    return true;
  }
  case QEvent::FocusIn:
    if (fEditor) fEditor->setCursorPosition(fEditor->text().size());
    return false;
  case QEvent::FocusOut:
    // Ends an unfinished proposal; if the value is already complete, UpdateShortCut returns at
    // once.
    UpdateShortCut(fShortCut, true);
    return false;
  default:
    return QObject::eventFilter(watched, event);
  }
}
