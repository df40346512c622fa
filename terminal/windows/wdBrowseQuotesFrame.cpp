/*
 * Shows an order book by deriving a second table, fQuotes, from the source view and giving that to
 * the grid. MakeQuotes pairs source columns with derived ones for the current ModeIndex: one quote
 * per row (-1), buy and sell around a shared price (0), or both sides from their best quote down
 * (1). FillQuotes sorts the source rows and copies them over, at the first display and again when
 * ViewChange reports a change. Hidden RecNo columns keep the source row of each quote; colours,
 * lines, the arrow and the current record find their way back through them and OriginIndex.
 */
#include "terminal/windows/wdBrowseQuotesFrame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <QCheckBox>
#include <QEvent>
#include <QMenu>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"
#include "controls/style/VornaStyle.h"
#include "grid/VornaPaint.h"
#include "platform/vcl/ImgList.h"
#include "terminal/windows/wdVekFormat.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/windows/wdDisplaySetupDialog.h"
#include "terminal/windows/wdQuoteSetupFrame.h"

// A name's position here is its ModeIndex. A browse mode matching neither name gives -1, the
// layout with one quote per row.
const char* const TfrBrowseQuotes::SpecialModes[2] = {"Z-Mode", "H-Mode"};

namespace {

// AddDerived copies the length for these types and the precision for the others.
bool IsTextType(TVekDataType t) {
  return t == dtChar || t == dtAnsiString || t == dtWideString || t == dtMemoString;
}

// A price or quantity as a number: text reads with "." as the separator; nullopt when it does not read.
std::optional<double> NumberOf(const Variant& v) {
  if (v.IsNull() || v.IsEmpty())
    return std::nullopt;
  if (VarIsStr(v)) {
    std::string s = Trim(v.AsString());
    double d = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars takes no leading plus, so "+1.5" is read from the "1". The whole text has to be
    // used up: "10,5" stops at the comma and gives nullopt.
    if (b != e && *b == '+')
      ++b;
    auto [p, ec] = std::from_chars(b, e, d);
    if (s.empty() || ec != std::errc() || p != e)
      return std::nullopt;
    return d;
  }
  try {
    return v.AsDouble();
  } catch (...) {
    return std::nullopt;
  }
}

// Only a capital "B" is a buy. A missing or different direction, a small "b" included, falls on
// the sell side.
bool IsBuy(const TQuoteIndex& q) { return q.Direction == u'B'; }

int Cmp(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The order of two quotes (A the one that moves): < 0 when A stands before B.
struct TQuoteOrder {
  bool First; // the first sort puts the buy side before the sell side
  // Without the flags both sides rise in price, as in buys 98, 99 and sells 100, 101, which puts
  // the best buy last and the best sell first. BestB makes the buys fall, BestS the sells, so the
  // best quotes still meet in the middle.
  bool BestB, BestS;
  int Keys;
  int operator()(const TQuoteIndex& a, const TQuoteIndex& b) const {
    bool ab = IsBuy(a), bb = IsBuy(b);
    // a direction other than "B" counts with the sell side, so sides are compared, not characters
    if (First && ab != bb)
      return ab ? -1 : 1;
    // A negative RecNo marks a filler. Buy fillers go before every real quote and sell fillers
    // after, so padding stays at the outer ends.
    bool af = a.RecNo < 0, bf = b.RecNo < 0;
    if (af != bf) {
      if (af)
        return ab ? -1 : 1;
      return bb ? 1 : -1;
    }
    // The side of the moving quote picks the direction. With First off and only one flag set, two
    // quotes of different sides may get answers that do not mirror each other; std::sort does not
    // allow that, SortQuotes does.
    int c = Cmp(a.Price, b.Price);
    if ((ab && BestB) || (!ab && BestS))
      c = -c;
    if (c != 0)
      return c;
    if (!First && ab != bb)
      return ab ? -1 : 1;
    // At equal prices the extra keys mirror around the middle: sells put the smaller key first,
    // buys put it last, so on both sides it ends up nearest the other side.
    for (int k = 0; k < Keys; ++k) {
      int r = a.Reserved[k] < b.Reserved[k] ? -1 : (a.Reserved[k] > b.Reserved[k] ? 1 : 0);
      if (r != 0)
        return ab ? -r : r;
    }
    return 0;
  }
};

// A stable bottom-up merge sort: every index it reads stays inside the array whatever the order
// answers, and a quote moves before an earlier one only when the order says so.
void SortQuotes(std::vector<TQuoteIndex>& a, const TQuoteOrder& order) {
  size_t n = a.size();
  if (n < 2)
    return;
  std::vector<TQuoteIndex> tmp(n);
  // Runs double in length at each pass. With 5 quotes the widths are 1, 2 and 4; at width 2 the
  // last run starts at 4, mid and hi are both clamped to 5, and the lone quote is just copied.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi)
        tmp[k++] = order(a[j], a[i]) < 0 ? a[j++] : a[i++];
      while (i < mid)
        tmp[k++] = a[i++];
      while (j < hi)
        tmp[k++] = a[j++];
    }
    a.swap(tmp);
  }
}

// A reference column is named after the field it refers to: source field "Firm" with suffix "B"
// gives "FIRMB.TEXT". An ordinary column "Quantity" gives "QUANTITYB".
std::string UpperName(TVekColumn* c, const char* Suffix) {
  if (c->IsReference() && c->SourceField())
    return UpperCase(c->SourceField()->Name()) + Suffix + ".TEXT";
  return UpperCase(c->Name()) + Suffix;
}

} // namespace

const TChildClass& TfrBrowseQuotes::Class() {
  static const TChildClass cls("TfrBrowseQuotes", &TfrBrowseTable::Class(),
                               [](QWidget* o) { return new TfrBrowseQuotes(o); });
  return cls;
}

