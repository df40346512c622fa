// The main window's caption, the language-change note and the interface defaults.
#include "controls/taskdialogs/TaskDialogs.h"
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
#include "terminal/shell/wdMDI.h"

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
      if (!text.empty()) prefix += text + " \u2014 ";
    }
    title = prefix + title;
  }
  setWindowTitle(QString::fromStdString(title));
  Application().SetTitle(title);
}

bool TfmBaseMain::LanguageChangeCausesRestart() {
  const std::string& language = Settings().GetGlobals()->Language;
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

std::string TfmBaseMain::LocaleOverrideFor(const std::string& Language) {
  return SameText(Language.substr(0, 3), "RUS") ? Language.substr(0, 3) : "EN";
}

void TfmBaseMain::RestoreUIDefaults() {
  if (fToolbarManager) fToolbarManager->ResetToDefault(mktAnything);
  const TColor color = ThemeServicesEnabled() ? ColorToRGB(clInactiveCaption)
                                              : CombineColors(ColorToRGB(clBtnFace), clBlack, 85, 100);
  if (fMDIManager) {
    fMDIManager->SetColor(color);
  } else if (DefaultSheet) {
    QPalette p = DefaultSheet->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    DefaultSheet->setPalette(p);
  }
}
