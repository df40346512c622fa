/*
 * Turns an errno value into its system text and throws it as EOSError, with errno read at the call
 * when no code is given; code 0 gets a fixed message without a lookup.
 */
#include "platform/rtl/Exception.h"

#include <cerrno>
#include <cstring>

std::string SysErrorMessage(int errorCode) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errorCode) {
  if (errorCode == 0) throw EOSError("A call to an OS function failed", 0);
  throw EOSError("System Error.  Code: " + std::to_string(errorCode) + ".\n" + SysErrorMessage(errorCode),
                 errorCode);
}

void Abort() { throw EAbort("Operation aborted"); }
