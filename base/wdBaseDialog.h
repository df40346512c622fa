#pragma once
// TdlgBase: the base of the terminal's dialogs. A dialog whose SavePosition is true remembers its place
// in the process-wide dialog layout (carried in the desktop layout's "Dialogs" element), restores it at
// its first show when it is still on the screen, and cascades dialogs of the same kind 24 pixels apart.
#include <optional>
#include <string>
#include <vector>

#include "base/wdBaseForm.h"

class QGroupBox;

// One "Dialog" element: missing values are empty (x, y, mainX and mainY read as -32768, w and h as the
// dialog's current size).
struct TDialogPosition {
  std::string Name;
  std::optional<int> X, Y, W, H, MainX, MainY;
  static constexpr int Missing = -32768;
  int GetX() const { return X.value_or(Missing); }
  int GetY() const { return Y.value_or(Missing); }
  int GetMainX() const { return MainX.value_or(Missing); }
  int GetMainY() const { return MainY.value_or(Missing); }
  bool operator==(const TDialogPosition&) const = default;
};

// The "Dialogs" element: its "Dialog" children in order.
struct TDialogLayout {
  std::vector<TDialogPosition> Dialogs;
  TDialogPosition* Find(const std::string& name);
  TDialogPosition& FindOrAdd(const std::string& name);
  bool operator==(const TDialogLayout&) const = default;
};

// The held layout (null until loaded or until a position is stored).
const TDialogLayout* HeldDialogs();
// Holds a copy of the layout's dialogs (null: none held).
void LoadDialogs(const TDialogLayout* layout);
// Stores the position of every dialog on the screen that saves it; then, with a layout given and one
// held, replaces the given layout's dialogs with the held ones.
void SaveDialogs(TDialogLayout* layout);

class TdlgBase : public TfmBase {
public:
  explicit TdlgBase(QWidget* owner = nullptr, QWidget* popupParent = nullptr);
  ~TdlgBase() override;

  virtual bool SavePosition() const { return false; }
  // The kind of dialog its position is kept for: the class name in the base.
  virtual std::string InstanceName() const { return ClassChain().back(); }
  virtual bool CanWorkOffline() const { return false; }

  TPosition DesignedPosition() const { return fDesignedPosition; }
  bool AlreadyShown() const { return fAlreadyShown; }

  // Selects the button at Index (with CheckEnabled: the first enabled one instead of a disabled one,
  // none when all are disabled); the focus moves with the selection when it was in the group.
  static void SetRadioGroupItemIndex(QGroupBox* group, int index, bool checkEnabled);

  // The position rules (public for the desktop and the tests).
  void StorePosition();
  bool RestorePosition();
  // Whether the dialog lies centred where it was designed to be centred (within 1 pixel).
  bool IsCentred() const;

protected:
  void DoShow() override;
  void hideEvent(QHideEvent* event) override;

private:
  bool ApplyCandidate(TRect candidate);
  bool IsSizeable() const;
  TPosition fDesignedPosition = poDesigned;
  bool fAlreadyShown = false;
};

// The dialogs on the screen, in the screen's order.
std::vector<TdlgBase*> ScreenDialogs();
