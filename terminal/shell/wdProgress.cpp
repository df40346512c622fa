/*
 * Shows nested progress stages in one status line, one progress bar area and the task-bar button.
 * fProgresses is a stack: Start pushes a stage, Step and Range change only the newest, and Stop
 * removes it, after which ShowCurrent brings back the outer stage at its own position. With no
 * text to show, SetStatus falls back to the desktop manager's busy text or the data source's
 * state. Steps closer together than UpdateRate are counted but not drawn.
 */
#include "terminal/shell/wdProgress.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "controls/forms/Vorna.TaskBar.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/wdMDI.h"

namespace {

// Indexed by the data source's state, 0 to 3: the translation key, then the default text.
constexpr const char* StateKeys[4][2] = {{"Disconnected", "Disconnected"},
                                         {"Connecting", "Connecting..."},
                                         {"Connected", "Connected"},
                                         {"Disconnecting", "Disconnecting..."}};

// QProgressBar works with int, so -5 becomes 0 and 3000000000 becomes 2147483647.
int Clamp32(int64_t v) {
  return int(std::clamp<int64_t>(v, 0, INT32_MAX));
}

} // namespace

TStatusIndicator::TStatusIndicator(QWidget* control, QLabel* statusLabel, QProgressBar* progressBar,
                                   TGetDataSourceStateEvent getDataSourceState)
    : OnGetDataSourceState(std::move(getDataSourceState)), fControl(control), fProgressBar(progressBar),
      fStatusLabel(statusLabel) {
  Logger().Send(LOG_LEVEL_TRACE, "TStatusIndicator.Create");
  Ticks = [] { return GetTickCount(); };
  if (fProgressBar) fProgressBar->hide();
}

TStatusIndicator::~TStatusIndicator() {
  // Only the bars made for nested stages are deleted; the main bar was passed in from outside.
  for (auto& p : fProgresses)
    if (p->fOwnBar) delete p->fBar;
}

std::string TStatusIndicator::GetStatusText() const {
  return fStatusLabel ? fStatusLabel->text().toStdString() : std::string();
}

QProgressBar* TStatusIndicator::CurrentBar() const {
  return fProgresses.empty() ? nullptr : fProgresses.back()->fBar;
}

void TStatusIndicator::SetStatus(const std::string& aText, bool fromProgress) {
  std::string text = aText;
  // Text set from outside counts as long work and ends in an indeterminate task-bar button, while
  // text from a stage does not. The data source's callback may change the flag.
  bool longProcessing = !fromProgress;
  if (text.empty()) {
    TMDIManager* desktop = Desktop ? Desktop() : nullptr;
    if (desktop && desktop->Status() == mdiLoading) {
      text = Translator().Translate("Consts", "LoadingLayout", "Loading layout...");
    } else if (desktop && desktop->Status() == mdiClosing) {
      text = Translator().Translate("Consts", "ChildrenClosing", "Freeing resources...");
    } else if (OnGetDataSourceState) {
      int state = -1;
      std::string stateText;
      OnGetDataSourceState(longProcessing, state, stateText);
      // A negative state shows the callback's own text, 0 to 3 the table's, and a higher one
      // leaves the label empty.
      if (state < 0)
        text = stateText;
      else if (state <= 3)
        try {
          text = Translator().Translate("Consts", StateKeys[state][0], StateKeys[state][1]);
        } catch (...) {
          text.clear();
        }
    }
    if (!longProcessing && !(desktop && desktop->Status() != mdiRegular) && fProgresses.empty())
      TaskBarButton()->SetProgressState(tbpsNone);
  }
  if (fStatusLabel) {
    fStatusLabel->setText(QString::fromUtf8(text));
    // Painting at once lets the text appear even when the work that follows does not return to the
    // event loop.
    fStatusLabel->repaint();
  }
  if (longProcessing) TaskBarButton()->SetProgressState(tbpsIndeterminate);
}

std::string TStatusIndicator::StageCaption(const TProgressInfo& p) const {
  switch (p.fStyle) {
  case icsValue:
    return Format("%s (%d)", {TVarRec(p.fTitle), TVarRec(int64_t(p.Position))});
  case icsPercent: {
    int64_t lo = p.fBar ? p.fBar->minimum() : 0, hi = p.fBar ? p.fBar->maximum() : 0;
    // A stage of unknown length has the range 0 to 0. The empty caption avoids dividing by zero
    // and makes SetStatus use its fallback text.
    if (hi <= lo) return {};
    // Position 50 in a range of 0 to 200 gives 50 * 100 / 200 = 25.
    int64_t pct = (p.Position - lo) * 100 / (hi - lo);
    return Format("%s %d%%", {TVarRec(p.fTitle), TVarRec(pct)});
  }
  default:
    return p.fTitle;
  }
}

