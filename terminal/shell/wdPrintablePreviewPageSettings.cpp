/*
 * Lets the user edit a copy of a page setup and of the scale settings, shown in centimetres while
 * TPrintPage keeps millimetres. The constructor builds the controls, fills them, and only then
 * connects their signals. Typing passes through eventFilter, leaving an edit runs ValidateEdit,
 * and changes of paper or orientation rewrite the size edits through SetText. OKBClick reads the
 * controls back into fPage and fSettings, so these hold the user's choices only after the dialog
 * closes with mrOk. The flag fStayOpen links a correction made on leaving an edit to the OK click
 * that follows it.
 */
#include "terminal/shell/wdPrintablePreviewPageSettings.h"

#include <cmath>
#include <cstdlib>

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

QString Tr(const char* key, const char* text) {
  return QString::fromStdString(Translator().Translate("PrintablePreviewPageSettings", key, text));
}

// Name serves both as the translation key and as the text passed with it.
struct TPaper {
  const char* Name;
  QPageSize::PageSizeId Id;
};
const TPaper Papers[] = {{"A4", QPageSize::A4},         {"A3", QPageSize::A3},       {"A5", QPageSize::A5},
                         {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Custom", QPageSize::Custom}};

// The edit's text as a number (either decimal point); false when it is none.
bool ReadNumber(const std::string& text, bool integer, double& value) {
  // Works on a copy in which each decimal point becomes '.', so "2,5" and "2.5" read alike. For an
  // integer the point then stops strtol, and "2.5" is refused.
  std::string s = text;
  for (char& c : s)
    if (c == FormatSettings().DecimalSeparator || c == ',') c = '.';
  if (s.empty()) return false;
  char* end = nullptr;
  // The value is overwritten even when the result is false, so callers must not use it then.
  value = integer ? double(std::strtol(s.c_str(), &end, 10)) : std::strtod(s.c_str(), &end);
  // The whole text has to be consumed, which refuses "12a", and a number too large for a double
  // comes back infinite and is refused as well.
  return end && *end == '\0' && std::isfinite(value);
}

} // namespace

std::string PageSettingsNumber(double value) {
  // The two fixed decimals guarantee a point, so stripping zeros stops there and never eats into
  // the whole part: 100 goes "100.00", "100.", "100", and 29.7 ends as "29.7".
  std::string s = QString::number(std::round(value * 100) / 100, 'f', 2).toStdString();
  while (!s.empty() && s.back() == '0')
    s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

// Page and settings are each copied twice: one copy is changed, the other stays as given, for the
// defaults in DefaultOf and the comparison in OKBClick.
TfmPrintablePreviewPageSettings::TfmPrintablePreviewPageSettings(QWidget* owner, const TPrintPage& page,
                                                                 const TScaleSettingsStorage& settings)
    : TdlgBase(owner, owner), fPage(page), fOriginal(page), fSettings(settings), fOriginalSettings(settings),
      fFirstOrientation(page.Orientation) {
  AddClassName("TfmPrintablePreviewPageSettings");
  setObjectName("fmPrintablePreviewPageSettings");
  SetCaption(Tr("Caption", "Page Settings").toStdString());
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  setFixedSize(440, 382);

  auto group = [this](const char* name, const char* text, int x, int y, int w, int h) {
    auto* g = new QGroupBox(Tr(name, text), this);
    g->setObjectName(name);
    g->setGeometry(x, y, w, h);
    return g;
  };
  auto label = [](QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* l = new QLabel(Tr(name, text), parent);
    l->setObjectName(name);
    l->move(x, y + 3);
    l->adjustSize();
    return l;
  };
  // Every edit must be made here, because the event filter installed on it does the key filtering
  // and the check on leaving.
  auto edit = [this](QWidget* parent, const char* name, int x, int y, int maxLength, int w = 60) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, w, 22);
    e->setMaxLength(maxLength);
    e->installEventFilter(this);
    return e;
  };
  // Qt makes radio buttons with the same parent exclusive, so each group box forms its own set of
  // choices.
  auto radio = [](QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* r = new QRadioButton(Tr(name, text), parent);
    r->setObjectName(name);
    r->move(x, y);
    r->adjustSize();
    return r;
  };

  QGroupBox* gbPaper = group("gbPaper", "Paper", 8, 8, 210, 110);
  cbPaperSize = new QComboBox(gbPaper);
  cbPaperSize->setObjectName("cbPaperSize");
  cbPaperSize->setGeometry(10, 22, 190, 22);
  // The paper's id travels as item data and is read back from there, so the order of Papers can
  // change freely.
  for (const TPaper& p : Papers)
    cbPaperSize->addItem(Tr(p.Name, p.Name), int(p.Id));
  label(gbPaper, "lbWidth", "Width", 10, 50);
  edPaperWidth = edit(gbPaper, "edPaperWidth", 80, 50, 6);
  label(gbPaper, "lbHeight", "Height", 10, 78);
  edPaperHeight = edit(gbPaper, "edPaperHeight", 80, 78, 6);
  label(gbPaper, "lbCm1", "cm", 146, 50);
  label(gbPaper, "lbCm2", "cm", 146, 78);

  QGroupBox* gbOrientation = group("gbOrientation", "Orientation", 226, 8, 206, 110);
  rbPortrait = radio(gbOrientation, "rbPortrait", "Portrait", 10, 28);
  rbLandscape = radio(gbOrientation, "rbLandscape", "Landscape", 10, 56);

  QGroupBox* gbMargins = group("gbMargins", "Margins (cm)", 8, 122, 210, 82);
  label(gbMargins, "lbLeft", "Left", 10, 22);
  edMarginLeft = edit(gbMargins, "edMarginLeft", 50, 22, 6, 48);
  label(gbMargins, "lbTop", "Top", 108, 22);
  edMarginTop = edit(gbMargins, "edMarginTop", 152, 22, 6, 48);
  label(gbMargins, "lbRight", "Right", 10, 50);
  edMarginRight = edit(gbMargins, "edMarginRight", 50, 50, 6, 48);
  label(gbMargins, "lbBottom", "Bottom", 108, 50);
  edMarginBottom = edit(gbMargins, "edMarginBottom", 152, 50, 6, 48);

  QGroupBox* gbApply = group("gbApply", "Apply to", 226, 122, 206, 82);
  ApplyToAllRB = radio(gbApply, "ApplyToAllRB", "All pages", 10, 24);
  ApplyToCurRB = radio(gbApply, "ApplyToCurRB", "Current page", 10, 50);
  ApplyToAllRB->setChecked(true);

  gbScale = group("gbScale", "Scale", 8, 208, 424, 134);
  rbPercentsScale = radio(gbScale, "rbPercentsScale", "Set ", 10, 24);
  edPercents = edit(gbScale, "edPercents", 190, 22, 6);
  label(gbScale, "lbPercents", "% from  actual  size", 256, 22);
  rbSheetsScale = radio(gbScale, "rbSheetsScale", "Fit width no more ", 10, 56);
  edWidth = edit(gbScale, "edWidth", 190, 54, 5);
  label(gbScale, "lbSheets1", "sheets", 256, 54);
  label(gbScale, "lbFitHeight", "Fit height no more", 30, 88);
  edHeight = edit(gbScale, "edHeight", 190, 86, 5);
  label(gbScale, "lbSheets2", "sheets", 256, 86);

  OKB = new QPushButton(Tr("OKB", "OK"), this);
  OKB->setObjectName("OKB");
  OKB->setGeometry(440 - 8 - 2 * 80 - 8, 350, 80, 25);
  CancelB = new QPushButton(Tr("CancelB", "Cancel"), this);
  CancelB->setObjectName("CancelB");
  CancelB->setGeometry(440 - 8 - 80, 350, 80, 25);
  SetDefaultButton(OKB);
  SetCancelButton(CancelB);
  // Cancel closes through its modal result alone. OK gets a click handler instead, because it may
  // have to refuse to close.
  SetButtonModalResult(CancelB, mrCancel);
  connect(OKB, &QPushButton::clicked, this, [this] { OKBClick(); });

  // the page's values
  for (int i = 0; i < cbPaperSize->count(); ++i)
    if (cbPaperSize->itemData(i).toInt() == int(page.Paper)) cbPaperSize->setCurrentIndex(i);
  // The page stores its portrait size, so a landscape page is shown swapped: A4 appears as 29.7
  // wide and 21 high.
  const bool portrait = page.Orientation == QPageLayout::Portrait;
  (portrait ? rbPortrait : rbLandscape)->setChecked(true);
  SetText(edPaperWidth, PageSettingsNumber((portrait ? page.PaperWidth : page.PaperHeight) / 10));
  SetText(edPaperHeight, PageSettingsNumber((portrait ? page.PaperHeight : page.PaperWidth) / 10));
  SetText(edMarginLeft, PageSettingsNumber(page.Margins.left() / 10));
  SetText(edMarginTop, PageSettingsNumber(page.Margins.top() / 10));
  SetText(edMarginRight, PageSettingsNumber(page.Margins.right() / 10));
  SetText(edMarginBottom, PageSettingsNumber(page.Margins.bottom() / 10));
  // stored settings are normalised before they are shown
  const double undefined = TScaleSettingsStorage::UndefinedValue;
  // An undefined value is left alone and its edit stays empty; only zero or negative ones are
  // replaced. fOriginalSettings keeps the values as they were passed in.
  if (fSettings.PercentsScale != undefined && fSettings.PercentsScale <= 0) fSettings.PercentsScale = 100;
  if (fSettings.SheetsWidthScale != undefined && fSettings.SheetsWidthScale <= 0) fSettings.SheetsWidthScale = 1;
  if (fSettings.SheetsHeightScale != undefined && fSettings.SheetsHeightScale <= 0) fSettings.SheetsHeightScale = 1;
  if (fSettings.PercentsScale != undefined) SetText(edPercents, PageSettingsNumber(fSettings.PercentsScale));
  if (fSettings.SheetsWidthScale != undefined) SetText(edWidth, std::to_string(fSettings.SheetsWidthScale));
  if (fSettings.SheetsHeightScale != undefined) SetText(edHeight, std::to_string(fSettings.SheetsHeightScale));
  (fSettings.UsePercentsScale ? rbPercentsScale : rbSheetsScale)->setChecked(true);

  // Connected after the values are filled in: otherwise selecting the stored paper would overwrite
  // the page's own size, and checking Landscape would swap the two sizes again.
  connect(cbPaperSize, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });
  // textEdited comes from the user's editing and not from setText, so typing a value selects its
  // scale mode while filling the edits does not.
  connect(edPercents, &QLineEdit::textEdited, this, [this] { rbPercentsScale->setChecked(true); });
  for (QLineEdit* e : {edWidth, edHeight})
    connect(e, &QLineEdit::textEdited, this, [this] { rbSheetsScale->setChecked(true); });
  // A click on a choice made after a correction drops the pending stay, so the next OK can close.
  // The signal clicked is not sent by setChecked.
  for (QRadioButton* r : {rbPortrait, rbLandscape, ApplyToAllRB, ApplyToCurRB, rbPercentsScale, rbSheetsScale})
    connect(r, &QRadioButton::clicked, this, [this] { fStayOpen = false; });
  // One connection covers both buttons: they are exclusive, so Landscape toggles on each change,
  // whichever was clicked.
  connect(rbLandscape, &QRadioButton::toggled, this, [this](bool) {
    const auto now = rbPortrait->isChecked() ? QPageLayout::Portrait : QPageLayout::Landscape;
    // a page turned differently from the others is laid out for all of them
    if (now != fFirstOrientation) ApplyToAllRB->setChecked(true);
    // The texts are exchanged rather than computed from the paper, which keeps a custom size. The
    // width is saved first because the next line overwrites it.
    const std::string w = edPaperWidth->text().toStdString();
    SetText(edPaperWidth, edPaperHeight->text().toStdString());
    SetText(edPaperHeight, w);
  });
}

