/*
 * Checks whole dialogs opened through TaskDialog, MessageDlg and InputQuery: default and cancel
 * buttons, check box, layout, help, clipboard text and returned values. Most tests install an
 * answer hook before the call; it receives the question, inspects the form behind it, may change
 * the check box or edit value, and returns the modal result. Tests of keys, closing and session
 * end leave the hook unset and act from a zero timer inside the real modal loop. What a hook
 * records goes into locals of the test, which are compared after the dialog returns.
 */
#include <filesystem>

#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "TaskDialogTestUtil.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"

namespace {

using DialogTest = TaskDialogTest;

// Gives null when the form behind the question is of another type.
TTaskDialog* AsTaskDialog(const TModalQuestion& q) {
  return dynamic_cast<TTaskDialog*>(q.Form);
}

// What the dialog decided, as the answer hook sees it.
struct TSeen {
  // The start values differ from what a plain dialog reports: the recorder writes 0 for a missing
  // button, so a remaining -1 means that the hook did not run.
  int Default = -1, Cancel = -1;
  bool CloseBox = true, HasCheckBox = false, CheckBox = true;
  std::string CheckCaption, Caption, MainInstruction;
  std::vector<int> Buttons;
};

// The hook keeps a reference to seen, which must therefore live until the last dialog using the
// hook has returned. The answer is copied.
TModalAnswerHook Recorder(TSeen& seen, int answer) {
  return [&seen, answer](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_NE(d, nullptr);
    seen.Default = d->ActiveButton() ? ButtonModalResult(d->ActiveButton()) : 0;
    seen.Cancel = d->CancelButtonOf() ? ButtonModalResult(d->CancelButtonOf()) : 0;
    seen.CloseBox = d->BorderIcons() & biSystemMenu;
    seen.HasCheckBox = q.HasCheckBox;
    seen.CheckBox = q.CheckBox;
    seen.CheckCaption = d->cbDntShowAgain->text().toStdString();
    seen.Caption = q.Caption;
    seen.MainInstruction = q.MainInstruction;
    seen.Buttons = q.Buttons;
    return answer;
  };
}

// A requested default counts only if that button is present; otherwise a lone button, or OK, Yes
// or Retry in these cases, takes the role. Retry is chosen although Abort stands first in the
// list. The close box follows the cancel button: both are missing for Retry/Abort and for
// Ignore/All. The check box asks with Yes/No, even for an information, and with OK/Cancel for a
// confirmation; the warning and the single button use the "show" wording.
TEST_F(DialogTest, DefaultCancelAndCheckBoxRules) {
  struct TCase {
    const char* name;
    std::vector<int> buttons;
    int kind, defaultArg;
    bool withCheck;
    int expectedDefault, expectedCancel;
    bool closeBox;
    const char* checkCaption;
  } cases[] = {
      {"Yes/No with default No", {mrYes, mrNo}, mtConfirmation, mrNo, false, mrNo, mrNo, true, ""},
      {"Yes/No without a matching default",
       {mrYes, mrNo},
       mtConfirmation,
       mrOk,
       false,
       mrYes,
       mrNo,
       true,
       ""},
      {"a single button is the default", {mrOk}, mtError, mrNo, false, mrOk, mrOk, true, ""},
      {"OK/Cancel, warning", {mrOk, mrCancel}, mtWarning, 0, true, mrOk, mrCancel, true, "&Don't show again"},
      {"OK/Cancel, confirmation",
       {mrOk, mrCancel},
       mtConfirmation,
       0,
       true,
       mrOk,
       mrCancel,
       true,
       "&Don't ask again"},
      {"one button, confirmation", {mrOk}, mtConfirmation, 0, true, mrOk, mrOk, true, "&Don't show again"},
      {"Yes/No, information", {mrYes, mrNo}, mtInformation, 0, true, mrYes, mrNo, true, "&Don't ask again"},
      {"Retry/Abort: no cancel button, no close box",
       {mrAbort, mrRetry},
       mtError,
       0,
       false,
       mrRetry,
       0,
       false,
       ""},
      {"Close beats No for cancel", {mrYes, mrNo, mrClose}, mtCustom, 0, false, mrYes, mrClose, true, ""},
      {"no rule matches: no default", {mrIgnore, mrAll}, mtCustom, 0, false, 0, 0, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSeen seen;
    // The first button of the row is an answer the dialog really offers.
    SetModalAnswerHook(Recorder(seen, c.buttons[0]));
    // Starts as true so that the false expected at the end proves a write.
    bool check = true;
    TaskDialog("T", "", c.buttons, {}, nullptr, nullptr, "Question", "", TDialogIcon(c.kind),
               c.withCheck ? &check : nullptr, 0, c.defaultArg);
    EXPECT_EQ(seen.Default, c.expectedDefault);
    EXPECT_EQ(seen.Cancel, c.expectedCancel);
    EXPECT_EQ(seen.CloseBox, c.closeBox);
    EXPECT_EQ(seen.HasCheckBox, c.withCheck);
    if (c.withCheck) {
      EXPECT_EQ(seen.CheckCaption, c.checkCaption);
      EXPECT_FALSE(seen.CheckBox); // false at open, whatever the caller's Boolean held
      EXPECT_FALSE(check);
    }
  }
}

// Unlike the values of parameters, which are kept back after a cancel, the check box state is
// handed over whatever the result is. The hook sets it in the question and not on the widget.
TEST_F(DialogTest, TheCheckBoxStateReachesTheCallerAlsoAfterACancel) {
  for (int answer : {mrOk, mrCancel}) {
    SetModalAnswerHook([](TModalQuestion& q) {
      q.CheckBox = true;
      return mrCancel;
    });
    bool check = false;
    EXPECT_EQ(
        TaskDialog("T", "", {mrOk, mrCancel}, {}, nullptr, nullptr, "Q", "", TDialogIcon(mtWarning), &check),
        mrCancel);
    EXPECT_TRUE(check) << answer;
  }
}

// The confirming button stays disabled until the box is ticked, and the tick can be taken back.
// The same rule is applied to the hook's answer: the first call returns mrYes with an unticked box
// and throws, the second returns it ticked and passes.
TEST_F(DialogTest, DoubleConfirmation) {
  int answered = 0;
  SetModalAnswerHook([&](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_TRUE(q.HasCheckBox); // shown even without the caller's Boolean
    EXPECT_EQ(d->cbDntShowAgain->text().toStdString(), "&I confirm the action");
    EXPECT_EQ(d->MainInstruction->palette().color(QPalette::WindowText), QColor(222, 53, 11));
    EXPECT_EQ(ButtonModalResult(d->ActiveButton()), mrYes);
    EXPECT_FALSE(d->ActiveButton()->isEnabled());
    d->cbDntShowAgain->setChecked(true);
    EXPECT_TRUE(d->ActiveButton()->isEnabled());
    d->cbDntShowAgain->setChecked(false);
    ++answered;
    // False in the first call and true in the second. The widget itself is unticked by now, so
    // this field decides.
    q.CheckBox = answered > 1;
    return mrYes;
  });
  // An answer the user could not give is refused.
  EXPECT_THROW(
      TaskDialog("T", "", {mrYes, mrNo}, {}, nullptr, nullptr, "Delete?", "", TDialogIcon(mtDoubleConfirm)),
      EInvalidOperation);
  EXPECT_EQ(
      TaskDialog("T", "", {mrYes, mrNo}, {}, nullptr, nullptr, "Delete?", "", TDialogIcon(mtDoubleConfirm)),
      mrYes);
}

// The message becomes the main instruction. The caption is the application's title as long as
// TaskDialogDefaultCaption is empty, and that variable wins once it is set.
TEST_F(DialogTest, MessageDlgOfAnError) {
  Application().SetTitle("Quellbar");
  TSeen seen;
  SetModalAnswerHook(Recorder(seen, mrOk));
  EXPECT_EQ(MessageDlg(nullptr, "Something failed", mtError, {mrOk}), mrOk);
  EXPECT_EQ(seen.Caption, "Quellbar");
  EXPECT_EQ(seen.MainInstruction, "Something failed");
  EXPECT_FALSE(seen.HasCheckBox);
  TaskDialogDefaultCaption = "Quellbar terminal";
  MessageDlg(nullptr, "Again", mtError, {mrOk});
  EXPECT_EQ(seen.Caption, "Quellbar terminal");
  SetModalAnswerHook([](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_FALSE(d->MainIcon->pixmap().isNull());
    EXPECT_TRUE(d->FootnotePane->isHidden());
    EXPECT_TRUE(d->cbMore->isHidden());
    return mrOk;
  });
  MessageDlg(nullptr, "Icon", mtError, {mrOk});
  // Shown to the user: Enter and Escape both close it with OK.
  SetModalAnswerHook(nullptr);
  // A single OK button is both the default and the cancel button, so Enter and Escape have to end
  // with the same result.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    // Queued before the call because MessageDlg does not return until a key has closed it.
    QTimer::singleShot(0, [key] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TTaskDialog" && w->isVisible()) QTest::keyClick(w, key);
    });
    EXPECT_EQ(MessageDlg(nullptr, "Keys", mtError, {mrOk}), mrOk) << key;
  }
}

