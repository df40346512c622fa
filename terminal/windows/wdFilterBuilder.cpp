/*
 * Edits a table window's filter as a stack of criterion editors over fSubject, a working copy that
 * reaches the window's filter only through Confirm. Prepare has to run first: it sets fBrowser,
 * which the other steps use, and fills the columns, the menu and the working copy before it builds
 * the editors. NextTop and Heights hold the unscrolled height of the stack and change together,
 * while the editors' own positions are shifted by the scroll bar. Whatever adds, removes or
 * resizes an editor must update both and then call SetRange.
 */
#include "terminal/windows/wdFilterBuilder.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include "base/wdXmlUtils.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/ngBrowseFiltersDialog.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdFilterEditor.h"

namespace {
constexpr int ScrollStep = 27;
}

TdlgFilterBuilder::TdlgFilterBuilder(QWidget* owner) : TdlgBase(owner) {
  AddClassName("TdlgFilterBuilder");
  setObjectName("dlgFilterBuilder");
  fCaption = Translator().Translate("dlgFilterBuilder", "Caption", "Filter");
  SetCaption(fCaption);
  resize(520, 330);
  auto button = [this](const char* name, const char* text, QRect r) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(r);
    return b;
  };
  AppendButton = button("AppendCriteria", "Append Criteria...", {8, 8, 130, 25});
  ClearButton = button("ClearFilter", "Clear Filter", {142, 8, 90, 25});
  SaveButton = button("SaveFilter", "Save...", {340, 8, 82, 25});
  LoadButton = button("LoadFilter", "Load...", {430, 8, 82, 25});
  ColumnMenu = new QMenu(this);
  ColumnMenu->setObjectName("ColumnMenu");
  AppendButton->setMenu(ColumnMenu);
  Criteria = new QWidget(this);
  Criteria->setObjectName("Criteria");
  Criteria->setGeometry(8, 40, 486, 240);
  Criteria->installEventFilter(this);
  ScrollBar = new QScrollBar(Qt::Vertical, this);
  ScrollBar->setObjectName("ScrollBar");
  ScrollBar->setGeometry(496, 40, 16, 240);
  ScrollBar->setSingleStep(ScrollStep);
  ScrollBar->setPageStep(ScrollStep);
  ScrollBar->setRange(0, 0);
  ScrollBar->setEnabled(false);
  fEmptyFilterHint =
      Translator().Translate("dlgFilterBuilder", "EmptyFilterHint",
                             "Filter is not set. Click \"Append Criteria\" button to setup filter");
  EmptyHint = new QLabel(QString::fromUtf8(fEmptyFilterHint), Criteria);
  EmptyHint->setObjectName("EmptyHint");
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setGeometry(Criteria->rect());
  Ok = button("Ok", "OK", {270, 296, 75, 25});
  Cancel = button("Cancel", "Cancel", {353, 296, 75, 25});
  Apply = button("Apply", "Apply", {436, 296, 75, 25});
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  KeyPreview = true;
  // OK and Apply share Confirm. Cancel needs no undo, since edits touch just the working copy, but
  // what an earlier Apply handed over stays in the window.
  QObject::connect(Ok, &QPushButton::clicked, this, [this] {
    Confirm();
    SetModalResult(mrOk);
  });
  QObject::connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  QObject::connect(Apply, &QPushButton::clicked, this, [this] { Confirm(); });
  QObject::connect(ClearButton, &QPushButton::clicked, this, [this] { ClearFilter(); });
  QObject::connect(SaveButton, &QPushButton::clicked, this, [this] { FilterListClick(true); });
  QObject::connect(LoadButton, &QPushButton::clicked, this, [this] { FilterListClick(false); });
  // Editors are moved by the difference to the last position, and INT_MIN makes MoveBelow take
  // them all. Scrolling from 0 to 27 moves them by -27. SavePos must follow every change, or the
  // next move starts from a wrong offset.
  QObject::connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int pos) {
    MoveBelow(INT_MIN, SavePos - pos);
    SavePos = pos;
  });
  fSubject.OnChange = [this](TVekFilter*) { ++fChanges; };
  // An editor asks to be closed through this window, with its own pointer in LParam. The pointer
  // is looked up in fEditors before it is used, so a message about an editor already dropped does
  // nothing.
  fHandle = AllocateHWnd([this](TMessage& m) {
    if (m.Msg != TfrmFilterEditor::CloseFrameMessage()) return;
    auto* e = reinterpret_cast<TfrmFilterEditor*>(m.LParam);
    if (std::find(fEditors.begin(), fEditors.end(), e) != fEditors.end()) DropEditor(e);
    m.Result = 1;
  });
}

