/*
 * Keeps colours and fonts in style sets and passes them from a scheme to the stylers registered
 * with it. A change in a scheme's set runs the scheme's Changed, which works out the actual entry
 * colours and then calls every registered styler; each styler copies the values it does not own
 * and repaints its target. Three guards stop this from looping: change locks on a set, lock bits
 * for inherited values, and a flag in the styler. Schemes, stylers, targets and entry origins
 * refer to each other by plain pointers, so each side must detach before it goes away.
 */
#include "controls/style/VornaStyle.h"

#include <algorithm>

#include <QWidget>

#include "platform/rtl/Exception.h"

namespace {
// clNone and clDefault are markers, not colours to paint with.
bool RealColor(TColor c) {
  return c != clNone && c != clDefault;
}
} // namespace

// ---- colour entries --------------------------------------------------------------------------------

TVornaCustomColors::TVornaCustomColors(TVornaCollection* collection) : fCollection(collection) {}

int TVornaCustomColors::Index() const {
  if (!fCollection) return -1;
  for (int i = 0; i < fCollection->Count(); ++i)
    if (fCollection->Item(i) == this) return i;
  return -1;
}

std::string TVornaCustomColors::DisplayName() const {
  return fName.empty() ? "TVornaColors" : fName;
}

// During a batch the collection is not told, since the end of the batch reports the whole
// collection; the entry's own OnChange still runs every time.
void TVornaCustomColors::Changed() {
  if (fCollection && fCollection->fUpdateCount == 0) fCollection->Update(this);
  if (OnChange) OnChange();
}

void TVornaCustomColors::SetName(const std::string& v) {
  if (v == fName) return;
  fName = v;
  Changed();
}

void TVornaCustomColors::SetCaption(const std::string& v) {
  if (v == Caption()) return;
  // A caption equal to the name is stored as empty so that it follows a rename: with name "Grid"
  // and caption "Grid", SetName("List") makes the caption "List" too.
  fCaption = v == fName ? std::string() : v;
  Changed();
}

void TVornaCustomColors::SetAvailable(TVornaColorValues v) {
  if (v == fAvailable) return;
  fAvailable = v;
  Changed();
}

void TVornaCustomColors::SetSpecified(TVornaColorValues v) {
  if (v == fSpecified) return;
  fSpecified = v;
  Changed();
}

// The specified bit is not touched here. While it is clear, the next Update replaces ActualBack
// with the inherited colour.
void TVornaCustomColors::SetBackColor(TColor v) {
  if (v == fBackColor) return;
  fBackColor = v;
  ActualBack = v;
  Changed();
}

void TVornaCustomColors::SetForeColor(TColor v) {
  if (v == fForeColor) return;
  fForeColor = v;
  ActualFore = v;
  Changed();
}

void TVornaCustomColors::SetValue(int index, TColor value) {
  // Values for an unknown index or an unavailable colour are ignored without a report.
  if (index < 0 || index > 1 || !(fAvailable & Bit(index))) return;
  if (RealColor(value)) {
    if (index == vcvBackColor)
      SetBackColor(value);
    else
      SetForeColor(value);
    // The bit is set even when the colour was already stored, as the setter above then returns
    // early.
    SetSpecified(fSpecified | Bit(index));
  } else
    SetSpecified(fSpecified & ~Bit(index));
}

// Example with an origin that specifies red: an entry specifying red gives clDefault, one
// specifying blue gives blue, and one specifying nothing gives clNone because it removes the red.
TColor TVornaCustomColors::GetValue(int index) const {
  if (index < 0 || index > 1) return clDefault;
  const bool here = fSpecified & Bit(index);
  const TColor own = index == vcvBackColor ? fBackColor : fForeColor;
  if (!fOrigin) return here ? own : clDefault;
  const bool there = fOrigin->fSpecified & Bit(index);
  if (here) {
    TColor theirs = index == vcvBackColor ? fOrigin->fBackColor : fOrigin->fForeColor;
    return there && theirs == own ? clDefault : own;
  }
  return there ? clNone : clDefault;
}

TColor TVornaCustomColors::GetColor(int index) const {
  return index == vcvBackColor ? ActualBack : index == vcvForeColor ? ActualFore : clNone;
}

bool TVornaCustomColors::Customized() const {
  if (!fOrigin) return (fSpecified & fAvailable) != 0;
  return GetValue(vcvBackColor) != clDefault || GetValue(vcvForeColor) != clDefault;
}

