/*
 * Finds a fixed field layout for an action and version, then writes a view's records through it as
 * delimited text or dBase. A lookup reads the XML file first and the caller's table second. An
 * exporter works on a copy of the layout; its BuildFields has the helper make one export field and
 * one formula slot per layout field, in the same order, so Cell.X indexes both. For a record,
 * RecordStart positions the formulas, WriteValue hands real columns to the base exporter and
 * formats formula results itself, and RecordFlush releases the record.
 */
#include "base/KtvExport.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"
#include "store/expressions/Parser.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

const std::vector<TKTVTableMapping>* KTVMap = nullptr;

namespace {

// Held over a whole lookup, because ReadTypes replaces the type list that FromFile then reads. The
// mutex is not recursive, so code running under it uses TypeList() and not KTVTypeList().
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::string& LayoutFileOverride() {
  static std::string name;
  return name;
}

std::vector<TDBFTypeInfo>& TypeList() {
  static std::vector<TDBFTypeInfo> list;
  return list;
}

// the first Count characters of UTF-8 text
std::string CutChars(const std::string& s, size_t Count) {
  size_t at = 0, chars = 0;
  while (at < s.size() && chars < Count) {
    const unsigned char c = uint8_t(s[at]);
    // The lead byte gives the length of the character, so the cut does not split one in valid
    // UTF-8. With two-byte letters and Count 2 the result is 4 bytes. The min below covers text
    // that ends inside a character.
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, std::min(at, s.size()));
}

std::string Attr(const IRef<IXmlElement>& e, const char* Name) {
  return Trim(e->GetAttr(Name));
}

// A value that raises on reading counts as 0, which the later checks on Count and Length refuse.
int64_t IntAttr(const IRef<IXmlElement>& e, const char* Name) {
  try {
    return e->GetIntAttr(Name, 0);
  } catch (const Exception&) {
    return 0;
  }
}

IRef<IXmlElement> LoadLayouts() {
  IRef<IXmlDocument> doc = LoadXmlDocument(KTVLayoutFileName());
  return doc ? doc->DocumentElement() : IRef<IXmlElement>();
}

std::vector<IRef<IXmlElement>> Children(const IRef<IXmlElement>& Parent, const char* Name) {
  std::vector<IRef<IXmlElement>> out;
  if (!Parent)
    return out;
  IRef<IXmlNodeList> list = Parent->SelectChildren(Name);
  for (int i = 0; list && i < list->Count(); ++i)
    if (IRef<IXmlElement> e = list->Element(i))
      out.push_back(e);
  return out;
}

void ReadTypes(const IRef<IXmlElement>& Root) {
  std::vector<TDBFTypeInfo> list;
  for (const auto& t : Children(Root->SelectChild("Types"), "Type")) {
    TDBFTypeInfo info;
    info.Version = CutChars(Attr(t, "Version"), KTVVersionLength);
    const std::string name = Attr(t, "Name");
    info.FieldType = name.empty() ? 0 : name[0];
    info.FieldLen = uint8_t(IntAttr(t, "Length"));
    info.Decimals = uint8_t(IntAttr(t, "Decimals"));
    list.push_back(info);
  }
  // Replaced in one step at the end, so an exception while reading leaves the previous list whole.
  TypeList() = std::move(list);
}

// Returns null on the first defect, so a layout is taken whole or not at all and the lookup goes
// on to KTVMap. The types are read before the table is searched, hence a search that finds nothing
// still refreshes the list.
std::shared_ptr<TKTVTableMapping> FromFile(const std::string& ActionName, const std::string& Version) {
  IRef<IXmlElement> root = LoadLayouts();
  if (!root)
    return nullptr;
  ReadTypes(root);
  IRef<IXmlElement> table;
  for (const auto& t : Children(root->SelectChild("Tables"), "Table"))
    if (AnsiSameText(t->GetAttr("Name"), ActionName) && AnsiSameText(t->GetAttr("Version"), Version)) {
      table = t;
      break;
    }
  if (!table)
    return nullptr;
  // Count is the number of leading Field elements to use, from 1 to KTVMaxFields. With Count 10, a
  // block of 12 fields gives its first 10 and a block of 9 is refused.
  const int64_t count = IntAttr(table, "Count");
  if (count <= 0 || count > KTVMaxFields)
    return nullptr;
  IRef<IXmlElement> fields;
  // Tables refer to a Fields block by name, so several can share one. Unlike the action and
  // version, this name must match in case.
  for (const auto& f : Children(root, "Fields"))
    if (f->GetAttr("Name") == table->GetAttr("Fields")) {
      fields = f;
      break;
    }
  if (!fields)
    return nullptr;
  auto m = std::make_shared<TKTVTableMapping>();
  m->FieldCount = int32_t(count);
  m->ActionName = CutChars(table->GetAttr("Name"), KTVActionNameLength);
  m->Version = CutChars(table->GetAttr("Version"), KTVVersionLength);
  const auto list = Children(fields, "Field");
  if (int64_t(list.size()) < count)
    return nullptr;
  for (int64_t i = 0; i < count; ++i) {
    const auto& e = list[size_t(i)];
    TKTVFieldMapping f;
    // Converted to a single-byte code page before the cut, so that 11 bytes are also 11
    // characters.
    f.FieldName = Utf8ToCodePage(Attr(e, "Name"), CP_1251).substr(0, KTVFieldNameBytes);
    const std::string type = Attr(e, "Type");
    f.FieldType = type.empty() ? 0 : type[0];
    f.Expression = CutChars(Attr(e, "Expression"), KTVExpressionLength);
    // The presence of Length decides, not its value: Length="0" does not fall back to the type
    // list and is refused below. Without the attribute, Decimals is ignored and both numbers come
    // from the first type entry with the same letter and version and a nonzero length.
    if (e->HasAttribute("Length")) {
      f.FieldLen = uint8_t(IntAttr(e, "Length"));
      f.Decimals = uint8_t(IntAttr(e, "Decimals"));
    } else {
      for (const TDBFTypeInfo& t : TypeList())
        if (t.FieldType == f.FieldType && t.FieldLen != 0 && AnsiSameText(t.Version, Version)) {
          f.FieldLen = t.FieldLen;
          f.Decimals = t.Decimals;
          break;
        }
    }
    if (f.FieldName.empty() || !f.FieldType || f.Expression.empty() || f.FieldLen == 0)
      return nullptr;
    m->FieldMap.push_back(std::move(f));
  }
  return m;
}

bool IsNumericField(char Type) {
  return Type == 'F' || Type == 'M' || Type == 'N';
}

} // namespace

