// TfmMain's handlers of the desktop manager's events: a closed window's layout kept under its full
// layout code, and a copied candle chart bound to the candles it shares with its original.
#include "platform/xml/zrXML.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/wdMDI.h"

void TfmMain::BindDesktopEvents() {
  TMDIManager* desktop = DesktopManager();
  if (!desktop) return;
  desktop->StoreOnFrameClose = [this](const IRef<IXmlNode>& Node, TfrBaseChild* Child) {
    DoStoreDataOnFrameClose(Node, Child);
  };
  desktop->OnAfterChildCopy = [this](TfrBaseChild* Child) { DoAfterFrameCopy(Child); };
  Logger().Send(LOG_LEVEL_INFO, "MDIManager prepare Events: StoreOnFrameClose, OnAfterChildCopy");
}

void TfmMain::DoStoreDataOnFrameClose(const IRef<IXmlNode>& Node, TfrBaseChild* Child) {
  // the window's layout wrote its short code; it is found again by the full one
  if (Node && Child) Node->SetAttr("Code", Child->LayoutCode());
}

void TfmMain::DoAfterFrameCopy(TfrBaseChild* Child) {
  auto* chart = dynamic_cast<TfrBaseHLOCChart*>(Child);
  if (!chart) return;
  // the candles are the original's, loaded already: nothing will report them to the copy
  chart->BordersLoaded();
  chart->ResourceUpdated(true);
}
