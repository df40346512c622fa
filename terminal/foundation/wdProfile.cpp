/*
 * Keeps a user's settings as plain members and moves them between those members and an XML
 * document. TVornaProfile drives it: Load lets the base class load first, then passes nodes to the
 * virtual LoadOptions and LoadMainSettings; Save fills the tree through their counterparts before
 * the base class saves. TNGProfile extends the four virtual steps, calling the inherited one
 * first. Each settings group reads its own child element and falls back to defaults for what is
 * absent. The title values also depend on a process-wide registry of kinds. Security check marks
 * stand apart: the profile's Load and Save do not touch them, and callers move them between list,
 * XML and table rows.
 */
#include "terminal/foundation/wdProfile.h"

#include "base/wdXmlUtils.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"

const char* const DefIntranetPrefix = "192.168.";

namespace {

// Both lambdas hold a reference to the field, so the property must not outlive the object that
// owns it.
TPublishedProperty BoolProperty(const char* name, bool& field) {
  TPublishedProperty p;
  p.Name = name;
  p.GetValue = [&field] { return Variant(field); };
  p.SetValue = [&field](const Variant& v) { field = v.AsBoolean(); };
  return p;
}

std::string Tr(const char* section, const char* key, const char* text) {
  return Translator().Translate(section, key, text);
}

} // namespace

// ---- update intervals

TAVKConfig::TAVKConfig()
    : SecsUpdate(TimeoutConstraints[tckSecs]), TradesUpdate(TimeoutConstraints[tckTrades]),
      QuotesUpdate(TimeoutConstraints[tckQuotes]), IntradayUpdate(TimeoutConstraints[tckIntraday]),
      OffdayUpdate(TimeoutConstraints[tckOffday] * 60) {}

// Each absent child resets its field to the default, not to the value held before; only a null
// Node leaves the object untouched.
void TAVKConfig::Load(const IRef<IXmlNode>& Node) {
  if (!Node) return;
  SecsUpdate = LoadInteger(Node->SelectChild("Secs"), TimeoutConstraints[tckSecs]);
  TradesUpdate = LoadInteger(Node->SelectChild("Trades"), TimeoutConstraints[tckTrades]);
  QuotesUpdate = LoadInteger(Node->SelectChild("Quotes"), TimeoutConstraints[tckQuotes]);
  IntradayUpdate = LoadInteger(Node->SelectChild("Intraday"), TimeoutConstraints[tckIntraday]);
  // The constant is in minutes but the field and the stored value are in seconds, so the default
  // becomes 10 * 60 = 600.
  OffdayUpdate = LoadInteger(Node->SelectChild("Offday"), TimeoutConstraints[tckOffday] * 60);
  const int step = LoadInteger(Node->SelectChild("DefaultTimestep"), 2);
  // The range is tested on the int, before narrowing: a stored 256 would otherwise wrap to 0 and
  // pass as a valid step. Anything outside 0..9 gives 2.
  DefTimestep = uint8_t(step >= 0 && step <= 9 ? step : 2);
  Caching = LoadBoolean(Node->SelectChild("Caching"), true);
  IntranetPrefix = VarToStr(LoadValue(Node->SelectChild("Intranet"), Variant(DefIntranetPrefix)));
}

void TAVKConfig::Save(const IRef<IXmlNode>& Node) const {
  if (!Node) return;
  SaveValue(Node->EnsureChild("Secs"), Variant(SecsUpdate));
  SaveValue(Node->EnsureChild("Trades"), Variant(TradesUpdate));
  SaveValue(Node->EnsureChild("Quotes"), Variant(QuotesUpdate));
  SaveValue(Node->EnsureChild("Intraday"), Variant(IntradayUpdate));
  SaveValue(Node->EnsureChild("Offday"), Variant(OffdayUpdate));
  SaveValue(Node->EnsureChild("DefaultTimestep"), Variant(int32_t(DefTimestep)));
  SaveValue(Node->EnsureChild("Caching"), Variant(Caching));
  SaveValue(Node->EnsureChild("Intranet"), Variant(IntranetPrefix));
}

