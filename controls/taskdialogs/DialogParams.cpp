/*
 * Describes the contents of a dialog as parameter objects, each tying a caller's variable to a Qt
 * control. A parameter first reports the smallest size it needs, then ExpandControlsOn creates its
 * control at a running vertical position, and its destructor copies the control's state back to
 * the variable. Containers own their members and pass these steps on to them, so groups, split
 * panels and tab pages can be nested. The owner form has to be set before sizes are asked for,
 * since text is measured with its font. The variables handed in by pointer must outlive the
 * parameters, and ToText gives a plain text picture of the same contents.
 */
#include "controls/taskdialogs/DialogParams.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include "controls/forms/VornaForms.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

const char* const CRLF = "\r\n";

// Text is taken as UTF-8, the counterpart of the toStdString calls that write values back.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Only these kinds of control receive text; anything else is left as it is. QAbstractButton covers
// check boxes and radio buttons alike.
void SetControlText(QWidget* control, const std::string& text) {
  if (auto* e = qobject_cast<QLineEdit*>(control))
    e->setText(Q(text));
  else if (auto* m = qobject_cast<QPlainTextEdit*>(control))
    m->setPlainText(Q(text));
  else if (auto* b = qobject_cast<QAbstractButton*>(control))
    b->setText(Q(text));
  else if (auto* g = qobject_cast<QGroupBox*>(control))
    g->setTitle(Q(text));
  else if (auto* l = qobject_cast<QLabel*>(control))
    l->setText(Q(text));
}

