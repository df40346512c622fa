/*
 * Turns the exchange's RSS answer into rows of the news table. NewsJobFactory gives each job a
 * completion that runs ProcessData while the table's controls are frozen, then the client's own
 * completion. ProcessData builds one row per item, and an item that cannot be read does not stop
 * the rest. CleanHtml and CollectText share the job's fAccumulator, so a job can clean only one
 * text at a time. ReadNewsDate reduces the feed's date to digits and separators for the strict
 * reader.
 */
#include "terminal/sources/ngNewsJob.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QString>

#include <cctype>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.PrimaryIndex.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngCommon.h"

const char* const NewsForMembersPhrase = "Информация для участников торгов.";

namespace {

// Counted in QString units, not bytes: the phrase takes 62 bytes in UTF-8. It must change together
// with the phrase, or the title cut in ProcessData lands in the wrong place.
constexpr size_t PhraseLength = 33;

// The search goes on behind the inserted text, so a To that contains From is not replaced again.
// From must not be empty, since an empty text is found at every position and the loop would not
// end.
void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  for (size_t p = S.find(From); p != std::string::npos; p = S.find(From, p + To.size()))
    S.replace(p, From.size(), To);
}

std::string LatinUpper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return S;
}

void CollectText(xmlNode* Node, JGetNews& Job) {
  for (xmlNode* n = Node; n; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      Job.OnTextFound(reinterpret_cast<const char*>(n->content));
    if (n->children) CollectText(n->children, Job);
  }
}

// Reads "D sep M sep YYYY H:MM[:SS]" with any of the separators " ", "/", "."; nothing may follow.
bool ReadDayMonthYearTime(const std::string& S, TDateTime& Value) {
  std::vector<int> Numbers;
  std::vector<char> After;
  size_t i = 0;
  while (i < S.size()) {
    if (!std::isdigit(static_cast<unsigned char>(S[i]))) {
      if (S[i] != ' ' && S[i] != '/' && S[i] != ':' && S[i] != '.') return false;
      ++i;
      continue;
    }
    int n = 0, digits = 0;
    while (i < S.size() && std::isdigit(static_cast<unsigned char>(S[i])) && digits < 5) {
      n = n * 10 + (S[i] - '0');
      ++i;
      ++digits;
    }
    Numbers.push_back(n);
    After.push_back(i < S.size() ? S[i] : '\0');
  }
  // The count is tested first, so After[3] exists; its ':' shows that the fourth number is the
  // hour.
  if (Numbers.size() < 5 || Numbers.size() > 6 || After[3] != ':') return false;
  TDateTime Date, Time;
  if (!TryEncodeDate(Numbers[2], Numbers[1], Numbers[0], Date)) return false;
  if (!TryEncodeTime(Numbers[3], Numbers[4], Numbers.size() == 6 ? Numbers[5] : 0, 0, Time)) return false;
  Value = Date + Time;
  return true;
}

} // namespace

// For "Tue, 17 Dec 2026 10:30:00 +0300" the cuts leave "17 Dec 2026 10:30:00", and the month step
// makes it "17 /12/ 2026 10:30:00". Only a zone that starts with '+' is cut; other letters or
// signs left in the text make the reader return false.
bool ReadNewsDate(const std::string& Text, TDateTime& Value) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string S = Text;
  if (size_t Comma = S.find(','); Comma != std::string::npos) S.erase(0, Comma + 1);
  if (size_t Plus = S.find('+'); Plus != std::string::npos) S.erase(Plus);
  S = Trim(S);
  for (int m = 0; m < 12; ++m)
    ReplaceAll(S, Months[m], "/" + std::to_string(m + 1) + "/");
  return ReadDayMonthYearTime(S, Value);
}

JGetNews::JGetNews(TAVKNews* aRes, TAVKJobDoneEvent aOnDone) : TTableJob(aRes, 0, std::move(aOnDone), -1) {
  fType = qjtGetNews;
}

