// Updating: the timer's refresh by kind, the completion handlers and the securities' dependants.
#include <algorithm>

#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngStorage.h"

namespace {

// Writes between FreezeControls and UnlockControls (unlocked when writing fails too).
class TFreeze {
public:
  // A null table is accepted, so callers with a resource that has no table can still open the
  // guard; both ends then do nothing.
  explicit TFreeze(TVekTable* t) : fTable(t) {
    if (fTable) fTable->FreezeControls();
  }
  ~TFreeze() {
    if (fTable) fTable->UnlockControls();
  }

private:
  TVekTable* fTable;
};

// Replaces the whole state set, so an earlier brsUpdating mark is dropped along with the rest. A
// caller that must keep the other states edits the set, as AddUpdating does.
void SetLoaded(TAVKBaseResource* r) {
  r->SetStates({brsLoaded});
}

void AddUpdating(TAVKBaseResource* r) {
  TResourceStates s = r->States();
  r->SetStates(s.Include(brsUpdating));
}

// Where the page after this one starts: the page's own start plus the rows it brought.
int32_t NextStart(TAVKJob* Job, int32_t RecsLoaded) {
  // An absent or null START counts as 0, the first page. With START 200 and 100 rows loaded, the
  // next page starts at 300; the result is a row offset, not a page number.
  const TVekParam* start = Job->Params().Find("START");
  return (start && !start->Value().IsNull() ? start->Value().AsInteger() : 0) + RecsLoaded;
}

// A null row, column or cell gives an empty string, the same answer PacketText gives for an empty
// buffer, so two empty cells compare as equal.
std::string CellText(TVekRecord* Row, TVekColumn* Col) {
  if (!Row || !Col || Row->IsNullC(Col)) return {};
  return VarToStrDef(Row->ValueC(Col), "");
}

// A packet's value as text in the column's form (empty for an empty cell).
std::string PacketText(const TRowPacket& P, int Index, TVekColumn* Col) {
  // Index is the column's position in the answer, not in the table. The packet's buffer there
  // holds raw bytes whose meaning depends on the column's type.
  const std::string* b = P.Buffer(Index);
  if (!b || !Col) return {};
  switch (Col->DataType()) {
  case dtInt32:
    // The length test keeps the cast from reading past a short buffer; fewer than 4 bytes count as
    // an empty cell, and fewer than 8 in the 64-bit case below.
    return b->size() >= 4 ? std::to_string(*reinterpret_cast<const int32_t*>(b->data())) : std::string();
  case dtInt64:
    return b->size() >= 8 ? std::to_string(*reinterpret_cast<const int64_t*>(b->data())) : std::string();
  case dtChar:
  case dtAnsiString:
    // Going through c_str() cuts the text at its first zero byte, so padding after the terminator
    // can't spoil a comparison; the rest is converted from ANSI to UTF-8.
    return AnsiToUtf8(AnsiString::FromBytes(std::string(b->c_str())));
  default:
    return *b;
  }
}

} // namespace

// One answer's rows under one freeze with the mapped columns; an answer without rows is counted.
template <class F> void TAVKResources::WriteRows(TAVKTableResource* Res, TTableJob* Job, F Write) {
  // Without a table nothing is written or counted, and the packets stay in the job.
  TVekTable* t = Res->Table();
  if (!t) return;
  TFreeze freeze(t);
  // The list runs parallel to the answer's columns and may hold nulls where the table has no
  // matching column, so Write has to keep the positions and test the entries.
  std::vector<TVekColumn*> cols = TVornaIface::ColumnsByRails(t, Job->TableColumns());
  TTableDataContainer& data = Job->TableData();
  if (data.Count() == 0) {
    // Counts empty answers in a row, since an answer with rows sets it back to 0 below.
    // CheckSecsHealth reads the count to find a sequence number that has run ahead.
    Res->SetEmptyReplyCount(Res->EmptyReplyCount() + 1);
    return;
  }
  Write(t, cols, data);
  // Cleared after Write, so a later step that looks at the same job finds no rows and can't store
  // them twice.
  data.Clear();
  Res->SetEmptyReplyCount(0);
}

// The common start of a completion: the trace line, the job's resource (still registered) and kind.
template <class R, class J> bool TAVKResources::TakeJob(TAVKJob* Job, R*& Res, J*& Kind) {
  // Both out parameters are assigned in any case, null where the job or its resource is of another
  // type. They may be used only after a true result; a false one means the handler should leave
  // the answer alone.
  Logger().Send(LOG_LEVEL_TRACE, "AVK Client Handle Event OnDone: Job \"" + Job->LogCaption() + "\"");
  auto* rj = dynamic_cast<IResourceJob*>(Job);
  Res = rj ? dynamic_cast<R*>(rj->JobResource()) : nullptr;
  Kind = dynamic_cast<J*>(Job);
  return Res && Kind;
}

// ---- timer
namespace {
// Picks the registered resources of type T that are due at this second. Force is false here, so a
// lonely resource is passed over until someone uses it again.
template <class T> void TimerPass(TAVKResources& R, int Second, const char* Trace) {
  Logger().Send(LOG_LEVEL_TRACE, Trace);
  ResourceManager().ForEachResource<T>([&](T* r) {
    if (r->TimeToUpdate(Second)) R.DoUpdateResource(r, false);
  });
}
} // namespace

