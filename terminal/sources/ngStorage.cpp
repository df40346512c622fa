/*
 * Builds the tables of a store from the XML configuration and from the service's column metadata,
 * and writes row packets into their records. The constructor loads the enumerations; their tables
 * have to exist before the configured tables, whose lookups point at them. For a resource,
 * BuildTableStructure adds the columns the metadata names and then applies the configuration from
 * the general level to the market's. ColumnsByMeta or ColumnsByRails turn a column list into
 * pointers by position, and FillRecordWithData reads the packet by the same positions. Many
 * configuration steps catch their own errors, so one bad entry costs little more than itself.
 */
#include "terminal/sources/ngStorage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceInfo.h"
#include "terminal/sources/wdVekRegistry.h"

// ---- the built-in configuration -------------------------------------------------------------

namespace {
// Guards the folder and the source below; LoadConfiguration works on copies taken under it.
std::mutex gConfigLock;
std::string gConfigFolder = ":/wdInfo/config";
std::function<IRef<IXmlDocument>()> gConfigSource;
} // namespace

void SetConfigurationFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> g(gConfigLock);
  gConfigFolder = Folder;
}

void SetConfigurationSource(std::function<IRef<IXmlDocument>()> Source) {
  std::lock_guard<std::mutex> g(gConfigLock);
  gConfigSource = std::move(Source);
}

// A source that is set takes the place of the folder. The source runs and the file is read after
// the lock is released, so a source may call the setters above without blocking on the mutex. The
// document is loaded anew on each call.
IRef<IXmlDocument> LoadConfiguration() {
  std::string folder;
  std::function<IRef<IXmlDocument>()> source;
  {
    std::lock_guard<std::mutex> g(gConfigLock);
    folder = gConfigFolder;
    source = gConfigSource;
  }
  if (source)
    return source();
  QDir dir(QString::fromStdString(folder));
  QStringList names;
  // The prefix is 18 characters long and compared without regard to case; whatever follows it in
  // the file name is ignored.
  for (const QString& n : dir.entryList(QDir::Files))
    if (n.left(18).compare(QLatin1String("AVKConfiguration10"), Qt::CaseInsensitive) == 0)
      names << n;
  if (names.isEmpty())
    throw Exception("AVKConfiguration (config.xml) resource not found");
  // With several matching files the first in string order is loaded.
  names.sort();
  QFile f(dir.filePath(names.first()));
  if (!f.open(QIODevice::ReadOnly))
    throw Exception("AVKConfiguration (config.xml) resource not found");
  QByteArray bytes = f.readAll();
  return LoadXmlDocumentFromXML(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// A leading '$' marks a translation key: "$Boards" asks the translator for "Boards" and passes
// Default along. Other text, the empty one included, comes back as it is and Default is not used.
std::string ConfigCaption(std::string_view Text, std::string_view Default) {
  if (!Text.empty() && Text[0] == '$')
    return Translator().Translate("config.xml", Text.substr(1), Default);
  return std::string(Text);
}

// Compares Name, with case, to the first word of each type name; a type name without a space
// counts as a whole. No match gives dtUnknown, on which the callers leave the field out.
TVekDataType ConfigTypeByName(std::string_view Name) {
  for (int t = 0; t <= dtLast; ++t) {
    std::string_view full = VekTypeNames[t];
    std::string_view word = full.substr(0, full.find(' '));
    if (word == Name)
      return TVekDataType(t);
  }
  return dtUnknown;
}

namespace {

// Empty pieces are kept: "A,,B" gives "A", "" and "B", and an empty string gives one empty piece.
std::vector<std::string> SplitString(const std::string& s, char sep) {
  std::vector<std::string> r;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    r.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos)
      return r;
    start = p + 1;
  }
}

int CodePoints(const std::string& s) {
  return int(Utf8Length(s));
}

void Log(TVornaLogLevel level, const std::string& a, const std::string& b) {
  Logger().SendFmt(level, "%s - %s", {a, b});
}

// Accepts a null type, so the result of fEnumList->Find can be passed in unchecked.
TVekTable* EnumTable(TVekStore* store, const TVornaEnumType* type) {
  return type ? store->FindTable(type->VekName()) : nullptr;
}

// Adds Name as a lookup column over Source (hidden afterwards) with its label, a virtual key.
TVekColumn* AddLookup(TVekTable* Table, const std::string& Name, TVekTable* Lookup, TVekColumn* Source,
                      const std::string& LookupField, const std::string& ResultField) {
  TVekColumn* c = Table->Columns()->Add(Name, Lookup->Name(), Source->Name(), LookupField, ResultField);
  // The lookup takes over the label because the source is hidden in the next step. The source
  // stays in the table and still receives data. Being hidden, it also fails the Visible check of
  // later lookup rules, so one source gets one lookup.
  std::string label = Source->DisplayLabel();
  Source->SetVisibility(viNothing);
  c->SetDisplayLabel(label);
  c->SetVirtualKey(true);
  return c;
}

using TResolveTable = std::function<TVekTable*(const std::string& Ref, const std::string& EnumName)>;

// The Foreign children of Level: each existing column becomes a foreign key of its master; a failing
// child is skipped alone.
void ApplyForeignKeys(TVekTable* Table, const IRef<IXmlElement>& Level, const TResolveTable& Resolve) {
  IRef<IXmlNodeList> foreigns = Level->SelectChildren("Foreign");
  for (int i = 0; i < foreigns->Count(); ++i) {
    try {
      IRef<IXmlElement> f = foreigns->Element(i);
      TVekColumn* c = Table->Columns()->Find(f->GetAttr("Name"));
      // No enumeration name goes along, so a "$Enums" reference resolves to nothing and the child
      // is passed over.
      TVekTable* master = Resolve(f->GetAttr("MasterTable"), {});
      if (c && master)
        c->ForeignKey(master->Name(), f->GetAttr("MasterField"));
    } catch (const std::exception&) {
    }
  }
}

// The lookup rule of a Field with LookupTable: the column Name over a visible source column.
void ApplyLookupField(TVekTable* Table, const IRef<IXmlElement>& Field, const TResolveTable& Resolve) {
  std::string name = Field->GetAttr("Name");
  TVekTable* lookup = Resolve(Field->GetAttr("LookupTable"), Field->GetAttr("Enum"));
  TVekColumn* src = Table->Columns()->Find(Field->GetAttr("SourceField"));
  // A name already present is left alone, so a rule repeated at a later level does not add the
  // column twice.
  if (lookup && src && src->Visible() && !Table->Columns()->Find(name))
    AddLookup(Table, name, lookup, src, Field->GetAttr("LookupField"), Field->GetAttr("ResultField"));
}

} // namespace

