/*
 * Checks TAccessManager: who may use which action, how role names resolve, and how a role is
 * derived from user and firm flags. Tests load role files as XML strings, then query the manager
 * with TTestAction objects whose answers are public fields that a test can change between calls.
 * The first test works on the shared AccessManager() instance, while the others build their own,
 * so what they load stays local. A role has to be in force before UserRole() is asked without
 * arguments, since it throws otherwise.
 */
#include <gtest/gtest.h>

#include "terminal/shell/wdAccessManager.h"

namespace {

struct TTestAction : IAccessAction {
  TTestAction(std::string name, TAccessActionKind kind = akPlain, TVekMarketType market = mktAnything)
      : Name(std::move(name)), Kind(kind), Market(market) {}
  std::string AccessName() const override { return Name; }
  TAccessActionKind AccessKind() const override { return Kind; }
  TVekMarketType AccessMarket() const override { return Market; }
  void SetAccessMarket(TVekMarketType m) override { Market = m; }
  uint64_t AccessOrderMethods() const override { return OrderMethods; }
  std::vector<IAccessAction*> AccessItems() const override { return Items; }
  bool UpdateVisible() override {
    ++Updates;
    return Visible;
  }
  IExtAccessManager* AccessOwner() const override { return Owner; }
  std::string Name;
  TAccessActionKind Kind;
  TVekMarketType Market;
  uint64_t OrderMethods = 0;
  std::vector<IAccessAction*> Items;
  bool Visible = true;
  int Updates = 0;
  IExtAccessManager* Owner = nullptr;
};

// Roles are numbered in file order, the disabled one included: Trader 0, Junior 1, Admin 2, Off 3.
// Staff names Trader by its alias Dealer. Orders grants Trader, while the minus sign takes Junior
// out although its target is Trader.
constexpr const char* kRoles = R"xml(<RolePerms>
  <Roles>
    <Role Id="Trader" Alias="Dealer, Broker"><Text Lang="English" Caption="" Description="Trades"/></Role>
    <Role Id="Junior" Target="Trader"/>
    <Role Id="Admin"><Text Lang="English" Caption="Administrator"/></Role>
    <Role Id="Off" Enabled="0"/>
  </Roles>
  <Groups><Group Id="Staff"><Role Id="Dealer"/><Role Id="Admin"/></Group></Groups>
  <Actions>
    <Action Id="Orders"><Role Id="Trader"/><Role Id="-Junior"/></Action>
    <Action Id="Setup"><Role Id="Admin"/></Action>
  </Actions>
</RolePerms>)xml";

TEST(AccessManager, ShippedRoleFileGivesUnknown) {
  LoadBuiltInUserRoles();
  TAccessManager& m = AccessManager();
  EXPECT_EQ(m.UserRole(), "Unknown");
  ASSERT_EQ(m.Roles().size(), 1u);
  EXPECT_EQ(m.Roles()[0]->fCaption, "");
  EXPECT_EQ(m.Roles()[0]->fDescription, "Unknown user type");
  m.SetupUserRole(0, 0, "");
  EXPECT_EQ(m.UserRole(), "Unknown"); // derived
  TTestAction any("Anything");
  EXPECT_TRUE(m.Accessible(&any, TVekMarketTypes{mktAnything}, 0));
}

