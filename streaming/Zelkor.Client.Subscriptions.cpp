// Subscriptions: the parameter check that builds keys and selectors, SUBSCRIBE and UNSUBSCRIBE, packets
// ordered by sequence number and delivered on the owner thread, renewal after reconnects.
#include "streaming/Zelkor.Client.h"

#include "platform/rtl/SysUtils.h"
#include "store/values/FixedVariant.h"

#include <chrono>

namespace {

// How far the owner may fall behind the worker (see AwaitOwner): far above what a live book or trades
// stream keeps waiting, far below what a flood would pile up.
constexpr int64_t kBacklogPackets = 4096;
constexpr int64_t kBacklogBytes = 16 << 20;

// Texts made with these settings go into keys and selectors, so they must not follow the machine's
// locale: 1234.5 stays 1234.5 and never becomes 1.234,5.
const TFormatSettings& ValueSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings s = FormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator.clear();
    return s;
  }();
  return settings;
}

// Appends Name='Text', joining terms with " and ". A quote inside Text is doubled, so O'Neil
// becomes 'O''Neil' and does not end the literal early.
void AddTerm(std::string& Selector, const std::string& Name, const std::string& Text) {
  if (!Selector.empty()) Selector += " and ";
  Selector += Name;
  Selector += "='";
  for (char c : Text) {
    if (c == '\'') Selector += '\'';
    Selector += c;
  }
  Selector += '\'';
}

template <class T>
IRef<TFutureEngine::TFuture<T>> FailedFuture(TFutureEngine* Engine, const EZelkorError& E) {
  IRef<TFutureEngine::TFuture<T>> f(new TFutureEngine::TFuture<T>(Engine, 0));
  f->SetFailed(E);
  return f;
}

// Tells SubscriptionDone whether a failed renewal stays in the map. The message text matters: an
// EFutureCancelled with other words gives false, as does a missing reason, and the subscription is
// dropped.
bool IsRenewalKept(const std::exception_ptr& Reason) {
  // A renewal that only lost its connection is sent again at the next log-on.
  try {
    if (Reason) std::rethrow_exception(Reason);
  } catch (const EFutureCancelled& e) {
    return e.Message == "Cancelled";
  } catch (const EZelkorError& e) {
    return e.Code == "error.resource.offline";
  } catch (...) {
  }
  return false;
}

} // namespace

// ---- subscription object

TZelkorClient::TSubscription::TSubscription(TZelkorClient* Client, uint32_t aReqNum,
                                            const TZelkorSource& Source, std::string Key,
                                            std::string Selector)
    : TRequest(Client, aReqNum, Source), fFilter(std::move(Selector)), fUnique(std::move(Key)) {}

void TZelkorClient::TSubscription::Deliver(const IRef<IZelkorPacket>& Packet, int64_t SeqNum) {
  fSeqNum = SeqNum;
  if (fCallback) fCallback(IRef<IZelkorSubscription>(this), Packet);
}

// Updates are queued again until a snapshot arrives. fRetried is left as it is, because Overrun
// relies on it to avoid retrying without end.
void TZelkorClient::TSubscription::Restart() {
  fBaseline = false;
  fStale = 0;
  fQueuedBytes = 0;
  fUpdates.reset();
}

