/*
 * Builds the about window from a splash picture and a grey mask and shows it modally. Display
 * collects the version texts and hands them to Fill, which loads both images, measures the mask's
 * shadow and sizes the panel. GenerateImage runs last because the window picture depends on the
 * final panel height. The flag fLayered, set in Fill, selects between the translucent window and
 * the plain dialog, and painting and dragging follow it.
 */
#include "terminal/shell/wdAboutDialog.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include "base/FileSysInfo.h"
#include "base/wdBaseUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/vcl/Application.h"
#include "support/locale/Translate.h"
#include "terminal/shell/wdLayeredWindow.h"

namespace {

constexpr int Margin = 8;       // the fallback's white margin
constexpr int FadeRows = 20;    // rows above the bottom shadow that fade to white
constexpr int PanelWidth = 445; // the panel's designed size (the picture decides its width when shown)
constexpr int PanelHeight = 120;
constexpr int SupportHelpContext = 20000;

// One text of a version record in the translator's locale, else in the record's own language.
std::string VersionText(TFileVersionInfo& info, TVerInfoData item) {
  std::string s = info.GetStringFileInfo(item, {}, int(Translator().LocaleId()));
  return s.empty() ? info.GetStringFileInfo(item) : s;
}

// dladdr gets the address of a function in this file, so it names the module this code is linked
// into, which can be a shared library instead of the executable. A failed lookup gives an empty
// path.
std::string ThisLibraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&VersionText), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

// Counts the shadow's steps along Count positions starting at At(0).
template <class F> int CountSteps(int count, F at) {
  // The values 0, 10, 30, 70 give 3, because 70 is not below 30 + 32. Equal neighbours still
  // count, and a first value of 32 or more gives 0.
  int n = 0, prev = 0;
  for (int i = 0; i < count; ++i) {
    int v = at(i);
    if (v == 255 || v < prev || v >= prev + 32) break;
    prev = v;
    ++n;
  }
  return n;
}

} // namespace