int ScrollBarExtent() {
  return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

Qt::Alignment ToQt(TAlignment a) {
  switch (a) {
  case taRightJustify:
    return Qt::AlignRight | Qt::AlignVCenter;
  case taCenter:
    return Qt::AlignHCenter | Qt::AlignVCenter;
  default:
    return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QDateTime ToQDateTime(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TDateTime FromQDateTime(const QDateTime& v) {
  return EncodeDateTime(v.date().year(), v.date().month(), v.date().day(), v.time().hour(), v.time().minute(),
                        v.time().second(), v.time().msec());
}

} // namespace

// Accepts CR, LF and CRLF as one break each. Empty lines in the middle are kept, but a final break
// adds none: "a\r\n\nb\n" gives "a", "" and "b". An empty text gives no lines at all.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CRLF pair, which would otherwise count as a second, empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// --- base

TSize TDialogParameter::TextExtent(const std::string& text) const {
  if (!FOwnerForm || text.empty()) return {};
  QFontMetrics fm(FOwnerForm->font());
  TSize size;
  for (const std::string& line : SplitLines(text)) {
    size.cx = std::max(size.cx, fm.horizontalAdvance(Q(line)));
    size.cy += fm.height();
  }
  return size;
}

QWidget* TDialogParameter::GetParentForm(QWidget* control) {
  return control ? control->window() : nullptr;
}

// Stretches the control from its left edge to the parent's right edge: at x 16 in a parent 400
// wide it becomes 384 wide. It relies on the control having been moved into place first.
void TDialogParameter::RecalcWidth() {
  if (!FTargetControl || !FTargetControl->parentWidget()) return;
  FTargetControl->resize(FTargetControl->parentWidget()->width() - FTargetControl->x(),
                         FTargetControl->height());
}

std::string TDialogParameter::ToText() {
  return FStr ? *FStr + CRLF : std::string();
}

// For controls whose content is the parameter's text. FTargetControl has to be set before the
// placing step, which does nothing without it.
QWidget* TDialogParameter::ExpandControlsOnEx(QWidget* control, QWidget* host, int availableHeight, int& pos,
                                              int margin) {
  FL_RMargins = margin;
  FTargetControl = control;
  control->setParent(host);
  SetControlText(control, FStr ? *FStr : std::string());
  // The qualified name matters: a virtual call would land in the override that called this method
  // and never end.
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  return control;
}

// Places the existing FTargetControl and moves pos on to the next one: with pos 8 and a height of
// 21, the next control starts at 37. Overrides create their control, store it in FTargetControl
// and then call this.
void TDialogParameter::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  if (!FTargetControl) return;
  if (FTargetControl->parentWidget() != host) FTargetControl->setParent(host);
  FExpanded = true;
  FL_RMargins = margin;
  // A locked line edit becomes read-only, so its text can still be selected and copied; other
  // controls are disabled.
  if (auto* edit = qobject_cast<QLineEdit*>(FTargetControl.data()))
    edit->setReadOnly(!FEditable);
  else
    FTargetControl->setEnabled(FEditable);
  FTargetControl->move(margin, pos);
  pos += availableHeight + 8;
  FTargetControl->resize(FTargetControl->width(), availableHeight);
  RecalcWidth();
  // Needed because setParent hides a widget, and a child added to a visible parent stays hidden
  // until it is shown.
  FTargetControl->setVisible(true);
}

// --- edits

TdpEdit::TdpEdit(std::string* value, bool editable, int maxLength, bool emptyOk)
    : fValue(value), fMaxLength(maxLength), fEmptyOk(emptyOk) {
  FEditable = editable;
  FStr = value;
}

// Fixed text is copied into the object, so FStr stays valid for as long as the parameter lives.
TdpEdit::TdpEdit(const std::string& text) : fTempStr(text) {
  FStr = &fTempStr;
}

// Reads the text from the control, so an edit that was never expanded leaves the caller's string
// alone.
TdpEdit::~TdpEdit() {
  if (CanWriteBack() && fEdit && fValue) *fValue = fEdit->text().toStdString();
}

int TdpEdit::GetMinWidth() {
  return std::max(70, TextExtent(FStr ? *FStr : std::string()).cx);
}

void TdpEdit::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  fEdit = new QLineEdit(host);
  fEdit->setObjectName("Edit");
  ExpandControlsOnEx(fEdit, host, availableHeight, pos, margin);
  // Qt cuts text that is already longer: with a limit of 5, "abcdefg" becomes "abcde", and that is
  // what gets written back. Zero or less keeps Qt's own limit.
  if (fMaxLength > 0) fEdit->setMaxLength(fMaxLength);
}

// A locked edit offers no control for the focus.
QWidget* TdpEdit::FocusableControl() {
  return FEditable ? fEdit.data() : nullptr;
}

// When input is required, spaces and no-break spaces alone do not count. Before the control exists
// the answer is false, as there is nothing to check.
bool TdpEdit::InputAllowed() {
  if (!FEditable || fEmptyOk) return true;
  if (!fEdit) return false;
  for (QChar c : fEdit->text())
    if (c != QLatin1Char(' ') && c != QChar(0x00A0)) return true;
  return false;
}

TdpMemo::TdpMemo(std::string* value, bool editable, bool wordWrap) : fValue(value), fWordWrap(wordWrap) {
  FEditable = editable;
  FStr = value;
}

TdpMemo::TdpMemo(const std::string& text, bool wordWrap) : fTempStr(text), fWordWrap(wordWrap) {
  FStr = &fTempStr;
}

TdpMemo::~TdpMemo() {
  if (CanWriteBack() && fMemo && fValue) *fValue = fMemo->toPlainText().toStdString();
}

// Adds room for a horizontal scroll bar when the text nearly fills the widest memo. With a bar of
// 16, text 240 wide and 60 high gives 60 + 16 = 76, and 82 with the border. The result stays
// between 76 and 156.
int TdpMemo::GetMinHeight() {
  TSize t = TextExtent(FStr ? *FStr : std::string());
  int h = t.cy + (t.cx >= 250 - ScrollBarExtent() ? ScrollBarExtent() : 0);
  return std::min(150, std::max(70, h)) + 6;
}

int TdpMemo::GetMinWidth() {
  return std::min(250, std::max(80, TextExtent(FStr ? *FStr : std::string()).cx)) + 6;
}

void TdpMemo::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  fMemo = new QPlainTextEdit(host);
  fMemo->setObjectName("Memo");
  ExpandControlsOnEx(fMemo, host, availableHeight, pos, margin);
  // A memo that may not be changed stays scrollable and selectable.
  if (!fMemo->isEnabled()) fMemo->setReadOnly(true);
  // The placing step disabled a locked memo, and the line above used that as its sign. Enabling it
  // again has to wait until after that test.
  fMemo->setEnabled(true);
  fMemo->setLineWrapMode(fWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  fMemo->setHorizontalScrollBarPolicy(fWordWrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  fMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TdpLabeledEdit::TdpLabeledEdit(std::string* value, std::string labelCaption, bool editable)
    : fValue(value), FLCaption(std::move(labelCaption)) {
  FEditable = editable;
  FStr = value;
}

TdpLabeledEdit::~TdpLabeledEdit() {
  if (CanWriteBack() && lbEdit && fValue) *fValue = lbEdit->text().toStdString();
}

// Also stores the label's width in FLabelX, which ExpandControlsOn uses to size the label. It
// should be asked for after the owner form is set, since the text measures 0 before.
int TdpLabeledEdit::GetMinWidth() {
  FLabelX = TextExtent(FLCaption).cx;
  return std::max(100, TextExtent(FStr ? *FStr : std::string()).cx + FLabelX);
}

void TdpLabeledEdit::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  // No width was measured, so the label gets a fixed one.
  if (FLabelX == 0) FLabelX = 100;
  lbEdit = new QLineEdit(host);
  lbEdit->setObjectName("LabeledEdit");
  fLabel = new QLabel(Q(FLCaption), host);
  fLabel->setObjectName("EditLabel");
  fLabel->setBuddy(lbEdit);
  fLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fLabel->resize(FLabelX + 8, availableHeight);
  // Kept because placing the edit moves pos on, while the label has to share the edit's row.
  int top = pos;
  ExpandControlsOnEx(lbEdit, host, availableHeight, pos, margin);
  fLabel->move(margin, top);
  fLabel->setEnabled(FEditable);
  fLabel->show();
  // The edit was placed at the left margin, on top of the label. It moves to the right of it, and
  // its width then has to be worked out again.
  lbEdit->move(margin + fLabel->width() + LabelSpacing, top);
  RecalcWidth();
}

// Leaves the margin free on both sides. The edit starts at margin + label + LabelSpacing, so with
// this width its right edge falls at the parent's width minus the margin.
void TdpLabeledEdit::RecalcWidth() {
  if (!lbEdit || !lbEdit->parentWidget()) return;
  int labelWidth = fLabel ? fLabel->width() : 0;
  lbEdit->resize(lbEdit->parentWidget()->width() - 2 * FL_RMargins - labelWidth - LabelSpacing,
                 lbEdit->height());
}

std::string TdpLabeledEdit::ToText() {
  return FLCaption + "\t" + TDialogParameter::ToText();
}

// --- choices

TdpCheckbox::TdpCheckbox(std::string caption, bool* state, bool editable)
    : FState(state), FCaption(std::move(caption)) {
  FEditable = editable;
  FStr = &FCaption;
}

TdpCheckbox::~TdpCheckbox() {
  if (CanWriteBack() && fCheckBox && FState) *FState = fCheckBox->isChecked();
}

int TdpCheckbox::GetMinWidth() {
  return std::max(50, TextExtent(FCaption).cx + 24);
}

void TdpCheckbox::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  fCheckBox = new QCheckBox(Q(FCaption), host);
  fCheckBox->setObjectName("CheckBox");
  // Without a state variable the box starts unchecked.
  fCheckBox->setChecked(FState && *FState);
  fCheckBox->resize(fCheckBox->width(), GetMinHeight());
  FTargetControl = fCheckBox;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
}

// The control's state wins over the variable once it exists, so the text follows what the user
// sees. "[?] " marks a box without a variable.
std::string TdpCheckbox::ToText() {
  bool state = fCheckBox ? fCheckBox->isChecked() : FState && *FState;
  return std::string(!FState ? "[?] " : state ? "[X] " : "[ ] ") + TDialogParameter::ToText();
}

// At least one column is enforced, since the layout and the size calculation divide by FColumns.
TdpRadioGroup::TdpRadioGroup(std::string caption, const std::string& items, int* index, bool editable,
                             int columns)
    : FState(index), FCaption(std::move(caption)), FStrings(SplitLines(items)),
      FColumns(std::max(1, columns)) {
  FEditable = editable;
  FStr = &FCaption;
}

TdpRadioGroup::~TdpRadioGroup() {
  if (CanWriteBack() && fGroup && FState) *FState = ItemIndex();
}

// The extra half item rounds a partly filled last row up: 5 items in 2 columns give 5.5 / 2 =
// 2.75, so 3 rows, and 3 * 18 + 17 = 71.
int TdpRadioGroup::GetMinHeight() {
  if (FStrings.empty()) return 48;
  return int(Round((double(FStrings.size()) + 0.5) / FColumns)) * 18 + 17;
}

// Joins the caption and all items into lines so that TextExtent finds the widest, then allows that
// width for each column: 50 pixels in 2 columns gives 66 * 2 = 132.
int TdpRadioGroup::GetMinWidth() {
  std::string text = FCaption;
  for (const std::string& item : FStrings)
    text += CRLF + item;
  return std::max(30, TextExtent(text).cx + 16) * FColumns;
}

// Before the group exists the variable answers. Afterwards the position among the buttons is the
// index, which holds because they are created in item order. -1 means none is checked.
int TdpRadioGroup::ItemIndex() const {
  if (!fGroup) return FState ? *FState : -1;
  const auto buttons = fGroup->findChildren<QRadioButton*>();
  for (int i = 0; i < int(buttons.size()); ++i)
    if (buttons[i]->isChecked()) return i;
  return -1;
}

void TdpRadioGroup::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  fGroup = new QGroupBox(Q(FCaption), host);
  fGroup->setObjectName("RadioGroup");
  FTargetControl = fGroup;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  auto* grid = new QGridLayout(fGroup);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(0);
  int rows = (int(FStrings.size()) + FColumns - 1) / FColumns;
  for (int i = 0; i < int(FStrings.size()); ++i) {
    auto* b = new QRadioButton(Q(FStrings[size_t(i)]), fGroup);
    b->setObjectName(QString("Item%1").arg(i));
    b->setChecked(FState && *FState == i);
    // Fills column by column: 5 items in 2 columns need 3 rows, so items 0 to 2 stand in the first
    // column and 3 and 4 in the second.
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
  }
}

