// The multi-document system as recorded event sequences, boards copied and merged back, frames and their
// contents, anchoring and placement.
#include <gtest/gtest.h>

#include <QPointer>

#include "TestHelpers.h"
#include "controls/controls/MDI.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Indexed by the event's number, so the order must follow the enumerators: a name out of place
// would label the events wrongly in the expected sequences.
const char* const kNames[] = {"BoardInsert", "BoardRemove", "BoardSwitch", "BoardUpdate", "LayerInsert",
                              "LayerRemove", "LayerSwitch", "LayerUpdate", "FrameInsert", "FrameRemove",
                              "FrameSwitch", "FrameOpened", "FrameClosed"};

// Gives the event's name, then board, layer and frame number, with -1 for a level the event does
// not concern: "LayerSwitch 0 1 -1" is a switch to layer 1 of board 0.
std::string Line(const TMDIEvent& e) {
  std::string s = kNames[e.Event];
  for (int v : {e.Board, e.Layer, e.Frame})
    s += " " + std::to_string(v);
  return s;
}

// Writes to a log it does not own, so that several recorders and the system can share one and show
// the order between them.
struct Recorder : IMDIObserver {
  std::string name;
  std::vector<std::string>* log;
  Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void HandleEvent(const TMDIEvent& e) override { log->push_back(name + ": " + Line(e)); }
};

// The prefix is eight characters long, and MDITest::Events cuts just that many; change the two
// together.
struct System : TMDISystem {
  std::vector<std::string> log;
  void Handle(const TMDIEvent& e) override { log.push_back("handle: " + Line(e)); }
};

class Content : public QWidget,
                public IMDIChild,
                public IInterfaceComponentReference,
                public TComponentInterface {
public:
  TMDIFrame* frame = nullptr;
  QWidget* Interior() override { return this; }
  void SetFrame(TMDIFrame* f) override { frame = f; }
  QObject* GetComponent() override { return this; }
};

IRef<IMDIChild> NewContent() {
  return IRef<IMDIChild>(new Content);
}

class MDITest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    TCustomCaptionPanel::SetFakeTimers(true);
  }
  void SetUp() override {
    // Snapping reads the keys through this function, so a test changes them by setting keys. It
    // captures the fixture, which is why TearDown must replace it before the fixture goes.
    SetSnapKeyState([this] { return keys; });
    host.setGeometry(0, 0, 600, 400);
    host.show();
    // host has its size before the board is made, so the board's panel starts at 600 by 400. Board
    // 0 is then made active and the log emptied, so a test records only its own events.
    board = sys.Append(&host);
    sys.SetActive(0);
    sys.log.clear();
  }
  void TearDown() override {
    SetSnapKeyState({});
    Pump();
  }
  // Only the system's own hook lines, without the prefix.
  std::vector<std::string> Events() {
    // Taking the lines empties the log, so each call gives what has happened since the last one.
    std::vector<std::string> out;
    for (auto& l : sys.log)
      out.push_back(l.substr(8));
    sys.log.clear();
    return out;
  }
  TSnapKeys keys = 0;
  QWidget host;
  System sys;
  TMDIBoard* board = nullptr;
};

TEST_F(MDITest, NewBoardHasTheTopLayer) {
  ASSERT_EQ(board->Count(), 1);
  TMDILayer* top = board->Items(0);
  EXPECT_EQ(top->Caption(), "[AlwaysOnTop]");
  EXPECT_TRUE(top->AutoID());
  EXPECT_EQ(top->Icon(), -1);
  EXPECT_FALSE(top->LayerID().IsEmpty());
  EXPECT_EQ(board->Active(), 0);
  EXPECT_EQ(top->Panel(), board->Panel());
  EXPECT_EQ(board->Panel()->geometry(), QRect(0, 0, 600, 400));
  board->Delete(0);
  board->MoveTo(0, 0);
  EXPECT_EQ(board->Count(), 1);
  // One board exists, so 1 is past the end; -2 lies below -1, the value Active gives when no board
  // is left.
  EXPECT_THROW(sys.SetActive(1), EListError);
  EXPECT_THROW(sys.SetActive(-2), EListError);
}

