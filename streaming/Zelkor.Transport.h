#pragma once
// The transport base: a byte stream to an endpoint that reports received bytes and state changes to
// one listener, with traffic counters and round-trip statistics; and the factories that turn an
// endpoint URI into a configured transport by a table of schemes.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "streaming/Stomp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

QB_DECLARE_EXCEPTION(EZLKTransportError, Exception)

class TZelkorTransport {
public:
  enum TStatus { tsDisconnected, tsConnecting, tsConnected };

  struct TStatistics {
    uint32_t NumBytesRecv = 0;
    uint32_t NumBytesSent = 0;
    uint32_t AvgRoundtrip = 0; // root mean square of the recent samples, ms; 0 below four samples
    int32_t DeviationPct = 0;  // spread around AvgRoundtrip, per cent of it
    void Reset() { NumBytesRecv = NumBytesSent = 0; }
    void Update(const TStatistics& other);
  };

  class IListener {
  public:
    // Sender's Status is already the new state; Reason is the failure that caused it (taken over).
    virtual void TransportStateChanged(TZelkorTransport* Sender, std::unique_ptr<Exception> Reason) = 0;
    virtual void TransportDataReceived(TZelkorTransport* Sender, const uint8_t* Buffer, int32_t Length) = 0;
    virtual void TransportLogAction(TZelkorTransport* Sender, const std::string& Action,
                                    const std::string& Text, const TBytes& Data) = 0;
    // A block of bytes arrived, before it is read (it may hold only pings and pongs): a listener with
    // deadlines checks them here.
    virtual void TransportReceiving(TZelkorTransport* /*Sender*/) {}

  protected:
    virtual ~IListener() = default;
  };

  TZelkorTransport() = default;
  TZelkorTransport(const TZelkorTransport&) = delete;
  TZelkorTransport& operator=(const TZelkorTransport&) = delete;
  // A concrete transport calls Close() in its own destructor: DoClose cannot run from here.
  virtual ~TZelkorTransport() = default;

  void Start();
  void Close();
  void Write(const void* Buffer, int32_t Length);
  void Write(const TBytes& Data) { Write(Data.data(), int32_t(Data.size())); }
  void Report(TStatistics& Statistics, bool Reset);

  bool Active() const { return fActive.load() == 1; }
  void SetActive(bool Value);
  TStatus Status() const { return fStatus.load(); }
  const std::string& Agent() const { return fAgent; }
  void SetAgent(std::string Value) { fAgent = std::move(Value); }
  IListener* Listener() const { return fListener; }
  void SetListener(IListener* Value) { fListener = Value; }
  uint32_t RecvTimeout = 0;
  uint32_t SendTimeout = 0;

  // Takes the endpoint's parts from the factory; Port is empty for none or the scheme's default.
  virtual void DoSetup(const std::string& Host, const std::string& Port, const std::string& Path,
                       bool UseSSL) = 0;

protected:
  virtual void DoStart() = 0;
  virtual void DoClose() = 0;
  virtual void DoWrite(const void* Buffer, int32_t Length) = 0;

  void SwitchState(TStatus Status, std::unique_ptr<Exception> Reason = nullptr);
  void NotifyStateChanged(std::unique_ptr<Exception> Reason);
  void NotifyDataReceived(const uint8_t* Buffer, int32_t Length);
  void NotifyReceiving() {
    if (fListener) fListener->TransportReceiving(this);
  }
  void NotifyLogAction(const std::string& Action, const std::string& Text, const TBytes& Data = {});
  void UpdateBytesRecv(int32_t Count) { fNumBytesRecv.fetch_add(Count); }
  void UpdateBytesSent(int32_t Count) { fNumBytesSent.fetch_add(Count); }
  void UpdateRoundtrip(int64_t Value);

private:
  std::atomic<int64_t> fNumBytesRecv{0};
  std::atomic<int64_t> fNumBytesSent{0};
  int64_t fRoundtripTimes[8] = {};
  uint32_t fRoundtripIndex = 0;
  std::mutex fMonitor;
  std::string fAgent;
  std::atomic<int32_t> fActive{0};
  std::atomic<TStatus> fStatus{tsDisconnected};
  IListener* fListener = nullptr;
};

// Creates a transport of a registered class; the concrete transports register themselves by their
// class names ("TZelkorWebSocketTransport", "TZelkorOstrelTransport", "TZelkorDirectTransport").
using TZelkorTransportClass = std::function<std::unique_ptr<TZelkorTransport>()>;
void RegisterZelkorTransportClass(const std::string& ClassName, TZelkorTransportClass Create);
// Registers the WebSocket, hub session and plain TCP transports; the client calls it once at start.
void RegisterZelkorTransports();

class IZelkorTransportFactory : public virtual IInterface {
public:
  virtual std::unique_ptr<TZelkorTransport> Initiate(const std::string& URI) = 0;
};

class TZelkorTransportFactory : public TInterfacedObject, public IZelkorTransportFactory {
public:
  struct TScheme {
    std::string Scheme; // lower case
    std::string Clazz;  // class name of a registered transport
    bool UseSSL;
    std::string Port; // the scheme's default port
  };
  std::unique_ptr<TZelkorTransport> Initiate(const std::string& URI) override {
    return DoInitiate(URI, Schemes());
  }
  virtual const std::vector<TScheme>& Schemes() const;

  // The endpoint's parts as DoInitiate finds them (exposed for diagnostics and tests).
  struct TEndpoint {
    const TScheme* Row = nullptr;
    std::string Host, Port, Path;
  };
  static TEndpoint SplitURI(const std::string& URI, const std::vector<TScheme>& Table);
  static std::unique_ptr<TZelkorTransport> DoInitiate(const std::string& URI,
                                                      const std::vector<TScheme>& Table);
};

// The client's default: adds the plain TCP scheme and takes ws/wss as the hub session.
class TZelkorOstrelTransportFactory : public TZelkorTransportFactory {
public:
  const std::vector<TScheme>& Schemes() const override;
};
