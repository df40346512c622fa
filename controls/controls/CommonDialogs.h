#pragma once
// File-open, file-save and folder-browse dialogs over QFileDialog, modal to a given form or to the
// application's main form. The desktop's own dialog is used where Qt offers one; tests take Qt's own and
// answer it through the hook.
#include <functional>
#include <string>
#include <vector>

#include <QPointer>

class QFileDialog;
class QWidget;

// Open and save options (the ones with a meaning here; the rest are accepted and kept).
enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden
};
using TOpenOptions = uint32_t; // bit n: option n
constexpr TOpenOptions OpenOption(TOpenOption o) {
  return TOpenOptions(1u << o);
}

// Tests: replaces exec() of every dialog; gets the prepared dialog, returns QDialog::Accepted or Rejected.
using TFileDialogHook = std::function<int(QFileDialog& dialog)>;
void SetFileDialogHook(TFileDialogHook hook);
// Whether the desktop's dialog may be used (on by default; off while a hook is set).
void SetNativeFileDialogs(bool on);

class TVornaFileDialog {
public:
  virtual ~TVornaFileDialog() = default;
  QWidget* PopupParent() const { return fPopupParent; }
  void SetPopupParent(QWidget* w) { fPopupParent = w; }
  // The owner: the popup parent, else the main form, else none.
  QWidget* OwnerWindow() const;
  bool Execute();

  std::string Title, FileName, InitialDir, DefaultExt;
  // "Text files|*.txt|All files|*" pairs.
  std::string Filter;
  int FilterIndex = 1;
  TOpenOptions Options = 0;
  std::vector<std::string> Files;

protected:
  virtual bool Saving() const = 0;

private:
  QPointer<QWidget> fPopupParent;
};

class TVornaOpenDialog : public TVornaFileDialog {
public:
  TVornaOpenDialog() {
    Options = OpenOption(ofHideReadOnly) | OpenOption(ofFileMustExist) | OpenOption(ofEnableSizing);
  }

protected:
  bool Saving() const override { return false; }
};

class TVornaSaveDialog : public TVornaFileDialog {
public:
  TVornaSaveDialog() {
    Options = OpenOption(ofOverwritePrompt) | OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) |
              OpenOption(ofEnableSizing);
  }

protected:
  bool Saving() const override { return true; }
};

// The shell's browse flags, in their order; bit values as the flags' own.
enum TBrowseOption {
  bfReturnOnlyFSDirs,
  bfDontGoBelowDomain,
  bfStatusText,
  bfReturnFSAncestors,
  bfEditBox,
  bfValidate,
  bfNewDialogStyle,
  bfBrowseIncludeURLs,
  bfUAHint,
  bfNoNewFolderButton,
  bfNoTranslateTargets,
  bfBrowseForComputer,
  bfBrowseForPrinter,
  bfBrowseIncludeFiles,
  bfShareable
};
using TBrowseOptions = uint16_t; // bit n: option n
constexpr TBrowseOptions BrowseOption(TBrowseOption o) {
  return TBrowseOptions(1u << o);
}
// The BIF_ flags of a set.
uint32_t BrowseFlags(TBrowseOptions options);

class TVornaBrowseDialog {
public:
  using TNotifyEvent = std::function<void(TVornaBrowseDialog* sender)>;
  using TSelChangedEvent = std::function<void(TVornaBrowseDialog* sender, const std::string& selection)>;
  using TValidateFailedEvent =
      std::function<void(TVornaBrowseDialog* sender, const std::string& invalidName)>;

  // Modal to the main form (none without one).
  bool Execute();
  bool Execute(QWidget* parentWnd);
  // While open: enable the OK button, select a folder, show the status text.
  void EnableOk(bool enable);
  void SetSelection(const std::string& path);
  void SetStatusText(const std::string& text);
  // The dialog while it is open, else null.
  QFileDialog* Handle() const { return fHandle; }

  // Without a trailing "/" ("/" itself stays).
  static std::string StripTrailingSlash(const std::string& path);

  std::string Folder, Title, StatusText, RootDir;
  TBrowseOptions Options = BrowseOption(bfReturnOnlyFSDirs) | BrowseOption(bfNewDialogStyle);
  TNotifyEvent OnInitialized;
  TSelChangedEvent OnSelChanged;
  TValidateFailedEvent OnValidateFailed;

private:
  QFileDialog* fHandle = nullptr;
};
