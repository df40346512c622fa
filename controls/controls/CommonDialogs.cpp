/*
 * Runs Qt's file dialog as an open or save dialog and as a folder browser. Both Execute methods
 * copy the object's fields into a QFileDialog on the stack, run it through Run, and write the
 * choice back only when it is accepted. A hook, if set, takes the place of the modal loop. The
 * file dialog remembers the last chosen folder for the whole process, and the browser publishes
 * its dialog in fHandle while Execute runs, so that event handlers can change the selection,
 * status text and OK button.
 */
#include "controls/controls/CommonDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/vcl/MainForm.h"

namespace {
TFileDialogHook& Hook() {
  static TFileDialogHook h;
  return h;
}
bool gNative = true;

// The folder of the file last chosen in a file dialog of this process; the home folder before any.
QString& LastFolder() {
  static QString folder;
  return folder;
}

// The remembered folder may have been deleted since, so it is tested again; then Documents under
// the home folder is tried, then the home folder itself.
QString StartFolder() {
  if (!LastFolder().isEmpty() && QDir(LastFolder()).exists()) return LastFolder();
  const QString documents = QDir::home().filePath("Documents");
  return QDir(documents).exists() ? documents : QDir::homePath();
}

int Run(QFileDialog& d) {
  if (Hook()) return Hook()(d);
  return d.exec();
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// "Text|*.txt|All|*" as Qt's filters ("Text (*.txt)"); a name that shows its patterns already keeps
// them once ("Text (*.txt)|*.txt").
QStringList Filters(const std::string& filter) {
  // Parts are read in pairs, so an empty filter gives an empty list and an unpaired last part is
  // dropped. Semicolons become the spaces Qt expects: "Images|*.png;*.jpg" gives "Images (*.png
  // *.jpg)".
  QStringList parts = Q(filter).split('|'), out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = "(" + QString(parts[i + 1]).replace(';', ' ') + ")";
    out << (parts[i].endsWith(patterns) ? parts[i] : parts[i] + " " + patterns);
  }
  return out;
}
} // namespace

void SetFileDialogHook(TFileDialogHook hook) {
  Hook() = std::move(hook);
}

void SetNativeFileDialogs(bool on) {
  gNative = on;
}

QWidget* TVornaFileDialog::OwnerWindow() const {
  if (fPopupParent) return fPopupParent->window();
  return MainForm();
}

bool TVornaFileDialog::Execute() {
  QFileDialog d(OwnerWindow());
  // Window modality blocks only the parent's windows, so without a parent the whole application is
  // blocked instead.
  d.setWindowModality(d.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  // A hook also forces Qt's own dialog, so the hook works on real child widgets.
  d.setOption(QFileDialog::DontUseNativeDialog, !gNative || bool(Hook()));
  d.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (Saving())
    d.setFileMode(QFileDialog::AnyFile);
  else
    d.setFileMode((Options & OpenOption(ofAllowMultiSelect)) ? QFileDialog::ExistingFiles
                                                             : QFileDialog::ExistingFile);
  d.setOption(QFileDialog::DontConfirmOverwrite, !(Options & OpenOption(ofOverwritePrompt)));
  d.setOption(QFileDialog::ReadOnly, Options & OpenOption(ofReadOnly));
  if (!Title.empty()) d.setWindowTitle(Q(Title));
  if (!DefaultExt.empty()) d.setDefaultSuffix(Q(DefaultExt));
  QStringList filters = Filters(Filter);
  if (!filters.isEmpty()) {
    d.setNameFilters(filters);
    // FilterIndex counts from 1; a value outside the list leaves the dialog's own default
    // selected.
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) d.selectNameFilter(filters[FilterIndex - 1]);
  }
  QFileInfo fi(Q(FileName));
  // a bare file name is no folder: never the process's working folder, the last one chosen instead
  const bool namesFolder = FileName.find('/') != std::string::npos;
  if (!InitialDir.empty())
    d.setDirectory(Q(InitialDir));
  else if (namesFolder && fi.dir().exists())
    d.setDirectory(fi.absolutePath());
  else
    d.setDirectory(StartFolder());
  if (!FileName.empty()) d.selectFile(fi.fileName());
  // Up to here no field has been written, so a cancelled dialog leaves FileName, Files and
  // FilterIndex as they were.
  if (Run(d) != QDialog::Accepted) return false;
  QStringList files = d.selectedFiles();
  if (files.isEmpty()) return false;
  LastFolder() = QFileInfo(files.front()).absolutePath();
  Files.clear();
  for (const QString& f : files)
    Files.push_back(f.toStdString());
  FileName = Files.front();
  // Back to counting from 1: the second filter has list index 1 and gives 2. A filter not found
  // gives -1 + 1 = 0, which the next line raises to 1.
  FilterIndex = int(filters.indexOf(d.selectedNameFilter())) + 1;
  if (FilterIndex < 1) FilterIndex = 1;
  return true;
}

uint32_t BrowseFlags(TBrowseOptions options) {
  // Entry n is the flag for option bit n. The values double up to 1024 at bit 10, then skip 2048,
  // so bit 11 gives 4096: options with bits 0 and 11 set yield 1 + 4096 = 4097.
  static const uint32_t flags[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096, 8192, 16384, 32768};
  uint32_t out = 0;
  for (int i = 0; i < 15; ++i)
    if (options & (1u << i)) out |= flags[i];
  return out;
}

