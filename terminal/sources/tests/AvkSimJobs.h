#pragma once
// A plain job of a kind, for tests that need no network.
#include "terminal/sources/ngJob.h"

class TPlainJob : public TAVKJob {
public:
  explicit TPlainJob(TQueryAndJobType Type) { fType = Type; }
  std::string ClassName() const override { return "TPlainJob"; }
};
