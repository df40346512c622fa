/*
 * Keeps the live resources in lists grouped by class and finds them by serial, kind, image name or
 * address. The lists own the resources, yet one may also be deleted directly: its destructor's
 * notice arrives in Removed, which lets go of the owning pointer so that nothing is freed twice.
 * The single manager is created on first use, and the thread that creates it counts as the main
 * thread from then on.
 */
#include "terminal/sources/ngResourceManager.h"

#include <algorithm>
#include <thread>

#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {
TNGResourceManager* gManager = nullptr;
std::thread::id gMainThread;
int gEdition = 0;

} // namespace

// A list holds one class, so the first entry speaks for all.
TResourceType TResList::Kind() const {
  return fItems.empty() ? rtCustom : fItems.front()->ResType();
}

// The handler is static and captures this manager, so a second manager would take the notices away
// from the first.
TNGResourceManager::TNGResourceManager() {
  TAVKBaseResource::SetFreeNotification([this](TAVKBaseResource* r) { Removed(r); });
}

TNGResourceManager::~TNGResourceManager() {
  // Must come before the handler is cleared, so that removal listeners still hear of these
  // resources. Clearing it afterwards keeps resources freed later from calling a dead manager.
  UnregisterAll();
  TAVKBaseResource::SetFreeNotification({});
}

// Compares the exact class; a list of a derived class is not found under its base.
TResList* TNGResourceManager::ResListOf(std::type_index Class) const {
  for (auto& l : fLists)
    if (l->Class() == Class) return l.get();
  return nullptr;
}

// The new list is empty and needs a resource at once, since UnregisterAll takes the last entry of
// a list without checking. The pointer stays valid when further lists are added.
TResList* TNGResourceManager::NewResList(std::type_index Class) {
  fLists.push_back(std::make_unique<TResList>(Class));
  return fLists.back().get();
}

void TNGResourceManager::AddRemovalListener(const void* Owner, std::function<void(TAVKBaseResource*)> Handler) {
  // Keeps one handler per owner: adding again replaces the old one.
  RemoveRemovalListener(Owner);
  fRemovalListeners.emplace_back(Owner, std::move(Handler));
}

void TNGResourceManager::RemoveRemovalListener(const void* Owner) {
  std::erase_if(fRemovalListeners, [Owner](const auto& l) { return l.first == Owner; });
}

// Runs while Res is being destroyed, so its address is compared and nothing is read from it.
// Listeners hear of it before it leaves the lists.
void TNGResourceManager::Removed(TAVKBaseResource* Res) {
  const auto listeners = fRemovalListeners; // a listener may withdraw
  for (const auto& l : listeners)
    if (l.second) l.second(Res);
  // UnregisterAll has already taken the resource out of its list.
  if (fClearing) return;
  for (size_t i = 0; i < fLists.size(); ++i) {
    auto& items = fLists[i]->List();
    auto it = std::find_if(items.begin(), items.end(), [&](auto& p) { return p.get() == Res; });
    if (it == items.end()) continue;
    it->release(); // being freed by its owner already
    items.erase(it);
    // An emptied list is dropped at once. This shifts the later lists, so the loop must not go on
    // after it.
    if (items.empty()) fLists.erase(fLists.begin() + ptrdiff_t(i));
    return;
  }
}

// The count is tested because an empty list would pass for rtCustom.
TResList* TNGResourceManager::GetResList(TResourceType Type) const {
  for (auto& l : fLists)
    if (l->Count() > 0 && l->Kind() == Type) return l.get();
  return nullptr;
}

int TNGResourceManager::GetResListCount(TResourceType Type) const {
  TResList* l = GetResList(Type);
  return l ? l->Count() : 0;
}

void TNGResourceManager::UnregisterAll() {
  // dependants first, so that a securities resource never outlives the jobs of its dependants
  while (!fLists.empty()) {
    // Moved out before it is destroyed, so the lists are consistent while its destructor and the
    // listeners run. Each round reads fLists anew.
    std::unique_ptr<TAVKBaseResource> r = std::move(fLists.back()->List().back());
    fLists.back()->List().pop_back();
    if (fLists.back()->List().empty()) fLists.pop_back();
    fClearing = true;
    r.reset();
    fClearing = false;
  }
}

void TNGResourceManager::UnregisterResource(TAVKBaseResource* Res) {
  // the destructor's notice takes it out of its list
  if (IsRegistered(Res)) delete Res;
}

// Compares addresses without following Res, so a null or already freed pointer may be passed.
bool TNGResourceManager::IsRegistered(const TAVKBaseResource* Res) const {
  for (auto& l : fLists)
    for (auto& p : l->List())
      if (p.get() == Res) return true;
  return false;
}

TAVKBaseResource* TNGResourceManager::ResourceById(int32_t ResId) const {
  for (auto& l : fLists)
    for (auto& p : l->List())
      if (p->ResId() == ResId) return p.get();
  return nullptr;
}

