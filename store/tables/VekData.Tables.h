#pragma once
// Named tables: typed columns with their row layout, rows in row-identifier order, an optional
// primary key kept as a unique index, bulk-load brackets, table-wide row filters and listeners.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Dictionary.h"
#include "store/tables/VekData.Layout.h"
#include "store/tables/VekData.PrimaryIndex.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.RowArena.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"

enum TVekTableOption : uint8_t { vtoSkipPKCheck, vtoOnceLoaded, vtoStaticData, vtoStripNulls };
using TVekTableOptions = TVekSet<TVekTableOption, uint8_t>;

enum TVekTableStatus : uint8_t { vtsRegular, vtsDestroy, vtsMassive, vtsUploads };

class TVekView;
class TVekViewList;
class IVekStorageFactory;

class IVekObserver : public virtual IInterface {
public:
  virtual void Notify(PNotification Notification) = 0;
};

class IVekSexton : public virtual IInterface {
public:
  virtual void SubjectDestroyed(TVekItem* Subject) = 0;
};

class IVekAccept : public virtual IInterface {
public:
  virtual bool Accept(TVekView* View, TVekRecord* Row) = 0;
};

using TVekAcceptRecordEvent = std::function<void(TVekView* Sender, TVekRecord* Row, bool& Accept)>;

// Creates the view object (a TVekView or a descendant) for the table's Select.
class IVekViewFactory : public virtual IInterface {
public:
  virtual TVekView* CreateView(TVekTable* Table, const std::string& Name) = 0;
};

class TVekTable : public TVekName {
public:
  explicit TVekTable(const std::string& Name);
  ~TVekTable() override;

  TVekSphere Sphere() const override { return spMeta; }
  void Notify(PNotification P) override;
  void Handle(PNotification P) override;
  using TVekItem::Notify;

  // contents
  void Clear();
  void Reset();
  TVekRecord* NewRow(bool Defaults);
  TVekRecord* NewRow(const Variant* Values, int32_t Count, bool Defaults);
  TVekRecord* Insert(std::initializer_list<Variant> Values) {
    return Insert(Values.begin(), int32_t(Values.size()));
  }
  TVekRecord* Insert(const Variant* Values, int32_t Count);
  TVekRecord* Upsert(std::initializer_list<Variant> Values) {
    return Upsert(Values.begin(), int32_t(Values.size()));
  }
  TVekRecord* Upsert(const Variant* Values, int32_t Count);
  bool Delete(std::initializer_list<Variant> Values) {
    return Delete(Values.begin(), int32_t(Values.size()));
  }
  bool Delete(const Variant* Values, int32_t Count);
  int32_t MaxRecords() const { return fRecords->MaximumCapacity(); }
  void SetMaxRecords(int32_t Value) { fRecords->SetMaximumCapacity(Value); }

  std::string Caption() const { return fCaption.empty() ? fName : fCaption; }
  void SetCaption(const std::string& Value) { fCaption = Value; }
  std::string FullName() const;
  TVekRecord* Locator();
  TVekStringManager* GetStrings();
  int32_t Tag = 0;
  TVekTableOptions Options() const noexcept { return fOptions; }
  void SetOptions(TVekTableOptions Value) { fOptions = Value; }
  bool Modified() const noexcept { return fModified; }
  void SetModified(bool Value) noexcept { fModified = Value; }
  bool IsPlatformDependent() const;
  TVekTableColumnList* Columns() const noexcept { return fColumns.get(); }
  TVekTableRecordList* Records() const noexcept { return fRecords.get(); }
  TVekTableStatus Status() const noexcept { return fStatus; }
  TVekStore* Store() const noexcept { return fStore; }
  void SetStore(TVekStore* Store) noexcept { fStore = Store; }
  uint32_t LastRowID() const noexcept { return fLastRowID; }
  int32_t OrphanRows() const noexcept { return fOrphanRows; }
  int32_t Version() const noexcept { return fVersion; }
  int32_t RecordSize() const noexcept { return fColumns->RecordSize(); }

  // keys and views
  std::string PrimaryKey() const { return fPrimary ? fPrimary->OrderBy() : std::string(); }
  void SetPrimaryKey(const std::string& Text);
  // The key's unique index under the primary view: uniqueness, Find, Upsert and Delete by key.
  TVekPrimaryIndex* PrimaryIndex() const noexcept { return fPrimary.get(); }
  TVekViewList* Views() const noexcept { return fViews.get(); }
  TVekView* PrimaryView() const noexcept { return fPrimaryView; }
  TVekView* DefaultView() { return GetDefaultView(1); }
  // The default view brought up to date; made ("DV_" + name) when missing and Create > 0.
  TVekView* GetDefaultView(int32_t Create);
  IRef<IVekStorageFactory> StorageFactory() const;
  void SetStorageFactory(IRef<IVekStorageFactory> Value);
  // A new active view ("VW_" + name); an empty ORDER BY means the primary key unless Natural.
  TVekView* Select(const std::string& OrderBy, const std::string& Filter = {},
                   TVekAcceptRecordEvent OnAccept = {}, bool Natural = false);
  TVekView* SelectA(const std::string& OrderBy, const std::string& Filter, TVekAcceptRecordEvent AcceptProc,
                    bool Natural = false) {
    return Select(OrderBy, Filter, std::move(AcceptProc), Natural);
  }
  TVekView* SelectEx(const std::string& OrderBy, TVekComparer Compare, const std::string& Filter = {},
                     TVekAcceptRecordEvent OnAccept = {}, bool Natural = false,
                     IVekViewFactory* Factory = nullptr);
  void RebuildViews(bool Full);
  bool IsPrimaryKeyColumn(const TVekColumn* Column) const { return fPrimary && fPrimary->Contains(Column); }
  void Dirty();
  void CheckRestructure();

