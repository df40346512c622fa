#include "terminal/shell/wdAboutDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "controls/forms/ModalAnswer.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdLayeredWindow.h"

namespace {

// A mask W x H: opaque inside, shadow ramps of the given widths at the bottom, right and left (0, 20, 40 ...
// towards the inside).
QImage ShadowMask(int w, int h, int bottom, int right, int left) {
  QImage m(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 255;
      if (y >= h - bottom) v = std::min(v, (h - 1 - y) * 20);
      if (x >= w - right) v = std::min(v, (w - 1 - x) * 20);
      if (x < left) v = std::min(v, x * 20);
      m.scanLine(y)[x] = uchar(v);
    }
  return m;
}

QImage Picture(int w, int h, QRgb c) {
  QImage p(w, h, QImage::Format_RGB32);
  p.fill(c);
  return p;
}

class About : public testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    WindowTranslucencyOverride() = true;
    UseMask(ShadowMask(200, 120, 6, 4, 2));
  }
  void TearDown() override {
    HostPictureLoader() = nullptr;
    WindowTranslucencyOverride().reset();
    SetModalAnswerHook(nullptr);
  }
  void UseMask(QImage mask) {
    Mask = std::move(mask);
    HostPictureLoader() = [this](const std::string& name) -> QImage {
      if (name == "SplashImage") return Picture(Mask.width(), Mask.height(), qRgb(40, 80, 160));
      if (name == "SplashMask") return Mask;
      throw EInvalidGraphic("Cannot open picture :/" + name);
    };
  }
  QImage Mask;
};

} // namespace

TEST_F(About, ShadowSizesFromMasks) {
  struct {
    QImage mask;
    TAboutShadows expected;
    const char* what;
  } cases[] = {
      {ShadowMask(200, 120, 6, 4, 2), {6, 4, 2}, "ramps of 20 a step"},
      {ShadowMask(200, 120, 0, 4, 2), {0, 4, 2}, "no bottom shadow"},
      {ShadowMask(200, 120, 6, 0, 0), {6, 0, 0}, "no side shadows"},
      {QImage(), {0, 0, 0}, "no mask"},
  };
  // a jump of 32 or more ends the count; so does a fall
  QImage jump = ShadowMask(200, 120, 6, 4, 2);
  jump.scanLine(116)[100] = 100; // rows from the bottom: 0 20 40 60 100: the step to 100 is too big
  QImage fall = ShadowMask(200, 120, 6, 4, 2);
  fall.scanLine(117)[100] = 10; // 0 20 10: the fall ends it
  for (auto& c : cases)
    EXPECT_EQ(TdlgAbout::ShadowSizes(c.mask), c.expected) << c.what;
  EXPECT_EQ(TdlgAbout::ShadowSizes(jump).Bottom, 3);
  EXPECT_EQ(TdlgAbout::ShadowSizes(fall).Bottom, 2);
}

