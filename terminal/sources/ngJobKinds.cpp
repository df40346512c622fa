/*
 * Builds the concrete requests to the information service. A job's constructor takes what the
 * query needs from its arguments and resource into parameters and fields, GetUrl composes the
 * query text from them, and overrides such as HandleJob, TestData, SeqColumn and ModifyRows adapt
 * how the answer is checked and read. Except for the market book job, the constructors finish by
 * storing GetUrl's result in the resource, so whatever GetUrl reads has to be set before that
 * call. Free functions beside them build path pieces, compare program versions and encode search
 * templates.
 */
#include "terminal/sources/ngJobKinds.h"

#include <algorithm>
#include <cstdio>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngCommon.h"

// Read only while a trades job is being constructed; changing it later does not affect jobs that
// already exist.
bool UseCacheData = false;

namespace {

// A missing or null parameter becomes an empty string, so callers can test with empty(). The text
// comes back unescaped.
std::string Text(const TWebVekParams& P, const char* Name) {
  Variant v = P.Get(Name);
  return VarIsEmptyOrNull(v) ? std::string() : VarToStr(v);
}

// Every path piece of a market path escaped; the separators stay.
std::string EscapedPath(const std::string& Path) {
  // Escaping works on a whole value: one character outside [0-9A-Za-z_] turns every byte into %XX.
  // Splitting at the slashes first keeps them, and the harmless pieces, readable: "a-b/c" becomes
  // "%61%2D%62/c".
  std::string out, piece;
  for (char c : Path) {
    if (c == '/') {
      out += TWebVekParams::EscapeValue(piece) + "/";
      piece.clear();
    } else {
      piece += c;
    }
  }
  return out + TWebVekParams::EscapeValue(piece);
}

std::string Market(const TWebVekParams& P) {
  return EscapedPath(Text(P, "MARKET"));
}

// For code X1 the trailing form gives "securities/X1/" and the other gives "/X1", to be put after
// a "securities" the caller has already written. Without a code both give nothing, and the query
// then addresses no single security.
std::string SecPart(const TWebVekParams& P, bool Trailing) {
  if (Text(P, "SECCODE").empty()) return {};
  return Trailing ? "securities/" + P.GetEscapedValue("SECCODE") + "/" : "/" + P.GetEscapedValue("SECCODE");
}

std::string YMD(TDateTime D) {
  return FormatDateTime("yyyy-mm-dd", D);
}

// The parameters every table kind copies from its resource.
void CopyResource(TWebVekParams& P, const TAVKTableResource* R, bool WithCode) {
  // WithCode is false for the listing and securities jobs, whose queries cover a whole board or
  // board group; they must not carry a SECCODE.
  P.Put("MARKETID", Variant(R->MarketId()));
  P.Put("BOARDID", Variant(R->BoardId()));
  if (WithCode) P.Put("SECCODE", Variant(R->SecCode()));
  P.Put("BGROUPID", Variant(R->BoardGroupId()));
}

// The clone gives the job its own tree: the job is parsed on a worker while the resource keeps its
// meta. A null reference stays null.
ISuperObject Copy(const ISuperObject& Meta) {
  return Meta ? Meta->Clone() : ISuperObject();
}

// Reads a dotted part as a decimal integer, -1 when it is not one, and removes it.
int NextVersionPart(std::string& Rest) {
  // Cuts the text up to the first dot off the front of Rest, so repeated calls walk through the
  // version: "1.2" yields 1, then 2, then -1 because nothing is left.
  size_t dot = Rest.find('.');
  std::string part = dot == std::string::npos ? Rest : Rest.substr(0, dot);
  Rest = dot == std::string::npos ? std::string() : Rest.substr(dot + 1);
  // Nine digits at most keep the value within a 32-bit int, so std::stoi cannot throw
  // out_of_range; the digit test rules out signs and spaces.
  if (part.empty() || part.size() > 9 ||
      !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(part);
}

} // namespace

std::string MarketPart(const TWebVekParams& P) { return Market(P); }

// A positive board group takes precedence over the board: group 12 gives "boardgroups/12" whatever
// BOARDID holds. A missing, null, zero or negative group falls back to the single board.
std::string BoardPart(const TWebVekParams& P) {
  Variant g = P.Get("BGROUPID");
  int32_t group = VarIsEmptyOrNull(g) ? 0 : g.AsInteger();
  if (group > 0) return "boardgroups/" + std::to_string(group);
  return "boards/" + P.GetEscapedValue("BOARDID");
}

bool IsNewerVersion(const std::string& Latest, const std::string& Current) {
  std::string l = Latest, c = Current;
  int a[4], b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = NextVersionPart(l);
    b[i] = NextVersionPart(c);
    if (a[i] < 0 || b[i] < 0) return false;
  }
  // The first differing part decides; later parts no longer matter.
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return false;
}

