#pragma once
// The rows of a view: an ordered list of row references with positional access, a lookup of a
// row's position (cached), a key search and a sort. Four strategies: an unrolled skip list, a row
// list with an identifier index, an implicit treap with a hash from identifier to node, and a
// bucket list.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "store/containers/BinaryTree.h"
#include "store/containers/CardinalHash.h"
#include "store/containers/SmartList.h"
#include "store/containers/UnrolledSkipList.h"
#include "store/tables/VekData.KeyComparer.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/values/VekTypes.h"

class TVekView;
class TVekViewStorage;

// A view's row comparison compiled: the cells by the compiled steps, then row identifiers.
struct TVekCompiledCompare {
  TVekKeyComparer Key;
  bool ByRowID;
  int32_t operator()(TVekRecord* a, TVekRecord* b) const {
    if (a == b) return 0;
    int r = Key.Compare(a->FindBuffer(), b->FindBuffer());
    if (r != 0 || !ByRowID) return r;
    uint32_t x = a->RowID(), y = b->RowID();
    return x < y ? -1 : x > y ? 1 : 0;
  }
};

// Read-only positional access to a storage's rows.
class TVekViewRecords {
public:
  explicit TVekViewRecords(TVekViewStorage* Storage) : fStorage(Storage) {}
  int32_t Count() const;
  TVekRecord* Items(int32_t Index) const;
  TVekRecord* operator[](int32_t Index) const { return Items(Index); }
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction = ledForward) const;

private:
  TVekViewStorage* fStorage;
};

class TVekViewStorage {
public:
  explicit TVekViewStorage(TVekView* Owner) : fOwner(Owner), fRecords(this) {}
  virtual ~TVekViewStorage() = default;
  TVekViewStorage(const TVekViewStorage&) = delete;
  TVekViewStorage& operator=(const TVekViewStorage&) = delete;

  const TVekViewRecords* Records() const noexcept { return &fRecords; }
  virtual int32_t Count() const = 0;
  virtual TVekRecord* Get(int32_t RecNo) const = 0;
  virtual IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction) = 0;

  virtual void Clear() = 0;
  virtual void Append(TVekRecord* Row) { Insert(Count(), Row); }
  virtual void Insert(int32_t RecNo, TVekRecord* Row) = 0;
  virtual void Delete(int32_t RecNo) = 0;
  virtual void Switch(int32_t OldRecNo, int32_t NewRecNo) = 0;
  // The row's position, or -1; answered from the cache when it holds the row.
  int32_t Find(TVekRecord* Row);
  // Bisection from the search hint; Comparison(R, Key) compares a stored row with the key.
  virtual void Search(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekComparer& Comparison,
                      int32_t& Index, bool& Found);
  // The same search where Comparison is Key's compiled comparison (then row identifiers when
  // ByRowID).
  virtual void SearchCompiled(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekKeyComparer& Key,
                              bool ByRowID, const TVekComparer& Comparison, int32_t& Index, bool& Found) {
    (void)Key;
    (void)ByRowID;
    Search(KeyRow, Options, Comparison, Index, Found);
  }
  virtual void Sort(TVekCompareOptions Options, bool Rebuild) = 0;
  // Whether a view without links may hold inserted rows back until it is next read and then give
  // them here all at once (InsertSorted).
  virtual bool PlacesLater() const { return false; }
  // Inserts rows the view took, each where a search in the view's order (then row identifiers)
  // would place it alone; false where it cannot be done at once (the view places them one by one).
  virtual bool InsertSorted(const std::vector<TVekRecord*>& Rows) {
    (void)Rows;
    return false;
  }
  virtual void Prepared() { Invalidate(); }
  // A rebuild is about to take the rows in, once the view's order is known; WillSort: a sort of
  // them follows.
  virtual void Filling(bool WillSort) { (void)WillSort; }
  // The table's columns changed: nothing kept from the old row layout may be read again.
  virtual void LayoutChanged() {}

  TVekView* Owner() const noexcept { return fOwner; }
  int32_t SearchHint() const noexcept { return fSearchHint; }
  void SetSearchHint(int32_t Value) noexcept { fSearchHint = Value; }

protected:
  virtual int32_t DoFind(TVekRecord* Row) = 0;
  void Invalidate() noexcept { CacheValid = false; }

  TVekView* fOwner;
  int32_t fSearchHint = 0;
  uint32_t CacheRowID = 0;
  int32_t CacheRecNo = -1;
  bool CacheValid = false;

private:
  TVekViewRecords fRecords;
};

