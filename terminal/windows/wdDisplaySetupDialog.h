#pragma once
// TdlgDisplaySetup: the "Properties" dialog of a data window. Its first page edits the window's title
// bar and its fonts and colours; descendants and the window add further pages. OK, Apply and Cancel;
// a template of the settings can be saved and loaded from here. SetupDisplay opens the window's own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "base/wdBaseDialog.h"
#include "base/wdBaseFrame.h"
#include "controls/controls/MDI.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QHBoxLayout;
class QVBoxLayout;
class TCustomCaptionPanel;
class TPanelHeader;
class TfrBaseDisplay;
class TfrStyleScheme;

// What changed since the last setup (fModified).
enum : int {
  dscTitle = 1,
  dscTableStyles = 2,
  dscExtraPage = 4,
  dscStyleFrame = 8,
  dscColumns = 16,
  dscContextMenu = 32,
};

class TdlgDisplaySetup : public TdlgBase, public IVornaPropertySheets, public TComponentInterface {
public:
  explicit TdlgDisplaySetup(QWidget* owner = nullptr);
  ~TdlgDisplaySetup() override;

  QTabWidget* Client;
  QWidget* Styles;
  QFrame* Preview;
  TCustomCaptionPanel* PreviewPane;
  QGroupBox *gbStyles, *gbTitle;
  TfrStyleScheme* StyleFrame;
  QRadioButton *rbTop, *rbLeft;
  QCheckBox *cbTiny, *cbShowTitle;
  QWidget* BottomPanel;
  // the row of the preview: the preview, the column of the title group (descendants add groups under
  // it or further columns to the row)
  QHBoxLayout* TopRow;
  QVBoxLayout* OptionsColumn;
  // The control the preview pane shows below its title.
  void SetPreviewContent(QWidget* Content);
  QPushButton *btOk, *btApply, *btCancel, *btSaveTemplate, *btLoadTemplate;

  // The last page name and style index, kept by each descendant for the whole process.
  virtual std::string GetLastPageName() = 0;
  virtual void SetLastPageName(const std::string& Name) = 0;
  virtual int GetLastStyleIndex() = 0;
  virtual void SetLastStyleIndex(int Index) = 0;
  virtual void AssignDisplay(TfrBaseDisplay* Display);
  TfrBaseDisplay* Display() const { return fDisplay; }

  void Setup();
  void Store();
  void Changed(int Flags);
  void BeginChanges() { ++fIsLocked; }
  void LeaveChanges() { --fIsLocked; }
  bool Locked() const { return fIsLocked > 0; }
  void SaveHeader(TPanelHeader& Header);
  void SaveStyleIndex();
  void RestoreStyleIndex();
  virtual void UpdateLoadAction();
  void ApplyClick();
  void TitleClick(QWidget* Sender);
  void SaveTemplateClick();
  void LoadTemplateClick();
  // The templates dialog over the window, in save or list mode; applying one sets this dialog up again.
  void RunTemplates(bool SaveMode);
  int ChangeNo() const { return fChangeNo; }
  int Modified() const { return fModified; }
  std::string fPageName;
  bool FirstTime = false;
  bool ReloadStyles = false;

  // IVornaPropertySheets
  void AddCustomSheet(const std::string& Caption, const std::string& Name, QWidget* Control) override;
  void CustomSheetChanged() override { Changed(dscExtraPage); }
  // The page of that objectName, or null.
  QWidget* PageByName(const std::string& Name) const;
  std::string ActivePageName() const;
  // What a window is asked about a page: the control it added there, else the page itself.
  QWidget* SheetControl(QWidget* Page) const;

protected:
  // A button of the dialog named as its component.
  static QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Text);
  // ShowSetup runs once a modal run: as the dialog shows, or from PrepareModal where the answer hook
  // sees it unshown (a hook that shows it then does not set it up again).
  void FormShow() final;
  void PrepareModal() override;
  void FormClose() override;
  void hideEvent(QHideEvent* event) override;
  // What the dialog does before it is seen: the window's extra pages; descendants set up their pages.
  virtual void ShowSetup();
  virtual void SpecificSetup() { UpdateLoadAction(); }
  virtual void SpecificStore() {}
  // The title controls from a header (shown, position, tiny), then the preview takes them.
  void LoadHeader(const TPanelHeader& Header);
  // The preview's background takes the colour of the active desktop board.
  void PaintPreviewInBoardColor();
  // Moves the focus to the first control of the active page.
  void FocusActivePage();
  // The sheets of the last show's extra pages go (their controls were given back on close).
  void RemoveCustomSheets();
  TfrBaseDisplay* fDisplay = nullptr;
  int fIsLocked = 0;
  int fChangeNo = 0;
  int fModified = 0;
  std::vector<QWidget*> fCustomSheets;
  std::vector<QPointer<QWidget>> fCustomControls; // beside fCustomSheets

private:
  void SetUpOnce();
  bool fSetUp = false; // ShowSetup ran for this run
};

// Opens the window's setup dialog (GetSetupClass) on the named page; nothing for a window without one.
void SetupDisplay(QWidget* Child, const std::string& PageName);
