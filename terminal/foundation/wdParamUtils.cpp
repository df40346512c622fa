/*
 * Moves values between parameter lists, edit controls and table records, and resolves parameters
 * whose text refers to something by name. IsParamReference takes such a text apart; MergeParams
 * looks the name up in another list, Resolve among the record's columns. The outcome of Resolve
 * tells the two FillParamsFromRecord forms whether to set, keep or drop a parameter. A parameter
 * can carry several values that are tried in order, and the GetParamValue helpers make a single
 * value look like a list of one.
 */
#include "terminal/foundation/wdParamUtils.h"

#include <QCheckBox>

#include "grid/VekLookup.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/StringList.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.ViewStorage.h"
#include "store/tables/VekData.Views.h"
#include "store/values/ExtVars.h"
#include "terminal/foundation/wdCellUtils.h"

namespace {

bool Absent(const Variant& v) {
  return VarIsEmpty(v) || VarIsNull(v);
}

} // namespace

// ---- one parameter's values

int GetParamValueCount(const TVekParam& Param) {
  // Without items the parameter's own value counts as one, so loops over the values run at least
  // once.
  return Param.Items().Count() > 0 ? Param.Items().Count() : 1;
}

// With items the parameter's own value is not consulted; without them Index is ignored.
Variant GetParamValue(const TVekParam& Param, int Index) {
  return Param.Items().Count() > 0 ? Param.Items().Items(Index)->Value() : Param.Value();
}

void SetParamValue(TVekParam& Param, int Index, const Variant& Value) {
  if (Param.Items().Count() > 0)
    Param.Items().Items(Index)->SetValue(Value);
  else
    Param.SetValue(Value);
}

// ---- controls

bool LoadParam(const TVekParams& Params, const std::string& Name, QCheckBox* CheckBox) {
  const TVekParam* p = Params.Find(Name);
  if (p && !Absent(p->Value())) {
    bool on = false;
    // A value that cannot be read as a Boolean shows as unchecked, yet the result is still true
    // because the parameter exists.
    try {
      on = p->Value().AsBoolean();
    } catch (const Exception&) {
    }
    CheckBox->setChecked(on);
    return true;
  }
  CheckBox->setChecked(false);
  return false;
}

// Unchecked is stored by leaving the parameter out, not as false; LoadParam shows both the same
// way.
void SaveParam(TVekParams& Params, const std::string& Name, QCheckBox* CheckBox) {
  if (CheckBox->isChecked())
    Params.Put(Name, Variant(true));
  else
    Params.Delete(Name);
}

// Reads the stored value just as LoadParam does, so a box nobody touched reports no change, even
// for an unreadable value.
bool ParamChanged(const TVekParam* Param, QCheckBox* CheckBox) {
  if (!Param || Absent(Param->Value())) return CheckBox->isChecked();
  bool on = false;
  try {
    on = Param->Value().AsBoolean();
  } catch (const Exception&) {
  }
  return CheckBox->isChecked() != on;
}

bool LoadParam(const TVekParams& Params, const std::string& Name, TCustomVekLookupCombo* Combo) {
  const TVekParam* p = Params.Find(Name);
  // A stored Null counts as found here, unlike in the check box form; only an empty variant or a
  // missing parameter returns false.
  if (p && !VarIsEmpty(p->Value())) {
    Combo->SetKeyValue(p->Value());
    return true;
  }
  Combo->SetKeyValue(Null());
  return false;
}

void SaveParam(TVekParams& Params, const std::string& Name, TCustomVekLookupCombo* Combo, bool FirmId) {
  const Variant key = Combo->GetKeyValue();
  if (Absent(key)) {
    Params.Delete(Name);
    return;
  }
  TVekParam* p = Params.Put(Name, key);
  // directly, without a change signal
  TVekParamOptions options = p->Options();
  // Adds one mark to the options the parameter already has, so the others are kept.
  options.Include(FirmId ? poFirmId : poNoLookup);
  p->Freeze();
  p->SetOptions(options);
  p->Unlock();
}

bool ParamChanged(const TVekParam* Param, TCustomVekLookupCombo* Combo) {
  const Variant key = Combo->GetKeyValue();
  // Nothing stored and no key chosen is no change, even if one side is Null and the other empty.
  if (!Param || Absent(Param->Value())) return !Absent(key);
  return !VarEqual(key, Param->Value());
}

void FreeVekLookup(TCustomVekLookupCombo* Combo) {
  if (!Combo) return;
  // The view is deleted along with its use here, so it must belong to this combo alone. It is
  // detached first, so that the combo does not point to a deleted view.
  TVekView* view = Combo->GetListSource();
  Combo->SetListSource(nullptr);
  if (view) delete view;
}

// ---- references

bool IsParamReference(const Variant& Value, std::string& Name, bool& Other) {
  if (!VarIsStr(Value)) return false;
  const std::string s = VarToStr(Value);
  // "%FIRM" gives the name "FIRM", and "%!FIRM" gives the same name with Other set. "%%x" is
  // ordinary text and is refused. A lone "%" passes with an empty name. When the result is false,
  // Name and Other are not set.
  if (s.empty() || s[0] != '%' || (s.size() > 1 && s[1] == '%')) return false;
  Name = s.substr(1);
  Other = !Name.empty() && Name[0] == '!';
  if (Other) Name.erase(0, 1);
  return true;
}

