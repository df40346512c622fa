/*
 * Keeps the alert entries of a menu and turns their state into the menu's title, icon, colours,
 * task-bar flashing and sound. A signalled row reaches its entry through Find, changes that
 * entry's row lists and goes through TSignalItem::UpdateItem to UpdateMenu(true), which recounts
 * the active entries. UpdateMenu(false) is the clock tick that blinks and wakes reminders that are
 * due. fList, sorted by code, serves lookups, while the menu itself gives the display order.
 * Between BeginUpdate and the matching EndUpdate the entries change their lists but not their
 * display.
 */
#include "terminal/shell/wdSignals.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSoundEffect>
#include <QToolBar>
#include <QUrl>

#include "controls/forms/Vorna.TaskBar.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ImgList.h"
#include "store/tables/VekData.Records.h"
#include "support/locale/Published.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/shell/wdMDI.h"

namespace {

int64_t MsOfDay(TDateTime t) {
  const int64_t ms = int64_t(std::llround((t - std::floor(t)) * 86400000.0));
  return ms >= 86400000 ? ms - 86400000 : ms;
}

int32_t RowIdOf(TVekRecord* Row) {
  return Row ? int32_t(Row->RowID()) : 0;
}

// The lowest byte is red: 0x052BFF gives "#ff2b05".
QString CssColor(uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).name();
}

bool CodeLess(const std::string& a, const std::string& b) {
  return CompareText(a, b) < 0;
}

// A signal's action as the access manager sees it.
class TSignalAccess : public IAccessAction {
public:
  explicit TSignalAccess(TVekContextAction* Action) : fAction(Action) {}
  std::string AccessName() const override { return fAction->Name(); }
  TAccessActionKind AccessKind() const override { return akContext; }
  TVekMarketType AccessMarket() const override { return fAction->Market; }
  uint64_t AccessOrderMethods() const override { return fAction->OrderMethods; }

private:
  // Not owned; UpdateItem builds this adapter on the stack for a single access question.
  TVekContextAction* fAction;
};

// One effect object is created at the first playable file and reused. Loading is asynchronous, so
// an error can arrive after PlayFile has returned true and is then passed on through Failed.
class TSystemSignalSound : public ISignalSound {
public:
  bool PlayFile(const std::string& FileName) override {
    const QString file = QString::fromStdString(FileName);
    if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) return false;
    if (!fEffect) {
      fEffect = std::make_unique<QSoundEffect>();
      QObject::connect(fEffect.get(), &QSoundEffect::statusChanged, fEffect.get(), [this] {
        if (fEffect->status() != QSoundEffect::Error) return;
        const std::string failed = fEffect->source().toLocalFile().toStdString();
        if (Failed) Failed(failed);
      });
    }
    const QUrl url = QUrl::fromLocalFile(file);
    // The same file is not loaded again; if its earlier load ended in an error, the status check
    // below still returns false.
    if (fEffect->source() != url) fEffect->setSource(url);
    if (fEffect->status() == QSoundEffect::Error) return false;
    fEffect->play();
    return true;
  }
  void Beep() override { QApplication::beep(); }

private:
  std::unique_ptr<QSoundEffect> fEffect;
};

} // namespace

std::unique_ptr<ISignalSound> CreateSystemSignalSound() {
  return std::make_unique<TSystemSignalSound>();
}

// ---- TSortedList

bool TSortedList::Find(int32_t Value, int& Index) const {
  // In {3, 7}, looking for 5 gives index 1 and false, and Add(5) then inserts there to make {3, 5,
  // 7}.
  auto it = std::lower_bound(fItems.begin(), fItems.end(), Value);
  Index = int(it - fItems.begin());
  return it != fItems.end() && *it == Value;
}

int TSortedList::Add(int32_t Value) {
  int i;
  if (!Find(Value, i)) fItems.insert(fItems.begin() + i, Value);
  return i;
}

int TSortedList::IndexOf(int32_t Value) const {
  int i;
  return Find(Value, i) ? i : -1;
}

