// The password edit's eye: when it is offered, what it shows, its images and scaling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "TestHelpers.h"
#include "controls/controls/VornaPasswordEdit.h"

namespace {

// As the base of Form it is constructed before Form's QWidget member, so the application exists
// before the first widget is made.
struct App {
  App() { InitOffscreenApplication(); }
};

// A shown and active window with the focus in the edit, because the key, eye and focus checks need
// a live window. The edit and its neighbour are children of form, which deletes them.
struct Form : App {
  QWidget form;
  TVornaPasswordEdit* edit;
  QLineEdit* other;
  Form() {
    auto* l = new QVBoxLayout(&form);
    edit = new TVornaPasswordEdit(&form);
    other = new QLineEdit(&form);
    l->addWidget(edit);
    l->addWidget(other);
    form.resize(200, 80);
    form.show();
    Activate(form);
    edit->setFocus();
    Pump();
  }
  // isVisible is also false while a parent is hidden, so the answer means something only because
  // Form has shown the window.
  bool EyeShown() const { return edit->Button()->isVisible(); }
};

TEST(PasswordEdit, EyeForTypedTextOnly) {
  Form f;
  EXPECT_FALSE(f.EyeShown()) << "nothing typed yet";
  QTest::keyClicks(f.edit, "secret");
  EXPECT_TRUE(f.EyeShown());
  EXPECT_EQ(f.edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.edit->ImageIndex(), 0);
  QTest::mouseClick(f.edit->Button(), Qt::LeftButton);
  EXPECT_TRUE(f.edit->ShowPassword());
  EXPECT_EQ(f.edit->echoMode(), QLineEdit::Normal);
  // Only the low bit is tested, so 1 and 3 both pass as a hide image.
  EXPECT_EQ(f.edit->ImageIndex() & 1, 1) << "the hide image";
  EXPECT_TRUE(f.edit->inputMethodHints() & Qt::ImhSensitiveData);
  EXPECT_TRUE(f.edit->inputMethodHints() & Qt::ImhNoPredictiveText);
  QTest::mouseClick(f.edit->Button(), Qt::LeftButton);
  EXPECT_FALSE(f.edit->ShowPassword());
  EXPECT_EQ(f.edit->echoMode(), QLineEdit::Password);

  // Text set by the program locks the eye away. Typing more does not lift the lock; emptying the
  // field does, and the next typed character brings the eye back.
  f.edit->SetText("fromcode");
  EXPECT_FALSE(f.EyeShown()) << "program text hides the eye";
  QTest::keyClicks(f.edit, "x");
  EXPECT_FALSE(f.EyeShown()) << "still away while text is left";
  f.edit->selectAll();
  QTest::keyClick(f.edit, Qt::Key_Backspace);
  EXPECT_FALSE(f.EyeShown()) << "empty: nothing to show";
  QTest::keyClicks(f.edit, "n");
  EXPECT_TRUE(f.EyeShown()) << "cleared by hand: the eye is back";
}

TEST(PasswordEdit, PasteDropAndFocusHide) {
  Form f;
  QTest::keyClicks(f.edit, "ab");
  // The password is in plain view before the paste, so the test sees the paste mask it again as
  // well as remove the eye.
  f.edit->SetShowPassword(true);
  QApplication::clipboard()->setText("cd");
  QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.edit->Text(), "abcd");
  EXPECT_FALSE(f.edit->ShowPassword());
  EXPECT_FALSE(f.EyeShown());

  Form g;
  QTest::keyClicks(g.edit, "ab");
  ASSERT_TRUE(g.EyeShown());
  QMimeData mime;
  mime.setText("zz");
  // The enter event goes first, as in a real drag, where a widget is offered the drop after it has
  // been entered.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.edit, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.edit, &drop);
  EXPECT_FALSE(g.EyeShown()) << "a drop counts as a paste";

  Form h;
  QTest::keyClicks(h.edit, "ab");
  h.edit->SetShowPassword(true);
  h.other->setFocus();
  Pump();
  EXPECT_FALSE(h.edit->ShowPassword()) << "leaving the field hides it";
  // Coming back to the field does not restore the eye, although the typed "ab" is still there.
  h.edit->setFocus();
  Pump();
  EXPECT_FALSE(h.EyeShown());
}

TEST(PasswordEdit, MaskCharacter) {
  Form f;
  EXPECT_EQ(f.edit->PasswordChar(), U'*');
  // QLineEdit takes its mask character from this style hint, so the test asks the style and not
  // just the property.
  EXPECT_EQ(f.edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, f.edit), int('*'));
  f.edit->SetPasswordChar(U'#');
  EXPECT_EQ(f.edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, f.edit), int('#'));
}

TEST(PasswordEdit, ImagesAndScaling) {
  App a;
  for (int i = 0; i < 4; ++i) {
    QImage s = TVornaPasswordEdit::EyeImage(i, 16), l = TVornaPasswordEdit::EyeImage(i, 48);
    EXPECT_EQ(s.size(), QSize(16, 16)) << i;
    EXPECT_EQ(l.size(), QSize(48, 48)) << i;
    EXPECT_TRUE(s.hasAlphaChannel());
  }
  // Image 0 must differ from 1 and from 2, so the two bits of the index each change the picture.
  EXPECT_NE(TVornaPasswordEdit::EyeImage(0, 16), TVornaPasswordEdit::EyeImage(1, 16));
  EXPECT_NE(TVornaPasswordEdit::EyeImage(0, 16), TVornaPasswordEdit::EyeImage(2, 16));
  TVornaPasswordEdit e;
  EXPECT_EQ(e.ButtonWidth(), 16);
  // The scale is a fraction: 16 * 3 / 2 = 24, and 24 * 2 / 3 = 16 leads back to the first width.
  // The image and the icon size must follow the width.
  e.ChangeScale(3, 2);
  EXPECT_EQ(e.ButtonWidth(), 24);
  EXPECT_EQ(e.ButtonImage().size(), QSize(24, 24));
  EXPECT_EQ(e.Button()->iconSize(), QSize(24, 24));
  e.ChangeScale(2, 3);
  EXPECT_EQ(e.ButtonWidth(), 16);
}

} // namespace