// A blank value given together with OK is refused by an exception, and the caller's string keeps
// its old content. No-break spaces are blanks here too.
TEST_F(DialogTest, InputQueryRefusesBlankValues) {
  for (const char* blank : {"", "   ", "\u00A0 \u00A0"}) {
    SCOPED_TRACE(blank);
    std::string value = "old";
    SetModalAnswerHook([blank](TModalQuestion& q) {
      EXPECT_TRUE(q.HasEdit);
      EXPECT_EQ(q.Edit, "old");
      q.Edit = blank;
      return mrOk;
    });
    EXPECT_THROW(InputQuery(nullptr, "Name", "Sheet name", value), EInvalidOperation);
    EXPECT_EQ(value, "old");
  }
  std::string value = "old";
  SetModalAnswerHook([](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    auto* edit = d->findChild<QLineEdit*>("Edit");
    EXPECT_EQ(edit->maxLength(), 64);
    edit->setText("   ");
    // The enabled state is read after this update, which has to see the three blanks just set in
    // the edit.
    d->UpdateActions();
    EXPECT_FALSE(d->ActiveButton()->isEnabled());
    // Replaces the blanks from the edit as the answer. The leading blank arrives unchanged, so a
    // value is tested for blankness but not trimmed.
    q.Edit = " Sheet 1";
    return mrOk;
  });
  EXPECT_TRUE(InputQuery(nullptr, "Name", "Sheet name", value));
  EXPECT_EQ(value, " Sheet 1");
  SetModalAnswerHook([](TModalQuestion& q) {
    q.Edit = "changed";
    return mrCancel;
  });
  // After a cancel the function returns false and the changed text is dropped.
  EXPECT_FALSE(InputQuery(nullptr, "Name", "Sheet name", value));
  EXPECT_EQ(value, " Sheet 1");
}

