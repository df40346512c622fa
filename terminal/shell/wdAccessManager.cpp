/*
 * Decides which role a user has and which actions that role may use. LoadFromXML fills the tables
 * of roles, groups and action permissions, roles first because the other two refer to them.
 * SetupUserRole then picks the current role by name or derives it from the user and firm type
 * bits, and the access queries combine that role with the tables. Loading clears the current role,
 * so a role must be set up again before UserRole() can answer without throwing.
 */
#include "terminal/shell/wdAccessManager.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlResources.h"
#include "support/locale/Translate.h"

// DeriveUserRole uses the position in this table as its result, so entries must keep their places:
// 13 is Trader, 14 is Investor.
const char* const UserRoleNames[25] = {
    "Unknown",     "TechAdmin",  "Makler",    "ClearAdmin",   "RiskAdmin", "TreasurAdmin", "ClearWatch",
    "RegBridge",   "RegMakler",  "CentralBank", "FsfrInspect", "FirmManager", "GroupManager", "Trader",
    "Investor",    "ClearManager", "TechCenter", "Corporate", "FirmAdmin", "Custodian", "ClearOper",
    "AuctionOwner", "SuperUser", "RiskManager", "MarketWatch"};

namespace {

// With this document loaded no action has permissions of its own, so plain access is left to the
// owner of each action.
constexpr const char kUserRoles[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<RolePerms>
  <Roles>
    <Role Id="Unknown" Enabled="True">
      <Text Lang="English" Caption="" Description="Unknown user type"/>
      <Text Lang="Russian" Caption="" Description="Неизвестный тип пользователя"/>
      <Text Lang="Ukrainian" Caption="" Description="Невідомий тип користувача"/>
    </Role>
  </Roles>
  <Groups/>
  <Actions/>
</RolePerms>
)xml";

std::vector<std::string> SplitAliases(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= admits an empty rest after a trailing comma, which substr allows. "a, ,b," gives a and
  // b, as blank parts are dropped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string part = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool ListHas(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& s : list)
    if (SameText(s, name)) return true;
  return false;
}

template <class Map, class V> void AddUnique(Map& map, const std::string& key, V&& value) {
  // emplace keeps the existing entry and reports false, which is how a duplicate in the role file
  // becomes an error.
  if (!map.emplace(key, std::forward<V>(value)).second) throw EAccessError("Duplicates not allowed");
}

} // namespace

bool TAccessManager::TLess::operator()(const std::string& a, const std::string& b) const {
  // Keys that differ only in letter case count as equal under this order.
  return CompareText(a, b) < 0;
}

TAccessManager& AccessManager() {
  static TAccessManager manager;
  return manager;
}

void RegisterUserRolesResource() {
  // A resource that is already there wins, and calling this again changes nothing.
  if (FindXmlResource(FindXmlResourceModule("wdInfo"), "UserRoles")) return;
  RegisterXmlResource("UserRoles", kUserRoles, "wdInfo");
}

void LoadBuiltInUserRoles() {
  RegisterUserRolesResource();
  AccessManager().LoadFromXML(LoadXmlDocument(FindXmlResourceModule("wdInfo"), "UserRoles"));
  // The load has cleared the current role; this selects the document's Unknown role, so that
  // UserRole() has an answer before any login data arrive.
  AccessManager().SetupUserRole(0, 0, "Unknown");
}

void TAccessManager::Reset() {
  // The name and alias maps point into fRoles, so they are emptied before the roles are freed.
  // fMarkets is not touched: remembered markets outlive a reload.
  fActions.clear();
  fGroups.clear();
  fRoleByName.clear();
  fAlias.clear();
  fRoles.clear();
  fUserType = fFirmType = 0;
  fRawRole.clear();
  fUserRole.clear();
}

void TAccessManager::LoadFromStream(std::string_view bytes) {
  LoadFromXML(LoadXmlDocumentFromXML(bytes));
}