// ---- change highlighting

std::vector<TPublishedProperty> TShaderSettings::Properties() {
  // The accessors capture this, so the returned list is usable only while the settings object
  // lives.
  TPublishedProperty p;
  p.Name = "LifeTime";
  p.GetValue = [this] { return Variant(LifeTime); };
  p.SetValue = [this](const Variant& v) { LifeTime = v.AsInteger(); };
  return {p};
}

// Resetting first keeps a lifetime from an earlier load from surviving when the node does not
// supply one.
void TShaderSettings::Load(const IRef<IXmlNode>& Node) {
  Reset();
  LoadObject(Node, this);
}

void TShaderSettings::Save(const IRef<IXmlNode>& Node) {
  SaveObject(Node, this);
}

// ---- title values

void TAppTitleKinds::PrepareKinds() {
  AddKind("UserId", "User Identifier", true);
  AddKind("ProfileName", "Connection Profile Name", true);
}

void TAppTitleKinds::AddKind(const std::string& Key, const std::string& Caption, bool Visible) {
  if (Key.empty()) return;
  fItems.push_back({Key, Caption, Visible});
}

// Searches from the end, so a kind registered later under the same key hides the earlier one. The
// pointer leads into the vector and may dangle after another AddKind.
const TAppTitleKind* TAppTitleKinds::Kind(const std::string& Key) const {
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
    if (it->Key == Key) return &*it;
  return nullptr;
}

std::function<std::unique_ptr<TAppTitleKinds>()> AppTitleKindsClass;

// The registry is built once, on the first call, and never freed, so references to it stay valid
// until the process ends. Constructing a TAppTitleConstants, and with it a profile, already
// triggers that call; a custom AppTitleKindsClass has to be set before then.
TAppTitleKinds& AppTitleKinds() {
  static TAppTitleKinds* kinds = [] {
    // process lifetime
    TAppTitleKinds* k = AppTitleKindsClass ? AppTitleKindsClass().release() : nullptr;
    // Covers both an unset factory and one that returned null.
    if (!k) k = new TAppTitleKinds;
    // Called here rather than in the constructor, where the virtual call would not reach a
    // subclass's override. An override must not call AppTitleKinds() itself, as the static is
    // still being initialized.
    k->PrepareKinds();
    return k;
  }();
  return *kinds;
}

std::string TAppTitleConstant::Name() const {
  return Translator().Translate("AppTitleConsts", fKind.Key, fKind.DefaultCaption);
}

// Does not check for an existing key; SetDefaults does that with Find. The list owns the object,
// and the returned pointer survives later additions because only the unique_ptrs move when the
// vector grows.
TAppTitleConstant* TAppTitleConstants::Add(const TAppTitleKind& Kind) {
  fItems.push_back(std::make_unique<TAppTitleConstant>(Kind));
  return fItems.back().get();
}

TAppTitleConstant* TAppTitleConstants::Find(const std::string& Key) const {
  for (const auto& i : fItems)
    if (i->Key() == Key) return i.get();
  return nullptr;
}

// Adds only the kinds not yet present, so it can follow a partial load without disturbing the
// visibility already read.
void TAppTitleConstants::SetDefaults() {
  const TAppTitleKinds& kinds = AppTitleKinds();
  for (int i = 0; i < kinds.Count(); ++i)
    if (!Find(kinds.Items(i).Key)) Add(kinds.Items(i));
}

// Stored entries come first, in document order, and missing kinds follow in registry order. With
// only "ProfileName" stored, the result is "ProfileName", then "UserId" with its default
// visibility.
void TAppTitleConstants::Load(const IRef<IXmlNode>& Node) {
  Clear();
  if (Node) {
    auto list = Node->SelectChildren("const");
    for (int i = 0; i < list->Count(); ++i) {
      auto e = list->Element(i);
      const TAppTitleKind* kind = AppTitleKinds().Kind(e->GetAttr("Id"));
      if (!kind) continue;
      // An entry without the attribute is hidden, whereas a kind without an entry gets its own
      // default from SetDefaults.
      Add(*kind)->Visible = e->GetBoolAttr("Visible", false);
    }
  }
  SetDefaults();
}