class TVekViewStorageSkip : public TVekViewStorage {
public:
  using TVekViewStorage::TVekViewStorage;
  ~TVekViewStorageSkip() override { fItems.Clear(); }
  int32_t Count() const override { return fItems.Count(); }
  TVekRecord* Get(int32_t RecNo) const override { return static_cast<TVekRecord*>(fItems.Get(RecNo)); }
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction) override {
    return fItems.GetEnumerator(Direction);
  }
  void Clear() override;
  void Insert(int32_t RecNo, TVekRecord* Row) override;
  void Delete(int32_t RecNo) override;
  void Switch(int32_t OldRecNo, int32_t NewRecNo) override;
  void Search(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekComparer& Comparison, int32_t& Index,
              bool& Found) override;
  void SearchCompiled(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekKeyComparer& Key, bool ByRowID,
                      const TVekComparer& Comparison, int32_t& Index, bool& Found) override;
  void Sort(TVekCompareOptions Options, bool Rebuild) override;
  bool PlacesLater() const override { return true; }
  bool InsertSorted(const std::vector<TVekRecord*>& Rows) override;
  void Prepared() override;
  // the rows take their keys on the way in, or from the sort that follows (on several threads)
  void Filling(bool WillSort) override {
    if (WillSort)
      DropKeys();
    else
      Prepared();
  }
  void LayoutChanged() override { DropKeys(); }
  // Whether the last sort was allowed to run on several threads.
  bool LastSortParallel() const noexcept { return fLastSortParallel; }
  // How many tasks the last sort through the rows' keys ran on.
  int32_t LastSortTasks() const noexcept { return fLastSortTasks; }
  // Whether the rows' search keys are kept (from the first compiled search after a rebuild).
  bool Keyed() const noexcept { return fPrefixed; }

protected:
  int32_t DoFind(TVekRecord* Row) override;

private:
  // Rows keep two search keys: their first order column's, and, where that stands for the whole
  // cell, the second order column's (when it has keys) or, in a view of one order column, the row
  // identifier that orders rows of equal values.
  enum TSecondKey : uint8_t { skNone, skStep, skRowID };
  void Search(TVekRecord* KeyRow, TVekLocateOptions Options, const TVekKeyComparer* Key, bool ByRowID,
              const TVekComparer& Comparison, int32_t& Index, bool& Found);
  // Whether K's first column keys the rows; the first compiled search after a rebuild sets it.
  bool UsesKeys(const TVekKeyComparer& K);
  static TSecondKey SecondKeyOf(const TVekKeyComparer& Own) {
    return Own.Steps() == 1 ? skRowID : Own.StepKeyed(1) ? skStep : skNone;
  }
  void DropKeys();
  // Sort through the rows' keys, then Comparer where they tie; Own: the view's order compiled.
  void SortByKeys(const TVekComparer& Comparer, const TVekKeyComparer& Own);
  // a row's keys in the view's order (its values as FindBuffer gives them)
  uint64_t KeysOf(TVekRecord* Row, uint64_t& Key2) const {
    if (fByRowID) {
      Key2 = 0;
      return uint64_t(Row->RowID()) + 1;
    }
    const uint8_t* b = Row->FindBuffer();
    bool exact;
    uint64_t k = fPrefix.StepKey(0, b, exact);
    Key2 = !exact                ? 0
           : fSecond == skStep   ? fPrefix.StepKey(1, b, exact)
           : fSecond == skRowID ? uint64_t(Row->RowID()) + 1
                                 : 0;
    return k;
  }
  // The keys sought by a search of KeyRow compared by K (then by row identifiers when ByRowID):
  // the second only where K compares the second column, or row identifiers next, as the rows do.
  uint64_t SoughtKeys(TVekRecord* KeyRow, const TVekKeyComparer& K, bool ByRowID, uint64_t& Key2) const {
    if (fByRowID) {
      Key2 = 0;
      return ByRowID && KeyRow ? uint64_t(KeyRow->RowID()) + 1 : 0;
    }
    const uint8_t* b = KeyRow ? KeyRow->FindBuffer() : nullptr;
    bool exact;
    uint64_t k = fPrefix.StepKey(0, b, exact);
    Key2 = 0;
    if (!exact) return k;
    if (fSecond == skStep && K.Steps() >= 2 && fPrefix.SameStep(1, K))
      Key2 = fPrefix.StepKey(1, b, exact);
    else if (fSecond == skRowID && K.Steps() == 1 && ByRowID && KeyRow)
      Key2 = uint64_t(KeyRow->RowID()) + 1;
    return k;
  }
  // What FindByKeys may take from equal keys in a search compared by K (its Equal): 1 where K
  // compares the first column alone, 2 where it compares the first two, each keyed exactly by a key
  // that is no other cell's; 0 where equal keys leave it to the comparison.
  int32_t EqualKeys(TVekRecord* KeyRow, const TVekKeyComparer& K, bool ByRowID, uint64_t Key2) const;
  // A stored row's keys when its bucket's keys are made: unknown for a row amid a post, whose
  // buffers may already hold values this view has not placed it by.
  uint64_t StoredKeys(void* Stored, uint64_t& Key2) const {
    auto* row = static_cast<TVekRecord*>(Stored);
    if (row->OldState() != rsEditing) return KeysOf(row, Key2);
    Key2 = 0;
    return 0;
  }
  mutable TUnrolledSkipList fItems;
  bool fLastSortParallel = false;
  int32_t fLastSortTasks = 0;
  // the view's order as the rows' search keys beside them in the list
  TVekKeyComparer fPrefix;
  bool fPrefixed = false;
  TSecondKey fSecond = skNone;
  // a view in identifier order keys its rows by their identifiers
  bool fByRowID = false;
};