TdlgAbout::TdlgAbout(QWidget* owner) : TdlgBase(owner) {
  AddClassName("TdlgAbout");
  setObjectName("dlgAbout");
  SetCaption(Translator().Translate("About", "Caption", "About"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  resize(461, 261);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  // paintEvent covers the whole window itself, while the panel fills its own white background.
  setAutoFillBackground(false);

  Panel = new QWidget(this);
  Panel->setObjectName("Panel");
  Panel->setAutoFillBackground(true);
  Panel->setPalette(pal);
  Panel->resize(PanelWidth, PanelHeight);
  auto label = [this](const char* name, const QString& text, int y, int h) {
    auto* l = new QLabel(text, Panel);
    l->setObjectName(name);
    l->setGeometry(16, y, PanelWidth - 32, h);
    // The filter lets a press on the text start a window drag. The two buttons get no filter and
    // keep their clicks.
    l->installEventFilter(this);
    return l;
  };
  lbDescription = label("lbDescription", QString(), 10, 18);
  lbDescription->setWordWrap(true);
  lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = lbDescription->font();
  bold.setBold(true);
  lbDescription->setFont(bold);
  lbVersion = label("lbVersion", QString(), 34, 16);
  lbCopyright = label("lbCopyright", QString(), 52, 16);
  // This text stays unless Fill receives a user id; showEvent then replaces it.
  lbUser = label("lbUser", QString::fromStdString(Translator().Translate("About", "lbUser.Caption", "not registered")),
                 70, 16);
  Panel->installEventFilter(this);

  btnSupport = new QPushButton(QString::fromStdString(Translator().Translate("About", "btnSupport.Caption", "Support")), Panel);
  btnSupport->setObjectName("btnSupport");
  btnClose = new QPushButton(QString::fromStdString(Translator().Translate("About", "btnClose.Caption", "Close")), Panel);
  btnClose->setObjectName("btnClose");
  btnSupport->setGeometry(PanelWidth - 16 - 2 * 88 - 8, 86, 88, 25);
  btnClose->setGeometry(PanelWidth - 16 - 88, 86, 88, 25);
  SetDefaultButton(btnClose);
  SetCancelButton(btnClose);
  SetButtonModalResult(btnClose, mrCancel);
  connect(btnSupport, &QPushButton::clicked, this, [] { Application().HelpContext(SupportHelpContext); });
}

TdlgAbout::~TdlgAbout() = default;

TAboutShadows TdlgAbout::ShadowSizes(const QImage& grey) {
  TAboutShadows s;
  const int w = grey.width(), h = grey.height();
  if (w == 0 || h == 0) return s;
  auto px = [&grey](int x, int y) { return int(grey.constScanLine(y)[x]); };
  // Bottom has to be counted first, since the row for the side shadows depends on it: height 200
  // and Bottom 12 give row 168, clear of the bottom shadow. The mask must hold one byte per pixel,
  // because px reads the raw scan lines.
  s.Bottom = CountSteps(h, [&](int i) { return px(w / 2, h - 1 - i); });
  const int row = std::max(0, h - s.Bottom - FadeRows);
  s.Right = CountSteps(w - w / 2, [&](int i) { return px(w - 1 - i, row); });
  s.Left = CountSteps(w / 2 + 1, [&](int i) { return px(i, row); });
  return s;
}

QImage TdlgAbout::FadedToWhite(const QImage& picture, const QImage& grey) {
  QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  QImage out(rgb.size(), QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    const uchar* m = grey.constScanLine(y);
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      // Mask 255 leaves a channel as it is and mask 0 turns it white; channel 100 under mask 200
      // becomes 155. The minimum catches channels brighter than their mask, and the result cannot
      // fall below 0.
      auto ch = [&](int c) { return std::min(255, c - m[x] + 255); };
      dst[x] = qRgb(ch(qRed(src[x])), ch(qGreen(src[x])), ch(qBlue(src[x])));
    }
  }
  return out;
}

QImage TdlgAbout::LayeredImage(const QImage& picture, const QImage& grey, const TAboutShadows& s, int panelHeight) {
  const QImage base = PremultiplyByMask(picture, grey);
  const int w = base.width(), h = base.height(), b = s.Bottom, p = panelHeight;
  // With a picture of 200 rows, a bottom shadow of 12 and a panel of 120, the result has 320 rows:
  // 0 to 187 picture, 188 to 307 panel, 308 to 319 shadow. The white fill remains visible between
  // the side shadows of the panel rows.
  QImage out(w, h + p, QImage::Format_ARGB32_Premultiplied);
  out.fill(qRgba(255, 255, 255, 255));
  auto row = [](const QImage& img, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y)); };
  auto outRow = [&out](int y) { return reinterpret_cast<QRgb*>(out.scanLine(y)); };
  for (int y = 0; y < h - b; ++y)
    std::copy_n(row(base, y), w, outRow(y));
  // the rows above the shadow fade towards the white panel
  for (int d = 1; d <= FadeRows; ++d) {
    const int y = h - b - d;
    if (y < 0) break;
    // At d = 1, just above the panel, k is 0.05 and a value of 100 becomes 247; at d = 20, k is 1
    // and the row is unchanged. Alpha is mixed by the same factor, so no colour exceeds its alpha,
    // as the premultiplied format requires. The side shadow columns are skipped to keep their
    // transparency.
    const double k = double(d) / FadeRows;
    auto mix = [k](int v) { return int(std::lround(v * k + 255 * (1 - k))); };
    QRgb* r = outRow(y);
    for (int x = s.Left; x < w - s.Right; ++x)
      r[x] = qRgba(mix(qRed(r[x])), mix(qGreen(r[x])), mix(qBlue(r[x])), mix(qAlpha(r[x])));
  }
  // the side shadows go on beside the panel
  const int highest = std::max(0, h - b - FadeRows);
  for (int y = h - b; y < h - b + p; ++y) {
    // In the 200-row example, rows 188 to 288 all repeat source row 168, and rows 289 to 307 take
    // 169 to 187. The side shadows therefore run into the moved bottom shadow just as they did in
    // the picture.
    const QRgb* src = row(base, std::max(highest, std::min(h - 1, y - p)));
    QRgb* dst = outRow(y);
    std::copy_n(src, s.Left, dst);
    std::copy_n(src + w - s.Right, s.Right, dst + w - s.Right);
  }
  // the bottom shadow moves under the panel, its left half mirrored from its right half
  for (int k = 0; k < b; ++k) {
    // At width 400, column 0 is taken from column 399 and column 199 from column 200.
    const QRgb* src = row(base, h - b + k);
    QRgb* dst = outRow(h - b + p + k);
    for (int x = 0; x < w; ++x)
      dst[x] = x < w / 2 ? src[w - 1 - x] : src[x];
  }
  return out;
}

