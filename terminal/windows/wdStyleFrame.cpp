/*
 * Edits the colours and fonts of style sets on working copies and writes them back only on Save.
 * Init picks or creates one TSchemeChanges per scheme, and RebuildItems lists the copy itself
 * followed by its colour entries. ShowTarget loads the selected item into the controls; the click
 * handlers change the copy, reload where needed and end in Changed, which counts the edit and
 * notifies the owner. fLocked keeps the controls' own callbacks from being taken for edits while
 * they are being loaded.
 */
#include "terminal/windows/wdStyleFrame.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/wdColorBoxFrame.h"
#include "controls/charts/ChartStyles.h"
#include "grid/VornaGridStyle.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

// Creates an empty set of the same kind and owner as the source; the contents follow through
// Assign in Reset. A kind that is neither grid nor band chart becomes a simple set.
std::unique_ptr<TVornaCustomStyles> NewStylesLike(const TVornaCustomStyles& Source) {
  if (dynamic_cast<const TVornaGridStyles*>(&Source)) return std::make_unique<TVornaGridStyles>(Source.Owner());
  if (dynamic_cast<const TBandChartStyles*>(&Source)) return std::make_unique<TBandChartStyles>(Source.Owner());
  return std::make_unique<TVornaSimpleStyles>(Source.Owner());
}

TSchemeChanges::TSchemeChanges(TVornaCustomScheme* Scheme, TVornaCustomStyles* Origin)
    : fScheme(Scheme), fOrigin(Origin), fStyles(NewStylesLike(*Origin)) {
  // Reset fills the copy before OnChange is attached, so the first load does not run the callback.
  Reset();
  // the copy inherits what it does not own, as its origin does
  fStyles->OnChange = [this] { fStyles->Update(OwnStyles() ? nullptr : &fScheme->Styles()); };
}

// The callback captures this, so it is removed before the members are destroyed.
TSchemeChanges::~TSchemeChanges() { fStyles->OnChange = nullptr; }

// Drops the edits by copying the origin again, then links the copy to the scheme's styles for what
// it inherits. With OwnStyles there is nothing to inherit from, and Update gets null.
void TSchemeChanges::Reset() {
  fStyles->Assign(*fOrigin);
  fStyles->Update(OwnStyles() ? nullptr : &fScheme->Styles());
  Changes = 0;
}

// Held in a variable, so another chooser can be put in its place. On cancel it returns false and
// leaves Font as it was.
std::function<bool(QWidget*, TFont&)> TfrStyleScheme::FontDialog = [](QWidget* Parent, TFont& Font) {
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, Font.ToQFont(), Parent, QString(), QFontDialog::DontUseNativeDialog);
  if (!ok) return false;
  Font.SetName(chosen.family().toStdString());
  // Qt returns -1 for a font sized in pixels; the former size is then kept.
  if (chosen.pointSize() > 0) Font.SetSize(chosen.pointSize());
  TFontStyles s = 0;
  if (chosen.bold()) s |= FontStyle(fsBold);
  if (chosen.italic()) s |= FontStyle(fsItalic);
  if (chosen.underline()) s |= FontStyle(fsUnderline);
  if (chosen.strikeOut()) s |= FontStyle(fsStrikeOut);
  Font.SetStyle(s);
  return true;
};

namespace {

QWidget* Row(QWidget* parent, const char* name, std::initializer_list<QWidget*> controls) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget* c : controls) {
    c->setParent(row);
    // Colour boxes and the font text share the spare width; the other controls keep their natural
    // size.
    l->addWidget(c, dynamic_cast<TfrmColorBox*>(c) || c->objectName() == "txFont" ? 1 : 0);
  }
  return row;
}

QCheckBox* Check(const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromUtf8(text));
  c->setObjectName(name);
  return c;
}

QLabel* Label(const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text));
  l->setObjectName(name);
  return l;
}

TfrmColorBox* ColorBox(const char* name) {
  auto* b = new TfrmColorBox;
  b->setObjectName(name);
  b->setMinimumSize(115, 21);
  return b;
}


} // namespace

