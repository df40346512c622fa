/*
 * Holds the common part of a request to the information service and turns its JSON answer into
 * typed data. AsSuperObject parses the raw text once, Block picks a named part of it, and the
 * Retrieve methods read columns, metadata and rows from that part. RetrieveData can take the
 * result of RetrieveMeta to turn row arrays into named, typed objects. The row packets convert
 * single cells into the binary form of a column type. The answer code, result and start tick
 * together decide whether a job is finished, may load or may call its done event.
 */
#include "terminal/sources/ngJob.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Threads.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngCommon.h"

namespace {

// Keeps the low 32 bits of a millisecond counter, so the value starts again from 0 after about
// 49.7 days.
uint32_t DefaultTicks() {
  return uint32_t(GetTickCount64());
}
// Atomic, so the source can be exchanged while other threads read ticks.
std::atomic<TTickSource> gTickSource{&DefaultTicks};

// Indexed by TQueryAndJobType, as are the two tables below, so a new type needs an entry at the
// same place in all three; a missing one at the end would be a null pointer.
const char* const kTypeNames[QueryAndJobTypeCount] = {
    "qjtGetTree",    "qjtCheckVersion", "qjtFindSec",     "qjtGetSecBoards", "qjtGetBorders",
    "qjtGetMarketBook", "qjtGetNews",   "qjtGetHistDates", "qjtGetHistory",  "qjtGetListing",
    "qjtGetSecs",    "qjtGetTrades",    "qjtGetQuotes",   "qjtGetTurnover",  "qjtGetCandles"};

const char* const kShortNames[QueryAndJobTypeCount] = {
    "дерево",    "версия",  "поиск",  "борды",  "границы", "бук",    "новости", "ист. даты",
    "история",   "листинг", "бумаги", "сделки", "стакан",  "обороты", "свечи"};

// An empty entry means no default block: Block then finds nothing unless the caller names one.
const char* const kDefaultBlocks[QueryAndJobTypeCount] = {
    "", "", "securities", "boards", "borders", "", "", "dates", "history", "securities", "marketdata",
    "trades", "orderbook", "turnovers", "candles"};

bool IsSafeChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The service's text of a cell: a string's content, a number's JSON text.
std::string CellText(const ISuperObject& Cell) {
  return Cell->AsString();
}

bool ReadServiceDateTime(const std::string& Text, TDateTime& Value) {
  return TryStrToDateTime(Text, Value, ServiceFormat());
}

} // namespace

// Null restores the system counter, so JobTickCount has a function to call at any time.
void SetJobTickSource(TTickSource Source) {
  gTickSource.store(Source ? Source : &DefaultTicks);
}

uint32_t JobTickCount() {
  return gTickSource.load()();
}

const char* QueryAndJobTypeName(TQueryAndJobType Type) {
  // The cast turns a negative value into a large one, so a single comparison guards both ends of
  // the table.
  return unsigned(Type) < QueryAndJobTypeCount ? kTypeNames[Type] : "";
}

const char* QueryTypeShortName(TQueryAndJobType Type) {
  return unsigned(Type) < QueryAndJobTypeCount ? kShortNames[Type] : "";
}

const char* HandlingResultName(THandlingResult Result) {
  static const char* const names[] = {"hrOk", "hrNoMeta", "hrNoData", "hrBadData"};
  return unsigned(Result) < 4 ? names[Result] : "";
}

// ---- TWebVekParams -------------------------------------------------------------------------------

