/*
 * Loads, merges and writes the settings document: options under "options", profiles under
 * "Connections". TNGGlobals::Load reads the file into both; TNGGlobals::Save puts the options into
 * the document, merges the profiles on disk through Reload, then writes and checks the result.
 * Profiles are matched by name and the values in the file win, so a profile changed in memory
 * needs a successful Flush before Save, or Reload undoes the change. The two classes share
 * fWriteFailed, which stops Reload from deleting after a failed write. Passwords are held as
 * TProtectedText in memory and go into the file in the form Protect gives.
 */
#include "terminal/foundation/TNGGlobals.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "base/wdXmlUtils.h"
#include "platform/rtl/AtomicFile.h"
#include "support/locale/Locales.h"
#include "support/locale/Translate.h"
#include "platform/win/CryptProtect.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/SecureString.h"
#include "terminal/foundation/wdSettings.h"

namespace {

void LogProblem(const std::string& Message) {
  if (SettingsHooks().LogFailure)
    SettingsHooks().LogFailure(Message);
  else
    fprintf(stderr, "%s\n", Message.c_str());
}

std::string Upper(std::string S) {
  // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can be.
  for (char& c : S) c = char(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// A stored host found in the Obsolete list is replaced by the current default, so old profiles
// move to the new address when they are loaded.
std::string HostOrDefault(const IRef<IXmlNode>& Node, const char* Attr, const std::string& Default,
                          const std::vector<std::string>& Obsolete) {
  std::string Host = Node->GetAttr(Attr, Default);
  return IsObsoleteHost(Obsolete, Host) ? Default : Host;
}

} // namespace

// Matches in either case and at any position: "Beta1.host" counts as beta, and so does a path
// containing "beta".
bool IsBetaURL(const std::string& Text) { return Upper(Text).find("BETA") != std::string::npos; }

std::string NewGuidText() {
  std::random_device Rd;
  unsigned char B[16];
  for (auto& b : B) b = static_cast<unsigned char>(Rd());
  // Sets the version 4 and variant bits of a random GUID: 0xFF becomes 0x4F in byte 6 and 0xBF in
  // byte 8.
  B[6] = (B[6] & 0x0F) | 0x40;
  B[8] = (B[8] & 0x3F) | 0x80;
  static const char* Hex = "0123456789ABCDEF";
  std::string S = "{";
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) S += '-';
    S += Hex[B[i] >> 4];
    S += Hex[B[i] & 15];
  }
  return S + "}";
}

bool IsGuidText(const std::string& T) {
  // 32 digits, 4 dashes and 2 braces make 38 characters. The size test comes first, so front() and
  // back() are not reached on an empty string.
  if (T.size() != 38 || T.front() != '{' || T.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // The opening brace shifts the dashes by one: 1 + 8 = 9, then every 5 characters. Lower-case
    // digits are accepted too, although NewGuidText writes upper case.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (T[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(T[i]))) {
      return false;
    }
  }
  return true;
}

// ---- streaming part

TNGConnectionZLK::TNGConnectionZLK(TNGConnection* Owner) : fOwner(Owner) {
  // The owner is still being built: its hosts are the defaults, whose beta state decides.
  EndPoint = GetDefEndPoint(IsBetaURL(DefHttpAddr()) || IsBetaURL(DefHttpsAddr()));
  Domain = DefDomain();
}

std::string TNGConnectionZLK::GetDefEndPoint(bool IsBeta) {
  return IsBeta ? DefEndPointBeta() : DefEndPoint();
}

// Switches between the normal and beta defaults only while the end point was not given explicitly
// and Value is one of those two. A custom Value is returned unchanged; an empty one gives the
// default for IsBeta.
std::string TNGConnectionZLK::GetDefEndPoint(bool IsBeta, const std::string& Value) const {
  if (fIsEndPointByDefault && (Value == DefEndPoint() || Value == DefEndPointBeta()))
    return GetDefEndPoint(IsBeta);
  return Value.empty() ? GetDefEndPoint(IsBeta) : Value;
}

void TNGConnectionZLK::Load(const IRef<IXmlNode>& Node) {
  if (!Node) return;
  if (Name.empty()) Name = DefZLKName();
  // Taken from the presence of the attribute, not its value: an explicit end point equal to the
  // default still counts as chosen.
  fIsEndPointByDefault = !Node->HasAttribute("endpoint");
  // The fallback asks the owner for its beta state, so the owner's hosts must be loaded before
  // this runs.
  EndPoint = Node->GetAttr("endpoint", GetDefEndPoint(fOwner->IsBeta()));
  Domain = Node->GetAttr("domain", DefDomain());
  AnonymousUser = Node->GetAttr("anonymoususer", DefAnonymousUser);
  AnonymousPassword = Node->GetAttr("anonymouspassword", DefAnonymousPassword);
}