TEST_F(MDITest, RemovalActivations) {
  board->Append("A", 0);
  board->Append("B", 1);
  board->SetActive(2);
  Events();
  // The switch comes before the removal, so the active number does not name a layer already gone.
  // Layer 2 was the last, so layer 1 takes over.
  board->Delete(2); // the active last of three
  EXPECT_EQ(Events(), (std::vector<std::string>{"LayerSwitch 0 1 -1", "LayerRemove 0 2 -1"}));
  EXPECT_EQ(board->Active(), 1);
  board->Append("C", 2);
  Events();
  // Both switches mean C: it is layer 2 while A is still there and layer 1 once A is out.
  board->Delete(1); // the active 1 of three: the next one, then renumbered
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"LayerSwitch 0 2 -1", "LayerRemove 0 1 -1", "LayerSwitch 0 1 -1"}));
  EXPECT_EQ(board->Items(board->Active())->Caption(), "C");
  board->Delete(1); // 1 of two
  EXPECT_EQ(Events(), (std::vector<std::string>{"LayerSwitch 0 0 -1", "LayerRemove 0 1 -1"}));
  EXPECT_EQ(board->Visits().Count(), 0); // a freed layer never stays in the history
}

TEST_F(MDITest, BoardRemovalRenumbers) {
  TMDIBoard* second = sys.Append(nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"BoardInsert 1 -1 -1"})); // layer 0 came before the owner
  ASSERT_EQ(sys.Active(), 0);
  delete board;
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"BoardSwitch 1 -1 -1", "BoardRemove 0 -1 -1", "BoardSwitch 0 -1 -1"}));
  EXPECT_EQ(sys.Items(0), second);
  EXPECT_EQ(sys.Active(), 0);
  delete second;
  EXPECT_EQ(sys.Active(), -1);
  board = nullptr;
}

TEST_F(MDITest, InsertedBoardsKeepTheActiveOne) {
  TMDIBoard* b = new TMDIBoard(static_cast<TMDIPanel*>(nullptr));
  // The board is put in front of the active one, whose number goes from 0 to 1; the switch event
  // reports the new number, not another board.
  sys.InsertBoard(0, b);
  EXPECT_EQ(Events(), (std::vector<std::string>{"BoardInsert 0 -1 -1", "BoardSwitch 1 -1 -1"}));
  EXPECT_EQ(sys.Items(sys.Active()), board);
  delete b;
  EXPECT_EQ(sys.Items(sys.Active()), board);
}

TEST_F(MDITest, ObserversAfterHandleInAttachOrder) {
  std::vector<std::string> log;
  Recorder a("a", &sys.log), b2("b", &sys.log);
  sys.Attach(&a);
  sys.Attach(&b2);
  board->Append("X", 0);
  EXPECT_EQ(sys.log, (std::vector<std::string>{"handle: LayerInsert 0 1 -1", "a: LayerInsert 0 1 -1",
                                               "b: LayerInsert 0 1 -1"}));
  sys.Detach(&a);
  EXPECT_TRUE(sys.HasObserverList());
  sys.Detach(&b2);
  EXPECT_FALSE(sys.HasObserverList());
}

TEST_F(MDITest, History) {
  board->Append("1", 0);
  board->Append("2", 0);
  board->SetActive(1); // from layer 0: nothing recorded
  EXPECT_EQ(board->Visits().Count(), 0);
  // 1 to 2 records layer 1; together with the next line that makes two entries, the newest last.
  board->SetActive(2);
  board->SetActive(1);
  ASSERT_EQ(board->Visits().Count(), 2);
  EXPECT_EQ(board->Visits().Item(1), board->Items(2)); // 2 -> 1 records 2
  board->GoBack();
  EXPECT_EQ(board->Active(), 2);
  EXPECT_EQ(board->Visits().Count(), 1); // going back recorded nothing
  // The active layer is 2 and i = 0 asks for 1, so each pass is a real switch. That offers 1001
  // entries on top of the one left, and the count stands at Capacity.
  for (int i = 0; i < 1001; ++i)
    board->SetActive(i % 2 ? 2 : 1);
  EXPECT_EQ(board->Visits().Count(), TVisitList::Capacity);
  EXPECT_TRUE(board->Items(1)->Panel()->isHidden() != board->Items(2)->Panel()->isHidden());
}

