// The signal manager over a submenu on a toolbar of a small host window with a fake clock, a sound sink
// and a task-bar button that record what they get.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "controls/forms/Vorna.TaskBar.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/shell/wdSignals.h"

namespace {

// The window is itself the manager's host, because the manager asks the menu's parent for the host
// interface. Now is a plain field that stands still until a test assigns it, so every time rule is
// checked without waiting.
class TSignalHost : public QMainWindow, public ISignalManagerHost {
public:
  TDateTime SystemDateTime() override { return Now; }
  std::string SignalPrefixByAction(TVekCustomAction*) override { return Prefix; }
  TMDIManager* MDIManagerGetting() override { return nullptr; }
  // Neither call counts anything: the fixture's unique_ptr owns the host, and releasing an
  // interface reference must not delete it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  std::string Prefix;
};

class TRecordingSound : public ISignalSound {
public:
  // A name containing "missing" fails to play. The attempt is logged before the result is known,
  // so a failed file is seen in Log ahead of the beep that replaces it.
  bool PlayFile(const std::string& FileName) override {
    Log.push_back("file " + FileName);
    return FileName.find("missing") == std::string::npos;
  }
  void Beep() override { Log.push_back("beep"); }
  std::vector<std::string> Log;
};

// Keeps only the latest overlay, description and flashing state, so a test reads what the button
// shows now and not the calls that led there.
class TRecordingTaskBar : public TInterfacedObject, public ITaskBarButton {
public:
  QWidget* GetWindow() override { return nullptr; }
  void SetWindow(QWidget*) override {}
  void SetFlasher(const void*, bool add) override { Flashing = add; }
  void UpdateFlashing() override {}
  bool GetFlashEnabled() override { return true; }
  void SetFlashEnabled(bool) override {}
  bool SetOverlayIcon(const QIcon& icon, const std::string& description) override {
    // A null icon takes the overlay away, so Overlay falls back to false when the manager clears
    // it.
    Overlay = !icon.isNull();
    Description = description;
    return true;
  }
  TTaskBarProgressState GetProgressState() override { return tbpsNone; }
  bool SetProgressState(TTaskBarProgressState) override { return true; }
  bool SetProgressValue(uint32_t, uint32_t) override { return true; }
  bool Flashing = false, Overlay = false;
  std::string Description;
};

class wdSignals : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    LoadBuiltInUserRoles();
  }
  // The order matters: the bar and the menu are children of the host, and the manager is built
  // from the menu once that menu has its parent and its action is on the bar.
  void SetUp() override {
    Host = std::make_unique<TSignalHost>();
    Bar = new QToolBar("Signals", Host.get());
    Bar->setObjectName("SignalsToolbar");
    Bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Menu = new QMenu("Signals", Host.get());
    Bar->addAction(Menu->menuAction());
    Host->addToolBar(Qt::BottomToolBarArea, Bar);
    Host->resize(400, 200);
    TBitmap strip;
    strip.SetSize(32, 16);
    Images.AddMasked(strip);
    Manager = std::make_unique<TSignalManager>(Menu, &Images);
    auto sound = std::make_unique<TRecordingSound>();
    // The plain pointer is taken before the move, since the local unique_ptr is empty afterwards.
    // It is good only as long as the manager keeps the sink.
    Sound = sound.get();
    Manager->Sound = std::move(sound);
    Manager->TaskBar = &TaskBar;
    // Hands out the fixture's own Settings, so a test's changes reach the manager and the
    // manager's changes, such as a cleared SoundWav, can be read back.
    Manager->SignalSettings = [this] { return &Settings; };
    // CaptionSection reads this property from an action's owner, so each action made by NewAction
    // shares the section SignalsTest.
    Owner.setProperty("TranslatorSection", "SignalsTest");
  }
  // Frees the manager while the menu, the actions and the task-bar button it points to still
  // exist. Sound must not be used after this.
  void TearDown() override { Manager.reset(); }

  // The action belongs to Owner, so a test need not free it, though it may delete it early as the
  // freed-action test does. The name is what Code() gives back in MenuOrder.
  TVekBrowseAction* NewAction(const char* Name, const char* Caption, int Image = -1) {
    auto* a = new TVekBrowseAction(&Owner);
    a->SetName(Name);
    a->SetCaption(Caption);
    a->SetImageIndex(Image);
    return a;
  }
  TSignalItem* Item(TVekBrowseAction* a) { return Manager->Find(a); }
  std::string Text(TVekBrowseAction* a) { return Item(a)->text().toStdString(); }
  // One blink step made by hand, which also lets due reminders return at the current Host->Now.
  void Tick() { Manager->UpdateMenu(false); }
  // What the submenu lists, separators as "-".
  std::string MenuOrder() {
    std::string out;
    for (QAction* a : Menu->actions()) {
      if (!out.empty()) out += " ";
      // The cast gives null for a separator or a foreign action. Separators are recognised first,
      // so "?" marks only an action that is neither an entry nor a separator.
      auto* i = dynamic_cast<TSignalItem*>(a);
      out += a->isSeparator() ? "-" : i ? i->Code() : "?";
    }
    return out;
  }
  // The same day as the initial Now, so times within a test differ only by the clock.
  static TDateTime At(int h, int m, int s = 0) { return EncodeDateTime(2026, 12, 17, h, m, s, 0); }

  // Declared first and therefore destroyed last: the actions it parents outlive the host window
  // and its menu.
  QObject Owner;
  std::unique_ptr<TSignalHost> Host;
  QToolBar* Bar = nullptr;
  QMenu* Menu = nullptr;
  TImageList Images;
  TSignalSettings Settings;
  TRecordingSound* Sound = nullptr;
  TRecordingTaskBar TaskBar;
  std::unique_ptr<TSignalManager> Manager;
};

