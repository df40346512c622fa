// Reads arbitrary text as an array value of integers and of texts; an array that reads writes back
// to text that reads to an equal array.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/RtlString.h"
#include "store/tables/VekArray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static IRef<TVekArrayHandler> integers(new TVekArrayHandler(dtInt32));
  static IRef<TVekArrayHandler> texts(new TVekArrayHandler(dtAnsiString));
  for (TVekArrayHandler* h : {integers.get(), texts.get()}) {
    IRef<IInterface> value;
    try {
      value = h->ParseString(text);
    } catch (const Exception&) {
      continue;
    }
    auto* array = dynamic_cast<TVekArray*>(value.get());
    if (!array) continue;
    std::string written = array->AsString();
    IRef<IInterface> back;
    try {
      back = h->ParseString(written);
    } catch (const Exception&) {
      __builtin_trap(); // what was written must read
    }
    auto* again = dynamic_cast<TVekArray*>(back.get());
    if (!again || again->CompareTo(array) != 0 || again->AsString() != written) __builtin_trap();
  }
  return 0;
}