// Before the first snapshot updates are queued; afterwards a packet is delivered unless its number
// is below the last delivered one. Snapshot 10 with 8, 10 and 11 queued delivers the snapshot,
// skips 8, then delivers 10 and 11. False means that a cap was passed, and DeliverPacket then
// calls Overrun.
bool TZelkorClient::TSubscription::Process(const IRef<IZelkorPacket>& Packet, const TStructureRef& Meta,
                                           TQueueCap Cap, uint64_t Size) {
  int64_t seq = Packet->GetSeqNumber().AsInt64();
  TZelkorRecipe recipe = Packet->GetProcessAs();
  fMeta = Meta;
  if (recipe == zlkr_Snapshot && fRenewed) {
    // the stream was subscribed again: its numbers start over
    fRenewed = false;
    Restart();
  }
  if (!fBaseline) {
    if (recipe != zlkr_Snapshot) {
      if (!fUpdates) fUpdates = std::make_unique<std::vector<IRef<IZelkorPacket>>>();
      fUpdates->push_back(Packet);
      fQueuedBytes += Size;
      // A cap may be reached but not passed: with Cap.Packets at 3, the fourth queued update
      // returns false.
      return fUpdates->size() <= Cap.Packets && fQueuedBytes <= Cap.Bytes;
    }
    // the first snapshot sets the baseline, whatever its number
    fBaseline = true;
    fStale = 0;
    fQueuedBytes = 0;
    std::unique_ptr<std::vector<IRef<IZelkorPacket>>> queued = std::move(fUpdates);
    Deliver(Packet, seq);
    if (queued)
      for (auto& p : *queued) {
        int64_t s = p->GetSeqNumber().AsInt64();
        // Deliver raises fSeqNum as the loop runs, so the queue is also checked against itself:
        // after snapshot 10, queued 12 then 11 delivers 12 and skips 11.
        if (s >= fSeqNum) Deliver(p, s);
      }
    return true;
  }
  // An equal number passes. fStale counts the lower ones in a row, since a delivered packet sets
  // it back to 0.
  if (seq < fSeqNum) return ++fStale <= Cap.Packets; // a stream stuck behind its baseline overruns too
  fStale = 0;
  // An update past the baseline allows Overrun one new retry later; a snapshot alone does not.
  if (recipe != zlkr_Snapshot) fRetried = false; // the stream moves on
  Deliver(Packet, seq);
  return true;
}

// ---- parameters

std::string TZelkorClient::ValueText(const Variant& Value) {
  if (VarIsFixed(Value)) return FixedToStr(VarToFixed(Value), ValueSettings(), false);
  switch (Value.VType()) {
  // An empty text still counts as a given value: Verify writes name='' into the selector and a
  // bare dot into the key.
  case varEmpty:
  case varNull:
  case varDate:
    return {};
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
    return std::to_string(Value.AsInt64());
  case varUInt64:
    return std::to_string(Value.AsUInt64());
  case varSingle:
  case varDouble:
  case varCurrency:
    return FloatToStrF(Value.AsDouble(), ffGeneral, 15, 0, ValueSettings());
  case varBoolean:
    return Value.AsBoolean() ? "Y" : "N";
  default:
    return VarToStr(Value);
  }
}

// Parameters are walked in the order the source declares them, so the caller's order does not
// change the key. For Prices.Book with symbol EURUSD and an optional depth that defaults to 5, the
// key becomes Prices.Book.EURUSD.5 and the selector symbol='EURUSD' and depth='5'. Defaults are
// written back to Values.
void TZelkorClient::Verify(const TZelkorSource& Source, TZelkorValues& Values, std::string& Key,
                           std::string& Selector) {
  for (const auto& p : Source.Params()) {
    const TZelkorParam& param = *p;
    if (TZelkorValue* v = Values.Find(param.Name())) {
      std::string text = ValueText(v->Value());
      AddTerm(Selector, param.Name(), text);
      Key += "." + text;
    } else if (!param.Optional()) {
      throw EInvalidOperation("Missing required parameter \"" + param.Name() + "\"");
    } else if (!param.DefValue().empty()) {
      Values.Put(param.Name(), Variant(param.DefValue()));
      AddTerm(Selector, param.Name(), param.DefValue());
      Key += "." + param.DefValue();
    }
  }
}

// Throws unless a structure is held and the status is csOnline or csFailed; an unknown name gives
// null. Become drops the structure after reporting csFailed, so that status serves calls made from
// the event handler. The pointer belongs to the structure.
const TZelkorSource* TZelkorClient::Search(const std::string& Engine, const std::string& Source) const {
  if (!fStructure || (fStatus != csOnline && fStatus != csFailed)) throw EInvalidOperation("Invalid status");
  const TZelkorEngine* engine = fStructure->Find(Engine);
  return engine ? engine->Resources().Find(Source) : nullptr;
}

// ---- open, renew, drop

