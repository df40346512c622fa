/*
 * Checks who may destroy a managed object: the last reference, the manager's answer, Detach or
 * Free. Destructor calls are counted in an int outside the object, so the result can be read after
 * it is gone.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "support/async/Extension.Managed.h"

namespace {

class TManager : public TInterfacedObject, public IObjectManager {
public:
  explicit TManager(bool answer) : Answer(answer) {}
  bool Release(TManagedObject*) override {
    ++Asked;
    return Answer;
  }
  bool Answer;
  int Asked = 0;
};

class TItem : public TManagedObject {
public:
  TItem(IObjectManager* father, int* destroyed) : TManagedObject(father), FDestroyed(destroyed) {}
  ~TItem() override { ++*FDestroyed; }

private:
  int* FDestroyed;
};

} // namespace

TEST(Managed, WithoutAManagerTheLastReferenceDestroys) {
  int destroyed = 0;
  IRef<TItem> ref(new TItem(nullptr, &destroyed));
  EXPECT_EQ(ref->RefCount(), 1);
  EXPECT_TRUE(ref->IsOrphan());
  ref.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Managed, TheManagerDecidesWhenItsReferenceIsTheLast) {
  struct TCase {
    bool Answer;
    int DestroyedAfterRelease;
  };
  for (TCase c : {TCase{false, 0}, TCase{true, 1}}) {
    SCOPED_TRACE(c.Answer);
    IRef<TManager> manager(new TManager(c.Answer));
    int destroyed = 0;
    auto* item = new TItem(manager.get(), &destroyed);
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_EQ(manager->RefCount(), 2) << "the object holds its manager";
    {
      // Takes the count from 1 to 2; leaving the block brings it back to 1, which asks the
      // manager. On true the object detaches, the count reaches 0 and it is destroyed. On false it
      // stays until the Detach below.
      IRef<TItem> ref(item);
      EXPECT_EQ(item->RefCount(), 2);
    }
    EXPECT_EQ(manager->Asked, 1);
    EXPECT_EQ(destroyed, c.DestroyedAfterRelease);
    if (!c.Answer) {
      EXPECT_FALSE(item->IsOrphan());
      item->Detach();
      EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(manager->RefCount(), 1) << "no longer referenced by the object";
  }
}

TEST(Managed, DetachOnAnOrphanDoesNothingAndFreeChecksTheCount) {
  int destroyed = 0;
  auto* item = new TItem(nullptr, &destroyed);
  item->Detach();
  EXPECT_EQ(destroyed, 0);
  item->_AddRef();
  EXPECT_THROW(item->Free(), EInvalidPointer);
  // The count goes from 1 to 0 and destroys the object; the refused Free left it intact.
  item->_Release();
  EXPECT_EQ(destroyed, 1);
  auto* loose = new TItem(nullptr, &destroyed);
  loose->Free();
  EXPECT_EQ(destroyed, 2);
}
