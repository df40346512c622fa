#pragma once
// TAccessManager: which actions a user may see and run, from a role file ("RolePerms": roles, groups,
// action rules) and the user's role. Actions are seen through IAccessAction, which the action classes
// (plain, context and multi actions) implement or adapt.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/action/VekMarketType.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/zrXML.h"

QB_DECLARE_EXCEPTION(EAccessError, Exception)

enum TFirmKind {
  fkUnknown, fkTechnicalCenter, fkInvestor, fkCentralBank, fkExchange, fkMember, fkCorporate, fkFinInst,
  fkAuctionOwner, fkFoMember, fkFoMemberICM, fkFoMemberGCM, fkFoMemberITM, fkFoMemberGTM, fkFoWatcher,
  fkFoClearingHouse
};

enum TAccessActionKind { akPlain, akContext, akMulti };

class IAccessAction;

// An action owner that decides about its actions the role file does not list.
class IExtAccessManager {
public:
  virtual bool Accessible(IAccessAction* action, const std::string& userRole) = 0;

protected:
  virtual ~IExtAccessManager() = default;
};

// What the verdicts need of an action.
class IAccessAction {
public:
  virtual std::string AccessName() const = 0; // the action's component name
  virtual TAccessActionKind AccessKind() const = 0;
  // Context actions: the market and the order methods (a 64-bit set; 0: none needed).
  virtual TVekMarketType AccessMarket() const { return mktAnything; }
  virtual void SetAccessMarket(TVekMarketType) {}
  virtual uint64_t AccessOrderMethods() const { return 0; }
  // Multi actions: the actions of their items.
  virtual std::vector<IAccessAction*> AccessItems() const { return {}; }
  // Plain actions: runs the update handler and answers Visible.
  virtual bool UpdateVisible() { return true; }
  // The owner's own decision, or null.
  virtual IExtAccessManager* AccessOwner() const { return nullptr; }

protected:
  virtual ~IAccessAction() = default;
};

struct TUserRole {
  std::string fName, fAlias, fTarget, fCaption, fDescription;
  int fIndex = 0;
  bool fEnabled = true;
};

extern const char* const UserRoleNames[25];

class TAccessManager {
public:
  void LoadFromXML(const IRef<IXmlDocument>& doc);
  void LoadFromStream(std::string_view bytes);
  void Reset();

  void SetupUserRole(uint32_t userType, uint32_t firmType, const std::string& role);
  // EAccessError "user role unavailable!" when there is none.
  std::string UserRole() const;
  std::string UserRoleSafe() const { return fUserRole; }
  std::string UserRole(uint32_t userType, uint32_t firmType, const std::string& role) const;
  void OverrideUserRole(const std::string& role);
  std::string GetTargetRole(const std::string& role) const;
  bool AmI(const std::string& role) const;
  bool MemberOf(const std::string& group) const;
  bool HasGroup(const std::string& group) const;
  bool Sensitive(IAccessAction* action) const;

  bool Accessible(IAccessAction* action) const;
  bool Accessible(IAccessAction* action, const std::string& role) const;
  bool Accessible(IAccessAction* action, TVekMarketTypes markets, uint64_t orderMethods) const;
  bool Accessible(IAccessAction* action, const std::string& role, TVekMarketTypes markets,
                  uint64_t orderMethods) const;

  void RememberMarket(IAccessAction* action);
  TVekMarketType RecallMarket(IAccessAction* action) const;
  void UpdateAccessible(IAccessAction* action, bool accessible);

  std::string DeriveUserRole(uint32_t userType, uint32_t firmType) const;
  TFirmKind FirmKind(uint32_t firmType) const;
  TFirmKind FirmKind() const { return FirmKind(fFirmType); }

  // The roles in load order (tests, the role caption of the main window).
  const std::vector<std::unique_ptr<TUserRole>>& Roles() const { return fRoles; }
  const TUserRole* FindRole(const std::string& nameOrAlias) const;
  // The manager's market types (derivatives variant) and the known ones of the settings model.
  TVekMarketTypes fMarketType;
  TVekMarketTypes KnownMarketTypes;

private:
  struct TLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using TNameSet = std::map<std::string, bool, TLess>; // name -> present
  std::optional<std::string> ChooseRole(uint32_t userType, uint32_t firmType, const std::string& role,
                                        bool enabledOnly) const;
  std::vector<std::unique_ptr<TUserRole>> fRoles;
  std::map<std::string, TUserRole*, TLess> fRoleByName, fAlias;
  std::map<std::string, std::vector<std::string>, TLess> fGroups;
  std::map<std::string, std::vector<std::string>, TLess> fActions;
  uint32_t fUserType = 0, fFirmType = 0;
  std::string fRawRole, fUserRole;
  std::unique_ptr<std::map<std::string, TVekMarketType>> fMarkets;
};

TAccessManager& AccessManager();
// Registers the built-in role file "UserRoles" (the terminal's start-up).
void RegisterUserRolesResource();
// Loads the built-in role file and sets the role "Unknown" (the terminal main window's creation).
void LoadBuiltInUserRoles();