TfrStyleScheme::TfrStyleScheme(QWidget* parent) : TfrBase(parent) {
  AddClassName("TfrStyleScheme");
  setObjectName("StyleFrame");
  lbItemsLabel = Label("lbItemsLabel", "Items:");
  lbItemsLabel->setParent(this);
  lbItems = new QListWidget(this);
  lbItems->setObjectName("lbItems");
  lbColor = Label("lbColor", "Color:");
  cbColor = Check("cbColor", "");
  clColor = ColorBox("clColor");
  ColorRow = Row(this, "ColorRow", {cbColor, lbColor, clColor});
  lbFont = Label("lbFont", "Font:");
  cbFont = Check("cbFont", "");
  txFont = Label("txFont", "");
  btFont = new QPushButton("...");
  btFont->setObjectName("btFont");
  btFont->setFixedWidth(24);
  FontRow = Row(this, "FontRow", {cbFont, lbFont, txFont, btFont});
  cbBackColor = Check("cbBackColor", "Back color:");
  clBackColor = ColorBox("clBackColor");
  BackColorRow = Row(this, "BackColorRow", {cbBackColor, clBackColor});
  cbForeColor = Check("cbForeColor", "Fore color:");
  clForeColor = ColorBox("clForeColor");
  ForeColorRow = Row(this, "ForeColorRow", {cbForeColor, clForeColor});
  Sample = Label("Sample", "Sample text");
  Sample->setParent(this);
  Sample->setAlignment(Qt::AlignCenter);
  Sample->setAutoFillBackground(true);
  Sample->setFrameShape(QFrame::StyledPanel);
  Sample->setMinimumHeight(40);

  auto* left = new QVBoxLayout;
  left->addWidget(lbItemsLabel);
  left->addWidget(lbItems, 1);
  auto* right = new QVBoxLayout;
  // Moves the rows down by about the height of the items label, so they start level with the list.
  right->addSpacing(lbItemsLabel->sizeHint().height() + 4);
  // hidden rows take no place: the layout skips them
  for (QWidget* w : {ColorRow, FontRow, BackColorRow, ForeColorRow})
    right->addWidget(w);
  right->addWidget(Sample);
  right->addStretch(1);
  auto* all = new QHBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 4);
  all->addLayout(left, 1);
  all->addLayout(right, 1);

  // A plain label does not toggle a check box, so clicks on these two are caught in eventFilter.
  lbColor->installEventFilter(this);
  lbFont->installEventFilter(this);
  QObject::connect(lbItems, &QListWidget::currentRowChanged, this, [this](int) { ShowTarget(); });
  QObject::connect(cbColor, &QCheckBox::clicked, this, [this] { OwnClick(vsvColor); });
  QObject::connect(cbFont, &QCheckBox::clicked, this, [this] { OwnClick(vsvFont); });
  QObject::connect(btFont, &QPushButton::clicked, this, [this] { FontButtonClick(); });
  QObject::connect(cbBackColor, &QCheckBox::clicked, this, [this] { EntryCheckClick(vcvBackColor); });
  QObject::connect(cbForeColor, &QCheckBox::clicked, this, [this] { EntryCheckClick(vcvForeColor); });
  for (TfrmColorBox* b : {clColor, clBackColor, clForeColor})
    b->OnChange = [this](TfrmColorBox* Box) { ColorChosen(Box); };
}

// The boxes are child widgets and outlive this destructor's body, so their callbacks, which
// capture this, are cut first.
TfrStyleScheme::~TfrStyleScheme() {
  for (TfrmColorBox* b : {clColor, clBackColor, clForeColor})
    b->OnChange = nullptr;
}

// Makes a scheme current. A scheme seen before keeps its working copy with its unsaved edits, and
// Styles is then ignored; Force throws those edits away and reloads from the origin. With a null
// argument nothing changes.
void TfrStyleScheme::Init(TVornaCustomScheme* Scheme, TVornaCustomStyles* Styles, bool Force) {
  if (!Scheme || !Styles) return;
  TSchemeChanges* keeper = nullptr;
  for (auto& k : fKeepers)
    if (k->fScheme == Scheme) keeper = k.get();
  if (!keeper) {
    // Held by pointer, so fCurrent stays valid when the list grows.
    fKeepers.push_back(std::make_unique<TSchemeChanges>(Scheme, Styles));
    keeper = fKeepers.back().get();
  } else if (Force) {
    // The total must lose this scheme's share before Reset sets it to zero. With 5 changes in all
    // and 2 here, 3 remain.
    fChanges -= keeper->Changes;
    keeper->Reset();
  }
  fCurrent = keeper;
  RebuildItems();
}

TVornaCustomStyles* TfrStyleScheme::GetStyles() const { return fCurrent ? fCurrent->fStyles.get() : nullptr; }

void TfrStyleScheme::SetPreview(bool Value) {
  if (fPreview == Value) return;
  fPreview = Value;
  ForceDisplay = true;
  ShowTarget();
}

int TfrStyleScheme::ItemIndex() const { return lbItems->currentRow(); }
void TfrStyleScheme::SetItemIndex(int Index) { lbItems->setCurrentRow(Index); }
int TfrStyleScheme::ItemCount() const { return lbItems->count(); }

