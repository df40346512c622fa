/*
 * Carries context actions from update to execution and lets one action stand in for several. An
 * update resets the enabler index and lets the activator, if there is one, set the enabled state.
 * An execution builds a context from the action's parameters, passes it to the handler and
 * OnPrepare, and then runs OnExecute or the handler. The context keeps its own values so that it
 * can outlast its action. A multi-action refreshes its entries, takes on the state of the one it
 * chooses and forwards execution to it.
 */
#include "grid/action/VekAction.h"

#include "grid/action/VekAction.Enabler.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

// The dots go only from the very end: "&Print..." is cut to "&Print" and then to "Print". The size
// test keeps the subtraction from wrapping on captions shorter than three characters.
std::string DisplayCaptionOf(const std::string& caption) {
  std::string r = caption;
  if (r.size() >= 3 && r.compare(r.size() - 3, 3, "...") == 0) r.erase(r.size() - 3);
  if (const size_t amp = r.find('&'); amp != std::string::npos) r.erase(amp, 1);
  return r;
}

// An empty set and a set of two or more both give mktAnything, because the single market field
// cannot hold them.
TVekMarketType MarketOfMarkets(TVekMarketTypes markets) {
  if (markets.Count() != 1) return mktAnything;
  for (int i = 0; i < MarketTypeCount; ++i)
    if (markets.Contains(TVekMarketType(i))) return TVekMarketType(i);
  return mktAnything;
}

namespace {

// A set as the streams hold it: bits, or "[mktGko,mktFO]" / "mktGko, mktFO" by name.
TVekMarketTypes MarketsFromVariant(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return {};
  // A number is taken as the bit set itself, cut to its low 16 bits.
  if (!VarIsStr(v)) return TVekMarketTypes::FromBits(uint16_t(v.AsInt64()));
  std::string text = v.AsString();
  TVekMarketTypes r;
  size_t i = 0;
  // Splits at commas, brackets and spaces. In "[mktGko,mktFO]" the bracket at 0 gives an empty
  // piece that is skipped, then come positions 1 to 6 and 8 to 12. Names that MarketTypeByName
  // does not know are dropped.
  while (i < text.size()) {
    size_t j = text.find_first_of(",[] ", i);
    if (j == std::string::npos) j = text.size();
    if (j > i)
      if (auto m = MarketTypeByName(std::string_view(text).substr(i, j - i))) r.Include(*m);
    i = j + 1;
  }
  return r;
}

} // namespace

TVekContextAction::TVekContextAction(QObject* owner)
    : TVekCustomAction(owner), fParams(std::make_unique<TVekParams>(this)) {}

TVekContextAction::~TVekContextAction() = default;

TVekActionEnabler* TVekContextAction::Activator() const { return fActivator; }

void TVekContextAction::SetActivator(TVekActionEnabler* value) { fActivator = value; }

void TVekContextAction::SetParams(const TVekParams& value) {
  fParams->Assign(value);
  emit changed();
}

// The name is not copied, and since GetCode returns the name, the target keeps its own code.
// Enabler is left alone too, as each update sets it afresh.
void TVekContextAction::AssignTo(TVekContextAction& t) const {
  t.SetAutoCheck(AutoCheck());
  t.SetCaption(Caption());
  t.SetChecked(Checked());
  t.SetEnabled(Enabled());
  t.SetHint(Hint());
  t.SetGroupIndex(GroupIndex());
  t.SetHelpContext(HelpContext());
  t.SetHelpKeyword(HelpKeyword());
  t.SetHelpType(HelpType());
  t.SetImageIndex(ImageIndex());
  t.SetShortCut(ShortCut());
  t.SecondaryShortCuts = SecondaryShortCuts;
  t.SetVisible(Visible());
  t.TVekCustomAction::OnUpdate = TVekCustomAction::OnUpdate;
  t.OnHint = OnHint;
  t.SetActivator(Activator());
  t.SetParams(*fParams);
  t.Roles = Roles;
  t.Market = Market;
  t.OrderMethods = OrderMethods;
  t.OnExecute = OnExecute;
  t.OnPrepare = OnPrepare;
}

IRef<IVekContext> TVekContextAction::CreateContext() { return IRef<IVekContext>(new TVekContext(this)); }

// The search starts at the component that fired the action, so the same action can reach different
// handlers from different places. The cast gives both branches one pointer type.
IVekHandler* TVekContextAction::FindHandler() {
  return FindSupport<IVekHandler>(ActionComponent() ? ActionComponent() : static_cast<QObject*>(this));
}

