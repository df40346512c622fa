/*
 * Takes the profile document through full cycles: profile.xml is written into a temporary folder,
 * a settings manager opens it, values are checked in memory, and the manager is destroyed so that
 * the saved text can be checked too. The fixture's M and Folder carry the state between these
 * steps, and the tests take a new profile reference after a reset of M. The last test works
 * without a manager: it loads security marks from XML, passes them to record tables and collects
 * the changes back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SettingsTestFolders.h"
#include "base/wdXmlUtils.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"

namespace {

class ProfileXml : public SettingsTestFolders {
protected:
  // The old manager goes before the file is written: its destruction saves the profile and would
  // overwrite the text just placed there. With an empty argument the disk is left as it is, so a
  // later Open() reads what the save before it produced.
  TNGProfile& Open(const std::string& profile = {}) {
    M.reset();
    if (!profile.empty()) WriteTestFile(Folder + "profile.xml", profile);
    return *OpenManager().GetProfile();
  }
  // Destroying the manager is what writes the file, so the read has to follow the reset. M stays
  // null until the next Open.
  std::string SaveAndRead() {
    M.reset();
    return ReadTestFile(Folder + "profile.xml");
  }
};

} // namespace

TEST_F(ProfileXml, ConstructionValuesAndTheGoldenFirstSave) {
  TNGProfile& p = Open();
  const TAVKConfig& a = p.AvkConfig();
  EXPECT_EQ(a.SecsUpdate, 5);
  EXPECT_EQ(a.TradesUpdate, 5);
  EXPECT_EQ(a.QuotesUpdate, 5);
  EXPECT_EQ(a.IntradayUpdate, 20);
  EXPECT_EQ(a.OffdayUpdate, 600);
  EXPECT_TRUE(a.Caching);
  // Zero holds while no UpdateIntervals element has been read. Once the element exists without a
  // usable DefaultTimestep the result is 2, as the next test shows.
  EXPECT_EQ(a.DefTimestep, 0);
  EXPECT_EQ(a.IntranetPrefix, "");
  EXPECT_EQ(p.ShaderSettings().LifeTime, 2000);
  ASSERT_EQ(p.AppTitleConstants().Count(), 2);
  EXPECT_EQ(p.AppTitleConstants().Items(0)->Name(), "User Identifier");
  EXPECT_EQ(p.AppTitleConstants().Items(1)->Name(), "Connection Profile Name");
  EXPECT_EQ(p.SignalSettings().SignalBCMsgs().Caption, "Received messages");
  EXPECT_EQ(p.AuthMode, amAnonymous);
  const std::string saved = SaveAndRead();
  const std::string golden =
      std::string(QUELLBAR_SOURCE_DIR) + "/terminal/foundation/tests/golden/profile.xml";
  // With the variable set, even to an empty string, the golden file is rewritten from this run
  // first, so the comparison below then passes by construction. Look through the changed golden
  // before keeping it.
  if (std::getenv("QUELLBAR_UPDATE_GOLDEN")) WriteTestFile(golden, saved);
  EXPECT_EQ(saved, ReadTestFile(golden));
  // Searched for separately from the golden text, so that regenerating the golden cannot let
  // either name slip into a default save.
  EXPECT_EQ(saved.find("ModalDialogs"), std::string::npos);
  EXPECT_EQ(saved.find("ShowLayerCaptions"), std::string::npos);
}

// An AuthMode of 7 or -1 falls back to amAnonymous. For DefaultTimestep, 9 is kept, while 10, -1
// and a missing value become 2; where the UpdateIntervals element itself is absent the step stays
// 0.
TEST_F(ProfileXml, OptionsFromTheRootAndTheirRanges) {
  struct Case {
    const char* Name;
    const char* Xml;
    TAuthMode Auth;
    int Step;
  } cases[] = {
      {"root", "<profile><AuthMode value=\"2\"/><SecFinderEnabled value=\"0\"/></profile>", amManual, 0},
      {"mode 7", "<profile><Options><AuthMode value=\"7\"/></Options></profile>", amAnonymous, 0},
      {"negative", "<profile><Options><AuthMode value=\"-1\"/></Options></profile>", amAnonymous, 0},
      {"step 10", "<profile><UpdateIntervals><DefaultTimestep value=\"10\"/></UpdateIntervals></profile>",
       amAnonymous, 2},
      {"step -1", "<profile><UpdateIntervals><DefaultTimestep value=\"-1\"/></UpdateIntervals></profile>",
       amAnonymous, 2},
      {"step 9", "<profile><UpdateIntervals><DefaultTimestep value=\"9\"/></UpdateIntervals></profile>",
       amAnonymous, 9},
      {"step missing", "<profile><UpdateIntervals/></profile>", amAnonymous, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TNGProfile& p = Open(c.Xml);
    EXPECT_EQ(p.AuthMode, c.Auth);
    EXPECT_EQ(p.AvkConfig().DefTimestep, c.Step);
    // The extra checks are tied to a case by its name, so renaming a case in the table drops them
    // without any failure.
    if (std::string(c.Name) == "root") {
      EXPECT_FALSE(p.SecFinderEnabled);
    }
    if (std::string(c.Name) == "step missing") {
      EXPECT_EQ(p.AvkConfig().IntranetPrefix, DefIntranetPrefix);
      EXPECT_EQ(p.AvkConfig().OffdayUpdate, 600);
    }
  }
  // options read from the root are written into "Options" next time
  Open("<profile><ChartsTouched value=\"1\"/></profile>");
  EXPECT_TRUE(M->GetProfile()->ChartsTouched);
  const std::string saved = SaveAndRead();
  EXPECT_NE(saved.find("<Options>"), std::string::npos);
}

// The second Open() has no text of its own and reads the file the first half saved. Its mode is
// then set to amManual, so finding 2 shows that the stored 0 was replaced.
TEST_F(ProfileXml, AuthModeAnonymousAutomaticIsSavedAsAnonymous) {
  Open().AuthMode = amAnonymousAutomatic;
  EXPECT_NE(SaveAndRead().find("<AuthMode value=\"0\" />"), std::string::npos);
  Open().AuthMode = amManual;
  EXPECT_NE(SaveAndRead().find("<AuthMode value=\"2\" />"), std::string::npos);
}

TEST_F(ProfileXml, ShowLayerCaptionsDefaultsToTheSessionLayout) {
  // The layout has to be on disk before the profile is opened, since the default is taken from its
  // Session entry: LayerCaptions 0 gives false, and false differs from the built-in true, so it is
  // written.
  WriteTestFile(
      Folder + "layout.xml",
      "<layouts><Layout Type=\"Session\"><Desktop><Bars LayerCaptions=\"0\"/></Desktop></Layout></layouts>");
  EXPECT_FALSE(Open().ShowLayerCaptions);
  EXPECT_NE(SaveAndRead().find("<ShowLayerCaptions value=\"0\" />"), std::string::npos);
  // a stored value wins; true is not written
  TNGProfile& p = Open("<profile><Options><ShowLayerCaptions value=\"1\"/></Options></profile>");
  EXPECT_TRUE(p.ShowLayerCaptions);
  EXPECT_EQ(SaveAndRead().find("ShowLayerCaptions"), std::string::npos);
  // With neither a layout file nor a stored value the default is true again. The bare profile
  // passed below also replaces the text left by the last save.
  std::filesystem::remove(Folder + "layout.xml");
  EXPECT_TRUE(Open("<profile/>").ShowLayerCaptions);
}

TEST_F(ProfileXml, TitleValuesDropUnknownIdsAndAddTheMissingKinds) {
  TNGProfile& p = Open("<profile><ShowInTitle><const Id=\"ProfileName\" Visible=\"0\"/><const Id=\"Nope\" "
                       "Visible=\"1\"/></ShowInTitle></profile>");
  auto& t = p.AppTitleConstants();
  // The count of 2 is one entry read from the file plus one added. The entry from the file keeps
  // its first place, and the kind it lacked follows it as visible.
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Items(0)->Key(), "ProfileName");
  EXPECT_FALSE(t.Items(0)->Visible);
  EXPECT_EQ(t.Items(1)->Key(), "UserId");
  EXPECT_TRUE(t.Items(1)->Visible);
  EXPECT_EQ(t.Find("Nope"), nullptr);
  const std::string saved = SaveAndRead();
  EXPECT_NE(saved.find("<const Id=\"ProfileName\" Visible=\"0\" />"), std::string::npos);
  EXPECT_EQ(saved.find("Nope"), std::string::npos);
}

TEST_F(ProfileXml, SignalsWithRemind) {
  TNGProfile& p = Open(R"(<profile><Signals><SoundOn value="0"/><SoundWav text="ding.wav"/>
    <SignalBCMsgs value="0" Remind="1" Startup="2026-01-02T09:30:00" Interval="60"/></Signals></profile>)");
  TSignalSettings& s = p.SignalSettings();
  EXPECT_FALSE(s.SoundOn);
  EXPECT_TRUE(s.FlashOn);
  EXPECT_EQ(s.SoundWav, "ding.wav");
  EXPECT_FALSE(s.SignalBCMsgs().Enabled);
  EXPECT_TRUE(s.SignalBCMsgs().Remind);
  // Times are fractions of a day, so 09:30 is 9.5 / 24, about 0.3958, and the date part of Startup
  // must be gone. The tolerance of 1e-9 day is about 0.09 ms.
  EXPECT_NEAR(s.SignalBCMsgs().Startup, EncodeTime(9, 30, 0, 0), 1e-9); // the time of day only
  EXPECT_EQ(s.SignalBCMsgs().Interval, 60);
  std::string saved = SaveAndRead();
  EXPECT_NE(saved.find("Remind=\"1\""), std::string::npos);
  EXPECT_NE(saved.find("Interval=\"60\""), std::string::npos);
  // without Remind neither Startup nor Interval is read or written
  TNGProfile& q =
      Open(R"(<profile><Signals><SignalBCMsgs value="1" Remind="0" Interval="5"/></Signals></profile>)");
  // The 5 in the file is passed over because Remind is 0; 900 and 17:00 are the defaults.
  EXPECT_EQ(q.SignalSettings().SignalBCMsgs().Interval, 900);
  EXPECT_NEAR(q.SignalSettings().SignalBCMsgs().Startup, EncodeTime(17, 0, 0, 0), 1e-9);
  saved = SaveAndRead();
  EXPECT_EQ(saved.find("Interval="), std::string::npos);
  EXPECT_EQ(saved.find("Startup"), std::string::npos);
}

TEST_F(ProfileXml, AdditionalParamsTakeOnlyKnownNames) {
  WriteTestFile(Folder + "profile.xml",
                "<profile><Additional><Param Name=\"Known\" text=\"k\"/><Param Name=\"Other\" text=\"o\"/>"
                "</Additional></profile>");
  OpenManager();
  // The hook must be set before the first GetProfile, which creates the profile. It registers the
  // name the file may fill: "KNOWN" takes the value of "Known", so case does not matter, and
  // "Other" finds no registered name and is dropped.
  OnAfterCreateSettingsProfile = [](TNGProfile* p) { p->AdditionalParams().Put("KNOWN", Variant("")); };
  TNGProfile* p = M->GetProfile();
  OnAfterCreateSettingsProfile = nullptr;
  ASSERT_EQ(p->AdditionalParams().Count(), 1);
  EXPECT_EQ(VarToStr(p->AdditionalParams().Get("Known")), "k");
}

namespace {

// Builds a table with two unmarked rows, SBER and GAZP on board TQBR. The key order BOARDID, SECID
// is the order in which Find expects its two values.
std::unique_ptr<TVekTable> SecsTable(const std::string& name) {
  auto t = std::make_unique<TVekTable>(name);
  for (const char* c : {"BOARDID", "SECID", "SYS_CHECKMARK"})
    t->Columns()->Add(c, dtAnsiString)->SetLength(12);
  t->SetPrimaryKey("BOARDID,SECID");
  for (const char* sec : {"SBER", "GAZP"}) {
    Variant row[] = {Variant("TQBR"), Variant(sec), Null()};
    t->Insert(row, 3);
  }
  return t;
}

} // namespace

TEST_F(ProfileXml, SecurityMarks) {
  // Two of the seven entries survive the load: mark A for SECS and mark C for SECS2. The others
  // fail by a mark that is not accepted (J, AB, lower-case a), by a code with its separators
  // swapped, or by an element name other than Security.
  auto xml = LoadXmlDocumentFromXML(R"(<profile><Securities>
      <Security Code="SECS;TQBR,SBER" Mark="A"/>
      <Security Code="SECS2;TQBR,SBER" Mark="C"/>
      <Security Code="SECS;TQBR,GAZP" Mark="J"/>
      <Security Code="SECS;TQBR,LKOH" Mark="AB"/>
      <Security Code="SECS;TQBR,YNDX" Mark="a"/>
      <Security Code="SECS,TQBR;MTSS" Mark="B"/>
      <Other Code="SECS;TQBR,GAZP" Mark="B"/>
    </Securities></profile>)");
  TSecurityPropertyList list;
  list.Load(xml->DocumentElement());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Keys(0), "SECS;TQBR,SBER");
  EXPECT_EQ(list.Items(0).SecBoard, "TQBR");
  EXPECT_EQ(list.Items(0).SecCode, "SBER");
  EXPECT_EQ(list.IndexOf("SECS2", "TQBR", "SBER"), 1);

  // each table takes only the marks of its own name
  auto secs = SecsTable("SECS"), secs2 = SecsTable("SECS2");
  list.SetupSecTable(secs.get());
  list.SetupSecTable(secs2.get());
  Variant sber[] = {Variant("TQBR"), Variant("SBER")};
  EXPECT_EQ(VarToStr(secs->Records()->Find(sber, 2)->ValueN("SYS_CHECKMARK")), "A");
  EXPECT_EQ(VarToStr(secs2->Records()->Find(sber, 2)->ValueN("SYS_CHECKMARK")), "C");

  // a cleared mark removes its entry, a new one adds it
  TVekRecord* r = secs->Records()->Find(sber, 2);
  r->Edit();
  r->SetValueN("SYS_CHECKMARK", Null());
  r->Post();
  Variant gazp[] = {Variant("TQBR"), Variant("GAZP")};
  r = secs->Records()->Find(gazp, 2);
  r->Edit();
  r->SetValueN("SYS_CHECKMARK", Variant("D"));
  r->Post();
  // Modify compares the list with the rows of this one table. The SECS entry of SBER goes, which
  // moves the SECS2 entry from index 1 to 0, and GAZP is appended at index 1; that is why the
  // saved element 1 is GAZP.
  list.Modify(secs.get());
  EXPECT_EQ(list.IndexOf("SECS", "TQBR", "SBER"), -1);
  ASSERT_GE(list.IndexOf("SECS", "TQBR", "GAZP"), 0);
  EXPECT_EQ(list.Items(list.IndexOf("SECS", "TQBR", "GAZP")).CheckMark, "D");
  EXPECT_EQ(list.IndexOf("SECS2", "TQBR", "SBER"), 0);

  auto out = CreateXmlElement("Securities");
  list.Save(out);
  EXPECT_EQ(out->SelectChildren("Security")->Count(), 2);
  EXPECT_EQ(out->SelectChildren("Security")->Element(1)->GetAttr("Code"), "SECS;TQBR,GAZP");
}