std::string KTVLayoutFileName() {
  if (!LayoutFileOverride().empty())
    return LayoutFileOverride();
  std::string folder = GetExeFolder();
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder + "compatibility.xml";
}

void SetKTVLayoutFileName(const std::string& FileName) {
  LayoutFileOverride() = FileName;
}

void EnumKTVVersions(TStrings& List) {
  List.Clear();
  TStringList found;
  // Sorting has to be on for dupIgnore to take effect, so both are set before the first Add.
  found.SetSorted(true);
  found.SetDuplicates(dupIgnore);
  try {
    IRef<IXmlElement> root = LoadLayouts();
    for (const auto& t : Children(root ? root->SelectChild("Tables") : IRef<IXmlElement>(), "Table"))
      if (std::string v = t->GetAttr("Version"); !v.empty())
        found.Add(v);
  } catch (const std::exception&) {
    // the versions found so far stand
  }
  for (int i = 0; i < found.Count(); ++i)
    List.Add(found.Get(i));
}

// With "1.0" and "2.0" listed, "1.0" is returned as given and "3.0" becomes "2.0".
std::string CheckKTVVersion(const std::string& Version) {
  TStringList versions;
  EnumKTVVersions(versions);
  if (versions.Count() == 0)
    return Version;
  for (int i = 0; i < versions.Count(); ++i)
    if (AnsiSameText(versions.Get(i), Version))
      return Version;
  return versions.Get(versions.Count() - 1);
}

std::shared_ptr<const TKTVTableMapping> FindKTVTableMapping(const std::string& ActionName, const std::string& Version) {
  if (ActionName.empty() || Version.empty())
    return nullptr;
  std::lock_guard g(Lock());
  // An unreadable file must not stop the search, so an exception here leads on to KTVMap.
  try {
    if (auto m = FromFile(ActionName, Version))
      return m;
  } catch (const std::exception&) {
    // no layout from the file
  }
  if (KTVMap)
    for (const TKTVTableMapping& m : *KTVMap) {
      if (m.FieldMap.empty())
        break;
      // The comparison covers the first 128 characters of the action and 64 of the version, so
      // longer names that agree that far match. The result is a copy, independent of the caller's
      // table.
      if (AnsiSameText(CutChars(m.ActionName, 128), CutChars(ActionName, 128)) &&
          AnsiSameText(CutChars(m.Version, 64), CutChars(Version, 64)))
        return std::make_shared<TKTVTableMapping>(m);
    }
  return nullptr;
}

