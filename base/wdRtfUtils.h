#pragma once
// Plain text to RTF, and RTF text into a rich-edit control.
#include <string>
#include <string_view>

class QTextEdit;

// {\rtf1\ansi\ansicpg1251\deff0\deflang1049{\fonttbl{\f0\froman\fcharset204 NAME;}} CR LF
// \cf1\f0\fs<2 * size>\pard CR LF <text>\par  CR LF }. The text and the font name are escaped: "\", "{" and
// "}" get a backslash, every character from 128 on is \uN? (N its UTF-16 code, decimal), a line break \line.
std::string PlainTextToRtf(std::string_view text, std::string_view fontName, int fontSize);
// The 8-bit form LoadRichEditFromRtf loads: characters from 128 on as \uN?, the others as their byte.
std::string RtfTo8Bit(std::string_view utf8);
// Replaces the control's text with the RTF document (read by RtfReader).
void LoadRichEditFromRtf(QTextEdit* edit, std::string_view rtf);