void TNGConnectionZLK::Save(const IRef<IXmlNode>& Node) const {
  ClearNode(Node);
  // TNGConnection::Load finds this node by its code, so the two strings must stay the same.
  Node->SetAttr("code", "ZLK");
  Node->SetAttr("endpoint", EndPoint);
  Node->SetAttr("domain", Domain);
  // the guest login is written only when it is not the built-in one
  if (AnonymousUser != DefAnonymousUser) Node->SetAttr("anonymoususer", AnonymousUser);
  if (AnonymousPassword != DefAnonymousPassword) Node->SetAttr("anonymouspassword", AnonymousPassword);
}

// fOwner is not copied: each streaming part keeps pointing to the profile that contains it.
void TNGConnectionZLK::Assign(const TNGConnectionZLK& S) {
  Name = S.Name;
  EndPoint = S.EndPoint;
  Domain = S.Domain;
  AnonymousUser = S.AnonymousUser;
  AnonymousPassword = S.AnonymousPassword;
  fIsEndPointByDefault = S.fIsEndPointByDefault;
}

// ---- profile

TNGConnection::TNGConnection()
    : httpHost(DefHttpAddr()), httpsHost(DefHttpsAddr()), newsHost(DefNewsAddr()) {}

std::string TNGConnection::httpAppUpdateHost() const { return DefHttpAppUpdateHost(); }

// Accepts two layouts: host, authhost, newshost and port all on the profile node itself, or the
// "adapter" child with code AVK that Save writes. With neither, only the name is taken and the
// hosts, port and streaming part keep their values.
void TNGConnection::Load(const IRef<IXmlNode>& Node) {
  if (!Node) return;
  Name = Node->GetAttr("name", Name);
  if (Name.empty()) Name = DefHttpName();
  int Version = int(Node->GetIntAttr("version", 0));
  IRef<IXmlNode> Avk;
  if (Node->HasAttribute("host") && Node->HasAttribute("authhost") && Node->HasAttribute("newshost") &&
      Node->HasAttribute("port"))
    Avk = Node;
  else if (auto A = Node->SelectChild("adapter", "code", "AVK"))
    Avk = A;
  if (!Avk) return;
  httpHost = HostOrDefault(Avk, "host", DefHttpAddr(), DefHttpAddr_Obsolet());
  httpsHost = HostOrDefault(Avk, "authhost", DefHttpsAddr(), DefHttpsAddr_Obsolet());
  newsHost = HostOrDefault(Avk, "newshost", DefNewsAddr(), DefNewsAddr_Obsolet());
  Port = int(Avk->GetIntAttr("port", 443));
  // Port 80 in a profile without a version is moved to 443. Save writes version 1, so a port 80
  // stored by it is kept on the next load.
  if (Port == 80 && Version == 0) Port = 443;
  IRef<IXmlNode> Zlk = Node->SelectChild("adapter", "code", "ZLK");
  // A profile without a streaming adapter gets an empty one, from which fZLK.Load takes the
  // defaults. This adds a node to the document being read.
  if (!Zlk) Zlk = Node->AppendElement("adapter");
  fZLK.Load(Zlk);
}

void TNGConnection::Save(const IRef<IXmlNode>& Node) const {
  ClearNode(Node);
  Node->SetAttr("name", Name);
  Node->SetIntAttr("version", 1);
  auto Avk = Node->AppendElement("adapter");
  Avk->SetAttr("code", "AVK");
  Avk->SetAttr("host", httpHost);
  Avk->SetAttr("authhost", httpsHost);
  Avk->SetAttr("newshost", newsHost);
  Avk->SetIntAttr("port", Port);
  fZLK.Save(Node->AppendElement("adapter"));
}

// Profiles cannot be copied by the language, because fZLK holds a pointer to its own profile; this
// copies the values and leaves that pointer alone.
void TNGConnection::Assign(const TNGConnection& S) {
  Name = S.Name;
  httpHost = S.httpHost;
  httpsHost = S.httpsHost;
  newsHost = S.newsHost;
  Port = S.Port;
  fZLK.Assign(S.fZLK);
}

// ---- profile list

TNGConnections::TNGConnections(TNGGlobals* Storage) : fStorage(Storage) {
  InitDefaultConnectionItem();
  fActive = 0;
}

