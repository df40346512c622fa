#pragma once
// The text of an HTML fragment's body, as a reader sees it: tags dropped, entities resolved, script and
// style content left out, line breaks where <br> and block elements end. libxml2's HTML parser, never
// the network.
#include <string>
#include <string_view>

std::string HtmlBodyText(std::string_view Html);