// Six additions with 5 and 9 repeated leave four values: -3, 0, 5, 9.
TEST(wdSignalsSortedList, KeepsDistinctValuesAscendingAndFindsTheLeftmostPlace) {
  TSortedList l;
  for (int32_t v : {5, -3, 9, 5, 0, 9})
    l.Add(v);
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], -3);
  EXPECT_EQ(l[3], 9);
  struct TCase {
    int32_t Value;
    bool Found;
    // For a value that is absent, this is the place where it would be inserted: 1 belongs between
    // 0 and 5, giving 2, and 10 goes behind the last, giving 4. IndexOf answers -1 in these cases
    // instead.
    int Index;
  } cases[] = {{-5, false, 0}, {-3, true, 0}, {1, false, 2}, {5, true, 2}, {9, true, 3}, {10, false, 4}};
  for (const TCase& c : cases) {
    // Starts outside the valid range, so a Find that left the index unset on a miss would be
    // noticed.
    int i = -1;
    EXPECT_EQ(l.Find(c.Value, i), c.Found) << c.Value;
    EXPECT_EQ(i, c.Index) << c.Value;
    EXPECT_EQ(l.IndexOf(c.Value), c.Found ? c.Index : -1) << c.Value;
  }
  EXPECT_TRUE(l.Remove(5));
  EXPECT_FALSE(l.Remove(5));
  EXPECT_EQ(l.Count(), 3);
}

// The menu's parent is a bare QWidget without the host interface, so the constructor must throw
// instead of leaving a manager with no clock or prefix source.
TEST_F(wdSignals, AMenuWhoseOwnerIsNoHostIsRefused) {
  QWidget plain;
  QMenu menu("Signals", &plain);
  try {
    TSignalManager m(&menu);
    FAIL() << "made without a host";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message, "Form MUST implement ISignalManagerOwner");
  }
}

