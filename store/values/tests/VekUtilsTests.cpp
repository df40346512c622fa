/*
 * Checks two helpers by example: Split and Unite on string lists, and FindProgress, which climbs
 * from an object through its owners until it meets a progress indicator. The node classes here
 * exist to build such owner chains.
 */
#include <gtest/gtest.h>

#include "store/values/Progress.h"
#include "store/values/VekUtils.h"

TEST(VekUtils, SplitAndUnite) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {"", {}}, {",", {""}}, {" a , b", {" a ", " b"}}};
  for (const Case& c : cases) {
    TStringList l;
    // Split has to replace the list's contents: this entry appears in none of the expected
    // results, not even the empty one for "".
    l.Add("stale");
    Split(c.text, l, ",");
    EXPECT_EQ(l.ToVector(), c.pieces) << c.text;
  }
  TStringList items;
  for (const char* s : {"", "a", "", "b", ""})
    items.Add(s);
  EXPECT_EQ(Unite(items, ";"), "a;b");
  TStringList none;
  EXPECT_EQ(Unite(none, ";"), "");
}

namespace {

class TNode : public TObject, public IOwnedObject {
public:
  explicit TNode(TObject* owner) : Owner(owner) {}
  TObject* GetOwner() const override { return Owner; }
  TObject* Owner;
};

class TForm : public TNode, public TInterfacedObject, public IProgressIndicator {
public:
  using TNode::TNode;
  void Start(const std::string&, int64_t, TIndicatorCounterStyle) override {}
  void Range(int64_t) override {}
  void Step(int64_t) override {}
  void Stop() override {}
};

} // namespace

TEST(Progress, FindsTheIndicatorUpTheOwners) {
  TForm* form = new TForm(nullptr);
  IRef<IProgressIndicator> hold(form);
  // Two hops to climb: child's owner is frame, and frame's owner is form.
  TNode frame(form), child(&frame);
  EXPECT_EQ(FindProgress(&child).get(), static_cast<IProgressIndicator*>(form));
  EXPECT_EQ(FindProgress(form).get(), static_cast<IProgressIndicator*>(form));
  TNode lonely(nullptr);
  EXPECT_FALSE(FindProgress(&lonely));
  EXPECT_FALSE(FindProgress(nullptr));
}
