/*
 * Ties a queued query to the resource it feeds and turns the service's JSON answer into row
 * packets. The base job reaches its resource through the manager by serial, and passes the outcome
 * on as forbidden, delayed and updating marks. The table job checks the answer's data version,
 * then metadata, columns and rows, and fills the container it owns. It may handle a cached answer
 * before a live one, so version, metadata, sequence number and rows carry over between the two
 * passes and are dropped when they no longer match.
 */
#include "terminal/sources/ngTableJob.h"

#include <algorithm>
#include <climits>

#include "platform/rtl/SysUtils.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngResourceManager.h"

namespace {
// One hook shared by all table jobs; while it is empty, QueryLog drops its lines.
std::function<void(const std::string&)> gQueryLog;

// The "type" of the first metadata entry of that name.
std::string MetaType(const ISuperObject& Meta, const std::string& Name) {
  if (!Meta || !Meta->AsArray()) return {};
  for (const ISuperObject& e : *Meta->AsArray())
    if (e && e->S("name") == Name) return e->S("type");
  return {};
}

// The pointer is borrowed from Meta and is valid only while Meta keeps that entry.
const TSuperObject* MetaEntry(const ISuperObject& Meta, const std::string& Name) {
  if (!Meta || !Meta->AsArray()) return nullptr;
  for (const ISuperObject& e : *Meta->AsArray())
    if (e && e->S("name") == Name) return e.get();
  return nullptr;
}

// The new columns' metadata differs from the old when a name is missing or its type or bytes differ.
bool MetaDiffers(const ISuperObject& Old, const ISuperObject& New, const ISuperObject& Columns) {
  // Without a column list nothing can be compared, so the metadata counts as changed.
  if (!Columns || !Columns->AsArray()) return true;
  for (const ISuperObject& c : *Columns->AsArray()) {
    std::string name = c ? c->AsString() : std::string();
    const TSuperObject* o = MetaEntry(Old, name);
    const TSuperObject* n = MetaEntry(New, name);
    if (!o || !n || o->S("type") != n->S("type") || o->S("bytes") != n->S("bytes")) return true;
  }
  return false;
}
} // namespace

const char* SeqNumStateName(TSeqNumState State) {
  static const char* const n[] = {"snsInvalid", "snsPrevDV", "snsValid"};
  // The names are indexed by the enum value and must keep its order; a value past snsValid gives
  // an empty string.
  return State <= snsValid ? n[State] : "";
}

// ---- resource job
TResourceJobBase::TResourceJobBase(TAVKBaseResource* aRes, TAVKJobDoneEvent aOnDone)
    : TAVKJob(std::move(aOnDone)), fRes(aRes), fResId(aRes ? aRes->ResId() : 0) {}

// The serial comes from the caller here, so aRes is stored without being dereferenced.
TResourceJobBase::TResourceJobBase(TAVKBaseResource* aRes, int32_t aResId, TAVKJobDoneEvent aOnDone)
    : TAVKJob(std::move(aOnDone)), fRes(aRes), fResId(aResId) {}

TAVKBaseResource* TResourceJobBase::JobResource() const {
  if (!fRes) return nullptr;
  // the resource is alive only while the manager still holds its serial
  TAVKBaseResource* r = ResourceManager().ResourceById(fResId);
  // fRes may dangle, so it is only compared as an address; the pointer returned is the one the
  // manager vouches for.
  return r == fRes ? r : nullptr;
}

TResourceJobBase::~TResourceJobBase() {
  // A job destroyed unanswered must release the updating mark, or the resource would keep it. Off
  // the main thread the resource is left untouched.
  if (fAnswered || !OnMainThread()) return;
  if (TAVKBaseResource* r = JobResource()) {
    TResourceStates s = r->States();
    r->SetStates(s.Exclude(brsUpdating));
  }
}

