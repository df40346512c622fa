/*
 * Turns the published properties of one indicator into editor widgets on a panel and writes each
 * edit back through the property table. TIndicatorProperties picks an editor object by kind and
 * type name, Prepare lets each one lay out its label and widget, and widget signals then run
 * through Store to the entry's setter and on to the listener. UpdateEditor carries values the
 * other way, from indicator to widget. The editor objects keep plain pointers to the indicator and
 * its table entries, so both must outlive them. Release has to run while the panel still exists,
 * because the widgets are its children and would otherwise be deleted twice.
 */
#include "terminal/charts/wdIndicators.Editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "base/wdColorBoxFrame.h"
#include "controls/controls/VornaNumberEdit.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"

namespace {

std::string TranslateIndicators(const std::string& Key, const std::string& Default) {
  return Translator().Translate("Indicators", Key, Default);
}

// 1, plus 1 for each division by 10 while above 1 (100 counts 3, 0.5 counts 1)
int DigitCount(double x) {
  x = std::fabs(x);
  int n = 1;
  while (x > 1) {
    x /= 10;
    ++n;
  }
  return n;
}

} // namespace

TIndicatorProperty::TIndicatorProperty(TIndicator* Owner, const TPropInfo* Which) : fOwner(Owner), fWhich(Which) {
  // A caption under the key "family code.property name" wins; when that lookup comes back empty,
  // the key shared by the indicators is used, with the bare property name as its default.
  const std::string own = TranslateIndicators(FamilyCode(Owner->ClassType()) + "." + Which->Name, "");
  fCaption = own.empty() ? TranslateIndicators(Which->Name, Which->Name) : own;
}

TIndicatorProperty::~TIndicatorProperty() = default;

Variant TIndicatorProperty::Value() const {
  return fWhich->Get(*fOwner);
}

void TIndicatorProperty::Store(const Variant& value) {
  // Stopping on an equal value keeps setters with side effects and the listener quiet when a
  // refresh merely echoes the stored value. The number edits and the colour box depend on this, as
  // their UpdateEditor does not block change notices.
  if (VarSameValue(Value(), value))
    return;
  fWhich->Set(*fOwner, value);
  if (Notify)
    Notify->PropertyChanged();
}

// Splits the panel 2:3 between label and editor. On a panel 300 wide the editor starts at 136 and
// is 148 wide, and a label at x 16 shares its row when narrower than 116. With both poNoLabel and
// poFullWidth the editor runs from 16 over 268 pixels instead.
void TIndicatorProperty::BuildEditor(QWidget* Parent, std::vector<QWidget*>& Controls, int& Y) {
  const std::string text = fCaption + CaptionSuffix(fWhich->TypeName);
  const int width = Parent->width();
  QLabel* label = nullptr;
  bool fits = false;
  if (!(fOptions & poNoLabel)) {
    label = new QLabel(QString::fromStdString(text + ":"), Parent);
    label->adjustSize();
    label->move(16, Y);
    label->show();
    Controls.push_back(label);
    fits = label->width() < width * 2 / 5 - 4;
  }
  QWidget* editor = CreateEditor(Parent);
  fControl = editor;
  // A check box carries the caption itself, so it gets the text without the colon.
  if (fOptions & poNoLabel) {
    if (auto* box = qobject_cast<QCheckBox*>(editor))
      box->setText(QString::fromStdString(text));
  }
  if (fOptions & poDisabled)
    editor->setEnabled(false);
  int left, w;
  if ((fOptions & poNoLabel) && (fOptions & poFullWidth)) {
    left = 16;
    w = width - 32;
  } else {
    left = width * 2 / 5 + 16;
    w = width * 3 / 5 - 32;
  }
  int top = Y;
  // A label that fits stays beside the editor, lowered by 4 pixels; a wider one keeps its own row
  // and the editor starts 16 pixels below it.
  if (label && fits) {
    top = label->y();
    label->move(label->x(), label->y() + 4);
  } else if (label) {
    top = label->y() + 16;
  }
  // an editor without a size hint (the colour box is a frame) keeps the height it was made with
  const QSize hint = editor->sizeHint();
  const int height = hint.isValid() ? hint.height() : std::max(editor->height(), 1);
  editor->setGeometry(left, top, std::max(w, 1), height);
  SetupEditor(editor);
  // Qt leaves a child hidden when it is added to a parent that is already visible, so it has to be
  // shown explicitly.
  editor->show();
  Controls.push_back(editor);
  // QRect's bottom is the last row inside the widget, hence the + 1 before the gap of 4: an editor
  // at 24 with height 22 ends at 45, and the next one starts at 50.
  Y = editor->geometry().bottom() + 1 + 4;
}

