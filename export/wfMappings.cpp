/*
 * Lets the user pick a destination table of an ADO connection and bind source columns to its
 * fields. A choice runs through cbDestinationChange, which reads the table's column rows into
 * fTableFields, and BindFields then derives fBindings from the saved map or from matching names.
 * The tree model shows these bindings, an in-cell combo box changes one at a time, and DoSave
 * stores those that are set. fBindings runs parallel to the field map, with an empty string for an
 * unbound column. fTableFields has a single cursor shared by its readers, so SelectRow must place
 * it before a row is read.
 */
#include "export/wfMappings.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/taskdialogs/TaskDialogs.h"
#include "export/RTADO.h"
#include "export/RTWiz.h"
#include "export/RtdWizControls.h"
#include "platform/ado/ADODB.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "support/locale/Translate.h"

namespace {

// Schema rows can hold nulls, for instance no schema name or no length; these read as an empty
// string here and as 0 in Number.
std::string Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}
int64_t Number(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64();
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

} // namespace

// Integers show their DataSize and strings their Length, so a string column of Length 20 gives
// "string(20)". A type without a case of its own is shown as "float".
std::string SourceTypeText(const TVekColumn* Column) {
  TVekDataType t = Column->DataType();
  if (IsIntegerType(t)) return Format("int(%d)", {int32_t(Column->DataSize())});
  if (IsStringType(t)) return Format("string(%d)", {int32_t(Column->Length())});
  switch (t) {
  case dtBoolean:
    return "logical";
  case dtCurrency:
    return "money";
  case dtDateTime:
    return "datetime";
  case dtDate:
    return "date";
  case dtTime:
    return "time";
  default:
    return "float";
  }
}

// The text is for the editor's labels only: Length counts just for strings, Precision and Scale
// just for 14 and 131, so 131 with 10 and 2 gives "numeric(10,2)". Whether a field can be bound is
// decided by CheckCompatible, not by "(no support)" here.
std::string DestinationTypeText(int32_t DataType, int64_t Length, int32_t Precision, int32_t Scale) {
  switch (DataType) {
  case 2:
  case 18:
    return "int(2)";
  case 3:
  case 19:
    return "int(4)";
  case 4:
  case 5:
    return "float";
  case 6:
    return "money";
  case 7:
    return "datetime";
  case 11:
    return "logical";
  case 14:
  case 131:
    return Format("numeric(%d,%d)", {Precision, Scale});
  case 16:
  case 17:
    return "int(1)";
  case 20:
  case 21:
    return "int(8)";
  case 129:
  case 130:
    return Format("string(%d)", {int64_t(Length)});
  case 133:
    return "date";
  case 134:
    return "time";
  case 135:
    return "timestamp";
  case 139:
    return "numeric(...)";
  default:
    return "(no support)";
  }
}

// ---- the tree's model ---------------------------------------------------------------------------------

class TMappingsModel : public QAbstractTableModel {
public:
  explicit TMappingsModel(TMappingsFrame* f) : QAbstractTableModel(f), fFrame(f) {}
  // Returns the count taken at the last Reset, not the map's present size, so the view sees the
  // row count change only inside a model reset.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fRows; }
  int columnCount(const QModelIndex&) const override { return 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    int r = index.row();
    // The map belongs to others and may have shrunk since the last Reset, so a row past its end
    // gives an empty cell.
    if (r >= int(fFrame->fFieldMap->size())) return {};
    const TColumnMapItem& item = (*fFrame->fFieldMap)[size_t(r)];
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
      case 0:
        return Q(item.Name);
      case 1:
        return Q(item.Caption);
      case 2:
        return item.Column ? Q(SourceTypeText(item.Column)) : QVariant();
      default:
        // After SetFieldMap the bindings can be shorter than the map until they are assigned anew;
        // such rows show a blank binding.
        return r < int(fFrame->fBindings.size()) ? Q(fFrame->fBindings[size_t(r)]) : QVariant();
      }
    }
    // Bold marks the source's primary key columns, the ones CanGoNext insists on having bound.
    if (role == Qt::FontRole && index.column() == 0 && fFrame->IsSourcePrimary(r)) {
      QFont f = fFrame->vtColumns->font();
      f.setBold(true);
      return f;
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const char* titles[] = {"ID", "Caption", "Type", "Binding"};
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4) return titles[section];
    return {};
  }
  void Reset() {
    beginResetModel();
    fRows = int(fFrame->fFieldMap ? fFrame->fFieldMap->size() : 0);
    endResetModel();
  }
  void BindingsChanged() {
    // Without rows, index(-1, 3) would be an invalid index, hence the test. Announcing only column
    // 3 keeps the tree's current row and selection, which a reset would lose.
    if (fRows) emit dataChanged(index(0, 3), index(fRows - 1, 3));
  }

