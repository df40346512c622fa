/*
 * Fills a toolbar from the tree of engines, markets and board groups, leaving out levels that
 * offer no choice. PopulateMarketsToolbar clears the bar, sorts the engines and lets TBuilder add
 * buttons and submenus, whose items stand in for the shared actions. An item holds a raw pointer
 * to its tree node, which ComponentNode reads back when the action runs. ClearMarketsToolbar
 * therefore has to run before the tree is destroyed.
 */
#include "terminal/shell/ngMarketsToolbar.h"
#include "platform/rtl/ScopeGuard.h"

#include "grid/action/VekActionBase.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ImgList.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {


QIcon ImageOf(TImageList* list, int index) {
  if (!list || index < 0) return {};
  QImage image = list->Image(index);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QString Text(const std::string& s) {
  return QString::fromStdString(EscapeAmpersands(s));
}

// The const is cast away because the variant holds a plain void*; ComponentNode puts it back. A
// null node still gives a valid variant, which is how ClearMarketsToolbar recognises items such as
// miTurnover.
QVariant TagOf(const TMarketEntity* node) {
  return QVariant::fromValue(const_cast<void*>(static_cast<const void*>(node)));
}

// A submenu item: its menu holds the children; on the toolbar it is a button.
struct TSubmenu {
  QAction* Item;
  QMenu* Menu;
};

class TBuilder {
public:
  TBuilder(QToolBar* bar, const TMarketsToolbarActions& a) : fBar(bar), fA(a) {}

  TSubmenu NewSubmenu(const std::string& name, const std::string& title, const TMarketEntity* tag) {
    // The bar owns the menu however deep it is placed, since addMenu takes no ownership.
    // ClearMarketsToolbar thus finds nested menus among the bar's direct children.
    auto* menu = new QMenu(fBar);
    menu->setObjectName(QString::fromStdString(name) + "_menu");
    QAction* item = menu->menuAction();
    item->setObjectName(QString::fromStdString(name));
    item->setText(Text(title));
    item->setProperty("Tag", TagOf(tag));
    return {item, menu};
  }

  // A null parent means the bar itself. Place must come before AddActionItems, which looks up the
  // button the bar made for the item.
  void Place(const TSubmenu& sub, QMenu* parent) {
    if (parent) {
      parent->addMenu(sub.Menu);
    } else {
      fBar->addAction(sub.Item);
      if (auto* button = qobject_cast<QToolButton*>(fBar->widgetForAction(sub.Item)))
        button->setPopupMode(QToolButton::InstantPopup);
    }
  }

  // The market's action items inside a submenu; the submenu itself then runs Secs.
  void AddActionItems(const TSubmenu& sub, const TMarketEntity* market, QMenu* parent) {
    // The node comes from the submenu's item, not from market: under a board group the actions run
    // for the group, while market decides which of them are offered.
    const TMarketEntity* tag = static_cast<const TMarketEntity*>(sub.Item->property("Tag").value<void*>());
    struct TEntry {
      QAction* action;
      bool wanted;
    } entries[] = {{fA.Secs, true},
                   {fA.AllTrades, !market->Ignores(iaNoTrades)},
                   {fA.HistByDate, !market->Ignores(iaNoHistory)},
                   {fA.Listing, !market->Ignores(iaNoListing)}};
    int added = 0;
    bool tradesAdded = false;
    for (const TEntry& e : entries) {
      if (!e.action || !e.wanted) continue;
      QAction* item = Proxy(e.action, sub.Item->objectName() + "_" + e.action->objectName(), tag);
      if (e.action == fA.Secs) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
      }
      if (e.action == fA.AllTrades) tradesAdded = true;
      sub.Menu->addAction(item);
      ++added;
    }
    if (added > 1) {
      // The separator follows Secs, or Secs and AllTrades. With all four items it goes in at 2,
      // before HistByDate. With just Secs and AllTrades, index 2 is past the end and the null
      // position appends it.
      const int at = tradesAdded ? 2 : 1;
      QList<QAction*> items = sub.Menu->actions();
      QAction* sep = new QAction(sub.Menu);
      sep->setSeparator(true);
      sub.Menu->insertAction(at < items.size() ? items[at] : nullptr, sep);
    }
    sub.Item->setText(Text(market->Title));
    sub.Item->setProperty("SplitAction", "Secs");
    if (!parent) {
      if (auto* button = qobject_cast<QToolButton*>(fBar->widgetForAction(sub.Item))) {
        // Splits the button: its body triggers run, its arrow opens the menu. The button then
        // shows run's text, the market's title, so AddEngine has to rename run as well as the
        // item.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        QAction* run = Proxy(fA.Secs, sub.Item->objectName() + "_click", tag);
        run->setText(sub.Item->text());
        button->setDefaultAction(run);
        button->setMenu(sub.Menu);
      }
    }
  }

  // A market submenu (step 4).
  void AddMarket(const TMarketEntity* market, QMenu* parent) {
    TSubmenu sub = NewSubmenu("tbxi_mkt" + std::to_string(market->ResId), market->Title, market);
    Place(sub, parent);
    // With no traded group the market stays visible but disabled; with one, the actions go
    // straight into its menu; with more, each traded group gets a submenu.
    const int traded = market->TradedCount();
    sub.Item->setEnabled(traded != 0);
    if (traded == 1) {
      AddActionItems(sub, market, parent);
    } else if (traded > 1) {
      AddGroups(sub, market);
    }
  }

  // A submenu per traded board group of the market, each with the market's action items.
  void AddGroups(const TSubmenu& sub, const TMarketEntity* market) {
    for (int i = 0; i < market->Count(); ++i) {
      const TMarketEntity* group = market->GetChildNode(i);
      if (group->TradedCount() == 0) continue;
      TSubmenu g = NewSubmenu("tbxi_grp" + std::to_string(group->ResId), group->Title, group);
      sub.Menu->addMenu(g.Menu);
      AddActionItems(g, market, sub.Menu);
      g.Item->setText(Text(group->Title));
      g.Item->setVisible(true);
    }
  }

  // Collapses single choices. One traded market with one traded group puts the actions on the
  // engine's button, with the group as node. One market with several groups lists the groups right
  // under the engine. Several markets go through AddMarket, untraded ones included.
  void AddEngine(const TMarketEntity* engine) {
    TSubmenu sub = NewSubmenu("tbxi_eng" + std::to_string(engine->ResId), engine->Title, engine);
    sub.Item->setIcon(ImageOf(fA.EngineImages, EngineImageIndex(engine->Name)));
    sub.Item->setProperty("ImageIndex", EngineImageIndex(engine->Name));
    Place(sub, nullptr);
    if (engine->TradedCount() == 1) {
      const TMarketEntity* market = nullptr;
      for (int i = 0; i < engine->Count() && !market; ++i)
        if (engine->GetChildNode(i)->TradedCount() > 0) market = engine->GetChildNode(i);
      sub.Item->setProperty("Tag", TagOf(market));
      if (market->TradedCount() == 1) {
        for (int i = 0; i < market->Count(); ++i)
          if (market->GetChildNode(i)->TradedCount() > 0) sub.Item->setProperty("Tag", TagOf(market->GetChildNode(i)));
        AddActionItems(sub, market, nullptr);
        sub.Item->setText(Text(engine->Title));
        if (auto* button = qobject_cast<QToolButton*>(fBar->widgetForAction(sub.Item)))
          if (button->defaultAction()) button->defaultAction()->setText(sub.Item->text());
      } else {
        AddGroups(sub, market);
      }
    } else {
      for (int i = 0; i < engine->Count(); ++i) AddMarket(engine->GetChildNode(i), sub.Menu);
    }
  }

  // An item of the toolbar that runs Action with itself as the component.
  QAction* Proxy(QAction* action, const QString& name, const TMarketEntity* tag) {
    // Text and icon are copied once; afterwards only the enabled state is followed. Each
    // connection has the other action as its context, so deleting either one ends both.
    auto* item = new QAction(action->icon(), action->text(), fBar);
    item->setObjectName(name);
    item->setProperty("Tag", TagOf(tag));
    item->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
    QObject::connect(item, &QAction::triggered, action, [item, action] {
      // an action of the grid's kind reads its component itself
      if (auto* vek = dynamic_cast<TVekCustomAction*>(action)) {
        vek->Fire(item);
        return;
      }
      // Set just for the duration of trigger(), so that handlers can read which item was used and
      // a later trigger from elsewhere finds no stale component.
      action->setProperty("ActionComponent", QVariant::fromValue(static_cast<QObject*>(item)));
      action->trigger();
      action->setProperty("ActionComponent", QVariant());
    });
    return item;
  }

private:
  QToolBar* fBar;
  const TMarketsToolbarActions& fA;
};

} // namespace

