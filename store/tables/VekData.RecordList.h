#pragma once
// Row lists: a plain list of rows with an in-place sort, and a table's own row list, which owns the
// rows, keeps them in row-identifier order in an unrolled skip list and drives the rows' insert and
// delete steps.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/rtl/Variant.h"
#include "store/containers/UnrolledSkipList.h"
#include "store/tables/VekData.Items.h"

class TVekRecord;
class TVekSwapper;
class TVekTable;

using TVekComparer = std::function<int32_t(TVekRecord* Row1, TVekRecord* Row2)>;

enum TVekRecordListOrder : uint8_t { rloRowID, rloMixed };

class TVekRecordList : public TVekList {
public:
  TVekRecordList(TVekItem* Owner, bool OwnsObjects) : TVekList(Owner, OwnsObjects, false) {}
  TVekRecord* Items(int32_t Index) const;
  TVekRecord* operator[](int32_t Index) const { return Items(Index); }
  TVekRecord* First() const { return Count() ? Items(0) : nullptr; }
  TVekRecord* Last() const { return Count() ? Items(Count() - 1) : nullptr; }
  void Sort(const TVekComparer& Comparer);
};

class TVekTableRecordList : public TVekRecordList {
public:
  explicit TVekTableRecordList(TVekTable* Table);
  ~TVekTableRecordList() override;

  TVekRecord* Add(TVekRecord* Row);
  TVekRecord* Add(const Variant* Values, int32_t Count);
  TVekRecord* Add(std::initializer_list<Variant> Values) {
    return Add(Values.begin(), int32_t(Values.size()));
  }
  TVekRecord* Find(const Variant* Values, int32_t Count);
  TVekRecord* Find(std::initializer_list<Variant> Values) {
    return Find(Values.begin(), int32_t(Values.size()));
  }
  TVekRecord* FindRowID(uint32_t RowID);
  int32_t IndexOf(TVekItem* Item) const override;
  // IndexOf, or a scan when rows are out of identifier order.
  int32_t Locate(TVekItem* Item) const override;
  void Delete(int32_t Index) override;
  void Clear() override;
  IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction = ledForward) override;
  TVekRecordListOrder Order() const noexcept { return fOrder; }
  // keeps the rows' buffers in memory below a limit (off until MaxRecordsInMemory is set)
  TVekSwapper* Swapper() const noexcept { return fSwapper.get(); }
  void Notify(PNotification P) override;
  using TVekItem::Notify;

protected:
  TVekItem* DoGetItem(int32_t Index) const override;
  int32_t DoGetCount() const override { return fItems.Count(); }
  void DoResize(int32_t) override {}
  void DoInsert(int32_t Index, TVekItem* Item) override;
  void DoDelete(int32_t Index) override;
  void DoSwitch(int32_t, int32_t) override {}
  void DoClear() override { fItems.Clear(); }

private:
  mutable TUnrolledSkipList fItems;
  TVekRecordListOrder fOrder = rloRowID;
  TVekTable* fTable;
  std::unique_ptr<TVekSwapper> fSwapper;
};