void TAppTitleConstants::Save(const IRef<IXmlNode>& Node) const {
  if (!Node) return;
  // Old entries go first because the loop below appends; without this each save would add another
  // set.
  while (auto c = Node->SelectChild("const"))
    Node->RemoveChild(c);
  for (const auto& i : fItems) {
    auto e = Node->AppendElement("const");
    e->SetAttr("Id", i->Key());
    e->SetBoolAttr("Visible", i->Visible);
  }
}

// ---- signals

TSignalItemSettings::TSignalItemSettings(const std::string& aName) : Name(aName) {
  Caption = Tr("Signals", "SignalBCMsgs", "Received messages");
  Hint =
      Tr("Signals", "SignalBCMsgs.Hint",
         "Messages are usually sent by the system administrator to inform the traders. The trader can also "
         "send a message to another tarder or a firm.");
  Reset();
}

// Leaves Name, Caption, Hint and Options alone; they are set up once, at construction.
void TSignalItemSettings::Reset() {
  Visible = Enabled = true;
  Remind = false;
  Startup = EncodeTime(17, 0, 0, 0);
  Interval = 900;
}

void TSignalItemSettings::Load(const IRef<IXmlNode>& Node) {
  Reset();
  if (!Node) return;
  // The element's own value is the enabled flag; the reminder settings are its attributes.
  Enabled = LoadBoolean(Node, Enabled);
  Remind = Node->GetBoolAttr("Remind", Remind);
  // With the reminder off, Startup and Interval keep the reset values, whatever the attributes
  // hold.
  if (!Remind) return;
  TDateTime t = Node->GetDateTimeAttr("Startup", Startup);
  // Drops the whole days and keeps the time of day: 45000.25 becomes 0.25, which is 06:00. A
  // negative remainder is then raised by one day, so -0.25 becomes 0.75.
  Startup = t - int64_t(t);
  if (Startup < 0) Startup += 1;
  Interval = int32_t(Node->GetIntAttr("Interval", Interval));
}

void TSignalItemSettings::Save(const IRef<IXmlNode>& Node) const {
  if (!Node) return;
  SaveValue(Node, Variant(Enabled));
  Node->SetBoolAttr("Remind", Remind);
  // Startup and Interval attributes from an earlier save stay in the node, but Load does not read
  // them while Remind is false.
  if (!Remind) return;
  Node->SetDateTimeAttr("Startup", Startup - int64_t(Startup));
  Node->SetIntAttr("Interval", Interval);
}

TSignalSettings::TSignalSettings() : fParams(std::make_unique<TVekParams>()) {
  // SignalBCMsgs() returns the front of this vector, so this item has to exist before anyone uses
  // the accessor and must stay first.
  fSignals.push_back(std::make_unique<TSignalItemSettings>("SignalBCMsgs"));
  Reset();
}

// Defined here because the header only forward-declares TVekParams, and unique_ptr needs the
// complete type to destroy it.
TSignalSettings::~TSignalSettings() = default;

void TSignalSettings::Reset() {
  fParams->Clear();
  SoundOn = FlashOn = true;
  Replay = false;
  SoundWav.clear();
  for (auto& s : fSignals)
    s->Reset();
}

std::vector<TPublishedProperty> TSignalSettings::Properties() {
  std::vector<TPublishedProperty> v = {BoolProperty("SoundOn", SoundOn), BoolProperty("FlashOn", FlashOn),
                                       BoolProperty("Replay", Replay)};
  TPublishedProperty wav;
  wav.Name = "SoundWav";
  wav.Kind = TPublishedKind::pkString;
  wav.Get = [this] { return SoundWav; };
  wav.Set = [this](const std::string& s) { SoundWav = s; };
  v.push_back(wav);
  TPublishedProperty item;
  item.Name = "SignalBCMsgs";
  item.Kind = TPublishedKind::pkObject;
  // The item publishes no properties of its own; its values are read and written by its Load and
  // Save, under a child element with its Name.
  item.GetObject = [this]() -> IPublished* { return &SignalBCMsgs(); };
  v.push_back(item);
  return v;
}

