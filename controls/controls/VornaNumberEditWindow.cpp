// The number edit's window: spin button, keys, clipboard, drops, input methods, spinning, painting and
// balloon tips.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QValidator>

#include "controls/controls/VornaNumberEdit.h"
#include "platform/vcl/MessageBeep.h"

// Holds every edit that Qt makes on its own (undo, redo, word deletions ...) to the grammar.
class TNumberEditValidator : public QValidator {
public:
  // The edit is also the QObject parent, so the validator is deleted along with it and fEdit
  // cannot outlive its target.
  explicit TNumberEditValidator(TVornaNumberEdit* edit) : QValidator(edit), fEdit(edit) {}
  State validate(QString& input, int&) const override {
    if (fEdit->ValidText(input.toStdString())) return Acceptable;
    // The beep is limited to edits made while fUserEdit is raised, which the key, cut and undo
    // handlers below do around their calls into QLineEdit. Text refused at other times is refused
    // silently.
    if (fEdit->fUserEdit) fEdit->InvalidInput();
    // Invalid, rather than Intermediate, makes QLineEdit drop the change and keep its old text.
    return Invalid;
  }

private:
  TVornaNumberEdit* fEdit;
};

// Two arrows inside the edit, repeating while held.
class TNumberEditSpinButton : public QWidget {
public:
  explicit TNumberEditSpinButton(TVornaNumberEdit* edit) : QWidget(edit), fEdit(edit) {
    setObjectName("SpinButton");
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    fRepeat.setSingleShot(false);
    QObject::connect(&fRepeat, &QTimer::timeout, this, [this] {
      // The first timeout comes after the 400 ms set by the press; from then on the repeat runs
      // every 50 ms.
      fRepeat.setInterval(50);
      Step();
    });
  }
  // 1 while the upper arrow is held, -1 for the lower one, 0 when neither is.
  int Pressed() const { return fDelta; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int half = 0; half < 2; ++half) {
      QStyleOptionButton o;
      o.initFrom(this);
      int h = height() / 2;
      // The lower half takes the odd pixel: a height of 21 gives 10 above and 11 below.
      // mousePressEvent splits at the same height() / 2, so the arrow that looks pressed is the
      // one that acts.
      o.rect = half == 0 ? QRect(0, 0, width(), h) : QRect(0, h, width(), height() - h);
      bool down = fDelta == (half == 0 ? 1 : -1);
      o.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
      if (!isEnabled()) o.state &= ~QStyle::State_Enabled;
      style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p, this);
      QStyleOption a = o;
      a.rect = o.rect.adjusted(2, 1, -2, -1);
      style()->drawPrimitive(half == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &a, &p,
                             this);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    fDelta = e->position().y() < height() / 2 ? 1 : -1;
    if (fEdit->focusPolicy() != Qt::NoFocus && fEdit->isEnabled()) fEdit->setFocus(Qt::MouseFocusReason);
    update();
    // Steps at once, so that a short click counts as one step before the timer has fired.
    Step();
    fRepeat.start(400);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    fRepeat.stop();
    fDelta = 0;
    update();
  }

private:
  void Step() {
    // The modifiers are read anew on each step, so pressing Shift or Ctrl while the arrow is held
    // changes the stride in mid-repeat.
    if (fDelta) fEdit->HandleSpin(fEdit->CurrentShift(), fDelta);
  }
  TVornaNumberEdit* fEdit;
  QTimer fRepeat;
  int fDelta = 0;
};

