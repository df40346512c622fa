/*
 * Keeps message texts by name in a shared table seeded with English defaults, and resolves the
 * number and gender groups written inside such texts. TranslateConst looks a key up in the shared
 * table and hands its English text to the translator as the fallback. Pluralize and Genderize take
 * a string directly and never touch the table; both run the same scanner, which finds one group
 * and lets a callback pick the form. Placeholders such as %d pass through that step unchanged, so
 * filling them in is left to the caller.
 */
#include "terminal/foundation/wdConsts.h"

#include <cstdlib>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

// The keys in table order with their English texts.
const std::pair<const char*, const char*> DefaultTexts[] = {
    {"AllExchanges", "*All"},
    {"RetryLater", "Please try again later."},
    {"TimeUndefined", "undefined"},
    {"TimeCurrent", "current"},
    {"TimeUnconfirmed", "unconfirmed"},
    {"ValueSetBrokerRefs", "Broker references"},
    {"ValueSetMatchRefs", "Match references"},
    {"ValueSetCpTrdAccs", "Counterparty trade accounts"},
    {"ValueSetCheckFailed", "Value set check failed: %s"},
    {"ConfirmOrder", "Do you really want to send the order?"},
    {"ConfirmWdOrder", "Do you really want to withdraw the order?"},
    {"ConfirmWdOrders", "Do you really want to withdraw %d %[order;orders]?"},
    {"ConfirmWdOrdersPkt", "Do you really want to withdraw the orders of the packet?"},
    {"ConfirmWdSecOrders", "Do you really want to withdraw all orders of the security?"},
    {"ConfirmWdOwnOrders", "Do you really want to withdraw all your orders?"},
    {"ConfirmWdAllOrders", "Do you really want to withdraw all orders?"},
    {"ConfirmSendMessage", "send message to %d %[firm;firms]"},
    {"ConfirmSetLimit1", "Do you really want to set the limit?"},
    {"ConfirmSetLimit2", "Do you really want to set %d %[limit;limits]?"},
    {"PktOrders", "Orders packet"},
    {"PktMessages", "Messages packet"},
    {"PktSetLimit1", "Limits packet"},
    {"TooManyWdOrdersPktM", "Not more than %d %[order;orders] can be withdrawn at once"},
    {"TooManyWdOrdersPktT", "Too many orders to withdraw"},
    {"EmptyWdOrdersPkt", "There are no orders to withdraw"},
    {"ConfirmTimeResetPkt", "delete %d time %[event;events]"},
    {"OtherWindows", "&Other Windows..."},
    {"AcceptPacketError", "Packet cannot be accepted"},
    {"AcceptPacketMissing", "Packet file is missing"},
    {"AcceptPacketMismatch", "Packet does not match the table"},
    {"AcceptPacketErrState", "Packet is in an error state"},
    {"AcceptPacketWrnSec", "Packet contains unknown securities"},
    {"AcceptPacketWrnSecHint", "Check the securities of the packet and try again."},
    {"AcceptPacketBadIn0", "Packet line %d is invalid"},
    {"AcceptPacketBadIn1", "Packet line %d: invalid field %s"},
    {"AcceptPacketBadIn2", "Packet line %d: invalid value %s of field %s"},
    {"AcceptPacketBadType", "Packet type is not supported"},
    {"AcceptPacketClearQ", "Clear the order packet?"},
    {"AcceptPacketClearT", "Order packet already contains %d %[order;orders]."},
    {"AcceptOrderDonePkt", "%d %[order;orders] added to packet"},
    {"AcceptOrderDoneFile", "%d %[order;orders] saved to file"},
    {"AcceptOrderMissW", "Order is missing"},
    {"AcceptOrderMissT", "The order was not found"},
    {"AcceptOrderBadQtyW", "Invalid quantity"},
    {"AcceptOrderBadQtyT", "The quantity of the order is invalid"},
    {"AcceptNoOrder", "No order to accept"},
    {"SaveToPacketError", "Order cannot be saved to the packet"},
    {"SaveToOrderBadQtyW", "Invalid quantity of the saved order"},
    {"SaveToPacketClearQ", "Clear the packet before saving?"},
    {"AcceptOrderUnsuitW", "Order does not suit the packet"},
    {"SaveToOrderUnsuitW", "Saved order does not suit the packet"},
    {"RateDate", "Rate date"},
    {"TradeSessionDate", "Trade session date"},
    {"ShowLogButton", "Show &log"},
    {"PwdChangeNow", "Change password now"},
    {"PwdChangeLater", "Change password later"},
    {"ValueSetsActivated", "Value sets activated"},
    {"ValueSetsInfo", "Value sets information"},
    {"NoBoardsError", "No boards available"},
    {"NoBoardsText", "The market has no boards available to you."},
    {"WindowPerSheetLimit", "No more than %d windows per sheet allowed"},
    {"WindowPerAppLimit", "No more than %d windows per application allowed"},
    {"WindowsLimitHint", "Close unnecessary windows or move them to another sheets and try again."},
    {"WindowMoveError", "Window can't be moved to specified sheet"},
    {"LoadTableError", "Table %s cannot be loaded"},
    {"SecNotFoundError", "Security %s not found"},
    {"ChartAsTextFailed", "Chart cannot be copied as text"},
    {"SecInfoHide", "Hide"},
    {"SecInfoLast", "Last"},
    {"SecInfoWaPrice", "Weighted average price"},
    {"SecInfoDepthT", "Depth"},
    {"SecInfoVolume", "Volume"},
    {"SecInfoNumOrders", "Number of orders"},
    {"SecInfoOrders", "Orders"},
    {"SecInfoChange", "Change"},
    {"SecInfoChangePercent", "Change, %"},
    {"SecInfoToPrevWA", "To previous weighted average"},
    {"SecInfoToPrevWAPct", "To previous weighted average, %"},
    {"SecInfoToPrevStl", "To previous settlement"},
    {"SecInfoLCurPrice", "Current price"},
    {"LoadingLayout", "Loading layout..."},
    {"LoadDefaultDesktop", "Choose default desktop layout"},
    {"InvalidDesktopFile", "Invalid desktop file format"},
    {"InvalidLayoutMarket", "Layout refers to an unknown market"},
    {"SkipLayoutLoading", "Skip layout loading"},
    {"IncompatibleLayout", "Layout is not compatible with this version"},
    {"ReservedCtrlW", "Hot key already used for column width adjusting"},
    {"CantLocateSecMsg", "Cannot locate the security"},
    {"CantLocateSecText", "Security %s was not found in the table."},
    {"EntryStatusCaption", "Entry status"},
    {"EntryStatusDescrip", "Entry status description"},
    {"TableLowMemCaption", "Low memory"},
    {"TableLowMemDescrip", "There is not enough memory for table %s."},
    {"TableOverflowCaption", "Table overflow"},
    {"TableOverflowDescrip", "Table %s has too many rows."},
    {"NoPurgedOrdersM", "No purged orders"},
    {"NoPurgedOrdersT", "There are no purged orders to show."},
    {"NeedSameEventTime", "Events must have the same time"},
    {"DemoMode", " [DEMO]"},
    {"OfflineMode", " [offline mode]"},
    {"TestData", " [test data]"},
    {"ProdData", " [production]"},
    {"SnapshotAlreadyExist", "Snapshot already exists"},
    {"SnapshotSaved", "Snapshot saved"},
    {"InvalidSnapshotPath", "Invalid snapshot path"},
    {"RendererLotSize", "Lot size"},
    {"RendererPreciseQty", "Precise quantity"},
    {"WebViewInitializing", "Initializing web view..."},
    {"WebViewInitError", "Web view cannot be initialized"},
};