QWidget* TNumericProperty::CreateEditor(QWidget* Parent) {
  return new TVornaNumberEdit(Parent);
}

// Bounds of 0 and 0 mean that the table gives no range; any other pair, even two equal non-zero
// bounds, is enforced.
TIntegerProperty::TIntegerProperty(TIndicator* Owner, const TPropInfo* Which)
    : TNumericProperty(Owner, Which), fMinValue(Which->MinValue), fMaxValue(Which->MaxValue),
      fHasRange(Which->MinValue != Which->MaxValue || Which->MinValue != 0) {}

void TIntegerProperty::SetupEditor(QWidget* Editor) {
  auto* e = static_cast<TVornaNumberEdit*>(Editor);
  e->SetFormat(nefInteger);
  if (fMinValue < 0)
    e->SetOptions(e->Options() | NumberEditOption(neoNegativeAllowed));
  // The stored value goes in before OnChange is assigned, so filling the edit cannot count as a
  // user's change.
  UpdateEditor(Editor);
  // The handler tests this guarded pointer because it becomes null once the edit is destroyed. The
  // captured this has no such guard, so the property object must outlive its widget.
  QPointer<TVornaNumberEdit> edit(e);
  e->OnChange = [this, edit](TVornaNumberEdit*) {
    if (!edit || !edit->Valid())
      return;
    const int64_t v = edit->AsInteger();
    if (fHasRange && (v < fMinValue || v > fMaxValue)) {
      // the nearer bound goes into the edit; its change notice stores it
      edit->SetAsInteger(v < fMinValue ? fMinValue : fMaxValue);
      return;
    }
    Store(Variant(v));
  };
  // Text that is not a valid number is not stored while typing; when editing ends, the last stored
  // value replaces it.
  QObject::connect(e, &QLineEdit::editingFinished, e, [this, edit] {
    if (edit && !edit->Valid())
      UpdateEditor(edit);
  });
}

void TIntegerProperty::UpdateEditor(QWidget* Editor) {
  static_cast<TVornaNumberEdit*>(Editor)->SetAsInteger(Value().AsInt64());
}

TFloatProperty::TFloatProperty(TIndicator* Owner, const TPropInfo* Which) : TNumericProperty(Owner, Which) {
  // A type without a registered range keeps the field defaults: two decimals and no limits.
  if (const TFloatRange* r = FindFloatRange(Which->TypeName)) {
    fMinValue = r->MinValue;
    fMaxValue = r->MaxValue;
    fDecimals = r->Decimals;
    fIncrement = r->Increment;
    fHasRange = true;
  }
}

void TFloatProperty::SetupEditor(QWidget* Editor) {
  auto* e = static_cast<TVornaNumberEdit*>(Editor);
  if (fDecimals > 0) {
    e->SetFormat(nefFixed);
    e->SetPrecision(fDecimals);
  } else {
    e->SetFormat(nefFloat);
  }
  if (fHasRange)
    e->SetMaxLength(fDecimals + std::max(DigitCount(fMinValue), DigitCount(fMaxValue)));
  if (fMinValue < 0)
    e->SetOptions(e->Options() | NumberEditOption(neoNegativeAllowed));
  // An increment of 0 is derived from the edit's own: if that is 1, two decimals give 0.01.
  // TSARStep, registered with 0.02, keeps its value.
  double inc = fIncrement;
  if (inc <= 0) {
    inc = e->Increment();
    for (int i = 0; i < fDecimals; ++i)
      inc /= 10;
  }
  e->SetIncrement(inc);
  UpdateEditor(Editor);
  QPointer<TVornaNumberEdit> edit(e);
  e->OnChange = [this, edit](TVornaNumberEdit*) {
    if (!edit || !edit->Valid())
      return;
    const double v = edit->AsDouble();
    // As with integers, the bound is put into the edit and its change notice stores it: for a
    // range of 0.02 to 0.2, an entry of 0.5 becomes 0.2.
    if (fHasRange && (v < fMinValue || v > fMaxValue)) {
      edit->SetAsDouble(v < fMinValue ? fMinValue : fMaxValue);
      return;
    }
    Store(Variant(v));
  };
  QObject::connect(e, &QLineEdit::editingFinished, e, [this, edit] {
    if (edit && !edit->Valid())
      UpdateEditor(edit);
  });
}