TEST_F(About, FallbackAndLayeredPixels) {
  // a 4 x 4 picture: top two rows opaque, then a two-row shadow (mask 60, 0); no side shadows
  QImage pic(4, 4, QImage::Format_RGB32);
  pic.fill(qRgb(200, 100, 50));
  QImage mask(4, 4, QImage::Format_Grayscale8);
  const uchar rows[4] = {255, 255, 60, 0};
  for (int y = 0; y < 4; ++y)
    std::fill_n(mask.scanLine(y), 4, rows[y]);
  QImage faded = TdlgAbout::FadedToWhite(pic, mask);
  EXPECT_EQ(faded.pixel(0, 0), qRgb(200, 100, 50));
  EXPECT_EQ(faded.pixel(0, 2), qRgb(255, 255, 245)) << "min(255, c - 60 + 255)";
  EXPECT_EQ(faded.pixel(0, 3), qRgb(255, 255, 255));

  const TAboutShadows s{2, 1, 1};
  QImage wide(8, 30, QImage::Format_RGB32);
  wide.fill(qRgb(200, 100, 50));
  wide.setPixel(0, 28, qRgb(10, 10, 10)); // a mark in the left half of the shadow's first row
  wide.setPixel(7, 28, qRgb(90, 90, 90)); // and its right end
  QImage wideMask(8, 30, QImage::Format_Grayscale8);
  wideMask.fill(255);
  std::fill_n(wideMask.scanLine(28), 8, 120);
  std::fill_n(wideMask.scanLine(29), 8, 0);
  for (int y = 0; y < 28; ++y) {
    wideMask.scanLine(y)[0] = 80; // side shadows
    wideMask.scanLine(y)[7] = 80;
  }
  const int panel = 5;
  QImage out = TdlgAbout::LayeredImage(wide, wideMask, s, panel);
  ASSERT_EQ(out.size(), QSize(8, 35));
  // premultiplied picture above the fade
  EXPECT_EQ(out.pixel(3, 0), qRgba(200, 100, 50, 255));
  EXPECT_EQ(out.pixel(0, 0), qRgba(80, 80, 50, 80));
  // the fade: d rows above the shadow mixes round(v * d/20 + 255 * (1 - d/20))
  EXPECT_EQ(out.pixel(3, 27), qRgba(252, 247, 245, 255)) << "d = 1";
  EXPECT_EQ(out.pixel(3, 18), qRgba(228, 178, 153, 255)) << "d = 10";
  EXPECT_EQ(out.pixel(3, 8), qRgba(200, 100, 50, 255)) << "d = 20 keeps the picture";
  EXPECT_EQ(out.pixel(0, 27), qRgba(80, 80, 50, 80)) << "side shadows do not fade";
  // the panel's rows: white in the middle, the side shadows carried down from at most 20 rows above
  EXPECT_EQ(out.pixel(3, 30), qRgba(255, 255, 255, 255));
  EXPECT_EQ(out.pixel(0, 30), qRgba(80, 80, 50, 80));
  EXPECT_EQ(out.pixel(7, 29), qRgba(80, 80, 50, 80));
  // the shadow rows at the new bottom, the left half mirrored from the right
  EXPECT_EQ(out.pixel(0, 33), qRgba(90, 90, 90, 120)) << "mirror of x = 7, not its own mark";
  EXPECT_EQ(out.pixel(7, 33), qRgba(90, 90, 90, 120));
  EXPECT_EQ(qAlpha(out.pixel(3, 34)), 0);
}

TEST_F(About, LayeredWithShadowsAndTranslucency) {
  TdlgAbout dlg(nullptr);
  dlg.Fill("1.0  (build 7)", "", "Quellbar market-data terminal", "Quellbar developers");
  ASSERT_TRUE(dlg.LayeredMode());
  EXPECT_EQ(dlg.Shadows(), (TAboutShadows{6, 4, 2}));
  const int panelHeight = dlg.Panel->height();
  EXPECT_EQ(dlg.WindowImage().size(), QSize(200, 120 + panelHeight));
  EXPECT_EQ(dlg.ClientArea(), QRect(QPoint(2, 114), QPoint(195, 114 + panelHeight - 1)));
  EXPECT_EQ(dlg.Panel->geometry(), dlg.ClientArea());
  EXPECT_EQ(dlg.size(), dlg.WindowImage().size());
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dlg.CanWorkOffline());
}

TEST_F(About, FallbackWithoutShadowOrTranslucency) {
  struct {
    QImage mask;
    bool translucency;
    const char* what;
  } cases[] = {{ShadowMask(200, 120, 0, 4, 2), true, "no bottom shadow"},
               {ShadowMask(200, 120, 6, 0, 2), true, "no right shadow"},
               {ShadowMask(200, 120, 6, 4, 2), false, "no translucency"}};
  for (auto& c : cases) {
    UseMask(c.mask);
    WindowTranslucencyOverride() = c.translucency;
    TdlgAbout dlg(nullptr);
    dlg.Fill("1.0", "", "Quellbar", "Quellbar developers");
    EXPECT_FALSE(dlg.LayeredMode()) << c.what;
    EXPECT_FALSE(dlg.testAttribute(Qt::WA_TranslucentBackground)) << c.what;
    EXPECT_EQ(dlg.Panel->geometry().topLeft(), QPoint(8, 136)) << c.what;
    EXPECT_EQ(dlg.width(), 216) << c.what;
    QImage shot = dlg.grab().toImage();
    EXPECT_EQ(PixelAt(shot, 2, 2), clWhite) << "the margin";
    EXPECT_EQ(PixelAt(shot, 100, 60), TColor(0xA05028)) << "the picture at (8, 8)";
  }
}

