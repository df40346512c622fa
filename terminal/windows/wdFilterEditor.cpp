/*
 * Implements the base frame for editing one filter criterion, a registry of custom editors per
 * column, and a single slot that carries a criterion from one window to another. CreateFor makes
 * an editor for a column, SetParam binds the criterion, and Place runs Setup to load the controls
 * from it. User edits go the other way: Store writes the controls into the parameter, then Changed
 * refreshes the description and calls OnChanged. Locked is held while loading so that control
 * events do not store half-loaded values. Descendants supply the value inputs by overriding the
 * virtual methods.
 */
#include "terminal/windows/wdFilterEditor.h"

#include <map>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QToolButton>

#include "grid/action/VekContext.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "support/locale/Translate.h"
#include "terminal/windows/wdFilterValueEditors.h"

namespace {

// Indexed by the numeric value of a relation, so the order must match TVekRelation and
// RelationNames. Each key completes a translation name: index 0 gives "OperatorEQ".
const char* const RelationKeys[12] = {"EQ", "NE", "GT", "GE", "LT", "LE", "CS", "NS", "EN", "NN", "EE", "BW"};

// Created on first use, so registration works even from the static initializers of other units.
std::map<std::string, TFilterEditorFactory>& Registry() {
  static std::map<std::string, TFilterEditorFactory> r;
  return r;
}

// A null column or one without a table yields an empty key, which registration refuses, so a
// lookup for it finds nothing.
std::string RegistryKey(TVekColumn* c) {
  TVekTable* t = c ? c->Table() : nullptr;
  return t ? Format("%s.%s", {t->Name(), c->Name()}) : std::string();
}

// A null pointer means that no criterion is waiting.
std::unique_ptr<TVekParam>& DelayedSlot() {
  static std::unique_ptr<TVekParam> slot;
  return slot;
}

} // namespace

TVekRelations Relations(std::initializer_list<TVekRelation> list) {
  TVekRelations r = 0;
  for (TVekRelation x : list)
    r |= RelationBit(x);
  return r;
}

UINT TfrmFilterEditor::CloseFrameMessage() {
  static UINT m = RegisterWindowMessage("FilterEditor.CloseFrame");
  return m;
}

TfrmFilterEditor::TfrmFilterEditor(QWidget* Owner) : TfrBase(Owner) {
  AddClassName("TfrmFilterEditor");
  setObjectName("frmFilterEditor");
  CloseFrameMessage();
  resize(420, 27);
  for (int r = 0; r < 12; ++r)
    Operators[size_t(r)] = Translator().Translate("FilterEditor", std::string("Operator") + RelationKeys[r],
                                                  RelationNames[size_t(r)]);
  FieldBox = new QWidget(this);
  FieldBox->setObjectName("FieldBox");
  FieldBox->setGeometry(1, 1, 120, 25);
  Condition = new QWidget(this);
  Condition->setObjectName("Condition");
  Condition->setGeometry(121, 1, 250, 25);
  // Condition is a plain widget; its text, hover frame and mouse click are handled in eventFilter.
  Condition->installEventFilter(this);
  Condition->setMouseTracking(true);
  EditorPlace = new QWidget(this);
  EditorPlace->setObjectName("EditorPlace");
  EditorPlace->setGeometry(121, 1, 250, 25);
  cOperator = new QComboBox(EditorPlace);
  cOperator->setObjectName("cOperator");
  cOperator->setMaxVisibleItems(12);
  cOperator->setGeometry(0, 2, 96, 21);
  InputBox = new QWidget(EditorPlace);
  InputBox->setObjectName("InputBox");
  InputBox->setGeometry(98, 0, 152, 25);
  ButtonBox = new QWidget(this);
  ButtonBox->setObjectName("ButtonBox");
  ButtonBox->setGeometry(373, 1, 46, 25);
  Modify = new QToolButton(ButtonBox);
  Modify->setObjectName("Modify");
  Modify->setToolTip("Edit criteria");
  Modify->setText("...");
  Modify->setGeometry(0, 1, 22, 22);
  Remove = new QToolButton(ButtonBox);
  Remove->setObjectName("Remove");
  Remove->setToolTip("Remove criteria");
  Remove->setText("x");
  Remove->setGeometry(23, 1, 22, 22);
  // EditorPlace covers the same area as Condition. In a list of criteria the text shows until
  // FocusInput brings the inputs to the front.
  EditorPlace->hide();
  // The activated signal comes only from the user, so UpdateRelation can set the current index
  // without causing a store. The index refers to fShown, not to the relation value, because
  // relations outside Limit have no entry.
  QObject::connect(cOperator, &QComboBox::activated, this, [this](int i) {
    if (i < 0 || i >= int(fShown.size())) return;
    SetRelation(fShown[size_t(i)]);
    if (InputBox->isVisible()) InputBox->setFocus();
    if (fBound && !Locked) {
      Store();
      Changed();
    }
  });
  QObject::connect(Modify, &QToolButton::clicked, this, [this] { FocusInput(); });
  QObject::connect(Remove, &QToolButton::clicked, this, [this] { RemoveClick(); });
}

