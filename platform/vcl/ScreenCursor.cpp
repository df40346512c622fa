/*
 * Turns cursor numbers into Qt cursors and keeps one entry on Qt's override stack in step with
 * gScreen. That entry exists exactly while gScreen differs from crDefault, which is how
 * SetScreenCursor knows whether to push, change or pop.
 */
#include "platform/vcl/ScreenCursor.h"

#include <map>

#include <QGuiApplication>

namespace {
std::map<TCursor, QCursor>& Registered() {
  static std::map<TCursor, QCursor> m;
  return m;
}
TCursor gScreen = crDefault;

Qt::CursorShape BuiltIn(TCursor c) {
  switch (c) {
  case crNone:
    return Qt::BlankCursor;
  case crCross:
    return Qt::CrossCursor;
  case crIBeam:
    return Qt::IBeamCursor;
  case crSizeNESW:
    return Qt::SizeBDiagCursor;
  case crSizeNS:
    return Qt::SizeVerCursor;
  case crSizeNWSE:
    return Qt::SizeFDiagCursor;
  case crSizeWE:
    return Qt::SizeHorCursor;
  case crUpArrow:
    return Qt::UpArrowCursor;
  case crHourGlass:
  case crSQLWait:
    return Qt::WaitCursor;
  case crDrag:
    return Qt::DragMoveCursor;
  case crNoDrop:
  case crNo:
    return Qt::ForbiddenCursor;
  case crHSplit:
    return Qt::SplitHCursor;
  case crVSplit:
    return Qt::SplitVCursor;
  case crMultiDrag:
    return Qt::DragCopyCursor;
  case crAppStart:
    return Qt::BusyCursor;
  case crHelp:
    return Qt::WhatsThisCursor;
  case crHandPoint:
    return Qt::PointingHandCursor;
  case crSizeAll:
    return Qt::SizeAllCursor;
  // crDefault and crArrow end here too, along with program numbers that have no registered cursor.
  default:
    return Qt::ArrowCursor;
  }
}
} // namespace

QCursor CursorFor(TCursor cursor) {
  auto it = Registered().find(cursor);
  if (it != Registered().end()) return it->second;
  return QCursor(BuiltIn(cursor));
}

void RegisterCursor(TCursor cursor, const QCursor& shape) {
  Registered()[cursor] = shape;
  // Updates the cursor on show at once. With crDefault there is no override entry to change.
  if (gScreen == cursor && gScreen != crDefault) QGuiApplication::changeOverrideCursor(shape);
}

void UnregisterCursor(TCursor cursor) {
  // From here on CursorFor falls back to BuiltIn for this number.
  Registered().erase(cursor);
}

bool IsCursorRegistered(TCursor cursor) {
  return Registered().count(cursor) != 0;
}

TCursor ScreenCursor() {
  return gScreen;
}

void SetScreenCursor(TCursor cursor) {
  // Calls do not nest: repeating a number adds no entry, and a single crDefault ends the override.
  if (cursor == gScreen) return;
  // Read before gScreen is overwritten. Going 0, -11, -12, 0 pushes, changes, then pops.
  bool had = gScreen != crDefault;
  gScreen = cursor;
  if (cursor == crDefault)
    QGuiApplication::restoreOverrideCursor();
  else if (had)
    QGuiApplication::changeOverrideCursor(CursorFor(cursor));
  else
    QGuiApplication::setOverrideCursor(CursorFor(cursor));
}
