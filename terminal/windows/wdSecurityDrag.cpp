/*
 * Carries a security through drag and drop as three text lines under a private MIME type.
 * MakeSecurityMime encodes it, and SecurityFromMime checks the type and hands the bytes to the
 * strict parser.
 */
#include "terminal/windows/wdSecurityDrag.h"

#include <QMimeData>

#include "platform/rtl/SysUtils.h"

namespace {

bool ValidId(const std::string& s) {
  // The limit counts bytes, not characters; bytes above 127 pass, so UTF-8 ids are accepted.
  if (s.empty() || s.size() > 64)
    return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 32 || c == 127)
      return false;
  return true;
}

} // namespace

std::string EncodeDragSecurity(const TDragSecurity& Security) {
  return std::to_string(Security.MarketId) + "\n" + Security.BoardId + "\n" + Security.SecId;
}

std::optional<TDragSecurity> ParseDragSecurity(const std::string& Payload) {
  size_t a = Payload.find('\n');
  size_t b = a == std::string::npos ? a : Payload.find('\n', a + 1);
  // "1\nAB\nXY" has exactly two line feeds and passes; one more, even at the end, rejects the
  // payload.
  if (b == std::string::npos || Payload.find('\n', b + 1) != std::string::npos)
    return std::nullopt;
  std::string market = Payload.substr(0, a);
  TDragSecurity r;
  r.BoardId = Payload.substr(a + 1, b - a - 1);
  r.SecId = Payload.substr(b + 1);
  if (market.empty() || market.size() > 10)
    return std::nullopt;
  // Digits only, so a sign or blank never reaches TryStrToInt. Ten digits may still exceed an int,
  // as 9999999999 does, and fail there.
  for (char c : market)
    if (c < '0' || c > '9')
      return std::nullopt;
  if (!TryStrToInt(market, r.MarketId) || !ValidId(r.BoardId) || !ValidId(r.SecId))
    return std::nullopt;
  return r;
}

QMimeData* MakeSecurityMime(const TDragSecurity& Security) {
  auto* m = new QMimeData;
  m->setData(SecurityMimeType, QByteArray::fromStdString(EncodeDragSecurity(Security)));
  return m;
}

std::optional<TDragSecurity> SecurityFromMime(const QMimeData* Mime) {
  if (!Mime || !Mime->hasFormat(SecurityMimeType))
    return std::nullopt;
  return ParseDragSecurity(Mime->data(SecurityMimeType).toStdString());
}
