#pragma once
// The row swapper of a table: keeps at most MaxRecordsInMemory row buffers in memory by writing the
// oldest rows, a batch at a time, to a temporary cache file and loading their values back when they
// are read or edited. A swapped-out row keeps its object, state and place; only its buffer goes.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Interfaces.h"

class TVekColumn;
class TVekRecord;
class TVekTable;
class TSwapFileReader;

class TVekSwapper {
public:
  // Loaded copies of swapped-out rows kept at once, the most recently used ones: readers compare the
  // bytes of two rows, so at least two must stay valid together.
  static constexpr int LoadedCopies = 4;

  explicit TVekSwapper(TVekTable* Table);
  ~TVekSwapper();
  TVekSwapper(const TVekSwapper&) = delete;
  TVekSwapper& operator=(const TVekSwapper&) = delete;

  // after a row was added to the table: swaps out a batch of the oldest rows when over the limit
  void CommitAppend(TVekRecord* Row);
  // after a row was removed from the table
  void CommitRemove(TVekRecord* Row);
  // around Edit, Cancel and Post of a row
  void BeforeUpdate(TVekRecord* Row);
  void CancelUpdate(TVekRecord* Row);
  void CommitUpdate(TVekRecord* Row);
  // The committed values of a swapped-out row; valid until LoadedCopies other rows were loaded.
  uint8_t* Load(TVekRecord* Row);
  // The committed values of a swapped-out row, handed over to the caller (who frees them).
  uint8_t* Detach(TVekRecord* Row);
  // Writes the row's committed buffer at Position (the end of the file when negative) and swaps it out.
  void Save(TVekRecord* Row, int64_t Position);
  // Forgets everything and deletes the cache file.
  void Clear();
  void NeedStream();

  int32_t MaxRecordsInMemory() const noexcept { return fMaxRecordsInMemory; }
  void SetMaxRecordsInMemory(int32_t Value);
  int32_t CachedRecordsBatch() const noexcept { return fCachedRecordsBatch; }
  void SetCachedRecordsBatch(int32_t Value);
  int32_t CachedRecordsCount() const noexcept { return fCachedRecordsCount; }
  const std::string& CacheFileName() const noexcept { return fFileName; }
  int64_t CacheFileSize() const noexcept { return fHandle >= 0 ? fFileSize : 0; }
  // images read from the file so far (loads that missed the loaded copies)
  int64_t ImagesRead() const noexcept { return fImagesRead; }

private:
  struct TLoaded {
    TVekRecord* Row = nullptr;
    uint8_t* Buffer = nullptr;
  };
  using THeld = std::vector<IRef<IInterface>>;

  void RefreshLayout();
  void WriteImage(TVekRecord* Row, const uint8_t* B, std::string& Out, THeld& Held);
  uint8_t* ReadImage(TVekRecord* Row);
  void WriteAt(int64_t Position, const void* Data, size_t Size);
  void SwapOut(TVekRecord* Row, int64_t Position);
  void Forget(TVekRecord* Row);
  void DropLoaded();

  std::string fFileName;
  TVekTable* fTable;
  int fHandle = -1;
  std::unique_ptr<TSwapFileReader> fReader;
  std::array<TLoaded, LoadedCopies> fLoaded; // the most recently used first
  int32_t fMaxRecordsInMemory = 0;
  int32_t fCachedRecordsBatch = 1024;
  int32_t fCachedRecordsCount = 0;
  int64_t fFileSize = 0;
  int64_t fImagesRead = 0;
  // MemoString and CustomData cells whose values follow the buffer, in column order
  std::vector<TVekColumn*> fValueColumns;
  bool fStripNulls = false;
  // values of CustomData cells without a handler, which cannot be written: kept here, by image position
  std::unordered_map<int64_t, THeld> fHeld;
};

// A row's committed values held while other rows of the table are read (a search, a save): a
// swapped-out row's loaded copy could be dropped by those reads, so it is copied.
class TVekHeldValues {
public:
  TVekHeldValues(TVekTable* Table, TVekRecord* Row);
  ~TVekHeldValues();
  TVekHeldValues(const TVekHeldValues&) = delete;
  TVekHeldValues& operator=(const TVekHeldValues&) = delete;
  const uint8_t* Get() const noexcept { return fBuffer; }

private:
  TVekTable* fTable;
  const uint8_t* fBuffer = nullptr;
  uint8_t* fCopy = nullptr;
};