TEST(AccessManager, RoleTableOfVerdicts) {
  TAccessManager m;
  m.LoadFromStream(kRoles);
  TTestAction orders("Orders"), setup("Setup"), open("Unlisted");
  TTestAction context("Quotes", akContext, mktEquities), noMarket("Dead", akContext, mktNone);
  TTestAction needsOrders("Book", akContext, mktAnything);
  // The action requires method bit 4: the table's calls pass 0 and fail it, while 6 (binary 110)
  // contains it and succeeds.
  needsOrders.OrderMethods = 4;
  struct Case {
    const char* role;
    IAccessAction* action;
    bool accessible;
  } cases[] = {{"Trader", &orders, true},   {"Junior", &orders, false},  {"Admin", &orders, false},
               {"Dealer", &orders, true},   {"Admin", &setup, true},     {"Trader", &setup, false},
               {"Trader", &open, true},     {"Junior", &open, true},     {"Trader", &context, true},
               {"Trader", &noMarket, false}, {"Trader", &needsOrders, false}, {"Trader", nullptr, true}};
  for (const Case& c : cases)
    EXPECT_EQ(m.Accessible(c.action, c.role, TVekMarketTypes{mktAnything}, 0), c.accessible)
        << c.role << " " << (c.action ? c.action->AccessName() : "nil");
  // a plain action's own update decides its visibility
  open.Visible = false;
  // The table above has already queried this action, so the counter is zeroed to show that one
  // query asks for visibility exactly once.
  open.Updates = 0;
  EXPECT_FALSE(m.Accessible(&open, "Trader", TVekMarketTypes{mktAnything}, 0));
  EXPECT_EQ(open.Updates, 1);
  // order methods met; a multi action is accessible through any item
  EXPECT_TRUE(m.Accessible(&needsOrders, "Trader", TVekMarketTypes{mktAnything}, 6));
  TTestAction multi("Multi", akMulti);
  multi.Items = {&noMarket, &context};
  EXPECT_TRUE(m.Accessible(&multi, "Trader", TVekMarketTypes{mktAnything}, 0));
  multi.Items = {&noMarket};
  EXPECT_FALSE(m.Accessible(&multi, "Trader", TVekMarketTypes{mktAnything}, 0));
  // Sensitive holds for a context action and for an action the role file lists, but not for a
  // plain unlisted one.
  EXPECT_TRUE(m.Sensitive(&context));
  EXPECT_TRUE(m.Sensitive(&orders));
  EXPECT_FALSE(m.Sensitive(&open));
}

TEST(AccessManager, RolesAliasesTargetsAndGroups) {
  TAccessManager m;
  m.LoadFromStream(kRoles);
  m.SetupUserRole(0, 0, "Broker");
  EXPECT_EQ(m.UserRole(), "Trader");
  EXPECT_TRUE(m.MemberOf("Staff"));
  EXPECT_TRUE(m.AmI("trader"));
  m.SetupUserRole(0, 0, "Junior");
  EXPECT_TRUE(m.AmI("Trader")); // its target
  // Staff doesn't name Junior; the membership comes through its target Trader.
  EXPECT_TRUE(m.MemberOf("Staff"));
  EXPECT_EQ(m.GetTargetRole("Junior"), "Trader");
  EXPECT_EQ(m.GetTargetRole("Nobody"), "Nobody");
  EXPECT_THROW(m.MemberOf("Nobody"), EAccessError);
  m.SetupUserRole(0, 0, "Off"); // disabled
  // A disabled role isn't taken, so no role is in force: the safe getter answers quietly where
  // UserRole() throws.
  EXPECT_EQ(m.UserRoleSafe(), "");
  EXPECT_THROW(m.UserRole(), EAccessError);
  // The form with arguments returns the disabled Off as named and falls back to Unknown for a
  // missing name.
  EXPECT_EQ(m.UserRole(0, 0, "Off"), "Off");
  EXPECT_EQ(m.UserRole(0, 0, "Nobody"), "Unknown");
  m.SetupUserRole(0, 0, "Admin");
  // An override keeps the name as given: the alias Dealer isn't turned into Trader, as
  // SetupUserRole does with Broker.
  m.OverrideUserRole("Dealer");
  EXPECT_EQ(m.UserRole(), "Dealer");
  EXPECT_THROW(m.OverrideUserRole("Nobody"), EAccessError);
  const TUserRole* trader = m.FindRole("Trader");
  EXPECT_EQ(trader->fCaption, "");
  EXPECT_EQ(trader->fDescription, "Trades");
  // Missing texts are filled in: Admin has just a caption, which also serves as its description,
  // and Junior has no Text, so its Id becomes the caption.
  EXPECT_EQ(m.FindRole("Admin")->fDescription, "Administrator");
  EXPECT_EQ(m.FindRole("Junior")->fCaption, "Junior");
  EXPECT_EQ(m.FindRole("Off")->fIndex, 3);
}

