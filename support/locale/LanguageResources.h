#pragma once
// Language texts compiled into the libraries. Each library registers its blobs from its own start-up
// call (never from a static initialiser); the resource translator scans this registry as it would scan
// the loaded modules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

QB_DECLARE_EXCEPTION(EResNotFound, Exception)

// Stands in for a module handle: 1 for the first module that registered, 2 for the next...
using TLanguageModule = uint64_t;

struct TLanguageResource {
  std::string Name;
  TLanguageModule Module = 0;
};

// Registers (or replaces) the text Name of Module; the bytes are copied. Returns the module's handle.
// Names are unique per module, compared ASCII case-insensitively.
TLanguageModule RegisterLanguageResource(std::string_view name, std::string_view bytes,
                                         std::string_view module = "main");
// Handle of a module that registered texts, or 0.
TLanguageModule FindLanguageModule(std::string_view module);
// Every registered text whose name ends in "_lng" (ASCII case-insensitive): modules in order of their first
// registration, names of a module in alphabetical order.
std::vector<TLanguageResource> EnumLanguageResources();
// The bytes of Name in Module; raises EResNotFound when there is none.
std::string LoadLanguageResource(TLanguageModule module, std::string_view name);
// Drops every registration (library unload, tests).
void ClearLanguageResources();