// ---- objects and enumerations ---------------------------------------------------------------

void TVornaObject::SetCaption(const std::string& Text) {
  if (Text == fCaption)
    return;
  // One string can carry both texts, parted by a zero character: "Board", zero, "Trading board"
  // gives the caption "Board" and the description "Trading board". Without the zero the
  // description is emptied.
  size_t z = Text.find('\0');
  if (z != std::string::npos) {
    fCaption = Text.substr(0, z);
    fDescription = Text.substr(z + 1);
  } else {
    fCaption = Text;
    fDescription.clear();
  }
}

// Drops a leading 'T' if a capital follows: "TTradingStatus" gives "TradingStatus", while "Total"
// and a lone "T" stay.
std::string TVornaEnumType::SimpleName() const {
  if (fName.size() > 1 && fName[0] == 'T' && fName[1] >= 'A' && fName[1] <= 'Z')
    return fName.substr(1);
  return fName;
}

// "TTradingStatus" gives "ENUM_TRADINGSTATUS". BuildEnumTables creates the table under this name
// and EnumTable finds it by the same call, so both follow a change here.
std::string TVornaEnumType::VekName() const {
  return "ENUM_" + UpperCase(SimpleName());
}

// Counts characters, not UTF-8 bytes, and starts at 1 so that an enumeration with empty captions
// still gets a column of usable length.
int TVornaEnumType::MaxCaptionLength() const {
  int n = 1;
  for (const auto& c : fConsts)
    n = std::max(n, CodePoints(c->fCaption));
  return n;
}

int TVornaEnumType::MaxDescriptionLength() const {
  int n = 1;
  for (const auto& c : fConsts)
    n = std::max(n, CodePoints(c->fDescription));
  return n;
}

// A single constant with an index is enough to give the enumeration's table its INDEX column.
bool TVornaEnumType::HasIndices() const {
  for (const auto& c : fConsts)
    if (!c->fIndex.empty())
      return true;
  return false;
}

// Ignores case, both for references from the configuration and for the duplicate check in
// LoadEnums.
TVornaEnumType* TVornaEnumTypes::Find(std::string_view Name) const {
  for (const auto& t : fList)
    if (SameText(t->fName, Name))
      return t.get();
  return nullptr;
}

void TVornaEnumTypes::Add(std::unique_ptr<TVornaEnumType> Type) {
  Log(LOG_LEVEL_TRACE, "Add", Type->fName);
  fList.push_back(std::move(Type));
}

// ---- the builder ----------------------------------------------------------------------------

TVornaIface::TVornaIface(TVekStore* Store, void* Owner)
    : fOwner(Owner), fStore(Store), fEnumList(std::make_unique<TVornaEnumTypes>()),
      fMBS(std::make_unique<TMarketbookStorage>()) {
  fName = "VornaIface";
  // Needs fStore and fEnumList in place: ConfigRoot compares the document with the store's name,
  // and the types go into the list.
  LoadEnums();
}

TVornaIface::~TVornaIface() = default;

// A configuration whose root element is not named like the store counts as none. ConfigSection
// then returns nullptr and the builders leave the tables as they are.
IRef<IXmlElement> TVornaIface::ConfigRoot() const {
  IRef<IXmlDocument> doc = LoadConfiguration();
  IRef<IXmlElement> root = doc ? doc->DocumentElement() : nullptr;
  if (!root || root->NodeName() != fStore->Name())
    return nullptr;
  return root;
}

IRef<IXmlElement> TVornaIface::ConfigSection(std::string_view Section, const std::string& LogText) const {
  IRef<IXmlElement> root = ConfigRoot();
  IRef<IXmlElement> x = root ? root->SelectChild(Section) : nullptr;
  // The level is checked first so that the XML text is not produced when nobody logs it.
  if (x && Logger().NeedLogging(LOG_LEVEL_TRACE))
    Logger().SendXmlData(LOG_LEVEL_TRACE, LogText, x->XML());
  return x;
}

