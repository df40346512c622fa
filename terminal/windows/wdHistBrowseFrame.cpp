/*
 * Shows a market's history for one trading date and keeps the date picker, the TRADEDATE parameter
 * and the caption in step. Display gets the resource shown, then UpdateEdits carries the
 * resource's date borders into the picker through FillEdits. A change made in the picker goes the
 * other way: dFromChange writes the parameter, asks the history resource for that date and renews
 * the caption. fEditsLock keeps the two directions apart, since dates set by code while it is on
 * do not reach dFromChange through the signal.
 */
#include "terminal/windows/wdHistBrowseFrame.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"
#include "terminal/windows/wdDisplayLayout.h"
#include "terminal/windows/wdVekFormat.h"

namespace {

// A press on the watched widgets runs the handler.
class TClickFilter : public QObject {
public:
  // The parent owns the filter as a QObject child, so a handler may capture that parent.
  TClickFilter(QObject* parent, std::function<void()> handler) : QObject(parent), fHandler(std::move(handler)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress)
      fHandler();
    // The press is passed on, so the watched widget still handles it itself.
    return QObject::eventFilter(watched, e);
  }

private:
  std::function<void()> fHandler;
};

} // namespace

bool DateIsBlank(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    return true;
  try {
    // Only an exact 0 is blank: 0.5, a time without a day, is not. A conversion that throws counts
    // as blank, so callers fall back to their default date.
    return Value.AsDate() == 0;
  } catch (const Exception&) {
    return true;
  }
}

TDateTime DateOfEdit(const QDateEdit* Edit) {
  QDate d = Edit->date();
  return EncodeDate(d.year(), d.month(), d.day());
}

namespace {

QDate QDateOf(TDateTime Value) {
  int y, m, d;
  DecodeDate(Value, y, m, d);
  return QDate(y, m, d);
}

} // namespace

void SetEditDate(QDateEdit* Edit, TDateTime Value) { Edit->setDate(QDateOf(Value)); }

void PrepareDateEdit(QDateEdit* Edit) {
  Edit->setDisplayFormat(QString::fromStdString(QtShortDateFormat(FormatSettings())));
  Edit->setCalendarPopup(true);
  // a typed date counts once it is complete (Enter, leaving the edit), not digit by digit
  Edit->setKeyboardTracking(false);
}

void SetEditRange(QDateEdit* Edit, TDateTime Low, TDateTime High) {
  if (Low > 0 && High >= Low)
    Edit->setDateRange(QDateOf(Low), QDateOf(High));
}

const TChildClass& TfrHistBrowse::Class() {
  static const TChildClass cls("TfrHistBrowse", &TfrBrowseTable::Class(), [](QWidget* o) { return new TfrHistBrowse(o); });
  return cls;
}

TfrHistBrowse::TfrHistBrowse(QWidget* owner) : TfrBrowseTable(owner) {
  AddClassName("TfrHistBrowse");
  Controls = new QWidget(this);
  Controls->setObjectName("Controls");
  auto* row = new QHBoxLayout(Controls);
  row->setContentsMargins(4, 2, 4, 2);
  lDateFrom = new QLabel(QString::fromUtf8(Translator().Translate("TfrHistBrowse", "lDateFrom.Caption", "Date:").c_str()),
                         Controls);
  lDateFrom->setObjectName("lDateFrom");
  dFrom = new QDateEdit(Controls);
  dFrom->setObjectName("dFrom");
  PrepareDateEdit(dFrom);
  row->addWidget(lDateFrom);
  row->addWidget(dFrom);
  row->addStretch(1);
  // Relies on the base constructor having set a QVBoxLayout, as the cast is unchecked; index 0
  // puts the panel on top.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, Controls);
  auto* click = new TClickFilter(this, [this] { ControlsClick(); });
  Controls->installEventFilter(click);
  lDateFrom->installEventFilter(click);
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  // A starting date until the borders are known. It is set before the connect below, so it
  // triggers no dFromChange.
  SetEditDate(dFrom, EncodeDate(y, 1, 1));
  QObject::connect(dFrom, &QDateEdit::dateChanged, this, [this] {
    if (!fEditsLock)
      dFromChange(true);
  });
}

// Null without a resource or when the resource keeps no history; callers must check.
IHistoryResource* TfrHistBrowse::History() const { return dynamic_cast<IHistoryResource*>(Resource()); }

TVekParam* TfrHistBrowse::TradeDate() const { return fContext ? fContext->GetParams()->Find("TRADEDATE") : nullptr; }

