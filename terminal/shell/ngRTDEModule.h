#pragma once
// The terminal's export sources: datasets over the store tables of open table resources, sources
// registered as resources are built, the exports' resources recreated from their saved initiators,
// resources pinned while their exports start by themselves, and "Export Table...".
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/shell/wdRTDEModule.h"
#include "terminal/sources/ngResource.h"

class TVekStore;

// A source over a table resource. It refers to the resource by its identifier, so a resource freed
// during the session is never read; the module frees the source with its resource.
class TNGRTDEDataSource : public TRTDEDataSource {
public:
  TNGRTDEDataSource(TAVKTableResource* Resource, std::string Caption);
  // The resource, null once it is freed.
  TAVKTableResource* Resource() const;
  int32_t ResId() const { return fResId; }
  // Built and not delayed.
  bool GetEnabled() const override;

private:
  int32_t fResId;
};

// Names a resource while its saved exports are recreated; never enabled.
class TtmpRTDEDataSource : public TRTDEDataSource {
public:
  TtmpRTDEDataSource(TAVKTableResource* Resource, std::string Caption);
  bool GetEnabled() const override { return false; }
};

// An export dataset over the store table of a table resource: primary-key view, the resource's hidden
// columns, the columns' captions.
class TRtdVekDataset : public TRtdDataset {
public:
  TRtdVekDataset(TVekStore* Store, TAVKTableResource* Resource);
  ~TRtdVekDataset() override;

private:
  std::unique_ptr<TVekView> fView;
};

class TNGRtdVekDatasetFactory : public TRtdDatasetFactory {
public:
  // Store: where the tables are (the main window's main store when not given).
  explicit TNGRtdVekDatasetFactory(std::function<TVekStore*()> Store = {});
  // Nothing for a binding without an open securities, trades, order-book or turnover resource.
  TRtdDataset* CreateDataset(const std::string& Binding) override;

private:
  std::function<TVekStore*()> fStore;
};

// Obtains a table resource again from its saved "Initiator" element (null when it cannot).
using TInitiatorAcquire = std::function<TAVKTableResource*(const IRef<IXmlElement>& Initiator)>;

class TNGRtdVekManager : public TRtdVekManager {
public:
  explicit TNGRtdVekManager(TObject* Owner = nullptr) : TRtdVekManager(Owner) {}
  // The manager's publishers over Source (not owned).
  std::vector<TRtdPublisher*> FindPublishers(TRTDEDataSource* Source) const;
  // Creates the saved exports of one source, stopped with their timers off.
  void RestorePublishers(TRTDEDataSource* Source);
  // Where DoLoad gets the resources (the module gives the terminal's).
  TInitiatorAcquire Acquire;
  // Adds a SYS_RTDESOURCES row (the module's store).
  std::function<void(TRTDEDataSource*)> OnSourceRestored;

protected:
  void DoLoad(const IXmlNode* Node) override;
  void DoSave(IXmlNode* Node) const override;

private:
  IRef<IXmlElement> fxCopy;
  IRef<IXmlNodeList> fxPublishers;
};

class TmdlNGRTDE : public TmdlRTDE {
public:
  explicit TmdlNGRTDE(QObject* Owner);
  ~TmdlNGRTDE() override;

  void HandleBroadcast(TBroadcast* Broadcast) override;
  void Prepare() override;
  // Registers the source; when ready, its row and the exports waiting for it (started when they start
  // by themselves).
  void AddRTDEDataSource(TRTDEDataSource* Source) override;
  TRTDEDataSource* GetCurrentDataSource() override;
  // The source table's own state: delayed data, data not read yet.
  std::string SourceProblem(TRtdPublisher* Publisher) override;
  void StateChanged(TRtdPublisher* Sender) override;
  // Lets go of the freed publisher's pin; only its address is compared.
  void PublisherFreed(TRtdPublisher* Publisher) override;
  // A table resource was built: registered once per name.
  void ResourceBuilt(TAVKTableResource* Resource);

  void RTDECreateUpdate();
  void RTDECreateCurrentUpdate();
  void RTDECreateCurrentExecute();
  TVekCustomAction* RTDECreateCurrent;
  // Whether the active desktop window is a table window, and its resource (null when it has none);
  // tests replace it.
  std::function<bool(TAVKTableResource*& Resource)> ActiveTableWindow;
  // Whether any exportable table is open (tests replace it).
  std::function<bool()> HasData;
  // The terminal's acquisitions and data manager (the main window sets them; tests set their own).
  TRTDETerminalLinks Links;

private:
  // Keeps a running export's resource alive; remembers the resource's image, so that it is let go of
  // without the publisher, which may be freed by then.
  struct TPin : IResourcePublisher {
    std::string Image;
  };
  void ResourceFreed(TAVKBaseResource* Resource);
  void Unpin(std::map<TRtdPublisher*, std::unique_ptr<TPin>>::iterator It);
  std::map<TRtdPublisher*, std::unique_ptr<TPin>> fPins;
};

// The main window's export module as the terminal's (EInvalidCast when it is none).
TmdlNGRTDE* mdlRTDE();