// The caption shows active rows over total rows. Row 7 signalled twice gives 1/1, and removing it
// without forgetting gives 0/1. While it stays in the total, a new signal cannot make it active
// again; only forgetting, which gives 0/0, opens the way back to 1/1.
TEST_F(wdSignals, ARowSignalledTwiceCountsOnceAndRemovedWithoutForgetCannotReturn) {
  TVekBrowseAction* trades = NewAction("Trades", "Big Trades");
  ASSERT_TRUE(Manager->AppendEvent(trades, csBothActiveTotal, nullptr, 1, spNone, true));
  Manager->SignalRow(trades, 7, false);
  Manager->SignalRow(trades, 7, false);
  EXPECT_EQ(Text(trades), "Big Trades: \t1/1");
  EXPECT_EQ(Manager->TotalActivated(), 1);
  EXPECT_EQ(Menu->title().toStdString(), "Signals: 1");
  EXPECT_TRUE(Item(trades)->font().bold());
  EXPECT_EQ(Sound->Log, std::vector<std::string>{"beep"}) << "one activation, one sound";

  Manager->RemoveRow(trades, 7, false);
  EXPECT_EQ(Text(trades), "Big Trades: \t0/1");
  EXPECT_EQ(Manager->TotalActivated(), 0);
  EXPECT_EQ(Menu->title().toStdString(), "Signals");
  Manager->SignalRow(trades, 7, false);
  EXPECT_EQ(Text(trades), "Big Trades: \t0/1") << "still in the total: not signalled again";

  // forgetting lowers the total; then the row may come again
  Manager->RemoveRow(trades, 7, true);
  EXPECT_EQ(Text(trades), "Big Trades: \t0/0");
  Manager->SignalRow(trades, 7, false);
  EXPECT_EQ(Text(trades), "Big Trades: \t1/1");
}

// This style shows the total alone, so the click that empties the active list leaves the text at
// 3.
TEST_F(wdSignals, ForgettingAnAcknowledgedRowLowersTheTotalAndClearEmptiesBoth) {
  TVekBrowseAction* log = NewAction("Log", "Failures");
  Manager->AppendEvent(log, csTotalEventsOnly, nullptr, 17, spNone, true);
  for (int32_t row : {1, 2, 3})
    Manager->SignalRow(log, row, false);
  EXPECT_EQ(Text(log), "Failures: \t3");
  Item(log)->trigger(); // auto reset: the click acknowledges
  EXPECT_EQ(Item(log)->CurrentActive.Count(), 0);
  EXPECT_EQ(Text(log), "Failures: \t3");
  // Row 2 is no longer active here, so the removal has to reach the total by itself: 3 becomes 2.
  Manager->RemoveRow(log, 2, true);
  EXPECT_EQ(Text(log), "Failures: \t2");
  Manager->ClearEvents(log);
  EXPECT_EQ(Text(log), "Failures: \t0");
}

