/*
 * Tests config.xml, the document with the connection profiles and the logon, proxy and language
 * options. A test writes the file into a temporary folder, and Open binds a new TNGGlobals to the
 * manager, which loads it at once; results are then read from the object or, after Save or Flush,
 * from the file. Edition defaults set in SetUp supply the hosts, names and end points that a file
 * leaves out. Profiles, a text of four connections, is the common input, and many checks address
 * its entries by index.
 */
#include "terminal/foundation/TNGGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/locale/Locales.h"
#include "support/locale/Translate.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/CryptProtect.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/wdSettings.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line ends, which the exact comparison with the golden text needs. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

// Replaces the whole content, but creates no folders, so the path must exist.
void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

class ConfigXml : public ::testing::Test {
protected:
  void SetUp() override {
    char Tpl[] = "/tmp/qb-config-XXXXXX";
    Dir = mkdtemp(Tpl);
    fs::create_directories(Dir + "/settings");
    fs::create_directories(Dir + "/key");
    setenv("XDG_CONFIG_HOME", (Dir + "/xdg").c_str(), 1);
    // The defaults have to be in place before a document is bound, because the load fills missing
    // values from them.
    TEditionDefaults D;
    D.HttpAddr = "iss.example";
    D.HttpAppUpdateHost = "update.example";
    D.HttpsAddr = "auth.example";
    D.NewsAddr = "news.example";
    D.HttpName = "Main";
    // The normal end point is empty and the beta one is not, so whether a profile has streaming
    // shows which of the two was chosen.
    D.EndPoint = "";
    D.EndPointBeta = "wss://beta.example/stream";
    D.Domain = "DEMO";
    D.ZLKName = "Stream";
    // Hosts in these lists are replaced by the current default when a file names them, which the
    // connection "Old" relies on.
    D.HttpAddr_Obsolet = {"old1.example", "old2.example", "old3.example", "old4.example"};
    D.HttpsAddr_Obsolet = {"oldauth.example"};
    D.NewsAddr_Obsolet = {"oldnews.example"};
    SetEditionDefaults(D);
    Manager.SetFolder(Dir + "/settings");
  }
  void TearDown() override {
    // The comma keeps both calls under the one if. The document is detached from the manager
    // before it is freed, as in Open.
    if (Globals) Globals->SetManager(nullptr), TSettingsStorage::Free(Globals);
    ResetEditionDefaults();
    fs::remove_all(Dir);
  }
  std::string File() const { return Dir + "/settings/config.xml"; }
  // Binds a fresh document to the manager, which loads it.
  TNGGlobals& Open() {
    if (Globals) Globals->SetManager(nullptr), TSettingsStorage::Free(Globals);
    Globals = new TNGGlobals;
    // This must come before SetManager, since that call already loads the file and may meet
    // protected passwords.
    Globals->ProtectFolder = Dir + "/key";
    Globals->SetManager(&Manager);
    return *Globals;
  }
  std::string Dir;
  TSettingsManager Manager;
  TNGGlobals* Globals = nullptr;
};

// Each connection covers a different form. "Old" has its hosts on the element itself and no
// version, "V1" has adapters and version 1, "Bare" has nothing but a name, and "Beta" has
// adapters, no version and a beta host. Two are marked active, to test which one wins.
const char* Profiles = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <Connections>
    <connection name="Old" host="OLD2.Example" authhost="auth2.example" newshost="oldnews.EXAMPLE" port="80"/>
    <connection name="V1" version="1" active="1">
      <adapter code="AVK" host="beta.example" authhost="a" newshost="n" port="80"/>
      <adapter code="ZLK" endpoint="" domain="MINE"/>
    </connection>
    <connection name="Bare"/>
    <connection name="Beta" active="1">
      <adapter code="AVK" host="h" authhost="sso-beta.example" newshost="n" port="8443"/>
    </connection>
  </Connections>
</config>
)";

} // namespace

