/*
 * Shows news items in a grid above a reading pane, with a search box that narrows the rows on each
 * edit. Typed text goes through SetFilterString, which stores the words that ApplyFilter tests
 * rows against and then refreshes the view. Focus moves go through GridFocusCell, which renders
 * the row in the pane, remembers its address for the link and clears its rfHighlight flag. That
 * same flag drives the bold drawing and the wider columns.
 */
#include "terminal/windows/ngBrowseNewsFrame.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "base/wdRtfUtils.h"
#include "grid/VornaGridModel.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "support/locale/Translate.h"
#include "terminal/shell/ngOpenSite.h"
#include "terminal/windows/wdDisplayLayout.h"
#include "terminal/windows/wdHtmlText.h"

namespace {

QString Tr(const char* key, const char* text) {
  return QString::fromUtf8(Translator().Translate("TfrBrowseNews", key, text).c_str());
}

// "\", "{" and "}" escaped; a line break as an RTF line break so that words stay apart.
std::string RtfEscaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // The carriage return is dropped, so "a\r\nb" becomes "a\line b" with a single break; the space
  // ends the control word and is not shown.
  for (char c : s) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\n')
      out += "\\line ";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string CellText(TVekRecord* Row, TVekColumn* Column) {
  // A missing row, a missing column and a null value all read as empty text, so callers can pass
  // the result of Find unchecked.
  if (!Row || !Column || Row->IsNullC(Column))
    return {};
  return Row->ValueC(Column).AsString();
}

} // namespace

const TChildClass& TfrBrowseNews::Class() {
  // The factory returns the living frame if there is one, and the owner passed in is then ignored.
  static const TChildClass cls(
      "TfrBrowseNews", &TfrBrowseTable::Class(),
      [](QWidget* o) -> TfrBaseChild* { return fInstance ? fInstance : new TfrBrowseNews(o); },
      {.Behaviour = TChildBehaviour{cbAlwaysOnTop}, .Singleton = [] { return static_cast<TfrBaseChild*>(fInstance); }});
  return cls;
}

TfrBrowseNews::TfrBrowseNews(QWidget* owner) : TfrBrowseTable(owner) {
  AddClassName("TfrBrowseNews");
  // Only the first frame registers itself; the destructor clears the pointer under the matching
  // condition.
  if (!fInstance)
    fInstance = this;
  // The cast is unchecked: the base constructor must already have installed a QVBoxLayout and
  // created Grid.
  auto* box = static_cast<QVBoxLayout*>(layout());
  SearchPanel = new QWidget(this);
  SearchPanel->setObjectName("SearchPanel");
  auto* searchRow = new QHBoxLayout(SearchPanel);
  searchRow->setContentsMargins(4, 2, 4, 2);
  lSearch = new QLabel(Tr("lSearch.Caption", "Search in news:"), SearchPanel);
  lSearch->setObjectName("lSearch");
  eSearch = new QLineEdit(SearchPanel);
  eSearch->setObjectName("eSearch");
  searchRow->addWidget(lSearch);
  searchRow->addWidget(eSearch, 1);

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setObjectName("Splitter");
  Splitter->setChildrenCollapsible(false);
  // The grid leaves the base layout first, so that the splitter alone sets its geometry.
  box->removeWidget(Grid);
  Splitter->addWidget(Grid);
  Panel = new QWidget(Splitter);
  Panel->setObjectName("Panel");
  auto* panelBox = new QVBoxLayout(Panel);
  panelBox->setContentsMargins(0, 0, 0, 0);
  Browser = new QTextBrowser(Panel);
  Browser->setObjectName("Browser");
  Browser->setOpenLinks(false);
  Link = new QLabel(Panel);
  Link->setObjectName("Link");
  Link->setTextFormat(Qt::RichText);
  Link->setText(Tr("Link.Caption", "Link to web"));
  panelBox->addWidget(Browser, 1);
  panelBox->addWidget(Link);
  Splitter->addWidget(Panel);
  // On a resize the grid takes the height change and the reading pane keeps its own.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  box->insertWidget(0, SearchPanel);
  box->insertWidget(1, Splitter, 1);

  QObject::connect(eSearch, &QLineEdit::textChanged, this, [this](const QString& t) { SetFilterString(t.toStdString()); });
  QObject::connect(Link, &QLabel::linkActivated, this, [this](const QString&) { LinkClick(); });
  Grid->OnFocusCell = [this](TVornaGridModel*, TPoint c) { GridFocusCell(c); };
  Grid->OnRowNoChange = [this](TVornaGridModel*) { GridRowNoChange(); };
  Grid->OnOptimize = [this](TCustomVekGrid*, TVekGridColumn* c, int& s) { GridOptimize(c, s); };
  // unread items in bold
  Grid->OnFormatCell = [this](TVornaGridModel*, TCanvas& c, TRect&, TPoint cell, TVornaDrawStates) {
    TVekView* v = Grid->GetView();
    if (v && cell.Y >= 0 && cell.Y < v->Count() && v->Records()[cell.Y]->RowFlags().Contains(rfHighlight))
      c.Font().SetStyle(c.Font().Style() | FontStyle(fsBold));
  };
}

