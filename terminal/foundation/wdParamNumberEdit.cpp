// The number-edit forms of the parameter helpers (the number edit's key-state names clash with the
// grid's, so they live apart from wdParamUtils.cpp).
#include "controls/controls/VornaNumberEdit.h"
#include "grid/action/VekParams.h"
#include "store/values/ExtVars.h"
#include "terminal/foundation/wdParamUtils.h"

namespace {
// Treats both valueless variant states alike, so neither reaches a number conversion.
bool Absent(const Variant& v) {
  return VarIsEmpty(v) || VarIsNull(v);
}
} // namespace

bool LoadParam(const TVekParams& Params, const std::string& Name, TVornaNumberEdit* Edit) {
  const TVekParam* p = Params.Find(Name);
  if (p && !Absent(p->Value())) {
    if (Edit->Format() != nefInteger)
      Edit->SetAsDouble(p->Value().AsDouble());
    else
      Edit->SetAsInteger(p->Value().AsInt64());
    return true;
  }
  Edit->Clear();
  return false;
}

void SaveParam(TVekParams& Params, const std::string& Name, TVornaNumberEdit* Edit) {
  // An edit without a valid number is stored as a missing parameter, which LoadParam shows as a
  // cleared edit.
  if (!Edit->Valid()) {
    Params.Delete(Name);
    return;
  }
  if (Edit->Format() != nefInteger)
    Params.Put(Name, Variant(Edit->AsDouble()));
  else
    Params.Put(Name, Variant(Edit->AsInteger()));
}

bool ParamChanged(const TVekParam* Param, TVornaNumberEdit* Edit) {
  // With nothing stored, only a valid number in the edit is a change.
  if (!Param || Absent(Param->Value())) return Edit->Valid();
  // A value is stored here, so an invalid edit means SaveParam would delete it.
  if (!Edit->Valid()) return true;
  // Builds the same variant SaveParam would store, so the test answers whether saving would alter
  // the value.
  const Variant number =
      Edit->Format() != nefInteger ? Variant(Edit->AsDouble()) : Variant(Edit->AsInteger());
  return !VarEqual(number, Param->Value());
}
