/*
 * Fetches which candle intervals the service has and then the candles, and turns the answer rows
 * into TCandlesBorder and TTimedHLOC records. The constructors put the request into Params, and
 * the URLs and the cache key are made from there, so a later change of FROM shows in the next URL.
 * HandleJob of the candles job may run for cached data and again for an answer, adding to the same
 * fData. CandleJobKinds wraps both jobs in factories and readers, so its user handles plain
 * TAVKJob pointers; the borders change owner on reading, the candles are copied.
 */
#include "terminal/sources/ngCandlesJobs.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCacheTasks.h"
#include "terminal/sources/ngJobKinds.h"

namespace {

constexpr TDateTime CandlesTill = 73050; // 2099-12-31 00:00

std::string Text(const TWebVekParams& P, const char* Name) {
  Variant v = P.Get(Name);
  return VarIsEmptyOrNull(v) ? std::string() : VarToStr(v);
}

void ResourceParams(TWebVekParams& P, const TAVKCandles* R, const std::string& Market) {
  P.Put("MARKET", Variant(Market));
  P.Put("BGROUPID", Variant(R->BoardGroupIdValue()));
  P.Put("BOARDID", Variant(R->BoardIdValue()));
  P.Put("SECCODE", Variant(R->SecCode));
}

// A missing or out-of-range number becomes ciAny, which keeps the result a valid index into
// CandleIntervalNames: 99 gives ciAny and so the empty name.
TChartInterval IntervalParam(const TWebVekParams& P, const char* Name) {
  Variant v = P.Get(Name);
  int n = VarIsEmptyOrNull(v) ? 0 : int(v.AsInt64());
  return n >= ciAny && n <= ciQuartal ? TChartInterval(n) : ciAny;
}

// Whole seconds: a cached candle and FROM compare without rounding noise.
int64_t Seconds(TDateTime D) {
  // A day has 86400 seconds, so 0.5 gives 43200, and 0.4999999999 rounds to the same number.
  return int64_t(std::llround(D * 86400.0));
}

} // namespace

const TCINames& CandleIntervalNames() {
  // Indexed by TChartInterval, so the order must follow that enum and not the size of the numbers:
  // "24" stands before "7", and "4" comes last.
  static const TCINames Names = {"", "1", "5", "10", "15", "30", "60", "24", "7", "31", "4"};
  return Names;
}

TChartInterval CandleIntervalOf(const std::string& Name) {
  TChartInterval Result = ciAny;
  // Starts at ciMinutes, past the empty name of ciAny; an empty or unknown text matches nothing
  // and leaves ciAny.
  for (int i = ciMinutes; i <= ciQuartal; ++i)
    if (CandleIntervalNames()[size_t(i)] == Name) Result = TChartInterval(i);
  return Result;
}

std::string CandleQueryDate(TDateTime Value) {
  std::string S = FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
  // Blanks are marked first and written as %20 in the loop below; 73050 gives
  // "2099-12-31%2000:00:00". Unlike ServiceDateTimeText, midnight keeps its time part.
  std::replace(S.begin(), S.end(), ' ', '\x01');
  std::string Out;
  for (char c : S)
    Out += c == '\x01' ? std::string("%20") : std::string(1, c);
  return Out;
}

// ---- borders

JGetBorders::JGetBorders(TAVKCandles* aRes, const std::string& aMarket, TChartInterval DefInterval,
                         TAVKJobDoneEvent aOnDone)
    : TResourceJob<TAVKCandles>(aRes, std::move(aOnDone)), fTimeInterval(aRes->TimeInterval),
      fDefaultTimeInterval(DefInterval) {
  fType = qjtGetBorders;
  Logger().Send(LOG_LEVEL_JOB, "Create", LogCaption());
  fHighPrio = aRes->Urgent();
  ResourceParams(Params(), aRes, aMarket);
  // GetUrl reads Params, so this has to come after ResourceParams.
  aRes->SetLastUrl(GetUrl());
}

