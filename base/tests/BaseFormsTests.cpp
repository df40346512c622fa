/*
 * Checks the base forms, frames and dialogs on real Qt widgets: fitting to monitors, density
 * scaling, localisation, help, modal buttons, resizing and remembered positions. Small subclasses
 * supply class names, a density or a wish to keep the position, and the tests compare the
 * resulting geometry and texts. Monitors are replaced within a scope, and a hook answers modal
 * dialogs, so neither real screens nor a user decide the outcome. The main form, the hook and the
 * dialog layout are shared by the whole program, so the fixtures reset them after each test.
 */
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "base/wdBaseDialog.h"
#include "base/wdBaseForm.h"
#include "base/wdBaseFrame.h"
#include "base/wdBaseOkCancelDialog.h"
#include "controls/forms/tests/FormsTestUtil.h"
#include "platform/vcl/Application.h"
#include "support/locale/LanguageResources.h"
#include "support/locale/Translate.h"

namespace {

class BaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitFormsTestApp();
    InitializeVornaForms();
    InitializeWdBaseForms();
  }
  void TearDown() override {
    // These three outlive a test: a leftover hook would answer the next modal dialog, and a
    // leftover layout or main form would affect where later dialogs open.
    SetModalAnswerHook(nullptr);
    Application().SetMainForm(nullptr);
    LoadDialogs(nullptr);
  }
};

TEST_F(BaseTest, StayInsideRect) {
  // A rectangle is moved, not cut, unless shrink is set. In the first case the right edge 130 is
  // 30 past 100, so the span 90 to 130 becomes 60 to 100. The one 200 wide cannot fit: with shrink
  // it becomes 0 to 100, without it the right edge is lined up and the left one hangs out at -100.
  struct TCase {
    TRect rect, area;
    bool shrink;
    TRect expected;
  } cases[] = {
      {Rect(90, 10, 130, 30), Rect(0, 0, 100, 100), false, Rect(60, 10, 100, 30)},
      {Rect(-20, 10, 20, 30), Rect(0, 0, 100, 100), false, Rect(0, 10, 40, 30)},
      {Rect(10, 90, 30, 120), Rect(0, 0, 100, 100), false, Rect(10, 70, 30, 100)},
      {Rect(10, -5, 30, 15), Rect(0, 0, 100, 100), false, Rect(10, 0, 30, 20)},
      {Rect(-10, 10, 190, 30), Rect(0, 0, 100, 100), true, Rect(0, 10, 100, 30)},
      {Rect(-10, 10, 190, 30), Rect(0, 0, 100, 100), false, Rect(-100, 10, 100, 30)},
      {Rect(10, 10, 30, 30), Rect(0, 0, 100, 100), false, Rect(10, 10, 30, 30)},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StayInsideRect(c.rect, c.area, c.shrink), c.expected);
  TScreensScope screens({Monitor(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 760), true),
                         Monitor(Rect(1000, 0, 1800, 600), Rect(1000, 30, 1800, 600))});
  // The point (1500, 10) lies on the second monitor, above its work area, which starts at y 30.
  // The rectangle therefore moves 100 left and 30 down.
  EXPECT_EQ(StayOnScreen(Rect(1700, 0, 1900, 100), {1500, 10}, false), Rect(1600, 30, 1800, 130));
  // Without a monitor the rectangle comes back unchanged, even where it reaches past the screens.
  EXPECT_EQ(StayOnMonitor(Rect(1700, 0, 1900, 100), nullptr, false), Rect(1700, 0, 1900, 100));
}

// A status bar with panels, as a direct child of a form.
class TPanelBar : public QWidget, public IStatusPanels {
public:
  using QWidget::QWidget;
  std::vector<int> Widths{100, 50, 0};
  bool Simple = false;
  bool SimplePanel() const override { return Simple; }
  int PanelCount() const override { return int(Widths.size()); }
  int PanelWidth(int i) const override { return Widths[size_t(i)]; }
  void SetPanelWidth(int i, int w) override { Widths[size_t(i)] = w; }
};

// Records the multiplier and divisor it is given, to show that a form passes its scaling on to
// children with this interface.
class TScalingPart : public QWidget, public IChangeScale {
public:
  using QWidget::QWidget;
  std::pair<int, int> Seen{0, 0};
  void ChangeScale(int m, int d) override { Seen = {m, d}; }
};

