#pragma once
// TShortCutEditHook: turns an edit into a hot-key field. Key presses become 16-bit hot keys instead of
// text; Shift, Ctrl or Alt alone propose a modifier-only value that shrinks as they are released and
// gives way to the last complete value when the edit is left.
#include <functional>

#include <QObject>
#include <QPointer>

#include "grid/action/VekShortCut.h"

class QLineEdit;

class TShortCutEditHook : public QObject {
public:
  explicit TShortCutEditHook(QObject* owner = nullptr);
  ~TShortCutEditHook() override;

  QLineEdit* Editor() const { return fEditor; }
  // Hooks the edit (and unhooks the previous one); null unhooks.
  void SetEditor(QLineEdit* editor);
  // The complete value, or the modifier-only proposal while one is being typed.
  TShortCut ShortCut() const { return fComplete ? fShortCut : fProposed; }
  // The last complete value.
  TShortCut CompleteShortCut() const { return fShortCut; }
  bool Complete() const { return fComplete; }
  // A different value becomes the original: not modified, shown complete.
  void SetShortCut(TShortCut sc);
  bool Modified() const { return fModified; }
  std::function<void(TShortCutEditHook* sender)> OnChange;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdateShortCut(TShortCut sc, bool complete);
  void UpdateEditText();
  void UpdateModified();
  void Changed();

  QPointer<QLineEdit> fEditor;
  bool fComplete = true;
  TShortCut fShortCut = 0, fProposed = 0, fOriginal = 0;
  bool fIsLocked = false, fModified = false;
};
