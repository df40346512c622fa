/*
 * Exercises small building blocks one at a time: bit masks, owning and integer lists, a string
 * list with a streamed switch, text and handle helpers, and a sorted list. Each test makes its own
 * objects, so no state passes between them. Notifications are checked by counting callbacks, and
 * ownership by a log that objects write to when they are destroyed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/Flags.h"
#include "base/wdBaseUtils.h"
#include "base/wdClasses.h"
#include "base/wdXmlUtils.h"
#include "platform/xml/zrXML.h"

namespace {

// One row of the match table: the masks are added in the order given, then the value is matched
// against all of them together.
struct TMaskCase {
  const char* name;
  std::vector<std::pair<int64_t, TMaskMode>> masks;
  int64_t value;
  bool expected;
};

TEST(Masks, MatchTable) {
  // Bit 62 lies outside the low 32 bits, so a match that narrowed its operands to 32 bits would
  // fail these rows. Masks combine with "and": for value 3, mask 1 passes as "any" but mask 2
  // fails as "none", so the result is false; value 1 passes both.
  const int64_t high = int64_t(1) << 62;
  const TMaskCase cases[] = {
      {"no masks is false even for 0", {}, 0, false},
      {"no masks is false for any value", {}, -1, false},
      {"one none-mask of 0 matches 0", {{0, mmNoneBitSet}}, 0, true},
      {"one none-mask of 0 matches all bits", {{0, mmNoneBitSet}}, -1, true},
      {"any: shared high bit", {{high | 1, mmAnyBitSet}}, high, true},
      {"any: nothing shared", {{high, mmAnyBitSet}}, 3, false},
      {"all: every bit present", {{high | 6, mmAllBitsSet}}, high | 7, true},
      {"all: one bit missing", {{high | 6, mmAllBitsSet}}, high | 2, false},
      {"none: a bit present", {{high, mmNoneBitSet}}, high | 1, false},
      {"sign bit counts", {{INT64_MIN, mmAnyBitSet}}, INT64_MIN, true},
      {"every mask must match", {{1, mmAnyBitSet}, {2, mmNoneBitSet}}, 3, false},
      {"every mask matches", {{1, mmAnyBitSet}, {2, mmNoneBitSet}}, 1, true},
  };
  for (const auto& c : cases) {
    TMasks masks;
    for (auto [f, m] : c.masks) masks.Add(f, m);
    EXPECT_EQ(masks.Match(c.value), c.expected) << c.name;
  }
}

TEST(Masks, UpdatesNotifyOnlyOnChange) {
  TMasks masks;
  int updates = 0;
  masks.OnUpdate = [&](TMasks*) { ++updates; };
  TMask* m = masks.Add(1, mmAllBitsSet);
  EXPECT_EQ(updates, 1); // one update for the bracketed add
  EXPECT_EQ(m->Mode(), mmAllBitsSet);
  // Setting the flags or the mode to what they already are must stay silent. The two real changes
  // below then notify once each, taking the count from 1 to 3, and the delete makes it 4.
  m->SetFlags(1);
  m->SetMode(mmAllBitsSet);
  EXPECT_EQ(updates, 1);
  m->SetFlags(2);
  m->SetMode(mmNoneBitSet);
  EXPECT_EQ(updates, 3);
  masks.Delete(0);
  EXPECT_EQ(updates, 4);
}

// Writes its id to a log on destruction, so the log shows both which objects were freed and in
// what order. The log is held by reference and must outlive the object.
struct TCounted : TObject {
  explicit TCounted(std::vector<int>& log, int id) : fLog(log), fId(id) {}
  ~TCounted() override { fLog.push_back(fId); }
  std::vector<int>& fLog;
  int fId;
};

TEST(ObjectStringList, FreesEachObjectOnceLastFirst) {
  std::vector<int> freed;
  {
    TObjectStringList list;
    for (int i = 0; i < 5; ++i) list.AddObject("line" + std::to_string(i), new TCounted(freed, i));
    list.Delete(1);
    EXPECT_EQ(freed, std::vector<int>({1}));
    // Entry 1 is already gone, so clearing from the end frees 4, 3, 2 and 0. An object freed twice
    // would show up twice in the log.
    list.Clear();
    EXPECT_EQ(freed, std::vector<int>({1, 4, 3, 2, 0}));
    EXPECT_EQ(list.Count(), 0);
    // Left in the list on purpose: the end of the scope shows that the destructor frees what is
    // still held.
    list.AddObject("again", new TCounted(freed, 7));
  }
  EXPECT_EQ(freed, std::vector<int>({1, 4, 3, 2, 0, 7}));

  std::vector<int> kept;
  // This object lives on the stack, so a list that freed it would be deleting memory it does not
  // own. The log is declared first because the object still writes to it when the test ends.
  TCounted a(kept, 1);
  {
    TObjectStringList notOwning(false);
    notOwning.AddObject("a", &a);
    notOwning.Clear();
  }
  EXPECT_TRUE(kept.empty());
}

TEST(IntegerList, AddInsertRemove) {
  TIntegerList list;
  list.Add(5);
  list.Add(-7);
  list.Insert(0, 9);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0), 9);
  EXPECT_EQ(list.IndexOf(-7), 2);
  // The list is 9, 5, -7 at this point. Remove returns the index the value had, here 1, and -1
  // when the value is not found.
  EXPECT_EQ(list.Remove(5), 1);
  EXPECT_EQ(list.Remove(5), -1);
  list.SetItems(1, INT32_MIN);
  EXPECT_EQ(list.Items(1), INT32_MIN);
  // Two items are left, so index 2 is past the last item for reading, and 3 is beyond the end even
  // for inserting.
  EXPECT_THROW(list.Items(2), EListError);
  EXPECT_THROW(list.Insert(3, 1), EListError);
}

TEST(EnabledStringList, NotifiesOnChangeAndStreams) {
  TEnabledStringList list;
  int changes = 0, changings = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.OnChanging = [&](TObject*) { ++changings; };
  // The list starts disabled, so this call changes nothing and raises neither event.
  list.SetEnabled(false);
  EXPECT_EQ(changes, 0);
  list.SetEnabled(true);
  list.SetEnabled(true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changings, 1);

  // Ordinal, case-sensitive lines.
  list.Add("abc");
  EXPECT_EQ(list.IndexOf("ABC"), -1);
  EXPECT_EQ(list.IndexOf("abc"), 0);

  TEnabledStringList copy;
  copy.Assign(list);
  EXPECT_TRUE(copy.Enabled());
  EXPECT_EQ(copy.Strings(0), "abc");

  auto doc = CreateXmlDocument("root");
  SaveStrings(doc->DocumentElement(), &list, "Columns", "Column");
  EXPECT_NE(doc->XML().find("Enabled"), std::string::npos) << doc->XML();
  // A new list is disabled, so the true checked below can only have come from the XML.
  TEnabledStringList back;
  LoadStrings(doc->DocumentElement(), &back, "Columns", "Column");
  EXPECT_TRUE(back.Enabled());
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Strings(0), "abc");
}

TEST(BaseUtils, ExtractStrHalf) {
  // The split is at the first bar, so later bars stay in the second half. Without a bar, either
  // half is the whole text.
  EXPECT_EQ(ExtractStrHalf("a|b|c", false), "a");
  EXPECT_EQ(ExtractStrHalf("a|b|c", true), "b|c");
  EXPECT_EQ(ExtractStrHalf("abc", false), "abc");
  EXPECT_EQ(ExtractStrHalf("abc", true), "abc");
  EXPECT_EQ(ExtractStrHalf("|x", false), "");
}

TEST(BaseUtils, DebugSwitchAndWine) {
  EXPECT_TRUE(HasDebugSwitch({"prog", "-debug"}));
  EXPECT_TRUE(HasDebugSwitch({"prog", "x", "/DeBuG"}));
  EXPECT_FALSE(HasDebugSwitch({"-debug"})); // the program name is no switch
  EXPECT_FALSE(HasDebugSwitch({"prog", "--debug", "debug", "-debugger"}));
  EXPECT_FALSE(IsDebugMode()); // the test runner is started without it
  EXPECT_FALSE(IsWineMode());
}

TEST(BaseUtils, CloseHandleAndNil) {
  int fd = ::open("/dev/null", O_RDONLY);
  // The descriptor must not be 0, since 0 is the value that means "closed" after the call and the
  // check on h would then prove nothing.
  ASSERT_GT(fd, 0);
  int h = fd;
  EXPECT_TRUE(CloseHandleAndNil(h));
  EXPECT_EQ(h, 0);
  // The variable h has been reset, so the original number in fd is used to ask the system; F_GETFD
  // fails with -1 on a closed descriptor.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // closed
}

TEST(FastStringList, FindFirstOfEqualsAndInsertionPlace) {
  TFastStringList list;
  list.SetDuplicates(dupAccept);
  for (const char* s : {"b", "a", "B", "b", "c", "b"}) list.Add(s);
  // Ordinal: "B" sorts before the lower-case letters.
  EXPECT_EQ(list.ToVector(), std::vector<std::string>({"B", "a", "b", "b", "b", "c"}));
  // Find gives the first of several equals, so "b" is 2 out of places 2 to 4. For a missing text
  // it returns false and the place to insert it: "bb" goes to 5, after the last "b", and "d" to 6,
  // the end of the list.
  struct {
    const char* text;
    bool found;
    int index;
  } cases[] = {{"b", true, 2}, {"B", true, 0}, {"A", false, 0}, {"bb", false, 5}, {"d", false, 6}};
  for (const auto& c : cases) {
    int index = -1;
    EXPECT_EQ(list.Find(c.text, index), c.found) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
}

} // namespace