// The copied text joins caption, main instruction, content, parameters, footnote and buttons with
// rules between the parts. The content shows its typographic quotes, while the ampersand of the
// main instruction appears once and the one marking a shortcut in "&Later" is gone.
TEST_F(DialogTest, CtrlCCopiesTheDialogAsText) {
  std::string copied;
  SetModalAnswerHook([&](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    d->show();
    Pump();
    QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier);
    // Read inside the hook, right after the key, and compared once the dialog has returned.
    copied = QGuiApplication::clipboard()->text().toStdString();
    // Saving a picture does not create missing folders, so they are made first.
    std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
    d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/TaskDialogParameters.png");
    return mrNo;
  });
  bool check = false;
  auto* params = new TDialogParameterArray({new TdpCheckbox("Option", &check, true), new TdpLabel("Note")});
  // The empty first caption keeps the standard text "Yes"; the second one replaces "No". The label
  // has no text form, so only the blank that the array puts before each member remains of it, just
  // ahead of the rule.
  EXPECT_EQ(TaskDialog("Caption", "Content \"text\"", {mrYes, mrNo}, {"", "&Later"}, params, nullptr,
                       "Main & more", "Foot note", TDialogIcon(mtConfirmation)),
            mrNo);
  const std::string L = "---------------------------\r\n";
  EXPECT_EQ(copied, L + "Caption\r\n" + "Main & more\r\n\r\n" + "Content \u201Ctext\u201D\r\n\r\n" +
                        " [ ] Option\r\n " + L + "Foot note\r\n" + L + "Yes   Later   ");
}

