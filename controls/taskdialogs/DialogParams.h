/*
 * Models the content area of a dialog as a tree of objects that report a minimum size, create
 * their widgets on a host, and may point at a caller's variable. The dialog first hands down the
 * owner form, then reads the minimum sizes to dimension its panes, then has the controls expanded,
 * and may fit widths again later. Containers implement the same calls and own their members
 * through unique pointers. The expanded flag decides at destruction whether a value goes back, so
 * bound variables must outlive the tree.
 */
#pragma once
// Dialog parameters: input and display controls that a task dialog lays out in its content area, bound
// to the caller's variables. A caller builds a tree of TDialogParameter objects and hands the root to
// the dialog, which owns it; freeing a parameter writes its value back, but only while it is editable and
// still expanded (its controls exist and the dialog was not cancelled).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "platform/rtl/DateTime.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "platform/vcl/ControlTypes.h"
// Chosen when a TdpDateTime is built; it also sets the width reserved for the picker, 100 pixels
// for a date and 80 for a time.
enum TDateTimeKind { dtkDate, dtkTime };

// The dialog sizes, expands, queries and frees its parameters through this interface, so
// destruction has to go through the virtual destructor. A derived kind must supply the two minimum
// sizes; everything else has a default.
class TDialogParameter {
public:
  TDialogParameter() = default;
  // Not copyable, because a copy would be bound to the same variable and could write it a second
  // time when freed.
  TDialogParameter(const TDialogParameter&) = delete;
  TDialogParameter& operator=(const TDialogParameter&) = delete;
  virtual ~TDialogParameter() = default;

  bool Expanded() const { return FExpanded; }
  // Touches this object's flag only. ClearExpanded is the virtual one that a container overrides
  // to reach its members.
  void SetExpanded(bool value) { FExpanded = value; }
  // Clears the expanded flag of this parameter and of every member (a cancelled dialog writes nothing).
  virtual void ClearExpanded() { FExpanded = false; }
  int MinHeight() { return GetMinHeight(); }
  int MinWidth() { return GetMinWidth(); }
  QWidget* OwnerForm() const { return FOwnerForm; }
  bool Editable() const { return FEditable; }
  QWidget* TargetControl() const { return FTargetControl; }

  // Both sizes are in pixels. The dialog asks for them before the controls are expanded, so an
  // override must not depend on its widgets existing.
  virtual int GetMinHeight() = 0;
  virtual int GetMinWidth() = 0;
  // Virtual so that a container can pass the form on. Set it before any text is measured, since
  // TextExtent gives (0, 0) without a form.
  virtual void SetOwnerForm(QWidget* form) { FOwnerForm = form; }
  // Fits the control's width to its host again.
  virtual void RecalcWidth();
  // The text of the dialog's Ctrl+C copy.
  virtual std::string ToText();
  // Creates the controls on Host at Pos (advancing it), AvailableHeight high, Margin from the left.
  virtual void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin);
  // Null means nothing here takes the focus, and the dialog then focuses its active button. When
  // this is a line edit, the dialog also uses it to describe and to answer a modal question.
  virtual QWidget* FocusableControl() { return nullptr; }
  // The dialog keeps its active button disabled while this returns false.
  virtual bool InputAllowed() { return true; }

  // Widest line and summed line heights of a text in the owner form's font; (0, 0) without a form.
  TSize TextExtent(const std::string& text) const;
  // The nearest TVornaForm-or-window a control lies on.
  static QWidget* GetParentForm(QWidget* control);

protected:
  // Common placement of leaf kinds: takes Control (made with Host as parent) as target, gives it the
  // designated text and places it.
  QWidget* ExpandControlsOnEx(QWidget* control, QWidget* host, int availableHeight, int& pos, int margin);
  // The test for storing a value on destruction. A read-only parameter fails it, and so does one
  // whose flag was cleared by a cancelled dialog.
  bool CanWriteBack() const { return FEditable && FExpanded; }

  QWidget* FOwnerForm = nullptr;
  bool FEditable = false;
  bool FExpanded = false;
  // Qt sets this guarded pointer to null when the widget is deleted first, for example together
  // with its host, so test it before use.
  QPointer<QWidget> FTargetControl;
  const std::string* FStr = nullptr;
  int FL_RMargins = 0;
};

