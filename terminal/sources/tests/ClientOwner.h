#pragma once
// The client's owner in tests: what the client and its resources told it, and whether caching is on.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/sources/ngAVK.h"

class TTestClientOwner : public IAVKClientOwner {
public:
  bool CachingEnabled() override { return Caching; }
  void SessionEnded() override { ++Ended; }
  void SessionReset() override {
    ++Resets;
    if (OnReset) OnReset();
  }
  void StatusText(const std::string& Text) override { Texts.push_back(Text); }
  void Highlight(TVekRecord* Row) override { Highlighted.push_back(Row); }
  void AddRTDEDataSource(TAVKTableResource* Resource, const std::string& Title) override {
    Sources.emplace_back(Resource, Title);
  }

  bool Caching = false;
  int Ended = 0, Resets = 0;
  std::function<void()> OnReset;
  std::vector<std::string> Texts;
  std::vector<TVekRecord*> Highlighted;
  std::vector<std::pair<TAVKTableResource*, std::string>> Sources;
};