void TVornaIface::LoadEnums() {
  try {
    IRef<IXmlElement> enums = ConfigSection("CreateEnums", "Load Enum Types from config.xml");
    if (!enums)
      return;
    IRef<IXmlNodeList> types = enums->SelectChildren("EnumType");
    for (int i = 0; i < types->Count(); ++i) {
      IRef<IXmlElement> x = types->Element(i);
      auto type = std::make_unique<TVornaEnumType>();
      type->fName = x->GetAttr("Name");
      type->SetCaption(ConfigCaption(x->GetAttr("Caption")));
      type->fSize = int(x->GetIntAttr("Size", 1));
      // Cleared by the first constant that fails to load. The whole type is then dropped, so no
      // enumeration is kept with part of its constants.
      bool ok = true;
      IRef<IXmlNodeList> consts = x->SelectChildren("Enum");
      for (int j = 0; j < consts->Count(); ++j) {
        try {
          IRef<IXmlElement> e = consts->Element(j);
          auto c = std::make_unique<TVornaEnumConst>();
          c->fId = e->GetRequiredAttr("Const");
          c->fDescription = ConfigCaption(e->GetAttr("LongName"));
          // Caption and description stand in for each other: with LongName "Open" alone both
          // become "Open", and with ShortName "O" alone both become "O".
          c->fCaption = e->HasAttribute("ShortName") ? ConfigCaption(e->GetAttr("ShortName"), c->fId)
                                                     : c->fDescription;
          if (c->fDescription.empty())
            c->fDescription = c->fCaption;
          c->fIndex = e->GetAttr("Index");
          type->Add(std::move(c));
        } catch (const std::exception&) {
          ok = false;
          break;
        }
      }
      // The first type of a name wins; a later one is dropped without an error.
      if (ok && !fEnumList->Find(type->fName))
        fEnumList->Add(std::move(type));
    }
  } catch (const std::exception&) {
    // loading ends silently; the types added so far stay
  }
}

// Makes one table for each loaded enumeration. The column order ID, TEXT, DESCRIPTION and the
// optional INDEX is the order in which PopulateEnumTables inserts its values, so the two methods
// must change together.
void TVornaIface::BuildEnumTables() {
  for (int i = 0; i < fEnumList->Count(); ++i) {
    TVornaEnumType* type = fEnumList->GetEnumType(i);
    TVekTable* t = fStore->Tables()->Add(type->VekName());
    t->SetOptions(t->Options() + TVekTableOptions{vtoStaticData});
    // Looked up by the name without the 'T' and put on the TEXT column, from where EnumLookup can
    // copy it to the lookup columns made over this table.
    type->fRenderer = FindVekInterface(type->SimpleName());
    t->SetCaption(type->fCaption);
    TVekColumn* id = t->Columns()->Add("ID", dtChar);
    id->SetLength(type->fSize);
    TVekColumn* text = t->Columns()->Add("TEXT", dtChar);
    text->SetLength(type->MaxCaptionLength());
    text->Renderer = type->fRenderer;
    t->Columns()->Add("DESCRIPTION", dtAnsiString)->SetLength(type->MaxDescriptionLength());
    if (type->HasIndices())
      t->Columns()->Add("INDEX", dtInt32);
    t->SetPrimaryKey("ID");
    Log(LOG_LEVEL_TRACE, "BuildEnumTable", t->Name());
  }
}

// Values go in by position. The fourth one is given if the type has indices, by the same test that
// made BuildEnumTables add the column.
void TVornaIface::PopulateEnumTables() {
  for (int i = 0; i < fEnumList->Count(); ++i) {
    TVornaEnumType* type = fEnumList->GetEnumType(i);
    TVekTable* t = EnumTable(fStore, type);
    if (!t)
      continue;
    bool indices = type->HasIndices();
    for (int j = 0; j < type->ConstCount(); ++j) {
      const TVornaEnumConst& c = type->GetConst(j);
      if (indices)
        t->Insert({Variant(c.fId), Variant(c.fCaption), Variant(c.fDescription), Variant(StrToInt(c.fIndex))});
      else
        t->Insert({Variant(c.fId), Variant(c.fCaption), Variant(c.fDescription)});
    }
  }
}

// The order matters: the configured tables look up their enumeration tables while they are built,
// and the modifications apply to tables that exist by then.
void TVornaIface::BuildSystemTables() {
  BuildEnumTables();
  BuildConfigTables({"BOARDS", "NEWS", "SYS_RTDE", "SYS_RTDESOURCES", "SYS_RTDELOG", "SYS_AVKERR"});
  ModifyConfigTables({"SYS_RTDE", "NEWS"});
}

// For a column "STATUS" adds "STATUS.TEXT", which shows the enumeration's TEXT where its ID equals
// the status, and hides "STATUS". Missing arguments, a hidden column or an existing lookup make it
// do nothing, so callers may pass search results straight in.
void TVornaIface::EnumLookup(TVekTable* Table, TVekColumn* Column, TVekTable* LookupTable, bool TakeRenderer) {
  if (!Column || !LookupTable || !Column->Visible())
    return;
  if (Table->Columns()->Find(Column->Name() + ".TEXT"))
    return;
  TVekColumn* c = AddLookup(Table, Column->Name() + ".TEXT", LookupTable, Column, "ID", "TEXT");
  if (TakeRenderer)
    if (TVekColumn* text = LookupTable->Columns()->Find("TEXT"))
      c->Renderer = text->Renderer;
}

