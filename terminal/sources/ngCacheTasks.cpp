/*
 * Builds cache keys and JSON documents that copy a trades table or a list of candles into blocks
 * of "metadata", "columns" and "data". A running task enters HandleTask, which gets the document
 * from BuildRoot, that is from the static BuildDocument of its class, keeps it in fRoot and goes
 * on to the base HandleTask. In both builders CopyMeta first decides which metadata entries are
 * kept, and each row then gets one cell per kept entry, so cells and column names stay aligned.
 * The tasks hold their sources by reference, so a source must live until its task has run.
 */
#include "terminal/sources/ngCacheTasks.h"

#include <cmath>

#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngJob.h"

// Only the security code is escaped; market 1, board "AB" and code "XY" give "TRADES_1_AB_XY".
std::string TradesCacheKey(int MarketId, const std::string& BoardId, const std::string& SecCode) {
  return Format("TRADES_%d_%s_%s", {MarketId, BoardId, TWebVekParams::EscapeValue(SecCode)});
}

std::string CandlesCacheKey(int MarketId, const std::string& BoardId, const std::string& SecCode,
                            const std::string& ServiceInterval) {
  return Format("CANDLES_%d_%s_%s_%s", {MarketId, BoardId, TWebVekParams::EscapeValue(SecCode), ServiceInterval});
}

std::string ServiceDateText(TDateTime Value) {
  return FormatDateTime("yyyy-mm-dd", Value);
}

std::string ServiceTimeText(TDateTime Value) {
  return FormatDateTime("hh:nn:ss", Value);
}

std::string ServiceDateTimeText(TDateTime Value) {
  // A TDateTime counts days, so a whole number is midnight: 45000.0 gives "2023-03-15", while
  // 45000.5 gives "2023-03-15 12:00:00".
  if (Value == std::floor(Value))
    return ServiceDateText(Value);
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

namespace {

ISuperObject CellJson(const Variant& v, TVekDataType type) {
  // Tested before any conversion. The cell is still written, as a JSON null, because leaving it
  // out would shift the later cells of the row under the wrong columns.
  if (v.IsNull() || v.IsEmpty())
    return TSuperObject::CreateNull();
  switch (type) {
  case dtDateTime: return TSuperObject::FromString(ServiceDateTimeText(v.AsDouble()));
  case dtDate: return TSuperObject::FromString(ServiceDateText(v.AsDouble()));
  case dtTime: return TSuperObject::FromString(ServiceTimeText(v.AsDouble()));
  case dtBoolean: return TSuperObject::FromBool(v.AsBoolean());
  case dtDouble:
  case dtCurrency:
  case dtExtended: return TSuperObject::FromDouble(v.AsDouble());
  // A fixed value goes over as its number text, without a detour through a double that could
  // change its digits.
  case dtFixed: return TSuperObject::FromNumberText(v.AsString());
  default:
    if (IsIntegerType(type))
      return TSuperObject::FromInt(v.AsInt64());
    return TSuperObject::FromString(v.AsString());
  }
}

// "metadata" and "columns" of the entries that could be copied; Keep says which.
void CopyMeta(const ISuperObject& Meta, const ISuperObject& Block, std::vector<bool>& Keep,
              const std::function<bool(const std::string&)>& Usable) {
  ISuperObject metadata = SO();
  ISuperObject columns = TSuperObject::Create(stArray);
  for (const ISuperObject& e : *Meta->AsArray()) {
    bool ok = false;
    // Each entry has its own try, so one that raises is dropped and the others are still copied.
    // The fields are read before anything is added, so a bad "bytes" leaves no half-made column.
    try {
      std::string name = e->S("name");
      if (!name.empty() && Usable(name)) {
        ISuperObject m = SO();
        m->SetS("type", e->S("type"));
        m->SetI("bytes", e->I("bytes"));
        metadata->SetO(name, m);
        columns->AsArray()->Add(name);
        ok = true;
      }
    } catch (const std::exception&) {
    }
    // One flag per entry, also for the dropped ones: the builders use the index in Keep as the
    // index in Meta.
    Keep.push_back(ok);
  }
  Block->SetO("metadata", metadata);
  Block->SetO("columns", columns);
}

} // namespace

TCacheTradesTask::TCacheTradesTask(const IVornaTradesCacheSource& aRes, TTaskDoneEvent aOnDone)
    : TCacheDocumentTask(ttCacheTrades, TradesCacheKey(aRes.MarketId(), aRes.BoardId(), aRes.SecCode()), nullptr,
                 std::move(aOnDone)),
      fSource(aRes) {}

ISuperObject TCacheTradesTask::BuildDocument(const IVornaTradesCacheSource& Res) {
  ISuperObject meta = Res.MetaDynamic();
  TVekTable* t = Res.Table();
  // A table of 9999 rows still gives a document, one of 10000 gives null.
  if (!meta || !meta->AsArray() || !t || t->Records()->Count() >= MaxCachedTradesRows)
    return nullptr;
  ISuperObject root = SO();
  ISuperObject block = SO();
  root->SetO("trades", block);
  std::vector<bool> keep;
  CopyMeta(meta, block, keep, [&](const std::string& n) { return t->Columns()->Find(n) != nullptr; });
  std::vector<TVekColumn*> cols;
  // The columns are looked up once here, in metadata order, and not again for each row. Find
  // succeeds for the kept names because CopyMeta has already tested them with the same lookup.
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i])
      cols.push_back(t->Columns()->Find(meta->AsArray()->GetO(int(i))->S("name")));
  ISuperObject data = TSuperObject::Create(stArray);
  block->SetO("data", data);
  TVekTableRecordList* rows = t->Records();
  for (int r = 0; r < rows->Count(); ++r) {
    TVekRecord* row = rows->Items(r);
    ISuperObject cells = TSuperObject::Create(stArray);
    for (TVekColumn* c : cols)
      cells->AsArray()->Add(CellJson(row->ValueC(c), c->DataType()));
    data->AsArray()->Add(cells);
  }
  std::string dv = Res.DataVersion();
  // The version text goes in without quotes, so it has to be a JSON value by itself: "17" gives
  // the row [17, -1]. When SO returns nothing, the document goes out without "dataversion".
  ISuperObject version = SO(Format("{\"columns\": [\"version\", \"seqnum\"],\t\"data\": [[%s, -1]]}", {dv}));
  if (version)
    root->SetO("dataversion", version);
  return root;
}

