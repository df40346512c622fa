#pragma once
// Fitting texts into rectangles, and the clipboard.
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include "platform/rtl/Exception.h"

// Single-line: the text elided at the end for the rectangle's width. Multi-line: when the word-wrapped
// text is taller than the rectangle, the longest start of it followed by "..." that fits (at least one
// character); a text under 2 characters stays.
QString ModifyStringWithEndEllipses(const QString& Text, const QFontMetrics& Metrics, const QRect& Rect,
                                    bool MultiLine);

// The trimmed text's lines, each elided single-line for the rectangle, joined again and trimmed.
QString FitTextToRect(const QString& Text, const QFontMetrics& Metrics, const QRect& Rect);

class QClipboard;
class EClipboardException : public Exception {
public:
  using Exception::Exception;
};
// The clipboard; raises EClipboardException when there is none (no GUI application), after the
// retries of 100, 200 and 300 ms.
QClipboard& ClipboardOpen();
void ClipboardCopy(const QString& Text);
// Whether the clipboard holds text; Text gets it, else empty.
bool ClipboardPaste(QString& Text);