void TAVKResources::UpdateNews(int s) {
  TimerPass<TAVKNews>(*this, s, "UpdateNews");
}
void TAVKResources::UpdateHistory(int s) {
  TimerPass<TAVKHistory>(*this, s, "UpdateHistory");
}
void TAVKResources::UpdateSecs(int s) {
  TimerPass<TAVKSecs>(*this, s, "UpdateSecs");
}
void TAVKResources::UpdateTrades(int s) {
  TimerPass<TAVKTrades>(*this, s, "UpdateTrades");
}
void TAVKResources::UpdateQuotes(int s) {
  TimerPass<TAVKQuotes>(*this, s, "UpdateQuotes");
}
void TAVKResources::UpdateTornovers(int s) {
  TimerPass<TAVKTurnover>(*this, s, "UpdateTornovers");
}
void TAVKResources::UpdateCandles(int s) {
  TimerPass<TAVKCandles>(*this, s, "UpdateCandles");
}

// Chooses the request by the resource's type. Force lifts only the lonely test: a resource that
// isn't refreshable is refused even on a manual refresh.
void TAVKResources::DoUpdateResource(TAVKBaseResource* Res, bool Force) {
  if (!Res->Refreshable() || (!Force && Res->Lonely())) return;
  Logger().Send(LOG_LEVEL_TRACE, "Do Update Resource \"" + Res->MyNameIs() + "\"");
  // A resource whose securities table is a pseudo one gets no request of its own.
  if (auto* c = dynamic_cast<TAVKSecs*>(Res->Correspondent()); c && c->Pseudo()) return;
  std::unique_ptr<TAVKJob> job;
  if (auto* secs = dynamic_cast<TAVKSecs*>(Res)) {
    // A table allowed to have no static data needs no query: it is declared loaded on the spot.
    // The version must be set before UpdateDependencies, which hands DataVersion() on to the
    // dependants, and the waiting jobs are released because no answer will come to release them.
    if (AllowEmptyStatics(secs)) {
      secs->SetDataVersion(10);
      UnDelayJobs(secs);
      UpdateDependencies(secs);
      SetLoaded(secs);
      return;
    }
    job = SecsJob(secs, false);
  } else if (auto* n = dynamic_cast<TAVKNews*>(Res)) {
    // The news job comes from a callback that may be unset; job then stays null and the resource
    // keeps its states.
    if (MakeNewsJob) job = MakeNewsJob(n, Done(&TAVKResources::OnAvkNewsUpdating));
  } else if (auto* h = dynamic_cast<TAVKHistory*>(Res)) {
    job = HistDatesJob(h);
  } else if (auto* t = dynamic_cast<TAVKTrades*>(Res)) {
    job = TradesJob(t);
  } else if (auto* q = dynamic_cast<TAVKQuotes*>(Res)) {
    job = QuotesJob(q);
  } else if (auto* u = dynamic_cast<TAVKTurnover*>(Res)) {
    job = TurnoverJob(u);
  } else if (auto* c = dynamic_cast<TAVKCandles*>(Res)) {
    job = CandlesJob(c);
  }
  // a listing (or a kind without a job) is never marked updating
  if (!job) return;
  // Added to the present states, so a loaded resource stays loaded while it refreshes. The
  // completion handlers take the mark off again, mostly through SetLoaded.
  AddUpdating(Res);
  Enqueue(std::move(job));
}

// Needs a connection and a table resource that already has a data version; a negative version
// marks one that hasn't taken its first yet. Setting the version to 0 makes the coming answer be
// judged against 0 rather than against the version now shown.
void TAVKResources::ManualRefresh(TAVKBaseResource* Res) {
  Logger().Send(LOG_LEVEL_TRACE, "Manual Refresh for resource \"" + Res->MyNameIs() + "\"");
  if (!fClient.ConnectedState()) return;
  auto* t = dynamic_cast<TAVKTableResource*>(Res);
  if (!t || t->DataVersion() < 0) return;
  t->SetDataVersion(0);
  DoUpdateResource(t, true);
}

// ---- securities and their dependants
void TAVKResources::UnDelayJobs(TAVKSecs* Res) {
  // Sends the jobs that waited for this securities table, last added first: A, B, C leave as C, B,
  // A. A job is taken off the list before Enqueue gets it, so the loop stays valid even if the
  // list changes during that call.
  Logger().Send(LOG_LEVEL_TRACE, "Start Delayed Job for \"" + Res->TAVKBaseResource::LogCaption() + "\" ");
  auto& list = Res->DelayedJobs();
  while (!list.empty()) {
    std::unique_ptr<TAVKJob> job = std::move(list.back());
    list.pop_back();
    Logger().Send(LOG_LEVEL_TRACE,
                  "Starting Job for \"" + Res->TAVKBaseResource::LogCaption() + "\": " + job->LogCaption());
    Enqueue(std::move(job));
  }
}

