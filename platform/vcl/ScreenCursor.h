#pragma once
// Cursors by the platform's numbers, and the one application-wide screen cursor over Qt's override-cursor
// stack (which holds at most one entry of ours).
#include <QCursor>

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The Qt cursor for a number: a registered one first, then the built-in map; unknown numbers give the
// arrow.
QCursor CursorFor(TCursor cursor);
// Registers (or replaces) the cursor of a number; positive numbers are the program's own (the grid's 200).
void RegisterCursor(TCursor cursor, const QCursor& shape);
void UnregisterCursor(TCursor cursor);
bool IsCursorRegistered(TCursor cursor);

// The screen cursor: crDefault lets every widget show its own; any other number overrides them all.
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);