std::string TVornaBrowseDialog::StripTrailingSlash(const std::string& path) {
  std::string s = path;
  // Stops at one character so that "/" stays the root; "/a//" becomes "/a".
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

bool TVornaBrowseDialog::Execute() {
  return Execute(MainForm());
}

bool TVornaBrowseDialog::Execute(QWidget* parentWnd) {
  // This happens before the dialog runs, so a Folder that does not exist ends up empty even if the
  // user cancels.
  if (!QFileInfo(Q(Folder)).isDir()) Folder.clear();
  QFileDialog d(parentWnd ? parentWnd->window() : nullptr);
  d.setObjectName("BrowseDialog");
  d.setWindowModality(d.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  // A root folder needs Qt's own dialog too, since the sidebar and the jump back to the root are
  // set up on it.
  d.setOption(QFileDialog::DontUseNativeDialog, !gNative || bool(Hook()) || !RootDir.empty());
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, !(Options & BrowseOption(bfBrowseIncludeFiles)));
  d.setOption(QFileDialog::ReadOnly, Options & BrowseOption(bfNoNewFolderButton));
  if (!Title.empty()) d.setWindowTitle(Q(Title));

  QString root = RootDir.empty() ? QString() : QDir::cleanPath(QFileInfo(Q(RootDir)).absoluteFilePath());
  auto inside = [root](const QString& p) {
    if (root.isEmpty()) return true;
    QString c = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    // The slash is added so that root "/data" admits "/data/x" but not "/database"; a root of "/"
    // already ends with one.
    return c == root || c.startsWith(root.endsWith('/') ? root : root + '/');
  };
  if (!root.isEmpty()) {
    d.setSidebarUrls({QUrl::fromLocalFile(root)});
    d.setDirectory(root);
    QObject::connect(&d, &QFileDialog::directoryEntered, &d, [&d, root, inside](const QString& p) {
      if (!inside(p)) d.setDirectory(root); // the top is not left
    });
  }
  // With a trailing slash QFileInfo would take the folder itself as the path and leave the name
  // empty; stripped, "/a/b" opens "/a" with "b" selected below.
  Folder = StripTrailingSlash(Folder);
  QObject::connect(&d, &QFileDialog::currentChanged, &d, [this](const QString& p) {
    if (OnSelChanged) OnSelChanged(this, p.toStdString());
  });
  fHandle = &d;
  // Declared after the dialog and so destroyed before it: fHandle is null again on every return or
  // exception, and never points at a dead dialog.
  struct Clear {
    QFileDialog*& h;
    ~Clear() { h = nullptr; }
  } clear{fHandle};

  // the browser's initialisation: selection, status text, then the event
  if (!Folder.empty() && inside(Q(Folder))) {
    QFileInfo fi(Q(Folder));
    d.setDirectory(fi.absolutePath());
    d.selectFile(fi.absoluteFilePath());
  }
  if (!StatusText.empty()) SetStatusText(StatusText);
  // fHandle is already set and the status text placed, so the handler may call SetSelection,
  // SetStatusText or EnableOk and its values win.
  if (OnInitialized) OnInitialized(this);

  if (Run(d) != QDialog::Accepted) return false;
  QStringList files = d.selectedFiles();
  if (files.isEmpty()) return false;
  QString chosen = files.front();
  QFileInfo fi(chosen);
  // A file can be picked when files are shown, and a path outside the root can be typed. Either is
  // refused with false; the event is sent only with bfValidate.
  if (!fi.isDir() || !inside(chosen)) {
    if (OnValidateFailed && (Options & BrowseOption(bfValidate)))
      OnValidateFailed(this, chosen.toStdString());
    return false;
  }
  Folder = StripTrailingSlash(QDir::cleanPath(fi.absoluteFilePath()).toStdString());
  return true;
}

void TVornaBrowseDialog::EnableOk(bool enable) {
  if (!fHandle) return;
  // The accepting button may be Open or Ok, so both are tried; a dialog without a button box is
  // left alone.
  if (auto* box = fHandle->findChild<QDialogButtonBox*>())
    if (QPushButton* ok = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)
                                                              : box->button(QDialogButtonBox::Ok))
      ok->setEnabled(enable);
}

void TVornaBrowseDialog::SetSelection(const std::string& path) {
  if (!fHandle) return;
  QFileInfo fi(Q(path));
  fHandle->setDirectory(fi.absolutePath());
  fHandle->selectFile(fi.absoluteFilePath());
}

void TVornaBrowseDialog::SetStatusText(const std::string& text) {
  if (!fHandle) return;
  // The label is found again by its object name, so later calls change its text instead of adding
  // another row below the grid.
  auto* label = fHandle->findChild<QLabel*>("StatusText");
  if (!label) {
    auto* grid = qobject_cast<QGridLayout*>(fHandle->layout());
    if (!grid) return; // the desktop's dialog has no place for it
    label = new QLabel(fHandle);
    label->setObjectName("StatusText");
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
  }
  label->setText(Q(text));
}
