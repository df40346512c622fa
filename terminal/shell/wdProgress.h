#pragma once
// TStatusIndicator: the main window's status line (a text and a progress bar) as the progress interface
// of table loads, exports and imports. Stages nest: each Start opens one with its own bar, each Stop
// closes the newest. The task-bar button mirrors the state (a no-op on desktops without one).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "store/values/Progress.h"

class QLabel;
class QProgressBar;
class QWidget;
class TMDIManager;

// Long-processing flag (in and out), state (below 0: the text is shown; 0..3: the state's own text), text.
using TGetDataSourceStateEvent = std::function<void(bool& longProcessing, int& state, std::string& text)>;

class TStatusIndicator : public IProgressIndicator {
public:
  // getDataSourceState: the data source's state shown while no other status is.
  TStatusIndicator(QWidget* control, QLabel* statusLabel, QProgressBar* progressBar,
                   TGetDataSourceStateEvent getDataSourceState);
  ~TStatusIndicator() override;

  void SetStatusText(const std::string& text) { SetStatus(text, false); }
  std::string GetStatusText() const;

  void Start(const std::string& status, int64_t count, TIndicatorCounterStyle style) override;
  void Range(int64_t count) override;
  void Step(int64_t delta) override;
  void Stop() override;
  // Contained in the control: counts no references of its own.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  TGetDataSourceStateEvent OnGetDataSourceState;
  // The desktop manager whose busy statuses have their own texts.
  std::function<TMDIManager*()> Desktop;
  uint32_t UpdateRate = 200;
  // Open stages (tests).
  int StageCount() const { return int(fProgresses.size()); }
  QProgressBar* CurrentBar() const;
  // The tick source (tests replace it).
  std::function<uint32_t()> Ticks;

private:
  struct TProgressInfo {
    std::string fTitle;
    TIndicatorCounterStyle fStyle = icsNone;
    QProgressBar* fBar = nullptr;
    bool fOwnBar = false;
    int64_t Position = 0;
  };
  void SetStatus(const std::string& text, bool fromProgress);
  void ShowCurrent();
  std::string StageCaption(const TProgressInfo& p) const;
  void SetBarVisible(bool visible);
  void UpdateTaskBar(const TProgressInfo& p);
  QPointer<QWidget> fControl;
  QPointer<QProgressBar> fProgressBar;
  QPointer<QLabel> fStatusLabel;
  uint32_t fLastUpdate = 0;
  std::vector<std::unique_ptr<TProgressInfo>> fProgresses;
};
