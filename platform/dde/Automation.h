#pragma once
// Automation of a registered automation server ("Excel.Application") over a DDE conversation with the
// service of that name, topic "Automation" (README.md). Objects are ids on the server; an empty object
// (Empty()) is no reference. Main thread only; each call waits up to the session's time-out serving this
// layer's traffic.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

// An automation server that cannot be reached or started ("Operation unavailable").
QB_DECLARE_EXCEPTION(EOleSysError, Exception)
// An error the automation server reported for a call.
QB_DECLARE_EXCEPTION(EOleException, Exception)

class TAutoSession;
class TAutoObject;

// An argument: a value or an object.
struct TAutoArg {
  TAutoArg(const Variant& v) : Value(v) {}
  TAutoArg(int v) : Value(int32_t(v)) {}
  TAutoArg(const char* v) : Value(v) {}
  TAutoArg(const std::string& v) : Value(v) {}
  TAutoArg(const TAutoObject& o);
  Variant Value;
  int64_t Object = -1;
};

class TAutoObject {
public:
  TAutoObject() = default;
  bool Empty() const { return !FSession; }
  int64_t Id() const { return FId; }

  // A property or function result that is a value.
  Variant Get(const std::string& member, const std::vector<TAutoArg>& args = {}) const;
  // A property or function result that is an object.
  TAutoObject GetObject(const std::string& member, const std::vector<TAutoArg>& args = {}) const;
  void Put(const std::string& member, const Variant& value) const;
  // A method; its result (a value, or Empty when it returns an object or nothing).
  Variant Call(const std::string& member, const std::vector<TAutoArg>& args = {}) const;
  TAutoObject CallObject(const std::string& member, const std::vector<TAutoArg>& args = {}) const;

private:
  friend TAutoObject GetActiveOleObject(const std::string& progId);
  friend TAutoObject CreateOleObject(const std::string& progId);
  TAutoObject(std::shared_ptr<TAutoSession> s, int64_t id) : FSession(std::move(s)), FId(id) {}
  // Sends a call; returns the answer's value or sets obj.
  Variant Invoke(const char* kind, const std::string& member, const std::vector<TAutoArg>& args,
                 int64_t* obj) const;

  std::shared_ptr<TAutoSession> FSession;
  int64_t FId = 0;
};

// The running server's application object; EOleSysError when none runs.
TAutoObject GetActiveOleObject(const std::string& progId);
// A new instance: here a registered server that is running already (nothing can be launched);
// EOleSysError "Invalid class string" otherwise.
TAutoObject CreateOleObject(const std::string& progId);
// Whether an automation server is registered under the program id.
bool AutomationServerRegistered(const std::string& progId);

// Milliseconds each automation call may take (30000).
extern uint32_t AutomationTimeout;