std::string TdpRadioGroup::ToText() {
  std::string s = TDialogParameter::ToText();
  int selected = ItemIndex();
  for (int i = 0; i < int(FStrings.size()); ++i)
    s += (i == selected ? " (o)" : " ( )") + FStrings[size_t(i)] + CRLF;
  return s;
}

TdpListBox::TdpListBox(const std::string& items, int* index, bool endsWithDoubleClick, bool editable)
    : FText(items), FStrings(SplitLines(items)), IIndex(index), FCanResult(endsWithDoubleClick) {
  FEditable = editable;
  FStr = &FText;
}

TdpListBox::~TdpListBox() {
  if (CanWriteBack() && FListBox && IIndex) *IIndex = FListBox->currentRow();
}

int TdpListBox::GetMinWidth() {
  int w = 70;
  for (const std::string& item : FStrings)
    w = std::max(w, TextExtent(item).cx);
  return w;
}

void TdpListBox::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FListBox = new QListWidget(host);
  FListBox->setObjectName("ListBox");
  for (const std::string& item : FStrings)
    FListBox->addItem(Q(item));
  FListBox->setCurrentRow(-1);
  FTargetControl = FListBox;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  // The handler uses this parameter, so it must live as long as the list can be clicked. With the
  // list as context, the connection ends when the list is destroyed.
  QObject::connect(FListBox, &QListWidget::itemDoubleClicked, FListBox, [this](QListWidgetItem* item) {
    if (!FCanResult || !item) return;
    int row = FListBox->row(item);
    if (row < 0) return;
    FListBox->setCurrentRow(row);
    // Stored at once, so the index is already there when the form closes and does not wait for the
    // destructor.
    if (IIndex) *IIndex = row;
    // In a window that is not a TVornaForm the cast gives null, and the double click only stores
    // the row.
    if (auto* form = dynamic_cast<TVornaForm*>(GetParentForm(FListBox))) form->SetModalResult(mrOk);
  });
}

