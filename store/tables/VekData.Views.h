#pragma once
// Live views of a table: the rows that pass the table's filters, a filter expression and an accept
// event, in the order of an ORDER BY text (or in row-identifier order), kept current on every insert,
// change and delete of a row; change events reach subscribers through view links; search by key.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "store/expressions/Evaluator.h"
#include "store/containers/SmartList.h"
#include "store/tables/VekData.Items.h"
#include "store/tables/VekData.Filter.h"
#include "store/tables/VekData.KeyComparer.h"
#include "store/tables/VekData.OrderBy.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.ViewStorage.h"

class TVekView;
class TVekViewList;

enum TVekEventReason : uint8_t {
  evSourceChange,
  evStatusChange,
  evFieldsChange,
  evRecordInsert,
  evRecordDelete,
  evRecordUpdate,
  evRecordSignal
};

enum TVekCallTime : uint8_t { ctNormal, ctAlways };

struct TVekEvent {
  TVekEventReason Reason = evSourceChange;
  int32_t OldRow = 0;
  int32_t NewRow = 0;
  TVekRecord* Origin = nullptr;
  TVekCallTime Moment = ctNormal;
};
using PVekEvent = TVekEvent*;

// A subscriber of one view at a time.
class TVekViewLink {
public:
  TVekViewLink() = default;
  virtual ~TVekViewLink();
  TVekViewLink(const TVekViewLink&) = delete;
  TVekViewLink& operator=(const TVekViewLink&) = delete;
  virtual void HandleEvent(PVekEvent Event) = 0;
  TVekCallTime Call() const noexcept { return fCall; }
  void SetCall(TVekCallTime Value);
  TVekView* View() const noexcept { return fView; }
  void SetView(TVekView* Value);

private:
  friend class TVekView;
  TVekCallTime fCall = ctNormal;
  TVekView* fView = nullptr;
};

using TVekViewEvent = std::function<void(TVekView* Sender, const PVekEvent Event)>;

class TVekViewHandler : public TVekViewLink {
public:
  TVekViewHandler() = default;
  explicit TVekViewHandler(TVekViewEvent Handler) : OnHandle(std::move(Handler)) {}
  ~TVekViewHandler() override { SetView(nullptr); }
  void HandleEvent(PVekEvent Event) override {
    if (OnHandle) OnHandle(View(), Event);
  }
  TVekViewEvent OnHandle;
};

enum TVekViewLock : uint8_t { vlFilters, vlOrderBy };
using TVekViewLocking = TVekSet<TVekViewLock, uint8_t>;
enum TVekViewOption : uint8_t { voUnique, voPrimary };
using TVekViewOptions = TVekSet<TVekViewOption, uint8_t>;
enum TVekViewReason : uint8_t { vrCustom, vrSelect, vrUnique };
enum TVekOrderMode : uint8_t { omRowID, omOrder };

struct TVekViewStats {
  double CreateTime = 0;
  double UpdateTime = 0;
  int32_t UpdateCount = 0;
  int64_t LastFilter = 0, LastSort = 0, LastUpdate = 0, TotalUpdate = 0; // nanoseconds
};

class TVekView : public TVekActiveItem {
public:
  TVekView(TVekTable* Table, const std::string& Name);
  ~TVekView() override;

  // definition
  const std::string& Filter() const noexcept { return fFilter; }
  void SetFilter(const std::string& Value);
  const std::string& OrderBy() const noexcept { return fOrderBy; }
  void SetOrderBy(const std::string& Value);
  const TVekAcceptRecordEvent& OnAccept() const noexcept { return fOnAccept; }
  void SetOnAccept(TVekAcceptRecordEvent Value);
  const TVekComparer& OnCompare() const noexcept { return fOnCompare; }
  void SetOnCompare(TVekComparer Value);
  TVekViewOptions Options() const noexcept { return fOptions; }
  void SetOptions(TVekViewOptions Value) noexcept { fOptions = Value; }
  intptr_t Info = 0;
  TVekViewReason Reason() const noexcept { return fReason; }
  void SetReason(TVekViewReason Value) noexcept { fReason = Value; }
  TVekViewLocking Locking() const noexcept { return fLocking; }
  void SetLocking(TVekViewLocking Value) noexcept { fLocking = Value; }
  const TVekViewStats& Stats() const noexcept { return fStats; }
  const TVekOrderColumnList* Columns() const noexcept { return fColumns.get(); }
  TVekOrderMode Sorting() const noexcept { return fSorting; }
  bool Rebuilds() const noexcept { return fRebuilds; }
  TVekViewStorage* Storage() const {
    Flush();
    return fStorage.get();
  }
  // Replaces the storage (for factories chosen per view); the view is rebuilt when actual.
  void SetStorage(std::unique_ptr<TVekViewStorage> Storage);

