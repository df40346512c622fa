/*
 * Keeps four colour entries for a grid and carries their effective values into it. A styler's set
 * starts from its scheme's colours or, without a scheme, from the table of defaults; Update then
 * resolves each entry against the matching entry of a parent set. A change in an entry calls
 * Changed of the set that holds it. The styler's Changed writes the resolved colours and fonts to
 * the target grid, if there is one, inside a single update bracket.
 */
#include "grid/VornaGridStyle.h"

#include "grid/VornaGrid.h"

namespace {

struct TEntryDefault {
  const char* Name;
  TVornaColorValues Available;
  TColor Back, Fore;
};

// Rows are read by the same index as Entry(): 0 Fixed, 1 Focus, 2 Title, 3 Current. Reordering one
// without the other would give entries the wrong name and colours.
const TEntryDefault Defaults[4] = {
    {"Fixed", Bit(vcvBackColor), clBtnFace, clGrayText},
    {"Focus", Bit(vcvBackColor) | Bit(vcvForeColor), clHighlight, clHighlightText},
    {"Title", Bit(vcvForeColor), clBtnFace, clWindowText},
    // the selected row's text is the window text: white on the pale selection colour cannot be read
    {"Current", Bit(vcvBackColor) | Bit(vcvForeColor), clGradientInactiveCaption, clWindowText},
};

} // namespace

TVornaGridStyles::TVornaGridStyles(TVornaComponent* owner)
    : TVornaCustomStyles(owner), fFixed(std::make_unique<TColors>()), fFocus(std::make_unique<TColors>()),
      fTitle(std::make_unique<TColors>()), fCurrent(std::make_unique<TColors>()) {
  for (int i = 0; i < 4; ++i)
    Entry(i)->SetName(Defaults[i].Name);
  Reset();
  // Attached after Reset, so that filling in the first colours does not call Changed through the
  // entries.
  for (int i = 0; i < 4; ++i)
    Entry(i)->OnChange = [this] { Changed(); };
}

// The handlers capture this, so they are removed before the entries and the base part are
// destroyed.
TVornaGridStyles::~TVornaGridStyles() {
  for (int i = 0; i < 4; ++i)
    Entry(i)->OnChange = nullptr;
}

TVornaGridStyles::TColors* TVornaGridStyles::Entry(int index) const {
  switch (index) {
    case 0: return fFixed.get();
    case 1: return fFocus.get();
    case 2: return fTitle.get();
    default: return fCurrent.get();
  }
}

std::vector<TVornaCustomStyles::TColorsProperty> TVornaGridStyles::ColorsProperties() {
  // published order: Title, Fixed, Focus, Current
  return {{"Title", fTitle.get()}, {"Fixed", fFixed.get()}, {"Focus", fFocus.get()}, {"Current", fCurrent.get()}};
}

bool TVornaGridStyles::Customized() const {
  if (TVornaCustomStyles::Customized())
    return true;
  for (int i = 0; i < 4; ++i)
    if (Entry(i)->Customized())
      return true;
  return false;
}

void TVornaGridStyles::Reset() {
  TVornaCustomStyles::Reset();
  // Stays null for a set owned by a scheme, or by a styler without one; the defaults apply then.
  TVornaGridStyles* scheme = nullptr;
  if (auto* styler = dynamic_cast<TVornaGridStyler*>(Owner()))
    if (TVornaGridScheme* s = styler->GetScheme())
      scheme = &s->GetStyles();
  BeginChanges();
  for (int i = 0; i < 4; ++i) {
    TColors* e = Entry(i);
    const TColors* from = scheme ? scheme->Entry(i) : nullptr;
    const TColor back = from ? from->BackColor() : Defaults[i].Back;
    const TColor fore = from ? from->ForeColor() : Defaults[i].Fore;
    e->SetBackColor(back);
    e->SetForeColor(fore);
    e->SetAvailable(Defaults[i].Available);
    // Follows the colour setters, so the entry ends with nothing specified whatever they may have
    // marked.
    e->SetSpecified(0);
    // effective colours before any update against a parent
    e->ActualBack = back;
    e->ActualFore = fore;
  }
  LeaveChanges();
}

