/*
 * Turns HTML into plain text by walking the tree that libxml2 parses: FindBody locates the body
 * and Collect appends its text to one string, with EndLine separating blocks.
 */
#include "terminal/windows/wdHtmlText.h"

#include <cstring>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace {

bool Named(xmlNodePtr n, const char* name) {
  return n->name && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool IsBlock(xmlNodePtr n) {
  for (const char* b : {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "ul", "ol", "blockquote"})
    if (Named(n, b))
      return true;
  return false;
}

void EndLine(std::string& out) {
  // Adds no break at the start or after another one, so nested blocks closing together give a
  // single break.
  if (!out.empty() && out.back() != '\n')
    out += '\n';
}

void Collect(xmlNodePtr n, std::string& out) {
  for (; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content)
        out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      if (Named(n, "script") || Named(n, "style") || Named(n, "head"))
        continue;
      if (Named(n, "br")) {
        // Unlike a block end this is unconditional, so two in a row leave an empty line.
        out += '\n';
        continue;
      }
      bool block = IsBlock(n);
      // Breaks on both sides: "a", a div with "b", then "c" come out on three lines.
      if (block)
        EndLine(out);
      Collect(n->children, out);
      if (block)
        EndLine(out);
    }
  }
}

xmlNodePtr FindBody(xmlNodePtr n) {
  for (; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) {
      if (Named(n, "body"))
        return n;
      if (xmlNodePtr b = FindBody(n->children))
        return b;
    }
  return nullptr;
}

} // namespace

std::string HtmlBodyText(std::string_view Html) {
  if (Html.empty())
    return {};
  htmlDocPtr doc = htmlReadMemory(Html.data(), int(Html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (!doc)
    return std::string(Html);
  std::string out;
  if (xmlNodePtr body = FindBody(doc->children))
    Collect(body->children, out);
  xmlFreeDoc(doc);
  // Drops the last block's break and trailing spaces; leading ones stay.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}
