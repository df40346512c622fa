#pragma once
// "config.xml": the options of the account (language, last user, saved logon password, proxy) and the
// list of connection profiles, one of them current. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "terminal/foundation/SecureString.h"

class TNGConnection;

// The streaming part of a profile.
class TNGConnectionZLK {
public:
  explicit TNGConnectionZLK(TNGConnection* Owner);
  std::string Name, EndPoint, Domain;
  // The streaming login of an anonymous logon (the service's guest account, not a user's secret).
  std::string AnonymousUser = DefAnonymousUser, AnonymousPassword = DefAnonymousPassword;
  static constexpr const char* DefAnonymousUser = "quellbar-guest";
  static constexpr const char* DefAnonymousPassword = "plovy";
  bool IsEndPointByDefault() const { return fIsEndPointByDefault; }
  bool Enabled() const { return !EndPoint.empty() && !Domain.empty(); }
  static std::string GetDefEndPoint(bool IsBeta);
  // The end point that follows the beta state of a changed host while the stored one is a default.
  std::string GetDefEndPoint(bool IsBeta, const std::string& Value) const;
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
  void Assign(const TNGConnectionZLK& Source);

private:
  TNGConnection* fOwner;
  bool fIsEndPointByDefault = true;
};

bool IsBetaURL(const std::string& Text);

class TNGConnection {
public:
  TNGConnection();
  TNGConnection(const TNGConnection&) = delete;
  TNGConnection& operator=(const TNGConnection&) = delete;
  std::string Name, httpHost, httpsHost, newsHost;
  int Port = 443;
  // Always the edition's default; never stored.
  std::string httpAppUpdateHost() const;
  TNGConnectionZLK& ZLKConnection() { return fZLK; }
  const TNGConnectionZLK& ZLKConnection() const { return fZLK; }
  bool IsBeta() const { return IsBetaURL(httpHost) || IsBetaURL(httpsHost); }
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
  void Assign(const TNGConnection& Source);

private:
  TNGConnectionZLK fZLK{this};
};

class TNGGlobals;

// The profile list; a new list holds one default profile, current.
class TNGConnections {
public:
  explicit TNGConnections(TNGGlobals* Storage = nullptr);
  int Count() const { return int(fItems.size()); }
  TNGConnection* Items(int Index) const;
  TNGConnection* Current() const { return Items(fActive); }
  int Active() const { return fActive; }
  void SetActive(int Index) { fActive = Index; }
  void SetCurrent(const TNGConnection* Item);
  void InitCurrent(const TNGConnection* Item) { SetCurrent(Item); }
  TNGConnection* Add();
  // Deletes the item (by identity); one before the current one keeps the same profile current.
  void Remove(const TNGConnection* Item);
  void Delete(int Index);
  void Clear() { fItems.clear(); }
  TNGConnection* Find(const std::string& Name) const;
  int IndexOf(const TNGConnection* Item) const;
  void Assign(const TNGConnections& Source);
  std::unique_ptr<TNGConnections> EditingCopy() const;
  static std::string GetDefaultConnectionName();
  void InitDefaultConnectionItem();
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
  // Merges the list on disk into this one, keeping the current profile by name. After a failed Flush,
  // until a write succeeds, it adds and updates but deletes nothing (the file lacks our changes).
  void Reload();
  // Writes the list into the file at once; false (and a log line) when it could not.
  bool Flush();
  TNGGlobals* Storage() const { return fStorage; }

private:
  friend class TNGGlobals;
  std::vector<std::unique_ptr<TNGConnection>> fItems;
  int fActive = 0;
  TNGGlobals* fStorage;
};

class TNGGlobals : public TSettingsStorage {
public:
  TNGGlobals();
  // Options.
  bool AutoLogon = true, ConfirmQuit = true, SavePass = false, LinkErrorRepeat = false, ProxyAuth = false;
  std::string LastUser, Language, ProxyUser;
  // Held protected in memory (read: Plain() or a std::string conversion).
  TProtectedText LastPass, ProxyPass;
  const std::string& AnalyticsID() const { return fAnalyticsID; }
  // The stored flag. AnalyticsActive is what the terminal acts on: the stored flag and a test
  // terminal (usage analytics come only from test builds; releases send none).
  bool AnalyticsEnabled = true;
  bool AnalyticsActive() const;
  TNGConnections& Connections() { return fConnections; }
  const TNGConnections& Connections() const { return fConnections; }
  // The folder of the common default "config.xml" copied in when the settings folder has none; empty:
  // the common folder of a TVornaSettingsManager.
  std::string CommonFolder;
  // The folder of the protection key; empty: the default one.
  std::string ProtectFolder;
  bool NeedExceptOverwriteConfigFile() const { return true; }
  // Language is written in Latin script.
  bool IsLatin() const;

  void Load() override;
  void Save() override;
  void LoadOptions(const IRef<IXmlNode>& Node);
  void SaveOptions(const IRef<IXmlNode>& Node) const;
  void InitFileName(const std::string& File);
  // Set by a failed Flush or save, cleared by a successful one.
  bool WriteFailed() const { return fWriteFailed; }

private:
  friend class TNGConnections;
  std::string Protect(const std::string& Plain) const;
  std::string Unprotect(const std::string& Stored) const;
  std::string fAnalyticsID;
  TNGConnections fConnections{this};
  bool fWriteFailed = false;
};

// A new GUID in its braced upper-case text form; IsGuidText checks that form.
std::string NewGuidText();
bool IsGuidText(const std::string& Text);
