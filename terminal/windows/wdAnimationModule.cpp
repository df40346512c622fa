/*
 * Builds the spinner frames, keeps the one manager that ticks them and draws the current frame
 * over a control. StartSpinning puts a spinner on the manager's running list and starts the timer;
 * a tick advances the shared counter, charges the time limits and asks for repaints, and Paint
 * later turns the counter into a frame. The list holds plain pointers the manager does not own, so
 * a spinner takes itself out when it is destroyed. The timer stops once a tick or a removal finds
 * the list empty.
 */
#include "terminal/windows/wdAnimationModule.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/vcl/Graphics.h"
#include "platform/win/Messages.h"

TImageList* DefaultSpinImages = nullptr;

namespace {

// A ring of dots with one bright dot going round and a fading tail: Frames frames of Size pixels.
void AddSpinnerFrames(TImageList& List, int Size, int Frames) {
  QImage strip(Size * Frames, Size, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double r = Size * 0.36, dot = Size * 0.09 + 0.5;
  for (int f = 0; f < Frames; ++f)
    for (int k = 0; k < Frames; ++k) {
      // Minus a quarter turn puts dot 0 at the top; y grows downwards, so rising k goes clockwise.
      const double a = 2 * M_PI * k / Frames - M_PI / 2;
      const int age = (f - k + Frames) % Frames;
      // With 8 frames the ages 0 to 7 give alpha 255 down to 255 - 1400 / 8 = 80; age 0 is the dot
      // whose number equals the frame.
      const int alpha = std::max(40, 255 - age * 200 / Frames);
      p.setBrush(QColor(0x30, 0x70, 0xC0, alpha));
      p.drawEllipse(QPointF(f * Size + Size / 2.0 + r * std::cos(a), Size / 2.0 + r * std::sin(a)), dot, dot);
    }
  p.end();
  TBitmap bitmap;
  bitmap.Assign(strip);
  List.Add(bitmap);
}

} // namespace

TAnimationModule::TAnimationModule(QObject* Owner) : TDataModule(Owner) {
  setObjectName("AnimationModule");
  AddSpinnerFrames(Images, 24, 8);
  AddSpinnerFrames(Images2, 32, 12);
  DefaultSpinImages = &Images;
}

TAnimationModule::~TAnimationModule() {
  // A module made later may have put its own images here, and those must stay.
  if (DefaultSpinImages == &Images)
    DefaultSpinImages = nullptr;
}

TAnimationManager& AnimationManager() {
  static TAnimationManager* manager = nullptr;
  if (!manager) {
    manager = new TAnimationManager;
    // freed with the application, never by a static destructor
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        delete manager;
        // A spinner destroyed after this point gets a fresh manager instead of the freed one.
        manager = nullptr;
      });
  }
  return *manager;
}

TAnimationManager::TAnimationManager() {
  fWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER)
      Timer();
  });
}

TAnimationManager::~TAnimationManager() {
  SetTimerEnabled(false);
  for (TOverlayedAnimation* a : fControlAnims)
    a->fSpinning = false;
  fControlAnims.clear();
  if (fWindow)
    DeallocateHWnd(fWindow);
}

void TAnimationManager::SetTimerEnabled(bool On) {
  // fTimerId doubles as the running flag, so repeated calls neither start a second timer nor kill
  // a stopped one.
  if (On && !fTimerId && fWindow)
    fTimerId = SetTimer(fWindow, 1, Interval);
  else if (!On && fTimerId) {
    KillTimer(fWindow, fTimerId);
    fTimerId = 0;
  }
}

TOverlayedAnimation* TAnimationManager::GetAnimationFor(QWidget* Control, TImageList* AnimationImages) {
  TImageList* images = AnimationImages ? AnimationImages : DefaultSpinImages;
  if (!images)
    return nullptr;
  SetTimerEnabled(true);
  if (TOverlayedAnimation* running = AlreadyGot(Control))
    return running;
  const int n = std::max(1, images->Count());
  // Keeps the counter's period a multiple of the frame counts seen here, so no spinner jumps when
  // it wraps: 8 frames make it 8, 12 more make it 96, and 95 % 8 = 7 is followed by 0.
  if (fModBase % n != 0)
    fModBase *= n;
  return new TOverlayedAnimation(images, Control);
}

void TAnimationManager::AddAnimation(TOverlayedAnimation* Spinner) {
  if (std::find(fControlAnims.begin(), fControlAnims.end(), Spinner) == fControlAnims.end())
    fControlAnims.push_back(Spinner);
  SetTimerEnabled(true);
}