// Encodes every byte that remains after trimming, letters and digits too: "A1" becomes "%41%31".
// This differs from EscapeValue, which leaves plain names alone.
std::string EncodeSearchTpl(const std::string& Text) {
  std::string out;
  char buf[4];
  // The unsigned type matters: a byte above 7F held in a signed char would be widened to a
  // negative int and print as more than two hex digits, overflowing the four-byte buffer's room.
  for (unsigned char c : Trim(Text)) {
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

std::string DecodeSearchTpl(const std::string& Tpl) {
  std::string out;
  for (size_t i = 0; i < Tpl.size(); ++i) {
    // Two characters must follow the percent sign; one closer to the end is copied as it stands.
    if (Tpl[i] == '%' && i + 2 < Tpl.size()) {
      int v = 0;
      if (std::sscanf(Tpl.c_str() + i + 1, "%2x", &v) == 1) {
        out += char(v);
        // Skips the two digits; the loop's own increment then passes the percent sign.
        i += 2;
        continue;
      }
    }
    out += Tpl[i];
  }
  return out;
}

// ---- market book
JGetMarketBook::JGetMarketBook(TAVKTableResource* aRes, int32_t aResId, const std::string& aMarket,
                               std::string aTableType, std::string aPrefix)
    : TResourceJob<TAVKTableResource>(aRes, aResId, nullptr), fMarket(aMarket),
      fTableType(std::move(aTableType)), fLang(GetLangCode()), fPrefix(std::move(aPrefix)),
      fGroupArray(TSuperObject::Create(stArray)) {
  fType = qjtGetMarketBook;
  fAnswered = true; // never takes its resource out of "updating"
  Params().Put("MARKET", Variant(aMarket));
}

// Uses the fMarket field, not the MARKET parameter. An empty market drops its slash as well, so
// the path gets no double slash.
std::string JGetMarketBook::GetUrl() {
  std::string m = EscapedPath(fMarket);
  return fPrefix + (m.empty() ? std::string() : m + "/") + fTableType + "/columns.json?lang=" + fLang;
}

// Gathers the rows of all the named blocks into the one fGroupArray, in the order of this list. A
// block that yields no meta is skipped, and fMeta ends up as the meta of the last block that had
// one. Rows are cloned so that the collected array shares nothing with the parsed answer.
void JGetMarketBook::HandleJob(bool) {
  if (!AsSuperObject()) return;
  for (const char* block : {"history", "securities", "marketdata", "trades", "orderbook", "turnovers"}) {
    ISuperObject meta = RetrieveMeta(block);
    if (!meta) continue;
    fMeta = meta;
    ISuperObject rows = RetrieveData(meta, block);
    if (rows && rows->AsArray())
      for (const ISuperObject& row : *rows->AsArray())
        fGroupArray->AsArray()->Add(row->Clone());
  }
}

void JGetMarketBook::LoggingData(TStrings& L) {
  TAVKJob::LoggingData(L);
  L.Add("Resource name=" + fTableType);
}

// ---- history dates
JGetHistDates::JGetHistDates(TAVKHistory* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone)
    : TResourceJob<TAVKHistory>(aRes, std::move(aOnDone)) {
  fType = qjtGetHistDates;
  Params().Put("MARKET", Variant(aMarket));
  CopyResource(Params(), aRes, true);
  fHighPrio = aRes->Urgent();
  // GetUrl is virtual, but during construction the call runs this class's version; an override in
  // a derived class would not be reached here.
  aRes->SetLastUrl(GetUrl());
}

std::string JGetHistDates::GetUrl() {
  return "history/" + Market(Params()) + "/" + BoardPart(Params()) + "/" + SecPart(Params(), true) +
         "dates.json";
}

void JGetHistDates::HandleJob(bool) {
  // The result starts as hrNoData and turns to hrOk only when the first row has both dates above
  // zero. An exception while reading also ends as hrNoData. MinDate and MaxDate may already be
  // assigned by then, so check the result before using them.
  fResult = hrNoData;
  try {
    ISuperObject meta = RetrieveMeta("dates");
    ISuperObject rows = RetrieveData(meta, "dates");
    if (rows && rows->AsArray() && rows->AsArray()->Length() > 0) {
      const ISuperObject& first = rows->AsArray()->GetO(0);
      MinDate = first->D("from");
      MaxDate = first->D("till");
      if (MinDate > 0 && MaxDate > 0) fResult = hrOk;
    }
  } catch (const std::exception&) {
    fResult = hrNoData;
  }
}

void JGetHistDates::LoggingData(TStrings& L) {
  TAVKJob::LoggingData(L);
  TAVKHistory* r = Resource();
  L.Add("Resource Name=" + (r ? r->MyNameIs() : std::string()));
  L.Add("Min Date=" + TCustomVornaLogger::DateTimeToStr(MinDate));
  L.Add("Max Date=" + TCustomVornaLogger::DateTimeToStr(MaxDate));
}

// ---- history rows
JGetHistory::JGetHistory(TAVKHistory* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone,
                         TDateTime aTargetDate, int32_t aStart)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), -1), TargetDate(aTargetDate) {
  fType = qjtGetHistory;
  Params().Put("MARKET", Variant(aMarket));
  CopyResource(Params(), aRes, true);
  Params().Put("START", Variant(aStart));
  // Stores either DATE or the FROM/TILL pair, never both. GetUrl makes the same test on
  // TargetDate, so the two must agree: setting a date later without the DATE parameter would send
  // an empty "date=".
  if (aTargetDate > 0) {
    Params().Put("DATE", Variant(YMD(aTargetDate)));
  } else {
    Params().Put("FROM", Variant(YMD(aRes->MinDate)));
    Params().Put("TILL", Variant(YMD(aRes->MaxDate)));
  }
  fHighPrio = aRes->Urgent();
  fMeta = Copy(aRes->MetaDynamic());
  aRes->SetLastUrl(GetUrl());
}

