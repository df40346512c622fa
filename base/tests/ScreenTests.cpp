/*
 * Checks two registries of live objects: the screen's lists of data modules and forms, and an
 * action list. Modules and forms join the screen on construction, while an action joins a list
 * through Add. Objects are then destroyed by hand, and the counts and positions show that no entry
 * outlives its object.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/ActnList.h"
#include "base/wdBaseForm.h"
#include "base/wdScreen.h"
#include "grid/action/VekActionBase.h"
#include "platform/vcl/OffscreenHarness.h"

TEST(wdScreen, ModulesAndFormsInCreationOrderUntilDestroyed) {
  InitOffscreenApplication();
  // The screen is shared by the whole process, so all later counts are relative to what is already
  // there.
  const int modules = Screen().DataModuleCount(), forms = Screen().FormCount();
  auto a = std::make_unique<TDataModule>();
  auto b = std::make_unique<TDataModule>();
  auto f = std::make_unique<TfmBase>();
  ASSERT_EQ(modules + 2, Screen().DataModuleCount());
  EXPECT_EQ(a.get(), Screen().DataModules(modules));
  EXPECT_EQ(b.get(), Screen().DataModules(modules + 1));
  ASSERT_EQ(forms + 1, Screen().FormCount());
  EXPECT_EQ(f.get(), Screen().Forms(forms));
  Screen().AddDataModule(a.get()); // once only
  EXPECT_EQ(modules + 2, Screen().DataModuleCount());
  a.reset();
  EXPECT_EQ(modules + 1, Screen().DataModuleCount());
  // Removal closes the gap: b moves from modules + 1 to modules.
  EXPECT_EQ(b.get(), Screen().DataModules(modules));
  f.reset();
  EXPECT_EQ(forms, Screen().FormCount());
  // A plain object added by hand leaves when it is destroyed, without being removed.
  auto plain = std::make_unique<QObject>();
  Screen().AddDataModule(plain.get());
  EXPECT_EQ(modules + 2, Screen().DataModuleCount());
  plain.reset();
  EXPECT_EQ(modules + 1, Screen().DataModuleCount());
}

TEST(ActnList, ActionsJoinOnceAndTheListIsAskedFirst) {
  InitOffscreenApplication();
  QObject owner;
  TActionList list(&owner);
  auto* a = new TVekCustomAction(&owner);
  auto* b = new TVekCustomAction(&owner);
  list.Add(a);
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(2, list.Count());
  EXPECT_EQ(&list, TActionList::ListOf(a));
  EXPECT_FALSE(ActionListUpdate(a)); // no handler: not handled
  int asked = 0;
  list.OnUpdate = [&](TVekCustomAction* x, bool& handled) {
    ++asked;
    // The flag set here is what ActionListUpdate returns, so only b counts as handled.
    handled = x == b;
  };
  EXPECT_FALSE(ActionListUpdate(a));
  EXPECT_TRUE(ActionListUpdate(b));
  EXPECT_EQ(2, asked);
  delete a;
  EXPECT_EQ(1, list.Count());
  list.Remove(b);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, TActionList::ListOf(b));
  // Outside a list the handler is not reached, although it would accept b.
  EXPECT_FALSE(ActionListUpdate(b));
}