void TAccessManager::LoadFromXML(const IRef<IXmlDocument>& doc) {
  Reset();
  // The previous tables are already gone here. Any failure, a null document included, leaves the
  // manager empty instead of half loaded.
  try {
    if (!doc) throw EAccessError("Empty role-file");
    IRef<IXmlNode> root = doc->DocumentElement();
    if (!root || root->NodeName() != "RolePerms") throw EAccessError("Invalid root of role-file");
    const std::string language = Translator().Language();
    if (IRef<IXmlNode> roles = root->SelectChild("Roles")) {
      IRef<IXmlNodeList> list = roles->SelectChildren("Role");
      for (int i = 0; i < list->Count(); ++i) {
        IRef<IXmlNode> e = list->Item(i);
        auto role = std::make_unique<TUserRole>();
        role->fName = e->GetAttr("Id");
        role->fAlias = e->GetAttr("Alias");
        role->fTarget = e->GetAttr("Target", role->fName);
        role->fEnabled = e->GetBoolAttr("Enabled", true);
        if (IRef<IXmlNode> text = e->SelectChild("Text", "Lang", language)) {
          role->fDescription = text->GetAttr("Description");
          // An absent Caption takes the description, but one that is present and empty stays
          // empty. An empty description in turn takes the caption.
          role->fCaption = text->HasAttribute("Caption") ? text->GetAttr("Caption") : role->fDescription;
          if (role->fDescription.empty()) role->fDescription = role->fCaption;
        } else {
          role->fCaption = role->fDescription = role->fName;
        }
        role->fIndex = int(fRoles.size());
        // The pointer stays valid when the unique_ptr moves into fRoles, as the role itself does
        // not move. If an AddUnique below throws, the role dies while a map may still point to it;
        // the Reset in the handler drops those entries.
        TUserRole* raw = role.get();
        AddUnique(fRoleByName, raw->fName, raw);
        // The role's own name is stored as an alias too, so FindRole needs one lookup. An alias
        // that equals a role name is therefore a duplicate.
        AddUnique(fAlias, raw->fName, raw);
        for (const std::string& alias : SplitAliases(raw->fAlias)) AddUnique(fAlias, alias, raw);
        fRoles.push_back(std::move(role));
      }
    }
    if (IRef<IXmlNode> groups = root->SelectChild("Groups")) {
      IRef<IXmlNodeList> list = groups->SelectChildren("Group");
      for (int i = 0; i < list->Count(); ++i) {
        IRef<IXmlNode> g = list->Item(i);
        std::string id = g->GetAttr("Id");
        std::vector<std::string> members;
        IRef<IXmlNodeList> rs = g->SelectChildren("Role");
        for (int k = 0; k < rs->Count(); ++k) {
          std::string r = rs->Item(k)->GetAttr("Id");
          const TUserRole* role = FindRole(r);
          if (!role) throw EAccessError(Format("Group \"%s\": role \"%s\" not found", {TVarRec(id), TVarRec(r)}));
          members.push_back(role->fName); // an alias stands for its role
        }
        if (members.empty()) throw EAccessError(Format("Empty group \"%s\"", {TVarRec(id)}));
        AddUnique(fGroups, id, std::move(members));
      }
    }
    if (IRef<IXmlNode> actions = root->SelectChild("Actions")) {
      IRef<IXmlNodeList> list = actions->SelectChildren("Action");
      for (int i = 0; i < list->Count(); ++i) {
        IRef<IXmlNode> a = list->Item(i);
        std::string id = a->GetAttr("Id");
        std::vector<std::string> entries;
        IRef<IXmlNodeList> rs = a->SelectChildren("Role");
        for (int k = 0; k < rs->Count(); ++k) {
          std::string r = rs->Item(k)->GetAttr("Id");
          // A leading minus marks a denial. The name is checked without it, but the entry is
          // stored with it, because Accessible searches for the minus form.
          std::string name = !r.empty() && r[0] == '-' ? r.substr(1) : r;
          if (!FindRole(name))
            throw EAccessError(Format("Action \"%s\": role \"%s\" not found", {TVarRec(id), TVarRec(r)}));
          entries.push_back(r);
        }
        if (entries.empty()) throw EAccessError(Format("Empty action perms \"%s\"", {TVarRec(id)}));
        AddUnique(fActions, id, std::move(entries));
      }
    }
  } catch (...) {
    Reset();
    throw;
  }
}