TfrmFilterEditor::~TfrmFilterEditor() = default;

TVekDataType TfrmFilterEditor::FieldType() const {
  if (!fField) return dtUnknown;
  if (IVekCustomData* d = fField->CustomData()) return d->OrdinalType();
  return fField->DataType();
}

TfrmFilterEditor* TfrmFilterEditor::CreateFor(QWidget* Owner, IVekBrowser* Browser, TVekColumn* Column,
                                              const std::string& Label) {
  TfrmFilterEditor* e = nullptr;
  // A registered factory goes first; if it returns null, the choice by type below still applies.
  if (TFilterEditorFactory f = FindEditorClass(Column)) e = f(Owner);
  if (!e) {
    TVekTable* t = nullptr;
    std::string lookup, result;
    // The column or its custom handler may declare a foreign key. The three output arguments are
    // needed only for the call.
    bool foreign = Column->IsForeignKey() ||
                   (Column->CustomData() && Column->CustomData()->IsForeignKey(t, lookup, result));
    TVekDataType type = Column->CustomData() ? Column->CustomData()->OrdinalType() : Column->DataType();
    e = CreateValueEditor(Owner, foreign, type);
    if (!e)
      throw Exception(Format("Cannot filter field \"%s\" of type %s",
                             {Column->Name(), VekTypeNames[Column->DataType()]}));
  }
  e->fBrowser = Browser;
  TVekView* v = Browser ? Browser->GetDataSet() : nullptr;
  // The browser's table takes precedence over the column's own, and Check later requires that this
  // table holds the column.
  e->fTable = v ? v->Table() : Column->Table();
  e->fField = Column;
  e->fLabel = Label.empty() ? Column->DisplayLabel() : Label;
  // No criterion is set yet, so the editor stays unbound until SetParam.
  e->Check();
  return e;
}

void TfrmFilterEditor::ApplyTypeDefaults(TVekParam* Param, TVekColumn* Column) {
  if (!Column->IsForeignKey() && IsStringType(Column->DataType()))
    Param->SetRelation(prCS);
  if (Column->DataType() == dtDateTime) {
    // Options are read, extended and written back, so those already set survive.
    TVekParamOptions o = Param->Options();
    o.Include(poPartial);
    Param->SetOptions(o);
  }
}

// Registering a column again replaces its earlier factory. A column without a table or an empty
// factory is refused with false.
bool TfrmFilterEditor::RegColumnFilterEditorClass(TVekColumn* Column, TFilterEditorFactory Factory) {
  std::string key = RegistryKey(Column);
  if (key.empty() || !Factory) return false;
  Registry()[key] = std::move(Factory);
  return true;
}

void TfrmFilterEditor::UnregColumnFilterEditorClass(TVekColumn* Column) {
  Registry().erase(RegistryKey(Column));
}

TFilterEditorFactory TfrmFilterEditor::FindEditorClass(TVekColumn* Column) {
  auto it = Registry().find(RegistryKey(Column));
  return it == Registry().end() ? TFilterEditorFactory() : it->second;
}

void TfrmFilterEditor::SetParam(TVekParam* Param) {
  fParam = Param;
  Check();
}

void TfrmFilterEditor::Check() {
  // The table must return this very column object, not just one of the same name. The input
  // handlers test fBound before they store, so an unbound editor never writes through a null
  // parameter.
  fBound = fTable && fParam && fField && fTable->Columns()->Find(fField->Name()) == fField;
}

void TfrmFilterEditor::SetAlone(bool Alone) {
  fAlone = Alone;
  FieldBox->setVisible(!Alone);
  ButtonBox->setVisible(!Alone);
}

void TfrmFilterEditor::Place(QWidget* Parent) {
  setParent(Parent);
  // Taken before Setup, because SetEnlarged, which Setup can reach, grows the frame by this
  // amount.
  fBandSize = Condition->height();
  QFont f = font();
  f.setBold(true);
  FieldBox->setFont(f);
  if (fBound) {
    try {
      Locked = true;
      Setup();
      Locked = false;
      UpdateDescription();
    } catch (const std::exception&) {
      // Released after an error as well, otherwise the frame would ignore later edits.
      Locked = false;
    }
  }
  // Qt hides a widget when its parent changes, so it has to be shown again.
  show();
}