IRef<TZelkorClient::TSubscriptionFuture>
TZelkorClient::Open(const std::string& Engine, const std::string& Source, const TZelkorValues* Params) {
  using TTyped = TFuture<IRef<IZelkorSubscription>>;
  // A wrong status or a missing required parameter throws from Open; an unknown resource, a wrong
  // method or being offline comes back as a failed future.
  const TZelkorSource* source = Search(Engine, Source);
  std::string name = Engine + "." + Source;
  if (!source)
    return FailedFuture<IRef<IZelkorSubscription>>(
        this, EZelkorError("error.resource.invalid", "Resource \"" + name + "\" not found"));
  if (source->Method() != zlkm_Stream)
    return FailedFuture<IRef<IZelkorSubscription>>(
        this, EZelkorError("error.resource.invalid", "Resource \"" + name + "\" wrong usage"));
  TZelkorValues values;
  if (Params) values.Assign(*Params);
  std::string key = name, selector;
  Verify(*source, values, key, selector);

  TSubscription* sub;
  IRef<TTyped> future;
  {
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    auto it = fSubscriptions.find(key);
    // The same key shares one subscription. While its SUBSCRIBE is unanswered the caller gets the
    // same future, afterwards a new one that is already done.
    if (it != fSubscriptions.end()) {
      if (IRef<TFuture<>> pending = SearchPending(key))
        return IRef<TTyped>(static_cast<TTyped*>(pending.get()));
      IRef<TTyped> done(new TTyped(this, it->second->ReqNum()));
      done->SetResult(IRef<IZelkorSubscription>(it->second));
      return done;
    }
    if (fStatus == csFailed)
      return FailedFuture<IRef<IZelkorSubscription>>(
          this, EZelkorError("error.resource.offline", "Cannot open \"" + name + "\": offline"));
    future = CreateFuture<IRef<IZelkorSubscription>>();
    sub = new TSubscription(this, future->ReqNum(), *source, key, selector);
    sub->fParams = values;
    fSubscriptions[key] = sub;
  }
  SendSubscribe(*sub, name, false, future);
  return future;
}

void TZelkorClient::SendSubscribe(TSubscription& Subscription, const std::string& Destination, bool Renewal,
                                  const IRef<TFuture<IRef<IZelkorSubscription>>>& Future) {
  TFuture<IRef<IZelkorSubscription>>* future = Future.get();
  TStompFrame frame("SUBSCRIBE");
  frame.SetHeader("destination", Destination);
  frame.SetHeader("selector", Subscription.fFilter);
  frame.SetHeader("id", Subscription.fUnique);
  frame.SetHeader("receipt", Subscription.fUnique);
  future->Tag = intptr_t(&Subscription);
  std::string key = Subscription.fUnique;
  TSubscription* sub = &Subscription;
  // The key is captured by value because the subscription may be gone when this runs;
  // SubscriptionDone compares the pointer before using it.
  future->OnDone = [this, key, sub, Renewal](TFuture<>* F) { SubscriptionDone(F, key, sub, Renewal); };
  IRef<TFuture<>> plain(future);
  // The entry and OnDone must be in place before the worker gets the frame, or a quick answer
  // would find nothing to complete.
  CreatePending(key, plain);
  TBytes bytes = frame.ToBuffer();
  ToWorker([this, bytes = std::move(bytes), plain, key] { SendTask(bytes, plain, key); }, true);
}

// Become calls this on csOnline, when Search accepts the status. Subscriptions whose resource has
// left the structure are erased here and detached after the lock is released.
void TZelkorClient::Resubscribe() {
  std::vector<TSubscription*> gone;
  {
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    for (auto it = fSubscriptions.begin(); it != fSubscriptions.end();) {
      TSubscription* sub = it->second;
      const TZelkorSource* source = Search(sub->fEngine, sub->fSource);
      if (!source) {
        gone.push_back(sub);
        it = fSubscriptions.erase(it);
        continue;
      }
      ++it;
      // An unanswered SUBSCRIBE for this key is left alone, as a second would need the same
      // pending entry.
      if (SearchPending(sub->fUnique)) continue;
      sub->fRenewed = true;
      SendSubscribe(*sub, sub->fEngine + "." + sub->fSource, true, CreateFuture<IRef<IZelkorSubscription>>());
    }
  }
  for (TSubscription* sub : gone)
    sub->Detach();
}