// The balloon tip: a popup near the caret.
class TNumberEditBalloon : public QFrame {
public:
  explicit TNumberEditBalloon(QWidget* owner) : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName("BalloonTip");
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The automatic fill paints with the Window role, so the tool tip colours have to be copied
    // into the Window roles to show up.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    fIcon = new QLabel(this);
    fTitle = new QLabel(this);
    fText = new QLabel(this);
    fText->setWordWrap(true);
    QFont bold = fTitle->font();
    bold.setBold(true);
    fTitle->setFont(bold);
    grid->addWidget(fIcon, 0, 0);
    grid->addWidget(fTitle, 0, 1);
    grid->addWidget(fText, 1, 1);
    fHide.setSingleShot(true);
    QObject::connect(&fHide, &QTimer::timeout, this, [this] { hide(); });
  }
  // Icons 1, 2 and 3 stand for information, warning and critical; with other numbers the icon
  // label is hidden. The one balloon is refilled on each call, so every label has to be set or
  // hidden here.
  void Show(const std::string& title, const std::string& text, int icon, QPoint at) {
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    if (icon >= 1 && icon <= 3) {
      int s = style()->pixelMetric(QStyle::PM_SmallIconSize);
      fIcon->setPixmap(style()->standardIcon(icons[icon - 1]).pixmap(s, s));
      fIcon->show();
    } else {
      fIcon->hide();
    }
    fTitle->setText(QString::fromStdString(title));
    fTitle->setVisible(!title.empty());
    fText->setText(QString::fromStdString(text));
    // The size must be taken after the labels have their new contents and before the window
    // appears.
    adjustSize();
    move(at);
    show();
    // Starting a running timer restarts it, so a tip that replaces another gets its full ten
    // seconds.
    fHide.start(10000);
  }

private:
  QLabel *fIcon, *fTitle, *fText;
  QTimer fHide;
};

TVornaNumberEdit::TVornaNumberEdit(QWidget* parent) : QLineEdit(parent) {
  QLineEdit::setMaxLength(32767);
  setValidator(new TNumberEditValidator(this));
  setDragEnabled(false);
  setAcceptDrops(true);
  QObject::connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
  CreateSpinButton();
}

TVornaNumberEdit::~TVornaNumberEdit() = default;

void TVornaNumberEdit::InvalidInput() {
  MessageBeep(MB_OK);
}

// Null while the edit has no spin button.
QWidget* TVornaNumberEdit::SpinButton() const {
  return FUpDown.data();
}

int TVornaNumberEdit::SpinWidth() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  return TShiftState((m & Qt::ShiftModifier ? ssShift : 0) | (m & Qt::AltModifier ? ssAlt : 0) |
                     (m & Qt::ControlModifier ? ssCtrl : 0));
}
} // namespace

// For callers that have no event to take the modifiers from, such as the spin button's timer.
TShiftState TVornaNumberEdit::CurrentShift() const {
  return ShiftOf(QApplication::keyboardModifiers());
}

namespace {

// The Cyrillic letters share the H, T and M keys on the Russian keyboard layout, so the shortcuts
// work without switching layouts. Latin letters are expected in upper case, from FoldLatin, which
// leaves Cyrillic alone; that is why both Cyrillic cases are listed.
bool IsMultiplier(char32_t k) {
  return k == 'H' || k == 'T' || k == 'M' || k == U'р' || k == U'Р' || k == U'е' || k == U'Е' || k == U'ь' ||
         k == U'Ь';
}

// Call it only for keys that pass IsMultiplier: whatever is not a hundred or a thousand key falls
// through to 6.
int MultiplierZeros(char32_t k) {
  if (k == 'H' || k == U'р' || k == U'Р') return 2;
  if (k == 'T' || k == U'е' || k == U'Е') return 3;
  return 6;
}

char32_t FoldLatin(char32_t k) {
  return k >= 'a' && k <= 'z' ? k - 32 : k;
}
} // namespace

// ---- spin button -----------------------------------------------------------------------------------------
void TVornaNumberEdit::CreateSpinButton() {
  // Brings the button in line with neoNoSpin. It can be called again: an existing button is kept
  // and only placed anew.
  if (HasOption(neoNoSpin)) {
    delete FUpDown.data();
    FUpDown = nullptr;
  } else if (!FUpDown) {
    FUpDown = new TNumberEditSpinButton(this);
    FUpDown->setEnabled(isEnabled());
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    FUpDown->show();
  }
  PlaceSpinButton();
}