bool TSortedList::Remove(int32_t Value) {
  int i;
  if (!Find(Value, i)) return false;
  fItems.erase(fItems.begin() + i);
  return true;
}

// ---- TSignalItem

TSignalItem::TSignalItem(TSignalManager* Manager, TVekBrowseAction* Action, TCaptionStyle Style,
                         TSignalItemSettings* Settings, bool AutoReset)
    : QAction(Manager), fManager(Manager), fAction(Action), fCode(Action->Name()), fAutoReset(AutoReset), fStyle(Style), fSettings(Settings) {
  setObjectName(QString::fromStdString(fCode + "Signal"));
  // the action's caption, state and visibility are not copied: a change only recomputes the entry
  fChanged = QObject::connect(Action, &QAction::changed, this, [this] {
    ActionChanged();
    UpdateItem();
  });
  QObject::connect(this, &QAction::triggered, this, [this] { Click(); });
  // Prepares only caption and icon; AppendEvent calls UpdateItem once the entry is in the menu and
  // in the list.
  ActionChanged();
}

// Cuts the link to the action before the members its handler uses are destroyed.
TSignalItem::~TSignalItem() {
  QObject::disconnect(fChanged);
}

// Active while a row is unacknowledged. Otherwise an entry with Remind on counts as active again
// once it has rows in its total, no delay is pending (ActiveDelayed is 0) and the time of day has
// reached Startup.
bool TSignalItem::Active() {
  if (!CurrentActive.Empty()) return true;
  if (!fSettings || !fSettings->Remind || EverSignalled.Empty() || ActiveDelayed != 0) return false;
  return MsOfDay(fManager->Host()->SystemDateTime()) >= MsOfDay(fSettings->Startup);
}

void TSignalItem::SignalEvent(int32_t Row, bool Silent) {
  // A row already in the total raises no new alert until it is forgotten or the entry is cleared.
  if (EverSignalled.IndexOf(Row) >= 0) return;
  EverSignalled.Add(Row);
  if (Silent) {
    // One millisecond is the smallest mark that differs from 0, which means no delay. As a date it
    // lies so far back that, with Remind on, the interval counts as elapsed at the next UpdateMenu
    // after Startup; without Remind the row only adds to the total.
    ActiveDelayed = 1.0 / 86400000.0;
  } else {
    if (CurrentActive.IndexOf(Row) < 0) {
      CurrentActive.Add(Row);
      LastActivated = fManager->Host()->SystemDateTime();
    }
    ActiveDelayed = 0;
  }
  UpdateItem();
}

void TSignalItem::RemoveEvent(int32_t Row, bool Forget) {
  const bool wasActive = CurrentActive.Remove(Row);
  const bool wasCounted = Forget && EverSignalled.Remove(Row);
  // Each active row is also in the total, so when forgetting, removal from the total alone tells
  // whether anything changed.
  if (Forget ? wasCounted : wasActive) UpdateItem();
}

// Acknowledges without forgetting: the rows stay in the total, and the time stored in
// ActiveDelayed starts the reminder interval. Clear instead empties both lists, so the same rows
// can alert again.
void TSignalItem::Reset() {
  if (fSettings) ActiveDelayed = fManager->Host()->SystemDateTime();
  CurrentActive.Clear();
  UpdateItem();
}

void TSignalItem::Clear() {
  EverSignalled.Clear();
  CurrentActive.Clear();
  ActiveDelayed = 0;
  UpdateItem();
}

void TSignalItem::ActionChanged() {
  if (!fAction) return;
  SaveCaption = fAction->Caption();
  const std::string section = TSignalManager::CaptionSection(fAction);
  ItemCaption = fManager->Host()->SignalPrefixByAction(fAction) +
                Translator().Translate(section, fAction->Name() + ".Signal", SaveCaption);
  setIcon(fManager->ImageOf(fAction->ImageIndex()));
}

