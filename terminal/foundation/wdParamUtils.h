#pragma once
// Moving values between parameter sets, store rows and dialog controls, and resolving "%" references
// of parameters from the current row of a table window.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

class QCheckBox;
class TCustomVekLookupCombo;
class TVekParam;
class TVekParams;
class TVekRecord;
class TVornaNumberEdit;

// ---- one parameter's values: its list, or its single value
int GetParamValueCount(const TVekParam& Param);
Variant GetParamValue(const TVekParam& Param, int Index);
void SetParamValue(TVekParam& Param, int Index, const Variant& Value);

// ---- controls
// A parameter with a value that is not absent (unassigned or Null) checks the box when it is true.
bool LoadParam(const TVekParams& Params, const std::string& Name, QCheckBox* CheckBox);
// Checked: Put(Name, true); unchecked: the parameter goes.
void SaveParam(TVekParams& Params, const std::string& Name, QCheckBox* CheckBox);
bool ParamChanged(const TVekParam* Param, QCheckBox* CheckBox);
// An assigned value (Null included) becomes the key; else the key is Null.
bool LoadParam(const TVekParams& Params, const std::string& Name, TCustomVekLookupCombo* Combo);
// An absent key deletes the parameter; else Put, and poFirmId (FirmId) or poNoLookup.
void SaveParam(TVekParams& Params, const std::string& Name, TCustomVekLookupCombo* Combo, bool FirmId);
bool ParamChanged(const TVekParam* Param, TCustomVekLookupCombo* Combo);
// Detaches the combo's list source and frees it.
void FreeVekLookup(TCustomVekLookupCombo* Combo);
bool LoadParam(const TVekParams& Params, const std::string& Name, TVornaNumberEdit* Edit);
void SaveParam(TVekParams& Params, const std::string& Name, TVornaNumberEdit* Edit);
bool ParamChanged(const TVekParam* Param, TVornaNumberEdit* Edit);

// ---- between parameter sets and rows
// A reference: a text "%name" (not "%%..."); "!" after the "%" asks for the other value of a two-row
// lookup. Name gets the column or parameter name.
bool IsParamReference(const Variant& Value, std::string& Name, bool& Other);
// Every enabled Target parameter whose values refer to a Source parameter takes that one's value.
void MergeParams(TVekParams& Target, const TVekParams& Source);
// Put of every enabled Source parameter, in order.
void AppendParams(TVekParams& Target, const TVekParams& Source);
// Resolves the references to the record's columns in place; unresolved parameters go.
void FillParamsFromRecord(TVekParams* Params, TVekRecord* Record, bool ZeroAsNull = false);
// Builds Target from Template's references; Target's other parameters go.
void FillParamsFromRecord(TVekParams* Target, const TVekParams* Template, TVekRecord* Record,
                          bool ZeroAsNull = false);
// Params become the record's columns (visible only, non-null only), reference columns left out.
void RecordToParams(TVekRecord* Record, TVekParams* Params, bool OnlyVisible, bool SkipNulls);
// The record must be in edit state (the caller's Edit and Post).
void ParamsToRecord(const TVekParams* Params, TVekRecord* Record, bool OnlyVisible);

// ---- parameter sets from text
class IVekParamsWrapper : public virtual IInterface {
public:
  virtual TVekParams& Params() = 0;
};
class TSimpleVekParamsWrapper;
// "name=value" items separated by ";" (or unquoted blanks), double quotes grouping.
IRef<IVekParamsWrapper> StrToVekParams(const std::string& Text);
IRef<IVekParamsWrapper> StrToVekParamsFmt(std::string_view Fmt, const std::vector<TVarRec>& Args);
