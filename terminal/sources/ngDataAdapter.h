#pragma once
// The data adapters of the data manager: their states, the state-change event and the interfaces the
// two sources ("AVK", "ZLK") implement.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

class IResourceConsumer;
class IVekContext;
class TAVKBaseResource;
class TAVKQuotes;

enum TNGDataAdapterState : uint8_t { dasOpen, dasFail, dasClose, dasStarting, dasFinishing };
const char* DataAdapterStateName(TNGDataAdapterState State);

// Raised by an adapter whenever its state changes (main thread); Reason may be null.
using TVornaDataAdapterStateChange = std::function<void(TObject* Sender, const Exception* Reason)>;

class IVornaDataAdapter {
public:
  virtual ~IVornaDataAdapter() = default;
  // True when the adapter started connecting.
  virtual bool Connect(const std::string& Login, const std::string& Password) = 0;
  virtual void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) = 0;
  virtual std::string DataAdapterCode() = 0;
  virtual TVornaDataAdapterStateChange GetDataAdapterStateChanged() = 0;
  virtual void SetDataAdapterStateChanged(TVornaDataAdapterStateChange Value) = 0;
};

class INGDataAdapter : public IVornaDataAdapter {
public:
  // The order-book resource for a window and a browse context.
  virtual TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) = 0;
  virtual TNGDataAdapterState DataAdapterState() = 0;
  virtual void UpdateResource(TAVKBaseResource* Resource) = 0;
};