TEST_F(wdSignals, EntriesArePlacedByPositionWithTheirSeparatorsAndAppendingTwiceKeepsTheFirst) {
  TVekBrowseAction* a = NewAction("A", "A");
  TVekBrowseAction* b = NewAction("B", "B");
  TVekBrowseAction* c = NewAction("C", "C");
  TVekBrowseAction* d = NewAction("D", "D");
  TVekBrowseAction* e = NewAction("E", "E");
  EXPECT_TRUE(Manager->AppendEvent(a, csJustText, nullptr, 5, spNone, true));
  EXPECT_TRUE(Manager->AppendEvent(b, csJustText, nullptr, 5, spBefore, true));
  EXPECT_TRUE(Manager->AppendEvent(c, csJustText, nullptr, 1, spNone, true));
  EXPECT_TRUE(Manager->AppendEvent(d, csJustText, nullptr, 9, spAfter, true));
  // C at 1 comes first. A and B share position 5, so B follows A and brings its separator in
  // front; D at 9 puts its separator behind itself.
  EXPECT_EQ(MenuOrder(), "C A - B D -");
  // a new entry goes before a later entry's own leading separator
  EXPECT_TRUE(Manager->AppendEvent(e, csJustText, nullptr, 3, spNone, true));
  // E at 3 lands between C at 1 and A at 5.
  EXPECT_EQ(MenuOrder(), "C E A - B D -");

  // The second call differs in style, position, separator and auto reset, yet it returns false and
  // the entry keeps what the first call gave it.
  EXPECT_FALSE(Manager->AppendEvent(a, csBothActiveTotal, nullptr, 0, spBefore, false));
  EXPECT_EQ(Item(a)->Style(), csJustText);
  EXPECT_EQ(Item(a)->Position, 5);
  EXPECT_TRUE(Item(a)->AutoReset());

  Manager->DeleteEvent(b);
  EXPECT_EQ(MenuOrder(), "C E A D -") << "the separator goes with its entry";
  EXPECT_EQ(Manager->Find(b), nullptr);
  Manager->DeleteEvent(b); // no entry: ignored
  // A signal for an action without an entry is dropped and does not create one.
  Manager->SignalRow(b, 1, false);
  EXPECT_EQ(Manager->TotalActivated(), 0);
}

TEST_F(wdSignals, CaptionsComeFromTheOwnersSectionWithTheHostsPrefix) {
  EXPECT_EQ(TSignalManager::CaptionSection(NewAction("X", "X")), "SignalsTest");
  QObject form;
  // The object name is set to show that it plays no part: the fallback is the owner's class name.
  form.setObjectName("fmForm");
  auto* plain = new TVekBrowseAction(&form);
  EXPECT_EQ(TSignalManager::CaptionSection(plain), "QObject") << "no section: the class name";
  Host->Prefix = "> ";
  TVekBrowseAction* a = NewAction("NoText", "Plain &Caption");
  Manager->AppendEvent(a, csJustText, nullptr, 0, spNone, true);
  EXPECT_EQ(Text(a), "> Plain &Caption") << "no translation: the action's caption";
  // Setting the caption is enough, with no call to the manager, and the host's prefix is put in
  // front again.
  a->SetCaption("Other");
  EXPECT_EQ(Text(a), "> Other") << "a change of the action recomputes the entry";
}

// The names are out of alphabetical order on purpose: sorting ties by name would give "Alpha Mid
// Zeta".
TEST_F(wdSignals, EqualPositionsKeepTheOrderOfAppending) {
  std::vector<TVekBrowseAction*> list;
  for (const char* n : {"Zeta", "Alpha", "Mid"})
    list.push_back(NewAction(n, n));
  for (TVekBrowseAction* a : list)
    Manager->AppendEvent(a, csJustText, nullptr, 17, spNone, true);
  EXPECT_EQ(MenuOrder(), "Zeta Alpha Mid");
}

