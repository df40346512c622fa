// The terminal's main window and its export module: built tables become sources, saved exports get
// their tables again through the context action that opened them.
#include "base/wdXmlUtils.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/sources/ngAVKResources.h"

void ConnectMainRTDE(TfmMain& Main, TMainSources&) {
  TRTDETerminalLinks links;
  links.Acquire = [&Main](const std::string& Code, const IRef<IXmlElement>& Initiator) -> TAVKTableResource* {
    // the action prepares the context; the resource is acquired without a window
    TBroardcastManager* brd = Main.BroadcastManager();
    TVekContextAction* action = brd ? brd->FindContextAction(&Main, Code) : nullptr;
    IRef<IVekContext> context = action ? action->Prepare() : IRef<IVekContext>();
    if (!context) return nullptr;
    LoadParams(IRef<IXmlNode>(Initiator.get()), "Params", context->GetParams());
    // the resource wrote every parameter as text ("Name", "Value"), the storable ones and the rest
    if (IRef<IXmlElement> params = Initiator->SelectChild("Params"))
      if (IRef<IXmlNodeList> list = params->SelectChildren("Param"))
        for (int i = 0; i < list->Count(); ++i)
          if (IRef<IXmlElement> e = list->Element(i);
              e && !e->GetAttr("Name").empty() && e->HasAttribute("Value")) {
            TVekParams* target = context->GetParams();
            const Variant old = target->IndexOf(e->GetAttr("Name")) >= 0
                                    ? target->Need(e->GetAttr("Name"))->Value()
                                    : Variant();
            Variant value(e->GetAttr("Value"));
            // numbers stay numbers where the action has them so
            if (VarIsNumeric(old)) value = Variant(int64_t(StrToInt64Def(e->GetAttr("Value"), 0)));
            target->Put(e->GetAttr("Name"), value);
          }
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
