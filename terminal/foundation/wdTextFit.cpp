/*
 * Shortens text by font metrics for a rectangle, and gives copy and paste one common way to the
 * clipboard. FitTextToRect works line by line through the single-line branch of
 * ModifyStringWithEndEllipses; both clipboard functions go through ClipboardOpen, so they can
 * block and raise as it does.
 */
#include "terminal/foundation/wdTextFit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include "platform/rtl/Exception.h"

QString ModifyStringWithEndEllipses(const QString& Text, const QFontMetrics& Metrics, const QRect& Rect,
                                    bool MultiLine) {
  if (!MultiLine) return Metrics.elidedText(Text, Qt::ElideRight, Rect.width());
  if (Text.size() < 2) return Text;
  auto fits = [&](const QString& s) {
    return Metrics.boundingRect(QRect(0, 0, Rect.width(), 1 << 20), Qt::TextWordWrap, s).height() <= Rect.height();
  };
  if (fits(Text)) return Text;
  QString result;
  // One character is dropped per try, so the first fit is the longest. If none fits, the last try
  // stays: "abc" ends as "a...".
  for (qsizetype k = Text.size() - 1; k >= 1; --k) {
    result = Text.left(k) + "...";
    if (fits(result)) break;
  }
  return result;
}

QClipboard& ClipboardOpen() {
  for (int attempt = 0;; ++attempt) {
    QClipboard* c = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (c) return *c;
    if (attempt == 3) throw EClipboardException("Cannot open clipboard");
    QThread::msleep(100 * (attempt + 1));
  }
}

void ClipboardCopy(const QString& Text) { ClipboardOpen().setText(Text); }

bool ClipboardPaste(QString& Text) {
  const QMimeData* data = ClipboardOpen().mimeData();
  Text = data && data->hasText() ? data->text() : QString();
  return data && data->hasText();
}

QString FitTextToRect(const QString& Text, const QFontMetrics& Metrics, const QRect& Rect) {
  // The two-character break stands first in the pattern so that it counts once; otherwise it would
  // add an empty line.
  QStringList lines = Text.trimmed().split(QRegularExpression("\r\n|\n|\r"));
  for (QString& line : lines) line = ModifyStringWithEndEllipses(line, Metrics, Rect, false);
  return lines.join("\r\n").trimmed();
}
