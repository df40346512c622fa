/*
 * Runs a streaming simulator and a real client against it, so tests can read live order books as
 * tables. The constructor connects and waits to be online, Open subscribes to one book and waits
 * for its first rows, and the destructor takes it all down in reverse. Waiting here also pumps
 * events, without which nothing would arrive.
 */
#include "SimStreamedBook.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QApplication>

#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
#include "streaming/tests/ClientSim.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngZLKResource.h"
#include "terminal/sources/tests/ZLKFakes.h"

namespace {

// A consumer that ignores every notice: AcquireQuotes and Release need one, while tests read the
// table itself.
class TBookWindow : public IResourceConsumer {
public:
  std::string ConsumerCaption() override { return "book"; }
  void Display() override {}
  void SetDelayed(bool) override {}
  void SetForbidden(bool) override {}
  void SetLastUrl(const std::string&) override {}
  void ResourceSwitched() override {}
  void ClosedByResource() override {}
};

std::string UsersFile() {
  // A writable array, because mkdtemp replaces the six X in place; each call gets a directory of
  // its own.
  char dir[] = "/tmp/sbookXXXXXX";
  std::string path = std::string(mkdtemp(dir)) + "/users.json";
  FILE* f = fopen(path.c_str(), "w");
  fputs(R"({"users":[{"login":"trader","passcode":"secret"}]})", f);
  fclose(f);
  return path;
}

} // namespace

struct TSimStreamedBook::TImpl {
  TClientSim Sim{{"--users", UsersFile()}};
  IRef<IVornaMarketsTree> Tree = BookTree();
  // Host must stay declared before Adapter, which keeps its address: members are destroyed in
  // reverse order.
  TZLKTestHost Host;
  std::unique_ptr<TZLKClient> Adapter = std::make_unique<TZLKClient>(&Host);
  TBookWindow Window;
  std::vector<TZLKQuotes*> Books;
};

TSimStreamedBook::TSimStreamedBook() : fImpl(std::make_unique<TImpl>()) {
  if (!fImpl->Sim.Started())
    return;
  std::string endPoint = "ws://127.0.0.1:" + std::to_string(fImpl->Sim.Ws) + "/";
  fImpl->Adapter->GetProfile = [endPoint](TZLKProfile& P) {
    P.EndPoint = endPoint;
    P.Domain = "DEMO"; // the simulator's anonymous domain
    return true;
  };
  // The constructor returns even if the wait runs out, so callers should check Online.
  if (fImpl->Adapter->Connect("", ""))
    Wait([this] { return Online(); }, 15000);
}

TSimStreamedBook::~TSimStreamedBook() {
  // Books are released while the adapter that made them still exists; the shared registry and tree
  // are cleared only after it is gone.
  for (TZLKQuotes* b : fImpl->Books)
    b->Release(&fImpl->Window);
  fImpl->Adapter.reset();
  ResourceManager().UnregisterAll();
  DropMarketsTree();
}

bool TSimStreamedBook::Online() const {
  return fImpl->Adapter && fImpl->Adapter->Client().Status() == TZelkorClient::csOnline;
}

TVekTable* TSimStreamedBook::Open(const std::string& Board, const std::string& Sec) {
  IRef<IVekContext> c(new TBookContext(1, Board, Sec));
  auto* book = dynamic_cast<TZLKQuotes*>(fImpl->Adapter->AcquireQuotes(&fImpl->Window, c.get()));
  if (!book)
    return nullptr;
  fImpl->Books.push_back(book);
  // The result of the wait is not checked: after the limit the table returned may be empty or
  // null.
  Wait([book] { return book->Table() && book->Table()->Records()->Count() > 0; });
  return book->Table();
}

bool TSimStreamedBook::Wait(const std::function<bool()>& Done, int LimitMs) {
  // Counts 10 per round instead of reading a clock, so the limit is approximate: with 20 it runs
  // three rounds, then fails at 30.
  for (int waited = 0; !Done(); waited += 10) {
    if (waited > LimitMs)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    PumpUntil(Done, 5);
  }
  return true;
}

int TSimStreamedBook::InfoPort() const { return fImpl->Sim.Process ? fImpl->Sim.Process->Number("info") : 0; }

int TSimStreamedBook::ControlPort() const { return fImpl->Sim.ControlPort; }