TEST_F(MDITest, InsertAndMoveKeepTheShownLayerActive) {
  board->Append("A", 0);
  board->Append("B", 0);
  board->SetActive(2);
  TMDILayer* shown = board->Items(2);
  Events();
  // B is shown as layer 2; the new layer goes in below it and makes it 3, so a switch is reported
  // for the number though the same panel stays.
  board->Insert(1, "New", 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"LayerInsert 0 1 -1", "LayerSwitch 0 3 -1"}));
  EXPECT_EQ(board->Items(board->Active()), shown);
  int visits = board->Visits().Count();
  board->MoveTo(3, 1); // across layers below it
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"LayerRemove 0 3 -1", "LayerInsert 0 1 -1", "LayerSwitch 0 1 -1"}));
  EXPECT_EQ(board->Items(board->Active()), shown);
  EXPECT_FALSE(shown->Panel()->isHidden());
  EXPECT_EQ(board->Visits().Count(), visits);
  board->MoveTo(2, 3); // not across it: nothing about the active layer
  EXPECT_EQ(Events(), (std::vector<std::string>{"LayerRemove 0 2 -1", "LayerInsert 0 3 -1"}));
}

TEST_F(MDITest, LayerIdentifiers) {
  TGUID id = CreateGUID();
  TMDILayer* given = board->Append("Given", 3, GUIDToString(id));
  EXPECT_EQ(given->LayerID(), id);
  EXPECT_FALSE(given->AutoID());
  // Text that does not parse as a GUID is not refused: the layer gets an identifier of its own.
  TMDILayer* bad = board->Append("Bad", 3, "not a guid");
  EXPECT_TRUE(bad->AutoID());
  EXPECT_EQ(board->FindLayer(GUIDToString(id)), 1);
  EXPECT_EQ(board->FindLayer(std::string("{nonsense}")), -1);
  EXPECT_EQ(board->FindLayer(std::string()), -1);
}

TEST_F(MDITest, DisplayNameCutsCodePoints) {
  TMDILayer* l = board->Append(std::string(40, 'x'), 0);
  // 40 characters are over the limit and become 32 plus three dots; the 35 below are just as long
  // as that result and stay whole.
  EXPECT_EQ(l->DisplayName(), std::string(32, 'x') + "...");
  l->SetCaption(std::string(35, 'y'));
  EXPECT_EQ(l->DisplayName(), std::string(35, 'y'));
  std::string cyr;
  for (int i = 0; i < 40; ++i)
    cyr += "\xD0\x96"; // Ж
  l->SetCaption(cyr);
  // Each letter takes two bytes, so 32 letters are 64 bytes; cutting after 32 bytes would keep
  // only 16.
  EXPECT_EQ(l->DisplayName(), cyr.substr(0, 64) + "...");
}

