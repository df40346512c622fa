#pragma once
// The security search drop-down: the securities a pattern search found and the boards of the focused
// one, opened at the main window's security finder; one at a time, closed and freed when it loses
// activation. Board rows feed the main window's window actions and the security drag.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPixmap>
#include <QTreeView>

#include "base/wdBaseDialog.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "platform/vcl/Types.h"
#include "terminal/sources/ngSearchJobs.h"
#include "terminal/windows/wdSecurityDrag.h"

class QGroupBox;
class QMenu;
class QMimeData;
class QToolBar;
class IVornaMarketsTree;
class TMarketEntity;
class TOverlayedAnimation;
class TdlgSecSearch;
class TSecSearchModel;


// Where the finder's toolbar sits.
enum TSecFinderDock { sfdTop, sfdBottom, sfdLeft, sfdRight, sfdFloating };

// The dialog's top-left corner beside the toolbar: P0 the toolbar's client origin on the screen, P the
// screen point of the toolbar's position in its dock, Work the work area.
TPoint SecSearchPlacement(TSecFinderDock Dock, TPoint P0, TPoint P, QSize Toolbar, QSize Dialog,
                          const TRect& Work);

// What the dialog needs of the main window and the information-service client.
class ISecSearchHost {
public:
  // The main window's actions "Chart", "SecTrades", "Quotes", "HistByPeriod" and "Secs"; null when
  // missing.
  virtual TVekContextAction* MainAction(const std::string& Name) = 0;
  virtual IVornaMarketsTree* MarketsTree() = 0;
  // Asks for the boards of a security; the answer comes back through SetBoardList.
  virtual void GetSecBoards(const std::string& SecCode) = 0;
  // The default time step of the current profile's service settings.
  virtual int DefaultTimeStep() = 0;
  // The main window's resource opener.
  virtual void OpenResource(TVekContextAction* Action, IVekContext* Context) = 0;
  // The finder's toolbar, null when there is none.
  virtual QToolBar* SecFinderToolbar() = 0;

protected:
  virtual ~ISecSearchHost() = default;
};

// A list of the dialog: after its own paint the spinner and the message go on top.
class TSecSearchList : public QTreeView {
public:
  TSecSearchList(TdlgSecSearch* Dialog, QWidget* Parent);
  // The focused row, -1 when none.
  int Focused() const;

protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void startDrag(Qt::DropActions Actions) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool viewportEvent(QEvent* e) override;

private:
  TdlgSecSearch* fDialog;
};

class TdlgSecSearch : public TdlgBase {
public:
  TdlgSecSearch(QWidget* Owner, ISecSearchHost* Host);
  ~TdlgSecSearch() override;

  // The search whose answer is taken; -1 until the main window sets it.
  int fExpectedSID = -1;
  // Takes a finished search's rows; an answer of another search is ignored (false).
  bool SetSecuritiesdList(TSearchRows Rows, int SearchId);
  // Takes a boards answer; one for a security other than the last asked is dropped (false).
  bool SetBoardList(TSearchRows Rows, const std::string& SecCode);

  void ActionsPrepare(QObject* Sender, IVekContext* Context);
  void ActionsUpdate(QObject* Sender);
  void BoardSecsExecute();
  // The security the focused board row would drag; none without a focused known board and security.
  std::optional<TDragSecurity> DragSecurity() const;
  // Places the dialog at the finder's toolbar and resets the caption (the show does it).
  void PlaceAtFinder();

  std::string CaptionFormat() const { return fCaptionFormat; }
  bool SecsLoaded() const { return fSecsLoaded; }
  bool NoSecsFound() const { return fNoSecsFound; }
  bool BoardsLoaded() const { return fBoardsLoaded; }
  // Cell texts as shown (the shown order).
  int SecCount() const;
  int BoardCount() const;
  std::string SecText(int Row, int Column) const;
  std::string BoardText(int Row, int Column) const;
  bool SecTraded(int Row) const;
  // Focuses a row of the shown order (-1: none).
  void FocusSec(int Row);
  void FocusBoard(int Row);
  int FocusedSec() const;
  int FocusedBoard() const;
  // A header click on the securities list.
  void SecsHeaderClick(int Column);
  int SortColumn() const { return fSortColumn; }
  bool SortDescending() const { return fSortDescending; }
  // The incremental search: the typed character, at the given time (ms) for the 2000 ms reset.
  void IncrementalKey(const QString& Text, qint64 NowMs);
  TOverlayedAnimation* SecsSpinner() const { return fSecsSpin.get(); }
  TOverlayedAnimation* BoardsSpinner() const { return fBoardsSpin.get(); }
  // Where the "none found" message is drawn in the securities list (list coordinates).
  TPoint NoSecsTextPos() const;

  QGroupBox* gbSecSearch = nullptr;
  TSecSearchList* vtSecs = nullptr;
  TSecSearchList* vtBoards = nullptr;
  QToolBar* Toolbar = nullptr;
  QMenu* ActionsMenu = nullptr;
  TVekCustomAction* BoardSecs = nullptr;

  static constexpr int IncrementalTimeout = 2000; // ms

protected:
  void FormShow() override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  friend class TSecSearchList;
  struct TBoardNodeData {
    TMarketEntity* Board = nullptr;
    int MarketId = 0;
    int Decimals = 0;
    bool Current = false;
    TDateTime ListedFrom = 0, ListedTill = 0;
  };
  struct THooked {
    QPointer<TVekContextAction> Action;
    TVekExecuteEvent Prepare;
    TVekCustomAction::TNotifyEvent Update;
  };

  void Init();
  void SortSecs();
  void SecFocusChanged();
  void TreesAfterPaint(TSecSearchList* List, bool Painting);
  void StartBoardsDrag();
  const TBoardNodeData* FocusedBoardData() const;
  const TSearchPacket* FocusedSecPacket() const;
  IVornaMarketsTree* Tree() const;
  QVariant SecData(int Row, int Column, int Role) const;
  QVariant BoardData(int Row, int Column, int Role) const;

  ISecSearchHost* fHost;
  TSearchRows fSecs;
  std::vector<int> fSecOrder; // shown row -> fSecs index
  std::vector<TSearchPacket> fBoards;
  std::vector<TBoardNodeData> fBoardData;
  bool fNoSecsFound = false, fSecsLoaded = false, fBoardsLoaded = true;
  std::string fCaptionFormat = "Securities pattern search: found %d";
  std::string fAskedSec; // the security whose boards were asked last
  int fSortColumn = 3;
  bool fSortDescending = true;
  QString fSearchText;
  qint64 fLastKeyMs = -1;
  std::unique_ptr<TOverlayedAnimation> fSecsSpin, fBoardsSpin;
  TSecSearchModel* fSecsModel = nullptr;
  TSecSearchModel* fBoardsModel = nullptr;
  QPixmap fTradedImages[2];
  std::vector<THooked> fHooked;
  bool fClosing = false;
};

// The live dialog; with Create a new one (owned by Owner) when there is none.
TdlgSecSearch* SecSearchDialog(QWidget* Owner, bool Create, ISecSearchHost* Host = nullptr);