void TZelkorClient::SubscriptionDone(TFuture<>* Future, const std::string& Key, TSubscription* Subscription,
                                     bool Renewal) {
  if (fDestroying || Future->Success()) return;
  if (Renewal && IsRenewalKept(Future->Reason())) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    auto it = fSubscriptions.find(Key);
    // Another subscription may hold the key by now, so the stored pointer must be this one.
    if (it == fSubscriptions.end() || it->second != Subscription) return;
  }
  DropSubscription(Subscription);
}

// Erasing stops further packets, as DeliverPacket looks the key up each time. Detach comes last,
// outside the lock and after fUnique has been read.
void TZelkorClient::DropSubscription(TSubscription* Subscription) {
  {
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    fSubscriptions.erase(Subscription->fUnique);
    if (Active()) {
      TStompFrame frame("UNSUBSCRIBE");
      frame.SetHeader("id", Subscription->fUnique);
      TBytes bytes = frame.ToBuffer();
      ToWorker([this, bytes = std::move(bytes)] { SendTask(bytes, nullptr, std::string()); }, true);
    }
  }
  Subscription->Detach();
}

bool TZelkorClient::Release(TManagedObject* Obj) {
  auto* sub = dynamic_cast<TSubscription*>(Obj);
  if (!sub) return false;
  if (GetCurrentThreadId() == OwnerThread()) {
    if (!fDestroying) DropSubscription(sub);
    return false;
  }
  // The last user reference went on another thread: the owner thread decides, if nobody took it again.
  std::string key = sub->fUnique;
  // The object may be gone when this runs, so RefCount is read only after the map has shown that
  // the same pointer is still entered. A count other than 1 leaves the subscription alone.
  Execute([this, key, sub] {
    if (fDestroying) return;
    {
      std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
      auto it = fSubscriptions.find(key);
      if (it == fSubscriptions.end() || it->second != sub || sub->RefCount() != 1) return;
    }
    DropSubscription(sub);
  });
  return false;
}

size_t TZelkorClient::SubscriptionCount() {
  std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
  return fSubscriptions.size();
}

// ---- packets

void TZelkorClient::HandleMessage(const TStompFrame& Frame) {
  // Runs on the worker. The first message for a key also completes its pending SUBSCRIBE; the
  // packet is parsed here and posted to the owner thread, which orders it and calls the user.
  std::string key = Frame.GetHeader("subscription");
  const TZelkorSource* source = nullptr;
  bool found = false;
  IRef<TFuture<>> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    auto it = fSubscriptions.find(key);
    TSubscription* sub = it == fSubscriptions.end() ? nullptr : it->second;
    if (sub) {
      found = true;
      if (fWorkerStructure)
        if (const TZelkorEngine* engine = fWorkerStructure->Find(sub->fEngine))
          source = engine->Resources().Find(sub->fSource);
    }
    TPending entry;
    if (TakePending(key, entry)) pending = entry.Future;
    // the reference is taken under the lock, while the subscription cannot go
    if (pending && sub && !entry.Source)
      static_cast<TFuture<IRef<IZelkorSubscription>>*>(pending.get())
          ->SetResult(IRef<IZelkorSubscription>(sub));
  }
  if (pending && !pending->IsDone()) pending->SetFailed(EFutureException("Subscription not found"));
  if (!found || !source) return;
  try {
    IRef<IZelkorPacket> packet = TZelkorPacket::Parse(source, Frame.Content());
    TStructureRef meta = fWorkerStructure;
    uint64_t size = Frame.Content().size();
    // Counted before posting, so OwnerTook cannot subtract a packet that was not yet added.
    fOwnerBacklog.fetch_add(1, std::memory_order_relaxed);
    fOwnerBacklogBytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    // The structure travels with its packet, because fWorkerStructure may be reset before the
    // owner runs this.
    Execute([this, key, packet, meta, size] {
      OwnerTook(size);
      DeliverPacket(key, packet, meta, size);
    });
  } catch (...) {
    // a packet that cannot be read is dropped; the stream goes on
  }
  AwaitOwner();
}

