#pragma once
// The system beep of rejected input. One hook for the whole process: tests count the beeps.
#include <functional>

constexpr unsigned MB_OK = 0x0;

// Calls the hook (QApplication::beep without one). Always true, as the platform answers.
bool MessageBeep(unsigned type = MB_OK);
// Replaces the beep; an empty function restores QApplication::beep.
using TMessageBeepHook = std::function<void(unsigned type)>;
void SetMessageBeepHook(TMessageBeepHook hook);