private:
  TMappingsFrame* fFrame;
  int fRows = 0;
};

// ---- the editor ---------------------------------------------------------------------------------------

void TFieldComboBox::Release() {
  hide();
  // Deletion waits for the event loop, so a signal or event of the box that is still being
  // delivered ends on a live object.
  deleteLater();
}

// Fields and Labels must run parallel: the box shows the labels, and the chosen index picks the
// field name. The box is a child of the viewport, so a cell's visualRect serves directly as its
// geometry.
TFieldEditLink::TFieldEditLink(TMappingsFrame* Frame, std::vector<std::string> Fields,
                               std::vector<std::string> Labels)
    : fFrame(Frame), fFields(std::move(Fields)), fLabels(std::move(Labels)) {
  fEditor = new TFieldComboBox(Frame->vtColumns->viewport());
  fEditor->setObjectName("FieldComboBox");
  fEditor->hide();
  fEditor->installEventFilter(this);
  fEditor->view()->installEventFilter(this);
  // The activated signal comes only from a user's choice, so filling the box in PrepareEdit ends
  // nothing. It also comes when the same entry is picked again, which closes the editor without a
  // change.
  QObject::connect(fEditor, &QComboBox::activated, this, [this] {
    if (fEditing) EndEdit();
  });
}

TFieldEditLink::~TFieldEditLink() {
  fEditor->Release();
}

// Finds the present binding by comparing the cell's text with the field names. With fields "",
// "ID" and "NAME", a cell showing "NAME" gives OldIndex 2 and an unbound cell gives 0; a text that
// is not offered gives -1.
bool TFieldEditLink::PrepareEdit(QTreeView* Tree, int Node, int Column) {
  fTree = Tree;
  fNode = Node;
  fColumn = Column;
  SetBounds(Tree->visualRect(Tree->model()->index(Node, Column)));
  fEditor->clear();
  for (const std::string& l : fLabels)
    fEditor->addItem(Q(l));
  std::string current = Tree->model()->index(Node, Column).data().toString().toStdString();
  OldIndex = -1;
  for (size_t i = 0; i < fFields.size(); ++i)
    if (fFields[i] == current) OldIndex = int(i);
  fEditor->setCurrentIndex(OldIndex);
  return true;
}

bool TFieldEditLink::BeginEdit() {
  if (fEditing) return true;
  fEditor->show();
  fEditor->setFocus();
  // Set after show and setFocus, so the event filter ignores what these two cause, but before the
  // popup opens, whose keys the filter must handle.
  fEditing = true;
  fEditor->showPopup();
  return true;
}

// Several paths can end the same edit, such as Enter, a choice in the list or loss of focus; the
// first one wins and later calls return false.
bool TFieldEditLink::EndEdit() {
  if (!fEditing) return false;
  int i = fEditor->currentIndex();
  // Only a changed index is written, so closing the editor untouched keeps a binding that is not
  // among the entries (OldIndex -1).
  if (i != OldIndex && i >= 0 && i < int(fFields.size())) fFrame->vtColumnsNewText(fNode, fFields[size_t(i)]);
  StopEditing();
  return true;
}

bool TFieldEditLink::CancelEdit() {
  if (!fEditing) return false;
  StopEditing();
  return true;
}

void TFieldEditLink::StopEditing() {
  // Cleared first, because hiding the popup and the box moves the focus, and the filter would
  // otherwise take that for the end of a running edit.
  fEditing = false;
  fEditor->hidePopup();
  fEditor->hide();
  if (fTree) fTree->setFocus();
}

QRect TFieldEditLink::GetBounds() const {
  return fEditor->geometry();
}

void TFieldEditLink::SetBounds(const QRect& R) {
  fEditor->setGeometry(R);
}

