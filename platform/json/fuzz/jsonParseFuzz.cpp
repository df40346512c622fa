// Parses arbitrary text as JSON; a document that parses writes back to text that parses to the
// same document, and its members read by path or fail with the model's error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/json/SuperObject.h"

namespace {

void Walk(const TSuperObject& O, int Depth) {
  if (Depth > 64) return;
  (void)O.AsString();
  // a path through a value of another kind raises the model's error
  try {
    (void)O.I("a");
    (void)O.D("a.b");
    (void)O.S("[0]");
    (void)O.B("a[1].c");
  } catch (const ESuperObjectError&) {
  }
  for (const ISuperObject& child : O.Values())
    if (child) Walk(*child, Depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ISuperObject doc = SO(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  Walk(*doc, 0);
  for (bool indent : {false, true})
    for (bool escape : {false, true}) {
      std::string text = doc->AsJSon(indent, escape);
      ISuperObject back = SO(text);
      if (!back || back->AsJSon(indent, escape) != text) __builtin_trap();
    }
  ISuperObject copy = doc->Clone();
  if (copy->AsJSon() != doc->AsJSon()) __builtin_trap();
  return 0;
}
