/*
 * Wraps a QScrollBar but keeps its own position, range and step rules. User actions arrive through
 * ActionTriggered, are turned into a new position and pass through SetPosition, which clamps,
 * updates the inner bar and fires OnChange. While fWriting is above zero, value signals caused by
 * the control's own writes are ignored.
 */
#include "controls/controls/ScrollBar.h"

#include <algorithm>

#include <QScrollBar>

#include "platform/vcl/SystemMetrics.h"

TVornaScrollBar::TVornaScrollBar(QWidget* parent)
    : QWidget(parent), fBar(new QScrollBar(Qt::Horizontal, this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(121, GetSystemMetricsForDpr(SM_CYHSCROLL, devicePixelRatioF()));
  // Set by hand, because Qt delays the resize event of a widget that is not yet shown.
  fBar->setGeometry(rect());
  connect(fBar, &QScrollBar::actionTriggered, this, [this](int a) { ActionTriggered(a); });
  connect(fBar, &QScrollBar::valueChanged, this, [this](int v) { ValueChanged(v); });
  UpdateScrollBar();
}

TVornaScrollBar::~TVornaScrollBar() = default;

// The last position still shows a full page: a maximum of 100 with a page of 10 gives 91. Page
// sizes of 1 or less give the maximum itself.
int TVornaScrollBar::ScrollLimit(int aMax, int aPageSize) {
  return aMax - std::max(aPageSize - 1, 0);
}

int TVornaScrollBar::ClampPosition(int value, int aMin, int limit) {
  if (value < aMin) return aMin;
  // If the page exceeds the range, the limit falls below the minimum, and the minimum wins.
  if (value > limit) return limit < aMin ? aMin : limit;
  return value;
}

int TVornaScrollBar::ActionPosition(int action, int pos, int aMin, int limit, int step, int page, int track) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub:
    // Single steps may overshoot here, 90 plus 5 with a limit of 91 giving 95; SetPosition clamps
    // the result.
    return pos > aMin ? pos - step : pos;
  case QAbstractSlider::SliderSingleStepAdd:
    return pos < limit ? pos + step : pos;
  case QAbstractSlider::SliderPageStepSub:
    return pos > aMin ? std::max(pos - page, aMin) : pos;
  case QAbstractSlider::SliderPageStepAdd:
    return pos < limit ? std::min(pos + page, limit) : pos;
  case QAbstractSlider::SliderMove:
    return track;
  case QAbstractSlider::SliderToMinimum:
    return aMin;
  case QAbstractSlider::SliderToMaximum:
    return limit;
  default:
    return pos;
  }
}

void TVornaScrollBar::SetKind(TScrollBarKind value) {
  if (value == fKind) return;
  fKind = value;
  fBar->setOrientation(value == TScrollBarKind::sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  if (!fLoading) setGeometry(x(), y(), height(), width());
  UpdateScrollBar();
}

void TVornaScrollBar::SetParams(int aMin, int aMax, int aStepSize, int aPageSize) {
  fMin = aMin, fMax = aMax, fStepSize = aStepSize, fPageSize = aPageSize;
  UpdateScrollBar();
}

void TVornaScrollBar::WriteBar(int position) {
  ++fWriting;
  fBar->setValue(position);
  --fWriting;
}

void TVornaScrollBar::SetPosition(int value) {
  int p = ClampPosition(value, fMin, Limit());
  if (p == fPosition) return;
  fPosition = p;
  WriteBar(p);
  // The inner bar has the final say, as it applies its own range.
  fPosition = fBar->value();
  if (OnChange) OnChange(this);
}

void TVornaScrollBar::UpdateScrollBar() {
  int limit = std::max(Limit(), fMin);
  ++fWriting;
  // The range goes in before the value. If the limit shrinks to 41 while the position is 91, the
  // bar settles at 41, and the SetPosition call at the end adopts it and fires OnChange.
  fBar->setRange(fMin, limit);
  fBar->setPageStep(std::max(fPageSize, 0));
  fBar->setSingleStep(std::max(fStepSize, 0));
  fBar->setValue(fPosition);
  --fWriting;
  fBar->setEnabled(limit > fMin); // disabled, never hidden, when nothing can scroll
  SetPosition(fBar->value());
}

void TVornaScrollBar::ActionTriggered(int action) {
  if (action == QAbstractSlider::SliderNoAction) return;
  int limit = std::max(Limit(), fMin);
  int p = ActionPosition(action, fPosition, fMin, limit, fStepSize, fPageSize, fBar->sliderPosition());
  // Qt applies its own step after this signal; ours goes in its place.
  ++fWriting;
  fBar->setSliderPosition(ClampPosition(p, fMin, Limit()));
  --fWriting;
  SetPosition(p);
}

void TVornaScrollBar::ValueChanged(int value) {
  if (fWriting == 0 && value != fPosition) SetPosition(value);
}

void TVornaScrollBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fBar->setGeometry(rect());
}