// Swallows every exception, so bad signal settings do not stop the rest of the profile from
// loading. The order matters on failure: published properties first, then parameters, then the
// signals; what was read before the error is kept.
void TSignalSettings::Load(const IRef<IXmlNode>& Node) {
  Reset();
  try {
    LoadObject(Node, this);
    LoadParams(Node, "Params", fParams.get(), plOnlyKnown);
    if (Node)
      for (auto& s : fSignals)
        s->Load(Node->SelectChild(s->Name));
  } catch (...) {
  }
}

void TSignalSettings::Save(const IRef<IXmlNode>& Node) {
  if (!Node) return;
  SaveObject(Node, this);
  SaveParams(Node, "Params", fParams.get());
  for (auto& s : fSignals)
    s->Save(Node->EnsureChild(s->Name));
}

// ---- security check marks

std::string TSecurityPropertyList::GetCode(const std::string& Table, const std::string& Board,
                                           const std::string& Code) {
  // Table "SECS", board "B1" and code "C1" give "SECS;B1,C1". Load and SetupSecTable take the key
  // apart again, so the separators must stay the same in all three.
  return Table + ";" + Board + "," + Code;
}

// A linear search that ignores case; Load and Modify use it to keep one entry per key.
int TSecurityPropertyList::IndexOfKey(const std::string& Key) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameText(fItems[i].first, Key)) return int(i);
  return -1;
}

int TSecurityPropertyList::IndexOf(const std::string& Table, const std::string& Board,
                                   const std::string& Code) const {
  return IndexOfKey(GetCode(Table, Board, Code));
}

// Merges into the current list instead of replacing it: a key already present takes the new mark,
// and the later of two equal keys in the XML wins. Call Clear first for a fresh list.
void TSecurityPropertyList::Load(const IRef<IXmlNode>& Root) {
  auto trace = Logger().TraceMethod(LOG_LEVEL_TRACE, "TSecurityPropertyList.Load");
  if (!Root) return;
  auto secs = Root->SelectChild("Securities");
  if (!secs) return;
  Logger().SendXmlData(LOG_LEVEL_PROFILE, "Load Securities from xml", secs->XML());
  auto list = secs->SelectChildren("Security");
  for (int i = 0; i < list->Count(); ++i) {
    auto e = list->Element(i);
    const std::string code = e->GetAttr("Code"), mark = e->GetAttr("Mark");
    const size_t semi = code.find(';');
    // The comma is looked for only after the semicolon. "SECS;B1,C,1" splits into board "B1" and
    // code "C,1", so a code may contain a comma but a board may not.
    const size_t comma = semi == std::string::npos ? std::string::npos : code.find(',', semi + 1);
    if (comma == std::string::npos) continue;
    if (mark.size() != 1 || mark[0] < 'A' || mark[0] > 'I') continue;
    TSecurityProperties p{code.substr(comma + 1), code.substr(semi + 1, comma - semi - 1), mark};
    const int at = IndexOfKey(code);
    if (at >= 0)
      fItems[at].second = p;
    else
      fItems.emplace_back(code, p);
  }
}

// Node is the element that directly holds the "Security" entries, while Load expects its parent.
// Entries are appended and existing ones are not removed, so the caller should pass an empty
// element.
void TSecurityPropertyList::Save(const IRef<IXmlNode>& Node) const {
  auto trace = Logger().TraceMethod(LOG_LEVEL_TRACE, "TSecurityPropertyList.Save");
  if (!Node) return;
  for (const auto& [key, p] : fItems) {
    auto e = Node->AppendElement("Security");
    e->SetAttr("Code", key);
    e->SetAttr("Mark", p.CheckMark);
  }
  Logger().SendXmlData(LOG_LEVEL_PROFILE, "Save Securities to xml", Node->XML());
}