void TVornaGridStyles::Update(const TVornaCustomStyles* parent) {
  TVornaCustomStyles::Update(parent);
  // Null without a parent or when the parent is not a grid set; the entries are then updated with
  // no parent entry.
  auto* p = dynamic_cast<const TVornaGridStyles*>(parent);
  for (int i = 0; i < 4; ++i)
    Entry(i)->Update(*this, p ? p->Entry(i) : nullptr);
}

void TVornaGridStyles::Assign(const TVornaCustomStyles& source) {
  auto* s = dynamic_cast<const TVornaGridStyles*>(&source);
  // A source of another kind has no such entries, so only the inherited part is copied.
  if (!s) {
    TVornaCustomStyles::Assign(source);
    return;
  }
  if (s == this)
    return;
  BeginChanges();
  try {
    TVornaCustomStyles::Assign(source);
    for (int i = 0; i < 4; ++i)
      Entry(i)->Assign(*s->Entry(i));
  } catch (...) {
    // Closes the bracket on the failing path too, or the change count would stay open.
    LeaveChanges();
    throw;
  }
  LeaveChanges();
}

std::unique_ptr<TVornaCustomStyles> TVornaGridScheme::CreateStyles() {
  auto s = std::make_unique<TVornaGridStyles>(this);
  s->SetColor(clWindow);
  s->SetOwns(Bit(vsvColor) | Bit(vsvFont));
  s->Fixed().SetSpecified(Bit(vcvBackColor));
  s->Focus().SetSpecified(Bit(vcvBackColor) | Bit(vcvForeColor));
  s->Title().SetSpecified(Bit(vcvBackColor) | Bit(vcvForeColor));
  s->Current().SetSpecified(Bit(vcvBackColor) | Bit(vcvForeColor));
  // Runs last so that it works on the colours and marks set above.
  s->Update(nullptr);
  return s;
}

TVornaGridStyler::~TVornaGridStyler() { TVornaCustomStyler::SetTarget(nullptr); }

TCustomVornaGrid* TVornaGridStyler::GetTarget() const { return dynamic_cast<TCustomVornaGrid*>(Target()); }

void TVornaGridStyler::SetTarget(TCustomVornaGrid* value) { TVornaCustomStyler::SetTarget(value); }

std::unique_ptr<TVornaCustomStyles> TVornaGridStyler::CreateStyles() {
  return std::make_unique<TVornaGridStyles>(this);
}

// Copies the Actual values, not the entry's own colours, because those already include what came
// from a parent.
void TVornaGridStyler::Changed() {
  TVornaCustomStyler::Changed();
  TCustomVornaGrid* g = GetTarget();
  if (!g)
    return;
  TVornaGridStyles& s = GetStyles();
  g->LaunchUpdate();
  try {
    // The header's font is reset before the grid's font is set and read back only afterwards; the
    // copy then differs from it in colour alone.
    g->Header().ResetFont();
    g->SetFont(s.Font());
    g->SetColor(s.Color());
    g->Header().SetColor(s.Title().ActualBack);
    TFont f;
    f.Assign(g->Header().Font());
    f.SetColor(s.Title().ActualFore);
    g->Header().SetFont(f);
    TVornaGridColors& c = g->Colors();
    c.SetColor(TVornaGridColors::FixedCellBack, s.Fixed().ActualBack);
    c.SetColor(TVornaGridColors::FocusCellBack, s.Focus().ActualBack);
    c.SetColor(TVornaGridColors::FocusCellText, s.Focus().ActualFore);
    c.SetColor(TVornaGridColors::SelectionBack, s.Current().ActualBack);
    c.SetColor(TVornaGridColors::SelectionText, s.Current().ActualFore);
  } catch (...) {
    g->FinishUpdate();
    throw;
  }
  g->FinishUpdate();
}
