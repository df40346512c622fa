#pragma once
// The table exporter base: chooses and orders the export columns, clamps the row range, drives the
// format hooks (prefix, titles, records, values, delimiters, suffix), reports progress and turns one
// raw cell into 8-bit text. Formats derive from TVekExporter and override the hooks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Types.h"
#include "store/values/VekBlockStream.h"
#include "store/tables/VekData.Columns.h"
#include "store/values/VekTypes.h"

// Declared only: users of the exporter need not see the string lists and progress headers.
class TStrings;
class IProgressIndicator;
// The window handle of the message layer (platform/win/Messages.h, which pulls StringList.h in).
using HWND = uintptr_t;
class TVekTable;
class TVekView;
class TVekRecord;

// The text encoding of a run: the process's ANSI code page or UTF-8. The two objects live for the
// process; runs compare them by address or IsUTF8.
class TVekEncoding {
public:
  static const TVekEncoding* ANSI();
  static const TVekEncoding* UTF8();
  bool IsUTF8() const noexcept { return fUTF8; }
  // The code page number: the ANSI code page (at the time of the call) or 65001.
  unsigned CodePage() const;
  // 8-bit text in the ANSI code page, in this encoding.
  std::string FromAnsi(std::string_view Bytes) const;
  // UTF-8 text in this encoding (characters the code page lacks become '?').
  std::string FromUtf8(std::string_view Text) const;

private:
  explicit TVekEncoding(bool UTF8) : fUTF8(UTF8) {}
  bool fUTF8;
};

// A growable byte buffer with its write position at the end; formats collect a record in it.
class TVekExportBuffer {
public:
  explicit TVekExportBuffer(size_t Capacity = 4096) { fData.resize(Capacity ? Capacity : 64); }
  uint8_t* Data() noexcept { return fData.data(); }
  const uint8_t* Data() const noexcept { return fData.data(); }
  size_t Size() const noexcept { return fSize; }
  size_t Capacity() const noexcept { return fData.size(); }
  void Clear() noexcept { fSize = 0; }
  // Moves the write position back (Count <= Size()).
  void Truncate(size_t Count) noexcept { fSize = Count < fSize ? Count : fSize; }
  // Room for Count more bytes; returns the write position.
  uint8_t* Reserve(size_t Count) {
    if (fSize + Count > fData.size()) Grow(fSize + Count);
    return fData.data() + fSize;
  }
  void Advance(size_t Count) noexcept { fSize += Count; }
  void Append(const void* Bytes, size_t Count) {
    if (Count == 0) return; // an empty text may have no bytes at all, which memcpy does not take
    std::memcpy(Reserve(Count), Bytes, Count);
    fSize += Count;
  }
  void Append(std::string_view Bytes) { Append(Bytes.data(), Bytes.size()); }
  void Append(char C) {
    *Reserve(1) = uint8_t(C);
    ++fSize;
  }
  std::string_view View() const noexcept { return {reinterpret_cast<const char*>(fData.data()), fSize}; }

private:
  void Grow(size_t Needed);
  std::vector<uint8_t> fData;
  size_t fSize = 0;
};

enum TVekExportOption : uint8_t { eoColumnNames, eoPrettyNames, eoLookupSuffix };
using TVekExportOptions = TVekSet<TVekExportOption, uint8_t>;

enum TColumnMapOption : uint8_t { cmShowLookupKey, cmShowReference, cmLookupKeySuffix };
using TColumnMapOptions = TVekSet<TColumnMapOption, uint8_t>;

// Significant digits for floating values; Decimals < 0: not fixed (general format for Double, the
// settings' currency decimals for Currency, the value's own scale for Fixed).
struct TPlaces {
  uint8_t Precision = 0;
  int8_t Decimals = -1;
};

// One line of a column map: name=caption with the column (the platform's string list with objects).
struct TColumnMapItem {
  std::string Name;
  std::string Caption;
  TVekColumn* Column = nullptr;
  std::string Line() const { return Name + "=" + Caption; }
};
using TColumnMap = std::vector<TColumnMapItem>;

// The export columns in export order; does not own them.
class TVekExportColumns : public TVekColumnList {
public:
  TVekExportColumns() : TVekColumnList(nullptr, false, false) {}
  void Add(TVekColumn* Column) { Append(Column); }
};

class TVekExporter {
public:
  // Shows a warning of a run (warning icon, OK button) owned by Owner; unset, nothing is shown.
  using TWarningEvent = std::function<void(HWND Owner, const std::string& Text, const std::string& Caption)>;

  // Makes an exporter of class T and runs the construction steps that call the format's hooks
  // (SetupFormat, BuildFields). Extra arguments go to T's constructor after aSource and aNaming.
  template <class T, class... A>
  static std::unique_ptr<T> Create(TVekView* aSource, const TStrings* aFields = nullptr,
                                   const TStrings* aHidden = nullptr, const TStrings* aNaming = nullptr,
                                   A&&... Args) {
    std::unique_ptr<T> e(new T(aSource, aNaming, std::forward<A>(Args)...));
    e->Initialize(aFields, aHidden);
    return e;
  }

