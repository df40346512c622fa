#pragma once
// WebSocket framing (server frames decoded, fragments reassembled, permessage-deflate inflated; client
// frames masked) and the transport that carries the STOMP stream over an upgraded HTTP connection.
#include "platform/rtl/Exception.h"
#include "streaming/WHttp.h"
#include "streaming/Zelkor.Transport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct z_stream_s z_stream;

QB_DECLARE_EXCEPTION(EZDecompressionError, Exception)

class TWebSocket {
public:
  enum TOption { poCompression = 1, poServerNoContextTakeover = 2 };
  using Options = unsigned;

  class Frame {
  public:
    virtual ~Frame() = default;
  };
  // A message's bytes held by the frame, or (InPlace) bytes it only points at, valid while their owner
  // keeps them; Bytes() is the held copy (empty in place).
  struct InPlace {};
  class Binary : public Frame {
  public:
    Binary() = default;
    Binary(const void* Buffer, intptr_t Length);
    Binary(InPlace, const uint8_t* Buffer, intptr_t Length) : fView(Buffer), fViewLength(Length) {}
    const uint8_t* Buffer() const { return fView ? fView : fBuffer.data(); }
    intptr_t Length() const { return fView ? fViewLength : intptr_t(fBuffer.size()); }
    const TBytes& Bytes() const { return fBuffer; }

  protected:
    TBytes fBuffer;
    const uint8_t* fView = nullptr;
    intptr_t fViewLength = 0;
  };
  class Ping : public Binary {
  public:
    using Binary::Binary;
  };
  class Pong : public Binary {
  public:
    explicit Pong(const Ping& P) : Binary(P.Buffer(), P.Length()) {}
  };
  class Text : public Frame {
  public:
    Text(const void* Buffer, intptr_t Length);
    Text(InPlace, const uint8_t* Buffer, intptr_t Length) : fView(Buffer), fViewLength(Length) {}
    explicit Text(const std::string& Value) : Text(Value.data(), intptr_t(Value.size())) {}
    const uint8_t* Buffer() const { return fView ? fView : fBuffer.data(); }
    intptr_t Length() const { return fView ? fViewLength : intptr_t(fBuffer.size()); }
    std::string AsText() const { return std::string(Buffer(), Buffer() + Length()); }

  private:
    TBytes fBuffer;
    const uint8_t* fView = nullptr;
    intptr_t fViewLength = 0;
  };
  class Close : public Frame {
  public:
    Close(int32_t Status, std::string Reason) : fStatus(Status), fReason(std::move(Reason)) {}
    int32_t Status() const { return fStatus; }
    const std::string& Reason() const { return fReason; }
    std::string ToString() const;

  private:
    int32_t fStatus;
    std::string fReason;
  };

