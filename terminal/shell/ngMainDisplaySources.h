#pragma once
// The data windows' sources in the running terminal: the information-service resources of the main
// window's sources. A window's resource is reached through its serial in the resource manager, so a
// resource freed by the sources leaves the window's handle empty instead of dangling.
#include "terminal/windows/ngResourceConsumer.h"

class TAVKClient;
class TAVKHistory;
class TAVKResources;
class TAVKTableResource;
class TNGDataManager;

// A table resource as the windows see it; every call asks the manager for the resource first.
class TResourceHandle : public TInterfacedObject, public ITableResource {
public:
  explicit TResourceHandle(TAVKTableResource* Res);
  // The resource while it is registered; null afterwards.
  TAVKTableResource* Resource() const;

  TTableResourceKind Kind() override;
  bool Built() override;
  bool Forbidden() override;
  bool Delayed() override;
  TVekTable* Table() override;
  TVekTable* SecUniq() override;
  std::string DefaultFields() override;
  int MarketId() override;
  std::string BoardId() override;
  std::string SecCode() override;
  bool RecordNumbered() override;
  void Release(IResourceConsumer* Consumer) override;

private:
  int32_t fResId;
};

// A history resource's handle: its borders and the loading of dates through the data manager.
class THistoryHandle : public TResourceHandle, public IHistoryResource {
public:
  THistoryHandle(TAVKTableResource* Res, TAVKResources& Resources) : TResourceHandle(Res), fResources(Resources) {}

  TDateTime MinDate() override;
  TDateTime MaxDate() override;
  void PumpMarketHistory(TDateTime Date) override;
  void PumpSecurityHistory() override;

private:
  TAVKHistory* History() const;
  TAVKResources& fResources;
};

class TMainDisplaySources : public IDisplaySources {
public:
  // Manager: the order books' source (streamed where the market has a scope and the streaming adapter
  // is open, else the information service's).
  TMainDisplaySources(TAVKClient& Client, TAVKResources& Resources, TNGDataManager& Manager);
  ~TMainDisplaySources() override;
  TMainDisplaySources(const TMainDisplaySources&) = delete;
  TMainDisplaySources& operator=(const TMainDisplaySources&) = delete;

  IRef<ITableResource> Acquire(const std::string& Code, IVekBrowseContext* Context,
                               IResourceConsumer* Consumer) override;
  bool AllowEmptyStatics(ITableResource* Resource) override;
  void SwitchTableRes(IVekBrowseContext* Context, IRef<ITableResource>& Resource,
                      IResourceConsumer* Consumer) override;
  void SwitchCandleRes(IResourceConsumer* Consumer) override;
  IVornaMarketsTree* MarketsTree() override;
  std::string TurnoverName(ITableResource* Resource) override;
  std::string ServiceHost() override;
  int ServicePort() override;
  bool Connected() override;

private:
  IRef<ITableResource> Handle(TAVKTableResource* Res);
  TAVKTableResource* Quotes(IResourceConsumer* Consumer, IVekBrowseContext* Context);
  TAVKClient& fClient;
  TAVKResources& fResources;
  TNGDataManager& fManager;
};
