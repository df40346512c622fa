// The drawn button: state colours, corners, the shape's mask under both themes settings.
#include <gtest/gtest.h>

#include <QEnterEvent>

#include "TestHelpers.h"
#include "controls/controls/VornaDrawButton.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Starts the offscreen application before it touches the flag, so the tests here need no setup of
// their own. The destructor sets the flag to true instead of restoring what it found. Declare it
// ahead of the buttons: it is then destroyed after them, and each button lives under one setting.
struct Themes {
  explicit Themes(bool on) {
    InitOffscreenApplication();
    SetThemeServicesEnabled(on);
  }
  ~Themes() { SetThemeServicesEnabled(true); }
};

// Sends the enter or leave event straight to the button, so no real pointer is needed. sendEvent
// returns after delivery, which lets the tests read the state without a Pump.
void Hover(TVornaDrawButton& b, bool in) {
  if (in) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&b, &e);
  } else {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&b, &e);
  }
}

// grab renders the button at the moment of the call, so a state change needs no Pump before it,
// and a button never shown can be measured too. At 60 by 24 it reads pixel (30, 12), where a
// caption would get in the way.
TColor Centre(TVornaDrawButton& b) {
  QImage img = b.grab().toImage();
  return PixelAt(img, img.width() / 2, img.height() / 2);
}

TEST(DrawButton, StateColoursOfTheOwnBody) {
  for (bool themes : {true, false}) {
    Themes t(themes);
    QWidget form;
    auto* b = new TVornaDrawButton(&form);
    b->setGeometry(10, 10, 60, 24);
    const TColor body = RGB(200, 40, 40), hot = RGB(40, 200, 40), pressed = RGB(40, 40, 200),
                 border = RGB(0, 0, 0);
    b->SetColor(body);
    b->SetColorHot(hot);
    b->SetColorPressed(pressed);
    b->SetBorderColor(border);
    b->setFocusPolicy(Qt::NoFocus);
    form.show();
    Pump();
    EXPECT_EQ(b->State(), vbsNormal);
    EXPECT_EQ(Centre(*b), body) << themes;
    QImage img = b->grab().toImage();
    EXPECT_EQ(PixelAt(img, 0, 12), border) << "the outline";
    EXPECT_EQ(PixelAt(img, 1, 12), body);
    Hover(*b, true);
    EXPECT_EQ(b->State(), vbsHot);
    EXPECT_EQ(Centre(*b), hot) << themes;
    // The pointer is still over the button here, so this also checks that pressed wins over hot.
    b->setDown(true);
    EXPECT_EQ(Centre(*b), pressed) << themes;
    b->setDown(false);
    Hover(*b, false);
    b->setEnabled(false);
    // 200 * 7 / 8 = 175 and 40 * 7 / 8 = 35.
    EXPECT_EQ(Centre(*b), RGB(175, 35, 35)) << "7/8 of the body";
    b->setEnabled(true);
    b->setDefault(true);
    EXPECT_EQ(b->State(), vbsDefault);
    img = b->grab().toImage();
    EXPECT_EQ(PixelAt(img, img.width() / 2, img.height() / 2), body);
    // Column 1 was body in the normal state and is outline now, column 2 is body again. Black
    // hides the darkening, as two thirds of 0 is 0, so only the width is tested here.
    EXPECT_EQ(PixelAt(img, 1, 12), border) << "2/3 of black is black, two pixels wide on the shrunk body";
    EXPECT_EQ(PixelAt(img, 2, 12), body);
    if (!themes) img.save(ArtifactPath("drawButtonDefault.png"));
  }
}

TEST(DrawButton, StaticAndCustomRules) {
  Themes t(true);
  TVornaDrawButton b;
  b.resize(60, 24);
  b.setFocusPolicy(Qt::NoFocus);
  EXPECT_FALSE(b.IsCustomButton(vbsNormal)) << "default looks draw the themed button";
  b.SetColor(RGB(1, 2, 3));
  EXPECT_TRUE(b.IsCustomButton(vbsNormal));
  EXPECT_FALSE(b.IsCustomButton(vbsHot));
  EXPECT_FALSE(b.IsCustomButton(vbsPressed));
  EXPECT_TRUE(b.ShowFocusRect());
  b.SetStatic(true);
  EXPECT_FALSE(b.ShowFocusRect());
  // No hot colour was set, yet hot now counts as custom: a static button shows its body in that
  // state too.
  EXPECT_TRUE(b.IsCustomButton(vbsHot));
  b.show();
  Pump();
  Hover(b, true);
  EXPECT_EQ(b.State(), vbsNormal) << "a static button has no hot look";
  b.setDown(true);
  EXPECT_EQ(Centre(b), RGB(1, 2, 3)) << "pressed static shows the body";
}

