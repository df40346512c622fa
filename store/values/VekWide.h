#pragma once
// Zero-terminated UTF-16 text: length and ordinal comparisons (the I forms case-blind).
#include <cstddef>

size_t WStrLen(const char16_t* p);
int WStrComp(const char16_t* p1, const char16_t* p2);
int WStrLComp(const char16_t* p1, const char16_t* p2, size_t maxLen);
int WStrIComp(const char16_t* p1, const char16_t* p2);
int WStrLIComp(const char16_t* p1, const char16_t* p2, size_t maxLen);