std::string TdpListBox::ToText() {
  int selected = FListBox ? FListBox->currentRow() : -1;
  std::string s;
  for (int i = 0; i < int(FStrings.size()); ++i)
    s += (i == selected ? "[" + FStrings[size_t(i)] + "]" : " " + FStrings[size_t(i)] + " ") + CRLF;
  return s;
}

TdpComboBox::TdpComboBox(const std::string& items, std::string initialText, int* index, bool editable)
    : FText(items), FLCaption(std::move(initialText)), FStrings(SplitLines(items)), FIndex(index) {
  FEditable = editable;
  FStr = &FText;
}

TdpComboBox::~TdpComboBox() {
  if (CanWriteBack() && FComboBox && FIndex) *FIndex = FComboBox->currentIndex();
}

void TdpComboBox::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FComboBox = new QComboBox(host);
  FComboBox->setObjectName("ComboBox");
  FComboBox->setEditable(true);
  for (const std::string& item : FStrings)
    FComboBox->addItem(Q(item));
  // Qt selects the first item as soon as one is added. Clearing that has to come before setting
  // the text, or the first item would stay the current one.
  FComboBox->setCurrentIndex(-1);
  FComboBox->setEditText(Q(FLCaption));
  FTargetControl = FComboBox;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
}

std::string TdpComboBox::ToText() {
  return " " + (FComboBox ? FComboBox->currentText().toStdString() : FLCaption) + CRLF;
}