void TFloatProperty::UpdateEditor(QWidget* Editor) {
  static_cast<TVornaNumberEdit*>(Editor)->SetAsDouble(Value().AsDouble());
}

QWidget* TColorProperty::CreateEditor(QWidget* Parent) {
  auto* box = new TfrmColorBox(Parent);
  box->setObjectName(QString());
  return box;
}

void TColorProperty::SetupEditor(QWidget* Editor) {
  auto* box = static_cast<TfrmColorBox*>(Editor);
  // Selecting the stored colour before OnChange is set keeps this first fill from reaching Store.
  UpdateEditor(Editor);
  box->OnChange = [this](TfrmColorBox* b) { Store(Variant(int64_t(b->Selected()))); };
}

void TColorProperty::UpdateEditor(QWidget* Editor) {
  static_cast<TfrmColorBox*>(Editor)->SetSelected(TColor(Value().AsInt64()));
}

QWidget* TTransparencyProperty::CreateEditor(QWidget* Parent) {
  auto* s = new QSlider(Qt::Horizontal, Parent);
  // The range limits the opacity a user can choose to 240 (position 15) down to 20 (position 235).
  s->setRange(15, 235);
  s->setTickInterval(5);
  s->setSingleStep(5);
  s->setPageStep(20);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

void TTransparencyProperty::SetupEditor(QWidget* Editor) {
  auto* s = static_cast<QSlider*>(Editor);
  UpdateEditor(Editor);
  QObject::connect(s, &QSlider::valueChanged, s, [this](int position) { Store(Variant(int64_t(255 - position))); });
}

void TTransparencyProperty::UpdateEditor(QWidget* Editor) {
  auto* s = static_cast<QSlider*>(Editor);
  // The slider clamps what it is given: a stored opacity of 255 asks for position 0 and shows 15.
  // Without the blocker a later refresh could write that back as 240, changing the indicator
  // without any user action.
  const QSignalBlocker quiet(s);
  s->setValue(255 - int(Value().AsInt64()));
}

TBooleanProperty::TBooleanProperty(TIndicator* Owner, const TPropInfo* Which) : TIndicatorProperty(Owner, Which) {
  fOptions |= poNoLabel;
}

QWidget* TBooleanProperty::CreateEditor(QWidget* Parent) {
  return new QCheckBox(Parent);
}

void TBooleanProperty::SetupEditor(QWidget* Editor) {
  auto* box = static_cast<QCheckBox*>(Editor);
  UpdateEditor(Editor);
  QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) { Store(Variant(on)); });
}

void TBooleanProperty::UpdateEditor(QWidget* Editor) {
  auto* box = static_cast<QCheckBox*>(Editor);
  const QSignalBlocker quiet(box);
  box->setChecked(Value().AsBoolean());
}

// Tries the longest candidate first and shortens it, so the first one that fits every name is the
// longest. For maSimple, maWeight and maExponent it goes from "maSimpl" down to "ma".
std::string CommonEnumPrefix(const std::vector<std::string>& Names) {
  if (Names.empty())
    return {};
  const std::string& first = Names[0];
  for (size_t n = first.size() - 1; n >= 2; --n) {
    const std::string prefix = first.substr(0, n);
    if (std::all_of(Names.begin(), Names.end(), [&](const std::string& s) { return s.compare(0, n, prefix) == 0; }))
      return prefix;
    if (n == 2)
      break;
  }
  return {};
}

std::vector<std::string> TEnumerationProperty::Items() const {
  // For a type TMovingAverageMethod with the value maSimple among others sharing "ma", the
  // translation key is "MovingAverageMethod.Simple" and the default text "Simple".
  const std::string prefix = CommonEnumPrefix(fWhich->EnumNames);
  const std::string type = fWhich->TypeName.size() > 1 ? fWhich->TypeName.substr(1) : fWhich->TypeName;
  std::vector<std::string> items;
  for (const std::string& name : fWhich->EnumNames) {
    const std::string item = name.substr(prefix.size());
    items.push_back(TranslateIndicators(type + "." + item, item));
  }
  return items;
}

QWidget* TEnumerationProperty::CreateEditor(QWidget* Parent) {
  auto* list = new QComboBox(Parent);
  list->setEditable(false);
  return list;
}