void TVornaNumberEdit::PlaceSpinButton() {
  int w = FUpDown ? SpinWidth() : 0;
  bool rtl = layoutDirection() == Qt::RightToLeft;
  // The margins are set before the early return, so that removing the button gives its space back
  // to the text.
  setTextMargins(rtl ? w : 0, 0, rtl ? 0 : w, 0);
  if (!FUpDown) return;
  int f = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
  // Left to right, a width of 100 with a frame of 2 and a button of 16 puts the button at x = 82,
  // just inside the frame.
  int x = rtl ? f : width() - f - w;
  FUpDown->setGeometry(x, f, w, std::max(0, height() - 2 * f));
}

void TVornaNumberEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  PlaceSpinButton();
}

void TVornaNumberEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::EnabledChange && FUpDown) FUpDown->setEnabled(isEnabled());
  if (e->type() == QEvent::LayoutDirectionChange || e->type() == QEvent::FontChange ||
      e->type() == QEvent::StyleChange)
    PlaceSpinButton();
}

void TVornaNumberEdit::SetAlignment(TNumberEditAlignment a) {
  if (a == FAlignment) return;
  FAlignment = a;
  setAlignment(a == neaRight ? Qt::AlignRight : a == neaCenter ? Qt::AlignHCenter : Qt::AlignLeft);
  // paintEvent reads FAlignment itself for the text it draws, so a repaint is needed as well as
  // Qt's own alignment.
  update();
}

// ---- keys ------------------------------------------------------------------------------------------------
std::string TVornaNumberEdit::HandleKey(char32_t& key) {
  // Works out the whole text that the key would produce and returns it, leaving the edit's text
  // alone. Codes 8, 4 and 24 mean backspace, delete and cut. The key is passed by reference
  // because separators are rewritten in it for the caller.
  std::string t = Text();
  const char ds = DS();
  if (IsMultiplier(FoldLatin(key))) {
    size_t p = t.find(ds);
    // The zeros go before the decimal separator, or at the end if there is none, wherever the
    // caret is: with a point as separator, T turns 12.5 into 12000.5.
    t.insert(p == std::string::npos ? t.size() : p, size_t(MultiplierZeros(FoldLatin(key))), '0');
    setModified(true);
    return t;
  }
  // Comma, point and slash all become the configured separator, and KeyPress later inserts this
  // rewritten key.
  if (key == ',' || key == '.' || key == '/' || key == char32_t(ds)) key = char32_t(ds);
  int s = hasSelectedText() ? selectionStart() : cursorPosition();
  int n = hasSelectedText() ? int(selectedText().size()) : 0;
  s = std::clamp(s, 0, int(t.size()));
  // A selection goes first, whatever the key. Code 24 does no more than this.
  t.erase(size_t(s), size_t(std::min(n, int(t.size()) - s)));
  if (key != 4 && key != 8 && key != 24) {
    QString k = QString::fromUcs4(&key, 1);
    t.insert(size_t(s), k.toStdString());
  }
  // Backspace and delete take a neighbouring character only when there was no selection; at the
  // start or the end of the text they change nothing.
  if (n == 0 && key == 8 && s > 0) t.erase(size_t(s - 1), 1);
  if (n == 0 && key == 4 && s < int(t.size())) t.erase(size_t(s), 1);
  return t;
}

std::string TVornaNumberEdit::Predict(char32_t key) const {
  // The cast is needed because HandleKey sets the modified flag for multiplier keys. The callers
  // here pass only 4 and 24, which do not reach that branch. The key is a copy, so a rewritten
  // separator does not get back to the caller.
  return const_cast<TVornaNumberEdit*>(this)->HandleKey(key);
}

