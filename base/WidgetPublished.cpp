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

QStringList Lines(const std::string& text) {
  QString t = Q(text);
  t.replace("\r\n", "\n").replace('\r', '\n');
  QStringList l = t.split('\n');
  if (!l.isEmpty() && l.back().isEmpty()) l.removeLast();
  return l;
}

// The tab widget that shows a page, or null.
QTabWidget* TabOf(QWidget* page, int& index) {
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
  QPointer<QObject> fObject;
  TWidgetPublished* fOwner;
};

void AddText(std::vector<TPublishedProperty>& props, const char* name, std::function<QString()> get,
             std::function<void(const QString&)> set) {
  props.push_back({name, TPublishedKind::pkString, [get] { return get().toStdString(); },
                   [set](const std::string& v) { set(Q(v)); }, nullptr});
}

std::vector<TPublishedProperty> PropertiesOf(QObject* o) {
  std::vector<TPublishedProperty> props;
  if (!o) return props;
  QPointer<QObject> p(o);
  AddText(
      props, "Name", [p] { return p ? p->objectName() : QString(); }, [](const QString&) {});
  props.back().Set = nullptr; // the name is never translated
  auto* w = qobject_cast<QWidget*>(o);
  if (w && w->isWindow()) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QWidget*>(p.data())->windowTitle() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QWidget*>(p.data())->setWindowTitle(v);
        });
  } else if (qobject_cast<QAbstractButton*>(o)) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QAbstractButton*>(p.data())->text() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QAbstractButton*>(p.data())->setText(v);
        });
  } else if (qobject_cast<QLabel*>(o)) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QLabel*>(p.data())->text() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QLabel*>(p.data())->setText(v);
        });
  } else if (qobject_cast<QGroupBox*>(o)) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QGroupBox*>(p.data())->title() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QGroupBox*>(p.data())->setTitle(v);
        });
  } else if (qobject_cast<QMenu*>(o)) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QMenu*>(p.data())->title() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QMenu*>(p.data())->setTitle(v);
        });
  } else if (qobject_cast<QAction*>(o)) {
    AddText(
        props, "Caption", [p] { return p ? static_cast<QAction*>(p.data())->text() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QAction*>(p.data())->setText(v);
        });
    AddText(
        props, "Hint", [p] { return p ? static_cast<QAction*>(p.data())->toolTip() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QAction*>(p.data())->setToolTip(v);
        });
  } else if (int index; w && TabOf(w, index)) {
    AddText(
        props, "Caption",
        [p] {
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
    AddText(
        props, "Text", [p] { return p ? static_cast<QLineEdit*>(p.data())->text() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QLineEdit*>(p.data())->setText(v);
        });
  if (w)
    AddText(
        props, "Hint", [p] { return p ? static_cast<QWidget*>(p.data())->toolTip() : QString(); },
        [p](const QString& v) {
          if (p) static_cast<QWidget*>(p.data())->setToolTip(v);
        });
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

std::vector<QObject*> TWidgetPublished::Components() const {
  std::vector<QObject*> out;
  if (fObject) Collect(fObject, out);
  return out;
}

IPublished* TWidgetPublished::Published(QObject* object) {
  if (!object) return nullptr;
  if (object == fObject) return this;
  if (auto* own = dynamic_cast<IPublished*>(object)) return own;
  auto& view = fViews[object];
  if (!view) view = std::make_unique<TObjectView>(object, this);
  return view.get();
}

IPublished* TWidgetPublished::FindComponent(std::string_view name) {
  for (QObject* c : Components())
    if (SameText(c->objectName().toStdString(), name)) return Published(c);
  return nullptr;
}

void TWidgetPublished::MarkContainer(QObject* object) {
  object->setProperty("LocalizeContainer", true);
}

bool TWidgetPublished::IsContainer(const QObject* object) {
  return object->property("LocalizeContainer").toBool();
}
