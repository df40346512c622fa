/*
 * Checks how colour entries, style sets, schemes and stylers hand values to each other and when
 * they report a change. Values run from a scheme's styles to the stylers bound to it, and from a
 * parent collection to one that borrows it. A value set on the receiving side wins until it is put
 * back to clDefault or reset. Several tests count OnChange calls, so the number of notifications
 * is part of the expected behaviour. Only the Stylers fixture starts the offscreen application.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "controls/style/VornaStyle.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class TTestStyler : public TVornaCustomStyler {
public:
  // Lets the target go while ReleaseTarget still dispatches to this class; once the base
  // destructor runs, the override can no longer be reached.
  ~TTestStyler() override { SetTarget(nullptr); }
  int Acquired = 0, Released = 0;

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override {
    return std::make_unique<TVornaSimpleStyles>(this);
  }
  void AcquireTarget() override { ++Acquired; }
  void ReleaseTarget() override { ++Released; }
};

// SetAvailable has to come before SetValue, because an entry ignores values that are not
// available. Leaving out fore passes clDefault, which counts as no fore colour.
TVornaColors* AddEntry(TVornaColorsCollection& items, const std::string& name, TColor back,
                       TColor fore = clDefault) {
  TVornaColors* e = items.Add();
  e->SetName(name);
  e->SetAvailable(Bit(vcvBackColor) | Bit(vcvForeColor));
  e->SetValue(vcvBackColor, back);
  e->SetValue(vcvForeColor, fore);
  return e;
}

TEST(ColorEntries, ValuesAgainstTheOrigin) {
  TVornaColorsCollection parent, child;
  AddEntry(parent, "Up", clGreen, clBlack);
  AddEntry(parent, "Down", clRed);
  // Borrowing fills the empty child with one entry for each of the parent's two, each linked to
  // its namesake through Origin().
  child.Borrow(&parent);
  ASSERT_EQ(child.Count(), 2);
  TVornaColors* up = child.Find("Up");
  TVornaColors* down = child.Names("Down");
  EXPECT_EQ(up->Origin(), parent.Find("Up"));
  EXPECT_EQ(child.Find("up"), nullptr); // names compare exactly
  // borrowed values equal the origin's: not customised
  EXPECT_EQ(up->GetValue(vcvBackColor), clDefault);
  EXPECT_FALSE(up->Customized());
  EXPECT_FALSE(child.Customized());
  up->SetValue(vcvBackColor, clLime);
  EXPECT_EQ(up->GetValue(vcvBackColor), clLime);
  EXPECT_TRUE(up->Customized());
  // removing the origin's colour
  down->SetValue(vcvBackColor, clNone);
  EXPECT_EQ(down->GetValue(vcvBackColor), clNone);
  EXPECT_EQ(down->BackColor(), clRed); // the stored colour stays
  EXPECT_EQ(down->GetValue(vcvForeColor), clDefault);
  // For index 5 the two getters answer differently: clDefault from GetValue, clNone from GetColor.
  EXPECT_EQ(down->GetValue(5), clDefault);
  EXPECT_EQ(down->GetColor(5), clNone);
}

TEST(ColorEntries, SetValueNeedsAnAvailableValue) {
  TVornaColorsCollection items;
  TVornaColors* e = items.Add();
  int changes = 0;
  e->OnChange = [&] { ++changes; };
  // Nothing is available on a fresh entry, so this call neither stores the colour nor raises
  // OnChange.
  e->SetValue(vcvBackColor, clRed);
  EXPECT_EQ(e->Specified(), 0);
  EXPECT_EQ(e->BackColor(), clDefault);
  EXPECT_EQ(changes, 0);
  e->SetAvailable(Bit(vcvForeColor));
  e->SetValue(vcvForeColor, clBlue);
  EXPECT_TRUE(e->HasForeColor());
  EXPECT_FALSE(e->HasBackColor());
  EXPECT_TRUE(e->Customized());
  // Setting clDefault takes the value back, so the entry no longer counts as customised.
  e->SetValue(vcvForeColor, clDefault);
  EXPECT_FALSE(e->HasForeColor());
  EXPECT_FALSE(e->Customized());
}

TEST(ColorEntries, CaptionIsStoredOnlyWhenItDiffersFromTheName) {
  TVornaColorsCollection items;
  TVornaColors* e = items.Add();
  // Without a name the entry shows its class name.
  EXPECT_EQ(e->DisplayName(), "TVornaColors");
  e->SetName("Bid");
  // A caption equal to the name is stored as an empty string, and Caption() falls back to the
  // name.
  e->SetCaption("Bid");
  EXPECT_EQ(e->StoredCaption(), "");
  EXPECT_EQ(e->Caption(), "Bid");
  e->SetCaption("Buy orders");
  EXPECT_EQ(e->StoredCaption(), "Buy orders");
  EXPECT_EQ(e->DisplayName(), "Bid");
}

TEST(ColorEntries, EffectiveColoursInherit) {
  TVornaSimpleScheme scheme;
  TVornaCustomStyles& s = scheme.Styles();
  s.SetColor(clWhite);
  s.Font().SetColor(clNavy);
  TVornaColorsCollection parent;
  TVornaColors* p = AddEntry(parent, "Row", clYellow);
  TVornaColors* e = AddEntry(s.Items(), "Row", clDefault);
  // The entry has no colours of its own: the back colour comes from p, and since p has no fore
  // colour either, that one comes from the style's font.
  e->Update(s, p);
  EXPECT_EQ(e->ActualBack, clYellow);
  EXPECT_EQ(e->ActualFore, clNavy);
  // Without a parent entry the back colour falls through to the style's own clWhite.
  e->Update(s, nullptr);
  EXPECT_EQ(e->ActualBack, clWhite);
  p->SetCaption("Rows");
  e->Update(s, p);
  EXPECT_EQ(e->Caption(), "Rows");
  TCanvas canvas;
  canvas.Brush().SetColor(clBlack);
  // The yellow back colour replaces the black brush; p has no fore colour, and the font reads
  // clWindowText.
  ApplyColors(canvas, *p);
  EXPECT_EQ(canvas.Brush().Color(), clYellow);
  EXPECT_EQ(canvas.Font().Color(), clWindowText);
}

TEST(Styles, BatchedChangesNotifyOnce) {
  TVornaSimpleScheme scheme;
  TVornaCustomStyles& s = scheme.Styles();
  int changes = 0;
  scheme.OnChange = [&] { ++changes; };
  s.BeginChanges();
  for (int i = 0; i < 10; ++i)
    s.SetColor(RGB(uint8_t(i), 0, 0));
  // A nested pair takes the depth from 1 to 2 and back to 1, so only the outer LeaveChanges
  // reports the ten colours and the font size, as one change.
  s.BeginChanges();
  s.Font().SetSize(12);
  s.LeaveChanges();
  EXPECT_EQ(changes, 0);
  s.LeaveChanges();
  EXPECT_EQ(changes, 1);
  s.LeaveChanges(); // unbalanced: ignored
  EXPECT_EQ(changes, 1);
  s.BeginChanges();
  s.LeaveChanges(); // nothing changed: no notification
  EXPECT_EQ(changes, 1);
  // ForceChanged notifies even though no value differs.
  s.ForceChanged();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(scheme.Modified());
}

TEST(Styles, ChangesMadeByHandlersAreSwallowed) {
  TVornaSimpleScheme scheme;
  TVornaCustomStyles& s = scheme.Styles();
  int changes = 0;
  // The handler changes the style it is being told about. The new colour is kept, but it raises no
  // second notification, so the handler does not call itself again.
  scheme.OnChange = [&] {
    ++changes;
    s.SetColor(clAqua);
  };
  s.SetColor(clRed);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s.Color(), clAqua);
}

TEST(Styles, OwnedValuesAndInheritance) {
  TVornaSimpleScheme scheme;
  TVornaCustomStyles& parent = scheme.Styles();
  EXPECT_EQ(parent.Color(), clWindow);
  EXPECT_TRUE(parent.HasColor() && parent.HasFont());
  TTestStyler styler;
  TVornaCustomStyles& own = styler.Styles();
  EXPECT_FALSE(own.Customized());
  own.SetColor(clRed);
  EXPECT_TRUE(own.HasColor());
  own.Update(&parent);
  EXPECT_EQ(own.Color(), clRed); // owned: kept
  // clDefault gives up ownership, so the next Update may overwrite the colour.
  own.SetColor(clDefault);
  EXPECT_FALSE(own.HasColor());
  own.Update(&parent);
  EXPECT_EQ(own.Color(), clWindow); // inherits again
  EXPECT_FALSE(own.HasColor());
  parent.Font().SetSize(14);
  own.Update(&parent);
  EXPECT_EQ(own.Font().Size(), 14);
  EXPECT_FALSE(own.HasFont());
  // Changing the style makes the whole font owned, including the size 14 inherited a moment ago.
  // The parent's later 9 therefore no longer arrives.
  own.Font().SetStyle(FontStyle(fsBold));
  EXPECT_TRUE(own.HasFont());
  parent.Font().SetSize(9);
  own.Update(&parent);
  EXPECT_EQ(own.Font().Size(), 14);
  EXPECT_TRUE(own.Customized());
}

TEST(Styles, AssignMatchesEntriesByName) {
  TVornaSimpleScheme a, b;
  AddEntry(a.Styles().Items(), "One", clRed);
  AddEntry(a.Styles().Items(), "Two", clBlue);
  AddEntry(b.Styles().Items(), "Two", clGreen);
  AddEntry(b.Styles().Items(), "Stale", clGreen);
  // Held across Assign to show that the entry with a matching name is the same object afterwards,
  // so pointers to it stay valid.
  TVornaColors* two = b.Styles().Items().Find("Two");
  int changes = 0;
  b.OnChange = [&] { ++changes; };
  // One is added, Two turns from green to blue and Stale is dropped, all within one notification.
  b.Styles().Assign(a.Styles());
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(b.Styles().Items().Count(), 2);
  EXPECT_EQ(b.Styles().Items().Find("Two"), two); // kept and updated
  EXPECT_EQ(two->BackColor(), clBlue);
  EXPECT_NE(b.Styles().Items().Find("One"), nullptr);
  EXPECT_EQ(b.Styles().Items().Find("Stale"), nullptr);
}

TEST(Styles, ResetBorrowsAgain) {
  TVornaSimpleScheme scheme;
  AddEntry(scheme.Styles().Items(), "Row", clYellow);
  TTestStyler styler;
  styler.Styles().Items().Borrow(&scheme.Styles().Items());
  styler.Styles().Items().Item(0)->SetValue(vcvBackColor, clRed);
  EXPECT_TRUE(styler.Styles().Customized());
  // Reset drops the red set here and takes the entry from the scheme's collection again, so Row is
  // yellow as in the origin.
  styler.Styles().Reset();
  EXPECT_FALSE(styler.Styles().Customized());
  EXPECT_EQ(styler.Styles().Items().Item(0)->BackColor(), clYellow);
}

class Stylers : public ::testing::Test {
protected:
  // Widgets need an application object, so it is set up once before the first test of this
  // fixture.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST_F(Stylers, SchemeChangesReachEveryBoundStyler) {
  TVornaSimpleScheme scheme;
  scheme.Name = "GridScheme";
  TTestStyler s1, s2;
  int c1 = 0, c2 = 0;
  s1.OnChange = [&] { ++c1; };
  s2.OnChange = [&] { ++c2; };
  // Binding applies the scheme's values at once and counts as one change for the styler.
  s1.SetScheme(&scheme);
  s2.SetScheme(&scheme);
  s1.SetScheme(&scheme); // unchanged: nothing
  EXPECT_EQ(scheme.Stylers().size(), 2u);
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(s1.Styles().Color(), clWindow);
  // Both counters go from 1 to 2: one for the binding, one for this change.
  scheme.Styles().SetColor(clYellow);
  EXPECT_EQ(s1.Styles().Color(), clYellow);
  EXPECT_EQ(s2.Styles().Color(), clYellow);
  EXPECT_EQ(c1, 2);
  EXPECT_EQ(c2, 2);
  s2.Styles().SetColor(clRed); // the styler's own value wins
  scheme.Styles().SetColor(clLime);
  EXPECT_EQ(s2.Styles().Color(), clRed);
  EXPECT_EQ(s1.Styles().Color(), clLime);
  s1.SetScheme(nullptr);
  EXPECT_EQ(scheme.Stylers().size(), 1u);
}

TEST_F(Stylers, RecallRestoresTheBackupAndReapplies) {
  TVornaSimpleScheme scheme;
  scheme.Styles().Font().SetSize(10);
  AddEntry(scheme.Styles().Items(), "Row", clYellow);
  // The backup holds the font size 10, the colour clWindow and the single yellow Row.
  scheme.Backup();
  TTestStyler s1, s2;
  s1.SetScheme(&scheme);
  s2.SetScheme(&scheme);
  scheme.Styles().SetColor(clRed);
  scheme.Styles().Font().SetSize(20);
  scheme.Styles().Items().Find("Row")->SetValue(vcvBackColor, clBlue);
  AddEntry(scheme.Styles().Items(), "Extra", clBlue);
  EXPECT_EQ(s1.Styles().Font().Size(), 20);
  // Recall also removes Extra, which was added after the backup, and the bound stylers follow
  // without being bound again.
  scheme.Recall();
  scheme.SetModified(false);
  EXPECT_EQ(scheme.Styles().Color(), clWindow);
  EXPECT_EQ(scheme.Styles().Font().Size(), 10);
  EXPECT_EQ(scheme.Styles().Items().Count(), 1);
  EXPECT_EQ(scheme.Styles().Items().Find("Row")->BackColor(), clYellow);
  for (auto* s : {&s1, &s2}) {
    EXPECT_EQ(s->Styles().Color(), clWindow);
    EXPECT_EQ(s->Styles().Font().Size(), 10);
  }
}

TEST_F(Stylers, TargetsAreInvalidatedAndLetGoWhenFreed) {
  TVornaSimpleScheme scheme;
  TTestStyler styler;
  styler.SetScheme(&scheme);
  auto* w = new QWidget;
  styler.SetTarget(w);
  EXPECT_EQ(styler.Acquired, 1);
  EXPECT_EQ(styler.Target(), w);
  int changes = 0;
  // Attached after SetTarget, so the count covers only what the widget's deletion raises.
  styler.OnChange = [&] { ++changes; };
  delete w;
  EXPECT_EQ(styler.Target(), nullptr);
  EXPECT_EQ(changes, 1);
  scheme.Styles().SetColor(clRed); // no target: still applies
  EXPECT_EQ(styler.Styles().Color(), clRed);
  QWidget w2;
  styler.SetTarget(&w2);
  styler.SetTarget(nullptr);
  // Only w2 went through ReleaseTarget. The widget that was deleted is forgotten without that
  // call, otherwise the count would be 2.
  EXPECT_EQ(styler.Released, 1);
}

TEST_F(Stylers, FreedSchemeUnbindsItsStylers) {
  TTestStyler styler;
  {
    // The scheme dies first here and must clear the styler's pointer to it; the second half tests
    // the other order, where the styler dies first and must leave the scheme's list.
    TVornaSimpleScheme scheme;
    styler.SetScheme(&scheme);
  }
  EXPECT_EQ(styler.Scheme(), nullptr);
  auto scheme = std::make_unique<TVornaSimpleScheme>();
  {
    TTestStyler gone;
    gone.SetScheme(scheme.get());
  }
  EXPECT_TRUE(scheme->Stylers().empty());
}

TEST_F(Stylers, AssignCopiesNameTagAndStyles) {
  TVornaSimpleScheme a, b;
  a.Name = "Charts";
  a.Tag = 3;
  a.SetCaption("Charts");
  EXPECT_EQ(a.StoredCaption(), "");
  a.SetCaption("Chart colours");
  EXPECT_EQ(a.Caption(), "Chart colours");
  a.Styles().SetColor(clTeal);
  b.Assign(a);
  EXPECT_EQ(b.Name, "Charts");
  EXPECT_EQ(b.Tag, 3);
  EXPECT_EQ(b.Styles().Color(), clTeal);
  // The separate caption of a is not carried over: b falls back to its name.
  EXPECT_EQ(b.Caption(), "Charts");
}

} // namespace
