// The main window's desktop layouts: the "Layout" element, the session and named layouts of
// "layout.xml", layout files and the sample desktops beside the program.
#include <filesystem>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include "base/wdXmlUtils.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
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

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Whether a maximised window covers the work area of its screen as the window manager makes it;
// without a window manager it does not, and is given that area (still maximised).
bool CoversWorkArea(QWidget* window, const QRect& normal) {
  QScreen* screen = QGuiApplication::screenAt(normal.center());
  if (!screen) screen = window->screen();
  if (!screen) return true;
  const QRect area = screen->availableGeometry(), g = window->geometry();
  // the client area grew past the normal rectangle, or fills the work area less a frame
  return g.width() > normal.width() + 8 || g.height() > normal.height() + 8 ||
         (g.width() >= area.width() - 16 && g.height() >= area.height() - 64);
}

void TakeWorkArea(QWidget* window, const QRect& normal) {
  QScreen* screen = QGuiApplication::screenAt(normal.center());
  if (!screen) screen = window->screen();
  if (!screen) return;
  // a new geometry ends the maximised state: it is asked for again over the work area
  window->setGeometry(screen->availableGeometry());
  window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

// A shown window being maximised: the desktop is laid out once the window manager has done it, so
// no child is pulled into the smaller rectangle. Only X window managers take their time.
void AwaitMaximized(QWidget* window, const QRect& normal, bool justAsked) {
  if (!window->isVisible() || QGuiApplication::platformName() != "xcb") return;
  QElapsedTimer waited;
  waited.start();
  // the window manager's answer is awaited, nothing else: no input, no timers' work of ours
  while (justAsked && !CoversWorkArea(window, normal) && waited.elapsed() < 1500)
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers, 50);
  if (!CoversWorkArea(window, normal)) TakeWorkArea(window, normal);
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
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
  QRect g = NormalBounds();
  if (fFullScreen && fWindowPlacement.isValid()) g = fWindowPlacement;
  if (!g.isValid()) g = geometry();
  SaveBounds(bounds, TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height()), true);
  if (fFullScreen ? fFullScreenWasMaximized : isMaximized()) bounds->SetBoolAttr("maximized", true);
  if (fFullScreen) bounds->SetBoolAttr("fullscreen", true);
  if (fToolbarManager) fToolbarManager->Save(desktop->EnsureChild("Bars"));
  SaveSchemes(desktop);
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
    QRect g = fFullScreen && fWindowPlacement.isValid() ? fWindowPlacement : NormalBounds();
    if (!g.isValid()) g = geometry();
    TRect r(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
    LoadBounds(bounds, r, true);
    // a rectangle on a monitor that is gone opens on the nearest one
    r = FitIntoWorkArea(r);
    const bool maximized = bounds->GetBoolAttr("maximized", false);
    const bool fullScreen = bounds->GetBoolAttr("fullscreen", false);
    // the placement is applied to the window as it is normally shown: full-screen mode comes after
    if (fFullScreen) SetFullScreenMode(false);
    PlaceMainWindow(ToQRect(r), maximized);
    if (fullScreen) SetFullScreenMode(true);
  }
  if (fToolbarManager) fToolbarManager->Load(desktop->SelectChild("Bars"));
  LoadSchemes(desktop);
  fMDIManager->Load(node, mdiNormal);
  LoadDialogs(node);
}

void TfmBaseMain::PlaceMainWindow(const QRect& normal, bool maximized) {
  QScreen* target = QGuiApplication::screenAt(normal.center());
  if (maximized && isMaximized() && isVisible() && (!target || target == screen())) {
    // maximised already where it belongs: the window stays as it is (a round trip through the window
    // manager would lay the desktop out at the normal size first), the rectangle is kept for later
    fLayoutNormal = normal;
    AwaitMaximized(this, normal, false);
    return;
  }
  fLayoutNormal = QRect();
  if (isMaximized()) setWindowState(windowState() & ~Qt::WindowMaximized);
  setGeometry(normal);
  if (!maximized) return;
  setWindowState(windowState() | Qt::WindowMaximized);
  fLayoutNormal = normal;
  AwaitMaximized(this, normal, true);
}

void TfmBaseMain::CheckMaximized() {
  if (isMaximized() && isVisible() && !fFullScreen && QGuiApplication::platformName() == "xcb" &&
      !CoversWorkArea(this, NormalBounds()))
    TakeWorkArea(this, NormalBounds());
}

QRect TfmBaseMain::NormalBounds() const {
  if (isMaximized() && fLayoutNormal.isValid()) return fLayoutNormal;
  return isMaximized() || isMinimized() ? normalGeometry() : geometry();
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
  // the user's windows go with the desktop they replace: asked first when there are any
  if (sender && !fMDIManager->Frames().empty()) {
    const std::string question =
        Format(Translator().Translate("Consts", "ReplaceDesktop", "Replace the current desktop with \"%s\"?"),
               {TVarRec(std::filesystem::path(dialog.FileName).filename().string())});
    const std::string detail = Translator().Translate(
        "Consts", "ReplaceDesktopExp", "The windows of the current desktop are closed. Save it first to keep it.");
    if (MessageDlg(sender, question, mtConfirmation, {mrYes, mrNo}, 0, mrNo, nullptr, detail) != mrYes) return;
  }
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