// Descendants fill their inputs before calling this, since choosing the relation can already build
// the description from them.
void TfrmFilterEditor::Setup() {
  fParam->SetEnabled(true);
  int w = width(), h = height();
  if (fAlone) {
    EditorPlace->setGeometry(1, 0, w - 2, h);
    Condition->setGeometry(1, 0, w - 2, h);
    EditorPlace->show();
    EditorPlace->raise();
  } else {
    int left = FieldBox->isVisible() ? FieldBox->geometry().right() + 1 : 1;
    int right = ButtonBox->geometry().left();
    Condition->setGeometry(left, 1, right - left, h - 2);
    EditorPlace->setGeometry(left, 1, right - left, h - 2);
    EditorPlace->hide();
    Condition->raise();
  }
  FieldBox->setToolTip(QString::fromUtf8(fLabel));
  QFontMetrics fm(FieldBox->font());
  QRect c = FieldBox->rect();
  int lh = fm.height();
  // The label's rectangle in FieldBox coordinates, one text line high at the bottom. In a 120 by
  // 25 box it runs from x 4 to 116 less the width of the colon, and ends at y 23.
  FieldRect = {c.left() + 4, c.bottom() + 1 - 2 - lh, c.right() + 1 - 4 - fm.horizontalAdvance(':'),
               c.bottom() + 1 - 2};
  SetRelation(fParam->Relation());
  // SetRelation does nothing when the relation stays the same, as with a new editor on prEQ, so
  // the relation box must be filled here.
  UpdateRelation();
}

void TfrmFilterEditor::SetRelation(TVekRelation R) {
  TVekRelations lim = Limit();
  // A relation the editor does not offer is replaced by the first one it does: prGT in the yes/no
  // editor becomes prEQ. With an empty limit the relation is kept.
  if (!(lim & RelationBit(R)))
    for (int r = 0; r < 12; ++r)
      if (lim & RelationBit(TVekRelation(r))) {
        R = TVekRelation(r);
        break;
      }
  if (R != fRelation) {
    fRelation = R;
    UpdateRelation();
  }
}

TVekRelations TfrmFilterEditor::Limit() {
  // prCS, prNS and prBW are absent; descendants whose inputs can express them add them.
  return Relations({prEQ, prNE, prGT, prGE, prLT, prLE, prEN, prNN, prEE});
}

void TfrmFilterEditor::UpdateRelation() {
  // Alone, a range puts its second input below the first and needs another band of height. In a
  // list both share one line.
  SetEnlarged(fAlone && fRelation == prBW);
  TVekRelations lim = Limit();
  // The list is rebuilt only when the allowed set changes. ListLimit starts at 0, so the first
  // call fills it.
  if (lim != ListLimit) {
    ListLimit = lim;
    cOperator->clear();
    fShown.clear();
    int widest = 0;
    for (int r = 0; r < 12; ++r)
      if (lim & RelationBit(TVekRelation(r))) {
        fShown.push_back(TVekRelation(r));
        cOperator->addItem(QString::fromUtf8(Operators[size_t(r)]));
        widest = std::max(
            widest, cOperator->fontMetrics().horizontalAdvance(QString::fromUtf8(Operators[size_t(r)])));
      }
    // With a single relation there is nothing to choose, so the box is disabled and leaves the tab
    // order.
    cOperator->setEnabled(fShown.size() > 1);
    cOperator->setFocusPolicy(fShown.size() > 1 ? Qt::StrongFocus : Qt::NoFocus);
    cOperator->view()->setMinimumWidth(widest + 32);
  }
  for (size_t i = 0; i < fShown.size(); ++i)
    if (fShown[i] == fRelation) cOperator->setCurrentIndex(int(i));
  // prEN and prNN take no value.
  InputBox->setVisible(fRelation != prEN && fRelation != prNN);
}

void TfrmFilterEditor::Store() {
  fParam->Freeze();
  // Everything is wiped first, so that switching from prBW to another relation leaves no old upper
  // bound behind. Descendants call this and then write their own values.
  fParam->SetValue(Variant());
  fParam->SetAddon(Variant());
  fParam->Items().Clear();
  fParam->SetRelation(fRelation);
  fParam->Unlock();
}

bool TfrmFilterEditor::Valid() {
  // Relations without a value are complete by themselves; the text, number and yes/no editors add
  // a test of their inputs.
  return fRelation == prEN || fRelation == prNN;
}

std::string TfrmFilterEditor::OperatorText() {
  // The trailing space separates the relation from the value that UpdateDescription appends.
  return cOperator->count() > 0 ? cOperator->currentText().toStdString() + " " : std::string();
}

void TfrmFilterEditor::UpdateDescription() {
  std::string op = OperatorText();
  if (fRelation == prEN || fRelation == prNN)
    fDescription = op;
  else
    fDescription = Format("%s%s", {op, Valid() ? AsText() : std::string("<?>")});
  Condition->setToolTip(QString::fromUtf8(fDescription));
  Condition->update();
}

