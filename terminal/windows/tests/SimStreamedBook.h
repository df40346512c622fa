#pragma once
// An order book streamed by the simulator through the market-data sources' own streaming adapter, handed
// to the window tests as a plain table. The sources' consumer interface stays inside SimStreamedBook.cpp.
#include <functional>
#include <memory>
#include <string>

class TVekTable;

class TSimStreamedBook {
public:
  // The simulator (market stepped through its control channel only) and the adapter logged on.
  TSimStreamedBook();
  ~TSimStreamedBook();
  bool Online() const;
  // The streamed book of a security of the shares market (market 1); null when it was refused.
  TVekTable* Open(const std::string& Board, const std::string& Sec);
  // Pumps the message layer and Qt until Done or the limit.
  static bool Wait(const std::function<bool()>& Done, int LimitMs = 10000);
  int InfoPort() const;
  int ControlPort() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