bool TFieldEditLink::eventFilter(QObject* Watched, QEvent* Event) {
  if (!fEditing) return false;
  if (Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // The row highlighted in the popup is not yet the box's current index, which EndEdit reads,
      // so it is copied over first. With nothing highlighted the row is -1 and EndEdit writes
      // nothing.
      if (Watched == fEditor->view()) fEditor->setCurrentIndex(fEditor->view()->currentIndex().row());
      EndEdit();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      CancelEdit();
      return true;
    }
    // Tab is swallowed, so it neither moves the focus nor ends the edit.
    if (k->key() == Qt::Key_Tab) return true;
  }
  if (Watched == fEditor && Event->type() == QEvent::FocusOut && !fEditor->view()->isVisible()) {
    // leaving the box completes the choice
    QTimer::singleShot(0, this, [this] {
      // The popup's opening also takes the focus from the box, so the state is checked again once
      // the focus has settled. The link is the timer's context, so the call lapses if the link is
      // deleted before.
      if (fEditing && !fEditor->hasFocus() && !fEditor->view()->isVisible()) EndEdit();
    });
  }
  return false;
}

// ---- the page -----------------------------------------------------------------------------------------

TMappingsFrame::TMappingsFrame(TWizardProcess* Process, TADOConnection* Connection, TColumnMap* FieldMap,
                               TRtdAdoSettings* Settings)
    : TWizardFrame(Process), fConnection(Connection), fFeatures(std::make_unique<TAdoFeatures>()),
      fFieldMap(FieldMap), fSettings(Settings) {
  AddClassName("TMappingsFrame");
  setObjectName("MappingsFrame");
  NoFieldsToBind = Translator().Translate("TMappingsFrame", "NoFieldsToBind", NoFieldsToBind);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* l1 = new QLabel("Destination:", this);
  l1->setObjectName("lbDestination");
  cbDestination = new TDropDownComboBox(this);
  cbDestination->setObjectName("cbDestination");
  cbDestination->setEditable(true);
  // Typed names are not added to the list, which holds only what EnumTables read.
  cbDestination->setInsertPolicy(QComboBox::NoInsert);
  cbDestination->setMaxVisibleItems(24);
  cbDestination->setDuplicatesEnabled(true);
  // Table names may differ only in case, so completion must not offer one for the other.
  cbDestination->completer()->setCaseSensitivity(Qt::CaseSensitive);
  l1->setBuddy(cbDestination);
  ClearBeforeExport = new QCheckBox("Clear the table before export", this);
  ClearBeforeExport->setObjectName("ClearBeforeExport");
  auto* l2 = new QLabel("Columns (set bindings for source fields):", this);
  l2->setObjectName("lbColumns");
  vtColumns = new QTreeView(this);
  vtColumns->setObjectName("vtColumns");
  fModel = new TMappingsModel(this);
  vtColumns->setModel(fModel);
  vtColumns->setRootIsDecorated(false);
  vtColumns->setItemsExpandable(false);
  // The tree opens no editor of its own; editing starts only through EditBinding, on a click in
  // column 3 or on Space, Return or Enter.
  vtColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* delegate = new TGridLineDelegate(vtColumns);
  vtColumns->setItemDelegate(delegate);
  vtColumns->header()->setStretchLastSection(false);
  vtColumns->setColumnWidth(0, 120);
  vtColumns->setColumnWidth(1, 220);
  vtColumns->setColumnWidth(2, 64);
  vtColumns->header()->setSectionResizeMode(3, QHeaderView::Stretch);
  l2->setBuddy(vtColumns);
  layout->addWidget(l1);
  layout->addWidget(cbDestination);
  layout->addWidget(ClearBeforeExport);
  layout->addWidget(l2);
  layout->addWidget(vtColumns, 1);

  // Exceptions must not escape into Qt's event handling, so a failed listing is shown here and the
  // page stays usable.
  cbDestination->OnDropDown = [this] {
    try {
      EnumTables();
    } catch (...) {
      ShowWizardError(this);
    }
  };
  cbDestination->lineEdit()->installEventFilter(this);
  vtColumns->installEventFilter(this);
  // A choice from the list, or the typed text once the edit is done; never on every key stroke.
  QObject::connect(cbDestination, &QComboBox::activated, this, [this] { cbDestinationChange(); });
  QObject::connect(cbDestination->lineEdit(), &QLineEdit::editingFinished, this,
                   [this] { cbDestinationChange(); });
  QObject::connect(vtColumns, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    // The delay lets the tree finish with the click before the editor takes the focus. The row
    // number is captured rather than the index, which a model reset would invalidate; EditBinding
    // checks its range again.
    if (i.column() == 3) QTimer::singleShot(50, this, [this, row = i.row()] { EditBinding(row); });
  });
}

