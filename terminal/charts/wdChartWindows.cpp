/*
 * Registers the chart window's factory and code, and fills a "Chart" action with the parameters
 * and colour entries it starts from. Both halves use the name "Chart": the code registered for the
 * candle window and the name set on the action.
 */
#include "terminal/charts/wdChartWindows.h"

#include "controls/style/VornaStyle.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekParams.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"

void RegisterChartWindows() {
  const TChildClass& factory = TfrBaseChart::Class();
  TfrBaseChild::RegisterFactory(&factory);
  factory.RegisterChild("Chart", &TfrBaseHLOCChart::Class());
  RegisterVolumeIndicator();
}

void SetupChartAction(TVekChartAction& Action) {
  Action.SetName("Chart");
  Action.SetCaption("Chart");
  Action.SetImageIndex(55);
  TVekParams& p = Action.Params();
  // Starting from an empty list, here and for the colours below, lets an action be set up again
  // without doubling its entries.
  p.Clear();
  p.Add("MARKETID", "-1");
  TVekParam* group = p.Add("BGROUPID", "0");
  TVekParamOptions o = group->Options();
  // The option is added to those the parameter already has, so its other options stay.
  o.Include(poCriteria);
  group->SetOptions(o);
  p.Add("BOARDID", "%BOARDID");
  p.Add("SECCODE", "%SECID");
  p.Add("DECIMALS", "%DECIMALS")->SetVisible(false);
  p.Add("TIMESTEP", "-1")->SetVisible(false);
  p.Add("DEFSTEP", Variant())->SetVisible(false);
  TVekParam* traded = p.Add("TRADED", Variant(true));
  traded->SetVisible(false);
  traded->SetEnabled(false);
  struct TEntry {
    const char* Name;
    TColor Color;
    bool Fore;
  };
  const TEntry entries[] = {{"Line", clSilver, true}, {"Rise", 3201192, false}, {"Fall", 3158256, false}};
  Action.Colors().Clear();
  // Each entry marks one colour as specified: the fore colour for Line, the back colour for Rise
  // and Fall.
  for (const TEntry& e : entries) {
    TVornaColors* c = Action.Colors().Add();
    c->SetName(e.Name);
    if (e.Fore) {
      c->SetForeColor(e.Color);
      c->SetSpecified(Bit(vcvForeColor));
    } else {
      c->SetBackColor(e.Color);
      c->SetSpecified(Bit(vcvBackColor));
    }
  }
}
