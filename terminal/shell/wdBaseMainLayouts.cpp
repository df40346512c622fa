// The main window's desktop layouts: the "Layout" element, the session and named layouts of
// "layout.xml", layout files and the sample desktops beside the program.
#include <filesystem>

#include "base/wdXmlUtils.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/Screens.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/shell/wdBaseMainForm.h"

namespace {

IRef<IXmlNode> ReadRoot(const std::string& file) {
  try {
    IRef<IXmlDocument> doc = LoadXmlDocument(file);
    return doc ? IRef<IXmlNode>(doc->DocumentElement().get()) : nullptr;
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING, std::string("Layout file not read: ") + e.what());
    return nullptr;
  }
}

const char* const LayoutFilter = "XML Files (*.xml)|*.xml|Any Files (*.*)|*.*";

void SetSenderResult(QWidget* sender, int result) {
  if (auto* form = dynamic_cast<TVornaForm*>(sender)) form->SetModalResult(result);
}

} // namespace


void TfmBaseMain::SaveLayout(const IRef<IXmlNode>& node) {
  Logger().Send(LOG_LEVEL_TRACE, "SaveLayout");
  if (!node) return;
  node->RemoveChildren();
  IRef<IXmlNode> desktop = node->AppendElement("Desktop");
  ClearNode(desktop);
  SaveValue(desktop->AppendElement("Color"), Variant(int32_t(fMDIManager->GetColor())));
  IRef<IXmlNode> bounds = desktop->AppendElement("Bounds");
  QRect g = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (!g.isValid()) g = geometry();
  SaveBounds(bounds, TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height()), true);
  if (isMaximized()) bounds->SetBoolAttr("maximized", true);
  if (fToolbarManager) fToolbarManager->Save(desktop->EnsureChild("Bars"));
  fMDIManager->Save(node);
  SaveDialogs(node);
  // the text is built only for a logger that wants it: it costs the whole layout
  if (Logger().NeedLogging(LOG_LEVEL_TRACE)) Logger().Send(LOG_LEVEL_TRACE, "Save Layout to xml", node->XML());
}

void TfmBaseMain::LoadDefaultLayout() {
  CloseAllWindows(false);
  RestoreUIDefaults();
  fMDIManager->Empty();
}

void TfmBaseMain::LoadLayout(const IRef<IXmlNode>& node, bool) {
  Logger().Send(LOG_LEVEL_TRACE, "LoadLayout");
  CloseAllWindows(false);
  RestoreUIDefaults();
  if (!node) {
    LoadDefaultLayout();
    return;
  }
  if (Logger().NeedLogging(LOG_LEVEL_TRACE)) Logger().Send(LOG_LEVEL_TRACE, "Load Layout from xml", node->XML());
  IRef<IXmlNode> desktop = node->SelectChild("Desktop");
  if (!desktop) {
    LoadDefaultLayout();
    return;
  }
  Variant color = LoadValue(desktop->SelectChild("Color"), Variant(int32_t(fMDIManager->GetColor())));
  try {
    fMDIManager->SetColor(TColor(color.AsInteger()));
  } catch (const Exception&) {
  }
  if (IRef<IXmlNode> bounds = desktop->SelectChild("Bounds")) {
    if (isMinimized()) showNormal();
    QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    TRect r(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
    LoadBounds(bounds, r, true);
    // a rectangle on a monitor that is gone opens on the nearest one
    r = FitIntoWorkArea(r);
    setGeometry(r.Left, r.Top, r.Width(), r.Height());
    if (bounds->GetBoolAttr("maximized", false))
      setWindowState(windowState() | Qt::WindowMaximized);
    else
      setWindowState(windowState() & ~Qt::WindowMaximized);
  }
  if (fToolbarManager) fToolbarManager->Load(desktop->SelectChild("Bars"));
  fMDIManager->Load(node, mdiNormal);
  LoadDialogs(node);
}

bool TfmBaseMain::SecureLoadLayout(const IRef<IXmlNode>& node) {
  IRef<IXmlDocument> backup = CreateXmlDocument("Layout", "1.0");
  SaveLayout(backup->DocumentElement());
  try {
    if (!node || !SameText(node->NodeName(), "Layout"))
      throw Exception(Translator().Translate("Consts", "InvalidDesktopFile", "Invalid desktop file format"));
    LoadLayout(node);
    return true;
  } catch (const std::exception& e) {
    try {
      LoadLayout(backup->DocumentElement());
    } catch (...) {
      try {
        LoadDefaultLayout();
      } catch (...) {
      }
    }
    if (!dynamic_cast<const EAbort*>(&e)) MessageDlg(this, e.what(), mtError, {mrClose}, 0, mrClose);
    return false;
  }
}

void TfmBaseMain::SaveSessionLayout() {
  Logger().Send(LOG_LEVEL_TRACE, "SaveSessionLayout");
  TVornaLayouts* layouts = Settings().GetLayouts();
  SaveLayout(layouts->Find({}, true));
  layouts->Save();
}

bool TfmBaseMain::LoadSampleLayout() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(MainExecutablePath()) / "Layouts";
  std::vector<std::string> files;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec) && SameText(entry.path().extension().string(), ".xml"))
      files.push_back(entry.path().string());
  if (files.empty()) return false;
  if (files.size() == 1) return SecureLoadLayout(ReadRoot(files.front()));
  ImportFileLayout(nullptr, folder.string());
  return fImportAccepted;
}