// Resolves the first group opened by '%' Open, closed by Close, with up to MaxForms forms.
template <class Choose>
std::string ResolveGroup(const std::string& Text, char Open, char Close, size_t MaxForms, const char* Folded,
                         Choose choose) {
  // True from the opening marker until the closing character; outside a group, ";" and the closing
  // character are ordinary text.
  bool open = false;
  size_t start = 0;
  std::vector<std::string> forms;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    // The bound check makes a "%" at the very end plain text. In "%d %[order;orders]" the first
    // "%" is followed by "d", so it is passed over and the group starts at index 3.
    if (c == '%' && i + 1 < Text.size() && Text[i + 1] == Open) {
      // Only a second opener of the same bracket kind counts as nesting. The error text carries
      // the whole string, which helps to find the faulty message.
      if (open) throw Exception(Format(Folded, {Text}));
      open = true;
      start = i;
      // Starting with one empty form keeps forms.back() valid and guarantees that the callback
      // gets at least one form, even for an empty group.
      forms.assign(1, std::string());
      // Steps over the bracket so that it does not become part of the first form.
      ++i;
      continue;
    }
    if (!open) continue;
    // Once MaxForms is reached, a further ";" is kept as text: with a limit of 3, "a;b;c;d" gives
    // "a", "b" and "c;d".
    if (c == ';' && forms.size() < MaxForms) {
      forms.emplace_back();
    } else if (c == Close) {
      // Scanning ends at the first closed group. The tail is copied unread, so a later group stays
      // in place for another call, and nesting there is not noticed until that call.
      return Text.substr(0, start) + choose(forms) + Text.substr(i + 1);
    } else {
      forms.back() += c;
    }
  }
  // Reached when the text has no group or its group is never closed; either way the text comes
  // back unchanged.
  return Text;
}

} // namespace