std::vector<TDBFTypeInfo> KTVTypeList() {
  std::lock_guard g(Lock());
  return TypeList();
}

TKTVExportHelper::TKTVExportHelper(const TKTVTableMapping& Mapping) : fMapping(Mapping) {
  // Drops entries beyond FieldCount. The max keeps a negative count from turning into a huge
  // size_t.
  if (int(fMapping.FieldMap.size()) > fMapping.FieldCount)
    fMapping.FieldMap.resize(size_t(std::max(0, fMapping.FieldCount)));
}

TKTVExportHelper::~TKTVExportHelper() = default;

void TKTVExportHelper::Build(TVekExporter& Exporter) {
  fFormulas.clear();
  TVekTable* table = Exporter.Source() ? Exporter.Source()->Table() : nullptr;
  if (table)
    fProvider = IRef<IExpressionProvider>(new TVekProvider(table->Columns()));
  for (const TKTVFieldMapping& f : fMapping.FieldMap) {
    IRef<IExpressionEvaluator> formula;
    TVekColumn* column = nullptr;
    if (!f.Expression.empty() && table) {
      // A column is tried before the parser, so a name that would also parse as an expression
      // gives the column itself.
      column = table->Columns()->Find(f.Expression);
      if (!column)
        try {
          IRef<IExpressionParser> parser = CoExpressionParser::Create();
          parser->Set_Expression(f.Expression);
          parser->Set_Provider(fProvider);
          formula = parser->Parse();
        } catch (const std::exception&) {
          formula = nullptr; // written empty, in its place
        }
    }
    // Added even when null, because a null column is what sends WriteValue to the formula, and the
    // push below must land on the same index.
    Exporter.Fields()->Add(column);
    fFormulas.push_back(formula);
  }
}

IExpressionEvaluator* TKTVExportHelper::Formula(int32_t Index) const {
  return Index >= 0 && size_t(Index) < fFormulas.size() ? fFormulas[size_t(Index)].get() : nullptr;
}

// The record travels as an integer made from its pointer, so Row must stay alive until RecordFlush
// moves the formulas to null.
void TKTVExportHelper::RecordStart(TVekRecord* Row) {
  if (fProvider)
    fProvider->Position(reinterpret_cast<intptr_t>(Row));
  for (const auto& f : fFormulas)
    if (f)
      f->Position(reinterpret_cast<intptr_t>(Row));
}

void TKTVExportHelper::RecordFlush() {
  RecordStart(nullptr);
}

namespace {

// the value of a formula, or Empty when it fails
Variant FormulaValue(IExpressionEvaluator* f) {
  try {
    return f->Get_Value();
  } catch (const std::exception&) {
    // Empty lands in the default case of both WriteValue methods, so a failing formula costs its
    // own field and not the export.
    return Variant();
  }
}

} // namespace

// ---- text ---------------------------------------------------------------------------------------

TKTVTextExporter::TKTVTextExporter(TVekView* aSource, const TStrings* aNaming, const TKTVTableMapping& Mapping)
    : TVekTextExporter(aSource, aNaming), fHelper(Mapping) {}

std::unique_ptr<TKTVTextExporter> TKTVTextExporter::Create(TVekView* Source, const TKTVTableMapping& Mapping) {
  return TVekExporter::Create<TKTVTextExporter>(Source, nullptr, nullptr, nullptr, Mapping);
}

// The caller's lists are ignored, as the layout alone decides the fields.
void TKTVTextExporter::BuildFields(const TStrings*, const TStrings*) {
  fFields->Clear();
  fHelper.Build(*this);
}

void TKTVTextExporter::SetupFormat() {
  // The base runs first, so the values below override its settings. The slash in a date pattern
  // stands for DateSeparator, so 5 March 2024 comes out as 05.03.2024.
  TVekTextExporter::SetupFormat();
  Options.Exclude(eoColumnNames);
  FormatSettings.ShortDateFormat = "dd/mm/yyyy";
  FormatSettings.DateSeparator = '.';
  FormatSettings.LongTimeFormat = "hh:mm:ss";
  FormatSettings.TimeSeparator = ':';
  QuoteCharacter = u'"';
}