void TfmBaseMain::LoadSessionLayout(bool samplesAllowed) {
  Logger().Send(LOG_LEVEL_TRACE, "LoadSessionLayout");
  if (!LastUsedLayout) {
    LoadDefaultLayout();
  } else if (IRef<IXmlNode> session = Settings().GetLayouts()->Find({}, false)) {
    LoadLayout(session);
  } else if (!(samplesAllowed && LoadSampleLayout())) {
    LoadDefaultLayout();
  }
  LastUsedLayout = true;
}

void TfmBaseMain::SaveCustomLayout(QWidget*, const std::string& name) {
  TVornaLayouts* layouts = Settings().GetLayouts();
  SaveLayout(layouts->Find(name, true));
  layouts->Save();
}

bool TfmBaseMain::LoadCustomLayout(QWidget* sender, const std::string& name) {
  IRef<IXmlNode> entry = Settings().GetLayouts()->Find(name, false);
  if (!entry) return false;
  if (SecureLoadLayout(entry)) return true;
  SetSenderResult(sender, 0);
  return false;
}

void TfmBaseMain::DropCustomLayout(QWidget*, const std::string& name) {
  TVornaLayouts* layouts = Settings().GetLayouts();
  layouts->Drop(name);
  layouts->Save();
}

void TfmBaseMain::ImportFileLayout(QWidget* sender, const std::string& folder) {
  TVornaOpenDialog dialog;
  if (!sender) dialog.Title = Translator().Translate("Consts", "LoadDefaultDesktop", "Choose default desktop layout");
  dialog.Filter = LayoutFilter;
  dialog.DefaultExt = "*.xml";
  dialog.InitialDir = folder;
  fImportAccepted = false;
  if (!dialog.Execute()) return;
  if (SecureLoadLayout(ReadRoot(dialog.FileName))) {
    fImportAccepted = true;
    SetSenderResult(sender, mrCancel);
  }
}

void TfmBaseMain::ExportFileLayout(QWidget* sender) {
  TVornaSaveDialog dialog;
  dialog.Filter = LayoutFilter;
  dialog.DefaultExt = "*.xml";
  if (!dialog.Execute()) return;
  IRef<IXmlDocument> doc = CreateXmlDocument("Layout", "1.0");
  SaveLayout(doc->DocumentElement());
  doc->Save(dialog.FileName);
  SetSenderResult(sender, mrCancel);
}