void TSignalItem::UpdateItem() {
  // The text is not refreshed during a batch; EndUpdate runs this for every entry when the
  // outermost batch closes.
  if (fManager->UpdateCounter() > 0) return;
  std::string caption;
  switch (fStyle) {
  case csBothActiveTotal:
    caption = Format("%s: \t%d/%d", {ItemCaption, CurrentActive.Count(), EverSignalled.Count()});
    break;
  case csTotalEventsOnly:
    caption = Format("%s: \t%d", {ItemCaption, EverSignalled.Count()});
    break;
  case csJustText:
    caption = ItemCaption;
    break;
  }
  setText(QString::fromStdString(caption));
  bool visible = false;
  // With an empty user role the entry is hidden without asking for access.
  if (fAction && !AccessManager().UserRoleSafe().empty()) {
    TSignalAccess access(fAction);
    visible = AccessManager().Accessible(&access, SupportedMarketTypes, fManager->OrderMethods());
  }
  setVisible(visible);
  setEnabled(visible);
  if (Separator) Separator->setVisible(visible);
  fManager->UpdateMenu(true);
}

void TSignalItem::Click() {
  // Resetting, switching the market and firing can each run code that deletes this entry or its
  // action. The guarded pointers are therefore checked after each step, and the local copy of the
  // action stays valid even if the entry is gone.
  QPointer<TSignalItem> self(this);
  if (isEnabled() && fAutoReset) Reset();
  if (!self || !fAction) return;
  QPointer<TVekBrowseAction> action = fAction;
  if (TMDIManager* m = fManager->Host()->MDIManagerGetting()) m->SwitchToMarket(action->Market);
  if (action) action->Fire(this);
}

// ---- TSignalManager

