// Arbitrary Set-Cookie values and proxy lists: EWinInetError is fine, crashes are not.
#include "support/wininet/VornaWinInet.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  TCookieStorage storage;
  try {
    storage.SetCookie(s, "api.example.com", "/iss/engines.json");
  } catch (const EWinInetError&) {
  }
  storage.CookieLine("api.example.com", "/iss/x", true);
  std::string host, port;
  TWinInetProxy::Parse("https", s, host, port);
  TWinInetProxy::InBypass("intranet", s);
  return 0;
}