bool TVornaNumberEdit::KeyPress(char32_t key) {
  // Each path returns true: a refused key is answered with a beep and counts as handled.
  if (isReadOnly()) {
    InvalidInput();
    return true;
  }
  const char ds = DS();
  bool accepted = key == char32_t(ds) || key == 8 || (key >= '0' && key <= '9') || key == '.' || key == ',' ||
                  key == '/' || key == '-' || key == '+' || IsMultiplier(FoldLatin(key));
  if (!accepted) {
    InvalidInput();
    return true;
  }
  // The character test above is only a first sieve. Whether a sign or a second separator may stand
  // at this place is decided by checking the complete predicted text.
  std::string prediction = HandleKey(key);
  if (!ValidText(prediction)) {
    InvalidInput();
    return true;
  }
  // A multiplier changes the text away from the caret, so the text is replaced as a whole and the
  // caret goes to the end.
  if (IsMultiplier(FoldLatin(key))) {
    SetText(prediction);
    setCursorPosition(int(Text().size()));
    return true;
  }
  // Recorded before the edit, because insert and backspace emit textChanged, and so run Change,
  // before they return.
  if (prediction != Text()) fEditedText = prediction;
  // A counter rather than a flag, so that nested raises stay balanced. The edit itself is left to
  // QLineEdit, which replaces the selection and keeps the undo history.
  ++fUserEdit;
  if (key == 8)
    backspace();
  else
    insert(QString::fromUcs4(&key, 1));
  --fUserEdit;
  return true;
}

void TVornaNumberEdit::Paste(const std::string& clip) {
  if (isReadOnly()) {
    InvalidInput();
    return;
  }
  std::string t = Text();
  int s = hasSelectedText() ? selectionStart() : cursorPosition();
  int n = hasSelectedText() ? int(selectedText().size()) : 0;
  s = std::clamp(s, 0, int(t.size()));
  // The clip replaces the selection and the result is accepted or refused as a whole; no part of
  // the clip is filtered out.
  t.replace(size_t(s), size_t(std::min(n, int(t.size()) - s)), clip);
  if (ValidText(t)) {
    SetText(t);
    setModified(true);
  } else {
    InvalidInput();
  }
  // The caret ends up where the paste began, not behind it: pasting 9 over the 23 in 1234 gives
  // 194 with the caret at 1. After a refusal this also drops the selection.
  setCursorPosition(s);
}

// Replaces the whole text with one worked out beforehand, for drops and the menu's delete. A
// refusal leaves text and caret as they were, and the result lets dropEvent tell the drag source.
bool TVornaNumberEdit::ApplyPrediction(const std::string& prediction, int caret) {
  if (isReadOnly() || !ValidText(prediction)) {
    InvalidInput();
    return false;
  }
  SetText(prediction);
  setModified(true);
  setCursorPosition(caret);
  return true;
}

void TVornaNumberEdit::keyPressEvent(QKeyEvent* e) {
  HideBalloonTip();
  const int k = e->key();
  if (k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Escape) {
    e->ignore(); // the form's
    return;
  }
  if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    // QLineEdit goes first so that it emits its return signals; the event is then ignored so that
    // the parent, such as a dialog with a default button, sees the key too.
    QLineEdit::keyPressEvent(e);
    e->ignore();
    return;
  }
  if (k == Qt::Key_Up || k == Qt::Key_Down) {
    HandleSpin(ShiftOf(e->modifiers()), k == Qt::Key_Up ? 1 : -1);
    // Accepted even if HandleSpin refuses, so the arrows do not move on to the parent.
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    Paste(QApplication::clipboard()->text().toStdString());
    return;
  }
  if (e->matches(QKeySequence::Cut)) {
    Cut();
    return;
  }
  if (e->matches(QKeySequence::Delete)) {
    // Checked on the predicted text first; the deletion itself is left to QLineEdit, which keeps
    // it undoable.
    if (isReadOnly() || !ValidText(Predict(4))) {
      InvalidInput();
      return;
    }
    ++fUserEdit;
    QLineEdit::keyPressEvent(e);
    --fUserEdit;
    return;
  }
  // With Ctrl or Alt, backspace falls through to QLineEdit at the end, where the validator judges
  // the result.
  if (k == Qt::Key_Backspace && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    KeyPress(8);
    return;
  }
  QString text = e->text();
  // Printable input goes through KeyPress; control characters and Ctrl combinations go on to
  // QLineEdit.
  if (!text.isEmpty() && !(e->modifiers() & Qt::ControlModifier)) {
    char32_t c = text.toUcs4().value(0);
    if (c >= 0x20 && c != 0x7F) {
      KeyPress(c);
      return;
    }
  }
  // Caret movement, selection and word deletion end up here. The raised counter makes the
  // validator beep if it refuses one of them.
  ++fUserEdit;
  QLineEdit::keyPressEvent(e);
  --fUserEdit;
}