// START is the row offset of the requested portion and goes with both forms of the period, the
// single date and the from/till range.
std::string JGetHistory::GetUrl() {
  std::string period = TargetDate > 0 ? "date=" + Text(Params(), "DATE")
                                      : "from=" + Text(Params(), "FROM") + "&till=" + Text(Params(), "TILL");
  return "history/" + Market(Params()) + "/" + BoardPart(Params()) + "/securities" +
         SecPart(Params(), false) + ".json?" + period + "&start=" + Text(Params(), "START");
}

void JGetHistory::HandleJob(bool IsCache) {
  TTableJob::HandleJob(IsCache);
  // Counted after the base has handled the answer, since fTableData has to exist and hold the rows
  // by then. The count is added to whatever RecsLoaded already held, so it can run on over several
  // portions.
  RecsLoaded += fTableData->Count();
}

void JGetHistory::LoggingData(TStrings& L) {
  TTableJob::LoggingData(L);
  L.Add("Target Date=" + TCustomVornaLogger::DateTimeToStr(TargetDate));
  L.Add("RecsLoaded=" + std::to_string(RecsLoaded));
}

// ---- listing
JGetListing::JGetListing(TAVKListing* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone,
                         int32_t aStart)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), aRes->DataVersion()) {
  fType = qjtGetListing;
  Params().Put("MARKET", Variant(aMarket));
  // The listing covers a board or board group, so no security code is copied.
  CopyResource(Params(), aRes, false);
  Params().Put("START", Variant(aStart));
  fHighPrio = aRes->Urgent();
  fMeta = Copy(aRes->MetaDynamic());
  aRes->SetLastUrl(GetUrl());
}

