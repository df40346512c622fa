/*
 * Checks the parameter objects that fill a task dialog with controls: their minimum sizes, their
 * text form, where they place controls and when they write values back. Some tests call a
 * parameter directly, expanding it on a plain host widget where a placement is wanted. Others run
 * TaskDialog with an answer hook, which finds the controls by object name, changes them and
 * returns the modal result. The variables given to a parameter by address belong to the test and
 * are compared after the dialog has ended.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "TaskDialogTestUtil.h"
#include "platform/rtl/Exception.h"

namespace {

using ParamsTest = TaskDialogTest;

// The filled radio groups fit 17 + 18 per rounded row: 4 rows give 89, 2 give 53, 3 give 71. An
// array adds its members' heights and 8 more, 21 + 15 + 8 = 44, and takes the widest width, 70.
// The group box adds 40 and 20 to that, giving 84 and 90. A split sums the higher half of each
// row: 21 for the first, 20 for the second, where a spacer of 8 stands beside the label.
TEST_F(ParamsTest, MinimumSizesWithoutAnOwnerForm) {
  std::string s;
  bool b = false;
  int i = 0;
  TDateTime t = 0;
  std::vector<std::string> lines{"A\tB"};
  struct TCase {
    const char* name;
    TDialogParameter* p;
    int h, w;
  } cases[] = {
      {"edit", new TdpEdit(&s, true), 21, 70},
      {"memo", new TdpMemo(&s, true, true), 76, 86},
      {"labeled edit", new TdpLabeledEdit(&s, "Name", true), 21, 100},
      {"check box", new TdpCheckbox("c", &b, true), 15, 50},
      {"radio group, 3 items, 1 column: round(3.5)", new TdpRadioGroup("g", "a\r\nb\r\nc", &i, true, 1), 89,
       30},
      {"radio group, 2 items: round(2.5) to even", new TdpRadioGroup("g", "a\r\nb", &i, true, 1), 53, 30},
      {"radio group, 5 items in 2 columns: round(2.75)", new TdpRadioGroup("g", "a\nb\nc\nd\ne", &i, true, 2),
       71, 60},
      {"radio group without items", new TdpRadioGroup("g", "", &i, true), 48, 30},
      {"list box", new TdpListBox("a\r\nb", &i, false, true), 70, 70},
      {"combo box", new TdpComboBox("a", "", &i, true), 21, 150},
      {"date", new TdpDateTime(&t, dtkDate), 21, 100},
      {"time", new TdpDateTime(&t, dtkTime), 21, 80},
      {"label", new TdpLabel("l"), 20, 50},
      {"list view", new TdpListView(&lines), 100, 300},
      {"spacer", new TdpSpacer, 8, 8},
      {"customizer", new TdpCustomizer(400, 200), 0, 0},
      {"array", new TDialogParameterArray({new TdpEdit(&s, true), new TdpCheckbox("c", &b, true)}), 44, 70},
      {"group box", new TdpGroupBox("g", {new TdpEdit(&s, true), new TdpCheckbox("c", &b, true)}), 84, 90},
      {"vertical split",
       new TdpVerticalSplit(0.5, {new TdpEdit(&s, true)},
                            {new TdpCheckbox("c", &b, true), new TdpLabel("l")}),
       16 + 21 + 20, 70},
      {"tab control", new TdpTabControl("A\r\nB", {new TdpEdit(&s, true), new TdpMemo(&s, true, false)}), 116,
       106},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The table holds raw pointers, so each turn takes over its outer object and deletes it even
    // when an expectation fails.
    std::unique_ptr<TDialogParameter> p(c.p);
    EXPECT_EQ(p->MinHeight(), c.h);
    EXPECT_EQ(p->MinWidth(), c.w);
  }
}

// With an owner form the real font is measured. The 40 letters are there to exceed the fixed
// minimum widths used without a form.
TEST_F(ParamsTest, TextWidthsComeFromTheOwnerForm) {
  QWidget form;
  QFontMetrics fm(form.font());
  bool b = false;
  std::string caption(40, 'W');
  TdpCheckbox check(caption, &b, true);
  check.SetOwnerForm(&form);
  EXPECT_EQ(check.MinWidth(), fm.horizontalAdvance(QString::fromStdString(caption)) + 24);
  int i = 0;
  TdpRadioGroup group("Caption", "a\r\n" + caption, &i, true, 2);
  group.SetOwnerForm(&form);
  // The widest item sets the width of both columns, so it counts twice, together with its 16 extra
  // pixels.
  EXPECT_EQ(group.MinWidth(), (fm.horizontalAdvance(QString::fromStdString(caption)) + 16) * 2);
  EXPECT_EQ(group.TextExtent("a\r\nb").cy, 2 * fm.height());
}

// Containers build their text from their members' text. The array puts a blank before each member,
// and a split writes the left text, a tab and the right text per row. In the split below l2 has no
// partner, so nothing follows its tab before l1 begins.
TEST_F(ParamsTest, TextForms) {
  bool yes = true, no = false;
  // Indexes are zero-based: the value 1 marks the second item, b.
  int two = 1;
  std::string value = "v";
  std::vector<std::string> lines{"A\tB", "1\t2"};
  struct TCase {
    const char* name;
    TDialogParameter* p;
    std::string expected;
  } cases[] = {
      {"ticked", new TdpCheckbox("Cap", &yes, true), "[X] Cap\r\n"},
      {"not ticked", new TdpCheckbox("Cap", &no, true), "[ ] Cap\r\n"},
      {"no Boolean", new TdpCheckbox("Cap", nullptr, true), "[?] Cap\r\n"},
      {"radio group: caption, then the items", new TdpRadioGroup("Pick", "a\r\nb", &two, true),
       "Pick\r\n ( )a\r\n (o)b\r\n"},
      {"list box", new TdpListBox("a\r\nb", &two, false, true), " a \r\n b \r\n"},
      {"combo box", new TdpComboBox("a\r\nb", "typed", &two, true), " typed\r\n"},
      {"label", new TdpLabel("x"), ""},
      {"labeled edit", new TdpLabeledEdit(&value, "Name", true), "Name\tv\r\n"},
      {"edit", new TdpEdit("shown"), "shown\r\n"},
      {"list view", new TdpListView(&lines), "A\tB\r\n1\t2\r\n"},
      {"array", new TDialogParameterArray({new TdpEdit("e"), new TdpCheckbox("c", &yes, true)}),
       " e\r\n [X] c\r\n"},
      {"group box", new TdpGroupBox("G", {new TdpEdit("e")}), "G\r\n e\r\n"},
      {"vertical split, last row first",
       new TdpVerticalSplit(0.5, {new TdpEdit("l1"), new TdpEdit("l2")}, {new TdpEdit("r1")}),
       "l2\r\n\t"
       "l1\r\n\tr1\r\n"},
      {"tab control", new TdpTabControl("One\r\nTwo", {new TdpEdit("a"), new TdpEdit("b")}),
       "<One>\r\na\r\n\r\n<Two>\r\nb\r\n\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TDialogParameter> p(c.p);
    EXPECT_EQ(p->ToText(), c.expected);
  }
}

// A dialog whose hook changes every control of a nested tree and answers.
void RunNested(int answer, std::string& text, bool& ticked, int& choice) {
  // The hook runs while the form and its controls still exist, so the edits are made on the real
  // widgets before the result is evaluated.
  SetModalAnswerHook([answer](TModalQuestion& q) {
    q.Form->findChild<QLineEdit*>("Edit")->setText("typed");
    q.Form->findChild<QCheckBox*>("CheckBox")->setChecked(true);
    q.Form->findChild<QListWidget*>("ListBox")->setCurrentRow(1);
    return answer;
  });
  auto* tree =
      new TdpGroupBox("Group", {new TdpEdit(&text, true),
                                new TdpVerticalSplit(0.5, {new TdpCheckbox("Tick", &ticked, true)},
                                                     {new TdpListBox("a\r\nb", &choice, false, true)})});
  TaskDialog("T", "", {mrOk, mrCancel}, {}, tree, nullptr, "Q");
}

// Only mrOk writes the values back. mrAbort is not even among the offered buttons and still leaves
// the variables alone, just like mrCancel.
TEST_F(ParamsTest, ValuesAreWrittenBackAfterOkOnlyNestedMembersToo) {
  for (int answer : {mrCancel, mrAbort, mrOk}) {
    SCOPED_TRACE(answer);
    std::string text = "old";
    bool ticked = false;
    // Neither a row nor the -1 of an empty selection, so an unwanted write would show.
    int choice = -5;
    RunNested(answer, text, ticked, choice);
    bool ok = answer == mrOk;
    EXPECT_EQ(text, ok ? "typed" : "old");
    EXPECT_EQ(ticked, ok);
    EXPECT_EQ(choice, ok ? 1 : -5);
  }
}

// The control's text does change here and the answer is OK, so the variable is kept because of the
// parameter's read-only state, not because of the answer.
TEST_F(ParamsTest, ReadOnlyParametersWriteNothing) {
  std::string text = "kept";
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* memo = q.Form->findChild<QPlainTextEdit*>("Memo");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(memo->isEnabled()); // scrollable and selectable
    memo->setPlainText("changed");
    return mrOk;
  });
  TaskDialog("T", "", {mrOk}, {}, new TdpMemo(&text, false, true), nullptr, "Q");
  EXPECT_EQ(text, "kept");
}

TEST_F(ParamsTest, AListBoxDoubleClickEndsTheDialog) {
  int index = -1;
  bool emptySpaceKeptItOpen = false;
  // No hook is set, so TaskDialog blocks in its own loop. The timer must be queued first and fires
  // once that loop runs.
  QTimer::singleShot(0, [&] {
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TTaskDialog" && w->isVisible()) form = w;
    ASSERT_NE(form, nullptr);
    auto* list = form->findChild<QListWidget*>("ListBox");
    EXPECT_EQ(list->currentRow(), -1);
    // Empty space (no item) first: nothing happens.
    emit list->itemDoubleClicked(nullptr);
    emptySpaceKeptItOpen = dynamic_cast<TVornaForm*>(form)->ModalResult() == mrNone;
    // Emitting the signal does not move the current row by itself, so the index 1 at the end has
    // to come from the item passed along.
    emit list->itemDoubleClicked(list->item(1));
  });
  EXPECT_EQ(TaskDialog("T", "", {mrOk, mrCancel}, {}, new TdpListBox("one\r\ntwo", &index, true, true),
                       nullptr, "Pick"),
            mrOk);
  EXPECT_TRUE(emptySpaceKeptItOpen);
  EXPECT_EQ(index, 1);
}

// The first line gives the column headers and each further line a row. A run of tabs counts as one
// separator: "1", two tabs, "2" fill two columns, not three.
TEST_F(ParamsTest, AListViewSplitsAtRunsOfTabs) {
  std::vector<std::string> lines{"A\tB", "1\t\t2"};
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* view = q.Form->findChild<QTreeWidget*>("ListView");
    EXPECT_EQ(view->columnCount(), 2);
    EXPECT_EQ(view->headerItem()->text(0), "A");
    EXPECT_EQ(view->headerItem()->text(1), "B");
    EXPECT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(view->topLevelItem(0)->text(1), "2");
    return mrOk;
  });
  TaskDialog("T", "", {mrOk}, {}, new TdpListView(&lines, {taRightJustify}), nullptr, "Q");
  EXPECT_EQ(TdpListView::SplitFields("a\t\t\tb\tc"), (std::vector<std::string>{"a", "b", "c"}));
  // Without any line there is no header either; expanding must cope with that and leave zero
  // columns.
  std::vector<std::string> empty;
  TdpListView none(&empty);
  QWidget host;
  host.resize(300, 100);
  int pos = 0;
  none.ExpandControlsOn(&host, 100, pos, 0);
  EXPECT_EQ(none.ColumnCount(), 0);
}

// The mismatch of one caption and two members is reported when the controls are created, not by
// the constructor.
TEST_F(ParamsTest, ATabControlNeedsACaptionPerMember) {
  TdpTabControl tabs("Only one", {new TdpEdit("a"), new TdpEdit("b")});
  QWidget host;
  host.resize(300, 200);
  int pos = 0;
  EXPECT_THROW(tabs.ExpandControlsOn(&host, 150, pos, 0), EListError);
}

// Two left members meet three right ones, so a spacer fills the third left place. The share 0.4 of
// the 500 pixels gives the left panel 200 and leaves 300 to the right one. The last pair, with r3,
// starts at 0 and r1 lies below it.
TEST_F(ParamsTest, AVerticalSplitPadsTheShorterColumnAndShowsTheLastPairOnTop) {
  auto* r1 = new TdpEdit("r1");
  auto* r3 = new TdpEdit("r3");
  TdpVerticalSplit split(0.4, {new TdpEdit("l1"), new TdpEdit("l2")}, {r1, new TdpEdit("r2"), r3});
  ASSERT_EQ(split.RowCount(), 3);
  EXPECT_NE(dynamic_cast<TdpSpacer*>(split.Left(2)), nullptr);
  QWidget host;
  host.resize(500, 300);
  int pos = 0;
  split.ExpandControlsOn(&host, split.MinHeight(), pos, 0);
  EXPECT_EQ(split.PanelLeft()->width(), 200);
  EXPECT_EQ(split.PanelRight()->x(), 200);
  EXPECT_EQ(split.PanelRight()->width(), 300);
  EXPECT_LT(r3->TargetControl()->y(), r1->TargetControl()->y());
  EXPECT_EQ(r3->TargetControl()->y(), 0);
  EXPECT_EQ(r1->TargetControl()->x(), 16);
}

// The last argument, 10, is the margin on both sides. The edit starts at 118 plus the spacing and
// is 272 minus the spacing wide. The position then moves on by the height 21 and a gap of 8.
TEST_F(ParamsTest, LabeledEditPlacement) {
  std::string value;
  TdpLabeledEdit p(&value, "Name", true); // measured without a form: the label is 100 + 8 wide
  QWidget host;
  host.resize(400, 50);
  int pos = 0;
  p.ExpandControlsOn(&host, 21, pos, 10);
  EXPECT_EQ(p.Label()->width(), 108);
  EXPECT_EQ(p.Edit()->x(), 10 + 108 + TdpLabeledEdit::LabelSpacing);
  EXPECT_EQ(p.Edit()->width(), 400 - 2 * 10 - 108 - TdpLabeledEdit::LabelSpacing);
  EXPECT_EQ(pos, 21 + 8);
}

// A required edit blocks the input while it is blank or not yet created; an optional one allows it
// in either state shown here.
TEST_F(ParamsTest, EditInputAllowed) {
  std::string value;
  TdpEdit required(&value, true, 64, false), optional(&value, true, 64, true);
  EXPECT_FALSE(required.InputAllowed()); // no edit yet
  EXPECT_TRUE(optional.InputAllowed());
  QWidget host;
  host.resize(200, 40);
  int pos = 0;
  required.ExpandControlsOn(&host, 21, pos, 0);
  // No-break spaces count as blanks, alone or mixed with ordinary ones. One visible character is
  // enough to lift the block, as the "x" below shows.
  for (const char* text : {"", "  ", "\u00A0", " \u00A0 "}) {
    required.Edit()->setText(QString::fromUtf8(text));
    EXPECT_FALSE(required.InputAllowed()) << text;
  }
  required.Edit()->setText(QString::fromUtf8("\u00A0x"));
  EXPECT_TRUE(required.InputAllowed());
  EXPECT_EQ(required.FocusableControl(), required.Edit());
  // The host was declared later and is destroyed first, with its child widgets; this call comes
  // while both still exist.
  required.ClearExpanded();
}

} // namespace