// The first call after loading only records the version: with MaxDepDV -1 and DataVersion 5,
// MaxDepDV becomes 5 and no job is sent. Later calls push the version into the dependent tables,
// reset their sequence numbers and request them again.
void TAVKResources::UpdateDependencies(TAVKSecs* Res) {
  if (Res->Pseudo()) {
    Logger().Send(LOG_LEVEL_TRACE,
                  "Break Update Dependencies \"" + Res->MyNameIs() + "\" - Resource is pseudo");
    return;
  }
  Logger().Send(LOG_LEVEL_TRACE, "Do Update Dependencies \"" + Res->MyNameIs() + "\"");
  LogQuery("Updating secs dependencies");
  if (Res->MaxDepDV() < 0) {
    Logger().Send(LOG_LEVEL_TRACE,
                  Format("Switching MaxDep Data Version of %s: %s from %d to %d",
                         {Res->ClassName(), Res->SecCode(), Res->MaxDepDV(), Res->DataVersion()}));
    Res->SetMaxDepDV(Res->DataVersion());
  } else {
    // Works on a copy, because the calls in the loop may change the dependency list. The
    // registration test then skips a dependant that went away in the meantime, before its pointer
    // is used.
    for (TAVKBaseResource* d : std::vector<TAVKBaseResource*>(Res->Dependencies())) {
      if (!ResourceManager().IsRegistered(d)) continue;
      auto* t = dynamic_cast<TAVKTableResource*>(d);
      if (!t) continue;
      Logger().Send(LOG_LEVEL_TRACE,
                    Format("Switching Data Version of %s: %s from %d to %d",
                           {t->ClassName(), t->SecCode(), t->DataVersion(), Res->DataVersion()}));
      LogQuery(
          Format("Switching DV of %s: %s from to %d", {t->ClassName(), t->SecCode(), Res->DataVersion()}));
      // The version goes in before the request is made, so that an answer of this same version
      // isn't taken for yet another change, which would start the reload again.
      t->SetDataVersion(Res->DataVersion());
      t->SetSeqNum(-1);
      if (auto* tr = dynamic_cast<TAVKTrades*>(t)) {
        // Trades restart from 0 instead of -1: OnAvkTradesUpdating takes 0 together with a nonzero
        // number in the answer as the sign to clear the table before storing.
        tr->SetSeqNum(0);
        Enqueue(TradesJob(tr));
      } else if (auto* q = dynamic_cast<TAVKQuotes*>(t)) {
        Enqueue(QuotesJob(q));
      } else if (auto* h = dynamic_cast<TAVKHistory*>(t)) {
        Enqueue(HistDatesJob(h));
      }
    }
    // Candles follow in a second pass, after the table resources have been requested. They get a
    // new request but no version or sequence number from here.
    for (TAVKBaseResource* d : std::vector<TAVKBaseResource*>(Res->Dependencies()))
      if (auto* c = dynamic_cast<TAVKCandles*>(d); c && ResourceManager().IsRegistered(c))
        Enqueue(CandlesJob(c));
  }
  LogQuery("Secs dependencies updating done");
}

// Asks the securities table to catch up when a dependant has seen a newer version. With MaxDepDV 5
// and a dependant at 6, MaxDepDV becomes 6, one securities job is sent and the result is true; the
// next dependant at 6 gets false, so one version causes one reload. On true the caller drops its
// rows, because UpdateDependencies will request them again.
bool TAVKResources::RebuildCorrespondent(TAVKTableResource* Res) {
  LogQuery("Rebuilding correspondent?");
  auto* c = dynamic_cast<TAVKSecs*>(Res->Correspondent());
  if (!c || c->MaxDepDV() < 0 || c->MaxDepDV() >= Res->DataVersion()) return false;
  LogQuery("Hell yeah!");
  c->SetMaxDepDV(Res->DataVersion());
  Enqueue(SecsJob(c, false));
  return true;
}

// Gives up the jobs waiting for a securities table that came back empty, and the resources behind
// them. False means nothing was touched: no job was waiting, or the table has rows. True leaves
// Res itself alive; the caller decides on it.
bool TAVKResources::DeleteDelayedResources(TAVKSecs* Res) {
  if (Res->DelayedJobs().empty() || (Res->Table() && Res->Table()->Records()->Count() > 0)) return false;
  // The jobs move to a local list first, so the resource no longer holds them while messages are
  // shown and resources are deleted.
  std::vector<std::unique_ptr<TAVKJob>> jobs = std::move(Res->DelayedJobs());
  Res->DelayedJobs().clear();
  std::vector<int32_t> victims;
  std::string list;
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
    TAVKJob* j = it->get();
    if (j->QType() != qjtGetSecs && j->QType() != qjtGetTrades && j->QType() != qjtGetQuotes &&
        j->QType() != qjtGetBorders)
      continue;
    auto* rj = dynamic_cast<IResourceJob*>(j);
    TAVKBaseResource* r = rj ? rj->JobResource() : nullptr;
    if (!r) continue;
    auto* t = dynamic_cast<TAVKTableResource*>(r);
    std::string code = t ? t->SecCode() : std::string();
    // Ids are kept rather than pointers: showing the error or deleting one victim may free
    // another, so the resource is looked up anew right before its deletion.
    victims.push_back(r->ResId());
    list += Format(Translator().Translate("AvkConst", "Victim", "%s: ticker %s"),
                   {r->MyNameIs(),
                    code.empty() ? Translator().Translate("AvkConst", "NoTicker", "<no>") : code}) +
            "\n";
  }
  if (!list.empty())
    ShowResourceError(Format(Translator().Translate(
                                 "AvkConst", "CorrError",
                                 "Unable to load required securities table (boardid '%s') for resources:"),
                             {ResourceManager().SmartResourceTitle(Res)}) +
                      "\n" + list +
                      Translator().Translate("AvkConst", "CorrError2", "Loading will be cancelled."));
  // The jobs go first because they refer to the resources deleted below.
  jobs.clear();
  for (int32_t id : victims)
    DeleteResource(ResourceManager().ResourceById(id));
  return true;
}

