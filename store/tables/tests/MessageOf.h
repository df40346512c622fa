#pragma once
// The message of the exception a call raises, "(no error)" when it raises none: the tables' tests
// compare error texts through it.
#include <functional>
#include <string>

#include "platform/rtl/Exception.h"

inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no error)";
}