TSignalManager::TSignalManager(QMenu* Menu, TImageList* Images) : fMenu(Menu), fImages(Images) {
  setObjectName("fSignalManager");
  for (QObject* o = Menu; o && !fHost; o = o->parent())
    fHost = dynamic_cast<ISignalManagerHost*>(o);
  if (!fHost) throw EInvalidCast("Form MUST implement ISignalManagerOwner");
  // Title, icon and style sheets are saved before the first alert changes them, for RestoreMenu.
  // If the menu's action is not yet on a toolbar here, the saved sheets stay empty and empty ones
  // are written back later.
  SavedMenuCaption = Menu->title().toStdString();
  fDefaultImage = Menu->icon();
  if (QToolBar* bar = GetToolbar()) {
    fSavedToolbarStyle = bar->styleSheet();
    if (QWidget* button = bar->widgetForAction(Menu->menuAction())) fSavedMenuStyle = button->styleSheet();
  }
  fMenuClick = QObject::connect(Menu->menuAction(), &QAction::triggered, this, [this] { HandleMenuClick(); });
  TaskBar = TaskBarButton();
  Sound = CreateSystemSignalSound();
  Sound->Failed = [this](const std::string& FileName) {
    TSignalSettings* s = SignalSettings ? SignalSettings() : nullptr;
    // Forgets the file only if it is still the chosen one, since the setting may have changed
    // while the file was loading.
    if (s && s->SoundWav == FileName) s->SoundWav.clear();
    Sound->Beep();
  };
  // Asks for the profile at each use, so a change of profile is followed. No profile or an
  // exception gives null, which means sound by beep and flashing on.
  SignalSettings = []() -> TSignalSettings* {
    try {
      TNGProfile* profile = Settings().GetProfile();
      return profile ? &profile->SignalSettings() : nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
  };
}

TSignalManager::~TSignalManager() {
  QObject::disconnect(fMenuClick);
  if (fState != ssOff && TaskBar) TaskBar->SetFlasher(this, false);
  // Entries are children of the manager; deleting them here, not in the QObject destructor, lets
  // them go while the manager's members still exist.
  for (TSignalItem* i : fList) {
    if (fMenu) {
      fMenu->removeAction(i);
      if (i->Separator) fMenu->removeAction(i->Separator);
    }
    delete i;
  }
  fList.clear();
}

TSignalItem* TSignalManager::Find(TVekBrowseAction* Action) const {
  if (!Action) return nullptr;
  // Lookup is by name and ignores case, so two actions whose names differ only in case share one
  // entry. The search relies on fList being ordered by the same CodeLess.
  const std::string code = Action->Name();
  auto it = std::lower_bound(fList.begin(), fList.end(), code,
                             [](TSignalItem* i, const std::string& c) { return CodeLess(i->Code(), c); });
  return it != fList.end() && SameText((*it)->Code(), code) ? *it : nullptr;
}

std::vector<TSignalItem*> TSignalManager::Items() const {
  std::vector<TSignalItem*> out;
  if (!fMenu) return out;
  // Separators and foreign actions in the menu are skipped by the cast.
  for (QAction* a : fMenu->actions())
    if (auto* i = dynamic_cast<TSignalItem*>(a)) out.push_back(i);
  return out;
}

QIcon TSignalManager::ImageOf(int Index) const {
  if (!fImages || Index < 0 || Index >= fImages->Count()) return QIcon();
  return QIcon(QPixmap::fromImage(fImages->Image(Index)));
}

std::string TSignalManager::CaptionSection(TVekCustomAction* Action) {
  QObject* owner = Action ? Action->parent() : nullptr;
  if (!owner) return std::string();
  const QVariant section = owner->property("TranslatorSection");
  if (section.isValid()) return section.toString().toStdString();
  // metaObject() reports the nearest class that has Q_OBJECT, so the owner's own class chain is
  // asked first.
  if (auto* published = dynamic_cast<IPublished*>(owner)) {
    const std::vector<std::string> chain = published->ClassChain();
    if (!chain.empty()) return TVornaTranslator::StripPrefix(chain.back());
  }
  return TVornaTranslator::StripPrefix(owner->metaObject()->className());
}

bool TSignalManager::AppendEvent(TVekBrowseAction* Action, TCaptionStyle Style, TSignalItemSettings* SignalSettings,
                                 int Position, TSignalSeparator Separator, bool AutoReset) {
  // False also for a null action or when the menu is gone.
  if (!Action || !fMenu || Find(Action)) return false;
  auto* item = new TSignalItem(this, Action, Style, SignalSettings, AutoReset);
  try {
    item->Position = Position;
    // before the first entry placed after it (and before that entry's own leading separator)
    QAction* before = nullptr;
    // The comparison is strict, so equal positions keep the order of appending: with entries at 10
    // and 20, a new 20 goes last and a new 15 goes between them.
    for (TSignalItem* i : Items())
      if (i->Position > Position) {
        before = i;
        const QList<QAction*> all = fMenu->actions();
        const qsizetype at = all.indexOf(i);
        if (at > 0 && all[at - 1] == i->Separator) before = i->Separator;
        break;
      }
    fMenu->insertAction(before, item);
    if (Separator != spNone) {
      item->Separator = new QAction(item);
      item->Separator->setSeparator(true);
      if (Separator == spBefore) {
        fMenu->insertAction(item, item->Separator);
      } else {
        const QList<QAction*> all = fMenu->actions();
        const qsizetype at = all.indexOf(item);
        // A null position appends, which is right when the entry is the last action of the menu.
        fMenu->insertAction(at + 1 < all.size() ? all[at + 1] : nullptr, item->Separator);
      }
    }
    const std::string code = Action->Name();
    auto it = std::lower_bound(fList.begin(), fList.end(), code, [](TSignalItem* i, const std::string& c) {
      return CodeLess(i->Code(), c);
    });
    fList.insert(it, item);
    // The action is already in its QObject destructor here, so its name can no longer be asked and
    // the entry is searched by pointer. An entry that DeleteEvent has taken out but not yet freed
    // is no longer in the list, and nothing happens.
    QObject::connect(Action, &QObject::destroyed, item, [this, item] {
      // an entry never outlives its action
      auto at = std::find(fList.begin(), fList.end(), item);
      if (at == fList.end()) return;
      fList.erase(at);
      if (fMenu) {
        fMenu->removeAction(item);
        if (item->Separator) fMenu->removeAction(item->Separator);
      }
      if (fLastActiveItem == item) fLastActiveItem = nullptr;
      item->deleteLater();
      UpdateMenu(true);
    });
  } catch (...) {
    if (fMenu) {
      fMenu->removeAction(item);
      if (item->Separator) fMenu->removeAction(item->Separator);
    }
    delete item;
    throw;
  }
  item->UpdateItem();
  return true;
}

void TSignalManager::DeleteEvent(TVekBrowseAction* Action) {
  TSignalItem* item = Find(Action);
  if (!item) return;
  // Out of the list at once, so the same action can get a new entry before the old one is really
  // deleted.
  fList.erase(std::find(fList.begin(), fList.end(), item));
  if (fMenu) {
    fMenu->removeAction(item);
    if (item->Separator) fMenu->removeAction(item->Separator);
  }
  if (fLastActiveItem == item) fLastActiveItem = nullptr;
  // the entry may be running its own click (a signal action deletes its entry)
  item->setVisible(false);
  item->deleteLater();
  UpdateMenu(true);
}

void TSignalManager::SignalEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Silent) {
  SignalRow(Action, RowIdOf(Row), Silent);
}