void TVornaNumberEdit::inputMethodEvent(QInputMethodEvent* e) {
  QString commit = e->commitString();
  e->accept();
  if (commit.isEmpty()) return; // compositions are not shown: only committed text can be held to the grammar
  auto cps = commit.toUcs4();
  // A single committed character is treated as a key press, so multipliers and separator rewriting
  // work for it; longer text is judged as one paste.
  if (cps.size() == 1)
    KeyPress(cps[0]);
  else
    Paste(commit.toStdString());
}

void TVornaNumberEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {
    QClipboard* c = QApplication::clipboard();
    if (c->supportsSelection()) {
      // The selection is dropped and the caret moved to the click first, so that Paste inserts at
      // the mouse instead of replacing what was selected.
      deselect();
      setCursorPosition(cursorPositionAt(e->position().toPoint()));
      Paste(c->text(QClipboard::Selection).toStdString());
    }
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

void TVornaNumberEdit::dragEnterEvent(QDragEnterEvent* e) {
  dragMoveEvent(e);
}

void TVornaNumberEdit::dragMoveEvent(QDragMoveEvent* e) {
  // Only the presence of text is checked while dragging; the grammar is applied in dropEvent, once
  // the place is known.
  if (!isReadOnly() && e->mimeData()->hasText())
    e->acceptProposedAction();
  else
    e->ignore();
}

void TVornaNumberEdit::dropEvent(QDropEvent* e) {
  if (!e->mimeData()->hasText()) {
    e->ignore();
    return;
  }
  std::string t = Text(), drop = e->mimeData()->text().toStdString();
  int at = std::clamp(cursorPositionAt(e->position().toPoint()), 0, int(t.size()));
  // The drop is inserted at the mouse position and does not replace a selection; the caret goes
  // behind the inserted text.
  t.insert(size_t(at), drop);
  if (ApplyPrediction(t, at + int(drop.size())))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TVornaNumberEdit::Cut() {
  // Checked beforehand because cut() copies to the clipboard before it deletes; a later refusal by
  // the validator would leave the clipboard changed and the text uncut.
  if (isReadOnly() || !ValidText(Predict(24))) return InvalidInput();
  ++fUserEdit;
  cut();
  --fUserEdit;
}

void TVornaNumberEdit::UndoRedo(bool redo) {
  ++fUserEdit;
  redo ? QLineEdit::redo() : QLineEdit::undo();
  --fUserEdit;
  if (!ValidText(Text())) SetText({}); // undo and redo do not pass the validator
}

// The caller owns the returned menu. Qt's standard actions are recognised by their object names,
// and those that change text are rerouted through the checks used for the keys.
QMenu* TVornaNumberEdit::CreateContextMenu() {
  QMenu* menu = createStandardContextMenu();
  for (QAction* a : menu->actions()) {
    const QString name = a->objectName();
    std::function<void()> run;
    if (name == "edit-paste")
      run = [this] { Paste(QApplication::clipboard()->text().toStdString()); };
    else if (name == "edit-cut")
      run = [this] { Cut(); };
    else if (name == "edit-delete")
      run = [this] {
        // Read before the text is replaced, since the replacement loses the selection; the caret
        // returns to where it began.
        int s = selectionStart();
        if (ApplyPrediction(Predict(24), s)) setModified(true);
      };
    else if (name == "edit-undo" || name == "edit-redo")
      run = [this, redo = name == "edit-redo"] { UndoRedo(redo); };
    // Actions not named above, such as copy and select all, keep Qt's behaviour.
    if (!run) continue;
    // Qt's own handler has to be cut off, or the action would run twice, once without the checks.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    QObject::connect(a, &QAction::triggered, this, [run] { run(); });
  }
  return menu;
}

void TVornaNumberEdit::contextMenuEvent(QContextMenuEvent* e) {
  std::unique_ptr<QMenu> menu(CreateContextMenu());
  menu->exec(e->globalPos());
}

bool TVornaNumberEdit::event(QEvent* e) {
  // Undo and redo by keys bypass the validator too.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo)) {
      UndoRedo(k->matches(QKeySequence::Redo));
      return true;
    }
  }
  return QLineEdit::event(e);
}

