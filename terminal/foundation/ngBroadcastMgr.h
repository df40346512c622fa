#pragma once
// The broadcast that hands the information-service client and the main store to the data handlers.
#include "terminal/foundation/wdBroadcastMgr.h"

class TAVKClient;
class TVekStore;

class TInitializeDataHandlersBroadcast : public TBroadcast {
public:
  TInitializeDataHandlersBroadcast(TAVKClient* AVK, TVekStore* Store)
      : TBroadcast(irInitializeDataHandlers), fAVK(AVK), fStore(Store) {}
  TAVKClient* AVK() const { return fAVK; }
  TVekStore* Store() const { return fStore; }

private:
  TAVKClient* fAVK;
  TVekStore* fStore;
};
