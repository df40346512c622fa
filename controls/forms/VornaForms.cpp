/*
 * Runs top-level forms on Qt: it turns border settings into window flags, centres a form when it
 * is shown, routes keys and waits for a modal result. Each form joins one static list on
 * construction and leaves it on destruction; activation moves it to the front. An application-wide
 * filter sees key presses before the controls do and hands them to the form that holds the widget.
 * ShowModal and SetModalResult meet through fModalResult and fLoop: the first waits in a nested
 * loop, the second stores a number and ends it.
 */
#include "controls/forms/VornaForms.h"

#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSessionManager>

#include "controls/forms/IdleMonitor.h"
#include "controls/forms/Vorna.TaskBar.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Screens.h"

// Qt's shortcut dispatch for a key (what its test library uses to replay keys): true when a shortcut
// took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace {

std::vector<TVornaForm*>& Forms() {
  static std::vector<TVornaForm*> forms;
  return forms;
}

TRect ToRect(const QRect& r) {
  return Bounds(r.x(), r.y(), r.width(), r.height());
}

bool IsLatinLetter(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

// Key preview, the accelerator retry and the session end, for every form.
class TVornaFormsFilter : public QObject {
public:
  // Returning true stops the key before the widget gets it. Help comes first, then PreviewKey,
  // then the accelerator retry, so an F1 that showed help never reaches PreviewKey.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Each key once: at the widget that receives it first.
    if (widget != QApplication::focusWidget() && widget != widget->window()) return false;
    TVornaForm* form = ParentVornaForm(widget);
    if (!form) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        form->HelpRequested())
      return true;
    if (form->KeyPreview && form->PreviewKey(key)) return true;
    return form->DialogChar(key);
  }
};

namespace {
std::unique_ptr<TVornaFormsFilter> gFormsFilter;
}

// Qt deletes the form together with popupParent, its QWidget parent. The owner is only watched:
// fOwner turns null when that widget dies.
TVornaForm::TVornaForm(QWidget* owner, QWidget* popupParent)
    : QWidget(popupParent, Qt::Window), fOwner(owner), fPopupParent(popupParent) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  Forms().push_back(this);
  ApplyWindowFlags();
}

TVornaForm::~TVornaForm() {
  auto& forms = Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  TaskBarButton()->SetFlasher(this, false);
  if (fLoop) fLoop->exit();
}

void TVornaForm::SetPopupParent(QWidget* parent) {
  fPopupParent = parent;
  setParent(parent, windowFlags() | Qt::Window);
  ApplyWindowFlags();
}

std::string TVornaForm::Caption() const {
  return windowTitle().toStdString();
}

void TVornaForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TVornaForm::SetBorderStyle(TFormBorderStyle style) {
  fBorderStyle = style;
  ApplyWindowFlags();
}

void TVornaForm::SetBorderIcons(TBorderIcons icons) {
  fBorderIcons = icons;
  ApplyWindowFlags();
}

void TVornaForm::ApplyWindowFlags() {
  // CustomizeWindowHint switches off Qt's default title-bar hints, leaving just those added below.
  // A bsSizeable form with icons 1 | 2 | 4 = 7 gets the title, system menu, close, minimise and
  // maximise hints; a bsDialog form with the same 7 gets no minimise or maximise.
  Qt::WindowFlags f = Qt::CustomizeWindowHint;
  switch (fBorderStyle) {
  case bsNone:
    f = Qt::FramelessWindowHint;
    break;
  case bsDialog:
  case bsSingle:
    f |= Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    break;
  case bsToolWindow:
  case bsSizeToolWin:
    f |= Qt::Tool | Qt::WindowTitleHint;
    break;
  case bsSizeable:
    f |= Qt::Window | Qt::WindowTitleHint;
    break;
  }
  if (fBorderStyle != bsNone && (fBorderIcons & biSystemMenu)) {
    f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (fBorderStyle == bsSizeable || fBorderStyle == bsSingle) {
      if (fBorderIcons & biMinimize) f |= Qt::WindowMinimizeButtonHint;
      if (fBorderIcons & biMaximize) f |= Qt::WindowMaximizeButtonHint;
    }
    if (fBorderIcons & biHelp) f |= Qt::WindowContextHelpButtonHint;
  }
  // Qt::Dialog and Qt::Tool contain the Qt::Window bit, so this adds something for bsNone alone,
  // which has no window type yet.
  if (!(f & (Qt::Dialog | Qt::Tool))) f |= Qt::Window;
  // setWindowFlags hides a visible widget, so visibility is read first and restored after. That
  // show() raises showEvent again, and with it FormShow.
  bool visible = isVisible();
  setWindowFlags(f);
  if (visible) show();
}

void TVornaForm::SetModalResult(int result) {
  fModalResult = result;
  // Before the loop exists, for example in FormShow during ShowModal, the result is just stored;
  // ShowModal then finds it and skips the loop.
  if (fModal && result != mrNone && fLoop) fLoop->exit();
}

void TVornaForm::SetDefaultButton(QAbstractButton* button) {
  if (auto* old = qobject_cast<QPushButton*>(fDefaultButton.data())) old->setDefault(false);
  fDefaultButton = button;
  if (auto* b = qobject_cast<QPushButton*>(button)) b->setDefault(true);
}