// ---- focus, wheel ----------------------------------------------------------------------------------------
void TVornaNumberEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // With the left button down the focus came from a click, and selecting everything would undo the
  // caret placement or a drag selection.
  if (fAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
  // Gaining or losing focus can switch between QLineEdit's painting and our own, so both focus
  // handlers repaint.
  update();
}

void TVornaNumberEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  HideBalloonTip();
  UpdateText();
  update();
}

void TVornaNumberEdit::wheelEvent(QWheelEvent* e) {
  // Ignored first, so that the accepted state after the base call shows whether QLineEdit used the
  // event.
  e->ignore();
  QLineEdit::wheelEvent(e);
  if (e->isAccepted()) return;
  int d = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
  if (d == 0) return;
  // One step per event, however large the angle. If spinning is refused the event stays ignored
  // and a scrolling parent can take it.
  if (HandleSpin(ShiftOf(e->modifiers()), d > 0 ? 1 : -1)) e->accept();
}

void TVornaNumberEdit::showEvent(QShowEvent* e) {
  QLineEdit::showEvent(e);
  // ShowBalloonTip refuses to work until this is set.
  fShown = true;
  PlaceSpinButton();
}

// ---- spinning --------------------------------------------------------------------------------------------
bool TVornaNumberEdit::HandleSpin(TShiftState shift, int delta) {
  // neoHiddenSpin keeps keys and wheel spinning although neoNoSpin has removed the button.
  if ((HasOption(neoNoSpin) && !HasOption(neoHiddenSpin)) || (shift & ssAlt) || isReadOnly()) return false;
  // Both modifiers together must be tested before each alone. Ctrl gives 10 increments, Shift 100
  // and both 1000.
  if ((shift & ssShift) && (shift & ssCtrl))
    delta *= 1000;
  else if (shift & ssShift)
    delta *= 100;
  else if (shift & ssCtrl)
    delta *= 10;
  Spin(delta);
  return true;
}

namespace {
// The one with fewer decimals takes the other's count; false on overflow.
bool Align(TNumberEditValue& a, TNumberEditValue& b) {
  // lo and hi are references, so the scaling lands in the caller's own value: 15 with one decimal
  // against 25 with two becomes 150 with two.
  TNumberEditValue& lo = a.Decimals < b.Decimals ? a : b;
  const TNumberEditValue& hi = a.Decimals < b.Decimals ? b : a;
  int d = hi.Decimals - lo.Decimals;
  if (d == 0) return true;
  // The builtin stores the wrapped product even when it reports overflow, so neither value may be
  // used after a false result.
  if (d > 18 || __builtin_mul_overflow(lo.Value, NumberEditPowers[d], &lo.Value)) return false;
  lo.Decimals = hi.Decimals;
  return true;
}
} // namespace

