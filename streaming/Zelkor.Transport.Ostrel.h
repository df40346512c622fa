#pragma once
// The hub session: a WebSocket transport whose server greets with a session name, then sends the STOMP
// stream cut into numbered chunks ("0010", 8 hex digits sequence, 8 hex digits length, body) inside
// binary frames, and measures round trips with pings.
#include "streaming/Zelkor.Transport.WebSocket.h"

struct TZelkorOstrelHeader {
  char Header[4];
  char SeqNum[8];
  char Length[8];
};
static_assert(sizeof(TZelkorOstrelHeader) == 20);

class TZelkorOstrelTransport : public TZelkorWebSocketTransport {
public:
  TZelkorOstrelTransport();
  const std::string& SessionID() const { return fSessionID; }
  uint32_t SeqNumber() const { return fSeqNum; }
  // Largest chunk body accepted; a longer one drops the connection.
  uint32_t MaxChunkSize = 64u << 20;

  // The chunk stream (exposed for tests and fuzzing).
  void Parse(const uint8_t* Buffer, int32_t Count);
  void ResetChunks();
  // Bytes held for the chunk being read; they grow with what arrives.
  size_t ChunkCapacity() const { return fPacket.size(); }

protected:
  void DoStart() override;
  std::string DoAdjustPath(const std::string& Path) override;
  THandshakeStage DoInitialize() override;
  bool DoHandleFrame(TWebSocket::Frame& Frame, THandshakeStage& Stage) override;
  int32_t DoGetWriteFormat() override { return 2; }

private:
  TZelkorOstrelHeader fHeader{};
  TBytes fPacket;
  int32_t fExpect = 0;
  int32_t fLoaded = 0;
  uint32_t fSeqNum = 0;
  std::string fSessionID;
};