// Builds "name – code (place)", or "name – place" without a security code. The place is the board
// id until the markets tree offers a title; a turnover resource uses TurnoverName instead.
std::string TNGResourceManager::SmartResourceTitle(const TAVKTableResource* Res) const {
  std::string name = Res->MyNameIs();
  std::string place = Res->BoardId();
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* node = nullptr;
  if (tree)
    node = Res->BoardGroupId() > 0 ? tree->BGroupById(Res->MarketId(), Res->BoardGroupId())
                                   : tree->BoardById(Res->MarketId(), Res->BoardId());
  // A board that is its parent's only child adds nothing, so the parent's title is shown.
  if (node && node->EType == etBoards && node->Parent && node->Parent->Count() == 1) node = node->Parent;
  if (node) place = node->Title;
  if (auto* t = dynamic_cast<const TAVKTurnover*>(Res)) place = TurnoverName(t);
  const std::string code = Res->SecCode();
  if (!code.empty() && Res->SecUniq()) {
    // A failed lookup costs just the nicer name, as name already holds the general one. The first
    // of the three columns that exists is used, whatever its value.
    try {
      TVekTable* u = Res->SecUniq();
      if (!u->PrimaryKey().empty())
        if (TVekRecord* row = u->Records()->Find({Variant(code)}))
          for (const char* col : {"SHORTNAME", "SECNAME", "NAME"})
            if (TVekColumn* c = u->Columns()->Find(col)) {
              name = VarToStrDef(row->ValueC(c), "");
              break;
            }
    } catch (const Exception&) {
    }
  }
  if (!code.empty()) return name + " \u2013 " + code + " (" + place + ")";
  return name + " \u2013 " + place;
}

std::string TNGResourceManager::TurnoverName(const TAVKTurnover* Res) const {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  if (tree) {
    if (TMarketEntity* m = tree->MarketById(Res->MarketId())) return m->Title;
    if (TMarketEntity* e = tree->EngineById(Res->EngId())) return e->Title;
  }
  // Reached when there is no tree or it knows neither id. With gEdition at 2 the key is
  // StockExchange2.
  return Translator().Translate("AvkConst", Format("StockExchange%d", {gEdition}), "Exchange");
}

std::string TNGResourceManager::TurnoverPath(const TAVKTurnover* Res) const {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  if (!tree) return {};
  std::string path = tree->MarketLongName(Res->MarketId(), false);
  return path.empty() ? tree->EngineLongName(Res->EngId()) : path;
}

// Searches just the four kinds that CanRTDEExport accepts; a history or news resource with the
// same image is passed over.
TAVKTableResource* TNGResourceManager::ResourceByImage(const std::string& Name) const {
  for (auto& l : fLists) {
    TResourceType k = l->Kind();
    if (k != rtSecs && k != rtTrades && k != rtQuotes && k != rtTurnover) continue;
    for (auto& p : l->List())
      if (p->Image() == Name) return dynamic_cast<TAVKTableResource*>(p.get());
  }
  return nullptr;
}

bool TNGResourceManager::CanRTDEExport(const TAVKTableResource* Res) const {
  if (!Res || !Res->Built() || Res->Delayed()) return false;
  TResourceType k = Res->ResType();
  return k == rtSecs || k == rtTrades || k == rtQuotes || k == rtTurnover;
}

// Asks whether such resources exist, not whether they are ready: a single unbuilt trades resource
// already gives true.
bool TNGResourceManager::HasDataForRTDEExport() const {
  for (TResourceType k : {rtSecs, rtTrades, rtQuotes, rtTurnover})
    if (GetResList(k)) return true;
  return false;
}

// Securities need both halves of their description, other tables just the dynamic one. Silent
// suppresses the message but not the result.
bool TNGResourceManager::IsDefectiveResource(TAVKTableResource* Res, bool Silent) const {
  bool defective = !Res->MetaDynamic();
  if (auto* s = dynamic_cast<TAVKSecs*>(Res)) defective = defective || !s->MetaStatic();
  if (defective && !Silent)
    ShowResourceError(Format(Translator().Translate("AvkConst", "InvalidResource",
                                                    "Unable to load table \"%s\". Try to repeat later."),
                             {SmartResourceTitle(Res)}));
  return defective;
}

bool TNGResourceManager::DravResource(const TAVKBaseResource* Res) const {
  return IsDravMarket(Res->MarketIdValue());
}

TNGResourceManager& ResourceManager() {
  if (!gManager) CreateResourceManager();
  return *gManager;
}

// May be called repeatedly; the manager and the main thread's id are set by the first call alone,
// so that call must come from the main thread.
void CreateResourceManager() {
  CreateResourceCodes();
  if (!gManager) {
    gManager = new TNGResourceManager;
    gMainThread = std::this_thread::get_id();
  }
}

// False on every thread while there is no manager.
bool OnMainThread() {
  return gManager && std::this_thread::get_id() == gMainThread;
}

void FreeResourceManager() {
  // The manager goes first, since its destructor frees the remaining resources and they may still
  // need the codes.
  delete gManager;
  gManager = nullptr;
  FreeResourceCodes();
}

void ShowResourceError(const std::string& Text) {
  MessageDlg(nullptr, Text, mtError, {mrOk});
}

void SetQuellbarEdition(int Edition) {
  gEdition = Edition;
}
