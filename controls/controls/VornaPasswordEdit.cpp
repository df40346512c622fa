/*
 * Runs a password field around two flags: fDisableEye bars the eye button, and fShowPassword
 * selects the echo mode. Typing arrives in Change, while program text, pastes, drops and loss of
 * focus go through HidePassword; both finish in UpdateButton, which decides the button's
 * visibility and then the text margins. The paste and drop handlers let QLineEdit act first,
 * because HidePassword judges the resulting text. The mask character is supplied by a private
 * style, and the eye images come from one set shared by all edits.
 */
#include "controls/controls/VornaPasswordEdit.h"

#include <array>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>

namespace {
// The order must match ImageIndex: 1 is added for the shown state and 2 for the hot look.
const char* const kNames[4] = {"VORNAPASSWORDEDIT_EYESHOW", "VORNAPASSWORDEDIT_EYEHIDE",
                               "VORNAPASSWORDEDIT_EYESHOWHOT", "VORNAPASSWORDEDIT_EYEHIDEHOT"};

// The shared collection: each image at 16 and 48 pixels.
struct TEyeImages {
  std::array<QImage, 4> Small, Large;
  TEyeImages() {
    for (int i = 0; i < 4; ++i) {
      Small[i].load(QString(":/zrControls/") + kNames[i]);
      Large[i].load(QString(":/zrControls/") + kNames[i] + "_48");
    }
  }
};

const TEyeImages& Eyes() {
  // Loaded once, on first use, and kept until the program ends.
  static TEyeImages e;
  return e;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = (long long)a * b;
  // Adding half the divisor, with the sign of the quotient, rounds to nearest with halves away
  // from zero: 5 * 3 / 2 gives 8, and -5 * 3 / 2 gives -8.
  long long q = (p + (((p < 0) != (c < 0)) ? -(std::abs(c) / 2) : std::abs(c) / 2)) / c;
  return int(q);
}

// The mask character of the edit.
class TPasswordStyle : public QProxyStyle {
public:
  // QProxyStyle takes ownership of its base style, so it gets a fresh one of the same name instead
  // of the application's own.
  explicit TPasswordStyle(const TVornaPasswordEdit* edit)
      : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), fEdit(edit) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return int(fEdit->PasswordChar());
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

private:
  const TVornaPasswordEdit* fEdit;
};

// The eye, with its hot look while the mouse is over it.
class TEyeButton : public QToolButton {
public:
  TEyeButton(QWidget* parent, std::function<void(bool)> hot) : QToolButton(parent), fHot(std::move(hot)) {}

protected:
  void enterEvent(QEnterEvent* e) override {
    QToolButton::enterEvent(e);
    fHot(true);
  }
  void leaveEvent(QEvent* e) override {
    QToolButton::leaveEvent(e);
    fHot(false);
  }

private:
  std::function<void(bool)> fHot;
};
} // namespace