void TKTVTextExporter::RecordStart(int32_t Index) {
  TVekTextExporter::RecordStart(Index);
  fHelper.RecordStart(fSource->Records()[Index]);
}

void TKTVTextExporter::RecordFlush(int32_t Index) {
  TVekTextExporter::RecordFlush(Index);
  fHelper.RecordFlush();
}

void TKTVTextExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) {
  if (Column) {
    TVekTextExporter::WriteValue(Cell, Column, Row);
    return;
  }
  IExpressionEvaluator* f = fHelper.Formula(Cell.X);
  if (!f)
    return;
  const Variant v = FormulaValue(f);
  // the value in the store's form of the matching column type
  union {
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    double d;
  } cell{};
  std::string text;
  // Points into cell or text, from which FormatBuffer takes size bytes as the given type. The text
  // is declared outside the switch so that it is still alive at that call.
  const void* data = &cell;
  int32_t size = 0;
  TVekDataType type;
  int precision = 0;
  switch (v.VType() & varTypeMask) {
  case varSmallint: type = dtInt16, cell.i16 = int16_t(v.AsInteger()), size = 2; break;
  case varInteger: type = dtInt32, cell.i32 = int32_t(v.AsInteger()), size = 4; break;
  case varSingle: type = dtDouble, cell.d = double(v.AsSingle()), size = 8, precision = 15; break;
  case varDouble: type = dtDouble, cell.d = v.AsDouble(), size = 8, precision = 18; break;
  case varCurrency: type = dtCurrency, cell.i64 = v.AsCurrency().Value, size = 8, precision = 18; break;
  case varDate: {
    const double t = v.AsDate();
    // The whole part is the day and the fraction the time of day. 45292.75 is written as date and
    // time, 45292.0 as a date, and 0.75 as a time of 64800000 milliseconds; exactly 0 counts as a
    // date.
    const double day = std::trunc(t), time = std::abs(t - day);
    if (time == 0) {
      type = dtDate, cell.i32 = int32_t(day) + DateDelta, size = 4;
    } else if (day != 0) {
      type = dtDateTime, cell.d = t, size = 8;
    } else {
      type = dtTime, cell.i32 = int32_t(std::lround(time * 86400000.0)), size = 4;
    }
    break;
  }
  case varString:
  case varUString:
  case varOleStr:
    type = dtAnsiString;
    text = Utf8ToCodePage(v.AsString(), GetAnsiCodePage());
    data = text.data();
    size = int32_t(text.size());
    break;
  case varShortInt: type = dtInt8, cell.i8 = int8_t(v.AsInteger()), size = 1; break;
  case varByte: type = dtUInt8, cell.u8 = uint8_t(v.AsInteger()), size = 1; break;
  case varWord: type = dtUInt16, cell.u16 = uint16_t(v.AsInteger()), size = 2; break;
  case varLongWord: type = dtUInt32, cell.u32 = uint32_t(v.AsInt64()), size = 4; break;
  case varInt64: type = dtInt64, cell.i64 = v.AsInt64(), size = 8; break;
  default: return; // Boolean, Empty, Null and the rest write nothing
  }
  FormatBuffer(fBuffer, data, size, type, Places(precision, -1));
}

// ---- dBase --------------------------------------------------------------------------------------

TKTVDBaseExporter::TKTVDBaseExporter(TVekView* aSource, const TStrings* aNaming, const TKTVTableMapping& Mapping)
    : TVekDBaseExporter(aSource, aNaming), fHelper(Mapping) {}

std::unique_ptr<TKTVDBaseExporter> TKTVDBaseExporter::Create(TVekView* Source, const TKTVTableMapping& Mapping) {
  return TVekExporter::Create<TKTVDBaseExporter>(Source, nullptr, nullptr, nullptr, Mapping);
}

void TKTVDBaseExporter::BuildFields(const TStrings*, const TStrings*) {
  fFields->Clear();
  fHelper.Build(*this);
  StructureDB();
}