std::string JGetNews::GetUrl() {
  return GetLangCode() == "ru" ? "/export/news.aspx?cat=100" : "/export/news.aspx?cat=200";
}

void JGetNews::HandleJob(bool IsCache) {
  (void)IsCache;
  fFinished = true;
  if (ResetEvent)
    ResetEvent->WaitFor(HoldMs);
  else {
    TEvent Never(true, false);
    Never.WaitFor(HoldMs);
  }
}

std::string JGetNews::CleanHtml(const std::string& Text) {
  std::string S = Text;
  // Done before parsing, which would turn these entities into an en dash and a curly quote; here
  // both dashes become the long one and the quote the plain one.
  ReplaceAll(S, "&#8211;", "\u2014");
  ReplaceAll(S, "&#8212;", "\u2014");
  ReplaceAll(S, "&#8221;", "\"");
  std::string Result = S;
  fAccumulator.clear();
  if (!S.empty()) {
    htmlDocPtr Doc = htmlReadMemory(S.data(), int(S.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                        HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
    if (Doc) {
      CollectText(Doc->children, *this);
      xmlFreeDoc(Doc);
    }
  }
  if (!fAccumulator.empty()) {
    TStringList Lines;
    Lines.SetText(fAccumulator);
    // Backwards, so a deletion does not shift the lines still to be tested; one empty line of each
    // run stays.
    for (int i = Lines.Count() - 2; i >= 0; --i)
      if (Lines[i].empty() && Lines[i + 1].empty()) Lines.Delete(i);
    Result.clear();
    for (int i = 0; i < Lines.Count(); ++i)
      Result += Lines[i] + "\n";
  }
  ReplaceAll(Result, "\r\n", " ");
  ReplaceAll(Result, "\n", " ");
  ReplaceAll(Result, "\r", " ");
  Result = Trim(Result);
  // Drops one blank per pass until no pair is left: three blanks in a row take two passes.
  for (size_t p; (p = Result.find("  ")) != std::string::npos;)
    Result.erase(p, 1);
  return Result;
}

void JGetNews::ProcessData(TVekTable* Table) {
  fResult = hrOk;
  IRef<IXmlElement> Channel;
  IRef<IXmlNodeList> Items;
  try {
    auto Doc = LoadXmlDocumentFromXML(fRawData);
    auto Root = Doc ? Doc->DocumentElement() : IRef<IXmlElement>();
    Channel = Root ? Root->SelectChild("channel") : IRef<IXmlElement>();
    // A feed without a root or channel adds no rows and still counts as hrOk; an exception while
    // loading gives hrBadData.
    if (!Channel) return;
    Items = Channel->SelectChildren("item");
  } catch (const Exception& E) {
    Logger().Send(LOG_LEVEL_WARNING, "News: " + E.Message);
    fResult = hrBadData;
    return;
  }
  if (!Items) {
    fResult = hrNoData;
    return;
  }
  const std::string Phrase = NewsForMembersPhrase;
  const QString QPhrase = QString::fromUtf8(Phrase.c_str());
  const std::string PhraseUpper = LatinUpper(Phrase);
  TVekColumn* CaptionColumn = Table->Columns()->Find("URLCAPTION");
  for (int i = 0; i < Items->Count(); ++i) {
    auto Item = Items->Element(i);
    if (!Item) continue;
    std::unique_ptr<TVekRecord> Row;
    try {
      TDateTime PubDate = 0;
      const std::string DateText = Item->ChildText("pubDate");
      if (!ReadNewsDate(DateText, PubDate))
        throw EConvertError("'" + DateText + "' is not a valid date and time");
      const std::string RawTitle = Item->ChildText("title");

      std::string Title = CleanHtml(RawTitle);
      QString QTitle = QString::fromUtf8(Title.c_str());
      // The cut counts QString units, hence the conversion. "Информация для участников торгов. О
      // торгах." becomes "О торгах"; a title that is the phrase alone becomes empty, so the raw
      // title comes back and loses only its final dot.
      if (qsizetype At = QTitle.indexOf(QPhrase, 0, Qt::CaseInsensitive); At >= 0)
        Title = Trim(QTitle.mid(At + qsizetype(PhraseLength)).toUtf8().toStdString());
      if (Title.empty()) Title = RawTitle;
      if (!Title.empty() && Title.back() == '.') Title.pop_back();

      std::string Source = CleanHtml(Item->ChildText("source"));
      ReplaceAll(Source, "\t", "");
      if (Source.empty()) Source = Translator().Translate("AvkConst", "VORNA", "Tesk Exchange");

      std::string Link = Item->ChildText("link");
      std::string Url;
      if (LatinUpper(Link.substr(0, 4)) == "HTTP" && Link.find("://") != std::string::npos)
        Url = Link;
      else
        Url = std::string(Port == 443 ? "https" : "http") + "://" + NewsHost +
              (Link.empty() || Link[0] != '/' ? "/" : "") + Link;

      std::string Caption = Translator().Translate("AvkConst", "SiteLink", "Open news at official site");
      if (CaptionColumn && CaptionColumn->Length() > 0)
        Caption = Utf8Copy(Caption, 0, size_t(CaptionColumn->Length()));

      Row.reset(Table->NewRow(true));
      Row->SetValueN("PUBDATE", Variant::FromDate(PubDate));
      // Tested on the raw title, since the phrase is already cut from Title.
      Row->SetValueN("FORMEMBERS", Variant(LatinUpper(RawTitle).find(PhraseUpper) != std::string::npos));
      Row->SetValueN("TITLE", Variant(Title));
      Row->SetValueN("SOURCE", Variant(Source));
      Row->SetValueN("URL", Variant(Url));
      Row->SetValueN("URLCAPTION", Variant(Caption));
      Row->SetValueN("TEXT", Variant(Item->ChildText("description")));
      Row->SetValueN("GUID", Variant(Item->ChildText("guid")));
    } catch (const Exception& E) {
      // one item that does not read is skipped; the others still come
      Logger().Send(LOG_LEVEL_WARNING, "News item skipped: " + E.Message);
      continue;
    }
    if (Table->PrimaryIndex() && Table->PrimaryIndex()->Find(Row.get())) continue;
    // Row lets go only after Add has returned, so an exception in Add still frees the record.
    Table->Records()->Add(Row.get());
    Row.release();
  }
}

// The profile is read anew for each job. ResetEvent is kept as a bare pointer, so it must outlive
// the jobs.
std::function<std::unique_ptr<TTableJob>(TAVKNews*, TAVKJobDoneEvent)> NewsJobFactory(TNewsProfile Profile,
                                                                                      TEvent* ResetEvent) {
  return [Profile = std::move(Profile), ResetEvent](TAVKNews* Res, TAVKJobDoneEvent Done) {
    auto Job = std::make_unique<JGetNews>(Res, TAVKJobDoneEvent());
    if (Profile) Profile(Job->NewsHost, Job->Port);
    Job->ResetEvent = ResetEvent;
    Job->SetOnDone([Done = std::move(Done)](TAVKJob* J) {
      auto* News = static_cast<JGetNews*>(J);
      // With no resource or table left the rows are skipped, but Done still runs.
      if (TAVKTableResource* R = News->Resource(); R && R->Table()) {
        TVekTable* Table = R->Table();
        Table->FreezeControls();
        // The freeze must end on both ways out; after an exception Done is not called.
        try {
          News->ProcessData(Table);
        } catch (...) {
          Table->UnlockControls();
          throw;
        }
        Table->UnlockControls();
      }
      if (Done) Done(J);
    });
    return std::unique_ptr<TTableJob>(std::move(Job));
  };
}
