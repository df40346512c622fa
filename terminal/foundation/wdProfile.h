#pragma once
// "profile.xml": the user's display options, title values, highlight lifetime, additional parameters,
// signals, the information service's update intervals and the security check marks. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "platform/rtl/DateTime.h"
#include "support/locale/Published.h"

class TVekParams;
class TVekTable;

// ---- update intervals
enum TTimeoutConstraintsKind { tckSecs, tckTrades, tckQuotes, tckIntraday, tckOffday };
// Seconds, except tckOffday in minutes.
constexpr std::array<int32_t, 5> TimeoutConstraints = {5, 5, 5, 20, 10};
// Our default intranet prefix (a private address range).
extern const char* const DefIntranetPrefix;

class TAVKConfig {
public:
  TAVKConfig();
  int32_t SecsUpdate, TradesUpdate, QuotesUpdate, IntradayUpdate, OffdayUpdate; // seconds
  bool Caching = true;
  uint8_t DefTimestep = 0; // TTimeStep: 0 tsM01 .. 9 tsMN1
  std::string IntranetPrefix;
  // A missing element keeps every value.
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
};

// ---- change highlighting
class TShaderSettings : public IPublished {
public:
  TShaderSettings() { Reset(); }
  int32_t LifeTime = 2000; // milliseconds
  void Reset() { LifeTime = 2000; }
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node);
  std::vector<std::string> ClassChain() const override {
    return {"TObject", "TPersistent", "TShaderSettings"};
  }
  std::vector<TPublishedProperty> Properties() override;
};

// ---- values of the main window's title
struct TAppTitleKind {
  std::string Key, DefaultCaption;
  bool DefaultVisible = true;
};
// The process-wide registry: "UserId" and "ProfileName" first.
class TAppTitleKinds {
public:
  virtual ~TAppTitleKinds() = default;
  // "UserId" and "ProfileName"; a subclass may add its own kinds after them.
  virtual void PrepareKinds();
  // An empty key is ignored.
  void AddKind(const std::string& Key, const std::string& Caption, bool Visible);
  // Exact comparison; the last of several.
  const TAppTitleKind* Kind(const std::string& Key) const;
  int Count() const { return int(fItems.size()); }
  const TAppTitleKind& Items(int Index) const { return fItems.at(Index); }

private:
  std::vector<TAppTitleKind> fItems;
};
// Made on first use from AppTitleKindsClass when set (before that use), else a TAppTitleKinds.
extern std::function<std::unique_ptr<TAppTitleKinds>()> AppTitleKindsClass;
TAppTitleKinds& AppTitleKinds();

class TAppTitleConstant {
public:
  explicit TAppTitleConstant(const TAppTitleKind& Kind) : Visible(Kind.DefaultVisible), fKind(Kind) {}
  const std::string& Key() const { return fKind.Key; }
  // Section "AppTitleConsts", the key, the kind's caption by default.
  std::string Name() const;
  bool Visible;

private:
  TAppTitleKind fKind;
};

class TAppTitleConstants {
public:
  TAppTitleConstants() { SetDefaults(); }
  int Count() const { return int(fItems.size()); }
  TAppTitleConstant* Items(int Index) const { return fItems.at(Index).get(); }
  TAppTitleConstant* Add(const TAppTitleKind& Kind);
  TAppTitleConstant* Find(const std::string& Key) const;
  void Clear() { fItems.clear(); }
  // Unknown ids are dropped; the missing kinds are added.
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
  void SetDefaults();

private:
  std::vector<std::unique_ptr<TAppTitleConstant>> fItems;
};

// ---- signals
enum TSignalItemOption : uint8_t { sioEditable };

class TSignalItemSettings : public IPublished {
public:
  explicit TSignalItemSettings(const std::string& Name);
  bool Visible = true, Enabled = true, Remind = false;
  TDateTime Startup = 0; // time of day
  int32_t Interval = 900;
  std::string Name, Caption, Hint;
  uint32_t Options = 1u << sioEditable;
  void Reset();
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node) const;
  std::vector<std::string> ClassChain() const override {
    return {"TObject", "TPersistent", "TSignalItemSettings"};
  }
  std::vector<TPublishedProperty> Properties() override { return {}; }
};

