/*
 * Edits a criterion on a foreign key column in one of two modes: values checked in a popup list of
 * the master table, or the inherited text input. fWantsPopup holds the mode, and the relation
 * limit, validity, texts and Store all depend on it. Setup resolves the columns, builds the popup
 * once and loads its check marks from fParam; Store writes the marks back as criterion items.
 * PopupHidden turns the way the popup was closed into storing, removal, a change of mode or a
 * reload.
 */
#include "terminal/windows/wdLookupEditor.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "grid/VekGrid.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/foundation/wdRelations.h"
#include "terminal/windows/wdLookupPopup.h"

namespace {

bool Absent(const Variant& v) {
  return v.IsEmpty() || v.IsNull();
}

// The parameters of a parameter set that name a column of the table (others cannot compile).
void KeepTableColumns(TVekParams& p, TVekTable* t) {
  // Runs backwards because deleting an item shifts those after it.
  for (int i = p.Count() - 1; i >= 0; --i)
    if (!t->Columns()->Find(p.Items(i)->Name())) delete p.Items(i);
}

} // namespace

TfrmLookupEditor::TfrmLookupEditor(QWidget* Owner) : TfrmStringEditor(Owner) {
  AddClassName("TfrmLookupEditor");
  Choices = new QToolButton(InputBox);
  Choices->setObjectName("Choices");
  Choices->setText("...");
  Choices->setToolTip("Filter by value list");
  // in list mode "Edit criteria" opens the value list at the button
  QObject::connect(Modify, &QToolButton::clicked, this, [this] {
    if (fWantsPopup && !fAlone && PopupForm) {
      QPoint at = Modify->mapToGlobal(QPoint(0, Modify->height()));
      Popup({at.x(), at.y()}, {at.x(), at.y()});
    }
  });
  QObject::connect(Choices, &QToolButton::clicked, this, [this] {
    SetWantsPopup(!fWantsPopup);
    if (fAlone) {
      if (!PopupForm || !PopupForm->IsModal()) Finish(mrRetry); // the column popup opens the editor again
      return;
    }
    // Store follows the mode just switched to, so the criterion takes its new form at once.
    if (fBound) {
      Store();
      Changed();
    }
    FocusInput();
    if (fWantsPopup) {
      QPoint at = Choices->mapToGlobal(QPoint(0, Choices->height()));
      Popup({at.x(), at.y()}, {at.x(), at.y()});
    }
  });
}

TfrmLookupEditor::~TfrmLookupEditor() {
  // hiding on the way out reports to no one
  if (PopupForm)
    PopupForm->OnHide = nullptr;
  // Created without a Qt parent, so it has to be deleted here.
  delete PopupForm;
}

// Picks the master table's columns by role: DataField is stored in the criterion, ShowField is
// displayed, CodeField is the second column, and SortField gives the order and the text by which
// duplicates are found. Without a master table DataTable stays null and the editor works as a
// plain text editor.
void TfrmLookupEditor::InitColumns() {
  DataTable = fField->MasterTable();
  DataField = fField->MasterField();
  if (!DataTable || !DataField) return;
  EnumTable = StartsText("ENUM_", DataTable->Name());
  if (EnumTable) {
    ShowField = DataTable->Columns()->Find("INFORMATION");
    if (!ShowField) ShowField = DataTable->Columns()->Find("DESCRIPTION");
    CodeField = DataTable->Columns()->Find("TEXT");
    SortField = DataTable->Columns()->Find("INDEX");
  } else {
    ShowField = DataField;
    IVekBrowseContext* ctx = fBrowser ? fBrowser->GetBrowseContext().get() : nullptr;
    TVekColumn* target = fField->IsLookupKey() ? fField->TargetField() : nullptr;
    // When the window hides the lookup's target column, the list shows the key itself instead of
    // the looked-up text.
    bool hidden = target && ctx && ctx->GetHiddenFields()->IndexOf(target->Name()) >= 0;
    if (target && !hidden && target->TargetField()) ShowField = target->TargetField();
  }
  // The order matters, as SortField may fall back to the ShowField settled here.
  if (!ShowField) ShowField = DataField;
  if (!CodeField) CodeField = DataField;
  if (!SortField) SortField = ShowField;
}

