#pragma once
// TfrBaseDisplay: the base of every data window. It holds what table and chart windows share: the
// caption marks of a delayed or forbidden resource, the parameter text of captions, parameter copies,
// the row filters of the window's view, the drop of a security, the templates submenu, the URL bar,
// the layout hooks and the desktop's preview picture.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/controls/MDI.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekFilter.h"
#include "platform/rtl/Exception.h"
#include "terminal/shell/wdBaseChildFrame.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/windows/ngResourceConsumer.h"
#include "terminal/windows/wdSecurityDrag.h"

class QMenu;
class QAction;
class QStatusBar;
class QMimeData;
class TVekView;
class TVekRecord;
class TdlgDisplaySetup;

// The setup dialog class of a window kind: makes the dialog, owned by the caller.
using TDisplaySetupClass = TdlgDisplaySetup* (*)(QWidget* Owner);

enum TPopupPart { ppActions, ppTemplates, ppFilters, ppScale };
using TPopupParts = uint8_t;
constexpr TPopupParts PopupPart(TPopupPart p) { return TPopupParts(1u << p); }

class TfrBaseDisplay : public TfrBaseChild, public virtual IVekDisplay, public IMDIChildPreview, public virtual IResourceConsumer {
public:
  explicit TfrBaseDisplay(QWidget* owner);
  ~TfrBaseDisplay() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  // ---- form
  QMenu* ContentMenu;
  QMenu* TemplatesMenu;
  QAction* siTemplates;
  QAction* TemplatesSave;
  QAction* TemplatesSetup;

  // ---- overridden and virtual operations
  void FrameSetup() override;
  void Display() override;
  void RequestUpdate() override;
  virtual bool AcceptableDragDropFilter(TfrBaseDisplay*, TCustomFilter*) { return true; }
  virtual void UpdatePopupMenu(TPopupParts Parts);
  virtual void LoadTemplate(const IRef<IXmlNode>&) {}
  virtual void SaveTemplate(const IRef<IXmlNode>&) {}
  virtual void ParamLoaded(TVekParam*, bool&) {}
  uint64_t GetMethods() override { return 0; }
  // the accept handler of the window's view: every active row filter matches
  virtual void ApplyFilter(TVekView* View, TVekRecord* Row, bool& Accept);
  virtual void FixUserFilter() {}
  virtual void UpdateFilter(bool Rebuild) { UpdateCaption(Rebuild); }
  // the delayed and access-denied marks in front of what the descendant appends
  virtual std::string FormatCaption(bool Rebuild);
  virtual std::string BoardName();
  void ResourceSwitched() override {}
  void SetForbidden(bool Value) override;
  void SetDelayed(bool Value) override;
  std::string ConsumerCaption() override { return Caption(); }
  void SetLastUrl(const std::string& Url) override;
  void ClosedByResource() override;
  std::string LayoutCode() override { return TfrBaseChild::LayoutCode(); }
  void CopyParams(TVekParams* Target) override;
  void FillParams(TVekParams* Target) override;
  void DrawPreview(TCanvas& Canvas, const TRect& Source, const TRect& Target) override;
  // The property-sheet hooks of the setup dialog: a window kind adds pages of its own.
  virtual void MakePropertySheets(IVornaPropertySheets*) {}
  virtual void DropPropertySheets() {}
  virtual void InitPropertySheets() {}
  virtual void SavePropertySheets() {}
  virtual bool CanSwitchFromSheet(QWidget*) { return true; }
  // The window's setup dialog; null: the window has none.
  virtual TDisplaySetupClass GetSetupClass() { return nullptr; }
  // After a drop: asks the sources for the resource of the changed context; raises on failure.
  virtual void SwitchResource() {}

  // ---- operations
  void UpdateCaption(bool Rebuild);
  bool Delayed() const { return fResourceDelayed; }
  bool Forbidden() const { return fResourceForbidden; }
  static std::string DisplayParams(TVekTable* Table, TVekParams* Params);
  // a compiled filter over the table, kept in the filter list, or null when it tests nothing
  std::unique_ptr<TParamsFilter> CreateFilter(TVekTable* Table, TVekParams* Params);
  void ModifyFilter(std::unique_ptr<TParamsFilter>& Filter, TVekTable* Table, TVekParams* Params, bool Enable);
  const std::vector<TParamsFilter*>& Filters() const { return fFilters; }
  virtual bool CtxActionShown(QAction*) { return true; }
  static std::string ItemDisplayName(const std::string& Name);
  std::string SecName(ITableResource* Resource);
  static std::vector<TfrBaseDisplay*> EnumerateFrames(const std::string& Code);
  // Copies of Source's enabled parameters appended to Target.
  static void AppendEnabled(const TVekParams* Source, TVekParams* Target);
  // Work inside Target's update bracket, closed also on error.
  template <class F> static void InParamsUpdate(TVekParams* Target, F&& Work) {
    Target->BeginUpdate();
    try {
      Work();
    } catch (...) {
      Target->EndUpdate();
      throw;
    }
    Target->EndUpdate();
  }
  static void UpdateAllPopups(const std::string& Code, TPopupParts Parts);
  const IRef<IXmlNode>& LayoutNode() const { return fLayoutNode; }

  // ---- templates submenu
  void TemplateClick(const std::string& Name);
  void TemplatesSaveClick();
  void TemplatesSetupClick();
  // The display templates dialog (save or setup mode; SetupDisplayTemplates unless replaced); answers
  // whether something changed.
  static std::function<bool(TfrBaseDisplay* Window, bool Save)> TemplatesDialog;

  // ---- dropping a security
  // "Quotes", "SecTrades", "HistByPeriod" and "Chart" unless the market ignores them; nothing else.
  static bool DropRuleAccepts(const std::string& Code, TIgnoreActions Ignore);
  // The display a widget belongs to: the first up its parents that is one.
  static IVekDisplay* FindDisplay(QObject* Control);
  bool FrameDragOver(QObject* Sender, QObject* Source, const QMimeData* Mime);
  // Puts the security into the context and switches the resource; a failure leaves the window as it was.
  bool FrameDragDrop(QObject* Sender, QObject* Source, const QMimeData* Mime);

  // ---- URL bar
  static std::string ServiceUrl(const std::string& Host, int Port, const std::string& Path);
  QStatusBar* UrlBar() const { return fUrlBar; }
  void UrlBarDblClick();

protected:
  // Table windows of the information service and chart windows call it from their constructor; the bar
  // exists only under the switch "urlbar" (or when Force).
  void CreateUrlBar(bool Force = false);
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* e) override;
  // Ctrl+Z: maximise or restore, when the frame has the button
  bool FrameKeyDown(QKeyEvent* e);
  std::vector<TParamsFilter*> fFilters;
  bool fResourceForbidden = false;
  bool fResourceDelayed = false;
  QStatusBar* fUrlBar = nullptr;
  IRef<IXmlNode> fLayoutNode;
  std::vector<QAction*> fTemplateItems;
};

// A parameter's or cell's value as text; empty for Null and for what has no text.
std::string ParamText(const Variant& Value);

// A window's opening aborted: the desktop drops the window and shows nothing more.
QB_DECLARE_EXCEPTION(EDisplayAborted, Exception)