const TUserRole* TAccessManager::FindRole(const std::string& nameOrAlias) const {
  auto it = fAlias.find(nameOrAlias);
  return it == fAlias.end() ? nullptr : it->second;
}

std::optional<std::string> TAccessManager::ChooseRole(uint32_t userType, uint32_t firmType, const std::string& role,
                                                      bool enabledOnly) const {
  const TUserRole* found = role.empty() ? nullptr : FindRole(role);
  // An empty or unknown role name falls back to the type bits. A named role that exists but is
  // disabled does not: with enabledOnly the result is then empty.
  if (!found) found = FindRole(DeriveUserRole(userType, firmType));
  if (found && (!enabledOnly || found->fEnabled)) return found->fName;
  return std::nullopt;
}

void TAccessManager::SetupUserRole(uint32_t userType, uint32_t firmType, const std::string& role) {
  fUserType = userType;
  fFirmType = firmType;
  fRawRole = role;
  // When no role is chosen, fUserRole becomes empty and UserRole() throws from then on.
  fUserRole = ChooseRole(userType, firmType, role, true).value_or(std::string());
}

std::string TAccessManager::UserRole() const {
  if (fUserRole.empty()) throw EAccessError("user role unavailable!");
  return fUserRole;
}

std::string TAccessManager::UserRole(uint32_t userType, uint32_t firmType, const std::string& role) const {
  // Unlike the current role, this answer ignores the Enabled flag, and it falls back to "Unknown"
  // instead of throwing.
  return ChooseRole(userType, firmType, role, false).value_or("Unknown");
}

void TAccessManager::OverrideUserRole(const std::string& role) {
  // Calling UserRole() here means an override needs a role that is already set up; otherwise it
  // throws.
  if (role == UserRole()) return;
  if (!FindRole(role)) throw EAccessError(Format("Overriden role \"%s\" not found", {TVarRec(role)}));
  fUserRole = role;
}

std::string TAccessManager::GetTargetRole(const std::string& role) const {
  const TUserRole* r = FindRole(role);
  return r ? r->fTarget : role;
}

bool TAccessManager::AmI(const std::string& role) const {
  // A role with another role as its Target answers to both names. Without a current role the
  // result is false, not an exception.
  return !fUserRole.empty() && (SameText(role, fUserRole) || SameText(role, GetTargetRole(fUserRole)));
}

bool TAccessManager::HasGroup(const std::string& group) const {
  return fGroups.count(group) > 0;
}

bool TAccessManager::MemberOf(const std::string& group) const {
  auto it = fGroups.find(group);
  if (it == fGroups.end()) throw EAccessError(Format("Group \"%s\" not found", {TVarRec(group)}));
  // Membership is tested for the target role, so a role with Target="Trader" belongs to the groups
  // of Trader. An unknown group throws; HasGroup can be asked first.
  return ListHas(it->second, GetTargetRole(UserRole()));
}

bool TAccessManager::Sensitive(IAccessAction* action) const {
  if (!action) return false;
  if (action->AccessKind() != akPlain) return true;
  return fActions.count(action->AccessName()) > 0;
}

bool TAccessManager::Accessible(IAccessAction* action) const {
  return Accessible(action, UserRole());
}