// Reports a chosen density instead of the screen's, so the scaling can be tested on any machine.
class TfmDense : public TfmBase {
public:
  explicit TfmDense(int ppi) : fPpi(ppi) {
    AddClassName("TfmDense");
    Bar = new TPanelBar(this);
    SimpleBar = new TPanelBar(this);
    SimpleBar->Simple = true;
    Part = new TScalingPart(this);
    Label = new QLabel("x", this);
    Label->setGeometry(10, 10, 100, 20);
  }
  TPanelBar* Bar;
  TPanelBar* SimpleBar;
  TScalingPart* Part;
  QLabel* Label;

protected:
  int PixelsPerInch() const override { return fPpi; }

private:
  int fPpi;
};

TEST_F(BaseTest, FormsScaleToTheScreenDensity) {
  TfmDense dense(144);
  dense.Loaded();
  // At 144 against 96 the factor is 1.5, yet the panels end one short of the plain products 150
  // and 75. A width of 0 stays 0.
  EXPECT_EQ(dense.Bar->Widths, (std::vector<int>{149, 74, 0}));
  // A bar in simple mode keeps its panel widths.
  EXPECT_EQ(dense.SimpleBar->Widths, (std::vector<int>{100, 50, 0}));
  EXPECT_EQ(dense.Label->geometry(), QRect(15, 15, 150, 30));
  EXPECT_EQ(dense.Part->Seen, (std::pair<int, int>{144, 96}));
  EXPECT_EQ(dense.font().family().toStdString(), MessageFontName());
  TfmDense normal(96);
  normal.show(); // loaded when first polished
  EXPECT_TRUE(normal.IsLoaded());
  EXPECT_EQ(normal.Bar->Widths, (std::vector<int>{100, 50, 0}));
  EXPECT_EQ(normal.Label->geometry(), QRect(10, 10, 100, 20));
}

class TfrNames : public TfrBase {
public:
  explicit TfrNames(QWidget* parent) : TfrBase(parent) {
    AddClassName("TfrNames");
    setObjectName("frNames");
    Inner = new QLabel("inner", this);
    Inner->setObjectName("lbInner");
  }
  QLabel* Inner;
};

// Holds one of each kind of component the localisation test needs: a direct child, a nested frame
// with its own label, and a tab page whose text is stored in the tab widget.
class TfmSample : public TfmBase {
public:
  TfmSample() {
    AddClassName("TfmSample");
    setObjectName("fmSample");
    Name = new QLabel("Name", this);
    Name->setObjectName("lbName");
    Frame = new TfrNames(this);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName("pcPages");
    Page = new QWidget;
    Page->setObjectName("tsFirst");
    Tabs->addTab(Page, "First");
  }
  QLabel* Name;
  TfrNames* Frame;
  QTabWidget* Tabs;
  QWidget* Page;
};

TEST_F(BaseTest, FormsAndFramesLocaliseThroughPrefixedSections) {
  // UTF-8 with a byte order mark. The sections stand for the class chain: the base form, then
  // TfmSample and TfrNames without their prefixes. The frame's label has a text both in its own
  // section and in the form's, so the test can tell which is applied last.
  const char* texts = "\xEF\xBB\xBF[TVornaForm]\r\nCaption=Base caption\r\nlbName.Hint=From the base\r\n"
                      "[Sample]\r\nCaption=\xD0\x9E\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7\xD0\xB5\xD1\x86\r\n"
                      "lbName.Caption=\xD0\x98\xD0\xBC\xD1\x8F\r\ntsFirst.Caption=Page one\r\n"
                      "frNames.lbInner.Caption=Set by the form\r\n"
                      "[Names]\r\nlbInner.Caption=\xD0\x92\xD0\xBD\xD1\x83\xD1\x82\xD1\x80\xD0\xB8\r\n";
  RegisterLanguageResource("RUSSIAN_BASETEST_LNG", texts, "wdBaseTests");
  FreeTranslator();
  Translator().SetLanguage("Russian");
  ASSERT_EQ(Translator().Language(), "Russian");
  TfmSample form;
  form.Loaded();
  EXPECT_EQ(form.windowTitle().toStdString(),
            "\u041E\u0431\u0440\u0430\u0437\u0435\u0446"); // base first, then own
  EXPECT_EQ(form.Name->text().toStdString(), "\u0418\u043C\u044F");
  // The form's own section sets only the caption of lbName, so the hint from the base section
  // remains.
  EXPECT_EQ(form.Name->toolTip().toStdString(), "From the base");
  EXPECT_EQ(form.Tabs->tabText(0).toStdString(), "Page one");
  // The frame localises itself first; the form's own section comes after it.
  EXPECT_EQ(form.Frame->Inner->text().toStdString(), "Set by the form");
  // With no form around it, nothing overrides the frame's own section.
  TfrNames alone(nullptr);
  alone.Localize();
  EXPECT_EQ(alone.Inner->text().toStdString(), "\u0412\u043D\u0443\u0442\u0440\u0438");
  // The language outlives this test, and later ones expect the untranslated texts.
  Translator().SetLanguage("English");
}