// An index out of range gives null, so Current() is null whenever fActive points past the list, as
// after Clear. Callers must check for it.
TNGConnection* TNGConnections::Items(int Index) const {
  return Index >= 0 && Index < Count() ? fItems[size_t(Index)].get() : nullptr;
}

int TNGConnections::IndexOf(const TNGConnection* Item) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[size_t(i)].get() == Item) return i;
  return -1;
}

void TNGConnections::SetCurrent(const TNGConnection* Item) {
  int I = IndexOf(Item);
  // An item that is not in this list, such as one from another list or null, leaves the current
  // profile unchanged.
  if (I >= 0) SetActive(I);
}

// The list holds pointers, so the returned address stays valid while the list grows, until that
// item is removed or the list is refilled.
TNGConnection* TNGConnections::Add() {
  fItems.push_back(std::make_unique<TNGConnection>());
  return fItems.back().get();
}

void TNGConnections::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  fItems.erase(fItems.begin() + Index);
  // With fActive 2, deleting item 0 makes it 1 and the same profile stays current. Deleting the
  // current item itself leaves the index, so the next profile takes its place, or none if it was
  // the last.
  if (Index < fActive) --fActive;
}

// An unknown item gives index -1, which Delete ignores.
void TNGConnections::Remove(const TNGConnection* Item) { Delete(IndexOf(Item)); }

TNGConnection* TNGConnections::Find(const std::string& Name) const {
  for (auto& I : fItems)
    if (I->Name == Name) return I.get();
  return nullptr;
}

// Makes new items, so earlier pointers into this list become invalid. The storage is not taken
// over from S.
void TNGConnections::Assign(const TNGConnections& S) {
  fItems.clear();
  for (auto& I : S.fItems) Add()->Assign(*I);
  fActive = S.fActive;
}

// Gives a new list on the same storage, holding just the default profile; Reload then fills it
// through Load.
std::unique_ptr<TNGConnections> TNGConnections::EditingCopy() const {
  return std::make_unique<TNGConnections>(fStorage);
}

std::string TNGConnections::GetDefaultConnectionName() { return DefHttpName(); }

void TNGConnections::InitDefaultConnectionItem() {
  Add()->Name = GetDefaultConnectionName();
  // Only a list that was empty makes the new item current; otherwise the present choice stands.
  if (Count() == 1) fActive = 0;
}

void TNGConnections::Load(const IRef<IXmlNode>& Node) {
  fItems.clear();
  auto List = Node->EnsureChild("Connections");
  auto Children = List->ChildNodes();
  for (int i = 0; i < Children->Count(); ++i) {
    auto Child = Children->Item(i);
    auto Item = std::make_unique<TNGConnection>();
    try {
      // A profile that throws is logged and skipped, so one bad entry does not cost the user the
      // rest of the list.
      Item->Load(Child);
    } catch (const std::exception& E) {
      LogProblem(std::string("Connection profile left out: ") + E.what());
      continue;
    }
    fItems.push_back(std::move(Item));
    if (Child->NodeType() == ntElement && Child->GetBoolAttr("active", false)) fActive = i;
  }
  if (fItems.empty()) InitDefaultConnectionItem();
}

void TNGConnections::Save(const IRef<IXmlNode>& Node) const {
  auto List = Node->EnsureChild("Connections");
  ClearNode(List);
  for (auto& I : fItems) {
    auto E = List->AppendElement("connection");
    I->Save(E);
    if (I.get() == Current()) E->SetBoolAttr("active", true);
  }
}

namespace {

// Gives null alike for no storage, no file, an unreadable file and a wrong root element. Flush
// therefore checks itself whether a file exists before it creates a new document.
IRef<IXmlDocument> ReadStoredFile(TNGGlobals* Storage) {
  if (!Storage) return nullptr;
  try {
    std::string File = Storage->FullFileName();
    if (!std::filesystem::is_regular_file(File)) return nullptr;
    auto Doc = LoadXmlDocument(File);
    if (!Doc || !Doc->DocumentElement() || Doc->DocumentElement()->NodeName() != Storage->RootName())
      return nullptr;
    return Doc;
  } catch (const std::exception&) {
    return nullptr;
  }
}

} // namespace