  // load brackets
  void EnterLoad(TVekTableStatus Status);
  void LeaveLoad();
  void FreezeControls() { EnterLoad(vtsUploads); }
  void UnlockControls() { LeaveLoad(); }
  int32_t LoadLocks() const noexcept { return fLoadLocks; }

  // filters
  void AppendFilter(IRef<IVekAccept> Filter);
  void RemoveFilter(IVekAccept* Filter);
  bool HasFilters() const noexcept { return !fFilters.empty(); }
  bool ApplyFilters(TVekView* View, TVekRecord* Row) const;

  // listeners, told from the last registered to the first
  void AppendObserver(IRef<IVekObserver> Observer) { fObservers.push_back(std::move(Observer)); }
  void RemoveObserver(IVekObserver* Observer);
  void AppendSexton(IRef<IVekSexton> Sexton) { fSextons.push_back(std::move(Sexton)); }
  void RemoveSexton(IVekSexton* Sexton);
  void AppendDeacon(IRef<IVekSexton> Deacon) { fDeacons.push_back(std::move(Deacon)); }
  void RemoveDeacon(IVekSexton* Deacon);
  bool HasObservers() const noexcept { return !fObservers.empty(); }
  void NotifyObservers(PNotification Notification);
  void NotifySextons();
  void NotifyDeacons(TVekRecord* Row);

  // Posts being told (TVekRecord::Post), innermost last, each with a number of its own: views that
  // place rows later know which posts they were told of.
  struct TPostUnderway {
    TVekRecord* Row;
    uint64_t Serial;
  };
  const std::vector<TPostUnderway>& PostsUnderway() const noexcept { return fPosts; }
  // Rows being edited (between Edit and Post or Cancel): views stand them by their committed values.
  const std::vector<TVekRecord*>& RowsEdited() const noexcept { return fEdited; }

  // row buffers
  uint8_t* InitBuffer() const;
  void FreeBuffer(uint8_t*& P) const;
  // The references of P's memo and custom-data cells dropped (FreeBuffer without the free).
  void ReleaseCells(uint8_t* P) const;
  void CopyBuffer(const uint8_t* Src, uint8_t* Dst) const;
  int32_t GetCompactRecordSize(const uint8_t* P) const;
  void CompactBuffer(uint8_t*& P) const;

private:
  friend class TVekRecord;
  friend class TVekTableRecordList;
  void FreeLocator();
  void DropVocabularies();
  void FreePrimaryView();
  void FollowKeyColumns(PNotification P);

  std::string fCaption;
  // the rows' blocks (TVekRecord::Make); outlives every member that frees rows
  TVekRowArena fRowArena;
  // posts underway and rows edited; rows leave them as they are freed, so these outlive the rows
  std::vector<TPostUnderway> fPosts;
  uint64_t fPostSerial = 0;
  std::vector<TVekRecord*> fEdited;
  std::unique_ptr<TVekTableColumnList> fColumns;
  std::vector<IRef<IVekAccept>> fFilters;
  std::unique_ptr<TVekPrimaryIndex> fPrimary;
  TVekView* fPrimaryView = nullptr;
  uint32_t fLastRowID = 0;
  int32_t fLoadLocks = 0;
  TVekTableStatus fLoadStatus = vtsRegular;
  TVekTableOptions fOptions;
  int32_t fOrphanRows = 0;
  std::unique_ptr<TVekTableRecordList> fRecords;
  TVekRecord* fLocator = nullptr;
  bool fModified = false;
  TVekTableStatus fStatus = vtsRegular;
  TVekStore* fStore = nullptr;
  std::unique_ptr<TVekStringManager> fStrings;
  int32_t fVersion = 0;
  std::unique_ptr<TVekViewList> fViews;
  std::vector<IRef<IVekSexton>> fDeacons, fSextons;
  std::vector<IRef<IVekObserver>> fObservers;
};

// A table-wide row filter driven by an event; registered with its table while enabled.
class TVekAccept : public TInterfacedObject, public IVekAccept {
public:
  TVekAccept() = default;
  ~TVekAccept() override;
  bool Accept(TVekView* View, TVekRecord* Row) override;
  bool Enabled() const noexcept { return fEnabled; }
  void SetEnabled(bool Value);
  TVekTable* Table() const noexcept { return fTable; }
  void SetTable(TVekTable* Value);
  // Unregisters before the last reference goes.
  void Detach();
  TVekAcceptRecordEvent OnAccept;

private:
  void Register(bool On);
  bool fEnabled = true;
  TVekTable* fTable = nullptr;
};
