/*
 * Puts a session and a chunk layer on top of the WebSocket transport. The first frame handled
 * after the upgrade must be text holding JSON, and it moves the state to tsConnected. From then on
 * binary frames feed Parse, which joins numbered chunks and passes each body to
 * NotifyDataReceived. DoStart clears the session name and the chunk counters, so each start uses
 * the plain path and expects chunk 1.
 */
#include "streaming/Zelkor.Transport.Ostrel.h"

#include <simdjson.h>

#include <cstring>

namespace {

// Reads n hex digits of either case, high digit first: "0000001f" gives 31. The 8 digits that
// Parse passes just fill the 32 bits.
uint32_t HexField(const char* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = uint32_t(c - 'A' + 10);
    else
      throw EConvertError("'$" + std::string(p, n) + "' is not a valid integer value");
    v = (v << 4) | d;
  }
  return v;
}

} // namespace

TZelkorOstrelTransport::TZelkorOstrelTransport() = default;

void TZelkorOstrelTransport::ResetChunks() {
  fSeqNum = 0;
  fExpect = 0;
  fLoaded = 0;
}

void TZelkorOstrelTransport::DoStart() {
  fSessionID.clear();
  ResetChunks();
  TZelkorWebSocketTransport::DoStart();
}

std::string TZelkorOstrelTransport::DoAdjustPath(const std::string& Path) {
  // Session "abc" after 7 chunks turns "/stream" into "/stream/abc/7".
  if (fSessionID.empty()) return Path;
  return Path + "/" + fSessionID + "/" + std::to_string(fSeqNum);
}

TZelkorWebSocketTransport::THandshakeStage TZelkorOstrelTransport::DoInitialize() {
  return hsInit;
}

bool TZelkorOstrelTransport::DoHandleFrame(TWebSocket::Frame& Frame, THandshakeStage& Stage) {
  if (Stage == hsInit) {
    auto* text = dynamic_cast<TWebSocket::Text*>(&Frame);
    if (!text) throw EParserError("Ostrel handshake failed");
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(reinterpret_cast<const char*>(text->Buffer()), size_t(text->Length())).get(doc))
      throw EParserError("Ostrel handshake failed");
    std::string_view id;
    // A JSON greeting without this field still completes the handshake and leaves the session name
    // empty.
    if (!doc["X-Ostrel-Session"].get(id)) fSessionID = std::string(id);
    Stage = hsFinished;
    SwitchState(tsConnected);
    return true;
  }
  if (auto* ping = dynamic_cast<TWebSocket::Ping*>(&Frame)) {
    if (ping->Length() > 0) {
      // A broken sample never fails the connection.
      simdjson::dom::parser parser;
      simdjson::dom::element doc;
      int64_t rt = 0;
      if (!parser.parse(reinterpret_cast<const char*>(ping->Buffer()), size_t(ping->Length())).get(doc) &&
          !doc["X-Ostrel-Roundtrip"].get(rt))
        UpdateRoundtrip(rt);
    }
    // False lets Consume answer the ping with a pong.
    return false;
  }
  if (auto* bin = dynamic_cast<TWebSocket::Binary*>(&Frame)) {
    if (bin->Length() > 0) Parse(bin->Buffer(), int32_t(bin->Length()));
    return true;
  }
  return false;
}

// Input may be cut anywhere, because fLoaded counts header and body bytes together across calls:
// at 50, the 20-byte header is complete and 30 body bytes are held.
void TZelkorOstrelTransport::Parse(const uint8_t* Buffer, int32_t Count) {
  constexpr int32_t kHead = int32_t(sizeof(TZelkorOstrelHeader));
  while (Count > 0) {
    if (fLoaded < kHead) {
      int32_t take = std::min(kHead - fLoaded, Count);
      memcpy(reinterpret_cast<char*>(&fHeader) + fLoaded, Buffer, size_t(take));
      fLoaded += take;
      Buffer += take;
      Count -= take;
      if (fLoaded < kHead) return;
      if (memcmp(fHeader.Header, "0010", 4) != 0)
        throw EParserError("Unsupported OST header, size=" + std::string(fHeader.Header, 4));
      uint32_t seq = HexField(fHeader.SeqNum, 8);
      // Numbers start at 1 after a reset and rise by one, so a lost or repeated chunk raises an
      // error.
      if (seq != fSeqNum + 1)
        throw EParserError("Invalid seqnum: received=" + std::to_string(seq) +
                           ", expected=" + std::to_string(fSeqNum + 1));
      ++fSeqNum;
      uint32_t len = HexField(fHeader.Length, 8);
      if (len > MaxChunkSize)
        throw EParserError("Chunk of " + std::to_string(len) + " bytes is over the limit of " +
                           std::to_string(MaxChunkSize));
      fExpect = int32_t(len);
    }
    int32_t have = fLoaded - kHead;
    int32_t take = std::min(fExpect - have, Count);
    // the chunk buffer grows with what arrives, not with the length the header announces
    if (take > 0 && fPacket.size() < size_t(have + take)) {
      size_t cap = std::max<size_t>(fPacket.size(), 256);
      while (cap < size_t(have + take))
        cap *= 2;
      // For a 1000-byte body whose first 300 bytes have come, an empty buffer grows to 512; the
      // rest would ask for 1024, which is cut to 1000.
      fPacket.resize(std::min<size_t>(cap, size_t(fExpect)));
    }
    if (take > 0) {
      memcpy(fPacket.data() + have, Buffer, size_t(take));
      fLoaded += take;
      Buffer += take;
      Count -= take;
    }
    if (fLoaded - kHead == fExpect) {
      // Cleared before the notification, so the next header is already awaited if the listener
      // raises. An empty body also ends here, with a count of 0.
      fLoaded = 0;
      NotifyDataReceived(fPacket.data(), fExpect);
    }
  }
}
