#pragma once
// The information-service simulator, a client connected to it and the client's chart sources, for the
// chart windows' end-to-end tests. Its unit includes the client's resource classes, which the windows'
// units must not see, so the tests reach it only through this small face.
#include <memory>
#include <string>
#include <vector>

class IChartSources;

class TChartSimRig {
public:
  // Starts the simulator and connects; Error says why when Ready is false.
  static std::unique_ptr<TChartSimRig> Start();
  virtual ~TChartSimRig() = default;
  virtual bool Ready() const = 0;
  virtual std::string Error() const = 0;
  virtual IChartSources* Sources() = 0;
  // A traded share with candles: market, board, code, decimals.
  int MarketId = 0;
  std::string BoardId, SecCode;
  int Decimals = 2;
  // The market moves N steps.
  virtual void Step(int Count) = 0;
  // The request targets logged since the last clear.
  virtual std::vector<std::string> Targets() = 0;
  virtual void ClearLog() = 0;
  // The information service's control call (POST with a JSON body).
  virtual void Control(const std::string& Path, const std::string& Body) = 0;
  // The client's one-second pass over the candles (as its timer runs it).
  virtual void TimedCandles() = 0;
};