TMappingsFrame::~TMappingsFrame() {
  DisconnectChildren(this);
  // The link's destructor still uses the editor, a child of the tree's viewport, so it has to run
  // before the base destructor deletes the child widgets.
  fEditLink.reset();
}

// The page keeps the bare pointer, so the map must outlive its use here. Bindings are not resized
// until DoShow or BindFields runs, which is why their readers check the size.
void TMappingsFrame::SetFieldMap(TColumnMap* FieldMap) {
  fFieldMap = FieldMap;
  fModel->Reset();
}

bool TMappingsFrame::IsSourcePrimary(int Index) const {
  if (!fFieldMap || Index < 0 || Index >= int(fFieldMap->size())) return false;
  TVekColumn* c = (*fFieldMap)[size_t(Index)].Column;
  return c && c->IsPrimaryKey();
}

void TMappingsFrame::DoShow() {
  TWizardFrame::DoShow();
  // A throwaway combo box supplies the row height, so that the in-cell editor fits its row.
  QComboBox probe;
  static_cast<TGridLineDelegate*>(vtColumns->itemDelegate())->RowHeight = probe.sizeHint().height();
  try {
    fFeatures->Update(fConnection);
  } catch (...) {
    ShowWizardError(this);
  }
  fEditLink.reset();
  fBindings.assign(fFieldMap ? fFieldMap->size() : 0, std::string());
  fModel->Reset();
  fTablesListed = false;
  // Forgetting the last choice makes the cbDestinationChange call below read the table again, even
  // under the same name.
  fTableChosen.clear();
  fTableFields.reset();
  if (!fSettings->TableName().empty()) {
    // Setting the text emits neither activated nor editingFinished, so the change handler has to
    // be called by hand.
    cbDestination->setEditText(Q(fSettings->TableName()));
    cbDestinationChange();
  }
  ClearBeforeExport->setChecked(fSettings->ClearBefore());
}

bool TMappingsFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    // The first key that yields text loads the list, so completion has names to offer; arrows and
    // other keys without text do not trigger the query.
    if (Watched == cbDestination->lineEdit() && !fTablesListed && !k->text().isEmpty()) {
      try {
        EnumTables();
      } catch (...) {
        ShowWizardError(this);
      }
    } else if (Watched == vtColumns &&
               (k->key() == Qt::Key_Space || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      QModelIndex i = vtColumns->currentIndex();
      if (i.isValid()) QTimer::singleShot(50, this, [this, row = i.row()] { EditBinding(row); });
      return true;
    }
  }
  return TWizardFrame::eventFilter(Watched, Event);
}

void TMappingsFrame::EnumTables() {
  if (fTablesListed) return;
  // Set before the query, so a failing one is not repeated on each key stroke. DoShow and a failed
  // table choice clear it for another try.
  fTablesListed = true;
  TBusyCursor busy;
  std::unique_ptr<TADODataSet> rs = fConnection->OpenSchema(siTables);
  std::vector<std::string> names;
  for (rs->First(); !rs->Eof(); rs->Next()) {
    std::string type = Text(rs->FieldByName("TABLE_TYPE"));
    if (type == "TABLE" || type == "VIEW")
      names.push_back(
          UniteFullName(Text(rs->FieldByName("TABLE_SCHEMA")), Text(rs->FieldByName("TABLE_NAME"))));
  }
  std::sort(names.begin(), names.end());
  // Clearing the list also clears the edit, so the user's text is kept and put back at the end. If
  // it names no listed table, the index becomes -1 and the text still stands.
  QString text = cbDestination->currentText();
  QSignalBlocker block(cbDestination);
  cbDestination->setUpdatesEnabled(false);
  cbDestination->clear();
  for (const std::string& n : names)
    cbDestination->addItem(Q(n));
  int at = cbDestination->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  cbDestination->setCurrentIndex(at);
  cbDestination->setEditText(text);
  cbDestination->setUpdatesEnabled(true);
}