// Runs its checks when the second is a multiple of 10. Both passes walk a snapshot and test
// registration again, since handling one resource may remove others.
void TAVKResources::CheckSecsHealth(int Second) {
  if (Second % 10 != 0) return;
  auto secs = ResourceManager().Snapshot<TAVKSecs>();
  for (auto it = secs.rbegin(); it != secs.rend(); ++it) {
    if (!ResourceManager().IsRegistered(*it)) continue;
    auto* s = static_cast<TAVKSecs*>(*it);
    if (s->HadSeqNumOverrun()) {
      // A failure is swallowed so the other tables still get their turn. The flag below is cleared
      // either way, so one overrun causes one attempt.
      try {
        UpdateDependencies(s);
      } catch (const std::exception&) {
      }
      s->SetHadSeqNumOverrun(false);
    } else if (s->EmptyReplyCount() > 40) {
      s->SetEmptyReplyCount(0);
      if (s->SeqNum() > 0) {
        LogQuery(Format("Trying to compensate Secs.seqnum overrun for %d", {s->SeqNum()}));
        s->TryRewindSeqNum();
      }
    }
  }
  auto quotes = ResourceManager().Snapshot<TAVKQuotes>();
  for (auto it = quotes.rbegin(); it != quotes.rend(); ++it) {
    if (!ResourceManager().IsRegistered(*it)) continue;
    auto* q = static_cast<TAVKQuotes*>(*it);
    TAVKBaseResource* c = q->Correspondent();
    // Quotes are rewound here only when no securities table in use stands behind them. Unlike
    // above, the count is reset only together with the rewind, so it keeps growing until all the
    // conditions hold.
    if ((!c || c->Lonely()) && q->EmptyReplyCount() > 40 && q->SeqNum() > 0) {
      LogQuery(Format("Trying to compensate Quotes.seqnum overrun for %d", {q->SeqNum()}));
      q->SetEmptyReplyCount(0);
      q->SetSeqNum(q->InitialSeqNum());
    }
  }
}

// ---- common pieces of the handlers
void TAVKResources::CheckTableJobSeqNum(TTableJob* Job, TAVKTableResource* Res) {
  // Writes log lines and changes neither version nor sequence number. It has to run before
  // SetDataVersion, or the line would show the new version as the old one too.
  if (Job->SeqNumState() == snsPrevDV) {
    LogQuery(Format("Resource %s (%s) came with new DV %d and old data",
                    {Res->ClassName(), Res->SecCode(), Job->Version()}));
    Logger().Send(LOG_LEVEL_JOB, Format("Resource %s (%s) came with new DV %d and old data",
                                        {Res->ClassName(), Res->SecCode(), Job->Version()}));
  } else {
    LogQuery(Format("Changing DV of %s: %s to %d", {Res->ClassName(), Res->SecCode(), Job->Version()}));
    Logger().Send(LOG_LEVEL_JOB,
                  Format("Changing DV of %s: %s from %d to %d",
                         {Res->ClassName(), Res->SecCode(), Res->DataVersion(), Job->Version()}));
  }
}

// Passes no target record for the rows, in contrast to the keyed update in OnAvkSecsUpdating, and
// leaves the empty-answer count to the caller. Without a table the packets stay in the job.
void TAVKResources::TableDataToStorage(TAVKTableResource* Res, TTableJob* Job) {
  TVekTable* t = Res->Table();
  if (!t) return;
  TFreeze freeze(t);
  std::vector<TVekColumn*> cols = TVornaIface::ColumnsByRails(t, Job->TableColumns());
  TTableDataContainer& data = Job->TableData();
  for (int i = 0; i < data.Count(); ++i) {
    TFillRecordWithDataResult r;
    TVornaIface::FillRecordWithData(r, t, *data.Items(i), cols, nullptr, -1);
  }
  data.Clear();
}

TPrepareTableResourceColumnsResult
TAVKResources::PrepareTableResourceColumns(TAVKTableResource* Res, TTableJob* Job,
                                           const std::function<void()>& Proc) {
  // The first answer defines the columns; once the metadata is stored, later answers leave the
  // structure alone.
  if (Res->MetaDynamic()) return prPreparedEarlier;
  Res->SetMetaDynamic(Job->Meta() ? Job->Meta()->Clone() : ISuperObject());
  if (fBuilder && Res->Table()) fBuilder->BuildTableStructure(*Res, Res->MetaDynamic());
  // After prHalt the resource has been deleted, so a caller must return at once without touching
  // its pointer.
  if (IsDefectiveResource(Res, false)) {
    DeleteResource(Res);
    return prHalt;
  }
  // Runs when the columns exist but the resource isn't marked built yet, which suits one-time
  // setup taken from the first answer.
  if (Proc) Proc();
  Res->SetBuilt(true);
  return prPreparedNow;
}

// Moves the resource's sequence number and version on, and returns true when a version it already
// had is replaced. An answer with an unexpected query index changes nothing here, not even the
// update time.
bool TAVKResources::DataVersionChanged(TAVKTableResource* Res, TTableJob* Job) {
  if (!Res->NeedsReplyWithIndex(int32_t(Job->QueryIndex()))) return false;
  // An answer of an older version can't move the sequence number. A newer one without a valid
  // number restarts from the initial value, a valid number is taken over, and the same version
  // without a valid number keeps what is there.
  if (Job->Version() >= Res->DataVersion()) {
    if (Job->Version() > Res->DataVersion() && Job->SeqNumState() != snsValid)
      Res->SetSeqNum(Res->InitialSeqNum());
    else if (Job->SeqNumState() == snsValid)
      Res->SetSeqNum(Job->SeqNum());
  }
  Res->SetLastUpdated(TAVKClient::LocalNow());
  bool result = false;
  if (Res->TooOldFor(Job->Version())) {
    CheckTableJobSeqNum(Job, Res);
    // Taken before the version is overwritten: going from -1 to 6 is a first load and gives false,
    // going from 5 to 6 gives true.
    result = Res->DataVersion() >= 0;
    // When the answer announces a new version but still carries old rows, the old version is kept,
    // so the next answer is again compared with it.
    if (Job->SeqNumState() != snsPrevDV) Res->SetDataVersion(Job->Version());
    if (!(dynamic_cast<TAVKQuotes*>(Res) && Res->DataVersion() < 0)) Res->SetSeqNum(Res->InitialSeqNum());
  }
  return result;
}

