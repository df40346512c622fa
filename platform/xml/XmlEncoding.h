#pragma once
// Private to platformXml: turns the bytes of a document into UTF-8 for pugixml.
#include <string>
#include <string_view>

namespace xmlenc {

// UTF-8 (with or without a byte-order mark) is returned without its mark; UTF-16 with a mark, and
// any encoding the XML declaration names that iconv knows, is transcoded. Raises EXmlParseError
// (Source = source) for an unknown encoding or bytes that are not of the declared encoding.
std::string DecodeXmlBytes(std::string_view bytes, const std::string& source);

// 1-based line of a byte offset.
int LineOfOffset(std::string_view text, size_t offset);

} // namespace xmlenc
