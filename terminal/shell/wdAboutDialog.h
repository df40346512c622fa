#pragma once
// TdlgAbout: the host's splash picture with its soft shadow as a frameless translucent window and an
// information panel below it (description, version, legal notice, user; Support and Close). Where the
// desktop cannot show translucent windows, or the mask has no shadow, it is an ordinary dialog with the
// picture faded to white on 8-pixel margins.
#include <string>

#include <QImage>

#include "base/wdBaseDialog.h"

class QLabel;
class QPushButton;

// The shadow widths a mask gives (see TdlgAbout::ShadowSizes).
struct TAboutShadows {
  int Bottom = 0, Right = 0, Left = 0;
  bool operator==(const TAboutShadows&) const = default;
};

class TdlgAbout : public TdlgBase {
public:
  explicit TdlgAbout(QWidget* owner);
  ~TdlgAbout() override;

  // Creates the dialog, fills it, shows it modally and frees it.
  static void Display(QWidget* owner, const std::string& versionText, const std::string& userId);

  bool CanWorkOffline() const override { return true; }

  // Fills the texts, grows the panel for a long description, makes the window image.
  void Fill(const std::string& versionText, const std::string& userId, const std::string& description,
            const std::string& legal);
  bool LayeredMode() const { return fLayered; }
  const QImage& WindowImage() const { return fBmp; }
  const QRect& ClientArea() const { return fClientRect; }
  const TAboutShadows& Shadows() const { return fShadows; }

  // Steps counted while the value is not 255, not below the previous one and less than it + 32 (from 0):
  // bottom upward from the last row in the middle column, right leftward from the last column and left
  // rightward from the first in the row max(0, height - bottom - 20), each up to the middle.
  static TAboutShadows ShadowSizes(const QImage& greyMask);
  // The fallback picture: opaque, each channel min(255, channel - mask + 255).
  static QImage FadedToWhite(const QImage& picture, const QImage& greyMask);
  // The layered picture, PanelHeight rows taller: premultiplied by the mask, the bottom shadow moved
  // to the new bottom (its left half mirrored from its right half), the side shadows carried down and
  // the 20 rows above the old shadow faded towards white.
  static QImage LayeredImage(const QImage& picture, const QImage& greyMask, const TAboutShadows& shadows,
                             int panelHeight);

  QWidget* Panel = nullptr;
  QLabel* lbDescription = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbCopyright = nullptr;
  QLabel* lbUser = nullptr;
  QPushButton* btnSupport = nullptr;
  QPushButton* btnClose = nullptr;

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  void GenerateImage();
  bool StartDrag(QMouseEvent* event);
  QImage fPicture, fMask;
  QImage fBmp;
  QRect fClientRect;
  TAboutShadows fShadows;
  std::string fUserId;
  bool fLayered = false;
};