void TVornaIface::BuildConfigTables(const std::vector<std::string>& Names) {
  IRef<IXmlElement> tables = ConfigSection("CreateTables", "Create Config Tables from config.xml");
  if (!tables)
    return;
  IRef<IXmlNodeList> list = tables->SelectChildren("Table");
  // The outer loop runs over Names, so the tables are created in the caller's order and not in
  // that of the configuration.
  for (const std::string& name : Names) {
    for (int i = 0; i < list->Count(); ++i) {
      IRef<IXmlElement> x = list->Element(i);
      // A table already in the store is not touched, which makes repeated calls harmless and lets
      // the first of two equally named entries win.
      if (x->GetAttr("Name") != name || fStore->FindTable(name))
        continue;
      TVekTable* t = fStore->Tables()->Add(name);
      t->SetCaption(ConfigCaption(x->GetAttr("Caption", name), name));
      std::string key;
      IRef<IXmlNodeList> fields = x->SelectChildren("Field");
      for (int j = 0; j < fields->Count(); ++j) {
        IRef<IXmlElement> f = fields->Element(j);
        std::string fname = f->GetRequiredAttr("Name");
        TVekDataType dt = ConfigTypeByName(f->GetAttr("Type", "Char"));
        if (dt == dtUnknown)
          continue;
        TVekColumn* c = t->Columns()->Add(fname, dt);
        // The column already exists here. A setting that fails costs the remaining settings of
        // this field, while the column and the other fields stay.
        try {
          c->SetDisplayLabel(ConfigCaption(f->GetAttr("Caption")));
          // Without a Size the length comes from the column's own precision.
          c->SetLength(f->HasAttribute("Size") ? int(f->GetIntAttr("Size", 1)) : c->Precision());
          if (f->GetBoolAttr("AutoTrim", false))
            c->SetAttributes(c->Attributes() + TVekAttributes{caAutoTrim});
          if (f->HasAttribute("Decimals"))
            c->Decimals = int(f->GetIntAttr("Decimals", 4));
          if (f->HasAttribute("DisplayMask"))
            c->SetDisplayMask(f->GetAttr("DisplayMask"));
          // A single field makes the key; if several are marked, the last one counts. It is set
          // after the loop, when the columns are there.
          if (f->GetBoolAttr("Key", false))
            key = fname;
          if (!f->GetBoolAttr("Visible", true))
            c->SetVisibility(viNothing);
          // Has to follow the label and the visibility: the lookup takes over the label, and a
          // field configured as hidden gets no lookup.
          if (f->HasAttribute("Enum")) {
            try {
              EnumLookup(t, c, EnumTable(fStore, fEnumList->Find(f->GetAttr("Enum"))), true);
            } catch (const std::exception&) {
            }
          }
        } catch (const std::exception&) {
        }
      }
      if (!key.empty())
        t->SetPrimaryKey(key);
      if (x->GetBoolAttr("StaticData", false))
        t->SetOptions(t->Options() + TVekTableOptions{vtoStaticData});
      if (Logger().NeedLogging(LOG_LEVEL_TRACE))
        Logger().SendXmlData(LOG_LEVEL_TRACE, "BuildTable - " + name, x->XML());
    }
  }
}

void TVornaIface::ModifyConfigTables(const std::vector<std::string>& Names) {
  IRef<IXmlElement> mods = ConfigSection("ModifyTables", "Modify Config Tables from config.xml");
  if (!mods)
    return;
  IRef<IXmlNodeList> list = mods->SelectChildren("Table");
  for (const std::string& name : Names) {
    for (int i = 0; i < list->Count(); ++i) {
      IRef<IXmlElement> x = list->Element(i);
      if (x->GetAttr("Name") != name)
        continue;
      TVekTable* t = fStore->FindTable(name);
      if (!t)
        continue;
      // Turns a table reference into a table. A name without '$' is looked up in the store,
      // "$Self" is the table being modified, and "$Enums" is the table of the enumeration the
      // field names. Other '$' names give nullptr, and the rule using them is passed over.
      TResolveTable resolve = [&](const std::string& ref, const std::string& enumName) -> TVekTable* {
        if (ref.find('$') == std::string::npos)
          return fStore->FindTable(ref);
        if (ref == "$Self")
          return t;
        if (ref == "$Enums" && !enumName.empty())
          return EnumTable(fStore, fEnumList->Find(enumName));
        return nullptr;
      };
      ApplyForeignKeys(t, x, resolve);
      IRef<IXmlNodeList> fields = x->SelectChildren("Field");
      for (int j = 0; j < fields->Count(); ++j) {
        try {
          IRef<IXmlElement> f = fields->Element(j);
          std::string fname = f->GetAttr("Name");
          // With both attributes present Enum decides and LookupTable is not read. The lookup
          // column does not take over the renderer of the TEXT column here.
          if (f->HasAttribute("Enum")) {
            EnumLookup(t, t->Columns()->Find(fname), EnumTable(fStore, fEnumList->Find(f->GetAttr("Enum"))),
                       false);
          } else if (f->HasAttribute("LookupTable")) {
            ApplyLookupField(t, f, resolve);
          }
        } catch (const std::exception&) {
        }
      }
      if (Logger().NeedLogging(LOG_LEVEL_TRACE))
        Logger().SendXmlData(LOG_LEVEL_TRACE, "ModifyTable - " + name, x->XML());
    }
  }
}

// The table is built under its configured name and then renamed. The rename frees "SECUNIQ" for
// the next round, as BuildConfigTables would pass over a name still present in the store.
void TVornaIface::BuildSecUniqs(const std::vector<std::string>& Names) {
  for (const std::string& name : Names) {
    if (fStore->FindTable(name))
      continue; // an engine met again
    BuildConfigTables({"SECUNIQ"});
    if (TVekTable* t = fStore->FindTable("SECUNIQ")) {
      t->SetName(name);
      Logger().Send(LOG_LEVEL_TRACE, "Table \"SECUNIQ\" Rename: ", name);
    }
  }
}