void TCacheDocumentTask::HandleTask() {
  // An Exception from BuildRoot is logged and stops here, so the base HandleTask runs in either
  // case; fRoot then keeps its earlier value.
  try {
    fRoot = BuildRoot();
  } catch (const Exception& e) {
    Logger().SendException(this, e);
  }
  TCacheTask::HandleTask();
}

TCacheCandlesTask::TCacheCandlesTask(const IVornaCandlesCacheSource& aRes, TTaskDoneEvent aOnDone)
    : TCacheDocumentTask(ttCacheCandles,
                 CandlesCacheKey(aRes.MarketId(), aRes.BoardId(), aRes.SecCode(), aRes.ServiceInterval()), nullptr,
                 std::move(aOnDone)),
      fSource(aRes) {}

ISuperObject TCacheCandlesTask::BuildDocument(const IVornaCandlesCacheSource& Res) {
  ISuperObject meta = Res.MetaDynamic();
  if (!meta || !meta->AsArray())
    return nullptr;
  ISuperObject root = SO();
  ISuperObject block = SO();
  root->SetO("candles", block);
  std::vector<bool> keep;
  // Every non-empty name is accepted, as a name without a candle field still gets a cell, a null
  // one.
  CopyMeta(meta, block, keep, [](const std::string&) { return true; });
  enum TField { fNone, fHigh, fLow, fOpen, fClose, fValue, fVolume, fBegin };
  // Names are turned into field codes once, so the candle loop compares no strings. Columns
  // "open", "other", "begin" become fOpen, fNone, fBegin, and a row then looks like [10.5, null,
  // "2023-03-15 12:00:00"].
  std::vector<TField> fields;
  for (size_t i = 0; i < keep.size(); ++i) {
    if (!keep[i])
      continue;
    std::string n = meta->AsArray()->GetO(int(i))->S("name");
    fields.push_back(n == "high"     ? fHigh
                     : n == "low"    ? fLow
                     : n == "open"   ? fOpen
                     : n == "close"  ? fClose
                     : n == "value"  ? fValue
                     : n == "volume" ? fVolume
                     : n == "begin"  ? fBegin
                                     : fNone);
  }
  ISuperObject data = TSuperObject::Create(stArray);
  block->SetO("data", data);
  for (int i = 0; i < Res.CandleCount(); ++i) {
    TCacheCandle c = Res.Candle(i);
    ISuperObject cells = TSuperObject::Create(stArray);
    for (TField f : fields) {
      switch (f) {
      case fHigh: cells->AsArray()->Add(c.High); break;
      case fLow: cells->AsArray()->Add(c.Low); break;
      case fOpen: cells->AsArray()->Add(c.Open); break;
      case fClose: cells->AsArray()->Add(c.Close); break;
      case fValue: cells->AsArray()->Add(c.Value); break;
      case fVolume: cells->AsArray()->Add(c.Volume); break;
      case fBegin: cells->AsArray()->Add(ServiceDateTimeText(c.Begin)); break;
      case fNone: cells->AsArray()->AddNull(); break;
      }
    }
    data->AsArray()->Add(cells);
  }
  return root;
}
