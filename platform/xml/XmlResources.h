#pragma once
// XML documents compiled into the libraries. A library registers its documents from its own start-up
// call (never from a static initialiser); LoadXmlDocument(module, name) reads them as it would read a
// module's RCDATA resource.
#include <cstdint>
#include <string>
#include <string_view>

// Stands in for a module handle: 1 for the first module that registered, 2 for the next...
using TXmlResourceModule = uint64_t;

// Registers (or replaces) Name of Module; the bytes are copied. Names compare ASCII case-insensitively.
TXmlResourceModule RegisterXmlResource(std::string_view name, std::string_view bytes,
                                       std::string_view module = "main");
// Handle of a module that registered documents, or 0.
TXmlResourceModule FindXmlResourceModule(std::string_view module);
// Whether Module holds Name; the bytes go to bytes when given.
bool FindXmlResource(TXmlResourceModule module, std::string_view name, std::string* bytes = nullptr);
// Drops every registration (tests).
void ClearXmlResources();