// Copies the securities into the unique list by their code: a known code is updated, a new one
// inserted, and a row without a code skipped. Records whose code is absent from SecsTable stay as
// they are.
void TVornaIface::FillSecUniq(TVekTable* SecsTable, TVekTable* SecUniqTable) {
  if (!SecsTable || !SecUniqTable)
    return;
  try {
    TVekColumnList* cols = SecsTable->Columns();
    TVekColumn* secid = cols->Find("SECID");
    TVekColumn* secname = cols->Find("SECNAME");
    TVekColumn* shortname = cols->Find("SHORTNAME");
    TVekColumn* name = cols->Find("NAME");
    if (!secid)
      return;
    // A column the table does not have reads as null, so just SECID is required.
    auto value = [](TVekRecord* r, TVekColumn* c) { return c ? r->ValueC(c) : Null(); };
    // Shortens by characters, so a multi-byte letter is not split: a short name of 31 letters
    // keeps its first 30. Null and empty values pass unchanged.
    auto cut = [](const Variant& v, size_t n) {
      if (v.IsNull() || v.IsEmpty())
        return v;
      std::string s = v.AsString();
      return Utf8Length(s) > n ? Variant(Utf8Copy(s, 0, n)) : v;
    };
    TVekTableRecordList* rows = SecsTable->Records();
    for (int i = 0; i < rows->Count(); ++i) {
      TVekRecord* r = rows->Items(i);
      Variant id = r->ValueC(secid);
      if (id.IsNull() || id.IsEmpty())
        continue;
      // The order has to match the columns of the SECUNIQ table, since the values are set by
      // position.
      Variant vals[4] = {id, cut(value(r, secname), 256), cut(value(r, shortname), 30), cut(value(r, name), 256)};
      if (TVekRecord* u = SecUniqTable->Records()->Find({id})) {
        // An edit must end in Post or Cancel. On an error the record is rolled back and the
        // exception goes on to the outer handler, which ends the fill; rows done before it stay.
        u->Edit();
        try {
          u->SetValues(vals, 4);
          u->Post();
        } catch (...) {
          u->Cancel();
          throw;
        }
      } else {
        SecUniqTable->Insert(vals, 4);
      }
    }
  } catch (const Exception& e) {
    Logger().SendException(nullptr, e);
  } catch (const std::exception&) {
  }
}

void TVornaIface::BuildTableStructure(IVornaTableResource& Res, const ISuperObject& Meta) {
  Logger().SendFmt(LOG_LEVEL_TRACE, "Build Table Structure for Resource \"%s\"", {Res.Image()});
  TVekTable* t = Res.Table();
  const TSuperArray* entries = Meta ? Meta->AsArray() : nullptr;
  if (!t || !entries)
    return;
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* market = tree ? tree->MarketById(Res.MarketId()) : nullptr;
  // Whether zero is a real value in this market's floating-point columns: true for the listed
  // markets and for those whose parent is "currency". It takes caZeroEmpty off the dtDouble
  // columns below.
  bool zeroShown = false;
  if (market) {
    static const char* shown[] = {"index", "basket", "ccp", "deposit", "repo"};
    for (const char* n : shown)
      zeroShown = zeroShown || market->Name == n;
    zeroShown = zeroShown || (market->Parent && market->Parent->Name == "currency");
  }
  // Errors are caught per entry, so one bad description does not cost the other columns.
  for (const ISuperObject& entry : *entries) {
    try {
      std::string name = UpperCase(entry->S("name"));
      TFieldOptions* opts = fMBS->GetFieldOptions(Res, name);
      if (t->Columns()->Find(name))
        continue;
      TVekDataType dt = VEKTypeByTypeName(entry->S("type"));
      TVekColumn* c = nullptr;
      // A type the service's name does not settle is taken from the market book. "string" creates
      // the column at once, without a length, and so bypasses the switch; another type goes
      // through it. With no type from either side there is no column.
      if (dt == dtUnknown && opts) {
        if (opts->fPossibleType != "string") {
          dt = VEKTypeByTypeName(opts->fPossibleType);
        } else {
          c = t->Columns()->Add(name, dtAnsiString);
          c->SetDefaultValue(Variant(std::string()));
        }
      }
      // Common part of the numeric and date columns: default 0 and the extra attributes. A length
      // of 0 keeps the column's own.
      auto number = [&](TVekDataType type, int length, TVekAttributes extra) {
        c = t->Columns()->Add(name, type);
        c->SetDefaultValue(Variant(int32_t(0)));
        if (length > 0)
          c->SetLength(length);
        c->SetAttributes(c->Attributes() + extra);
      };
      if (!c) {
        switch (dt) {
        case dtInt32: number(dtInt32, 10, {caZeroEmpty}); break;
        case dtInt64: number(dtInt64, 19, {caZeroEmpty}); break;
        case dtDouble:
          number(dtDouble, 16, {caZeroEmpty, caRowDecimals});
          if (zeroShown)
            c->SetAttributes(c->Attributes() - TVekAttributes{caZeroEmpty});
          break;
        case dtDateTime:
        case dtDate:
        case dtTime: number(dt, 0, {caZeroEmpty}); break;
        case dtFixed: number(dtFixed, 16, {caZeroEmpty}); break;
        case dtAnsiString: {
          int64_t bytes = entry->I("bytes");
          // Three bytes are counted per character: 90 bytes give 30 characters and a dtChar
          // column, 93 give 31 and dtAnsiString. A size not divisible by three, such as 100,
          // counts as unknown; the column is then dtChar with no length set.
          int len = bytes > 0 && bytes % 3 == 0 ? int(bytes / 3) : 0;
          c = t->Columns()->Add(name, len <= 30 ? dtChar : dtAnsiString);
          c->SetDefaultValue(Variant(std::string()));
          if (len > 0)
            c->SetLength(len);
          break;
        }
        default: break;
        }
      }
      if (c && opts) {
        c->SetDisplayLabel(opts->fTitle);
        c->SetDescription(opts->fHint);
        // A fixed precision replaces the per-row decimals, so caRowDecimals has to go. A negative
        // one leaves the column as built.
        if (opts->fPrecision >= 0) {
          c->Decimals = opts->fPrecision;
          c->SetAttributes(c->Attributes() - TVekAttributes{caRowDecimals});
        }
      } else {
        bool detailed = Logger().NeedLogging(LOG_LEVEL_TRACE);
        std::string fmt = std::string(detailed ? "Resource \"%s\"" : "Resource class of %s") +
                          " No Market Book Data for Column \"%s\" Engine ID: %d; Market ID: %d; Board Group "
                          "ID: %d; Board ID: %s; Sec Code: %s";
        Logger().SendFmt(LOG_LEVEL_TRACE, fmt,
                         {detailed ? Res.Image() : Res.ClassName(), name, Res.EngId(), Res.MarketId(),
                          Res.BoardGroupId(), Res.BoardId(), Res.SecCode()});
      }
    } catch (const Exception& e) {
      Logger().SendException(nullptr, e);
    } catch (const std::exception&) {
    }
  }
  // Runs last because the configured rules look for the columns just added.
  ModifyResourceTable(Res);
}