void TfrStyleScheme::RebuildItems() {
  ++fLocked;
  // The items hold raw pointers into the current working copy, so they must be rebuilt whenever
  // the copy is switched or reset, as Init does.
  fItems.clear();
  lbItems->clear();
  if (TVornaCustomStyles* s = GetStyles()) {
    // every style class here publishes Color and Font, so the set itself always leads
    const std::string& scheme = fCurrent->fScheme->Name;
    // A null Colors marks the set itself; ShowTarget and the click handlers tell it from an entry
    // by this.
    fItems.push_back({Translator().Translate("BaseMain", scheme + ".Description", fCurrent->fScheme->Caption()), nullptr});
    for (const auto& p : s->ColorsProperties())
      if (p.Colors) fItems.push_back({p.Colors->Caption(), p.Colors});
    for (int i = 0; i < s->Items().Count(); ++i)
      fItems.push_back({s->Items().Items(i)->Caption(), s->Items().Items(i)});
  }
  for (const TItem& i : fItems)
    lbItems->addItem(QString::fromUtf8(i.Caption));
  const int h = fontMetrics().height() + 4;
  for (int i = 0; i < lbItems->count(); ++i)
    lbItems->item(i)->setSizeHint(QSize(0, h));
  fTarget = -1;
  --fLocked;
  // The new selection may have the same index as the old one, so the display is forced. For an
  // empty list setCurrentRow emits no signal, and the direct ShowTarget call below hides the rows;
  // otherwise that call finds the target already shown and returns.
  ForceDisplay = true;
  lbItems->setCurrentRow(fItems.empty() ? -1 : 0);
  ShowTarget();
  UpdateScrollWidth();
}

// Loads the selected item into the controls. Nothing happens if the same index is already shown,
// unless ForceDisplay asks for a reload; the flag is used up by one call.
void TfrStyleScheme::ShowTarget() {
  int index = lbItems->currentRow();
  if (index == fTarget && !ForceDisplay) return;
  ForceDisplay = false;
  fTarget = index;
  TVornaCustomStyles* s = GetStyles();
  // Setting the controls may call back into the handlers; under the lock they return at once.
  ++fLocked;
  if (!s || index < 0 || index >= int(fItems.size())) {
    for (QWidget* w : {ColorRow, FontRow, BackColorRow, ForeColorRow})
      w->hide();
    --fLocked;
    UpdateSample();
    return;
  }
  TVornaCustomColors* entry = fItems[index].Colors;
  if (!entry) {
    // The "own" boxes make sense only where a value can be inherited. Without a parent they are
    // hidden and set to checked, which keeps the colour box and font button enabled.
    const bool own = !fCurrent->OwnStyles();
    cbColor->setVisible(own);
    cbFont->setVisible(own);
    cbColor->setChecked(s->HasColor() || !own);
    cbFont->setChecked(s->HasFont() || !own);
    clColor->setEnabled(cbColor->isChecked());
    clColor->SetSelected(s->Color());
    const TFont& f = s->Font();
    txFont->setText(QString::fromUtf8(Format("%s, %d", {f.Name(), f.Size()})));
    txFont->setFont(f.ToQFont());
    btFont->setEnabled(cbFont->isChecked());
    ColorRow->show();
    FontRow->show();
    BackColorRow->hide();
    ForeColorRow->hide();
  } else {
    ColorRow->hide();
    FontRow->hide();
    struct {
      QCheckBox* Check;
      TfrmColorBox* Box;
      QWidget* Row;
      int Value;
    } rows[] = {{cbBackColor, clBackColor, BackColorRow, vcvBackColor},
                {cbForeColor, clForeColor, ForeColorRow, vcvForeColor}};
    for (auto& r : rows) {
      // Available says which colours the entry can have, Specified which of them are set. A colour
      // that is available but not specified shows an enabled check box beside a disabled colour
      // box.
      const bool available = entry->Available() & Bit(r.Value);
      r.Check->setEnabled(available);
      r.Check->setChecked(entry->Specified() & Bit(r.Value));
      r.Box->setEnabled(available && r.Check->isChecked());
      r.Box->SetSelected(entry->GetColor(r.Value));
      // Unavailable colours are hidden in preview mode and merely disabled otherwise.
      r.Row->setVisible(available || !fPreview);
    }
  }
  --fLocked;
  UpdateSample();
}

void TfrStyleScheme::UpdateSample() {
  TVornaCustomStyles* s = GetStyles();
  int index = lbItems->currentRow();
  if (!s || index < 0 || index >= int(fItems.size())) {
    Sample->setPalette(QPalette());
    return;
  }
  // Starts from the set's own colours; an entry replaces each of them only where its colour is not
  // clDefault. An entry with just a background is thus shown with the set's text colour.
  TColor back = s->Color(), fore = s->Font().Color();
  if (TVornaCustomColors* e = fItems[index].Colors) {
    if (e->GetColor(vcvBackColor) != clDefault) back = e->GetColor(vcvBackColor);
    if (e->GetColor(vcvForeColor) != clDefault) fore = e->GetColor(vcvForeColor);
  }
  QPalette p = Sample->palette();
  if (back != clDefault && back != clNone) p.setColor(QPalette::Window, ToQColor(back));
  if (fore != clDefault && fore != clNone) p.setColor(QPalette::WindowText, ToQColor(fore));
  Sample->setPalette(p);
  Sample->setFont(s->Font().ToQFont());
}

