/*
 * Takes the adapter from a login to an open markets tree and back to closed. A successful Connect
 * leaves it in dasStarting; the job built by MakeTreeJob runs on a worker, and its completion
 * passes the answer to TreeAnswered, which ends in dasOpen or dasFail. Disconnect goes through
 * dasFinishing, and TaskDone closes the adapter when the disconnect task comes back. SetState
 * reports each real change to the data manager's callback.
 */
#include "terminal/sources/ngAVKAdapter.h"

#include "grid/action/VekContext.h"
#include "support/wininet/VornaWinInet.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/sources/ngTask.h"

namespace {
// The markets tree; parsed on the main thread when it comes back.
class JGetMarketsTree : public TAVKJob {
public:
  explicit JGetMarketsTree(TAVKJobDoneEvent OnDone) : TAVKJob(std::move(OnDone)) { fType = qjtGetTree; }
  std::string GetUrl() override { return "index.xml?lang=ru"; }
  std::string ClassName() const override { return "JGetMarketsTree"; }
  // on the worker: the address the service's host resolves to (shown as the connection's server)
  void HandleJob(bool IsCache) override {
    // The cache pass comes before the query, so there is no answer address to resolve yet.
    if (IsCache) return;
    try {
      const std::string host = CrackUrl(AnswerQueryURI()).HostName;
      if (!host.empty()) fResolvedIp = GetIpByName(host);
    } catch (const std::exception&) {
      // an address that does not parse leaves the server unknown; the tree is still read
    }
  }
  std::string fResolvedIp;
};
} // namespace

TAVKDataAdapter::TAVKDataAdapter(TAVKClient& Client, TAVKResources* Resources, TVornaIface* Builder)
    : fClient(Client), fResources(Resources), fBuilder(Builder) {
  fClient.MakeTreeJob = [this](TAVKClient&) { return MakeTreeJob(this); };
  auto prev = fClient.OnTaskDone;
  fClient.OnTaskDone = [this, prev](TTask* t) {
    TaskDone(t);
    if (prev) prev(t);
  };
}

TAVKDataAdapter::~TAVKDataAdapter() {
  fClient.MakeTreeJob = nullptr;
  DataAdapterFreed(this);
}

std::unique_ptr<TAVKJob> TAVKDataAdapter::MakeTreeJob(TAVKDataAdapter* Adapter) {
  return std::make_unique<JGetMarketsTree>([Adapter](TAVKJob* Job) {
    // The address goes to the client first, because TreeAnswered may open the adapter and its
    // listeners could then ask for the server.
    if (auto* tree = dynamic_cast<JGetMarketsTree*>(Job); tree && !tree->fResolvedIp.empty())
      Adapter->fClient.SetResolvedIp(tree->fResolvedIp);
    Adapter->TreeAnswered(int(Job->AnswerCode()), Job->RawServerData(), Job->AnswerQueryURI());
  });
}

bool TAVKDataAdapter::Connect(const std::string& Login, const std::string& Password) {
  fFailedURI.clear();
  if (!fClient.Connect(Login, Password)) {
    SetState(dasClose);
    return false;
  }
  SetState(dasStarting);
  return true;
}

void TAVKDataAdapter::Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) {
  if (fState == dasClose) return;
  const TNGDataAdapterState before = fState;
  const bool wasConnected = fClient.ConnectedState();
  SetState(dasFinishing);
  // a session still loading its tree is ended too
  fClient.Disconnect(ClearPendingJobs, ShowLogon, CheckState && fClient.State() != vcsConnecting);
  if (wasConnected && !fClient.ConnectedState()) return; // the disconnect task closes it
  // A refused disconnect leaves the client connected and restores the earlier state, so listeners
  // see dasOpen, dasFinishing, dasOpen. A client that was not connected to begin with closes here.
  SetState(fClient.ConnectedState() ? before : dasClose);
}

void TAVKDataAdapter::TaskDone(TTask* Task) {
  if (dynamic_cast<TDisconnectTask*>(Task) && !OwnerClosesSession) {
    if (fClient.State() == vcsDisconnecting) fClient.StoreSessionData();
    SetState(dasClose);
  }
}

void TAVKDataAdapter::DataAdapterStateChanged() {
  if (!fClient.ConnectedState()) SetState(dasClose);
}

// HttpStatus need not be the tree query's own: when the sign-on after a 200 tree answer fails, the
// job carries the sign-on's code and URI, for example 401.
void TAVKDataAdapter::TreeAnswered(int HttpStatus, std::string_view Answer, const std::string& URI) {
  // An answer that arrives after a disconnect has moved the state on is dropped, so it cannot
  // reopen the adapter.
  if (fState != dasStarting) return;
  bool ok = fBuilder && BuildMarketsTree(*fBuilder, HttpStatus, Answer, fTree) && fTree.fTree;
  if (ok) {
    fClient.SetState(vcsConnected);
    SetState(dasOpen);
    return;
  }
  fFailedURI = URI;
  std::string why = fTree.Error.empty() ? "HTTP " + std::to_string(HttpStatus) : fTree.Error;
  Logger().Send(LOG_LEVEL_ERROR, "Markets tree failed: " + why + " (" + URI + ")");
  // This object lives only until the method returns, so a listener must copy what it wants to keep
  // from Reason.
  Exception e(why);
  SetState(dasFail, &e);
  if (OnTreeFailed) OnTreeFailed(HttpStatus, URI);
}

void TAVKDataAdapter::SetState(TNGDataAdapterState State, const Exception* Reason) {
  if (fState == State) return;
  fState = State;
  if (fOnStateChanged) fOnStateChanged(this, Reason);
}

TAVKQuotes* TAVKDataAdapter::AcquireQuotes(IResourceConsumer* Frame, IVekContext* Context) {
  if (!fResources) return nullptr;
  return fResources->AcquireQuotes(Frame, dynamic_cast<IVekBrowseContext*>(Context));
}

void TAVKDataAdapter::UpdateResource(TAVKBaseResource* Resource) {
  if (fResources && Resource) fResources->UpdateResource(Resource);
}