void TStatusIndicator::SetBarVisible(bool visible) {
  // isVisibleTo looks at the bar's own state even while the window is hidden, so the task bar
  // changes only on a real switch.
  if (!fProgressBar || fProgressBar->isVisibleTo(fProgressBar->parentWidget()) == visible) return;
  fProgressBar->setVisible(visible);
  TaskBarButton()->SetProgressState(visible ? tbpsNormal : tbpsNone);
}

void TStatusIndicator::UpdateTaskBar(const TProgressInfo& p) {
  int max = p.fBar ? p.fBar->maximum() : 0;
  TaskBarButton()->SetProgressValue(uint32_t(std::clamp<int64_t>(p.Position, 0, max)), uint32_t(std::max(max, 0)));
}

void TStatusIndicator::ShowCurrent() {
  if (!fProgresses.empty()) {
    TProgressInfo& p = *fProgresses.back();
    if (p.fBar) p.fBar->setValue(std::clamp(Clamp32(p.Position), p.fBar->minimum(), p.fBar->maximum()));
    SetBarVisible(true);
    // A nested bar has the main bar's geometry and must be raised to cover it.
    if (p.fBar && p.fBar != fProgressBar) {
      p.fBar->setVisible(true);
      p.fBar->raise();
    }
    SetStatus(StageCaption(p), true);
    UpdateTaskBar(p);
  } else {
    SetBarVisible(false);
    SetStatus({}, true);
  }
}

void TStatusIndicator::Start(const std::string& status, int64_t count, TIndicatorCounterStyle style) {
  fLastUpdate = Ticks();
  auto p = std::make_unique<TProgressInfo>();
  // The outermost stage borrows the main bar, which may be null; a deeper one gets its own, so the
  // outer bar keeps its value.
  if (fProgresses.empty() || !fProgressBar) {
    p->fBar = fProgressBar;
  } else {
    auto* bar = new QProgressBar(fProgressBar->parentWidget());
    bar->setProperty("Tag", -1);
    bar->setGeometry(fProgressBar->geometry());
    bar->setTextVisible(fProgressBar->isTextVisible());
    bar->hide();
    p->fBar = bar;
    p->fOwnBar = true;
  }
  p->fTitle = status;
  p->fStyle = style;
  // A count below 1 means an unknown length; Qt shows the range 0 to 0 as a busy bar.
  if (p->fBar) p->fBar->setRange(0, count < 1 ? 0 : Clamp32(count));
  fProgresses.push_back(std::move(p));
  ShowCurrent();
}

void TStatusIndicator::Range(int64_t count) {
  if (fProgresses.empty()) return;
  TProgressInfo& p = *fProgresses.back();
  if (p.fBar) {
    p.fBar->setMaximum(count < 1 ? p.fBar->minimum() : Clamp32(count));
    // The position survives a new range: at 30 with a new count of 20 the bar shows 20, while
    // Position stays 30.
    p.fBar->setValue(p.Position < count ? Clamp32(p.Position) : p.fBar->maximum());
  }
  SetBarVisible(true);
  if (p.fBar && p.fBar != fProgressBar) p.fBar->setVisible(true);
  UpdateTaskBar(p);
}

void TStatusIndicator::Step(int64_t delta) {
  if (fProgresses.empty()) return;
  TProgressInfo& p = *fProgresses.back();
  p.Position += delta;
  uint32_t now = Ticks();
  // The position was added above, so a skipped redraw loses nothing. Unsigned subtraction survives
  // the counter's wrap: from 4294967290 to 10 is 16 ticks. An UpdateRate of 0 draws each step.
  if (UpdateRate != 0 && uint32_t(now - fLastUpdate) < UpdateRate) return;
  fLastUpdate = now;
  if (p.fBar) p.fBar->setValue(std::clamp(Clamp32(p.Position), p.fBar->minimum(), p.fBar->maximum()));
  if (p.fStyle != icsNone) SetStatus(StageCaption(p), true);
  UpdateTaskBar(p);
}

void TStatusIndicator::Stop() {
  if (!fProgresses.empty()) {
    std::unique_ptr<TProgressInfo> p = std::move(fProgresses.back());
    fProgresses.pop_back();
    if (p->fOwnBar) delete p->fBar;
  }
  ShowCurrent();
  // Zero makes the outer stage's next Step normally redraw without waiting for UpdateRate.
  fLastUpdate = 0;
}
