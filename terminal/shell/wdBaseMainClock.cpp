// The main window's clock: the exchange's time in the status bar, coloured by the link state, on a
// timer aligned to the half seconds of that time.
#include <cmath>

#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdProgress.h"
#include "controls/forms/Vorna.TaskBar.h"

// Takes the milliseconds within a second and returns the wait until a half-second boundary. Up to
// 50 ms off a boundary the period stays 500. Otherwise 200 gives 300 and lands on 500, while 300
// gives 700 and lands on 1000: the nearer boundary is skipped, so a correcting wait stays between
// 251 and 750.
int TfmBaseMain::NextClockInterval(int m) {
  if (m >= 500) m -= 500;
  if (m <= 50 || m >= 450) return 500;
  if (m < 250) return 500 - m;
  return 1000 - m;
}

std::string TfmBaseMain::ClockDateFormat(std::string Format) {
  // The size test comes first because size() - 2 would wrap around on a shorter string. Just the
  // slash before a closing quote changes, so a format ending in 'y/' ends in 'y.' afterwards.
  if (Format.size() >= 2 && Format.compare(Format.size() - 2, 2, "/'") == 0) Format[Format.size() - 2] = '.';
  return Format;
}

TDateTime TfmBaseMain::ExchangeTime(TDateTime MachineTime) {
  // Zero stands for "no time" and must stay zero, since ShowSystemTime blanks the clock on it.
  if (MachineTime == 0) return 0;
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(MachineTime, y, mo, d, h, mi, s, ms);
  const QDateTime local(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
  const int machineOffset = local.isValid() ? local.offsetFromUtc() : 0;
  // Goes from local time to UTC and on to the exchange's offset, in days. With the machine at
  // UTC+1 and the exchange at 180 minutes, (10800 - 3600) / 86400 adds two hours, so 10:00 becomes
  // 12:00.
  return MachineTime + double(ExchangeUtcOffsetMinutes * 60 - machineOffset) / 86400.0;
}

int TfmBaseMain::ClockInterval() const {
  return UpdateTimer ? UpdateTimer->interval() : 0;
}

int TfmBaseMain::ShowSystemTime() {
  const TDateTime t = ExchangeTime(fDataSource ? fDataSource->SystemDateTime() : 0);
  std::string date, time;
  int ms = 0;
  if (t != 0) {
    date = FormatDateTime(ClockDateFormat(FormatSettings().LongDateFormat), t);
    time = FormatDateTime(FormatSettings().LongTimeFormat, t);
    // A TDateTime counts days, so the factor turns it into milliseconds; rounding keeps a
    // floating-point error from reading 250 as 249.
    ms = int(std::llround(t * 86400000.0) % 1000);
  }
  if (!SysTime) return ms;
  SysTime->setToolTip(QString::fromStdString(date));
  const QString text = QString::fromStdString(time);
  // The timer ticks about twice per second but the text changes less often; comparing first runs
  // TETimeChanged just when the shown time really moves.
  if (SysTime->text() != text) {
    SysTime->setText(text);
    TETimeChanged();
  }
  return ms;
}

void TfmBaseMain::UpdateTimerTimer() {
  // The clock is drawn first because its returned milliseconds decide when the next tick must
  // come.
  const int interval = NextClockInterval(ShowSystemTime());
  if (UpdateTimer) UpdateTimer->setInterval(interval);
  HalfSecondTimer(++fIntervalCounter);
}

void TfmBaseMain::TETimeChanged() {
  if (fChildrenUpdate) {
    // Cleared before the update, so a request raised while the children update is kept for the
    // next change of time.
    fChildrenUpdate = false;
    if (fMDIManager) fMDIManager->UpdateChildren();
  }
}

void TfmBaseMain::HalfSecondTimer(int) {
  AdjustFullScreenToolbar();
  UpdateWindowActions();
  // The toolbar and window actions above are kept current without a connection; the signals,
  // reminders and session broadcast below run only while connected.
  if (!fDataSource || fDataSource->ClientState() != vcsConnected) return;
  if (fSignalManager) {
    fSignalManager->UpdateMenu(false);
    if (fSignalManager->TaskBar) fSignalManager->TaskBar->UpdateFlashing();
  }
  UpdateReminderTick();
  fBrdMgr->Broadcast(new TVornaSessionTimerBroadcast(true), true);
}

void TfmBaseMain::ColorizeSysTime() {
  if (!SysTime) return;
  const TVornaClientState state = fDataSource ? fDataSource->ClientState() : vcsDisconnected;
  const bool stalled = fDataSource && fDataSource->Stalled();
  // Yellow is the default and covers a stalled link in whatever state, as well as the states
  // between connected and disconnected. Without a data source the state counts as disconnected,
  // hence red.
  QColor back(255, 255, 0), font(Qt::black);
  if (!stalled && state == vcsConnected) {
    back = QColor(0, 251, 158);
  } else if (!stalled && state == vcsDisconnected) {
    back = QColor(255, 43, 5);
    font = Qt::white;
  }
  QPalette p = SysTime->palette();
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::WindowText, font);
  SysTime->setPalette(p);
  // a style sheet wins over the application's style, which may paint labels itself
  SysTime->setStyleSheet(QString("QLabel#SysTime { background-color: %1; color: %2; padding: 0 4px; }")
                             .arg(back.name(), font.name()));
}

void TfmBaseMain::UpdateTEState() {
  if (fStatusIndicator) fStatusIndicator->SetStatusText("");
  ColorizeSysTime();
}

void TfmBaseMain::PrepareDrawing() {
  fBrdMgr->Broadcast(new TBroadcast(irPrepareDrawing), true);
}