// ---- handlers
void TAVKResources::OnAvkNewsUpdating(TAVKJob* Job) {
  TAVKNews* r;
  TAVKJob* j;
  if (!TakeJob(Job, r, j)) return;
  r->SetBuilt(true);
  // A lonely resource stops after the page it has and counts as loaded; otherwise the handler
  // requests pages through itself until the job reports the end.
  if (Job->Finished() || r->Lonely())
    SetLoaded(r);
  else if (MakeNewsJob)
    Enqueue(MakeNewsJob(r, Done(&TAVKResources::OnAvkNewsUpdating)));
}

void TAVKResources::OnAvkHistoryUpdating(TAVKJob* Job) {
  TAVKHistory* r;
  TAVKJob* j;
  if (!TakeJob(Job, r, j)) return;
  // Two kinds of jobs end here: the one that finds the available period, and the pages of rows
  // requested after it.
  if (auto* d = dynamic_cast<JGetHistDates*>(Job)) {
    if (d->HandlingResult() != hrOk) {
      ShowResourceError(Translator().Translate("AvkConst", "NoHistoryDates",
                                               "Unable to get historical data period information."));
      DeleteResource(r);
      return;
    }
    // Compared by day, so a difference in the time of day alone isn't reported as a new period.
    bool changed = !(DateOf(d->MinDate) == DateOf(r->MinDate) && DateOf(d->MaxDate) == DateOf(r->MaxDate));
    r->MinDate = d->MinDate;
    r->MaxDate = d->MaxDate;
    // For the history of one security the record of fetched dates is dropped, so
    // PumpSecurityHistory will load again instead of returning early.
    if (!r->SecCode().empty()) r->ClearDates();
    r->BordersLoaded(changed);
    // A resource without columns yet stays marked updating, because its first rows are still to
    // come.
    if (r->Built()) {
      TResourceStates s = r->States();
      r->SetStates(s.Exclude(brsUpdating));
    }
    return;
  }
  auto* h = dynamic_cast<JGetHistory*>(Job);
  if (!h) return;
  TPrepareTableResourceColumnsResult p = PrepareTableResourceColumns(r, h, {});
  if (p == prHalt) return;
  // The key can be set only once the columns exist, and is set before the first rows are stored.
  if (p == prPreparedNow && r->Table()) r->Table()->SetPrimaryKey("SECID,TRADEDATE,BOARDID");
  TableDataToStorage(r, h);
  r->SetLastUpdated(TAVKClient::LocalNow());
  if (h->Finished())
    SetLoaded(r);
  else
    Enqueue(HistoryJob(r, r->TargetDate, NextStart(h, h->RecsLoaded)));
}

// The date is noted before the job is sent, so a second call for the same day returns at once even
// while the first is loading. The table isn't cleared, so several days add up in it.
void TAVKResources::PumpMarketHistory(TAVKHistory* Res, TDateTime Date) {
  if (Res->HasDate(Date, false)) return;
  Res->HasDate(Date, true);
  Res->TargetDate = Date;
  Enqueue(HistoryJob(Res, Date, 0));
}

// Uses -1 in place of a date for the security's whole history. Unlike the market version it clears
// the table, since the answer replaces everything in it.
void TAVKResources::PumpSecurityHistory(TAVKHistory* Res) {
  if (Res->HasDate(-1, false)) return;
  Res->HasDate(-1, true);
  if (Res->Table()) Res->Table()->Clear();
  Res->TargetDate = -1;
  Enqueue(HistoryJob(Res, -1, 0));
}

void TAVKResources::OnAvkListingUpdating(TAVKJob* Job) {
  TAVKListing* r;
  JGetListing* l;
  // The order of the two tests matters: the columns may be prepared only when TakeJob has set both
  // pointers, and after prHalt the resource is gone.
  if (!TakeJob(Job, r, l) || PrepareTableResourceColumns(r, l, {}) == prHalt) return;
  TableDataToStorage(r, l);
  r->SetLastUpdated(TAVKClient::LocalNow());
  if (l->Finished())
    SetLoaded(r);
  else
    Enqueue(ListingJob(r, NextStart(l, l->RecsLoaded)));
}

