// The terminal's main window and its export module: built tables become sources, saved exports get
// their tables again through the context action that opened them.
#include "base/wdXmlUtils.h"
#include "grid/action/VekAction.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/sources/ngAVKResources.h"

void ConnectMainRTDE(TfmMain& Main, TMainSources& Sources) {
  auto built = std::move(Sources.Resources().OnResourceBuilt);
  Sources.Resources().OnResourceBuilt = [&Main, built](TAVKTableResource* r) {
    if (built) built(r);
    RTDEResourceBuilt(Main.RTDEModule(), r);
  };
  TRTDETerminalLinks links;
  links.Acquire = [&Main](const std::string& Code, const IRef<IXmlElement>& Initiator) -> TAVKTableResource* {
    // the action prepares the context; the resource is acquired without a window
    TBroardcastManager* brd = Main.BroadcastManager();
    TVekContextAction* action = brd ? brd->FindContextAction(&Main, Code) : nullptr;
    IRef<IVekContext> context = action ? action->Prepare() : IRef<IVekContext>();
    if (!context) return nullptr;
    LoadParams(IRef<IXmlNode>(Initiator.get()), "Params", context->GetParams());
    auto* browse = dynamic_cast<IVekBrowseContext*>(context.get());
    TMainSources* sources = Main.Sources(); // gone with the window
    if (!sources) return nullptr;
    TAVKResources& r = sources->Resources();
    if (Code == "Secs") return r.AcquireSecs(nullptr, browse, nullptr);
    if (Code == "AllTrades" || Code == "SecTrades") return r.AcquireTrades(nullptr, browse);
    if (Code == "Quotes") return sources->Manager().AcquireQuotes(nullptr, context.get());
    if (Code == "Turnover") return r.AcquireTurnover(nullptr, browse);
    return nullptr;
  };
  links.UpdateResource = [&Main](TAVKTableResource* r) {
    if (TMainSources* s = Main.Sources()) s->Manager().UpdateResource(r);
  };
  SetRTDETerminalLinks(Main.RTDEModule(), std::move(links));
}
