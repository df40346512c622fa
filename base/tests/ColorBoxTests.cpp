/*
 * Drives a shown TfrmColorBox and reads pixels back from a grab of its combo. Each test gets a
 * fresh box from the fixture, sets a colour, then compares one point inside the painted rectangle
 * and one on its left edge. The last test goes through the modal colour dialog instead and checks
 * the change callback.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QTimer>

#include "base/wdColorBoxFrame.h"
#include "controls/forms/tests/FormsTestUtil.h"

namespace {

struct TColorBoxFixture : ::testing::Test {
  void SetUp() override {
    // Widgets need a running QApplication, so this comes before the box is made.
    InitFormsTestApp();
    box = std::make_unique<TfrmColorBox>();
    box->show();
  }
  QImage Grab() { return box->Combo()->grab().toImage(); }
  // A point inside the painted rectangle, away from its frame.
  QPoint Inside() {
    TRect r = box->Combo()->CalcEditRect();
    return QPoint(r.Left + r.Width() / 2, box->Combo()->height() / 2);
  }
  QPoint FramePixel() { return QPoint(box->Combo()->CalcEditRect().Left, box->Combo()->height() / 2); }
  std::unique_ptr<TfrmColorBox> box;
};

TEST_F(TColorBoxFixture, SizeAndNoneDither) {
  EXPECT_EQ(box->size(), QSize(115, 21));
  EXPECT_EQ(box->Selected(), clNone);
  EXPECT_TRUE(box->Combo()->isReadOnly());
  QImage img = Grab();
  QPoint p = Inside();
  QColor a = img.pixelColor(p), b = img.pixelColor(p + QPoint(1, 0));
  QColor face = ToQColor(clBtnFace), shadow = ToQColor(clBtnShadow);
  // Neighbouring pixels must differ, one face and one shadow. Either order passes, because the
  // phase depends on where the middle falls.
  EXPECT_TRUE((a == face && b == shadow) || (a == shadow && b == face)) << a.name().toStdString() << " "
                                                                        << b.name().toStdString();
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/colorbox-none.png");
}

TEST_F(TColorBoxFixture, FrameColourByBrightness) {
  struct {
    TColor color;
    bool frameInColour;
  } cases[] = {{RGB(128, 128, 128), true}, {RGB(200, 100, 85), false}, {RGB(0, 0, 0), true}};
  for (const auto& c : cases) {
    box->SetSelected(c.color);
    // A focused combo paints its frame pixel differently, which would spoil the button-face case.
    box->Combo()->clearFocus();
    QImage img = Grab();
    QColor expected = c.frameInColour ? ToQColor(c.color) : ToQColor(clBtnFace);
    EXPECT_EQ(img.pixelColor(FramePixel()), expected) << std::hex << c.color;
    EXPECT_EQ(img.pixelColor(Inside()), ToQColor(c.color)) << std::hex << c.color;
  }
}

TEST_F(TColorBoxFixture, FocusedFillsAll) {
  box->SetSelected(RGB(200, 100, 85));
  box->activateWindow();
  box->Combo()->setFocus();
  // Activation and focus arrive as events, so they are processed before focus is asserted.
  QApplication::processEvents();
  ASSERT_TRUE(box->Combo()->hasFocus());
  QImage img = Grab();
  EXPECT_EQ(img.pixelColor(Inside()), ToQColor(RGB(200, 100, 85)));
  EXPECT_NE(img.pixelColor(FramePixel()), ToQColor(clBtnFace));
}

TEST_F(TColorBoxFixture, SystemColoursResolveAndCustomColourFiresOnce) {
  box->SetSelected(clBtnFace);
  EXPECT_EQ(box->Selected(), ColorToRGB(clBtnFace));
  int changes = 0;
  box->OnChange = [&](TfrmColorBox*) { ++changes; };
  QColor started;
  // Queued before the click because CustomColorClick blocks in the modal dialog; the dialog's own
  // event loop then runs this lambda.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    started = dialog->currentColor();
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  box->CustomColorClick();
  // The dialog must open on the resolved current colour.
  EXPECT_EQ(started, ToQColor(ColorToRGB(clBtnFace)));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(box->Selected(), RGB(10, 20, 30));
}

} // namespace
