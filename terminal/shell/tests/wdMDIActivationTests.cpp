// The window the user activates comes to the front of its sheet, whichever way it was activated: opened,
// chosen in the Window menu, clicked into, or next after a close; Tile leaves every window in view.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "controls/controls/tests/TestHelpers.h"
#include "terminal/shell/tests/DesktopFixture.h"
#include "terminal/shell/wdMDIWindowsRearrangeDialog.h"

namespace {

// A window with a control that takes the focus, as every data window has.
class TFocusChild : public TTestChild {
public:
  explicit TFocusChild(QWidget* owner) : TTestChild(owner) {
    Edit = new QLineEdit(this);
    Edit->setGeometry(0, 0, 80, 20);
  }
  static const TChildClass& Class() {
    static const TChildClass cls("TFocusChild", &TTestChild::Class(), [](QWidget* o) { return new TFocusChild(o); },
                                 {.LayoutName = std::string("FocusWin"),
                                  .Behaviour = TChildBehaviour{cbContextRequired, cbDuplicatable}});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
  QLineEdit* Edit;
};

// A window that lies on the sheet above all sheets, as News and the explorers do.
class TOnTopChild : public TFocusChild {
public:
  explicit TOnTopChild(QWidget* owner) : TFocusChild(owner) {}
  static const TChildClass& Class() {
    static const TChildClass cls("TOnTopChild", &TFocusChild::Class(), [](QWidget* o) { return new TOnTopChild(o); },
                                 {.LayoutName = std::string("OnTopWin"),
                                  .Behaviour = TChildBehaviour{cbContextRequired, cbDuplicatable, cbAlwaysOnTop}});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
};

class Activation : public TDesktopTest {
protected:
  static void SetUpTestSuite() {
    TDesktopTest::SetUpTestSuite();
    TfrBaseChild::RegisterFactory(&TFocusChild::Class());
    TfrBaseChild::RegisterFactory(&TOnTopChild::Class());
  }
  void SetUp() override {
    TDesktopTest::SetUp();
    host->resize(1000, 700);
    host->Desktop->setGeometry(0, 0, 1000, 700);
    host->show();
    Activate(*host);
  }
  TFocusChild* Open(const std::string& key, const TChildClass& cls = TFocusChild::Class()) {
    IRef<IInterface> ctx(new TTestContext("Code" + key, key));
    auto* c = static_cast<TFocusChild*>(m->AppendChild(&cls, ctx, nullptr, false));
    if (c) c->Display();
    Pump();
    return c;
  }
  // The frame a user sees at a point of the sheet (the point in the frame's parent's coordinates); the
  // windows above all sheets count too.
  TMDIFrame* FrameAt(TMDIFrame* like, QPoint p) const {
    QWidget* desk = host->Desktop;
    for (QWidget* w = desk->childAt(like->parentWidget()->mapTo(desk, p)); w; w = w->parentWidget())
      if (auto* f = dynamic_cast<TMDIFrame*>(w)) return f;
    return nullptr;
  }
  // Every point of the frame's title bar shows the frame itself.
  bool TitleInView(TMDIFrame* f) const {
    const QRect g = f->geometry();
    for (int x = g.left() + 2; x < g.right() - 2; x += 7)
      if (FrameAt(f, QPoint(x, g.top() + 6)) != f) return false;
    return true;
  }
};

TEST_F(Activation, ActivatedWindowsComeToTheFront) {
  TFocusChild* a = Open("A");
  TFocusChild* b = Open("B");
  a->Frame()->SetBounds(0, 0, 500, 400);
  b->Frame()->SetBounds(60, 40, 500, 400);
  // a window opened while another is maximised
  b->Frame()->Maximize();
  b->Edit->setFocus();
  Pump();
  TFocusChild* c = Open("C");
  EXPECT_TRUE(TitleInView(c->Frame())) << "opened over a maximised window";
  EXPECT_EQ(m->GetActiveChild(), c);
  // chosen in the Window menu (SelectFrame is what its items run)
  m->SelectFrame(a->Frame());
  Pump();
  EXPECT_TRUE(TitleInView(a->Frame())) << "chosen in the window list";
  EXPECT_EQ(m->GetActiveChild(), a);
  // clicked into
  b->Frame()->Restore();
  Pump();
  QTest::mouseClick(b->Edit, Qt::LeftButton, {}, QPoint(5, 5));
  Pump();
  EXPECT_TRUE(TitleInView(b->Frame())) << "clicked into";
  // the active window closed: the one activated next comes forward too
  m->SelectFrame(c->Frame());
  Pump();
  m->SelectFrame(a->Frame());
  Pump();
  delete a->Frame();
  Pump();
  EXPECT_EQ(m->GetActiveLayer()->ActiveFrame(), c->Frame());
  EXPECT_TRUE(TitleInView(c->Frame())) << "next after a close";
}

// News and the explorers lie above every sheet; maximised, they cover it whole. A sheet window the user
// opens or chooses must still come into view: the covering window steps back to its normal size.
TEST_F(Activation, AWindowAboveAllSheetsMaximisedMakesWayForTheOneActivated) {
  TFocusChild* a = Open("A");
  a->Frame()->SetBounds(0, 0, 500, 400);
  TFocusChild* news = Open("N", TOnTopChild::Class());
  ASSERT_NE(news->Frame()->Layer(), a->Frame()->Layer());
  news->Frame()->SetBounds(300, 200, 400, 300);
  struct TCase {
    const char* How;
    std::function<TFocusChild*()> Activate;
  };
  const TCase cases[] = {
      {"opened", [&] { return Open("B"); }},
      {"chosen in the window list",
       [&] {
         m->SelectFrame(a->Frame());
         Pump();
         return a;
       }},
  };
  for (const TCase& c : cases) {
    news->Frame()->Maximize();
    news->Edit->setFocus();
    Pump();
    ASSERT_FALSE(TitleInView(a->Frame()));
    TFocusChild* shown = c.Activate();
    ASSERT_TRUE(shown) << c.How;
    EXPECT_EQ(m->GetActiveChild(), shown) << c.How;
    EXPECT_TRUE(TitleInView(shown->Frame())) << c.How;
    EXPECT_EQ(news->Frame()->Status(), wsNormal) << c.How;
    EXPECT_EQ(news->Frame()->geometry(), QRect(300, 200, 400, 300)) << c.How;
  }
  // the window above all sheets keeps its place above them when it is the one chosen
  m->SelectFrame(news->Frame());
  Pump();
  EXPECT_TRUE(TitleInView(news->Frame()));
}

TEST_F(Activation, TileLeavesEveryWindowInView) {
  std::vector<TFocusChild*> open;
  for (const char* k : {"A", "B", "C", "D", "E"}) open.push_back(Open(k));
  // a window above all sheets takes its share of the sheet, or it would cover the tiled ones
  open.push_back(Open("N", TOnTopChild::Class()));
  for (size_t i = 0; i < open.size(); ++i) open[i]->Frame()->SetBounds(int(20 * i), int(20 * i), 400, 300);
  open[2]->Frame()->Maximize();
  open[4]->Frame()->Minimize();
  Pump();
  {
    TdlgWindowsRearrange d(nullptr);
    d.ArrangeWithoutDialog(m->GetActiveLayer(), true);
  }
  Pump();
  const QRect sheet = open[0]->Frame()->parentWidget()->rect();
  auto origin = [](TFocusChild* c) { return c->Frame()->parentWidget()->mapTo(c->window(), QPoint(0, 0)); };
  ASSERT_EQ(origin(open[0]), origin(open.back())) << "the sheet and the sheet above it share their corner";
  for (size_t i = 0; i < open.size(); ++i) {
    TMDIFrame* f = open[i]->Frame();
    EXPECT_EQ(f->Status(), wsNormal) << i;
    EXPECT_TRUE(sheet.contains(f->geometry())) << i;
    EXPECT_TRUE(TitleInView(f)) << "window " << i << " is covered after Tile";
    for (size_t j = i + 1; j < open.size(); ++j)
      EXPECT_FALSE(f->geometry().intersects(open[j]->Frame()->geometry())) << i << " and " << j;
  }
}

} // namespace
