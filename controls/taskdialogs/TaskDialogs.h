#pragma once
// Task dialogs: every message box, question and text prompt of the system is one form, TTaskDialog (a
// TVornaForm named "TTaskDialog"), laid out as a system task dialog: a content pane with an icon, a main
// instruction and content text and optional parameter controls; a command pane with a "More options"
// toggle or a check box and a row of buttons; an optional footnote pane. TaskDialog does everything,
// MessageDlg shows a message of a kind, InputQuery asks for one line of text. Texts of the dialog's own
// controls come from the translator, section "Dialog_Default_Constants".
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QPixmap>

#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/DialogParams.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

enum TMsgDlgTypeEx : int {
  mtCustom = 0,
  mtWarning = 1,
  mtError = 2,
  mtInformation = 3,
  mtConfirmation = 4,
  mtDoubleConfirm = 5,
};

// Bit 16 of a button identifier asks for the elevation shield (Linux has none: it is only masked off).
constexpr int ShieldButtonFlag = 0x10000;

// The caption used when a call gives none (the main window sets the application title); initially empty.
extern std::string TaskDialogDefaultCaption;
// Whether a dialog opened over a form that is not modal takes the main form as its popup parent.
extern bool TaskDialogModalPopupParent;

// The icon argument: a kind ordinal 0..5, or a picture of the caller.
struct TDialogIcon {
  TDialogIcon(int kind = mtCustom) : Kind(kind) {}
  TDialogIcon(TMsgDlgTypeEx kind) : Kind(kind) {}
  TDialogIcon(QPixmap picture) : Picture(std::move(picture)), IsGraphic(!Picture.isNull()) {}
  int Kind = mtCustom;
  QPixmap Picture;
  bool IsGraphic = false;
};

// Shows a task dialog modally and returns the modal result it closed with. The dialog owns the two
// parameter trees. Raises EArgumentException for an empty button list.
int TaskDialog(QWidget* owner, const std::string& caption, const std::string& content,
               const std::vector<int>& buttons, const std::vector<std::string>& customCaptions = {},
               TDialogParameter* visibleParams = nullptr, TDialogParameter* moreParams = nullptr,
               const std::string& mainInstruction = {}, const std::string& footnote = {},
               const TDialogIcon& icon = {}, bool* checkBox = nullptr, int helpContext = 0,
               int defaultButton = 0, const QPixmap* footnoteIcon = nullptr);
int TaskDialog(const std::string& caption, const std::string& content, const std::vector<int>& buttons,
               const std::vector<std::string>& customCaptions = {}, TDialogParameter* visibleParams = nullptr,
               TDialogParameter* moreParams = nullptr, const std::string& mainInstruction = {},
               const std::string& footnote = {}, const TDialogIcon& icon = {}, bool* checkBox = nullptr,
               int helpContext = 0, int defaultButton = 0, const QPixmap* footnoteIcon = nullptr);

// The message as main instruction, the details as content text, the kind's icon.
int MessageDlg(QWidget* owner, const std::string& message, TMsgDlgTypeEx kind,
               const std::vector<int>& buttons, int helpContext = 0, int defaultButton = 0,
               bool* checkBox = nullptr, const std::string& details = {});
// One line of at most 64 characters, not empty or blank; true on OK, and Value then holds the text.
bool InputQuery(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& value);

// The standard caption of a button identifier ("0x%x" for one without a text).
std::string ButtonCaption(int id);
// Position of the first button whose identifier (without the shield bit) is Id; -1 when none.
int IndexOfButton(int id, const std::vector<int>& buttons);
// IndexOfButton of the first member of List that is among the buttons; -1 when none is.
int IndexOfAnyButton(const std::vector<int>& list, const std::vector<int>& buttons);
// Typography of the shown texts: quotes by language, em dashes, a blank after punctuation, doubled
// ampersands, white space runs collapsed; long words broken (counts code points).
std::string Typographize(const std::string& text, bool english, int maxLength = 60);
std::string BreakLongWords(const std::string& text, int maxLength = 60);
// The platform's MulDiv: a × b ÷ c rounded half away from zero.
int MulDiv(int a, int b, int c);

// Picture helpers. A shared system icon by number (32513 error, 32514 question, 32515 warning, 32516
// information) or by theme name, shown in the image at its size; false when there is no such icon.
bool ImageFromIcon(QLabel* image, const std::string& iconName);
// The icon drawn into the image at its size.
void ImageFromIcon(QLabel* image, const QIcon& icon);
// The icon drawn into the bitmap at the bitmap's size (32 x 32 when it has none).
void BitmapFromIcon(TBitmap& bitmap, const QIcon& icon);