  class Parser {
  public:
    explicit Parser(Options Opts);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Decodes frames from Data starting at Pos until one yields a result (a complete message, a close or
    // a ping) or no complete frame is left; Pos advances over what was consumed.
    std::unique_ptr<Frame> Decode(const uint8_t* Data, size_t Size, size_t& Pos);
    // The same, but a message's Text or Binary frame points at its bytes where they lie (in Data, or in
    // the parser's own buffers) instead of copying them: valid until the next call, and while Data lives.
    std::unique_ptr<Frame> DecodeInPlace(const uint8_t* Data, size_t Size, size_t& Pos);
    // One complete masked frame; valid until the next Encode.
    const TBytes& Encode(int32_t Opcode, int32_t Status, const void* Buffer, int32_t Length);
    Options GetOptions() const { return fOptions; }
    // Bytes held for a payload that arrives in pieces; it grows with what arrives.
    size_t BufferCapacity() const { return fBuffer.size(); }

    // Limits; a peer past them gets EParserError and the connection is dropped.
    int64_t MaxFrameSize = 64ll << 20;
    int64_t MaxMessageSize = 256ll << 20;
    int64_t MaxInflatedSize = 256ll << 20;
    int32_t MaxFragments = 1 << 16;

  private:
    enum TStatus { psCode, psLen1, psLen2, psLen8, psData };
    bool DecodeFrame(const uint8_t* Data, size_t Size, size_t& Pos);
    std::unique_ptr<Frame> Next(const uint8_t* Data, size_t Size, size_t& Pos, bool View);
    std::unique_ptr<Frame> Finish(int32_t Opcode, bool View);
    // Inflates Input, then the 4 bytes that end a flushed block when Tail is set.
    const uint8_t* Inflate(const uint8_t* Input, size_t Length, bool Tail, size_t& OutLength);

    TBytes fOutput;
    int32_t fOpcode = 0;
    bool fIsLast = false, fIsRsv1 = false, fIsRsv2 = false, fIsRsv3 = false;
    TBytes fBuffer;
    const uint8_t* fPayload = nullptr; // the complete payload: in the caller's block or in fBuffer
    TBytes fMemory;                    // fragments of the current message, and the input of inflating
    bool fMemoryDone = false;          // fMemory holds a message handed out; cleared on the next call
    int64_t fLength = 0;
    int64_t fLoaded = 0;
    uint8_t fLenBytes[8] = {};
    int32_t fLenLoaded = 0;
    int32_t fNestNo = 0;
    Options fOptions;
    int32_t fSaveOp = 0;
    bool fZipped = false;
    TStatus fStatus = psCode;
    z_stream* fStream = nullptr;
    TBytes fInflated;
  };
};

class TZelkorWebSocketTransport : public TZelkorTransport {
public:
  enum THandshakeStage { hsHttp, hsInit, hsFinished };

  TZelkorWebSocketTransport();
  ~TZelkorWebSocketTransport() override;

  void DoSetup(const std::string& Host, const std::string& Port, const std::string& Path,
               bool UseSSL) override;
  TWHttp& Http() { return *fHttp; }
  const std::string& Host() const { return fHost; }
  const std::string& Port() const { return fPort; }
  const std::string& Path() const { return fPath; }
  const std::string& Origin() const { return fOrigin; }
  bool UseSSL() const { return fUseSSL; }
  TWebSocket::Options NegotiatedOptions() const { return fOptions; }
  TWebSocket::Parser* FrameParser() const { return fParser.get(); }
  THandshakeStage Handshake() const { return fHandshake; }

  // The Sec-WebSocket-Key: 16 random bytes in Base64; and the accept value the server must answer.
  static std::string CreateSecret();
  static std::string CreateExpect(const std::string& Key);

protected:
  void DoStart() override;
  void DoClose() override;
  void DoWrite(const void* Buffer, int32_t Length) override;

  virtual std::string DoAdjustPath(const std::string& Path);
  virtual THandshakeStage DoInitialize();
  virtual bool DoHandleFrame(TWebSocket::Frame& Frame, THandshakeStage& Stage);
  virtual int32_t DoGetWriteFormat() { return 1; }

  void Deliver(const TBytes& Frame);
  void Fail(std::unique_ptr<Exception> E);

private:
  std::unique_ptr<TWHttp::THttpRequest> CreateGreeting();
  void SocketConnected();
  void SocketHttpDone(const TWHttp::THttpRequest& Request, const TWHttp::THttpResponse& Response);
  void SocketReceived(const uint8_t* Buffer, int32_t Count);
  void Consume(const uint8_t* Buffer, int32_t Count);

  std::unique_ptr<TWHttp> fHttp;
  std::string fHost;
  bool fUseSSL = false;
  std::unique_ptr<TWebSocket::Parser> fParser;
  std::string fSecret;
  std::string fExpect;
  TWebSocket::Options fOptions = 0;
  THandshakeStage fHandshake = hsHttp;
  std::string fPort;
  std::string fPath;
  std::string fOrigin;
};

// Base64 of bytes (no line breaks).
std::string Base64Encode(const void* Data, size_t Length);
