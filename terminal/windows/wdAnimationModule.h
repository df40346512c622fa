#pragma once
// Busy spinners drawn over a control while it waits for data: one process-wide manager with a 50 ms
// timer of the message layer advances a shared frame counter and repaints every running spinner's
// rectangle; the control's own paint calls Paint to draw the current frame.
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "base/wdScreen.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Types.h"

class TCanvas;
class TOverlayedAnimation;

// The frames of the default spinner (24 by 24) and a larger set (32 by 32) nothing uses; made by the
// main window. While it lives its Images are the default spinner images.
class TAnimationModule : public TDataModule {
public:
  explicit TAnimationModule(QObject* Owner = nullptr);
  ~TAnimationModule() override;
  TImageList Images{24, 24};
  TImageList Images2{32, 32};
};

// The default frames, or null while no animation module exists.
extern TImageList* DefaultSpinImages;

class TAnimationManager {
public:
  static constexpr int Interval = 50; // ms
  TAnimationManager();
  ~TAnimationManager();
  TAnimationManager(const TAnimationManager&) = delete;
  TAnimationManager& operator=(const TAnimationManager&) = delete;

  // A spinner for Control: its running one, else a new idle one the caller owns; null without images.
  TOverlayedAnimation* GetAnimationFor(QWidget* Control, TImageList* AnimationImages = nullptr);
  TOverlayedAnimation* GetAnimationItem(QWidget* Control) { return GetAnimationFor(Control, nullptr); }
  void AddAnimation(TOverlayedAnimation* Spinner);
  TOverlayedAnimation* AlreadyGot(QWidget* Control) const;
  void RemoveAnimation(QWidget* Control);
  // One tick (the timer's; tests call it).
  void Timer();

  int SpinState() const { return fSpinState; }
  int ModBase() const { return fModBase; }
  bool TimerEnabled() const { return fTimerId != 0; }
  int RunningCount() const { return int(fControlAnims.size()); }

private:
  friend class TOverlayedAnimation;
  // takes this very spinner out of the running list (a freed spinner)
  void Forget(TOverlayedAnimation* Spinner);
  void SetTimerEnabled(bool On);
  int fSpinState = 0;
  std::vector<TOverlayedAnimation*> fControlAnims; // not owned
  int fModBase = 1;
  uintptr_t fWindow = 0;
  uintptr_t fTimerId = 0;
};

// The process's manager, made on first use on the GUI thread.
TAnimationManager& AnimationManager();

class TOverlayedAnimation {
public:
  TOverlayedAnimation(TImageList* Images, QWidget* Target) : fImages(Images), fTarget(Target) {}
  virtual ~TOverlayedAnimation();
  TOverlayedAnimation(const TOverlayedAnimation&) = delete;
  TOverlayedAnimation& operator=(const TOverlayedAnimation&) = delete;

  // LimitSec at or below 0: no limit; otherwise the spinner stops after that many seconds.
  void StartSpinning(double LimitSec);
  void StopSpinning(bool WithoutInvalidation);
  void SetTimeout(double Sec);
  // Draws the current frame when running and Rect meets the spinner's rectangle.
  void Paint(TCanvas& Canvas, const TRect& Rect) const;
  void SetTarget(QWidget* Control) { fTarget = Control; }
  QWidget* Target() const { return fTarget; }
  void UpdateSpinningRect();
  virtual void OnSpin(TAnimationManager* Sender);

  bool Spinning() const { return fSpinning; }
  const TRect& SpinRect() const { return fSpinRect; }
  int LimitMs() const { return fLimitMs; }

private:
  friend class TAnimationManager;
  void Invalidate() const;
  bool fSpinning = false;
  TRect fSpinRect;
  int fLimitMs = 0; // the time left in milliseconds; 0 or less: none
  TImageList* fImages;
  QPointer<QWidget> fTarget;
};