// OnPrepare runs after the handler, so it sees and can override what the handler put into the
// context. Without a handler the context still goes to OnPrepare.
IRef<IVekContext> TVekContextAction::Prepare() {
  IRef<IVekContext> context = CreateContext();
  if (IVekHandler* h = FindHandler()) h->Prepare(context.get());
  if (OnPrepare) OnPrepare(this, context.get());
  return context;
}

// OnExecute replaces the handler rather than adding to it. The result tells whether something took
// the command, not whether it succeeded.
bool TVekContextAction::Execute(IVekContext* context) {
  if (OnExecute) {
    OnExecute(this, context);
    return true;
  }
  IVekHandler* h = FindHandler();
  if (!h) return false;
  h->Execute(context);
  return true;
}

bool TVekContextAction::DoExecute() {
  // This reference keeps the context alive until Execute returns; Execute itself only gets a plain
  // pointer.
  IRef<IVekContext> context = Prepare();
  return Execute(context.get());
}

bool TVekContextAction::Update() {
  // Reset first, because HandleAction writes an index only when a rule holds; otherwise the index
  // of an earlier update would remain. Without an activator the enabled state is left as it was.
  Enabler = -1;
  if (fActivator) fActivator->HandleAction(this);
  return TVekCustomAction::Update();
}

std::vector<std::string> TVekContextAction::ClassChain() const {
  auto r = TVekCustomAction::ClassChain();
  r.push_back("TVekContextAction");
  return r;
}

// Each entry takes a name, a getter, a setter and a test for whether the value is to be written.
// That test returns false for the two old names, which is why they need no getter.
std::vector<TPublishedProperty> TVekContextAction::Properties() {
  const auto value = PublishedValue;
  std::vector<TPublishedProperty> r;
  for (const char* name : {"AutoCheck", "Caption", "Enabled", "Hint", "GroupIndex", "HelpContext", "HelpKeyword",
                           "HelpType", "ImageIndex", "ShortCut", "Visible"})
    r.push_back(StandardProperty(name));
  r.push_back(value("Roles", [this] { return Variant(int32_t(Roles.ToBits())); },
                    [this](const Variant& v) { Roles = TVekActionRoles::FromBits(uint16_t(v.AsInt64())); },
                    [this] { return !Roles.Empty(); }));
  r.push_back(value("Market", [this] { return Variant(std::string(MarketTypeNames[Market])); },
                    [this](const Variant& v) {
                      // Accepts a name or a number. An unknown name leaves m empty, and the next
                      // line turns that into mktAnything.
                      auto m = VarIsStr(v) ? MarketTypeByName(v.AsString()) : std::optional<TVekMarketType>(TVekMarketType(v.AsInt64()));
                      Market = m && *m < MarketTypeCount ? *m : mktAnything;
                    },
                    [this] { return Market != mktAnything; }));
  // The mask travels as a signed number, and the casts in both directions keep all 64 bits, the
  // top one included.
  r.push_back(value("OrderMethods", [this] { return Variant(int64_t(OrderMethods)); },
                    [this](const Variant& v) { OrderMethods = uint64_t(v.AsInt64()); }, [this] { return OrderMethods != 0; }));
  // older streams: read, never written
  r.push_back(value("ActionID", {}, [](const Variant&) {}, [] { return false; }));
  // A stored set with one known market becomes that market; one with two, such as
  // "[mktGko,mktFO]", becomes mktAnything.
  r.push_back(value("Markets", {}, [this](const Variant& v) { Market = MarketOfMarkets(MarketsFromVariant(v)); },
                    [] { return false; }));
  return r;
}

std::vector<std::string> TVekSimpleAction::ClassChain() const {
  auto r = TVekContextAction::ClassChain();
  r.push_back("TVekSimpleAction");
  return r;
}

// The values are copied while the action surely exists, since fAction turns null when it is
// destroyed. Params go into a separate object, so what a handler changes there does not reach the
// action.
TVekContext::TVekContext(TVekContextAction* action)
    : fAction(action), fParams(std::make_unique<TVekParams>()), fCaption(action->GetDisplayCaption()),
      fCode(action->GetCode()), fMarket(action->Market), fHelpContext(action->HelpContext()) {
  fParams->Assign(action->Params());
}

TVekContext::~TVekContext() = default;

