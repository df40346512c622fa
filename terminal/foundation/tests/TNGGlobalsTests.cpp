#include "terminal/foundation/TNGGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/CryptProtect.h"
#include "terminal/foundation/EditionDefaults.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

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
    TEditionDefaults D;
    D.HttpAddr = "iss.example";
    D.HttpAppUpdateHost = "update.example";
    D.HttpsAddr = "auth.example";
    D.NewsAddr = "news.example";
    D.HttpName = "Main";
    D.EndPoint = "";
    D.EndPointBeta = "wss://beta.example/stream";
    D.Domain = "DEMO";
    D.ZLKName = "Stream";
    D.HttpAddr_Obsolet = {"old1.example", "old2.example", "old3.example", "old4.example"};
    D.HttpsAddr_Obsolet = {"oldauth.example"};
    D.NewsAddr_Obsolet = {"oldnews.example"};
    SetEditionDefaults(D);
    Manager.SetFolder(Dir + "/settings");
  }
  void TearDown() override {
    if (Globals) Globals->SetManager(nullptr), TSettingsStorage::Free(Globals);
    ResetEditionDefaults();
    fs::remove_all(Dir);
  }
  std::string File() const { return Dir + "/settings/config.xml"; }
  // Binds a fresh document to the manager, which loads it.
  TNGGlobals& Open() {
    if (Globals) Globals->SetManager(nullptr), TSettingsStorage::Free(Globals);
    Globals = new TNGGlobals;
    Globals->ProtectFolder = Dir + "/key";
    Globals->SetManager(&Manager);
    return *Globals;
  }
  std::string Dir;
  TSettingsManager Manager;
  TNGGlobals* Globals = nullptr;
};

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
  EXPECT_TRUE(IsGuidText(G.AnalyticsID()));
}

TEST_F(ConfigXml, LoadsBothFormsObsoleteHostsPortsAndStreamingDefaults) {
  WriteFile(File(), Profiles);
  auto& L = Open().Connections();
  ASSERT_EQ(L.Count(), 4);
  struct Row { const char* Name; const char* Host; const char* Auth; const char* News; int Port; };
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
  EXPECT_TRUE(L.Items(3)->ZLKConnection().Enabled());
  EXPECT_EQ(L.Items(3)->ZLKConnection().Name, "Stream");
  EXPECT_EQ(L.Find("beta"), nullptr);
  EXPECT_EQ(L.Find("Beta"), L.Items(3));
}

TEST_F(ConfigXml, SavesAdapterFormVersionOneActiveOnCurrentOnly) {
  WriteFile(File(), Profiles);
  auto& G = Open();
  G.Language = "en";
  G.LastUser = "trader";
  G.Save();
  const std::string Golden = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <Connections>
    <connection name="Old" version="1">
      <adapter code="AVK" host="iss.example" authhost="auth2.example" newshost="news.example" port="443" />
      <adapter code="ZLK" endpoint="" />
    </connection>
    <connection name="V1" version="1">
      <adapter code="AVK" host="beta.example" authhost="a" newshost="n" port="80" />
      <adapter code="ZLK" endpoint="" />
    </connection>
    <connection name="Bare" version="1">
      <adapter code="AVK" host="iss.example" authhost="auth.example" newshost="news.example" port="443" />
      <adapter code="ZLK" endpoint="" />
    </connection>
    <connection name="Beta" version="1" active="1">
      <adapter code="AVK" host="h" authhost="sso-beta.example" newshost="n" port="8443" />
      <adapter code="ZLK" endpoint="wss://beta.example/stream" />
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
  // Read back: the dropped domain is the default again, the options round-trip.
  auto& H = Open();
  EXPECT_EQ(H.Connections().Items(1)->ZLKConnection().Domain, "DEMO");
  EXPECT_EQ(H.Language, "en");
  EXPECT_EQ(H.LastUser, "trader");
  EXPECT_EQ(H.AnalyticsID(), G.AnalyticsID());
  EXPECT_EQ(H.Connections().Current()->Name, "Beta");
}