void TfmPrintablePreviewPageSettings::PaperChanged() {
  const auto id = QPageSize::PageSizeId(cbPaperSize->currentData().toInt());
  // Custom has no size of its own, so the edits keep what they show as a starting point.
  if (id == QPageSize::Custom) return;
  const QSizeF mm = QPageSize(id).size(QPageSize::Millimeter);
  const bool portrait = rbPortrait->isChecked();
  // QPageSize gives the portrait size: A4 fills in 21 and 29.7, or 29.7 and 21 when landscape is
  // chosen.
  SetText(edPaperWidth, PageSettingsNumber((portrait ? mm.width() : mm.height()) / 10));
  SetText(edPaperHeight, PageSettingsNumber((portrait ? mm.height() : mm.width()) / 10));
}

// Whatever is not listed counts as a margin, so a new edit of another kind needs its own line here
// or it gets the margins' limits and default.
TfmPrintablePreviewPageSettings::TEditKind TfmPrintablePreviewPageSettings::KindOf(QLineEdit* e) const {
  if (e == edPaperWidth || e == edPaperHeight) return ekPaper;
  if (e == edPercents) return ekPercent;
  if (e == edWidth || e == edHeight) return ekSheets;
  return ekMargin;
}

std::string TfmPrintablePreviewPageSettings::DefaultOf(QLineEdit* e) const {
  // The size defaults follow the current orientation. A page opened as A4 landscape shows 29.7 by
  // 21; once turned to portrait, an emptied width goes back to 21.
  const bool swapped = (rbPortrait->isChecked() ? QPageLayout::Portrait : QPageLayout::Landscape) != fFirstOrientation;
  const bool firstPortrait = fFirstOrientation == QPageLayout::Portrait;
  // the page's own width and height as first shown, turned with the orientation
  const double shownW = firstPortrait ? fOriginal.PaperWidth : fOriginal.PaperHeight;
  const double shownH = firstPortrait ? fOriginal.PaperHeight : fOriginal.PaperWidth;
  if (e == edPaperWidth) return PageSettingsNumber((swapped ? shownH : shownW) / 10);
  if (e == edPaperHeight) return PageSettingsNumber((swapped ? shownW : shownH) / 10);
  if (e == edMarginLeft) return PageSettingsNumber(fOriginal.Margins.left() / 10);
  if (e == edMarginTop) return PageSettingsNumber(fOriginal.Margins.top() / 10);
  if (e == edMarginRight) return PageSettingsNumber(fOriginal.Margins.right() / 10);
  if (e == edMarginBottom) return PageSettingsNumber(fOriginal.Margins.bottom() / 10);
  if (e == edPercents) return "100";
  // Reached for the sheet counts, and only with unreadable text, since ValidateEdit accepts an
  // empty count before asking for a default.
  return "1";
}