  const TVekViewRecords& Records() const noexcept { return *fStorage->Records(); }
  int32_t Count() const {
    Flush();
    return fStorage->Count();
  }
  // Places the rows held back (a primary view without links takes inserted rows in bulk).
  void Flush() const {
    if (!fPending.empty()) const_cast<TVekView*>(this)->FlushPending();
  }
  void Refresh();
  bool Accept(TVekRecord* Row);
  int32_t Compare(TVekRecord* Row1, TVekRecord* Row2);
  TVekComparer GetComparer(TVekCompareOptions Options);
  // The comparison GetComparer gives, compiled (false when it cannot be); changes nothing.
  bool CompileOwnComparer(TVekCompareOptions Options, TVekKeyComparer& Key) const {
    bool byRowID;
    return CompileComparer(fCompareColumnList, fCompareColumnCount, Options, Key, byRowID);
  }
  // The view's own order compiled, also amid a search by other columns.
  bool CompileOrderComparer(TVekCompareOptions Options, TVekKeyComparer& Key) const {
    bool byRowID;
    return CompileComparer(fColumns.get(), -1, Options, Key, byRowID);
  }
  bool Unique() const noexcept {
    return fSorting == omOrder && (fOptions.Contains(voUnique) || fOptions.Contains(voPrimary));
  }
  int32_t SortMode(const TVekColumn* Column) const;
  bool Suites(std::string_view OrderBy, TVekViewOptions Include = {}, TVekViewOptions Exclude = {});
  bool Suites(const TVekOrderColumnList* Columns, int32_t Count, TVekViewOptions Include = {},
              TVekViewOptions Exclude = {}) const;

  // links and events
  void AppendLink(TVekViewLink* Link);
  void RemoveLink(TVekViewLink* Link);
  int32_t LinkCount() const noexcept { return int32_t(fLinks.size()); }
  void RaiseEvent(TVekEventReason Reason, int32_t OldRow, int32_t NewRow, TVekRecord* Origin);
  void FireEvents();
  void Handle(PNotification P) override;

  // search
  void Search(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
              TVekLocateOptions Options, int32_t& Index, bool& Found);
  void Locate(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
              TVekLocateOptions Options, int32_t& Index, bool& Found);
  int32_t IndexOf(TVekRecord* Row);
  int32_t Find(TVekRecord* Row, TVekLocateOptions Options = {});
  int32_t Find(const Variant* Values, int32_t High, TVekLocateOptions Options = {});
  int32_t Find(std::initializer_list<Variant> Values, TVekLocateOptions Options = {}) {
    return Find(Values.begin(), int32_t(Values.size()) - 1, Options);
  }
  int32_t Find(const Variant* Values, int32_t High, std::string_view Columns, TVekLocateOptions Options = {});
  int32_t FindRow(TVekRecord* Row, TVekColumn* const* Columns, int32_t High, TVekLocateOptions Options = {});

protected:
  void Prepare() override;
  void Dismiss() override;

private:
  friend class TVekViewList;
  friend class TVekViewLink;
  friend class TVekTable;
  enum TPlaceMode : uint8_t { pmInsert, pmUpdate, pmDelete };
  enum TPlaceResult : uint8_t { prUnchanged, prPlaced, prRemoved };
  TPlaceResult Place(TVekRecord* Row, TPlaceMode Mode, int32_t& O, int32_t& P);
  bool OrderValuesChanged(TVekRecord* Row) const;
  int32_t CompareWith(TVekRecord* Row1, TVekRecord* Row2, const TVekOrderColumnList* List, int32_t Count,
                      TVekCompareOptions Options);
  // CompareWith compiled for a list, count and options; false when it cannot be (a compare event,
  // or columns read other than from their stored cells).
  bool CompileComparer(const TVekOrderColumnList* List, int32_t Count, TVekCompareOptions Options,
                       TVekKeyComparer& Key, bool& ByRowID) const;
  void RefreshLocked(TVekViewLock Lock);
  bool IsDefaultView() const;
  bool IsPrimaryView() const;
  bool HoldsBackInserts() const;
  bool KeepsUpdatedRow(TVekRecord* Row) const;
  void FlushPending();
  // Search among the rows placed, without placing those held back first.
  void SearchPlaced(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
                    TVekLocateOptions Options, int32_t& Index, bool& Found);
  // A row taken and held back placed by a search of its own.
  void PlaceTaken(TVekRecord* Row);
  // This view was told of the post of Row underway.
  void NotePost(TVekRecord* Row);
  bool Told(uint64_t Serial) const noexcept {
    return std::find(fPostsTold.begin(), fPostsTold.end(), Serial) != fPostsTold.end();
  }
  void ClearPending();
  // Drops the entries of rows that left while waiting, once they are most of the list.
  void CompactPending();
  // the rows waiting, as a set (made on first need) and counted
  TPointerSet& PendingSet();
  int32_t PendingCount() const noexcept {
    return fPendingIndexed ? fPendingSet.Count() : int32_t(fPending.size());
  }
  // A definition change allowed on this view (raises PrimaryViewChange / DefaultViewChange).
  void CheckDefinitionChange(bool Allowed) const;
  int32_t
  FindKey(const std::function<void(TVekRecord* Locator, const TVekOrderColumnList* Keys, int32_t n)>& Fill,
          const TVekOrderColumnList* Keys, int32_t n, TVekLocateOptions Options);

