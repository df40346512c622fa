#pragma once
// DDE conversations over the DDE management calls: the process-wide manager (instance, hidden window,
// callback), the client with execute, poke, request and advise links, and the server with topics and
// conversations. Main thread only; the thread must pump messages.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dde/Ddeml.h"
#include "platform/rtl/Exception.h"

class EDdeError : public Exception {
public:
  EDdeError(std::string message, int code) : Exception(std::move(message)), Code(code) {}
  const char* ClassName() const noexcept override { return "EDdeError"; }
  int Code;
};

// Raises EDdeError for a DDE error code (nothing for 0).
void RaiseDdeError(UINT code);

// The monotonic clock of transaction waits (milliseconds); tests put a fake in its place.
using TDdeClock = std::function<uint64_t()>;
void SetDdeClock(TDdeClock clock);
uint64_t DdeNow();

class TDdeClient;
class TDdeServer;
class TDdeLink;
class TDdeTopic;

class TDdeManager {
public:
  // The process's manager, created by the first client or server.
  static TDdeManager& Instance();
  static bool Exists();
  // Frees the manager (servers shut down, clients disconnected); the next client makes a new one.
  static void Free();
  ~TDdeManager();

  DWORD InstanceId() const { return FInstance; }
  HWND Window() const { return FWindow; }

  HSZ CreateHandle(const std::string& text);
  void FreeHandle(HSZ& hsz);
  std::string HandleText(HSZ hsz);
  TDdeClient* FindClient(HCONV conv) const;
  TDdeServer* FindServer(HSZ service) const;
  // Raises the instance's last error after a call that failed.
  void Check();

private:
  friend class TDdeClient;
  friend class TDdeServer;
  friend class TDdeTopic;
  TDdeManager();
  static HDDEDATA Callback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR d1,
                           ULONG_PTR d2);
  void WndProc(TMessage& m);

  std::vector<TDdeClient*> FClients;
  std::vector<TDdeServer*> FServers;
  DWORD FInstance = 0;
  HWND FWindow = 0;
};

class TDdeLink {
public:
  TDdeLink(TDdeClient* owner, const std::string& item);
  ~TDdeLink();
  TDdeClient* Owner() const { return FOwner; }
  const std::string& Item() const { return FItem; }
  HSZ ItemHandle() const { return FHandle; }
  void* Data = nullptr;
  double Stamp = 0;

private:
  TDdeClient* FOwner;
  std::string FItem;
  HSZ FHandle = 0;
};

class TDdeClient {
public:
  using TDdeStringEvent = std::function<void(TDdeClient*, TDdeLink*, const std::string&)>;
  using TDdeClientEvent = std::function<void(TDdeClient*)>;

  TDdeClient();
  ~TDdeClient();
  TDdeClient(const TDdeClient&) = delete;
  TDdeClient& operator=(const TDdeClient&) = delete;

  bool Active() const { return FConv != 0; }
  HCONV Conversation() const { return FConv; }
  const std::string& Service() const { return FService; }
  const std::string& Topic() const { return FTopic; }
  // Empty service or topic: any.
  void Connect(const std::string& service, const std::string& topic);
  void Disconnect();
  void Execute(const std::string& command);
  void Poke(const std::string& item, const void* buffer, uint32_t length, UINT format);
  std::string Request(const std::string& item, UINT format = CF_TEXT);
  TDdeLink* Subscribe(const std::string& item);
  std::vector<std::unique_ptr<TDdeLink>>& Links() { return FLinks; }

  uint32_t Timeout = 10000;
  TDdeStringEvent OnDataReceived;
  TDdeClientEvent OnDisconnected;

private:
  friend class TDdeManager;
  void StartTransaction(const void* data, uint32_t length, HSZ item, UINT format, UINT type);
  void WaitTransaction();
  // The server ended the conversation and it could not be resumed.
  void Disconnected();
  void ClearLinks();

  HCONV FConv = 0;
  HCONV FTransConv = 0;
  std::string FService, FTopic;
  std::vector<std::unique_ptr<TDdeLink>> FLinks;
  bool FInTransaction = false;
  bool FTransRefused = false;
};

class TDdeConversation;

// Item names with their use counts, sorted without regard to case.
struct TDdeCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using TDdeAdvices = std::map<std::string, int32_t, TDdeCaseLess>;

class TDdeTopic {
public:
  using TDdeConnectEvent = std::function<void(TDdeTopic*, const std::string& item, bool& allow)>;
  using TDdeDismissEvent = std::function<void(TDdeTopic*, const std::string& item)>;
  using TDdeRequestEvent =
      std::function<void(TDdeTopic*, const std::string& item, bool& valid, std::string& reply)>;

  explicit TDdeTopic(TDdeServer* server);
  ~TDdeTopic();
  TDdeServer* Server() const { return FServer; }
  const std::string& Topic() const { return FTopic; }
  HSZ TopicHandle() const { return FHandle; }
  void SetTopic(const std::string& name);
  // Asks for advise data of the item when some conversation advises it.
  void Update(const std::string& item);
  // Use count of an item in the topic's advice list (0: not advised).
  int AdviceCount(const std::string& item) const;
  const std::vector<TDdeConversation*>& Conversations() const { return FConversations; }

  TDdeConnectEvent OnConnect;
  TDdeDismissEvent OnDismiss;
  TDdeRequestEvent OnRequest;

private:
  friend class TDdeManager;
  friend class TDdeConversation;
  bool LaunchAdvise(TDdeConversation* conv, const std::string& item);
  void FinishAdvise(TDdeConversation* conv, const std::string& item);
  HDDEDATA HandleRequest(HSZ item);

  TDdeServer* FServer;
  TDdeAdvices FAdvices;
  std::vector<TDdeConversation*> FConversations;
  std::string FTopic;
  HSZ FHandle = 0;
};

class TDdeConversation {
public:
  TDdeConversation(TDdeTopic* topic, HCONV conv);
  ~TDdeConversation();
  TDdeTopic* Topic() const { return FTopic; }
  HCONV Handle() const { return FConv; }
  int AdviceCount(const std::string& item) const;

private:
  friend class TDdeTopic;
  friend class TDdeManager;
  TDdeAdvices FAdvices;
  HCONV FConv;
  TDdeTopic* FTopic;
};

class TDdeServer {
public:
  TDdeServer();
  ~TDdeServer();
  bool Active() const { return FActive; }
  void SetActive(bool value);
  std::string Service;
  HSZ ServiceHandle() const { return FHandle; }

  TDdeTopic* AddTopic(const std::string& name);
  TDdeTopic* FindTopic(const std::string& name) const;
  const std::vector<std::unique_ptr<TDdeTopic>>& Topics() const { return FTopics; }

private:
  friend class TDdeManager;
  std::vector<std::unique_ptr<TDdeTopic>> FTopics;
  bool FActive = false;
  HSZ FHandle = 0;
};
