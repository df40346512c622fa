/*
 * Drives an OpenSSL session that never touches a socket. Feed queues network input and Send queues
 * plain data; both then run Cycle, which moves input through fReadBIO into SSL_read, passes queued
 * output to SSL_write, and hands whatever collects in fSendBIO to OnDeliver. Start must come
 * before either call and needs OnDeliver set, plus HostName for a client. Failures surface as
 * exceptions from Check, and Reset returns the object to its unstarted state.
 */
#include "streaming/SslEngine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>

// Indexed by TTaurusTLSSSLVersion, so the order must follow that enum: SSLv2 is 0 and TLSv1_3 is
// 6.
const char* const SslVersionNames[7] = {"SSLv2",   "SSLv2 or SSLv3", "SSLv3",  "TLSv1",
                                        "TLSv1.1", "TLSv1.2",        "TLSv1.3"};

namespace {

int ProtoVersion(TTaurusTLSSSLVersion v) {
  switch (v) {
  case TLSv1_3:
    return TLS1_3_VERSION;
  default:
    return TLS1_2_VERSION; // nothing older is ever offered
  }
}

std::string ErrorText(int code, unsigned long err) {
  std::string s = "TLS error " + std::to_string(code);
  if (err) {
    char buf[256];
    ERR_error_string_n(err, buf, sizeof buf);
    s += ": ";
    s += buf;
  }
  return s;
}

} // namespace

// Without a private copy the caller's memory must stay valid until the block is consumed, which
// for Send can be long after the call, for instance while the handshake waits for input. With a
// copy, fBuffer points into fCopy: moving the object keeps that pointer good, but copying it would
// leave it aimed at the source's storage.
TSslSession::TBuffer::TBuffer(const uint8_t* Buffer, int32_t Length, bool OwnsBuffers) : fLength(Length) {
  if (OwnsBuffers) {
    fCopy.assign(Buffer, Buffer + Length);
    fBuffer = fCopy.data();
  } else {
    fBuffer = Buffer;
  }
}

int32_t TSslSession::TBuffer::Consume(int32_t Count) {
  if (Count > 0) {
    fBuffer += Count;
    fOffset += Count;
    fLength -= Count;
  }
  return fLength;
}

TSslSession::TSslSession(bool OwnsBuffers) : fOwnsBuffers(OwnsBuffers) {}

TSslSession::~TSslSession() {
  Reset();
}

int32_t TSslSession::DoConsume(const uint8_t* Buffer, int32_t Count) {
  return OnConsume ? OnConsume(Buffer, Count) : Count;
}

int32_t TSslSession::DoDeliver(const uint8_t* Buffer, int32_t Count) {
  return OnDeliver ? OnDeliver(Buffer, Count) : Count;
}

void TSslSession::Start(bool ServerMode) {
  if (fContext) throw EInvalidOperation("SSL session already started");
  if (!OnDeliver) throw EInvalidOperation("SSL session has no output");
  fServerMode = ServerMode;
  try {
    // Setup can throw with the context or session already created. Reset frees them and clears
    // fContext, so that Start can be called again.
    Setup(ServerMode);
  } catch (...) {
    Reset();
    throw;
  }
  if (ServerMode)
    SSL_set_accept_state(fSession);
  else
    SSL_set_connect_state(fSession);
  // Both queues are empty at this point, so nothing is sent yet: a client's first handshake bytes
  // go out with its first Send, whose SSL_write drives the handshake.
  Cycle();
}

