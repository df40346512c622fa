#pragma once
// Scratch memory for large temporary arrays (sorts of whole views): large blocks are mapped on
// their own with every page made present in one call, since a first touch of each 4 KB page, one
// fault at a time, costs more than the sort's own work on it. Small blocks come from the heap.
// The contents start unspecified.
#include <cstddef>
#include <type_traits>
#include <utility>

// Makes the pages of [Data, Data + Bytes) present in one call where the system can (their contents
// stay as they are): cheaper than a fault for each on a first write.
void MakePresent(void* Data, size_t Bytes) noexcept;

// The size from which AllocateHugeAligned asks for huge pages.
constexpr size_t HugePageBytes = size_t(2) << 20;

// Heap memory for a large long-lived array, freed with std::free: from HugePageBytes, Bytes is
// rounded up to whole huge pages (the size given back in Bytes) and the block is aligned to them and
// asked to lie on huge pages (a hint only: without them it lies on small ones); below that it is
// aligned to Alignment. Raises std::bad_alloc. The contents start unspecified.
void* AllocateHugeAligned(size_t& Bytes, size_t Alignment = 16);

class TBulkBuffer {
public:
  TBulkBuffer() = default;
  explicit TBulkBuffer(size_t Bytes) { Allocate(Bytes); }
  ~TBulkBuffer() { Release(); }
  TBulkBuffer(const TBulkBuffer&) = delete;
  TBulkBuffer& operator=(const TBulkBuffer&) = delete;
  TBulkBuffer(TBulkBuffer&& O) noexcept { Take(O); }
  TBulkBuffer& operator=(TBulkBuffer&& O) noexcept {
    if (this != &O) {
      Release();
      Take(O);
    }
    return *this;
  }
  // Raises std::bad_alloc when the memory cannot be had.
  void Allocate(size_t Bytes);
  void Release() noexcept;
  void* Data() const noexcept { return fData; }
  size_t Size() const noexcept { return fBytes; }
  // whether the block is a mapping of its own (not the heap's)
  bool Mapped() const noexcept { return fMapped; }

private:
  void Take(TBulkBuffer& O) noexcept {
    fData = O.fData;
    fBase = O.fBase;
    fBytes = O.fBytes;
    fMapLength = O.fMapLength;
    fMapped = O.fMapped;
    O.fData = O.fBase = nullptr;
    O.fBytes = O.fMapLength = 0;
    O.fMapped = false;
  }
  void* fData = nullptr;
  void* fBase = nullptr;
  size_t fBytes = 0, fMapLength = 0;
  bool fMapped = false;
};

// N items of a trivially copyable T in a TBulkBuffer, left uninitialised.
template <class T> class TBulkArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
  TBulkArray() = default;
  explicit TBulkArray(size_t N) : fBuffer(N * sizeof(T)), fCount(N) {}
  TBulkArray(TBulkArray&& O) noexcept : fBuffer(std::move(O.fBuffer)), fCount(std::exchange(O.fCount, 0)) {}
  TBulkArray& operator=(TBulkArray&& O) noexcept {
    if (this != &O) {
      fBuffer = std::move(O.fBuffer);
      fCount = std::exchange(O.fCount, 0);
    }
    return *this;
  }
  T* data() const noexcept { return static_cast<T*>(fBuffer.Data()); }
  size_t size() const noexcept { return fCount; }
  T& operator[](size_t I) const noexcept { return data()[I]; }
  void swap(TBulkArray& O) noexcept {
    TBulkBuffer b = std::move(fBuffer);
    fBuffer = std::move(O.fBuffer);
    O.fBuffer = std::move(b);
    std::swap(fCount, O.fCount);
  }

private:
  TBulkBuffer fBuffer;
  size_t fCount = 0;
};
