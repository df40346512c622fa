#pragma once
// TfmSplash: the start-up picture in a frameless translucent window, its edge softened by the mask (the
// mask's grey value is the opacity). The host program makes it through CreateSplashForm, keeps it for a
// while with DisplaySplashForm and frees it with CloseSplashForm (exports of libwdInfo.so).
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>

#include "base/FileSysInfo.h"
#include "controls/forms/VornaForms.h"

class QLabel;
class QTimer;

class TfmSplash : public TVornaForm {
public:
  TfmSplash(QWidget* owner, TModuleHandle module, std::string imageName, std::string maskName);
  ~TfmSplash() override;

  // Keeps the window for at least Ms since it was made, then frees it (at once when that time has passed).
  void DisplayFor(uint32_t ms);

  // The composed picture (null when it could not be made or the desktop cannot show it).
  const QImage& Layered() const { return fLayered; }
  // The explanation shown instead of a picture that could not be loaded, or null.
  QLabel* ErrorLabel() const { return fErrorLabel; }
  QTimer* Timer = nullptr;

  // The tick the display time is measured with; tests replace it.
  static std::function<uint64_t()>& TickSource();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void CreateMask();
  TModuleHandle fModule = 0;
  std::string fImageName, fMaskName;
  uint64_t fShowTime = 0;
  QImage fLayered;
  QLabel* fErrorLabel = nullptr;
};

// The splash window the exports work on, or null; cleared when the window goes, however it goes.
extern TfmSplash* SplashForm;

extern "C" {
// Makes SplashForm from the host's pictures (UTF-8 resource names) and shows it; nothing when one exists.
void CreateSplashForm(const char* imageName, const char* maskName);
// DisplayFor on SplashForm when it exists.
void DisplaySplashForm(uint32_t ms);
// Frees SplashForm and clears it.
void CloseSplashForm();
}
