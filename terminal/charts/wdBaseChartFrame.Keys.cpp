/*
 * Turns arrow and keypad keys into chart zooming, scrolling and time step changes. The result is
 * true for Ctrl with Left or Right and for keypad plus or minus, alone or with Ctrl; Up and Down
 * act on the chart but still return false.
 */
#include "terminal/charts/wdBaseChartFrame.Keys.h"

bool ChartKeyDown(TCustomTimeBandChart& chart, int key, Qt::KeyboardModifiers shift, TTimeSteps allowed,
                  const std::function<void(TTimeStep)>& switchStep) {
  const bool keypad = shift.testFlag(Qt::KeypadModifier);
  // Without the keypad flag, Ctrl with a keypad key compares equal to plain Ctrl. Further
  // modifiers such as Shift match neither test.
  const Qt::KeyboardModifiers mods = shift & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
  const bool ctrl = mods == Qt::ControlModifier, none = mods == Qt::NoModifier;
  switch (key) {
  case Qt::Key_Left:
  case Qt::Key_Right:
    if (!ctrl) return false;
    chart.Zoom(key == Qt::Key_Right ? zdLarger : zdSmaller);
    return true;
  case Qt::Key_Up:
  case Qt::Key_Down:
    if (ctrl)
      chart.ZoomY(key == Qt::Key_Up ? zdLarger : zdSmaller);
    else
      chart.MoveY(key == Qt::Key_Up ? 1 : -1);
    return false;
  case Qt::Key_Plus:
  case Qt::Key_Minus: {
    if (!keypad) return false;
    const bool plus = key == Qt::Key_Plus;
    if (ctrl) {
      chart.Zoom(plus ? zdLarger : zdSmaller);
      return true;
    }
    if (!none) return false;
    TTimeStep step;
    // step is used only when a next allowed step was found, and an empty callback is skipped.
    if (NextAllowedStep(allowed, chart.TimeStep(), plus, step) && switchStep) switchStep(step);
    return true;
  }
  default:
    return false;
  }
}