void TVornaForm::SetCancelButton(QAbstractButton* button) {
  fCancelButton = button;
}

TRect TVornaForm::BoundsRect() const {
  return ToRect(frameGeometry());
}

bool TVornaForm::GetCenterRect(TRect& rect) {
  switch (fPosition) {
  case poScreenCenter:
  case poDesktopCenter: {
    QWidget* form = fOwner && fOwner->isWindow() ? fOwner.data() : Application().MainForm();
    if (!form) return false;
    rect = MonitorFromRect(ToRect(form->frameGeometry())).WorkareaRect;
    return true;
  }
  case poMainFormCenter: {
    QWidget* main = Application().MainForm();
    if (!main) return false;
    // A hidden or minimised main form has no useful frame to centre on, so the work area of the
    // monitor that holds its normal geometry is used.
    if (main->isVisible() && !main->isMinimized())
      rect = ToRect(main->frameGeometry());
    else
      rect = MonitorFromRect(
                 ToRect(main->normalGeometry().isValid() ? main->normalGeometry() : main->frameGeometry()))
                 .WorkareaRect;
    return true;
  }
  default:
    return false;
  }
}

void TVornaForm::DoShow() {
  FormShow();
  if (!isVisible() || !QCoreApplication::instance()) return;
  TRect r;
  if (!GetCenterRect(r)) return;
  QRect frame = frameGeometry();
  int w = frame.width(), h = frame.height();
  int x = (r.Left + r.Right - w) / 2;
  int y = (r.Top + r.Bottom - h) / 2;
  TRect area = MonitorFromRect(r).WorkareaRect;
  // Near an edge the frame is pushed back inside: a main form from 1700 to 1900 gives a 400 wide
  // frame x = 1600, its right edge 2000 passes a work area ending at 1920, and x becomes 1520.
  // Left and top are checked last, so a frame larger than the work area keeps its top left corner
  // visible.
  if (x + w > area.Right) x = area.Right - w;
  if (y + h > area.Bottom) y = area.Bottom - h;
  if (x < area.Left) x = area.Left;
  if (y < area.Top) y = area.Top;
  struct TLock {
    bool& flag;
    ~TLock() { flag = false; }
  } lock{LockRecreate = true};
  move(x, y);
  // Centring happens once: later shows keep the place the form has by then, until SetPosition asks
  // again.
  fPosition = poDesigned;
}

void TVornaForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore after minimising, and must
  // not run FormShow again.
  if (event->spontaneous()) return;
  DoShow();
  if (fModal) {
    // A new window is often not active yet. SnapToDefaultButton then returns without clearing the
    // mark, and changeEvent tries again on activation.
    fSnapPending = true;
    SnapToDefaultButton();
  }
}

void TVornaForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    auto& forms = Forms();
    auto it = std::find(forms.begin(), forms.end(), this);
    // Moves this form to the front and keeps the others in order: A, B, C becomes C, A, B when C
    // is activated.
    if (it != forms.end()) std::rotate(forms.begin(), it, it + 1);
    if (fSnapPending) SnapToDefaultButton();
  }
}

QAbstractButton* TVornaForm::FindDefaultButton() const {
  // Depth-first in control order, not descending into buttons.
  std::vector<QWidget*> stack{const_cast<TVornaForm*>(this)};
  while (!stack.empty()) {
    QWidget* w = stack.back();
    stack.pop_back();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      auto* pb = qobject_cast<QPushButton*>(b);
      if ((b == fDefaultButton || (pb && pb->isDefault())) && b->isVisible()) return b;
      continue;
    }
    const QObjectList& children = w->children();
    // Pushed in reverse, so the first child is popped first. Child windows are skipped, as their
    // default buttons belong to themselves.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->isWidgetType() && !static_cast<QWidget*>(*it)->isWindow())
        stack.push_back(static_cast<QWidget*>(*it));
  }
  return nullptr;
}

void TVornaForm::SnapToDefaultButton(QAbstractButton* button) {
  if (!SnapToDefaultButtonEnabled() || !isVisible() || !isActiveWindow()) return;
  // From here the attempt counts as made, even if no button is found or the platform is one of
  // those below.
  fSnapPending = false;
  if (!button) button = FindDefaultButton();
  if (!button) return;
  // Desktops that do not let programs move the pointer.
  QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
      platform.startsWith(QLatin1String("wayland")))
    return;
  QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
  QCursor::setPos((r.left() + r.left() + r.width()) / 2, (r.top() + r.top() + r.height()) / 2);
}