void TSecurityPropertyList::SetupSecTable(TVekTable* Table) {
  if (!Table) return;
  try {
    for (const auto& [key, p] : fItems) {
      // the key's table part, exactly: "SECS" must not take the marks of "SECS2"
      if (!SameText(key.substr(0, key.find(';')), Table->Name())) continue;
      // The values go in the order board, code, which has to match the key order of the table's
      // records.
      Variant keys[] = {Variant(p.SecBoard), Variant(p.SecCode)};
      if (TVekRecord* row = Table->Records()->Find(keys, 2)) {
        row->Edit();
        row->SetValueN("SYS_CHECKMARK", Variant(p.CheckMark));
        row->Post();
      }
    }
  } catch (...) {
  }
}

// Makes the list follow the table: a marked row adds or updates its entry, an unmarked row removes
// it. Entries without a row in this table stay, so marks for other tables or for absent rows are
// not lost. An exception ends the pass, but changes from earlier rows remain.
void TSecurityPropertyList::Modify(TVekTable* Table) {
  if (!Table) return;
  try {
    TVekTableRecordList* rows = Table->Records();
    for (int32_t i = 0; i < rows->Count(); ++i) {
      TVekRecord* row = rows->Items(i);
      const std::string code = VarToStr(row->ValueN("SECID")), board = VarToStr(row->ValueN("BOARDID"));
      const std::string key = GetCode(Table->Name(), board, code);
      const int at = IndexOfKey(key);
      if (!row->IsNullN("SYS_CHECKMARK")) {
        TSecurityProperties p{code, board, VarToStr(row->ValueN("SYS_CHECKMARK"))};
        if (at >= 0)
          fItems[at].second = p;
        else
          fItems.emplace_back(key, p);
      } else if (at >= 0) {
        // Shifts the later entries down, which is harmless here because the index is looked up
        // anew for each row.
        Delete(at);
      }
    }
  } catch (...) {
  }
}

// ---- the document

TVornaProfile::TVornaProfile(const std::string& FileName)
    : TSettingsStorage(FileName, "profile", true), fAdditionalParams(std::make_unique<TVekParams>()),
      fSignalSettings(std::make_unique<TSignalSettings>()) {}

TVornaProfile::~TVornaProfile() = default;

// Supplies the value when the profile has no "ShowLayerCaptions" element of its own. Any missing
// link on the way, from the manager to the "Bars" element, gives true, as does an Exception from
// the layouts.
bool TVornaProfile::DefaultShowLayerCaptions() const {
  auto* manager = dynamic_cast<TVornaSettingsManager*>(Manager());
  if (!manager) return true;
  try {
    TVornaLayouts* layouts = manager->GetLayouts();
    auto session = layouts ? layouts->Find({}, false) : nullptr;
    auto desktop = session ? session->SelectChild("Desktop") : nullptr;
    auto bars = desktop ? desktop->SelectChild("Bars") : nullptr;
    return bars ? bars->GetBoolAttr("LayerCaptions", true) : true;
  } catch (const Exception&) {
    return true;
  }
}

void TVornaProfile::Load() {
  TSettingsStorage::Load();
  auto root = Document()->DocumentElement();
  IRef<IXmlNode> options = root->SelectChild("Options");
  // Without an "Options" element the options are looked up directly under the root. Save always
  // writes to "Options", so after one save that fallback no longer applies.
  LoadOptions(options ? options : IRef<IXmlNode>(root));
  LoadMainSettings(root);
}

void TVornaProfile::LoadOptions(const IRef<IXmlNode>& Node) {
  ShowUrgentMessages = LoadBoolean(Node->SelectChild("ShowUrgentMessages"), true);
  PrettyColumnNames = LoadBoolean(Node->SelectChild("PrettyColumnNames"), true);
  ModalDialogs = LoadBoolean(Node->SelectChild("ModalDialogs"), false);
  SecsSortOrder = VarToStr(LoadValue(Node->SelectChild("SecsSortOrder"), Variant("")));
  auto captions = Node->SelectChild("ShowLayerCaptions");
  // An element in the profile takes precedence; the session layout is consulted only when it is
  // absent.
  ShowLayerCaptions = captions ? LoadBoolean(captions, true) : DefaultShowLayerCaptions();
  ShowLayerPreviews = LoadBoolean(Node->SelectChild("ShowLayerPreviews"), true);
  ChartsTouched = LoadBoolean(Node->SelectChild("ChartsTouched"), false);
}

