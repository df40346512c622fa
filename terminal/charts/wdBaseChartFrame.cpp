/*
 * Runs a chart window around its chart control, whose key, paint and step events the constructor
 * routes to the frame's methods. A switch by the user goes through SwitchScale, which marks it and
 * sets the step; the control's change event then refreshes the menu and calls the TimeStepChanged
 * hook. A new context passes through Dismiss and Prepare, and templates are saved and loaded
 * against the defaults taken at construction. The paint handler creates and drops the busy
 * spinner, depending on the candles in the chart and the state of fRes, which the frame does not
 * own.
 */
#include "terminal/charts/wdBaseChartFrame.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/wdXmlUtils.h"
#include "controls/controls/MDI.h"
#include "controls/draw/zrDrawing.h"
#include "controls/style/VornaStyle.h"
#include "platform/vcl/Graphics.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdBaseChartFrame.Keys.h"
#include "terminal/charts/wdBaseChartFrame.ScaleMenu.h"
#include "terminal/charts/wdCandleSource.h"
#include "terminal/charts/wdChartSetupDialog.h"
#include "terminal/charts/wdChartsModule.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/windows/wdAnimationModule.h"
#include "terminal/windows/wdDisplaySetupDialog.h"

// All chart windows share these two hooks, which start empty, so they are tested before each call.
std::function<TVornaCustomScheme*()> TfrBaseChart::ChartScheme;
std::function<void(TfrBaseChart*)> TfrBaseChart::UpdateChartActions;

namespace {

QAction* MenuItem(QMenu* Menu, const char* Name, const std::string& Caption) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  return a;
}

QAction* Separator(QMenu* Menu, const char* Name) {
  QAction* a = Menu->addSeparator();
  a->setObjectName(Name);
  return a;
}

// Starts the fade-in's timer again when the chart shows: a hidden chart paints nothing, so its timer rests.
class TShowResumesFade : public QObject {
public:
  // The chart is the parent, so Qt deletes this filter with it and nobody has to keep the pointer.
  TShowResumesFade(TCustomTimeBandChart* Chart, QTimer* Timer)
      : QObject(Chart), fChart(Chart), fTimer(Timer) {
    Chart->installEventFilter(this);
  }
  // Returning false lets the chart handle the event as usual. TransformTimerTick stops the timer
  // on a hidden chart, so without this restart an unfinished fade would stand still.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fChart && e->type() == QEvent::Show && fChart->Animating()) fTimer->start();
    return false;
  }

private:
  TCustomTimeBandChart* fChart;
  QTimer* fTimer;
};

IRef<IXmlElement> AsElement(const IRef<IXmlNode>& Node) {
  // A node that is not an element, or a null one, gives an empty reference.
  return IRef<IXmlElement>(dynamic_cast<IXmlElement*>(Node.get()));
}

// Saving passes Create to make a missing child; loading only looks, so an empty reference tells it
// that the template lacks the part.
IRef<IXmlElement> Child(const IRef<IXmlNode>& Node, const char* Name, bool Create) {
  if (!Node) return {};
  return Create ? Node->EnsureChild(Name) : Node->SelectChild(Name);
}

} // namespace

const TChildClass& TfrBaseChart::Class() {
  static const TChildClass cls("TfrBaseChart", &TfrBaseDisplay::Class(), nullptr,
                               {"Chart", TChildBehaviour{cbContextRequired, cbDuplicatable}, nullptr});
  return cls;
}