TEST_F(ConfigXml, MissingFileGivesOneCurrentDefaultProfile) {
  auto& G = Open();
  ASSERT_EQ(G.Connections().Count(), 1);
  auto* C = G.Connections().Current();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Name, "Main");
  EXPECT_EQ(C->httpHost, "iss.example");
  EXPECT_EQ(C->Port, 443);
  EXPECT_EQ(C->httpAppUpdateHost(), "update.example");
  EXPECT_TRUE(G.AutoLogon);
  // With no file there is no stored ID, so a new one is made during the load.
  EXPECT_TRUE(IsGuidText(G.AnalyticsID()));
}

TEST_F(ConfigXml, LoadsBothFormsObsoleteHostsPortsAndStreamingDefaults) {
  WriteFile(File(), Profiles);
  auto& L = Open().Connections();
  ASSERT_EQ(L.Count(), 4);
  struct Row { const char* Name; const char* Host; const char* Auth; const char* News; int Port; };
  // "OLD2.Example" is found in the obsolete list whatever its case and becomes iss.example, while
  // auth2.example is not listed and stays. The port changes just for 80 in an entry without
  // version 1, so 8443 in "Beta" is kept.
  const Row Rows[] = {
      {"Old", "iss.example", "auth2.example", "news.example", 443}, // older form, version 0: 80 -> 443
      {"V1", "beta.example", "a", "n", 80},                          // version 1 keeps 80
      {"Bare", "iss.example", "auth.example", "news.example", 443},  // neither form: defaults
      {"Beta", "h", "sso-beta.example", "n", 8443},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(Rows[i].Name);
    auto* C = L.Items(i);
    EXPECT_EQ(C->Name, Rows[i].Name);
    EXPECT_EQ(C->httpHost, Rows[i].Host);
    EXPECT_EQ(C->httpsHost, Rows[i].Auth);
    EXPECT_EQ(C->newsHost, Rows[i].News);
    EXPECT_EQ(C->Port, Rows[i].Port);
  }
  EXPECT_EQ(L.Current(), L.Items(3)); // the last marked element wins
  // A stored empty end point disables the part; a domain in the file is read.
  EXPECT_EQ(L.Items(1)->ZLKConnection().Domain, "MINE");
  EXPECT_FALSE(L.Items(1)->ZLKConnection().Enabled());
  // Never saved: the end point follows the beta state of the hosts.
  EXPECT_EQ(L.Items(3)->ZLKConnection().EndPoint, "wss://beta.example/stream");
  // The authhost sso-beta.example is what makes this a beta profile; "V1" has a beta host too, but
  // its stored empty end point takes precedence.
  EXPECT_TRUE(L.Items(3)->ZLKConnection().Enabled());
  EXPECT_EQ(L.Items(3)->ZLKConnection().Name, "Stream");
  // The lookup by name is case-sensitive.
  EXPECT_EQ(L.Find("beta"), nullptr);
  EXPECT_EQ(L.Find("Beta"), L.Items(3));
}