TEST_F(BaseTest, HelpGoesToTheActivePage) {
  std::vector<int> shown;
  // The handler captures a local vector by reference, so it must be removed before the test
  // returns; the fixture does not do it.
  Application().OnHelp = [&](int c) {
    shown.push_back(c);
    return true;
  };
  TfmSample form;
  form.SetHelpContext(10);
  EXPECT_EQ(form.GetHelpContext(), 10);
  // The context of the active tab page wins over the form's own 10.
  form.Page->setProperty("HelpContext", 77);
  EXPECT_EQ(form.GetHelpContext(), 77);
  form.show();
  Pump();
  QTest::keyClick(form.Name, Qt::Key_F1); // no help border icon: not handled
  EXPECT_TRUE(shown.empty());
  form.SetBorderIcons(biSystemMenu | biHelp);
  form.show();
  Pump();
  QTest::keyClick(&form, Qt::Key_F1);
  EXPECT_EQ(shown, std::vector<int>{77});
  Application().OnHelp = nullptr;
}

TEST_F(BaseTest, OkCancelDialog) {
  TdlgBaseOkCancel dlg;
  EXPECT_EQ(dlg.size(), QSize(335, 150));
  EXPECT_EQ(dlg.Ok->geometry(), QRect(156, 112, 75, 25));
  EXPECT_EQ(dlg.Cancel->geometry(), QRect(244, 112, 75, 25));
  EXPECT_EQ(dlg.DefaultButton(), dlg.Ok);
  EXPECT_EQ(dlg.CancelButton(), dlg.Cancel);
  EXPECT_EQ(dlg.InstanceName(), "TdlgBaseOkCancel");
  EXPECT_FALSE(dlg.CanWorkOffline());
  EXPECT_EQ(dlg.Position(), poMainFormCenter);
  std::vector<int> buttons;
  // Answers in place of a user: it notes the buttons offered, and the value it returns becomes the
  // result of ShowModal.
  SetModalAnswerHook([&](TModalQuestion& q) {
    buttons = q.Buttons;
    return mrCancel;
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(buttons, (std::vector<int>{mrOk, mrCancel}));
}

// A dialog border keeps its size while shown (the window manager then offers no resize handle
// or maximise); a sizeable one does not, and a hidden dialog can be resized again.
TEST_F(BaseTest, OnlySizeableDialogsCanBeResizedWhileShown) {
  struct TCase {
    TFormBorderStyle style;
    bool fixed;
  };
  for (TCase c : {TCase{bsDialog, true}, TCase{bsSingle, true}, TCase{bsSizeable, false}, TCase{bsSizeToolWin, false}}) {
    SCOPED_TRACE(int(c.style));
    TdlgBaseOkCancel dlg;
    dlg.SetBorderStyle(c.style);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Qt treats a widget whose minimum and maximum sizes are equal as fixed.
    EXPECT_EQ(dlg.minimumSize() == dlg.maximumSize(), c.fixed);
    dlg.resize(400, 200);
    // While shown, the fixed styles hold the size at 335 by 150 and ignore the request for 400 by
    // 200.
    EXPECT_EQ(dlg.size(), c.fixed ? QSize(335, 150) : QSize(400, 200));
    dlg.hide();
    dlg.resize(360, 170);
    // Hiding lifts the limit, so 360 by 170 is accepted; the next show then fixes the dialog at
    // that new size rather than the first one.
    EXPECT_EQ(dlg.size(), QSize(360, 170));
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(360, 170));
    EXPECT_EQ(dlg.minimumSize() == dlg.maximumSize(), c.fixed);
  }
  // A dialog that fixes its own size keeps it after it is hidden.
  TdlgBaseOkCancel own;
  // This limit was set by the caller, not by showing the dialog, so hiding must leave it alone.
  own.setFixedSize(300, 140);
  own.show();
  own.hide();
  EXPECT_EQ(own.minimumSize(), QSize(300, 140));
  EXPECT_EQ(own.maximumSize(), QSize(300, 140));
}

TEST_F(BaseTest, RadioGroupItemIndexSkipsDisabledButtons) {
  QGroupBox group;
  std::vector<QRadioButton*> b;
  for (int i = 0; i < 3; ++i)
    b.push_back(new QRadioButton(QString::number(i), &group));
  b[0]->setEnabled(false);
  // With true, a disabled button is passed over and the next enabled one is checked: index 0 gives
  // button 1. With false, the index is taken as it is, even for a disabled button.
  TdlgBase::SetRadioGroupItemIndex(&group, 0, true);
  EXPECT_TRUE(b[1]->isChecked());
  TdlgBase::SetRadioGroupItemIndex(&group, 0, false);
  EXPECT_TRUE(b[0]->isChecked());
  for (auto* r : b)
    r->setEnabled(false);
  // No enabled button is left to choose, so the group ends with nothing checked; button 0, checked
  // a moment ago, is cleared as well.
  TdlgBase::SetRadioGroupItemIndex(&group, 2, true);
  for (auto* r : b)
    EXPECT_FALSE(r->isChecked());
}

// A dialog that keeps its position.
class TdlgSaved : public TdlgBase {
public:
  // The name added here is also the one its position is stored under.
  TdlgSaved() {
    AddClassName("TdlgSaved");
    resize(200, 100);
  }
  bool SavePosition() const override { return true; }
};

QPoint TopLeft(const QWidget& w) {
  return w.frameGeometry().topLeft();
}

class PositionTest : public BaseTest {
protected:
  void SetUp() override {
    BaseTest::SetUp();
    Main = std::make_unique<QWidget>();
    Main->setGeometry(100, 100, 600, 400);
    Main->show();
    Pump();
    // Dialogs are centred on this form, so it is shown and its events are processed before any
    // dialog opens.
    Application().SetMainForm(Main.get());
  }
  void TearDown() override {
    // The base part runs first because it clears the application's pointer to the main form, which
    // is destroyed right after.
    BaseTest::TearDown();
    Main.reset();
  }
  QPoint MainCentred(const QWidget& d) const {
    QRect m = Main->frameGeometry();
    // Uses frame sizes, borders included. A main frame at left 100 and 600 wide with a dialog
    // frame 200 wide gives (100 + 100 + 600 - 200) / 2 = 300.
    QSize s = d.frameGeometry().size();
    return {(m.left() + m.left() + m.width() - s.width()) / 2,
            (m.top() + m.top() + m.height() - s.height()) / 2};
  }
  std::unique_ptr<QWidget> Main;
};

TEST_F(PositionTest, DialogsOfOneKindCascade) {
  TScreensScope screens({Monitor(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 760), true)});
  // All three stay open together, since the offset depends on dialogs of the same class already
  // being on screen.
  TdlgSaved first, second, third;
  first.show();
  Pump();
  EXPECT_EQ(TopLeft(first), MainCentred(first));
  EXPECT_TRUE(first.IsCentred());
  second.show();
  Pump();
  EXPECT_EQ(TopLeft(second), TopLeft(first) + QPoint(24, 24));
  // Once shifted by 24 in both directions, the dialog no longer counts as centred.
  EXPECT_EQ(second.Position(), poDesigned);
  third.show();
  Pump();
  EXPECT_EQ(TopLeft(third), TopLeft(first) + QPoint(48, 48));
}