TEST(DrawButton, CurvatureAndShapeReset) {
  Themes t(false);
  TVornaDrawButton b;
  // With no curvature set the radius comes from the rectangle; both results fit a sixth of the
  // shorter side, 24 / 6 = 4 and 12 / 6 = 2.
  EXPECT_EQ(b.GetCurvature(Rect(0, 0, 60, 24)), 4);
  EXPECT_EQ(b.GetCurvature(Rect(0, 0, 12, 30)), 2);
  b.SetCurvature(-5);
  EXPECT_EQ(b.Curvature(), 0);
  b.SetCurvature(7);
  EXPECT_EQ(b.GetCurvature(Rect(0, 0, 60, 24)), 7);
  b.SetShape(vshRoundRect);
  b.SetShaped(true);
  // Going back to the default shape drops the 7 and the shaped flag, so a caller who wants them
  // must set both again.
  b.SetShape(vshDefault);
  EXPECT_EQ(b.Curvature(), 0);
  EXPECT_FALSE(b.Shaped());
}

TEST(DrawButton, EllipseMaskByThemes) {
  {
    Themes t(false);
    TVornaDrawButton b;
    b.resize(60, 24);
    b.show();
    b.SetShape(vshEllipse);
    EXPECT_FALSE(b.mask().isEmpty()) << "themes off: the ellipse at once";
    EXPECT_FALSE(b.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(b.mask().contains(QPoint(30, 12)));
    b.SetShape(vshRoundRect);
    EXPECT_FALSE(b.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(b.mask().contains(QPoint(5, 12)));
    b.SetShape(vshDefault);
    EXPECT_TRUE(b.mask().isEmpty());
  }
  Themes t(true);
  TVornaDrawButton b;
  b.resize(60, 24);
  b.show();
  b.SetShape(vshEllipse);
  EXPECT_TRUE(b.mask().isEmpty()) << "themes on: only when shaped";
  b.SetShaped(true);
  EXPECT_FALSE(b.mask().isEmpty());
  EXPECT_FALSE(b.mask().contains(QPoint(0, 0)));
  TVornaDrawButton hidden;
  hidden.resize(60, 24);
  hidden.SetShape(vshEllipse);
  hidden.SetShaped(true);
  EXPECT_TRUE(hidden.mask().isEmpty()) << "a hidden button keeps no region";
}

TEST(DrawButton, HandlerDrawsTheCaption) {
  Themes t(false);
  TVornaDrawButton b;
  b.resize(60, 24);
  b.SetCaption("OK");
  b.SetColor(clWhite);
  int calls = 0;
  TVornaDrawButtonState seen = vbsHot;
  b.OnDrawItem = [&](TVornaDrawButton* s, TCanvas& c, TRect& r, TVornaDrawButtonState st) {
    ++calls;
    seen = st;
    EXPECT_EQ(s, &b);
    EXPECT_EQ(&c, s->Canvas());
    c.Brush().SetColor(clLime);
    c.FillRect(r);
  };
  EXPECT_EQ(Centre(b), clLime);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, vbsNormal);
  b.OnDrawItem = nullptr;
  QImage img = b.grab().toImage();
  EXPECT_GT(CountColor(img, clWhite), 0);
  // Plain white would give 20 * 12 = 240 pixels in this rectangle; each glyph pixel lowers the
  // count.
  EXPECT_LT(CountColor(img, clWhite, Rect(20, 6, 40, 18)), 20 * 12) << "the caption is drawn";
}

} // namespace

namespace {

TEST(DrawButton, DefaultLookFollowsTheThemesFlag) {
  QImage themed, classic;
  for (bool on : {true, false}) {
    Themes t(on);
    TVornaDrawButton b;
    b.setFocusPolicy(Qt::NoFocus);
    b.resize(60, 24);
    EXPECT_FALSE(b.IsCustomButton(b.State()));
    (on ? themed : classic) = b.grab().toImage();
  }
  EXPECT_NE(themed, classic) << "the style's button and the classic one differ";
  // classic: a raised edge, white-ish light on the top left, dark shadow on the bottom right
  EXPECT_EQ(PixelAt(classic, 30, 23), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(PixelAt(classic, 30, 12), ColorToRGB(clBtnFace));
  classic.save(ArtifactPath("drawButtonClassic.png"));
  themed.save(ArtifactPath("drawButtonThemed.png"));
}

} // namespace
