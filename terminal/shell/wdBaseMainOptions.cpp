// The main window's caption, the language-change note and the interface defaults.
#include <QCoreApplication>

#include "base/wdShader.h"
#include "controls/charts/ChartStyles.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/VornaGridStyle.h"
#include "grid/VornaPaint.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/SystemMetrics.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdSignals.h"
#include "platform/win/Registry.h"
#include "terminal/shell/wdBaseSetupDialog.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdKeyMapEditor.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/ngCache.h"

// Builds the window and application title, resets the interface to its defaults, and runs the
// preferences dialog through to saving its results. PreferencesExecute creates the dialog with
// fSetupClass and notes the current language in fInterfaceLanguage before showing it.
// OptionsChanged compares against that note, so the note must be taken first. SetupLinks gives the
// default dialog the desktop, the schemes and a factory for the key map page. RestoreUIDefaults is
// also the base over which LoadLayout applies a stored layout.
void TfmBaseMain::ModifyMainFormCaption(bool WithSession) {
  std::string title = Settings().GetApplicationTitle();
  if (WithSession) {
    std::string prefix;
    TAppTitleConstants& values = Settings().GetProfile()->AppTitleConstants();
    for (int i = 0; i < values.Count(); ++i) {
      const TAppTitleConstant* v = values.Items(i);
      if (!v->Visible) continue;
      std::string text;
      if (v->Key() == "UserId") {
        text = fDataSource ? fDataSource->Login() : std::string();
        if (text.empty()) text = Translator().Translate("BaseMain", "CapAnonymous", "<Anonymous>");
      } else if (v->Key() == "ProfileName") {
        if (fDataSource && fDataSource->ClientConnected())
          if (TNGConnection* c = Settings().GetGlobals()->Connections().Current()) text = c->Name;
      }
      // An empty part adds no separator. With a login "ann", a connection "Demo" and the title
      // "App", in that order, the caption reads "ann — Demo — App"; while disconnected the
      // connection name drops out.
      if (!text.empty()) prefix += text + " \u2014 ";
    }
    title = prefix + title;
  }
  setWindowTitle(QString::fromStdString(title));
  Application().SetTitle(title);
}

bool TfmBaseMain::LanguageChangeCausesRestart() {
  const std::string& language = Settings().GetGlobals()->Language;
  // The comparison is with the language the translator is running in, not the previous setting, so
  // going back to the running language shows no note.
  if (language.empty() || SameText(language, Translator().Language())) return false;
  const std::string restart = Format(Translator().Translate("Consts", "LangChangeRestart", "Restart \"%s\""),
                                     {TVarRec(Settings().GetApplicationTitle())});
  TaskDialog(this, Application().Title(), restart, {mrClose}, {}, nullptr, nullptr,
             Translator().Translate("Consts", "LangChangeHint",
                                    "You have changed application interface language. To apply new settings the "
                                    "application should be restarted."),
             {}, TDialogIcon(mtInformation), nullptr, 0, mrClose);
  return true;
}

// Reduces a language to one of two results: "RUS" in whatever case it was given, or "EN" for
// everything else, including an empty string.
std::string TfmBaseMain::LocaleOverrideFor(const std::string& Language) {
  return SameText(Language.substr(0, 3), "RUS") ? Language.substr(0, 3) : "EN";
}

void TfmBaseMain::RestoreUIDefaults() {
  if (fToolbarManager) fToolbarManager->ResetToDefault(mktAnything);
  RecallSchemes();
  const TColor color = ThemeServicesEnabled() ? ColorToRGB(clInactiveCaption)
                                              : CombineColors(ColorToRGB(clBtnFace), clBlack, 85, 100);
  // Without a desktop manager the colour goes straight into the palette of DefaultSheet, if there
  // is one.
  if (fMDIManager) {
    fMDIManager->SetColor(color);
  } else if (DefaultSheet) {
    QPalette p = DefaultSheet->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    DefaultSheet->setPalette(p);
  }
}

namespace {

// The "Hot Keys" page over the key-map editor frame of the main window's key map manager.
class TKeyMapPage : public ISetupKeyMapEditor {
public:
  explicit TKeyMapPage(TfrKeyMapEditor* Editor) : fEditor(Editor) {}
  QWidget* Widget() override { return fEditor; }
  void Init() override { fEditor->Load(); }
  bool Changed() override { return fEditor->Modified(); }
  void Apply() override { fEditor->Save(); }

private:
  TfrKeyMapEditor* fEditor; // the page owns it
};

} // namespace