// Loading takes two steps. The first static answer builds its columns and parks its rows; the
// first dynamic answer builds the other columns, stores the parked rows and releases the waiting
// jobs. Later dynamic answers update rows by key, and a changed version brings a static answer
// that refills the table and sends the dependants off again.
void TAVKResources::OnAvkSecsUpdating(TAVKJob* Job) {
  TAVKSecs* r;
  JGetSecs* j;
  if (!TakeJob(Job, r, j)) return;
  // Kept so that, after calls that may delete the resource, its existence can be checked without
  // touching r.
  int32_t id = r->ResId();
  TVekTable* t = r->Table();
  bool staticReload = false;
  if (j->StaticDataJob()) {
    if (r->MetaStatic()) {
      Logger().Send(LOG_LEVEL_TRACE, "Update Static data for \"" + r->MyNameIs() + "\"");
      // Check marks live in the rows about to be cleared, so they are saved first and loaded back
      // after the refill.
      if (SaveTableCheckMarks) SaveTableCheckMarks(r);
      {
        TFreeze freeze(t);
        for (TAVKBaseResource* d : std::vector<TAVKBaseResource*>(r->Dependencies())) {
          auto* tr = dynamic_cast<TAVKTrades*>(d);
          // Trades that are behind this version, or that haven't got past their start, are emptied
          // along with the securities; the others keep their rows until their own answer comes.
          if (tr && (tr->TooOldFor(j->Version()) || tr->SeqNum() < 1) && tr->Table()) {
            LogQuery(Format("Clearing %s because of secs update", {tr->Table()->Name()}));
            tr->Table()->Clear();
          }
          AddUpdating(d);
        }
        if (t) {
          Logger().Send(LOG_LEVEL_TRACE,
                        "Resource \"" + r->MyNameIs() + "\": clearing data from table \"" + t->Name() + "\"");
          t->Clear();
          std::vector<TVekColumn*> cols = TVornaIface::ColumnsByRails(t, j->TableColumns());
          for (int i = 0; i < j->TableData().Count(); ++i) {
            TFillRecordWithDataResult res;
            TVornaIface::FillRecordWithData(res, t, *j->TableData().Items(i), cols, nullptr, -1);
          }
          TVornaIface::FillSecUniq(t, MarketSecUniq(r));
        }
        // The rows are used up here, so the dynamic step further down doesn't treat them as
        // updates.
        j->TableData().Clear();
      }
      AddUpdating(r);
      // Keeps this answer from ending as loaded: control runs to the last line, which requests the
      // dynamic data for the refilled table.
      staticReload = true;
      if (LoadCheckMarks && r->MarketId() > 0 && t && !t->PrimaryKey().empty()) LoadCheckMarks(t);
      UpdateDependencies(r);
    } else {
      r->SetMetaStatic(j->Meta() ? j->Meta()->Clone() : ISuperObject());
      if (fBuilder && t) fBuilder->BuildTableStructure(*r, r->MetaStatic());
      // The rows can't be stored yet, since the dynamic columns aren't known. They and their
      // column list wait in the resource, because the job ends with this call.
      r->TempTDC().TakeFrom(j->TableData());
      r->TempStaticColumns = j->TableColumns();
      Logger().Send(LOG_LEVEL_TRACE, "Static meta-data processed for \"" + r->MyNameIs() + "\"");
    }
  } else if (!r->MetaDynamic()) {
    r->SetMetaDynamic(j->Meta() ? j->Meta()->Clone() : ISuperObject());
    if (fBuilder && t) fBuilder->BuildTableStructure(*r, r->MetaDynamic());
    r->SetBuilt(true);
    // Building may have led to the resource's deletion; from here on r is used only if its id is
    // still known.
    if (!ResourceManager().ResourceById(id)) return;
    if (t) {
      TFreeze freeze(t);
      std::vector<TVekColumn*> cols = TVornaIface::ColumnsByRails(t, r->TempStaticColumns);
      for (int i = 0; i < r->TempTDC().Count(); ++i) {
        TFillRecordWithDataResult res;
        TVornaIface::FillRecordWithData(res, t, *r->TempTDC().Items(i), cols, nullptr, -1);
      }
    }
    if (t) TVornaIface::FillSecUniq(t, MarketSecUniq(r));
    r->TempTDC().Clear();
    if (LoadCheckMarks && t) LoadCheckMarks(t);
    // Released only now, when the table holds the securities that the waiting jobs depend on.
    UnDelayJobs(r);
    Logger().Send(LOG_LEVEL_TRACE, "Dynamic meta-data processed for \"" + r->MyNameIs() + "\"");
  }
  // dynamic rows by their (BOARDID, SECID) key
  Logger().Send(LOG_LEVEL_TRACE, "Update Dynamic data for \"" + r->MyNameIs() + "\"");
  if (r->Built())
    WriteRows(r, j, [&](TVekTable* t, const std::vector<TVekColumn*>& cols, TTableDataContainer& data) {
      bool keyed = !t->PrimaryKey().empty();
      for (int i = 0; i < data.Count(); ++i) {
        TRowPacket& p = *data.Items(i);
        TVekRecord* row = nullptr;
        // The values must follow the key's order, board before security. A packet without both
        // parts, or a table without a key, finds no row and is added as a new one with a warning.
        if (keyed && !p.BoardId.empty() && !p.SecId.empty())
          row = t->Records()->Find({Variant(p.BoardId), Variant(p.SecId)});
        if (!row)
          Logger().Send(
              LOG_LEVEL_WARNING,
              Format(
                  "Unexpected Security added by Job \"%s\": Table = %s, RecKey = (SecID = %s, BoardID = %s)",
                  {j->LogCaption(), t->Name(), p.SecId, p.BoardId}));
        TFillRecordWithDataResult res;
        TVornaIface::FillRecordWithData(res, t, p, cols, row, -1);
        // Only rows that were already there are highlighted, not ones just added.
        if (row && res.NeedHighlight) fClient.Owner().Highlight(res.Rec);
      }
    });
  // The rows above are already stored when the version is checked. On a change the resource isn't
  // marked loaded; the static answer requested here continues the cycle.
  if (DataVersionChanged(r, j)) {
    Logger().Send(LOG_LEVEL_TRACE, "Resource Data Version Changed: getting new static data by job \"" +
                                       j->LogCaption() + "\"");
    Enqueue(SecsJob(r, true));
    return;
  }
  // From here on a dependant with a newer version can make RebuildCorrespondent act, which it
  // doesn't while this value is negative.
  if (r->MaxDepDV() < 0) r->SetMaxDepDV(r->DataVersion());
  if ((r->MetaDynamic() || j->Finished()) && !staticReload) {
    // DeleteDelayedResources runs first and drops the waiting jobs even for a table that may be
    // empty; AllowEmptyStatics then only decides whether the table itself survives.
    if (!DeleteDelayedResources(r) || AllowEmptyStatics(r)) {
      if (!ResourceManager().ResourceById(id)) return;
      if (IsDefectiveResource(r, true)) {
        IsDefectiveResource(r, false);
        Logger().Send(LOG_LEVEL_TRACE, "Resource \"" + r->MyNameIs() + "\" delete: Infirmity resource");
        DeleteResource(r);
      } else {
        SetLoaded(r);
        Logger().Send(LOG_LEVEL_TRACE, "Resource \"" + r->MyNameIs() + "\" Loaded");
      }
    } else {
      Logger().Send(LOG_LEVEL_TRACE, "Resource \"" + r->MyNameIs() + "\" delete: Zombie resource");
      DeleteResource(r);
    }
    return;
  }
  Logger().Send(LOG_LEVEL_TRACE, "Resource Data spool by job \"" + j->LogCaption() + "\"");
  // Asks for static data while there is none yet, otherwise for dynamic data.
  Enqueue(SecsJob(r, !r->MetaStatic()));
}

