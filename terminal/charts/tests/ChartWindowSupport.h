#pragma once
// Fixtures of the chart-window tests: the "Chart" action as the main window declares it, a candles
// resource and sources the tests drive by hand, and pixel helpers.
#include <QDir>
#include <QImage>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/style/VornaStyle.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekParams.h"
#include "platform/vcl/Graphics.h"
#include "terminal/charts/wdChartSources.h"
#include "terminal/charts/wdChartWindows.h"

namespace chartwin {

// The main window's "Chart" action, prepared for one security as its context's parameters come.
inline std::unique_ptr<TVekChartAction> ChartAction(int Market, const std::string& Board,
                                                    const std::string& Sec, int Decimals, int DefStep) {
  auto a = std::make_unique<TVekChartAction>();
  SetupChartAction(*a);
  TVekParams& p = a->Params();
  p.Put("MARKETID", Variant(Market));
  p.Put("BGROUPID", Variant(0));
  p.Put("BOARDID", Variant(Board));
  p.Put("SECCODE", Variant(Sec));
  p.Put("DECIMALS", Variant(Decimals));
  p.Put("TIMESTEP", Variant(-1));
  p.Put("DEFSTEP", Variant(DefStep));
  p.Find("TRADED")->SetEnabled(true);
  return a;
}

// A candles resource the test fills and drives.
class TFakeCandles : public IChartCandles {
public:
  bool Loaded() override { return IsLoaded; }
  bool Updating() override { return IsUpdating; }
  bool Forbidden() override { return IsForbidden; }
  bool Delayed() override { return IsDelayed; }
  int Decimals() override { return Dec; }
  bool TradedSec() override { return Traded; }
  int MarketId() override { return 1; }
  bool HasBorders() override { return !Intervals.empty(); }
  bool HasInterval(TChartInterval i) override {
    for (TChartInterval x : Intervals)
      if (x == i) return true;
    return false;
  }
  TChartInterval TimeInterval() override { return Current; }
  const TTimedHLOCArray& Candles() override { return Data; }
  bool Refreshable() override { return IsLoaded && !IsUpdating; }
  bool HasTruncatedData() override { return Truncated && Refreshable(); }

  bool IsLoaded = false, IsUpdating = true, IsForbidden = false, IsDelayed = false, Traded = true,
       Truncated = false;
  int Dec = 2;
  std::vector<TChartInterval> Intervals;
  TChartInterval Current{};
  TTimedHLOCArray Data;
};

// The service's interval of a chart step (H1 and H4 are both hourly).
inline TChartInterval IntervalOfStep(int Step) {
  static const TChartInterval of[] = {ciMinutes, ci5Minutes, ci10Minutes, ci15Minutes, ci30Minutes,
                                      ciHours,   ciHours,    ciDays,      ciWeeks,     ciMonthes};
  return Step >= 0 && Step < 10 ? of[Step] : ciAny;
}

// Sources over one fake resource; they record what the window asks. With FollowSteps the resource
// takes the interval of the step a switch asks for, as a fitting resource of the client would have.
class TFakeSources : public IChartSources {
public:
  IChartCandles* AcquireCandles(IChartWindow* w, IVekContext*) override {
    ++Acquired;
    Window = w;
    return &Res;
  }
  void SwitchCandleRes(IChartWindow* w, IVekContext* ctx, IChartCandles*) override {
    ++Switched;
    SwitchedStep = ctx && ctx->GetParams() ? ctx->GetParams()->Get("TIMESTEP").AsInteger() : -99;
    if (FollowSteps) Res.Current = IntervalOfStep(SwitchedStep);
    if (OnSwitch) OnSwitch();
    w->BordersLoaded();
    w->ResourceUpdated(false);
  }
  void Release(IChartCandles*, IChartWindow*) override { ++Released; }
  void ManualRefresh(IChartCandles*) override { ++Refreshed; }
  void RefreshBack(IChartCandles*) override { ++Back; }
  bool MarketOf(IChartCandles*, std::string& m, std::string& p) override {
    m = Market;
    p = Parent;
    return !Market.empty();
  }
  std::string SecName(IChartCandles*, const std::string& Code) override {
    return Code == "SBER" ? "Sberbank" : Code;
  }

  TFakeCandles Res;
  IChartWindow* Window = nullptr;
  int Acquired = 0, Switched = 0, SwitchedStep = -1, Released = 0, Refreshed = 0, Back = 0;
  std::function<void()> OnSwitch;
  bool FollowSteps = false;
  std::string Market = "shares", Parent = "stock";
};

// Sets the sources for a test's lifetime.
struct TSourcesScope {
  explicit TSourcesScope(IChartSources* s) : Old(ChartSources()) { SetChartSources(s); }
  ~TSourcesScope() { SetChartSources(Old); }
  IChartSources* Old;
};

inline bool Near(const QColor& p, TColor c, int tolerance = 40) {
  const QColor want(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  return std::abs(p.red() - want.red()) < tolerance && std::abs(p.green() - want.green()) < tolerance &&
         std::abs(p.blue() - want.blue()) < tolerance;
}

#ifdef QUELLBAR_BINARY_DIR
inline void SaveArtifact(const QImage& img, const std::string& name) {
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(QString::fromStdString(dir));
  img.save(QString::fromStdString(dir + "/" + name + ".png"));
}
#endif

} // namespace chartwin