TfrBrowseQuotes::TfrBrowseQuotes(QWidget* owner) : TfrBrowseTable(owner) {
  AddClassName("TfrBrowseQuotes");
  BuyShortFormat = Translator().Translate("Consts", "BuyShortFormat", "(B) %s");
  SellShortFormat = Translator().Translate("Consts", "SellShortFormat", "(S) %s");
  FixColumns = false;
  // the order is the window's own
  if (FilterColumn) {
    ContentMenu->removeAction(FilterColumn);
    FilterColumn->setVisible(false);
  }
  for (QAction* a : {SortAscending, SortDescending, SortNothing, SortingSeparator, HeaderColumnFilter})
    if (a)
      a->setVisible(false);
  // A link of the window's own to the source view. The grid shows fQuotes, so changes of the
  // source reach the book through this link.
  fLink.OnHandle = [this](TVekView* v, PVekEvent e) { ViewChange(v, e); };
  // GridGetText makes the text first and only then is a plain "B" or "S" replaced, so the stored
  // value and the comparisons on it stay untouched.
  Grid->OnGetText = [this](TCustomVekGrid*, TVekGridColumn* c, TVekRecord*, std::string& t) {
    GridGetText(c, t);
    // the direction's letters in words of the translation
    if (c && c->Binding() && CompareText(c->Binding()->Name(), "BUYSELL") == 0) {
      if (t == "B")
        t = Translator().Translate("Consts", "Buy", "B");
      else if (t == "S")
        t = Translator().Translate("Consts", "Sell", "S");
    }
  };
  Grid->OnRenderCell = [this](TVornaGridModel*, TCanvas& c, TRect& r, TPoint cell, TVornaDrawStates) {
    GridRenderCell(c, r, cell);
  };
  Grid->OnFormatCell = [this](TVornaGridModel*, TCanvas& c, TRect&, TPoint cell, TVornaDrawStates) {
    GridFormatCell(c, cell);
  };
  OrderbookSetup = new QAction(
      QString::fromUtf8(Translator().Translate("TfrBrowseQuotes", "OrderbookSetup.Caption", "Setup Quotes...").c_str()),
      ContentMenu);
  OrderbookSetup->setObjectName("OrderbookSetup");
  ContentMenu->insertAction(StylesSetup, OrderbookSetup);
  QObject::connect(OrderbookSetup, &QAction::triggered, this, [this] { OrderbookSetupClick(); });
}

// The grid has to let go of the derived view and columns before fQuotes is freed. That cannot be
// left to the base destructor, which runs when this class's members are already gone.
TfrBrowseQuotes::~TfrBrowseQuotes() {
  delete fFrame.data();
  fLink.SetView(nullptr);
  Grid->SetView(nullptr);
  ResetColumns();
  fQuotes.reset();
}

// Mode and encoders are settled before the base prepares the window. "$SortAdds" is clamped and
// cut to a whole number: -1 gives 0, 2.7 gives 2, and a value that is no number gives 0. Slots
// beyond the count are emptied, so none survives from an earlier context.
void TfrBrowseQuotes::Prepare() {
  SetBrowseMode(SpecialModes[0]);
  EncoderCount = 0;
  if (fContext) {
    Variant v = fContext->GetParams()->Get("$SortAdds");
    int n = 0;
    if (auto d = NumberOf(v))
      n = int(std::clamp(*d, 0.0, double(MaxSortEncoders)));
    EncoderCount = n;
  }
  for (int i = 0; i < MaxSortEncoders; ++i)
    SortEncoders[i] = i < EncoderCount ? GetSortEncoder(i) : TQuoteSortEncoder();
  TfrBrowseTable::Prepare();
}

void TfrBrowseQuotes::Display() {
  if (fContext)
    fContext->SetOrder("");
  TfrBrowseTable::Display();
  if (fContext)
    if (TVekParam* p = fContext->GetParams()->Find("DECIMALS"))
      p->SetEnabled(false);
}

// ModeIndex has to be known before MakeQuotes, which picks the derived columns by it. Without a
// source table there is no fQuotes, and the columns set up by the base remain.
void TfrBrowseQuotes::SetupBrowseMode() {
  TfrBrowseTable::SetupBrowseMode();
  ModeIndex = -1;
  for (int i = 0; i < 2; ++i)
    if (CompareText(BrowseMode(), SpecialModes[i]) == 0)
      ModeIndex = i;
  QuotesReady = false;
  MakeQuotes();
  if (fQuotes) {
    BuildColumns(fQuotes.get());
    SetupColumns(fContext ? fContext->GetFields() : nullptr, 0);
  }
}

// The grid drops its view and columns before ClearQuotes destroys the table they point into.
void TfrBrowseQuotes::CloseBrowseMode() {
  TfrBrowseTable::CloseBrowseMode();
  Grid->SetView(nullptr);
  Grid->Columns().Clear();
  ResetColumns();
  ClearQuotes();
  ModeIndex = -1;
}

// These pointers refer to columns of fQuotes or of the source table and are cleared together with
// the table, so none is left dangling.
void TfrBrowseQuotes::ClearQuotes() {
  fQuotes.reset();
  SourcePrice = SourceBuySell = SourceQuantity = nullptr;
  QuotesPrice = QuotesPrice2 = QuotesQty = QuotesQty2 = nullptr;
  RecNoC = RecNoB = RecNoS = nullptr;
  for (auto* l : {&SourceC, &QuotesC, &SourceB, &QuotesB, &SourceS, &QuotesS})
    l->clear();
  QuotesReady = false;
}