void TMappingsFrame::cbDestinationChange() {
  std::string text = cbDestination->currentText().toStdString();
  // One choice can raise both activated and editingFinished; the second finds its text already
  // chosen and stops here. The lock stops calls that arrive while the first is still at work.
  if (fChangeLocked || text == fTableChosen) return;
  fChangeLocked = true;
  try {
    TBusyCursor busy;
    fTableChosen = text;
    // An open editor offers fields of the previous table, so it goes before that table's rows do.
    fEditLink.reset();
    fTableFields.reset();
    if (!text.empty()) {
      std::string schema, table;
      SplitFullName(text, schema, table);
      fFeatures->FindTargetTable(schema, table);
      std::string full = UniteFullName(schema, table);
      // The edit and fTableChosen get the same rejoined name; if they differed, the next signal
      // would take it for a new choice and query again.
      fTableChosen = full;
      cbDestination->setEditText(Q(full));
      std::unique_ptr<TADODataSet> rs = fConnection->OpenSchema(
          siColumns,
          {Variant::MakeNull(), schema.empty() ? Variant::MakeNull() : Variant(schema), Variant(table)});
      // rows of another table whose name differs only in case are not this one's
      std::vector<std::vector<Variant>> rows;
      for (rs->First(); !rs->Eof(); rs->Next()) {
        if (Text(rs->FieldByName("TABLE_NAME")) != table) continue;
        if (!schema.empty() && Text(rs->FieldByName("TABLE_SCHEMA")) != schema) continue;
        std::vector<Variant> row;
        // Values are gathered in the order of Fields(), the same list the new data set is built
        // from, so names and values stay matched.
        for (const std::string& f : rs->Fields())
          row.push_back(rs->FieldByName(f));
        rows.push_back(std::move(row));
      }
      // When no row matched, the set exists but is empty: nothing gets bound, and opening an
      // editor reports that there is no field to bind.
      fTableFields = std::make_unique<TADODataSet>(rs->Fields(), std::move(rows));
    }
    BindFields();
  } catch (...) {
    // the table may be made meanwhile: the same name chosen again is looked up again, and the list
    // is read anew; the other signals of this one choice still see it as read
    ShowWizardError(this);
    // Unlocked only after the error has been shown, since losing the focus to it can finish the
    // edit and call this handler again.
    fChangeLocked = false;
    fTablesListed = false;
    QTimer::singleShot(0, this, [this, failed = fTableChosen] {
      if (fTableChosen == failed && !fTableFields) fTableChosen.clear();
    });
    return;
  }
  fChangeLocked = false;
}

// Needs fTableFields to be set and Row to be below its RecordCount. It walks from the first row
// each time and, though const, moves the shared cursor.
void TMappingsFrame::SelectRow(int Row) const {
  fTableFields->First();
  for (int i = 0; i < Row; ++i)
    fTableFields->Next();
}

void TMappingsFrame::BindFields() {
  size_t n = fFieldMap ? fFieldMap->size() : 0;
  fBindings.assign(n, std::string());
  if (fTableFields) {
    const TStringList& saved = fSettings->ColumnMap();
    for (size_t i = 0; i < n; ++i) {
      const TColumnMapItem& src = (*fFieldMap)[i];
      std::string want = src.Name;
      // A saved map that is not empty is the only guide: if it pairs just ID with KeyNo, a source
      // column NAME stays unbound even where the table has a NAME. Equal names are tried only when
      // nothing was saved.
      if (saved.Count() > 0) {
        int k = saved.IndexOfName(src.Name);
        if (k < 0) continue;
        want = saved.ValueFromIndex(k);
      }
      // the column of that very name first, else the one the provider takes the name for
      int found = -1;
      // For "Name" in a table with NAME in row 0 and Name in row 2, the first pass picks row 2;
      // the looser comparison runs only if no row matches exactly.
      for (int pass = 0; pass < 2 && found < 0; ++pass)
        for (int r = 0; r < fTableFields->RecordCount() && found < 0; ++r) {
          SelectRow(r);
          std::string name = Text(fTableFields->FieldByName("COLUMN_NAME"));
          if (pass == 0 ? name == want : fFeatures->Equals(want, name)) found = r;
        }
      if (found < 0) continue;
      // CheckCompatible is handed the data set, not a row number, so the cursor must stand on the
      // found column.
      SelectRow(found);
      std::string name = Text(fTableFields->FieldByName("COLUMN_NAME"));
      int32_t type = 0;
      TConversionRule rule;
      // a column bound already (a name two sources fold to) is not bound twice
      if (std::find(fBindings.begin(), fBindings.end(), name) != fBindings.end()) continue;
      // A source without a Column, or a field of an unsuitable type, stays unbound even if it was
      // saved; type and rule are not used further here.
      if (src.Column && fFeatures->CheckCompatible(src.Column, *fTableFields, true, type, rule))
        fBindings[i] = name;
    }
  }
  fModel->BindingsChanged();
}