std::string JGetListing::GetUrl() {
  return "history/" + Market(Params()) + "/" + BoardPart(Params()) +
         "/listing.json?status=nottraded&start=" + Text(Params(), "START");
}

void JGetListing::HandleJob(bool IsCache) {
  TTableJob::HandleJob(IsCache);
  // As with history, the base must run first and the count accumulates rather than being replaced.
  RecsLoaded += fTableData->Count();
}

void JGetListing::LoggingData(TStrings& L) {
  TTableJob::LoggingData(L);
  L.Add("RecsLoaded=" + std::to_string(RecsLoaded));
}

// ---- securities
JGetSecs::JGetSecs(TAVKSecs* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone, bool aLoadStaticData)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), std::max(aRes->DataVersion(), aRes->MaxDepDV())),
      fStaticData(aLoadStaticData), fLang(GetLangCode()) {
  // The data version given to the base is the larger of the resource's own and MaxDepDV: with 7
  // and 9 the job works with 9.
  fType = qjtGetSecs;
  Params().Put("MARKET", Variant(aMarket));
  CopyResource(Params(), aRes, false);
  fSeqNum = aRes->SeqNum();
  fHighPrio = aRes->Urgent();
  // The meta depends on whether static or market data is asked for, matching the block that GetUrl
  // names.
  fMeta = Copy(aRes->GetIndexedMeta(fStaticData));
  aRes->SetLastUrl(GetUrl());
}

// Asks for just one of the two blocks, plus dataversion. The number sent is one past the last
// held: with fSeqNum 41 the query says seqnum=42.
std::string JGetSecs::GetUrl() {
  return Format("%s/%s/securities.json?avk.only=%s,dataversion&lang=%s&seqnum=%d",
                {Market(Params()), BoardPart(Params()),
                 std::string(fStaticData ? "securities" : "marketdata"), fLang, int64_t(fSeqNum + 1)});
}

// Guards against a static answer whose securities block has no rows. Market data jobs and answers
// with a code other than 200 are not tested. An unreadable answer is logged and an absent block
// passes silently; neither throws.
void JGetSecs::TestData() {
  if (!fStaticData || fAnswerCode != 200) return;
  ISuperObject block;
  try {
    ISuperObject root = AsSuperObject();
    // Thrown to share the handler below with real parsing errors, so both are logged the same way.
    if (!root) throw ESuperObjectError("no answer");
    block = root->O("securities");
  } catch (const std::exception&) {
    Logger().Send(LOG_LEVEL_ERROR, "TestData: Retrieve data error");
    return;
  }
  if (!block) return;
  ISuperObject data = block->O("data");
  if (!data || !data->AsArray() || data->AsArray()->Length() == 0) {
    QueryLog("Empty static data for secs " + fAnswerQueryURI + "\n" + fRawData);
    Logger().Send(LOG_LEVEL_ERROR,
                  Format("Testdata: empty static data received by job \"%s\"", {LogCaption()}),
                  fAnswerQueryURI + "\n" + fRawData);
    // Stands outside the try block so that it leaves the method; the worker puts the job back into
    // the queue on this exception.
    throw EStaticDataRace("Empty static for secs");
  }
}