TEST_F(MDITest, FrameOrderAndRemoval) {
  TMDILayer* l = board->Items(0);
  TMDIFrame* a = l->Append(NewContent());
  TMDIFrame* b = l->Append(NewContent());
  TMDIFrame* c = l->Append(NewContent());
  EXPECT_EQ((std::vector<TMDIFrame*>{l->GetMRU(0), l->GetMRU(1), l->GetMRU(2)}),
            (std::vector<TMDIFrame*>{c, b, a}));
  l->SetActive(a);
  EXPECT_EQ((std::vector<TMDIFrame*>{l->GetMRU(0), l->GetMRU(1), l->GetMRU(2)}),
            (std::vector<TMDIFrame*>{a, c, b}));
  Events();
  // a is frame 0 and c is next in the recent order. The removal is reported first here, so c, once
  // frame 2, already has number 1 in the switch.
  delete a; // the active one: the most recent left becomes active
  EXPECT_EQ(Events(), (std::vector<std::string>{"FrameRemove 0 0 0", "FrameSwitch 0 0 1"}));
  EXPECT_EQ(l->ActiveFrame(), c);
  delete b; // below the active one
  EXPECT_EQ(Events(), (std::vector<std::string>{"FrameRemove 0 0 0", "FrameSwitch 0 0 0"}));
  TMDIFrame* d = l->Append(NewContent());
  Events();
  delete d; // above it: nothing more
  EXPECT_EQ(Events(), (std::vector<std::string>{"FrameRemove 0 0 1"}));
  delete c;
  EXPECT_EQ(Events(), (std::vector<std::string>{"FrameRemove 0 0 0", "FrameSwitch 0 0 -1"}));
}

TEST_F(MDITest, ALayerFreedWithItsLastFrameActive) {
  TMDILayer* l = board->Append("Full", 0);
  l->Append(NewContent());
  TMDIFrame* last = l->Append(NewContent());
  l->SetActive(last);
  delete l; // frames go last first: the active one goes while others remain
  EXPECT_EQ(board->Count(), 1);
}

TEST_F(MDITest, FramesFollowTheirContent) {
  TMDILayer* l = board->Items(0);
  auto* content = new Content;
  TMDIFrame* f = l->Append(IRef<IMDIChild>(content));
  EXPECT_EQ(content->frame, f);
  EXPECT_EQ(content->parentWidget(), f);
  f->Display();
  QPointer<TMDIFrame> watch = f;
  Events();
  delete content; // the content goes: its frame leaves at once, is freed later
  EXPECT_EQ(l->Count(), 0);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"FrameClosed 0 0 0", "FrameRemove 0 0 0", "FrameSwitch 0 0 -1"}));
  // The frame outlives its removal until events are handled, so a pointer kept to it is valid only
  // up to the Pump.
  EXPECT_FALSE(watch.isNull());
  Pump();
  EXPECT_TRUE(watch.isNull());

  QPointer<Content> other = new Content;
  TMDIFrame* g = l->Append(IRef<IMDIChild>(other.data()));
  delete g; // freeing the frame frees its content
  EXPECT_TRUE(other.isNull());
}

TEST_F(MDITest, RequestSizeAndCascade) {
  TMDILayer* l = board->Items(0);
  TMDIFrame* f = l->Append(NewContent());
  f->RequestSize(300, 200);
  EXPECT_EQ(f->ClientWidth(), 300);
  EXPECT_EQ(f->ClientHeight(), 200);
  int step = GetSystemMetrics(SM_CYSMCAPTION) + GetSystemMetrics(SM_CYFRAME);
  f->SetLocation(50, 60);
  f->Display();
  // 50 moves to the grid line at 48, 60 already lies on one. The requested place is used up by
  // Display, so HasLocation is false after it.
  EXPECT_EQ(f->pos(), QPoint(48, 60)); // the grid still applies
  EXPECT_FALSE(f->HasLocation());
  TMDILayer* sheet = board->Append("Sheet", 0);
  for (int i = 0; i < 9; ++i) {
    // Each call takes the next place of the cascade: i = 3 gives 3 * step both ways, i = 8 gives 8
    // % 8 = 0.
    TPoint p = sheet->AutoLocation(nullptr);
    EXPECT_EQ(p, (TPoint{(i % 8) * step, (i % 8) * step})) << i; // the ninth starts again at (0, 0)
  }
  sheet->Clear();
  EXPECT_EQ(sheet->AutoCount, 0);
  TMDIFrame* g = sheet->Append(NewContent());
  g->Display(); // no requested position: the next cascade place
  EXPECT_EQ(g->pos(), QPoint(0, 0));
  EXPECT_EQ(sheet->AutoCount, 1);
}