  std::unique_ptr<TVekOrderColumnList> fColumns;
  int32_t fChangeCount = 0;
  IRef<IExpressionEvaluator> fEvaluator;
  // the filter read in place from row buffers where it compiles
  TVekCompiledFilter fCompiledFilter;
  TVekEvent fRaisedEvent;
  TVekEvent fFollowing;
  bool fEventPending = false;
  bool fFollowingPending = false;
  std::string fFilter;
  std::vector<TVekViewLink*> fLinks;
  std::unique_ptr<TVekViewStorage> fStorage;
  // rows inserted and not yet placed, in arrival order, and the same rows as a set
  std::vector<TVekRecord*> fPending;
  TPointerSet fPendingSet;
  bool fPendingIndexed = false;
  // the posts underway (TVekTable::PostsUnderway) this view was told of, by number
  std::vector<uint64_t> fPostsTold;
  int32_t fAlwaysCount = 0;
  std::string fOrderBy;
  IRef<TVekProvider> fProvider;
  TVekViewLocking fLocking;
  TVekViewOptions fOptions;
  TVekViewReason fReason = vrCustom;
  bool fRebuilds = false;
  TVekOrderMode fSorting = omRowID;
  TVekAcceptRecordEvent fOnAccept;
  const TVekOrderColumnList* fCompareColumnList;
  int32_t fCompareColumnCount = -1;
  TVekCompareOptions fCompareOptions;
  TVekComparer fOnCompare;
  TVekViewStats fStats;
  TVekTable* fHome;
};

// The views of one table. The table's own list (Table->Views()) is handed every notification by the
// table. A list made on its own beside a table follows the table's row notifications as an observer
// and frees its views when the table goes first. Either hands each notification to every view, then
// lets every view fire its pending event.
class TVekViewList : public TVekActiveList {
public:
  // A list beside the table, following it as an observer.
  explicit TVekViewList(TVekTable* Table);
  // The table's own list: the table is its owner and passes notifications on itself.
  struct TOwned {};
  TVekViewList(TVekTable* Table, TOwned);
  ~TVekViewList() override;
  TVekView* Items(int32_t Index) const { return static_cast<TVekView*>(DoGetItem(Index)); }
  TVekView* operator[](int32_t Index) const { return Items(Index); }
  TVekView* Views(std::string_view Name) const { return static_cast<TVekView*>(ItemByName(Name)); }
  TVekView* Find(std::string_view Name) const { return static_cast<TVekView*>(FindByName(Name)); }
  // A new view appended to the list (active, so built at once).
  TVekView* Add(const std::string& Name, const std::string& OrderBy = {}, const std::string& Filter = {});
  void Handle(PNotification P) override;
  TVekView* FindIndex(std::string_view OrderBy, TVekViewOptions Include = {}, TVekViewOptions Exclude = {});
  TVekView* MakeIndex(const std::string& OrderBy, TVekViewOptions Options);

  // The view that others ordered by a prefix of its order are filled from.
  TVekView* DefaultView() const noexcept { return fDefault; }
  void SetDefaultView(TVekView* Value) noexcept { fDefault = Value; }
  IRef<IVekStorageFactory> StorageFactory() const { return fFactory; }
  void SetStorageFactory(IRef<IVekStorageFactory> Value);
  // The table's status changed (a load bracket began or ended): views that counted changes tell
  // their links; massive and destroying brackets drop the rows and rebuild at the end.
  void StatusChanged();

  void Notify(PNotification P) override;
  using TVekItem::Notify;

private:
  class TObserver;
  IRef<IVekObserver> fObserver;
  IRef<IVekStorageFactory> fFactory;
  TVekView* fDefault = nullptr;
  TVekTableStatus fSeenStatus = vtsRegular;
  bool fTableGone = false;
  bool fOwned = false;
};
