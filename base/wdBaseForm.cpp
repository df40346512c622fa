/*
 * Gives each form a single preparation step before it first appears: the Polish event, which
 * PrepareModal can force early, leads to Loaded, which sets the font, scales to the screen density
 * and then translates. Construction and destruction keep the Screen's list of forms in step. The
 * rectangle helpers fit windows into a work area, and InitializeWdBaseForms sets up the translator
 * that localisation relies on.
 */
#include "base/wdBaseForm.h"

#include <algorithm>

#include <QEvent>
#include <QStackedWidget>
#include <QTabWidget>

#include "base/wdBaseFrame.h"
#include "base/wdScreen.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Screens.h"
#include "support/locale/Translate.h"

TRect StayInsideRect(const TRect& rect, const TRect& area, bool shrink) {
  int w = rect.Width(), h = rect.Height();
  if (shrink) {
    w = std::min(w, area.Width());
    h = std::min(h, area.Height());
  }
  TRect r = rect;
  auto fit = [](int& lo, int& hi, int areaLo, int areaHi, int size) {
    // At most one correction is made on each axis, the far edge first. With shrink, -50..150 in
    // 0..100 gets size 100 and becomes 0..100; without it the size stays 200 and the result is
    // -100..100.
    if (hi > areaHi) {
      hi = areaHi;
      lo = hi - size;
    } else if (lo < areaLo) {
      lo = areaLo;
      hi = lo + size;
    }
  };
  fit(r.Left, r.Right, area.Left, area.Right, w);
  fit(r.Top, r.Bottom, area.Top, area.Bottom, h);
  return r;
}

TRect StayOnMonitor(const TRect& rect, const TMonitorInfo* monitor, bool shrink) {
  return monitor ? StayInsideRect(rect, monitor->WorkareaRect, shrink) : rect;
}

TRect StayOnScreen(const TRect& rect, TPoint point, bool shrink) {
  TMonitorInfo m = MonitorFromPoint(point);
  return StayOnMonitor(rect, &m, shrink);
}

void RescaleStatusPanels(IStatusPanels& bar, int ppi) {
  if (bar.SimplePanel()) return;
  // At 144 ppi a width of 50 becomes 75 - 1 = 74; the floor keeps a zero-width panel at 0 instead
  // of -1.
  for (int i = bar.PanelCount(); i-- > 0;)
    bar.SetPanelWidth(i, std::max(0, MulDiv(bar.PanelWidth(i), ppi, DesignPixelsPerInch) - 1));
}

void LocalizeContainer(TWidgetPublished& container, const std::string& lastClass) {
  for (QObject* c : container.Components()) {
    if (auto* frame = dynamic_cast<TfrBase*>(c))
      LocalizeContainer(*frame, "TFrame");
    else if (IPublished* p = container.Published(c))
      Translator().ExpandClassVars(p);
  }
  Translator().ExpandClassVars(&container);
  Translator().Localize(&container, lastClass);
}

TfmBase::TfmBase(QWidget* owner, QWidget* popupParent)
    : TVornaForm(owner, popupParent),
      TWidgetPublished(this, {"TObject", "TPersistent", "TComponent", "TControl", "TWinControl",
                              "TScrollingWinControl", "TCustomForm", "TForm", "TVornaForm", "TfmBase"}) {
  setAttribute(Qt::WA_AlwaysShowToolTips, true);
  Screen().AddForm(this);
}

TfmBase::~TfmBase() {
  Screen().RemoveForm(this);
}

bool TfmBase::event(QEvent* event) {
  // Polish normally arrives after construction has finished, so the virtual calls made by Loaded
  // reach the subclass overrides.
  if (event->type() == QEvent::Polish && !fLoaded) Loaded();
  return TVornaForm::event(event);
}

void TfmBase::PrepareModal() {
  ensurePolished();
  TVornaForm::PrepareModal();
}

void TfmBase::Loaded() {
  if (fLoaded) return;
  // Set first, so that a Polish event or Loaded call raised by the steps below does not repeat
  // them.
  fLoaded = true;
  QFont f = font();
  f.setFamily(QString::fromStdString(MessageFontName()));
  setFont(f);
  int ppi = PixelsPerInch();
  if (ppi != DesignPixelsPerInch) {
    if (Scaled) ChangeScale(ppi, DesignPixelsPerInch);
    // Panel widths follow the density even when Scaled is false.
    for (QObject* c : children())
      if (auto* bar = dynamic_cast<IStatusPanels*>(c)) RescaleStatusPanels(*bar, ppi);
  }
  Localize();
}

void TfmBase::Localize() {
  LocalizeContainer(*this, "TForm");
}

void TfmBase::ChangeScale(int m, int d) {
  if (m == d || d == 0) return;
  auto scale = [m, d](int v) { return MulDiv(v, m, d); };
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->isWindow()) continue;
    if (auto* own = dynamic_cast<IChangeScale*>(w)) {
      own->ChangeScale(m, d);
      continue;
    }
    QRect g = w->geometry();
    // Child geometry is relative to the parent, so position and size scale by the same factor: at
    // 144 / 96 an x of 10 becomes 15.
    w->setGeometry(scale(g.x()), scale(g.y()), scale(g.width()), scale(g.height()));
  }
  resize(scale(width()), scale(height()));
}

int TfmBase::GetHelpContext() {
  for (QObject* c : children())
    if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
      // A page without the property reads as 0, which falls through to the form's own context.
      if (QWidget* page = tabs->currentWidget())
        if (int context = page->property("HelpContext").toInt(); context != 0) return context;
      break;
    }
  return HelpContext();
}

bool TfmBase::HelpRequested() {
  if (!(BorderIcons() & biHelp)) return false;
  Application().HelpContext(GetHelpContext());
  return true;
}

void InitializeWdBaseForms() {
  static bool done = false;
  if (done) return;
  done = true;
  TranslatorClass = &TVornaResourceTranslator::Create;
  for (const char* name : {"VEK", "TaskDialog", "Libs", "Core", "RTDE", "Repo", "AVK"})
    TVornaTranslator::Priority().Add(name);
  for (const char* prefix : {"Tfm", "Tdlg", "Tfrm", "Tfr", "Tmdl"})
    TVornaTranslator::Prefixes().Add(prefix);
}