void TSslSession::Setup(bool ServerMode) {
  if (OPENSSL_init_ssl(0, nullptr) != 1)
    throw ETaurusTLSCouldNotLoadSSLLibrary("Could not load the TLS library");
  const TSslSessionOptions& o = ServerMode ? fServerOptions : fClientOptions;
  fContext = SSL_CTX_new(ServerMode ? TLS_server_method() : TLS_client_method());
  if (!fContext) throw ETaurusTLSCreatingSessionError(ErrorText(0, ERR_get_error()));
  SSL_CTX_set_min_proto_version(fContext, ProtoVersion(o.SSLVersion));
  SSL_CTX_set_security_level(fContext, o.SecurityLevel);
  SSL_CTX_set_options(fContext, SSL_OP_CLEANSE_PLAINTEXT);
  if (!o.CertFile.empty() && SSL_CTX_use_certificate_chain_file(fContext, o.CertFile.c_str()) != 1)
    throw ETaurusTLSError("Cannot load certificate " + o.CertFile);
  if (!o.CertKey.empty() && SSL_CTX_use_PrivateKey_file(fContext, o.CertKey.c_str(), SSL_FILETYPE_PEM) != 1)
    throw ETaurusTLSError("Cannot load private key " + o.CertKey);
  if (!ServerMode) {
    SSL_CTX_set_default_verify_paths(fContext);
    if (!o.CAFile.empty() && SSL_CTX_load_verify_locations(fContext, o.CAFile.c_str(), nullptr) != 1)
      throw ETaurusTLSError("Cannot load trusted certificates " + o.CAFile);
    // Peer verification is never switched off for a client.
    SSL_CTX_set_verify(fContext, SSL_VERIFY_PEER, nullptr);
  }
  fSession = SSL_new(fContext);
  if (!fSession) throw ETaurusTLSCreatingSessionError(ErrorText(0, ERR_get_error()));
  fShutdown = false;
  SSL_set_options(fSession, SSL_OP_CLEANSE_PLAINTEXT);
  if (!ServerMode) {
    if (HostName.empty()) throw ETaurusTLSError("No server name to verify");
    // This only tells the server which name is wanted; SSL_set1_host below is what makes
    // verification compare the certificate with it.
    SSL_set_tlsext_host_name(fSession, HostName.c_str());
    if (SSL_set1_host(fSession, HostName.c_str()) != 1)
      throw ETaurusTLSError("Invalid server name " + HostName);
  }
  if (!fPlainBuffer) {
    fPlainBuffer = static_cast<uint8_t*>(OPENSSL_malloc(fPlainCapacity));
    OPENSSL_cleanse(fPlainBuffer, fPlainCapacity);
  }
  fReadBIO = BIO_new(BIO_s_mem());
  fSendBIO = BIO_new(BIO_s_mem());
  // An empty input BIO then reports "retry" instead of end of file, so SSL_read ends with
  // SSL_ERROR_WANT_READ, which Check accepts as normal.
  BIO_set_mem_eof_return(fReadBIO, -1);
  // The session owns both BIOs from here on; they must not be freed separately.
  SSL_set_bio(fSession, fReadBIO, fSendBIO);
}

void TSslSession::Feed(const void* Buffer, int32_t Count) {
  if (Count == 0) return;
  if (!fContext) throw EInvalidOperation("SSL session not started");
  fIncoming.emplace_back(TBuffer(static_cast<const uint8_t*>(Buffer), Count, fOwnsBuffers));
  Cycle();
}

void TSslSession::Send(const void* Buffer, int32_t Count) {
  if (!fContext) throw EInvalidOperation("SSL session not started");
  if (Count <= 0) return;
  fOutgoing.emplace_back(static_cast<const uint8_t*>(Buffer), Count, fOwnsBuffers);
  Cycle();
}

bool TSslSession::Shutdown() {
  if (!fSession) return false;
  fShutdown = true;
  int r = SSL_shutdown(fSession);
  if (r >= 0) {
    SSL_shutdown(fSession);
    // Cycle does nothing while its queues are empty. The end marker buys it one pass, in which the
    // close notification that SSL_shutdown wrote to fSendBIO reaches OnDeliver.
    fIncoming.emplace_back(std::nullopt);
    Cycle();
  }
  return r == 0;
}

// May be called repeatedly, and also from the callbacks: Cycle tests fSession after each callback
// and returns when it is null. Blocks still queued are dropped unsent.
void TSslSession::Reset() {
  if (fSession) SSL_free(fSession); // frees both BIOs
  fSession = nullptr;
  fReadBIO = fSendBIO = nullptr;
  if (fContext) SSL_CTX_free(fContext);
  fContext = nullptr;
  fOutgoing.clear();
  fIncoming.clear();
  fReadWanted = false;
  if (fPlainBuffer) {
    OPENSSL_clear_free(fPlainBuffer, fPlainCapacity);
    fPlainBuffer = nullptr;
  }
}

void TSslSession::FreeBuffers() {
  if (fPlainBuffer) OPENSSL_cleanse(fPlainBuffer, fPlainCapacity);
  if (fSession && SSL_free_buffers(fSession) != 1) ERR_clear_error(); // busy buffers stay: not an error
}

bool TSslSession::HandshakeDone() const {
  return fSession && SSL_is_init_finished(fSession);
}

std::string TSslSession::Algorithm() const {
  if (HandshakeDone()) return SSL_get_version(fSession);
  // No version is negotiated before the handshake ends; the last table entry, "TLSv1.3", stands in
  // until then.
  return SslVersionNames[TLSv1_3];
}

std::string TSslSession::CipherName() const {
  if (!HandshakeDone()) return {};
  const SSL_CIPHER* c = SSL_get_current_cipher(fSession);
  return c ? SSL_CIPHER_get_name(c) : std::string();
}

std::string TSslSession::PeerCertEncoded() const {
  if (!fSession) return {};
  // The get1 call adds a reference, which X509_free gives back. SelfCertEncoded uses a borrowed
  // pointer and so must not free it.
  X509* c = SSL_get1_peer_certificate(fSession);
  std::string s = EncodedCertificate(c);
  X509_free(c);
  return s;
}

