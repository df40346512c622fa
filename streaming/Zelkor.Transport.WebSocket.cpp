/*
 * Runs a WebSocket client over TWHttp: an HTTP upgrade first, then frames in both directions.
 * SocketConnected sends the greeting, SocketHttpDone checks the answer and creates the parser, and
 * DoInitialize decides whether the session is connected at once or waits for more. Received blocks
 * then go through Consume, which offers each decoded frame to DoHandleFrame and handles those it
 * declines. Data frames may point into the received block or the parser's buffers, so each must be
 * used before the next decode. Outgoing data is framed and masked by Encode and sent by Deliver.
 */
#include "streaming/Zelkor.Transport.WebSocket.h"
#include "platform/rtl/RtlString.h"

#include "streaming/Crypt.SHA1.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The fixed string that RFC 6455 appends to the client's key to compute the accept value.
const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void RandomBytes(uint8_t* Buffer, int Length) {
  if (RAND_bytes(Buffer, Length) != 1) throw EZLKTransportError("No random bytes for the WebSocket key");
}

std::string TrimAscii(const std::string& s) {
  size_t b = 0, e = s.size();
  // The cast keeps bytes above 127 from comparing as negative and being trimmed as blanks.
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

} // namespace

std::string Base64Encode(const void* Data, size_t Length) {
  // Each started group of 3 bytes gives 4 characters: 16 bytes give 24, 20 bytes give 28.
  // EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator.
  std::string out(4 * ((Length + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          static_cast<const unsigned char*>(Data), int(Length));
  out.resize(size_t(n));
  return out;
}

// ---- frames

TWebSocket::Binary::Binary(const void* Buffer, intptr_t Length) {
  // This form copies the payload, so the frame does not depend on the parser's buffers; null or a
  // length of 0 gives an empty frame.
  if (Buffer && Length > 0)
    fBuffer.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length);
}

TWebSocket::Text::Text(const void* Buffer, intptr_t Length) {
  if (Buffer && Length > 0)
    fBuffer.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length);
}

std::string TWebSocket::Close::ToString() const {
  return fReason.empty() ? std::to_string(fStatus) : "[" + std::to_string(fStatus) + "] " + fReason;
}

// ---- parser

TWebSocket::Parser::Parser(Options Opts) : fBuffer(16384), fOptions(Opts) {}

TWebSocket::Parser::~Parser() {
  // Inflate creates the stream on first use, so there is none if no compressed message came.
  if (fStream) {
    inflateEnd(fStream);
    delete fStream;
  }
}