std::string TWebVekParams::EscapeValue(const std::string& Text) {
  // Text of ASCII letters, digits and underscores passes unchanged. One other character causes
  // every byte to be escaped, letters included: "a b" becomes "%61%20%62". Bytes are those of code
  // page 1251, so a Cyrillic letter takes one escape, not the two of UTF-8.
  if (std::all_of(Text.begin(), Text.end(), [](char c) { return IsSafeChar((unsigned char)c); })) return Text;
  static const char hex[] = "0123456789ABCDEF";
  std::string bytes = Utf8ToCodePage(Text, 1251);
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string TWebVekParams::GetEscapedValue(const std::string& Name) const {
  Variant v = Get(Name);
  return EscapeValue(v.IsNull() || v.IsEmpty() ? std::string() : v.AsString());
}

// ---- TRowPacket ----------------------------------------------------------------------------------

TRowPacket::TRowPacket(int Count) : fSlots(size_t(std::max(0, Count))) {}

// An index out of range answers false, so false alone does not prove that a value is there.
bool TRowPacket::EmptyAtIndex(int Index) const {
  return Index >= 0 && Index < Count() && !fSlots[size_t(Index)].Set;
}

// Sets the mark without touching the bytes; Buffer then returns a pointer to a possibly empty
// string instead of null.
void TRowPacket::SetNotEmptyAtIndex(int Index) {
  if (Index >= 0 && Index < Count()) fSlots[size_t(Index)].Set = true;
}

void TRowPacket::SetEmptyAtIndex(int Index) {
  if (Index >= 0 && Index < Count()) {
    fSlots[size_t(Index)].Set = false;
    fSlots[size_t(Index)].Bytes.clear();
  }
}

// Null stands for an empty cell. An empty text is different: PutText stores its terminator, so the
// buffer holds one byte. The pointer leads into the packet and shows later writes to the slot.
const std::string* TRowPacket::Buffer(int Index) const {
  if (Index < 0 || Index >= Count() || !fSlots[size_t(Index)].Set) return nullptr;
  return &fSlots[size_t(Index)].Bytes;
}

// Does no range check, so callers must test Index first. It marks the cell as set at once and
// should be called only when a value is going to be written.
std::string& TRowPacket::Slot(int Index) {
  TSlot& s = fSlots[size_t(Index)];
  s.Set = true;
  s.Bytes.clear();
  return s.Bytes;
}

namespace {

// Stores the value's memory image in the machine's byte order: 4 bytes for int32_t, 8 for int64_t
// or double.
template <class T> void PutValue(std::string& Slot, T Value) {
  Slot.assign(reinterpret_cast<const char*>(&Value), sizeof(T));
}

// The text is converted before it is measured, so ColMaxLen counts bytes of code page 1251. With a
// limit of 5, an 8-byte text is cut to 4 bytes plus the terminator. A limit of 0 or less means
// none.
void PutText(std::string& Slot, std::string_view Utf8, int ColMaxLen) {
  Slot = Utf8ToCodePage(Utf8, 1251);
  if (ColMaxLen > 0 && Slot.size() > size_t(ColMaxLen)) Slot.resize(size_t(ColMaxLen) - 1);
  Slot.push_back('\0');
}

// The caller must make sure that T has At + N characters. Out is meaningful only when the result
// is true.
bool Digits(const std::string& T, size_t At, size_t N, int& Out) {
  Out = 0;
  for (size_t i = At; i < At + N; ++i) {
    if (T[i] < '0' || T[i] > '9') return false;
    Out = Out * 10 + (T[i] - '0');
  }
  return true;
}

// The service's exact forms "yyyy-mm-dd", "hh:mm:ss" and both joined by a blank, read directly.
bool FastServiceDateTime(const std::string& T, TVekDataType Kind, TDateTime& V) {
  int y, mo, d, h = 0, mi = 0, sec = 0;
  auto time = [&](size_t at) {
    return T[at + 2] == ':' && T[at + 5] == ':' && Digits(T, at, 2, h) && Digits(T, at + 3, 2, mi) &&
           Digits(T, at + 6, 2, sec);
  };
  // The length is tested before time() runs, because the lambda indexes the text without checks of
  // its own.
  if (Kind == dtTime) return T.size() == 8 && time(0) && TryEncodeTime(h, mi, sec, 0, V);
  bool withTime = T.size() == 19 && T[10] == ' ';
  if (T.size() != 10 && !withTime) return false;
  if (T[4] != '-' || T[7] != '-' || !Digits(T, 0, 4, y) || !Digits(T, 5, 2, mo) || !Digits(T, 8, 2, d)) return false;
  if (withTime && !time(11)) return false;
  // A date column given a text with a time is left to the general parser in TextToDateTime. The
  // opposite case, a bare date for a date-time, is accepted here as midnight.
  if (Kind == dtDate && withTime) return false;
  return TryEncodeDateTime(y, mo, d, h, mi, sec, 0, V);
}

// The date-time forms a service text reads as; Kind selects date, time or both.
TDateTime TextToDateTime(const std::string& Text, TVekDataType Kind) {
  TDateTime v = 0;
  if (FastServiceDateTime(Text, Kind, v)) return v;
  // The fast attempt may have written to v before failing. Text that neither way can read yields
  // 0, not an empty cell.
  v = 0;
  bool ok = Kind == dtDate   ? TryStrToDate(Text, v, ServiceFormat())
            : Kind == dtTime ? TryStrToTime(Text, v, ServiceFormat())
                             : ReadServiceDateTime(Text, v);
  return ok ? v : 0;
}

void PutDateTimeKind(std::string& Slot, TDateTime v, TVekDataType Kind) {
  if (Kind == dtDateTime) {
    PutValue<double>(Slot, v);
    return;
  }
  // A date is stored as its day number and a time as milliseconds since midnight, each in 4 bytes:
  // 10:15:00 becomes 36900000. A full date-time keeps the 8-byte double.
  TTimeStamp ts = DateTimeToTimeStamp(v);
  PutValue<int32_t>(Slot, Kind == dtDate ? int32_t(ts.Date) : int32_t(ts.Time));
}

} // namespace

// True means the slot was written. A null cell empties the slot and returns false, while an
// unsupported type returns false and leaves the slot as it was.
bool TRowPacketFromJSON::ValueTo(int Index, const ISuperObject& Cell, TVekDataType DataType, int ColMaxLen) {
  if (Index < 0 || Index >= Count()) return false;
  if (!Cell || Cell->IsType(stNull)) {
    SetEmptyAtIndex(Index);
    return false;
  }
  switch (DataType) {
  case dtInt32:
    PutValue<int32_t>(Slot(Index), int32_t(Cell->AsInteger()));
    return true;
  case dtInt64:
    PutValue<int64_t>(Slot(Index), Cell->AsInteger());
    return true;
  case dtDouble: {
    double d = 0;
    // JSON numbers are taken directly; a number sent as a string is parsed in the service's
    // format, and unreadable text is stored as 0.
    if (Cell->IsType(stInt) || Cell->IsType(stDouble))
      d = Cell->AsDouble();
    else if (!TryStrToFloat(Cell->AsString(), d, ServiceFormat()))
      d = 0;
    PutValue<double>(Slot(Index), d);
    return true;
  }
  case dtDateTime:
  case dtDate:
  case dtTime:
    PutDateTimeKind(Slot(Index), TextToDateTime(CellText(Cell), DataType), DataType);
    return true;
  case dtChar:
  case dtAnsiString: {
    PutText(Slot(Index), Cell->AsString(), ColMaxLen);
    return true;
  }
  default:
    return false;
  }
}

// Follows the same rules for range, empty values and results as the JSON packet, but parses text
// without ServiceFormat, because these values do not come from a service answer's cells.
bool TRowPacketFromVariant::ValueTo(int Index, const Variant& Value, TVekDataType DataType, int ColMaxLen) {
  if (Index < 0 || Index >= Count()) return false;
  if (Value.IsNull() || Value.IsEmpty()) {
    SetEmptyAtIndex(Index);
    return false;
  }
  switch (DataType) {
  case dtInt32:
    PutValue<int32_t>(Slot(Index), int32_t(Value.AsInt64()));
    return true;
  case dtInt64:
    PutValue<int64_t>(Slot(Index), Value.AsInt64());
    return true;
  case dtDouble: {
    double d = 0;
    if (!TryStrToFloat(Value.AsString(), d)) d = 0;
    PutValue<double>(Slot(Index), d);
    return true;
  }
  case dtDateTime:
  case dtDate:
  case dtTime: {
    TDateTime v = 0;
    // Date and time columns are parsed as a full date-time as well; PutDateTimeKind then keeps the
    // part the column needs.
    if (!TryStrToDateTime(Value.AsString(), v)) v = 0;
    PutDateTimeKind(Slot(Index), v, DataType);
    return true;
  }
  case dtChar:
  case dtAnsiString:
    PutText(Slot(Index), Value.AsString(), ColMaxLen);
    return true;
  default:
    return false;
  }
}

// ---- TAVKJob -------------------------------------------------------------------------------------

TAVKJob::TAVKJob(TAVKJobDoneEvent aOnDone)
    : fOnDone(std::move(aOnDone)), fParams(std::make_unique<TWebVekParams>()) {
  fJobID = ++Sequence;
  uint32_t jobs = ++JobCount;
  // The session number is fixed at creation, so a later change of SessNo does not reach this job.
  fSessNo = SessNo.load();
  Logger().Write("Sequence", int32_t(fJobID));
  Logger().Write("Job Count", int32_t(jobs));
}

TAVKJob::~TAVKJob() = default;

std::string TAVKJob::GetUrl() {
  return {};
}

std::string TAVKJob::GetKey() {
  return {};
}

// The codes 404, 500 and 409 and the results hrNoMeta and hrNoData end a job even if fFinished was
// never set. The code 403 and hrBadData do not.
bool TAVKJob::GetFinished() {
  return fFinished || fAnswerCode == 404 || fAnswerCode == 500 || fAnswerCode == 409 || fResult == hrNoMeta ||
         fResult == hrNoData;
}

// Zero means no delay. The comparison is strict: a job requeued at tick 1000 has fStartAfter 6000
// and is ready from tick 6001.
bool TAVKJob::GetReadyToLoad() {
  return fStartAfter == 0 || fStartAfter < JobTickCount();
}

// A 409 answer thus finishes the job without its done event, while 403 holds back the event and
// leaves the job unfinished.
bool TAVKJob::CanOnDone() {
  return fAnswerCode != 403 && fAnswerCode != 409;
}

void TAVKJob::HandleJob(bool) {}

void TAVKJob::Requeued() {
  fStartAfter = JobTickCount() + 5000;
}

std::string TAVKJob::DefaultBlock() const {
  return unsigned(fType) < QueryAndJobTypeCount ? kDefaultBlocks[fType] : "";
}

std::string TAVKJob::LogCaption() {
  return ClassName() + " ( " + std::to_string(fJobID) + " )";
}

// Finished and Ready come from the methods and not from the bare fields, so the dump shows the
// state as the rest of the code sees it. Parameters are indented below their heading, and null
// ones print as empty.
void TAVKJob::LoggingData(TStrings& Lines) {
  auto b = [](bool v) { return std::string(v ? "True" : "False"); };
  Lines.Add("Type Name=" + ClassName());
  Lines.Add("Server Time=" + (fServerDT != 0 ? FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", fServerDT) : ""));
  Lines.Add("ID=" + std::to_string(fJobID));
  Lines.Add("AVK Query Index=" + std::to_string(fQueryIndex));
  Lines.Add("Meta Init=" + b(bool(fMeta)));
  Lines.Add("OnDone Init=" + b(bool(fOnDone)));
  Lines.Add(std::string("Query Type=") + QueryAndJobTypeName(fType));
  Lines.Add("Finished=" + b(GetFinished()));
  Lines.Add("Ready=" + b(GetReadyToLoad()));
  Lines.Add("Answer Code=" + std::to_string(fAnswerCode));
  Lines.Add("URL=" + GetUrl());
  Lines.Add("Key=" + GetKey());
  Lines.Add("Params=");
  for (int i = 0; i < fParams->Count(); ++i) {
    TVekParam* p = fParams->Items(i);
    Variant v = p->Value();
    Lines.Add("  " + p->Name() + "=" + (v.IsNull() || v.IsEmpty() ? std::string() : v.AsString()));
  }
  Lines.Add(std::string("Handling Result=") + HandlingResultName(fResult));
  Lines.Add("Job Session Number=" + std::to_string(fSessNo));
  Lines.Add("DataDelayed=" + b(fDelayed));
  Lines.Add("High Priority=" + b(fHighPrio));
}

ISuperObject TAVKJob::AsSuperObject() const {
  // A separate flag records the attempt, so text that gives a null result is not parsed again on
  // each call. Once it is set, a change to fRawData alone has no effect here.
  if (!fParsedDone) {
    fParsed = SO(fRawData);
    fParsedDone = true;
  }
  return fParsed;
}

ISuperObject TAVKJob::Block(const std::string& BlockName, ISuperObject* Root) {
  ISuperObject root = AsSuperObject();
  // Handed out before the block is looked up, so the caller gets the whole answer even when the
  // block is absent.
  if (Root) *Root = root;
  if (!root) return {};
  std::string name = BlockName.empty() ? DefaultBlock() : BlockName;
  if (name.empty()) return {};
  TSuperObject* b = root->IsType(stObject) ? root->AsObject()->Find(name) : nullptr;
  return b ? ISuperObject(b) : ISuperObject();
}

// Null covers every failure. A missing block is thrown only to reach the handler that logs it; a
// block without a "columns" array returns null with no log entry.
ISuperObject TAVKJob::RetrieveColumns(const std::string& BlockName) {
  if (fAnswerCode != 200) return {};
  try {
    ISuperObject block = Block(BlockName);
    if (!block) throw ESuperObjectError("no block");
    ISuperObject cols = block->O("columns");
    if (cols && cols->IsType(stArray)) return cols;
    return {};
  } catch (const std::exception&) {
    Logger().Send(LOG_LEVEL_ERROR, "RetrieveRails: Columns not retrieved");
    return {};
  }
}

ISuperObject TAVKJob::RetrieveMeta(const std::string& BlockName) {
  if (fAnswerCode != 200) return {};
  try {
    ISuperObject block = Block(BlockName);
    if (!block) throw ESuperObjectError("no block");
    ISuperObject meta = block->O("metadata");
    ISuperObject cols = block->O("columns");
    if (!meta || !cols || !cols->IsType(stArray) || !meta->IsType(stObject)) return {};
    ISuperObject result = TSuperObject::Create(stArray);
    // The result follows the order of "columns", not that of the metadata object, because
    // RetrieveData applies descriptions by position.
    for (const ISuperObject& c : *cols->AsArray()) {
      std::string name = c->AsString();
      TSuperObject* m = meta->AsObject()->Find(name);
      if (!m) continue;
      ISuperObject e = SO();
      e->SetS("name", name);
      e->SetS("type", m->S("type"));
      ISuperObject bytes = m->O("bytes");
      // A type without a size gets the text "0", so each entry carries "bytes".
      e->SetS("bytes", bytes ? bytes->AsString() : "0");
      result->AsArray()->Add(e);
    }
    return result;
  } catch (const std::exception&) {
    Logger().Send(LOG_LEVEL_ERROR, "RetrieveMeta: Meta not retrieved");
    return {};
  }
}

// Without Meta the rows are returned as the service's plain arrays. With it each row becomes an
// object, and item i of Meta describes cell i, so both must have the same order.
ISuperObject TAVKJob::RetrieveData(const ISuperObject& Meta, const std::string& BlockName) {
  ISuperObject result;
  if (fAnswerCode != 200) {
    // Clearing the flag does not reopen every job: GetFinished still answers true for 404, 500 and
    // 409.
    fFinished = false;
    return {};
  }
  try {
    ISuperObject block = Block(BlockName);
    if (!block) throw ESuperObjectError("no block");
    ISuperObject data = block->O("data");
    if (data && data->IsType(stArray)) result = data;
    if (Meta && result) {
      ISuperObject rows = TSuperObject::Create(stArray);
      TSuperArray* metaItems = Meta->AsArray();
      for (const ISuperObject& row : *result->AsArray()) {
        ISuperObject obj = SO();
        TSuperArray* cells = row->AsArray();
        for (int i = 0; metaItems && i < metaItems->Length(); ++i) {
          const ISuperObject& m = metaItems->GetO(i);
          std::string name = m->S("name"), type = m->S("type");
          // A row shorter than Meta lacks the remaining members altogether, whereas a null cell
          // gives an explicit null member. A cell of an unlisted type is left out as well.
          if (!cells || i >= cells->Length()) continue;
          const ISuperObject& cell = cells->GetO(i);
          if (!cell || cell->IsType(stNull))
            obj->SetNull(name);
          else if (type == "int32" || type == "int64")
            obj->SetI(name, cell->AsInteger());
          else if (type == "double")
            obj->SetD(name, cell->AsDouble());
          else if (type == "time" || type == "date" || type == "datetime")
            obj->SetD(name, TextToDateTime(cell->AsString(), type == "date"   ? dtDate
                                                             : type == "time" ? dtTime
                                                                              : dtDateTime));
          else if (type == "string")
            obj->SetS(name, cell->AsString());
        }
        rows->AsArray()->Add(obj);
      }
      result = rows;
    }
  } catch (const std::exception&) {
    Logger().Send(LOG_LEVEL_ERROR, "RetrieveData: Data not retrieved");
  }
  return result;
}
