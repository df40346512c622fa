/*
 * Drives a lookup combo box and its drop-down grid through their public calls and through
 * synthetic Qt events, in an offscreen application. The table of issuers owns a view sorted by
 * name, the combo is bound to that view, and the tests read back the combo's text, key, row and
 * change count. Derived fixtures add a made-up monitor for the drop-down tests and a beep counter
 * for the typing tests. Format settings, the screen provider and the beep hook live outside the
 * fixtures, so each teardown puts them back. The combo has to let go of the view before the table
 * is destroyed.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>
#include <QMoveEvent>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid/VekLookup.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/MessageBeep.h"
#include "platform/vcl/Screens.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

// Code (Int32 key), Name (Cyrillic), Volume (Int64 shown "#,##0"), Flag (Boolean), Day (Date)
std::unique_ptr<TVekTable> MakeIssuers() {
  // Sorted by name the rows stand as Без кода, Газпром, Лукойл, Сбербанк at positions 0 to 3, that
  // is codes null, 2, 3, 1. Many expectations below rest on this order, so a new row or a changed
  // name shifts them.
  auto t = std::make_unique<TVekTable>("Issuers");
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(32);
  // The mask asks for digit grouping, while the separator itself comes from the current format
  // settings: a comma in the invariant ones, U+00A0 in the Russian ones.
  t->Columns()->Add("Volume", dtInt64)->SetDisplayMask("#,##0");
  t->Columns()->Add("Flag", dtBoolean);
  t->Columns()->Add("Day", dtDate);
  t->Insert({1, "Сбербанк", int64_t(1234567), true, Null()});
  t->Insert({2, "Газпром", int64_t(42), false, Null()});
  t->Insert({3, "Лукойл", int64_t(9876543), true, Null()});
  // The null key and the zero volume are deliberate edge values: this is the row that an empty
  // numeric key has to find.
  t->Insert({Null(), "Без кода", int64_t(0), false, Null()});
  return t;
}

// Googletest builds a new fixture object for each test, so table, view and combo start fresh every
// time. The view is a plain pointer to an object reached through the table and must not be used
// once the table is reset.
struct LookupFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // Copied before a test can switch the global settings; TearDown writes the copy back so that a
  // Russian run does not leak into the next test.
  TFormatSettings saved = FormatSettings();
  std::unique_ptr<TVekTable> table = MakeIssuers();
  TVekView* view = table->Views()->Add("ByName", "Name", "");
  std::unique_ptr<TVekLookupCombo> combo = std::make_unique<TVekLookupCombo>();
  int changes = 0;
  void SetUp() override {
    // Counts deliveries from here on, binding included, which is why tests that check the count
    // set it to zero first.
    combo->OnChange = [this](QObject*) { ++changes; };
    combo->SetListSource(view);
    combo->SetKeyField("Code");
    combo->SetListFields("Name;Volume");
  }
  void TearDown() override {
    // The combo goes first because it is still bound to a view of the table.
    combo.reset();
    table.reset();
    FormatSettings() = saved;
  }
  std::string Text() const { return combo->text().toStdString(); }
  // Gives -1 for no row, so a comparison with an expected code fails cleanly instead of reading
  // through a null pointer.
  int CodeOf(TVekRecord* r) const { return r ? int(r->ValueN("Code").AsInteger()) : -1; }
};

// List index 0 shows the name, 1 the volume and -1 all list fields joined by a space. Dropping the
// thousands separators applies to a single shown column: with index -1 the text stays "Сбербанк
// 1,234,567" although the flag is false. U+00A0 takes two bytes in UTF-8, so both must go, or a
// stray byte would remain in "1234567". The expected literal is split after each \xA0 because a
// hex escape would otherwise swallow the digits that follow.
TEST_F(LookupFixture, EditTextFollowsTheChosenRow) {
  struct Case {
    const char* what;
    bool russian;
    int listIndex;
    bool thousands;
    Variant key;
    std::string text;
  } cases[] = {
      {"name", false, 0, false, 2, "Газпром"},
      {"both columns joined by a space", false, -1, false, 1, "Сбербанк 1,234,567"},
      {"thousands dropped", false, 1, false, 3, "9876543"},
      {"thousands kept", false, 1, true, 3, "9,876,543"},
      {"U+00A0 dropped whole", true, 1, false, 1, "1234567"},
      {"U+00A0 kept", true, 1, true, 1, "1\xC2\xA0" "234\xC2\xA0" "567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the key, since the text is formatted with the settings in force when it is built.
    FormatSettings() = c.russian ? TFormatSettings::Russian() : TFormatSettings::Invariant();
    combo->SetListIndex(c.listIndex);
    combo->SetThousands(c.thousands);
    combo->SetKeyValue(c.key);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(combo->GetKeyValue().AsInteger(), c.key.AsInteger());
    EXPECT_EQ(CodeOf(combo->CurrentRow()), int(c.key.AsInteger()));
  }
}

// Key 99 is in no row. The default style keeps it as free text, readable through GetValue, while
// the key value stays empty; the list style has no free text and shows nothing.
TEST_F(LookupFixture, MissingKeyPerStyle) {
  combo->SetKeyValue(99);
  EXPECT_TRUE(combo->GetKeyValue().IsEmpty());
  EXPECT_EQ(Text(), "99");
  EXPECT_EQ(combo->GetValue().AsString(), "99");
  EXPECT_EQ(combo->RowIndex(), -1);
  combo->SetStyle(lcsDropDownList);
  combo->SetKeyValue(99);
  EXPECT_TRUE(combo->GetKeyValue().IsEmpty());
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(combo->GetValue().AsString(), "");
}

TEST_F(LookupFixture, EmptyNumericKeyIsSearchedAsNull) {
  // Code is an Int32 column and an empty string is no number, so the search runs for null and
  // lands on the row without a code.
  combo->SetKeyValue(Variant::FromString(""));
  ASSERT_NE(combo->CurrentRow(), nullptr);
  EXPECT_EQ(Text(), "Без кода");
  EXPECT_TRUE(combo->GetKeyValue().IsNull());
}

TEST_F(LookupFixture, RowIndexHintIsTriedFirstAndIgnoredOutOfRange) {
  // Position 2 is the right row for key 3; 0, 1 and 3 are valid positions of other rows, and -5
  // and 100 lie outside the four rows. A hint may speed up the search but must not change its
  // result.
  for (int hint : {-5, 0, 1, 2, 3, 100}) {
    SCOPED_TRACE(hint);
    // Moves to another row first, so that setting key 3 is a real change on each pass.
    combo->SetKeyValue(2);
    combo->RowIndexHint = hint;
    combo->SetKeyValue(3);
    EXPECT_EQ(Text(), "Лукойл");
    // A hint serves one search and is then reset to -1, so it cannot affect a later key.
    EXPECT_EQ(combo->RowIndexHint, -1);
  }
}

TEST_F(LookupFixture, CheckedRowsMakeTheText) {
  // Check boxes force the list style, because the text is then composed from the checked rows and
  // cannot be typed.
  combo->SetCheckBoxes(true);
  EXPECT_EQ(combo->Style(), lcsDropDownList);
  auto check = [&](std::vector<int> codes) {
    combo->CheckList()->Clear();
    for (int code : codes)
    {
      Variant v(code);
      // Find gives a position in the view and Items turns it into the record that the check list
      // holds.
      combo->CheckList()->Append(view->Records().Items(view->Find(&v, 0, "Code")));
    }
    combo->SetKeyValue(codes.empty() ? Unassigned() : Variant(codes[0]));
  };
  // The format is used from two rows up: {1} gives the plain name, {1, 3} gives "2 chosen".
  // Without a format the rows are joined by commas in view order, not in the order of checking:
  // {1, 2} appends Сбербанк first, yet Газпром comes first in the text.
  struct Case {
    const char* what;
    std::vector<int> codes;
    const char* fmt;
    int listIndex;
    std::string text;
  } cases[] = {
      {"none", {}, "", 0, ""},
      {"one with a format", {1}, "%d chosen", 0, "Сбербанк"},
      {"two with a format", {1, 3}, "%d chosen", 0, "2 chosen"},
      {"two in view order", {1, 2}, "", 0, "Газпром,Сбербанк"},
      {"two, both columns", {1, 2}, "", -1, "Газпром 42,Сбербанк 1,234,567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combo->SetListIndex(c.listIndex);
    combo->SetMultiSelectFmt(c.fmt);
    check(c.codes);
    // Moves the format away from the wanted value and back, so the text must also come out right
    // when only the format changes. The detour is "x" for an empty format and an empty string for
    // the others.
    combo->SetMultiSelectFmt(c.fmt[0] ? "" : "x");
    combo->SetMultiSelectFmt(c.fmt);
    EXPECT_EQ(Text(), c.text);
  }
  combo->SetCheckBoxes(false);
  EXPECT_FALSE(combo->CheckBoxes());
}

// Numbers align right, booleans centre, text and dates left. With index -1 the joined text is
// left-aligned; index 7 is beyond the two fields, and the result is that of the first one, Volume.
TEST_F(LookupFixture, AutoAlignmentFollowsTheShownColumn) {
  struct Case {
    const char* fields;
    int listIndex;
    TAlignment alignment;
  } cases[] = {
      {"Name", 0, taLeftJustify},   {"Volume", 0, taRightJustify}, {"Flag", 0, taCenter},
      {"Day", 0, taLeftJustify},    {"Code", 0, taRightJustify},   {"Name;Volume", -1, taLeftJustify},
      {"Volume;Name", 7, taRightJustify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    combo->SetListIndex(c.listIndex);
    combo->SetListFields(c.fields);
    EXPECT_EQ(combo->Alignment(), c.alignment);
  }
}

TEST_F(LookupFixture, UnknownFieldLeavesTheComboInactive) {
  combo->SetKeyValue(1);
  EXPECT_TRUE(combo->ListActive());
  // The setter throws, but the combo must stay usable: it goes inactive, disables its button and
  // drops the row chosen above.
  EXPECT_ANY_THROW(combo->SetKeyField("Nope"));
  EXPECT_FALSE(combo->ListActive());
  EXPECT_FALSE(combo->Button()->isEnabled());
  EXPECT_EQ(combo->RowIndex(), -1);
  // The key field is repaired before the list fields are broken. Since a valid field list alone
  // reactivates the combo below, the repaired key field must have survived the exception.
  EXPECT_ANY_THROW(combo->SetKeyField("Code"); combo->SetListFields("Name;Nope"));
  EXPECT_FALSE(combo->ListActive());
  combo->SetListFields("Name");
  EXPECT_TRUE(combo->ListActive());
  EXPECT_TRUE(combo->Button()->isEnabled());
  EXPECT_EQ(combo->PopupGrid()->VekColumns().Count(), 1);
}

// An interfaced object that implements nothing beyond its base, used as a column renderer to make
// binding throw.
class NotARender : public TInterfacedObject {};

// Binding is all or nothing: after the exception neither the combo nor its grid may hold the view.
// Clearing the renderer and binding again then succeeds with the key field that was set
// beforehand.
TEST_F(LookupFixture, FailedBindingLeavesTheComboUnbound) {
  TVekLookupCombo other;
  other.SetKeyField("Code");
  table->Columns()->Names("Name")->Renderer = IRef<IInterface>(new NotARender);
  EXPECT_ANY_THROW(other.SetListSource(view));
  EXPECT_EQ(other.GetListSource(), nullptr);
  EXPECT_EQ(other.PopupGrid()->GetView(), nullptr);
  EXPECT_FALSE(other.ListActive());
  EXPECT_FALSE(other.Button()->isEnabled());
  table->Columns()->Names("Name")->Renderer = nullptr;
  other.SetListSource(view);
  EXPECT_TRUE(other.ListActive());
}

TEST_F(LookupFixture, ListLabelsCaptionTheDropDownColumns) {
  // One label for two fields: the second column gets an empty caption but keeps its mapping to
  // Volume.
  combo->SetListLabels("Эмитент");
  ASSERT_EQ(combo->PopupGrid()->VekColumns().Count(), 2);
  EXPECT_EQ(combo->PopupGrid()->VekColumns()[0]->Caption(), "Эмитент");
  EXPECT_EQ(combo->PopupGrid()->VekColumns()[1]->Caption(), "");
  EXPECT_EQ(combo->PopupGrid()->VekColumns()[1]->Mapping(), "Volume");
}

TEST_F(LookupFixture, ChangeIsDelayedWhileTypingAndAtOnceForExactRows) {
  combo->show();
  combo->ChangeDelay = 500;
  changes = 0;
  combo->SetKeyValue(1);
  EXPECT_EQ(changes, 1) << "an exact row is delivered at once";
  combo->clear();
  changes = 0;
  QElapsedTimer sinceLast;
  // These digits match no code and no name, so the text stays free and its change is delayed. The
  // 60 ms pauses are well below the 500 ms delay, and each key has to restart the timer.
  for (char ch : {'7', '8', '9'}) {
    QTest::keyClick(combo.get(), ch);
    sinceLast.start();
    QTest::qWait(60);
  }
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(combo->ChangeTimer());
  while (changes == 0 && sinceLast.elapsed() < 3000)
    QTest::qWait(10);
  EXPECT_EQ(changes, 1);
  // Without a restart the timer would fire about 500 ms after the first key, some 380 ms after the
  // last. The bound is 450 and not 500 because the stopwatch starts just after the key was handled
  // and timers are not exact.
  EXPECT_GE(sinceLast.elapsed(), 450);
  // Waits longer than one full delay to show that the timer does not fire a second time.
  QTest::qWait(600);
  EXPECT_EQ(changes, 1);
  changes = 0;
  combo->ChangeDelay = 0;
  QTest::keyClick(combo.get(), '1');
  EXPECT_EQ(changes, 1) << "no delay: at once";
}

// Three key changes inside one batch add up to a single delivery when the batch is left.
TEST_F(LookupFixture, ChangeBatchesDeliverOnce) {
  changes = 0;
  combo->BeginChanges();
  combo->SetKeyValue(1);
  combo->SetKeyValue(2);
  combo->SetKeyValue(3);
  EXPECT_EQ(changes, 0);
  combo->LeaveChanges();
  EXPECT_EQ(changes, 1);
  combo->SetKeyValue(3);
  EXPECT_EQ(changes, 1) << "the same row is no change";
}

TEST_F(LookupFixture, ChosenRowFollowsTheView) {
  combo->SetKeyValue(3); // Лукойл: second by name
  ASSERT_EQ(CodeOf(view->Records().Items(combo->RowIndex())), 3);
  int before = combo->RowIndex();
  changes = 0;
  // Both new names begin with А and sort before the other rows, so Лукойл moves from position 2 to
  // 4. The chosen record is the same, hence no change is delivered and the text stays.
  table->Insert({10, "Аэрофлот", int64_t(1), false, Null()});
  table->Insert({11, "Алроса", int64_t(1), false, Null()});
  EXPECT_EQ(combo->RowIndex(), before + 2);
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 3);
  EXPECT_EQ(CodeOf(view->Records().Items(combo->RowIndex())), 3);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Text(), "Лукойл");

  combo->SetStyle(lcsDropDownList);
  changes = 0;
  // Deleting the chosen record does count as a change: the combo drops the row, its key and, in
  // the list style, its text, and reports this once.
  combo->CurrentRow()->Delete();
  EXPECT_EQ(combo->RowIndex(), -1);
  EXPECT_EQ(combo->CurrentRow(), nullptr);
  EXPECT_TRUE(combo->GetKeyValue().IsEmpty());
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(changes, 1);
}

} // namespace

namespace {

// 10 rows of 20 pixels under a 20-pixel header
int Rows(int n) { return 20 + 20 * n; }

// At the bottom 80 pixels remain below, too few for the 180 needed, while 700 are free above. In
// the tight case 530 pixels hold 25 rows (520), and the list is cut but stays below. With 180
// pixels left only 8 of 30 rows would fit, under a third, so it goes above with 29 rows in 600
// pixels. Sideways, a left edge of 900 with width 250 would end at 1150 and is moved to 750, and a
// width of 1200 is cut to 1000. daRight lines up the right edges: 500 - 300 = 200.
TEST(PlaceDropDown, FitsTheWorkArea) {
  const TRect work{0, 0, 1000, 800};
  struct Case {
    const char* what;
    TRect combo;
    int width;
    TDropDownAlign align;
    int count;
    TRect bounds;
    int rows;
    bool up;
  } cases[] = {
      {"below", {100, 100, 300, 120}, 200, daLeft, 8, {100, 120, 300, 300}, 8, false},
      {"at the bottom: above", {100, 700, 300, 720}, 200, daLeft, 8, {100, 520, 300, 700}, 8, true},
      {"tight: fewer rows below", {100, 250, 300, 270}, 200, daLeft, 30, {100, 270, 300, 790}, 25, false},
      {"never fewer than a third: above, cut", {100, 600, 300, 620}, 200, daLeft, 30, {100, 0, 300, 600}, 29, true},
      {"a third still fits below", {100, 380, 300, 400}, 200, daLeft, 30, {100, 400, 300, 800}, 19, false},
      {"right edge", {900, 100, 1000, 120}, 250, daLeft, 2, {750, 120, 1000, 180}, 2, false},
      {"wider than the screen", {0, 100, 100, 120}, 1200, daLeft, 2, {0, 120, 1000, 180}, 2, false},
      {"daRight", {400, 100, 500, 120}, 300, daRight, 2, {200, 120, 500, 180}, 2, false},
      {"daCenter", {400, 100, 500, 120}, 300, daCenter, 2, {300, 120, 600, 180}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDropDownPlace p = PlaceDropDown(c.combo, c.width, c.align, work, c.count, Rows);
    EXPECT_EQ(p.Bounds, c.bounds);
    EXPECT_EQ(p.Count, c.rows);
    EXPECT_EQ(p.DroppedUp, c.up);
  }
}

// Adds a fixed monitor and a visible, focused combo, so drop-down placement and key handling do
// not depend on the machine that runs the tests.
struct DropDownFixture : LookupFixture {
  void SetUp() override {
    LookupFixture::SetUp();
    SetScreenProvider([] {
      TMonitorInfo m;
      m.BoundsRect = {0, 0, 1000, 800};
      m.WorkareaRect = {0, 0, 1000, 760};
      m.Primary = true;
      return std::vector<TMonitorInfo>{m};
    });
    combo->setGeometry(100, 100, 150, 24);
    combo->show();
    combo->activateWindow();
    combo->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Without this the made-up monitor would stay in force for later tests.
    SetScreenProvider({});
    LookupFixture::TearDown();
  }
};

// A width of -1 takes the larger of the combo's 150 pixels and what the grid wants, 0 takes the
// combo's width, and a positive number is used as it is.
TEST_F(DropDownFixture, WidthRules) {
  combo->SetListFields("Name");
  int desired = std::max(150, combo->PopupGrid()->DesiredWidth());
  for (auto [setting, width] : {std::pair{-1, desired}, {0, 150}, {200, 200}}) {
    SCOPED_TRACE(setting);
    combo->DropDownWidth = setting;
    combo->DropDown();
    ASSERT_TRUE(combo->IsDropped());
    EXPECT_EQ(combo->PopupGrid()->width(), width);
    combo->CloseUp(false);
    EXPECT_FALSE(combo->PopupGrid()->isVisible());
  }
}

TEST_F(DropDownFixture, EnterAcceptsEscapeAndClickOutsideDoNot) {
  int closes = 0;
  bool accepted = false;
  combo->OnCloseUp = [&](QObject*, bool Accept) {
    ++closes;
    accepted = Accept;
  };
  combo->SetKeyValue(2); // Газпром, first by name
  combo->DropDown();
  ASSERT_TRUE(combo->IsDropped());
  EXPECT_EQ(combo->PopupGrid()->FocusedCell.Y, combo->RowIndex());
  // The popup never takes the focus, so the keys below go to the combo, which has to pass them on
  // to the open list.
  EXPECT_TRUE(combo->PopupGrid()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  QTest::keyClick(combo.get(), Qt::Key_Down);
  // Row and position must agree even while the list is open and the choice is not yet accepted.
  EXPECT_EQ(combo->CurrentRow(), view->Records().Items(combo->RowIndex()));
  QTest::keyClick(combo.get(), Qt::Key_Return);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Text(), "Лукойл");

  // Down moves on to Сбербанк, but Escape must bring back Лукойл, the row chosen when the list
  // opened.
  combo->DropDown();
  QTest::keyClick(combo.get(), Qt::Key_Down);
  QTest::keyClick(combo.get(), Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_FALSE(accepted);
  EXPECT_EQ(Text(), "Лукойл");
  EXPECT_EQ(closes, 2);
}

// The focused cell is the name in the chosen row, so the copied text has no volume in it.
TEST_F(DropDownFixture, CopyWhileOpenTakesTheFocusedCell) {
  combo->SetListFields("Name;Volume");
  combo->SetKeyValue(1);
  combo->DropDown();
  QTest::keyClick(combo.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Сбербанк");
  combo->CloseUp(false);
}

// A form with a bound combo (Сбербанк chosen) and another edit to take the focus.
struct TComboForm {
  // Members are initialised in the order of declaration, and a QWidget may not be created before
  // the application exists, so this one has to stay ahead of the form.
  bool started = (InitOffscreenApplication(), true); // the application before the first widget
  std::unique_ptr<TVekTable> table = MakeIssuers();
  QWidget form;
  TVekLookupCombo* combo;
  QLineEdit* other;
  explicit TComboForm(int comboWidth) {
    TVekView* view = table->Views()->Add("ByName", "Name", "");
    form.setGeometry(50, 50, 400, 300);
    // Both children belong to the form, which deletes them; the pointers here do not own anything.
    combo = new TVekLookupCombo(&form);
    other = new QLineEdit(&form);
    combo->setGeometry(10, 10, comboWidth, 24);
    other->setGeometry(10, 100, 150, 24);
    combo->SetListSource(view);
    combo->SetKeyField("Code");
    combo->SetListFields("Name");
    combo->SetKeyValue(1);
    form.show();
  }
  // The destructor body runs before any member is destroyed, so the combo leaves the view while
  // table and form both still exist.
  ~TComboForm() { combo->SetListSource(nullptr); }
};

TEST(LookupOutside, PressMoveAndDeactivationCloseWithoutAccepting) {
  TComboForm f(150);
  QWidget& form = f.form;
  TVekLookupCombo* combo = f.combo;
  QLineEdit* other = f.other;
  combo->setFocus();
  std::vector<bool> accepts;
  combo->OnCloseUp = [&](QObject*, bool Accept) { accepts.push_back(Accept); };
  combo->DropDown();
  // The press goes to another widget of the form. It may take the focus along, so the focus is set
  // back before the list is opened again.
  QTest::mousePress(other, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(combo->IsDropped());
  combo->setFocus();
  combo->DropDown();
  QMoveEvent move(QPoint(60, 60), QPoint(50, 50));
  // The events are sent directly; the form itself neither moves nor loses activation, which keeps
  // the test independent of a window manager.
  QApplication::sendEvent(&form, &move);
  EXPECT_FALSE(combo->IsDropped());
  combo->DropDown();
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(&form, &deactivate);
  EXPECT_FALSE(combo->IsDropped());
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(accepts, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(combo->text().toStdString(), "Сбербанк");
}

TEST_F(DropDownFixture, ClickingARowKeepsTheFocusInTheEdit) {
  combo->DropDown();
  TVekPopupGrid* g = combo->PopupGrid();
  ASSERT_TRUE(g->isVisible());
  // The height for zero rows is what lies above the first row; one row and a half further down is
  // the middle of the second row, position 1 in the view.
  int y = g->GetDesiredHeight(0) + g->DefaultRowHeight + g->DefaultRowHeight / 2;
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(10, y));
  EXPECT_FALSE(g->hasFocus());
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(CodeOf(combo->CurrentRow()), CodeOf(view->Records().Items(1)));
}

} // namespace

namespace {

struct TypingFixture : LookupFixture {
  int beeps = 0;
  void SetUp() override {
    LookupFixture::SetUp();
    combo->SetListFields("Name");
    // The hook captures this fixture, so it must be cleared in TearDown before the fixture goes
    // away.
    SetMessageBeepHook([this](unsigned) { ++beeps; });
    combo->show();
    combo->setFocus();
  }
  void TearDown() override {
    SetMessageBeepHook({});
    LookupFixture::TearDown();
  }
  // key presses carrying each character (QTest's key tables know ASCII only)
  void Type(const char* Utf8) {
    for (QChar ch : QString::fromUtf8(Utf8)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(combo.get(), &press);
    }
  }
  std::string Selected() const { return combo->selectedText().toStdString(); }
};

// Typing "Г" finds Газпром and selects the added tail, so the next letter replaces it. With
// LocateKeys a typed "1" is taken as code 1 and gives Сбербанк with nothing selected; without it
// the digit is free text.
TEST_F(TypingFixture, DropDownStyleCompletesAndKeepsFreeText) {
  struct Case {
    const char* what;
    bool locateKeys;
    const char* typed;
    std::string text, selected;
    int code; // -1: no row
    std::string value;
  } cases[] = {
      {"completed tail selected", true, "Г", "Газпром", "азпром", 2, ""},
      {"two letters", true, "Лу", "Лукойл", "койл", 3, ""},
      {"no row: free text", true, "Xy", "Xy", "", -1, "Xy"},
      {"a key typed with LocateKeys", true, "1", "Сбербанк", "", 1, ""},
      {"a key typed without LocateKeys", false, "1", "1", "", -1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combo->LocateKeys = c.locateKeys;
    combo->SetKeyValue(Unassigned());
    // Free text can remain without a chosen row, so the field is cleared as well as the key before
    // each case.
    combo->clear();
    Type(c.typed);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(CodeOf(combo->CurrentRow()), c.code);
    if (c.code < 0) {
      EXPECT_EQ(combo->GetValue().AsString(), c.value);
    }
  }
}

TEST_F(TypingFixture, ListStyleBeepsAndBacksUp) {
  combo->SetStyle(lcsDropDownList);
  Type("Г");
  EXPECT_EQ(Text(), "Газпром");
  EXPECT_EQ(Selected(), "азпром");
  EXPECT_EQ(beeps, 0);
  // The letter would replace the selected tail and make "ГЫ", which begins no name. The text and
  // the selection stay as they were, so "аз" can then continue from "Г".
  Type("Ы");
  EXPECT_EQ(beeps, 1) << "no row continues the text";
  EXPECT_EQ(Text(), "Газпром");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 2);
  Type("аз");
  EXPECT_EQ(Selected(), "пром");
  // The typed part shrinks from "Газ" to "Га" and the name is completed again. The two backspaces
  // further down go to "Г" and then to nothing.
  QTest::keyClick(combo.get(), Qt::Key_Backspace);
  EXPECT_EQ(Text(), "Газпром");
  EXPECT_EQ(Selected(), "зпром") << "a backspace reaches one more character back";
  QTest::keyClick(combo.get(), Qt::Key_Backspace);
  QTest::keyClick(combo.get(), Qt::Key_Backspace);
  EXPECT_EQ(Text(), "") << "a backspace at the first character clears the choice";
  EXPECT_TRUE(combo->GetKeyValue().IsEmpty());

  combo->SetKeyValue(3);
  combo->SelectAll();
  QTest::keyClick(combo.get(), Qt::Key_Delete);
  EXPECT_EQ(Text(), "") << "delete over the whole text clears";
  EXPECT_TRUE(combo->GetKeyValue().IsEmpty());

  QApplication::clipboard()->setText(QString::fromUtf8("Сб"));
  QTest::keyClick(combo.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "Сбербанк");
  QApplication::clipboard()->setText(QString::fromUtf8("Щ"));
  combo->SelectAll();
  QTest::keyClick(combo.get(), Qt::Key_V, Qt::ControlModifier);
  // The count runs through the whole test: one beep for "Ы" and one for the refused paste.
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(Text(), "Сбербанк");
  combo->SelectAll();
  QTest::keyClick(combo.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Сбербанк");
  EXPECT_EQ(Text(), "");
}

TEST_F(TypingFixture, ListStyleMenuPasteGoesThroughTheRules) {
  combo->SetStyle(lcsDropDownList);
  // the context menu's paste and a middle-click paste edit without a key
  auto paste = [&](const char* Utf8) {
    QApplication::clipboard()->setText(QString::fromUtf8(Utf8));
    combo->SelectAll();
    combo->paste();
    // Lets queued work finish before the text is checked.
    QApplication::processEvents();
  };
  paste("Лук");
  EXPECT_EQ(Text(), "Лукойл");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 3);
  // No name begins with this text, so the earlier row returns in full, with one beep.
  paste("Щит");
  EXPECT_EQ(Text(), "Лукойл");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 3);
  EXPECT_EQ(beeps, 1);
}

TEST_F(TypingFixture, UpAndDownStepThroughTheClosedList) {
  QTest::keyClick(combo.get(), Qt::Key_Down);
  EXPECT_EQ(Text(), "Без кода");
  QTest::keyClick(combo.get(), Qt::Key_Down);
  EXPECT_EQ(Text(), "Газпром");
  // Газпром moves from position 1 to 2. A step from the old position would land on Газпром again;
  // a step from the row itself reaches Лукойл at 3.
  table->Insert({10, "Аэрофлот", int64_t(1), false, Null()});
  QTest::keyClick(combo.get(), Qt::Key_Down);
  EXPECT_EQ(Text(), "Лукойл") << "the step starts from the chosen row, not its old position";
  QTest::keyClick(combo.get(), Qt::Key_Up);
  QTest::keyClick(combo.get(), Qt::Key_Up);
  QTest::keyClick(combo.get(), Qt::Key_Up);
  // Three steps up already reach the first row; the fourth shows that the list stops there and
  // does not wrap around.
  QTest::keyClick(combo.get(), Qt::Key_Up);
  EXPECT_EQ(Text(), "Аэрофлот");
}

} // namespace

namespace {

TEST_F(LookupFixture, EmptyTextHintIsPaintedGreyWithoutFocus) {
  combo->setGeometry(0, 0, 160, 24);
  combo->SetEmptyText("Эмитент");
  QImage without = combo->grab().toImage();
  auto greyPixels = [](const QImage& img, int right) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < right; ++x) {
        QColor c = img.pixelColor(x, y);
        // Takes near-neutral pixels darker than the background: red under 200, with green and blue
        // less than 16 away from it. White at 255 is left out.
        if (c.red() < 200 && std::abs(c.red() - c.blue()) < 16 && std::abs(c.red() - c.green()) < 16)
          ++n;
      }
    return n;
  };
  // Stops at the right end of the edit area so that the drop-down button adds nothing to the
  // count.
  const int right = combo->CalcEditRect().Right - 1;
  EXPECT_GT(greyPixels(without, right), 20);
  combo->SetKeyValue(1);
  QImage with = combo->grab().toImage();
  // Both images are already taken, so this does not affect the comparison.
  combo->SetEmptyText("");
  EXPECT_NE(with, without);
  const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(dir);
  // Kept for viewing by eye; the test does not depend on whether the file could be written.
  without.save(dir + "/lookupEmptyText.png");
}

} // namespace

namespace {

TEST_F(LookupFixture, SortableHeaderAndDropDownCountSettings) {
  TVekPopupGrid* g = combo->PopupGrid();
  // Counts the grid columns whose clickable bit is set; it reads the grid anew on each call, so it
  // also sees rebuilt columns.
  auto clickable = [&] {
    int n = 0;
    for (int i = 0; i < g->VekColumns().Count(); ++i)
      n += (g->VekColumns()[i]->Options() & ColumnOption(vcoClickable)) != 0;
    return n;
  };
  EXPECT_TRUE(combo->ColumnsHeader());
  EXPECT_FALSE(combo->Sortable());
  EXPECT_TRUE(g->Options() & GridOption(vgoHideSort));
  EXPECT_EQ(clickable(), 0);
  combo->SetSortable(true);
  EXPECT_FALSE(g->Options() & GridOption(vgoHideSort));
  EXPECT_EQ(clickable(), 2);
  combo->SetListFields("Name;Volume;Day"); // rebuilt columns keep the setting
  EXPECT_EQ(clickable(), 3);
  combo->SetSortable(false);
  EXPECT_EQ(clickable(), 0);
  combo->SetColumnsHeader(false);
  EXPECT_FALSE(combo->ColumnsHeader());
  EXPECT_FALSE(g->Header().Has(vhoVisible));

  // the count follows the list's rows while it is above the program's count
  struct Case {
    int set;
    int count;
  } cases[] = {{2, 4}, {6, 6}, {0, 4}};
  // The table has four rows, so the automatic count is the larger of 4 and the set number: 2 gives
  // 4, 6 stays 6, 0 gives 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    combo->SetAutoDropDownCount(false);
    combo->SetDropDownCount(c.set);
    combo->SetAutoDropDownCount(true);
    EXPECT_EQ(combo->DropDownCount(), c.count);
  }
  combo->SetAutoDropDownCount(false);
  combo->SetDropDownCount(2);
  combo->SetKeyField("");
  combo->SetAutoDropDownCount(true);
  EXPECT_EQ(combo->DropDownCount(), 2); // no key field: the rows do not count
}

TEST_F(TypingFixture, ListStyleMenuCutDeleteAndPasteUseTheRowRules) {
  combo->SetStyle(lcsDropDownList);
  combo->SetKeyValue(1); // Сбербанк
  QApplication::processEvents();
  auto trigger = [&](const char* Name) {
    // The menu belongs to the caller and is built anew for each action. ASSERT and FAIL leave this
    // lambda only, so after a failure the test body runs on.
    std::unique_ptr<QMenu> menu(combo->CreateEditMenu());
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String(Name)) {
        ASSERT_TRUE(a->isEnabled()) << Name;
        a->trigger();
        QApplication::processEvents();
        return;
      }
    FAIL() << "no menu item " << Name;
  };
  // deleting the completed tail locates the rest again
  combo->setSelection(2, 6);
  trigger("edit-delete");
  EXPECT_EQ(Text(), "Сбербанк");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 1);
  EXPECT_EQ(Selected(), "ербанк");
  // cutting the whole text clears the choice and keeps the text on the clipboard
  combo->SelectAll();
  trigger("edit-cut");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(combo->CurrentRow(), nullptr);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Сбербанк");
  QApplication::clipboard()->setText(QString::fromUtf8("Газ"));
  trigger("edit-paste");
  EXPECT_EQ(Text(), "Газпром");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 2);
  combo->SelectAll();
  QApplication::clipboard()->setText(QString::fromUtf8("Щит"));
  trigger("edit-paste");
  EXPECT_EQ(Text(), "Газпром");
  EXPECT_EQ(beeps, 1);
}

// The cut goes to the clipboard, and the remaining "Газ" is not completed again, unlike after a
// deletion in the list style: here it stays as free text without a row.
TEST_F(TypingFixture, ShiftDeleteInTheDropDownStyleCutsAndLocates) {
  combo->SetKeyValue(2); // Газпром
  combo->setSelection(3, 4);
  QTest::keyClick(combo.get(), Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(Text(), "Газ");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "пром");
  EXPECT_EQ(combo->CurrentRow(), nullptr); // no row is named "Газ" and it is no code
}

TEST_F(TypingFixture, DroppedTextGoesThroughTheRules) {
  // Plays the whole sequence of enter, move and drop, as a real drag would. The mime data is a
  // local that outlives all three events, which carry only a pointer to it.
  auto drop = [&](const char* Utf8) {
    QMimeData data;
    data.setText(QString::fromUtf8(Utf8));
    const QPointF at(4, combo->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(combo.get(), &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(combo.get(), &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(combo.get(), &dropped);
    QApplication::processEvents();
  };
  combo->SetStyle(lcsDropDownList);
  combo->SetKeyValue(1);
  combo->SelectAll();
  drop("Щит");
  EXPECT_EQ(Text(), "Сбербанк");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 1);
  EXPECT_EQ(beeps, 1);
  combo->SetStyle(lcsDropDown);
  combo->SetKeyValue(Unassigned());
  combo->clear();
  // The field is empty, so the dropped text is a complete name and chooses its row.
  drop("Лукойл");
  EXPECT_EQ(CodeOf(combo->CurrentRow()), 3);
}

TEST(LookupPress, AnUnfocusedComboTakesTheFocusInsteadOfTheEdit) {
  TComboForm f(200);
  TVekLookupCombo* combo = f.combo;
  QLineEdit* other = f.other;
  // Focus checks need an active window, so the form is activated before the other edit takes the
  // focus.
  f.form.activateWindow();
  other->setFocus();
  QApplication::processEvents();
  const QPoint inText(12, 12);
  // the first press only focuses: the whole text stays selected
  QTest::mousePress(combo, Qt::LeftButton, {}, inText);
  QTest::mouseRelease(combo, Qt::LeftButton, {}, inText);
  EXPECT_TRUE(combo->hasFocus());
  EXPECT_EQ(combo->selectedText(), combo->text());
  // a focused drop-down style combo gives the press to the edit: the caret is placed
  QTest::mouseClick(combo, Qt::LeftButton, {}, inText);
  EXPECT_FALSE(combo->hasSelectedText());
  // the list style keeps its selection and opens the list on the same press
  combo->SetStyle(lcsDropDownList);
  // Takes the focus away again, so the next click meets an unfocused combo; the click after it
  // finds the list open and closes it.
  other->setFocus();
  QTest::mouseClick(combo, Qt::LeftButton, {}, inText);
  EXPECT_TRUE(combo->hasFocus());
  EXPECT_TRUE(combo->IsDropped());
  QTest::mouseClick(combo, Qt::LeftButton, {}, inText);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(combo->selectedText(), combo->text());
}

} // namespace