TfrBaseChart::TfrBaseChart(QWidget* owner) : TfrBaseDisplay(owner) {
  Logger().Send(LOG_LEVEL_TRACE, "TfrBaseChart.Create");
  setObjectName("frBaseChart");
  // the chart fills the frame above the data window's URL bar
  auto* layout = static_cast<QVBoxLayout*>(this->layout());

  Chart = new TTimeBandChart(this);
  Chart->setObjectName("Chart");
  SetupChartForm(*Chart);
  // Index 0 puts the chart above what the base class laid out, and stretch 1 gives it the spare
  // height. The cast above is unchecked, so the base layout must stay a QVBoxLayout.
  layout->insertWidget(0, Chart, 1);
  Chart->setFocusPolicy(Qt::StrongFocus);
  Chart->setProperty("HelpContext", 30010);
  setProperty("HelpContext", 30010);
  Chart->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Chart, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ContentMenu->popup(Chart->mapToGlobal(p)); });
  // The key comes by reference because the handler reports a consumed key by setting it to 0.
  Chart->OnKeyDown = [this](TCustomTimeBandChart*, int& key, Qt::KeyboardModifiers shift) {
    ChartKeyDownHandler(key, shift);
  };
  Chart->OnAfterPaint = [this](TCustomTimeBandChart*, TZRCustomCanvas& canvas, const TRect& rect) {
    ChartAfterPaint(canvas, rect);
  };
  Chart->OnTimeStepChange = [this](TCustomTimeBandChart*) { ChartTimeStepChange(); };

  // the drawing tools: hidden, nothing shows them
  Dock = new QWidget(this);
  Dock->setObjectName("Dock");
  Dock->hide();
  auto* dockLayout = new QVBoxLayout(Dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  Toolbar = new QToolBar(Dock);
  Toolbar->setObjectName("Toolbar");
  Toolbar->setWindowTitle("Toolbar");
  Toolbar->setOrientation(Qt::Vertical);
  Toolbar->setFloatable(false);
  Toolbar->setAllowedAreas(Qt::LeftToolBarArea | Qt::RightToolBarArea);
  dockLayout->addWidget(Toolbar);
  ToolGroup = new QActionGroup(this);
  ToolGroup->setExclusive(true);
  // Each tool keeps its image number as action data and joins the exclusive group, so checking one
  // unchecks the others.
  auto tool = [this](const char* name, int image, bool visible) {
    QAction* a = Toolbar->addAction(name);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setVisible(visible);
    a->setData(image);
    ToolGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { ToolClick(a); });
    return a;
  };
  tiDisabled = tool("tiDisabled", 0, true);
  tiSelect = tool("tiSelect", 1, false);
  tiErase = tool("tiErase", 2, false);
  tiSimple = tool("tiSimple", 3, true);
  tiLine = tool("tiLine", 4, true);
  tiHLine = tool("tiHLine", 5, true);
  tiEdit = tool("tiEdit", 7, false);
  // Checking an action from code does not emit triggered, so ToolClick does not run here.
  tiDisabled->setChecked(true);
  ColorPalette = Toolbar->addAction("ColorPalette");
  ColorPalette->setObjectName("ColorPalette");
  ColorPalette->setData(QVariant::fromValue(int(clBlue)));
  // one column of five rows: the colour and its caption
  QVariantList colorSet;
  const std::pair<TColor, const char*> rows[] = {
      {clRed, "Red"}, {clGreen, "Green"}, {clBlue, "Blue"}, {clBlack, "Black"}, {clYellow, "Yellow"}};
  for (const auto& [color, caption] : rows)
    colorSet.push_back(QVariantList{int(color), QString::fromUtf8(caption)});
  ColorPalette->setProperty("ColorSet", colorSet);
  // tiBrowse stays out of ToolGroup, so toggling it leaves the chosen tool checked.
  tiBrowse = Toolbar->addAction("tiBrowse");
  tiBrowse->setObjectName("tiBrowse");
  tiBrowse->setCheckable(true);
  tiBrowse->setData(8);

  miCtxSep1 = Separator(ContentMenu, "miCtxSep1");
  ScaleMenu = ContentMenu->addMenu(
      QString::fromUtf8(Translator().Translate("TfrBaseChart", "ScaleMenu.Caption", "Interval")));
  ScaleMenu->setObjectName("ScaleMenu");
  ScaleMenu->menuAction()->setObjectName("ScaleMenu");
  IncreaseZoom =
      MenuItem(ContentMenu, "IncreaseZoom", Translator().Translate("ChartActions", "ZoomIn", "Zoom In"));
  DecreaseZoom =
      MenuItem(ContentMenu, "DecreaseZoom", Translator().Translate("ChartActions", "ZoomOut", "Zoom Out"));
  connect(IncreaseZoom, &QAction::triggered, this, [this] { ZoomIn(); });
  connect(DecreaseZoom, &QAction::triggered, this, [this] { ZoomOut(); });
  miCtxSep2 = Separator(ContentMenu, "miCtxSep2");
  miCopy = MenuItem(ContentMenu, "miCopy", Translator().Translate("BaseMain", "CopyObject", "&Copy"));
  connect(miCopy, &QAction::triggered, this, [this] { CopyToClipboard(false); });
  miCtxSep3 = Separator(ContentMenu, "miCtxSep3");
  ChartSetup = MenuItem(ContentMenu, "ChartSetup",
                        Translator().Translate("ChartActions", "ChartProperties", "&Properties..."));
  connect(ChartSetup, &QAction::triggered, this, [this] { Setup(); });
  connect(ContentMenu, &QMenu::aboutToShow, this, [this] { ContentMenuAboutToShow(); });

  TransformTimer = new QTimer(this);
  TransformTimer->setObjectName("TransformTimer");
  // The timer is only configured here; StartFadeIn starts it, as does the chart's show event
  // during an animation.
  TransformTimer->setInterval(2);
  connect(TransformTimer, &QTimer::timeout, this, [this] { TransformTimerTick(); });
  new TShowResumesFade(Chart, TransformTimer);

  // The snapshot must follow SetupChartForm and come before any template is loaded, or saved
  // differences would be measured against the wrong state.
  Defaults = TakeChartDefaults(*Chart);
  // During construction this runs this class's version, not a derived override. It needs both
  // ScaleMenu and Chart to exist.
  UpdatePopupMenu(PopupPart(ppScale));
}