// The order is own colour, then the parent's specified colour, then the style set. Fields are
// written directly, without Changed, so this can run inside change handling without starting
// another round.
void TVornaCustomColors::Update(const TVornaCustomStyles& styles, const TVornaCustomColors* parent) {
  if (parent) {
    std::string c = parent->Caption();
    fCaption = c == fName ? std::string() : c;
  }
  if (HasBackColor())
    ActualBack = fBackColor;
  else if (parent && parent->HasBackColor())
    ActualBack = parent->fBackColor;
  else
    ActualBack = styles.Color();
  if (HasForeColor())
    ActualFore = fForeColor;
  else if (parent && parent->HasForeColor())
    ActualFore = parent->fForeColor;
  else
    ActualFore = styles.Font().Color();
}

// The collection and the OnChange handler stay those of the target; the origin is taken over from
// the source.
void TVornaCustomColors::Assign(const TVornaCustomColors& s) {
  fName = s.fName;
  fCaption = s.fCaption;
  fAvailable = s.fAvailable;
  fBackColor = s.fBackColor;
  fForeColor = s.fForeColor;
  fSpecified = s.fSpecified;
  fOrigin = s.fOrigin;
  ActualBack = s.ActualBack;
  ActualFore = s.ActualFore;
  Changed();
}

// ---- collections -----------------------------------------------------------------------------------

TVornaCollection::~TVornaCollection() {
  OnUpdate = nullptr;
}

TVornaColors* TVornaCollection::Item(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return fItems[size_t(index)].get();
}

TVornaColors* TVornaCollection::Add() {
  fItems.push_back(std::make_unique<TVornaColors>(this));
  Changed();
  return fItems.back().get();
}

void TVornaCollection::Delete(int index) {
  // Called only for its range check, which throws before anything is erased.
  Item(index);
  fItems.erase(fItems.begin() + index);
  Changed();
}

void TVornaCollection::Clear() {
  if (fItems.empty()) return;
  BeginUpdate();
  fItems.clear();
  EndUpdate();
}

// Only the outermost call reports: with two open batches the first call goes from 2 to 1 silently.
// The report comes even if nothing was changed.
void TVornaCollection::EndUpdate() {
  if (fUpdateCount > 0) --fUpdateCount;
  Changed();
}

void TVornaCollection::Changed() {
  if (fUpdateCount == 0) Update(nullptr);
}

void TVornaCollection::Update(TVornaCustomColors* item) {
  if (OnUpdate) OnUpdate(*this, item);
}

TVornaColors* TVornaColorsCollection::Find(const std::string& name) const {
  for (auto& it : fItems)
    if (it->Name() == name) return it.get();
  return nullptr;
}

bool TVornaColorsCollection::Customized() const {
  return std::any_of(fItems.begin(), fItems.end(), [](auto& it) { return it->Customized(); });
}