TEST(AccessManager, BadRoleFilesLeaveItEmpty) {
  struct Case {
    const char* xml;
    const char* message;
  } cases[] = {
      {"<Other/>", "Invalid root of role-file"},
      {"<RolePerms><Roles/><Groups><Group Id=\"G\"><Role Id=\"X\"/></Group></Groups></RolePerms>",
       "Group \"G\": role \"X\" not found"},
      {"<RolePerms><Roles><Role Id=\"A\"/></Roles><Groups><Group Id=\"G\"/></Groups></RolePerms>", "Empty group \"G\""},
      {"<RolePerms><Roles><Role Id=\"A\"/></Roles><Actions><Action Id=\"Z\"><Role Id=\"-B\"/></Action></Actions>"
       "</RolePerms>",
       "Action \"Z\": role \"-B\" not found"},
      {"<RolePerms><Roles/><Actions><Action Id=\"Z\"/></Actions></RolePerms>", "Empty action perms \"Z\""},
      {"<RolePerms><Roles><Role Id=\"A\" Alias=\"B\"/><Role Id=\"B\"/></Roles></RolePerms>", "Duplicates not allowed"},
  };
  // A fresh manager per row keeps the loads apart. The roles must be empty even where a valid role
  // precedes the error, as role A does in the empty-group row.
  for (const Case& c : cases) {
    TAccessManager m;
    try {
      m.LoadFromStream(c.xml);
      ADD_FAILURE() << c.xml;
    } catch (const EAccessError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    EXPECT_TRUE(m.Roles().empty());
  }
  TAccessManager m;
  EXPECT_THROW(m.LoadFromXML(nullptr), EAccessError);
}

TEST(AccessManager, DerivedRoles) {
  TAccessManager m;
  // The role depends on more than the user flags: user 1 is Trader with firm 0 but Custodian with
  // firm 4, and 0x40 is Investor, or MarketWatch on derivatives.
  struct Case {
    uint32_t user, firm;
    bool derivatives;
    const char* role;
  } cases[] = {{0, 0, false, "Unknown"},         {0x8000, 0, false, "TechAdmin"},  {0x1200, 0, false, "Makler"},
               {0x1100, 0, false, "RiskAdmin"},  {0x10001000, 0, false, "TreasurAdmin"},
               {0x800000, 0, false, "ClearWatch"}, {0x6200, 0x80, false, "CentralBank"},
               {0x22C0, 0, false, "RegBridge"},  {0x2240, 0, false, "RegMakler"}, {0x2000, 0, false, ""},
               {1, 4, false, "Custodian"},       {3, 0, false, "FirmManager"}, {1, 0, false, "Trader"},
               {8, 0, false, "ClearManager"},    {0x40, 0, false, "Investor"},  {0x4000, 0, true, "SuperUser"},
               {0x40, 0, true, "MarketWatch"},   {0x8000, 0, true, "Trader"}};
  for (const Case& c : cases) {
    m.fMarketType = c.derivatives ? TVekMarketTypes{mktFO} : TVekMarketTypes{};
    EXPECT_EQ(m.DeriveUserRole(c.user, c.firm), c.role) << std::hex << c.user << " " << c.firm;
  }
  m.KnownMarketTypes = TVekMarketTypes{mktEquities};
  // The last row left the derivatives market set; clearing it means the new result for 0x2000
  // comes from KnownMarketTypes alone.
  m.fMarketType = {};
  EXPECT_EQ(m.DeriveUserRole(0x2000, 0), "FsfrInspect");
  EXPECT_EQ(m.FirmKind(0x20000), fkCorporate);
  EXPECT_EQ(m.FirmKind(0x201), fkFinInst);
  m.fMarketType = TVekMarketTypes{mktFO};
  EXPECT_EQ(m.FirmKind(0x800), fkFoClearingHouse);
  EXPECT_EQ(m.FirmKind(0x50000400), fkFoMemberGCM);
}

TEST(AccessManager, SwitchingContextActionsOff) {
  TAccessManager m;
  TTestAction a("Quotes", akContext, mktEquities);
  // Switching off swaps the market for mktNone, which makes a context action inaccessible, and the
  // manager remembers the old market so that switching on can put it back.
  m.UpdateAccessible(&a, false);
  EXPECT_EQ(a.Market, mktNone);
  EXPECT_EQ(m.RecallMarket(&a), mktEquities);
  m.UpdateAccessible(&a, true);
  EXPECT_EQ(a.Market, mktEquities);
}

} // namespace