bool TfrmLookupEditor::Accept(TVekRecord* Row) {
  // Decisions are remembered because asking again about a shown row would find its own text in
  // fValues and hide it.
  if (fShownRecList.count(Row)) return true;
  if (fHiddenRecList.count(Row)) return false;
  bool ok = !Row->ValueC(CodeField).IsNull() && (!ViewFilter || ViewFilter->Match(Row));
  if (ok) {
    std::string text = Row->Format(SortField);
    // With a case-insensitive code column "Abc" and "ABC" count as one text, so only the first
    // such row is listed.
    if (!CodeField->CaseSensitive()) text = AnsiUpperCase(text);
    ok = fValues.insert(text).second; // the first row of each text is shown
  }
  (ok ? fShownRecList : fHiddenRecList).insert(Row);
  return ok;
}

void TfrmLookupEditor::InitPopupForm() {
  fPopupMade = true;
  PopupForm = new TfmLookupPopup(nullptr);
  PopupForm->SetCaption(DataTable->Caption());
  PopupForm->ButtonPanel->setVisible(fAlone);
  PopupForm->Substring->setVisible(!EnumTable);
  PopupForm->OnHide = [this](TfmLookupPopup* p) { PopupHidden(p->ModalResult()); };
  TVekGrid* g = PopupForm->Grid;
  auto add = [g](TVekColumn* c) {
    TVekGridColumn* col = g->VekColumns().Add();
    col->SetMapping(c->Name());
    col->SetOptions(col->Options() & ~ColumnOption(vcoDraggable));
  };
  // Enumerations list the code before its text and have no header; other tables put the shown text
  // first.
  if (EnumTable) {
    if (CodeField != ShowField) add(CodeField);
    add(ShowField);
    g->Header().SetOptions(g->Header().Options() & ~HeaderOption(vhoVisible));
  } else {
    add(ShowField);
    if (CodeField != ShowField) add(CodeField);
  }
  // narrowed to the window's context
  TVekParams view, own;
  if (fBrowser) {
    fBrowser->CopyParams(&view);
    fBrowser->CopyParams(&own);
    if (Relations) Relations->MapLinkedParams(fBrowser->GetContext().get(), DataTable, &view);
  }
  for (int i = 0; i < own.Count(); ++i) {
    TVekParam* p = own.Items(i);
    if (p->Options().Contains(poCriteria)) {
      TVekParam* q = view.Need(p->Alias());
      p->AssignTo(*q);
      q->SetName(p->Alias());
      // A group id of 0 or below is turned into null, while 5 would stay as a filter value.
      if (SameText(q->Name(), "BGROUPID") && !Absent(q->Value()) && q->Value().AsInt64() <= 0)
        q->SetValue(Variant::MakeNull());
    }
    if (SameText(p->Name(), fField->Name())) {
      // in place of the window's own parameter of that name: "ALL" must not stay behind as a value
      TVekParam* q = view.Need(DataField->Name());
      p->AssignTo(*q);
      q->SetName(DataField->Name());
      if (SameText(fField->Name(), "BOARDID") && VarToStr(q->Value()) == "ALL")
        q->SetValue(Variant::MakeNull());
    }
  }
  // Must follow the merging above, which can add names the master table lacks.
  KeepTableColumns(view, DataTable);
  ViewFilter = std::make_unique<TParamsFilter>(DataTable);
  ViewFilter->Setup(&view);
  // Accept takes a null filter as letting each row through.
  if (!ViewFilter->Active()) ViewFilter.reset();
  // Cleared before Select, whose callback fills these sets through Accept.
  fValues.clear();
  fShownRecList.clear();
  fHiddenRecList.clear();
  TVekView* v = DataTable->Select(SortField->Name(), {},
                                  [this](TVekView*, TVekRecord* row, bool& accept) { accept = Accept(row); });
  PopupForm->SetView(v);
  QScreen* s = QGuiApplication::primaryScreen();
  PopupForm->Fit(s ? s->availableGeometry().height() : 600);
}