void TAVKResources::OnAvkTradesUpdating(TAVKJob* Job) {
  TAVKTrades* r;
  JGetTrades* j;
  if (!TakeJob(Job, r, j)) return;
  if (PrepareTableResourceColumns(r, j, [&] {
        // The numbering kind is taken from the request's parameters while it is still unknown and
        // then kept, because the sequence step below depends on it.
        if (r->ReqNumKind == rnkUnknown) {
          Variant k = j->Params().Get("$REQ_NUM_KIND");
          r->ReqNumKind = VarIsEmptyOrNull(k) ? rnkUnknown : TReqNumKind(k.AsInteger());
        }
      }) == prHalt)
    return;
  // A restart from 0 that brings numbered data replaces the table, so the old trades must go
  // before the new ones are stored.
  if (r->SeqNum() == 0 && j->SeqNum() != 0 && r->Table()) r->Table()->Clear();
  // the trades' own data-version check
  bool changed = false;
  if (r->NeedsReplyWithIndex(int32_t(j->QueryIndex()))) {
    // With record numbers the answer's number is used as it is, otherwise the next request starts
    // one further: 500 gives 501. An empty or older answer doesn't move it.
    if (j->TableData().Count() > 0 && j->Version() >= r->DataVersion())
      r->SetSeqNum(r->ReqNumKind == rnkRecNo ? j->SeqNum() : j->SeqNum() + 1);
    r->SetLastUpdated(TAVKClient::LocalNow());
    if (r->TooOldFor(j->Version())) {
      CheckTableJobSeqNum(j, r);
      // Read before the new version is set, so a first load isn't a change. The reset to the
      // initial number must come after the step above, or a position from the old version would
      // remain.
      changed = r->DataVersion() >= 0;
      r->SetSeqNum(r->InitialSeqNum());
      r->SetDataVersion(j->Version());
    }
  }
  // When the securities are to be reloaded first, these rows are dropped; UpdateDependencies will
  // request the trades again.
  if (changed && RebuildCorrespondent(r)) return;
  if (j->TableData().Count() > 0) {
    TableDataToStorage(r, j);
    r->SetEmptyReplyCount(0);
  } else {
    r->SetEmptyReplyCount(r->EmptyReplyCount() + 1);
  }
  if (!j->Finished() && !r->Lonely())
    Enqueue(TradesJob(r));
  else
    SetLoaded(r);
}

void TAVKResources::OnAvkQuotesUpdating(TAVKJob* Job) {
  TAVKQuotes* r;
  JGetQuotes* j;
  if (!TakeJob(Job, r, j)) return;
  TPrepareTableResourceColumnsResult p = PrepareTableResourceColumns(r, j, {});
  if (p == prHalt) return;
  if (p == prPreparedNow && r->Table()) {
    TVekColumn* sec = r->Table()->Columns()->Find("SECID");
    TVekColumn* board = r->Table()->Columns()->Find("BOARDID");
    // A column that would repeat one and the same security or board in each row is hidden.
    if (sec && !r->SecCode().empty()) sec->SetVisibility(viNothing);
    if (board && !r->BoardId().empty()) board->SetVisibility(viNothing);
  }
  if (DataVersionChanged(r, j) && RebuildCorrespondent(r)) return;
  {
    // Each answer is the whole list of quotes, so the table is emptied even when no rows came. The
    // freeze spans the clearing and the refill, so that the controls don't show the empty table in
    // between.
    TFreeze freeze(r->Table());
    if (r->Table() && r->Table()->Records()->Count() > 0) r->Table()->Clear();
    if (j->TableData().Count() > 0) {
      TableDataToStorage(r, j);
      r->SetEmptyReplyCount(0);
    } else {
      r->SetEmptyReplyCount(r->EmptyReplyCount() + 1);
    }
  }
  LogQuery(Format("Granting brsLoaded for %s", {r->SecCode()}));
  SetLoaded(r);
}