TConsts::TConsts(std::string aSection) : fSection(std::move(aSection)) {}

TConsts& TConsts::Instance() {
  // The initializer runs once, on the first call, even if several threads arrive together. Every
  // caller then gets the same object, so a later SetValue on it changes the default text for all
  // of them.
  static std::unique_ptr<TConsts> instance = [] {
    auto c = std::make_unique<TConsts>("Consts");
    // Going through SetValue keeps names unique: a key listed twice would end up with its last
    // text, not with two entries.
    for (const auto& [name, text] : DefaultTexts)
      c->SetValue(name, text);
    return c;
  }();
  return *instance;
}

int TConsts::IndexOf(const std::string& Name) const {
  // A linear search in insertion order, which is also the order that Names(Index) exposes. The -1
  // for an unknown name must be checked before it is used as an index, as both callers do.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameText(fItems[i].first, Name)) return int(i);
  return -1;
}

// An existing entry keeps its position and the spelling of its name; only the text is replaced.
// New names go to the end, so indexes already handed out stay valid.
void TConsts::SetValue(const std::string& Name, const std::string& Value) {
  int i = IndexOf(Name);
  if (i < 0)
    fItems.emplace_back(Name, Value);
  else
    fItems[size_t(i)].second = Value;
}

std::string TConsts::Values(const std::string& Name) const {
  int i = IndexOf(Name);
  return i < 0 ? std::string() : fItems[size_t(i)].second;
}

std::string TConsts::GetValue(const std::string& Name) const {
  // The name is passed on in the caller's spelling, not the stored one, so the table ignores case
  // here but the translator receives exactly what was asked for. An unknown key is still sent,
  // with an empty default.
  return Translator().Translate(fSection, Name, Values(Name));
}

std::string TranslateConst(const std::string& Name) {
  return TConsts::Instance().GetValue(Name);
}

std::string Pluralize(const std::string& Text, int Number) {
  // For "%d %[order;orders]" and 5 the result is "%d orders": the number only selects the form and
  // is not written into the text.
  return ResolveGroup(Text, '[', ']', 3, "Cannot pluralize folded string %s", [&](const std::vector<std::string>& f) {
    if (f.size() == 1) return f[0];
    // Two forms mean singular and plural: 1 picks the first, 5 and 11 the second.
    if (f.size() == 2) return (Number % 10 == 1 && Number != 11) ? f[0] : f[1];
    // Widened to 64 bits before taking the absolute value, because the lowest int has no positive
    // counterpart in 32 bits. Negative numbers thus choose the same form as positive ones in the
    // three-form case.
    const int64_t n = std::llabs(int64_t(Number));
    // Must come before the last-digit tests, since 11 to 14 would otherwise match them: 11 and 112
    // take the third form, while 21 takes the first and 22 the second. Whatever passes all the
    // tests, such as 5 or 20, ends in the third form too.
    if (n == 0 || (n % 100 >= 10 && n % 100 <= 14)) return f[2];
    if (n % 10 == 1) return f[0];
    if (n % 10 >= 2 && n % 10 <= 4) return f[1];
    return f[2];
  });
}

std::string Pluralize(const std::string& Text, const std::vector<int>& Numbers) {
  std::string s = Text;
  // Each pass removes the leftmost group left, so the numbers pair with groups from left to right.
  // Surplus numbers change nothing, and surplus groups stay unresolved in the result.
  for (int n : Numbers)
    s = Pluralize(s, n);
  return s;
}

std::string Pluralize(const std::string& Text, std::initializer_list<int> Numbers) {
  // The explicit vector selects the other overload; passing the initializer list straight on would
  // call this function again without end.
  return Pluralize(Text, std::vector<int>(Numbers));
}

std::string Genderize(const std::string& Text, TWordGender Gender) {
  return ResolveGroup(Text, '(', ')', 4, "Cannot genderize folded string %s", [&](const std::vector<std::string>& f) {
    // The enum value is the index of the form, so the order of TWordGender must match the order in
    // the texts. With two forms, wgNeutral (2) is out of range and falls back to the first.
    return size_t(Gender) < f.size() ? f[size_t(Gender)] : f[0];
  });
}