// The chart is a child widget that Qt deletes after this body and the frame's own members are
// gone, so a late paint or step event must not reach the handlers.
TfrBaseChart::~TfrBaseChart() {
  Chart->OnAfterPaint = nullptr;
  Chart->OnTimeStepChange = nullptr;
  // A borrowed spinner belongs to the animation manager; release makes the reset below free
  // nothing.
  if (fAnimBorrowed) fAnim.release();
  fAnim.reset();
}

std::string TfrBaseChart::LayoutCode() {
  return fContext ? fContext->GetCode() : std::string();
}

void TfrBaseChart::FrameSetup() {
  TfrBaseDisplay::FrameSetup();
  if (Frame() && fContext) Frame()->SetImageIndex(fContext->GetImageIndex());
}

void TfrBaseChart::Display() {
  UpdateCaption(true);
  TfrBaseDisplay::Display();
}

void TfrBaseChart::SettingsChanged() {
  TfrBaseDisplay::SettingsChanged();
  UpdatePopupMenu(PopupPart(ppScale));
}

void TfrBaseChart::UpdatePopupMenu(TPopupParts Parts) {
  TfrBaseDisplay::UpdatePopupMenu(Parts);
  if (!(Parts & PopupPart(ppScale))) return;
  UpdateScaleMenu(*ScaleMenu, fScaleRange, Chart->TimeStep(), [this](TTimeStep s) { SwitchScale(s); });
  // Only items without an icon get one, so repeated refreshes do not draw them again.
  for (QAction* a : ScaleMenu->actions())
    if (a->icon().isNull()) a->setIcon(ScaleItemDrawImage(TTimeStep(a->data().toInt())));
}

void TfrBaseChart::SwitchScale(TTimeStep Step) {
  // a step already shown fires no change, and a mark left behind would be taken for the next switch
  if (Step == Chart->TimeStep()) return;
  // The mark goes up before the step changes, because the change event may run inside SetTimeStep
  // and TimeStepChanged would otherwise miss it.
  ChartTag = 1;
  Chart->SetTimeStep(Step);
}

// The range is stored first so that a change event sees the new one. If the current step drops
// out, the lowest allowed one replaces it: from step 1, a range of 3 and 5 moves to 3. This
// bypasses SwitchScale, so it leaves no user mark. An empty range keeps the step.
void TfrBaseChart::SetScaleRange(TTimeSteps Value) {
  if (Value == fScaleRange) return;
  fScaleRange = Value;
  UpdatePopupMenu(PopupPart(ppScale));
  TTimeStep lowest;
  if (Value && !InSteps(Value, Chart->TimeStep()) && LowestStep(Value, lowest)) Chart->SetTimeStep(lowest);
}

void TfrBaseChart::ChartTimeStepChange() {
  UpdatePopupMenu(PopupPart(ppScale));
  TimeStepChanged();
}

void TfrBaseChart::ChartKeyDownHandler(int& Key, Qt::KeyboardModifiers Shift) {
  // Z is offered to the frame's own keys first, as an event rebuilt from the key and modifiers; if
  // refused, it goes on to the chart keys.
  if (Key == Qt::Key_Z) {
    QKeyEvent e(QEvent::KeyPress, Key, Shift);
    if (FrameKeyDown(&e)) {
      Key = 0;
      return;
    }
  }
  if (ChartKeyDown(*Chart, Key, Shift, fScaleRange, [this](TTimeStep s) { SwitchScale(s); })) Key = 0;
}