TEST_F(MDITest, AnchoredAndMaximizedFramesFollowTheSheet) {
  TMDILayer* l = board->Items(0);
  TMDIFrame* f = l->Append(NewContent());
  f->SetBounds(100, 100, 200, 100);
  f->Display();
  // 390 + 200 = 590, near enough to the edge at 600 to snap; the layer then lists the frame in
  // AnchoredR, and the frame follows the edge when host grows.
  f->SetBounds(390, 100, 200, 100); // 10 from the right edge
  EXPECT_EQ(f->BoundsRect().Right, 600);
  ASSERT_EQ(l->AnchoredR.size(), 1u);
  TMDIFrame* m = l->Append(NewContent());
  m->Display();
  m->Maximize();
  EXPECT_EQ(m->BoundsRect(), Rect(0, 0, 600, 400));
  host.resize(700, 450);
  EXPECT_EQ(f->BoundsRect().Right, 700);
  EXPECT_EQ(m->BoundsRect(), Rect(0, 0, 700, 450));
  sys.Snapping().SetEnabled(false);
  // With snapping off the list is out of date: the right side is at 500 while the frame is still
  // listed.
  f->SetBounds(300, 100, 200, 100); // not snapped: the lists stay as they were
  EXPECT_EQ(l->AnchoredR.size(), 1u);
  sys.Snapping().SetEnabled(true); // switching on recomputes them
  EXPECT_TRUE(l->AnchoredR.empty());
  f->SetBounds(490, 100, 200, 100);
  ASSERT_EQ(l->AnchoredR.size(), 1u);
  keys = SnapKey(skShift); // snapping off while Shift is held
  f->SetBounds(13, 13, 200, 100);
  EXPECT_EQ(f->pos(), QPoint(13, 13));
  keys = 0;
  // -13 snaps to the left edge at 0, and 13 goes to the grid line at 12.
  f->SetBounds(-13, 13, 200, 100);
  EXPECT_EQ(f->pos(), QPoint(0, 12));
}

TEST_F(MDITest, SwitchingLayersLeavesTheFocusInTheTopLayer) {
  Activate(host);
  TMDILayer* sheet = board->Append("Sheet", 0);
  TMDIFrame* onSheet = sheet->Append(NewContent());
  onSheet->Display();
  auto* topContent = new Content;
  topContent->setFocusPolicy(Qt::StrongFocus);
  TMDIFrame* top = board->Items(0)->Append(IRef<IMDIChild>(topContent));
  top->Display();
  board->Items(0)->SetActive(top);
  topContent->setFocus();
  Pump();
  ASSERT_EQ(top->Activity(), acComplete);
  // The sheet has a frame of its own that could take the focus when its layer is shown; the frame
  // in layer 0 must keep it all the same.
  board->SetActive(1);
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), topContent);
  EXPECT_EQ(board->Items(0)->ActiveFrame(), top);
}

