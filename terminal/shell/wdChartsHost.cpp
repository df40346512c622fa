/*
 * Connects the chart actions module to the main window and keeps its toolbar reachable while it
 * floats. The host creates and deletes the module and answers it from the links it was given and
 * from the current profile. The keeper filters the toolbar's events: a show or a mouse release
 * while floating schedules Settle, which restores the title bar and moves the frame to the place
 * FloatingPlace computes. This work runs from timers, after the event that caused it has been
 * delivered.
 */
#include "terminal/shell/wdChartsHost.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

#include "platform/vcl/Screens.h"

#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"

TChartsModuleHost::TChartsModuleHost(QObject* Parent, TRTDEHostLinks Links, TChartsHostLinks Charts)
    : TMainModuleHost(Parent, std::move(Links)), fCharts(std::move(Charts)) {
  setObjectName("ChartsModuleHost");
  fModule = new TmdlCharts(this);
}

TChartsModuleHost::~TChartsModuleHost() {
  delete fModule.data();
}

bool TChartsModuleHost::ChartsToolbarVisible() {
  return fCharts.Toolbar && fCharts.Toolbar->isVisible();
}

// The queued call holds a QPointer, so a toolbar destroyed in the meantime is skipped. Visibility
// is tested when the call runs, so a toolbar shown since then is not toggled off.
void TChartsModuleHost::PostChartsToolbarClick() {
  QPointer<QToolBar> bar = fCharts.Toolbar;
  QMetaObject::invokeMethod(
      this,
      [bar] {
        if (bar && bar->isHidden()) bar->toggleViewAction()->trigger();
      },
      Qt::QueuedConnection);
}

bool TChartsModuleHost::ChartsTouched() {
  TNGProfile* profile = Settings().GetProfile();
  return profile ? profile->ChartsTouched : false;
}

// ---- the floating toolbar

namespace {
constexpr Qt::WindowFlags FloatingFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// TRect's right and bottom are exclusive, QRect's are inclusive: Left 0 and Right 1920 give
// right() 1919 and width 1920.
QRect ToQRect(const TRect& r) {
  return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}
} // namespace

TChartsToolbarKeeper::TChartsToolbarKeeper(QMainWindow* Main, QToolBar* Bar)
    : QObject(Bar), fMain(Main), fBar(Bar) {
  setObjectName("ChartsToolbarKeeper");
  Bar->installEventFilter(this);
}

// The clamp comes last, so staying inside WorkArea outranks avoiding Forbidden. For a 300x60 bar
// wanted at (1800, 20), a 1920x1080 work area at the origin and a forbidden strip 100 high, the
// top becomes 100 and the left 1920 - 300 = 1620.
QPoint TChartsToolbarKeeper::FloatingPlace(const QRect& Wanted, const QRect& WorkArea,
                                           const QRect& Forbidden) {
  QRect r = Wanted;
  if (r.intersects(Forbidden)) r.moveTop(Forbidden.bottom() + 1);
  r.moveLeft(std::max(WorkArea.left(), std::min(r.left(), WorkArea.right() + 1 - r.width())));
  r.moveTop(std::max(WorkArea.top(), std::min(r.top(), WorkArea.bottom() + 1 - r.height())));
  return r.topLeft();
}

void TChartsToolbarKeeper::SettleLater(int Ms) {
  if (fPending) return;
  fPending = true;
  QTimer::singleShot(Ms, this, [this] {
    // Cleared before Settle, which may call SettleLater again while a button is down; that request
    // would otherwise be dropped.
    fPending = false;
    Settle();
  });
}

void TChartsToolbarKeeper::Settle() {
  if (!fBar || !fMain || !fBar->isWindow() || fBar->isHidden()) return;
  if (QApplication::mouseButtons() != Qt::NoButton) {
    SettleLater(100); // the user is still dragging it
    return;
  }
  const Qt::WindowFlags flags = fBar->windowFlags();
  if ((flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) ||
      !(flags & Qt::WindowTitleHint)) {
    // the dock's own floating leaves no frame to drag by, and a drag bypasses the window manager
    const QPoint at = fBar->pos();
    // setWindowFlags hides the widget, hence the saved position and the show(). That show
    // schedules another Settle, which finds the title hint and skips this branch.
    fBar->setWindowFlags(FloatingFlags);
    fBar->move(at);
    fBar->show();
  }
  // the title, menu and tool bars of the main window and its work area, in global coordinates
  const QRect main = fMain->frameGeometry();
  QWidget* below = fMain->centralWidget() ? fMain->centralWidget() : fMain->menuBar();
  const int top =
      below ? below->mapToGlobal(QPoint(0, below == fMain->menuBar() ? below->height() : 0)).y() : main.top();
  const QRect forbidden(main.left(), main.top(), main.width(), std::max(0, top - main.top()));
  const QRect work = ToQRect(
      MonitorFromRect(TRect{main.left(), main.top(), main.right() + 1, main.bottom() + 1}).WorkareaRect);
  const QRect frame = fBar->frameGeometry();
  const QPoint place = FloatingPlace(frame, work, forbidden);
  if (place != frame.topLeft()) fBar->move(place);
}

void TChartsToolbarKeeper::DockAtTop() {
  if (!fBar || !fMain || !fBar->isWindow()) return;
  // Read before the flags change, which hides the bar, so that a hidden bar stays hidden.
  const bool shown = fBar->isVisible();
  fBar->setWindowFlags(Qt::Widget);
  fMain->addToolBar(Qt::TopToolBarArea, fBar);
  fBar->setVisible(shown);
}

bool TChartsToolbarKeeper::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == fBar) switch (Event->type()) {
    case QEvent::Show:               // floated by the dock, a layout or the first showing
    case QEvent::MouseButtonRelease: // the end of a drag by its handle
      if (fBar->isWindow()) {
        SettleLater();
        QTimer::singleShot(300, this, [this] { Settle(); }); // again once the window manager framed it
      }
      break;
    case QEvent::MouseButtonDblClick:
      if (fBar->isWindow() && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        // Deferred because docking changes the window's flags, which should not happen while its
        // own double click is being handled.
        QTimer::singleShot(0, this, [this] { DockAtTop(); });
        return true;
      }
      break;
    default:
      break;
    }
  return QObject::eventFilter(Watched, Event);
}