int TVornaForm::ShowModal() {
  if (fModal || isVisible()) throw EInvalidOperation("Cannot make a visible window modal");
  struct TFlash {
    TVornaForm* form;
    ~TFlash() { TaskBarButton()->SetFlasher(form, false); }
  } flash{this};
  if (QWidget* main = Application().MainForm()) {
    TaskBarButton()->SetFlasher(this, true);
    if (auto* mainForm = dynamic_cast<TVornaForm*>(main); mainForm && mainForm != this)
      mainForm->UpdateActions();
  }
  // Blocks between events until the application is restored or terminated, so the dialog does not
  // appear while it is minimised.
  while (!Application().Terminated() && Application().IsMinimized())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  fModalResult = mrNone;
  fModal = true;
  // Undoes the modal state on each way out, also after a hook answer or an exception. It is
  // destroyed before flash, so FormClose runs before the flasher is cleared.
  struct TModal {
    TVornaForm* form;
    ~TModal() {
      form->fModal = false;
      form->fLoop = nullptr;
      form->hide();
      form->setWindowModality(Qt::NonModal);
      form->FormClose();
    }
  } modal{this};

  // The hook can answer in place of a user: the form is prepared but not shown. mrNone means no
  // answer, and the form is then shown normally.
  if (HasModalAnswerHook()) {
    PrepareModal();
    UpdateActions();
    TModalQuestion question;
    DescribeModal(question);
    if (int answer = AskModalAnswerHook(question); answer != mrNone) {
      ApplyModalAnswer(question, answer);
      fModalResult = answer;
      return fModalResult;
    }
  }

  setWindowModality(Qt::ApplicationModal);
  show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
  activateWindow();
  QEventLoop loop;
  fLoop = &loop;
  QMetaObject::Connection idle;
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                            [this] { UpdateActions(); });
  // exec can return without a result, for example when the application quits, so the state is
  // tested again before each round.
  while (fModalResult == mrNone && fLoop) {
    if (Application().Terminated()) {
      fModalResult = mrCancel;
      break;
    }
    loop.exec(QEventLoop::DialogExec);
  }
  // The form may outlive the wait, and UpdateActions would otherwise go on running at idle.
  QObject::disconnect(idle);
  return fModalResult;
}

void TVornaForm::DescribeModal(TModalQuestion& question) {
  question.Form = this;
  question.ObjectName = objectName().toStdString();
  question.Caption = Caption();
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (int r = ButtonModalResult(b); r != mrNone) question.Buttons.push_back(r);
}

void TVornaForm::ApplyModalAnswer(TModalQuestion& /*question*/, int /*result*/) {}

void TVornaForm::closeEvent(QCloseEvent* event) {
  if (fModal) {
    if (fModalResult == mrNone) SetModalResult(CloseModalResult());
    event->ignore(); // ShowModal hides the form
    return;
  }
  QWidget::closeEvent(event);
}

void TVornaForm::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    QAbstractButton* target = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!target || target->window() != this) target = fDefaultButton;
    if (target && target->isVisible() && target->isEnabled()) {
      target->click();
      return;
    }
  } else if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    if (fCancelButton && fCancelButton->isVisible() && fCancelButton->isEnabled()) {
      fCancelButton->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

bool TVornaForm::DialogChar(QKeyEvent* event) {
  Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  if (mods != Qt::AltModifier) return false;
  QString text = event->text();
  QChar c = text.size() == 1 ? text.at(0)
                             : (event->key() > 0 && event->key() < 0xFFFF ? QChar(event->key()) : QChar());
  if (!c.isLetter() || IsLatinLetter(c)) return false;
  // Alt with ж is retried as Ж, and the reverse. Letters without case map to themselves and are
  // left alone.
  QChar other = c.isUpper() ? c.toLower() : c.toUpper();
  if (other == c) return false;
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
  return qt_sendShortcutOverrideEvent(target, event->timestamp(), other.unicode(), event->modifiers(),
                                      QString(other));
}

void TVornaForm::QueryEndSession() {
  fWindowsShutdown = true;
  if (fModal) SetModalResult(SessionEndModalResult());
}

std::vector<TVornaForm*> ScreenForms() {
  // Returns a copy, so a form activated or created during a caller's loop does not upset the
  // iteration.
  return Forms();
}

TVornaForm* ParentVornaForm(QWidget* widget) {
  // The walk ends at the nearest window. A message box above a form therefore yields null, and the
  // key filter leaves it alone.
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (w->isWindow()) return dynamic_cast<TVornaForm*>(w);
  return nullptr;
}

void SetButtonModalResult(QAbstractButton* button, int result) {
  button->setProperty("ModalResult", result);
  // One connection per button: a second call changes just the number, which the handler reads at
  // click time.
  if (button->property("ModalResultWired").toBool()) return;
  button->setProperty("ModalResultWired", true);
  QObject::connect(button, &QAbstractButton::clicked, button, [button] {
    int r = ButtonModalResult(button);
    if (TVornaForm* form = ParentVornaForm(button); form && r != mrNone) form->SetModalResult(r);
  });
}

int ButtonModalResult(const QAbstractButton* button) {
  return button ? button->property("ModalResult").toInt() : mrNone;
}

void InitializeVornaForms() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || gFormsFilter) return;
  gFormsFilter = std::make_unique<TVornaFormsFilter>();
  app->installEventFilter(gFormsFilter.get());
  TIdleMonitor::Install();
  QObject::connect(app, &QGuiApplication::commitDataRequest, gFormsFilter.get(), [](QSessionManager&) {
    for (TVornaForm* form : ScreenForms())
      form->QueryEndSession();
  });
}