TEST_F(ConfigXml, SavesAdapterFormVersionOneActiveOnCurrentOnly) {
  WriteFile(File(), Profiles);
  auto& G = Open();
  G.Language = "en";
  G.LastUser = "trader";
  G.Save();
  // The save brings every entry to the adapter form with version 1, which also stops the port
  // rule: a port of 80 written from now on is kept by the next load. "V1" loses its active mark
  // because "Beta" is current. The ID is spliced in from the object, as it is generated anew for
  // each run.
  const std::string Golden = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <Connections>
    <connection name="Old" version="1">
      <adapter code="AVK" host="iss.example" authhost="auth2.example" newshost="news.example" port="443" />
      <adapter code="ZLK" endpoint="" domain="DEMO" />
    </connection>
    <connection name="V1" version="1">
      <adapter code="AVK" host="beta.example" authhost="a" newshost="n" port="80" />
      <adapter code="ZLK" endpoint="" domain="MINE" />
    </connection>
    <connection name="Bare" version="1">
      <adapter code="AVK" host="iss.example" authhost="auth.example" newshost="news.example" port="443" />
      <adapter code="ZLK" endpoint="" domain="DEMO" />
    </connection>
    <connection name="Beta" version="1" active="1">
      <adapter code="AVK" host="h" authhost="sso-beta.example" newshost="n" port="8443" />
      <adapter code="ZLK" endpoint="wss://beta.example/stream" domain="DEMO" />
    </connection>
  </Connections>
  <options>
    <Language text="en" />
    <LastUser text="trader" />
    <ConfirmQuit value="1" />
    <AutoLogon value="1" />
    <AnalyticsID text=")" + G.AnalyticsID() + R"(" />
    <AnalyticsEnabled value="1" />
    <LastPass text="" />
    <SavePass value="0" />
    <ProxyAuth value="0" />
    <ProxyUser text="" />
    <ProxyPass text="" />
    <LinkErrorRepeat value="0" />
  </options>
</config>
)";
  EXPECT_EQ(ReadFile(File()), Golden);
  // Read back: the stored domain and the options round-trip.
  const std::string analyticsID = G.AnalyticsID(); // G goes with the next open
  auto& H = Open();
  EXPECT_EQ(H.Connections().Items(1)->ZLKConnection().Domain, "MINE");
  EXPECT_EQ(H.Language, "en");
  EXPECT_EQ(H.LastUser, "trader");
  EXPECT_EQ(H.AnalyticsID(), analyticsID);
  EXPECT_EQ(H.Connections().Current()->Name, "Beta");
}

TEST_F(ConfigXml, TheStreamingGuestLoginIsASettingWrittenOnlyWhenChanged) {
  WriteFile(File(), Profiles);
  {
    auto& G = Open();
    // Entry 1 keeps the built-in login and entry 2 gets its own, so one save shows both the
    // omitted and the written form.
    TNGConnectionZLK& Z = G.Connections().Items(1)->ZLKConnection();
    EXPECT_EQ(Z.AnonymousUser, "quellbar-guest");
    EXPECT_EQ(Z.AnonymousPassword, "plovy");
    G.Connections().Items(2)->ZLKConnection().AnonymousUser = "desk-7";
    G.Connections().Items(2)->ZLKConnection().AnonymousPassword = "other";
    ASSERT_TRUE(G.Connections().Flush());
  }
  const std::string Text = ReadFile(File());
  EXPECT_EQ(Text.find("plovy"), std::string::npos) << "the built-in login is not written";
  // The two attributes are expected side by side, so their order in the file matters to this
  // check.
  EXPECT_NE(Text.find(R"(anonymoususer="desk-7" anonymouspassword="other")"), std::string::npos) << Text;
  auto& H = Open();
  EXPECT_EQ(H.Connections().Items(2)->ZLKConnection().AnonymousUser, "desk-7");
  EXPECT_EQ(H.Connections().Items(2)->ZLKConnection().AnonymousPassword, "other");
  EXPECT_EQ(H.Connections().Items(1)->ZLKConnection().AnonymousPassword, "plovy");
  // a copied profile (the connection dialog's) keeps them
  TNGConnectionZLK Copy(H.Connections().Items(0));
  Copy.Assign(H.Connections().Items(2)->ZLKConnection());
  EXPECT_EQ(Copy.AnonymousUser, "desk-7");
}