TEST_F(PositionTest, StoredPositionsAreAppliedOnlyWhereTheyCanBeSeen) {
  const std::vector<TMonitorInfo> two{Monitor(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 760), true),
                                      Monitor(Rect(1000, 0, 1800, 600), Rect(1000, 30, 1800, 600))};
  const std::vector<TMonitorInfo> one{two[0]};
  struct TCase {
    const char* name;
    std::vector<TMonitorInfo> screens;
    // The values are name, x, y, width, height, and the centre of the main window when the place
    // was stored; empty braces mean not stored.
    TDialogPosition stored;
    bool centred; // expected: centred on the main form
    QPoint at;    // else here
  } cases[] = {
      {"on a monitor that is there",
       two,
       {"TdlgSaved", 1200, 100, 200, 100, {}, {}},
       false,
       QPoint(1200, 100)},
      {"on a monitor since removed", one, {"TdlgSaved", 1200, 100, 200, 100, {}, {}}, true, {}},
      {"less than a quarter on the work area", one, {"TdlgSaved", 960, 100, 200, 100, {}, {}}, true, {}},
      {"half on the work area", one, {"TdlgSaved", 850, 100, 200, 100, {}, {}}, false, QPoint(850, 100)},
      {"main window then on another monitor", two, {"TdlgSaved", 300, 300, 200, 100, 1400, 300}, true, {}},
      {"main window then on this monitor",
       two,
       {"TdlgSaved", 300, 300, 200, 100, 400, 300},
       false,
       QPoint(300, 300)},
      {"no x and y", two, {"TdlgSaved", {}, {}, 200, 100, {}, {}}, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScreensScope screens(c.screens);
    TDialogLayout layout;
    layout.Dialogs.push_back(c.stored);
    // The layout has to be loaded before the dialog is shown, as the stored place is applied on
    // showing.
    LoadDialogs(&layout);
    TdlgSaved dlg;
    dlg.show();
    Pump();
    EXPECT_EQ(TopLeft(dlg), c.centred ? MainCentred(dlg) : c.at);
    dlg.hide();
  }
}