JGetBorders::~JGetBorders() {
  for (TCandlesBorder* B : fBorders)
    delete B;
}

std::string JGetBorders::GetUrl() {
  return MarketPart(Params()) + "/" + BoardPart(Params()) + "/securities/" +
         Params().GetEscapedValue("SECCODE") + "/candleborders.json?avk.only=borders";
}

void JGetBorders::HandleJob(bool) {
  ISuperObject Meta = RetrieveMeta("borders");
  ISuperObject Rows = RetrieveData(Meta, "borders");
  if (!Rows || !Rows->AsArray() || Rows->AsArray()->Length() == 0) {
    // With any result but hrOk, ReadBorders reports ciAny, whatever fTimeInterval holds.
    fResult = hrNoData;
    return;
  }
  try {
    const TSuperArray& A = *Rows->AsArray();
    for (int i = 0; i < A.Length(); ++i) {
      const ISuperObject& Row = A.GetO(i);
      // The unique_ptr frees the border if reading a field raises; once in fBorders it belongs to
      // the job.
      auto B = std::make_unique<TCandlesBorder>();
      B->DateFrom = Row->D("begin");
      B->DateTo = Row->D("end");
      B->TimeInterval = CandleIntervalOf(Row->S("interval"));
      // Borders read from the service have ciAny here; the derived ones below name the interval
      // they were taken from.
      B->TimeIntervalAVK = ciAny;
      fBorders.push_back(B.release());
    }
    auto Existing = [this](TChartInterval I) -> TCandlesBorder* {
      for (TCandlesBorder* B : fBorders)
        if (B->TimeInterval == I && B->IsExistingInAvk()) return B;
      return nullptr;
    };
    // A row with an unknown interval name stays in fBorders as ciAny, but is never found here and
    // so never chosen.
    auto Any = [this](TChartInterval I) -> TCandlesBorder* {
      for (TCandlesBorder* B : fBorders)
        if (B->TimeInterval == I && I != ciAny) return B;
      return nullptr;
    };
    // Each interval without a border takes the dates of the nearest finer one that Existing
    // accepts. If those are "1" and "60", then "5" to "30" come from "1", and "24", "7", "31" and
    // "4" from "60". An interval with nothing finer gets no border.
    for (int i = ciMinutes; i <= ciQuartal; ++i) {
      if (Any(TChartInterval(i))) continue;
      for (int j = i; j >= ciMinutes; --j)
        if (TCandlesBorder* Source = Existing(TChartInterval(j))) {
          auto B = std::make_unique<TCandlesBorder>();
          B->DateFrom = Source->DateFrom;
          B->DateTo = Source->DateTo;
          B->TimeInterval = TChartInterval(i);
          B->TimeIntervalAVK = Source->TimeInterval;
          fBorders.push_back(B.release());
          break;
        }
    }
    // The default replaces only ciAny. If the interval wanted has no border, the loop below takes
    // the first one that has, counting up from ciMinutes.
    if (fTimeInterval == ciAny) fTimeInterval = fDefaultTimeInterval;
    TCandlesBorder* Chosen = Any(fTimeInterval);
    for (int i = ciMinutes; !Chosen && i <= ciQuartal; ++i)
      Chosen = Any(TChartInterval(i));
    if (Chosen) {
      fTimeInterval = Chosen->TimeInterval;
      fDateFrom = Chosen->DateFrom;
      fDateTo = Chosen->DateTo;
    } else
      fTimeInterval = ciAny;
  } catch (const std::exception&) {
    // Borders gathered before the failure stay in fBorders and are still handed over by
    // ReadBorders, with ciAny as the interval.
    fResult = hrBadData;
  }
}

