#pragma once
// One TLS session over memory buffers (OpenSSL memory BIOs): the owner feeds network input and sends
// plain data; decrypted data and encrypted network output come back through two callbacks.
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct x509_st X509;

QB_DECLARE_EXCEPTION(ETaurusTLSError, Exception)
QB_DECLARE_EXCEPTION(ETaurusTLSCouldNotLoadSSLLibrary, ETaurusTLSError)
QB_DECLARE_EXCEPTION(ETaurusTLSCreatingSessionError, ETaurusTLSError)
QB_DECLARE_EXCEPTION(ETaurusTLSAPISSLError, ETaurusTLSError)

enum TTaurusTLSSSLVersion { SSLv2, SSLv23, SSLv3, TLSv1, TLSv1_1, TLSv1_2, TLSv1_3 };
extern const char* const SslVersionNames[7];

class TSslSessionOptions {
public:
  // The lowest protocol version accepted; never below TLS 1.2 for a client.
  TTaurusTLSSSLVersion SSLVersion = TLSv1_2;
  // Trusted roots: the system store plus this file when set (PEM).
  std::string CAFile;
  std::string CertFile;
  std::string CertKey;
  bool VerifyPeer = true;
  int SecurityLevel = 1;
};

class TSslSession {
public:
  // A queued block of input or output; a private copy when the session owns its buffers.
  class TBuffer {
  public:
    TBuffer(const uint8_t* Buffer, int32_t Length, bool OwnsBuffers);
    const uint8_t* Buffer() const { return fBuffer; }
    int32_t Length() const { return fLength; }
    int32_t Offset() const { return fOffset; }
    int32_t Consume(int32_t Count);

  private:
    std::vector<uint8_t> fCopy;
    const uint8_t* fBuffer;
    int32_t fLength;
    int32_t fOffset = 0;
  };

  using TSslIOEvent = std::function<int32_t(const uint8_t* Buffer, int32_t Count)>;

  explicit TSslSession(bool OwnsBuffers = true);
  virtual ~TSslSession();
  TSslSession(const TSslSession&) = delete;
  TSslSession& operator=(const TSslSession&) = delete;

  void Connect() { Start(false); }
  void Accept() { Start(true); }
  void Start(bool ServerMode);
  void Feed(const void* Buffer, int32_t Count);
  void Send(const void* Buffer, int32_t Count);
  bool Shutdown();
  void Reset();
  void FreeBuffers();
  bool Started() const { return fContext != nullptr; }

  // The server's name, checked against its certificate (client mode) and sent as SNI.
  std::string HostName;
  TSslSessionOptions& ClientOptions() { return fClientOptions; }
  TSslSessionOptions& ServerOptions() { return fServerOptions; }
  bool OwnsBuffers() const { return fOwnsBuffers; }
  // PEM text of the peer's / own certificate; empty when there is none.
  std::string PeerCertEncoded() const;
  std::string SelfCertEncoded() const;
  // "CN=..., O=..." of the peer certificate's subject.
  std::string PeerSubject() const;
  std::string Algorithm() const;
  std::string CipherName() const;
  bool HandshakeDone() const;

  TSslIOEvent OnConsume;
  TSslIOEvent OnDeliver;

protected:
  virtual int32_t DoConsume(const uint8_t* Buffer, int32_t Count);
  virtual int32_t DoDeliver(const uint8_t* Buffer, int32_t Count);

private:
  void Setup(bool ServerMode);
  void Cycle();
  int Check(int Result);

  TSslSessionOptions fClientOptions;
  TSslSessionOptions fServerOptions;
  SSL_CTX* fContext = nullptr;
  SSL* fSession = nullptr;
  BIO* fReadBIO = nullptr;
  BIO* fSendBIO = nullptr;
  bool fReadWanted = false;
  bool fShutdown = false;
  std::deque<std::optional<TBuffer>> fIncoming; // nullopt marks the end of input
  std::deque<TBuffer> fOutgoing;
  bool fOwnsBuffers;
  bool fServerMode = false;
  uint8_t* fPlainBuffer = nullptr;
  static constexpr int32_t fPlainCapacity = 32768;
};

// The certificate in PEM form; empty on failure.
std::string EncodedCertificate(X509* Cert);
// "CN=host, O=org": short names and UTF-8 values, in order.
std::string NameAsText(X509* Cert, bool Subject);