// The flag keeps the placing step from disabling the picker.
TdpDateTime::TdpDateTime(TDateTime* value, TDateTimeKind kind) : fValue(value), fKind(kind) {
  FEditable = true;
}

TdpDateTime::~TdpDateTime() {
  if (fPicker && FExpanded && fValue) {
    *fValue = FromQDateTime(fPicker->dateTime());
  }
}

void TdpDateTime::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  if (fKind == dtkDate) {
    fPicker = new QDateEdit(host);
    fPicker->setCalendarPopup(true);
  } else {
    fPicker = new QTimeEdit(host);
  }
  fPicker->setObjectName("DateTimePicker");
  // The picker gets the full date and time, whichever half it shows, and the destructor reads both
  // back.
  if (fValue) fPicker->setDateTime(ToQDateTime(*fValue));
  FTargetControl = fPicker;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
}

QWidget* TdpDateTime::FocusableControl() {
  return fPicker;
}

// FEditable is set so that the placing step does not grey out the label.
TdpLabel::TdpLabel(std::string caption) : FCaption(std::move(caption)) {
  FEditable = true;
}

void TdpLabel::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FLabel = new QLabel(Q(FCaption), host);
  FLabel->setObjectName("Label");
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FLabel->setWordWrap(true);
  FTargetControl = FLabel;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
}

// The first line holds the column headers, the others the rows. The joined copy serves ToText and
// measuring, but ExpandControlsOn reads the vector itself, so it has to live until then.
TdpListView::TdpListView(const std::vector<std::string>* lines, std::vector<TAlignment> alignments)
    : FStrings(lines), FAlign(std::move(alignments)) {
  FEditable = true;
  if (lines)
    for (size_t i = 0; i < lines->size(); ++i)
      FTxt += (i ? CRLF : "") + (*lines)[i];
  FStr = &FTxt;
}

// A run of tabs counts as one separator, so columns may be lined up with several. "\tA\t\tB" gives
// "", "A" and "B"; trailing tabs add no field, and an empty line gives one empty field.
std::vector<std::string> TdpListView::SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i <= line.size()) {
    size_t tab = line.find('\t', i);
    if (tab == std::string::npos) tab = line.size();
    fields.push_back(line.substr(i, tab - i));
    i = tab;
    while (i < line.size() && line[i] == '\t')
      ++i;
    if (i >= line.size()) break;
  }
  return fields;
}

void TdpListView::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FListView = new QTreeWidget(host);
  FListView->setObjectName("ListView");
  FListView->setRootIsDecorated(false);
  FListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FColumnCount = 0;
  if (FStrings && !FStrings->empty()) {
    QStringList headers;
    for (const std::string& f : SplitFields((*FStrings)[0])) {
      // An empty header ends the list of columns, and fields beyond that count are dropped from
      // the rows.
      if (f.empty()) break;
      headers << Q(f);
    }
    FColumnCount = int(headers.size());
    FListView->setColumnCount(FColumnCount);
    FListView->setHeaderLabels(headers);
    for (size_t l = 1; l < FStrings->size(); ++l) {
      std::vector<std::string> fields = SplitFields((*FStrings)[l]);
      auto* item = new QTreeWidgetItem(FListView);
      for (int c = 0; c < FColumnCount && c < int(fields.size()); ++c)
        item->setText(c, Q(fields[size_t(c)]));
      // The alignments start at the second column: FAlign[0] belongs to column 1. Columns without
      // an entry keep the default.
      for (int c = 1; c < FColumnCount; ++c)
        if (size_t(c - 1) < FAlign.size()) item->setTextAlignment(c, ToQt(FAlign[size_t(c - 1)]));
    }
  }
  FTargetControl = FListView;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  FListView->setEnabled(true);
  // Widths are fitted last, when all rows are in place.
  for (int c = 0; c < FColumnCount; ++c)
    FListView->resizeColumnToContents(c);
}