void TEnumerationProperty::SetupEditor(QWidget* Editor) {
  auto* list = static_cast<QComboBox*>(Editor);
  // The list is filled before the signal is connected: adding the first item to an empty combo box
  // selects it, which would store the first value over the current one.
  for (const std::string& item : Items())
    list->addItem(QString::fromStdString(item));
  UpdateEditor(Editor);
  QObject::connect(list, &QComboBox::currentIndexChanged, list, [this](int index) {
    // Index -1 means that nothing is selected and has no ordinal. Otherwise the list position is
    // offset by MinValue, which UpdateEditor subtracts again.
    if (index >= 0)
      Store(Variant(int64_t(fWhich->MinValue + index)));
  });
}

void TEnumerationProperty::UpdateEditor(QWidget* Editor) {
  auto* list = static_cast<QComboBox*>(Editor);
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(int(EnumOrdinal(*fWhich, Value()) - fWhich->MinValue));
}

QWidget* TVariantProperty::CreateEditor(QWidget* Parent) {
  return new QLineEdit(Parent);
}

void TVariantProperty::SetupEditor(QWidget* Editor) {
  auto* e = static_cast<QLineEdit*>(Editor);
  UpdateEditor(Editor);
  QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString& t) {
    const std::string text = t.toStdString();
    // Compared as text, so a value of another type that already reads the same is not replaced by
    // a string.
    if (Value().AsString() != text)
      Store(Variant::FromString(text));
  });
}

void TVariantProperty::UpdateEditor(QWidget* Editor) {
  auto* e = static_cast<QLineEdit*>(Editor);
  const QSignalBlocker quiet(e);
  e->setText(QString::fromStdString(Value().AsString()));
}

TIndicatorProperties::TIndicatorProperties(TIndicator& Owner) : fOwner(Owner) {
  for (const TPropInfo& p : Owner.PublishedProperties()) {
    if (SameText(p.Name, "Name") || SameText(p.Name, "Tag"))
      continue;
    std::unique_ptr<TIndicatorProperty> e;
    switch (p.Kind) {
    case tkInteger:
      // The type name decides here, in exact case. An integer published as "Byte" gets the slider,
      // which shows 255 minus the value, so that name suits opacities and not other small numbers.
      if (p.TypeName == "TColor")
        e = std::make_unique<TColorProperty>(&Owner, &p);
      else if (p.TypeName == "Byte")
        e = std::make_unique<TTransparencyProperty>(&Owner, &p);
      else
        e = std::make_unique<TIntegerProperty>(&Owner, &p);
      break;
    case tkEnumeration:
      if (p.TypeName == "Boolean")
        e = std::make_unique<TBooleanProperty>(&Owner, &p);
      else
        e = std::make_unique<TEnumerationProperty>(&Owner, &p);
      break;
    case tkFloat: e = std::make_unique<TFloatProperty>(&Owner, &p); break;
    case tkVariant: e = std::make_unique<TVariantProperty>(&Owner, &p); break;
    default: break; // no editor (no class-valued properties are published)
    }
    // Entries without an editor leave no gap, so an index into fItems is not an index into the
    // property table.
    if (e)
      fItems.push_back(std::move(e));
  }
}

TIndicatorProperties::~TIndicatorProperties() {
  // The widgets go before fItems does, because their handlers point at the property objects.
  Release();
}

TIndicatorProperty* TIndicatorProperties::Find(const std::string& PropertyName) const {
  for (const auto& e : fItems)
    if (SameText(e->Which().Name, PropertyName))
      return e.get();
  return nullptr;
}

void TIndicatorProperties::Prepare(QWidget* Parent, IPropertyListener* Listener) {
  // Widgets of an earlier call are deleted first, so the setup page can be rebuilt repeatedly.
  Release();
  int y = 24;
  for (const auto& e : fItems) {
    e->Notify = Listener;
    try {
      // BuildEditor moves y as its last step, so after a failure the next property starts at the
      // same height.
      e->BuildEditor(Parent, fEdits, y);
    } catch (const std::exception&) {
      e->Notify = nullptr;
    }
  }
}

// Detaches the listener and forgets each control before deleting the widgets, so a signal sent
// during deletion cannot reach the listener and Update cannot touch a deleted editor.
void TIndicatorProperties::Release() {
  for (const auto& e : fItems) {
    e->Notify = nullptr;
    e->Forget();
  }
  for (QWidget* w : fEdits)
    delete w;
  fEdits.clear();
}

void TIndicatorProperties::Update() {
  // Control is null before Prepare and after Release, so a refresh without built editors does
  // nothing.
  for (const auto& e : fItems)
    if (e->Control())
      e->UpdateEditor(e->Control());
}
