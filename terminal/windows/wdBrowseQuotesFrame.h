#pragma once
// TfrBrowseQuotes: the order-book window. It never shows the source table: from the live source view
// it fills a table of its own, "Quotes", laid out in one of three modes — Classic ("Z-Mode": one price
// column between the buy and the sell columns, a buy and a sell at one price sharing a row),
// Alternative ("H-Mode": the n-th best buy beside the n-th best sell) and Simple (one quote a row).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "store/tables/VekData.Views.h"
#include "terminal/windows/ngBrowseTableFrame.h"

class TVekRecord;
class TCanvas;
class TVornaCustomColors;
class TfrSetupQuotes;

// One quote of a fill; the sort reads only these fields.
struct TQuoteIndex {
  char16_t Direction = 0;
  bool Occupied = false;
  double Price = 0;
  double Qty = 0;
  double Activation = 0;
  int32_t RecNo = -1; // -1: a filler row
  std::array<int64_t, 4> Reserved{};
};

using TQuoteSortEncoder = std::function<int64_t(TVekRecord* Row)>;

class TfrBrowseQuotes : public TfrBrowseTable {
public:
  explicit TfrBrowseQuotes(QWidget* owner);
  ~TfrBrowseQuotes() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  static constexpr int MaxSortEncoders = 4;

  // ---- virtual operations of its own
  virtual void MakeQuotes();
  virtual bool CanKeepDepth() { return true; }
  virtual int GetDepth() { return -1; }
  virtual TQuoteSortEncoder GetSortEncoder(int /*Index*/) { return {}; }

  // ---- overridden
  void Prepare() override;
  void Display() override;
  void SetupBrowseMode() override;
  void CloseBrowseMode() override;
  void BindSourceLinks() override;
  void ProvideGridView() override;
  void SetupColumns(TStrings* Fields, int FixedNo) override;
  TVekRecord* GetCurrent() override;
  bool DefaultActionCustomizable() override { return false; }
  void DoLoadExtra(const IRef<IXmlNode>& Node) override;
  // a template given before the book has arrived (a new window) waits for it
  void LoadTemplate(const IRef<IXmlNode>& Node) override;
  void GridColumnMoved(int Index) override;
  void DoSaveExtra(const IRef<IXmlNode>& Node) override;
  // the page "Quotes" of the setup dialog
  void MakePropertySheets(IVornaPropertySheets* Sheets) override;
  void DropPropertySheets() override;
  void InitPropertySheets() override;
  void SavePropertySheets() override;
  // the page "Quotes" is left only while its mode is the window's
  bool CanSwitchFromSheet(QWidget* Page) override;
  TfrSetupQuotes* SetupSheet() const;
  // "Setup Quotes...": the setup dialog on the page "Quotes"
  QAction* OrderbookSetup;
  void OrderbookSetupClick();
  // The setup dialog opened on a page; unset: SetupDisplay.
  static inline std::function<void(TfrBrowseQuotes* Window, const std::string& Page)> SetupDialog;

  // cell colours by the direction of each half (entries of the context's style)
  void GridFormatCell(TCanvas& Canvas, TPoint Cell);
  TVornaCustomColors* ColorsByName(const char* Name);
  // the separators between the sides, one pixel, halfway between the font and the background
  void GridRenderCell(TCanvas& Canvas, TRect& Rect, TPoint Cell);
  // the arrow of a best price that rose (1) or fell (0) since the fill before, left of the text
  void RenderBestArrow(TCanvas& Canvas, TRect& Rect, TPoint Cell);

  // ---- operations
  void FillQuotes();
  void NeedQuotes(bool Force);
  // The source-view row behind a cell of the derived table's default view: -1 none, -2 the Classic
  // price cell of a row holding both sides.
  int GetOriginIndex(TPoint Cell);
  int OriginIndex(TVekRecord* Row, TVekColumn* Column);
  TVekRecord* GetOriginRow(int Index);
  // the first character of the row's direction, empty outside the view or for an empty value
  std::string GetDirection(int Index);
  // buy names first, then the common ones, then sell names, each in the given order, upper case
  std::vector<std::string> RegroupColumns(const std::vector<std::string>& Names) const;

  // ---- state (read by tests and the setup sheet)
  int ModeIndex = -1;
  bool QuotesReady = false;
  TVekTable* Quotes() const { return fQuotes.get(); }
  TVekColumn *SourcePrice = nullptr, *SourceBuySell = nullptr, *SourceQuantity = nullptr;
  TVekColumn *QuotesPrice = nullptr, *QuotesPrice2 = nullptr, *QuotesQty = nullptr, *QuotesQty2 = nullptr;
  TVekColumn *RecNoC = nullptr, *RecNoB = nullptr, *RecNoS = nullptr;
  std::vector<TVekColumn*> SourceC, QuotesC, SourceB, QuotesB, SourceS, QuotesS;
  std::string PriceName = "PRICE", BuySellName = "BUYSELL";
  bool BestBuySmallest = false, BestSellLargest = false;
  int TotalCountB = 0, TotalCountS = 0;
  bool HasPriceB = false, HasPriceS = false;
  double BestPriceB = 0, BestPriceS = 0, LastPriceB = 0, LastPriceS = 0;
  bool RangesCrossed = false;
  int BestIndex = 0;
  bool Reverse = false, BestInView = true, AreaHilight = true, KeepDepth = false;
  int fDefaultBookDepth = 10;
  std::array<TQuoteSortEncoder, MaxSortEncoders> SortEncoders{};
  int EncoderCount = 0;
  std::string BuyShortFormat, SellShortFormat;
  // how many fills ran (tests and the benchmark follow the refills)
  int FillCount = 0;

  static const char* const SpecialModes[2];

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* e) override;

private:
  void ViewChange(TVekView* Sender, PVekEvent Event);
  void ClearQuotes();
  TVekColumn* AddDerived(TVekColumn* Source, const std::string& Name, const std::string& Label);
  void AddRecNo(TVekColumn*& Field, const char* Name);
  bool Usable(TVekColumn* Column, bool TwoSided);
  void CenterBest();
  std::unique_ptr<TVekTable> fQuotes;
  TVekViewHandler fLink;
  QPointer<TfrSetupQuotes> fFrame;
  IRef<IXmlNode> fPendingTemplate;
};
