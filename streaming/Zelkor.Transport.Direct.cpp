/*
 * Carries the stream over a plain TCP socket without framing: what the socket reads goes unchanged
 * to NotifyDataReceived, and DoWrite hands its bytes straight to Send. The socket callbacks set in
 * the constructor drive the session state: a connect leads to tsConnected, a disconnect or socket
 * error to tsDisconnected. A different host or port is accepted only while the transport is
 * inactive.
 */
#include "streaming/Zelkor.Transport.Direct.h"

TZelkorDirectTransport::TZelkorDirectTransport() : fBuffer(32768) {
  fSocket.RecvBufSize = 32768;
  fSocket.OnConnect = [this](TWSocket*) {
    int32_t size = fSocket.SocketRecvBufSize();
    if (size > 0) fBuffer.resize(size_t(size));
    SwitchState(tsConnected);
  };
  fSocket.OnReceive = [this](TWSocket*) {
    int32_t n = fSocket.Read(fBuffer.data(), int32_t(fBuffer.size()));
    if (n > 0) {
      UpdateBytesRecv(n);
      NotifyDataReceived(fBuffer.data(), n);
    }
  };
  fSocket.OnDeliver = [this](TWSocket*, int32_t n) { UpdateBytesSent(n); };
  fSocket.OnDisconnect = [this](TWSocket*) { SwitchState(tsDisconnected); };
  fSocket.OnException = [this](TWSocket*, int32_t e, const std::string& op) {
    SwitchState(tsDisconnected,
                std::make_unique<EOSError>(SocketError(e, "TZelkorDirectTransport.Socket", op)));
  };
}

TZelkorDirectTransport::~TZelkorDirectTransport() {
  // Close runs while the callbacks can still report the state change. They capture this, so they
  // are cleared before the final fSocket.Close.
  Close();
  fSocket.OnConnect = nullptr;
  fSocket.OnReceive = nullptr;
  fSocket.OnDeliver = nullptr;
  fSocket.OnDisconnect = nullptr;
  fSocket.OnException = nullptr;
  fSocket.Close();
}

void TZelkorDirectTransport::SetHost(const std::string& Value) {
  if (Value == fHost) return;
  if (Active()) throw EInvalidOperation("Invalid state");
  fHost = Value;
}

void TZelkorDirectTransport::SetPort(const std::string& Value) {
  if (Value == fPort) return;
  if (Active()) throw EInvalidOperation("Invalid state");
  fPort = Value;
}

void TZelkorDirectTransport::DoSetup(const std::string& Host, const std::string& Port, const std::string&,
                                     bool) {
  SetHost(Host);
  // An empty port keeps the current one, 61613 unless it was changed.
  if (!Port.empty()) SetPort(Port);
}

void TZelkorDirectTransport::DoStart() {
  fSocket.Close(); // a socket still closing from the last session is not reused
  fSocket.RecvTimeout = RecvTimeout;
  fSocket.SendTimeout = SendTimeout;
  fSocket.Connect(fHost, fPort);
}

void TZelkorDirectTransport::DoClose() {
  if (fSocket.Connected()) fSocket.Shutdown(ShutdownTimeout);
}

void TZelkorDirectTransport::DoWrite(const void* Buffer, int32_t Length) {
  fSocket.Send(Buffer, Length);
}
