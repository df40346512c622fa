/*
 * Creates the interval items once, then on each call matches their visibility and check marks to
 * the allowed and current steps, using the ordinal each item carries as its data.
 */
#include "terminal/charts/wdBaseChartFrame.ScaleMenu.h"

#include <QAction>

#include "support/locale/Translate.h"

std::string ScaleItemCaption(TTimeStep s) {
  static const char* const Defaults[TimeStepCount] = {"1 Minute",   "5 Minutes", "10 Minutes", "15 Minutes",
                                                      "30 Minutes", "1 Hour",    "4 Hours",    "Day",
                                                      "Week",       "Month"};
  return Translator().Translate("BaseChart", StepShortName(s), Defaults[s]);
}

void UpdateScaleMenu(QMenu& menu, TTimeSteps allowed, TTimeStep current,
                     const std::function<void(TTimeStep)>& switchScale) {
  // Only the call that finds the menu empty connects switchScale, as a copy held by the items. A
  // callback passed later is ignored, so what the first one captures must outlive the menu's use.
  if (menu.actions().isEmpty())
    for (int s = 0; s < TimeStepCount; ++s) {
      QAction* a = menu.addAction(QString::fromStdString(ScaleItemCaption(TTimeStep(s))));
      a->setObjectName(QString::fromStdString(StepShortName(TTimeStep(s))));
      a->setData(s);
      a->setCheckable(true);
      QObject::connect(a, &QAction::triggered, &menu, [switchScale, s] {
        if (switchScale) switchScale(TTimeStep(s));
      });
    }
  int shown = 0;
  for (QAction* a : menu.actions()) {
    const int s = a->data().toInt();
    a->setVisible(InSteps(allowed, s));
    a->setChecked(s == int(current));
    shown += a->isVisible();
  }
  menu.menuAction()->setVisible(shown > 1);
}
