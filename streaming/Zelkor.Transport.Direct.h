#pragma once
// The STOMP stream straight over one TCP connection (scheme "tcp"; 127.0.0.1:61613 by default).
#include "streaming/WSocket.h"
#include "streaming/Zelkor.Transport.h"

class TZelkorDirectTransport : public TZelkorTransport {
public:
  TZelkorDirectTransport();
  ~TZelkorDirectTransport() override;

  void DoSetup(const std::string& Host, const std::string& Port, const std::string& Path,
               bool UseSSL) override;
  const std::string& Host() const { return fHost; }
  const std::string& Port() const { return fPort; }
  void SetHost(const std::string& Value);
  void SetPort(const std::string& Value);
  TWSocket& Socket() { return fSocket; }
  // Time the graceful close waits for the server before it gives up.
  uint32_t ShutdownTimeout = 2000;

protected:
  void DoStart() override;
  void DoClose() override;
  void DoWrite(const void* Buffer, int32_t Length) override;

private:
  TWSocket fSocket;
  TBytes fBuffer;
  std::string fHost = "127.0.0.1";
  std::string fPort = "61613";
};