// Keeps its place in fStatus between calls, so a block may end anywhere, even inside the length
// bytes. True means a complete frame with its payload at fPayload; false means the block is used
// up and the next one must follow.
bool TWebSocket::Parser::DecodeFrame(const uint8_t* Data, size_t Size, size_t& Pos) {
  auto startData = [&] {
    if (fLength > MaxFrameSize)
      throw EParserError("frame of " + std::to_string(fLength) + " bytes is over the limit of " +
                         std::to_string(MaxFrameSize));
    fStatus = psData;
  };
  for (;;) {
    switch (fStatus) {
    case psCode: {
      if (Pos >= Size) return false;
      uint8_t b = Data[Pos++];
      fOpcode = b & 0x0F;
      fIsRsv3 = b & 0x10;
      fIsRsv2 = b & 0x20;
      fIsRsv1 = b & 0x40;
      fIsLast = b & 0x80;
      fLoaded = 0;
      fStatus = psLen1;
      break;
    }
    case psLen1: {
      if (Pos >= Size) return false;
      uint8_t b = Data[Pos++];
      int32_t len = b & 0x7F;
      // a client must fail the connection on these (RFC 6455 5.1, 5.2; RFC 7692 6)
      if (b & 0x80) throw EParserError("masked frame from the server");
      if (fIsRsv2 || fIsRsv3) throw EParserError("reserved bits RSV2/RSV3 set without a negotiated extension");
      if (fIsRsv1 && !(fOptions & poCompression))
        throw EParserError("reserved bit RSV1 set without negotiated compression");
      if (fIsRsv1 && (fOpcode == 0 || fOpcode >= 8))
        throw EParserError("reserved bit RSV1 set on a continuation or control frame");
      if (fOpcode < 8) {
        if (fOpcode > 2) throw EParserError("unknown message frame opcode=" + std::to_string(fOpcode));
        // fNestNo counts the fragments already held of an open message, so at 0 there is nothing
        // to continue.
        if (fOpcode == 0 && fNestNo == 0)
          throw EParserError("received continuation frame outside fragmented message");
        if (fOpcode != 0 && fNestNo > 0)
          throw EParserError("received non-continuation frame while inside fragmented message");
      } else {
        // Control frames may come between the fragments of a message, so they cannot be fragmented
        // themselves.
        if (!fIsLast) throw EParserError("fragmented control frame");
        if (len > 125) throw EParserError("control frame with payload length > 125 bytes");
        if (fOpcode > 10) throw EParserError("unknown control frame opcode=" + std::to_string(fOpcode));
        if (fOpcode == 8 && len == 1) throw EParserError("received close control frame with payload len=1");
      }
      fLenLoaded = 0;
      // Lengths up to 125 stand in this byte; 126 and 127 announce 2 or 8 length bytes.
      if (len == 126) {
        fStatus = psLen2;
      } else if (len == 127) {
        fStatus = psLen8;
      } else {
        fLength = len;
        startData();
      }
      break;
    }
    case psLen2:
    case psLen8: {
      int32_t need = fStatus == psLen2 ? 2 : 8;
      while (fLenLoaded < need && Pos < Size)
        fLenBytes[fLenLoaded++] = Data[Pos++];
      if (fLenLoaded < need) return false;
      // The high byte comes first: 0x01 0x2C gives 300.
      uint64_t v = 0;
      for (int32_t i = 0; i < need; ++i)
        v = (v << 8) | fLenBytes[i];
      if (need == 2 && v < 126)
        throw EParserError("invalid data frame length (not using minimal length encoding)");
      if (need == 8) {
        // The bound is the largest int32_t value.
        if (v > 2147483647u) throw EParserError("invalid data frame length (too huge)");
        if (v < 65536) throw EParserError("invalid data frame length (not using minimal length encoding)");
      }
      fLength = int64_t(v);
      startData();
      break;
    }
    case psData: {
      // A payload that is here whole is read where it lies; only pieces are gathered in fBuffer.
      if (fLoaded == 0 && int64_t(Size - Pos) >= fLength) {
        fPayload = Data + Pos;
        Pos += size_t(fLength);
        fStatus = psCode;
        return true;
      }
      // If a block ends after 300 of 1000 bytes, those are copied and false is returned. The
      // nonzero fLoaded then sends the other 700 here too, behind the first ones.
      size_t take = size_t(std::min<int64_t>(fLength - fLoaded, int64_t(Size - Pos)));
      // the buffer grows with what arrives, not with what the length announces
      if (fBuffer.size() < size_t(fLoaded) + take) {
        size_t cap = std::max<size_t>(fBuffer.size(), 256);
        while (cap < size_t(fLoaded) + take)
          cap *= 2;
        // A 40000-byte payload coming in small pieces grows the buffer from 16384 to 32768, then
        // to 40000 rather than 65536.
        fBuffer.resize(std::min<size_t>(cap, size_t(fLength)));
      }
      if (take) {
        memcpy(fBuffer.data() + fLoaded, Data + Pos, take);
        fLoaded += int64_t(take);
        Pos += take;
      }
      if (fLoaded < fLength) return false;
      fPayload = fBuffer.data();
      fStatus = psCode;
      return true;
    }
    }
  }
}

std::unique_ptr<TWebSocket::Frame> TWebSocket::Parser::Decode(const uint8_t* Data, size_t Size, size_t& Pos) {
  return Next(Data, Size, Pos, false);
}

// Data frames returned here may point into Data or the parser's buffers. The caller must finish
// with one before the next call and before Data is released or overwritten.
std::unique_ptr<TWebSocket::Frame> TWebSocket::Parser::DecodeInPlace(const uint8_t* Data, size_t Size,
                                                                     size_t& Pos) {
  return Next(Data, Size, Pos, true);
}