// The name test skips a source column already taken over under its own name, so the price column
// that MakeQuotes adds first in mode 0 is not repeated on each side. Side columns carry a suffix
// and do not match, so the buy and sell loops can both use the same source column.
bool TfrBrowseQuotes::Usable(TVekColumn* c, bool TwoSided) {
  if (!c->Visible() || fQuotes->Columns()->Find(UpperCase(c->Name())))
    return false;
  if (fContext && fContext->GetHiddenFields()->IndexOf(c->Name()) >= 0)
    return false;
  // In the two-sided layouts the side already tells the direction, so that column and references
  // to it are left out.
  if (TwoSided && (c == SourceBuySell || (c->IsReference() && c->SourceField() == SourceBuySell)))
    return false;
  return true;
}

// Adds a column that looks and formats like s under another name and label. The values come later
// from FillQuotes, by the pairing in the Source and Quotes lists.
TVekColumn* TfrBrowseQuotes::AddDerived(TVekColumn* s, const std::string& Name, const std::string& Label) {
  TVekColumn* d = fQuotes->Columns()->Add(Name, s->DataType());
  if (IsTextType(s->DataType()))
    d->SetLength(s->Length());
  else
    d->SetPrecision(s->Precision());
  d->SetAttributes(s->Attributes());
  d->SetDescription(s->Description());
  d->Formatter = s->Formatter;
  d->Renderer = s->Renderer;
  d->SetVisibility(s->Visibility());
  d->Decimals = s->Decimals;
  d->SetDisplayLabel(Label);
  // The first copy of the price is QuotesPrice, the second QuotesPrice2. Mode 1 adds the buy side
  // first, so there they are the buy and the sell price; mode 0 has only the first one.
  if (s == SourcePrice) {
    if (!QuotesPrice)
      QuotesPrice = d;
    else if (!QuotesPrice2)
      QuotesPrice2 = d;
  } else if (s == SourceQuantity) {
    if (!QuotesQty)
      QuotesQty = d;
    else if (!QuotesQty2)
      QuotesQty2 = d;
  }
  return d;
}

// A hidden integer column for the position of a quote in the source view; Null means the row has
// no quote on that side.
void TfrBrowseQuotes::AddRecNo(TVekColumn*& Field, const char* Name) {
  Field = fQuotes->Columns()->Add(Name, dtInt32);
  Field->SetVisibility(viNothing);
}

void TfrBrowseQuotes::MakeQuotes() {
  ClearQuotes();
  TVekView* view = SourceView();
  TVekTable* src = view ? view->Table() : nullptr;
  if (!src)
    return;
  if (fContext) {
    TVekParams* p = fContext->GetParams();
    auto text = [p](const char* n, const char* d) {
      Variant v = p->Get(n);
      return v.IsNull() || v.IsEmpty() ? std::string(d) : v.AsString();
    };
    auto flag = [p](const char* n) {
      Variant v = p->Get(n);
      try {
        return !(v.IsNull() || v.IsEmpty()) && v.AsBoolean();
      } catch (...) {
        return false;
      }
    };
    PriceName = text("$PRICE", "PRICE");
    BuySellName = text("$BUYSELL", "BUYSELL");
    BestBuySmallest = flag("$BestB");
    BestSellLargest = flag("$BestS");
  }
  TVekTableColumnList* cols = src->Columns();
  // the store's name-not-found error when either is missing
  TVekColumn* price = cols->Names(PriceName);
  TVekColumn* buySell = cols->Names(BuySellName);
  fQuotes = std::make_unique<TVekTable>("Quotes");
  fQuotes->SetCaption(src->Caption());
  SourcePrice = price;
  SourceBuySell = buySell;
  // Quantity is optional: when Find answers null, the fill goes on without it.
  SourceQuantity = cols->Find("QUANTITY");
  auto common = [this](TVekColumn* s, const std::string& name, const std::string& label) {
    SourceC.push_back(s);
    QuotesC.push_back(AddDerived(s, name, label));
  };
  if (ModeIndex < 0) {
    common(SourceBuySell, SourceBuySell->Name(), SourceBuySell->DisplayLabel());
    for (int i = 0; i < cols->Count(); ++i)
      if (TVekColumn* c = cols->Items(i); Usable(c, false))
        common(c, UpperCase(c->Name()), c->DisplayLabel());
    AddRecNo(RecNoC, "RecNo");
    return;
  }
  if (ModeIndex == 0)
    common(SourcePrice, UpperCase(SourcePrice->Name()), SourcePrice->DisplayLabel());
  for (int i = 0; i < cols->Count(); ++i)
    if (TVekColumn* c = cols->Items(i); Usable(c, true)) {
      SourceB.push_back(c);
      QuotesB.push_back(AddDerived(c, UpperName(c, "B"), Format(BuyShortFormat, {c->DisplayLabel()})));
    }
  // Walked backwards so the sides mirror each other: source columns QUANTITY, FIRM give QUANTITYB,
  // FIRMB for buys and FIRMS, QUANTITYS for sells.
  for (int i = cols->Count() - 1; i >= 0; --i)
    if (TVekColumn* c = cols->Items(i); Usable(c, true)) {
      SourceS.push_back(c);
      QuotesS.push_back(AddDerived(c, UpperName(c, "S"), Format(SellShortFormat, {c->DisplayLabel()})));
    }
  AddRecNo(RecNoB, "RecNoB");
  AddRecNo(RecNoS, "RecNoS");
}

void TfrBrowseQuotes::BindSourceLinks() {
  TfrBrowseTable::BindSourceLinks();
  fLink.SetView(SourceView());
}