void TfrmFilterEditor::Popup(TPoint, TPoint) {
  // The base has no popup of its own and ends at once with result 0, inside the call, so
  // OnFinished must be set beforehand. The column popup takes 0 as mrNone and shows the frame
  // inline.
  Finish(0);
}

void TfrmFilterEditor::Finish(int Result) {
  // Stored before the callback, which reads it through EditResult.
  fEditResult = Result;
  if (OnFinished) OnFinished(this);
}

void TfrmFilterEditor::FocusInput() {
  if (!fAlone) {
    EditorPlace->show();
    EditorPlace->raise();
  }
  if (InputBox->isVisible()) {
    // The next widget in the focus chain is normally the first input. The ancestor test keeps
    // focus from leaving the frame when InputBox has no children.
    if (QWidget* w = InputBox->nextInFocusChain(); w && InputBox->isAncestorOf(w))
      w->setFocus();
    else
      InputBox->setFocus();
  } else {
    cOperator->setFocus();
  }
}

void TfrmFilterEditor::SetEnlarged(bool Value) {
  // Without this test repeated calls would keep adding bands. With a band of 25 a 27 pixel frame
  // grows to 52 and later returns to 27.
  if (Value == fEnlarged) return;
  fEnlarged = Value;
  int band = fBandSize > 0 ? fBandSize : Condition->height();
  resize(width(), height() + (Value ? band : -band));
  // True only during this notification, so the listener can tell a change of height from an edit.
  fReheight = true;
  Changed();
  fReheight = false;
}

void TfrmFilterEditor::Changed() {
  // Refreshed first, so the listener finds the current text in Description().
  UpdateDescription();
  if (OnChanged) OnChanged(this);
}

void TfrmFilterEditor::PlaceRangeAlone(QWidget* Input, QWidget* Addon) {
  int w = InputBox->width() - 2;
  Input->setGeometry(0, 2, w, 21);
  // The gap above the first input is repeated between the two: with y 2 and height 21 the second
  // one starts at 25.
  Addon->setGeometry(0, 2 * Input->y() + Input->height(), w, 21);
}

void TfrmFilterEditor::RemoveClick() {
  // Posted, not called, so the owner can delete this frame after the click handler has returned.
  // Without an owner window nothing happens.
  if (OwnerHandle) PostMessage(OwnerHandle, CloseFrameMessage(), 0, LPARAM(this));
}

bool TfrmFilterEditor::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Condition) {
    switch (e->type()) {
    case QEvent::Paint: {
      QPainter p(Condition);
      QRect r = Condition->rect().adjusted(2, 2, -2, -2);
      p.setFont(Condition->font());
      QString text = QString::fromUtf8(fDescription);
      if (fEnlarged) {
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
      } else {
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
      }
      if (!fAlone && Condition->underMouse()) {
        p.setPen(palette().color(QPalette::Inactive, QPalette::Highlight));
        // Shrunk by one pixel because drawRect paints its right and bottom lines just outside the
        // given size.
        p.drawRect(Condition->rect().adjusted(0, 0, -1, -1));
      }
      // Reporting the event as handled keeps the widget's own painting from running afterwards.
      return true;
    }
    case QEvent::Enter:
    case QEvent::Leave:
      // The hover frame depends on the mouse position, so entering and leaving both need a
      // repaint.
      Condition->update();
      break;
    case QEvent::MouseButtonPress:
      FocusInput();
      return true;
    default:
      break;
    }
  }
  return TfrBase::eventFilter(watched, e);
}

void TfrmFilterEditor::paintEvent(QPaintEvent*) {
  if (fAlone || !FieldBox->isVisible()) return;
  QPainter p(this);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  // FieldRect is relative to FieldBox, while the label is painted on the frame itself.
  QRect r(FieldBox->x() + FieldRect.Left, FieldBox->y() + FieldRect.Top, FieldRect.Right - FieldRect.Left,
          FieldRect.Bottom - FieldRect.Top);
  QString label = p.fontMetrics().elidedText(QString::fromUtf8(fLabel), Qt::ElideRight, r.width());
  p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label + ":");
}

// ---- the delayed criterion

void SaveDelayedParam(const TVekParam* Param) {
  auto& slot = DelayedSlot();
  if (!Param) {
    slot.reset();
    return;
  }
  if (!slot) slot = std::make_unique<TVekParam>();
  // A copy is needed because the popup's private filter is destroyed with the form. A criterion
  // still waiting is overwritten.
  Param->AssignTo(*slot);
}

bool LoadDelayedParam(TVekFilter* Filter) {
  auto& slot = DelayedSlot();
  if (!slot) return false;
  TVekParam* p = Filter->Params().Need(slot->Name());
  slot->AssignTo(*p);
  // Emptied after the transfer, so a criterion is handed over only once.
  slot.reset();
  return true;
}

bool HasDelayedParam() {
  return DelayedSlot() != nullptr;
}