void JGetSecs::LoggingData(TStrings& L) {
  TTableJob::LoggingData(L);
  L.Add("StaticDataJob=" + TCustomVornaLogger::BoolToStr(fStaticData));
}

// ---- trades
JGetTrades::JGetTrades(TAVKTrades* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), aRes->DataVersion()) {
  fType = qjtGetTrades;
  Params().Put("MARKET", Variant(aMarket));
  CopyResource(Params(), aRes, true);
  Params().Put("START", Variant(aRes->Table() ? aRes->Table()->Records()->Count() : 0));
  // Carries over the numbering the resource already knows, so that GetUrl can choose between recno
  // and tradeno before an answer has shown its columns.
  Params().Put("$REQ_NUM_KIND", Variant(int32_t(aRes->ReqNumKind)));
  fSeqNum = aRes->SeqNum();
  fHighPrio = aRes->Urgent();
  fMeta = Copy(aRes->MetaDynamic());
  // The disk cache is tried only for a resource whose LastUpdated is negative, and only while
  // UseCacheData is on.
  if (UseCacheData && aRes->LastUpdated() < 0) fCacheFlags.Include(cfTryLoad);
  aRes->SetLastUrl(GetUrl());
}

// Finds the numbering from the answer's columns and remembers it in $REQ_NUM_KIND, so later calls
// skip the scan unless Force is set. A RECNO column anywhere selects record numbers; otherwise
// trade numbers are used. Without columns nothing is stored, and an unknown kind counts as trade
// numbers.
bool JGetTrades::GetTradesByRecNo(bool Force) {
  Variant k = Params().Get("$REQ_NUM_KIND");
  TReqNumKind kind = VarIsEmptyOrNull(k) ? rnkUnknown : TReqNumKind(k.AsInteger());
  if ((Force || kind == rnkUnknown) && fTableColumns && fTableColumns->AsArray()) {
    kind = rnkTradeNo;
    for (const ISuperObject& c : *fTableColumns->AsArray())
      if (c && c->AsString() == "RECNO") kind = rnkRecNo;
    Params().Put("$REQ_NUM_KIND", Variant(int32_t(kind)));
  }
  return kind == rnkRecNo;
}

std::string JGetTrades::SeqColumn(const ISuperObject& Columns, bool Force) {
  // The first columns seen are kept and later ones do not replace them. They have to be stored
  // before the next call, which reads them.
  if (Columns && !fTableColumns) fTableColumns = Columns;
  return GetTradesByRecNo(Force) ? "RECNO" : "TRADENO";
}

std::string JGetTrades::GetUrl() {
  std::string base =
      Market(Params()) + "/" + BoardPart(Params()) + "/" + SecPart(Params(), true) + "trades.json?";
  // Only reads the stored kind, so building the text never changes the parameters. With fSeqNum
  // 500 the query ends in "recno=500&next_trade=1" for record numbers and in "tradeno=500" for
  // trade numbers or an unknown kind.
  Variant k = Params().Get("$REQ_NUM_KIND");
  bool recNo = !VarIsEmptyOrNull(k) && TReqNumKind(k.AsInteger()) == rnkRecNo;
  return base + (recNo ? "recno=" + std::to_string(fSeqNum) + "&next_trade=1"
                       : "tradeno=" + std::to_string(fSeqNum));
}

// The sequence number is left out, so jobs for the same market, board and security share one key
// however far their trades have been read.
std::string JGetTrades::GetKey() {
  return Format("TRADES_%s_%s_%s",
                {Text(Params(), "MARKETID"), Text(Params(), "BOARDID"), Params().GetEscapedValue("SECCODE")});
}