// Applies up to four nested levels: ModifyTables itself, the Table with the resource's code, its
// Engine and its Market. The walk stops at the first level that is missing. As the general levels
// come first, a more specific one can override settings such as visibility, decimals or the
// primary key.
void TVornaIface::ModifyResourceTable(IVornaTableResource& Res) {
  Logger().SendFmt(LOG_LEVEL_TRACE, "Modify Table Structure for Resource \"%s\"", {Res.Image()});
  try {
    if (!Res.Table())
      return;
    IRef<IXmlElement> mods = ConfigSection(
        "ModifyTables", Format("Modify Table Structure for Resource \"%s\" from config.xml", {Res.LogCaption()}));
    if (!mods)
      return;
    ProceedLevel(Res, mods);
    IRef<IXmlElement> table = mods->SelectChild("Table", "Code", Res.Code());
    if (!table)
      return;
    ProceedLevel(Res, table);
    IRef<IVornaMarketsTree> tree = MarketsTree();
    TMarketEntity* market = tree ? tree->MarketById(Res.MarketId()) : nullptr;
    std::string engName = market && market->Parent ? market->Parent->Name : "<\?\?\?>";
    IRef<IXmlElement> eng = table->SelectChild("Engine", "Name", engName);
    if (!eng)
      return;
    ProceedLevel(Res, eng);
    if (!market)
      return;
    if (IRef<IXmlElement> mk = eng->SelectChild("Market", "Name", market->Name))
      ProceedLevel(Res, mk);
  } catch (const std::exception&) {
    // a configuration that cannot be read changes nothing
  }
}

