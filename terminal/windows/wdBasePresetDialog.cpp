/*
 * Runs a modal dialog around one sorted name list, in one of two layouts picked by SaveMode: a
 * name edit with a Save button, or the bare list with Rename, Delete and Load. The constructor
 * builds the controls of both, and DoPrepare, at the first show, asks EnumItems for the names and
 * hides what the mode does not use, so SaveMode has to be set before that. The four action buttons
 * run Execute methods, which check the state again and reach the store through the virtual Run
 * methods; saving over a name and deleting ask first.
 */
#include "terminal/windows/wdBasePresetDialog.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

constexpr int MaxNameLength = 64;

// Entries: one line, 2 pixels in from both sides, vertically centred, no prefix characters.
class TPresetItemDelegate : public QStyledItemDelegate {
public:
  explicit TPresetItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
  // DoPrepare sets this from the list's font; the list uses uniform item sizes, so one value
  // serves every row.
  int ItemHeight = 15;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
  }
  // Paints the whole entry itself, background included, so nothing of the style's own item drawing
  // appears. A name wider than the row is cut at its edge, hence the scroll width worked out in
  // Fill.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
    p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
    p->setFont(option.font);
    p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                index.data().toString());
  }
};

QString Q(const std::string& s) {
  return QString::fromUtf8(s);
}

} // namespace