// With a help context and no footnote text of its own, the dialog shows a help hint there. A click
// on the hint and the F1 key each report the context 4711, hence two entries.
TEST_F(DialogTest, HelpContextFootnoteAndF1) {
  std::vector<int> shown;
  Application().OnHelp = [&](int context) {
    shown.push_back(context);
    return true;
  };
  SetModalAnswerHook([&](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_FALSE(d->FootnotePane->isHidden());
    EXPECT_EQ(d->FootnoteText->text().toStdString(), "Press F1 for help");
    EXPECT_FALSE(d->FootnoteIcon->pixmap().isNull());
    EXPECT_EQ(d->FootnoteIcon->pixmap().size(), QSize(16, 16));
    d->show();
    Pump();
    const QPointF middle(d->FootnoteText->rect().center());
    // The enter and leave events are sent by hand, so the underline does not depend on where the
    // real pointer is.
    QEnterEvent enter(middle, middle, QPointF(d->FootnoteText->mapToGlobal(d->FootnoteText->rect().center())));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d->FootnoteText, &enter);
    EXPECT_TRUE(d->FootnoteText->font().underline());
    QApplication::sendEvent(d->FootnoteText, &leave);
    EXPECT_FALSE(d->FootnoteText->font().underline());
    QTest::mouseClick(d->FootnoteText, Qt::LeftButton);
    QTest::keyClick(d, Qt::Key_F1);
    d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/TaskDialogFootnote.png");
    return mrOk;
  });
  TaskDialog("T", "Text", {mrOk}, {}, nullptr, nullptr, "Help", "", TDialogIcon(mtInformation), nullptr,
             4711);
  EXPECT_EQ(shown, (std::vector<int>{4711, 4711}));
  // The handler refers to the local vector and must not outlive this test.
  Application().OnHelp = nullptr;
}

// The 40 words are long enough to make the dialog widen, which is where anchoring and proportions
// matter.
TEST_F(DialogTest, LayoutKeepsTheProportionsAndTheButtonsInARow) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "word" + std::to_string(i) + " ";
  SetModalAnswerHook([&](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    d->show();
    Pump();
    // Divided as double: with integers, 500 by 200 would give 2 and pass although the ratio is
    // 2.5.
    EXPECT_LE(double(d->width()) / d->height(), 2.3);
    // Buttons: right to left from the panel's right edge, the spacing apart (anchored right as the
    // dialog widened, so they keep their first place).
    const auto& b = d->Buttons();
    EXPECT_EQ(b.back()->x() + b.back()->width() + d->SpaceBetweenButtons(), d->panelForButtons->width());
    EXPECT_EQ(b[1]->x() - (b[0]->x() + b[0]->width()), d->SpaceBetweenButtons());
    // The height grows with the font: a line height of 13 gives 14 * 13 / 8 = 22.75, rounded to
    // 23.
    EXPECT_EQ(d->ButtonHeight(), MulDiv(14, QFontMetrics(d->font()).height(), 8));
    // The panes are stacked and the form fits them.
    EXPECT_EQ(d->CommandPane->y(), d->ContentPane->height());
    EXPECT_EQ(d->height(), d->ContentPane->height() + d->CommandPane->height());
    std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
    d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/TaskDialog.png");
    return mrOk;
  });
  // 99 is no standard result; it adds a third button to the row that is measured.
  TaskDialog("Quellbar", text, {mrOk, mrCancel, 99}, {}, nullptr, nullptr, "A long main instruction", "",
             TDialogIcon(mtWarning));
}