// Without a derived table the base shows its own view. Otherwise the rows are filled before the
// grid gets the view, unless an earlier fill is still good.
void TfrBrowseQuotes::ProvideGridView() {
  if (!fQuotes) {
    TfrBrowseTable::ProvideGridView();
    return;
  }
  NeedQuotes(false);
  Grid->SetView(fQuotes->DefaultView());
  // the fill before had no grid view to scroll
  CenterBest();
  if (fPendingTemplate && ContextTable()) {
    // Moved into a local first: LoadTemplate takes a reference and assigns fPendingTemplate, so it
    // must not be given that member itself.
    IRef<IXmlNode> t = std::move(fPendingTemplate);
    fPendingTemplate = nullptr;
    LoadTemplate(t);
  }
}

// A template that arrives before the context has a table is also kept, and ProvideGridView loads
// it again once the table is there.
void TfrBrowseQuotes::LoadTemplate(const IRef<IXmlNode>& Node) {
  fPendingTemplate = Node && !ContextTable() ? Node : nullptr;
  TfrBrowseTable::LoadTemplate(Node);
}

// A source or status change of a view that is not actual is ignored. FillQuotes reads no rows from
// such a view, so refilling would blank the book; this way the last one stays on screen.
void TfrBrowseQuotes::ViewChange(TVekView* Sender, PVekEvent Event) {
  // the sources rewrite a book as a whole; a row-level event refills it all the same
  if ((Event->Reason == evSourceChange || Event->Reason == evStatusChange) && !(Sender && Sender->Actual()))
    return;
  if (fQuotes)
    FillQuotes();
  else
    QuotesReady = false;
}

void TfrBrowseQuotes::NeedQuotes(bool Force) {
  if (Force || !QuotesReady)
    FillQuotes();
}