TEST_F(PositionTest, StoringKeepsNoPlaceForACentredDialog) {
  TScreensScope screens({Monitor(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 760), true)});
  {
    TdlgSaved dlg;
    dlg.show();
    Pump();
    dlg.hide(); // still centred
  }
  // A dialog that never left the centre adds no entry at all.
  EXPECT_EQ(HeldDialogs(), nullptr);
  TdlgSaved dlg;
  dlg.show();
  Pump();
  dlg.move(40, 50);
  TDialogLayout saved;
  // Saving also picks up a dialog that is still open, not just those already hidden.
  SaveDialogs(&saved);
  ASSERT_EQ(saved.Dialogs.size(), 1u);
  const TDialogPosition& p = saved.Dialogs[0];
  EXPECT_EQ(p.Name, "TdlgSaved");
  EXPECT_EQ(std::make_pair(p.GetX(), p.GetY()), std::make_pair(40, 50));
  EXPECT_EQ(p.W, dlg.frameGeometry().width());
  QRect m = Main->frameGeometry();
  // The centre of the main window is stored too, so a later load can tell which monitor it was on.
  EXPECT_EQ(p.GetMainX(), m.left() + m.width() / 2);
  EXPECT_EQ(p.GetMainY(), m.top() + m.height() / 2);
  // Back in the centre: x and y go, the element stays.
  dlg.move(MainCentred(dlg));
  dlg.hide();
  // Stops the test here if nothing is held, as the next lines go through the pointer.
  ASSERT_NE(HeldDialogs(), nullptr);
  EXPECT_FALSE(HeldDialogs()->Dialogs[0].X.has_value());
  EXPECT_FALSE(HeldDialogs()->Dialogs[0].Y.has_value());
  EXPECT_TRUE(HeldDialogs()->Dialogs[0].W.has_value());
}

TEST_F(BaseTest, StartUpConfiguresTheTranslator) {
  EXPECT_EQ(TranslatorClass, &TVornaResourceTranslator::Create);
  std::vector<std::string> priority = TVornaTranslator::Priority().Snapshot();
  std::vector<std::string> expected{"VEK", "TaskDialog", "Libs", "Core", "RTDE", "Repo", "AVK"};
  ASSERT_GE(priority.size(), expected.size());
  // The names must appear as one unbroken run in this order; other entries may stand before or
  // after it.
  EXPECT_TRUE(std::search(priority.begin(), priority.end(), expected.begin(), expected.end()) !=
              priority.end());
  // TfrmOptions gives Options, not mOptions, although Tfr is a prefix as well. Tfmx stays whole,
  // whereas TfmSample is found under Sample.
  EXPECT_EQ(TVornaTranslator::StripPrefix("TfrmOptions"), "Options");
  EXPECT_EQ(TVornaTranslator::StripPrefix("TfrBase"), "Base");
  EXPECT_EQ(TVornaTranslator::StripPrefix("TdlgLogon"), "Logon");
  EXPECT_EQ(TVornaTranslator::StripPrefix("TmdlCharts"), "Charts");
  EXPECT_EQ(TVornaTranslator::StripPrefix("Tfmx"), "Tfmx");
}

} // namespace
