#pragma once
// String lists of 8-bit text in the process's code page, with the wide lists' operations and text
// formats, ordered by the locale comparison.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"

class TStream;

class TAnsiStrings;

// Walks the items of a list: MoveNext, then GetCurrent.
class TAnsiStringsEnumerator {
public:
  explicit TAnsiStringsEnumerator(const TAnsiStrings& strings) : FStrings(&strings) {}
  AnsiString GetCurrent() const;
  bool MoveNext();

private:
  const TAnsiStrings* FStrings;
  int FIndex = -1;
};

class TAnsiStrings : public TObject {
public:
  TAnsiStrings() = default;
  TAnsiStrings(const TAnsiStrings&) = delete;
  TAnsiStrings& operator=(const TAnsiStrings&) = delete;

  virtual AnsiString Get(int index) const = 0;
  virtual int GetCount() const = 0;
  virtual TObject* GetObject(int index) const { return (void)index, nullptr; }
  virtual void Put(int index, const AnsiString& s);
  virtual void PutObject(int index, TObject* obj) { (void)index, (void)obj; }
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const AnsiString& s) = 0;
  virtual void InsertObject(int index, const AnsiString& s, TObject* obj);
  virtual int Add(const AnsiString& s);
  virtual int AddObject(const AnsiString& s, TObject* obj);
  void Append(const AnsiString& s) { Add(s); }
  virtual void AddStrings(const TAnsiStrings& other);
  // Items of a wide list, converted to the code page.
  virtual void AddStrings(const TStrings& other);
  virtual void Assign(const TAnsiStrings& other);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  virtual int IndexOf(const AnsiString& s) const;
  virtual int IndexOfName(const AnsiString& name) const;
  virtual int IndexOfObject(const TObject* obj) const;
  bool Equals(const TAnsiStrings& other) const;
  TAnsiStringsEnumerator GetEnumerator() const { return TAnsiStringsEnumerator(*this); }

  int Count() const { return GetCount(); }
  AnsiString Strings(int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  AnsiString Names(int index) const;
  AnsiString Values(const AnsiString& name) const;
  void SetValues(const AnsiString& name, const AnsiString& value);
  AnsiString ValueFromIndex(int index) const;

  virtual AnsiString GetTextStr() const;
  virtual void SetTextStr(const AnsiString& text);
  AnsiString Text() const { return GetTextStr(); }
  void SetText(const AnsiString& text) { SetTextStr(text); }
  AnsiString GetText() const { return GetTextStr(); }
  AnsiString CommaText() const;
  void SetCommaText(const AnsiString& text);
  AnsiString DelimitedText() const;
  void SetDelimitedText(const AnsiString& text);

  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c) { FDelimiter = c; }
  const AnsiString& LineBreak() const { return FLineBreak; }
  void SetLineBreak(const AnsiString& s) { FLineBreak = s; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c) { FQuoteChar = c; }
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }

  void BeginUpdate();
  void EndUpdate();

  // The rest of the stream; with an encoding its bytes are converted to the code page first.
  virtual void LoadFromStream(TStream& stream);
  virtual void LoadFromStream(TStream& stream, TTextEncoding encoding);
  virtual void LoadFromFile(const std::string& name);
  virtual void LoadFromFile(const std::string& name, TTextEncoding encoding);
  // Nothing happens when testFileExists is set and the file is missing.
  virtual void LoadFromFile(const std::string& name, bool testFileExists);
  virtual void SaveToStream(TStream& stream) const;
  virtual void SaveToStream(TStream& stream, TTextEncoding encoding) const;
  virtual void SaveToFile(const std::string& name) const;
  virtual void SaveToFile(const std::string& name, TTextEncoding encoding) const;

  // A random item (Default when empty) and an in-place shuffle.
  AnsiString GetRandom(const AnsiString& def) const;
  void Mix();

  // Case-blind locale comparison: -1, 0 or 1.
  virtual int CompareStrings(const AnsiString& a, const AnsiString& b) const;

protected:
  virtual void SetUpdateState(bool updating) { (void)updating; }
  void Error(const std::string& message, int index) const;

  char FDelimiter = ',';
  AnsiString FLineBreak = AnsiString::FromBytes("\r\n");
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
  int FUpdateCount = 0;
};

class TAnsiStringList;
using TAnsiStringListSortCompare = std::function<int(TAnsiStringList& list, int index1, int index2)>;

class TAnsiStringList : public TAnsiStrings {
public:
  TAnsiStringList() = default;
  explicit TAnsiStringList(bool ownsObjects) : FOwnsObject(ownsObjects) {}
  ~TAnsiStringList() override;

  AnsiString Get(int index) const override;
  // The item without a copy.
  const AnsiString& Strings(int index) const;
  int GetCount() const override { return int(FList.size()); }
  TObject* GetObject(int index) const override;
  void Put(int index, const AnsiString& s) override;
  void PutObject(int index, TObject* obj) override;
  void Clear() override;
  void Delete(int index) override;
  void Insert(int index, const AnsiString& s) override;
  void InsertObject(int index, const AnsiString& s, TObject* obj) override;
  int Add(const AnsiString& s) override;
  int AddObject(const AnsiString& s, TObject* obj) override;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
  int IndexOf(const AnsiString& s) const override;
  void SetTextStr(const AnsiString& text) override;
  int CompareStrings(const AnsiString& a, const AnsiString& b) const override;

  // Bisection in a sorted list; under dupAccept the first equal item.
  virtual bool Find(const AnsiString& s, int& index) const;
  virtual void Sort();
  virtual void CustomSort(const TAnsiStringListSortCompare& compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool v);
  bool OwnsObjects() const { return FOwnsObject; }
  void SetOwnsObjects(bool v) { FOwnsObject = v; }
  int Capacity() const { return FCapacity; }
  void SetCapacity(int n);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

protected:
  void SetUpdateState(bool updating) override;
  virtual void Changed();
  virtual void Changing();
  void InsertItem(int index, const AnsiString& s, TObject* obj);

private:
  struct Item {
    AnsiString S;
    TObject* Obj = nullptr;
  };
  void CheckIndex(int index) const;
  void Grow();
  void QuickSort(int l, int r, const TAnsiStringListSortCompare& compare);

  std::vector<Item> FList;
  int FCapacity = 0;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObject = false;
};

// Adds the lines of text split only at CR LF pairs (an empty text adds one empty line).
void StringsStrictAdd(TStrings& list, std::string_view text);
// Adds every item, converted from the code page, with its object.
void StringsAddAnsiStrings(const TAnsiStrings& source, TStrings& list);
// Clears the list, copies the text settings, then adds the items.
void StringsAssignAnsiStrings(const TAnsiStrings& source, TStrings& list);