std::string TdpListView::ToText() {
  return FTxt + CRLF;
}

// Takes up height without creating a control, and adds no gap of 8 as the other parameters do.
void TdpSpacer::ExpandControlsOn(QWidget*, int availableHeight, int& pos, int) {
  pos += availableHeight;
}

// --- customizer

TFontCustomizer::TFontCustomizer(TFontStyles style, int size)
    : fFontSize(size), fFontStyle(style), fSizeSpecified(size != -1) {}

TFontCustomizer::TFontCustomizer(TColor color, TFontStyles style, int size)
    : fFontSize(size), fFontColor(color), fFontStyle(style), fSizeSpecified(size != -1),
      fColorSpecified(true) {}

// Size and colour change only when they were given, but the four style flags are always applied: a
// bold control loses its weight when fsBold is missing.
void TFontCustomizer::Update(QWidget* control) const {
  QFont f = control->font();
  if (fSizeSpecified) f.setPointSize(fFontSize);
  f.setBold(fFontStyle & FontStyle(fsBold));
  f.setItalic(fFontStyle & FontStyle(fsItalic));
  f.setUnderline(fFontStyle & FontStyle(fsUnderline));
  f.setStrikeOut(fFontStyle & FontStyle(fsStrikeOut));
  control->setFont(f);
  if (fColorSpecified) {
    QPalette p = control->palette();
    // Labels draw their text with WindowText and edits with Text, so both roles are set.
    p.setColor(QPalette::WindowText, ToQColor(fFontColor));
    p.setColor(QPalette::Text, ToQColor(fFontColor));
    control->setPalette(p);
  }
}

std::unique_ptr<TFontCustomizer> CustomFont(TFontStyles style, int size) {
  return std::make_unique<TFontCustomizer>(style, size);
}

std::unique_ptr<TFontCustomizer> CustomFont(TColor color, TFontStyles style, int size) {
  return std::make_unique<TFontCustomizer>(color, style, size);
}

TdpCustomizer::TdpCustomizer(int dialogWidth, int dialogHeight)
    : DialogWidth(dialogWidth), DialogHeight(dialogHeight) {}

// --- containers

TDialogParameterArray::TDialogParameterArray(const TDialogParameters& children) {
  FEditable = true;
  for (TDialogParameter* c : children)
    if (c) FCtrls.emplace_back(c);
}

TDialogParameterArray::~TDialogParameterArray() {
  // First to last, so each member writes its value in order.
  for (auto& c : FCtrls)
    c.reset();
}

// Counts a gap of 8 after each member and takes the last one off: heights of 20 and 30 give 28 +
// 38 - 8 = 58.
int TDialogParameterArray::GetMinHeight() {
  int h = 0;
  for (auto& c : FCtrls)
    h += c->MinHeight() + 8;
  return FCtrls.empty() ? 0 : h - 8;
}

int TDialogParameterArray::GetMinWidth() {
  int w = 0;
  for (auto& c : FCtrls)
    w = std::max(w, c->MinWidth());
  return w;
}

// The members need the form too, or their texts would measure as empty.
void TDialogParameterArray::SetOwnerForm(QWidget* form) {
  TDialogParameter::SetOwnerForm(form);
  for (auto& c : FCtrls)
    c->SetOwnerForm(form);
}

void TDialogParameterArray::RecalcWidth() {
  for (auto& c : FCtrls)
    c->RecalcWidth();
}

void TDialogParameterArray::ClearExpanded() {
  TDialogParameter::ClearExpanded();
  for (auto& c : FCtrls)
    c->ClearExpanded();
}

std::string TDialogParameterArray::ToText() {
  std::string s = TDialogParameter::ToText();
  for (auto& c : FCtrls)
    s += " " + c->ToText();
  return s;
}

// Members are placed with their own minimum heights, not with availableHeight, and each moves pos
// on for the next.
void TDialogParameterArray::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  if (FTargetControl && FTargetControl != host)
    TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  FExpanded = true;
  for (auto& c : FCtrls)
    c->ExpandControlsOn(host, c->MinHeight(), pos, margin);
}

TdpGroupBox::TdpGroupBox(std::string caption, const TDialogParameters& children)
    : TDialogParameterArray(children), FCaption(std::move(caption)) {
  FStr = &FCaption;
}

