#pragma once
// The data manager: connects and disconnects the registered adapters as one session (the
// information-service adapter "AVK" first), keeps one state computed from their reports, and chooses
// the adapter of an order-book or a resource update. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "platform/win/Messages.h"
#include "terminal/sources/ngDataAdapter.h"

enum TNGDataManagerState : uint8_t { dmsOpen, dmsFail, dmsClose, dmsConnecting, dmsDisconnecting };
const char* DataManagerStateName(TNGDataManagerState State);

using TVornaDataManagerStateChange = std::function<void()>;

class IVornaDataAdapterParams {
public:
  virtual ~IVornaDataAdapterParams() = default;
  virtual bool TryGetValue(const std::string& Name, Variant& Value) const = 0;
};

// "TableCode" (the kind of table asked for) and "ZLKScope" (the market's streaming scope).
class TNGDataAdapterParams : public IVornaDataAdapterParams {
public:
  void RegisterParam(const std::string& Name, const Variant& Value) { fParams[Name] = Value; }
  bool TryGetValue(const std::string& Name, Variant& Value) const override;

private:
  std::map<std::string, Variant> fParams;
};

class INGDataManager {
public:
  virtual ~INGDataManager() = default;
  // Instance must implement INGDataAdapter (else EInvalidCast); an empty code registers nothing; a
  // code registered twice raises.
  virtual void RegisterDataAdapter(TObject* Instance) = 0;
  virtual bool Connect(const std::string& Login, const std::string& Password) = 0;
  virtual void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) = 0;
  virtual bool Active() = 0;
  virtual TVornaDataManagerStateChange GetOnStateChanged() = 0;
  virtual void SetOnStateChanged(TVornaDataManagerStateChange Value) = 0;
  virtual INGDataAdapter* GetDataAdapter(const IVornaDataAdapterParams& Params) = 0;
  virtual TNGDataManagerState GetState() = 0;
  virtual void SetState(TNGDataManagerState Value) = 0;
  virtual TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) = 0;
  virtual void UpdateResource(TAVKBaseResource* Resource) = 0;
  // An adapter being freed leaves the registry (its destructor calls this).
  virtual void Notification(TObject* Instance) = 0;
};

class TNGDataManager : public INGDataManager {
public:
  TNGDataManager();
  ~TNGDataManager() override;
  TNGDataManager(const TNGDataManager&) = delete;
  TNGDataManager& operator=(const TNGDataManager&) = delete;

  void RegisterDataAdapter(TObject* Instance) override;
  bool Connect(const std::string& Login, const std::string& Password) override;
  void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) override;
  bool Active() override { return fState == dmsOpen; }
  TVornaDataManagerStateChange GetOnStateChanged() override { return fOnStateChanged; }
  void SetOnStateChanged(TVornaDataManagerStateChange Value) override { fOnStateChanged = std::move(Value); }
  INGDataAdapter* GetDataAdapter(const IVornaDataAdapterParams& Params) override;
  TNGDataManagerState GetState() override { return fState; }
  void SetState(TNGDataManagerState Value) override { fState = Value; }
  TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) override;
  void UpdateResource(TAVKBaseResource* Resource) override;
  void Notification(TObject* Instance) override;

  // What an adapter calls when its state changed (its OnDataAdapterStateChanged).
  void OnDataAdapterStateChanged(TObject* Sender, const Exception* Reason);
  bool IsAdaptersActive() const;
  bool IsAdaptersClosed() const;
  bool IsAdaptersInState(TNGDataAdapterState State) const;
  int32_t HotDataAdaptersCount() const { return fHotDataAdaptersCount; }
  int ReportedCount() const { return int(fDataAdapters.size()); }
  // The registered adapters, in their order.
  int RegisteredCount() const { return int(fRegisteredDataAdapters.size()); }
  INGDataAdapter* RegisteredAdapter(int Index) const { return fRegisteredDataAdapters[size_t(Index)].Adapter; }
  HWND Handle() const { return hDataManagerWND; }

  static TNGDataAdapterParams GetDataAdapterParams(IVekContext* Context);
  static TNGDataAdapterParams GetDataAdapterParams(TAVKBaseResource* Resource);

private:
  struct TEntry {
    std::string Code;
    INGDataAdapter* Adapter;
    TObject* Instance;
  };
  bool DoConnect(const std::string& Login, const std::string& Password, int32_t& Count);
  INGDataAdapter* Registered(const std::string& Code) const;
  void WndProc(TMessage& Msg);

  // in registration order, so runs repeat
  std::vector<TEntry> fRegisteredDataAdapters;
  std::vector<TEntry> fDataAdapters;
  TNGDataManagerState fState = dmsClose;
  HWND hDataManagerWND = 0;
  TVornaDataManagerStateChange fOnStateChanged;
  int32_t fHotDataAdaptersCount = 0;
};

// The process-wide manager: made by wdInfo's initialisation (or on first use), on the GUI thread,
// freed at its finalisation.
INGDataManager& GetDataManager();
void CreateDataManager();
void FreeDataManager();
// An adapter being freed leaves the manager's registry (nothing when there is no manager).
void DataAdapterFreed(TObject* Instance);