TOverlayedAnimation* TAnimationManager::AlreadyGot(QWidget* Control) const {
  for (TOverlayedAnimation* a : fControlAnims)
    if (a->fTarget == Control)
      return a;
  return nullptr;
}

void TAnimationManager::RemoveAnimation(QWidget* Control) {
  auto it = std::find_if(fControlAnims.begin(), fControlAnims.end(),
                         [&](TOverlayedAnimation* a) { return a->fTarget == Control; });
  if (it != fControlAnims.end())
    fControlAnims.erase(it);
  if (fControlAnims.empty())
    SetTimerEnabled(false);
}

void TAnimationManager::Forget(TOverlayedAnimation* Spinner) {
  std::erase(fControlAnims, Spinner);
  if (fControlAnims.empty())
    SetTimerEnabled(false);
}

void TAnimationManager::Timer() {
  fSpinState = (fSpinState + 1) % fModBase;
  // Backwards, because finished spinners are erased during the walk.
  for (int i = int(fControlAnims.size()) - 1; i >= 0; --i) {
    TOverlayedAnimation* a = fControlAnims[size_t(i)];
    if (a->fLimitMs > 0) {
      a->fLimitMs -= Interval;
      if (a->fLimitMs <= 0)
        a->fSpinning = false;
    }
    // This repaints the rectangle of the last tick; OnSpin below repaints the newly computed one.
    // A spinner whose control was resized so leaves no trace, and a finished one is wiped.
    if (a->fSpinning)
      a->Invalidate();
    else
      fControlAnims.erase(fControlAnims.begin() + i);
    a->OnSpin(this);
  }
  if (fControlAnims.empty())
    SetTimerEnabled(false);
}

TOverlayedAnimation::~TOverlayedAnimation() {
  StopSpinning(true);
}

void TOverlayedAnimation::Invalidate() const {
  if (fTarget)
    fTarget->update(QRect(fSpinRect.Left, fSpinRect.Top, fSpinRect.Width(), fSpinRect.Height()));
}

void TOverlayedAnimation::StartSpinning(double LimitSec) {
  if (fSpinning)
    return;
  fSpinning = true;
  // the budget counts milliseconds: a limit of one second runs twenty ticks
  fLimitMs = LimitSec > 0 ? int(std::lround(LimitSec * 1000)) : 0;
  AnimationManager().AddAnimation(this);
}

void TOverlayedAnimation::SetTimeout(double Sec) {
  // With 800 ms left, 2 seconds raise the budget to 2000 ms, while half a second changes nothing.
  if (fSpinning)
    fLimitMs = std::max(fLimitMs, int(std::lround(Sec * 1000)));
  else
    StartSpinning(Sec);
}

void TOverlayedAnimation::StopSpinning(bool WithoutInvalidation) {
  // this spinner only: an idle spinner of the same control must not stop the running one
  AnimationManager().Forget(this);
  if (!fSpinning)
    return;
  fSpinning = false;
  if (!WithoutInvalidation) {
    UpdateSpinningRect();
    Invalidate();
  }
}

void TOverlayedAnimation::OnSpin(TAnimationManager*) {
  UpdateSpinningRect();
  Invalidate();
}

void TOverlayedAnimation::UpdateSpinningRect() {
  if (!fImages || fImages->Count() == 0 || !fTarget) {
    fSpinRect = TRect{};
    return;
  }
  const int w = fImages->Width(), h = fImages->Height();
  const QRect c = fTarget->rect();
  // QRect::right() is one less than left plus width, hence the sums. A 200 by 100 control with 24
  // by 24 frames gives 88, 38, 112, 62.
  const int l = c.left(), t = c.top(), r = c.left() + c.width(), b = c.top() + c.height();
  fSpinRect = TRect{(l + r - w) / 2, (t + b - h) / 2, (l + r + w) / 2, (t + b + h) / 2};
}

void TOverlayedAnimation::Paint(TCanvas& Canvas, const TRect& R) const {
  const TRect& S = fSpinRect;
  if (!fSpinning || !fImages || fImages->Count() == 0 || S.Left == S.Right)
    return;
  // Touching edges count as overlap here and in the vertical test.
  const bool h = (R.Left >= S.Left && R.Left <= S.Right) || (R.Left < S.Left && R.Right >= S.Left);
  const bool v = (R.Top >= S.Top && R.Top <= S.Bottom) || (R.Top < S.Top && R.Bottom >= S.Top);
  if (!h || !v)
    return;
  fImages->Draw(Canvas, S.Left, S.Top, AnimationManager().SpinState() % fImages->Count(), true);
}