using TDialogParameters = std::vector<TDialogParameter*>; // handed over: the container owns them

class TdpEdit : public TDialogParameter {
public:
  TdpEdit(std::string* value, bool editable, int maxLength = 0, bool emptyOk = true);
  explicit TdpEdit(const std::string& text);
  ~TdpEdit() override;
  int GetMinHeight() override { return 21; }
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  QWidget* FocusableControl() override;
  bool InputAllowed() override;
  QLineEdit* Edit() const { return fEdit; }

private:
  QPointer<QLineEdit> fEdit;
  // Null by default, because the constructor that takes only a text is given no variable to bind.
  std::string* fValue = nullptr;
  std::string fTempStr;
  int fMaxLength = 0;
  bool fEmptyOk = true;
};

class TdpMemo : public TDialogParameter {
public:
  TdpMemo(std::string* value, bool editable, bool wordWrap);
  TdpMemo(const std::string& text, bool wordWrap);
  ~TdpMemo() override;
  int GetMinHeight() override;
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  QPlainTextEdit* Memo() const { return fMemo; }

private:
  QPointer<QPlainTextEdit> fMemo;
  std::string* fValue = nullptr;
  std::string fTempStr;
  // Has no default value, so each constructor must set it.
  bool fWordWrap;
};

// Holds two widgets, a label and an edit, while the base class keeps a single target control;
// width changes therefore need an override of their own.
class TdpLabeledEdit : public TDialogParameter {
public:
  TdpLabeledEdit(std::string* value, std::string labelCaption, bool editable);
  ~TdpLabeledEdit() override;
  int GetMinHeight() override { return 21; }
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  void RecalcWidth() override;
  std::string ToText() override;
  QLineEdit* Edit() const { return lbEdit; }
  QLabel* Label() const { return fLabel; }
  static constexpr int LabelSpacing = 3;

private:
  QPointer<QLineEdit> lbEdit;
  QPointer<QLabel> fLabel;
  std::string* fValue;
  std::string FLCaption;
  int FLabelX = 0;
};

// FState points into the caller's data and is not owned. It must stay valid until this object is
// freed, because that is when the value is stored.
class TdpCheckbox : public TDialogParameter {
public:
  TdpCheckbox(std::string caption, bool* state, bool editable);
  ~TdpCheckbox() override;
  int GetMinHeight() override { return 15; }
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override;
  QCheckBox* CheckBox() const { return fCheckBox; }

private:
  QPointer<QCheckBox> fCheckBox;
  bool* FState;
  std::string FCaption;
};

// The choice is exchanged as an index into the items, not as text, so reordering the items changes
// the meaning of an index the caller has saved.
class TdpRadioGroup : public TDialogParameter {
public:
  TdpRadioGroup(std::string caption, const std::string& items, int* index, bool editable, int columns = 1);
  ~TdpRadioGroup() override;
  int GetMinHeight() override;
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override;
  QGroupBox* RadioGroup() const { return fGroup; }
  int ItemIndex() const;

private:
  QPointer<QGroupBox> fGroup;
  int* FState;
  std::string FCaption;
  std::vector<std::string> FStrings;
  int FColumns;
};

// The minimum height stays at 70 pixels whatever the number of items, so a long list may have to
// scroll.
class TdpListBox : public TDialogParameter {
public:
  TdpListBox(const std::string& items, int* index, bool endsWithDoubleClick, bool editable);
  ~TdpListBox() override;
  int GetMinHeight() override { return 70; }
  int GetMinWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override;
  QListWidget* ListBox() const { return FListBox; }

private:
  QPointer<QListWidget> FListBox;
  std::string FText;
  std::vector<std::string> FStrings;
  int* IIndex;
  bool FCanResult;
};