void TfmPrintablePreviewPageSettings::SetText(QLineEdit* e, const std::string& text) {
  // the edit's change handlers do not see the replacement
  const bool blocked = e->blockSignals(true);
  e->setText(QString::fromStdString(text));
  // Puts back the former state instead of simply unblocking, so a caller that had already blocked
  // the signals keeps them blocked.
  e->blockSignals(blocked);
}

// An unreadable or empty value gets the default, one out of range the nearest bound: a paper width
// of 5 becomes 10, a percentage of 900 becomes 400. Bounds for paper and margins are in
// centimetres.
bool TfmPrintablePreviewPageSettings::ValidateEdit(QLineEdit* e) {
  const TEditKind kind = KindOf(e);
  const std::string text = e->text().toStdString();
  double min = 0, max = 1e9;
  switch (kind) {
  case ekPaper:
    min = 10;
    break;
  case ekMargin:
    break;
  case ekPercent:
    min = 10, max = 400;
    break;
  case ekSheets:
    min = 1, max = 99999;
    break;
  }
  std::string replaced;
  double v = 0;
  if (text.empty()) {
    if (kind == ekSheets) return false; // an empty sheet count means "any"
    replaced = DefaultOf(e);
  } else if (!ReadNumber(text, kind == ekSheets, v)) {
    replaced = DefaultOf(e);
  } else if (v < min) {
    replaced = PageSettingsNumber(min);
  } else if (v > max) {
    replaced = PageSettingsNumber(max);
  } else {
    return false;
  }
  SetText(e, replaced);
  // Remembers the correction for OKBClick, which runs after the edit has lost focus and would find
  // only a valid value.
  fStayOpen = true;
  return true;
}