TdlgFilterBuilder::~TdlgFilterBuilder() {
  // The message window goes first, so no close request can arrive during teardown. The editors are
  // deleted here, while fSubject, the scroll bar and the menu actions they or RemoveAllEditors use
  // still exist.
  DeallocateHWnd(fHandle);
  fSubject.OnChange = nullptr;
  RemoveAllEditors();
}

// A browser that is not a widget gives a null owner. The result tells whether the saved filters
// changed, not whether a filter was applied.
bool TdlgFilterBuilder::Execute(IVekBrowser* Browser) {
  TdlgFilterBuilder d(dynamic_cast<QWidget*>(Browser));
  d.Prepare(Browser);
  d.ShowModal();
  return d.Modified();
}

std::string TdlgFilterBuilder::DisplayLabel(TVekColumn* Column) const {
  // A lookup key is labelled by its target field. The mapping, matched without regard to case,
  // comes before the column's own label.
  TVekColumn* c = Column->IsLookupKey() && Column->TargetField() ? Column->TargetField() : Column;
  for (const auto& [name, label] : fMapping)
    if (SameText(name, c->Name())) return label;
  return c->DisplayLabel();
}

void TdlgFilterBuilder::Prepare(IVekBrowser* Browser) {
  IRef<IVekBrowseContext> ctx = Browser->GetBrowseContext();
  SetCaption(Format("%s: %s", {fCaption, ctx->GetCaption()}));
  fBrowser = Browser;
  fModified = false;
  TVekTable* t = ctx->GetTable();
  fMapping = t ? TfrBaseBrowse::GetColumnNameMapping(t, ctx.get()) : decltype(fMapping){};
  fColumns.clear();
  for (int i = 0; t && i < t->Columns()->Count(); ++i) {
    TVekColumn* c = t->Columns()->Items(i);
    if (!Browser->CanFilter(c)) continue;
    // A reference is offered as its source field. When two references share one source, it is
    // listed once, under the label of the first.
    TVekColumn* offered = c->IsReference() && c->SourceField() ? c->SourceField() : c;
    if (std::none_of(fColumns.begin(), fColumns.end(), [&](auto& p) { return p.second == offered; }))
      fColumns.emplace_back(DisplayLabel(c), offered);
  }
  std::stable_sort(fColumns.begin(), fColumns.end(),
                   [](auto& a, auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
  // The change counter is detached while the filter is copied in, so a freshly opened dialog has
  // no changes and Apply starts disabled.
  fSubject.OnChange = nullptr;
  ctx->GetFilter()->AssignTo(fSubject);
  LoadDelayedParam(&fSubject);
  fSubject.OnChange = [this](TVekFilter*) { ++fChanges; };
  fChanges = 0;
  ColumnMenu->clear();
  // QMenu::clear deletes the actions the menu owns, so the pointers kept beside the columns have
  // to go with them.
  fMenuItems.clear();
  for (const auto& [label, column] : fColumns) {
    QAction* a = ColumnMenu->addAction(QString::fromUtf8(label));
    // A plain copy for the lambda, because structured bindings cannot be captured before C++20.
    TVekColumn* c = column;
    QObject::connect(a, &QAction::triggered, this, [this, c] { AppendColumn(c); });
    fMenuItems.emplace_back(c, a);
  }
  TStringList names;
  Settings().GetFilters()->Enum(Browser->LayoutCode(), names);
  Filters = names.ToVector();
  // Comes after the menu is filled, since MakeEditor hides the menu item of each column that gets
  // an editor.
  CreateEditors();
  UpdateActions();
}

bool TdlgFilterBuilder::Offered(const std::string& Name) const {
  return std::any_of(fColumns.begin(), fColumns.end(),
                     [&](auto& p) { return SameText(p.second->Name(), Name); });
}

QAction* TdlgFilterBuilder::MenuItemOf(TVekColumn* Column) const {
  for (const auto& [c, a] : fMenuItems)
    if (c == Column) return a;
  return nullptr;
}

void TdlgFilterBuilder::CreateEditors() {
  TVekTable* t = fBrowser->GetBrowseContext()->GetTable();
  for (int i = 0; t && i < fSubject.Params().Count(); ++i) {
    TVekParam* p = fSubject.Params().Items(i);
    TVekColumn* c = t->Columns()->Find(p->Name());
    // A parameter that is off, or whose column is unknown or not offered, gets no editor but stays
    // in the working copy.
    if (p->Enabled() && c && Offered(c->Name())) MakeEditor(c);
  }
}

TfrmFilterEditor* TdlgFilterBuilder::MakeEditor(TVekColumn* Column) {
  std::string label = DisplayLabel(Column);
  TfrmFilterEditor* e = TfrmFilterEditor::CreateFor(Criteria, fBrowser, Column, label);
  TVekParam* p = fSubject.Params().Find(Column->Name());
  // Type defaults go only to a parameter created here; one already in the filter keeps its values.
  if (!p) {
    p = fSubject.Params().Need(Column->Name());
    TfrmFilterEditor::ApplyTypeDefaults(p, Column);
  }
  e->SetParam(p);
  e->OwnerHandle = fHandle;
  // While locked, EditorChanged ignores height changes; the final height is added once below and
  // would otherwise be counted twice.
  SizeLock = true;
  // NextTop is a position in the unscrolled stack: with NextTop 120 and the bar at 54 the editor
  // is placed at 66.
  e->move(0, NextTop - ScrollBar->value());
  e->resize(Criteria->width(), e->height());
  e->OnChanged = [this](TfrmFilterEditor* s) { EditorChanged(s); };
  e->Place(Criteria);
  Heights += e->height();
  NextTop += e->height();
  fEditors.push_back(e);
  SetRange();
  SizeLock = false;
  // Editors built by Prepare before the dialog shows neither take the focus nor scroll.
  if (isVisible()) {
    e->FocusInput();
    ScrollInView(e);
  }
  // With its menu item hidden, a column cannot be appended a second time.
  if (QAction* a = MenuItemOf(Column)) a->setVisible(false);
  UpdateActions();
  return e;
}

void TdlgFilterBuilder::AppendColumn(TVekColumn* Column) {
  TfrmFilterEditor* e = MakeEditor(Column);
  QPoint at = e->Condition->mapToGlobal(QPoint(0, 0));
  e->Popup({at.x(), at.y()}, {at.x(), at.y()});
}

void TdlgFilterBuilder::SetRange() {
  // With 300 of editors in an area 240 high the range is 0 to 60. If the range shrinks below the
  // current value, QScrollBar lowers the value itself, and valueChanged moves the editors along.
  int over = Heights - Criteria->height();
  if (over > 0) {
    ScrollBar->setRange(0, over);
    ScrollBar->setEnabled(true);
  } else {
    ScrollBar->setRange(0, 0);
    ScrollBar->setEnabled(false);
  }
}

void TdlgFilterBuilder::MoveBelow(int Top, int Delta) {
  for (TfrmFilterEditor* e : fEditors)
    if (e->y() >= Top) e->move(e->x(), e->y() + Delta);
}

void TdlgFilterBuilder::ScrollInView(TfrmFilterEditor* Editor) {
  int pos = ScrollBar->value();
  // QRect::bottom() is one less than top + height, hence the + 1. An editor at 230 with height 40
  // ends at 270, so an area of 240 scrolls on by 30; one at -20 scrolls back by 20. The range must
  // be current, as setValue clamps to it.
  if (Editor->geometry().bottom() + 1 > Criteria->height())
    pos += Editor->geometry().bottom() + 1 - Criteria->height();
  else if (Editor->y() < 0)
    pos += Editor->y();
  ScrollBar->setValue(pos);
}

void TdlgFilterBuilder::EditorChanged(TfrmFilterEditor* Editor) {
  if (Editor->Reheight() && !SizeLock) {
    int band = Editor->BandSize();
    int delta = Editor->Enlarged() ? band : -band;
    // The editor already has its new height, but those below have not moved. If it sits at 0 and
    // grows from 30 to 50, the next one is still at 30, so the limit is 50 - 20. If it shrinks
    // from 50 to 30, the limit is its new bottom, 30, and the next one moves from 50 to 30.
    MoveBelow(Editor->geometry().bottom() + 1 - (delta > 0 ? delta : 0), delta);
    Heights += delta;
    NextTop += delta;
    SetRange();
    ScrollInView(Editor);
  }
  UpdateActions();
}

void TdlgFilterBuilder::DropEditor(TfrmFilterEditor* Editor) {
  auto it = std::find(fEditors.begin(), fEditors.end(), Editor);
  if (it == fEditors.end()) return;
  fEditors.erase(it);
  // Position, height and column are read before the editor is deleted; they are needed to close
  // the gap and to offer the column again.
  int top = Editor->y(), h = Editor->height();
  TVekColumn* c = Editor->Field();
  if (TVekParam* p = Editor->Param()) delete p;
  delete Editor;
  MoveBelow(top, -h);
  NextTop -= h;
  Heights -= h;
  SetRange();
  if (QAction* a = MenuItemOf(c)) a->setVisible(true);
  UpdateActions();
}

void TdlgFilterBuilder::RemoveAllEditors() {
  for (TfrmFilterEditor* e : fEditors)
    delete e;
  // The list is emptied before the scroll bar is reset, because valueChanged runs MoveBelow over
  // fEditors and would touch deleted editors. The parameters stay in fSubject; the caller decides
  // what happens to them.
  fEditors.clear();
  NextTop = Heights = 0;
  SavePos = 0;
  ScrollBar->setValue(0);
  SetRange();
  for (const auto& [c, a] : fMenuItems)
    a->setVisible(true);
}

void TdlgFilterBuilder::UpdateActions() {
  Apply->setEnabled(fChanges > 0);
  // Counts parameters, not editors, so a filter without a visible criterion can still be cleared
  // or saved while the hint is shown.
  bool any = fSubject.Params().Count() > 0;
  ClearButton->setEnabled(any);
  SaveButton->setEnabled(any);
  LoadButton->setEnabled(!Filters.empty());
  AppendButton->setEnabled(int(fEditors.size()) < int(fMenuItems.size()));
  EmptyHint->setVisible(fEditors.empty());
}

void TdlgFilterBuilder::Confirm() {
  TVekFilter* target = fBrowser->GetBrowseContext()->GetFilter();
  target->EnterChanges();
  try {
    // Editors that are not valid are dropped together with their criteria. The loop runs backwards
    // because DropEditor erases from the list it walks.
    for (int i = int(fEditors.size()) - 1; i >= 0; --i)
      if (!fEditors[size_t(i)]->Valid()) DropEditor(fEditors[size_t(i)]);
    fSubject.SetActive(fSubject.Filled());
    fSubject.AssignTo(*target);
  } catch (...) {
    // Keeps EnterChanges and LeaveChanges paired on failure. fChanges is then not reset, so the
    // changes still count as not applied.
    target->LeaveChanges();
    throw;
  }
  target->LeaveChanges();
  fChanges = 0;
  UpdateActions();
}

void TdlgFilterBuilder::ClearFilter() {
  // Editors hold pointers to the parameters, so they go before the parameters are cleared. The
  // window keeps its filter until Confirm.
  RemoveAllEditors();
  fSubject.Params().Clear();
  UpdateActions();
}

void TdlgFilterBuilder::FilterListClick(bool Save) {
  TVornaFilters* store = Settings().GetFilters();
  const std::string code = fBrowser->LayoutCode();
  TdlgBrowseFiltersNG dlg(this);
  dlg.Filters = store;
  dlg.SetContext(fBrowser->GetBrowseContext().get());
  dlg.BrowserCode = code;
  dlg.SaveMode = Save;
  dlg.OnAppend = [this, store, code](TdlgBasePresets*, const std::string& name) {
    TdlgBrowseFilters::WriteFilter(store, code, name, &fSubject);
  };
  dlg.OnSelect = [this, store, code](TdlgBasePresets* d, const std::string& name) {
    // Editors go before loading, as they point into the working copy. If the named filter is not
    // found, they are rebuilt from the copy as it was. The explicit count lets Apply be used after
    // a selection in either case.
    RemoveAllEditors();
    if (IRef<IXmlElement> e = store->Find(code, name, false))
      LoadFilter(IRef<IXmlNode>(e.get()), {}, &fSubject, true);
    ++fChanges;
    CreateEditors();
    d->SetModalResult(mrOk);
  };
  dlg.OnDelete = [store, code](TdlgBasePresets*, const std::string& name) {
    store->Drop(code, name);
    store->Save();
  };
  dlg.ShowModal();
  // The names are read again because UpdateActions enables Load by them. fModified stays set for
  // the result of Execute.
  if (dlg.Modified()) {
    fModified = true;
    TStringList names;
    store->Enum(code, names);
    Filters = names.ToVector();
  }
  UpdateActions();
}

bool TdlgFilterBuilder::PreviewKey(QKeyEvent* event) {
  // The page keys scroll the stack only when it overflows; otherwise they go on to the base
  // dialog.
  if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) && ScrollBar->isEnabled()) {
    ScrollBar->triggerAction(event->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                            : QAbstractSlider::SliderPageStepAdd);
    return true;
  }
  return TdlgBase::PreviewKey(event);
}

bool TdlgFilterBuilder::eventFilter(QObject* watched, QEvent* event) {
  // A press on the empty area puts the focus back on the input of the editor that holds it. The
  // event is not consumed.
  if (watched == Criteria && event->type() == QEvent::MouseButtonPress) {
    for (TfrmFilterEditor* e : fEditors)
      if (e->isAncestorOf(QApplication::focusWidget())) e->FocusInput();
  }
  return TdlgBase::eventFilter(watched, event);
}