void TfrStyleScheme::Changed() {
  if (fLocked) return;
  // Each edit counts for its scheme and in the total; Init with Force and Save lower both
  // together.
  if (fCurrent) ++fCurrent->Changes;
  ++fChanges;
  fModified = true;
  UpdateSample();
  if (OnChange) OnChange(this);
}

// Switches a value between owned and inherited by setting or clearing its bit. The reload then
// shows the value now in effect and enables or disables its control.
void TfrStyleScheme::OwnClick(int Value) {
  TVornaCustomStyles* s = GetStyles();
  if (fLocked || !s) return;
  const bool on = (Value == vsvColor ? cbColor : cbFont)->isChecked();
  s->SetOwns(on ? s->Owns() | Bit(Value) : s->Owns() & ~Bit(Value));
  s->ForceChanged();
  ForceDisplay = true;
  ShowTarget();
  Changed();
}

void TfrStyleScheme::FontButtonClick() {
  TVornaCustomStyles* s = GetStyles();
  if (fLocked || !s || !FontDialog) return;
  TFont f;
  // The dialog works on a copy, so cancelling leaves the set alone.
  f.Assign(s->Font());
  if (!FontDialog(this, f)) return;
  s->SetFont(f);
  ForceDisplay = true;
  ShowTarget();
  Changed();
}

void TfrStyleScheme::EntryCheckClick(int Value) {
  int index = lbItems->currentRow();
  if (fLocked || index < 0 || index >= int(fItems.size()) || !fItems[index].Colors) return;
  TVornaCustomColors* e = fItems[index].Colors;
  QCheckBox* check = Value == vcvBackColor ? cbBackColor : cbForeColor;
  // Only the bit of the clicked colour changes; the entry's other colour keeps its state.
  e->SetSpecified(check->isChecked() ? e->Specified() | Bit(Value) : e->Specified() & ~Bit(Value));
  GetStyles()->ForceChanged();
  ForceDisplay = true;
  ShowTarget();
  Changed();
}

void TfrStyleScheme::ColorChosen(TfrmColorBox* Box) {
  TVornaCustomStyles* s = GetStyles();
  int index = lbItems->currentRow();
  if (fLocked || !s || index < 0 || index >= int(fItems.size())) return;
  TColor c = Box->Selected();
  if (c == clNone) {
    // a selection that cannot be read follows the default
    ++fLocked;
    // Locked, so that a callback from SetSelected does not enter this handler again.
    Box->SetSelected(clDefault);
    --fLocked;
    c = clDefault;
  }
  if (Box == clColor)
    s->SetColor(c);
  else if (TVornaCustomColors* e = fItems[index].Colors) {
    if (Box == clBackColor)
      e->SetBackColor(c);
    else
      e->SetForeColor(c);
    // The edit was made on the entry, so the set that holds it is notified separately.
    s->ForceChanged();
  }
  Changed();
}

// Writes each edited copy back to its origin, including schemes that are not on display; untouched
// ones are skipped. The copies stay, so editing can go on after saving.
void TfrStyleScheme::Save() {
  for (auto& k : fKeepers)
    if (k->Changes > 0) {
      k->fOrigin->Assign(*k->fStyles);
      k->Changes = 0;
    }
  // The counters return to zero, but fModified remains set to tell that something was changed.
  fModified = fModified || fChanges > 0;
  fChanges = 0;
}

void TfrStyleScheme::UpdateScrollWidth() {
  int w = 0;
  for (const TItem& i : fItems)
    w = std::max(w, lbItems->fontMetrics().horizontalAdvance(QString::fromUtf8(i.Caption)));
  // A widest caption of 100 asks for 124; long captions stop at 200, so the list cannot squeeze
  // the controls.
  lbItems->setMinimumWidth(std::min(w + 24, 200));
}

void TfrStyleScheme::showEvent(QShowEvent* e) {
  TfrBase::showEvent(e);
  UpdateScrollWidth();
}

bool TfrStyleScheme::eventFilter(QObject* Watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    QCheckBox* box = Watched == lbColor ? cbColor : Watched == lbFont ? cbFont : nullptr;
    if (box && box->isVisible() && box->isEnabled()) {
      // click() rather than setChecked, because only click() emits the clicked signal that runs
      // OwnClick. With the box hidden or disabled the press goes on to the base class.
      box->click();
      return true;
    }
  }
  return TfrBase::eventFilter(Watched, e);
}