// Two conditions must both hold before a row returns: Startup is reached and Interval seconds have
// passed since the click. The click at 16:50 plus 900 s gives 17:05, so 17:00 alone brings nothing
// back.
TEST_F(wdSignals, AReminderReturnsIntervalSecondsAfterItsAcknowledgementFromStartupOn) {
  TSignalItemSettings remind("Reminder");
  remind.Remind = true;
  // A time of day without a date, to be compared with the clock part of Now.
  remind.Startup = EncodeTime(17, 0, 0, 0);
  remind.Interval = 900;
  TVekBrowseAction* a = NewAction("Remind", "Remind");
  Manager->AppendEvent(a, csBothActiveTotal, &remind, 0, spNone, true);
  Host->Now = At(16, 40);
  Manager->SignalRow(a, 11, false);
  EXPECT_EQ(Manager->TotalActivated(), 1);
  Host->Now = At(16, 50);
  Item(a)->trigger();
  EXPECT_EQ(Manager->TotalActivated(), 0);
  struct TStep {
    TDateTime Now;
    int Active;
  } steps[] = {{At(16, 59, 59), 0}, {At(17, 0), 0}, {At(17, 4, 59), 0}, {At(17, 5), 1}, {At(17, 5, 30), 1}};
  for (const TStep& s : steps) {
    Host->Now = s.Now;
    Tick();
    EXPECT_EQ(Manager->TotalActivated(), s.Active) << FormatDateTime("hh:nn:ss", s.Now);
  }
  // every later acknowledgement brings it back Interval seconds on
  Host->Now = At(17, 6);
  Item(a)->trigger();
  // 17:06 plus 900 s is 17:21, and one second earlier the entry must still be quiet.
  for (const TStep& s : {TStep{At(17, 20, 59), 0}, TStep{At(17, 21), 1}}) {
    Host->Now = s.Now;
    Tick();
    EXPECT_EQ(Manager->TotalActivated(), s.Active) << FormatDateTime("hh:nn:ss", s.Now);
  }
  // forgotten rows end the reminders
  Item(a)->trigger();
  Manager->RemoveRow(a, 11, true);
  // The click at 17:21 would make the row due at 17:36. At 17:40 that has passed, so only the
  // forgetting keeps the count at 0.
  Host->Now = At(17, 40);
  Tick();
  EXPECT_EQ(Manager->TotalActivated(), 0);
}

// The third argument of SignalRow makes the row silent: it enters the total at once, giving 0/1,
// but is not active. Nothing was acknowledged, so no interval is counted and the first tick at
// Startup activates it.
TEST_F(wdSignals, ASilentRowOfAReminderWaitsForStartup) {
  TSignalItemSettings remind("Reminder");
  remind.Remind = true;
  remind.Startup = EncodeTime(17, 0, 0, 0);
  TVekBrowseAction* a = NewAction("Remind", "Remind");
  Manager->AppendEvent(a, csBothActiveTotal, &remind, 0, spNone, true);
  Host->Now = At(12, 0);
  Manager->SignalRow(a, 3, true);
  EXPECT_EQ(Text(a), "Remind: \t0/1");
  EXPECT_EQ(Manager->TotalActivated(), 0);
  Host->Now = At(17, 0);
  Tick();
  EXPECT_EQ(Manager->TotalActivated(), 1);
}

TEST_F(wdSignals, TicksBlinkTheToolbarAndTheLastAcknowledgementRestoresEverything) {
  // Showing the window lays out the toolbar, so the pictures grabbed below have its real size.
  Host->show();
  TVekBrowseAction* a = NewAction("Link", "Link Error", 0);
  TVekBrowseAction* b = NewAction("Other", "Other", 1);
  Manager->AppendEvent(a, csJustText, nullptr, 17, spNone, true);
  Manager->AppendEvent(b, csJustText, nullptr, 18, spNone, true);
  // b is signalled a minute before a, so a is the latest entry although it stands above b in the
  // menu.
  Host->Now = At(10, 0);
  Manager->SignalRow(b, 0, false);
  Host->Now = At(10, 1);
  Manager->SignalRow(a, 0, false);
  EXPECT_EQ(Manager->State(), ssOnDown) << "a change that is no tick";
  EXPECT_EQ(Manager->LastActiveItem(), Item(a));
  EXPECT_TRUE(TaskBar.Overlay);
  EXPECT_EQ(TaskBar.Description, "Link Error");
  EXPECT_EQ(Menu->title().toStdString(), "Signals: 2");

  auto* button = Bar->widgetForAction(Menu->menuAction());
  ASSERT_TRUE(button);
  // Signalling leaves the state at ssOnDown. Each tick then flips it, first to ssOnUp with the
  // coloured bar and next back to ssOnDown with the plain one.
  Tick();
  EXPECT_EQ(Manager->State(), ssOnUp);
  EXPECT_TRUE(TaskBar.Flashing);
  QImage up = Bar->grab().toImage();
  // A share of the pixels is asked for and not all of them, because the button and its text cover
  // part of the coloured bar.
  EXPECT_GT(CountColor(up, TColor(0x052BFF)), up.width() * up.height() / 4);
  EXPECT_NE(button->styleSheet().indexOf("#ffffff"), -1);
  Tick();
  EXPECT_EQ(Manager->State(), ssOnDown);
  QImage down = Bar->grab().toImage();
  EXPECT_EQ(CountColor(down, TColor(0x052BFF)), 0);

  // the click on the submenu itself acknowledges the latest entry
  Menu->menuAction()->trigger();
  EXPECT_EQ(Manager->TotalActivated(), 1);
  // With a acknowledged, the latest entry falls back to b, which is still active from 10:00.
  EXPECT_EQ(Manager->LastActiveItem(), Item(b));
  Item(b)->trigger();
  EXPECT_EQ(Manager->State(), ssOff);
  EXPECT_EQ(Menu->title().toStdString(), "Signals");
  EXPECT_FALSE(TaskBar.Overlay);
  EXPECT_FALSE(TaskBar.Flashing);
  // The blinking colours the bar through its style sheet, so an empty one shows that the normal
  // look is back.
  EXPECT_TRUE(Bar->styleSheet().isEmpty());
  EXPECT_FALSE(Item(a)->font().bold());
}