// Rebuilds the book in steps: read the source rows into small index records, sort them by side,
// take counts and best prices, lay out the rows for the mode, and insert them. The table stays
// frozen meanwhile, and both ways out release it.
void TfrBrowseQuotes::FillQuotes() {
  if (!fQuotes)
    return;
  TVekTable* q = fQuotes.get();
  ++FillCount;
  q->FreezeControls();
  try {
    q->Clear();
    std::vector<TQuoteIndex> quotes;
    TVekView* view = SourceView();
    if (view && view->Actual()) {
      int n = view->Count();
      quotes.reserve(n);
      for (int i = 0; i < n; ++i) {
        TVekRecord* r = view->Records()[i];
        // A row without a price cannot be placed in the book and is left out; a Null quantity does
        // no such harm, but one that does not read drops the row.
        if (r->IsNullC(SourcePrice))
          continue;
        TQuoteIndex x;
        std::optional<double> price = NumberOf(r->ValueC(SourcePrice));
        if (!price)
          continue; // a price that does not read leaves the rest of the book
        x.Price = *price;
        if (SourceQuantity && !r->IsNullC(SourceQuantity)) {
          std::optional<double> qty = NumberOf(r->ValueC(SourceQuantity));
          if (!qty)
            continue;
          x.Qty = *qty;
        }
        std::string d = r->IsNullC(SourceBuySell) ? std::string() : r->ValueC(SourceBuySell).AsString();
        // The byte goes through uint8_t so that a character above 127 does not turn into a
        // sign-extended code. A missing direction becomes 0 and counts as a sell.
        x.Direction = d.empty() ? u'\0' : char16_t(uint8_t(d[0]));
        // A position, not a record: it holds only as long as the source view keeps its rows, which
        // is why a change there leads to a refill.
        x.RecNo = i;
        // An encoder that throws gives key 0 for its quote and does not stop the fill.
        for (int k = 0; k < EncoderCount; ++k) {
          try {
            x.Reserved[k] = SortEncoders[k] ? SortEncoders[k](r) : 0;
          } catch (...) {
            x.Reserved[k] = 0;
          }
        }
        quotes.push_back(x);
      }
    }
    // With First on, all buys stand before all sells; the counts and best prices below rely on
    // that split.
    SortQuotes(quotes, {true, BestBuySmallest, BestSellLargest, EncoderCount});

    int countB = 0, countS = 0;
    double minB = 0, maxB = 0, minS = 0, maxS = 0;
    for (const TQuoteIndex& x : quotes) {
      if (IsBuy(x)) {
        minB = countB ? std::min(minB, x.Price) : x.Price;
        maxB = countB ? std::max(maxB, x.Price) : x.Price;
        ++countB;
      } else {
        minS = countS ? std::min(minS, x.Price) : x.Price;
        maxS = countS ? std::max(maxS, x.Price) : x.Price;
        ++countS;
      }
    }
    // The previous best prices are saved before they are overwritten, as RenderBestArrow compares
    // the two. 0 stands for no earlier price.
    LastPriceB = HasPriceB ? BestPriceB : 0;
    LastPriceS = HasPriceS ? BestPriceS : 0;
    TotalCountB = countB;
    TotalCountS = countS;
    HasPriceB = countB > 0;
    HasPriceS = countS > 0;
    // The best quotes meet at the split: with buys 98, 99 and sells 100, 101 countB is 2, so
    // quotes[1] is the best buy at 99 and quotes[2] the best sell at 100.
    BestPriceB = HasPriceB ? quotes[countB - 1].Price : 0;
    BestPriceS = HasPriceS ? quotes[countB].Price : 0;
    // The two price ranges overlap, touching included: buys 98 to 100 against sells 100 to 102 are
    // crossed, buys 98 to 99 are not.
    RangesCrossed = HasPriceB && HasPriceS && maxS >= minB && maxB >= minS;

    // filler rows pad each side to a stable depth
    int fillB = 0, fillS = 0;
    if (ModeIndex != 1 && CanKeepDepth() && KeepDepth) {
      // A negative depth means the default one. With depth 10, a side of 7 quotes gets 3 fillers
      // and a side of 12 gets none; longer sides are not cut.
      int depth = GetDepth();
      if (depth < 0)
        depth = fDefaultBookDepth;
      fillB = std::max(0, depth - countB);
      fillS = std::max(0, depth - countS);
    }
    TotalCountB = countB + fillB;
    TotalCountS = countS + fillS;

    // rows are laid out as values first, then inserted once each
    int width = q->Columns()->Count();
    struct TRowValues {
      std::vector<Variant> Values;
      int8_t Decimals = -1;
      bool Occupied = false;
      bool Real = false; // holds a quote (its decimals are kept)
    };
    std::vector<TRowValues> rows;
    // The reference returned is good only until the next call, as growing the vector may move the
    // rows.
    auto newRow = [&]() -> TRowValues& {
      rows.push_back({std::vector<Variant>(width, Variant::MakeNull()), -1, false, false});
      return rows.back();
    };
    // Puts each value at the index of its derived column, since Insert takes a row in table column
    // order. s and d run in parallel and have equal length.
    auto copy = [&](TRowValues& row, const std::vector<TVekColumn*>& s, const std::vector<TVekColumn*>& d,
                    TVekRecord* src) {
      for (size_t i = 0; i < s.size(); ++i)
        row.Values[d[i]->Index()] = src->ValueC(s[i]);
    };
    auto sourceRow = [view](const TQuoteIndex& x) { return view->Records()[x.RecNo]; };
    auto filler = [](char16_t dir) {
      TQuoteIndex f;
      f.Direction = dir;
      return f;
    };

    if (ModeIndex < 0) {
      // Simple: buy fillers first, sell fillers last
      std::vector<TQuoteIndex> all;
      all.reserve(quotes.size() + fillB + fillS);
      all.insert(all.end(), fillB, filler(u'B'));
      all.insert(all.end(), quotes.begin(), quotes.end());
      all.insert(all.end(), fillS, filler(u'S'));
      int n = int(all.size());
      for (int k = 0; k < n; ++k) {
        const TQuoteIndex& x = all[Reverse ? n - 1 - k : k];
        TRowValues& row = newRow();
        if (x.RecNo >= 0) {
          TVekRecord* src = sourceRow(x);
          copy(row, SourceC, QuotesC, src);
          row.Values[RecNoC->Index()] = x.RecNo;
          row.Decimals = src->Decimals();
        }
      }
      // The last row of the upper side, which is the buy side unless Reverse is on: 10 rows there
      // give index 9, an empty side gives 0.
      BestIndex = std::max(0, (Reverse ? TotalCountS : TotalCountB) - 1);
    } else if (ModeIndex == 0) {
      quotes.insert(quotes.end(), fillB, filler(u'B'));
      quotes.insert(quotes.end(), fillS, filler(u'S'));
      // The second sort goes by price across both sides, so buys and sells interleave where their
      // ranges cross. The counts and best prices above needed the split order and are already
      // taken.
      SortQuotes(quotes, {false, BestBuySmallest, BestSellLargest, EncoderCount});
      int n = int(quotes.size());
      int at = -1;
      int priceIndex = QuotesPrice ? QuotesPrice->Index() : -1;
      for (int k = 0; k < n; ++k) {
        const TQuoteIndex& x = quotes[Reverse ? n - 1 - k : k];
        bool buy = IsBuy(x);
        ++at;
        if (buy == Reverse) {
          // the second side joins the row before when it holds the same price
          while (at > 0 && !rows[at - 1].Occupied && priceIndex >= 0 && x.RecNo >= 0) {
            std::optional<double> p = NumberOf(rows[at - 1].Values[priceIndex]);
            if (!p || *p != x.Price)
              break;
            --at;
          }
        }
        TRowValues& row = at < int(rows.size()) ? rows[at] : newRow();
        if (buy == Reverse)
          row.Occupied = true;
        if (x.RecNo >= 0) {
          TVekRecord* src = sourceRow(x);
          copy(row, SourceC, QuotesC, src);
          if (buy) {
            copy(row, SourceB, QuotesB, src);
            row.Values[RecNoB->Index()] = x.RecNo;
          } else {
            copy(row, SourceS, QuotesS, src);
            row.Values[RecNoS->Index()] = x.RecNo;
          }
          // A row that gets a second quote keeps the decimals of its first.
          if (!row.Real)
            row.Decimals = src->Decimals();
          row.Real = true;
        }
      }
      BestIndex = std::max(0, (Reverse ? TotalCountS : TotalCountB) - 1);
    } else {
      // Alternative: the best quotes of both sides in row 0, no fillers
      Reverse = false;
      BestIndex = 0;
      TotalCountB = countB;
      TotalCountS = countS;
      // Buys are taken from the split backwards, so the best one lands in row 0 and worse ones
      // follow below.
      for (int k = countB - 1; k >= 0; --k) {
        TVekRecord* src = sourceRow(quotes[k]);
        TRowValues& row = newRow();
        copy(row, SourceC, QuotesC, src);
        copy(row, SourceB, QuotesB, src);
        row.Values[RecNoB->Index()] = quotes[k].RecNo;
        row.Decimals = src->Decimals();
      }
      // Sells fill the same rows from the top and open new ones when they outnumber the buys. With
      // 2 buys and 3 sells the third sell stands alone in row 2, and only such a row takes its
      // decimals from the sell.
      for (int k = countB, j = 0; k < int(quotes.size()); ++k, ++j) {
        TVekRecord* src = sourceRow(quotes[k]);
        TRowValues& row = j < int(rows.size()) ? rows[j] : newRow();
        copy(row, SourceC, QuotesC, src);
        copy(row, SourceS, QuotesS, src);
        row.Values[RecNoS->Index()] = quotes[k].RecNo;
        if (j >= countB)
          row.Decimals = src->Decimals();
      }
    }
    for (TRowValues& row : rows)
      if (TVekRecord* r = q->Insert(row.Values.data(), width))
        r->SetDecimals(row.Decimals);
    QuotesReady = true;
  } catch (...) {
    q->UnlockControls();
    throw;
  }
  q->UnlockControls();
  // Scrolls only after the controls are released, when the new rows are in place.
  CenterBest();
}

