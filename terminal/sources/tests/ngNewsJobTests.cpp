// The news job over an RSS fixture in windows-1251: rows, dates, titles, links and the HTML cleanup.
#include <gtest/gtest.h>

#include "platform/rtl/RtlString.h"
#include "platform/win/Messages.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngNewsJob.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngStorage.h"

namespace {

std::string Item(const std::string& Guid, const std::string& Date, const std::string& Title,
                 const std::string& Link, const std::string& Source = "Биржа") {
  return "<item><guid>" + Guid + "</guid><pubDate>" + Date + "</pubDate><title>" + Title +
         "</title><source>" + Source + "</source><link>" + Link + "</link><description>Текст &lt;b&gt;" +
         Guid + "&lt;/b&gt;</description></item>";
}

std::string Feed(const std::string& Items) {
  return Utf8ToCodePage("<?xml version=\"1.0\" encoding=\"windows-1251\"?><rss version=\"2.0\"><channel>"
                        "<title>News</title>" +
                            Items + "</channel></rss>",
                        CP_1251);
}

class NewsJob : public ::testing::Test {
protected:
  void SetUp() override {
    Builder.BuildConfigTables({"NEWS"});
    Table = Store.FindTable("NEWS");
    ASSERT_TRUE(Table);
    Job.NewsHost = "news.example.test";
    Job.Port = 443;
  }
  // The row of the GUID; null when none.
  TVekRecord* Row(const std::string& Guid) {
    for (int i = 0; i < Table->Records()->Count(); ++i)
      if (VarToStr(Table->Records()->Items(i)->ValueN("GUID")) == Guid) return Table->Records()->Items(i);
    return nullptr;
  }
  std::string Cell(const std::string& Guid, const char* Column) {
    TVekRecord* R = Row(Guid);
    return R ? VarToStr(R->ValueN(Column)) : "<no row>";
  }
  void Process(const std::string& Items) {
    Job.SetRawServerData(Feed(Items));
    Job.ProcessData(Table);
  }
  TVekStore Store{"AVK"};
  TVornaIface Builder{&Store};
  TVekTable* Table = nullptr;
  TAVKNews Res{nullptr, nullptr};
  JGetNews Job{&Res, {}};
};

} // namespace

TEST_F(NewsJob, RowsFromTheFeedWithGuidsOnce) {
  Process(
      Item("1", "Tue, 15 Dec 2026 10:30:00 +0300", "Информация для участников торгов. Новый режим.",
           "https://site.test/n/1") +
      Item("2", "Wed, 16 Dec 2026 09:05:07 +0300", "Итоги &amp;#8211; дня", "/n/2", "\t<b>Пресс</b>-служба") +
      Item("3", "Wed, 16 Dec 2026 11:00:00 GMT", "Плохая дата", "/n/3") +
      Item("4", "Thu, 17 Dec 2026 08:00:00 +0300", "Информация для участников торгов.", "HTTP://UP.TEST/x",
           ""));
  EXPECT_EQ(Job.HandlingResult(), hrOk);
  ASSERT_EQ(Table->Records()->Count(), 3) << "the GMT date skips its item only";
  EXPECT_FALSE(Row("3"));

  EXPECT_EQ(Cell("1", "TITLE"), "Новый режим");
  EXPECT_EQ(Cell("1", "FORMEMBERS"), "True");
  EXPECT_EQ(Cell("2", "FORMEMBERS"), "False");
  EXPECT_DOUBLE_EQ(Row("1")->ValueN("PUBDATE").AsDouble(), EncodeDateTime(2026, 12, 15, 10, 30, 0, 0));
  EXPECT_DOUBLE_EQ(Row("2")->ValueN("PUBDATE").AsDouble(), EncodeDateTime(2026, 12, 16, 9, 5, 7, 0));
  EXPECT_EQ(Cell("2", "TITLE"), "Итоги \u2014 дня");
  EXPECT_EQ(Cell("2", "SOURCE"), "Пресс-служба");
  EXPECT_EQ(Cell("1", "TEXT"), "Текст <b>1</b>");
  // a title that is only the phrase: the raw title without its trailing "."
  EXPECT_EQ(Cell("4", "TITLE"), "Информация для участников торгов");
  EXPECT_EQ(Cell("4", "SOURCE"), "Tesk Exchange");
  EXPECT_EQ(Cell("1", "URL"), "https://site.test/n/1");
  EXPECT_EQ(Cell("2", "URL"), "https://news.example.test/n/2");
  EXPECT_EQ(Cell("4", "URL"), "HTTP://UP.TEST/x");
  EXPECT_EQ(Cell("1", "URLCAPTION"), "Open news at official site");

  // the same GUID again with other texts adds nothing
  Process(Item("1", "Fri, 18 Dec 2026 10:30:00 +0300", "Другой заголовок", "/n/1b"));
  EXPECT_EQ(Table->Records()->Count(), 3);
  EXPECT_EQ(Cell("1", "TITLE"), "Новый режим");
}