void TSignalManager::RemoveEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Forget) {
  RemoveRow(Action, RowIdOf(Row), Forget);
}

void TSignalManager::SignalRow(TVekBrowseAction* Action, int32_t Row, bool Silent) {
  // An event for an action without an entry is dropped.
  if (TSignalItem* item = Find(Action)) item->SignalEvent(Row, Silent);
}

void TSignalManager::RemoveRow(TVekBrowseAction* Action, int32_t Row, bool Forget) {
  if (TSignalItem* item = Find(Action)) item->RemoveEvent(Row, Forget);
}

void TSignalManager::ResetEvents(TVekBrowseAction* Action) {
  if (TSignalItem* item = Find(Action)) item->Reset();
}

void TSignalManager::ClearEvents(TVekBrowseAction* Action) {
  TSignalItem* item = Find(Action);
  if (!item) return;
  item->Clear();
  Logger().Send(LOG_LEVEL_INFO, "Singnal Manager Events Cleared");
}

void TSignalManager::ClearEvents() {
  for (TSignalItem* item : Items())
    item->Clear();
  Logger().Send(LOG_LEVEL_INFO, "Singnal Manager Events Cleared");
}

void TSignalManager::EndUpdate() {
  // Batches nest; only the last EndUpdate refreshes, and one without a BeginUpdate is ignored.
  if (fUpdateCounter == 0) return;
  if (--fUpdateCounter == 0) UpdateItems();
}

void TSignalManager::UpdateItems() {
  for (TSignalItem* item : Items())
    item->UpdateItem();
}

QToolBar* TSignalManager::GetToolbar() const {
  if (!fMenu) return nullptr;
  for (QObject* o : fMenu->menuAction()->associatedObjects())
    if (auto* bar = qobject_cast<QToolBar*>(o)) return bar;
  return nullptr;
}

void TSignalManager::HandleMenuClick() {
  // trigger() runs the entry's Click; with no active entry only the saved handler runs.
  if (fLastActiveItem) fLastActiveItem->trigger();
  if (SavedClickHandler) SavedClickHandler();
}

void TSignalManager::ApplyColors(bool Highlighted) {
  QToolBar* bar = GetToolbar();
  if (!bar || !fMenu) return;
  QWidget* button = bar->widgetForAction(fMenu->menuAction());
  if (Highlighted) {
    if (button) button->setStyleSheet(QString("color: %1;").arg(CssColor(BlinkFontColor)));
    bar->setStyleSheet(QString("QToolBar { background-color: %1; border: 0px; }").arg(CssColor(BlinkToolbarColor)));
  } else {
    if (button) button->setStyleSheet(fSavedMenuStyle);
    bar->setStyleSheet(fSavedToolbarStyle);
  }
  // a floating toolbar's frame is its own window
  if (bar->isFloating()) bar->update();
}

