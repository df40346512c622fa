/*
 * Runs the two searches of the information service as queued jobs and hands their rows to the
 * callbacks of TAVKSecSearch. A pattern search is a chain: FindSecurities queues the first
 * TFindSecJob, its HandleJob appends one page, and SecuritiesDone either queues a follow-up job
 * that starts with the rows so far or delivers them. A boards request is one job without paging.
 * The job callbacks keep a weak pointer to fAlive, so an answer that arrives after the search
 * object is gone is dropped.
 */
#include "terminal/sources/ngSearchJobs.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngJobKinds.h"

// ---- pattern search

TFindSecJob::TFindSecJob(const std::string& aTpl, int aSID, TAVKJobDoneEvent aOnDone, const TSearchRows* Previous)
    : TSearchJob(std::move(aOnDone)), fTpl(EncodeSearchTpl(aTpl)), fSID(aSID) {
  fType = qjtFindSec;
  if (Previous) fRows = *Previous;
  // The offset is the number of carried rows: with 100 rows from earlier pages the URL asks for
  // start=100; a first job starts at 0.
  fStart = int(fRows.size());
}

std::string TFindSecJob::DecodeTpl() const {
  return DecodeSearchTpl(fTpl);
}

std::string TFindSecJob::GetUrl() {
  return "securities.json?q=" + fTpl + "&start=" + std::to_string(fStart);
}

void TFindSecJob::HandleJob(bool IsCache) {
  // Stays hrNoData until one row has been read; a cache pass returns with it and adds nothing.
  fResult = hrNoData;
  if (IsCache) return;
  ISuperObject meta = RetrieveMeta("securities");
  ISuperObject rows = RetrieveData(meta, "securities");
  int page = 0;
  if (rows && rows->AsArray()) {
    // Counts the rows received, skipped ones included, while fRows holds the rows read over the
    // pages so far; SearchFinished gets both.
    page = rows->AsArray()->Length();
    for (int i = 0; i < page; ++i) {
      try {
        const ISuperObject& r = rows->AsArray()->GetO(i);
        fRows.push_back({Variant(r->S("shortname")), Variant(r->S("secid")), Variant(r->S("name")),
                         Variant(r->I("is_traded") != 0)});
        fResult = hrOk;
      } catch (const std::exception&) {
        // a row that does not read is skipped
      }
    }
  }
  fFinished = SearchFinished(page, int(fRows.size()));
}

bool TFindSecJob::GetFinished() {
  // A page without a readable row ends the chain too, so SecuritiesDone does not queue another
  // request for it.
  return fFinished || fResult == hrNoData;
}

void TFindSecJob::LoggingData(TStrings& Lines) {
  TAVKJob::LoggingData(Lines);
  Lines.Add("Tpl=" + DecodeTpl());
  Lines.Add("SID=" + std::to_string(fSID));
}

std::string TFindSecJob::LogCaption() {
  return "Searching Job - " + TAVKJob::LogCaption();
}

// ---- boards of a security

JGetSecBoards::JGetSecBoards(std::string aSecCode, TAVKJobDoneEvent aOnDone)
    : TSearchJob(std::move(aOnDone)), fSecCode(std::move(aSecCode)) {
  fType = qjtGetSecBoards;
}

std::string JGetSecBoards::GetUrl() {
  // the code as one path piece: anything but letters, digits and "._-" percent-encoded
  std::string piece;
  char buf[4];
  // The unsigned type keeps isalnum defined for bytes above 127 and the hex form at two digits.
  // "A/B" becomes "A%2FB", so a slash cannot split the path.
  for (unsigned char c : fSecCode) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      piece += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      piece += buf;
    }
  }
  return "securities/" + piece + ".json";
}

void JGetSecBoards::HandleJob(bool IsCache) {
  fResult = hrNoData;
  if (IsCache) return;
  ISuperObject meta = RetrieveMeta("boards");
  ISuperObject rows = RetrieveData(meta, "boards");
  for (int i = 0; rows && rows->AsArray() && i < rows->AsArray()->Length(); ++i) {
    try {
      const ISuperObject& r = rows->AsArray()->GetO(i);
      fRows.push_back({Variant(int(r->I("market_id"))), Variant(r->S("boardid")),
                       Variant(r->I("decimals")), Variant(r->I("is_traded") != 0), Variant(r->D("listed_from")),
                       Variant(r->D("listed_till"))});
      fResult = hrOk;
    } catch (const std::exception&) {
    }
  }
}

void JGetSecBoards::LoggingData(TStrings& Lines) {
  TAVKJob::LoggingData(Lines);
  Lines.Add("SECCODE=" + fSecCode);
  Lines.Add("Boards=" + std::to_string(fRows.size()));
}

// ---- the client's searches

TAVKSecSearch::TAVKSecSearch(TAVKClient& Client) : fClient(Client), fAlive(std::make_shared<bool>(true)) {}

// Callbacks still waiting in jobs find the flag false or the pointer expired and do nothing.
TAVKSecSearch::~TAVKSecSearch() {
  *fAlive = false;
}

int TAVKSecSearch::FindSecurities(const std::string& Text) {
  const std::string text = Trim(Text);
  if (text.empty()) return -1;
  const int sid = int(++SearchID);
  std::weak_ptr<bool> alive = fAlive;
  fClient.EnqueueJob(std::make_unique<TFindSecJob>(text, sid,
                                                   [this, alive](TAVKJob* Job) {
                                                     if (auto a = alive.lock(); a && *a) SecuritiesDone(Job);
                                                   }),
                     true);
  return sid;
}

void TAVKSecSearch::SecuritiesDone(TAVKJob* Job) {
  auto* job = dynamic_cast<TFindSecJob*>(Job);
  if (!job) return;
  if (!job->GetFinished()) {
    // the next page under the same id, with the rows found so far
    std::weak_ptr<bool> alive = fAlive;
    // GetTpl returns the decoded text because the constructor encodes it again. The constructor
    // copies the rows, so the new job does not depend on the old one.
    fClient.EnqueueJob(std::make_unique<TFindSecJob>(job->GetTpl(), job->SID(),
                                                     [this, alive](TAVKJob* J) {
                                                       if (auto a = alive.lock(); a && *a) SecuritiesDone(J);
                                                     },
                                                     &job->Rows()),
                       true);
    return;
  }
  // Moves the rows out of the finished job; the id lets the receiver match them with the value
  // FindSecurities returned.
  if (OnSecurities) OnSecurities(job->TakeRows(), job->SID());
}

void TAVKSecSearch::GetSecBoards(const std::string& SecCode) {
  std::weak_ptr<bool> alive = fAlive;
  const std::string code = SecCode;
  fClient.EnqueueJob(std::make_unique<JGetSecBoards>(code,
                                                     [this, alive](TAVKJob* Job) {
                                                       auto a = alive.lock();
                                                       auto* job = dynamic_cast<JGetSecBoards*>(Job);
                                                       if (a && *a && job && OnBoards) OnBoards(job->TakeRows(), job->SecCode());
                                                     }),
                     true);
}