TEST_F(ConfigXml, PasswordsAreStoredProtectedAndEarlierFormsAreRead) {
  {
    auto& G = Open();
    G.LastPass = "logon-secret";
    G.ProxyPass = "proxy-secret";
    G.Save(); // SavePass off: the logon password is not kept
  }
  std::string Text = ReadFile(File());
  EXPECT_NE(Text.find("<LastPass text=\"\" />"), std::string::npos);
  // Both passwords end in the same word, so one search covers the two of them.
  EXPECT_EQ(Text.find("secret"), std::string::npos);
  EXPECT_NE(Text.find("<ProxyPass text=\"p1:"), std::string::npos);

  // Open sets Globals to the new document, so the lines below go on with the same object. The
  // proxy password is not set again: it must come through from the first save.
  Open().SavePass = true;
  Globals->LastPass = "logon-secret";
  Globals->Save();
  EXPECT_EQ(ReadFile(File()).find("secret"), std::string::npos);
  auto& H = Open();
  EXPECT_TRUE(H.SavePass);
  EXPECT_EQ(H.LastPass, "logon-secret");
  EXPECT_EQ(H.ProxyPass, "proxy-secret");

  // The earlier form: Base64 of the logon password, the proxy password as it stands.
  Globals->SetManager(nullptr), TSettingsStorage::Free(Globals), Globals = nullptr;
  // Here the values are element text and not the text attribute used by the save, so this checks
  // the reading of that form as well.
  WriteFile(File(), R"(<config><options><LastPass>bG9nb24tc2VjcmV0</LastPass><SavePass value="1"/>)"
                    R"(<ProxyPass>proxy-secret</ProxyPass></options></config>)");
  auto& E = Open();
  EXPECT_EQ(E.LastPass, "logon-secret");
  EXPECT_EQ(E.ProxyPass, "proxy-secret");
  // A save moves both passwords to the protected form, marked by the p1: prefix, so the earlier
  // forms do not stay in the file.
  E.Save();
  Text = ReadFile(File());
  EXPECT_EQ(Text.find("secret"), std::string::npos);
  EXPECT_NE(Text.find("<LastPass text=\"p1:"), std::string::npos);
  EXPECT_NE(Text.find("<ProxyPass text=\"p1:"), std::string::npos);
}

TEST_F(ConfigXml, ForeignGuidIsReplacedAndOptionsDefault) {
  // One ID that is no GUID, one option with a stored value and the rest missing: the first is
  // replaced, the second read, and the others take their defaults.
  WriteFile(File(), R"(<config><options><AnalyticsID>not-a-guid</AnalyticsID><AutoLogon value="0"/>)"
                    R"(</options></config>)");
  auto& G = Open();
  EXPECT_TRUE(IsGuidText(G.AnalyticsID()));
  EXPECT_FALSE(G.AutoLogon);
  EXPECT_FALSE(G.SavePass);
  EXPECT_TRUE(G.ConfirmQuit);
}

TEST_F(ConfigXml, DeletingBeforeTheCurrentKeepsItCurrent) {
  WriteFile(File(), Profiles);
  auto& L = Open().Connections();
  auto* Beta = L.Current();
  // The current entry is kept by index, so removing entry 0 must lower it from 3 to 2 for "Beta"
  // to stay current.
  L.Remove(L.Items(0));
  EXPECT_EQ(L.Current(), Beta);
  L.Remove(Beta); // the current one itself: the index stays, the next (none) is current
  EXPECT_EQ(L.Current(), nullptr);
  // Null is ignored: the count of 2 is "V1" and "Bare", left from four after two removals.
  L.Remove(nullptr);
  EXPECT_EQ(L.Count(), 2);
}

TEST_F(ConfigXml, ReloadMergesAndKeepsTheCurrentByName) {
  WriteFile(File(), Profiles);
  auto& G = Open();
  auto& L = G.Connections();
  // The file marks "Beta" as active, so finding "V1" current after the reload shows that the
  // choice in memory outranks the mark on disk.
  L.SetCurrent(L.Find("V1"));
  L.Add()->Name = "Mine"; // not on disk: dropped by a reload
  // Another copy of the program drops "Old" and changes "Bare".
  std::string Other = Profiles;
  // Cuts from the start of "Old" to the start of "V1", which removes the whole first connection.
  Other.replace(Other.find("<connection name=\"Old\""), Other.find("<connection name=\"V1\"") -
                                                           Other.find("<connection name=\"Old\""), "");
  // 25 is the length of the element being replaced, so both have to change together.
  Other.replace(Other.find("<connection name=\"Bare\"/>"), 25,
                "<connection name=\"Bare\"><adapter code=\"AVK\" host=\"x\" authhost=\"y\" newshost=\"z\" "
                "port=\"1\"/></connection>");
  WriteFile(File(), Other);
  L.Reload();
  // Four loaded and one added make five; "Old" and "Mine" are not in the file any more or yet, so
  // three remain.
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Items(0)->Name, "V1");
  EXPECT_EQ(L.Find("Bare")->httpHost, "x");
  EXPECT_EQ(L.Find("Old"), nullptr);
  EXPECT_EQ(L.Current()->Name, "V1");
  // An unreadable file changes nothing.
  WriteFile(File(), "<config><broken");
  // The earlier list stays whole, so a half-written or damaged file cannot empty it.
  L.Reload();
  EXPECT_EQ(L.Count(), 3);
}

