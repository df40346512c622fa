#pragma once
// A small RTF reader (Qt reads none): groups; \rtf1 \ansi \ansicpg \deff \deflang; \fonttbl and other
// destinations skipped; \colortbl; \f \fs (half-points) \b \b0 \cf \plain \pard \par \line \tab; \uN
// (unsigned or negative N, then \ucN replacement characters skipped); \'hh in the declared code page;
// the escapes \\ \{ \}. Unknown control words are ignored; the close of the outermost group or an unbalanced
// "}" ends the text, and so does
// the end of the input inside a group. Groups nest up to 4096 deep; deeper ones keep the enclosing state.
#include <string_view>

class QTextDocument;

// Replaces the document's contents.
void ReadRtf(std::string_view rtf, QTextDocument* document);