// Items known by name are updated in place, so pointers to them survive, unlike with Load. A list
// that cannot be read from disk leaves everything as it is.
void TNGConnections::Reload() {
  auto Doc = ReadStoredFile(fStorage);
  if (!Doc) return;
  try {
    // Copied by value before the merge, since the current item may be deleted or its index may
    // shift below.
    std::string CurrentName = Current() ? Current()->Name : std::string();
    bool HadCurrent = Current() != nullptr;
    int OldActive = fActive;
    auto Fresh = EditingCopy();
    Fresh->Load(Doc->DocumentElement());
    // The file lacks what a failed write held back: nothing is deleted then.
    if (!fStorage->fWriteFailed)
      for (int i = Count() - 1; i >= 0; --i)
        if (!Fresh->Find(fItems[size_t(i)]->Name)) {
          // Going backwards keeps the indexes still to be visited valid. fActive is not adjusted
          // here; it is set again after the merge.
          fItems.erase(fItems.begin() + i);
        }
    for (auto& F : Fresh->fItems) {
      if (auto Same = Find(F->Name))
        Same->Assign(*F);
      else
        Add()->Assign(*F);
    }
    if (fItems.empty()) InitDefaultConnectionItem();
    if (auto Same = HadCurrent ? Find(CurrentName) : nullptr)
      SetCurrent(Same);
    else if (OldActive >= 0 && OldActive < Count())
      fActive = OldActive;
  } catch (const std::exception& E) {
    LogProblem(std::string("Connection profiles not reloaded: ") + E.what());
  }
  if (fStorage) PublishSettingsSnapshot(*fStorage);
}

// Rereads the file and replaces only its "Connections" part, so options changed in memory but not
// saved stay out of the file.
bool TNGConnections::Flush() {
  if (!fStorage) return false;
  std::string File = fStorage->FullFileName();
  try {
    auto Doc = ReadStoredFile(fStorage);
    if (!Doc) {
      // A file that is there but does not read is not replaced by the profiles alone.
      if (std::filesystem::exists(File)) throw std::runtime_error("the file does not read as settings");
      Doc = CreateXmlDocument(fStorage->RootName());
    }
    Save(Doc->DocumentElement());
    WriteFileAtomic(File, Doc->XML());
    fStorage->fWriteFailed = false;
    return true;
  } catch (const std::exception& E) {
    LogProblem("Connection profiles not written to " + File + ": " + E.what());
    fStorage->fWriteFailed = true;
    return false;
  }
}

// ---- the document

// No translation catalogue enumerates languages here: the language is the system's.
// The system language when the translator has texts for it, else its first language.
static std::string DefaultLanguage() {
  const std::string system = SystemLanguage();
  std::vector<std::string> languages;
  try {
    Translator().Enumerate(languages);
  } catch (const Exception&) {
  }
  for (const auto& l : languages)
    if (l == system) return system;
  // An empty list, as when Enumerate throws before adding anything, gives the system language.
  return languages.empty() ? system : languages.front();
}

TNGGlobals::TNGGlobals()
    : TSettingsStorage("config.xml", "config"), Language(DefaultLanguage()), fAnalyticsID(NewGuidText()) {}

bool TNGGlobals::AnalyticsActive() const {
  auto* manager = dynamic_cast<const TVornaSettingsManager*>(Manager());
  // A manager of another type makes the cast null and the answer false.
  return AnalyticsEnabled && manager && manager->TestVersionTerminal();
}

bool TNGGlobals::IsLatin() const { return IsLatinLanguage(Language); }

void TNGGlobals::InitFileName(const std::string& File) { InitData(File, "config", false); }

std::string TNGGlobals::Protect(const std::string& Plain) const {
  // An empty password stays an empty string in the file and never reaches ProtectText.
  if (Plain.empty()) return {};
  try {
    return ProtectFolder.empty() ? ProtectText(Plain) : ProtectText(Plain, ProtectFolder);
  } catch (const std::exception& E) {
    // Never in the clear: an unprotectable password is not stored.
    LogProblem(std::string("Password not stored: ") + E.what());
    return {};
  }
}

// ProtectFolder must be the same as when Protect ran, so it has to be set before Load.
std::string TNGGlobals::Unprotect(const std::string& Stored) const {
  return ProtectFolder.empty() ? UnprotectText(Stored) : UnprotectText(Stored, ProtectFolder);
}

