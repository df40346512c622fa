/*
 * Shows a start-up picture while the host program gets ready, through three C exports that work on
 * one global window. The constructor composes the picture from image and mask, or puts an error
 * label in its place, and then notes the time. DisplayFor measures from that moment and frees the
 * window now or by timer. The destructor clears the global pointer, so the exports can be called
 * after the window has gone.
 */
#include "terminal/shell/wdSplashForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "support/locale/Translate.h"
#include "terminal/shell/wdLayeredWindow.h"

TfmSplash* SplashForm = nullptr;

std::function<uint64_t()>& TfmSplash::TickSource() {
  static std::function<uint64_t()> tick = [] { return GetTickCount64(); };
  return tick;
}

// An exception from CreateMask is turned into a label here, so a missing picture does not stop the
// program's start. The start time is taken last, so loading the pictures does not shorten the
// display time.
TfmSplash::TfmSplash(QWidget* owner, TModuleHandle module, std::string imageName, std::string maskName)
    : TVornaForm(owner, nullptr), fModule(module), fImageName(std::move(imageName)), fMaskName(std::move(maskName)) {
  setObjectName("fmSplash");
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  setWindowFlag(Qt::SplashScreen, true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(400, 300);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, this, [this] { deleteLater(); });
  try {
    CreateMask();
  } catch (const std::exception& e) {
    fLayered = QImage();
    const char* cls = "Exception";
    if (auto* x = dynamic_cast<const Exception*>(&e)) cls = x->ClassName();
    std::string text = Format(Translator().Translate("Consts", "SplashImageError",
                                                     "Your system cannot display logo-image:\r\n(%s) %s\r\rRun \"%s -nss\" "
                                                     "to disable this splash-screen"),
                              {cls, std::string(e.what()), GetExeName()});
    fErrorLabel = new QLabel(QString::fromStdString(text), this);
    fErrorLabel->setObjectName("lbError");
    fErrorLabel->setWordWrap(true);
    fErrorLabel->setAlignment(Qt::AlignCenter);
    fErrorLabel->setGeometry(rect());
    fErrorLabel->raise();
  }
  fShowTime = TickSource()();
}

TfmSplash::~TfmSplash() {
  if (SplashForm == this) SplashForm = nullptr;
}

// The picture is composed before translucency is checked, so a broken image is reported on every
// desktop.
void TfmSplash::CreateMask() {
  QImage picture = HostPicture(fImageName);
  QImage mask = HostPicture(fMaskName);
  QImage layered = PremultiplyByMask(picture, mask);
  // without translucency the window stays an ordinary one without the picture
  if (!WindowTranslucency()) return;
  fLayered = std::move(layered);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setFixedSize(fLayered.size());
}

// With ms = 3000 and 1200 ms gone the timer gets 1800; at 3000 or more the form goes without it.
// deleteLater needs a running event loop, so SplashForm stays set until then.
void TfmSplash::DisplayFor(uint32_t ms) {
  uint64_t elapsed = TickSource()() - fShowTime;
  if (elapsed < ms) {
    Timer->start(int(ms - elapsed));
  } else {
    deleteLater();
  }
}

void TfmSplash::paintEvent(QPaintEvent*) {
  if (fLayered.isNull()) return;
  QPainter p(this);
  // Source mode copies the alpha values as they are instead of blending them over what the window
  // held.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, fLayered);
}

extern "C" {

void CreateSplashForm(const char* imageName, const char* maskName) {
  if (SplashForm) return;
  SplashForm = new TfmSplash(nullptr, 0, imageName ? imageName : "SplashImage", maskName ? maskName : "SplashMask");
  SplashForm->show();
  // the host runs no event loop before the main window exists: paint once now
  QCoreApplication::processEvents();
}

void DisplaySplashForm(uint32_t ms) {
  if (SplashForm) SplashForm->DisplayFor(ms);
}

void CloseSplashForm() {
  TfmSplash* form = SplashForm;
  // Cleared before the delete, so nothing reached from the destructor finds a half-destroyed form.
  SplashForm = nullptr;
  delete form;
}
}
