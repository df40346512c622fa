/*
 * Checks the splash window from the composing of its picture to its closing. The fixture replaces
 * the picture loader, the tick counter and the answer about translucency, and puts them back after
 * each test, because all three are global. Three tests go through CreateSplashForm, which sets the
 * shared SplashForm; DisplaySplashForm then starts the timer or closes the window, and
 * CloseSplashForm frees it. Two others build a TfmSplash directly to see it without its picture.
 */
#include "terminal/shell/wdSplashForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "base/FileSysInfo.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdLayeredWindow.h"

namespace {

// A 4 x 2 picture and its mask: opacities 0, 64, 200, 255 on the top row, 255 below.
QImage Picture() {
  QImage p(4, 2, QImage::Format_RGB32);
  p.fill(qRgb(100, 150, 250));
  // This pixel lies under opacity 255, and its own colour shows that an opaque place keeps the
  // picture as it is.
  p.setPixel(3, 0, qRgb(10, 20, 30));
  return p;
}
QImage Mask() {
  QImage m(4, 2, QImage::Format_Grayscale8);
  m.fill(255);
  const uchar top[] = {0, 64, 200, 255};
  for (int x = 0; x < 4; ++x)
    m.scanLine(0)[x] = top[x];
  return m;
}

class Splash : public testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    // Any other name throws as a failed load would, and this text reappears in the window's
    // explanation.
    HostPictureLoader() = [](const std::string& name) -> QImage {
      if (name == "SplashImage") return Picture();
      if (name == "SplashMask") return Mask();
      throw EInvalidGraphic("Cannot open picture :/" + name);
    };
    TfmSplash::TickSource() = [this] { return Tick; };
    WindowTranslucencyOverride() = true;
  }
  // The window goes first, while the hooks it may use are still in place. The tick hook captures
  // the fixture, so it must not outlive the test.
  void TearDown() override {
    CloseSplashForm();
    HostPictureLoader() = nullptr;
    TfmSplash::TickSource() = [] { return GetTickCount64(); };
    WindowTranslucencyOverride().reset();
  }
  // A window freed through deleteLater lives until its DeferredDelete event is delivered. Sending
  // those events here makes the answer current without running an event loop.
  static bool Gone(QPointer<TfmSplash>& p) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return p.isNull();
  }
  uint64_t Tick = 1000;
};

} // namespace

// A channel is limited to alpha, not scaled by it. Under opacity 200 the colour 100, 150, 250
// becomes 100, 150, 200, where scaling would give about 78, 118, 196.
TEST_F(Splash, ComposedPixelsArePremultipliedByTheMask) {
  QImage out = PremultiplyByMask(Picture(), Mask());
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  struct {
    int x, y;
    QRgb expected;
  } cases[] = {
      {0, 0, qRgba(0, 0, 0, 0)},         // transparent: every channel capped by alpha 0
      {1, 0, qRgba(64, 64, 64, 64)},     // channels above alpha are capped
      {2, 0, qRgba(100, 150, 200, 200)}, // only the channel above alpha changes
      {3, 0, qRgba(10, 20, 30, 255)},    // opaque keeps the picture
      {0, 1, qRgba(100, 150, 250, 255)},
  };
  for (auto& c : cases)
    EXPECT_EQ(out.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  // A mask of 3 x 2 cannot cover a picture of 4 x 2, and the sizes must match.
  EXPECT_THROW(PremultiplyByMask(Picture(), QImage(3, 2, QImage::Format_Grayscale8)), std::invalid_argument);
}

TEST_F(Splash, TheWindowShowsTheComposedPicture) {
  CreateSplashForm("SplashImage", "SplashMask");
  ASSERT_NE(SplashForm, nullptr);
  EXPECT_TRUE(SplashForm->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(SplashForm->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(SplashForm->size(), QSize(4, 2));
  EXPECT_EQ(SplashForm->ErrorLabel(), nullptr);
  // The format of a grabbed picture is up to Qt, so it is converted before its pixels are compared
  // with premultiplied values.
  QImage shot = SplashForm->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(shot.pixel(3, 0), qRgba(10, 20, 30, 255));
  EXPECT_EQ(qAlpha(shot.pixel(1, 0)), 64);
}

TEST_F(Splash, WithoutTranslucencyAnOrdinaryWindowWithoutThePicture) {
  WindowTranslucencyOverride() = false;
  TfmSplash form(nullptr, 0, "SplashImage", "SplashMask");
  EXPECT_TRUE(form.Layered().isNull());
  EXPECT_FALSE(form.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(form.ErrorLabel(), nullptr) << "no error: the desktop only cannot show it";
}

TEST_F(Splash, AMissingPictureShowsTheExplanation) {
  TfmSplash form(nullptr, 0, "NoSuchImage", "SplashMask");
  ASSERT_NE(form.ErrorLabel(), nullptr);
  const std::string text = form.ErrorLabel()->text().toStdString();
  // Searching backwards from position 0 can match only at the start, so the result is 0 for the
  // right beginning and npos otherwise. The program name after Run is left out, and the rest is
  // checked separately.
  EXPECT_EQ(text.rfind("Your system cannot display logo-image:\r\n(EInvalidGraphic) Cannot open picture :/NoSuchImage\r\r"
                       "Run \"",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" -nss\" to disable this splash-screen"), std::string::npos) << text;
  EXPECT_TRUE(form.ErrorLabel()->wordWrap());
  EXPECT_EQ(form.ErrorLabel()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(form.ErrorLabel()->geometry(), form.rect());
}

// The timer gets what is left of the time: 2000 ms with 1500 passed gives 500. When nothing is
// left the window closes at once, also at 5000, where an unsigned subtraction would wrap to a huge
// interval.
TEST_F(Splash, DisplayForCountsFromTheWindowsCreation) {
  struct {
    uint64_t passed;
    uint32_t ms;
    bool closesAtOnce;
    int interval;
  } cases[] = {{0, 2000, false, 2000}, {1500, 2000, false, 500}, {2000, 2000, true, 0}, {5000, 2000, true, 0}};
  for (auto& c : cases) {
    Tick = 1000;
    CreateSplashForm("SplashImage", "SplashMask");
    QPointer<TfmSplash> form = SplashForm;
    Tick += c.passed;
    DisplaySplashForm(c.ms);
    if (c.closesAtOnce) {
      EXPECT_TRUE(Gone(form)) << c.passed;
      EXPECT_EQ(SplashForm, nullptr) << "the variable never points at a freed window";
      continue;
    }
    ASSERT_FALSE(Gone(form)) << c.passed;
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_EQ(form->Timer->interval(), c.interval) << c.passed;
    CloseSplashForm();
    // Asked without Gone(), so CloseSplashForm has to free the window itself and not leave it to a
    // later event.
    EXPECT_TRUE(form.isNull());
  }
  DisplaySplashForm(100); // nothing to do without a window
  CloseSplashForm();
}

TEST_F(Splash, TheTimerFreesTheWindowAndClearsTheVariable) {
  CreateSplashForm("SplashImage", "SplashMask");
  QPointer<TfmSplash> form = SplashForm;
  DisplaySplashForm(uint32_t(1));
  Tick = 1000; // the window was made at 1000: 1 ms is still to go
  ASSERT_TRUE(form->Timer->isActive());
  // Lets the real timer run, for up to 100 rounds of 10 ms, and stops as soon as the window is
  // gone.
  for (int i = 0; i < 100 && !Gone(form); ++i)
    QTest::qWait(10);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(SplashForm, nullptr);
  CloseSplashForm(); // safe after the timer freed it
}