void JGetBorders::LoggingData(TStrings& L) {
  TAVKJob::LoggingData(L);
  TAVKCandles* R = Resource();
  L.Add("Resource Name=" + (R ? R->MyNameIs() : std::string()));
  L.Add("Borders Count=" + std::to_string(fBorders.size()));
  L.Add("Date From=" + TCustomVornaLogger::DateTimeToStr(fDateFrom));
  L.Add("Date To=" + TCustomVornaLogger::DateTimeToStr(fDateTo));
  L.Add("Time Interval=" + CandleIntervalNames()[fTimeInterval]);
}

// ---- candles

JGetCandles::JGetCandles(TAVKCandles* aRes, const std::string& aMarket, TAVKJobDoneEvent aOnDone)
    : TResourceJob<TAVKCandles>(aRes, std::move(aOnDone)) {
  fType = qjtGetCandles;
  Logger().Send(LOG_LEVEL_JOB, "Create", LogCaption());
  fHighPrio = aRes->Urgent();
  // The job works on its own copy of the metadata; if the resource has none yet, HandleJob takes
  // it from the first data it handles.
  if (aRes->MetaDynamic()) fMeta = aRes->MetaDynamic()->Clone();
  // The cache is tried only while LastUpdated is negative.
  if (UseCacheData && aRes->LastUpdated() < 0) fCacheFlags.Include(cfTryLoad);
  ResourceParams(Params(), aRes, aMarket);
  Params().Put("MARKETID", Variant(aRes->MarketIdValue()));
  Params().Put("TIMEINTERVAL", Variant(int(aRes->TimeInterval)));
  Params().Put("TIMEINTERVALAVK", Variant(int(aRes->TimeIntervalAVK())));
  TDateTime From = aRes->DateFrom();
  // The last candle held is asked for again, as it may have changed since. back() is the latest
  // only while HLOCs is in time order.
  if (!aRes->HLOCs().empty()) From = std::max(From, aRes->HLOCs().back().Time);
  Params().Put("FROM", Variant::FromDate(From));
  Params().Put("TO", Variant::FromDate(CandlesTill));
  Params().Put("START", Variant(aRes->DataLen()));
  aRes->SetLastUrl(GetUrl());
}

TDateTime JGetCandles::From() const {
  Variant v = Params().Get("FROM");
  return VarIsEmptyOrNull(v) ? 0 : v.AsDouble();
}

void JGetCandles::SetDataLen(int Value) {
  // A negative length is ignored; a larger one than now appends default candles.
  if (Value >= 0) fData.resize(size_t(Value));
}

// "start" is fixed at 0, so the window moves on through FROM alone. After a usable cached
// document, HandleJob has moved FROM and the URL asks only for the remainder.
std::string JGetCandles::GetUrl() {
  Variant To = Params().Get("TO");
  return MarketPart(Params()) + "/" + BoardPart(Params()) + "/securities/" +
         Params().GetEscapedValue("SECCODE") +
         "/candles.json?interval=" + CandleIntervalNames()[IntervalParam(Params(), "TIMEINTERVALAVK")] +
         "&from=" + CandleQueryDate(From()) +
         "&till=" + CandleQueryDate(VarIsEmptyOrNull(To) ? 0 : To.AsDouble()) + "&start=0";
}

// Uses TIMEINTERVALAVK, not TIMEINTERVAL: a derived chart interval finds the document of the
// service interval it is built from. TCacheCandlesTask writes under a key of the same function, so
// the two must stay in step.
std::string JGetCandles::GetKey() {
  Variant M = Params().Get("MARKETID");
  return CandlesCacheKey(VarIsEmptyOrNull(M) ? 0 : int(M.AsInt64()), Text(Params(), "BOARDID"),
                         Text(Params(), "SECCODE"),
                         CandleIntervalNames()[IntervalParam(Params(), "TIMEINTERVALAVK")]);
}