void TKTVDBaseExporter::SetupFormat() {
  TVekDBaseExporter::SetupFormat();
  SetShowZeroes(true);
  FormatSettings.ShortDateFormat = "dd/mm/yyyy";
}

void TKTVDBaseExporter::StructureDB() {
  fFieldOffsets.clear();
  // Offsets start at 1 because the first byte of a dBase record is the deletion mark. Field
  // lengths 10, 8 and 5 give offsets 1, 11 and 19. They follow the layout order, so WriteValue can
  // index them by Cell.X.
  int32_t offset = 1;
  for (const TKTVFieldMapping& m : fHelper.Mapping().FieldMap) {
    TDbfField f;
    // the name's bytes in the file's code page, as the file's other texts
    const std::string name =
        Utf8ToCodePage(CodePageToUtf8(m.FieldName, CP_1251), TextCodePage()).substr(0, KTVFieldNameBytes);
    std::copy(name.begin(), name.end(), f.name);
    f.what = m.FieldType;
    f.len = m.FieldLen;
    f.places = m.Decimals;
    AddDBFField(f);
    fFieldOffsets.push_back(offset);
    offset += f.len;
  }
}

void TKTVDBaseExporter::RecordStart(int32_t Index) {
  TVekDBaseExporter::RecordStart(Index);
  fHelper.RecordStart(fSource->Records()[Index]);
}

void TKTVDBaseExporter::RecordFlush(int32_t Index) {
  TVekDBaseExporter::RecordFlush(Index);
  fHelper.RecordFlush();
}

void TKTVDBaseExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) {
  if (Column) {
    TVekDBaseExporter::WriteValue(Cell, Column, Row);
    return;
  }
  IExpressionEvaluator* f = fHelper.Formula(Cell.X);
  if (!f || Cell.X < 0 || size_t(Cell.X) >= fFieldOffsets.size())
    return;
  const TDbfField& d = fDbfFields[size_t(Cell.X)];
  uint8_t* field = fBuffer.data() + fFieldOffsets[size_t(Cell.X)];
  const int len = d.len;
  const Variant v = FormulaValue(f);
  std::string text;
  bool number = false;
  switch (v.VType() & varTypeMask) {
  case varShortInt:
  case varSmallint:
  case varInteger:
  case varInt64:
    text = std::to_string(v.AsInt64()), number = true;
    break;
  case varByte:
  case varWord:
  case varLongWord:
    text = std::to_string(uint64_t(v.AsInt64())), number = true;
    break;
  case varSingle:
  case varDouble:
    text = FloatToStrF(v.AsDouble(), ffGeneral, len, d.places, FormatSettings), number = true;
    break;
  case varCurrency:
    text = CurrToStrF(v.AsCurrency(), ffFixed, d.places, FormatSettings), number = true;
    break;
  case varDate: {
    const double t = v.AsDate();
    const double day = std::trunc(t), time = std::abs(t - day);
    const TFormatSettings& system = ::FormatSettings();
    const std::string ds(1, system.DateSeparator), ts(1, system.TimeSeparator);
    TFormatSettings fs = FormatSettings;
    // A 'D' field gets eight digits, 20240305 for 5 March 2024. Other fields get a date, a date
    // with time or a time alone, with the system's separators in place of the slash and colon.
    const char* pattern = d.what == 'D' ? "yyyymmdd" : time == 0 ? "dd/mm/yyyy" : day != 0 ? "dd/mm/yyyy hh:nn:ss" : "hh:nn:ss";
    fs.DateSeparator = system.DateSeparator;
    fs.TimeSeparator = system.TimeSeparator;
    text = FormatDateTime(pattern, t, fs);
    break;
  }
  case varString:
  case varUString:
  case varOleStr:
    text = Utf8ToCodePage(v.AsString(), TextCodePage());
    break;
  default:
    return; // the field stays blank
  }
  // The text "12.5" in a field of 8 bytes starts at byte 4. A number bound for another field type
  // skips this branch and is written like text.
  if (number && IsNumericField(d.what)) {
    // right-aligned; a number wider than its field is marked, never cut into another number
    if (int(text.size()) > len)
      std::fill(field, field + len, uint8_t('*'));
    else
      std::copy(text.begin(), text.end(), field + (len - int(text.size())));
    return;
  }
  // Left-aligned and cut to the field's length, so that a long text cannot run into the next
  // field.
  std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), size_t(len)), field);
}