TEST_F(About, SupportOpensItsHelpTopicAndCloseCancels) {
  TdlgAbout dlg(nullptr);
  dlg.Fill("1.0", "", "Quellbar", "");
  int topic = 0;
  auto old = Application().OnHelp;
  Application().OnHelp = [&topic](int context) {
    topic = context;
    return true;
  };
  dlg.btnSupport->click();
  Application().OnHelp = old;
  EXPECT_EQ(topic, 20000);
  EXPECT_EQ(ButtonModalResult(dlg.btnClose), mrCancel);
  EXPECT_EQ(dlg.CancelButton(), dlg.btnClose);
}

TEST_F(About, ALongDescriptionGrowsThePanel) {
  TdlgAbout shortDlg(nullptr);
  shortDlg.Fill("1.0", "", "Quellbar", "");
  TdlgAbout longDlg(nullptr);
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "A long description of the market-data terminal ";
  longDlg.Fill("1.0", "", text, "");
  const int grow = longDlg.Panel->height() - shortDlg.Panel->height();
  EXPECT_GT(grow, 30);
  EXPECT_EQ(longDlg.lbDescription->height() - shortDlg.lbDescription->height(), grow);
  EXPECT_EQ(longDlg.lbVersion->y() - shortDlg.lbVersion->y(), grow) << "what lies below moves down";
  EXPECT_EQ(longDlg.btnClose->y() - shortDlg.btnClose->y(), grow);
  EXPECT_LE(longDlg.btnClose->geometry().bottom(), longDlg.Panel->height());
  EXPECT_EQ(longDlg.WindowImage().height() - shortDlg.WindowImage().height(), grow);
}

TEST_F(About, DisplayShowsTheTextsAndTheUser) {
  struct {
    const char* user;
    const char* shown;
  } cases[] = {{"", "not registered"}, {"trader", "trader"}};
  for (auto& c : cases) {
    std::string description, version, user, legal;
    SetModalAnswerHook([&](TModalQuestion& q) {
      auto* dlg = dynamic_cast<TdlgAbout*>(q.Form);
      if (!dlg) return 0;
      dlg->show();
      description = dlg->lbDescription->text().toStdString();
      version = dlg->lbVersion->text().toStdString();
      user = dlg->lbUser->text().toStdString();
      legal = dlg->lbCopyright->text().toStdString();
      dlg->hide();
      return int(mrCancel);
    });
    TdlgAbout::Display(nullptr, "1.0  (build 7)", c.user);
    EXPECT_EQ(version, "1.0  (build 7)");
    EXPECT_EQ(user, c.shown);
    EXPECT_EQ(legal, "Quellbar developers") << "the library's legal notice";
    (void)description; // the test program carries no product description
  }
}

TEST_F(About, TheHostsPicturesGiveALayeredWindow) {
  HostPictureLoader() = [](const std::string& name) {
    return QImage(QString::fromStdString(std::string(QUELLBAR_SOURCE_DIR) + "/host/resources/" + name + ".png"));
  };
  TdlgAbout dlg(nullptr);
  dlg.Fill("1.0  (build 1)", "trader", "Quellbar market-data terminal", "Quellbar developers");
  ASSERT_TRUE(dlg.LayeredMode()) << "the host's mask carries a bottom and a right shadow";
  EXPECT_EQ(dlg.Shadows(), (TAboutShadows{12, 8, 4}));
  // the shadow is translucent, the panel opaque white
  const QImage& img = dlg.WindowImage();
  EXPECT_LT(qAlpha(img.pixel(img.width() / 2, img.height() - 1)), 255);
  EXPECT_EQ(img.pixel(dlg.ClientArea().center()), qRgba(255, 255, 255, 255));
  dlg.show();
  dlg.grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/aboutBoxLayered.png");
}