// Expects what EditBinding has checked: table fields read, a field map, and Node within it.
// Returns null after telling the user when no field qualifies.
std::unique_ptr<TFieldEditLink> TMappingsFrame::vtColumnsCreateEditor(int Node) {
  const TColumnMapItem& src = (*fFieldMap)[size_t(Node)];
  std::vector<std::pair<std::string, std::string>> candidates;
  for (int r = 0; r < fTableFields->RecordCount(); ++r) {
    SelectRow(r);
    std::string name = Text(fTableFields->FieldByName("COLUMN_NAME"));
    bool taken = false;
    // Fields bound to other rows are left out, but the row's own field stays on offer, so
    // PrepareEdit can preselect it.
    for (size_t i = 0; i < fBindings.size(); ++i)
      if (int(i) != Node && fBindings[i] == name) taken = true;
    int32_t type = 0;
    TConversionRule rule;
    if (taken || !src.Column || !fFeatures->CheckCompatible(src.Column, *fTableFields, true, type, rule))
      continue;
    std::string typeText =
        DestinationTypeText(int32_t(Number(fTableFields->FieldByName("DATA_TYPE"))),
                            Number(fTableFields->FieldByName("CHARACTER_MAXIMUM_LENGTH")),
                            int32_t(Number(fTableFields->FieldByName("NUMERIC_PRECISION"))),
                            int32_t(Number(fTableFields->FieldByName("NUMERIC_SCALE"))));
    candidates.emplace_back(name, Format("%s: %s", {name, typeText}));
  }
  if (candidates.empty()) {
    MessageDlg(this, Format(NoFieldsToBind, {src.Name}), mtInformation, {mrOk});
    return nullptr;
  }
  // Lower case on both sides puts "amount" before "Bill", whatever the case of the names.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return QString::localeAwareCompare(Q(a.first).toLower(), Q(b.first).toLower()) < 0;
  });
  // The blank first entry lets the user remove a binding, and it is what an unbound cell matches
  // in PrepareEdit.
  std::vector<std::string> fields{""}, labels{""};
  for (auto& [name, label] : candidates) {
    fields.push_back(name);
    labels.push_back(label);
  }
  return std::make_unique<TFieldEditLink>(this, std::move(fields), std::move(labels));
}

void TMappingsFrame::EditBinding(int Node) {
  if (!fTableFields || !fFieldMap || Node < 0 || Node >= int(fFieldMap->size())) return;
  // A second delayed click or key must not replace a link whose edit is still running.
  if (fEditLink && fEditLink->Editing()) return;
  std::unique_ptr<TFieldEditLink> link = vtColumnsCreateEditor(Node);
  if (!link) return;
  fEditLink = std::move(link);
  fEditLink->PrepareEdit(vtColumns, Node, 3);
  fEditLink->BeginEdit();
}

// An empty Text unbinds the row. The range is checked because the bindings may have been assigned
// anew since the editor opened.
void TMappingsFrame::vtColumnsNewText(int Node, const std::string& Text) {
  if (Node < 0 || Node >= int(fBindings.size())) return;
  fBindings[size_t(Node)] = Text;
  fModel->BindingsChanged();
}

// Only primary key columns have to be bound: with ID as the key and NAME an ordinary column,
// binding ID is enough. A row beyond the end of fBindings counts as unbound.
bool TMappingsFrame::CanGoNext() {
  if (cbDestination->currentText().isEmpty() || !fFieldMap || fFieldMap->empty()) return false;
  for (size_t i = 0; i < fFieldMap->size(); ++i)
    if (IsSourcePrimary(int(i)) && (i >= fBindings.size() || fBindings[i].empty())) return false;
  return true;
}

void TMappingsFrame::DoSave() {
  fSettings->Frozen([this] {
    fSettings->SetTableName(cbDestination->currentText().toStdString());
    fSettings->SetClearBefore(ClearBeforeExport->isChecked());
    TStringList map;
    // Unbound columns are left out, and BindFields keeps them unbound on the next visit as long as
    // another binding was saved. If none was, the map is empty and equal names are matched again.
    for (size_t i = 0; i < fBindings.size() && i < fFieldMap->size(); ++i)
      if (!fBindings[i].empty()) map.Add((*fFieldMap)[i].Name + map.NameValueSeparator() + fBindings[i]);
    fSettings->SetColumnMap(map);
  });
}