void TSignalManager::RestoreMenu() {
  if (fMenu) {
    fMenu->setTitle(QString::fromStdString(SavedMenuCaption));
    fMenu->menuAction()->setIcon(fDefaultImage);
  }
  ApplyColors(false);
  if (TaskBar) {
    TaskBar->SetOverlayIcon(QIcon(), std::string());
    TaskBar->SetFlasher(this, false);
  }
}

void TSignalManager::PlaySignalSound() {
  TSignalSettings* s = SignalSettings ? SignalSettings() : nullptr;
  // SoundOn off silences the beep as well as the file.
  if (s && !s->SoundOn) return;
  if (!Sound) return;
  const std::string wav = s ? s->SoundWav : std::string();
  if (!wav.empty() && Sound->PlayFile(wav)) return;
  // a file that cannot be played is forgotten: the beep from then on
  if (s) s->SoundWav.clear();
  Sound->Beep();
}

void TSignalManager::UpdateMenu(bool Changed) {
  // The entry refresh below calls UpdateMenu again; the flag turns that nested call into a no-op,
  // and the guard clears it on every way out.
  if (InternalUpdate || !fMenu || !fHost) return;
  if (QToolBar* bar = GetToolbar(); bar && bar->isHidden()) return;
  InternalUpdate = true;
  struct TGuard {
    bool& f;
    ~TGuard() { f = false; }
  } guard{InternalUpdate};
  // Taken before a due reminder can set Changed, so such a tick still blinks.
  const bool tick = !Changed;
  const std::vector<TSignalItem*> items = Items();
  const TDateTime now = fHost->SystemDateTime();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TSignalItem* i = *it;
    TSignalItemSettings* s = i->Settings();
    if (!s || !s->Remind || s->Interval <= 0) continue;
    // With Startup 09:00 and Interval 60, an entry reset at 10:00:00 wakes at 10:01:00:
    // ActiveDelayed becomes 0, which makes Active() true in the recount below.
    if (MsOfDay(now) >= MsOfDay(s->Startup) && i->ActiveDelayed > 0 && SecondsBetween(now, i->ActiveDelayed) >= s->Interval) {
      i->ActiveDelayed = 0;
      i->UpdateItem();
      Changed = true;
    }
  }
  const int previous = fTotalActivated;
  if (Changed) {
    fTotalActivated = 0;
    fLastActiveItem = nullptr;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      TSignalItem* i = *it;
      const bool active = i->Active();
      QFont f = i->font();
      f.setBold(active);
      i->setFont(f);
      if (!active) continue;
      ++fTotalActivated;
      // The latest activation wins. The walk goes from the bottom up with a strict comparison, so
      // of equal times the lower entry is kept.
      if (!fLastActiveItem || i->LastActivated > fLastActiveItem->LastActivated) fLastActiveItem = i;
    }
  }
  TSignalSettings* settings = SignalSettings ? SignalSettings() : nullptr;
  if (fTotalActivated > 0) {
    TSignalItem* last = fLastActiveItem;
    const int image = last && last->Action() ? last->Action()->ImageIndex() : -1;
    if (Changed && last && image >= 0 && TaskBar) TaskBar->SetOverlayIcon(ImageOf(image), last->text().toStdString());
    fMenu->setTitle(QString::fromStdString(Format("%s: %d", {SavedMenuCaption, fTotalActivated})));
    if (last) fMenu->menuAction()->setIcon(last->icon());
    if (tick) {
      // A change sets ssOnDown first, so the next tick moves to ssOnUp and highlights; later ticks
      // alternate.
      fState = fState == ssOnUp ? ssOnDown : ssOnUp;
      ApplyColors(fState == ssOnUp);
      if (TaskBar) TaskBar->SetFlasher(this, settings ? settings->FlashOn : true);
    } else if (fState == ssOff) {
      fState = ssOnDown;
    }
    // Compares entries, not rows: going from 1 to 2 active entries sounds, while another row in an
    // active entry does not. A reminder that raises the count sounds again.
    if (fTotalActivated > previous) PlaySignalSound();
  } else if (fState != ssOff) {
    fState = ssOff;
    RestoreMenu();
  }
}