class TdpComboBox : public TDialogParameter {
public:
  TdpComboBox(const std::string& items, std::string initialText, int* index, bool editable);
  ~TdpComboBox() override;
  int GetMinHeight() override { return 21; }
  int GetMinWidth() override { return 150; }
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override;
  QComboBox* ComboBox() const { return FComboBox; }

private:
  QPointer<QComboBox> FComboBox;
  std::string FText;
  std::string FLCaption;
  std::vector<std::string> FStrings;
  int* FIndex;
};

// ToText returns an empty string, so the chosen date or time does not appear in the text copied
// with Ctrl+C.
class TdpDateTime : public TDialogParameter {
public:
  TdpDateTime(TDateTime* value, TDateTimeKind kind);
  ~TdpDateTime() override;
  int GetMinHeight() override { return 21; }
  int GetMinWidth() override { return fKind == dtkDate ? 100 : 80; }
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override { return {}; }
  QWidget* FocusableControl() override;
  QDateTimeEdit* Picker() const { return fPicker; }

private:
  QPointer<QDateTimeEdit> fPicker;
  TDateTime* fValue;
  TDateTimeKind fKind;
};

class TdpLabel : public TDialogParameter {
public:
  explicit TdpLabel(std::string caption);
  int GetMinHeight() override { return 20; }
  int GetMinWidth() override { return 50; }
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override { return {}; }
  QLabel* Label() const { return FLabel; }

private:
  QPointer<QLabel> FLabel;
  std::string FCaption;
};

// The minimum of 300 by 100 pixels does not depend on the lines. Since a run of tabs separates
// like one, an empty field cannot be expressed: "a\t\tb" has the two fields a and b.
class TdpListView : public TDialogParameter {
public:
  // Lines: tab-separated, the first one the column headers; not owned, it must outlive the dialog.
  TdpListView(const std::vector<std::string>* lines, std::vector<TAlignment> alignments = {});
  int GetMinHeight() override { return 100; }
  int GetMinWidth() override { return 300; }
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  std::string ToText() override;
  QTreeWidget* ListView() const { return FListView; }
  int ColumnCount() const { return FColumnCount; }
  // The fields of a line: runs of tabs separate like one.
  static std::vector<std::string> SplitFields(const std::string& line);

private:
  QPointer<QTreeWidget> FListView;
  const std::vector<std::string>* FStrings;
  std::string FTxt;
  int FColumnCount = 0;
  std::vector<TAlignment> FAlign;
};

class TdpSpacer : public TDialogParameter {
public:
  int GetMinHeight() override { return 8; }
  int GetMinWidth() override { return 8; }
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  void RecalcWidth() override {}
  std::string ToText() override { return {}; }
};

// Font settings of a customised task dialog.
class TFontCustomizer {
public:
  TFontCustomizer(TFontStyles style, int size);
  TFontCustomizer(TColor color, TFontStyles style, int size);
  // Size and colour when specified, the style always.
  void Update(QWidget* control) const;
  int fFontSize = 0;
  TColor fFontColor = clBlack;
  TFontStyles fFontStyle = 0;
  bool fSizeSpecified = false;
  bool fColorSpecified = false;
};
// The result is meant for MainInstFont or BodyTextFont of a TdpCustomizer, which take ownership.
// Leaving one of those null keeps the dialog's own font for that part.
std::unique_ptr<TFontCustomizer> CustomFont(TFontStyles style, int size = -1);
std::unique_ptr<TFontCustomizer> CustomFont(TColor color, TFontStyles style, int size = -1);

