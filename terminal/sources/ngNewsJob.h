#pragma once
// The news job: the worker only fetches the exchange's RSS feed; the rows of the news table are made on
// the main thread (ProcessData), with titles and sources cleaned of HTML.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Threads.h"
#include "terminal/sources/ngTableJob.h"

class TVekTable;

// "Информация для участников торгов." (33 code points)
extern const char* const NewsForMembersPhrase;

class JGetNews : public TTableJob {
public:
  JGetNews(TAVKNews* aRes, TAVKJobDoneEvent aOnDone);
  std::string ClassName() const override { return "JGetNews"; }
  // "/export/news.aspx?cat=100" (Russian) or "?cat=200", a path on the news host.
  std::string GetUrl() override;
  // Finished after the one query; holds the worker HoldMs (1000 ms) unless the reset event is set.
  void HandleJob(bool IsCache) override;
  // Main thread: the feed's items as rows of Table (a GUID already there adds nothing).
  void ProcessData(TVekTable* Table);
  // The HTML scanner's text callback.
  void OnTextFound(const std::string& Text) { fAccumulator += Text; }
  // A title or source text without tags, entities of dashes and quotes, empty-line runs and
  // double blanks.
  std::string CleanHtml(const std::string& Text);

  // The profile's news host and port (links without a host are completed with them).
  std::string NewsHost;
  int32_t Port = 80;
  // The reset event of the client's queue: set at disconnect, it ends the hold at once.
  TEvent* ResetEvent = nullptr;
  uint32_t HoldMs = 1000;

private:
  std::string fAccumulator;
};

// "Tue, 17 Dec 2026 10:30:00 +0300" read as written (the zone is not applied); false when the
// text does not read.
bool ReadNewsDate(const std::string& Text, TDateTime& Value);

// The news jobs of the client's news resources: the profile's news host and port read at creation, the
// hold ended by ResetEvent, and the rows written under a freeze before the client's completion runs.
using TNewsProfile = std::function<void(std::string& NewsHost, int32_t& Port)>;
std::function<std::unique_ptr<TTableJob>(TAVKNews*, TAVKJobDoneEvent)> NewsJobFactory(TNewsProfile Profile,
                                                                                      TEvent* ResetEvent);