bool TResourceJobBase::CanOnDone() {
  // Set before any return, so the destructor leaves the resource's states alone from here on.
  fAnswered = true;
  bool can = TAVKJob::CanOnDone();
  TAVKBaseResource* r = JobResource();
  if (!r) return false; // its resource is gone: freed unanswered
  // A refusal is always recorded, while a success lifts the forbidden mark only when MarksAllowed
  // agrees.
  if (!can || MarksAllowed()) {
    r->SetForbidden(can ? fsAllowed : fsForbidden);
    // only an answer with data says whether data are delayed: a failed one leaves the mark as it is
    if (AnswerCode() == 200) r->SetDelayed(fDelayed);
  }
  // The destructor now skips this cleanup, so a refused answer has to clear the mark here.
  if (!can) {
    TResourceStates s = r->States();
    r->SetStates(s.Exclude(brsUpdating));
  }
  return can;
}

// ---- table job
TTableJob::TTableJob(TAVKTableResource* aRes, int32_t aMktId, TAVKJobDoneEvent aOnDone, int32_t MinDV)
    : TResourceJob<TAVKTableResource>(aRes, std::move(aOnDone)), fMarketId(aMktId),
      fTableData(std::make_unique<TTableDataContainer>()), fMinVersion(MinDV) {
  Logger().Send(LOG_LEVEL_TRACE, "TTableJob.Create");
  // the container takes the table's columns now, on the main thread
  fTableData->AssignColumnStructure(aRes);
  if (aRes) {
    static const char* const types[] = {
        "", "securities", "listing", "securities", "trades", "orderbook", "turnovers", "", ""};
    // The table is indexed by resource type and must follow the order of that enum; types beyond
    // rtCustom share its entry.
    fBookTableType = types[std::min<int>(aRes->ResType(), rtCustom)];
    fBookPrefix = aRes->ResType() == rtHistory || aRes->ResType() == rtListing ? "history/" : "";
  }
}

std::unique_ptr<TAVKJob> TTableJob::CreateMarketBookJob() {
  return std::make_unique<JGetMarketBook>(static_cast<TAVKTableResource*>(fRes), fResId, GetMarketName(),
                                          fBookTableType, fBookPrefix);
}

void TTableJob::SetQueryLog(std::function<void(const std::string&)> Log) {
  gQueryLog = std::move(Log);
}
void TTableJob::QueryLog(const std::string& Line) {
  if (gQueryLog) gQueryLog(Line);
}

std::string TTableJob::GetMarketName() const {
  return VarToStrDef(Params().Get("MARKET"), "");
}

int32_t TTableJob::RetrieveDataVersion() {
  // -1 stands for an unknown version: it is kept for answers other than 200 and for unreadable
  // ones, and it passes the minimum check below.
  int32_t version = -1;
  if (fAnswerCode == 200) {
    try {
      ISuperObject root = AsSuperObject();
      if (!root) throw ESuperObjectError("no answer");
      ISuperObject data = root->O("dataversion.data");
      const TSuperArray* rows = data ? data->AsArray() : nullptr;
      if (rows && rows->Length() > 0) {
        // The version is the first cell of the first row: data of [[7021]] gives 7021.
        const TSuperArray* first = rows->GetO(0) ? rows->GetO(0)->AsArray() : nullptr;
        if (first && first->Length() > 0) version = int32_t(first->GetO(0)->AsInteger());
      }
    } catch (const std::exception&) {
      Logger().Send(LOG_LEVEL_ERROR, "Job \"" + LogCaption() + "\": Data Version not retrieved");
      Logger().Send(LOG_LEVEL_ERROR, "RetrieveDataVersion: Data Version not retrieved");
      version = -1;
    }
  }
  // With a minimum of 500, version 499 raises EDVRace and 500 passes; a minimum of 0 turns the
  // check off.
  if (version >= 0 && fMinVersion > 0 && version < fMinVersion) {
    QueryLog("Rejected by wrong DV for " + fAnswerQueryURI + "\n" + fRawData);
    Logger().Send(LOG_LEVEL_ERROR, Format("Job \"%s\" recieve data with wrong Data Version", {LogCaption()}));
    Logger().Send(LOG_LEVEL_ERROR, "Rejected by wrong Data Version for " + fAnswerQueryURI + "\n" + fRawData);
    throw EDVRace("DataVersion races");
  }
  return version;
}