int TdpGroupBox::GetMinHeight() {
  return TDialogParameterArray::GetMinHeight() + 40;
}

int TdpGroupBox::GetMinWidth() {
  return std::max(TDialogParameterArray::GetMinWidth() + 20, TextExtent(FCaption).cx + 20);
}

void TdpGroupBox::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FGroupBox = new QGroupBox(Q(FCaption), host);
  FGroupBox->setObjectName("GroupBox");
  FTargetControl = FGroupBox;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  FGroupBox->resize(host->width() - 2 * margin, FGroupBox->height());
  int inner = 16;
  // Inside the box positions start over from its top, so the caller's pos is not touched; the
  // placing step above has already moved it past the box.
  for (auto& c : FCtrls)
    c->ExpandControlsOn(FGroupBox, c->MinHeight(), inner, 0);
  for (QObject* o : FGroupBox->children())
    if (o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      // Members were stretched over the full width. In a box 300 wide, one at 0 with width 300
      // goes to 16 with width 268, which leaves 16 free on each side.
      w->setGeometry(w->x() + 16, w->y(), w->width() - 32, w->height());
    }
}

// The box is resized first, because the members take their width from it. They stretch to its
// right edge and are then cut back.
void TdpGroupBox::RecalcWidth() {
  if (!FGroupBox || !FGroupBox->parentWidget()) return;
  FGroupBox->resize(FGroupBox->parentWidget()->width() - 2 * FL_RMargins, FGroupBox->height());
  TDialogParameterArray::RecalcWidth();
  // The members keep 16 pixels to the box's right edge, as they were placed.
  for (QObject* o : FGroupBox->children())
    if (o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      w->resize(std::min(w->width(), FGroupBox->width() - w->x() - 16), w->height());
    }
}

// Pads the shorter column with spacers, so that both have the same length and the loops below can
// use one index for both.
TdpVerticalSplit::TdpVerticalSplit(double leftToRight, const TDialogParameters& left,
                                   const TDialogParameters& right)
    : TDialogParameterArray(left), FLeftToRight(leftToRight) {
  for (TDialogParameter* c : right)
    if (c) RCtrls.emplace_back(c);
  while (FCtrls.size() < RCtrls.size())
    FCtrls.emplace_back(new TdpSpacer);
  while (RCtrls.size() < FCtrls.size())
    RCtrls.emplace_back(new TdpSpacer);
}

// The right column is freed here and the left one afterwards by the base destructor. If members on
// both sides write to the same variable, the left one's value remains.
TdpVerticalSplit::~TdpVerticalSplit() {
  for (auto& c : RCtrls)
    c.reset();
}

// Each row is as high as the taller of its two members.
int TdpVerticalSplit::GetMinHeight() {
  int h = 16;
  for (size_t i = 0; i < FCtrls.size(); ++i)
    h += std::max(FCtrls[i]->MinHeight(), RCtrls[i]->MinHeight());
  return h;
}

int TdpVerticalSplit::GetMinWidth() {
  int w = 16;
  for (size_t i = 0; i < FCtrls.size(); ++i)
    w = std::max({w, FCtrls[i]->MinWidth(), RCtrls[i]->MinWidth()});
  return w;
}

void TdpVerticalSplit::SetOwnerForm(QWidget* form) {
  TDialogParameterArray::SetOwnerForm(form);
  for (auto& c : RCtrls)
    c->SetOwnerForm(form);
}

void TdpVerticalSplit::ClearExpanded() {
  TDialogParameterArray::ClearExpanded();
  for (auto& c : RCtrls)
    c->ClearExpanded();
}

// With a share of 0.4, a host 500 wide and a margin of 8, the left panel is 200 wide and the right
// one starts at 208 with a width of 300.
void TdpVerticalSplit::PlacePanels(QWidget* host) {
  int leftWidth = int(Round(FLeftToRight * host->width()));
  fPanelLeft->setGeometry(0, fPanelLeft->y(), leftWidth, fPanelLeft->height());
  fPanelRight->setGeometry(fMargin + leftWidth, fPanelRight->y(),
                           int(Round((1 - FLeftToRight) * host->width())), fPanelRight->height());
}