bool TZelkorClient::OwnerBehind(int64_t Packets, int64_t Bytes) const {
  return fOwnerBacklog.load(std::memory_order_relaxed) > Packets ||
         fOwnerBacklogBytes.load(std::memory_order_relaxed) > Bytes;
}

// Called before DeliverPacket, so a callback that throws cannot leave its packet counted. Notice
// is given only during a wait, once both counts are down to half.
void TZelkorClient::OwnerTook(uint64_t Size) {
  fOwnerBacklog.fetch_sub(1, std::memory_order_relaxed);
  fOwnerBacklogBytes.fetch_sub(int64_t(Size), std::memory_order_relaxed);
  if (fAwaitingOwner.load(std::memory_order_acquire) && !OwnerBehind(kBacklogPackets / 2, kBacklogBytes / 2)) {
    std::lock_guard<std::mutex> lock(fBacklogLock);
    fBacklogDrained.notify_one();
  }
}

// At 4097 waiting packets the worker stops here and goes on at 2048, provided the bytes are down
// to 8 MiB too. The gap avoids a stop on each packet.
void TZelkorClient::AwaitOwner() {
  if (!OwnerBehind(kBacklogPackets, kBacklogBytes)) return;
  std::unique_lock<std::mutex> lock(fBacklogLock);
  fAwaitingOwner.store(true, std::memory_order_release);
  // the slices bound how late a Close or a lost notice is seen
  while (OwnerBehind(kBacklogPackets / 2, kBacklogBytes / 2) && !fStopping.load() && Active())
    fBacklogDrained.wait_for(lock, std::chrono::milliseconds(10));
  fAwaitingOwner.store(false, std::memory_order_release);
}

void TZelkorClient::DeliverPacket(const std::string& Key, const IRef<IZelkorPacket>& Packet,
                                  const TStructureRef& Meta, uint64_t Size) {
  IRef<IZelkorSubscription> keep; // holds the subscription while its callback runs
  TSubscription* sub = nullptr;
  {
    // The subscription may have been dropped while the packet was queued, which discards the
    // packet. The lock ends before Process, so user callbacks run without it.
    std::lock_guard<std::recursive_mutex> lock(fSubscriptionLock);
    auto it = fSubscriptions.find(Key);
    if (it == fSubscriptions.end()) return;
    sub = it->second;
    keep = IRef<IZelkorSubscription>(sub);
  }
  if (!sub->Process(Packet, Meta, {fOptions->MaxQueuedUpdates, fOptions->MaxQueuedBytes}, Size)) Overrun(sub);
}

void TZelkorClient::Overrun(TSubscription* Subscription) {
  // The first overrun subscribes again; the next gives up unless Process has cleared fRetried in
  // between. An inactive client gives up at once.
  if (!Subscription->fRetried && Active()) {
    // once: UNSUBSCRIBE, then SUBSCRIBE again; the next snapshot starts the stream over
    Subscription->fRetried = true;
    Subscription->Restart();
    if (SearchPending(Subscription->fUnique)) return;
    // Posted ahead of the new SUBSCRIBE, because both use the same id.
    TStompFrame frame("UNSUBSCRIBE");
    frame.SetHeader("id", Subscription->fUnique);
    TBytes bytes = frame.ToBuffer();
    ToWorker([this, bytes = std::move(bytes)] { SendTask(bytes, nullptr, std::string()); }, true);
    Subscription->fRenewed = true;
    SendSubscribe(*Subscription, Subscription->fEngine + "." + Subscription->fSource, true,
                  CreateFuture<IRef<IZelkorSubscription>>());
    return;
  }
  EZelkorError reason("error.subscription.overrun",
                      "Subscription \"" + Subscription->fUnique + "\" given up: more than " +
                          std::to_string(fOptions->MaxQueuedUpdates) + " packets or " +
                          std::to_string(fOptions->MaxQueuedBytes) +
                          " bytes without a usable snapshot, also after subscribing again");
  Subscription->fFailReason = reason.Message;
  // This reference keeps the object alive through DropSubscription, since fFailed is read and
  // called afterwards.
  IRef<IZelkorSubscription> keep(Subscription);
  DropSubscription(Subscription);
  if (Subscription->fFailed) Subscription->fFailed(keep, reason);
}