void TfrHistBrowse::BindParamsChange() {
  // UpdateEdits comes here on each call, so the old handler is removed first to keep a single one
  // per frame.
  fContext->GetParams()->RemoveHandler(this);
  fContext->GetParams()->AppendHandler(this, [this](TCollection*, TCollectionItem*) { ParamsChanged(); });
}

void TfrHistBrowse::Display() {
  if (!fContext)
    return;
  // The base Display may create the resource. If that resource is already built, the base runs a
  // second time below, now with the table and parameters in place.
  if (!Resource()) {
    TfrBrowseTable::Display();
    if (!Resource())
      return;
  }
  if (Resource()->Built()) {
    // the main row filter exists before the view is made
    fContext->SetTable(Resource()->Table());
    ParamsChanged();
    TfrBrowseTable::Display();
  }
  if (IHistoryResource* h = History())
    if (h->MinDate() > 0 && h->MaxDate() > 0)
      UpdateEdits(false);
}

void TfrHistBrowse::UpdateEdits(bool DatesChanged) {
  IHistoryResource* h = History();
  if (!h || !fContext)
    return;
  try {
    BindParamsChange();
    FillEdits(h, TradeDate(), DatesChanged);
  } catch (const Exception&) {
  }
  // Repeated here because an exception in FillEdits could leave the lock on, and the picker would
  // then be ignored.
  fEditsLock = false;
}

void TfrHistBrowse::FillEdits(IHistoryResource* History, TVekParam* Date, bool) {
  // Locked first because narrowing the range can itself move the date and emit dateChanged.
  fEditsLock = true;
  SetEditRange(dFrom, History->MinDate(), History->MaxDate());
  SetEditDate(dFrom, Date && !DateIsBlank(Date->Value()) ? Date->Value().AsDate() : History->MaxDate());
  fEditsLock = false;
  // The signal was held back, so the result is applied once by hand. The date is read back from
  // the picker: with a last border of 10 March and a parameter of 12 March, the picker stops at 10
  // March and that date goes into the parameter.
  dFromChange(false);
}

void TfrHistBrowse::dFromChange(bool BySender) {
  if (!fContext)
    return;
  TDateTime date = DateOfEdit(dFrom);
  TVekParam* p = TradeDate();
  // The int casts compare whole days: 45000.75 and 45000 are the same date. Only the user's own
  // change stops here; a refill goes on to request the history even for an unchanged date.
  if (BySender && p && !DateIsBlank(p->Value()) && int(p->Value().AsDate()) == int(date))
    return;
  TVekParams* params = fContext->GetParams();
  InParamsUpdate(params, [&] {
    // rows of every board of the date pass the row filter
    if (TVekParam* board = params->Find("BOARDID"))
      board->SetEnabled(false);
    if (p)
      p->SetValue(Variant::FromDate(date));
  });
  if (IHistoryResource* h = History())
    h->PumpMarketHistory(date);
  UpdateCaption(true);
}

// Focus already inside the frame stays where it is, so a click beside the picker does not take the
// keyboard from it. Otherwise the grid gets it.
void TfrHistBrowse::ControlsClick() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && isAncestorOf(focus))
    return;
  Grid->setFocus(Qt::MouseFocusReason);
}

void TfrHistBrowse::SetForbidden(bool Value) {
  TfrBrowseTable::SetForbidden(Value);
  dFrom->setEnabled(!Value);
}

std::string TfrHistBrowse::RowsCaption() const {
  // Counts the rows of the view, or 0 before the grid has one. Twelve rows under an active user
  // filter with parameters give "* 12 - " and then the template.
  int rows = Grid->GetView() ? Grid->GetView()->Count() : 0;
  std::string text = Format("%d - %s", {rows, fCaptionTemplate});
  if (fContext && fContext->GetFilter()->Active() && fContext->GetFilter()->Params().Count() > 0)
    text = "* " + text;
  return text;
}

// The argument is ignored: the template holds the date, so it is rebuilt on each call. A missing
// date leaves its place before the first dash empty.
std::string TfrHistBrowse::FormatCaption(bool) {
  TVekParam* p = TradeDate();
  std::string date = p && !p->Value().IsNull() && !p->Value().IsEmpty() ? FormatDateTime("dd.mm.yyyy", p->Value().AsDate())
                                                                        : std::string();
  fCaptionTemplate = Format("%s - %s - %s", {date, BoardName(), fContext ? fContext->GetCaption() : std::string()});
  return RowsCaption();
}

void TfrHistBrowse::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBrowseTable::DoSaveLayout(Node, Mode);
  SaveClosed(Node, true);
}