std::string TSslSession::SelfCertEncoded() const {
  return fSession ? EncodedCertificate(SSL_get_certificate(fSession)) : std::string();
}

std::string TSslSession::PeerSubject() const {
  if (!fSession) return {};
  X509* c = SSL_get1_peer_certificate(fSession);
  std::string s = NameAsText(c, true);
  X509_free(c);
  return s;
}

// Turns a failed SSL call into a code or an exception. It must directly follow that call, because
// SSL_get_error also looks at the thread's error queue; for the same reason the queue is cleared
// after a failure, or a stale entry would spoil the next result. Waiting for input and a clean
// close by the peer are returned, not thrown. Once fShutdown is set nothing throws, and the caller
// gets just the code.
int TSslSession::Check(int Result) {
  if (Result > 0) return 0;
  int code = SSL_get_error(fSession, Result);
  if (fShutdown) {
    ERR_clear_error();
    return code;
  }
  if (code == SSL_ERROR_NONE || code == SSL_ERROR_WANT_READ || code == SSL_ERROR_ZERO_RETURN) return code;
  unsigned long err = ERR_peek_last_error();
  std::string text = ErrorText(code, err);
  long verify = SSL_get_verify_result(fSession);
  if (verify != X509_V_OK) text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
  ERR_clear_error();
  throw ETaurusTLSAPISSLError(text);
}

// Each pass takes at most one input block and one output block, then flushes fSendBIO, so
// handshake replies leave even when no plain data is queued. While fReadWanted is set, output
// alone cannot keep the loop going; it waits for the next Feed.
void TSslSession::Cycle() {
  // A write that neither completes nor waits for input is not retried within one cycle.
  bool stalled = false;
  while (fSession && (!fIncoming.empty() || (!fOutgoing.empty() && !fReadWanted && !stalled))) {
    if (!fIncoming.empty()) {
      // New input may be just what a blocked write was waiting for, so writing is allowed again.
      fReadWanted = false;
      auto& first = fIncoming.front();
      if (!first) {
        fIncoming.pop_front();
      } else {
        int n = BIO_write(fReadBIO, first->Buffer(), first->Length());
        if (n > 0 && first->Consume(n) == 0) fIncoming.pop_front();
        // One network block can hold several TLS records, or only part of one, so reading goes on
        // until SSL_read has nothing more. These calls also advance the handshake.
        for (;;) {
          int r = SSL_read(fSession, fPlainBuffer, fPlainCapacity);
          if (r > 0) {
            DoConsume(fPlainBuffer, r);
            if (!fSession) return; // the consumer reset the session
            continue;
          }
          Check(r);
          break;
        }
      }
    }
    if (!fReadWanted && !fOutgoing.empty() && fSession) {
      TBuffer& b = fOutgoing.front();
      // On failure the block stays at the front unchanged, since OpenSSL expects an unfinished
      // SSL_write to be repeated with the same buffer and length.
      int r = SSL_write(fSession, b.Buffer(), b.Length());
      if (r > 0) {
        if (b.Consume(r) == 0) fOutgoing.pop_front();
      } else {
        int code = Check(r);
        if (code == SSL_ERROR_WANT_READ)
          fReadWanted = true;
        else if (fShutdown)
          fOutgoing.pop_front();
        else
          stalled = true;
      }
    }
    // Flush what the library wrote for the network.
    uint8_t out[32768];
    while (fSendBIO && BIO_ctrl_pending(fSendBIO) > 0) {
      int n = BIO_read(fSendBIO, out, sizeof out);
      if (n > 0) {
        DoDeliver(out, n);
        if (!fSession) return;
      } else if (!BIO_should_retry(fSendBIO)) {
        Check(n);
        break;
      } else {
        break;
      }
    }
  }
}

std::string EncodedCertificate(X509* Cert) {
  if (!Cert) return {};
  BIO* b = BIO_new(BIO_s_mem());
  if (!b) return {};
  std::string s;
  if (PEM_write_bio_X509(b, Cert) == 1) {
    char* p = nullptr;
    // p points into the BIO's own memory, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(b, &p);
    if (n > 0) s.assign(p, size_t(n));
  }
  BIO_free(b);
  return s;
}

std::string NameAsText(X509* Cert, bool Subject) {
  if (!Cert) return {};
  X509_NAME* name = Subject ? X509_get_subject_name(Cert) : X509_get_issuer_name(Cert);
  std::string s;
  for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    if (!e) break;
    const char* sn = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)));
    unsigned char* utf8 = nullptr;
    // Allocates utf8, which OPENSSL_free releases below. A negative length means the value could
    // not be converted; the entries gathered so far are then returned.
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    if (!sn || len < 0) break;
    if (!s.empty()) s += ", ";
    s += sn;
    s += "=";
    s.append(reinterpret_cast<char*>(utf8), size_t(len));
    OPENSSL_free(utf8);
  }
  return s;
}
