#pragma once
// The drag of a security between windows: a MIME type of ours carrying the market, board and
// security ids.
#include <optional>
#include <string>

class QMimeData;

constexpr const char* SecurityMimeType = "application/x-quellbar-security";

struct TDragSecurity {
  int MarketId = 0;
  std::string BoardId;
  std::string SecId;
  bool operator==(const TDragSecurity&) const = default;
};

// "MarketId\nBoardId\nSecId" as UTF-8.
std::string EncodeDragSecurity(const TDragSecurity& Security);
// Strict: three lines, a decimal market id, board and security ids without blanks or control
// characters and at most 64 bytes each; none otherwise.
std::optional<TDragSecurity> ParseDragSecurity(const std::string& Payload);
// A new MIME object carrying the security (the caller, usually a QDrag, takes it).
QMimeData* MakeSecurityMime(const TDragSecurity& Security);
// The security a MIME object carries, none for another type or a malformed payload.
std::optional<TDragSecurity> SecurityFromMime(const QMimeData* Mime);
