/*
 * Checks the two operations that fill a TStringList, loading lines from a stream and listing
 * languages; both replace what the list held before.
 */
#include <gtest/gtest.h>

#include "MemoryTranslator.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "support/locale/Translate.h"

namespace {

TEST(LoadStrings, FromStreamReplacesTheLines) {
  TStringList list;
  list.Add("old");
  TStringStream stream("x\ny\n");
  LoadStringsFromStream(list, stream);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "x");
  EXPECT_EQ(list[1], "y");
}

TEST(Enumerate, FillsAStringList) {
  TMemoryTranslator t({{"Russian.Core", ""}, {"Ukrainian.Core", ""}, {"russian.Libs", ""}});
  TStringList list;
  list.Add("stale");
  t.Enumerate(list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"English", "Russian", "Ukrainian"}));
  // An update begun on the list must be ended again, so the counter is back at zero.
  EXPECT_EQ(list.UpdateCount(), 0);
}

} // namespace
