#pragma once
// Display and execute actions: browse, chart and web-view actions describe a window to open and make the
// styled context it reads; the execute action carries a transaction to run. A browse action's styler puts
// the action's painter and text events into the grid of the window that shows its context.
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "controls/style/VornaStyle.h"
#include "grid/VekGrid.h"
#include "grid/VornaGridPainter.h"
#include "grid/VornaGridStyle.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/StringList.h"

class TVekStore;
class TVekTable;

using TVekFormatEvent = std::function<void(TCustomVekGrid* Source, TVornaGridStyles* Styles, TCanvas& Canvas,
                                           TRect& Rect, TPoint Cell, TVornaDrawStates States)>;
using TVekRenderEvent = std::function<void(TCustomVekGrid* Source, TVornaGridStyles* Styles, TCanvas& Canvas,
                                           TRect& Rect, TPoint Cell, TVornaDrawStates States, bool& Handled)>;

// A context action with a colour set; its contexts own a styler whose styles borrow those colours.
class TVekStyledAction : public TVekContextAction {
public:
  explicit TVekStyledAction(QObject* owner = nullptr);
  ~TVekStyledAction() override;
  TVornaColorsCollection& Colors() { return fColors; }
  void SetColors(const TVornaColorsCollection& value) { fColors.Assign(value); }
  // The styler of a new context (owned by the context).
  virtual std::unique_ptr<TVornaCustomStyler> CreateStyler() = 0;
  IRef<IVekContext> CreateContext() override;
  void AssignTo(TVekContextAction& target) const override;

private:
  TVornaColorsCollection fColors;
};

class TVekStyledContext : public TVekContext, public virtual IVekStyledContext {
public:
  explicit TVekStyledContext(TVekStyledAction* action);
  ~TVekStyledContext() override;
  TVornaCustomStyler* GetStyler() override { return fStyler.get(); }

private:
  std::unique_ptr<TVornaCustomStyler> fStyler;
};

class TVekDisplayContext : public TVekStyledContext, public virtual IVekDisplayContext {
public:
  using TVekStyledContext::TVekStyledContext;
};

class TVekBrowseAction;

// The default cell painter, then the browse action's format and render events.
class TVekGridPainter : public TVornaGridPainter {
public:
  TVekGridPainter(TVekBrowseAction* action, TVornaGridStyles* styles);
  TVekBrowseAction* Action() const { return fAction; }

protected:
  bool FormatDataCell(TRect& r, TPoint cell) override;
  void RenderDataCell(TRect& r, TPoint cell) override;

private:
  TCustomVekGrid* Grid() const;
  QPointer<TVekBrowseAction> fAction;
  TVornaGridStyles* fStyles;
};

// Puts the action's painter, OnGetText and OnOptimize into its grid while bound, and the grid's own back
// on release. A handler the action does not have is never touched.
class TVekBrowseStyler : public TVornaGridStyler {
public:
  explicit TVekBrowseStyler(TVekBrowseAction* action);
  ~TVekBrowseStyler() override;
  TVekBrowseAction* Action() const { return fAction; }
  const std::shared_ptr<TVekGridPainter>& Painter() const { return fPainter; }

protected:
  void AcquireTarget() override;
  void ReleaseTarget() override;

private:
  QPointer<TVekBrowseAction> fAction;
  std::shared_ptr<TVekGridPainter> fPainter;
  std::shared_ptr<IVornaPainter> fChained;
  TCustomVekGrid::TVekGridTextEvent fSavedGetText;
  TCustomVekGrid::TVekGridSizeEvent fSavedOptimize;
  bool fGetTextSet = false, fOptimizeSet = false;
};

class TVekBrowseAction : public TVekStyledAction {
public:
  explicit TVekBrowseAction(QObject* owner = nullptr);
  ~TVekBrowseAction() override;

  TVekActionGroup* Actions() const { return fActions; }
  // A freed group leaves Actions empty.
  void SetActions(TVekActionGroup* value) { fActions = value; }
  TStringList& Fields() { return fFields; }
  void SetFields(const TStrings& value);
  TStringList& HiddenFields() { return fHiddenFields; }
  void SetHiddenFields(const TStrings& value);
  const std::string& Order() const { return fOrder; }
  void SetOrder(const std::string& value);
  const std::string& Table() const { return fTable; }
  void SetTable(const std::string& value);
  const std::string& TableToLoad() const { return fTableToLoad; }
  void SetTableToLoad(const std::string& value);
  const std::string& Store() const { return fStore; }
  void SetStore(const std::string& value);
  TVekBrowseOptions Options{boRowHilight};
  TVekFormatEvent OnFormat;
  TVekRenderEvent OnRender;
  TCustomVekGrid::TVekGridTextEvent OnGetText;
  TCustomVekGrid::TVekGridSizeEvent OnOptimize;

  IRef<IVekContext> CreateContext() override;
  std::unique_ptr<TVornaCustomStyler> CreateStyler() override;
  void AssignTo(TVekContextAction& target) const override;
  // OnFormat when set; always true.
  bool FormatCell(TCustomVekGrid* grid, TVornaGridStyles* styles, TCanvas& canvas, TRect& rect, TPoint cell,
                  TVornaDrawStates states);
  // OnRender's Handled; false without OnRender.
  bool RenderCell(TCustomVekGrid* grid, TVornaGridStyles* styles, TCanvas& canvas, TRect& rect, TPoint cell,
                  TVornaDrawStates states);
  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;

private:
  void ChangeText(std::string& field, const std::string& value);
  QPointer<TVekActionGroup> fActions;
  TStringList fFields, fHiddenFields;
  std::string fOrder, fTable, fTableToLoad, fStore;
};