QImage TVornaPasswordEdit::EyeImage(int index, int size) {
  const TEyeImages& e = Eyes();
  if (index < 0 || index > 3) return {};
  if (size == 16) return e.Small[index];
  if (size == 48) return e.Large[index];
  // Sizes below 16 shrink the small picture; the rest scale the large one, so 24 is reduced from
  // 48 and 64 enlarged from it.
  const QImage& from = size < 16 ? e.Small[index] : e.Large[index];
  return from.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TVornaPasswordEdit::TVornaPasswordEdit(QWidget* parent) : QLineEdit(parent) {
  fStyle = std::make_unique<TPasswordStyle>(this);
  // setStyle does not take ownership, which is why fStyle holds the style.
  setStyle(fStyle.get());
  setEchoMode(QLineEdit::Password);
  fButton = new TEyeButton(this, [this](bool hot) {
    fHot = hot;
    UpdateImage();
  });
  fButton->setObjectName("EyeButton");
  fButton->setCursor(Qt::ArrowCursor);
  fButton->setAutoRaise(true);
  // If a click on the eye took the focus, focusOutEvent would hide the password and the eye
  // itself.
  fButton->setFocusPolicy(Qt::NoFocus);
  fButton->hide();
  QObject::connect(fButton, &QToolButton::clicked, this, [this] { SetShowPassword(!fShowPassword); });
  // textEdited is not emitted for setText, so text set by the program does not pass for typing.
  QObject::connect(this, &QLineEdit::textEdited, this, [this] { Change(); });
  UpdateImage();
  PlaceButton();
}

TVornaPasswordEdit::~TVornaPasswordEdit() {
  // fStyle is destroyed before the QLineEdit base, so the widget must let go of the style first.
  setStyle(nullptr);
}

void TVornaPasswordEdit::SetText(const std::string& s) {
  QLineEdit::setText(QString::fromStdString(s));
  HidePassword();
}

void TVornaPasswordEdit::SetPasswordChar(char32_t c) {
  if (c == fPasswordChar) return;
  fPasswordChar = c;
  // While the text is revealed only the character is stored; SetShowPassword picks the echo mode
  // from it later. A zero character means unmasked text.
  if (!fShowPassword) {
    setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
    update();
  }
}

void TVornaPasswordEdit::SetShowPassword(bool v) {
  if (v == fShowPassword) return;
  fShowPassword = v;
  fHot = false; // the mouse has left, as far as the button's look goes
  // setEchoMode adjusts the input method hints itself and clears these for Normal, so it must come
  // before they are set.
  setEchoMode(v || !fPasswordChar ? QLineEdit::Normal : QLineEdit::Password);
  // revealed text is still a password to input methods
  setInputMethodHints(inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                      Qt::ImhNoAutoUppercase);
  UpdateImage();
  update();
}

int TVornaPasswordEdit::ImageIndex() const {
  return (fShowPassword ? 1 : 0) + (fHot ? 2 : 0);
}

QImage TVornaPasswordEdit::ButtonImage() const {
  return EyeImage(ImageIndex(), fButtonWidth);
}

void TVornaPasswordEdit::UpdateImage() {
  fButton->setIconSize(QSize(fButtonWidth, fButtonWidth));
  fButton->setIcon(QIcon(QPixmap::fromImage(ButtonImage())));
}

void TVornaPasswordEdit::ChangeScale(int m, int d) {
  // Scales the current size, so repeated calls add up: 16 by 144 / 96 gives 24, and the same call
  // again 36.
  fButtonWidth = MulDiv(fButtonWidth, m, d);
  UpdateImage();
  QFont f = font();
  // The pixel size is -1 for a font set in points, so just one of the two sizes is scaled.
  if (f.pixelSize() > 0)
    f.setPixelSize(MulDiv(f.pixelSize(), m, d));
  else
    f.setPointSizeF(f.pointSizeF() * m / d);
  setFont(f);
  PlaceButton();
}

void TVornaPasswordEdit::PlaceButton() {
  int w = fButtonWidth + 4;
  int f = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
  bool rtl = layoutDirection() == Qt::RightToLeft;
  fButton->setGeometry(rtl ? f : width() - f - w, f, w, std::max(0, height() - 2 * f));
  // isHidden reports an explicit hide, so the margin is also right before the window itself is on
  // screen.
  bool shown = !fButton->isHidden();
  setTextMargins(rtl && shown ? w : 0, 0, !rtl && shown ? w : 0, 0);
}

void TVornaPasswordEdit::HidePassword() {
  // Remaining text bars the eye; an empty field starts afresh.
  fDisableEye = !text().isEmpty();
  SetShowPassword(false);
  UpdateButton();
}

void TVornaPasswordEdit::Change() {
  if (text().isEmpty()) {
    // Only a field emptied by the user gets here, and that lifts the bar for what is typed next.
    fDisableEye = false;
    SetShowPassword(false);
  }
  UpdateButton();
}

void TVornaPasswordEdit::UpdateButton() {
  fButton->setVisible(!fDisableEye && hasFocus() && !text().isEmpty());
  // Must follow setVisible, as the margins depend on whether the button is hidden.
  PlaceButton();
}

void TVornaPasswordEdit::keyPressEvent(QKeyEvent* e) {
  bool paste = e->matches(QKeySequence::Paste);
  QLineEdit::keyPressEvent(e);
  // The paste has already passed through Change as an edit, so the eye is taken away again
  // afterwards.
  if (paste) HidePassword();
}

void TVornaPasswordEdit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  if (e->button() == Qt::MiddleButton) HidePassword(); // the selection's paste
}

void TVornaPasswordEdit::dropEvent(QDropEvent* e) {
  QLineEdit::dropEvent(e);
  HidePassword(); // a drop counts as a paste
}

void TVornaPasswordEdit::contextMenuEvent(QContextMenuEvent* e) {
  // Our handler is connected after Qt's own paste handler and so runs after it, when the text is
  // in place.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  for (QAction* a : menu->actions())
    if (a->objectName() == "edit-paste")
      QObject::connect(a, &QAction::triggered, this, [this] { HidePassword(); });
  menu->exec(e->globalPos());
}

void TVornaPasswordEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  UpdateButton();
}

void TVornaPasswordEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  HidePassword();
}

void TVornaPasswordEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  PlaceButton();
}