// The origin and its entries are not owned and must outlive the copies that point to them. A null
// origin leaves the collection empty.
void TVornaColorsCollection::Borrow(TVornaColorsCollection* origin) {
  fOrigin = origin;
  BeginUpdate();
  try {
    fItems.clear();
    if (origin)
      for (auto& src : origin->fItems) {
        TVornaColors* e = Add();
        e->Assign(*src);
        // Must follow Assign, which has just copied the source entry's own origin.
        e->SetOrigin(src.get());
      }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TVornaColorsCollection::Assign(const TVornaColorsCollection& source) {
  // Without this check, clearing the items would empty the source as well.
  if (&source == this) return;
  BeginUpdate();
  try {
    fItems.clear();
    for (auto& src : source.fItems)
      Add()->Assign(*src);
    fOrigin = source.fOrigin;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only colours specified in the entry itself are applied, not the inherited ones held in
// ActualBack and ActualFore.
void ApplyColors(TCanvas& canvas, const TVornaCustomColors& colors) {
  if (colors.HasBackColor()) canvas.Brush().SetColor(colors.BackColor());
  if (colors.HasForeColor()) canvas.Font().SetColor(colors.ForeColor());
}

// ---- style sets ------------------------------------------------------------------------------------

TVornaCustomStyles::TVornaCustomStyles(TVornaComponent* owner) : fOwner(owner) {
  fFont.OnChange = [this] { FontChanged(); };
  fItems.OnUpdate = [this](TVornaCollection&, TVornaCustomColors*) { Changed(); };
}

TVornaCustomStyles::~TVornaCustomStyles() {
  fItems.OnUpdate = nullptr;
  fFont.OnChange = nullptr;
  OnChange = nullptr;
}

void TVornaCustomStyles::SetColor(TColor value) {
  if (value == fColor) return;
  fColor = value;
  // The lock bit is set while Update copies an inherited colour: the value is stored, but neither
  // owned nor reported.
  if (fLock & Bit(vsvColor)) return;
  if (value == clDefault)
    fOwns &= ~Bit(vsvColor);
  else
    fOwns |= Bit(vsvColor);
  Changed();
}

void TVornaCustomStyles::FontChanged() {
  if (fLock & Bit(vsvFont)) return;
  fOwns |= Bit(vsvFont);
  Changed();
}

// Only the flags change here. A value no longer owned keeps its content until the next Update with
// a parent.
void TVornaCustomStyles::SetOwns(TVornaStyleValues value) {
  if (value == fOwns) return;
  fOwns = value;
  Changed();
}

void TVornaCustomStyles::LeaveChanges() {
  if (fChangeLocks <= 0) return;
  // Several changes inside one lock end in a single report; a lock without changes ends silently.
  if (--fChangeLocks == 0 && fChangeCount > 0) Changed();
}

void TVornaCustomStyles::ForceChanged() {
  if (fChangeLocks == 0)
    Changed();
  else
    ++fChangeCount;
}

void TVornaCustomStyles::Changed() {
  if (fChangeLocks > 0) {
    ++fChangeCount;
    return;
  }
  // changes made by the handlers are swallowed
  ++fChangeLocks;
  try {
    if (OnChange) OnChange();
  } catch (...) {
    --fChangeLocks;
    fChangeCount = 0;
    throw;
  }
  --fChangeLocks;
  fChangeCount = 0;
}

bool TVornaCustomStyles::Customized() const {
  return fOwns != 0 || fItems.Customized();
}

void TVornaCustomStyles::Reset() {
  // Borrowing again from the same origin discards the customised entries. The set's own colour and
  // font stay as they are.
  if (fItems.Origin()) fItems.Borrow(fItems.Origin());
}

void TVornaCustomStyles::Update(const TVornaCustomStyles* parent) {
  if (parent) {
    if (!HasFont()) {
      fLock |= Bit(vsvFont);
      fFont.Assign(parent->fFont);
      fLock &= ~Bit(vsvFont);
    }
    if (!HasColor()) {
      fLock |= Bit(vsvColor);
      SetColor(parent->fColor);
      fLock &= ~Bit(vsvColor);
    }
  }
  // Entries come last because they fall back on the colour and font settled above. With a null
  // parent this is the only work done.
  for (int i = 0; i < fItems.Count(); ++i) {
    TVornaColors* e = fItems.Item(i);
    e->Update(*this, e->Origin());
  }
}

void TVornaCustomStyles::Assign(const TVornaCustomStyles& source) {
  if (&source == this) return;
  BeginChanges();
  try {
    SetColor(source.fColor);
    fFont.Assign(source.fFont);
    // Must come after the colour and font, because setting those marks them as owned.
    SetOwns(source.fOwns);
    fItems.BeginUpdate();
    try {
      for (int i = 0; i < source.fItems.Count(); ++i) {
        const TVornaColors* src = source.fItems.Item(i);
        // Matching by name reuses existing entries, so pointers to them remain valid.
        TVornaColors* dst = fItems.Find(src->Name());
        if (!dst) dst = fItems.Add();
        dst->Assign(*src);
      }
      // Runs backwards so that a deletion does not shift entries still to be checked.
      for (int i = fItems.Count() - 1; i >= 0; --i)
        if (!source.fItems.Find(fItems.Item(i)->Name())) fItems.Delete(i);
    } catch (...) {
      fItems.EndUpdate();
      throw;
    }
    fItems.EndUpdate();
  } catch (...) {
    LeaveChanges();
    throw;
  }
  LeaveChanges();
}

// ---- schemes ---------------------------------------------------------------------------------------

TVornaCustomScheme::~TVornaCustomScheme() {
  OnChange = nullptr;
  // stylers let go of a scheme that goes away
  std::vector<TVornaCustomStyler*> stylers = fNotify;
  for (auto* s : stylers)
    s->Notification(this);
  if (fStyles) fStyles->OnChange = nullptr;
}

TVornaCustomStyles& TVornaCustomScheme::Styles() {
  if (!fStyles) {
    fStyles = CreateStyles();
    // Connected after creation, so the defaults set in CreateStyles do not mark the scheme as
    // modified.
    fStyles->OnChange = [this] { Changed(); };
  }
  return *fStyles;
}

TVornaCustomStyles& TVornaCustomScheme::Memory() {
  // This set has no OnChange, so taking a backup reports nothing to the stylers.
  if (!fMemory) fMemory = CreateStyles();
  return *fMemory;
}

void TVornaCustomScheme::AppendStyler(TVornaCustomStyler* styler) {
  if (std::find(fNotify.begin(), fNotify.end(), styler) == fNotify.end()) fNotify.push_back(styler);
}

void TVornaCustomScheme::RemoveStyler(TVornaCustomStyler* styler) {
  fNotify.erase(std::remove(fNotify.begin(), fNotify.end(), styler), fNotify.end());
}

void TVornaCustomScheme::Backup() {
  Memory().Assign(Styles());
}

// Without an earlier Backup this restores the defaults from CreateStyles. It passes through
// Changed, so the scheme counts as modified afterwards.
void TVornaCustomScheme::Recall() {
  Styles().Assign(Memory());
}

void TVornaCustomScheme::Assign(TVornaCustomScheme& source) {
  Name = source.Name;
  Tag = source.Tag;
  Styles().Assign(source.Styles());
}

void TVornaCustomScheme::Changed() {
  fModified = true;
  Styles().Update(nullptr);
  std::vector<TVornaCustomStyler*> stylers = fNotify;
  for (auto* s : stylers)
    if (std::find(fNotify.begin(), fNotify.end(), s) != fNotify.end()) s->Changed();
  if (OnChange) OnChange();
}

std::unique_ptr<TVornaCustomStyles> TVornaSimpleScheme::CreateStyles() {
  auto s = std::make_unique<TVornaSimpleStyles>(this);
  s->SetColor(clWindow);
  // A scheme has no parent to inherit from, so it owns both values.
  s->SetOwns(Bit(vsvColor) | Bit(vsvFont));
  return s;
}

// ---- stylers ---------------------------------------------------------------------------------------

TVornaCustomStyler::~TVornaCustomStyler() {
  OnChange = nullptr; // no events from a styler being destroyed
  SetTarget(nullptr);
  SetScheme(nullptr);
  if (fStyles) fStyles->OnChange = nullptr;
}

TVornaCustomStyles& TVornaCustomStyler::Styles() {
  if (!fStyles) {
    fStyles = CreateStyles();
    fStyles->OnChange = [this] { Changed(); };
  }
  return *fStyles;
}

void TVornaCustomStyler::SetScheme(TVornaCustomScheme* value) {
  if (value == fScheme) return;
  if (fScheme) fScheme->RemoveStyler(this);
  fScheme = value;
  if (fScheme) fScheme->AppendStyler(this);
  // A new scheme's values are pulled in at once. With a null scheme the styler keeps the values it
  // last inherited.
  Changed();
}

void TVornaCustomStyler::SetTarget(QWidget* value) {
  if (value == fTarget) return;
  if (fTarget) {
    // Runs while fTarget is still the old widget, so an override can undo its work on it.
    ReleaseTarget();
    QObject::disconnect(fTargetGone);
  }
  fTarget = value;
  if (fTarget) {
    fTargetGone = QObject::connect(fTarget, &QObject::destroyed, [this] { Notification(fTarget); });
    AcquireTarget();
  }
  Changed();
}

void TVornaCustomStyler::Notification(const void* component) {
  if (component && component == fScheme) SetScheme(nullptr);
  if (component && component == static_cast<const void*>(fTarget)) {
    // the widget is already half destroyed: drop it without touching it
    QObject::disconnect(fTargetGone);
    fTarget = nullptr;
    Changed();
  }
}

void TVornaCustomStyler::Assign(TVornaCustomStyler& source) {
  Name = source.Name;
  Tag = source.Tag;
  Styles().Assign(source.Styles());
}

void TVornaCustomStyler::Changed() {
  // Changes that the styler makes to its own set while inheriting come back here and are dropped.
  if (fLocked) return;
  if (fScheme) {
    fLocked = true;
    TVornaCustomStyles& own = Styles();
    own.BeginChanges();
    try {
      own.Update(&fScheme->Styles());
    } catch (...) {
      own.LeaveChanges();
      fLocked = false;
      throw;
    }
    // The set is released while fLocked is still true, so its pending report does not start a
    // second pass.
    own.LeaveChanges();
    fLocked = false;
  }
  if (OnChange) OnChange();
  if (fTarget) fTarget->update();
}