#pragma pack(push, 4)
struct TVekRecordIndex {
  uint32_t RowID;
  int32_t RecNo;
};
#pragma pack(pop)

class TVekViewStorageList : public TVekViewStorage {
public:
  explicit TVekViewStorageList(TVekView* Owner);
  ~TVekViewStorageList() override;
  int32_t Count() const override { return fItems.Count(); }
  TVekRecord* Get(int32_t RecNo) const override { return fItems.Items(RecNo); }
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction) override {
    return fItems.GetEnumerator(Direction);
  }
  void Clear() override;
  void Insert(int32_t RecNo, TVekRecord* Row) override;
  void Delete(int32_t RecNo) override;
  void Switch(int32_t OldRecNo, int32_t NewRecNo) override;
  void Sort(TVekCompareOptions Options, bool Rebuild) override;
  void Prepared() override;
  // The identifier index in use, for inspection.
  std::vector<TVekRecordIndex> Indices() const { return {fIndices.begin(), fIndices.begin() + fUsed}; }

protected:
  int32_t DoFind(TVekRecord* Row) override;

private:
  int32_t IndexPlace(uint32_t RowID, bool& Found) const;
  bool Maintained() const;
  TVekRecordList fItems;
  std::vector<TVekRecordIndex> fIndices;
  int32_t fUsed = 0;
};

class TVekViewStorageTree : public TVekViewStorage {
public:
  TVekViewStorageTree(TVekView* Owner, int32_t BucketCount = 1024)
      : TVekViewStorage(Owner), fTree(std::make_unique<TCartesianTree>()), fIndices(BucketCount) {}
  ~TVekViewStorageTree() override { TVekViewStorageTree::Clear(); }
  int32_t Count() const override { return fTree->Count(); }
  TVekRecord* Get(int32_t RecNo) const override { return static_cast<TVekRecord*>(fTree->ValueOf(RecNo)); }
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction) override;
  void Clear() override;
  void Append(TVekRecord* Row) override;
  void Insert(int32_t RecNo, TVekRecord* Row) override;
  void Delete(int32_t RecNo) override;
  void Switch(int32_t OldRecNo, int32_t NewRecNo) override;
  void Sort(TVekCompareOptions Options, bool Rebuild) override;

protected:
  int32_t DoFind(TVekRecord* Row) override;

private:
  std::unique_ptr<TCartesianTree> fTree;
  TCardinalHash fIndices;
};

class TVekViewStorageLite : public TVekViewStorage {
public:
  explicit TVekViewStorageLite(TVekView* Owner) : TVekViewStorage(Owner), fItems(2048, 256) {}
  ~TVekViewStorageLite() override { fItems.Clear(); }
  int32_t Count() const override { return fItems.Count(); }
  TVekRecord* Get(int32_t RecNo) const override { return static_cast<TVekRecord*>(fItems.GetItem(RecNo)); }
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction) override {
    return fItems.GetEnumerator(Direction);
  }
  void Clear() override;
  void Insert(int32_t RecNo, TVekRecord* Row) override;
  void Delete(int32_t RecNo) override;
  void Switch(int32_t OldRecNo, int32_t NewRecNo) override;
  void Sort(TVekCompareOptions Options, bool Rebuild) override;

protected:
  int32_t DoFind(TVekRecord* Row) override;

private:
  TSmartList fItems;
};

class IVekStorageFactory : public virtual IInterface {
public:
  virtual int32_t ExpectedCount(TVekTable* Table) = 0;
  virtual std::unique_ptr<TVekViewStorage> CreateStorage(TVekTable* Table, TVekView* Owner) = 0;
};

// The default factory: every view gets a skip storage.
class TVekStorageFactory : public TInterfacedObject, public IVekStorageFactory {
public:
  int32_t ExpectedCount(TVekTable* Table) override;
  std::unique_ptr<TVekViewStorage> CreateStorage(TVekTable* Table, TVekView* Owner) override;
};

// While a row is being posted it is found by the values it was placed with.
class TVekOriginalState {
public:
  explicit TVekOriginalState(TVekRecord* Row);
  ~TVekOriginalState();
  TVekOriginalState(const TVekOriginalState&) = delete;
  TVekOriginalState& operator=(const TVekOriginalState&) = delete;

private:
  TVekRecord* fRow;
  bool fSwitched = false;
};