class TSignalSettings : public IPublished {
public:
  TSignalSettings();
  ~TSignalSettings() override;
  bool SoundOn = true, FlashOn = true, Replay = false;
  std::string SoundWav;
  TSignalItemSettings& SignalBCMsgs() { return *fSignals.front(); }
  TVekParams& Params() { return *fParams; }
  int SignalCount() const { return int(fSignals.size()); }
  TSignalItemSettings* Signals(int Index) const { return fSignals.at(Index).get(); }
  void Reset();
  // Failures keep the reset values from the failing point on.
  void Load(const IRef<IXmlNode>& Node);
  void Save(const IRef<IXmlNode>& Node);
  std::vector<std::string> ClassChain() const override {
    return {"TObject", "TPersistent", "TSignalSettings"};
  }
  std::vector<TPublishedProperty> Properties() override;

private:
  std::unique_ptr<TVekParams> fParams;
  std::vector<std::unique_ptr<TSignalItemSettings>> fSignals;
};

// ---- security check marks: key "<table>;<board>,<code>", mark "A".."I"
struct TSecurityProperties {
  std::string SecCode, SecBoard, CheckMark;
};

class TSecurityPropertyList {
public:
  static std::string GetCode(const std::string& Table, const std::string& Board, const std::string& Code);
  int Count() const { return int(fItems.size()); }
  const std::string& Keys(int Index) const { return fItems.at(Index).first; }
  TSecurityProperties& Items(int Index) { return fItems.at(Index).second; }
  int IndexOf(const std::string& Table, const std::string& Board, const std::string& Code) const;
  void Delete(int Index) { fItems.erase(fItems.begin() + Index); }
  void Clear() { fItems.clear(); }
  // From "Securities"/"Security" of the profile root; entries of the wrong form are skipped.
  void Load(const IRef<IXmlNode>& Root);
  void Save(const IRef<IXmlNode>& Node) const;
  // The rows' "SYS_CHECKMARK" into the list, and the list's marks into the rows of the table whose
  // name is the key's table part. Errors are swallowed.
  void Modify(TVekTable* Table);
  void SetupSecTable(TVekTable* Table);

private:
  int IndexOfKey(const std::string& Key) const;
  std::vector<std::pair<std::string, TSecurityProperties>> fItems;
};

// ---- the document
enum TAuthMode : uint8_t { amAnonymous, amAutomatic, amManual, amAnonymousAutomatic };

class TVornaProfile : public TSettingsStorage {
public:
  explicit TVornaProfile(const std::string& FileName = "profile.xml");
  ~TVornaProfile() override;
  bool ShowUrgentMessages = true;
  TShaderSettings& ShaderSettings() { return fShaderSettings; }
  TAppTitleConstants& AppTitleConstants() { return fAppTitleConstants; }
  bool ModalDialogs = false;
  std::string SecsSortOrder;
  TVekParams& AdditionalParams() { return *fAdditionalParams; }
  bool ChartsTouched = false, ShowLayerCaptions = true, ShowLayerPreviews = true, PrettyColumnNames = true;
  TSignalSettings& SignalSettings() { return *fSignalSettings; }

  void Load() override;
  void Save() override;
  virtual void LoadOptions(const IRef<IXmlNode>& Node);
  virtual void LoadMainSettings(const IRef<IXmlNode>& Root);
  virtual void SaveOptions(const IRef<IXmlNode>& Node);
  virtual void SaveMainSettings(const IRef<IXmlNode>& Root);
  void InitFileName(const std::string& File) { InitData(File, "profile", true); }

private:
  // The session layout's "Desktop"/"Bars"@"LayerCaptions", else true.
  bool DefaultShowLayerCaptions() const;
  TShaderSettings fShaderSettings;
  TAppTitleConstants fAppTitleConstants;
  std::unique_ptr<TVekParams> fAdditionalParams;
  std::unique_ptr<TSignalSettings> fSignalSettings;
};

class TNGProfile : public TVornaProfile {
public:
  explicit TNGProfile(const std::string& FileName = "profile.xml") : TVornaProfile(FileName) {}
  bool SecFinderEnabled = true;
  TAuthMode AuthMode = amAnonymous;
  TAVKConfig& AvkConfig() { return fAvkConfig; }

  void LoadOptions(const IRef<IXmlNode>& Node) override;
  void LoadMainSettings(const IRef<IXmlNode>& Root) override;
  void SaveOptions(const IRef<IXmlNode>& Node) override;
  void SaveMainSettings(const IRef<IXmlNode>& Root) override;

private:
  TAVKConfig fAvkConfig;
};