// Decodes until there is something to return: a whole message, a close or a ping. Control frames
// between fragments leave fNestNo and fSaveOp alone, so the open message goes on afterwards. Null
// means the block ended first.
std::unique_ptr<TWebSocket::Frame> TWebSocket::Parser::Next(const uint8_t* Data, size_t Size, size_t& Pos,
                                                            bool View) {
  if (fMemoryDone) {
    fMemory.clear();
    fMemoryDone = false;
  }
  while (DecodeFrame(Data, Size, Pos)) {
    if (fOpcode < 8) {
      // Continuations carry opcode 0, so the type comes from the first fragment: a text in three
      // parts arrives as 1, 0, 0 and is returned as text.
      int32_t op = fNestNo > 0 ? fSaveOp : fOpcode;
      std::unique_ptr<Frame> msg = Finish(op, View);
      if (msg) {
        fNestNo = 0;
        return msg;
      }
      if (fNestNo == 0) fSaveOp = fOpcode;
      // Only fragments before the final one are counted.
      if (++fNestNo > MaxFragments)
        throw EParserError("message of more than " + std::to_string(MaxFragments) + " fragments");
    } else if (fOpcode == 8) {
      // The status has its high byte first: 0x03 0xE8 is 1000. An empty close frame counts as 1000
      // too, which Consume takes for a normal end.
      int32_t status = fLength >= 2 ? (fPayload[0] << 8) | fPayload[1] : 1000;
      std::string reason = fLength >= 3 ? std::string(fPayload + 2, fPayload + fLength) : "";
      return std::make_unique<Close>(status, std::move(reason));
    } else if (fOpcode == 9) {
      return std::make_unique<Ping>(fPayload, fLength);
    }
    // pongs are consumed
  }
  return nullptr;
}

// Gathers a non-final frame's payload in fMemory and returns null; a final frame yields the whole
// message. A message in a single frame is not gathered but used where DecodeFrame left it.
std::unique_ptr<TWebSocket::Frame> TWebSocket::Parser::Finish(int32_t Opcode, bool View) {
  auto check = [&](size_t n) {
    if (int64_t(fMemory.size() + n) > MaxMessageSize)
      throw EParserError("message over the limit of " + std::to_string(MaxMessageSize) + " bytes");
  };
  auto append = [&](const uint8_t* p, size_t n) {
    check(n);
    fMemory.insert(fMemory.end(), p, p + n);
  };
  static const uint8_t tail[4] = {0x00, 0x00, 0xFF, 0xFF};
  if (!fIsLast) {
    // RSV1 is accepted only on the first fragment, so the flag is saved there for the whole
    // message.
    if (fNestNo == 0) fZipped = fIsRsv1 && (fOptions & poCompression);
    append(fPayload, size_t(fLength));
    return nullptr;
  }
  // the message's bytes in fMemory stay until the next call (an in-place frame may point at them)
  fMemoryDone = true;
  // Runs on every way out, exceptions included, so the flag cannot carry over to the next message.
  struct TCleanup {
    Parser& P;
    ~TCleanup() { P.fZipped = false; }
  } cleanup{*this};
  const uint8_t* msg;
  size_t len;
  bool compressed, withTail = false;
  if (fNestNo > 0) {
    append(fPayload, size_t(fLength));
    // Senders strip these four bytes from a compressed message (RFC 7692), and inflate needs them
    // back to flush all its output.
    if (fZipped) append(tail, 4);
    msg = fMemory.data();
    len = fMemory.size();
    compressed = fZipped;
  } else {
    compressed = fIsRsv1 && (fOptions & poCompression);
    msg = fPayload;
    len = size_t(fLength);
    if (compressed) {
      check(len + 4); // the limit counts the flush tail, as when the payload is gathered
      withTail = true; // inflated where it lies, then the tail
    }
  }
  // The first len goes in by value as the input size; the last is overwritten with the inflated
  // size.
  if (compressed) msg = Inflate(msg, len, withTail, len);
  if (View) {
    if (Opcode == 1) return std::make_unique<Text>(InPlace{}, msg, intptr_t(len));
    return std::make_unique<Binary>(InPlace{}, msg, intptr_t(len));
  }
  if (Opcode == 1) return std::make_unique<Text>(msg, intptr_t(len));
  return std::make_unique<Binary>(msg, intptr_t(len));
}