// ---- context

IRef<IVekContext> TfrBaseChart::GetContext() {
  return IRef<IVekContext>(fContext.get());
}

// Null or a context of another kind is ignored, so clearing the context takes SetChartContext with
// null.
void TfrBaseChart::SetContext(IVekContext* Value) {
  if (auto* c = dynamic_cast<IVekChartContext*>(Value)) SetChartContext(c);
}

void TfrBaseChart::SetChartContext(IVekChartContext* Value) {
  if (Value == fContext.get()) return;
  // Dismiss runs while fContext still holds the old context, so an override can detach from it;
  // Prepare sees the new one. Setting the same context again does neither.
  Dismiss();
  fContext = Value;
  if (fContext) Prepare();
}

void TfrBaseChart::Prepare() {
  // The scheme goes in before the chart becomes the styler's target. Without the hook, or when it
  // returns null, the styler keeps the scheme it has.
  if (TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr) {
    if (ChartScheme)
      if (TVornaCustomScheme* scheme = ChartScheme()) styler->SetScheme(scheme);
    styler->SetTarget(Chart);
  }
  UpdatePopupMenu(Everything);
  // The context's help number replaces the constructor's 30010 on the frame; the chart keeps its
  // own.
  if (fContext) setProperty("HelpContext", fContext->GetHelpContext());
}

// ---- zoom, fixed scale, cross-hair

void TfrBaseChart::ZoomIn() {
  Chart->Zoom(zdLarger);
}
void TfrBaseChart::ZoomOut() {
  Chart->Zoom(zdSmaller);
}
bool TfrBaseChart::GetFixedScale() {
  return Chart->ScaleTouched();
}
void TfrBaseChart::SetFixedScale(bool Value) {
  Chart->SetScaleTouched(Value);
}
bool TfrBaseChart::GetCursorEnabled() {
  return Chart->HasOption(coShowCross);
}

void TfrBaseChart::SetCursorEnabled(bool Value) {
  TChartOptions o = Chart->Options();
  Chart->SetOptions(Value ? TChartOptions(o | ChartOption(coShowCross))
                          : TChartOptions(o & ~ChartOption(coShowCross)));
}

// The zoom items are refreshed each time the menu opens, since the item size can also change
// through keys or a template.
void TfrBaseChart::ContentMenuAboutToShow() {
  IncreaseZoom->setEnabled(Chart->ItemSize() < Chart->MaxItemSize());
  DecreaseZoom->setEnabled(Chart->ItemSize() > Chart->MinItemSize());
}

// ---- templates

void TfrBaseChart::DoLoadStyles(const IRef<IXmlElement>& Node) {
  TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr;
  if (!Node || !styler) return;
  // The reset keeps styles of the previous template from surviving where the new one says nothing.
  // Without a node or a styler the method returns earlier and nothing is touched.
  styler->Styles().Reset();
  LoadStyles(Node, &styler->Styles());
}

void TfrBaseChart::DoLoadOptions(const IRef<IXmlElement>& Node) {
  // A null node is passed on deliberately: it puts the options back to the defaults, whereas
  // missing styles are left alone.
  LoadChartOptions(Node, *Chart, Defaults, ValidOptions(), fScaleRange);
}

void TfrBaseChart::DoSaveOptions(const IRef<IXmlElement>& Node) {
  SaveChartOptions(Node, *Chart, Defaults, ValidOptions());
}

void TfrBaseChart::SaveTemplate(const IRef<IXmlNode>& Node) {
  // The order is base, styles, options, extras, and LoadTemplate follows the same one, so
  // DoLoadExtra runs when the options are already in place.
  TfrBaseDisplay::SaveTemplate(Node);
  if (IRef<IXmlElement> styles = Child(Node, "Styles", true))
    if (TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr)
      SaveStyles(styles, &styler->Styles());
  DoSaveOptions(Child(Node, "Options", true));
  DoSaveExtra(AsElement(Node));
}

void TfrBaseChart::LoadTemplate(const IRef<IXmlNode>& Node) {
  TfrBaseDisplay::LoadTemplate(Node);
  DoLoadStyles(Child(Node, "Styles", false));
  DoLoadOptions(Child(Node, "Options", false));
  DoLoadExtra(AsElement(Node));
}