void TfrmLookupEditor::UpdatePopupForm() {
  if (!PopupForm) return;
  TVekGrid* g = PopupForm->Grid;
  if (g->CheckList()) g->CheckList()->Clear();
  ValueText.clear();
  PopupForm->StartRow = -1;
  // A prCS criterion holds displayed text, so rows are matched by ShowField; otherwise they are
  // matched by key.
  bool byText = fParam->Relation() == prCS;
  for (int r = 0; r < g->RowCount(); ++r) {
    TVekRecord* row = g->RowAt(r);
    Variant v = row->ValueC(byText ? ShowField : DataField);
    if (fParam->Enabled() && fParam->Match(v)) {
      g->SetRowChecked(r, true);
      ValueText += (ValueText.empty() ? "" : ", ") + row->Format(ShowField);
    }
    // Remembers the first row holding the default value; -1 means there is none.
    if (PopupForm->StartRow < 0 && !fDefault.IsEmpty() && VarSameValue(v, fDefault)) PopupForm->StartRow = r;
  }
  if (ValueText.empty()) ValueText = "<?>";
  g->InvalidateData();
  PopupForm->UpdateCounter();
}

void TfrmLookupEditor::Setup() {
  if (!DataTable) InitColumns();
  Choices->setVisible(!EnumTable && DataTable);
  if (DataTable && !fPopupMade) InitPopupForm();
  // List mode needs an equality criterion and at least one row to check.
  bool list = PopupForm && fParam->Relation() == prEQ && PopupForm->Grid->RowCount() > 0;
  // a new column-popup criterion seeded from the clicked cell
  const bool seeded = !fParam->Enabled() && !Absent(fParam->Value());
  // Copied now because the move into Items below empties the parameter's value.
  const Variant seed = fParam->Value();
  // List mode counts and matches Items, so a single value becomes a list of one.
  if (list && fParam->Items().Count() == 0 && !Absent(fParam->Value())) {
    Variant v = fParam->Value();
    fParam->Freeze();
    fParam->SetValue(Variant());
    fParam->Items().Add()->SetValue(v);
    fParam->Unlock();
  }
  TfrmStringEditor::Setup();
  // its looked-up text in the input, also for a later switch from the value list to the text
  if (seeded && fField->MasterTable()) {
    Variant shown = fField->LookupValue(seed);
    if (!Absent(shown)) Input->setText(QString::fromUtf8(shown.AsString()));
  }
  PlaceInputs();
  SetWantsPopup(list);
  // seeded in text mode, the criterion holds the text shown, not the clicked row's code
  if (seeded && !list && fBound) Store();
  // Comes last, so the marks reflect the criterion as the steps above left it.
  UpdatePopupForm();
}

int TfrmLookupEditor::InputLimit() {
  // The limit may be asked for before Setup has resolved the columns. It is the width of the
  // displayed column, not of the key.
  if (!DataTable) InitColumns();
  return ShowField ? ShowField->DisplayWidth() : TfrmStringEditor::InputLimit();
}

void TfrmLookupEditor::SetWantsPopup(bool Value) {
  fWantsPopup = Value;
  Input->setEnabled(!Value);
  cOperator->setVisible(!Value);
  Choices->setToolTip(Value ? "Filter by matching substring" : "Filter by value list");
  ListLimit = 0; // the relation box is refilled for the mode
  if (Value) {
    fRelation = prEQ;
  } else {
    TVekRelation r = fParam ? fParam->Relation() : prCS;
    // Limit already answers for the new mode, as fWantsPopup was set first. Coming from the list,
    // prEQ is not among the text relations and becomes prCS, while prNS would be kept.
    fRelation = (Limit() & RelationBit(r)) ? r : prCS;
  }
  UpdateRelation();
}

TVekRelations TfrmLookupEditor::Limit() {
  return fWantsPopup ? RelationBit(prEQ)
                     : RelationBit(prCS) | RelationBit(prNS) | RelationBit(prEN) | RelationBit(prNN);
}