bool TAccessManager::Accessible(IAccessAction* action, const std::string& role) const {
  if (!action) return true;
  bool result;
  auto it = fActions.find(action->AccessName());
  // An action the role file does not list is decided by its owner, and is allowed if it has none.
  if (it == fActions.end()) {
    IExtAccessManager* ext = action->AccessOwner();
    result = ext ? ext->Accessible(action, role) : true;
  } else {
    std::string target = GetTargetRole(role);
    result = ListHas(it->second, target);
    // A denial singles out one role among those sharing a target. If Clerk has the target Trader,
    // the entries Trader and -Clerk admit Trader but refuse Clerk. For a role that is its own
    // target the minus entry is not consulted.
    if (result && !SameText(role, target) && ListHas(it->second, "-" + role)) result = false;
  }
  // A context action whose market is mktNone is refused whatever the tables say; UpdateAccessible
  // uses that value to switch an action off.
  if (action->AccessKind() == akContext && action->AccessMarket() == mktNone) result = false;
  return result;
}

bool TAccessManager::Accessible(IAccessAction* action, TVekMarketTypes markets, uint64_t orderMethods) const {
  return Accessible(action, UserRole(), markets, orderMethods);
}

bool TAccessManager::Accessible(IAccessAction* action, const std::string& role, TVekMarketTypes markets,
                                uint64_t orderMethods) const {
  if (!Accessible(action, role)) return false;
  if (!action) return true;
  switch (action->AccessKind()) {
  case akContext: {
    TVekMarketType m = action->AccessMarket();
    bool marketOk = m == mktAnything;
    // The caller's markets must include the action's own market or mktAnything. An action marked
    // mktAnything has passed already, and mktNone fails.
    if (!marketOk && m != mktNone) marketOk = (TVekMarketTypes{m, mktAnything}.Bits & markets.Bits) != 0;
    uint64_t need = action->AccessOrderMethods();
    // One common order method is enough: need 0x6 against 0x2 passes. A need of 0 sets no
    // condition.
    return marketOk && (need == 0 || (need & orderMethods) != 0);
  }
  case akMulti:
    // One accessible item opens the whole action, and an empty list leaves it closed. Nested items
    // go through the same checks by recursion.
    for (IAccessAction* item : action->AccessItems())
      if (Accessible(item, role, markets, orderMethods)) return true;
    return false;
  default:
    return action->UpdateVisible();
  }
}

void TAccessManager::RememberMarket(IAccessAction* action) {
  if (!action) return;
  if (!fMarkets) fMarkets = std::make_unique<std::map<std::string, TVekMarketType>>();
  // emplace does not overwrite, so the first market remembered under a name stays, and actions
  // with the same name share it.
  fMarkets->emplace(action->AccessName(), action->AccessMarket());
}

TVekMarketType TAccessManager::RecallMarket(IAccessAction* action) const {
  if (fMarkets)
    if (auto it = fMarkets->find(action->AccessName()); it != fMarkets->end()) return it->second;
  return action->AccessMarket();
}

void TAccessManager::UpdateAccessible(IAccessAction* action, bool accessible) {
  if (!action) return;
  // The market has to be remembered before it is replaced. An action on mktFO that is switched off
  // holds mktNone, and switching it on again recalls mktFO.
  RememberMarket(action);
  action->SetAccessMarket(accessible ? RecallMarket(action) : mktNone);
}