TEST_F(NewsJob, LinksWithoutHostAndPlainPort) {
  Job.Port = 80;
  Process(Item("a", "Tue, 15 Dec 2026 10:30:00 +0300", "t", "x/y") +
          Item("b", "Tue, 15 Dec 2026 10:30:00", "t", "ftp://z"));
  EXPECT_EQ(Cell("a", "URL"), "http://news.example.test/x/y");
  EXPECT_EQ(Cell("b", "URL"), "http://news.example.test/ftp://z");
}

TEST_F(NewsJob, AnswersThatAreNoFeed) {
  Job.SetRawServerData("<<not xml");
  Job.ProcessData(Table);
  EXPECT_EQ(Job.HandlingResult(), hrBadData);
  Job.SetRawServerData("<rss/>");
  Job.ProcessData(Table);
  EXPECT_EQ(Job.HandlingResult(), hrOk);
  EXPECT_EQ(Table->Records()->Count(), 0);
}

TEST(NewsCleanup, TagsEntitiesLinesAndBlanks) {
  TAVKNews Res{nullptr, nullptr};
  JGetNews Job{&Res, {}};
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case Cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<p>one</p><p>two</p>", "onetwo"},
      {"a&#8211;b&#8212;c &#8221;q&#8221;", "a\u2014b\u2014c \"q\""},
      {"x\n\n\n\ny", "x y"},
      {"  lots   of    blanks  ", "lots of blanks"},
      {"<b>bold</b> and <i>it</i>", "bold and it"},
      {"&amp; kept as the scanner gives", "& kept as the scanner gives"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(Job.CleanHtml(c.In), c.Out);
  }
}

TEST(NewsDates, ReadAsWritten) {
  struct Case {
    const char* Text;
    bool Ok;
    TDateTime Value;
  };
  const Case Cases[] = {
      {"Tue, 15 Dec 2026 10:30:00 +0300", true, EncodeDateTime(2026, 12, 15, 10, 30, 0, 0)},
      {"Mon, 01 Jan 2024 23:59:59 +0000", true, EncodeDateTime(2024, 1, 1, 23, 59, 59, 0)},
      {"5 May 2025 07:08", true, EncodeDateTime(2025, 5, 5, 7, 8, 0, 0)},
      {"Tue, 15 Dec 2026 10:30:00 GMT", false, 0},
      {"Tue, 15 Dec 2026 10:30:00 -0500", false, 0},
      {"Tue, 31 Feb 2026 10:30:00 +0300", false, 0},
      {"", false, 0},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Text);
    TDateTime V = 0;
    EXPECT_EQ(ReadNewsDate(c.Text, V), c.Ok);
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(V, c.Value);
    }
  }
}

TEST(NewsJobHold, TheResetEventEndsTheHold) {
  TAVKNews Res{nullptr, nullptr};
  JGetNews Job{&Res, {}};
  TEvent Reset(true, true);
  Job.ResetEvent = &Reset;
  Job.HoldMs = 60000;
  Job.HandleJob(false); // returns at once: the event is set
  EXPECT_TRUE(Job.Finished());
  EXPECT_EQ(Job.QType(), qjtGetNews);
  EXPECT_EQ(Job.GetUrl(), GetLangCode() == "ru" ? "/export/news.aspx?cat=100" : "/export/news.aspx?cat=200");
}

TEST_F(NewsJob, TheFactoryFillsTheTableBeforeTheCompletion) {
  TAVKNews* Registered = ResourceManager().RegisterResource(std::make_unique<TAVKNews>(nullptr, nullptr));
  Registered->SetTable(Table);
  int RowsAtDone = -1;
  auto Make = NewsJobFactory(
      [](std::string& Host, int32_t& P) {
        Host = "n.test";
        P = 80;
      },
      nullptr);
  std::unique_ptr<TTableJob> J = Make(Registered, [&](TAVKJob*) { RowsAtDone = Table->Records()->Count(); });
  J->SetRawServerData(Feed(Item("f", "Tue, 15 Dec 2026 10:30:00 +0300", "t", "/a")));
  J->OnDone()(J.get());
  EXPECT_EQ(RowsAtDone, 1);
  EXPECT_EQ(Cell("f", "URL"), "http://n.test/a");
  ResourceManager().UnregisterResource(Registered);
}
