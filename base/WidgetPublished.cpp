/*
 * Presents Qt objects as lists of named properties whose values are read and written as strings,
 * so that captions, hints and item lists can be handled alike for different widget classes. The
 * class of an object decides which properties it gets. Their accessors hold guarded pointers and
 * look the object up again on each call, so they do nothing once it is gone. The owner object
 * walks the child tree to list or find components and hands out one view for each that has no
 * property table of its own.
 */
#include "base/WidgetPublished.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "platform/rtl/RtlString.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Join(const QStringList& lines) {
  return lines.join("\r\n").toStdString();
}

// Accepts all three line break styles and drops one empty line at the end, so "a\r\nb\r\n" gives
// two lines and an empty text none. Empty lines in the middle stay.
QStringList Lines(const std::string& text) {
  QString t = Q(text);
  t.replace("\r\n", "\n").replace('\r', '\n');
  QStringList l = t.split('\n');
  if (!l.isEmpty() && l.back().isEmpty()) l.removeLast();
  return l;
}

// The tab widget that shows a page, or null.
QTabWidget* TabOf(QWidget* page, int& index) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent. For a widget that is no page, index comes back as -1.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  index = tabs ? tabs->indexOf(page) : -1;
  return index >= 0 ? tabs : nullptr;
}

// A component's property table over its Qt object.
class TObjectView : public IPublished {
public:
  TObjectView(QObject* o, TWidgetPublished* owner) : fObject(o), fOwner(owner) {}
  std::vector<std::string> ClassChain() const override {
    return {"TObject", fObject ? fObject->metaObject()->className() : "QObject"};
  }
  std::vector<TPublishedProperty> Properties() override;
  bool IsComponent() const override { return true; }
  std::string ComponentName() const override {
    return fObject ? fObject->objectName().toStdString() : std::string();
  }

private:
  // Becomes null when Qt destroys the object, so a view that outlives it reports an empty name and
  // no properties.
  QPointer<QObject> fObject;
  TWidgetPublished* fOwner;
};

void AddText(std::vector<TPublishedProperty>& props, const char* name, std::function<QString()> get,
             std::function<void(const QString&)> set) {
  props.push_back({name, TPublishedKind::pkString, [get] { return get().toStdString(); },
                   [set](const std::string& v) { set(Q(v)); }, nullptr});
}

// A text property read and written through a widget class's getter and setter.
template <class W>
void AddTextOf(std::vector<TPublishedProperty>& props, const char* name, QObject* o,
               QString (W::*get)() const, void (W::*set)(const QString&)) {
  QPointer<QObject> p(o);
  AddText(
      props, name,
      [p, get] {
        // A null pointer casts to null, so after the object's end the getter gives an empty string
        // and the setter does nothing.
        auto* w = qobject_cast<W*>(p.data());
        return w ? (w->*get)() : QString();
      },
      [p, set](const QString& v) {
        if (auto* w = qobject_cast<W*>(p.data())) (w->*set)(v);
      });
}