void TfrBrowseQuotes::CenterBest() {
  if (BestInView && fQuotes && Grid->GetView())
    Grid->CenterIntoView(TPoint{-1, BestIndex});
}

void TfrBrowseQuotes::showEvent(QShowEvent* e) {
  TfrBrowseTable::showEvent(e);
  CenterBest();
}

bool TfrBrowseQuotes::eventFilter(QObject* Watched, QEvent* e) {
  // The base handles the resize first; centring depends on how many rows now fit.
  bool done = TfrBrowseTable::eventFilter(Watched, e);
  if (Watched == Grid && e->type() == QEvent::Resize)
    CenterBest();
  return done;
}

// ---- the page "Quotes"

namespace {

// Modes 0 and 1 pass unchanged, so the page's numbers for them have to agree with the positions in
// SpecialModes.
int SheetMode(int ModeIndex) { return ModeIndex < 0 ? TfrSetupQuotes::smSimple : ModeIndex; }

} // namespace

void TfrBrowseQuotes::MakePropertySheets(IVornaPropertySheets* Sheets) {
  TfrBrowseTable::MakePropertySheets(Sheets);
  // A page left from an earlier dialog is removed before the new one is made. The code counts on
  // fFrame reading as null once its page is deleted; the later hooks test it for that.
  delete fFrame.data();
  fFrame = new TfrSetupQuotes(this);
  fFrame->Sheets = IRef<IVornaPropertySheets>(Sheets);
  std::string caption = fContext ? fContext->GetCaption() : std::string();
  if (caption.empty())
    caption = Translator().Translate("TfrBrowseQuotes", "Caption", "Quotes");
  if (Sheets)
    Sheets->AddCustomSheet(caption, "Quotes", fFrame.data());
}

TfrSetupQuotes* TfrBrowseQuotes::SetupSheet() const { return fFrame.data(); }

void TfrBrowseQuotes::DropPropertySheets() {
  TfrBrowseTable::DropPropertySheets();
  delete fFrame.data();
}

void TfrBrowseQuotes::InitPropertySheets() {
  TfrBrowseTable::InitPropertySheets();
  if (!fFrame)
    return;
  fFrame->CanKeepDepth = CanKeepDepth();
  fFrame->cbReverse->setChecked(Reverse);
  fFrame->cbHilight->setChecked(AreaHilight);
  fFrame->cbInView->setChecked(BestInView);
  fFrame->cbKeepDepth->setChecked(KeepDepth);
  fFrame->SetModeIndex(SheetMode(ModeIndex));
}

void TfrBrowseQuotes::SavePropertySheets() {
  TfrBrowseTable::SavePropertySheets();
  if (!fFrame)
    return;
  // The options are stored before the mode is switched, so a rebuild started by the switch already
  // works with them. A negative mode from the page leaves the current one.
  AreaHilight = fFrame->cbHilight->isChecked();
  Reverse = fFrame->cbReverse->isChecked();
  BestInView = fFrame->cbInView->isChecked();
  KeepDepth = fFrame->cbKeepDepth->isChecked();
  int mode = fFrame->ModeIndex();
  if (mode >= 0)
    SetBrowseMode(mode == TfrSetupQuotes::smClassic       ? SpecialModes[0]
                  : mode == TfrSetupQuotes::smAlternative ? SpecialModes[1]
                                                          : "");
  // Changed options alone rebuild nothing, so the rows are laid out again here even when the mode
  // stayed the same.
  if (fQuotes)
    FillQuotes();
  Grid->InvalidateData();
}

// The "Quotes" page can be left only while the mode chosen on it is the one the window already
// shows.
bool TfrBrowseQuotes::CanSwitchFromSheet(QWidget* Page) {
  if (fFrame && Page == fFrame.data())
    return fFrame->ModeIndex() == SheetMode(ModeIndex);
  return TfrBrowseTable::CanSwitchFromSheet(Page);
}

void TfrBrowseQuotes::OrderbookSetupClick() {
  if (SetupDialog)
    SetupDialog(this, "Quotes");
  else
    SetupDisplay(this, "Quotes");
}

// Answers the source view position behind a cell: -1 when there is none, -2 when a shared price
// cell of mode 0 stands for both a buy and a sell. Callers must treat -2 apart, as it names no
// single quote.
int TfrBrowseQuotes::OriginIndex(TVekRecord* Row, TVekColumn* Column) {
  if (!Row || !Column || !fQuotes)
    return -1;
  auto rec = [Row](TVekColumn* c) { return !c || Row->IsNullC(c) ? -1 : Row->ValueC(c).AsInteger(); };
  // With one quote per row the column does not matter, only that one is given.
  if (ModeIndex < 0)
    return rec(RecNoC);
  if (std::find(QuotesB.begin(), QuotesB.end(), Column) != QuotesB.end())
    return rec(RecNoB);
  if (std::find(QuotesS.begin(), QuotesS.end(), Column) != QuotesS.end())
    return rec(RecNoS);
  if (ModeIndex == 0 && Column == QuotesPrice) {
    int b = rec(RecNoB), s = rec(RecNoS);
    if (b >= 0 && s >= 0)
      return -2;
    return b >= 0 ? b : s;
  }
  return -1;
}