void TNGGlobals::LoadOptions(const IRef<IXmlNode>& Node) {
  auto Text = [&](const char* Name, const std::string& Current) {
    auto C = Node->SelectChild(Name);
    return C ? VarToStrDef(LoadValue(C, Variant(Current)), Current) : Current;
  };
  // Passing the current value as Default keeps it when the element is missing, as for ConfirmQuit;
  // the flags below with a literal go back to that literal instead.
  auto Bool = [&](const char* Name, bool Default) { return LoadBoolean(Node->SelectChild(Name), Default); };
  Language = Text("Language", Language);
  LastUser = Text("LastUser", LastUser);
  ConfirmQuit = Bool("ConfirmQuit", ConfirmQuit);
  AutoLogon = Bool("AutoLogon", true);
  std::string Id = Text("AnalyticsID", fAnalyticsID);
  // A missing element keeps the identifier made in the constructor; malformed text is replaced by
  // a new one, which the next save stores.
  fAnalyticsID = IsGuidText(Id) ? Id : NewGuidText();
  AnalyticsEnabled = Bool("AnalyticsEnabled", true);
  if (auto C = Node->SelectChild("LastPass")) {
    std::string S = VarToStr(LoadValue(C, Variant(std::string())));
    std::string Plain;
    if (IsProtectedText(S)) {
      Plain = Unprotect(S);
    } else {
      // The earlier form: Base64 of the password's UTF-8 bytes.
      TBytes B = SecureBase64Decode(S);
      Plain.assign(B.begin(), B.end());
      SecureWipeBytes(B);
    }
    // The assignment encrypts the text again for memory, after which the plain copy can be wiped.
    LastPass = Plain;
    SecureWipeString(Plain);
  }
  SavePass = Bool("SavePass", false);
  ProxyAuth = Bool("ProxyAuth", false);
  ProxyUser = Text("ProxyUser", ProxyUser);
  if (auto C = Node->SelectChild("ProxyPass")) {
    std::string Plain = Unprotect(VarToStr(LoadValue(C, Variant(std::string()))));
    ProxyPass = Plain;
    SecureWipeString(Plain);
  }
  LinkErrorRepeat = Bool("LinkErrorRepeat", false);
}

void TNGGlobals::SaveOptions(const IRef<IXmlNode>& Node) const {
  ClearNode(Node);
  auto Put = [&](const char* Name, const Variant& V) { SaveValue(Node->EnsureChild(Name), V); };
  Put("Language", Variant(Language));
  Put("LastUser", Variant(LastUser));
  Put("ConfirmQuit", Variant(ConfirmQuit));
  Put("AutoLogon", Variant(AutoLogon));
  Put("AnalyticsID", Variant(fAnalyticsID));
  Put("AnalyticsEnabled", Variant(AnalyticsEnabled));
  // The in-memory form is not what goes into the file: the secret is opened, protected again by
  // Protect, and the plain copy wiped.
  auto Stored = [&](const TProtectedText& Secret) {
    std::string Plain = Secret.Plain();
    std::string S = Protect(Plain);
    SecureWipeString(Plain);
    return S;
  };
  // With SavePass off an empty value is written, which removes a password stored earlier; LastPass
  // in memory stays usable.
  Put("LastPass", Variant(SavePass ? Stored(LastPass) : std::string()));
  Put("SavePass", Variant(SavePass));
  Put("ProxyAuth", Variant(ProxyAuth));
  Put("ProxyUser", Variant(ProxyUser));
  Put("ProxyPass", Variant(Stored(ProxyPass)));
  Put("LinkErrorRepeat", Variant(LinkErrorRepeat));
}

void TNGGlobals::Load() {
  if (CommonFolder.empty())
    if (auto* M = dynamic_cast<TVornaSettingsManager*>(Manager())) CommonFolder = M->GetAppDataFolder(upfCommon);
  if (!CommonFolder.empty() && !std::filesystem::exists(FullFileName()))
    GetDefaultConfig(CommonFolder, NeedExceptOverwriteConfigFile());
  // A file that is present but does not load gets the same treatment as a missing one: the common
  // default is fetched and loading is tried once more.
  if (!DoLoad(true) && !CommonFolder.empty()) {
    GetDefaultConfig(CommonFolder, NeedExceptOverwriteConfigFile());
    DoLoad(true);
  }
  auto Root = Document()->DocumentElement();
  LoadOptions(Root->EnsureChild("options"));
  fConnections.Load(Root);
  PublishSettingsSnapshot(*this);
}

void TNGGlobals::Save() {
  auto Root = Document()->DocumentElement();
  SaveOptions(Root->EnsureChild("options"));
  // Must come before the write below, which replaces the file: profiles another writer has stored
  // there would be lost otherwise.
  fConnections.Reload();
  fConnections.Save(Root);
  TSettingsStorage::Save();
  // The save never raises: it went through when the file now holds the document.
  std::ifstream F(FullFileName(), std::ios::binary);
  std::string Stored((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  // The iterators read the stream buffer directly and do not set F's state at the end, so !F still
  // means that the file did not open.
  fWriteFailed = !F || Stored != Document()->XML();
  PublishSettingsSnapshot(*this);
}