// Inflates one message into fInflated; the result holds until the next compressed message. The
// stream outlives the message because, with context takeover, later messages may refer back to the
// data of earlier ones.
const uint8_t* TWebSocket::Parser::Inflate(const uint8_t* Input, size_t Length, bool Tail, size_t& OutLength) {
  static const uint8_t tail[4] = {0x00, 0x00, 0xFF, 0xFF};
  if (!fStream) {
    fStream = new z_stream{};
    // Negative window bits select raw deflate without a zlib header; 15 is the full 32 KB window.
    if (inflateInit2(fStream, -15) != Z_OK) {
      delete fStream;
      fStream = nullptr;
      throw EZDecompressionError("inflate cannot start");
    }
  }
  // Rounds up to a multiple of 256: 300 input bytes and the tail start with 512.
  size_t want = (Length + (Tail ? 4 : 0) + 255) / 256 * 256;
  if (fInflated.size() < want) fInflated.resize(std::min<size_t>(want, size_t(MaxInflatedSize) + 1));
  fStream->next_in = const_cast<uint8_t*>(Input);
  fStream->avail_in = uInt(Length);
  fStream->total_in = fStream->total_out = 0;
  bool tailLeft = Tail;
  size_t out = 0;
  for (;;) {
    // Feeding the tail as a second input saves copying the payload just to append four bytes.
    if (fStream->avail_in == 0 && tailLeft) {
      fStream->next_in = const_cast<uint8_t*>(tail);
      fStream->avail_in = 4;
      tailLeft = false;
    }
    if (out == fInflated.size()) {
      // The buffer may grow one byte past the limit. With a limit of 1000, filling all 1001 bytes
      // proves the message too long, while exactly 1000 leaves a byte free.
      if (int64_t(out) > MaxInflatedSize)
        throw EParserError("inflated message over the limit of " + std::to_string(MaxInflatedSize) +
                           " bytes");
      fInflated.resize(std::min<size_t>(std::max<size_t>(out * 2, 256), size_t(MaxInflatedSize) + 1));
    }
    fStream->next_out = fInflated.data() + out;
    fStream->avail_out = uInt(fInflated.size() - out);
    int rc = inflate(fStream, Z_SYNC_FLUSH);
    out = fInflated.size() - fStream->avail_out;
    if (rc == Z_STREAM_END) {
      // The deflate data ended with a final block, and without a reset the stream would take no
      // further message.
      inflateReset(fStream);
      break;
    }
    bool inputLeft = fStream->avail_in > 0 || tailLeft;
    // Z_BUF_ERROR means no progress was possible, not damaged data. If the output was full, the
    // loop goes on and enlarges it.
    if (rc == Z_BUF_ERROR && fStream->avail_out > 0 && !tailLeft) break; // nothing more to do
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZDecompressionError(zError(rc));
    // Done only when the input is used up and inflate left room: no output is pending then.
    if (!inputLeft && fStream->avail_out > 0) break;
  }
  // A stream that ends just as the spare byte fills leaves the loop without meeting the check
  // above.
  if (int64_t(out) > MaxInflatedSize)
    throw EParserError("inflated message over the limit of " + std::to_string(MaxInflatedSize) + " bytes");
  // without context takeover each message starts afresh: the same stream, its window reset
  if (fOptions & poServerNoContextTakeover) inflateReset(fStream);
  OutLength = out;
  return fInflated.data();
}