bool TfrmLookupEditor::Valid() {
  return fWantsPopup ? fParam && fParam->Items().Count() > 0 : TfrmStringEditor::Valid();
}

std::string TfrmLookupEditor::AsText() {
  return fWantsPopup ? ValueText : TfrmStringEditor::AsText();
}

std::string TfrmLookupEditor::OperatorText() {
  return fWantsPopup ? std::string() : TfrmStringEditor::OperatorText();
}

void TfrmLookupEditor::Store() {
  if (!fWantsPopup) {
    TfrmStringEditor::Store();
    return;
  }
  fParam->Freeze();
  // The items are rebuilt from the check marks, so a value whose row is not in the list is
  // dropped.
  fParam->Clear();
  fParam->SetRelation(prEQ);
  ValueText.clear();
  TVekGrid* g = PopupForm->Grid;
  for (int r = 0; r < g->RowCount(); ++r)
    if (g->GetRowChecked(r)) {
      TVekRecord* row = g->RowAt(r);
      // The key goes into the criterion, while the displayed text goes only into the description.
      fParam->Items().Add()->SetValue(row->ValueC(DataField));
      ValueText += (ValueText.empty() ? "" : ", ") + row->Format(ShowField);
    }
  fParam->Unlock();
  if (ValueText.empty()) ValueText = "<?>";
  UpdateDescription();
  if (!fAlone) {
    // Measures the description wrapped to the label's width. With a band of 32, a text 30 high
    // needs 34 and enlarges the editor.
    QRect need = Condition->fontMetrics().boundingRect(QRect(0, 0, Condition->width() - 4, 1000),
                                                       Qt::TextWordWrap, QString::fromUtf8(Description()));
    SetEnlarged(need.height() + 4 > fBandSize);
  }
}

void TfrmLookupEditor::PlaceInputs() {
  Choices->setGeometry(InputBox->width() - 22, 2, 21, 21);
  // isHidden tells whether the button was hidden explicitly, so this also works before the window
  // is shown. In a box 200 wide the input gets 176 beside the button, or 200 without it.
  Input->setGeometry(0, 2, std::max(0, InputBox->width() - (Choices->isHidden() ? 0 : 24)), 21);
}

void TfrmLookupEditor::Popup(TPoint Desire, TPoint Anchor) {
  if (!fWantsPopup || !PopupForm) {
    TfrmStringEditor::Popup(Desire, Anchor);
    return;
  }
  fRelation = prEQ;
  TRect r = StayOnScreen({Desire.X, Desire.Y, Desire.X + PopupForm->width(), Desire.Y + PopupForm->height()},
                         Anchor, false);
  PopupForm->move(r.Left, r.Top);
  // Reset so that the next hide does not report the result of an earlier opening.
  PopupForm->SetModalResult(mrNone);
  // Alone, the popup is shown without blocking and its result arrives through OnHide; inside a
  // window it runs modally.
  if (fAlone) {
    PopupForm->show();
    PopupForm->activateWindow();
  } else {
    PopupForm->ShowModal();
  }
}

void TfrmLookupEditor::PopupHidden(int Result) {
  switch (Result) {
  case mrOk:
    Store();
    Changed();
    // Alone, confirming with nothing checked is reported as mrAbort, since no criterion remains.
    if (fAlone && fParam->Items().Count() == 0) Result = mrAbort;
    break;
  case mrAbort:
    if (!fAlone) RemoveClick();
    break;
  case mrRetry:
    // The mode is switched before Store, which would otherwise write the checked rows instead of
    // the text.
    SetWantsPopup(false);
    Store();
    Changed();
    if (!fAlone) FocusInput();
    break;
  case mrYes:
    if (fAlone) Store();
    break;
  default:
    // A cancelled popup keeps no changes: the marks are loaded again from the unchanged criterion.
    if (!fAlone) UpdatePopupForm();
    Result = mrCancel;
    break;
  }
  // Each branch ends here, with Result possibly replaced above.
  Finish(Result);
}
