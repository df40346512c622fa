#pragma once
// The information-service adapter "AVK" of the data manager over TAVKClient: its connect queues the
// markets-tree job; the tree's answer builds the shared markets tree (BuildMarketsTree) and opens the
// adapter, a failed tree fails it. Order books and updates go through the client's resources.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/sources/ngDataAdapter.h"
#include "terminal/sources/ngMarketsTree.h"

class TAVKClient;
class TAVKJob;
class TAVKResources;
class TTask;
class TVornaIface;

class TAVKDataAdapter : public TObject, public INGDataAdapter {
public:
  // Resources may be null (no order books then). Chains the client's MakeTreeJob and OnTaskDone.
  TAVKDataAdapter(TAVKClient& Client, TAVKResources* Resources, TVornaIface* Builder);
  ~TAVKDataAdapter() override;
  TAVKDataAdapter(const TAVKDataAdapter&) = delete;
  TAVKDataAdapter& operator=(const TAVKDataAdapter&) = delete;

  bool Connect(const std::string& Login, const std::string& Password) override;
  void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) override;
  std::string DataAdapterCode() override { return "AVK"; }
  TVornaDataAdapterStateChange GetDataAdapterStateChanged() override { return fOnStateChanged; }
  void SetDataAdapterStateChanged(TVornaDataAdapterStateChange Value) override { fOnStateChanged = std::move(Value); }
  TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) override;
  TNGDataAdapterState DataAdapterState() override { return fState; }
  void UpdateResource(TAVKBaseResource* Resource) override;

  // The tree job's answer (main thread): builds the tree, then opens or fails the adapter.
  void TreeAnswered(int HttpStatus, std::string_view Answer, const std::string& URI);
  const TMarketsTreeBuild& TreeBuild() const { return fTree; }
  // After the adapter failed on the tree: the answer's HTTP status and the query's URI.
  std::function<void(int HttpStatus, const std::string& URI)> OnTreeFailed;
  // The URI of the failed tree query, empty when none.
  const std::string& FailedURI() const { return fFailedURI; }
  // The markets-tree job the client queues after its connect task.
  static std::unique_ptr<TAVKJob> MakeTreeJob(TAVKDataAdapter* Adapter);
  // Set by an owner that closes the session when the disconnect task is done (the session's close
  // stores the session data) and then calls DataAdapterStateChanged; otherwise the adapter stores the
  // session data and closes by itself.
  bool OwnerClosesSession = false;
  // The client's state reported to the data manager: closed once the client is no longer connected.
  void DataAdapterStateChanged();

private:
  void SetState(TNGDataAdapterState State, const Exception* Reason = nullptr);
  void TaskDone(TTask* Task);

  TAVKClient& fClient;
  TAVKResources* fResources;
  TVornaIface* fBuilder;
  TNGDataAdapterState fState = dasClose;
  TVornaDataAdapterStateChange fOnStateChanged;
  TMarketsTreeBuild fTree;
  std::string fFailedURI;
};
