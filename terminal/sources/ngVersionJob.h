#pragma once
// The version check: the service's version document against the program's own version.
#include <string>

#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngJob.h"

// Reads "Version_x64" and "URL_x64" of the document "/download/quellbar/info/version.xml"; newer when
// the latest version's four numbers exceed the current one's.
class JCheckVersion : public TAVKJob, public IVersionAnswer {
public:
  JCheckVersion(std::string aCurrentVersion, TAVKJobDoneEvent aOnDone = {});
  std::string ClassName() const override { return "JCheckVersion"; }
  std::string GetUrl() override { return "/download/quellbar/info/version.xml"; }
  void HandleJob(bool IsCache) override;
  void LoggingData(TStrings& Lines) override;

  bool HasNewVersion() const override;
  std::string LatestVersion() const override { return fLatestVersion; }
  std::string DownloadPath() const override { return fDownloadUrl; }
  const std::string& CurrentVersion() const { return fCurrentVersion; }

private:
  std::string fCurrentVersion, fLatestVersion, fDownloadUrl;
};

// The client's version job over the program's file version (MakeVersionJob of the client).
std::unique_ptr<TAVKJob> MakeCheckVersionJob(TAVKClient& Client);