// Settings for the dialog instead of controls.
class TdpCustomizer : public TDialogParameter {
public:
  // Passed to TaskDialog as the "more" parameters, where its type is recognised and the dialog is
  // treated as having no expandable part. The width is that of the whole form. The height includes
  // the visible command and footnote panes, and the content pane gets the rest: 300 with two panes
  // of 41 leaves 218.
  TdpCustomizer(int dialogWidth, int dialogHeight);
  int GetMinHeight() override { return 0; }
  int GetMinWidth() override { return 0; }
  void ExpandControlsOn(QWidget*, int, int&, int) override {}
  void RecalcWidth() override {}
  std::string ToText() override { return {}; }

  TColor Color = clWindow;
  TAlignment Alignment = taLeftJustify;
  int DialogWidth;
  int DialogHeight;
  std::unique_ptr<TFontCustomizer> MainInstFont;
  std::unique_ptr<TFontCustomizer> BodyTextFont;
};

// Takes ownership of the pointers it is given, so the caller must not free them. Destroying the
// array destroys the members, and each member stores its own value at that moment.
class TDialogParameterArray : public TDialogParameter {
public:
  explicit TDialogParameterArray(const TDialogParameters& children);
  ~TDialogParameterArray() override;
  int GetMinHeight() override;
  int GetMinWidth() override;
  void SetOwnerForm(QWidget* form) override;
  void RecalcWidth() override;
  std::string ToText() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  void ClearExpanded() override;
  int Count() const { return int(FCtrls.size()); }
  // Range-checked: at() throws std::out_of_range, also for a negative index, which becomes a huge
  // size_t. The array keeps ownership of the result.
  TDialogParameter* Items(int index) const { return FCtrls.at(size_t(index)).get(); }

protected:
  std::vector<std::unique_ptr<TDialogParameter>> FCtrls;
};

class TdpGroupBox : public TDialogParameterArray {
public:
  TdpGroupBox(std::string caption, const TDialogParameters& children);
  int GetMinHeight() override;
  int GetMinWidth() override;
  void RecalcWidth() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  QGroupBox* GroupBox() const { return FGroupBox; }

private:
  QPointer<QGroupBox> FGroupBox;
  std::string FCaption;
};

// The left column uses the inherited FCtrls and the right one RCtrls, so whatever walks the
// members must visit both lists. An inherited ClearExpanded would know only the left list, and a
// cancelled dialog could still write back the right column.
class TdpVerticalSplit : public TDialogParameterArray {
public:
  TdpVerticalSplit(double leftToRight, const TDialogParameters& left, const TDialogParameters& right);
  ~TdpVerticalSplit() override;
  int GetMinHeight() override;
  int GetMinWidth() override;
  void SetOwnerForm(QWidget* form) override;
  void RecalcWidth() override;
  std::string ToText() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  void ClearExpanded() override;
  // Counts the left column only; Right(row) throws std::out_of_range if the right column is
  // shorter.
  int RowCount() const { return int(FCtrls.size()); }
  TDialogParameter* Left(int row) const { return FCtrls.at(size_t(row)).get(); }
  TDialogParameter* Right(int row) const { return RCtrls.at(size_t(row)).get(); }
  QWidget* PanelLeft() const { return fPanelLeft; }
  QWidget* PanelRight() const { return fPanelRight; }

private:
  void PlacePanels(QWidget* host);
  QPointer<QWidget> fPanelLeft, fPanelRight;
  std::vector<std::unique_ptr<TDialogParameter>> RCtrls;
  double FLeftToRight;
  int fMargin = 0;
};

// Captions and members are paired by position, so a change of order in one needs the same change
// in the other.
class TdpTabControl : public TDialogParameterArray {
public:
  // Tabs: one caption line per member.
  TdpTabControl(const std::string& tabs, const TDialogParameters& members);
  int GetMinHeight() override;
  int GetMinWidth() override;
  void RecalcWidth() override;
  std::string ToText() override;
  void ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) override;
  QTabWidget* PageControl() const { return FPageControl; }

private:
  QPointer<QTabWidget> FPageControl;
  std::string FTabsText;
  std::vector<std::string> FTabs;
};

// Lines of a text (CR LF, LF or CR); a trailing line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text);