std::vector<TPublishedProperty> PropertiesOf(QObject* o) {
  std::vector<TPublishedProperty> props;
  if (!o) return props;
  QPointer<QObject> p(o);
  AddText(
      props, "Name", [p] { return p ? p->objectName() : QString(); }, [](const QString&) {});
  props.back().Set = nullptr; // the name is never translated
  auto* w = qobject_cast<QWidget*>(o);
  int tab = -1;
  // The order of the tests decides which text becomes the Caption. A label that is itself a
  // top-level window gives its window title, not its text. The tab page test comes last, so a
  // button used as a page keeps its own text as Caption.
  if (w && w->isWindow()) {
    AddTextOf<QWidget>(props, "Caption", o, &QWidget::windowTitle, &QWidget::setWindowTitle);
  } else if (qobject_cast<QAbstractButton*>(o)) {
    AddTextOf<QAbstractButton>(props, "Caption", o, &QAbstractButton::text, &QAbstractButton::setText);
  } else if (qobject_cast<QLabel*>(o)) {
    AddTextOf<QLabel>(props, "Caption", o, &QLabel::text, &QLabel::setText);
  } else if (qobject_cast<QGroupBox*>(o)) {
    AddTextOf<QGroupBox>(props, "Caption", o, &QGroupBox::title, &QGroupBox::setTitle);
  } else if (qobject_cast<QMenu*>(o)) {
    AddTextOf<QMenu>(props, "Caption", o, &QMenu::title, &QMenu::setTitle);
  } else if (qobject_cast<QAction*>(o)) {
    AddTextOf<QAction>(props, "Caption", o, &QAction::text, &QAction::setText);
    AddTextOf<QAction>(props, "Hint", o, &QAction::toolTip, &QAction::setToolTip);
  } else if (w && TabOf(w, tab)) {
    AddText(
        props, "Caption",
        [p] {
          // The tab is searched for on each call, because pages may have been moved or removed
          // since the property was made. The cast holds since only widgets reach this branch.
          int i;
          QTabWidget* t = p ? TabOf(static_cast<QWidget*>(p.data()), i) : nullptr;
          return t ? t->tabText(i) : QString();
        },
        [p](const QString& v) {
          int i;
          if (QTabWidget* t = p ? TabOf(static_cast<QWidget*>(p.data()), i) : nullptr) t->setTabText(i, v);
        });
  }
  if (qobject_cast<QLineEdit*>(o))
    AddTextOf<QLineEdit>(props, "Text", o, &QLineEdit::text, &QLineEdit::setText);
  // Actions are not widgets and got their Hint in the chain above, so no object has two.
  if (w) AddTextOf<QWidget>(props, "Hint", o, &QWidget::toolTip, &QWidget::setToolTip);
  if (auto* list = qobject_cast<QListWidget*>(o)) {
    (void)list;
    props.push_back({"Items", TPublishedKind::pkStrings,
                     [p] {
                       QStringList l;
                       if (auto* lw = qobject_cast<QListWidget*>(p.data()))
                         for (int i = 0; i < lw->count(); ++i)
                           l << lw->item(i)->text();
                       return Join(l);
                     },
                     [p](const std::string& v) {
                       if (auto* lw = qobject_cast<QListWidget*>(p.data())) {
                         // Replaces the items as a whole: only texts come back, not icons, item
                         // data or the selection.
                         lw->clear();
                         lw->addItems(Lines(v));
                       }
                     },
                     nullptr});
  } else if (qobject_cast<QComboBox*>(o)) {
    props.push_back({"Items", TPublishedKind::pkStrings,
                     [p] {
                       QStringList l;
                       if (auto* c = qobject_cast<QComboBox*>(p.data()))
                         for (int i = 0; i < c->count(); ++i)
                           l << c->itemText(i);
                       return Join(l);
                     },
                     [p](const std::string& v) {
                       if (auto* c = qobject_cast<QComboBox*>(p.data())) {
                         // Clearing loses the selection, so its position is kept rather than its
                         // text, which may have changed. Position 2 survives with three new items;
                         // with two it becomes -1, no selection.
                         int index = c->currentIndex();
                         c->clear();
                         c->addItems(Lines(v));
                         c->setCurrentIndex(index < c->count() ? index : -1);
                       }
                     },
                     nullptr});
  }
  return props;
}

std::vector<TPublishedProperty> TObjectView::Properties() {
  return PropertiesOf(fObject);
}

// Lists a parent before its children. A nameless object is passed over but its children are still
// visited. A container is listed without its contents, and a nested window is left out with
// everything in it.
void Collect(QObject* parent, std::vector<QObject*>& out) {
  for (QObject* c : parent->children()) {
    if (auto* w = qobject_cast<QWidget*>(c); w && w->isWindow()) continue;
    if (!c->objectName().isEmpty()) out.push_back(c);
    if (!TWidgetPublished::IsContainer(c)) Collect(c, out);
  }
}

} // namespace

TWidgetPublished::TWidgetPublished(QObject* object, std::vector<std::string> classChain)
    : fObject(object), fChain(std::move(classChain)) {}

TWidgetPublished::~TWidgetPublished() = default;

std::vector<TPublishedProperty> TWidgetPublished::Properties() {
  return PropertiesOf(fObject);
}

std::string TWidgetPublished::ComponentName() const {
  return fObject ? fObject->objectName().toStdString() : std::string();
}

// Walks the tree anew on each call, so it reflects the present children. The pointers are plain
// ones and hold only while the objects exist.
std::vector<QObject*> TWidgetPublished::Components() const {
  std::vector<QObject*> out;
  if (fObject) Collect(fObject, out);
  return out;
}

// An object with its own property table is returned as it is, so its own version wins over a
// generic view. Other objects get a view that is made on the first request and then reused; this
// object owns it, so callers must not delete it.
IPublished* TWidgetPublished::Published(QObject* object) {
  if (!object) return nullptr;
  if (object == fObject) return this;
  if (auto* own = dynamic_cast<IPublished*>(object)) return own;
  auto& view = fViews[object];
  if (!view) view = std::make_unique<TObjectView>(object, this);
  return view.get();
}

// With duplicate names the first in tree order wins. This object's own name is not searched, nor
// is anything inside a nested container.
IPublished* TWidgetPublished::FindComponent(std::string_view name) {
  for (QObject* c : Components())
    if (SameText(c->objectName().toStdString(), name)) return Published(c);
  return nullptr;
}

// The mark is a dynamic Qt property on the object itself. An object never marked has no such
// value, which reads as false.
void TWidgetPublished::MarkContainer(QObject* object) {
  object->setProperty("LocalizeContainer", true);
}

bool TWidgetPublished::IsContainer(const QObject* object) {
  return object->property("LocalizeContainer").toBool();
}
