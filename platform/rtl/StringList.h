#pragma once
// String lists: TStrings (the abstract list with its text formats) and TStringList (sorted or not,
// duplicates policy, case switch, owned objects, change events). Items are UTF-8 strings.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

class TStream;

// The root of objects a list can carry (and own: OwnsObjects deletes them through this).
class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Text encodings for loading and saving. teAuto on load: a byte-order mark decides (UTF-8, UTF-16 LE,
// UTF-16 BE); without one, UTF-8 when the bytes are valid UTF-8, else the process's 8-bit code page.
enum TTextEncoding { teAuto, teUTF8, teUTF16LE, teUTF16BE, teAnsi };

// The platform's line break of string lists.
constexpr std::string_view sLineBreak = "\r\n";

class TStrings : public TObject {
public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  ~TStrings() override = default;

  // Item access.
  virtual std::string Get(int index) const = 0;
  virtual int GetCount() const = 0;
  virtual TObject* GetObject(int index) const;
  virtual void Put(int index, const std::string& s);
  virtual void PutObject(int index, TObject* obj);
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void InsertObject(int index, const std::string& s, TObject* obj);
  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* obj);
  void Append(const std::string& s) { Add(s); }
  virtual void AddStrings(const TStrings& other);
  // Copies items, objects and the text settings of other.
  virtual void Assign(const TStrings& other);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  virtual int IndexOf(std::string_view s) const;
  virtual int IndexOfName(std::string_view name) const;
  virtual int IndexOfObject(const TObject* obj) const;
  // Same items in the same order (objects and settings not compared).
  bool Equals(const TStrings& other) const;

  int Count() const { return GetCount(); }
  std::string Strings(int index) const { return Get(index); }
  std::string operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  std::vector<std::string> ToVector() const;

  // for (const std::string& s : list): the items by value, in order.
  class Iterator {
  public:
    Iterator(const TStrings* list, int index) : fList(list), fIndex(index) {}
    std::string operator*() const { return fList->Get(fIndex); }
    Iterator& operator++() {
      ++fIndex;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return fIndex != o.fIndex; }

  private:
    const TStrings* fList;
    int fIndex;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, GetCount()); }

  // Name=Value items.
  std::string Names(int index) const;
  std::string Values(std::string_view name) const;
  // An empty value deletes the item; a missing name adds one.
  void SetValues(std::string_view name, std::string_view value);
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, std::string_view value);

  // Every item followed by the line break. Setting splits at CR, LF or CR LF when the line break is
  // CR LF, otherwise at the line break; a NUL ends the text.
  virtual std::string GetText() const;
  virtual void SetText(std::string_view text);
  std::string Text() const { return GetText(); }
  // DelimitedText with ',', '"' and StrictDelimiter off, whatever the list's settings.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  char Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(char c) noexcept { FDelimiter = c; }
  char QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char c) noexcept { FQuoteChar = c; }
  char NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) noexcept { FNameValueSeparator = c; }
  bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) noexcept { FStrictDelimiter = v; }
  const std::string& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(std::string_view lb) { FLineBreak = lb; }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }

  // Loading replaces the items. Errors: EFOpenError, EFCreateError, EEncodingError.
  void LoadFromFile(const std::string& fileName, TTextEncoding encoding = teAuto);
  void LoadFromStream(TStream& stream, TTextEncoding encoding = teAuto);
  // Saving with teAuto uses the encoding of the last load (UTF-8 when none, with a byte-order mark
  // only when the loaded text had one); UTF-16 is always written with its mark.
  void SaveToFile(const std::string& fileName, TTextEncoding encoding = teAuto) const;
  void SaveToStream(TStream& stream, TTextEncoding encoding = teAuto) const;
  // The encoding the last load found.
  TTextEncoding Encoding() const noexcept { return FEncoding; }

  // Three-way comparison of two items (case-blind here; TStringList follows CaseSensitive).
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

protected:
  virtual void SetUpdateState(bool updating);
  // Text -> bytes and back for the encodings.
  static std::string DecodeText(std::string_view bytes, TTextEncoding encoding, TTextEncoding& found,
                                bool& hadBom);
  static std::string EncodeText(std::string_view text, TTextEncoding encoding, bool bom);
  void Error(const std::string& message, int index) const;
  std::string JoinDelimited(char delimiter, char quoteChar, bool strict) const;
  void SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict);

  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
  std::string FLineBreak{sLineBreak};
  int FUpdateCount = 0;
  TTextEncoding FEncoding = teAuto;
  bool FEncodingBom = false;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;

class TStringList : public TStrings {
public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;

  std::string Get(int index) const override;
  int GetCount() const override { return static_cast<int>(FList.size()); }
  TObject* GetObject(int index) const override;
  void Put(int index, const std::string& s) override;
  void PutObject(int index, TObject* obj) override;
  void Clear() override;
  void Delete(int index) override;
  void Insert(int index, const std::string& s) override;
  void InsertObject(int index, const std::string& s, TObject* obj) override;
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* obj) override;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
  int IndexOf(std::string_view s) const override;
  void SetText(std::string_view text) override;
  void Assign(const TStrings& other) override;
  int CompareStrings(std::string_view a, std::string_view b) const override;

  // Bisection in a sorted list: true and the index when found (the first equal item under
  // dupAccept), else false and the index where s belongs.
  virtual bool Find(std::string_view s, int& index) const;
  virtual void Sort();
  // Sorts by compare (stable); does nothing when the list is sorted.
  virtual void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const noexcept { return FSorted; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates d) noexcept { FDuplicates = d; }
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool v);
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool v) noexcept { FOwnsObjects = v; }
  int Capacity() const noexcept { return static_cast<int>(FList.capacity()); }
  void SetCapacity(int n);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

protected:
  void SetUpdateState(bool updating) override;
  virtual void Changed();
  virtual void Changing();
  void InsertItem(int index, const std::string& s, TObject* obj);

private:
  struct Item {
    std::string S;
    TObject* Obj = nullptr;
  };
  void CheckIndex(int index) const;
  void SortItems(const std::function<bool(const Item&, const Item&)>& less);

  std::vector<Item> FList;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

// Splits content into strings: separators (and CR, LF) end an item, whitespace before an item is
// skipped, quotes (' or ") protect separators and stay in the item; empty items are not added.
// Stops at a NUL. Returns the count added.
int ExtractStrings(std::string_view separators, std::string_view whiteSpace, std::string_view content,
                   TStrings* strings);