std::string TTableJob::SeqColumn(const ISuperObject&, bool) {
  return "SEQNUM";
}

void TTableJob::HandleJob(bool IsCache) {
  fSecNumState = snsInvalid;
  fResult = hrOk;
  int rowCount = 0;
  int64_t seqOnEntry = fSeqNum;
  TestData();
  // Called outside the try block, so EDVRace reaches the caller instead of becoming hrBadData.
  fVersion = RetrieveDataVersion();
  bool seqCheck = true;
  bool forceSeqColumn = false;
  ISuperObject newColumns;
  try {
    // A live answer after a cache attempt: rows held from another data version are discarded
    // before new ones are added.
    if (!IsCache && fCacheFlags.Contains(cfTryLoad)) {
      if (fCacheDataVersion != fVersion && fTableData->Count() > 0) {
        fTableData->Clear();
        fSeqNum = InitialSeqNum();
      }
      if (fMeta) {
        ISuperObject newMeta = RetrieveMeta();
        newColumns = RetrieveColumns();
        if (MetaDiffers(fMeta, newMeta, newColumns)) {
          fMeta = newMeta;
          fTableData->Clear();
          fSeqNum = InitialSeqNum();
          seqOnEntry = fSeqNum;
          // After a layout change the rows no longer move fSeqNum, and the state ends as snsValid
          // without comparing numbers.
          seqCheck = false;
          forceSeqColumn = true;
        }
      }
    }
    // Metadata kept from an earlier pass is reused, so it is read again only when absent or not an
    // array.
    if (!fMeta || !fMeta->AsArray()) fMeta = RetrieveMeta();
    if (!fMeta) {
      fResult = hrNoMeta;
      return;
    }
    fTableColumns = newColumns ? newColumns : RetrieveColumns();
    if (!fTableColumns) {
      fResult = hrNoMeta;
      return;
    }
    ISuperObject rows = RetrieveData();
    // An empty answer is normally hrNoData and keeps the rows already held, but for a securities
    // query loading static data it raises a race.
    if (!rows || !rows->AsArray() || rows->AsArray()->Length() == 0) {
      if (fType == qjtGetSecs && LoadsStaticData())
        throw EStaticDataRace(Format("Empty static for secs on %s", {GetMarketName()}));
      fResult = hrNoData;
      return;
    }
    // column setup
    const TSuperArray& cols = *fTableColumns->AsArray();
    const int n = cols.Length();
    std::vector<TVekDataType> types(size_t(n), dtUnknown);
    std::vector<int> limits(size_t(n), INT_MAX);
    int boardCol = -1, secCol = -1, nameCol = -1, seqCol = -1;
    std::string seqName = SeqColumn(fTableColumns, forceSeqColumn);
    for (int i = 0; i < n; ++i) {
      std::string name = cols.GetS(i);
      TVekDataType t = VEKTypeByTypeName(MetaType(fMeta, name));
      // The table's own type wins over the service's, and its character columns also bring a
      // length limit, even when both types agree.
      if (t != dtUnknown && fTableData->HasMetaOverride) {
        TVekDataType st = fTableData->TableTypeOf(name);
        if (st == dtChar || st == dtAnsiString) limits[size_t(i)] = fTableData->LengthOf(name);
        if (st != dtUnknown && st != t) t = st;
      }
      types[size_t(i)] = t;
      if (name == "BOARDID")
        boardCol = i;
      else if (name == "SECID")
        secCol = i;
      else if (name == "NAME")
        nameCol = i;
      if (name == seqName) seqCol = i;
    }
    // Runs before the rows are counted, so its changes affect rowCount and the finish test.
    ModifyRows(rows);
    const TSuperArray& list = *rows->AsArray();
    rowCount = list.Length();
    for (int r = 0; r < rowCount; ++r) {
      auto packet = std::make_unique<TRowPacketFromJSON>(n);
      try {
        const TSuperArray* cells = list.GetO(r) ? list.GetO(r)->AsArray() : nullptr;
        if (!cells) throw ESuperObjectError("row is no array");
        // A short row leaves its last slots unfilled, and cells beyond the column list are
        // ignored.
        for (int i = 0; i < n && i < cells->Length(); ++i) {
          const ISuperObject& cell = cells->GetO(i);
          if (!packet->ValueTo(i, cell, types[size_t(i)], limits[size_t(i)])) continue;
          if (i == boardCol || i == nameCol)
            packet->BoardId = cell->AsString();
          else if (i == secCol)
            packet->SecId = cell->AsString();
          // Keeps the highest number whatever the row order: 10, 12, 11 leaves 12.
          if (i == seqCol && seqCheck) {
            int64_t v = cell->AsInteger();
            if (v > fSeqNum) fSeqNum = v;
          }
        }
      } catch (const std::exception&) {
        // The dropped row still counts in rowCount, which measures what the service sent.
        continue; // this row alone is dropped
      }
      // Ownership of the packet passes to the container.
      fTableData->Add(packet.release());
    }
    if (IsTradesJob() && IsCache) {
      // Cached trades without a version could not be matched with the live answer, so they are
      // thrown away.
      if (fVersion == -1) {
        fTableData->Clear();
        fSeqNum = InitialSeqNum();
      } else {
        fCacheDataVersion = fVersion;
        // Moves past the last cached trade: 1500 becomes 1501.
        if (SeqColumn(fTableColumns, false) == "TRADENO") ++fSeqNum;
      }
      // The next query starts after the rows held: 120 cached rows give START 120, a cleared
      // container gives 0.
      Params().Put("START", Variant(fTableData->Count()));
    }
  } catch (const EStaticDataRace&) {
    // This handler must come before the general one, which would swallow the race as hrBadData.
    QueryLog("Empty static data for secs " + fAnswerQueryURI + "\n" + fRawData);
    throw EStaticDataRace(Format("Empty static for secs on %s", {GetMarketName()}));
  } catch (const std::exception&) {
    // Any other failure discards every row held, including those from an earlier pass.
    fTableData->Clear();
    fResult = hrBadData;
    if (IsTradesJob() && IsCache) fCacheFlags.Include(cfInappropriate);
    return;
  }
  // Entering with 100, rows up to 100 leave the state invalid, while a row with 101 makes it
  // valid.
  fSecNumState = seqCheck && fSeqNum == seqOnEntry ? snsInvalid : snsValid;
  // Trades are read in portions: 49 rows end the job, 50 mean more may follow. Other tables finish
  // here only if ModifyRows emptied the list, since an empty answer returned earlier.
  if (!IsCache) fFinished = IsTradesJob() ? rowCount < 50 : rowCount == 0;
}

std::string TTableJob::LogCaption() {
  return Format("%s - %s", {std::string("Table Job"), TAVKJob::LogCaption()});
}

void TTableJob::LoggingData(TStrings& L) {
  TAVKJob::LoggingData(L);
  // The resource may be gone by the time of logging; its name is then blank.
  TAVKTableResource* r = Resource();
  L.Add("Resource Name=" + (r ? r->MyNameIs() : std::string()));
  L.Add("Market Id=" + std::to_string(fMarketId));
  L.Add("Market Name=" + GetMarketName());
  L.Add("Seq Num=" + std::to_string(fSeqNum));
  L.Add(std::string("Seq Num State=") + SeqNumStateName(fSecNumState));
  L.Add("Version=" + std::to_string(fVersion));
  L.Add("Wants Market Book=" + TCustomVornaLogger::BoolToStr(fWantsMarketBook));
  L.Add("Table Columns Init=" + TCustomVornaLogger::BoolToStr(bool(fTableColumns)));
}
