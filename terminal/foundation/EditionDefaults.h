#pragma once
// The default connection values of each edition: hosts of the information, sign-on, news and update
// services, the streaming end points, and the obsolete host names a stored profile is moved off.
// Tests and the simulator's demo put their own (loopback) values in with SetEditionDefaults.
#include <string>
#include <vector>

enum TQuellbarType { qbtVorna, qbtRuvo };

// The edition flag (set at start-up from the edition text "RUVO").
extern TQuellbarType QuellbarType;

struct TEditionDefaults {
  std::string HttpAddr, HttpAppUpdateHost, HttpsAddr, NewsAddr, HttpName;
  std::string EndPoint, EndPointBeta, Domain, ZLKName;
  std::vector<std::string> HttpAddr_Obsolet, HttpsAddr_Obsolet, NewsAddr_Obsolet;
};

// The built-in values of an edition.
const TEditionDefaults& BuiltInEditionDefaults(TQuellbarType Edition);
// Replaces the values of the edition in use; ResetEditionDefaults goes back to the built-in ones.
void SetEditionDefaults(const TEditionDefaults& Defaults);
void ResetEditionDefaults();

std::string DefHttpAddr();
std::string DefHttpAppUpdateHost();
std::string DefHttpsAddr();
std::string DefNewsAddr();
std::string DefHttpName();
std::string DefEndPoint();
std::string DefEndPointBeta();
std::string DefDomain();
std::string DefZLKName();
const std::vector<std::string>& DefHttpAddr_Obsolet();
const std::vector<std::string>& DefHttpsAddr_Obsolet();
const std::vector<std::string>& DefNewsAddr_Obsolet();
// Host is one of the list, ignoring letter case.
bool IsObsoleteHost(const std::vector<std::string>& List, const std::string& Host);
