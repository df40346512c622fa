/*
 * Tests hot keys from their text form up to the profile that keeps them. A small window with a
 * known menu supplies the commands; a manager set on its menu bar takes the default keys from
 * there and exchanges the current ones with a KeyMap XML element. An edit hook turns key events
 * into hot keys, and the editor changes its own copy of the map, which reaches the actions when it
 * is saved. The last suite takes the same path through the main window, with the profile written
 * and read back between two sessions. The list of reserved hot keys outlives a single test, so the
 * common fixture empties and refills it each time.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/wdScreen.h"
#include "grid/action/VekActionBase.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdKeyMapEditor.h"
#include "terminal/shell/wdShortCutEditHook.h"

namespace {

// Virtual-key codes in the Windows numbering, as ShortCut() takes them. Digits need no constant
// here because their code is the character itself, as in ShortCut('3', scAlt).
constexpr uint16_t VK_F5 = 0x74, VK_RIGHT = 0x27;

// A text holding modifiers alone, such as "Ctrl+", gives 0, the same value as no hot key, so the
// tests pass complete texts here.
TShortCut Sc(const char* text) { return TextToShortCut(text); }

// A window with a menu of commands as the key map meets them: plain actions of the window, an action of a
// data module, a toolbar's toggle, a hidden command, a submenu, an empty menu and a command on the bar.
class TKeysWindow : public QMainWindow {
public:
  // The order in which commands are added matters: the default map lists them in menu order, and
  // the tests compare the whole list as one string. A command added here has to be added to those
  // strings as well.
  TKeysWindow() {
    setObjectName("fmKeys");
    resize(640, 480);
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("miFile");
    Open = Add(file, "Open", "&Open...", "Ctrl+O");
    file->addSeparator();
    Save = Add(file, "Save", "&Save", "Ctrl+S");
    QMenu* exp = file->addMenu("&Export");
    ExportFile = Add(exp, "ExportFile", "To &File", "");
    ExportClip = Add(exp, "ExportClip", "To &Clipboard", "Shift+Ctrl+C");
    Hidden = Add(file, "Hidden", "Hidden", "F9");
    // Stays in the default map, marked as hidden, but gets no row in the editor's tree, is not
    // stored by ReloadFromMenu and its F9 conflicts with nothing.
    Hidden->setVisible(false);
    QMenu* view = bar->addMenu("&View");
    view->setObjectName("miView");
    Refresh = Add(view, "Refresh", "&Refresh", "F5");
    Module = std::make_unique<TDataModule>();
    Module->setObjectName("mdlTest");
    // Made with the data module instead of the window as its owner, so that finding it by name has
    // to look beyond the window's own actions.
    ModCmd = new TVekCustomAction(Module.get());
    ModCmd->SetName("ModCmd");
    // A single & marks the mnemonic and && stands for a literal ampersand, so the key map shows
    // "Module & Co".
    ModCmd->SetCaption("&Module && Co");
    ModCmd->SetShortCut(Sc("Ctrl+M"));
    view->addAction(ModCmd);
    auto* tb = addToolBar("Tools");
    tb->setObjectName("ToolsBar");
    // The toolbar makes this action itself. It sits in the View menu and has a name, and still
    // must not turn up as a command in the map or the tree.
    Toggle = tb->toggleViewAction();
    Toggle->setObjectName("ToolsToggle");
    view->addAction(Toggle);
    QMenu* empty = bar->addMenu("&Empty");
    empty->setObjectName("miEmpty");
    // With nothing but a separator the menu counts as empty, and the editor's list of menus leaves
    // it out.
    empty->addSeparator();
    // Goes into no menu but straight on the bar, so its path in the map is just "Quick", without a
    // menu name before it.
    Quick = Add(nullptr, "Quick", "&Quick", "Ctrl+Q");
    bar->addAction(Quick);
  }
  // The window becomes the action's parent and so deletes it. Empty keys leave the action without
  // a shortcut; a null menu leaves it for the caller to place.
  QAction* Add(QMenu* menu, const char* name, const char* caption, const char* keys) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    if (*keys) SetActionShortCut(a, Sc(keys));
    if (menu) menu->addAction(a);
    return a;
  }
  // Destroyed with the window's members, which is before the QMainWindow base deletes the menu bar
  // and the child actions.
  std::unique_ptr<TDataModule> Module;
  QAction *Open, *Save, *ExportFile, *ExportClip, *Hidden, *Refresh, *Toggle, *Quick;
  TVekCustomAction* ModCmd;
};

// Gives each test a fresh window and a manager that has already read its menu. TearDown releases
// the manager first because it refers to the window's menu bar; where a test has destroyed the
// window itself, the second reset() does nothing.
class KeyMapFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  void SetUp() override {
    // The first text registered for a key wins and the list survives from test to test. Without
    // this call the keys an editor reserved in one test, such as Esc, would still be taken in the
    // next.
    ClearReservedShortCuts();
    RegisterMainWindowReservedShortCuts();
    window = std::make_unique<TKeysWindow>();
    manager = std::make_unique<TKeyMapManager>();
    // The defaults are captured here, from the shortcuts the actions have at this moment. Tests
    // may then change the actions and still expect the original keys from the manager.
    manager->SetMainMenu(window->menuBar());
  }
  void TearDown() override {
    manager.reset();
    window.reset();
  }
  std::unique_ptr<TKeysWindow> window;
  std::unique_ptr<TKeyMapManager> manager;
};

// Flattens a map, in its order, into "name=path|hot key;" entries, with "|hidden" added for
// invisible commands. The hidden one reads "Hidden=File / Hidden|F9|hidden;", and a command
// without a key has nothing after the bar.
std::string Names(const TKeyMap& map) {
  std::string r;
  for (int i = 0; i < map.Keys().Count(); ++i) {
    const TKey* k = map.Keys().Items(i);
    r += k->Name() + "=" + k->Caption() + "|" + ShortCutToText(k->ShortCut()) + (k->Visible() ? "" : "|hidden") + ";";
  }
  return r;
}

// Keeps the order of the child elements, so a comparison also checks the order in which the keys
// were stored, for example "item:Open=Ctrl+O;item:Refresh=F5;".
std::string ItemsXml(const IRef<IXmlNode>& node) {
  std::string r;
  IRef<IXmlNodeList> items = node->ChildNodes();
  for (int i = 0; i < items->Count(); ++i) {
    IRef<IXmlElement> e = items->Element(i);
    r += e->NodeName() + ":" + e->GetAttr("name") + "=" + e->GetAttr("keys") + ";";
  }
  return r;
}

// Pixels of the image that are clearly this colour (text is antialiased).
int CountNear(const QImage& img, const QColor& c, const QRect& area = {}) {
  // A null area means the whole image. Any other area is clipped to the image, so pixelColor() is
  // never asked for a point outside it.
  const QRect r = area.isNull() ? img.rect() : area.intersected(img.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      // Each channel may differ by at most 39. Against pure red, (220, 30, 30) counts, with
      // differences of 35, 30 and 30, while (200, 0, 0) does not, as its red is off by 55.
      if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 && std::abs(p.blue() - c.blue()) < 40) ++n;
    }
  return n;
}

// ---- hot-key texts

TEST(KeyMapTexts, EveryNamedKeyWithEveryModifierReadsBackAsWritten) {
  int named = 0;
  for (uint16_t key = 1; key < 256; ++key)
    for (TShortCut mods : {TShortCut(0), scShift, scCtrl, scAlt, TShortCut(scShift | scCtrl),
                           TShortCut(scShift | scCtrl | scAlt), TShortCut(scCtrl | scAlt)}) {
      const TShortCut sc = ShortCut(key, mods);
      const std::string text = ShortCutToText(sc);
      // Codes without a name give an empty text and are passed over. The count after the loop
      // keeps this from hiding a failure: with seven modifier sets, more than 630 texts are
      // needed, that is over 90 named codes.
      if (text.empty()) continue;
      ++named;
      EXPECT_EQ(TextToShortCut(text), sc) << text;
      EXPECT_EQ(ShortCutToTextEx(sc), text);
    }
  EXPECT_GT(named, 7 * 90) << "letters, digits, function keys and the named keys";
}

// ShortCutToTextEx also writes a value that has modifiers but no key, ending it in a plus sign,
// where a hot key needs a real key to be valid. The rows go from nothing through modifiers alone
// to complete keys.
TEST(KeyMapTexts, TextsAndValidity) {
  struct Case {
    TShortCut sc;
    const char* ex;
    bool valid;
  } cases[] = {
      {0, "", false},
      {scCtrl, "Ctrl+", false},
      {TShortCut(scShift | scCtrl), "Shift+Ctrl+", false},
      {TShortCut(scShift | scCtrl | scAlt), "Shift+Ctrl+Alt+", false},
      {ShortCut('3', scAlt), "Alt+3", true},
      {ShortCut(VK_F5, scShift | scCtrl | scAlt), "Shift+Ctrl+Alt+F5", true},
      {ShortCut(VK_RIGHT, scAlt), "Alt+Right", true},
      {ShortCut(0x60, 0), "Num 0", true},
      {ShortCut(0xBA, scCtrl), "Ctrl+;", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToTextEx(c.sc), c.ex) << c.sc;
    EXPECT_EQ(IsShortCutValid(c.sc), c.valid) << c.ex;
    // Only 0 is empty. Ctrl alone is neither empty nor valid, which is the state of a hot key that
    // is still being typed.
    EXPECT_EQ(IsShortCutEmpty(c.sc), c.sc == 0);
  }
  // the stored form is the same whatever the modifiers' order and case
  EXPECT_EQ(TextToShortCut("ctrl+shift+f5"), TextToShortCut("Shift+Ctrl+F5"));
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0) << "a modifier-only text is no hot key";
}

// ---- reserved hot keys

TEST_F(KeyMapFixture, ReservedListKeepsTheFirstTextAndTheMainWindowsKeys) {
  // Starts with a text of its own, so the next check shows that a refusal overwrites whatever the
  // caller passed in.
  std::string text = "stale";
  EXPECT_FALSE(ValidateReservedShortCut(ShortCut('3', scAlt), text));
  EXPECT_EQ(text, "Hot key already used for sheet switching");
  for (const char* keys : {"Alt+Left", "Alt+Right", "Alt+Home", "Alt+End", "Alt+0", "Alt+9"}) {
    EXPECT_FALSE(ValidateReservedShortCut(Sc(keys), text)) << keys;
    EXPECT_EQ(text, "Hot key already used for sheet switching");
  }
  EXPECT_FALSE(ValidateReservedShortCut(Sc("Ctrl+W"), text));
  EXPECT_EQ(text, "Hot key already used for column width adjusting");
  RegisterReservedShortCut(Sc("Ctrl+W"), "another text");
  ValidateReservedShortCut(Sc("Ctrl+W"), text);
  EXPECT_EQ(text, "Hot key already used for column width adjusting") << "a second registration is ignored";
  // A free key empties the text as well, so the explanation of an earlier refusal can't linger.
  EXPECT_TRUE(ValidateReservedShortCut(Sc("Alt+Up"), text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ValidateReservedShortCut(Sc("Esc"), text)) << "the editor registers the system's keys";
  // Constructing the editor is what reserves these keys: Esc was still free on the line before,
  // and is refused from here on.
  TfrKeyMapEditor editor(manager.get());
  for (const char* keys : {"Esc", "Enter", "Ctrl+Esc", "Alt+F4", "Ctrl+F4"}) {
    EXPECT_FALSE(TfrKeyMapEditor::ValidateReservedShortCut(Sc(keys), text)) << keys;
    EXPECT_EQ(text, "Hot key reserved by operating system");
  }
}

// ---- the manager

TEST_F(KeyMapFixture, DefaultsComeFromTheMenuWithTheirPaths) {
  // Captions are paths, with the menu titles joined by " / " and the mnemonic marks removed.
  // Separators and submenus get no entry of their own; Export appears only within the paths of its
  // two commands.
  EXPECT_EQ(Names(manager->DefaultMap()),
            "Open=File / Open...|Ctrl+O;Save=File / Save|Ctrl+S;ExportFile=File / Export / To File|;"
            "ExportClip=File / Export / To Clipboard|Shift+Ctrl+C;Hidden=File / Hidden|F9|hidden;"
            "Refresh=View / Refresh|F5;ModCmd=View / Module & Co|Ctrl+M;Quick=Quick|Ctrl+Q;");
  EXPECT_EQ(Names(manager->CurrentMap()), Names(manager->DefaultMap()));
  EXPECT_FALSE(manager->Customized());
  EXPECT_EQ(FindKeyMapAction(window->menuBar(), "ModCmd"), window->ModCmd) << "found among the data modules";
  EXPECT_EQ(FindKeyMapAction(window->menuBar(), "ToolsToggle"), nullptr) << "a toolbar's toggle is no command";
}

// Loading must write to the actions even when there is nothing to load, because they may still
// carry the keys of the profile used before. So Open goes from F2 back to Ctrl+O, and ModCmd from
// no key to Ctrl+M.
TEST_F(KeyMapFixture, ProfileWithoutKeyMapAppliesTheDefaultsAndSavesNothing) {
  // what an earlier profile left on the actions
  SetActionShortCut(window->Open, Sc("F2"));
  window->ModCmd->SetShortCut(0);
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  manager->Load(doc->DocumentElement()->SelectChild("KeyMap"));
  EXPECT_EQ(ActionShortCut(window->Open), Sc("Ctrl+O"));
  EXPECT_EQ(window->ModCmd->ShortCut(), Sc("Ctrl+M"));
  EXPECT_FALSE(manager->Customized());
  IRef<IXmlElement> node = doc->DocumentElement()->EnsureChild("KeyMap");
  // An item left in the element shows that Save clears the old content first instead of adding to
  // it.
  node->AppendElement("item")->SetAttr("name", "Old");
  manager->Save(node);
  EXPECT_FALSE(node->HasChildNodes()) << "nothing is stored until a key is changed";
  // an empty element reads as none
  manager->Load(node);
  EXPECT_FALSE(manager->Customized());
}

// A stored map is not merged with the defaults. A command missing from it gets its default on the
// action, yet stays out of the map: Save works with Ctrl+S again but is not among the items
// written back.
TEST_F(KeyMapFixture, StoredItemsReplaceTheDefaultsAndUnknownNamesChangeNothing) {
  IRef<IXmlDocument> doc = LoadXmlDocumentFromXML(
      "<Profile><KeyMap><item name=\"Open\" keys=\"Shift+Ctrl+Alt+F5\"/><item name=\"ModCmd\" keys=\"Alt+M\"/>"
      "<item name=\"Gone\" keys=\"F7\"/><item name=\"Refresh\" keys=\"\"/></KeyMap></Profile>");
  SetActionShortCut(window->Save, Sc("F11")); // left by an earlier profile
  manager->Load(doc->DocumentElement()->SelectChild("KeyMap"));
  EXPECT_TRUE(manager->Customized());
  EXPECT_EQ(ShortCutToText(ActionShortCut(window->Open)), "Shift+Ctrl+Alt+F5");
  EXPECT_EQ(ShortCutToText(window->ModCmd->ShortCut()), "Alt+M");
  EXPECT_EQ(ActionShortCut(window->Refresh), 0) << "a stored empty key clears the action's";
  EXPECT_EQ(ShortCutToText(ActionShortCut(window->Save)), "Ctrl+S") << "not stored: back to its default";
  EXPECT_TRUE(manager->CurrentMap().Keys().Find("Gone")) << "kept, though no action has that name";
  // saved back: the stored keys with a hot key, in their order
  IRef<IXmlElement> out = CreateXmlElement("KeyMap");
  manager->Save(out);
  // Refresh was loaded with an empty key and is not written back. An item without a hot key is
  // thus lost on saving, and at the next load its command returns to the default.
  EXPECT_EQ(ItemsXml(out), "item:Open=Shift+Ctrl+Alt+F5;item:ModCmd=Alt+M;item:Gone=F7;");
}

// ReloadFromMenu makes the keys the actions have now the current map. ExportFile, with no default
// key, is stored with Ctrl+E, and Save, whose key was taken away, is left out.
TEST_F(KeyMapFixture, ReloadFromMenuStoresVisibleCommandsWithAHotKey) {
  SetActionShortCut(window->ExportFile, Sc("Ctrl+E"));
  SetActionShortCut(window->Save, 0);
  manager->ReloadFromMenu();
  EXPECT_TRUE(manager->Customized());
  IRef<IXmlElement> out = CreateXmlElement("KeyMap");
  manager->Save(out);
  EXPECT_EQ(ItemsXml(out), "item:Open=Ctrl+O;item:ExportFile=Ctrl+E;item:ExportClip=Shift+Ctrl+C;"
                           "item:Refresh=F5;item:ModCmd=Ctrl+M;item:Quick=Ctrl+Q;")
      << "no hidden command (F9), no command without a key (Save)";
  // The default map is untouched by the reload, so the reset can bring back Save with Ctrl+S
  // although it was not among the items just stored.
  manager->ResetToDefault();
  EXPECT_FALSE(manager->Customized());
  EXPECT_EQ(manager->CurrentMap().Keys().Find("Save")->ShortCut(), Sc("Ctrl+S"));
}

// A QAction can have several shortcuts, of which the key map manages the first. Here Ctrl+O, F3
// becomes Ctrl+K, F3, and setting 0 takes the first entry away instead of clearing the list.
TEST_F(KeyMapFixture, SecondaryShortCutsOfAPlainActionStay) {
  window->Open->setShortcuts({ShortCutToKeySequence(Sc("Ctrl+O")), ShortCutToKeySequence(Sc("F3"))});
  SetActionShortCut(window->Open, Sc("Ctrl+K"));
  ASSERT_EQ(window->Open->shortcuts().size(), 2);
  EXPECT_EQ(window->Open->shortcuts()[1], ShortCutToKeySequence(Sc("F3")));
  SetActionShortCut(window->Open, 0);
  EXPECT_EQ(window->Open->shortcuts().size(), 1);
}

// ---- the edit hook

class KeyMapHook : public KeyMapFixture {
protected:
  // The edit is read-only, so the text in it comes from the hook and not from typing. The window
  // has to be active before setFocus() so that the edit really has the focus; the second edit is
  // there to take it away.
  void SetUp() override {
    KeyMapFixture::SetUp();
    host = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(host.get());
    edit = new QLineEdit(host.get());
    edit->setReadOnly(true);
    other = new QLineEdit(host.get());
    l->addWidget(edit);
    l->addWidget(other);
    hook.SetEditor(edit);
    hook.OnChange = [this](TShortCutEditHook*) { ++changes; };
    host->show();
    host->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    edit->setFocus();
  }
  void TearDown() override {
    // The hook is a member of the fixture and outlives the widgets, so it lets go of the edit
    // before the host deletes it.
    hook.SetEditor(nullptr);
    host.reset();
    KeyMapFixture::TearDown();
  }
  std::string Text() const { return edit->text().toStdString(); }
  std::unique_ptr<QWidget> host;
  QLineEdit *edit = nullptr, *other = nullptr;
  TShortCutEditHook hook;
  int changes = 0;
};

// SetShortCut sets the starting value and does not count as a change; only key presses make the
// hook modified.
TEST_F(KeyMapHook, KeyPressesBecomeHotKeysAndNeverText) {
  hook.SetShortCut(Sc("Ctrl+O"));
  EXPECT_EQ(Text(), "Ctrl+O");
  EXPECT_FALSE(hook.Modified());
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
  } cases[] = {{Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier, "Shift+Ctrl+F5"},
               {Qt::Key_3, Qt::AltModifier, "Alt+3"},
               {Qt::Key_A, Qt::NoModifier, "A"},
               {Qt::Key_Escape, Qt::NoModifier, "Esc"},
               {Qt::Key_Return, Qt::NoModifier, "Enter"},
               {Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+Del"}};
  // The cases share one hook without a reset between them, so each complete key replaces the one
  // before. The last of them, Ctrl+Alt+Del, is the value an unknown key must leave alone.
  for (const Case& c : cases) {
    QTest::keyClick(edit, c.key, c.mods);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(ShortCutToText(hook.ShortCut()), c.text);
    EXPECT_TRUE(hook.Complete());
  }
  EXPECT_TRUE(hook.Modified());
  EXPECT_GT(changes, 0);
  // an unknown key changes nothing
  QTest::keyClick(edit, Qt::Key_VolumeUp);
  EXPECT_EQ(Text(), "Ctrl+Alt+Del");
}

// The hook holds two values: the one being typed, from ShortCut(), and the last complete one, from
// CompleteShortCut(). Pressing Ctrl changes the first to "Ctrl+" while the second stays Ctrl+O.
// Releasing it empties the text, and only losing the focus brings the complete value back.
TEST_F(KeyMapHook, CtrlPressedAndReleasedLeavesTheOldKey) {
  hook.SetShortCut(Sc("Ctrl+O"));
  QTest::keyPress(edit, Qt::Key_Control);
  EXPECT_EQ(Text(), "Ctrl+");
  EXPECT_FALSE(hook.Complete());
  EXPECT_EQ(hook.ShortCut(), scCtrl);
  EXPECT_EQ(hook.CompleteShortCut(), Sc("Ctrl+O"));
  QTest::keyRelease(edit, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(hook.Complete());
  other->setFocus(); // leaving the edit shows the last complete value
  QApplication::processEvents();
  EXPECT_EQ(Text(), "Ctrl+O");
  EXPECT_TRUE(hook.Complete());
  EXPECT_FALSE(hook.Modified());
}

// One key event as the platform sends it (QTest would add presses and releases of the modifiers).
void SendKey(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
  // sendEvent() delivers the event before it returns and does not take ownership, so the event can
  // live on the stack.
  QKeyEvent e(type, key, mods);
  QApplication::sendEvent(w, &e);
}

// On a press the proposal is the event's modifiers plus the pressed key's own, so Shift sent with
// no modifiers still gives "Shift+". On a release the key's own modifier is taken off although the
// event still names it: releasing Shift with all three set leaves "Ctrl+Alt+".
TEST_F(KeyMapHook, ModifierOnlyProposalsGrowAndShrink) {
  hook.SetShortCut(Sc("F5"));
  const auto S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier;
  SendKey(edit, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(Text(), "Shift+");
  SendKey(edit, QEvent::KeyPress, Qt::Key_Control, S);
  EXPECT_EQ(Text(), "Shift+Ctrl+");
  SendKey(edit, QEvent::KeyPress, Qt::Key_Alt, S | C | A); // some platforms name the key's own modifier too
  EXPECT_EQ(Text(), "Shift+Ctrl+Alt+");
  SendKey(edit, QEvent::KeyRelease, Qt::Key_Shift, S | C | A);
  EXPECT_EQ(Text(), "Ctrl+Alt+");
  EXPECT_EQ(hook.CompleteShortCut(), Sc("F5"));
  // a key completes the value with the modifiers held
  SendKey(edit, QEvent::KeyPress, Qt::Key_K, C | A);
  EXPECT_EQ(Text(), "Ctrl+Alt+K");
  EXPECT_TRUE(hook.Complete());
  // releasing after a complete value changes nothing
  SendKey(edit, QEvent::KeyRelease, Qt::Key_K, C | A);
  SendKey(edit, QEvent::KeyRelease, Qt::Key_Alt, C | A);
  EXPECT_EQ(Text(), "Ctrl+Alt+K");
  EXPECT_TRUE(hook.Modified());
}

// A QDialog closes when Esc reaches it, so the hook has to take the key while it is still in the
// edit. Tab is the exception and is left to Qt, otherwise the keyboard could not leave the edit;
// the text stays "Enter".
TEST_F(KeyMapHook, EscapeInADialogIsTheHookNotTheDialog) {
  QDialog dialog;
  auto* l = new QVBoxLayout(&dialog);
  auto* e = new QLineEdit(&dialog);
  e->setReadOnly(true);
  auto* ok = new QPushButton("OK", &dialog);
  ok->setDefault(true);
  l->addWidget(e);
  l->addWidget(ok);
  TShortCutEditHook h;
  h.SetEditor(e);
  dialog.show();
  e->setFocus();
  QTest::keyClick(e, Qt::Key_Escape);
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible()) << "neither Esc nor Enter reached the dialog";
  EXPECT_EQ(e->text().toStdString(), "Enter");
  // Tab still moves on
  QTest::keyClick(e, Qt::Key_Tab);
  EXPECT_EQ(e->text().toStdString(), "Enter");
  h.SetEditor(nullptr);
}

// ---- the editor

class KeyMapEditor : public KeyMapFixture {
protected:
  // OnChange is set before Load(), so the counter may already have moved when a test starts; a
  // test that counts calls sets it to 0 first. The editor is shown because Label() depends on real
  // visibility.
  void SetUp() override {
    KeyMapFixture::SetUp();
    editor = std::make_unique<TfrKeyMapEditor>(manager.get());
    editor->resize(420, 360);
    editor->OnChange = [this](TfrKeyMapEditor*) { ++changes; };
    editor->Load();
    editor->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The editor was built on the manager, so it goes before the base fixture destroys the manager
    // and the window.
    editor.reset();
    KeyMapFixture::TearDown();
  }
  // The order matters: choosing a menu rebuilds the tree, so the node can only be looked up
  // afterwards, and making it current binds its command to the edit. ASSERT_TRUE leaves just this
  // helper, which therefore returns void.
  void Choose(const std::string& menu, const std::string& action) {
    editor->cbCommands->setCurrentText(QString::fromStdString(menu));
    QTreeWidgetItem* node = editor->FindNode(action);
    ASSERT_TRUE(node) << action;
    editor->vtCommands->setCurrentItem(node);
    editor->edCombination->setFocus();
  }
  // isVisible() is true only while the editor itself is shown. "<hidden>" tells a label that is
  // not there from one with an empty text.
  std::string Label() const { return editor->Description->isVisible() ? editor->Description->text().toStdString() : "<hidden>"; }
  QColor LabelColor() const { return editor->Description->palette().color(QPalette::WindowText); }
  // Column 1 holds the hot key. The command must have a node in the menu now chosen, as the result
  // of FindNode() is used directly.
  QColor NodeColor(const std::string& action) const { return editor->FindNode(action)->foreground(1).color(); }
  std::unique_ptr<TfrKeyMapEditor> editor;
  int changes = 0;
};

// The list holds what is on the bar, including the command placed there directly, and choosing an
// entry rebuilds the tree. The current node then decides what can be edited: a command is bound to
// the edit, while a submenu, or an empty tree, switches the controls off.
TEST_F(KeyMapEditor, TreeShowsTheChosenMenusActiveItems) {
  QStringList menus;
  for (int i = 0; i < editor->cbCommands->count(); ++i) menus << editor->cbCommands->itemText(i);
  EXPECT_EQ(menus, (QStringList{"File", "View", "Quick"})) << "no empty menu";
  EXPECT_EQ(editor->cbCommands->maxVisibleItems(), 50);
  QTreeWidget* t = editor->vtCommands;
  EXPECT_TRUE(t->isHeaderHidden());
  EXPECT_EQ(t->header()->sectionSize(1), TfrKeyMapEditor::HotKeyColumnWidth);
  ASSERT_EQ(t->topLevelItemCount(), 3) << "Open, Save, Export; the hidden command is not active";
  EXPECT_EQ(t->topLevelItem(0)->text(0).toStdString(), "Open...");
  EXPECT_EQ(t->topLevelItem(0)->text(1).toStdString(), "Ctrl+O");
  QTreeWidgetItem* exp = t->topLevelItem(2);
  EXPECT_EQ(exp->text(0).toStdString(), "Export");
  ASSERT_EQ(exp->childCount(), 2);
  EXPECT_TRUE(exp->isExpanded());
  EXPECT_EQ(exp->background(0).color(), t->palette().button().color());
  t->collapseItem(exp);
  EXPECT_TRUE(exp->isExpanded()) << "collapsing is refused";
  EXPECT_EQ(exp->child(1)->text(1).toStdString(), "Shift+Ctrl+C");
  // the first node is bound
  EXPECT_EQ(t->currentItem(), t->topLevelItem(0));
  EXPECT_EQ(editor->BoundAction(), window->Open);
  EXPECT_EQ(editor->edCombination->text().toStdString(), "Ctrl+O");
  EXPECT_TRUE(editor->Assign->isEnabled());
  // a submenu node has no command: the editing controls go off
  t->setCurrentItem(exp);
  EXPECT_FALSE(editor->BoundAction());
  for (QWidget* w : std::initializer_list<QWidget*>{editor->Assign, editor->Clear, editor->lbHotKey, editor->edCombination})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(editor->edCombination->text().isEmpty());
  EXPECT_EQ(Label(), "<hidden>");
  // the other menu, with the module's command
  editor->cbCommands->setCurrentText("View");
  ASSERT_EQ(t->topLevelItemCount(), 2) << "Refresh and the module's command; a toolbar's toggle is no command";
  EXPECT_EQ(t->topLevelItem(1)->text(0).toStdString(), "Module & Co");
  // a command on the bar itself has no tree
  editor->cbCommands->setCurrentText("Quick");
  EXPECT_EQ(t->topLevelItemCount(), 0);
  EXPECT_FALSE(editor->Assign->isEnabled());
}

// A reserved key is explained but not refused: Save can still be given Alt+3, and its row then
// turns red like the label.
TEST_F(KeyMapEditor, Alt3ShowsSheetSwitchingInRed) {
  Choose("File", "Save");
  QTest::keyClick(editor->edCombination, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(editor->edCombination->text().toStdString(), "Alt+3");
  EXPECT_EQ(Label(), "Hot key already used for sheet switching");
  EXPECT_EQ(LabelColor(), QColor(255, 0, 0));
  QApplication::processEvents();
  // The palette only says which colour was asked for. Counting red pixels in the drawn label shows
  // that the text really appears in it.
  const QImage img = editor->Description->grab().toImage();
  EXPECT_GT(CountNear(img, QColor(255, 0, 0)), 10) << "the explanation is drawn in red";
  // assigned anyway, and the row shows it in red
  editor->Assign->click();
  EXPECT_EQ(editor->FindNode("Save")->text(1).toStdString(), "Alt+3");
  EXPECT_EQ(NodeColor("Save"), QColor(255, 0, 0));
  EXPECT_TRUE(editor->Modified());
}

// A conflict has two greens: a dark one, (0, 128, 0), for the explanation while typing and a
// bright one, (0, 255, 0), for the rows. The rows follow the assigned keys, so they change only
// after Assign, and then both commands that share Ctrl+O are marked.
TEST_F(KeyMapEditor, AConflictMarksBothRowsAfterAssign) {
  Choose("File", "Save");
  QTest::keyClick(editor->edCombination, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Label(), "Hot key already assigned to \"File / Open...\"");
  EXPECT_EQ(LabelColor(), QColor(0, 128, 0));
  EXPECT_EQ(NodeColor("Open"), editor->vtCommands->palette().color(QPalette::Text)) << "nothing marked before Assign";
  editor->Assign->click();
  EXPECT_EQ(NodeColor("Open"), QColor(0, 255, 0));
  EXPECT_EQ(NodeColor("Save"), QColor(0, 255, 0));
  EXPECT_EQ(NodeColor("ExportClip"), editor->vtCommands->palette().color(QPalette::Text));
  EXPECT_TRUE(editor->edCombination->hasFocus());
  // the rows as drawn (the current row has the highlight's colours): both hot keys in the conflict colour
  QTreeWidget* t = editor->vtCommands;
  t->setCurrentItem(editor->FindNode("ExportClip"));
  QApplication::processEvents();
  const QImage img = t->viewport()->grab().toImage();
  for (const char* name : {"Open", "Save"}) {
    QRect row = t->visualItemRect(editor->FindNode(name));
    // Narrows the row to the hot key column at the right edge, so that only the key's text is
    // counted. The rectangle and the image both use the viewport's coordinates.
    row.setLeft(t->viewport()->width() - TfrKeyMapEditor::HotKeyColumnWidth);
    EXPECT_GT(CountNear(img, QColor(0, 255, 0), row), 5) << name;
  }
  // a hidden command's key is no conflict
  Choose("File", "Open");
  // The key is typed but not assigned. Hidden has an entry with F9 in the map, so the absence of a
  // label shows that invisible commands are left out of the search for conflicts.
  QTest::keyClick(editor->edCombination, Qt::Key_F9);
  EXPECT_EQ(Label(), "<hidden>");
  // the screen a reviewer looks at
  Choose("File", "Save");
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(QString::fromStdString(dir));
  editor->grab().save(QString::fromStdString(dir + "/keyMapEditor.png"));
}

// Only the press is sent, so the edit stays at "Ctrl+". Assigning takes the hook's last complete
// value, here the Ctrl+S that Save already had, and for that reason nothing counts as modified.
TEST_F(KeyMapEditor, IncompleteKeyIsExplainedAndNeverAssigned) {
  Choose("File", "Save");
  QTest::keyPress(editor->edCombination, Qt::Key_Control);
  EXPECT_EQ(Label(), "Incomplete hot key");
  EXPECT_EQ(NodeColor("Save"), editor->vtCommands->palette().color(QPalette::Text));
  editor->AssignClick();
  EXPECT_EQ(editor->BoundKey()->ShortCut(), Sc("Ctrl+S")) << "the last complete value";
  EXPECT_FALSE(editor->Modified());
}

// Clear, ResetAll and Assign work on the editor's own map; Save() passes it to the manager and the
// actions. It returns true if there was something to apply, so a second call straight after gives
// false.
TEST_F(KeyMapEditor, ClearResetAllAndSave) {
  Choose("File", "Open");
  editor->Clear->click();
  EXPECT_EQ(editor->KeyMap().Keys().Find("Open")->ShortCut(), 0);
  EXPECT_EQ(editor->FindNode("Open")->text(1).toStdString(), "");
  EXPECT_TRUE(editor->Modified());
  EXPECT_EQ(ActionShortCut(window->Open), Sc("Ctrl+O")) << "nothing reaches the actions before Save";
  editor->ResetAll->click();
  EXPECT_EQ(editor->KeyMap().Keys().Find("Open")->ShortCut(), Sc("Ctrl+O"));
  EXPECT_EQ(editor->FindNode("Open")->text(1).toStdString(), "Ctrl+O");
  // A reset counts as a change even though Open has the same Ctrl+O again as before the first
  // click.
  EXPECT_TRUE(editor->Modified());
  // a new key, saved: the actions and the manager have it
  Choose("File", "Open");
  QTest::keyClick(editor->edCombination, Qt::Key_F5, Qt::ShiftModifier);
  editor->Assign->click();
  // Clears the calls made by the clicks and key presses so far, so the check after Save() sees
  // only those that saving caused.
  changes = 0;
  EXPECT_TRUE(editor->Save());
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(editor->Modified());
  EXPECT_EQ(ActionShortCut(window->Open), Sc("Shift+F5"));
  EXPECT_TRUE(manager->Customized());
  EXPECT_EQ(manager->CurrentMap().Keys().Find("Open")->ShortCut(), Sc("Shift+F5"));
  EXPECT_FALSE(editor->Save()) << "nothing more to apply";
}

// Modified depends on the value and not on the click: Refresh already has F5, so assigning F5
// leaves nothing to save.
TEST_F(KeyMapEditor, ReassigningTheSameKeyIsNoChange) {
  Choose("View", "Refresh");
  QTest::keyClick(editor->edCombination, Qt::Key_F5);
  editor->Assign->click();
  EXPECT_FALSE(editor->Modified());
  EXPECT_FALSE(editor->Save());
}

TEST_F(KeyMapEditor, MenuGoingAwayDismisses) {
  // Without default keys there is nothing to go back to, so ResetAll is switched off while the
  // other controls still work.
  editor->SetDefaults(nullptr);
  EXPECT_FALSE(editor->ResetAll->isEnabled());
  Choose("File", "Open");
  editor->Clear->click();
  ASSERT_TRUE(editor->Modified());
  // Destroys the menu bar while the manager and the editor are still alive. The editor has to drop
  // its menu, its list and its tree, and with them the change not yet saved, since there is no
  // command left to apply it to.
  window.reset();
  EXPECT_FALSE(editor->MainMenu());
  EXPECT_EQ(editor->cbCommands->count(), 0);
  EXPECT_EQ(editor->vtCommands->topLevelItemCount(), 0);
  EXPECT_FALSE(editor->Modified());
  EXPECT_FALSE(editor->Assign->isEnabled());
}

// ---- on the main window

class KeyMapMainWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  void SetUp() override {
    Settings().GetProfile()->AuthMode = amAnonymous;
    Settings().GetGlobals()->ConfirmQuit = false;
  }
  // The data manager must be set and connected before the window is told of the new state. The
  // session's opening is also when the stored keys reach the actions: a new window has its
  // built-in keys until then.
  void Open(TfmBaseMain& main) {
    dm.Client = vcsConnected;
    main.SetDataManager(&dm);
    main.OnVornaStateChanged(vcsConnected, true);
    main.InitializationDone();
    ASSERT_TRUE(main.SessionOpened());
  }
  // Ends the session while the data manager is still attached, and only then detaches it.
  void Close(TfmBaseMain& main) {
    main.CloseVornaSession(false);
    main.SetDataManager(nullptr);
  }
  // The profile written and read back from its file, as at the next start.
  void Restart() {
    TNGProfile* profile = Settings().GetProfile();
    profile->Save();
    // Drops the document held in memory, so that Load() has to take everything from the file.
    // Elements fetched earlier belong to the old document, which is why KeyMapElement() looks its
    // element up anew on each call.
    profile->SetDocument(nullptr);
    profile->Load();
  }
  IRef<IXmlElement> KeyMapElement() {
    return Settings().GetProfile()->Document()->DocumentElement()->SelectChild("KeyMap");
  }
  // Belongs to the fixture, so it outlives the windows that the test creates in inner blocks.
  TFakeDataManager dm;
};

// Goes through three starts. The first clears Print and gives Exit F5, the second reads these keys
// back from the file, and the third runs without a KeyMap element. Print is without a key only in
// the first session: a cleared key is not stored, so the next load finds no item for it and falls
// back to Ctrl+P.
TEST_F(KeyMapMainWindow, ChangedKeysLiveInTheProfileAndClearedOnesComeBackAtTheNextStart) {
  {
    TfmBaseMain main;
    ASSERT_TRUE(main.KeyMapManager());
    EXPECT_EQ(main.KeyMapManager()->MainMenu(), main.menuBar());
    std::string text;
    EXPECT_FALSE(ValidateReservedShortCut(Sc("Alt+3"), text));
    EXPECT_EQ(text, "Hot key already used for sheet switching");
    Open(main);
    EXPECT_FALSE(main.KeyMapManager()->Customized());
    // the options dialog's page: Print cleared, Exit gets F5
    TfrKeyMapEditor editor(main.KeyMapManager());
    editor.Load();
    editor.show();
    editor.cbCommands->setCurrentText("Tools");
    ASSERT_TRUE(editor.FindNode("Print"));
    editor.vtCommands->setCurrentItem(editor.FindNode("Print"));
    EXPECT_EQ(editor.edCombination->text().toStdString(), "Ctrl+P");
    editor.Clear->click();
    editor.cbCommands->setCurrentText("Session");
    editor.vtCommands->setCurrentItem(editor.FindNode("Exit"));
    QTest::keyClick(editor.edCombination, Qt::Key_F5);
    editor.Assign->click();
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(ActionShortCut(main.Action("Print")), 0);
    EXPECT_EQ(ActionShortCut(main.Action("Exit")), ShortCut(VK_F5, 0));
    Close(main);
    IRef<IXmlElement> keys = KeyMapElement();
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->SelectChild("item", "name", "Exit"));
    EXPECT_EQ(keys->SelectChild("item", "name", "Exit")->GetAttr("keys"), "F5");
    EXPECT_FALSE(keys->SelectChild("item", "name", "Print")) << "a key without a hot key is not stored";
    // NextSheet was not edited. Once a key has been changed the whole map is stored, with every
    // command that has a hot key, and not just the differences.
    EXPECT_EQ(keys->SelectChild("item", "name", "NextSheet")->GetAttr("keys"), "Alt+Right");
  }
  Restart();
  {
    TfmBaseMain main;
    // Still the built-in keys, Ctrl+P for Print and none for Exit, as no session is open yet. The
    // same checks after Open() show what the profile brought in.
    EXPECT_EQ(ActionShortCut(main.Action("Print")), Sc("Ctrl+P"));
    EXPECT_EQ(ActionShortCut(main.Action("Exit")), 0);
    Open(main);
    EXPECT_TRUE(main.KeyMapManager()->Customized());
    EXPECT_EQ(ActionShortCut(main.Action("Exit")), ShortCut(VK_F5, 0));
    EXPECT_EQ(ActionShortCut(main.Action("Print")), Sc("Ctrl+P")) << "the cleared key is back to its default";
    // the window's shortcut search finds Exit by F5 now
    EXPECT_TRUE(main.Action("Exit")->shortcuts().contains(ShortCutToKeySequence(ShortCut(VK_F5, 0))));
    Close(main);
  }
  // a profile without a key map: defaults, nothing stored
  Settings().GetProfile()->Document()->DocumentElement()->RemoveChild(KeyMapElement());
  {
    TfmBaseMain main;
    // Stands for a key left over from another profile. Opening the session has to replace it with
    // the default although the profile has no key map.
    SetActionShortCut(main.Action("Print"), Sc("F9"));
    Open(main);
    EXPECT_EQ(ActionShortCut(main.Action("Print")), Sc("Ctrl+P"));
    EXPECT_EQ(ActionShortCut(main.Action("Exit")), 0);
    Close(main);
    ASSERT_TRUE(KeyMapElement());
    // The element exists again after the session, but empty, because an unchanged map stores no
    // items. The next start will therefore read it as no key map at all.
    EXPECT_FALSE(KeyMapElement()->HasChildNodes());
  }
}

} // namespace
