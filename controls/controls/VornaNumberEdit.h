#pragma once
// A single-line number entry over QLineEdit. The number lives only in the text, which every path that can
// change it (keys, key sequences, the context menu, selection paste, drops, input methods, the program)
// holds to one grammar; an optional spin button of ours steps it.
#include <functional>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QPointer>

#include "controls/controls/ShiftState.h"
#include "controls/controls/VornaNumberEditValue.h"
#include "platform/rtl/SysUtils.h"

class QMenu;
class TNumberEditSpinButton;
class TNumberEditBalloon;

enum TNumberEditFormat { nefInteger, nefFloat, nefFixed };
enum TNumberEditOption {
  neoNegativeAllowed,
  neoSignRequired,
  neoNoSpin,
  neoMultipleOfIncrement,
  neoHiddenSpin
};
using TNumberEditOptions = uint8_t; // bit n: option n
constexpr TNumberEditOptions NumberEditOption(TNumberEditOption o) {
  return TNumberEditOptions(1u << o);
}
enum TNumberEditAlignment { neaLeft, neaRight, neaCenter };


class TVornaNumberEdit : public QLineEdit {
public:
  using TNotifyEvent = std::function<void(TVornaNumberEdit* owner)>;
  using TGetSpinOrigin = std::function<void(TVornaNumberEdit* owner, TNumberEditValue& spinOrigin)>;

  explicit TVornaNumberEdit(QWidget* parent = nullptr);
  ~TVornaNumberEdit() override;

  // ---- settings
  TNumberEditFormat Format() const { return FFormat; }
  void SetFormat(TNumberEditFormat f);
  int Precision() const { return FPrecision; }
  void SetPrecision(int p);
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int x);
  void setMaxLength(int x) { SetMaxLength(x); } // QLineEdit's limit would count characters
  TNumberEditOptions Options() const { return FOptions; }
  void SetOptions(TNumberEditOptions o);
  bool HasOption(TNumberEditOption o) const { return FOptions & NumberEditOption(o); }
  double Increment() const { return FIncrement; }
  void SetIncrement(double x);
  double IncrementBase() const { return fIncrementBase; }
  void SetIncrementBase(double x);
  TNumberEditAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TNumberEditAlignment a);
  bool Thousands() const { return fThousands; }
  void SetThousands(bool t);
  const std::string& EmptyText() const { return fEmptyText; }
  void SetEmptyText(const std::string& s);
  bool AutoSelect() const { return fAutoSelect; }
  void SetAutoSelect(bool v) { fAutoSelect = v; }
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool v) { setReadOnly(v); }

  // ---- text and value
  std::string Text() const;
  // Normalised (the grammar, the separators, padding when not focused); a text that breaks the grammar
  // becomes empty. The modified flag is kept.
  void SetText(const std::string& s);
  void setText(const QString& s) { SetText(s.toStdString()); }
  void Clear() { SetText({}); }
  bool Modified() const { return isModified(); }
  void SetModified(bool v) { setModified(v); }

  bool Valid() const;
  bool IsZero() const;
  bool IsZeroOrNull() const;
  bool IsPositive() const;
  bool IsNegative() const;
  // Raise EInvalidOpException "Invalid numeric value \"%s\"" when the text is not a number.
  TNumberEditValue AsValue() const;
  int64_t AsInteger() const;
  double AsDouble() const;
  double AsFloat() const { return AsDouble(); }
  Currency AsCurrency() const;
  // A value with Decimals outside 0..18 raises the invalid-value error.
  void SetAsValue(TNumberEditValue v);
  void SetAsInteger(int64_t v);
  void SetAsDouble(double x);
  void SetAsFloat(double x) { SetAsDouble(x); }
  void SetAsCurrency(Currency c);

  // ---- the grammar and conversions
  bool ValidText(const std::string& s) const;
  bool DoGetValue(TNumberEditValue& v) const;
  bool DoGetValue(const std::string& s, TNumberEditValue& v) const;
  std::string ValueToText(TNumberEditValue v) const;
  TNumberEditValue ValidateValue(TNumberEditValue v) const;
  TNumberEditValue GetLimit(bool negative) const;
  std::string NormalizeText(const std::string& s, bool pad) const;
  bool DoSetValue(TNumberEditValue v);
  // The text with the locale's thousands separators, as painted.
  std::string ThousandsText(const std::string& s) const;

  // ---- spin and balloons
  bool HandleSpin(TShiftState shift, int delta);
  bool ShowBalloonTip(const std::string& title, const std::string& text, int icon);
  bool HideBalloonTip();
  bool BalloonVisible() const;

  // The spin button (null with neoNoSpin) and its width.
  QWidget* SpinButton() const;
  int SpinWidth() const;
  // The context menu with its paste, cut and delete held to the grammar (the caller owns it).
  QMenu* CreateContextMenu();

  TNotifyEvent OnChange;
  TNotifyEvent OnTextChange;
  TNotifyEvent OnSpin;
  TGetSpinOrigin OnGetSpinOrigin;

  // The separators the control uses (from FormatSettings()).
  static char DS();

protected:
  virtual void ChangeValue();
  void Change();
  void Spin(int delta);
  // The text the key would produce (multiplier keys set the modified flag at once).
  std::string HandleKey(char32_t& key);
  void UpdateText();
  void InvalidInput();
  void Paste(const std::string& clip);
  // The text without its selection, or with one character removed (code 4 delete, 8 backspace, 24 cut).
  std::string Predict(char32_t key) const;

  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

private:
  friend class TNumberEditSpinButton;
  friend class TNumberEditValidator;
  void SetRawText(const std::string& s);
  void CreateSpinButton();
  void PlaceSpinButton();
  bool KeyPress(char32_t key);
  bool SelfPainting() const;
  TShiftState CurrentShift() const;
  bool ApplyPrediction(const std::string& prediction, int caret);
  void Cut();
  void UndoRedo(bool redo);

  TNumberEditAlignment FAlignment = neaLeft;
  double FIncrement = 1;
  int FMaxLength = 18;
  TNumberEditOptions FOptions = 0;
  int FPrecision = 0;
  QPointer<TNumberEditSpinButton> FUpDown;
  TNumberEditFormat FFormat = nefInteger;
  bool fThousands = false;
  double fIncrementBase = 0;
  std::string fEditedText;
  bool fPrevValid = false;
  TNumberEditValue fPrevValue{0, 0};
  std::string fEmptyText;
  bool fAutoSelect = true;
  bool fShown = false;
  int fUserEdit = 0; // a Qt path of the user's is changing the text: refusals beep
  std::unique_ptr<TNumberEditBalloon> fBalloon;
};