bool TfmPrintablePreviewPageSettings::eventFilter(QObject* watched, QEvent* event) {
  auto* e = qobject_cast<QLineEdit*>(watched);
  if (!e) return TdlgBase::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn) {
    // Entering an edit drops the pending stay. Moving from a corrected edit straight to another
    // one therefore does not hold up the next OK.
    fStayOpen = false;
  } else if (event->type() == QEvent::FocusOut) {
    // The event still goes on to the base class and the edit, which needs it to finish its own
    // focus handling.
    ValidateEdit(e);
  } else if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const QString t = k->text();
    // Keys without a printable character, such as Backspace or the arrows, pass on. Pasted text is
    // not checked here, so ValidateEdit has to cope with any content.
    if (t.size() == 1 && t[0].isPrint()) {
      const QChar c = t[0];
      // Returning false hands the digit to the edit, while true swallows the key.
      if (c.isDigit()) return false;
      // Sheet counts are whole numbers, so a point typed there falls through and is swallowed.
      if (KindOf(e) != ekSheets && (c == ',' || c == '.')) {
        // either point types the locale's decimal separator
        e->insert(QString(QChar(FormatSettings().DecimalSeparator)));
        return true;
      }
      return true; // no other character is typed
    }
  }
  return TdlgBase::eventFilter(watched, event);
}