void TVornaProfile::LoadMainSettings(const IRef<IXmlNode>& Root) {
  fAppTitleConstants.Load(Root->SelectChild("ShowInTitle"));
  fShaderSettings.Load(Root->SelectChild("Shaders"));
  LoadParams(Root, "Additional", fAdditionalParams.get(), plOnlyKnown);
  fSignalSettings->Load(Root->SelectChild("Signals"));
}

void TVornaProfile::SaveOptions(const IRef<IXmlNode>& Node) {
  SaveValue(Node->EnsureChild("ShowUrgentMessages"), Variant(ShowUrgentMessages));
  SaveValue(Node->EnsureChild("PrettyColumnNames"), Variant(PrettyColumnNames));
  SaveValue(Node->EnsureChild("SecsSortOrder"), Variant(SecsSortOrder));
  if (!ShowLayerCaptions)
    SaveValue(Node->EnsureChild("ShowLayerCaptions"), Variant(false));
  else
    DropChild(Node, "ShowLayerCaptions");
  SaveValue(Node->EnsureChild("ShowLayerPreviews"), Variant(ShowLayerPreviews));
  SaveValue(Node->EnsureChild("ChartsTouched"), Variant(ChartsTouched));
}

void TVornaProfile::SaveMainSettings(const IRef<IXmlNode>& Root) {
  fSignalSettings->Save(Root->EnsureChild("Signals"));
  fAppTitleConstants.Save(Root->EnsureChild("ShowInTitle"));
  fShaderSettings.Save(Root->EnsureChild("Shaders"));
  SaveParams(Root, "Additional", fAdditionalParams.get());
}

void TVornaProfile::Save() {
  auto root = Document()->DocumentElement();
  SaveOptions(root->EnsureChild("Options"));
  SaveMainSettings(root);
  // Has to come last, after the tree has received the current values.
  TSettingsStorage::Save();
}

void TNGProfile::LoadOptions(const IRef<IXmlNode>& Node) {
  TVornaProfile::LoadOptions(Node);
  SecFinderEnabled = LoadBoolean(Node->SelectChild("SecFinderEnabled"), true);
  // stored without a range test before: outside 0..3 reads as anonymous
  const int mode = LoadInteger(Node->SelectChild("AuthMode"), 0);
  // The test is made on the int, before the cast to a one-byte enum, where 256 would wrap to 0 and
  // 7 would match no enumerator.
  AuthMode = TAuthMode(mode >= amAnonymous && mode <= amAnonymousAutomatic ? mode : amAnonymous);
}

void TNGProfile::LoadMainSettings(const IRef<IXmlNode>& Root) {
  TVornaProfile::LoadMainSettings(Root);
  // A profile without this element leaves the intervals as they were, since Load ignores a null
  // node.
  fAvkConfig.Load(Root->SelectChild("UpdateIntervals"));
}

void TNGProfile::SaveOptions(const IRef<IXmlNode>& Node) {
  TVornaProfile::SaveOptions(Node);
  SaveValue(Node->EnsureChild("SecFinderEnabled"), Variant(SecFinderEnabled));
  // The automatic anonymous mode is not persisted: 3 is written as 0, so the next load gives
  // amAnonymous. The AuthMode member itself keeps its value.
  SaveValue(Node->EnsureChild("AuthMode"),
            Variant(int32_t(AuthMode == amAnonymousAutomatic ? amAnonymous : AuthMode)));
}

void TNGProfile::SaveMainSettings(const IRef<IXmlNode>& Root) {
  TVornaProfile::SaveMainSettings(Root);
  fAvkConfig.Save(Root->EnsureChild("UpdateIntervals"));
}