int TEnginesComparer::Rank(const std::string& Name) {
  static const char* const order[] = {"stock",         "state", "currency", "futures", "commodity",
                                      "offboard",      "interventions", "ruvo", "agro"};
  for (size_t i = 0; i < std::size(order); ++i)
    if (Name == order[i]) return int(i) + 1;
  return -1;
}

// Two unlisted engines compare equal, so the stable sort keeps them in tree order. "otc" against
// "agro" is -1 against 9 and gives 1: the unlisted one goes behind.
int TEnginesComparer::Compare(const TMarketEntity* Left, const TMarketEntity* Right) {
  const int l = Rank(Left->Name), r = Rank(Right->Name);
  if (l < 0 && r < 0) return 0;
  if (l < 0) return 1;
  if (r < 0) return -1;
  return l < r ? -1 : (l > r ? 1 : 0);
}

// A separate order from Rank: "offboard" is 6 there but image 8 here. Image 0 is the one
// AllTurnover uses.
int EngineImageIndex(const std::string& Name) {
  static const char* const images[] = {"stock", "state",    "currency", "futures", "commodity", "interventions",
                                       "ruvo",  "offboard", "agro",     "otc",     "quotes"};
  for (size_t i = 0; i < std::size(images); ++i)
    if (Name == images[i]) return int(i) + 1;
  return -1;
}