void JGetCandles::HandleJob(bool IsCache) {
  fResult = hrOk;
  if (!fMeta) {
    fMeta = RetrieveMeta("candles");
    if (!fMeta) {
      fResult = hrNoMeta;
      return;
    }
  }
  ISuperObject Rows = RetrieveData(fMeta, "candles");
  int Count = Rows && Rows->AsArray() ? Rows->AsArray()->Length() : 0;
  if (Count == 0)
    fResult = hrNoData;
  else {
    // Rows are added behind what an earlier call left, so cached candles and the answer end up in
    // one array.
    const size_t Start = fData.size();
    try {
      const TSuperArray& A = *Rows->AsArray();
      fData.resize(Start + size_t(Count));
      for (int i = 0; i < Count; ++i) {
        const ISuperObject& Row = A.GetO(i);
        TTimedHLOC& C = fData[Start + size_t(i)];
        C = TTimedHLOC();
        C.High = Row->D("high");
        C.Low = Row->D("low");
        C.Open = Row->D("open");
        C.Close = Row->D("close");
        C.Time = Row->D("begin");
        C.Volume = Row->D("volume");
        C.Value = Row->D("value");
      }
      if (IsCache) {
        fData.pop_back(); // the last cached candle may have been incomplete
        // Cached data must begin exactly at FROM, or candles would be missing or surplus at the
        // front: with FROM at 10:00 and a first candle at 10:05 all of it is dropped and FROM
        // stays. Only with Start at 0 is front() a candle of this call.
        if (Start == 0 && !fData.empty() && Seconds(fData.front().Time) != Seconds(From())) {
          fData.clear();
          fCacheFlags.Include(cfInappropriate);
        }
        // Of 50 cached candles 49 remain, and FROM moves to the time of the 49th. A single cached
        // candle leaves none, and the whole range is asked for.
        if (!fData.empty() && fData.back().Time > From())
          Params().Put("FROM", Variant::FromDate(fData.back().Time));
      }
    } catch (const std::exception&) {
      // Drops the candles of earlier calls too, so no partly filled rows get out.
      fData.clear();
      fResult = hrBadData;
      if (IsCache) fCacheFlags.Include(cfInappropriate);
    }
  }
  // A full page of 50 means there may be more, 49 or none ends the loading. Cached data never
  // decides this, as its length says nothing about the service's pages.
  if (!IsCache) fFinished = Count < PageSize;
}

void JGetCandles::LoggingData(TStrings& L) {
  TAVKJob::LoggingData(L);
  TAVKCandles* R = Resource();
  L.Add("Resource Name=" + (R ? R->MyNameIs() : std::string()));
  L.Add("DataLen=" + std::to_string(fData.size()));
}

TCandleJobs CandleJobKinds() {
  TCandleJobs Kinds;
  Kinds.Borders = [](TAVKCandles* Res, const std::string& Market, TChartInterval Default,
                     TAVKJobDoneEvent Done) {
    return std::unique_ptr<TAVKJob>(new JGetBorders(Res, Market, Default, std::move(Done)));
  };
  Kinds.Candles = [](TAVKCandles* Res, const std::string& Market, TAVKJobDoneEvent Done) {
    return std::unique_ptr<TAVKJob>(new JGetCandles(Res, Market, std::move(Done)));
  };
  Kinds.ReadBorders = [](TAVKJob* Job, std::vector<TCandlesBorder*>& Borders, TDateTime& DateTo,
                         TChartInterval& Interval) {
    auto* B = dynamic_cast<JGetBorders*>(Job);
    // A job of another kind gives false and leaves the caller's variables as they were.
    if (!B) return false;
    // A swap keeps one owner for each border; a copy would have both sides delete it. Whatever the
    // caller's vector held before goes to the job, whose destructor frees it.
    Borders.swap(B->Borders()); // the resource takes them
    DateTo = B->DateTo();
    Interval = B->HandlingResult() == hrOk ? B->TimeInterval() : ciAny;
    return true;
  };
  Kinds.ReadCandles = [](TAVKJob* Job, TTimedHLOCArray& Candles) {
    auto* C = dynamic_cast<JGetCandles*>(Job);
    if (!C) return false;
    Candles = C->Data();
    return true;
  };
  return Kinds;
}