void TdpVerticalSplit::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FExpanded = true;
  fMargin = margin;
  fPanelLeft = new QWidget(host);
  fPanelLeft->setObjectName("PanelLeft");
  fPanelRight = new QWidget(host);
  fPanelRight->setObjectName("PanelRight");
  fPanelLeft->setGeometry(0, pos, 0, availableHeight);
  fPanelRight->setGeometry(0, pos, 0, availableHeight);
  // The panels need their widths before any member is placed, since members stretch to the width
  // of their parent.
  PlacePanels(host);
  fPanelLeft->show();
  fPanelRight->show();
  // Rows from the last pair to the first: the last pair comes out on top. Positions inside the panels
  // count from the panels' top.
  int start = pos, inner = 0;
  for (size_t i = FCtrls.size(); i-- > 0;) {
    int rowHeight = std::max(FCtrls[i]->MinHeight(), RCtrls[i]->MinHeight());
    int rowStart = inner;
    FCtrls[i]->ExpandControlsOn(fPanelLeft, rowHeight, inner, 0);
    // The right member gets its own copy of the row's start, because the left one has already
    // moved inner on. Both thus begin at the same height, and only the left column decides where
    // the next row starts.
    int right = rowStart;
    RCtrls[i]->ExpandControlsOn(fPanelRight, rowHeight, right, 16);
  }
  pos = start + inner;
}

void TdpVerticalSplit::RecalcWidth() {
  if (!fPanelLeft || !fPanelLeft->parentWidget()) return;
  PlacePanels(fPanelLeft->parentWidget());
  for (size_t i = FCtrls.size(); i-- > 0;) {
    FCtrls[i]->RecalcWidth();
    RCtrls[i]->RecalcWidth();
  }
}

std::string TdpVerticalSplit::ToText() {
  std::string s;
  // Runs backwards like the placing loop, so the text has the rows in the order seen on screen.
  for (size_t i = FCtrls.size(); i-- > 0;)
    s += FCtrls[i]->ToText() + "\t" + RCtrls[i]->ToText();
  return s;
}

TdpTabControl::TdpTabControl(const std::string& tabs, const TDialogParameters& members)
    : TDialogParameterArray(members), FTabsText(tabs), FTabs(SplitLines(tabs)) {
  FStr = &FTabsText;
}

// Only one page shows at a time, so the tallest member decides, with 40 added for the tabs and
// borders around it.
int TdpTabControl::GetMinHeight() {
  int h = 40;
  for (auto& c : FCtrls)
    h = std::max(h, c->MinHeight() + 40);
  return h;
}

int TdpTabControl::GetMinWidth() {
  int w = 80;
  for (auto& c : FCtrls)
    w = std::max(w, c->MinWidth() + 20);
  return w;
}

void TdpTabControl::ExpandControlsOn(QWidget* host, int availableHeight, int& pos, int margin) {
  FPageControl = new QTabWidget(host);
  FPageControl->setObjectName("PageControl");
  FTargetControl = FPageControl;
  TDialogParameter::ExpandControlsOn(host, availableHeight, pos, margin);
  int sheetHeight = availableHeight - FPageControl->tabBar()->sizeHint().height() - 4;
  for (size_t i = 0; i < FCtrls.size(); ++i) {
    // Each member needs a tab title: three members with two titles throw at index 2. Titles
    // without a member get no page.
    if (i >= FTabs.size()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    auto* sheet = new QWidget;
    sheet->setObjectName(QString("TabSheet%1").arg(i));
    FPageControl->addTab(sheet, Q(FTabs[i]));
    // The page is sized by hand because the member reads its parent's width right away. With 200
    // available and tabs 24 high, the page gets 172 and the member 148.
    sheet->resize(FPageControl->width() - 4, sheetHeight);
    int top = 8;
    FCtrls[i]->ExpandControlsOn(sheet, sheetHeight - 24, top, 16);
  }
}

// Works from the outside in: the control, then its pages, then the members, each of which takes
// its width from the one before.
void TdpTabControl::RecalcWidth() {
  TDialogParameter::RecalcWidth();
  if (FPageControl)
    for (int i = 0; i < FPageControl->count(); ++i)
      FPageControl->widget(i)->resize(FPageControl->width() - 4, FPageControl->widget(i)->height());
  TDialogParameterArray::RecalcWidth();
}

std::string TdpTabControl::ToText() {
  std::string s;
  for (size_t i = 0; i < FCtrls.size(); ++i)
    s += "<" + (i < FTabs.size() ? FTabs[i] : std::string()) + ">" + CRLF + FCtrls[i]->ToText() + CRLF;
  return s;
}