// While the action lives, later changes to it show through. Once it is gone the getters fall back
// to the values from construction, not to the last ones the action had.
std::string TVekContext::GetCaption() { return fAction ? fAction->GetDisplayCaption() : fCaption; }
TVekMarketType TVekContext::GetMarket() { return fAction ? fAction->Market : fMarket; }
std::string TVekContext::GetCode() { return fAction ? fAction->GetCode() : fCode; }
int TVekContext::GetHelpContext() { return fAction ? fAction->HelpContext() : fHelpContext; }

// Deeper descendants are not searched. If two children share a code, the earlier one in child
// order is returned.
TVekContextAction* FindContextAction(QObject* component, const std::string& code) {
  if (!component) return nullptr;
  for (QObject* o : component->children())
    if (auto* a = dynamic_cast<TVekContextAction*>(o); a && SameText(a->GetCode(), code)) return a;
  return nullptr;
}

TVekMultiAction::TVekMultiAction(QObject* owner)
    : TVekCustomAction(owner), fItems(std::make_unique<TVekActionItems>(this)) {}

TVekMultiAction::~TVekMultiAction() = default;

// maCaption means that this action keeps its own caption and hint; without it both are overwritten
// at each borrowing. The image works the other way round and is taken only with maBorrowImage.
void TVekMultiAction::Borrow(TVekCustomAction* a) {
  fActiveAction = a;
  if (!Options.Contains(maCaption)) {
    SetCaption(a->Caption());
    SetHint(a->Hint());
  }
  SetChecked(a->Checked());
  SetEnabled(a->Enabled());
  SetHelpContext(a->HelpContext());
  if (Options.Contains(maBorrowImage)) SetImageIndex(a->ImageIndex());
}

// Entries are updated first so that the choice rests on their present state. If the only visible
// entry is disabled and there is no default, the first pass finds nothing and the last one borrows
// it, which shows it as disabled.
bool TVekMultiAction::Update() {
  fItems->UpdateActions();
  TVekCustomAction* chosen = nullptr;
  for (int i = 0; i < fItems->Count() && !chosen; ++i)
    if (TVekCustomAction* a = fItems->Items(i)->Action(); a && a->Visible() && a->Enabled()) chosen = a;
  if (!chosen && fDefaultAction) {
    // A default action that is also an entry was already updated above. The pointer is tested
    // again afterwards because the update can run handlers, and the guarded pointer turns null if
    // one of them destroys the action.
    if (fItems->IndexOf(fDefaultAction) < 0) fDefaultAction->Update();
    if (fDefaultAction && fDefaultAction->Visible()) chosen = fDefaultAction;
  }
  for (int i = 0; i < fItems->Count() && !chosen; ++i)
    if (TVekCustomAction* a = fItems->Items(i)->Action(); a && a->Visible()) chosen = a;
  if (chosen) {
    Borrow(chosen);
  } else {
    fActiveAction = nullptr;
    SetEnabled(false);
  }
  TVekCustomAction::Update();
  return true;
}

bool TVekMultiAction::Execute() {
  // Chooses again at the moment of firing, as states may have changed since the last update. The
  // borrowed action can still be a disabled one, hence the test below.
  Update();
  TVekCustomAction* a = fActiveAction;
  if (!a || !a->Visible() || !a->Enabled()) return false;
  // Handed on so that a borrowed context action starts its handler search at the component that
  // fired this one.
  a->SetActionComponent(ActionComponent());
  return a->Execute();
}

std::vector<std::string> TVekMultiAction::ClassChain() const {
  auto r = TVekCustomAction::ClassChain();
  r.push_back("TVekMultiAction");
  return r;
}

std::vector<TPublishedProperty> TVekMultiAction::Properties() {
  auto r = TVekCustomAction::Properties();
  r.push_back(PublishedValue(
      "Options", [this] { return Variant(int32_t(Options.ToBits())); },
      [this](const Variant& v) { Options = TMultiActionOptions::FromBits(uint8_t(v.AsInt64())); },
      [this] { return !Options.Empty(); }));
  // The name is resolved as soon as it is read, so the sibling must already exist and carry its
  // name. An empty or unmatched name clears the default; among equal names the last child wins.
  auto find = [this](const Variant& v) {
    const std::string name = v.AsString();
    TVekCustomAction* found = nullptr;
    if (QObject* owner = parent())
      for (QObject* o : owner->children())
        if (auto* a = dynamic_cast<TVekCustomAction*>(o); a && !name.empty() && SameText(a->Name(), name)) found = a;
    SetDefaultAction(found);
  };
  r.push_back(PublishedValue(
      "DefaultAction", [this] { return Variant(fDefaultAction ? fDefaultAction->Name() : std::string()); }, find,
      [this] { return bool(fDefaultAction); }));
  return r;
}