// A parameter passed as the second one goes into the collapsible part. Opening makes the dialog
// higher, and closing must return it to exactly the same height.
TEST_F(DialogTest, MoreOptionsToggle) {
  std::string value = "x";
  SetModalAnswerHook([&](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_TRUE(q.HasCheckBox == false);
    EXPECT_FALSE(d->cbMore->isHidden());
    EXPECT_EQ(d->cbMore->text().toStdString(), "More options");
    int collapsed = d->height();
    d->cbMoreClick(true);
    EXPECT_EQ(d->cbMore->text().toStdString(), "Less options");
    EXPECT_FALSE(d->pMore()->isHidden());
    EXPECT_GT(d->height(), collapsed);
    d->cbMoreClick(true);
    EXPECT_EQ(d->cbMore->text().toStdString(), "More options");
    EXPECT_EQ(d->height(), collapsed);
    // The edit exists while its pane is collapsed, and its value is still written back after OK.
    d->findChild<QLineEdit*>("Edit")->setText("new");
    return mrOk;
  });
  bool check = true;
  EXPECT_EQ(TaskDialog("T", "Text", {mrOk}, {}, nullptr, new TdpEdit(&value, true), "Q", "", {}, &check),
            mrOk);
  EXPECT_EQ(value, "new");
  EXPECT_FALSE(check); // no check box with more options: false
}

// Ends the modal wait of the open dialog from inside its loop.
void WhenShown(std::function<void(TVornaForm*)> act) {
  // The action is copied into the timer because this function returns before it fires. The call
  // has to come before the dialog is opened; other visible windows are skipped by the test for a
  // modal form.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TVornaForm*>(w); f && f->IsModal()) act(f);
  });
}

// Ending the session and closing the window give the cancel button's result, Close or No here.
// Without such a button the result is mrCancel, even though no button of that dialog carries it.
TEST_F(DialogTest, SessionEndAndTheCloseBoxUseTheCancelButtonsResult) {
  struct TCase {
    std::vector<int> buttons;
    int expected;
  } cases[] = {
      {{mrRetry, mrClose}, mrClose}, // the settings save question: not taken as Retry
      {{mrYes, mrNo}, mrNo},
      {{mrAbort, mrRetry}, mrCancel}, // no cancel button
  };
  for (const TCase& c : cases) {
    WhenShown([](TVornaForm* f) { f->QueryEndSession(); });
    EXPECT_EQ(TaskDialog("T", "", c.buttons, {}, nullptr, nullptr, "Q"), c.expected);
    WhenShown([](TVornaForm* f) { f->close(); });
    EXPECT_EQ(TaskDialog("T", "", c.buttons, {}, nullptr, nullptr, "Q"), c.expected);
  }
}

TEST_F(DialogTest, AShieldRequestIsMaskedOff) {
  int plainWidth = 0, shieldWidth = 0;
  std::vector<int> buttons;
  // The first dialog finds plainWidth at 0 and fills it; the second finds it set and fills
  // shieldWidth. The button list is overwritten each time, so the one compared at the end comes
  // from the dialog with the flag.
  SetModalAnswerHook([&](TModalQuestion& q) {
    (plainWidth ? shieldWidth : plainWidth) = AsTaskDialog(q)->Buttons()[0]->width();
    buttons = q.Buttons;
    return mrOk;
  });
  EXPECT_EQ(TaskDialog("T", "", {mrOk, mrCancel}, {}, nullptr, nullptr, "Q"), mrOk);
  EXPECT_EQ(TaskDialog("T", "", {mrOk | ShieldButtonFlag, mrCancel}, {}, nullptr, nullptr, "Q"), mrOk);
  EXPECT_EQ(shieldWidth, plainWidth); // no shield here, no space reserved
  EXPECT_EQ(buttons, (std::vector<int>{mrOk, mrCancel}));
}