TEST_F(MDITest, CopiedBoardAssignedBack) {
  TMDILayer* sheet1 = board->Append("One", 1);
  TMDILayer* sheet2 = board->Append("Two", 2);
  auto* ca = new Content;
  auto* cb = new Content;
  auto* cc = new Content;
  QPointer<Content> gone = cb;
  TMDIFrame* fa = sheet1->Append(IRef<IMDIChild>(ca));
  fa->SetCaption("A");
  TMDIFrame* fb = sheet1->Append(IRef<IMDIChild>(cb));
  TMDIFrame* fc = sheet2->Append(IRef<IMDIChild>(cc));
  board->SetActive(2);

  // The copy has no panel and holds placeholders in place of frames, so it can be rearranged
  // without touching the board on screen; Assign then applies the result.
  TMDIBoard model(*board);
  ASSERT_EQ(model.Count(), 3);
  EXPECT_EQ(model.Panel(), nullptr);
  EXPECT_EQ(model.Active(), 2);
  EXPECT_EQ(model.Items(1)->LayerID(), sheet1->LayerID());
  EXPECT_EQ(model.Items(1)->Items(0)->Caption(), "A");
  EXPECT_EQ(model.FindFrame(fa->Child()), model.Items(1)->Items(0)); // placeholders match by their child
  EXPECT_EQ(ca->frame, fa);                                          // the model never took the content

  delete model.Items(1)->Items(1);                    // B leaves the arrangement
  // The placeholder joins the end of sheet one, behind A, since B's has just been deleted: C is
  // index 1 there.
  model.Items(2)->Items(0)->SetLayer(model.Items(1)); // C moves to sheet one
  model.MoveTo(2, 1);                                 // "Two" before "One"
  TMDILayer* added = model.Append("Three", 3);
  model.Items(2)->SetCaption("One renamed");
  model.SetActive(1);

  // Layers are matched by LayerID and frames by their child. What matches is kept as the same
  // object and moved, what only the model has is created, and what the model lacks is freed.
  board->Assign(model);
  ASSERT_EQ(board->Count(), 4);
  EXPECT_EQ(board->Items(1), sheet2); // matched by LayerID, moved
  EXPECT_EQ(board->Items(2), sheet1);
  EXPECT_EQ(sheet1->Caption(), "One renamed");
  EXPECT_EQ(board->Items(3)->LayerID(), added->LayerID()); // created
  EXPECT_TRUE(gone.isNull());                              // B's frame and content freed
  EXPECT_EQ(sheet1->Count(), 2);
  EXPECT_EQ(sheet1->Items(1), fc);
  EXPECT_EQ(fc->parentWidget(), sheet1->Panel());
  EXPECT_EQ(sheet2->Count(), 0);
  EXPECT_EQ(board->Items(board->Active()), sheet2); // the active layer kept by LayerID
  (void)fb;
}

} // namespace

namespace {

struct MyFrame : TMDIFrame {
  using TMDIFrame::TMDIFrame;
};
struct MyFactory : TMDIFactory {
  static inline int made = 0;
  MyFactory() { ++made; }
  TMDIFrame* CreateFrame(QWidget* owner) override { return new MyFrame(owner); }
};

TEST(MDIFactory, RegisterReplacesTheInstance) {
  InitOffscreenApplication();
  TMDIFactory::Register([] { return std::make_unique<MyFactory>(); });
  TMDIFactory& f = TMDIFactory::Instance();
  EXPECT_EQ(MyFactory::made, 1);
  EXPECT_EQ(&TMDIFactory::Instance(), &f); // made once
  {
    TMDISystem sys;
    TMDIBoard* b = sys.Append(nullptr);
    EXPECT_NE(dynamic_cast<MyFrame*>(b->Items(0)->Append(NewContent())), nullptr);
  }
  // An empty maker brings the standard frames back. Without it MyFrame would stay in use for the
  // tests that run later.
  TMDIFactory::Register({});
  TMDISystem sys;
  TMDIBoard* b = sys.Append(nullptr);
  EXPECT_EQ(dynamic_cast<MyFrame*>(b->Items(0)->Append(NewContent())), nullptr);
}

TEST(MDISystemLife, BoardsGoWithTheirScreenAndPanelsWithTheSystem) {
  InitOffscreenApplication();
  TMDISystem sys;
  auto* screen = new QWidget;
  TMDIBoard* b = sys.Append(screen);
  b->Append("Sheet", 0)->Append(NewContent())->Display();
  sys.Append(nullptr); // no panel: freed too, as the platform does
  delete screen;
  EXPECT_EQ(sys.Count(), 0);
  QWidget other;
  QPointer<TMDIPanel> panel;
  {
    TMDISystem second;
    panel = second.Append(&other)->Panel();
    EXPECT_FALSE(panel.isNull());
  }
  // other is still alive, so the panel was freed by the system and not by its parent widget.
  EXPECT_TRUE(panel.isNull());
}

} // namespace
