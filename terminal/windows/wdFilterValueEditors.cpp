/*
 * Provides the criterion editors for text, numbers, dates and times, and yes/no values, and the
 * function that picks one from the foreign key flag and data type. In Setup an editor fills its
 * inputs from the parameter and then calls the base Setup, which selects the relation. User input
 * runs the other way: the handler checks that the editor is bound and not loading, calls Store and
 * reports through Changed. Store starts with the base version, which clears the old value, and
 * then writes the new one. The number and date editors have a second input, used for the upper
 * bound of prBW.
 */
#include "terminal/windows/wdFilterValueEditors.h"
#include "terminal/windows/wdVekFormat.h"

#include <cmath>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>

#include "controls/controls/VornaNumberEdit.h"
#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Columns.h"
#include "store/values/Fixed.h"
#include "terminal/windows/wdLookupEditor.h"
#include "terminal/windows/wdNumberEditHelper.h"

namespace {

// Null counts as absent too, because Store writes null for empty text and for an invalid number.
bool Absent(const Variant& v) {
  return v.IsEmpty() || v.IsNull();
}

// The relations common to text, numbers and dates; text adds prCS and prNS, the other two add
// prBW.
constexpr TVekRelations BaseSet = RelationBit(prEQ) | RelationBit(prNE) | RelationBit(prGT) |
                                  RelationBit(prGE) | RelationBit(prLT) | RelationBit(prLE) |
                                  RelationBit(prEN) | RelationBit(prNN) | RelationBit(prEE);

// Day zero of TDateTime, so 1.5 stands for noon on 31 December 1899.
const QDate Epoch(1899, 12, 30);

QDateTime ToQt(TDateTime t) {
  double days = std::floor(t);
  // Rounding hides the binary error of the fraction: 2.25 gives day 2 and 21600000 ms, which is 1
  // January 1900, 06:00. Adding the milliseconds to midnight lets a fraction rounded up to a full
  // day roll over to the next date.
  qint64 ms = qint64(std::llround((t - days) * 86400000.0));
  return QDateTime(Epoch.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

TDateTime FromQt(const QDateTime& d) {
  // Whole days since the epoch plus the elapsed share of the day, so 06:00 adds 0.25.
  return double(Epoch.daysTo(d.date())) + d.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

// ---- text

TfrmStringEditor::TfrmStringEditor(QWidget* Owner) : TfrmFilterEditor(Owner) {
  AddClassName("TfrmStringEditor");
  Input = new QLineEdit(InputBox);
  Input->setObjectName("Input");
  Input->setGeometry(0, 2, InputBox->width(), 21);
  QObject::connect(Input, &QLineEdit::textEdited, this, [this] { InputChanged(); });
  QObject::connect(Input, &QLineEdit::editingFinished, this, [this] { InputChanged(); });
}

void TfrmStringEditor::InputChanged() {
  // Typing and finishing the edit both lead here. The modified flag is cleared after a store, so
  // leaving the field does not store the same text again.
  if (!fBound || Locked || !Input->isModified()) return;
  Store();
  Input->setModified(false);
  Changed();
}

TVekRelations TfrmStringEditor::Limit() {
  return BaseSet | RelationBit(prCS) | RelationBit(prNS);
}

int TfrmStringEditor::InputLimit() {
  return fField->DisplayWidth();
}

void TfrmStringEditor::Setup() {
  // the limit before the text, which the edit would cut to it
  if (int w = InputLimit(); w > 0) Input->setMaxLength(w);
  Input->setText(Absent(fParam->Value()) ? QString() : QString::fromUtf8(fParam->Value().AsString()));
  Input->setModified(false);
  TfrmFilterEditor::Setup();
}

void TfrmStringEditor::PlaceInputs() {
  // The lower bound of 0 keeps a very narrow InputBox from giving a negative width.
  Input->setGeometry(0, 2, std::max(0, InputBox->width() - (fAlone ? 2 : 0)), 21);
}

void TfrmStringEditor::Store() {
  TfrmFilterEditor::Store();
  if (fRelation == prEN || fRelation == prNN) return;
  std::string text = Input->text().toStdString();
  // Empty text is stored as null, not as an empty string, so Absent recognizes it when the
  // criterion is loaded again.
  fParam->SetValue(text.empty() ? Variant::MakeNull() : Variant(text));
}

bool TfrmStringEditor::Valid() {
  return TfrmFilterEditor::Valid() || !Input->text().isEmpty();
}

std::string TfrmStringEditor::AsText() {
  return Input->text().toStdString();
}

// ---- numbers

TfrmNumberEditor::TfrmNumberEditor(QWidget* Owner) : TfrmFilterEditor(Owner) {
  AddClassName("TfrmNumberEditor");
  Input = new TVornaNumberEdit(InputBox);
  Input->setObjectName("Input");
  Input->setGeometry(0, 2, 97, 21);
  Addon = new TVornaNumberEdit(InputBox);
  Addon->setObjectName("Addon");
  Addon->setGeometry(99, 2, 97, 21);
  for (TVornaNumberEdit* e : {Input, Addon}) {
    // textChanged also fires when the program sets the text, so InputChanged relies on Locked and
    // the modified flags to pick out real edits.
    QObject::connect(e, &QLineEdit::textChanged, this, [this] { InputChanged(); });
    QObject::connect(e, &QLineEdit::editingFinished, this, [this] { InputChanged(); });
  }
}

TVekRelations TfrmNumberEditor::Limit() {
  return BaseSet | RelationBit(prBW);
}

void TfrmNumberEditor::Setup() {
  TVekDataType t = FieldType();
  TNumberEditFormat f = nefInteger;
  TNumberEditOptions o = NumberEditOption(neoNoSpin);
  // Numeric types outside this group and the next keep the integer format without a minus sign.
  if (t == dtInt8 || t == dtInt16 || t == dtInt32 || t == dtInt64)
    o |= NumberEditOption(neoNegativeAllowed);
  else if (t == dtDouble || t == dtCurrency || t == dtFixed) {
    f = nefFloat;
    o |= NumberEditOption(neoNegativeAllowed);
  }
  for (TVornaNumberEdit* e : {Input, Addon}) {
    e->SetFormat(f);
    e->SetOptions(o);
    if (f == nefFloat) e->SetPrecision(fField->Precision());
    if (fField->Length() > 0) e->SetMaxLength(fField->Length());
  }
  if (fParam->Empty()) {
    Input->Clear();
    Addon->Clear();
  } else {
    Show(Input, fParam->Value());
    Show(Addon, fParam->Addon());
  }
  TfrmFilterEditor::Setup();
  // Loading is not an edit; with the flags cleared, merely leaving the field later stores nothing.
  Input->SetModified(false);
  Addon->SetModified(false);
}

void TfrmNumberEditor::Show(TVornaNumberEdit* Edit, const Variant& Value) {
  if (Absent(Value)) {
    Edit->Clear();
    return;
  }
  TVekDataType t = FieldType();
  // Currency and fixed values are handed over in their own types instead of as a double. Read
  // makes the same distinction on the way back.
  if (t == dtCurrency)
    Edit->SetAsCurrency(Value.AsCurrency());
  else if (t == dtFixed)
    TVornaNumberEditHelper::SetAsFixed(Edit, TFixed(Value));
  else
    Edit->SetAsDouble(Value.AsDouble());
}

Variant TfrmNumberEditor::Read(TVornaNumberEdit* Edit) {
  // Incomplete or invalid text becomes null, so the criterion does not keep an older number.
  if (!Edit->Valid()) return Variant::MakeNull();
  TVekDataType t = FieldType();
  if (t == dtCurrency) return Variant(Edit->AsCurrency());
  if (t == dtFixed) return Variant(TVornaNumberEditHelper::GetAsFixed(Edit));
  return Variant(Edit->AsDouble());
}

void TfrmNumberEditor::Store() {
  TfrmFilterEditor::Store();
  if (fRelation == prEN || fRelation == prNN) return;
  fParam->SetValue(Read(Input));
  // The base Store has already cleared the upper bound, so it is written only for a range.
  if (fRelation == prBW) fParam->SetAddon(Read(Addon));
}

bool TfrmNumberEditor::Valid() {
  bool ok = TfrmFilterEditor::Valid() || Input->Valid();
  // A range needs two valid numbers in strictly rising order: 5...6 passes, 5...5 does not.
  if (ok && fRelation == prBW) ok = Input->Valid() && Addon->Valid() && Addon->AsDouble() > Input->AsDouble();
  return ok;
}

std::string TfrmNumberEditor::AsText() {
  std::string s = Input->Text();
  // A range from 5 to 10 reads "5...10".
  if (fRelation == prBW) s += "..." + Addon->Text();
  return s;
}

void TfrmNumberEditor::UpdateRelation() {
  TfrmFilterEditor::UpdateRelation();
  Addon->setVisible(fRelation == prBW);
}

void TfrmNumberEditor::InputChanged() {
  // One handler serves both inputs, so an edit in either one stores both. Clearing the flags
  // afterwards silences the second signal for the same edit.
  if (!fBound || Locked || !(Input->Modified() || Addon->Modified())) return;
  Store();
  Input->SetModified(false);
  Addon->SetModified(false);
  Changed();
}

void TfrmNumberEditor::PlaceInputs() {
  if (fAlone)
    PlaceRangeAlone(Input, Addon);
  else
    PlaceRangeInLine(Input, Addon);
}

// ---- dates and times

TfrmDateTimeEditor::TfrmDateTimeEditor(QWidget* Owner) : TfrmFilterEditor(Owner) {
  AddClassName("TfrmDateTimeEditor");
  Input = new QDateTimeEdit(QDateTime::currentDateTime(), InputBox);
  Input->setObjectName("Input");
  Input->setGeometry(0, 2, 97, 21);
  Addon = new QDateTimeEdit(QDateTime::currentDateTime(), InputBox);
  Addon->setObjectName("Addon");
  Addon->setGeometry(99, 2, 97, 21);
  for (QDateTimeEdit* e : {Input, Addon}) {
    e->setCalendarPopup(true);
    e->setKeyboardTracking(false); // a typed date is stored once complete
    QObject::connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { PickerChanged(); });
  }
}

bool TfrmDateTimeEditor::TimePickers() const {
  return FieldType() == dtTime;
}

TVekRelations TfrmDateTimeEditor::Limit() {
  return BaseSet | RelationBit(prBW);
}

void TfrmDateTimeEditor::Show(QDateTimeEdit* Edit, const Variant& Value) {
  // The picker always displays some date, so an absent value starts at the current moment.
  Edit->setDateTime(Absent(Value) ? QDateTime::currentDateTime() : ToQt(Value.AsDate()));
}

void TfrmDateTimeEditor::Setup() {
  for (QDateTimeEdit* e : {Input, Addon})
    e->setDisplayFormat(TimePickers() ? QString("HH:mm:ss") : QString::fromStdString(QtShortDateFormat(FormatSettings())));
  // Remembered before Store below gives the parameter a value.
  bool empty = Absent(fParam->Value());
  Show(Input, fParam->Value());
  Show(Addon, fParam->Addon());
  TfrmFilterEditor::Setup();
  fMade = true;
  // a new date criterion holds today at once
  if (empty && fBound) {
    // The picker cannot look empty, so its content is stored right away; otherwise the user would
    // see a date that the criterion does not hold.
    Locked = false;
    Store();
    Changed();
  }
}

void TfrmDateTimeEditor::PlaceInputs() {
  if (fAlone)
    PlaceRangeAlone(Input, Addon);
  else
    PlaceRangeInLine(Input, Addon);
}

double TfrmDateTimeEditor::Picked(QDateTimeEdit* Edit) const {
  TDateTime t = FromQt(Edit->dateTime());
  // Only the displayed part counts: 45000.75 yields 0.75 for a time picker and 45000 for a date
  // picker. Otherwise the hidden part, often the current time or date, would affect stored values
  // and range checks.
  return TimePickers() ? TimeOf(t) : DateOf(t);
}

void TfrmDateTimeEditor::Store() {
  TfrmFilterEditor::Store();
  TVekParamOptions o = fParam->Options();
  // The picker supplies whole days while a dtDateTime column also carries a time, so such a
  // criterion must compare by day. This is set before the early return and so holds for relations
  // without a value too.
  if (FieldType() == dtDateTime)
    o.Include(poPartial);
  else
    o.Exclude(poPartial);
  fParam->SetOptions(o);
  if (fRelation == prEN || fRelation == prNN) return;
  fParam->SetValue(Variant::FromDate(Picked(Input)));
  if (fRelation == prBW) fParam->SetAddon(Variant::FromDate(Picked(Addon)));
}

bool TfrmDateTimeEditor::Valid() {
  // A picker always holds a date, so only a range can fail: its end must be later than its start,
  // and equal days are refused.
  return fRelation != prBW || Picked(Input) < Picked(Addon);
}

std::string TfrmDateTimeEditor::Text(QDateTimeEdit* Edit) const {
  return TimePickers() ? TimeToStr(Picked(Edit)) : DateToStr(Picked(Edit));
}

std::string TfrmDateTimeEditor::AsText() {
  std::string s = Text(Input);
  if (fRelation == prBW) s += "..." + Text(Addon);
  return s;
}

void TfrmDateTimeEditor::UpdateRelation() {
  TfrmFilterEditor::UpdateRelation();
  Addon->setVisible(fRelation == prBW);
}

void TfrmDateTimeEditor::PickerChanged() {
  // Loading the pickers fires dateTimeChanged as well; until fMade is set by the first Setup,
  // those signals are ignored.
  if (!fBound || Locked || !fMade) return;
  Store();
  Changed();
}

// ---- yes/no

TfrmBooleanEditor::TfrmBooleanEditor(QWidget* Owner) : TfrmFilterEditor(Owner) {
  AddClassName("TfrmBooleanEditor");
  InputY = new QRadioButton("Yes", InputBox);
  InputY->setObjectName("InputY");
  InputY->setGeometry(0, 4, 60, 17);
  InputN = new QRadioButton("No", InputBox);
  InputN->setObjectName("InputN");
  InputN->setGeometry(64, 4, 60, 17);
  for (QRadioButton* b : {InputY, InputN})
    QObject::connect(b, &QRadioButton::clicked, this, [this] {
      // The clicked signal comes from user action and not from setChecked, so loading the buttons
      // does not get here.
      if (fBound && !Locked) {
        Store();
        Changed();
      }
    });
}

TVekRelations TfrmBooleanEditor::Limit() {
  // Relations of order and prNE are not offered, so SetRelation turns prNE into prEQ.
  return RelationBit(prEQ) | RelationBit(prEN) | RelationBit(prNN) | RelationBit(prEE);
}

void TfrmBooleanEditor::Setup() {
  // Absence is tested first, so AsBoolean is not called on a missing value, which shows as No. The
  // buttons share a parent, so checking one unchecks the other.
  bool yes = !Absent(fParam->Value()) && fParam->Value().AsBoolean();
  (yes ? InputY : InputN)->setChecked(true);
  TfrmFilterEditor::Setup();
}

void TfrmBooleanEditor::Store() {
  TfrmFilterEditor::Store();
  if (fRelation != prEN && fRelation != prNN) fParam->SetValue(Variant(InputY->isChecked()));
}

bool TfrmBooleanEditor::Valid() {
  return TfrmFilterEditor::Valid() || InputY->isChecked() || InputN->isChecked();
}

std::string TfrmBooleanEditor::AsText() {
  return (InputY->isChecked() ? InputY : InputN)->text().toStdString();
}

// ---- the choice

TfrmFilterEditor* CreateValueEditor(QWidget* Owner, bool ForeignKey, TVekDataType Type) {
  // Tested first, because a foreign key column also has a plain type, such as a number, that would
  // match a later line.
  if (ForeignKey) return new TfrmLookupEditor(Owner);
  if (IsStringType(Type)) return new TfrmStringEditor(Owner);
  if (IsNumericType(Type)) return new TfrmNumberEditor(Owner);
  if (Type == dtDateTime || Type == dtDate || Type == dtTime) return new TfrmDateTimeEditor(Owner);
  if (Type == dtBoolean) return new TfrmBooleanEditor(Owner);
  // No editor fits the type; CreateFor turns this into its exception.
  return nullptr;
}