// The exception is expected even though a parameter would give the dialog some content.
TEST_F(DialogTest, AnEmptyButtonListIsRefused) {
  bool checked = false;
  EXPECT_THROW(TaskDialog("T", "Text", {}, {}, new TdpCheckbox("c", &checked, true)), EArgumentException);
}

} // namespace

namespace {

// The customizer takes the place of the second parameter but adds no control. Its fields are set
// before the call, since the hook already sees the finished form.
TEST_F(DialogTest, ACustomizerSetsTheDialogsLook) {
  auto* customizer = new TdpCustomizer(500, 200);
  customizer->Color = clYellow;
  customizer->Alignment = taCenter;
  customizer->MainInstFont = CustomFont(clRed, FontStyle(fsBold), 14);
  SetModalAnswerHook([](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_TRUE(d->cbMore->isHidden()); // a customizer is no "more options"
    EXPECT_EQ(d->width(), 500);
    EXPECT_EQ(d->ContentPane->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_TRUE(d->MainInstruction->font().bold());
    EXPECT_EQ(d->MainInstruction->font().pointSize(), 14);
    EXPECT_EQ(d->MainInstruction->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(d->ContentText->alignment() & Qt::AlignHCenter);
    // The height of 200 is for the whole form, so the content pane gets what the command pane
    // leaves.
    EXPECT_EQ(d->ContentPane->height(), 200 - d->CommandPane->height());
    return mrOk;
  });
  EXPECT_EQ(TaskDialog("T", "Text", {mrOk}, {}, nullptr, customizer, "Custom"), mrOk);
}

// The icon label takes the picture's own size, and both texts start 32 pixels to the right of its
// width, at 96. The pane must hold the 40 pixels of the picture with 16 above and below, 72 in
// all.
TEST_F(DialogTest, AWidePictureMovesTheTextsRight) {
  QPixmap picture(64, 40);
  picture.fill(Qt::blue);
  SetModalAnswerHook([](TModalQuestion& q) {
    TTaskDialog* d = AsTaskDialog(q);
    EXPECT_EQ(d->MainIcon->size(), QSize(64, 40));
    EXPECT_EQ(d->MainInstruction->x(), 64 + 32);
    EXPECT_EQ(d->ContentText->x(), 64 + 32);
    EXPECT_GE(d->ContentPane->height(), 16 + 40 + 16);
    return mrOk;
  });
  TaskDialog("T", "Text", {mrOk}, {}, nullptr, nullptr, "Picture", "", TDialogIcon(picture));
}

// One OK writes back all three kinds of value. Each variable starts with a value other than the
// expected one, so a missing write would be noticed.
TEST_F(DialogTest, DatesAndChoicesReachTheirVariables) {
  TDateTime date = EncodeDate(2026, 12, 17);
  int choice = 0, pick = -1;
  SetModalAnswerHook([](TModalQuestion& q) {
    q.Form->findChild<QDateTimeEdit*>("DateTimePicker")->setDate(QDate(2027, 1, 2));
    // The item names count from zero: Item2 is the third choice, c, and gives the value 2.
    q.Form->findChild<QRadioButton*>("Item2")->setChecked(true);
    q.Form->findChild<QComboBox*>("ComboBox")->setCurrentIndex(1);
    return mrOk;
  });
  auto* params = new TDialogParameterArray({new TdpDateTime(&date, dtkDate),
                                            new TdpRadioGroup("Mode", "a\r\nb\r\nc", &choice, true, 2),
                                            new TdpComboBox("x\r\ny", "", &pick, true)});
  EXPECT_EQ(TaskDialog("T", "", {mrOk, mrCancel}, {}, params, nullptr, "Q"), mrOk);
  EXPECT_EQ(date, EncodeDate(2027, 1, 2));
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(pick, 1);
}

} // namespace
