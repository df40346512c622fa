/*
 * Keeps a copy of what a transport reports, so a test can pump events first and inspect them
 * afterwards. State changes, data blocks and log actions go into separate lists; order is kept
 * within a list but not between them.
 */
#pragma once
// Records what a transport tells its listener, for the transport tests.
#include <memory>
#include <string>
#include <vector>

#include "streaming/Zelkor.Transport.h"

struct TTransportRecorder : TZelkorTransport::IListener {
  struct TChange {
    TZelkorTransport::TStatus Status;
    bool HasReason;
    std::string Reason;
  };
  std::vector<TChange> Changes;
  std::vector<std::string> Data;
  std::vector<std::pair<std::string, std::string>> Log;

  void TransportStateChanged(TZelkorTransport* Sender, std::unique_ptr<Exception> Reason) override {
    // The status is read from the sender during the callback, so it is the state at that moment.
    // The reason is flattened to text because the exception dies when the callback returns.
    Changes.push_back({Sender->Status(), Reason != nullptr, Reason ? Reason->Message : std::string()});
  }
  void TransportDataReceived(TZelkorTransport*, const uint8_t* Buffer, int32_t Length) override {
    Data.emplace_back(reinterpret_cast<const char*>(Buffer), size_t(Length));
  }
  void TransportLogAction(TZelkorTransport*, const std::string& Action, const std::string& Text,
                          const TBytes&) override {
    Log.push_back({Action, Text});
  }
  // False before the first change, whatever status is asked for.
  bool Is(TZelkorTransport::TStatus s) const { return !Changes.empty() && Changes.back().Status == s; }
  // Finds the earliest entry for the action; an absent action and one logged with empty text look
  // the same.
  std::string LogText(const std::string& action) const {
    for (auto& l : Log)
      if (l.first == action) return l.second;
    return {};
  }
};
