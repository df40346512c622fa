/*
 * Looks up a control's text through one replaceable process-wide function, falling back to the
 * given default.
 */
#include "controls/controls/ControlTexts.h"

namespace {
TControlTextSource& Source() {
  // Built on first use, so even a static initialiser may call in.
  static TControlTextSource s;
  return s;
}
} // namespace

void SetControlTextSource(TControlTextSource source) {
  Source() = std::move(source);
}

std::string ControlText(std::string_view section, std::string_view ident, std::string_view aDefault) {
  if (Source()) return Source()(section, ident, aDefault);
  return std::string(aDefault);
}