  // aNaming (name=title overrides) is kept, not copied. Use Create, or call Initialize before a run
  // (a run initializes an exporter that was not, with all visible columns).
  TVekExporter(TVekView* aSource, const TStrings* aNaming);
  virtual ~TVekExporter();
  TVekExporter(const TVekExporter&) = delete;
  TVekExporter& operator=(const TVekExporter&) = delete;

  // The construction steps that call hooks: SetupFormat, then the fixed settings (no thousand
  // separator, currency sign after the amount), then BuildFields.
  void Initialize(const TStrings* aFields, const TStrings* aHidden);

  // Creates (replaces) the file and runs SaveToStream; a failure leaves the partial file.
  void SaveToFile(const std::string& aFileName, HWND aOwner = 0, int32_t aFromIndex = 0,
                  int32_t aToIndex = -1, const TVekEncoding* aEncoding = nullptr);
  virtual void SaveToStream(TStream& aStream, int32_t aFromIndex = 0, int32_t aToIndex = -1,
                            const TVekEncoding* aEncoding = nullptr);

  IProgressIndicator* Indicator() const noexcept { return fIndicator.get(); }
  void SetIndicator(IProgressIndicator* Value);
  const std::string& DisplayName() const noexcept { return fDisplayName; }
  void SetDisplayName(const std::string& Value) { fDisplayName = Value; }
  bool PrettyNames() const noexcept { return Options.Contains(eoPrettyNames); }
  void SetPrettyNames(bool Value) {
    if (Value)
      Options.Include(eoPrettyNames);
    else
      Options.Exclude(eoPrettyNames);
  }
  bool CheckRowRange() const noexcept { return fCheckRowRange; }
  void SetCheckRowRange(bool Value) noexcept { fCheckRowRange = Value; }

  TVekView* Source() const noexcept { return fSource; }
  TVekExportColumns* Fields() const noexcept { return fFields.get(); }
  const TVekEncoding* Encoding() const noexcept { return fEncoding; }
  TStream* Stream() const noexcept { return fStream; }
  int32_t RowLo() const noexcept { return fRowLo; }
  int32_t RowHi() const noexcept { return fRowHi; }
  HWND Owner() const noexcept { return fOwner; }

  // Title of a column: the naming override, else the display label (with the lookup-key suffix
  // under eoLookupSuffix).
  std::string ColumnCaption(TVekColumn* Column) const;
  // A one-character code shown through its formatter.
  bool NeedFormatting(TVekRecord* Row, TVekColumn* Column) const;
  // Replaces Data and Size with the formatter's text (ANSI code page) when NeedFormatting holds.
  void FormatValue(TVekRecord* Row, TVekColumn* Column, const void*& Data, int32_t& Size);

  TVekExportOptions Options{eoColumnNames};
  TFormatSettings FormatSettings;
  char16_t QuoteCharacter = 0;

  // Virtual operations, in this order.
  virtual const TVekEncoding* GetDefaultEncoding();
  virtual void BuildFields(const TStrings* aFields, const TStrings* aHidden);
  virtual void SetupFormat();
  virtual void WritePrefix();
  virtual void WriteSuffix();
  virtual void RecordStart(int32_t Index);
  virtual void RecordFlush(int32_t Index);
  virtual void WriteDelimiter();
  virtual void WriteTitle(int32_t Index, TVekColumn* Column) = 0;
  // Cell.X: position among the export columns; Cell.Y: the row's position in the view.
  virtual void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) = 0;
  // Appends the 8-bit text (in the run's encoding for text) of one raw cell to Buffer; returns the
  // number of bytes appended.
  virtual int32_t FormatBuffer(TVekExportBuffer& Buffer, const void* Data, int32_t Size,
                               TVekDataType DataType, TPlaces Places);
  virtual int32_t ExpandRatio();
  virtual bool RecordAccepted(TVekRecord* Row);

protected:
  // Places of a cell: the column's precision and the row's decimals under caRowDecimals, else the
  // column's.
  static TPlaces CellPlaces(TVekRecord* Row, TVekColumn* Column);
  // Numeric column under caZeroEmpty whose cell bytes are all zero.
  static bool SuppressedZero(TVekColumn* Column, const void* Data, int32_t Size);
  // Writes the encoded text at once (titles, fixed strings).
  void WriteText(std::string_view Bytes);

  std::unique_ptr<TVekExportColumns> fFields;
  const TStrings* fNaming = nullptr;
  TVekView* fSource = nullptr;
  const TVekEncoding* fEncoding = nullptr;
  IRef<IProgressIndicator> fIndicator;
  std::string fDisplayName;
  bool fCheckRowRange = false;
  HWND fOwner = 0;
  TStream* fStream = nullptr;
  int32_t fRowLo = 0;
  int32_t fRowHi = -1;
  std::string fFormattedValue;

private:
  bool fInitialized = false;
};

// Fills Map (cleared first) with one item per export column; see the exporter's column rules.
void BuildColumnMap(TVekTable* Table, TColumnMap& Map, const TStrings* Fields, const TStrings* Hidden,
                    const TStrings* Naming, TColumnMapOptions Options);
TPlaces Places(int32_t Precision, int32_t Decimals);
