#pragma once
// Helpers the terminal's windows, dialogs and settings share.
#include <string>

// The folder of the running program, with a trailing "/". Tests may point it elsewhere.
std::string MainExecutablePath();
void SetMainExecutablePath(const std::string& Folder); // empty: the real one again