void TdlgAbout::Fill(const std::string& versionText, const std::string& userId, const std::string& description,
                     const std::string& legal) {
  lbDescription->setText(QString::fromStdString(description));
  lbVersion->setText(QString::fromStdString(versionText));
  lbCopyright->setText(QString::fromStdString(legal));
  fUserId = userId;
  fPicture = HostPicture("SplashImage");
  fMask = GreyMask(HostPicture("SplashMask"));
  // The pixel loops index both images with the size of one, so unequal sizes would read outside
  // the smaller one.
  if (fPicture.size() != fMask.size()) throw Exception("The about picture and its mask differ in size");
  fShadows = ShadowSizes(fMask);
  // A bottom and a right shadow are required; a left width of 0 is accepted.
  fLayered = !IsWineMode() && WindowTranslucency() && fShadows.Bottom > 0 && fShadows.Right > 0;
  // the panel spans the picture between its side shadows (all of it in the fallback)
  const int panelWidth = fLayered ? fPicture.width() - fShadows.Left - fShadows.Right : fPicture.width();
  // A picture 500 wide with side shadows of 12 gives a panel of 476, so dx is 31: labels widen and
  // buttons move right by 31, which keeps the margins. dx can be negative, and it starts from the
  // panel's present width, so a repeated Fill adds only the remaining difference.
  const int dx = panelWidth - Panel->width();
  Panel->resize(panelWidth, Panel->height());
  for (QLabel* l : {lbDescription, lbVersion, lbCopyright, lbUser})
    l->resize(l->width() + dx, l->height());
  for (QPushButton* b : {btnSupport, btnClose})
    b->move(b->x() + dx, b->y());
  // a long description makes the panel taller instead of being cut
  const QRect need = lbDescription->fontMetrics().boundingRect(
      QRect(0, 0, lbDescription->width(), INT_MAX), Qt::TextWordWrap | Qt::TextExpandTabs, lbDescription->text());
  // The height is measured after the label has its final width, since that decides the line
  // breaks. A need of 54 against 18 moves everything below down by 36.
  const int grow = need.height() - lbDescription->height();
  if (grow > 0) {
    lbDescription->resize(lbDescription->width(), need.height());
    Panel->resize(Panel->width(), Panel->height() + grow);
    for (QWidget* c : std::initializer_list<QWidget*>{lbVersion, lbCopyright, lbUser, btnSupport, btnClose})
      c->move(c->x(), c->y() + grow);
  }
  GenerateImage();
}

void TdlgAbout::GenerateImage() {
  if (fLayered) {
    fBmp = LayeredImage(fPicture, fMask, fShadows, Panel->height());
    // QRect takes its second corner as inclusive, hence the - 1.
    fClientRect = QRect(QPoint(fShadows.Left, fPicture.height() - fShadows.Bottom),
                        QPoint(fBmp.width() - fShadows.Right - 1, fBmp.height() - fShadows.Bottom - 1));
    SetBorderStyle(bsNone);
    // Qt needs this attribute before the window is first shown, so Fill has to run before
    // ShowModal.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFixedSize(fBmp.size());
    Panel->setGeometry(fClientRect);
  } else {
    fBmp = FadedToWhite(fPicture, fMask);
    // The picture has a margin above and below it: 200 rows put the panel at 216. As bottom() is
    // the last row inside the rectangle, 335 for a 120-row panel, the window is 336 high.
    fClientRect = QRect(Margin, fBmp.height() + 2 * Margin, fBmp.width(), Panel->height());
    setFixedSize(fBmp.width() + 2 * Margin, fClientRect.bottom() + 1);
    Panel->setGeometry(fClientRect);
  }
}

void TdlgAbout::Display(QWidget* owner, const std::string& versionText, const std::string& userId) {
  TFileVersionInfo host(GetExeName());
  TFileVersionInfo library(ThisLibraryPath());
  TdlgAbout dlg(owner);
  dlg.Fill(versionText, userId, VersionText(host, viFileDescription), VersionText(library, viLegalCopyright));
  dlg.ShowModal();
}

void TdlgAbout::showEvent(QShowEvent* event) {
  if (!fUserId.empty()) lbUser->setText(QString::fromStdString(fUserId));
  TdlgBase::showEvent(event);
}

void TdlgAbout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (fLayered) {
    // Source mode replaces the pixels together with their alpha. Blending would darken the shadow
    // with each repaint.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, fBmp);
    return;
  }
  p.fillRect(rect(), Qt::white);
  p.drawImage(Margin, Margin, fBmp);
}

bool TdlgAbout::StartDrag(QMouseEvent* event) {
  // Only the layered window is dragged by its surface, as it has no title bar. A true result
  // consumes the press; right clicks go on to the normal handling.
  if (!fLayered || event->button() == Qt::RightButton) return false;
  if (QWindow* w = windowHandle()) w->startSystemMove();
  return true;
}

void TdlgAbout::mousePressEvent(QMouseEvent* event) {
  if (!StartDrag(event)) TdlgBase::mousePressEvent(event);
}

bool TdlgAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && StartDrag(static_cast<QMouseEvent*>(event))) return true;
  return TdlgBase::eventFilter(watched, event);
}