// Builds one unfragmented frame in fOutput, so the returned reference holds only until the next
// call. A Status above 0 goes before the data as two bytes: opcode 8 with status 1000 and no data
// has a 2-byte payload.
const TBytes& TWebSocket::Parser::Encode(int32_t Opcode, int32_t Status, const void* Buffer, int32_t Length) {
  if (Length < 0 || !Buffer) Length = 0;
  uint64_t L = uint64_t(Length) + (Status > 0 ? 2 : 0);
  // Room for the longest header: 2 bytes, 8 of length and 4 of key. The last resize cuts off what
  // a shorter header leaves over.
  fOutput.resize(14 + L);
  uint8_t* p = fOutput.data();
  *p++ = uint8_t(0x80 | (Opcode & 0x0F));
  // The mask bit 0x80 is set in all three forms: 0xFE is 0x80 | 126 and 0xFF is 0x80 | 127. A
  // payload of 300 bytes gives 0xFE 0x01 0x2C.
  if (L <= 125) {
    *p++ = uint8_t(0x80 | L);
  } else if (L <= 65535) {
    *p++ = 0xFE;
    *p++ = uint8_t(L >> 8);
    *p++ = uint8_t(L);
  } else {
    *p++ = 0xFF;
    for (int i = 7; i >= 0; --i)
      *p++ = uint8_t(L >> (8 * i));
  }
  uint8_t key[4];
  // RFC 6455 requires a fresh, unpredictable mask for each client frame.
  RandomBytes(key, 4);
  memcpy(p, key, 4);
  p += 4;
  uint8_t* payload = p;
  if (Status > 0) {
    *p++ = uint8_t(Status >> 8);
    *p++ = uint8_t(Status);
  }
  if (Length > 0) memcpy(p, Buffer, size_t(Length));
  // The status bytes are masked as well, since payload points before them. The key repeats every 4
  // bytes: byte 5 uses key[1].
  for (uint64_t i = 0; i < L; ++i)
    payload[i] ^= key[i & 3];
  fOutput.resize(size_t(payload - fOutput.data()) + L);
  return fOutput;
}

// ---- transport

TZelkorWebSocketTransport::TZelkorWebSocketTransport() : fHttp(std::make_unique<TWHttp>()) {
  fHttp->OnConnect = [this](TWHttp*) { SocketConnected(); };
  fHttp->OnDeliver = [this](TWHttp*, int32_t n) { UpdateBytesSent(n); };
  fHttp->OnDisconnect = [this](TWHttp*) { SwitchState(tsDisconnected); };
  fHttp->OnRequest = [this](TWHttp* h, const TWHttp::THttpRequest& r) {
    // credentials stay out of the log
    NotifyLogAction("REQUEST", r.Method() + " " + h->GetPath(r) + " HTTP/1.1\r\n" + r.Headers().ToLogString(),
                    r.Data());
  };
  fHttp->OnResponse = [this](TWHttp*, const TWHttp::THttpResponse& r) {
    NotifyLogAction("RESPONSE", r.StatusLine() + "\r\n" + r.Headers().ToString(), r.Data());
  };
  fHttp->OnHttpDone = [this](TWHttp*, const TWHttp::THttpRequest& q, const TWHttp::THttpResponse& r) {
    SocketHttpDone(q, r);
  };
  fHttp->OnReceive = [this](TWHttp*, const uint8_t* b, int32_t n) { SocketReceived(b, n); };
  fHttp->OnException = [this](TWHttp*, std::unique_ptr<Exception> e) {
    SwitchState(tsDisconnected, std::move(e));
  };
}

TZelkorWebSocketTransport::~TZelkorWebSocketTransport() {
  // Close comes first so that its state change and log entries can still be reported; the
  // callbacks capture this and are cleared afterwards.
  Close();
  fHttp->OnConnect = nullptr;
  fHttp->OnDeliver = nullptr;
  fHttp->OnDisconnect = nullptr;
  fHttp->OnRequest = nullptr;
  fHttp->OnResponse = nullptr;
  fHttp->OnHttpDone = nullptr;
  fHttp->OnReceive = nullptr;
  fHttp->OnException = nullptr;
}

void TZelkorWebSocketTransport::DoSetup(const std::string& Host, const std::string& Port,
                                        const std::string& Path, bool UseSSL) {
  fHost = Host;
  fUseSSL = UseSSL;
  fPort = !Port.empty() ? Port : UseSSL ? "443" : "80";
  fOrigin = std::string(UseSSL ? "https" : "http") + "://" + Host;
  fPath = Path.empty() ? "/" : Path;
}

void TZelkorWebSocketTransport::DoStart() {
  fHttp->SetRecvTimeout(RecvTimeout);
  fHttp->SetSendTimeout(SendTimeout);
  fHttp->Connect(fHost, fPort, fUseSSL);
  std::string text = std::string("Connecting to ") + (fHttp->Secure() ? "https" : "http") + "://" +
                     fHttp->Host() + ":" + fHttp->Port();
  if (fHttp->UsingProxy()) text += " through proxy " + fHttp->ProxyHost() + ":" + fHttp->ProxyPort();
  NotifyLogAction("CONNECTING", text);
}