int TfrBrowseQuotes::GetOriginIndex(TPoint Cell) {
  if (Cell.X < 0 || Cell.Y < 0 || !Grid->GetView() || Cell.X >= Grid->ColCount())
    return -1;
  TVekGridColumn* g = Grid->ColumnByCell(Cell.X);
  return OriginIndex(Grid->RowAt(Cell.Y), g ? g->Binding() : nullptr);
}

// The bounds are checked against the view as it is now, since the stored position dates from the
// last fill.
TVekRecord* TfrBrowseQuotes::GetOriginRow(int Index) {
  TVekView* v = SourceView();
  return v && Index >= 0 && Index < v->Count() ? v->Records()[Index] : nullptr;
}

std::string TfrBrowseQuotes::GetDirection(int Index) {
  TVekRecord* r = GetOriginRow(Index);
  if (!r || !SourceBuySell || r->IsNullC(SourceBuySell))
    return {};
  std::string d = r->ValueC(SourceBuySell).AsString();
  return d.empty() ? std::string() : d.substr(0, 1);
}

// Returns a record of the source view, with one exception: on a price shared by both sides it is
// the row of the derived table, whose columns are different ones. A filler gives null.
TVekRecord* TfrBrowseQuotes::GetCurrent() {
  if (!fQuotes || !Grid->GetView())
    return TfrBrowseTable::GetCurrent();
  TPoint c = Grid->Current();
  int i = GetOriginIndex(c);
  if (i == -2)
    return Grid->RowAt(c.Y);
  return GetOriginRow(i);
}

TVornaCustomColors* TfrBrowseQuotes::ColorsByName(const char* Name) {
  TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr;
  return styler ? styler->Styles().Items().Find(Name) : nullptr;
}

// The side's colour is applied first and "Matching" last, so on rows holding both a buy and a sell
// of a crossed book the latter has the final word. A price cell shared by both sides gets no side
// colour, because its origin is -2.
void TfrBrowseQuotes::GridFormatCell(TCanvas& Canvas, TPoint Cell) {
  if (!fQuotes)
    return;
  auto apply = [&Canvas, this](const char* name) {
    if (TVornaCustomColors* c = ColorsByName(name))
      ApplyColors(Canvas, *c);
  };
  if (AreaHilight) {
    int o = GetOriginIndex(Cell);
    std::string d = o >= 0 ? GetDirection(o) : std::string();
    if (d == " ")
      apply("CloseAuctionPrice");
    else if (d == "B")
      apply("BuyOrders");
    else if (d == "S")
      apply("SellOrders");
  }
  if (ModeIndex == 0 && RangesCrossed)
    if (TVekRecord* r = Grid->RowAt(Cell.Y); r && !r->IsNullC(RecNoB) && !r->IsNullC(RecNoS))
      apply("Matching");
}

void TfrBrowseQuotes::RenderBestArrow(TCanvas& Canvas, TRect& Rect, TPoint Cell) {
  TVekGridColumn* g = Grid->ColumnByCell(Cell.X);
  TVekColumn* c = g ? g->Binding() : nullptr;
  TVekRecord* row = Grid->RowAt(Cell.Y);
  if (!c || !row || (c != QuotesPrice && c != QuotesPrice2) || row->IsNullC(c))
    return;
  int o = GetOriginIndex(Cell);
  std::string d = o >= 0 ? GetDirection(o) : std::string();
  bool buy = d == "B";
  if (d.empty() || (buy ? !HasPriceB : !HasPriceS))
    return;
  // No arrow without an earlier best price or when it has not moved. The image is 1 for a rise and
  // 0 for a fall.
  double best = buy ? BestPriceB : BestPriceS, last = buy ? LastPriceB : LastPriceS;
  if (last == 0 || last == best)
    return;
  // only a stored double or fixed-point value can equal the best price
  if (c->DataType() != dtDouble && c->DataType() != dtFixed)
    return;
  if (row->ValueC(c).AsDouble() != best)
    return;
  TImageList& images = RenderImages();
  int text = Canvas.TextWidth(Grid->GetCellText(Cell));
  // The arrow stands left of the right-aligned text. With Right 100, text 30 and an image 10 wide
  // it is drawn at 56, and Rect.Left becomes 66, so the caller's rectangle no longer covers it.
  // Without enough room nothing is drawn.
  int left = Rect.Right - text - 4 - images.Width();
  if (left < Rect.Left)
    return;
  images.Draw(Canvas, left, (Rect.Top + Rect.Bottom - images.Height()) / 2, best > last ? 1 : 0);
  Rect.Left = Rect.Right - text - 4;
}

