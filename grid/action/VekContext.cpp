/*
 * Keeps an owner link in a dynamic property of the component, with the Qt parent as the fallback,
 * and compares contexts by code and parameters.
 */
#include "grid/action/VekContext.h"

#include <QVariant>

namespace {
constexpr const char* OwnerProperty = "quellbar.owner";
}

void SetComponentOwner(QObject* component, QObject* owner) {
  if (!component) return;
  component->setProperty(OwnerProperty, owner ? QVariant::fromValue(owner) : QVariant());
  if (owner)
    QObject::connect(owner, &QObject::destroyed, component, [component, owner] {
      // The component may have got another owner since; its link then stays when the earlier owner
      // dies.
      if (component->property(OwnerProperty).value<QObject*>() == owner)
        component->setProperty(OwnerProperty, QVariant());
    });
}

QObject* ComponentOwner(const QObject* component) {
  if (!component) return nullptr;
  const QVariant v = component->property(OwnerProperty);
  if (v.isValid())
    if (QObject* o = v.value<QObject*>()) return o;
  return component->parent();
}

bool EqualContext(IVekContext* a, IVekContext* b) {
  if (!a || !b) return false;
  if (a->GetCode() != b->GetCode()) return false;
  TVekParams* pa = a->GetParams();
  TVekParams* pb = b->GetParams();
  // Two contexts without parameters are equal.
  if (!pa || !pb) return pa == pb;
  return pa->Equal(pb, cmComparable);
}