void TVornaNumberEdit::Spin(int delta) {
  TNumberEditValue v;
  if (!DoGetValue(v)) {
    // Without a readable value, spinning starts from zero unless OnGetSpinOrigin supplies an
    // origin. The origin's decimals are checked because Align can scale by 18 places at most.
    v = {0, 0};
    if (OnGetSpinOrigin) OnGetSpinOrigin(this, v);
    if (v.Decimals < 0 || v.Decimals > 18) return InvalidInput();
  }
  TNumberEditValue inc, base;
  if (!DoubleToValue(FIncrement, 15, true, inc) || !DoubleToValue(fIncrementBase, 15, true, base)) return;
  int caret = cursorPosition();
  // The third call is needed when the base has the most decimals: the second one then raises v
  // beyond inc. With 0, 1 and 2 decimals for v, inc and base, inc reaches 2 only in the last call.
  if (!Align(v, inc) || !Align(v, base) || !Align(inc, base)) return InvalidInput();
  if (HasOption(neoMultipleOfIncrement) && inc.Value > 0) {
    int64_t d, k = 0, at;
    if (__builtin_sub_overflow(v.Value, base.Value, &d)) return InvalidInput();
    if (d != 0) {
      // Moves the value onto the grid of base plus multiples of the increment, on the side away
      // from the spin, so that the step below lands on the next grid point. With base 0 and
      // increment 5, 12 spun up becomes 10 and then 15; spun down it becomes 15 and then 10.
      k = d / inc.Value;
      int64_t r = d % inc.Value;
      // Division truncates toward zero, so below the base k must be corrected: -12 spun up gives k
      // = -2, lowered to -3, which is -15 and then -10.
      if (delta >= 0 && r < 0) --k;
      if (delta < 0 && r > 0) ++k;
    }
    if (__builtin_mul_overflow(k, inc.Value, &at) || __builtin_add_overflow(base.Value, at, &v.Value))
      return InvalidInput();
  }
  int64_t step, next;
  if (__builtin_mul_overflow(int64_t(delta), inc.Value, &step) ||
      __builtin_add_overflow(v.Value, step, &next))
    return InvalidInput();
  TNumberEditValue w = ValidateValue({next, v.Decimals});
  // If ValidateValue leads back to the starting value, the text is not rewritten and OnSpin is not
  // called.
  if (CompareValues(w, v) != 0) {
    setModified(true);
    DoSetValue(w);
    if (OnSpin) OnSpin(this);
  }
  setCursorPosition(caret);
}

// ---- painting --------------------------------------------------------------------------------------------
bool TVornaNumberEdit::SelfPainting() const {
  // The focused edit is drawn by QLineEdit, which shows the raw text with caret and selection.
  // Thousands separators and the empty text appear only without focus.
  if (hasFocus()) return false;
  bool valid = Valid();
  return (valid && fThousands) || (!valid && !fEmptyText.empty());
}

void TVornaNumberEdit::paintEvent(QPaintEvent* e) {
  if (!SelfPainting()) return QLineEdit::paintEvent(e);
  QPainter p(this);
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
  // Taking off the text margins keeps the fill and the text clear of the spin button.
  QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).marginsRemoved(textMargins());
  bool valid = Valid();
  QString s = QString::fromStdString(valid ? ThousandsText(Text()) : fEmptyText);
  QFontMetrics fm(font());
  // where the line edit itself puts the text, so that it does not move when the focus comes
  const int margin = 2;
  QRect line(r.x() + margin, r.y() + (r.height() - fm.height() + 1) / 2, r.width() - 2 * margin, fm.height());
  int w = fm.horizontalAdvance(s);
  // QRect::right() is the last pixel inside, hence the + 1: a line from 10 to 59 with text 20 wide
  // starts it at 40.
  int x = FAlignment == neaRight    ? line.right() - w + 1
          : FAlignment == neaCenter ? line.x() + (line.width() - w) / 2
                                    : line.x();
  // Text wider than the field would otherwise run over the frame and the button.
  p.setClipRect(r);
  p.fillRect(r, palette().brush(QPalette::Base));
  bool grey = !isEnabled() || !valid;
  p.setPen(grey ? palette().color(QPalette::Disabled, QPalette::Text) : palette().color(QPalette::Text));
  p.setFont(font());
  // drawText takes the baseline, not the top, so the ascent is added.
  p.drawText(x, line.y() + fm.ascent(), s);
}

// ---- balloons --------------------------------------------------------------------------------------------
bool TVornaNumberEdit::ShowBalloonTip(const std::string& title, const std::string& text, int icon) {
  if (!fShown) return false;
  // Created on first use and then reused by later tips.
  if (!fBalloon) fBalloon = std::make_unique<TNumberEditBalloon>(this);
  fBalloon->Show(title, text, icon, mapToGlobal(cursorRect().bottomLeft()));
  return true;
}

bool TVornaNumberEdit::HideBalloonTip() {
  // True only if a visible balloon was actually put away.
  if (!fBalloon || !fBalloon->isVisible()) return false;
  fBalloon->hide();
  return true;
}

bool TVornaNumberEdit::BalloonVisible() const {
  return fBalloon && fBalloon->isVisible();
}
