#pragma once
// TdlgServerInfo ("Connection Information"): a small stay-on-top window with the information service's
// address, the running time, the queries sent and the bytes received compressed and uncompressed with
// the compression ratio, refreshed every second. Every ServerInfoDialog call opens another one.
#include <cstdint>
#include <functional>
#include <string>

#include "base/wdBaseDialog.h"

class QLabel;
class QPushButton;
class QTimer;

class TdlgServerInfo : public TdlgBase {
public:
  TdlgServerInfo(QWidget* owner, const std::string& serverAddress);

  bool CanWorkOffline() const override { return true; }
  // One refresh (the timer's tick).
  void UpdateTimer();

  // The counters read on every tick: the information-service client's unless a source is set (tests).
  struct TCounters {
    uint32_t Queries = 0;
    uint64_t Compressed = 0, Uncompressed = 0;
  };
  static std::function<TCounters()>& CountersSource();

  QLabel* lbServerIp = nullptr;
  QLabel* lbConnectionTime = nullptr;
  QLabel* lbQueries = nullptr;
  QLabel* lbCompressed = nullptr;
  QLabel* lbUncompressed = nullptr;
  QLabel* lbRatio = nullptr;
  QPushButton* CloseBtn = nullptr;
  QTimer* Update = nullptr;
};

// A new dialog owned by Owner, shown without waiting; the address is the client's resolved one.
TdlgServerInfo* ServerInfoDialog(QWidget* owner, const std::string& serverAddress);