void TfrBrowseQuotes::GridRenderCell(TCanvas& Canvas, TRect& Rect, TPoint Cell) {
  TVekView* v = Grid->GetView();
  if (!fQuotes || !v || Cell.X < 0 || Cell.Y < 0)
    return;
  // Keeps the full cell, because RenderBestArrow may narrow Rect and the separator lines have to
  // span the whole width.
  const TRect box = Rect;
  if (!Grid->HasEx(egoSkipRendering))
    RenderBestArrow(Canvas, Rect, Cell);
  int rows = v->Count();
  bool last = Cell.Y + 1 >= rows;
  bool bottom = false, right = false;
  if (ModeIndex == 0) {
    // The line goes under the last row of the upper side: with 10 rows there it is drawn at row 9.
    // In a crossed book the sides share rows and there is no such border.
    bottom = !RangesCrossed && !last && Cell.Y + 1 == (Reverse ? TotalCountS : TotalCountB);
  } else if (ModeIndex == 1) {
    // A vertical line wherever the neighbouring cell comes from another source row, which
    // separates the buy block from the sell block.
    right = Cell.X + 1 < Grid->ColCount() && GetOriginIndex(Cell) != GetOriginIndex({Cell.X + 1, Cell.Y});
  } else if (!last) {
    // RecNoC only serves as a column that is not null; in this mode OriginIndex does not look at
    // which one it gets.
    auto dir = [this](int row) {
      int o = OriginIndex(Grid->RowAt(row), RecNoC);
      return o >= 0 ? GetDirection(o) : std::string();
    };
    std::string d = dir(Cell.Y), n = dir(Cell.Y + 1);
    bottom = d != n && (Reverse ? (d == "S" || n == "B") : (d == "B" || n == "S"));
  }
  if (!bottom && !right)
    return;
  Canvas.Pen().SetColor(CombineColors(Grid->Font().Color(), Grid->Color(), 50, 100));
  Canvas.Pen().SetWidth(1);
  if (bottom) {
    // With grid lines on, the separator covers the grid's own line at the edge; otherwise it takes
    // the last pixel inside the cell.
    int y = Grid->Has(vgoRowLines) ? box.Bottom : box.Bottom - 1;
    Canvas.MoveTo(box.Left, y);
    Canvas.LineTo(box.Right, y);
  }
  if (right) {
    int x = Grid->Has(vgoColLines) ? box.Right : box.Right - 1;
    Canvas.MoveTo(x, box.Top);
    Canvas.LineTo(x, box.Bottom);
  }
}

// Sorts names into buy, common and sell blocks and keeps the given order within each: QUANTITYS,
// PRICE, QUANTITYB becomes QUANTITYB, PRICE, QUANTITYS. Unknown names fall into the common block.
std::vector<std::string> TfrBrowseQuotes::RegroupColumns(const std::vector<std::string>& Names) const {
  auto in = [](const std::vector<TVekColumn*>& l, const std::string& n) {
    for (TVekColumn* c : l)
      if (CompareText(c->Name(), n) == 0)
        return true;
    return false;
  };
  std::vector<std::string> b, c, s;
  for (const std::string& raw : Names) {
    std::string n = UpperCase(Trim(raw));
    (in(QuotesB, n) ? b : in(QuotesS, n) ? s : c).push_back(n);
  }
  b.insert(b.end(), c.begin(), c.end());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The one-quote-per-row layout has no blocks, so its field list goes to the base as it is; a null
// or empty list in the other modes stands for the columns now in the grid.
void TfrBrowseQuotes::SetupColumns(TStrings* Fields, int FixedNo) {
  if (ModeIndex < 0 || !fQuotes) {
    TfrBrowseTable::SetupColumns(Fields, FixedNo);
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; Fields && i < Fields->Count(); ++i)
    names.push_back(Fields->Get(i));
  if (names.empty()) // every column, still in blocks
    for (int i = 0; i < Grid->Columns().Count(); ++i)
      names.push_back(static_cast<TVekGridColumn*>(Grid->Columns().Items(i))->Mapping());
  TStringList list;
  for (const std::string& n : RegroupColumns(names))
    list.Add(n);
  TfrBrowseTable::SetupColumns(&list, FixedNo);
}

// buy, common and sell columns stay in three blocks whatever the user moves
void TfrBrowseQuotes::GridColumnMoved(int Index) {
  // The base handles the move first; then the order now in the grid is read back, regrouped and
  // applied again, with the number of fixed columns kept.
  TfrBrowseTable::GridColumnMoved(Index);
  if (ModeIndex < 0 || !fQuotes)
    return;
  TStringList names;
  int fixed = 0;
  for (int i = 0; i < Grid->ColCount(); ++i)
    if (TVekGridColumn* g = Grid->ColumnByCell(i)) {
      names.Add(g->Mapping());
      if (g->Has(vcoFixed))
        ++fixed;
    }
  SetupColumns(&names, fixed);
}

namespace {

// Saving and loading both walk this table, so an option added here is covered by both. Changing a
// default also changes what layouts without that node mean.
constexpr struct {
  const char* Node;
  bool TfrBrowseQuotes::* Field;
  bool Default;
} Extras[] = {
    {"Reverse", &TfrBrowseQuotes::Reverse, false},
    {"InView", &TfrBrowseQuotes::BestInView, true},
    {"Hilight", &TfrBrowseQuotes::AreaHilight, true},
    {"KeepDepth", &TfrBrowseQuotes::KeepDepth, false},
};

} // namespace

// Only values that differ from the default are written. A value back at its default removes the
// node, otherwise the old setting would return at the next load.
void TfrBrowseQuotes::DoSaveExtra(const IRef<IXmlNode>& Node) {
  TfrBrowseTable::DoSaveExtra(Node);
  if (!Node)
    return;
  for (const auto& e : Extras) {
    bool v = this->*e.Field;
    if (v != e.Default)
      Node->SetChildText(e.Node, v ? "true" : "false");
    else if (IRef<IXmlElement> old = Node->SelectChild(e.Node))
      Node->RemoveChild(IRef<IXmlNode>(old.get()));
  }
}

void TfrBrowseQuotes::DoLoadExtra(const IRef<IXmlNode>& Node) {
  TfrBrowseTable::DoLoadExtra(Node);
  if (Node)
    for (const auto& e : Extras) {
      bool v = e.Default;
      // A node that is absent or does not read as a boolean gives the default, whatever the failed
      // conversion left in v.
      if (Node->SelectChild(e.Node) && !TryXmlTextToBool(Node->ChildText(e.Node), v))
        v = e.Default;
      this->*e.Field = v;
    }
  // Reverse and KeepDepth change which rows exist and where they stand, so a book already built is
  // filled again.
  if (fQuotes)
    FillQuotes();
}
