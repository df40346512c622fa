#pragma once
// Enumerations of the platform's controls and forms that several libraries share: one definition here.

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
