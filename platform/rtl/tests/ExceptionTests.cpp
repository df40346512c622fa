/*
 * Checks that RTL exceptions can be caught through a base class yet keep their own class name,
 * message and system error code, and that a counted reference deletes its object when the last
 * count goes.
 */
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(Exception, ClassNamesAndHierarchy) {
  try {
    throw EFOpenError("cannot open");
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
    EXPECT_EQ(e.Message, "cannot open");
  }
  EXPECT_THROW(Abort(), EAbort);
}

TEST(Exception, OSErrorCarriesCodeAndSystemText) {
  try {
    RaiseLastOSError(ENOENT);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_NE(e.Message.find(SysErrorMessage(ENOENT)), std::string::npos);
  }
}

namespace {
struct ICounter : virtual IInterface {
  virtual int Value() = 0;
};
struct TCounter : TInterfacedObject, ICounter {
  explicit TCounter(bool* freed) : Freed(freed) {}
  ~TCounter() override { *Freed = true; }
  int Value() override { return 7; }
  bool* Freed;
};
} // namespace

TEST(Interfaces, CountedReferenceFreesOnLastRelease) {
  bool freed = false;
  {
    IRef<ICounter> a(new TCounter(&freed));
    IRef<ICounter> b = a;
    EXPECT_EQ(b->Value(), 7);
    ICounter* raw = b.detach(); // a raw counted reference, as a buffer cell keeps it
    b.reset();
    EXPECT_FALSE(freed);
    // The count that raw carried passes to a temporary that dies at the end of this statement,
    // taking the total from 2 to 1, so a alone keeps the object alive until the block closes.
    IRef<ICounter>::adopt(raw);
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);
}