// The context of a browse action. It listens to the destruction of its table and table-to-load through a
// forwarder that refers to it weakly, so the tables never keep it alive.
class TVekBrowseContext : public TVekDisplayContext, public virtual IVekBrowseContext {
public:
  // Raises the store's NameNotFound for a missing store or table unless the action has boLateBinding.
  explicit TVekBrowseContext(TVekBrowseAction* action);
  ~TVekBrowseContext() override;
  TVekStore* GetStore() override { return fStore; }
  TVekTable* GetTable() override { return fTable; }
  TStringList* GetFields() override { return &fFields; }
  TVekFilter* GetFilter() override { return fFilter.get(); }
  TVekActionItems* GetItems() override { return fItems.get(); }
  std::string GetOrder() override { return fOrder; }
  TVekBrowseOptions GetOptions() override { return fOptions; }
  int GetImageIndex() override;
  TStringList* GetHiddenFields() override { return &fHiddenFields; }
  void SetOrder(const std::string& value) override { fOrder = value; }
  void SetTable(TVekTable* value) override;
  TVekTable* GetTableToLoad() override { return fTableToLoad; }
  void SetTableToLoad(TVekTable* value);
  void SubjectDestroyed(TVekItem* subject);
  // Tables this context is registered with (the same table counts once).
  int Listening() const { return fListening; }

private:
  int fListening = 0;
  void Listen(TVekTable* table);
  void Unlisten(TVekTable* table);
  TVekStore* fStore = nullptr;
  TVekTable* fTable = nullptr;
  TVekTable* fTableToLoad = nullptr;
  TStringList fFields, fHiddenFields;
  std::unique_ptr<TVekFilter> fFilter;
  std::unique_ptr<TVekActionItems> fItems;
  std::string fOrder;
  TVekBrowseOptions fOptions;
  int fImageIndex;
  QPointer<TVekBrowseAction> fAction;
  IRef<TWeakSexton<TVekBrowseContext>> fForwarder;
};

class TVekChartAction : public TVekStyledAction {
public:
  using TVekStyledAction::TVekStyledAction;
  using TStylerFactory = std::function<std::unique_ptr<TVornaCustomStyler>(TVekChartAction*)>;
  IRef<IVekContext> CreateContext() override;
  // The registered factory (the chart scheme's styler by default).
  std::unique_ptr<TVornaCustomStyler> CreateStyler() override;
  static TStylerFactory& StylerFactory();
  std::vector<std::string> ClassChain() const override;
};

class TVekChartContext : public TVekDisplayContext, public virtual IVekChartContext {
public:
  explicit TVekChartContext(TVekChartAction* action);
  int GetImageIndex() override;

private:
  QPointer<TVekChartAction> fAction;
  int fImageIndex;
};

// A styler whose styles are plain style sets.
class TWebViewStyler : public TVornaCustomStyler {
public:
  ~TWebViewStyler() override;

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
};

class TVekWebViewAction : public TVekStyledAction {
public:
  using TVekStyledAction::TVekStyledAction;
  const std::string& Location() const { return fLocation; }
  void SetLocation(const std::string& value) { fLocation = value; }
  IRef<IVekContext> CreateContext() override;
  std::unique_ptr<TVornaCustomStyler> CreateStyler() override;
  void AssignTo(TVekContextAction& target) const override;
  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;

private:
  std::string fLocation;
};

class TVekWebViewContext : public TVekDisplayContext, public virtual IVekWebViewContext {
public:
  explicit TVekWebViewContext(TVekWebViewAction* action);
  int GetImageIndex() override;
  std::string GetLocation() override { return fLocation; }

private:
  QPointer<TVekWebViewAction> fAction;
  int fImageIndex;
  std::string fLocation;
};

class TVekExecuteAction : public TVekContextAction {
public:
  explicit TVekExecuteAction(QObject* owner = nullptr);
  ~TVekExecuteAction() override;
  // The table actions whose windows offer this action.
  TVekActionItems& Browsers() { return *fBrowsers; }
  void SetBrowsers(const TVekActionItems& value) { fBrowsers->Assign(value); }
  std::string Confirmation;
  TVekExecuteOptions Options;
  std::string Store;
  std::string Transaction;
  TExecuteDoneEvent OnExecuted;
  // Raises NameNotFound when the action names a store that does not exist.
  IRef<IVekContext> CreateContext() override;
  void AssignTo(TVekContextAction& target) const override;
  std::vector<std::string> ClassChain() const override;
  std::vector<TPublishedProperty> Properties() override;

private:
  std::unique_ptr<TVekActionItems> fBrowsers;
};

class TVekExecuteContext : public TVekContext, public virtual IVekExecuteContext {
public:
  explicit TVekExecuteContext(TVekExecuteAction* action);
  TVekStore* GetStore() override { return fStore; }
  std::string GetTransaction() override { return fTransaction; }
  std::string GetConfirmation() override { return fConfirmation; }
  TVekExecuteOptions GetOptions() override { return fOptions; }
  TExecuteDoneEvent GetOnExecuted() override { return fOnExecuted; }

private:
  TVekStore* fStore = nullptr;
  std::string fTransaction, fConfirmation;
  TVekExecuteOptions fOptions;
  TExecuteDoneEvent fOnExecuted;
};