TEST_F(ConfigXml, FlushWritesAtOnceAndAFailedOneDeletesNothingOnReload) {
  WriteFile(File(), Profiles);
  auto& L = Open().Connections();
  L.Add()->Name = "New";
  ASSERT_TRUE(L.Flush());
  EXPECT_NE(ReadFile(File()).find("name=\"New\""), std::string::npos);

  std::vector<std::string> Log;
  // The hook refers to the local Log, so it is cleared before the test ends.
  SettingsHooks().LogFailure = [&](const std::string& M) { Log.push_back(M); };
  // This needs an ordinary user: root is not bound by the mode bits, and the write would succeed.
  fs::permissions(File(), fs::perms::owner_read); // read-only: the write cannot go through
  L.Add()->Name = "Unsaved";
  EXPECT_FALSE(L.Flush());
  EXPECT_EQ(Log.size(), 1u);
  // After a failed write the file lacks "Unsaved", but the reload must not take that as a
  // deletion. Compare the previous test, where an added entry was dropped because no write had
  // failed.
  L.Reload();
  EXPECT_NE(L.Find("Unsaved"), nullptr);
  Globals->Save(); // fails as well (read-only)
  EXPECT_TRUE(Globals->WriteFailed());
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(L.Flush());
  EXPECT_NE(ReadFile(File()).find("name=\"Unsaved\""), std::string::npos);
  WriteFile(File(), "<config><broken"); // unreadable: left as it is
  // Flush refuses to write over a file it cannot read, so the damaged text stays as it was and can
  // still be recovered by hand.
  EXPECT_FALSE(L.Flush());
  EXPECT_EQ(ReadFile(File()), "<config><broken");
  SettingsHooks().LogFailure = nullptr;
  fs::remove(File()); // missing: written afresh
  EXPECT_TRUE(L.Flush());
  EXPECT_NE(ReadFile(File()).find("name=\"Unsaved\""), std::string::npos);
  // A new failure is caused here so that the successful Save below has a state to end.
  fs::permissions(File(), fs::perms::owner_read);
  EXPECT_FALSE(L.Flush());
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  Globals->Save(); // a save that goes through ends the rule
  EXPECT_FALSE(Globals->WriteFailed());
}

TEST_F(ConfigXml, StreamingEndPointFollowsTheBetaStateUntilStored) {
  TNGConnection C;
  auto& Z = C.ZLKConnection();
  EXPECT_TRUE(Z.IsEndPointByDefault());
  // The arguments are the beta state and the present end point. While nothing is stored, a default
  // follows the state: empty becomes the beta address, and the beta address becomes empty again
  // when the state is off. An address of the user's own is left alone.
  EXPECT_EQ(Z.GetDefEndPoint(true, ""), "wss://beta.example/stream");
  EXPECT_EQ(Z.GetDefEndPoint(false, "wss://beta.example/stream"), "");
  EXPECT_EQ(Z.GetDefEndPoint(true, "wss://own/"), "wss://own/");
  auto Doc = CreateXmlDocument("connection");
  auto E = Doc->DocumentElement()->AppendElement("adapter");
  E->SetAttr("endpoint", "wss://beta.example/stream");
  // Loading an endpoint attribute marks the value as stored, even when it equals the beta default,
  // and from then on the beta state no longer changes it.
  Z.Load(E);
  EXPECT_FALSE(Z.IsEndPointByDefault());
  EXPECT_EQ(Z.GetDefEndPoint(false, "wss://beta.example/stream"), "wss://beta.example/stream");
  // The beta mark in a host name is recognised whatever its case.
  EXPECT_TRUE(IsBetaURL("iss-Beta.example"));
  EXPECT_FALSE(IsBetaURL("iss.example"));
}