void TAVKResources::OnAvkTurnoversUpdating(TAVKJob* Job) {
  TAVKTurnover* r;
  JGetTurnover* j;
  if (!TakeJob(Job, r, j) || PrepareTableResourceColumns(r, j, {}) == prHalt) return;
  WriteRows(r, j, [&](TVekTable* t, const std::vector<TVekColumn*>& cols, TTableDataContainer& data) {
    // Positions, not names, are collected, because the same index addresses the column list and
    // the packet's buffers. UPDATETIME isn't part of the identity; its position goes to
    // FillRecordWithData as the marker.
    int marker = -1;
    std::vector<int> keys;
    for (int i = 0; i < int(cols.size()); ++i) {
      if (!cols[size_t(i)]) continue;
      const std::string& n = cols[size_t(i)]->Name();
      if (SameText(n, "UPDATETIME"))
        marker = i;
      else if (SameText(n, "NAME") || SameText(n, "ID") || SameText(n, "BOARDID") ||
               SameText(n, "SECTORID") || SameText(n, "LATNAME"))
        keys.push_back(i);
    }
    std::vector<TVekRecord*> kept;
    for (int i = 0; i < data.Count(); ++i) {
      TRowPacket& p = *data.Items(i);
      TVekRecord* match = nullptr;
      for (int k = 0; k < t->Records()->Count() && !match; ++k) {
        TVekRecord* row = t->Records()->Items(k);
        bool all = true;
        for (int c : keys)
          if (CellText(row, cols[size_t(c)]) != PacketText(p, c, cols[size_t(c)])) {
            all = false;
            break;
          }
        if (all) match = row;
      }
      if (match) {
        kept.push_back(match); // matched counts even when the packet is not written
        TFillRecordWithDataResult res;
        TVornaIface::FillRecordWithData(res, t, p, cols, match, marker);
      } else {
        TFillRecordWithDataResult res;
        TVornaIface::FillRecordWithData(res, t, p, cols, nullptr, marker);
        if (res.Rec) kept.push_back(res.Rec);
      }
    }
    // Rows the answer didn't mention are deleted, from the end so that a deletion doesn't shift
    // the indexes still to be visited. An empty answer never gets this far, because WriteRows
    // returns earlier, and so the old rows stay.
    for (int k = t->Records()->Count() - 1; k >= 0; --k) {
      TVekRecord* row = t->Records()->Items(k);
      if (std::find(kept.begin(), kept.end(), row) == kept.end()) row->Delete();
    }
  });
  r->SetLastUpdated(TAVKClient::LocalNow());
  SetLoaded(r);
}

// ---- candles
TAVKCandles* TAVKResources::FindSimilarCandle(TAVKCandles* Res) {
  // Borders are compared by their number only, and the last match wins. The interval and the
  // borders must already be in Res, so the search comes after the borders answer has been taken
  // over.
  TAVKCandles* found = nullptr;
  ResourceManager().ForEachResource<TAVKCandles>([&](TAVKCandles* c) {
    if (c != Res && c->SecCode == Res->SecCode && c->BoardIdValue() == Res->BoardIdValue() &&
        c->MarketIdValue() == Res->MarketIdValue() && c->TimeInterval == Res->TimeInterval &&
        c->Borders().size() == Res->Borders().size())
      found = c;
  });
  return found;
}

void TAVKResources::OnAvkCandlesUpdating(TAVKJob* Job) {
  Logger().Send(LOG_LEVEL_TRACE, "AVK Client Handle Event OnDone: Job \"" + Job->LogCaption() + "\"");
  auto* rj = dynamic_cast<IResourceJob*>(Job);
  auto* r = rj ? dynamic_cast<TAVKCandles*>(rj->JobResource()) : nullptr;
  if (!r) return;
  std::vector<TCandlesBorder*> borders;
  TDateTime dateTo = 0;
  TChartInterval interval = ciAny;
  if (Job->QType() == qjtGetBorders && CandleJobs.ReadBorders &&
      CandleJobs.ReadBorders(Job, borders, dateTo, interval)) {
    for (TCandlesBorder* b : borders)
      r->Borders().emplace_back(b); // taken from the answer
    r->TimeInterval = interval;
    r->DateTo = dateTo;
    // Without a usable interval there is nothing to request, so the consumers are left with the
    // empty state and no candles job is sent.
    if (interval == ciAny) {
      r->Empty(ecNoIntervals);
      return;
    }
    if (TAVKCandles* similar = FindSimilarCandle(r)) {
      // the new resource dissolves into the open one; each consumer leaves it before it hears of the
      // switch, so that none finds itself still listed by the resource about to be freed
      for (IResourceConsumer* c : std::vector<IResourceConsumer*>(r->Consumers())) {
        r->Release(c);
        Settle(similar, c);
        if (auto* chart = dynamic_cast<IChartConsumer*>(c)) {
          chart->ResourceSwitched();
          chart->BordersLoaded();
          chart->Display();
        }
      }
      // Comes last, when no consumer is left on r, and r isn't used afterwards.
      ResourceManager().UnregisterResource(r);
      return;
    }
    r->BordersLoaded();
    Enqueue(CandlesJob(r));
    return;
  }
  TTimedHLOCArray candles;
  if (Job->QType() != qjtGetCandles || !CandleJobs.ReadCandles || !CandleJobs.ReadCandles(Job, candles))
    return;
  r->SetMetaDynamic(Job->Meta() ? Job->Meta()->Clone() : ISuperObject());
  if (!candles.empty()) {
    // The answer is expected to begin with the last candle already held: with 10:00, 10:01 and
    // 10:02 loaded, 10:02 is removed and comes back with its newer values. An empty answer leaves
    // the list whole.
    if (!r->HLOCs().empty()) r->HLOCs().pop_back(); // the last loaded candle may have grown
    r->HLOCs().insert(r->HLOCs().end(), candles.begin(), candles.end());
  }
  r->SetLastUpdated(TAVKClient::LocalNow());
  // While pages remain and someone uses the resource, the loaded state waits, yet the consumers
  // still hear of each page with candles through DataUpdated below.
  if (!Job->Finished() && !r->Lonely()) {
    Enqueue(CandlesJob(r));
  } else if (r->HLOCs().empty()) {
    r->Empty(ecNoIntData);
    return;
  } else {
    r->SetStates({brsLoaded});
  }
  if (!candles.empty()) r->DataUpdated(false);
}