void TZelkorWebSocketTransport::DoClose() {
  if (!fHttp->Connected()) return;
  // Before the upgrade is done the server expects HTTP, so no close frame is sent.
  if (fHandshake != hsHttp && fParser) {
    try {
      Deliver(fParser->Encode(8, 1000, nullptr, 0));
    } catch (const std::exception&) {
      // the close frame is best effort
    }
  }
  fHttp->Close();
}

void TZelkorWebSocketTransport::DoWrite(const void* Buffer, int32_t Length) {
  // The parser exists only after a valid upgrade answer, so an earlier write raises.
  if (!fParser) throw EInvalidOperation("Not connected");
  Deliver(fParser->Encode(DoGetWriteFormat(), 0, Buffer, Length));
}

void TZelkorWebSocketTransport::Deliver(const TBytes& Frame) {
  fHttp->Send(Frame.data(), int32_t(Frame.size()));
}

void TZelkorWebSocketTransport::Fail(std::unique_ptr<Exception> E) {
  fHttp->Close();
  // Tested after the close, so a session that has ended by then is not ended twice. A null E
  // reports an end without an error.
  if (Active()) SwitchState(tsDisconnected, std::move(E));
}

std::string TZelkorWebSocketTransport::DoAdjustPath(const std::string& Path) {
  return Path;
}

// The plain protocol needs nothing beyond the upgrade. A subclass can return an earlier stage and
// finish it from DoHandleFrame.
TZelkorWebSocketTransport::THandshakeStage TZelkorWebSocketTransport::DoInitialize() {
  SwitchState(tsConnected);
  return hsFinished;
}

bool TZelkorWebSocketTransport::DoHandleFrame(TWebSocket::Frame&, THandshakeStage& Stage) {
  if (Stage != hsFinished) throw EParserError("Frame handling available in hsFinished state only");
  return false;
}

std::string TZelkorWebSocketTransport::CreateSecret() {
  uint8_t key[16];
  RandomBytes(key, 16);
  return Base64Encode(key, 16);
}

// Computes the answer the server must give: the base64 of the SHA-1 over the key and kGuid. The
// key goes in as its base64 text, not as the 16 raw bytes.
std::string TZelkorWebSocketTransport::CreateExpect(const std::string& Key) {
  std::string text = Key + kGuid;
  TSHA1Digest d = SHA1Buf(text.data(), uint32_t(text.size()));
  return Base64Encode(d.data(), d.size());
}

std::unique_ptr<TWHttp::THttpRequest> TZelkorWebSocketTransport::CreateGreeting() {
  auto r = std::make_unique<TWHttp::THttpRequest>("GET", DoAdjustPath(fPath));
  auto& h = r->Headers();
  h.Add("User-Agent", Agent());
  h.Add("Upgrade", "websocket");
  h.Add("Connection", "upgrade");
  h.Add("Host", fHost);
  h.Add("Origin", fOrigin);
  h.Add("Sec-WebSocket-Key", fSecret);
  h.Add("Sec-WebSocket-Version", "13");
  // Offers compression for what the server sends; Encode leaves every outgoing message
  // uncompressed, which the extension permits.
  h.Add("Sec-WebSocket-Extensions", "permessage-deflate; client_no_context_takeover");
  return r;
}

void TZelkorWebSocketTransport::SocketConnected() {
  NotifyLogAction("CONNECTED", "Connected");
  // An old parser may hold half a frame and an earlier connection's inflate window. Without one,
  // DoWrite and Consume also refuse data until the new upgrade is done.
  fParser.reset();
  fSecret = CreateSecret();
  fExpect = CreateExpect(fSecret);
  fOptions = 0;
  fHandshake = hsHttp;
  fHttp->Send(CreateGreeting());
}