// Only builds and wires the controls. The names cannot be read here: EnumItems is pure virtual and
// the descendant is not constructed yet, so that waits for DoPrepare.
TdlgBasePresets::TdlgBasePresets(QWidget* owner) : TdlgBase(owner) {
  AddClassName("TdlgBasePresets");
  setObjectName("dlgBasePresets");
  SetCaption("dlgBasePresets");
  SetBorderStyle(bsDialog);
  setFixedSize(363, 295);
  fNamePrompt = Translator().Translate("dlgBasePresets", "NamePrompt", "Name:");
  fNameExists = Translator().Translate("dlgBasePresets", "NameExists", "\"%s\" already exists");

  Prompt = new QLabel("Prompt:", this);
  Prompt->setObjectName("Prompt");
  Prompt->setGeometry(8, 8, 260, 16);
  Presets = new QListWidget(this);
  Presets->setObjectName("Presets");
  Presets->setGeometry(8, 26, 260, 228);
  Presets->setUniformItemSizes(true);
  Presets->setItemDelegate(new TPresetItemDelegate(Presets));
  Presets->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not on the
  // list itself.
  Presets->viewport()->installEventFilter(this);
  Preset = new QLineEdit(this);
  Preset->setObjectName("Preset");
  Preset->setGeometry(8, 262, 260, 21);
  Preset->setMaxLength(MaxNameLength);

  auto button = [this](const char* name, const char* text, int top) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(276, top, 79, 25);
    return b;
  };
  Append = button("Append", "Save", 26);
  Rename = button("Rename", "Rename...", 58);
  Remove = button("Remove", "Delete...", 90);
  Select = button("Select", "Load", 122);
  Close = button("Close", "Close", 260);
  SetCancelButton(Close);
  QObject::connect(Append, &QPushButton::clicked, this, [this] { AppendExecute(); });
  QObject::connect(Rename, &QPushButton::clicked, this, [this] { RenameExecute(); });
  QObject::connect(Remove, &QPushButton::clicked, this, [this] { RemoveExecute(); });
  QObject::connect(Select, &QPushButton::clicked, this, [this] { SelectExecute(); });
  QObject::connect(Close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  QObject::connect(Preset, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
  QObject::connect(Presets, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
}

TdlgBasePresets::~TdlgBasePresets() = default;

std::vector<std::string> TdlgBasePresets::Names() const {
  std::vector<std::string> r;
  for (int i = 0; i < Presets->count(); ++i)
    r.push_back(Presets->item(i)->text().toStdString());
  return r;
}

std::string TdlgBasePresets::EditName() const {
  return Trim(Preset->text().toStdString());
}

// The current row counts only while it is also selected; a list can have a current item without a
// selection, and the actions then have to see -1.
int TdlgBasePresets::Selected() const {
  QListWidgetItem* it = Presets->currentItem();
  return it && it->isSelected() ? Presets->row(it) : -1;
}

// First entry equal to Name with case ignored, or -1. Skip leaves one row out, so an entry being
// renamed does not collide with itself; -1 skips nothing.
int TdlgBasePresets::IndexOfName(const std::string& Name, int Skip) const {
  for (int i = 0; i < Presets->count(); ++i)
    if (i != Skip && AnsiSameText(Presets->item(i)->text().toStdString(), Name)) return i;
  return -1;
}

// UpdateActions passes the entry the typed name would overwrite, or -1 for a new name; this base
// version does not look at it.
bool TdlgBasePresets::CanUpdate(int) {
  return !NeedHandlers || bool(OnAppend);
}
// Does not ask for OnRename, unlike its neighbours: a descendant may rename in RunRename and leave
// the event empty, as TdlgBrowseFilters does.
bool TdlgBasePresets::CanRename(int) {
  return true;
}
bool TdlgBasePresets::CanDelete(int) {
  return !NeedHandlers || bool(OnDelete);
}
bool TdlgBasePresets::CanSelect(int) {
  return !NeedHandlers || bool(OnSelect);
}

void TdlgBasePresets::SortItems(TStringList& List) {
  List.Sort();
}

void TdlgBasePresets::RunAppend(const std::string& Name) {
  if (OnAppend) OnAppend(this, Name);
}
void TdlgBasePresets::RunRename(const std::string& OldName, const std::string& NewName) {
  if (OnRename) OnRename(this, OldName, NewName);
}
void TdlgBasePresets::RunDelete(const std::string& Name) {
  if (OnDelete) OnDelete(this, Name);
}
void TdlgBasePresets::RunSelect(const std::string& Name) {
  if (OnSelect) OnSelect(this, Name);
}

// Rebuilds the list in sorted order and selects the entry spelled exactly like select; an empty
// select chooses nothing. Callers pass the complete list, since the old items are dropped.
void TdlgBasePresets::Fill(const std::vector<std::string>& names, const std::string& select) {
  TStringList list;
  for (const std::string& n : names)
    list.Add(n);
  SortItems(list);
  Presets->clear();
  int wanted = -1;
  for (int i = 0; i < list.Count(); ++i) {
    Presets->addItem(Q(list[i]));
    if (!select.empty() && list[i] == select) wanted = i;
  }
  if (wanted >= 0) {
    Presets->setCurrentRow(wanted);
    Presets->item(wanted)->setSelected(true);
  }
  // the horizontal scroll width follows the widest name
  int widest = 0;
  // The 4 added to each name are the 2 pixels the delegate keeps free on both sides. In a viewport
  // 256 wide, a name of 250 gives 254 and no bar, one of 260 gives 264 and a bar.
  for (int i = 0; i < Presets->count(); ++i)
    widest = std::max(widest, Presets->fontMetrics().horizontalAdvance(Presets->item(i)->text()) + 4);
  Presets->setHorizontalScrollBarPolicy(widest > Presets->viewport()->width() ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
}

void TdlgBasePresets::FormShow() {
  if (!fPrepared) DoPrepare();
}

void TdlgBasePresets::PrepareModal() {
  TdlgBase::PrepareModal();
  if (!fPrepared) DoPrepare();
}

// The flag is set first, so whichever of FormShow and PrepareModal comes second leaves the list
// alone.
void TdlgBasePresets::DoPrepare() {
  fPrepared = true;
  TStringList list;
  EnumItems(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i)
    names.push_back(list[i]);
  // The unchecked cast holds because the constructor installed this delegate; a descendant that
  // sets another one must not run this step. A font box of 11 keeps the height at 15, one of 18
  // gives 20.
  auto* d = static_cast<TPresetItemDelegate*>(Presets->itemDelegate());
  d->ItemHeight = std::max(15, Presets->fontMetrics().boundingRect("Tg").height() + 2);
  Fill(names, {});
  if (SaveMode) {
    Rename->hide();
    Remove->hide();
    Select->hide();
    SetDefaultButton(Append);
    if (Presets->count() == 0) Preset->setText("Default");
    Preset->setFocus();
  } else {
    Preset->hide();
    Prompt->hide();
    Append->hide();
    // The list takes over the room of the hidden prompt and edit, from top 8 to the edit's lower
    // edge at 262 + 21 = 283, a height of 275. QRect::bottom is the last row inside the rectangle,
    // hence the + 1.
    QRect r = Presets->geometry();
    Presets->setGeometry(r.left(), Prompt->geometry().top(), r.width(),
                         Preset->geometry().bottom() + 1 - Prompt->geometry().top());
    SetDefaultButton(Select);
    Presets->setFocus();
  }
  UpdateActions();
}

void TdlgBasePresets::UpdateActions() {
  std::string name = EditName();
  Append->setEnabled(!name.empty() && CanUpdate(IndexOfName(name, -1)));
  int sel = Selected();
  Rename->setEnabled(sel >= 0 && CanRename(sel));
  Remove->setEnabled(sel >= 0 && CanDelete(sel));
  Select->setEnabled(sel >= 0 && CanSelect(sel));
}

bool TdlgBasePresets::ValidName(const std::string& Name, int Skip) {
  if (Name.empty()) return false;
  if (IndexOfName(Name, Skip) < 0) return true;
  if (Skip >= 0) MessageDlg(this, Format(fNameExists, {Name}), mtError, {mrClose});
  return false;
}

// A double click lands here without passing the button, so the enabled state is refreshed and
// tested first. A colliding name is no error when saving: ValidName with -1 stays silent and the
// user is asked, with No as the default answer.
void TdlgBasePresets::AppendExecute() {
  UpdateActions();
  if (!Append->isEnabled()) return;
  std::string name = EditName();
  if (!ValidName(name, -1)) {
    std::string ask =
        Format(Translator().Translate("Consts", "OverwritePrompt", "Overwrite \"%s\"?"), {name});
    if (MessageDlg(this, ask, mtConfirmation, {mrYes, mrNo}, 0, mrNo) != mrYes) return;
  }
  std::vector<std::string> names = Names();
  // An entry differing only in case keeps its spelling in the list, while RunAppend gets the name
  // as typed: with "Daily" listed and "daily" entered, the list shows "Daily" and the handler
  // receives "daily".
  int at = IndexOfName(name, -1);
  std::string shown = at >= 0 ? names[size_t(at)] : name;
  if (at < 0) names.push_back(name);
  Fill(names, shown);
  RunAppend(name);
  fModified = true;
  SetModalResult(mrOk);
}

void TdlgBasePresets::RenameExecute() {
  int sel = Selected();
  if (sel < 0 || !CanRename(sel)) return;
  std::string old = Presets->item(sel)->text().toStdString();
  std::string value = old;
  if (!InputQuery(nullptr, Caption(), fNamePrompt, value)) return;
  std::string name = Trim(value);
  // The row itself is skipped in the check, so a change of case alone, "daily" to "Daily", goes
  // through; an unchanged name ends here without reaching the store.
  if (!ValidName(name, sel) || name == old) return;
  std::vector<std::string> names = Names();
  names[size_t(sel)] = name;
  Fill(names, name);
  Presets->viewport()->update();
  RunRename(old, name);
  fModified = true;
}

void TdlgBasePresets::RemoveExecute() {
  int sel = Selected();
  if (sel < 0 || !CanDelete(sel)) return;
  std::string name = Presets->item(sel)->text().toStdString();
  std::string ask = Format(Translator().Translate("Consts", "DeletePrompt", "Delete \"%s\"?"), {name});
  if (MessageDlg(this, ask, mtConfirmation, {mrYes, mrNo}, 0, mrNo) != mrYes) return;
  // The store goes first: if the handler throws, the entry is still listed. takeItem gives up
  // ownership, so the item is deleted here.
  RunDelete(name);
  delete Presets->takeItem(sel);
  // The selection moves to the entry that slid into the deleted row, or to the new last one:
  // deleting row 2 of rows 0 to 2 leaves 2 entries and next is 1; deleting the only entry gives
  // -1.
  int next = std::min(sel, Presets->count() - 1);
  Presets->clearSelection();
  if (next >= 0) {
    Presets->setCurrentRow(next);
    Presets->item(next)->setSelected(true);
  } else {
    Presets->setCurrentRow(-1);
  }
  fModified = true;
  UpdateActions();
}

// Does not close the dialog itself; after a load that is left to the handler.
void TdlgBasePresets::SelectExecute() {
  int sel = Selected();
  if (sel < 0 || !CanSelect(sel)) return;
  RunSelect(Presets->item(sel)->text().toStdString());
}

void TdlgBasePresets::ListClick() {
  if (!SaveMode) return;
  if (QListWidgetItem* it = Presets->currentItem()) {
    Preset->setText(it->text());
    Preset->setFocus();
  }
}

void TdlgBasePresets::ListDblClick() {
  if (Presets->currentItem() == nullptr) return;
  if (SaveMode)
    AppendExecute();
  else
    SelectExecute();
}

bool TdlgBasePresets::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Presets->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease)
      ListClick();
    else if (event->type() == QEvent::MouseButtonDblClick) {
      // The base sees the event before the action runs, as the action may ask a question or end
      // the dialog; its answer is kept and returned afterwards.
      bool r = TdlgBase::eventFilter(watched, event);
      ListDblClick();
      return r;
    }
  }
  return TdlgBase::eventFilter(watched, event);
}