// ---- setup, copies

void TfrBaseChart::Setup() {
  SetupDisplay(this, "Styles");
}

TDisplaySetupClass TfrBaseChart::GetSetupClass() {
  return &TdlgChartSetup::Create;
}

void TfrBaseChart::CopyToClipboard(bool) {
  // The copy is the same for either argument value. PaintToClipboard is up during the call, so
  // painting code can tell a copy from the screen.
  CopyChartToClipboard(*Chart, PaintToClipboard);
}

void TfrBaseChart::PaintToBitmap(TBitmap& Bitmap) {
  PaintChartToBitmap(*Chart, Bitmap, PaintToClipboard);
}

// ---- spinner, no data, switches

void TfrBaseChart::ChartAfterPaint(TZRCustomCanvas& Canvas, const TRect& Rect) {
  // Once candles are there the spinner goes; a borrowed one is released first so that the reset
  // does not delete the manager's object.
  if (Chart->ItemCount() > 0 && fAnim) {
    if (fAnimBorrowed) fAnim.release();
    fAnim.reset();
    fAnimBorrowed = false;
  }
  if (Chart->ItemCount() == 0 && !fAnim) {
    // Settled means the resource has loaded, is not updating and the chart is really empty, so no
    // spinner is created. A missing resource counts as still waiting.
    const bool settled = fRes && fRes->Loaded() && !fRes->Updating();
    if (!settled) {
      // The manager is asked before GetAnimationItem, so the answer concerns a spinner that was
      // already there and not the one fetched next.
      fAnimBorrowed = AnimationManager().AlreadyGot(Chart) != nullptr;
      fAnim.reset(AnimationManager().GetAnimationItem(Chart));
      if (fAnim) fAnim->StartSpinning(-1);
    }
  }
  if (fAnim)
    if (TCanvas* raw = Canvas.RawCanvas()) fAnim->Paint(*raw, Rect);
}

void TfrBaseChart::CandlesEmpty(TEmptyCandles Reason) {
  if (fAnim) fAnim->StopSpinning(true);
  Chart->SetEmptyText(CandlesEmptyText(Reason));
  // An empty range hides the interval submenu and leaves the step keys nothing to switch to. With
  // ecNoIntData the range stays, so the user can try another interval.
  if (Reason == ecNoIntervals || Reason == ecForbidden) SetScaleRange(0);
  if (UpdateChartActions) UpdateChartActions(this);
  UpdateCaption(true);
  Chart->InvalidateChart();
}

void TfrBaseChart::StartFadeIn() {
  // The animation must start before the timer, because a tick that finds the chart not animating
  // stops it.
  Chart->StartAnimation();
  TransformTimer->start();
}

void TfrBaseChart::TransformTimerTick() {
  // Each tick only asks for a repaint; the timer ends itself when the fade is over or the chart is
  // hidden.
  if (Chart->Animating() && Chart->isVisible())
    Chart->InvalidateChart();
  else
    TransformTimer->stop();
}

void TfrBaseChart::ClearChartData() {
  Chart->Fill(TTimePriceArray{});
}

void TfrBaseChart::ResourceSwitched() {
  // The waiting text replaces any earlier no-data text before the chart is emptied, so the empty
  // chart never shows the old reason.
  Chart->SetEmptyText(AwaitingDataText());
  ClearChartData();
  StartFadeIn();
  TfrBaseDisplay::ResourceSwitched();
  UpdateCaption(true);
  Display();
}

void TfrBaseChart::ClosedByResource() {
  TfrBaseDisplay::ClosedByResource();
  // The pointer is cleared after the base class has done its part; ChartAfterPaint reads it and
  // would otherwise use a closed resource.
  fRes = nullptr;
}

void TfrBaseChart::ToolClick(QAction* Item) {
  // The group has already moved the check mark when a click arrives, so an unchecked tiDisabled
  // means another tool was picked and editing starts.
  if (!tiDisabled->isChecked()) Chart->SetEditing(true);
  bool any = false;
  for (QAction* a : {tiErase, tiSimple, tiLine, tiHLine, tiEdit, tiDisabled})
    any = any || a->isChecked();
  // If none of the listed tools is checked, the clicked one is checked again.
  if (!any) Item->setChecked(true);
}