std::unique_ptr<ISetupKeyMapEditor> MakeKeyMapPage(TKeyMapManager* Manager, QWidget* Page) {
  // Page becomes the frame's owner and TKeyMapPage keeps only a plain pointer, so the adapter must
  // not be used after Page is destroyed.
  return std::make_unique<TKeyMapPage>(new TfrKeyMapEditor(Manager, Page));
}

std::function<TdlgBaseSetup*(TfmBaseMain*)> TfmBaseMain::DefaultSetupClass() {
  return [](TfmBaseMain* Owner) { return new TdlgBaseSetup(Owner, Owner->SetupLinks()); };
}

// The links carry raw pointers to objects the window holds, so they are valid only while those
// objects live. Schemes that do not exist are left out.
TSetupLinks TfmBaseMain::SetupLinks() {
  TSetupLinks links;
  links.Desktop = fMDIManager.get();
  if (BrowseScheme) links.Schemes.push_back(BrowseScheme.get());
  if (ChartScheme) links.Schemes.push_back(ChartScheme.get());
  links.ClearCache = [] { TCacheManager().ClearCache(); };
  if (TKeyMapManager* keys = fKeyMapManager.get())
    links.MakeKeyMapEditor = [keys](QWidget* Page) { return MakeKeyMapPage(keys, Page); };
  return links;
}

bool TfmBaseMain::PreferencesEnabled() {
  if (!fSetupClass) return false;
  const TVornaClientState client = fDataSource ? fDataSource->ClientState() : vcsDisconnected;
  // Both states must be settled: a client between disconnected and connected, or an initialisation
  // under way, keeps preferences disabled.
  return (client == vcsDisconnected || client == vcsConnected) && (fInitState == isNone || fInitState == isInitialized);
}

void TfmBaseMain::PreferencesExecute() {
  if (!fSetupClass) return;
  std::unique_ptr<TdlgBaseSetup> dialog(fSetupClass(this));
  if (!dialog) return;
  // This flag also decides later whether OptionsChanged applies and saves the profile part.
  dialog->FShowUserOptions = Usable();
  fInterfaceLanguage = Settings().GetGlobals()->Language;
  if (dialog->ShowModal() == mrOk) OptionsChanged(dialog.get());
}

// The profile, caption and signals are handled only when the dialog showed user options; the
// language check, the saving of globals and the notification run in either case.
void TfmBaseMain::OptionsChanged(TdlgBaseSetup* Dialog) {
  TNGGlobals* globals = Settings().GetGlobals();
  if (Dialog && Dialog->FShowUserOptions) {
    if (TNGProfile* profile = Settings().GetProfile()) {
      ApplyShaderSettings();
      // what OK confirmed is on disk now, not only when the session ends: the profile with its key
      // map, and the session's desktop with the schemes
      if (IRef<IXmlDocument> doc = profile->Document())
        if (fKeyMapManager && doc->DocumentElement()) fKeyMapManager->Save(doc->DocumentElement()->EnsureChild("KeyMap"));
      profile->Save();
      if (fSessionToSave) SaveSessionLayout();
    }
    ModifyMainFormCaption(true);
    // the signals rebuilt with the manager's updates held
    if (fSignalManager) fSignalManager->BeginUpdate();
    SetupSignals(true);
    if (fSignalManager) fSignalManager->EndUpdate();
  }
  if (globals->Language != fInterfaceLanguage) {
    // The result is ignored: the override below is written even when no restart note was shown.
    LanguageChangeCausesRestart();
    TRegistry registry;
    registry.RootKey = HKEY_CURRENT_USER;
    // The value is named after the program's full path, so copies in different folders keep
    // separate overrides. If the key cannot be opened, the override is skipped and saving
    // continues.
    if (registry.OpenKey("Software\\Quellbar\\Locales", true))
      registry.WriteString(QCoreApplication::applicationFilePath().toStdString(), LocaleOverrideFor(globals->Language));
  }
  globals->Save();
  NotifySettingsChanged();
}