// The first reference whose name exists in Source supplies the value: with "%A" and "%B" and only
// B in Source, the parameter gets B's value. References not found stay as they are, and the "!"
// mark has no effect here.
void MergeParams(TVekParams& Target, const TVekParams& Source) {
  for (int i = Target.Count() - 1; i >= 0; --i) {
    TVekParam* p = Target.Items(i);
    if (!p->Enabled()) continue;
    for (int k = 0; k < GetParamValueCount(*p); ++k) {
      std::string name;
      bool other;
      if (!IsParamReference(GetParamValue(*p, k), name, other)) continue;
      if (const TVekParam* s = Source.Find(name)) {
        p->SetValue(s->Value());
        break;
      }
    }
  }
}

// Passes on only names and values of enabled parameters; options, alias and visibility are not
// copied.
void AppendParams(TVekParams& Target, const TVekParams& Source) {
  for (int i = 0; i < Source.Count(); ++i) {
    const TVekParam* p = Source.Items(i);
    if (p->Enabled()) Target.Put(p->Name(), p->Value());
  }
}

namespace {

// rsUnresolved stands for an empty cell, rsOtherMissing for a cell value not found in its two-row
// master table. Both callers handle these two alike.
enum TResolve { rsNoReference, rsResolved, rsUnresolved, rsOtherMissing };

// Empty text counts only in a lookup key column, and zero only with zeroAsNull in a numeric column
// marked caZeroEmpty. A 0 in any other column remains a value.
bool EmptyCell(TVekColumn* column, const Variant& cell, bool zeroAsNull) {
  if (VarIsNull(cell) || VarIsEmpty(cell)) return true;
  if (column->IsLookupKey() && VarToStr(cell).empty()) return true;
  if (zeroAsNull && column->Attributes().Contains(caZeroEmpty)) {
    const TVekDataType t = column->DataType();
    if (IsIntegerType(t) || t == dtDouble || t == dtCurrency || t == dtFixed) {
      try {
        return cell.AsDouble() == 0;
      } catch (const Exception&) {
      }
    }
  }
  return false;
}

// The other row's master value of a two-row lookup; false when the cell is not in the master table.
bool OtherOfTwo(TVekColumn* column, const Variant& cell, Variant& result) {
  TVekView* view = column->MasterTable()->DefaultView();
  const int32_t k = view->Find({cell});
  // The caller has checked that the master table has two rows, so a found row is 0 or 1 and 1 - k
  // is the other one.
  if (k < 0 || k > 1) return false;
  result = view->Records().Items(1 - k)->ValueC(column->MasterField());
  return true;
}

// Tries the parameter's values against the record; Value gets the resolved value.
TResolve Resolve(const TVekParam& p, TVekRecord* record, bool zeroAsNull, Variant& value) {
  // The first value that resolves wins. An empty cell ends the search unless poSkipNull lets the
  // next value be tried, while poStoreNull accepts the empty cell itself. For "%A" and "%B" with A
  // null and B 5, poSkipNull gives 5; with neither option the parameter is unresolved.
  bool anyReference = false, unresolved = false;
  for (int k = 0; k < GetParamValueCount(p); ++k) {
    std::string name;
    bool other;
    if (!IsParamReference(GetParamValue(p, k), name, other)) continue;
    TVekColumn* column = record->Table()->Columns()->Find(name);
    // A name without a column does not count as a reference, so a parameter made only of such
    // names is left alone.
    if (!column) continue;
    anyReference = true;
    const Variant cell = GetVekVariant(record, column, true);
    if (EmptyCell(column, cell, zeroAsNull) && !p.Options().Contains(poStoreNull)) {
      unresolved = true;
      if (p.Options().Contains(poSkipNull)) continue;
      return rsUnresolved;
    }
    // If the master table does not have exactly two rows, the "!" mark is ignored and the cell's
    // own value is used.
    if (other && column->IsLookupKey() && column->MasterTable() && column->MasterField() &&
        column->MasterTable()->Records()->Count() == 2) {
      if (!OtherOfTwo(column, cell, value)) return rsOtherMissing;
      return rsResolved;
    }
    value = cell;
    return rsResolved;
  }
  if (!anyReference) return rsNoReference;
  return unresolved ? rsUnresolved : rsNoReference;
}

} // namespace

void FillParamsFromRecord(TVekParams* Params, TVekRecord* Record, bool ZeroAsNull) {
  if (!Params || !Record) return;
  Params->BeginUpdate();
  try {
    // Runs backwards because Delete(i) shifts the entries behind i, which have been handled
    // already.
    for (int i = Params->Count() - 1; i >= 0; --i) {
      TVekParam* p = Params->Items(i);
      if (!p->Enabled()) continue;
      Variant value;
      switch (Resolve(*p, Record, ZeroAsNull, value)) {
      case rsResolved:
        p->SetValue(value);
        break;
      case rsUnresolved:
      case rsOtherMissing:
        Params->Delete(i);
        break;
      case rsNoReference:
        break;
      }
    }
  } catch (...) {
    Params->EndUpdate();
    throw;
  }
  Params->EndUpdate();
}

