/*
 * Turns calls on automation objects into DDE requests and the answers back into values. Get, Put,
 * Call and their object variants all go through Invoke, which writes the object id, member, kind
 * and arguments as JSON, sends that text as the item name of a synchronous request and parses the
 * JSON reply. An object in the reply becomes a TAutoObject sharing the same session, so the
 * conversation lasts as long as some object still holds it.
 */
#include "platform/dde/Automation.h"

#include <unistd.h>

#include "platform/dde/DDE.h"
#include "platform/json/SuperObject.h"
#include "platform/rtl/SysUtils.h"

uint32_t AutomationTimeout = 30000;

class TAutoSession {
public:
  TDdeClient Client;
};

namespace {

std::string ArgJson(const TAutoArg& a) {
  // Ids start at 0 and -1 marks a plain value; object 5 is written as {"obj":5}.
  if (a.Object >= 0) return "{\"obj\":" + std::to_string(a.Object) + "}";
  const Variant& v = a.Value;
  switch (v.VType()) {
  case varEmpty:
  case varNull:
    return "null";
  case varBoolean:
    return v.AsBoolean() ? "true" : "false";
  case varDouble:
  case varSingle:
  case varCurrency:
  case varDate:
    return TSuperObject::FromDouble(v.AsDouble())->AsJSon();
  case varString:
  case varUString:
  case varOleStr:
    return TSuperObject::FromString(v.AsString())->AsJSon(false, true);
  default:
    return std::to_string(v.AsInt64());
  }
}

Variant FromJson(const ISuperObject& o) {
  // A missing answer field gives an empty Variant, while a JSON null gives a Null one, so callers
  // can tell them apart.
  if (!o) return Variant();
  switch (o->DataType()) {
  case stNull:
    return Variant::MakeNull();
  case stBoolean:
    return Variant(o->AsBoolean());
  case stInt:
    return Variant(int64_t(o->AsInteger()));
  case stDouble:
  case stCurrency:
    return Variant(o->AsDouble());
  default:
    return Variant(o->AsString());
  }
}

TAutoObject Connect(const std::string& progId, std::shared_ptr<TAutoSession>& s) {
  s = std::make_shared<TAutoSession>();
  try {
    s->Client.Connect(progId, "Automation");
  } catch (const EDdeError&) {
    throw EOleSysError("Operation unavailable");
  }
  return {};
}

} // namespace

TAutoArg::TAutoArg(const TAutoObject& o) : Object(o.Empty() ? -1 : o.Id()) {}

// Get of "Count" on object 0 sends {"o":0,"m":"Count","k":"get","a":[]}. A non-null obj means the
// caller needs an object, so a plain value in the answer throws; with a null obj, an object in the
// answer is dropped and an empty Variant returned.
Variant TAutoObject::Invoke(const char* kind, const std::string& member, const std::vector<TAutoArg>& args,
                            int64_t* obj) const {
  if (!FSession) throw EOleSysError("Automation object is empty");
  std::string item = "{\"o\":" + std::to_string(FId) +
                     ",\"m\":" + TSuperObject::FromString(member)->AsJSon(false, true) + ",\"k\":\"" + kind +
                     "\",\"a\":[";
  for (size_t i = 0; i < args.size(); ++i)
    item += (i ? "," : "") + ArgJson(args[i]);
  item += "]}";
  TDdeClient& c = FSession->Client;
  if (!c.Active()) throw EOleSysError("The automation server disconnected");
  // Called for its effect: noticing a lost server can lead to a reconnect that replaces the
  // handle, so Conversation() is read again for the transaction.
  DdeConversationAlive(c.Conversation());
  TDdeManager& m = TDdeManager::Instance();
  HSZ h = m.CreateHandle(item);
  HDDEDATA data = DdeClientTransaction(nullptr, 0, c.Conversation(), h, CF_TEXT, XTYP_REQUEST,
                                       AutomationTimeout, nullptr);
  m.FreeHandle(h);
  if (!data) {
    UINT e = DdeGetLastError(m.InstanceId());
    throw EOleSysError(Format("The automation server did not answer ($0%x)", {int(e)}));
  }
  DWORD size = 0;
  const uint8_t* p = DdeAccessData(data, &size);
  // The size counts the terminating NUL, so "{}" arrives as 3 bytes and 2 are kept. The copy must
  // be made before the data handle is freed.
  std::string text(reinterpret_cast<const char*>(p), size ? size - 1 : 0);
  DdeFreeDataHandle(data);
  ISuperObject r = SO(text);
  if (!r) throw EOleException("Bad automation answer");
  if (r->O("err")) throw EOleException(r->S("err"));
  if (ISuperObject o = r->O("obj")) {
    if (obj) *obj = o->AsInteger();
    return Variant();
  }
  if (obj) throw EOleException("'" + member + "' is not an object");
  return FromJson(r->O("v"));
}

Variant TAutoObject::Get(const std::string& member, const std::vector<TAutoArg>& args) const {
  return Invoke("get", member, args, nullptr);
}

TAutoObject TAutoObject::GetObject(const std::string& member, const std::vector<TAutoArg>& args) const {
  int64_t id = -1;
  Invoke("get", member, args, &id);
  return TAutoObject(FSession, id);
}

void TAutoObject::Put(const std::string& member, const Variant& value) const {
  Invoke("put", member, {TAutoArg(value)}, nullptr);
}

Variant TAutoObject::Call(const std::string& member, const std::vector<TAutoArg>& args) const {
  return Invoke("call", member, args, nullptr);
}

TAutoObject TAutoObject::CallObject(const std::string& member, const std::vector<TAutoArg>& args) const {
  int64_t id = -1;
  Invoke("call", member, args, &id);
  return TAutoObject(FSession, id);
}

bool AutomationServerRegistered(const std::string& progId) {
  try {
    // Tests that the path exists, not that a server answers there; Connect finds that out.
    return ::access(DdeServicePath(progId).c_str(), F_OK) == 0;
  } catch (const Exception&) {
    return false;
  }
}

TAutoObject GetActiveOleObject(const std::string& progId) {
  std::shared_ptr<TAutoSession> s;
  Connect(progId, s);
  return TAutoObject(s, 0);
}

TAutoObject CreateOleObject(const std::string& progId) {
  // Separates an unregistered program id from a registered server that cannot be reached, which
  // fails in Connect with "Operation unavailable".
  if (!AutomationServerRegistered(progId)) throw EOleSysError("Invalid class string");
  return GetActiveOleObject(progId);
}