TfrBrowseNews::~TfrBrowseNews() {
  // the bases' teardown moves the grid's focus: these members are gone by then
  Grid->OnFocusCell = nullptr;
  Grid->OnRowNoChange = nullptr;
  Grid->OnOptimize = nullptr;
  Grid->OnFormatCell = nullptr;
  if (fInstance == this)
    fInstance = nullptr;
}

// Runs of separators give no empty words, so text made only of blanks gives an empty list, which
// means no search.
std::vector<std::string> TfrBrowseNews::SearchWords(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A no-break space is the two bytes C2 A0 in UTF-8; both must be skipped, or A0 would start
    // the next word.
    bool nbsp = uint8_t(Text[i]) == 0xC2 && i + 1 < Text.size() && uint8_t(Text[i + 1]) == 0xA0;
    if (Text[i] == '\t' || Text[i] == ' ' || nbsp) {
      if (!word.empty())
        words.push_back(word);
      word.clear();
      i += nbsp ? 1 : 0;
    } else
      word += Text[i];
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// Matches substrings, case-sensitively and in any order: "old" is found in "gold". An empty list
// matches everything.
bool TfrBrowseNews::HasAllWords(const std::string& Text, const std::vector<std::string>& Words) {
  for (const std::string& w : Words)
    if (Text.find(w) == std::string::npos)
      return false;
  return true;
}

void TfrBrowseNews::SetFilterString(const std::string& Text) {
  // Comparing trimmed text means that a blank typed at the end causes no refresh.
  std::string trimmed = Trim(Text);
  if (trimmed == fFilterString)
    return;
  TVekView* v = Grid->GetView();
  if (v)
    SearchColumns(v->Table());
  // The filter string and words must be set before Refresh and GridFocusCell, since both the row
  // test and the focus check depend on them.
  fFilterString = trimmed;
  fWords = SearchWords(trimmed);
  if (v) {
    v->Refresh();
    // the row under the focus may hold another item now
    GridFocusCell(Grid->Current());
  }
}

void TfrBrowseNews::SearchColumns(TVekTable* Table) {
  // a search typed before the table came, or a table built anew, finds its columns again
  if (Table == fColumnsTable)
    return;
  fColumnsTable = Table;
  fTitleColumn = Table ? Table->Columns()->Find("TITLE") : nullptr;
  fTextColumn = Table ? Table->Columns()->Find("TEXT") : nullptr;
}

void TfrBrowseNews::ApplyFilter(TVekView* View, TVekRecord* Row, bool& Accept) {
  // All words must occur in the title, or all in the text: with "rate" only in the title and "cut"
  // only in the text, "rate cut" rejects the row. A row that passes can still be rejected by the
  // base filter.
  if (!fWords.empty()) {
    SearchColumns(View ? View->Table() : nullptr);
    Accept = HasAllWords(CellText(Row, fTitleColumn), fWords) || HasAllWords(CellText(Row, fTextColumn), fWords);
    if (!Accept)
      return;
  }
  TfrBrowseTable::ApplyFilter(View, Row, Accept);
}

std::string TfrBrowseNews::ArticleRtf(const std::string& Title, const std::string& Html) {
  std::string text = Html;
  text = StringReplace(text, "&amp;", "&", rfReplaceAll);
  // Escaping comes after HtmlBodyText, so braces in the article cannot open or close RTF groups.
  return std::string("{\\rtf\\ansi\\ansicpg1251\r\n") + "{\\fs16 \\b " + RtfEscaped(Title) + "\\b0\\par}\\par " +
         RtfEscaped(HtmlBodyText(text)) + "}";
}

void TfrBrowseNews::SetBrowserText(TVekRecord* Row) {
  // Cleared first, so that without a row no earlier address stays behind the link.
  fURLToOpen.clear();
  std::string caption;
  std::string rtf;
  if (Row) {
    TVekTable* t = Row->Table();
    fURLToOpen = CellText(Row, t->Columns()->Find("URL"));
    caption = CellText(Row, t->Columns()->Find("URLCAPTION"));
    rtf = ArticleRtf(CellText(Row, t->Columns()->Find("TITLE")), CellText(Row, t->Columns()->Find("TEXT")));
  } else
    rtf = "{\\rtf\\ansi\\ansicpg1251\r\n}";
  Browser->clear();
  LoadRichEditFromRtf(Browser, rtf);
  // The "#" only makes the label emit linkActivated; LinkClick takes the address from fURLToOpen.
  Link->setText(caption.empty() ? QString()
                                : "<a href=\"#\">" + QString::fromUtf8(caption.c_str()).toHtmlEscaped() + "</a>");
}

void TfrBrowseNews::GridFocusCell(TPoint Cell) {
  TVekView* v = Grid->GetView();
  int rows = v ? v->Count() : 0;
  bool outside = Cell.Y < 0 || Cell.Y >= rows;
  // Moving sideways within a row changes nothing. A new filter string gets past this check even at
  // the same row number, because row 0 may now hold another item.
  if ((Cell.Y == fOldCell.Y || outside) && fFilterString == fOldFilterString)
    return;
  fOldFilterString = fFilterString;
  fOldCell = Cell;
  if (outside)
    SetBrowserText(nullptr);
  else {
    TVekRecord* row = v->Records()[Cell.Y];
    SetBrowserText(row);
    TVekRecordFlags flags = row->RowFlags();
    if (flags.Contains(rfHighlight)) {
      flags.Exclude(rfHighlight);
      // The flags were changed in a local copy, so they must be written back before the grid
      // repaints without bold.
      row->SetRowFlags(flags);
      Grid->InvalidateData();
    }
  }
  UpdateCaption(false);
}

void TfrBrowseNews::GridRowNoChange() {
  TVekView* v = Grid->GetView();
  if (!v || v->Count() == 0) {
    // With the old cell at -1, the next focus on row 0 counts as a move and fills the pane again.
    fOldCell = TPoint{-1, -1};
    SetBrowserText(nullptr);
  }
  TfrBrowseTable::GridRowNoChange();
}

bool TfrBrowseNews::AnyUnread() const {
  TVekView* v = Grid->GetView();
  TVekTable* t = v ? v->Table() : nullptr;
  if (!t)
    return false;
  // Scans the table rather than the view, so unread items hidden by the search count too.
  for (int i = 0; i < t->Records()->Count(); ++i)
    if (t->Records()->Items(i)->RowFlags().Contains(rfHighlight))
      return true;
  return false;
}

int TfrBrowseNews::UnreadWidth(int Size) {
  // Bold text needs more room: 100 gives 110, 121 gives 137.94 and so 138, 601 gives 697.16 and so
  // 698.
  double f = Size < 121 ? 1.1 : Size < 301 ? 1.14 : Size < 601 ? 1.15 : 1.16;
  // a product that is whole in decimals is not pushed up by its binary error
  return int(std::ceil(Size * f - 1e-9));
}

void TfrBrowseNews::GridOptimize(TVekGridColumn* Column, int& Size) {
  // The base settles the size first; the unread margin is then added to whichever column is being
  // measured.
  TfrBrowseTable::GridOptimize(Column, Size);
  if (AnyUnread())
    Size = UnreadWidth(Size);
}

void TfrBrowseNews::LinkClick() { OpenSiteUrl(fURLToOpen); }

std::string TfrBrowseNews::FormatCaption(bool Rebuild) {
  // The count goes in front of the caption and the star in front of both, as in "* 12 - News". The
  // star reflects the context's filter, not the search words, though the count follows the view.
  if (Rebuild)
    PrepareCaptionTemplate(true);
  std::string caption = fContext ? fContext->GetCaption() : std::string();
  if (fContext && !fContext->GetOptions().Contains(boNoRowCount))
    caption = Format("%d - %s", {Grid->GetView() ? Grid->GetView()->Count() : 0, caption});
  if (fContext && fContext->GetFilter()->Active() && fContext->GetFilter()->Params().Count() > 0)
    caption = "* " + caption;
  return caption;
}

int TfrBrowseNews::PanelHeight() const {
  QList<int> sizes = Splitter->sizes();
  // Until the splitter has been given real sizes, the stored height is returned.
  return sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[1] : fPanelHeight;
}

void TfrBrowseNews::SetPanelHeight(int Height) {
  fPanelHeight = Height;
  QList<int> sizes = Splitter->sizes();
  int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
  // With 500 in total and a height of 150 the split is 350 and 150. If the total is not larger
  // than the height, the splitter's sizes are left alone.
  if (total > Height)
    Splitter->setSizes({total - Height, Height});
  Panel->resize(Panel->width(), Height);
}

void TfrBrowseNews::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBrowseTable::DoLoadLayout(Node, Mode);
  // Other modes leave the split as it is, whereas DoSaveLayout writes the height in every mode.
  if (Mode == lmComplete || Mode == lmLastUsed)
    SetPanelHeight(LoadSplitter(Node, PanelHeight()));
}

void TfrBrowseNews::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBrowseTable::DoSaveLayout(Node, Mode);
  SaveSplitter(Node, PanelHeight());
}
