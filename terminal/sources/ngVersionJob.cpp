/*
 * Reads the latest version and its download address from the service's XML answer and compares
 * that version with the one given at creation.
 */
#include "terminal/sources/ngVersionJob.h"

#include "base/FileSysInfo.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/zrXML.h"
#include "terminal/sources/ngJobKinds.h"

JCheckVersion::JCheckVersion(std::string aCurrentVersion, TAVKJobDoneEvent aOnDone)
    : TAVKJob(std::move(aOnDone)), fCurrentVersion(std::move(aCurrentVersion)) {
  fType = qjtCheckVersion;
}

// A cached answer, a code other than 200 or a document without a root leaves both strings as they
// were, empty on a new job, and HasNewVersion then compares the empty string.
void JCheckVersion::HandleJob(bool IsCache) {
  if (IsCache || fAnswerCode != 200) return;
  IRef<IXmlDocument> doc = LoadXmlDocumentFromXML(fRawData);
  IRef<IXmlElement> root = doc ? doc->DocumentElement() : IRef<IXmlElement>();
  if (!root) return;
  fLatestVersion = root->ChildText("Version_x64");
  fDownloadUrl = root->ChildText("URL_x64");
}

bool JCheckVersion::HasNewVersion() const {
  return IsNewerVersion(fLatestVersion, fCurrentVersion);
}

void JCheckVersion::LoggingData(TStrings& Lines) {
  TAVKJob::LoggingData(Lines);
  Lines.Add("Latest Version=" + fLatestVersion);
  Lines.Add("Download Url=" + fDownloadUrl);
  Lines.Add(std::string("Has New Version=") + (HasNewVersion() ? "True" : "False"));
}

std::unique_ptr<TAVKJob> MakeCheckVersionJob(TAVKClient&) {
  return std::make_unique<JCheckVersion>(GetStringFileInfo(viFileVersion));
}