// Applies one level in a fixed order: default fields, added columns, foreign keys, field rules,
// primary key. Later steps can therefore name columns made by earlier ones.
void TVornaIface::ProceedLevel(IVornaTableResource& Res, const IRef<IXmlElement>& L) {
  TVekTable* t = Res.Table();
  if (Logger().NeedLogging(LOG_LEVEL_TRACE))
    Logger().SendXmlData(LOG_LEVEL_TRACE, "ProceedLevel: Modify Resource Table - " + t->Name(), L->XML());
  // Besides the references ModifyConfigTables knows, a resource has "$Boards" and "$SecUniq",
  // picked by its market, and "$Corr", its own counterpart table.
  TResolveTable resolve = [&](const std::string& ref, const std::string& enumName) -> TVekTable* {
    if (ref.find('$') == std::string::npos)
      return fStore->FindTable(ref);
    if (ref == "$Boards")
      return BoardsLookupTable(fStore, Res.MarketId());
    if (ref == "$Self")
      return t;
    if (ref == "$Corr")
      return Res.CorrTable();
    if (ref == "$SecUniq")
      return SecUniqTable(fStore, Res.MarketId());
    if (ref == "$Enums" && !enumName.empty())
      return EnumTable(fStore, fEnumList->Find(enumName));
    return nullptr;
  };
  try {
    // The first level with a field list wins; a deeper level does not replace it, nor a list the
    // resource already had.
    if (IRef<IXmlElement> fields = L->SelectChild("Fields"))
      if (Res.DefaultFields().empty())
        Res.SetDefaultFields(Trim(fields->Text()));

    IRef<IXmlNodeList> adds = L->SelectChildren("Add");
    for (int i = 0; i < adds->Count(); ++i) {
      IRef<IXmlElement> a = adds->Element(i);
      std::string name = a->GetAttr("Name");
      TVekDataType dt = ConfigTypeByName(a->GetAttr("Type", "Char"));
      if (dt == dtUnknown || name.empty() || t->Columns()->Find(name))
        continue;
      TVekColumn* c = t->Columns()->Add(name, dt);
      c->SetDisplayLabel(ConfigCaption(a->GetAttr("Caption")));
      c->SetLength(a->HasAttribute("Size") ? int(a->GetIntAttr("Size", 1)) : c->Precision());
    }

    ApplyForeignKeys(t, L, resolve);

    IRef<IXmlNodeList> fields = L->SelectChildren("Field");
    for (int i = 0; i < fields->Count(); ++i) {
      try {
        IRef<IXmlElement> f = fields->Element(i);
        std::string name = f->GetAttr("Name");
        TVekColumn* c = t->Columns()->Find(name);
        // a lookup names the column it makes, which cannot exist yet
        if (!c && !f->HasAttribute("LookupTable"))
          continue;
        if (c) {
          // A positive value shows the column, a negative one hides it, and 0 or no attribute
          // leaves it. This precedes the lookups because they need a visible source.
          int64_t vis = f->GetIntAttr("Visibility", 0);
          if (vis > 0)
            c->SetVisibility(viRegular);
          else if (vis < 0)
            c->SetVisibility(viNothing);
        }
        if (c && f->HasAttribute("Enum")) {
          std::string en = f->GetAttr("Enum");
          // For these resources lookups are limited to TTradingStatus and enumerations whose name
          // begins with "TDRAV"; "$Boards" is passed over as well.
          bool allowed = !Res.DravResource() || UpperCase(en) == "TTRADINGSTATUS" || StartsStr("TDRAV", UpperCase(en));
          TVekTable* lookup = en == "$Boards" ? BoardsLookupTable(fStore, Res.MarketId())
                                              : EnumTable(fStore, fEnumList->Find(en));
          if (allowed && lookup && c->Visible() && !t->Columns()->Find(name + ".TEXT")) {
            // The lookup is refused if its ID is shorter than the column: with an ID of length 1
            // and a column of length 4 the codes would not fit.
            TVekColumn* id = lookup->Columns()->Find("ID");
            if (id && id->Length() >= c->Length())
              AddLookup(t, name + ".TEXT", lookup, c, "ID", "TEXT");
          }
        }
        if (f->HasAttribute("LookupTable"))
          ApplyLookupField(t, f, resolve);
        // Searched again because the lookup rule may just have created the column of this name,
        // and the settings below then apply to it. After an Enum lookup it is still the source
        // column, not the ".TEXT" one.
        c = t->Columns()->Find(name);
        if (!c)
          continue;
        TVekDataType dt = c->DataType();
        if (f->GetBoolAttr("NoCase", false) && IsStringType(dt))
          c->SetCaseSensitive(false);
        if (f->GetBoolAttr("ShowSign", false))
          c->SetAttributes(c->Attributes() + TVekAttributes{caShowSign});
        if (f->HasAttribute("Renderer")) {
          std::string text = Trim(f->GetAttr("Renderer"));
          std::string rname = text, param;
          // Splits a name with one argument: "PriceUpDown(CHANGE)" gives rname "PriceUpDown" and
          // param "CHANGE". Text without a closing bracket at its end stays whole.
          size_t open = text.find('(');
          if (!text.empty() && text.back() == ')' && open != std::string::npos) {
            rname = Trim(text.substr(0, open));
            param = Trim(text.substr(open + 1, text.size() - open - 2));
          }
          IRef<IInterface> r;
          if (SameText(rname, "PriceUpDown")) {
            if (TVekColumn* delta = t->Columns()->Find(param))
              r = MakePriceUpDownRenderer(delta);
          } else if (SameText(text, "SecCode")) {
            r = MakeSecCodeRenderer(t, t->Columns()->Find("BOARDID"), t->Columns()->Find("SECID"), Res.CorrTable());
            // Without a renderer the remaining settings of this field are skipped too, and the
            // column keeps the renderer it had.
            if (!r)
              continue;
          } else {
            r = FindVekInterface(text);
          }
          c->Renderer = r;
        }
        if (f->GetBoolAttr("AlwaysRender", false))
          c->SetAttributes(c->Attributes() + TVekAttributes{caAlwaysRender});
        // A fixed number of decimals switches the per-row decimals off; -1 leaves them on.
        if (f->HasAttribute("Decimals") && dt == dtDouble) {
          int d = int(f->GetIntAttr("Decimals", 0));
          c->Decimals = d;
          if (d != -1)
            c->SetAttributes(c->Attributes() - TVekAttributes{caRowDecimals});
        }
        // Acts on an explicit false alone: zeros are then shown. A missing attribute leaves
        // caZeroEmpty as the earlier steps set it.
        if (!f->GetBoolAttr("ZeroEmpty", true) && (IsIntegerType(dt) || dt == dtDouble || dt == dtCurrency))
          c->SetAttributes(c->Attributes() - TVekAttributes{caZeroEmpty});
      } catch (const std::exception&) {
      }
    }

    // Items are parted by commas, and '|' offers alternatives of which the first existing column
    // is taken. "BOARDID,SECID|CODE" on a table with BOARDID and CODE but no SECID gives
    // "BOARDID,CODE". Items without a column drop out, and if none is left the present key stays.
    std::string pk = L->GetAttr("PrimaryKey");
    if (!pk.empty()) {
      std::vector<std::string> items;
      for (const std::string& item : SplitString(pk, ','))
        items.push_back(Trim(item));
      // Goes backwards so that an erase does not shift the items still to be visited.
      for (int i = int(items.size()) - 1; i >= 0; --i) {
        std::string chosen;
        for (const std::string& alt : SplitString(items[size_t(i)], '|'))
          if (t->Columns()->Find(Trim(alt))) {
            chosen = Trim(alt);
            break;
          }
        if (chosen.empty())
          items.erase(items.begin() + i);
        else
          items[size_t(i)] = chosen;
      }
      std::string key;
      for (const std::string& k : items)
        key += (key.empty() ? "" : ",") + k;
      if (!key.empty())
        t->SetPrimaryKey(key);
    }
  } catch (const std::exception&) {
    // the rest of this level is skipped; the next level still runs
  }
}

// Keeps one place per metadata entry, with nullptr where the table has no such column. Position i
// thus stays the position of the value in a packet, and FillRecordWithData skips the empty places.
std::vector<TVekColumn*> TVornaIface::ColumnsByMeta(TVekTable* Table, const ISuperObject& Meta) {
  std::vector<TVekColumn*> r;
  const TSuperArray* a = Meta ? Meta->AsArray() : nullptr;
  if (!Table || !a)
    return r;
  for (const ISuperObject& e : *a)
    r.push_back(Table->Columns()->Find(e ? e->S("name") : std::string()));
  return r;
}