// The row is accepted while the bar is hidden, but the title gets no count, no sound is played and
// two ticks leave the state at ssOff.
TEST_F(wdSignals, AHiddenToolbarNeitherBlinksNorSounds) {
  Bar->hide();
  TVekBrowseAction* a = NewAction("Link", "Link Error");
  Manager->AppendEvent(a, csJustText, nullptr, 17, spNone, false);
  Manager->SignalRow(a, 0, false);
  Tick();
  Tick();
  EXPECT_EQ(Manager->State(), ssOff);
  EXPECT_TRUE(Sound->Log.empty());
  EXPECT_EQ(Menu->title().toStdString(), "Signals");
  EXPECT_TRUE(Bar->styleSheet().isEmpty());
  // a click on an entry without auto reset acknowledges nothing
  Bar->show();
  Manager->UpdateItems();
  Item(a)->trigger();
  // The signal taken while the bar was hidden was kept, and the click leaves it active because the
  // entry was appended with auto reset off.
  EXPECT_EQ(Manager->TotalActivated(), 1);
}

// The file is tried first. If it fails, the beep follows and SoundWav is emptied, so a later
// signal beeps directly. With SoundOn false nothing is played and the file name stays.
TEST_F(wdSignals, TheSoundIsTheFileOrTheBeepWithAnUnplayableFileForgotten) {
  struct TCase {
    const char* Wav;
    bool SoundOn;
    std::vector<std::string> Log;
    const char* WavAfter;
  } cases[] = {
      {"/sounds/alert.wav", true, {"file /sounds/alert.wav"}, "/sounds/alert.wav"},
      {"/sounds/missing.wav", true, {"file /sounds/missing.wav", "beep"}, ""},
      {"", true, {"beep"}, ""},
      {"/sounds/alert.wav", false, {}, "/sounds/alert.wav"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    Settings.SoundWav = c.Wav;
    Settings.SoundOn = c.SoundOn;
    Sound->Log.clear();
    // The running number gives each case its own action, S0 to S3, and so its own entry that has
    // never been signalled.
    TVekBrowseAction* a = NewAction(("S" + std::to_string(n++)).c_str(), "S");
    Manager->AppendEvent(a, csJustText, nullptr, 0, spNone, true);
    Manager->SignalRow(a, 1, false);
    EXPECT_EQ(Sound->Log, c.Log) << c.Wav;
    EXPECT_EQ(Settings.SoundWav, c.WavAfter) << c.Wav;
    // Acknowledges the entry, so the next case again starts with nothing active.
    Item(a)->trigger();
  }
  // only a growing count sounds: ticks and a second row of an active entry do not
  Settings.SoundOn = true;
  Settings.SoundWav.clear();
  TVekBrowseAction* a = NewAction("One", "One");
  TVekBrowseAction* b = NewAction("Two", "Two");
  Manager->AppendEvent(a, csJustText, nullptr, 0, spNone, true);
  Manager->AppendEvent(b, csJustText, nullptr, 0, spNone, true);
  Sound->Log.clear();
  Manager->SignalRow(a, 1, false);
  // Entry a is already active, so this row adds no sound. The two beeps expected below come from
  // the first rows of a and b.
  Manager->SignalRow(a, 2, false);
  Tick();
  Manager->SignalRow(b, 1, false);
  EXPECT_EQ(Sound->Log, (std::vector<std::string>{"beep", "beep"}));
}

// Begin and end calls nest and must be paired. The row signalled inside shows neither in the text
// nor in the count until the second EndUpdate, when both are brought up to date together.
TEST_F(wdSignals, HeldUpdatesRecomputeOnceAtTheOutermostEnd) {
  TVekBrowseAction* a = NewAction("Held", "Held");
  Manager->AppendEvent(a, csBothActiveTotal, nullptr, 0, spNone, true);
  Manager->BeginUpdate();
  Manager->BeginUpdate();
  Manager->SignalRow(a, 1, false);
  EXPECT_EQ(Text(a), "Held: \t0/0");
  EXPECT_EQ(Manager->TotalActivated(), 0);
  Manager->EndUpdate();
  EXPECT_EQ(Manager->TotalActivated(), 0);
  Manager->EndUpdate();
  EXPECT_EQ(Text(a), "Held: \t1/1");
  EXPECT_EQ(Manager->TotalActivated(), 1);
}

// No DeleteEvent is called: the manager notices the deletion itself and removes the entry and its
// leading separator. The checks avoid Item(a), since a is no longer a valid pointer.
TEST_F(wdSignals, AFreedActionTakesItsEntryAlong) {
  TVekBrowseAction* a = NewAction("Gone", "Gone");
  Manager->AppendEvent(a, csJustText, nullptr, 0, spBefore, true);
  Manager->SignalRow(a, 0, false);
  delete a;
  EXPECT_EQ(MenuOrder(), "");
  EXPECT_EQ(Manager->TotalActivated(), 0);
  EXPECT_EQ(Manager->State(), ssOff);
}

// A hidden entry is still held by the manager, so Find returns it. After Market changes,
// UpdateItems is enough to show it and nothing is appended again.
TEST_F(wdSignals, EntriesAreHiddenWithoutARoleOrAccess) {
  TVekBrowseAction* a = NewAction("Market", "Market");
  a->Market = mktNone;
  Manager->AppendEvent(a, csJustText, nullptr, 0, spNone, true);
  EXPECT_FALSE(Item(a)->isVisible());
  EXPECT_FALSE(Item(a)->isEnabled());
  a->Market = mktAnything;
  Manager->UpdateItems();
  EXPECT_TRUE(Item(a)->isVisible());
  EXPECT_TRUE(Item(a)->isEnabled());
}

} // namespace

namespace {

// The system sink refuses at once what it cannot open; the manager then beeps and forgets the file.
TEST(wdSignalsSystemSound, AFileThatIsNoneOrUnreadableIsRefusedAtOnce) {
  // This test has no fixture, so it creates the application itself.
  InitOffscreenApplication();
  std::unique_ptr<ISignalSound> sound = CreateSystemSignalSound();
  EXPECT_FALSE(sound->PlayFile("/nonexistent/alert.wav"));
  // The path exists, so a test for mere existence would let it through.
  EXPECT_FALSE(sound->PlayFile("/tmp")) << "a folder";
  EXPECT_FALSE(sound->PlayFile(""));
}

} // namespace