std::string TAccessManager::DeriveUserRole(uint32_t ut, uint32_t ft) const {
  // U and F need all bits of the mask, whereas the plain & tests below accept any one of them.
  auto U = [ut](uint32_t m) { return (ut & m) == m; };
  auto F = [ft](uint32_t m) { return (ft & m) == m; };
  int index = 0;
  // In these markets the same bits can mean another role: user type 0x2100 gives 2 (Makler) here,
  // but 4 (RiskAdmin) below if the deposits market is not known.
  if (fMarketType.Contains(mktFO) || fMarketType.Contains(mktCommodity)) {
    if (U(0x4000)) index = 22;
    else if (U(0x2100)) index = 2;
    else if (U(0x40)) index = 24;
    else if (U(0x100000)) index = 23;
    else if (U(0x10000)) index = 11;
    else if (U(0x8000)) index = 13;
    else if (U(0x200)) index = 14;
  } else {
    const bool deposits = KnownMarketTypes.Contains(mktDeposits);
    const bool bank = F(0x80) && (ut & 0x08080003) != 0;
    const bool clearing = !deposits && (ut & 0x3000) && (ut & 0x10800100) && !bank;
    const bool central = (U(0x6200) || (U(0x4200) && KnownMarketTypes.Contains(mktCurrency))) && F(0x80);
    // The first match wins, so wider masks stand before those they contain: 0x801200 before
    // 0x1200, and 0x22C0 before 0x2240 before 0x2000. Moving a line up can hide the ones after it.
    if (U(0x801200) || U(0x8000)) index = 1;
    else if (U(0x1200)) index = 2;
    else if (clearing && (ut & 0x800100) == 0x100) index = 4;
    else if (clearing && (ut & 0x10800000) == 0x10000000) index = 5;
    else if (clearing && U(0x40)) index = 6;
    else if (clearing) index = 3;
    else if (!deposits && U(0x800000) && !bank) index = 6;
    else if (central) index = deposits && !F(0x1000) ? 21 : 9;
    else if (U(0x22C0)) index = 7;
    else if (U(0x2240)) index = 8;
    else if (U(0x2000)) index = 10;
    else if (U(1)) {
      // Firm bits are tested before the finer user bits. With none of these firm bits set, user
      // type 3 gives 11 (FirmManager), 0x80001 gives 12 (GroupManager) and 1 alone gives 13
      // (Trader).
      if (F(4)) index = 19;
      else if (F(0x20000)) index = 17;
      else if (F(0x100)) index = 14;
      else if (U(0x8000000)) index = 18;
      else if (U(3)) index = 11;
      else if (U(0x80001)) index = 12;
      else index = 13;
    } else if (U(8)) index = 15;
    else if (U(4)) index = 20;
    else if (U(0x40000)) index = 16;
    else if (U(0x40)) index = 14;
  }
  std::string name = UserRoleNames[index];
  // Index 10 counts only where equities are known. Otherwise the name is emptied, and ChooseRole
  // looks up an empty name.
  if (name == "FsfrInspect" && !KnownMarketTypes.Contains(mktEquities)) name.clear();
  return name;
}

TFirmKind TAccessManager::FirmKind(uint32_t ft) const {
  auto F = [ft](uint32_t m) { return (ft & m) == m; };
  if (fMarketType.Contains(mktFO) || fMarketType.Contains(mktCommodity)) {
    // 0x800 here and 1 below are compared with the whole value, so one further bit makes them
    // fail; the other tests look at single bits.
    if (ft == 0x800) return fkFoClearingHouse;
    if (F(8)) return fkExchange;
    if (F(0x1000)) return fkTechnicalCenter;
    if (F(0x80)) return fkCentralBank;
    if (ft == 1) return fkFoWatcher;
    if (F(0x400)) {
      if (!F(0x10000000)) return fkFoMember;
      // Reached only with 0x10000000 set. 0x30000400 gives fkFoMemberITM, 0x50000400
      // fkFoMemberGCM, and with both upper bits set it is fkFoMemberICM.
      bool i = F(0x20000000), g = F(0x40000000);
      return i && g ? fkFoMemberICM : g ? fkFoMemberGCM : i ? fkFoMemberITM : fkFoMemberGTM;
    }
    return fkUnknown;
  }
  const bool deposits = KnownMarketTypes.Contains(mktDeposits);
  if (F(0x20000)) return fkCorporate;
  if (F(0x8000)) return fkTechnicalCenter;
  if (F(0x100)) return fkInvestor;
  // The same condition separates index 21 from 9 in DeriveUserRole; change the two together.
  if (F(0x80)) return deposits && !F(0x1000) ? fkAuctionOwner : fkCentralBank;
  if (F(8)) return fkExchange;
  // Firm type 0x201 is fkFinInst. Firm type 3 is fkAuctionOwner if fMarketType contains
  // mktAuction, otherwise fkMember.
  if (F(1)) {
    if (F(0x200)) return fkFinInst;
    if (fMarketType.Contains(mktAuction) && F(2)) return fkAuctionOwner;
    return fkMember;
  }
  return fkUnknown;
}