void FillParamsFromRecord(TVekParams* Target, const TVekParams* Template, TVekRecord* Record,
                          bool ZeroAsNull) {
  if (!Target || !Template || !Record) return;
  Target->BeginUpdate();
  try {
    // Disabled serves as the mark for "not filled". The last loop deletes what still carries it,
    // so old parameters go when the template lacks them or cannot resolve them.
    for (int i = 0; i < Target->Count(); ++i)
      Target->Items(i)->SetEnabled(false);
    for (int i = Template->Count() - 1; i >= 0; --i) {
      const TVekParam* t = Template->Items(i);
      if (!t->Enabled()) continue;
      Variant value;
      switch (Resolve(*t, Record, ZeroAsNull, value)) {
      case rsResolved: {
        // Put brings only the value, so the template's other properties follow one by one, the
        // alias only if the template stores one.
        TVekParam* p = Target->Put(t->Name(), value);
        p->SetVisible(t->Visible());
        if (t->StoresAlias()) p->SetAlias(t->Alias());
        p->SetOptions(t->Options());
        p->SetRelation(t->Relation());
        p->SetAddon(t->Addon());
        break;
      }
      case rsNoReference:
        // Without a field reference the template parameter is taken over as a whole, with its
        // fixed value.
        t->AssignTo(*Target->Need(t->Name()));
        break;
      case rsUnresolved:
      case rsOtherMissing:
        break;
      }
    }
    for (int i = Target->Count() - 1; i >= 0; --i)
      if (!Target->Items(i)->Enabled()) Target->Delete(i);
  } catch (...) {
    Target->EndUpdate();
    throw;
  }
  Target->EndUpdate();
}

void RecordToParams(TVekRecord* Record, TVekParams* Params, bool OnlyVisible, bool SkipNulls) {
  if (!Record || !Params) return;
  Params->BeginUpdate();
  try {
    // The list is rebuilt, not merged: earlier parameters go even when no column qualifies.
    Params->Clear();
    TVekTableColumnList* columns = Record->Table()->Columns();
    for (int32_t i = 0; i < columns->Count(); ++i) {
      TVekColumn* c = columns->Items(i);
      if (OnlyVisible && !c->Visible()) continue;
      if (c->IsReference()) continue;
      // Without SkipNulls a null field still produces a parameter, so the two cases can be told
      // apart by its presence.
      if (SkipNulls && Record->IsNullC(c)) continue;
      Params->Put(c->Name(), Record->ValueC(c));
    }
  } catch (...) {
    Params->EndUpdate();
    throw;
  }
  Params->EndUpdate();
}

void ParamsToRecord(const TVekParams* Params, TVekRecord* Record, bool OnlyVisible) {
  if (!Params || !Record) return;
  for (int i = 0; i < Params->Count(); ++i) {
    const TVekParam* p = Params->Items(i);
    // OnlyVisible looks at the parameter's visibility here, whereas RecordToParams looks at the
    // column's.
    if (!p->Enabled() || (OnlyVisible && !p->Visible())) continue;
    if (TVekColumn* c = Record->Table()->Columns()->Find(p->Name())) Record->SetValueC(c, p->Value());
  }
}

// ---- parameter sets from text

class TSimpleVekParamsWrapper : public TInterfacedObject, public IVekParamsWrapper {
public:
  // The list lives inside the wrapper, so this reference must not outlive the last IRef to it.
  TVekParams& Params() override { return fParams; }

private:
  TVekParams fParams;
};

IRef<IVekParamsWrapper> StrToVekParams(const std::string& Text) {
  IRef<IVekParamsWrapper> w(new TSimpleVekParamsWrapper);
  TStringList items;
  items.SetDelimiter(';');
  items.SetQuoteChar('"');
  // As in Delphi's TStringList, blanks separate items too when the delimiter is not strict, so an
  // item containing a blank has to be quoted.
  items.SetStrictDelimiter(false);
  items.SetDelimitedText(Text);
  for (int i = 0; i < items.Count(); ++i) {
    const std::string item = items[i];
    const size_t eq = item.find('=');
    // Splits at the first "=": "A=1=2" gives A the text "1=2", and "A=" gives it an empty text.
    // Items without a name or without "=" are skipped. Values are stored as strings, whatever they
    // look like.
    if (eq == std::string::npos || eq == 0) continue;
    w->Params().Put(item.substr(0, eq), Variant(item.substr(eq + 1)));
  }
  return w;
}

IRef<IVekParamsWrapper> StrToVekParamsFmt(std::string_view Fmt, const std::vector<TVarRec>& Args) {
  // Arguments are inserted before the text is split, so Fmt must quote any item whose argument may
  // contain a ";" or a blank.
  return StrToVekParams(Format(Fmt, Args));
}
