#pragma once
// Context actions: an action that builds a context from its parameters and hands it to the nearest
// IVekHandler up its owner chain; the plain command; the multi-action that stands for whichever entry is
// usable. The enablers are in VekAction.Enabler.h, the display and execute actions in VekAction.Display.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "grid/action/VekActionBase.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekGroup.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "store/values/VekTypes.h"

class TVekActionEnabler;

enum TVekActionRole : uint8_t {
  apTechAdmin,
  apMakler,
  apClearingAdmin,
  apRegMakler,
  apCentralBank,
  apFirmManager,
  apTrader,
  apInvestor,
  apClearingManager,
  apSuperUser,
  apRiskManager,
  apMarketWatch,
  apFfmsInspector
};
using TVekActionRoles = TVekSet<TVekActionRole, uint16_t>;

enum TActivatorOption : uint8_t { aoCurrentRecord, aoSingleRecord, aoMultiRecords };
using TActivatorOptions = TVekSet<TActivatorOption, uint8_t>;

enum TMultiActionOption : uint8_t { maCaption, maBorrowImage };
using TMultiActionOptions = TVekSet<TMultiActionOption, uint8_t>;

class TVekContextAction;
using TVekExecuteEvent = std::function<void(QObject* Sender, IVekContext* Context)>;
// Sender: the enabler or the enabler item asking.
using TActivateEvent = std::function<void(void* Sender, TVekContextAction* Action, bool& Enable)>;

// "Print..." gives "Print", "&Copy Cell" gives "Copy Cell"; only the first "&" goes.
std::string DisplayCaptionOf(const std::string& caption);
// A stored set of markets as one market: its member when it has exactly one, else mktAnything.
TVekMarketType MarketOfMarkets(TVekMarketTypes markets);

class TVekContextAction : public TVekCustomAction {
public:
  explicit TVekContextAction(QObject* owner = nullptr);
  ~TVekContextAction() override;

  std::string GetCode() const { return Name(); }
  std::string GetDisplayCaption() const { return DisplayCaptionOf(Caption()); }

  TVekActionEnabler* Activator() const;
  // A freed enabler leaves Activator empty.
  void SetActivator(TVekActionEnabler* value);
  TVekParams& Params() { return *fParams; }
  const TVekParams& Params() const { return *fParams; }
  // Assigns, then tells the action's clients (QAction::changed).
  void SetParams(const TVekParams& value);
  TVekActionRoles Roles;
  TVekMarketType Market = mktAnything;
  uint64_t OrderMethods = 0;
  // The enabler rule that enabled the action at the last update; -1 when none.
  int Enabler = -1;
  TVekExecuteEvent OnExecute, OnPrepare;

  // Copies the standard fields, then Activator, Params, Roles, Market, OrderMethods and the two events.
  virtual void AssignTo(TVekContextAction& target) const;
  // Each kind of action makes its own kind of context.
  virtual IRef<IVekContext> CreateContext();
  // CreateContext, the handler's Prepare, then OnPrepare.
  IRef<IVekContext> Prepare();
  // OnExecute when set; otherwise the handler's Execute; false without handler.
  virtual bool Execute(IVekContext* context);
  using TVekCustomAction::Execute;
  // Enabler := -1, the activator sets Enabled, then the standard update.
  bool Update() override;
  // The handler from the firing component (or the action) up the owners.
  IVekHandler* FindHandler();

  // The published properties; "ActionID" and "Markets" of older streams are read, never written.
  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;

protected:
  // Prepare, then Execute(Context).
  bool DoExecute() override;

private:
  std::unique_ptr<TVekParams> fParams;
  QPointer<TVekActionEnabler> fActivator;
};

// The plain command of the data modules.
class TVekSimpleAction : public TVekContextAction {
public:
  using TVekContextAction::TVekContextAction;
  std::vector<std::string> ClassChain() const override;
};

// The context of a context action: the action that made it and its own copy of the parameters. Caption,
// code, market and help context are read from the action while it lives, afterwards from a copy.
class TVekContext : public TInterfacedObject, public virtual IVekContext {
public:
  explicit TVekContext(TVekContextAction* action);
  ~TVekContext() override;
  std::string GetCaption() override;
  TVekMarketType GetMarket() override;
  TVekParams* GetParams() override { return fParams.get(); }
  std::string GetCode() override;
  int GetHelpContext() override;
  TVekContextAction* Action() const { return fAction; }

private:
  QPointer<TVekContextAction> fAction;
  std::unique_ptr<TVekParams> fParams;
  std::string fCaption, fCode;
  TVekMarketType fMarket;
  int fHelpContext;
};

// The first context action that Component directly owns (its Qt children) whose code equals Code
// ignoring ASCII case; null when none.
TVekContextAction* FindContextAction(QObject* component, const std::string& code);

// Stands for the first usable of its entries.
class TVekMultiAction : public TVekCustomAction {
public:
  explicit TVekMultiAction(QObject* owner = nullptr);
  ~TVekMultiAction() override;
  TVekActionItems& Items() { return *fItems; }
  void SetItems(const TVekActionItems& value) { fItems->Assign(value); }
  TMultiActionOptions Options;
  TVekCustomAction* DefaultAction() const { return fDefaultAction; }
  // Forgotten when that action is destroyed.
  void SetDefaultAction(TVekCustomAction* value) { fDefaultAction = value; }
  // The entry borrowed at the last update.
  TVekCustomAction* ActiveAction() const { return fActiveAction; }
  // Borrows the first visible and enabled entry, else the default action, else the first visible entry;
  // disabled when none. Always handled.
  bool Update() override;
  // Update, then the borrowed action runs with this action's component.
  bool Execute() override;
  std::vector<std::string> ClassChain() const override;
  // The standard ones, then Options and DefaultAction (by name, among the owner's actions).
  std::vector<TPublishedProperty> Properties() override;

private:
  void Borrow(TVekCustomAction* action);
  std::unique_ptr<TVekActionItems> fItems;
  QPointer<TVekCustomAction> fDefaultAction, fActiveAction;
};