// The same mapping for a list of plain column names instead of metadata objects.
std::vector<TVekColumn*> TVornaIface::ColumnsByRails(TVekTable* Table, const ISuperObject& Columns) {
  std::vector<TVekColumn*> r;
  const TSuperArray* a = Columns ? Columns->AsArray() : nullptr;
  if (!Table || !a)
    return r;
  for (const ISuperObject& e : *a)
    r.push_back(Table->Columns()->Find(e ? e->AsString() : std::string()));
  return r;
}

namespace {
// A position outside the row and a missing buffer both give nullptr, so a packet shorter than the
// column list sets the remaining columns to null.
const void* PacketValue(const TRowPacket& Row, int Index) {
  if (Index < 0 || Index >= Row.Count())
    return nullptr;
  const std::string* b = Row.Buffer(Index);
  return b ? b->data() : nullptr;
}

// The number of bytes a packet value takes for the column's type. Text is measured up to its zero
// character. A size of 0, as for empty text or a type not listed, makes the caller store null.
int CellSize(TVekDataType t, const void* data) {
  switch (t) {
  case dtInt32:
  case dtDate:
  case dtTime: return 4;
  case dtInt64:
  case dtDouble:
  case dtDateTime: return 8;
  case dtFixed: return 10;
  case dtChar:
  case dtAnsiString: return data ? int(std::strlen(static_cast<const char*>(data))) : 0;
  default: return 0;
  }
}
} // namespace

// Writes one packet row into Rec, or into a new record if Rec is null, and reports the record and
// whether to highlight it. Columns must be in packet order. Ind, if not negative, is the position
// of the value that tells newer data from older.
void TVornaIface::FillRecordWithData(TFillRecordWithDataResult& Result, TVekTable* Table, const TRowPacket& Row,
                                     const std::vector<TVekColumn*>& Columns, TVekRecord* Rec, int Ind) {
  Result.NeedHighlight = false;
  Result.Rec = Rec;
  if (!Table || Columns.empty())
    return;
  // A packet without this value is dropped. With 105 stored, a packet of 104 or 105 changes
  // nothing and one of 106 is written. A new record, or one whose value is null, has nothing to
  // compare and is filled.
  if (Ind >= 0) {
    const void* v = PacketValue(Row, Ind);
    if (!v)
      return;
    TVekColumn* oc = Ind < int(Columns.size()) ? Columns[size_t(Ind)] : nullptr;
    if (Rec && oc) {
      Variant cur = Rec->ValueC(oc);
      if (!cur.IsNull() && !cur.IsEmpty()) {
        Variant packet = BufferToVar(oc->DataType(), v, CellSize(oc->DataType(), v));
        if (cur.AsDouble() >= packet.AsDouble())
          return; // the row is not older than the packet
      }
    }
  }
  bool isNew = !Rec;
  // Owns a new row until the table takes it, so an exception on the way frees it.
  std::unique_ptr<TVekRecord> fresh;
  TVekRecord* r = Rec;
  if (isNew) {
    fresh.reset(Table->NewRow(true));
    r = fresh.get();
  } else {
    r->Edit();
  }
  TVekColumn* decimals = nullptr;
  TVekColumn* lastChange = nullptr;
  // The old value has to be read before the loop below overwrites it.
  Variant oldLast;
  if (!isNew)
    for (TVekColumn* c : Columns)
      if (c && c->Name() == "LASTCHANGE")
        oldLast = r->ValueC(c);
  try {
    for (size_t i = 0; i < Columns.size(); ++i) {
      TVekColumn* c = Columns[i];
      if (!c)
        continue;
      const void* data = PacketValue(Row, int(i));
      int size = data ? CellSize(c->DataType(), data) : 0;
      if (size == 0) {
        r->SetNullC(c);
        continue;
      }
      r->SetDataP(c, data, size);
      if (c->Name() == "DECIMALS")
        decimals = c;
      else if (c->Name() == "LASTCHANGE")
        lastChange = c;
    }
    if (decimals) {
      Variant d = r->ValueC(decimals);
      int64_t n = 0;
      double x = d.IsNull() ? NAN : d.AsDouble();
      n = int64_t(x);
      r->SetDecimals(std::isfinite(x) && double(n) == x && n >= -128 && n <= 127 ? int8_t(n) : int8_t(-1));
    }
    // An update is highlighted if LASTCHANGE differs or turns from null to a value or back; the
    // same value again gives no highlight. A new record keeps the false set at the start.
    if (!isNew && lastChange) {
      Variant now = r->ValueC(lastChange);
      Result.NeedHighlight = oldLast.IsNull() != now.IsNull() || (!now.IsNull() && oldLast.AsDouble() != now.AsDouble());
    }
    if (isNew) {
      // The row is added after its values are set, and released only once Add has returned, as the
      // table owns it from then on.
      Table->Records()->Add(r);
      fresh.release();
      Result.Rec = r;
      Logger().SendFmt(LOG_LEVEL_FILL_DATA, "Table \"%s\" Rec Add:  Rec.RowID = %u", {Table->Name(), r->RowID()});
    } else {
      r->Post();
      Logger().SendFmt(LOG_LEVEL_FILL_DATA, "Table \"%s\" Rec Update:  Rec.RowID = %u", {Table->Name(), r->RowID()});
    }
  } catch (...) {
    // Ends the edit begun above, so the record gets its former values back before the caller sees
    // the error.
    if (!isNew)
      r->Cancel();
    throw;
  }
}

// Drops the market book data that BuildTableStructure takes its titles and precisions from. The
// tables and the enumerations stay.
void TVornaIface::Disconnected() {
  fMBS->Clear();
  Logger().Send(LOG_LEVEL_TRACE, "Marketbook Storage cleared");
}