// ---- order book
JGetQuotes::JGetQuotes(TAVKQuotes* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), aRes->DataVersion()) {
  fType = qjtGetQuotes;
  Params().Put("MARKET", Variant(aMarket));
  CopyResource(Params(), aRes, true);
  fSeqNum = aRes->SeqNum();
  fHighPrio = aRes->Urgent();
  // The auction state, price and volume are copied now, on the main thread, so that ModifyRows can
  // work from the job's own fields.
  fHasAuction = aRes->FindoutAuctionState();
  fCAPrice = aRes->CAPrice();
  fCAVolume = aRes->CAVolume();
  fMeta = Copy(aRes->MetaDynamic());
  aRes->SetLastUrl(GetUrl());
}

// Always names the single board; unlike BoardPart, it takes no notice of a board group.
std::string JGetQuotes::GetUrl() {
  return Market(Params()) + "/boards/" + Params().GetEscapedValue("BOARDID") + "/securities/" +
         Params().GetEscapedValue("SECCODE") + "/orderbook.json";
}

std::string JGetQuotes::GetKey() {
  return Format("GET_QUOTES (%s @ %s)", {Text(Params(), "SECCODE"), Text(Params(), "BOARDID")});
}

// Appends one row for the auction, modelled on the first row of the book. With columns SECCODE,
// PRICE, QUANTITY, BUYSELL, a first row of X1, 10, 5, B, and auction values 12 and 300, the added
// row is X1, 12, 300 and a space. An empty book gets no such row, as there is nothing to model it
// on.
void JGetQuotes::ModifyRows(ISuperObject& Rows) {
  if (!fHasAuction || !Rows || !Rows->AsArray() || Rows->AsArray()->Length() == 0 || !fTableColumns) return;
  auto number = [](const Variant& v) {
    return VarIsEmptyOrNull(v) ? TSuperObject::CreateNull() : TSuperObject::FromNumberText(VarToStr(v));
  };
  const ISuperObject& first = Rows->AsArray()->GetO(0);
  ISuperObject row = TSuperObject::Create(stArray);
  const TSuperArray& cols = *fTableColumns->AsArray();
  // Goes by the columns, not by the first row, so each value lands at its column's index; where
  // the first row is too short, a null holds the place.
  for (int i = 0; i < cols.Length(); ++i) {
    std::string name = cols.GetS(i);
    if (name == "PRICE")
      row->AsArray()->Add(number(fCAPrice));
    else if (name == "QUANTITY")
      row->AsArray()->Add(number(fCAVolume));
    else if (name == "BUYSELL")
      row->AsArray()->Add(" ");
    else if (first && first->AsArray() && i < first->AsArray()->Length())
      row->AsArray()->Add(first->AsArray()->GetO(i)->Clone());
    else
      row->AsArray()->AddNull();
  }
  // the shared parse stays as the worker received it
  ISuperObject copy = Rows->Clone();
  copy->AsArray()->Add(row);
  // Only the caller's reference is switched to the extended copy.
  Rows = copy;
}

// ---- turnover
JGetTurnover::JGetTurnover(TAVKTurnover* aRes, const std::string& aTurnoverPath, TAVKJobDoneEvent aOnDone)
    : TTableJob(aRes, aRes->MarketId(), std::move(aOnDone), aRes->DataVersion()), fLang(GetLangCode()) {
  fType = qjtGetTurnover;
  // Here MARKET holds the turnover path. No board or security is copied, since the query names
  // neither.
  Params().Put("MARKET", Variant(aTurnoverPath));
  Params().Put("MARKETID", Variant(aRes->MarketId()));
  fHighPrio = aRes->Urgent();
  aRes->SetLastUrl(GetUrl());
}

std::string JGetTurnover::GetUrl() {
  // An empty path is valid and gives "turnovers.json" directly under the service's root, without a
  // leading slash.
  std::string m = Market(Params());
  return (m.empty() ? std::string() : m + "/") + "turnovers.json?lang=" + fLang;
}
