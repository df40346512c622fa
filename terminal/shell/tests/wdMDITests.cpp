/*
 * Exercises the desktop's window manager through a test host: opening and copying windows,
 * numbering equal captions, the window and sheet limits, sheet names, moves between sheets and the
 * layout a closed window leaves behind. Tests steer an opening through host->Keys, the modifier
 * keys taken as held, then read the result from the manager's frames, boards and sheets. Modal
 * questions go to an installed hook instead of a user. The hook outlives a single host, so a test
 * that sets one has to put the old one back.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "platform/rtl/Exception.h"
#include "terminal/shell/tests/ShellFixture.h"

namespace {

// Records every modal question and answers it with Close.
struct TQuestions {
  // One entry per question, in the order asked, as main instruction, a bar, then content.
  std::vector<std::string> Texts;
  TModalAnswerHook Old;
  TQuestions() {
    // The hook keeps this object's address, so the object must stay where it is until its
    // destructor puts the old hook back.
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      Texts.push_back(q.MainInstruction + "|" + q.Content);
      return 8;
    });
  }
  ~TQuestions() { SetModalAnswerHook(Old); }
};

class TOnTopChild : public TTestChild {
public:
  using TTestChild::TTestChild;
  // Built on the first call and kept for the whole run, so the descriptor's address stays valid
  // for code that holds on to it.
  static const TChildClass& Class() {
    static const TChildClass cls("TOnTopChild", &TTestChild::Class(), [](QWidget* o) { return new TOnTopChild(o); },
                                 {.Behaviour = TChildBehaviour{cbAlwaysOnTop}});
    return cls;
  }
  // Lets code that holds a base pointer reach this class's descriptor, and with it the
  // always-on-top behaviour.
  const TChildClass& ClassType() const override { return Class(); }
};

class DesktopManager : public ::testing::Test {
protected:
  // Runs once before the first test of the suite: the application object must exist before a
  // widget is created.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
  // Each test gets a new host. Snapping is off so that the coordinates a test sets can be compared
  // exactly.
  void SetUp() override {
    host = std::make_unique<TTestHost>();
    host->Manager->Empty();
    host->Manager->Snapping().Switch(false);
  }
  void TearDown() override { host.reset(); }
  // Reads the captions from the frames, not from the children, because the number suffix is part
  // of the frame's caption. The order is that of Frames(), in these tests the order of opening.
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (TMDIFrame* f : host->Manager->Frames()) out.push_back(f->Caption());
    return out;
  }
  std::unique_ptr<TTestHost> host;
};

TEST_F(DesktopManager, OwnerMustImplementTheHostInterfaces) {
  // Has one of the needed interfaces but not the manager's host interface, so construction must
  // still fail.
  struct TLayoutOnly : QWidget, IDesktopDockSite {
    QWidget* DockSite() override { return this; }
  };
  QWidget plain;
  try {
    TMDIManager m(&plain, &plain, nullptr);
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message, "Owner MUST implement IMDIManagerHost");
  }
  TLayoutOnly layoutOnly;
  EXPECT_THROW(TMDIManager(&layoutOnly, &layoutOnly, nullptr), EInvalidCast);
  EXPECT_EQ(host->Manager->Count(), 1);
  EXPECT_EQ(host->Manager->GetActiveBoard()->Items(0)->Caption(), "[ On top of all sheets ]");
  EXPECT_EQ(host->Manager->GetActiveLayer()->Caption(), "Default");
}

// Numbers go to windows that are similar, not just equally titled: the GAZP window is also called
// "Quotes" but stays without a number beside the three SBER ones. The numbers have no gaps after a
// close and disappear when one window of the group is left.
TEST_F(DesktopManager, SimilarWindowIsReusedShiftOpensNumberedCopies) {
  TTestChild* a = host->Open("SBER");
  ASSERT_TRUE(a);
  a->SetCaption("Quotes");
  EXPECT_EQ(host->Open("SBER"), nullptr); // activates the open one
  EXPECT_EQ(host->Manager->Frames().size(), 1u);
  // With Shift held, an opening makes a new window even though a similar one is there.
  host->Keys = Qt::ShiftModifier;
  TTestChild* b = host->Open("SBER");
  ASSERT_TRUE(b);
  b->SetCaption("Quotes");
  TTestChild* c = host->Open("SBER");
  c->SetCaption("Quotes");
  host->Keys = Qt::NoModifier;
  TTestChild* other = host->Open("GAZP");
  other->SetCaption("Quotes");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Quotes: 1", "Quotes: 2", "Quotes: 3", "Quotes"}));
  delete b->Frame(); // the second of three: the third becomes 2
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Quotes: 1", "Quotes: 2", "Quotes"}));
  delete c; // a window freed by itself closes its frame; one of two left: no number
  QApplication::processEvents();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Quotes", "Quotes"}));
}

TEST_F(DesktopManager, CopyWindowNumbersTheCopy) {
  TTestChild* a = host->Open("SBER");
  a->SetCaption("Quotes");
  a->Frame()->SetBounds(40, 40, 300, 200);
  // CopyChild takes no argument and works on the active child, so the source has to be focused
  // first.
  a->Frame()->setFocus();
  ASSERT_EQ(host->Manager->GetActiveChild(), a);
  int copied = 0;
  host->Manager->OnAfterChildCopy = [&](TfrBaseChild*) { ++copied; };
  host->Manager->CopyChild();
  EXPECT_EQ(copied, 1);
  ASSERT_EQ(host->Manager->Frames().size(), 2u);
  auto* copy = static_cast<TTestChild*>(ChildByFrame(host->Manager->Frames()[1]));
  copy->SetCaption("Quotes");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Quotes: 1", "Quotes: 2"}));
  EXPECT_EQ(copy->Frame()->width(), 300);
  // The copy has a context object of its own; the two windows do not share one.
  EXPECT_NE(copy->Context.get(), a->Context.get());
}

TEST_F(DesktopManager, WindowLimitsRefuseWithTheirTexts) {
  TQuestions questions;
  // Without Shift the second opening would just activate the first window and return null, and the
  // sheet would never fill.
  host->Keys = Qt::ShiftModifier;
  for (int i = 0; i < TMDIManager::WindowsPerSheet; ++i) ASSERT_TRUE(host->Open("A")) << i;
  EXPECT_EQ(host->Open("A"), nullptr);
  ASSERT_EQ(questions.Texts.size(), 1u);
  EXPECT_EQ(questions.Texts[0], "No more than 200 windows per sheet allowed|Close unnecessary windows or move them to "
                                "another sheets and try again.");
  // the always-on-top sheet takes an on-top window while the active sheet is full
  auto* top = host->Manager->AppendChild(&TOnTopChild::Class(), nullptr, nullptr, true);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Frame()->Layer(), host->Manager->GetActiveBoard()->Items(0));
  // moving onto a full sheet is refused
  TMDILayer* full = host->Manager->GetActiveLayer();
  // Here the sheet limit is given as the content, under a main instruction about the move; when
  // opening, the limit is itself the main instruction.
  EXPECT_FALSE(host->Manager->MoveToLayer(top->Frame(), full));
  EXPECT_EQ(questions.Texts.back(),
            "Window can't be moved to specified sheet|No more than 200 windows per sheet allowed.");
}

// Ten sheets of 200 windows make 2000. The last attempt goes to an empty sheet, so the limit per
// sheet cannot be what refuses it.
TEST_F(DesktopManager, ApplicationLimitAtTwoThousand) {
  TQuestions questions;
  host->Keys = Qt::ShiftModifier;
  TMDIBoard* board = host->Manager->GetActiveBoard();
  for (int s = 0; s < 10; ++s) {
    TMDILayer* l = board->Append("S" + std::to_string(s), 0);
    // New windows land on the active sheet, so each new sheet is activated before it is filled.
    board->SetActive(board->IndexOf(l));
    for (int i = 0; i < TMDIManager::WindowsPerSheet; ++i) ASSERT_TRUE(host->Open("A"));
  }
  board->SetActive(1); // "Default": empty, still refused
  EXPECT_EQ(host->Open("A"), nullptr);
  ASSERT_EQ(questions.Texts.size(), 1u);
  // The first 50 characters are the 49 of the main instruction and the bar, so the content is left
  // out of the comparison.
  EXPECT_EQ(questions.Texts[0].substr(0, 50), "No more than 2000 windows per application allowed|");
}

TEST_F(DesktopManager, SheetLimitAndNames) {
  TQuestions questions;
  TMDIBoard* board = host->Manager->GetActiveBoard();
  while (board->Count() < 100) board->Append("S" + std::to_string(board->Count()), 0);
  // Still allowed with 100 sheets, and no question is asked; the 101st, sheet 0 included, uses up
  // the limit.
  EXPECT_TRUE(board->CanAdd(true));
  board->Append("Last", 0);
  EXPECT_FALSE(board->CanAdd(true));
  ASSERT_EQ(questions.Texts.size(), 1u);
  EXPECT_EQ(questions.Texts[0], "No more sheets allowed|");

  // Names are compared without regard to case, and a run of spaces or no-break spaces counts as
  // one space. A leading space does make a name different. The proposed name keeps the typed
  // spelling and gets a number only if it is taken.
  struct Case {
    const char* name;
    bool ok;
    const char* unique;
  } cases[] = {{"New", true, "New"}, {"default", false, "default (1)"}, {"my   sheet", false, "my   sheet (1)"},
               {"My\xC2\xA0\xC2\xA0Sheet", false, "My\xC2\xA0\xC2\xA0Sheet (1)"}, {" My Sheet", true, " My Sheet"}};
  // Append does not check the limit itself, so these sheets are added although CanAdd has just
  // refused. "default (1)x" merely begins like the proposed name and must not block "default (1)".
  board->Append("default (1)x", 0);
  board->Append("My Sheet", 0);
  for (const Case& c : cases) {
    EXPECT_EQ(CanSheetBeRenamed(board, nullptr, c.name), c.ok) << c.name;
    EXPECT_EQ(GetUniqueSheetName(board, nullptr, c.name), c.unique) << c.name;
  }
  board->Append("X (1)", 0);
  EXPECT_EQ(GetUniqueSheetName(board, nullptr, "X"), "X");
  // Now "X" and "X (1)" are both taken, so the first free number is 2.
  board->Append("X", 0);
  EXPECT_EQ(GetUniqueSheetName(board, nullptr, "X"), "X (2)");
  EXPECT_EQ(SheetCantBeRenamed(), "Sheet with the name specified already exists");
}

TEST(DesktopNames, StripRecordCount) {
  // A leading number is removed together with its dash, while marks before it such as "*" or "[{"
  // stay. Text without both number and dash is unchanged. The first literal is split because the
  // digits after \xA0 would otherwise be read as part of the escape.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"*12\xC2\xA0" "345 - Securities", "*Securities"},
               {"[{ 7 - Trades", "[{ Trades"},
               {"12 Trades", "12 Trades"},
               {"Trades - 12", "Trades - 12"},
               {" - x", " - x"}};
  for (const Case& c : cases) EXPECT_EQ(StripRecordCount(c.in), c.out) << c.in;
}

TEST_F(DesktopManager, MoveToSheetAndAlwaysOnTopToggle) {
  TTestChild* a = host->Open("A");
  TMDIBoard* board = host->Manager->GetActiveBoard();
  TMDILayer* second = board->Append("Second", 0);
  // False does not mean that nothing moved: the frame is on the new sheet, but that sheet is not
  // showing. Callers have to look at Layer() to tell this from a refusal.
  EXPECT_FALSE(host->Manager->MoveToLayer(a->Frame(), second)); // a hidden sheet
  EXPECT_EQ(a->Frame()->Layer(), second);
  board->SetActive(board->IndexOf(second));
  EXPECT_TRUE(host->Manager->MoveToLayer(a->Frame(), board->Items(0)));
  EXPECT_EQ(a->Frame()->Layer(), board->Items(0));
  // Naming sheet 0 for a window already on it works as a toggle and sends the window to the active
  // sheet, here "Second".
  EXPECT_TRUE(host->Manager->MoveToLayer(a->Frame(), board->Items(0))); // back to the active sheet
  EXPECT_EQ(a->Frame()->Layer(), second);
  // the move-to-sheet menu lists the ordinary sheets and the new-sheet item
  a->Frame()->setFocus();
  QMenu menu;
  host->Manager->PopulateMoveToLayerMenu(&menu);
  QStringList items;
  // Writes a separator as "-" and marks a checked item with "*", so the whole menu can be compared
  // as one string.
  for (QAction* act : menu.actions()) items << (act->isSeparator() ? "-" : act->text() + (act->isChecked() ? "*" : ""));
  EXPECT_EQ(items.join(","), "Default,Second*,-,New Window...");
  // a cancelled new-sheet dialog moves nothing
  std::string asked;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    asked = q.Form ? q.Form->objectName().toStdString() : std::string();
    return int(mrCancel);
  });
  // A null sheet asks for a new one through the sheet dialog.
  EXPECT_FALSE(host->Manager->MoveToLayer(a->Frame(), nullptr));
  SetModalAnswerHook(old);
  EXPECT_EQ(asked, "dlgLayerEdit");
  EXPECT_EQ(a->Frame()->Layer(), second);
  EXPECT_EQ(board->Count(), 3);
}

TEST_F(DesktopManager, RememberedLayoutOfAClosedWindow) {
  TTestChild* a = host->Open("A");
  a->Frame()->SetBounds(100, 80, 300, 200);
  delete a->Frame();
  auto* storage = dynamic_cast<TWDLayer*>(host->Manager->GetActiveLayer())->Storage().get();
  // Closing the frame has stored its layout in the sheet's storage, found by window kind and code
  // and marked as closed.
  ASSERT_TRUE(storage->SelectChild("TestWin", "Code", "CodeA"));
  EXPECT_TRUE(storage->SelectChild("TestWin")->GetBoolAttr("Closed", false));
  TTestChild* b = host->Open("A");
  EXPECT_EQ(b->Frame()->x(), 100);
  EXPECT_EQ(b->Frame()->y(), 80);
  EXPECT_FALSE(storage->SelectChild("TestWin")); // taken out again
  // a similar open window gives its layout shifted by 16
  host->Keys = Qt::ShiftModifier;
  TTestChild* c = host->Open("A");
  EXPECT_EQ(c->Frame()->x(), 116);
  EXPECT_EQ(c->Frame()->y(), 96);
  EXPECT_EQ(c->Frame()->width(), 300);
  // The shift is shared state outside the host; it must be back at zero so that the next window is
  // not offset too.
  EXPECT_EQ(LayoutShift, (TPoint{0, 0}));
  // Ctrl asks for the template: none here, so the default layout runs
  host->Keys = Qt::ControlModifier | Qt::ShiftModifier;
  TTestChild* d = host->Open("A");
  // Defaults counts runs of the default layout: one for this window, none for the one that took
  // its place from a similar window.
  EXPECT_EQ(d->Defaults, 1);
  EXPECT_EQ(c->Defaults, 0);
}

TEST_F(DesktopManager, ClearClosesEverything) {
  host->Keys = Qt::ShiftModifier;
  for (int i = 0; i < 5; ++i) host->Open("A");
  host->Manager->Clear();
  EXPECT_TRUE(host->Manager->Frames().empty());
  EXPECT_EQ(host->Manager->Status(), mdiRegular);
  EXPECT_FALSE(host->Manager->CurtainShown());
  // A fresh board has two sheets, so Clear removes a sheet as well as the windows.
  EXPECT_EQ(host->Manager->GetActiveBoard()->Count(), 1);
}

} // namespace
