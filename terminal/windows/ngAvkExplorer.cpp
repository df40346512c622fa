/*
 * Keeps a bounded log of query records in memory and, when extra error logging is on, copies
 * failed ones into a store table. AppendRecord is the entry: it notes the queue length, lets
 * FileErrorRow judge the record while it is still at hand, then moves it into the deque or frees
 * it. The two locks are independent, so a locked log still files errors. Loosely typed parameters
 * pass through small helpers that turn absent or odd values into blanks or codes.
 */
#include "terminal/windows/ngAvkExplorer.h"

#include <cmath>
#include <vector>

#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngQuery.h"

TDateTime AppStartTime = Now();

namespace {

Variant Param(TQueryRecord& Record, const char* Name) {
  try {
    return Record.Params().Get(Name);
  } catch (const std::exception&) {
    return Variant();
  }
}

bool Missing(const Variant& v) {
  return v.IsNull() || v.IsEmpty();
}

// Counts UTF-8 characters, not bytes, by the lead byte's range, so a cut does not split a letter:
// four characters of "Бумага" end at byte 8 and give "Бума".
std::string TextCut(const Variant& v, size_t Chars) {
  if (Missing(v))
    return {};
  const std::string s = v.AsString();
  size_t at = 0, n = 0;
  while (at < s.size() && n < Chars) {
    const unsigned char c = uint8_t(s[at]);
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return s.substr(0, std::min(at, s.size()));
}

std::string TreeBGroupName(int32_t MarketId, int32_t BGroupId) {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* g = tree ? tree->BGroupById(MarketId, BGroupId) : nullptr;
  return g ? g->Name : std::string();
}

} // namespace

// Both "hrNoData" and "2" give 2. Text outside the list gives -1, which FileErrorRow treats as a
// failure because it is not 0.
int HandlingResultCode(const Variant& HR) {
  if (Missing(HR))
    return 0;
  // the workers write the result's name; stored rows and older records carry its number
  static const char* const names[] = {"hrOk", "hrNoMeta", "hrNoData", "hrBadData"};
  std::string s;
  try {
    s = HR.AsString();
  } catch (const std::exception&) {
    return -1;
  }
  for (int i = 0; i < 4; ++i)
    if (s == names[i] || s == std::to_string(i))
      return i;
  return -1;
}

TAVKQueryManager::TAVKQueryManager(bool ExtraErrLog) : fExtraErrLog(ExtraErrLog) {
  BGroupName = TreeBGroupName;
}

TAVKQueryManager::~TAVKQueryManager() = default;

TAVKQueryManager& AVKQueryManager() {
  // lives for the process: the log and its locks outlast the explorer window
  static TAVKQueryManager* manager = new TAVKQueryManager(FindCmdLineSwitch("avkerr"));
  return *manager;
}

TVekTable* TAVKQueryManager::ErrTable() const {
  TVekStore* store = MainStore ? MainStore() : nullptr;
  return store ? store->FindTable("SYS_AVKERR") : nullptr;
}

void TAVKQueryManager::AppendRecord(std::unique_ptr<TQueryRecord>& Record) {
  if (!Record)
    return;
  fJobsInQueue = Record->fJobsInQueue;
  if (!fLocked[lmErrs])
    FileErrorRow(*Record);
  if (fLocked[lmAll]) {
    Record.reset();
    return;
  }
  // Evicting before the push keeps the size at 2500 or less. It also moves each remaining record
  // down one index, so indices held outside must be rebuilt.
  if (fItems.size() >= Capacity)
    fItems.pop_front();
  fItems.push_back(std::move(Record));
}

void TAVKQueryManager::FileErrorRow(TQueryRecord& Record) {
  TVekTable* table = fExtraErrLog ? ErrTable() : nullptr;
  if (!table)
    return;
  const Variant status = Param(Record, "STATUS"), hr = Param(Record, "HR"), delayed = Param(Record, "DELAYED");
  const bool isDelayed = !Missing(delayed) && delayed.AsBoolean();
  // Zero means no error. The first match wins: a delayed intranet record with status 404 becomes
  // 'A', not 'B'. A value that fails to convert also becomes 'A'.
  char kind = 0;
  try {
    if (Missing(status) || status.AsInt64() != 200)
      kind = 'A';
    else if (Record.fIntranet && isDelayed)
      kind = 'B';
    else if (HandlingResultCode(hr) != 0)
      kind = 'C';
  } catch (const std::exception&) {
    kind = 'A';
  }
  if (!kind)
    return;
  if (table->Records()->Count() >= int32_t(Capacity))
    table->Records()->Delete(0);
  TVekColumnList* cols = table->Columns();
  // Cells start as Null and are filled by column index, so a column the table lacks is skipped and
  // one not named below stays Null.
  std::vector<Variant> values(size_t(cols->Count()), Null());
  auto put = [&](const char* name, const Variant& v) {
    if (TVekColumn* c = cols->Find(name))
      values[size_t(c->Index())] = v;
  };
  auto num = [](const Variant& v) { return Missing(v) ? Null() : Variant(int64_t(v.AsInt64())); };
  put("REQNUM", Variant(int64_t(Record.Index())));
  put("TIME", Param(Record, "TIME"));
  put("DUR", num(Param(Record, "DUR")));
  put("BYTES", num(Param(Record, "SIZE")));
  put("CODE", num(status));
  put("TYPE", Variant(TextCut(Param(Record, "QTYPE"), 12)));
  put("MARKET", Variant(TextCut(Param(Record, "MARKET"), 25)));
  const Variant market = Param(Record, "MARKETID"), group = Param(Record, "BGROUPID");
  std::string bgroup;
  if (!Missing(market) && !Missing(group) && BGroupName)
    try {
      bgroup = BGroupName(int32_t(market.AsInt64()), int32_t(group.AsInt64()));
    } catch (const std::exception&) {
    }
  put("BGROUP", Variant(TextCut(Variant(bgroup), 15)));
  put("BOARDID", Variant(TextCut(Param(Record, "BOARDID"), 4)));
  put("SECCODE", Variant(TextCut(Param(Record, "SECCODE"), 15)));
  put("URI", Variant(TextCut(Param(Record, "URI"), 200)));
  const Variant dv = Param(Record, "DV");
  if (!Missing(dv))
    put("DV", num(dv));
  const int hrCode = HandlingResultCode(hr);
  // A known result is stored as its digit, which the error list turns back into a name; unknown
  // text keeps its first character.
  put("HR", Variant(hrCode >= 0 ? std::to_string(hrCode) : TextCut(hr, 1)));
  put("WTF", Variant(std::string(1, kind)));
  table->Insert(values.data(), int32_t(values.size()));
}

void TAVKQueryManager::PartialClearing(bool Log, bool Errors) {
  if (Log)
    fItems.clear();
  if (Errors)
    if (TVekTable* table = ErrTable())
      while (table->Records()->Count() > 0)
        table->Records()->Delete(table->Records()->Count() - 1);
}

// Dates count in days: a span of 2.5 gives " 2 d. 12:00:00" with the default text. A clock behind
// Start counts as zero.
std::string WorkingTimeStr(TDateTime Now, TDateTime Start) {
  const double span = std::max(0.0, Now - Start);
  const int64_t days = int64_t(std::floor(span));
  const std::string time = FormatDateTime("hh:nn:ss", span - double(days));
  if (days < 1)
    return time;
  const std::string fmt = Translator().Translate("AvkExplorerConst", "Days", " %d d.");
  return Format(fmt, {int(days)}) + " " + time;
}