std::string EscapeAmpersands(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

void ClearMarketsToolbar(QToolBar* Bar) {
  for (QAction* a : Bar->actions()) {
    Bar->removeAction(a);
    if (QMenu* m = a->menu())
      m->deleteLater();
    else if (a->parent() == Bar)
      a->deleteLater();
  }
  // the bar's own show/hide action is its child too and must outlive the clearing; the items go later,
  // but at once they are nameless, disabled and without their node (the session's tree goes with it)
  auto forget = [](QAction* a) {
    if (!a || !a->property("Tag").isValid()) return; // only the items made from the tree
    a->setObjectName(QString());
    a->setProperty("Tag", QVariant());
    a->setEnabled(false);
  };
  for (QObject* o : Bar->children()) {
    auto* a = qobject_cast<QAction*>(o);
    if (a && a == Bar->toggleViewAction()) continue;
    auto* m = qobject_cast<QMenu*>(o);
    if (!a && !m) continue;
    // A menu's action belongs to the menu, not to the bar, so it is reached through the menu. The
    // name must go at once because a refill makes items with the same names before the deferred
    // deletion happens.
    forget(m ? m->menuAction() : a);
    o->deleteLater();
  }
  Bar->hide();
}

void PopulateMarketsToolbar(QToolBar* Bar, const TMarketEntity* Root, const TMarketsToolbarActions& Actions,
                            TQuellbarType Edition) {
  if (!Root) return;
  Bar->setUpdatesEnabled(false);
  // The clearing hides the bar; this shows it again and resumes painting on leaving the function,
  // even by an exception.
  auto show = Finally([Bar] {
    Bar->setUpdatesEnabled(true);
    Bar->show();
  });
  ClearMarketsToolbar(Bar);
  Bar->setUpdatesEnabled(false);
  std::vector<const TMarketEntity*> engines;
  for (int i = 0; i < Root->Count(); ++i) engines.push_back(Root->GetChildNode(i));
  std::stable_sort(engines.begin(), engines.end(),
                   [](auto* a, auto* b) { return TEnginesComparer::Compare(a, b) < 0; });
  TBuilder b(Bar, Actions);
  // With a single engine in this edition the engine level is dropped and its markets become the
  // buttons.
  if (engines.size() == 1 && Edition == qbtRuvo) {
    for (int i = 0; i < engines[0]->Count(); ++i) b.AddMarket(engines[0]->GetChildNode(i), nullptr);
  } else {
    for (const TMarketEntity* engine : engines)
      if (engine->TradedCount() != 0) b.AddEngine(engine);
  }
  if (Actions.AllTurnover) {
    QAction* t = b.Proxy(Actions.AllTurnover, "miTurnover", nullptr);
    t->setIcon(ImageOf(Actions.EngineImages, 0));
    Bar->addAction(t);
  }
  if (Actions.News && Actions.News->isVisible()) {
    QAction* n = b.Proxy(Actions.News, "miNews", nullptr);
    n->setIcon(ImageOf(Actions.Images16, 62));
    Bar->addAction(n);
  }
}

// Null also for an item already cleared, whose Tag is gone.
const TMarketEntity* ComponentNode(QObject* Component) {
  if (!Component) return nullptr;
  return static_cast<const TMarketEntity*>(Component->property("Tag").value<void*>());
}