void TfmPrintablePreviewPageSettings::OKBClick() {
  // Pressing Enter triggers OK without taking the focus from the edit, so its value has not been
  // checked yet.
  if (auto* focused = qobject_cast<QLineEdit*>(focusWidget()); focused && focused->window() == this) {
    if (ValidateEdit(focused)) {
      focused->setFocus();
      focused->selectAll();
      fStayOpen = false; // this correction is the one stay
      return;
    }
  }
  // Covers a correction made when the click on OK took the focus. With 500 typed as the
  // percentage, that click turns it into 400 and ends here; the second click accepts.
  if (fStayOpen) {
    fStayOpen = false;
    return;
  }
  auto number = [](QLineEdit* e, bool integer) {
    double v = TScaleSettingsStorage::UndefinedValue;
    // Set again on failure because ReadNumber may have written to v. An emptied sheet count is
    // thus stored as undefined and shows as empty next time.
    if (!ReadNumber(e->text().toStdString(), integer, v)) v = TScaleSettingsStorage::UndefinedValue;
    return v;
  };
  fSettings.UsePercentsScale = rbPercentsScale->isChecked();
  fSettings.PercentsScale = number(edPercents, false);
  // The edit takes at most five characters, so the count fits the 32-bit field.
  fSettings.SheetsWidthScale = int32_t(number(edWidth, true));
  fSettings.SheetsHeightScale = int32_t(number(edHeight, true));
  fPage.Paper = QPageSize::PageSizeId(cbPaperSize->currentData().toInt());
  fPage.Orientation = rbPortrait->isChecked() ? QPageLayout::Portrait : QPageLayout::Landscape;
  // Back from centimetres to millimetres. Landscape edits of 29.7 and 21 give w = 297 and h = 210,
  // stored below as width 210 and height 297.
  const double w = number(edPaperWidth, false) * 10, h = number(edPaperHeight, false) * 10;
  // the page keeps its portrait size; the orientation turns it
  fPage.PaperWidth = fPage.Orientation == QPageLayout::Portrait ? w : h;
  fPage.PaperHeight = fPage.Orientation == QPageLayout::Portrait ? h : w;
  fPage.Margins = QMarginsF(number(edMarginLeft, false) * 10, number(edMarginTop, false) * 10,
                            number(edMarginRight, false) * 10, number(edMarginBottom, false) * 10);
  // A changed scale alters how rows and columns fall on all pages, so it asks for a rebuild even
  // when only the current page was chosen.
  fNeedRebuild = ApplyToAllRB->isChecked() || !(fSettings == fOriginalSettings);
  SetModalResult(mrOk);
}