TEST_F(ConfigXml, CommonDefaultIsCopiedOnlyWhenTheFileIsMissing) {
  fs::create_directories(Dir + "/common");
  WriteFile(Dir + "/common/config.xml",
            R"(<config><Connections><connection name=""/><connection name="Shared"/></Connections></config>)");
  // Does what Open does, but also sets CommonFolder, which has to be known before SetManager
  // starts the load.
  auto Bind = [&] {
    if (Globals) Globals->SetManager(nullptr), TSettingsStorage::Free(Globals);
    Globals = new TNGGlobals;
    Globals->ProtectFolder = Dir + "/key";
    Globals->CommonFolder = Dir + "/common";
    Globals->SetManager(&Manager);
    return &Globals->Connections();
  };
  auto* L = Bind();
  ASSERT_EQ(L->Count(), 2);
  EXPECT_EQ(L->Items(0)->Name, "Main"); // an empty name is the default one
  EXPECT_EQ(L->Items(1)->Name, "Shared");
  Globals->SetManager(nullptr), TSettingsStorage::Free(Globals), Globals = nullptr;
  // The file exists, though its root is not config, so the common one is not copied and the result
  // is the single default profile.
  WriteFile(File(), "<other/>"); // a foreign root: the common file does not overwrite it
  L = Bind();
  ASSERT_EQ(L->Count(), 1);
  EXPECT_EQ(L->Items(0)->Name, "Main");
}

TEST_F(ConfigXml, TheTerminalManagerMakesTheDocumentOnceFromItsCommonFolder) {
  // Set before the manager is asked for its common folder, which must lie inside the temporary
  // tree for the file written below.
  setenv("XDG_CONFIG_DIRS", (Dir + "/etc").c_str(), 1);
  TVornaSettingsManager M;
  std::string Common = M.GetAppDataFolder(upfCommon);
  fs::create_directories(Common);
  // GetAppDataFolder returns a path that ends in a separator, so the file name is simply appended.
  WriteFile(Common + "config.xml", R"(<config><Connections><connection name="Shared"/></Connections></config>)");
  M.SetFolder(Dir + "/settings");
  TNGGlobals* G = M.GetGlobals();
  // The second call returns the same document and does not load a new one.
  EXPECT_EQ(G, M.GetGlobals());
  G->ProtectFolder = Dir + "/key";
  EXPECT_EQ(G->Connections().Current()->Name, "Shared");
  unsetenv("XDG_CONFIG_DIRS");
}

TEST_F(ConfigXml, LanguageDefaultsToTheSystemOneAndAStoredOneHolds) {
  const char* Old = getenv("LC_ALL");
  // The value is copied, because the pointer from getenv may not survive the setenv that follows.
  std::string Saved = Old ? Old : "";
  // The locale has to be set before Open, since the default language is chosen while the document
  // is made and loaded.
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  auto& G = Open();
  // the system language only when the translator has texts for it, else its first language
  std::vector<std::string> Languages;
  Translator().Enumerate(Languages);
  ASSERT_FALSE(Languages.empty());
  // The expectation depends on the texts the translator can find in this build, so the test works
  // it out instead of fixing one language.
  const bool HasRussian = std::find(Languages.begin(), Languages.end(), "Russian") != Languages.end();
  EXPECT_EQ(G.Language, HasRussian ? "Russian" : Languages.front());
  EXPECT_EQ(G.IsLatin(), !HasRussian && IsLatinLanguage(Languages.front()));
  // The environment is put back before the second half, where the stored language has to decide
  // alone.
  Old ? setenv("LC_ALL", Saved.c_str(), 1) : unsetenv("LC_ALL");
  Globals->SetManager(nullptr), TSettingsStorage::Free(Globals), Globals = nullptr;
  WriteFile(File(), R"(<config><options><Language text="English"/></options></config>)");
  EXPECT_TRUE(Open().IsLatin());
}