void TZelkorWebSocketTransport::SocketHttpDone(const TWHttp::THttpRequest&,
                                               const TWHttp::THttpResponse& Response) {
  if (Response.StatusCode() != 101) {
    Fail(std::make_unique<EZLKTransportError>("Connection failed: \"" + Response.StatusLine() + "\""));
    return;
  }
  std::string upgrade = Response.Headers().Get("Upgrade");
  if (!SameText(upgrade, "websocket")) {
    Fail(std::make_unique<EZLKTransportError>("Connection failed: \"Upgrade: " + upgrade + "\""));
    return;
  }
  std::string accept = Response.Headers().Get("Sec-WebSocket-Accept");
  if (accept != fExpect) {
    Fail(std::make_unique<EZLKTransportError>("Connection failed: \"" + fExpect + " <> " + accept + "\""));
    return;
  }
  std::string ext = Response.Headers().Get("Sec-WebSocket-Extensions");
  // Only the first extension listed is read: "permessage-deflate; server_no_context_takeover" sets
  // both options, and other parameters are passed over. A missing header gives one empty piece and
  // no options.
  ext = ext.substr(0, ext.find(','));
  size_t start = 0;
  while (start <= ext.size()) {
    size_t semi = ext.find(';', start);
    std::string piece =
        TrimAscii(ext.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (piece == "permessage-deflate") fOptions |= TWebSocket::poCompression;
    if (piece == "server_no_context_takeover") fOptions |= TWebSocket::poServerNoContextTakeover;
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // The parser must exist before DoInitialize, which may switch to tsConnected and so let a
  // listener write at once.
  fParser = std::make_unique<TWebSocket::Parser>(fOptions);
  fHandshake = DoInitialize();
}

void TZelkorWebSocketTransport::SocketReceived(const uint8_t* Buffer, int32_t Count) {
  UpdateBytesRecv(Count);
  Consume(Buffer, Count);
}

void TZelkorWebSocketTransport::Consume(const uint8_t* Buffer, int32_t Count) {
  if (Status() == tsDisconnected) return;
  if (fHandshake == hsHttp || !fParser) {
    Fail(std::make_unique<EZLKTransportError>("Unexpected WebSocket handshake stage!"));
    return;
  }
  // a block of control frames alone still lets the listener check its deadlines
  NotifyReceiving();
  // The listener may have ended the session during the notification, so the state is tested again.
  if (Status() == tsDisconnected || !fParser) return;
  size_t pos = 0;
  while (pos < size_t(Count)) {
    std::unique_ptr<TWebSocket::Frame> frame;
    try {
      frame = fParser->DecodeInPlace(Buffer, size_t(Count), pos);
    } catch (const EParserError& e) {
      // a frame that breaks the protocol: close code 1002 with the reason, then the connection fails
      std::string reason = e.Message.substr(0, 123);
      try {
        Deliver(fParser->Encode(8, 1002, reason.data(), int32_t(reason.size())));
      } catch (...) {
      }
      Fail(std::make_unique<EZLKTransportError>("WebSocket protocol error: " + e.Message));
      return;
    }
    if (!frame) break;
    // The stage goes by reference, so the handler can complete the handshake; true means the frame
    // needs nothing more here.
    if (DoHandleFrame(*frame, fHandshake)) {
      if (Status() == tsDisconnected) return;
      continue;
    }
    if (auto* ping = dynamic_cast<TWebSocket::Ping*>(frame.get())) {
      // A pong must carry the payload of the ping it answers.
      Deliver(fParser->Encode(10, 0, ping->Buffer(), int32_t(ping->Length())));
    } else if (auto* close = dynamic_cast<TWebSocket::Close*>(frame.get())) {
      if (close->Status() == 1000)
        Fail(nullptr);
      else
        Fail(std::make_unique<EZLKTransportError>(close->Reason().empty() ? close->ToString()
                                                                          : close->Reason()));
      return;
    } else if (auto* bin = dynamic_cast<TWebSocket::Binary*>(frame.get())) {
      if (bin->Length() > 0) NotifyDataReceived(bin->Buffer(), int32_t(bin->Length()));
    } else if (auto* text = dynamic_cast<TWebSocket::Text*>(frame.get())) {
      if (text->Length() > 0) NotifyDataReceived(text->Buffer(), int32_t(text->Length()));
    }
    // A listener may close the session while it handles the data; the rest of the block is then
    // dropped.
    if (Status() == tsDisconnected) return;
  }
}