// The pictures of the dialogs, loaded once from the Qt resources "FOOTNOTE" and "SHOWHIDE".
class TTaskDialogImages {
public:
  QPixmap FootnoteIcon();
  // Image 0: the collapsed toggle, image 1: the expanded one.
  QPixmap ShowHideImage(int index);

private:
  QPixmap fFootnote;
  QPixmap fShowHide;
};

class TTaskDialog : public TVornaForm {
public:
  TTaskDialog(QWidget* owner, QWidget* popupParent, bool alarmMode);
  ~TTaskDialog() override;

  // The task dialog's controls (component names as objectNames).
  QWidget* ContentPane;
  QLabel* MainIcon;
  QLabel* MainInstruction;
  QLabel* ContentText;
  QWidget* pAlwaysVisibleParams;
  QWidget* CommandPane;
  QFrame* CommandLine;
  QToolButton* cbMore;
  QCheckBox* cbDntShowAgain;
  QWidget* panelForButtons;
  QWidget* FootnotePane;
  QFrame* FootnoteLine;
  QLabel* FootnoteIcon;
  QLabel* FootnoteText;

  const std::vector<QPushButton*>& Buttons() const { return fAllButtons; }
  QPushButton* ActiveButton() const { return fActiveButton; }
  QPushButton* CancelButtonOf() const { return fCancelButton; }
  int ParametersMinWidth();
  int MinWidthCausedByButtons();
  QWidget* pMore();
  int ButtonHeight() const { return fButtonHeight; }
  int SpaceBetweenButtons() const { return cSpaceBetweenButtons; }
  int DefMargin() const { return fDefMargin; }
  int PanelHeightStep() const { return fPanelHeightStep; }
  bool AlarmMode() const { return fAlarmMode; }
  bool Expanded() const { return fExpandedMore; }

  std::string GetFormText();
  void WriteToClipBoard(const std::string& text);
  // The toggle's click (the user's, or FromControl false for a programmatic one).
  void cbMoreClick(bool fromControl = true);
  void UpdateActions() override;
  // The measured extent of S in the control's font: one line with AWidth 0, else word-wrapped into AWidth
  // (height at least AHeight).
  TPoint FindoutReqTextExtent(QWidget* control, int aWidth, int aHeight, const std::string& s);
  // The footnote pane's height for a text height (steps of fPanelHeightStep, halves to even).
  static int FootnoteStepHeight(int textHeight, int step);

  static TTaskDialogImages& GetResources();

protected:
  void FormShow() override;
  void FormClose() override;
  void PrepareModal() override;
  void DescribeModal(TModalQuestion& question) override;
  void ApplyModalAnswer(TModalQuestion& question, int result) override;
  int CloseModalResult() const override;
  int SessionEndModalResult() const override;
  bool PreviewKey(QKeyEvent* event) override;
  bool HelpRequested() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend int TaskDialog(QWidget*, const std::string&, const std::string&, const std::vector<int>&,
                        const std::vector<std::string>&, TDialogParameter*, TDialogParameter*,
                        const std::string&, const std::string&, const TDialogIcon&, bool*, int, int,
                        const QPixmap*);
  void InitializeNewForm(QWidget* popupParent);
  void SetFormWidth(int width);
  void Realign();
  void MoveAllRight(int distance);
  void LayoutContent();
  void LayoutParameters(bool recalculate);
  void Reproportion();
  void RealignButtons();
  void ShowHelp();

  std::vector<QPushButton*> fAllButtons;
  std::unique_ptr<TDialogParameter> fDP;
  std::unique_ptr<TDialogParameter> fVDP;
  std::unique_ptr<TdpCustomizer> fCustomizer;
  QPushButton* fActiveButton = nullptr;
  QPushButton* fCancelButton = nullptr;
  int fVertNeedToExpand = 0;
  int fInitialContentTextHeight = 0;
  int fInitialFooterTextHeight = 0;
  int fPanelHeightStep = 0;
  int fButtonHeight = 0;
  QWidget* FpMore = nullptr;
  int fDefMargin = 0;
  TDialogIcon fMIcon;
  int cSpaceBetweenButtons = 0;
  bool fAlarmMode = false;
  bool fLaidOut = false;
  bool fExpandedMore = false;
  bool fHasMoreToggle = false;
  std::string fMainInstructionText; // as shown (typographised)
  std::string fContentTextText;
};

// Library start-up: registers the Russian and Ukrainian texts of the dialogs.
void InitializeTaskDialogs();
