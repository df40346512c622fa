#pragma once
// A packet's records read straight from the text of its "data" array (internal to the library).
#include "streaming/Zelkor.Data.h"

#include <vector>

// Reads the rows of the "data" array that starts at At (its '[') into Table, reusing its rows' storage,
// and checks that the body ends right after the array; End is the end of the text, and a NUL byte
// and at least 32 bytes more follow it. The text's UTF-8 and its strings' characters have been checked.
// False, with Table's rows emptied, for anything but rows of plain values followed by the body's end:
// the iterator path reads that and reports its errors.
[[gnu::visibility("hidden")]] bool ZelkorReadPlainRows(const char* At, const char* End,
                                                      const std::vector<const TZelkorField*>& Columns,
                                                      std::vector<TZelkorRecord>& Table);
